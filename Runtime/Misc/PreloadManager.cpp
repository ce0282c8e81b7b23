#include "Runtime/Misc/PreloadManager.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/ThreadLoadedObjectList.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
const double kEmptyQueuePollSeconds = 0.1;
const double kWaitForAllPollSeconds = 0.02;
std::atomic<double> s_EmptyQueueWaitSeconds(kEmptyQueuePollSeconds);
std::atomic<double> s_WaitForAllWaitSeconds(kWaitForAllPollSeconds);
const double kLockIntegrationPollSeconds = 0.004;
const double kStopPollSeconds = 0.01;

PreloadManager* s_PreloadManager = nullptr;

void UpdatePreloadManagerFromPlayerLoop()
{
    if (s_PreloadManager != nullptr)
        s_PreloadManager->UpdatePreloadingOrWait();
}

bool RunThread(Thread& thread, Thread::EntryFunction entry, void* userData, size_t stackSize)
{
    return thread.Run(entry, userData, stackSize);
}

// The level's objects to read, as GetLevelObjectsToLoad describes; `opened` tells an empty file
// from one that cannot be opened. The caller holds the persistent manager's lock.
std::vector<int32_t> CollectLevelObjectsToLoad(PersistentManager& manager, const std::string& levelPath, int mode,
                                               int& managerCount, bool& opened)
{
    std::vector<int32_t> toLoad;
    managerCount = 0;
    SerializedFile* file = manager.GetSerializedFile(levelPath);
    opened = file != nullptr;
    if (file == nullptr)
        return toLoad;

    std::vector<int32_t> localIDs;
    file->GetAllObjectIDs(localIDs);
    toLoad.reserve(localIDs.size());
    size_t walked = 0;
    for (; walked < localIDs.size(); ++walked)
    {
        const int classID = file->GetClassID(localIDs[walked]);
        if (IsDerivedFrom(classID, ClassID::LevelGameManager))
        {
            // An additive load keeps the current level's managers; only its lightmaps join them.
            if (mode != LevelLoadOperation::kLoadLevelAdditive || IsDerivedFrom(classID, ClassID::LightmapSettings))
                toLoad.push_back(localIDs[walked]);
        }
        else if (!IsDerivedFrom(classID, ClassID::GlobalGameManager))
            break;
    }
    managerCount = static_cast<int>(toLoad.size());
    toLoad.insert(toLoad.end(), localIDs.begin() + static_cast<std::ptrdiff_t>(walked), localIDs.end());
    return toLoad;
}
} // namespace

PreloadManager::PreloadManager()
    : m_CurrentOperation(nullptr),
      m_AwaitingMainThread(nullptr),
      m_HandOver(0, kHandOverSemaphoreMaximum),
      m_QueueWake(0, 1),
      m_MainThreadWake(0, 1),
      m_QuitRequested(false),
      m_ThreadStarted(false),
      m_Stopping(false),
      m_MainThreadStepDepth(0),
      m_ScriptDomain(nullptr),
      m_ThreadStarter(nullptr)
{
}

PreloadManager::~PreloadManager()
{
    Stop();
}

void PreloadManager::QueueOperation(PreloadManagerOperation* operation)
{
    if (operation == nullptr)
        return;
    {
        Mutex::AutoLock lock(m_QueueLock);
        operation->Retain();
        m_Queue.push_back(operation);
    }
    m_QueueWake.Release();
}

void PreloadManager::SetLongestWaitsForTests(double seconds)
{
    const bool restore = !(seconds > 0.0);
    s_EmptyQueueWaitSeconds.store(restore ? kEmptyQueuePollSeconds : seconds);
    s_WaitForAllWaitSeconds.store(restore ? kWaitForAllPollSeconds : seconds);
    ThreadLoadedObjectList::SetLongestWaitForTests(restore ? 0.0 : seconds);
}

int PreloadManager::GetQueuedCount()
{
    Mutex::AutoLock lock(m_QueueLock);
    return static_cast<int>(m_Queue.size());
}

