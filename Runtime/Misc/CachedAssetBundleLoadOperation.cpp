#include "Runtime/Misc/CachedAssetBundleLoadOperation.h"

#include <memory>
#include <vector>

#include "Runtime/BaseClasses/ObjectAllocator.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/CacheFolder.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/DownloadCache.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Misc/URLUtility.h"
#include "Runtime/Misc/WebStreamDirectory.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/PathNameUtility.h"

const char kCachedBundleDuplicateFileError[] =
    "Cannot load cached AssetBundle. A file of the same name is already loaded from another AssetBundle.";

namespace
{
const char kCannotLoadError[] = "Cannot load cached AssetBundle.";
const char kInfoError[] = "Could not read __info file.";

// A new empty bundle, made on the loading thread: not in the instance-ID map, no instance ID yet.
AssetBundle* MakeEmptyBundleOffMainThread()
{
    const ClassRTTI* rtti = LookupClassRTTI(ClassID::AssetBundle);
    if (rtti == nullptr || rtti->factory == nullptr)
        return nullptr;
    Object* object = rtti->factory(GetDefaultObjectAllocator(), kCreateObjectFromNonMainThread);
    AssetBundle* bundle = DynamicObjectCast<AssetBundle>(object);
    if (bundle == nullptr)
        return nullptr;
    bundle->ResetToDefaults();
    bundle->AwakeOnLoadingThread();
    return bundle;
}
} // namespace

CachedAssetBundleLoadOperation::CachedAssetBundleLoadOperation(const std::string& url, int version)
    : m_URL(url), m_Version(version), m_ResultInstanceID(0), m_WaitingBundle(nullptr), m_CreatedBundle(false),
      m_DuplicateFileError(false), m_DiscardResult(false)
{
}

CachedAssetBundleLoadOperation::~CachedAssetBundleLoadOperation()
{
    if (m_WaitingBundle != nullptr && m_CreatedBundle && m_WaitingBundle->GetInstanceID() == 0)
        DeleteObject(m_WaitingBundle);
}

void CachedAssetBundleLoadOperation::Fail(const std::string& error)
{
    if (m_ErrorText.empty())
        m_ErrorText = error;
    m_Failed = true;
}

void CachedAssetBundleLoadOperation::Perform()
{
    const std::string entryFolder = GetCachingManager().GetCurrentCache()->GetEntryFolderPath(m_URL, m_Version);
    if (entryFolder.empty())
    {
        Fail("Cannot find cache folder for " + ScrubURLForLog(m_URL));
        m_Progress = 1.0f;
        return;
    }

    // Locked before "__info" is read, so the entry read is the entry whose files are opened: from
    // here on neither eviction nor a clean-up deletes it. A bundle of this entry that is loaded
    // already holds the lock; that case is the duplicate-file error below.
    std::unique_ptr<CacheFolderLock> entryLock(new CacheFolderLock());
    const bool locked = entryLock->Acquire(entryFolder);
    std::vector<std::string> fileNames;
    int64_t lastUsed = 0;
    if (!ReadCacheEntryInfo(entryFolder, lastUsed, &fileNames) || fileNames.empty())
    {
        Fail(kInfoError);
        m_Progress = 1.0f;
        return;
    }
    // The names in "__info" are outside input: each must name a plain file inside the entry.
    bool namesValid = true;
    for (const std::string& name : fileNames)
        namesValid = namesValid && IsValidWebStreamFileName(name);
    PersistentManager* manager = GetPersistentManager();
    if (!namesValid || manager == nullptr)
    {
        Fail(kCannotLoadError);
        m_Progress = 1.0f;
        return;
    }
    WriteCacheEntryInfo(entryFolder, fileNames);

    // Every file or none: a duplicate registers nothing, and a refused file takes back the files
    // registered before it, so no half-loaded bundle is left that nothing could unload.
    manager->Lock();
    for (const std::string& name : fileNames)
    {
        if (manager->IsStreamLoaded(name))
        {
            manager->Unlock();
            Fail(kCachedBundleDuplicateFileError);
            m_DuplicateFileError = true;
            m_Progress = 1.0f;
            return;
        }
    }
    // Not a duplicate, yet the entry is held: another player uses it, or it went away meanwhile.
    if (!locked)
    {
        manager->Unlock();
        Fail(kCannotLoadError);
        m_Progress = 1.0f;
        return;
    }
    for (size_t i = 0; i < fileNames.size(); ++i)
    {
        if (!manager->LoadExternalStream(fileNames[i], JoinPaths(entryFolder, fileNames[i])))
        {
            for (size_t registered = 0; registered < i; ++registered)
                manager->UnloadStream(fileNames[registered]);
            manager->Unlock();
            Fail(kCannotLoadError);
            m_Progress = 1.0f;
            return;
        }
    }

    AssetBundle* bundle = nullptr;
    const std::string& firstFile = fileNames.front();
    if (manager->GetClassIDOfLocalID(firstFile, 1) == ClassID::AssetBundle)
    {
        const int32_t instanceID = manager->GetInstanceIDForLocalID(firstFile, 1);
        Object* object = instanceID != 0 ? InstanceIDToObjectLocked(instanceID) : nullptr;
        if (object == nullptr && instanceID != 0)
            object = manager->ReadObjectThreaded(instanceID);
        bundle = DynamicObjectCast<AssetBundle>(object);
    }
    if (bundle == nullptr)
    {
        bundle = MakeEmptyBundleOffMainThread();
        if (bundle == nullptr)
        {
            for (const std::string& name : fileNames)
                manager->UnloadStream(name);
            manager->Unlock();
            Fail(kCannotLoadError);
            m_Progress = 1.0f;
            return;
        }
        m_CreatedBundle = true;
    }
    manager->Unlock();

    std::unique_ptr<AssetBundleCacheFiles> cacheFiles(new AssetBundleCacheFiles());
    cacheFiles->version = m_Version;
    cacheFiles->fileNames = fileNames;
    cacheFiles->entryLock = std::move(entryLock);
    bundle->SetCacheFiles(std::move(cacheFiles));
    m_WaitingBundle = bundle;
    m_Progress = 1.0f;
}

void CachedAssetBundleLoadOperation::IntegrateMainThread()
{
    if (PersistentManager* manager = GetPersistentManager())
        manager->IntegrateAllThreadedObjects();
    if (m_WaitingBundle != nullptr)
    {
        if (m_WaitingBundle->GetInstanceID() == 0)
        {
            Object::AssignNewInstanceID(m_WaitingBundle);
            m_WaitingBundle->AwakeAfterLoad(2);
        }
        AssetBundle* bundle = m_WaitingBundle;
        m_WaitingBundle = nullptr;
        m_CreatedBundle = false;
        if (m_DiscardResult)
            UnloadAssetBundle(*bundle, true);
        else
            m_ResultInstanceID.store(bundle->GetInstanceID());
    }
    m_Progress = 1.0f;
    m_Done = true;
}
