// The cost of one headless frame of the player loop: with the time, input and delayed-call
// managers in their slots and nothing else, and with 10,000 native behaviours whose Update does
// almost nothing in the update list. The clock moves 1/60 s per frame, so about five frames in
// six also run a fixed step of 0.02 s.
#include "Runtime/Misc/PlayerLoop.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/InputClasses.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
double s_Now = 0.0;

double ReadClock()
{
    return s_Now;
}

int s_Updates = 0;

// A native behaviour in the Update list whose Update only counts.
class CountingBehaviour : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(CountingBehaviour, Behaviour, 199)
public:
    CountingBehaviour(ObjectAllocator& allocator, ObjectCreationMode mode) : Behaviour(allocator, mode), m_Node(this) {}
    void Update() override { ++s_Updates; }
    void RegisterWithManager() override { GetUpdateBehaviourList().Add(m_Node, 0); }
    void UnregisterFromManager() override { GetUpdateBehaviourList().Remove(m_Node); }

private:
    BehaviourListNode m_Node;
};

QUARN_IMPLEMENT_OBJECT_CLASS(CountingBehaviour)

// The engine as a headless player starts it, with the managers a frame reads.
class HeadlessPlayer
{
public:
    HeadlessPlayer()
    {
        SetCurrentThreadAsMainThread();
        ResetClassRegistryForTests();
        ProvideInputClasses();
        ProvideDelayedCallManagerClass();
        RegisterEngineClasses();
        Object::RegisterClassLifecycleCallbacks(CountingBehaviour::kClassID, &CountingBehaviour::RegisterClass,
                                                nullptr, nullptr);
        Object::BuildClassRegistry();
        Object::RunClassInitializers();
        SetTimeManagerRealtimeClock(&ReadClock);
        Place(ClassID::TimeManager, kTimeManagerSlot);
        Place(ClassID::InputManager, kInputManagerSlot);
        Place(ClassID::DelayedCallManager, kDelayedCallManagerSlot);
    }
    ~HeadlessPlayer()
    {
        for (std::vector<Object*>::reverse_iterator i = m_Objects.rbegin(); i != m_Objects.rend(); ++i)
            DeleteObject(*i);
        Object::RunClassCleanups();
        SetTimeManagerRealtimeClock(nullptr);
    }

    void AddBehaviours(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            GameObject* gameObject = static_cast<GameObject*>(Create(ClassID::GameObject));
            gameObject->AddComponentInternal(static_cast<Component*>(Create(CountingBehaviour::kClassID)));
            gameObject->Activate();
        }
    }

    void RunFrame()
    {
        s_Now += 1.0 / 60.0;
        PlayerLoop(true, true);
    }

private:
    Object* Create(int32_t classID)
    {
        Object* object = CreateObjectOfClass(classID);
        m_Objects.push_back(object);
        return object;
    }
    void Place(int32_t classID, int slot)
    {
        GetGameManagerTable().managers[slot] = static_cast<GameManager*>(Create(classID));
    }

    std::vector<Object*> m_Objects;
};

void EmptyHeadlessFrame(benchmark::State& state)
{
    HeadlessPlayer player;
    for (auto _ : state)
        player.RunFrame();
}
BENCHMARK(EmptyHeadlessFrame);

void HeadlessFrameWithNativeBehaviours(benchmark::State& state)
{
    HeadlessPlayer player;
    player.AddBehaviours(static_cast<int>(state.range(0)));
    s_Updates = 0;
    for (auto _ : state)
        player.RunFrame();
    state.counters["updates/frame"] = static_cast<double>(s_Updates) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(s_Updates));
}
BENCHMARK(HeadlessFrameWithNativeBehaviours)->Arg(10000);
} // namespace

BENCHMARK_MAIN();
