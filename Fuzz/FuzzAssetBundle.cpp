// Asset bundles from arbitrary bytes, the two ways they arrive. Bytes that begin like a web
// stream are a download: it is decoded, turned into a bundle (ExtractAssetBundle), and the
// bundle's contents are looked up and loaded. Any other bytes are a bundle's serialized file,
// registered from memory at an offset of 0 to 3 bytes (as a file inside a decoded stream lies),
// and its bundle object, or a new empty one that owns the file, is walked the same way. What was
// loaded is then used as a script uses it: world positions are asked, game objects are cloned and
// the clones destroyed, and some of the loaded objects are destroyed. Either bundle is then
// unloaded with everything loaded from it.
//
// Checked: a download that yields no bundle has logged an error; a position is the one
// TransformPoint gives; after unloading, none of the bundle's files is open and no object made
// meanwhile is left.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Fuzz/FuzzLoadedObjects.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleUtility.h"
#include "Runtime/Misc/CloneObject.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Misc/WebStream.h"
#include "Runtime/Misc/WebStreamDecoder.h"
#include "Runtime/Misc/WebStreamHeader.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Enough to reach every path without letting one input take long.
const size_t kMaximumObjectsRead = 64;
const char kFilePath[] = "CustomAssetBundle-fuzz";

std::atomic<int> s_ErrorCount{0};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CountErrors(LogType type, const char*, va_list)
{
    if (type == kLogTypeError || type == kLogTypeAssert || type == kLogTypeException)
        ++s_ErrorCount;
}

// A download whose whole transfer is the input, handed over at once.
class FuzzDownload : public WWW
{
public:
    explicit FuzzDownload(const std::vector<uint8_t>& bytes) : WWW(false, 0), m_Bytes(bytes)
    {
        HandOverToWebStream(m_Bytes.data(), m_Bytes.size(), true, 2);
    }
    const uint8_t* GetData() override { return m_Bytes.data(); }
    size_t GetSize() override { return m_Bytes.size(); }
    const uint8_t* GetPartialData() override { return m_Bytes.data(); }
    size_t GetPartialSize() override { return m_Bytes.size(); }
    float GetDownloadEstimate() override { return 0.0f; }
    void LockPartialData() override {}
    void UnlockPartialData() override {}
    void Cancel() override {}
    bool IsDone() override { return IsDoneWithTransfer(true); }
    float GetProgress() override { return 1.0f; }
    float GetUploadProgress() override { return 0.0f; }
    const char* GetError() override
    {
        WebStream* stream = GetWebStream();
        return stream != nullptr ? stream->GetErrorText() : nullptr;
    }
    const char* GetURL() override { return "http://fuzz.example/bundle.quarn3d"; }
    const char* GetResponseHeaders() override { return ""; }
    void WaitUntilDone() override { WaitForWebStream(); }
    void SetThreadPriority(int) override {}

private:
    std::vector<uint8_t> m_Bytes;
};

PersistentManager* s_Manager = nullptr;

bool Setup()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ProvideEngineClassImplementations();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    RegisterStandardTransferConversions();
    // No data folder: no downloaded name can collide with a file of it.
    SetBaseFolder("/nonexistent-quarn-fuzz-data");
    s_Manager = new PathTablePersistentManager(2);
    AddLogListener(&CountErrors);
    return true;
}

// What a script does with what it loaded: asks world positions, clones game objects and destroys
// the clones, and destroys every other game object and component it loaded (the rest goes with
// the bundle).
void UseLoadedObjects(const std::vector<int32_t>& instanceIDs)
{
    for (int32_t instanceID : instanceIDs)
    {
        if (Transform* transform = DynamicObjectCast<Transform>(FindObjectByInstanceID(instanceID)))
        {
            const Vector3f position = transform->GetPosition();
            Check(!(position == position) || position == transform->TransformPoint(Vector3f(0.0f, 0.0f, 0.0f)));
            transform->GetRoot();
        }
    }
    FuzzCloneLoadedGameObjects(instanceIDs);
    for (size_t i = 0; i < instanceIDs.size(); i += 2)
    {
        Object* object = FindObjectByInstanceID(instanceIDs[i]);
        if (object != nullptr && (object->InheritsFrom(ClassID::GameObject) || object->InheritsFrom(ClassID::Component)))
            DestroyObjectImmediate(object);
    }
}