bool PreloadManager::IsLoading()
{
    Mutex::AutoLock lock(m_QueueLock);
    return !m_Queue.empty() || m_CurrentOperation != nullptr;
}

int PreloadManager::GetIntegrationBudgetMilliseconds(int threadPriority)
{
    switch (threadPriority)
    {
        case Thread::kLowestPriority: return 2;
        case Thread::kBelowNormalPriority: return 4;
        case Thread::kNormalPriority: return 10;
        case Thread::kHighestPriority: return 50;
        default: return 4;
    }
}

void* PreloadManager::LoadingThreadEntry(void* manager)
{
    static_cast<PreloadManager*>(manager)->LoadingThreadBody();
    return nullptr;
}

void PreloadManager::LoadingThreadBody()
{
    if (m_ScriptingHooks.attachThread != nullptr)
        m_ScriptingHooks.attachThread(m_ScriptDomain);
    m_ScriptDomain = nullptr;

    while (!m_QuitRequested && !m_Thread.IsQuitRequested())
    {
        PreloadManagerOperation* operation = nullptr;
        {
            Mutex::AutoLock lock(m_QueueLock);
            // The highest priority wins; the strict comparison keeps the earliest among equals.
            size_t chosen = m_Queue.size();
            for (size_t i = 0; i < m_Queue.size(); ++i)
            {
                if (chosen == m_Queue.size() || m_Queue[i]->GetPriority() > m_Queue[chosen]->GetPriority())
                    chosen = i;
            }
            if (chosen != m_Queue.size())
            {
                operation = m_Queue[chosen];
                m_Queue.erase(m_Queue.begin() + static_cast<std::ptrdiff_t>(chosen));
                m_CurrentOperation = operation;
            }
        }
        if (operation == nullptr)
        {
            m_QueueWake.WaitFor(s_EmptyQueueWaitSeconds.load());
            continue;
        }

        m_IntegrationLock.Lock();
        operation->Perform();
        // Released before the hand-over: the main-thread step runs scripts (a level's Awake and
        // "OnLevelWasLoaded"), and nothing they call may wait for a lock this parked thread holds.
        // The operation stays the current one until it is done, which is what tells others that a
        // load is on its way.
        m_IntegrationLock.Unlock();
        if (operation->HasIntegrateMainThread())
        {
            // Sequentially consistent store: the main thread sees everything Perform wrote. The
            // main thread releases the semaphore once, after the step has returned; waiting for
            // that release (not for the slot to be empty, which happens before the step runs)
            // keeps this thread parked for the whole step.
            m_AwaitingMainThread.store(operation);
            m_MainThreadWake.Release();
            m_HandOver.Wait();
        }
        {
            Mutex::AutoLock lock(m_QueueLock);
            m_Completed.push_back(operation);
            m_CurrentOperation = nullptr;
        }
        m_MainThreadWake.Release();
    }

    if (m_ScriptingHooks.detachThread != nullptr)
        m_ScriptingHooks.detachThread();
}

void PreloadManager::UpdatePreloading()
{
    // Not while stopping: the thread that just ended must not be started again on the queue that
    // Stop is about to drop.
    if (!m_Stopping && !m_Thread.IsRunning() && GetQueuedCount() != 0)
    {
        // A thread that ended (Stop) is reaped before it can be started again.
        if (m_ThreadStarted)
            m_Thread.WaitForExit(false);
        m_ScriptDomain = m_ScriptingHooks.getDomain != nullptr ? m_ScriptingHooks.getDomain() : nullptr;
        m_QuitRequested = false;
        m_Thread.SetPriority(Thread::kBelowNormalPriority);
        ThreadStarter start = m_ThreadStarter != nullptr ? m_ThreadStarter : &RunThread;
        m_ThreadStarted = start(m_Thread, &LoadingThreadEntry, this, kLoadingThreadStackSize);
        if (!m_ThreadStarted)
            FailQueuedOperations();
    }

    PersistentManager* persistentManager = GetPersistentManager();
    if (persistentManager != nullptr)
        persistentManager->IntegrateThreadedObjects(GetIntegrationBudgetMilliseconds(m_Thread.GetPriority()) / 1000.0f);

    PreloadManagerOperation* awaiting = m_AwaitingMainThread.load();
    if (awaiting != nullptr)
    {
        m_AwaitingMainThread.store(nullptr);
        ++m_MainThreadStepDepth;
        awaiting->IntegrateMainThread();
        --m_MainThreadStepDepth;
        m_HandOver.Release();
    }

    CompleteFinishedOperations();
}

