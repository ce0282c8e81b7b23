#include "Runtime/Misc/PreloadManager.h"

#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Serialize/PersistentManager.h"

namespace
{
const double kEmptyQueuePollSeconds = 0.1;
const double kWaitForAllPollSeconds = 0.02;
const double kLockIntegrationPollSeconds = 0.004;
const double kStopPollSeconds = 0.01;

PreloadManager* s_PreloadManager = nullptr;

void UpdatePreloadManagerFromPlayerLoop()
{
    if (s_PreloadManager != nullptr)
        s_PreloadManager->UpdatePreloadingOrWait();
}
} // namespace

PreloadManager::PreloadManager()
    : m_CurrentOperation(nullptr),
      m_AwaitingMainThread(nullptr),
      m_HandOver(0, kHandOverSemaphoreMaximum),
      m_QuitRequested(false),
      m_ThreadStarted(false),
      m_Stopping(false),
      m_ScriptDomain(nullptr)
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
    Mutex::AutoLock lock(m_QueueLock);
    operation->Retain();
    m_Queue.push_back(operation);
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
            Thread::Sleep(kEmptyQueuePollSeconds);
            continue;
        }

        m_IntegrationLock.Lock();
        operation->Perform();
        if (operation->HasIntegrateMainThread())
        {
            // Sequentially consistent store: the main thread sees everything Perform wrote.
            m_AwaitingMainThread.store(operation);
            while (m_AwaitingMainThread.load() != nullptr)
                m_HandOver.Wait();
        }
        {
            Mutex::AutoLock lock(m_QueueLock);
            m_Completed.push_back(operation);
            m_CurrentOperation = nullptr;
        }
        m_IntegrationLock.Unlock();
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
        m_ThreadStarted = m_Thread.Run(&LoadingThreadEntry, this, kLoadingThreadStackSize);
    }

    PersistentManager* persistentManager = GetPersistentManager();
    if (persistentManager != nullptr)
        persistentManager->IntegrateThreadedObjects(GetIntegrationBudgetMilliseconds(m_Thread.GetPriority()) / 1000.0f);

    PreloadManagerOperation* awaiting = m_AwaitingMainThread.load();
    if (awaiting != nullptr)
    {
        m_AwaitingMainThread.store(nullptr);
        awaiting->IntegrateMainThread();
        m_HandOver.Release();
    }

    CompleteFinishedOperations();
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
    for (;;)
    {
        if (!m_IntegrationLock.IsLockedByOtherThread() && !IsLoading())
            break;
        UpdatePreloading();
        PersistentManager* persistentManager = GetPersistentManager();
        if (persistentManager == nullptr || !persistentManager->HasThreadLoadedObjects())
            Thread::Sleep(kWaitForAllPollSeconds);
    }
}

void PreloadManager::LockIntegration()
{
    while (!m_IntegrationLock.TryLock())
    {
        UpdatePreloading();
        Thread::Sleep(kLockIntegrationPollSeconds);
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

// Placeholder bodies: replaced by the level-load operation.
LevelLoadOperation::LevelLoadOperation(const std::string& levelPath, const std::string& assetsPath, int levelIndex,
                                       int mode, bool mustCompleteNextFrame)
    : m_LevelIndex(levelIndex), m_LevelPath(levelPath), m_AssetsPath(assetsPath), m_Mode(mode),
      m_MustCompleteNextFrame(mustCompleteNextFrame)
{
}
void LevelLoadOperation::Perform() {}
void LevelLoadOperation::IntegrateMainThread() {}
void LevelLoadOperation::MarkDoneWithoutLoading() {}
void UnloadUnusedAssetsOperation::IntegrateMainThread() {}
LevelLoadOperation* QueueLoadLevelOperation(const std::string& levelPath, const std::string& assetsPath,
                                            int levelIndex, int mode, bool mustCompleteNextFrame)
{
    return new LevelLoadOperation(levelPath, assetsPath, levelIndex, mode, mustCompleteNextFrame);
}
UnloadUnusedAssetsOperation* QueueUnloadUnusedAssetsOperation() { return new UnloadUnusedAssetsOperation(); }
std::vector<int32_t> GetLevelObjectsToLoad(const std::string&, int, int& managerCount)
{
    managerCount = 0;
    return std::vector<int32_t>();
}
