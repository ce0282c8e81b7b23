// The scripting runtime handed to the engine's seams: the loading thread joins the runtime while it
// runs (so objects woken there may call scripts), and the quit sequence and level loading reach
// the runtime's clean-up and collection, until the services are removed again.

#include <gtest/gtest.h>

#include <atomic>

#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingRuntimeServices.h"

namespace
{
// Notes the domain the loading thread is in while it performs: null outside the runtime.
class DomainProbe : public PreloadManagerOperation
{
public:
    void Perform() override
    {
        m_Domain = mono_domain_get();
        m_Performed = true;
    }
    bool HasIntegrateMainThread() override { return false; }
    bool MustCompleteNextFrame() override { return false; }

    bool WasPerformed() const { return m_Performed; }
    MonoDomain* GetDomain() const { return m_Domain; }

private:
    std::atomic<bool> m_Performed{false};
    std::atomic<MonoDomain*> m_Domain{nullptr};
};

// Runs one probe on a loading thread started afresh (the thread takes its hooks when it starts)
// and returns the domain it saw.
MonoDomain* DomainSeenByANewLoadingThread()
{
    PreloadManager& manager = GetPreloadManager();
    manager.Stop();
    DomainProbe* probe = new DomainProbe();
    manager.QueueOperation(probe);
    manager.WaitForAllOperations();
    manager.UpdatePreloading();
    EXPECT_TRUE(probe->WasPerformed());
    MonoDomain* const domain = probe->GetDomain();
    probe->Release();
    // The thread leaves the runtime as it ends.
    manager.Stop();
    return domain;
}

class ScriptingRuntimeServicesTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        RemoveScriptingRuntimeServices();
        GetPreloadManager().SetScriptingHooks(PreloadScriptingHooks());
        // The runtime lives on in this executable, and objects of other tests may hold handles.
        SetScriptingObjectHooks(&GetManagedScriptingObjectHooks());
    }
};

TEST_F(ScriptingRuntimeServicesTest, TheLoadingThreadRunsInsideTheRuntimeOnlyWithTheServicesInstalled)
{
    ASSERT_NE(nullptr, mono_get_root_domain());

    GetPreloadManager().SetScriptingHooks(PreloadScriptingHooks());
    EXPECT_EQ(nullptr, DomainSeenByANewLoadingThread());

    ASSERT_TRUE(InstallScriptingRuntimeServices());
    EXPECT_EQ(mono_get_root_domain(), DomainSeenByANewLoadingThread());
    // A second thread joins as well: the first one left cleanly.
    EXPECT_EQ(mono_get_root_domain(), DomainSeenByANewLoadingThread());
}

TEST_F(ScriptingRuntimeServicesTest, TheQuitSequenceAndLevelLoadingReachTheRuntimeUntilRemoved)
{
    ASSERT_TRUE(InstallScriptingRuntimeServices());
    EXPECT_EQ(&CleanupScriptingRuntime, GetEngineServices().cleanupScriptingRuntime);
    ASSERT_NE(nullptr, GetLevelLoadServices().collectScriptingHeap);
    GetLevelLoadServices().collectScriptingHeap();

    RemoveScriptingRuntimeServices();
    EXPECT_EQ(nullptr, GetEngineServices().cleanupScriptingRuntime);
    EXPECT_EQ(nullptr, GetLevelLoadServices().collectScriptingHeap);
}
} // namespace
