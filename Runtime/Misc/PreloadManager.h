#pragma once

// The background loading queue. One loading thread takes the waiting operation with the highest
// priority (the earliest queued among equals), performs its loading part, and hands it to the main
// thread for its main-thread step. Once per frame the main thread integrates the objects the thread
// has read within a time budget set by the thread's priority, runs the handed-over step, and
// completes finished operations (callback, then the queue's reference is released).
//
// Threads: the main thread queues, updates, completes and runs every main-thread step; the loading
// thread only performs. The queue lock guards the queue, the completed list and the current
// operation; the integration lock is held by the loading thread around Perform, and released
// before it hands the operation over and waits for the main-thread step, which runs scripts.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"

class AssetBundle;

// The base of every queued operation.
class PreloadManagerOperation : public AsyncOperation
{
public:
    bool IsDone() override { return m_Done; }
    float GetProgress() override { return m_Progress; }
    int GetPriority() override { return m_Priority; }
    void SetPriority(int priority) override { m_Priority = priority; }

    // On the loading thread.
    virtual void Perform() = 0;
    // On the main thread, while the loading thread waits; only when HasIntegrateMainThread.
    virtual void IntegrateMainThread() {}
    virtual bool HasIntegrateMainThread() = 0;
    // A synchronous load: the frame blocks until the queue is drained.
    virtual bool MustCompleteNextFrame() = 0;

    // Ends an operation that could not do its work: failed, done, progress 1, so whoever waits
    // for it finishes.
    void CompleteAsFailed()
    {
        m_Failed = true;
        m_Progress = 1.0f;
        m_Done = true;
    }
};

// Attaches the loading thread to the scripting runtime: the domain is taken on the main thread
// when the thread starts, given to attach on the loading thread, and detach runs before the
// thread ends. Unset members do nothing.
struct PreloadScriptingHooks
{
    void* (*getDomain)() = nullptr;
    void (*attachThread)(void* domain) = nullptr;
    void (*detachThread)() = nullptr;
};

class PreloadManager
{
public:
    enum
    {
        kLoadingThreadStackSize = 524288,
        kHandOverSemaphoreMaximum = 255,
    };

    PreloadManager();
    // Stops the thread; operations still queued are dropped.
    ~PreloadManager();
    PreloadManager(const PreloadManager&) = delete;
    PreloadManager& operator=(const PreloadManager&) = delete;

    // Retains the operation and appends it to the queue.
    void QueueOperation(PreloadManagerOperation* operation);

    // Main thread, once per frame: starts the thread on the first queued operation, integrates
    // within the budget, runs a handed-over main-thread step, completes finished operations.
    void UpdatePreloading();
    // What the player loop calls: waits for the whole queue when an operation must complete in
    // this frame, otherwise UpdatePreloading.
    void UpdatePreloadingOrWait();
    // Returns when every queued operation has been performed and handed over. When the loading
    // thread cannot start, the queued operations complete as failed instead (with an error), so
    // this never waits for a thread that does not exist.
    void WaitForAllOperations();

    // The main thread excludes the loading thread (keeps updating while it waits). Inside an
    // operation's main-thread step the loading thread is parked on the hand-over without the lock,
    // so the call takes it at once.
    void LockIntegration();
    void UnlockIntegration();

    // Main thread: an operation's main-thread step is running (where a level's Awake and
    // "OnLevelWasLoaded" run). The loading thread cannot perform anything until it returns, so
    // nothing called from the step may wait for a queued operation.
    bool IsRunningMainThreadStep() const { return m_MainThreadStepDepth > 0; }

    // The background loading priority (0 low, 1 below normal, 2 normal, 4 high).
    int SetThreadPriority(int priority) { return m_Thread.SetPriority(priority); }
    int GetThreadPriority() const { return m_Thread.GetPriority(); }
    // The per-frame integration budget in milliseconds for a thread priority.
    static int GetIntegrationBudgetMilliseconds(int threadPriority);

    bool IsThreadRunning() const { return m_Thread.IsRunning(); }
    // Queued and not yet taken by the thread.
    int GetQueuedCount();
    // The queue or the loading thread holds an operation.
    bool IsLoading();
    // The loading thread is performing an operation (it holds the integration lock).
    bool IsIntegrationLockedByOtherThread() { return m_IntegrationLock.IsLockedByOtherThread(); }

    // Stops the thread after the operation it performs; operations still queued are dropped with
    // their callbacks cleared, not called. The thread starts again on the next queued operation.
    void Stop();

    void SetScriptingHooks(const PreloadScriptingHooks& hooks) { m_ScriptingHooks = hooks; }

    // Waiting threads are woken when work is queued or handed over; the intervals of 0.1 s (the
    // loading thread's empty queue, and its wait for the shared assets to be integrated) and
    // 0.02 s (the main thread's wait for a synchronous load) are only the longest waits between
    // two looks. Tests raise all three to show that nothing depends on them; a value of 0 or
    // below restores them.
    static void SetLongestWaitsForTests(double seconds);

    // How the loading thread is started: Thread::Run unless a test installs a starter that
    // refuses, to exercise a start failure. Null restores Thread::Run.
    typedef bool (*ThreadStarter)(Thread& thread, Thread::EntryFunction entry, void* userData, size_t stackSize);
    void SetThreadStarterForTests(ThreadStarter starter) { m_ThreadStarter = starter; }

private:
    static void* LoadingThreadEntry(void* manager);
    void LoadingThreadBody();
    void CompleteFinishedOperations();
    // The thread could not start: every queued operation completes as failed (its callback runs,
    // so waiting scripts resume) instead of waiting for a thread that never comes.
    void FailQueuedOperations();