// What a script does with a bundle: look its entries up, load them, their slices and the main
// asset, and use them.
void WalkBundle(AssetBundle& bundle)
{
    std::vector<int32_t> loadedIDs;
    auto load = [&loadedIDs](int32_t instanceID) {
        if (loadedIDs.size() < kMaximumObjectsRead)
        {
            loadedIDs.push_back(instanceID);
            LoadObjectForInstanceID(instanceID);
        }
    };
    for (const auto& entry : bundle.GetContainer())
    {
        // A file may store any name; lookups lower theirs, so only lower-case names are found.
        const AssetBundle::AssetRange range = bundle.FindAssetEntries(entry.first);
        Check(bundle.Contains(entry.first) == (range.first != range.second));
        if (ToLowerCopy(entry.first) == entry.first)
            Check(range.first != range.second);
        load(entry.second.asset.GetInstanceID());
        for (int32_t instanceID : bundle.GetPreloadSlice(entry.second))
            load(instanceID);
    }
    bundle.GetMainAsset();
    for (int32_t instanceID : bundle.GetPreloadSlice(bundle.GetMainAssetInfo()))
        load(instanceID);
    UseLoadedObjects(loadedIDs);
}

bool IsOpen(const std::string& path)
{
    s_Manager->Lock();
    const bool open = s_Manager->IsStreamLoaded(path);
    s_Manager->Unlock();
    return open;
}

void FuzzDownloadedStream(const std::vector<uint8_t>& bytes)
{
    FuzzDownload* download = new FuzzDownload(bytes);
    download->Retain();
    download->WaitUntilDone();
    const int errorsBefore = s_ErrorCount.load();
    AssetBundle* bundle = ExtractAssetBundle(*download);
    if (bundle == nullptr)
    {
        Check(s_ErrorCount.load() > errorsBefore);
    }
    else
    {
        Check(ExtractAssetBundle(*download) == bundle);
        std::vector<std::string> files;
        for (const auto& file : download->GetWebStream()->GetDecoder()->GetDirectory())
            files.push_back(file.first);
        WalkBundle(*bundle);
        UnloadAssetBundle(*bundle, true);
        for (const std::string& file : files)
            Check(!IsOpen(file));
    }
    download->Release();
}

void FuzzBundleFile(const std::vector<uint8_t>& bytes)
{
    // The file starts 0 to 3 bytes into the stream, as a file of a decoded stream may.
    const size_t offset = bytes.size() % 4;
    std::unique_ptr<uint8_t[]> stream(new uint8_t[offset + bytes.size() + 1]);
    std::memset(stream.get(), 0xEE, offset);
    if (!bytes.empty())
        std::memcpy(stream.get() + offset, bytes.data(), bytes.size());
    const size_t length = offset + bytes.size();
    std::vector<const uint8_t*> blocks;
    for (size_t start = 0; start < length; start += MemoryCacher::kBlockSize)
        blocks.push_back(stream.get() + start);

    const int errorsBefore = s_ErrorCount.load();
    if (!s_Manager->LoadStreamFromMemory(kFilePath, blocks, offset, length))
    {
        Check(s_ErrorCount.load() > errorsBefore);
        return;
    }

    AssetBundle* bundle = nullptr;
    if (s_Manager->GetClassIDOfLocalID(kFilePath, 1) == ClassID::AssetBundle)
        bundle = CastToAssetBundle(s_Manager->GetInstanceIDForLocalID(kFilePath, 1));
    if (bundle == nullptr)
        bundle = static_cast<AssetBundle*>(CreateObjectOfClass(ClassID::AssetBundle));
    Check(bundle != nullptr);

    // Every object of the file, as far as the bound reaches.
    std::vector<int32_t> localIDs;
    s_Manager->Lock();
    if (SerializedFile* file = s_Manager->GetSerializedFile(kFilePath))
        file->GetAllObjectIDs(localIDs);
    s_Manager->Unlock();
    for (size_t i = 0; i < localIDs.size() && i < kMaximumObjectsRead; ++i)
        LoadObjectForInstanceID(s_Manager->GetInstanceIDForLocalID(kFilePath, localIDs[i]));
    // The bundle may have been read among them, and a repair may have destroyed it.
    const int32_t bundleID = bundle->GetInstanceID();
    WalkBundle(*bundle);
    bundle = DynamicObjectCast<AssetBundle>(FindObjectByInstanceID(bundleID));
    Check(bundle != nullptr);

    // The bundle owns the file as a cached bundle owns its entry's files.
    std::unique_ptr<AssetBundleCacheFiles> files(new AssetBundleCacheFiles());
    files->fileNames.push_back(kFilePath);
    bundle->SetCacheFiles(std::move(files));
    UnloadAssetBundle(*bundle, true);
    Check(!IsOpen(kFilePath));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = Setup();
    (void)s_Ready;
    const std::vector<uint8_t> bytes(data, data + size);
    const uint32_t liveAtStart = GetInstanceIDMap().GetLiveCount();

    WebStreamHeader header;
    if (ParseWebStreamHeader(header, bytes.data(), bytes.data() + bytes.size()) == kWebStreamHeaderNotWebStream)
        FuzzBundleFile(bytes);
    else
        FuzzDownloadedStream(bytes);

    Check(GetInstanceIDMap().GetLiveCount() == liveAtStart);
    return 0;
}
