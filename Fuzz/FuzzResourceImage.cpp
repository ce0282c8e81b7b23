// A serialized file with its resource images beside it, as a game's data folder holds them and as
// a damaged or crafted one may: the file's objects are loaded by the persistent manager, which
// opens the images found at the file's path with the slot names appended; a clip streamed from
// disc keeps its byte count and offset into the streaming image, and its sound reads that span as
// it plays on the no-sound output. Then arrays stored as a count and an offset into each image are
// read directly, as the reader takes them from an image: every span outside its image is refused.
//
// Checked: a streamed clip points into the streaming image of its own file, and an array read from
// an image holds exactly the image's bytes at the stored offset.
//
// Input: records of a slot byte, a 16-bit little-endian length and that many bytes: slot 0 is the
// serialized file, 1 its ".streamingResourceImage", 2 its ".resourceImage", 3 its
// ".gpuResourceImage" (a file without a record is absent), 4 the array probes: each a byte naming
// the image (slot 0 to 2) and the element type (byte / 4, modulo 3: bytes, floats, 3-vectors),
// then the stored count and offset as they stand in an object's data.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/ResourceImage.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"
#include "PlatformDependent/Posix/FileSystem.h"

namespace
{
const size_t kMaximumObjectsRead = 64;
const size_t kMaximumProbes = 64;
const int kSlotFile = 0;
const int kSlotProbes = 4;
// The record slots of the three images.
const ResourceImageSlot kImageOfRecord[] = {kStreamingResourceImage, kStreamingResourceImage, kResourceImage,
                                            kGPUResourceImage};

std::string s_Folder;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool Setup()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ProvideAudioClasses();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    RegisterStandardTransferConversions();
    AudioManager::SetOutputOverride(kSoundOutputTypeNoSound);
    AudioManager* manager = static_cast<AudioManager*>(CreateObjectOfClass(ClassID::AudioManager));
    GetGameManagerTable().managers[kAudioManagerSlot] = manager;
    manager->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    char folder[] = "/dev/shm/quarn-fuzz-image-XXXXXX";
    char fallback[] = "/tmp/quarn-fuzz-image-XXXXXX";
    const char* made = mkdtemp(folder);
    if (made == nullptr)
        made = mkdtemp(fallback);
    Check(made != nullptr);
    s_Folder = made;
    SetBaseFolder(s_Folder);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(s_Folder, ignored);
    });
    return true;
}

std::string ImagePath(const std::string& filePath, ResourceImageSlot slot)
{
    return filePath + "." + GetResourceImageSlotName(slot);
}

// Every object of the file, loaded as a level's objects are; streamed clips made into sounds and
// asked what a script asks of them.
void LoadFile(const std::string& path)
{
    PathTablePersistentManager manager(2);
    std::vector<int32_t> localIDs;
    manager.Lock();
    if (SerializedFile* file = manager.GetSerializedFile(path))
        file->GetAllObjectIDs(localIDs);
    manager.Unlock();
    std::vector<int32_t> instanceIDs;
    for (size_t i = 0; i < localIDs.size() && i < kMaximumObjectsRead; ++i)
    {
        const int32_t instanceID = manager.GetInstanceIDForLocalID(path, localIDs[i]);
        instanceIDs.push_back(instanceID);
        LoadObjectForInstanceID(instanceID);
    }
    const std::string streamingImage = ImagePath(path, kStreamingResourceImage);
    for (int32_t instanceID : instanceIDs)
    {
        AudioClip* clip = DynamicObjectCast<AudioClip>(FindObjectByInstanceID(instanceID));
        if (clip == nullptr)
            continue;
        Check(clip->GetStreamFilePath().empty() || clip->GetStreamFilePath() == streamingImage);
        clip->GetLength();
        clip->GetSampleCount();
        if (SoundLayer::Channel* channel = clip->CreateChannel())
            channel->stop();
    }
    std::set<int32_t> loaded;
    manager.CollectLoadedInstanceIDsOfFile(path, loaded);
    for (int32_t instanceID : loaded)
        UnloadObjectByInstanceID(instanceID);
    manager.UnloadStream(path);
}