    Thread m_Thread;
    Mutex m_QueueLock;
    Mutex m_IntegrationLock;
    std::vector<PreloadManagerOperation*> m_Queue;
    std::vector<PreloadManagerOperation*> m_Completed;
    PreloadManagerOperation* m_CurrentOperation;
    std::atomic<PreloadManagerOperation*> m_AwaitingMainThread;
    Semaphore m_HandOver;
    // "Look again" signals, so neither thread sleeps through work: the loading thread's when an
    // operation is queued or the thread must stop; the main thread's when the loading thread
    // lets it integrate, hands an operation over or has finished one.
    Semaphore m_QueueWake;
    Semaphore m_MainThreadWake;
    std::atomic<bool> m_QuitRequested;
    bool m_ThreadStarted;
    bool m_Stopping;
    // Main thread only: steps running (nested when a step's code updates the manager).
    int m_MainThreadStepDepth;
    PreloadScriptingHooks m_ScriptingHooks;
    void* m_ScriptDomain;
    ThreadStarter m_ThreadStarter;
};

// A level load, or the preload of an asset bundle's assets. The loading thread reads the objects
// the shared-assets file's PreloadData lists, then the whole shared-assets file (integrated by the
// main thread within its per-frame budget while the thread waits), then the level file (managers
// first) with instance IDs from one preallocated block; progress is then 0.9. The main-thread step
// completes the load the way its mode says and sets progress 1 and done.
//
// A level or shared-assets file that cannot be opened fails the operation: the error names the
// file, nothing of the level is read, and the main-thread step only completes it (failed, done,
// progress 1): the current level stays and no level-loaded message goes out.
class LevelLoadOperation : public PreloadManagerOperation
{
public:
    enum Mode
    {
        kLoadLevel = 0,          // replaces the current level
        kLoadLevelAdditive = 1,  // joins the current level
        kLoadMainData = 2,       // the first level, from "mainData", at start-up
        kLoadAssetBundle = 3,    // preloads assets of a bundle; no level file
    };

    LevelLoadOperation(const std::string& levelPath, const std::string& assetsPath, int levelIndex, int mode,
                       bool mustCompleteNextFrame);

    // Loading thread.
    void Perform() override;
    // Main thread, mode 0: PlayerLoadLevel; mode 1: integrate every thread-loaded object, then
    // FinishAdditiveLoad; mode 2: FinishFirstLevelLoad; other modes nothing.
    void IntegrateMainThread() override;
    bool HasIntegrateMainThread() override { return !m_LevelPath.empty(); }
    bool MustCompleteNextFrame() override { return m_MustCompleteNextFrame; }

    // An operation that is done at once (nothing to load); never queued.
    void MarkDoneWithoutLoading();

    std::vector<int32_t>& GetPreloadIDs() { return m_PreloadIDs; }
    int GetLevelIndex() const { return m_LevelIndex; }
    int GetMode() const { return m_Mode; }
    const std::string& GetLevelPath() const { return m_LevelPath; }
    const std::string& GetAssetsPath() const { return m_AssetsPath; }
    const std::vector<int32_t>& GetManagerIDs() const { return m_ManagerIDs; }
    const std::vector<int32_t>& GetLevelObjectIDs() const { return m_LevelObjectIDs; }

private:
    // Logs the failure against the file and marks the operation failed.
    void FailOnFile(const std::string& path);

    std::vector<int32_t> m_PreloadIDs;
    int m_LevelIndex;
    std::string m_LevelPath;
    std::string m_AssetsPath;
    int m_Mode;
    bool m_MustCompleteNextFrame;
    std::vector<int32_t> m_ManagerIDs;
    std::vector<int32_t> m_LevelObjectIDs;
};

// Resources.UnloadUnusedAssets: the collection of unused assets as the main-thread step, then
// progress 1 and done.
class UnloadUnusedAssetsOperation : public PreloadManagerOperation
{
public:
    void Perform() override {}
    void IntegrateMainThread() override;
    bool HasIntegrateMainThread() override { return true; }
    bool MustCompleteNextFrame() override { return false; }
};

// A new level-load operation, queued; the caller owns the returned reference.
LevelLoadOperation* QueueLoadLevelOperation(const std::string& levelPath, const std::string& assetsPath,
                                            int levelIndex, int mode, bool mustCompleteNextFrame);
// A new unload-unused-assets operation, queued; the caller owns the returned reference.
UnloadUnusedAssetsOperation* QueueUnloadUnusedAssetsOperation();
// The asynchronous load of a bundle's asset (the main asset for an empty name): a mode-3 level
// operation over the asset's preload slice, queued. An asset that is in memory already, a slice
// that is empty or a name the bundle does not hold gives an operation that is done at once and
// never queued. The caller owns the returned reference.
LevelLoadOperation* QueueAssetBundleLoadOperation(AssetBundle& bundle, const std::string& name);

// The local IDs of a level file to read: its level managers first (in an additive load only its
// LightmapSettings), global managers passed over, then every object from the first non-manager
// on. `managerCount` receives the number of managers at the front. Empty when the file is not open.
std::vector<int32_t> GetLevelObjectsToLoad(const std::string& levelPath, int mode, int& managerCount);

// The single instance, created on first use (the thread is not started); creating it installs
// UpdatePreloadingOrWait as the player loop's updatePreloadManager.
PreloadManager& GetPreloadManager();
// Stop when the instance exists.
void StopPreloadManager();
// Stops and deletes the instance and uninstalls it from the player loop.
void DeletePreloadManager();