void PreloadManager::FailQueuedOperations()
{
    std::vector<PreloadManagerOperation*> failed;
    {
        Mutex::AutoLock lock(m_QueueLock);
        failed.swap(m_Queue);
    }
    m_ScriptDomain = nullptr;
    ErrorString(FormatString("The loading thread could not be started: %d queued loading operation(s) failed.",
                             static_cast<int>(failed.size())));
    for (PreloadManagerOperation* operation : failed)
    {
        operation->CompleteAsFailed();
        operation->InvokeCompletionCallback();
        operation->Release();
    }
}

void PreloadManager::CompleteFinishedOperations()
{
    std::vector<PreloadManagerOperation*> finished;
    {
        Mutex::AutoLock lock(m_QueueLock);
        finished.swap(m_Completed);
    }
    for (PreloadManagerOperation* operation : finished)
    {
        operation->InvokeCompletionCallback();
        operation->Release();
    }
}

void PreloadManager::UpdatePreloadingOrWait()
{
    bool mustComplete = false;
    {
        Mutex::AutoLock lock(m_QueueLock);
        for (PreloadManagerOperation* operation : m_Queue)
            mustComplete = mustComplete || operation->MustCompleteNextFrame();
        if (m_CurrentOperation != nullptr)
            mustComplete = mustComplete || m_CurrentOperation->MustCompleteNextFrame();
    }
    if (mustComplete)
        WaitForAllOperations();
    else
        UpdatePreloading();
}

void PreloadManager::WaitForAllOperations()
{
    PersistentManager* wakeSource = GetPersistentManager();
    if (wakeSource != nullptr)
        wakeSource->SetIntegrationAllowedWake(&m_MainThreadWake);
    for (;;)
    {
        if (!m_IntegrationLock.IsLockedByOtherThread() && !IsLoading())
            break;
        UpdatePreloading();
        // Objects read but not yet allowed in (a level waiting for its main-thread step) are no
        // work for this thread: it waits for the loading thread's signal instead of looking again
        // and again, which would only fight the loading thread for the list's lock.
        PersistentManager* persistentManager = GetPersistentManager();
        if (persistentManager == nullptr || !persistentManager->HasIntegrableThreadLoadedObjects())
            m_MainThreadWake.WaitFor(s_WaitForAllWaitSeconds.load());
    }
    if (wakeSource != nullptr && GetPersistentManager() == wakeSource)
        wakeSource->SetIntegrationAllowedWake(nullptr);
}

void PreloadManager::LockIntegration()
{
    while (!m_IntegrationLock.TryLock())
    {
        UpdatePreloading();
        m_MainThreadWake.WaitFor(kLockIntegrationPollSeconds);
    }
}

void PreloadManager::UnlockIntegration()
{
    m_IntegrationLock.Unlock();
}

void PreloadManager::Stop()
{
    m_Stopping = true;
    m_QuitRequested = true;
    m_QueueWake.Release();
    while (m_Thread.IsRunning())
    {
        UpdatePreloading();
        Thread::Sleep(kStopPollSeconds);
    }
    if (m_ThreadStarted)
    {
        m_Thread.WaitForExit(true);
        m_ThreadStarted = false;
    }
    CompleteFinishedOperations();

    std::vector<PreloadManagerOperation*> dropped;
    {
        Mutex::AutoLock lock(m_QueueLock);
        dropped.swap(m_Queue);
        m_Completed.clear();
    }
    for (PreloadManagerOperation* operation : dropped)
    {
        operation->ClearCompletionCallback();
        operation->Release();
    }
    m_ScriptDomain = nullptr;
    m_Stopping = false;
}

