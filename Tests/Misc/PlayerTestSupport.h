#pragma once

// Shared by the delayed-call and player-loop tests: the engine's class list with the player's
// managers provided, as the player registers it, the class initialisers run (so the behaviour
// update lists exist), a real-time clock the test moves by hand, and a trace of what ran, in
// order. Managers and objects are made through the class factory; managers go into their
// manager-table slots the way loading puts them.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Tests/TestSupport/LogCapture.h"

namespace playertest
{
// What ran, in order, as text.
std::vector<std::string>& Trace();

// The time manager reads this instead of the monotonic clock.
struct ManualClock
{
    static double& Now();
    static double Read() { return Now(); }
};

// Stands in the physics, network and master-server slots and records the player-loop hooks
// called on it as "<label>.<hook>".
class RecordingManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(RecordingManager, GlobalGameManager, 198)
public:
    RecordingManager(ObjectAllocator& allocator, ObjectCreationMode mode) : GlobalGameManager(allocator, mode) {}

    void UpdateAfterBehaviours() override { Record("UpdateAfterBehaviours"); }
    void ResetInterpolation() override { Record("ResetInterpolation"); }
    void UpdateBeforeRender() override { Record("UpdateBeforeRender"); }
    void FixedStep() override { Record("FixedStep"); }
    void Interpolate() override { Record("Interpolate"); }
    void ZeroTimeStep() override { Record("ZeroTimeStep"); }
    void NetworkUpdate() override { Record("NetworkUpdate"); }

    std::string label;

private:
    void Record(const char* hook) { Trace().push_back(label + "." + hook); }
};

// A behaviour that joins the update lists it is asked to and records "<label>.Update" and so on;
// an action, when set, runs after the record.
class RecordingBehaviour : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(RecordingBehaviour, Behaviour, 199)
public:
    RecordingBehaviour(ObjectAllocator& allocator, ObjectCreationMode mode)
        : Behaviour(allocator, mode), m_UpdateNode(this), m_FixedUpdateNode(this), m_LateUpdateNode(this)
    {
    }

    void Update() override { Run("Update", onUpdate); }
    void FixedUpdate() override { Run("FixedUpdate", onFixedUpdate); }
    void LateUpdate() override { Run("LateUpdate", onLateUpdate); }
    void RegisterWithManager() override;
    void UnregisterFromManager() override;

    std::string label;
    bool record = true;
    bool joinsUpdate = true;
    bool joinsFixedUpdate = true;
    bool joinsLateUpdate = true;
    std::function<void()> onUpdate;
    std::function<void()> onFixedUpdate;
    std::function<void()> onLateUpdate;

private:
    void Run(const char* what, const std::function<void()>& action)
    {
        if (record)
            Trace().push_back(label + "." + what);
        if (action)
            action();
    }

    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_FixedUpdateNode;
    BehaviourListNode m_LateUpdateNode;
};

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Made through the factory, placed in the slot, deleted at tear-down.
    template <class T>
    T& CreateManager(int slot)
    {
        T* manager = static_cast<T*>(Create(T::kClassID));
        GetGameManagerTable().managers[slot] = manager;
        return *manager;
    }
    // Deleted at tear-down unless deleted before.
    Object* Create(int32_t classID);
    // On an active game object, so it joined its lists.
    RecordingBehaviour& CreateRunningBehaviour(const std::string& label);

    LogCapture m_Log;

private:
    std::vector<int32_t> m_Created;
};
} // namespace playertest