// One array read from an image as an object's data stores it; its elements are the image's bytes.
template<class Element>
void ProbeArray(const uint8_t* data, size_t size, const ResourceImageGroup& images, ResourceImageSlot slot)
{
    const std::vector<uint8_t> bytes(data, data + size);
    MemoryStreamCacher cacher(bytes);
    BinaryReadTransfer transfer(kReadFromSerializedFile);
    transfer.GetCache().Init(cacher, 0, bytes.size());
    transfer.GetCache().SetResourceImages(&images);
    transfer.SetActiveResourceImage(slot);
    std::vector<Element> elements;
    transfer.Transfer(elements, "data");
    transfer.GetCache().End();
    if (elements.empty())
        return;
    const ResourceImage* image = images.images[slot];
    Check(image != nullptr && image->GetData() != nullptr);
    int32_t offset = 0;
    std::memcpy(&offset, data + 4, 4);
    const size_t byteCount = elements.size() * sizeof(Element);
    Check(offset >= 0 && static_cast<size_t>(offset) + byteCount <= image->GetSize());
    Check(std::memcmp(elements.data(), image->GetData() + offset, byteCount) == 0);
}

void RunProbes(const std::string& path, const std::vector<uint8_t>& probes)
{
    // As the persistent manager opens them: the streaming image by its path alone.
    std::unique_ptr<ResourceImage> opened[kResourceImageSlotCount];
    ResourceImageGroup images;
    for (int slot = 0; slot < kResourceImageSlotCount; ++slot)
    {
        const std::string imagePath = ImagePath(path, static_cast<ResourceImageSlot>(slot));
        if (!FileExists(imagePath))
            continue;
        opened[slot].reset(new ResourceImage(imagePath, slot == kStreamingResourceImage));
        images.images[slot] = opened[slot].get();
    }
    const size_t kProbeSize = 9;
    for (size_t at = 0, count = 0; at + kProbeSize <= probes.size() && count < kMaximumProbes;
         at += kProbeSize, ++count)
    {
        const uint8_t selector = probes[at];
        const ResourceImageSlot slot = static_cast<ResourceImageSlot>(selector % kResourceImageSlotCount);
        switch ((selector / 4) % 3)
        {
        case 0:
            ProbeArray<uint8_t>(&probes[at + 1], kProbeSize - 1, images, slot);
            break;
        case 1:
            ProbeArray<float>(&probes[at + 1], kProbeSize - 1, images, slot);
            break;
        default:
            ProbeArray<Vector3f>(&probes[at + 1], kProbeSize - 1, images, slot);
            break;
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = Setup();
    (void)s_Ready;
    const uint32_t liveAtStart = GetInstanceIDMap().GetLiveCount();
    const std::string path = s_Folder + "/level.assets";
    std::vector<uint8_t> probes;
    bool hasFile = false;
    for (int slot = 0; slot < kResourceImageSlotCount; ++slot)
        std::remove(ImagePath(path, static_cast<ResourceImageSlot>(slot)).c_str());
    std::remove(path.c_str());

    size_t position = 0;
    while (position + 3 <= size)
    {
        const int slot = data[position] % 5;
        size_t length = size_t(data[position + 1]) | (size_t(data[position + 2]) << 8);
        position += 3;
        if (length > size - position)
            length = size - position;
        if (slot == kSlotProbes)
        {
            probes.assign(data + position, data + position + length);
        }
        else
        {
            const std::string target = slot == kSlotFile ? path : ImagePath(path, kImageOfRecord[slot]);
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data + position), static_cast<std::streamsize>(length));
            Check(out.good());
            hasFile = hasFile || slot == kSlotFile;
        }
        position += length;
    }
    if (hasFile)
        LoadFile(path);
    Check(GetInstanceIDMap().GetLiveCount() == liveAtStart);
    RunProbes(path, probes);
    return 0;
}