PreloadManager& GetPreloadManager()
{
    if (s_PreloadManager == nullptr)
    {
        s_PreloadManager = new PreloadManager();
        GetPlayerLoopServices().updatePreloadManager = &UpdatePreloadManagerFromPlayerLoop;
    }
    return *s_PreloadManager;
}

void StopPreloadManager()
{
    if (s_PreloadManager != nullptr)
        s_PreloadManager->Stop();
}

void DeletePreloadManager()
{
    if (s_PreloadManager == nullptr)
        return;
    delete s_PreloadManager;
    s_PreloadManager = nullptr;
    if (GetPlayerLoopServices().updatePreloadManager == &UpdatePreloadManagerFromPlayerLoop)
        GetPlayerLoopServices().updatePreloadManager = nullptr;
}

// ---- Level loading ----

LevelLoadOperation::LevelLoadOperation(const std::string& levelPath, const std::string& assetsPath, int levelIndex,
                                       int mode, bool mustCompleteNextFrame)
    : m_LevelIndex(levelIndex), m_LevelPath(levelPath), m_AssetsPath(assetsPath), m_Mode(mode),
      m_MustCompleteNextFrame(mustCompleteNextFrame)
{
}

void LevelLoadOperation::FailOnFile(const std::string& path)
{
    ErrorString(FormatString("The level could not be loaded: the file \"%s\" cannot be opened.", path.c_str()));
    m_Failed = true;
}

void LevelLoadOperation::Perform()
{
    PersistentManager* manager = GetPersistentManager();
    if (manager == nullptr)
    {
        // Nothing can be read; the main-thread step (or this, without one) completes it as failed.
        FailOnFile(!m_LevelPath.empty() ? m_LevelPath : m_AssetsPath);
        if (m_LevelPath.empty())
            CompleteAsFailed();
        return;
    }

    // The shared-assets file's preload list (its object 1) names what is read first. Under the
    // manager's lock, so a main-thread dereference cannot take the list away while it is copied.
    if (!m_AssetsPath.empty())
    {
        manager->Lock();
        const int32_t preloadID = manager->GetInstanceIDForLocalID(m_AssetsPath, 1);
        Object* object = preloadID != 0 ? InstanceIDToObjectLocked(preloadID) : nullptr;
        if (object == nullptr && preloadID != 0)
            object = manager->ReadObjectThreaded(preloadID);
        if (PreloadData* preloadData = DynamicObjectCast<PreloadData>(object))
            m_PreloadIDs = preloadData->GetAssetInstanceIDs();
        manager->Unlock();
    }
    manager->LoadObjectsThreaded(m_PreloadIDs.data(), static_cast<int>(m_PreloadIDs.size()));

    if (m_LevelPath.empty())
    {
        manager->AllowIntegrationAndWait();
        m_Progress = 1.0f;
        m_Done = true;
        return;
    }

    // The whole shared-assets file; the main thread integrates it within its per-frame budget
    // while this thread waits (also what the preload list brought, when the file fails).
    const int assetsResult =
        m_AssetsPath.empty() ? 0 : manager->LoadFileCompletelyThreaded(m_AssetsPath, nullptr, nullptr, -1, false);
    manager->AllowIntegrationAndWait();
    // A level whose shared assets cannot be read still loads: its references to them read as null.
    if (assetsResult != 0)
        WarningString(FormatString("The shared assets file \"%s\" of the level \"%s\" cannot be opened.",
                                   m_AssetsPath.c_str(), m_LevelPath.c_str()));

    // The level's objects stay in the thread-loaded list for the main-thread step. One lock over
    // the listing and the read, so the file cannot close between them.
    manager->Lock();
    int managerCount = 0;
    bool opened = false;
    const std::vector<int32_t> localIDs =
        CollectLevelObjectsToLoad(*manager, m_LevelPath, m_Mode, managerCount, opened);
    int levelResult = 1;
    if (opened)
    {
        m_LevelObjectIDs.assign(localIDs.size(), 0);
        levelResult = manager->LoadFileCompletelyThreaded(m_LevelPath, localIDs.data(), m_LevelObjectIDs.data(),
                                                          static_cast<int>(localIDs.size()), true);
    }
    manager->Unlock();
    if (!opened)
    {
        FailOnFile(m_LevelPath);
        return;
    }
    if (levelResult != 0)
    {
        // The persistent manager has said why (the file's local IDs do not fit the ID block).
        m_LevelObjectIDs.clear();
        m_Failed = true;
        return;
    }
    m_ManagerIDs.assign(m_LevelObjectIDs.begin(), m_LevelObjectIDs.begin() + managerCount);
    m_Progress = 0.9f;
}

void LevelLoadOperation::IntegrateMainThread()
{
    if (!m_Failed)
    {
        switch (m_Mode)
        {
            case kLoadLevel:
                PlayerLoadLevel(m_LevelIndex, m_LevelPath, m_ManagerIDs);
                break;
            case kLoadLevelAdditive:
                if (PersistentManager* manager = GetPersistentManager())
                    manager->IntegrateAllThreadedObjects();
                FinishAdditiveLoad(m_LevelPath, m_LevelObjectIDs);
                break;
            case kLoadMainData:
                FinishFirstLevelLoad(m_ManagerIDs);
                break;
            default:
                break;
        }
    }
    m_Progress = 1.0f;
    m_Done = true;
}

void LevelLoadOperation::MarkDoneWithoutLoading()
{
    m_Progress = 1.0f;
    m_Done = true;
}

void UnloadUnusedAssetsOperation::IntegrateMainThread()
{
    GarbageCollectSharedAssets();
    m_Progress = 1.0f;
    m_Done = true;
}

LevelLoadOperation* QueueLoadLevelOperation(const std::string& levelPath, const std::string& assetsPath,
                                            int levelIndex, int mode, bool mustCompleteNextFrame)
{
    LevelLoadOperation* operation = new LevelLoadOperation(levelPath, assetsPath, levelIndex, mode,
                                                           mustCompleteNextFrame);
    GetPreloadManager().QueueOperation(operation);
    return operation;
}

UnloadUnusedAssetsOperation* QueueUnloadUnusedAssetsOperation()
{
    UnloadUnusedAssetsOperation* operation = new UnloadUnusedAssetsOperation();
    GetPreloadManager().QueueOperation(operation);
    return operation;
}

LevelLoadOperation* QueueAssetBundleLoadOperation(AssetBundle& bundle, const std::string& name)
{
    LevelLoadOperation* operation =
        new LevelLoadOperation(std::string(), std::string(), -1, LevelLoadOperation::kLoadAssetBundle, false);
    const AssetInfo* info = &bundle.GetMainAssetInfo();
    if (!name.empty())
    {
        const AssetBundle::AssetRange entries = bundle.FindAssetEntries(name);
        info = entries.first != entries.second ? &entries.first->second : nullptr;
    }
    if (info != nullptr && FindObjectByInstanceID(info->asset.GetInstanceID()) == nullptr)
        operation->GetPreloadIDs() = bundle.GetPreloadSlice(*info);
    if (operation->GetPreloadIDs().empty())
    {
        operation->MarkDoneWithoutLoading();
        return operation;
    }
    GetPreloadManager().QueueOperation(operation);
    return operation;
}

std::vector<int32_t> GetLevelObjectsToLoad(const std::string& levelPath, int mode, int& managerCount)
{
    managerCount = 0;
    PersistentManager* manager = GetPersistentManager();
    if (manager == nullptr)
        return std::vector<int32_t>();
    manager->Lock();
    bool opened = false;
    std::vector<int32_t> toLoad = CollectLevelObjectsToLoad(*manager, levelPath, mode, managerCount, opened);
    manager->Unlock();
    return toLoad;
}
