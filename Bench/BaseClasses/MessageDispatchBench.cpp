// Message dispatch to the components of one game object against a plain virtual call on the
// same components. Dispatch does one bit test per component and calls through the class's
// handler table; the virtual call is what a hand-written loop over the components would cost.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageArgument.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// The common base of the two classes below, so the plain loop can call either.
class BenchComponent : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(BenchComponent, Component, 99)
public:
    BenchComponent(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    // What the plain loop calls; the message handler does the same work. Kept out of line, so
    // the loop makes a call per component as dispatch does, rather than an inlined add.
    __attribute__((noinline)) virtual void ReceiveTransformChanged(int mask) { total += mask; }
    int64_t total = 0;
};

// Handles "OnTransformChanged".
class ReceivingComponent : public BenchComponent
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(ReceivingComponent, BenchComponent, 100)
public:
    ReceivingComponent(ObjectAllocator& allocator, ObjectCreationMode mode) : BenchComponent(allocator, mode) {}
};

// Handles no message.
class SilentComponent : public BenchComponent
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(SilentComponent, BenchComponent, 101)
public:
    SilentComponent(ObjectAllocator& allocator, ObjectCreationMode mode) : BenchComponent(allocator, mode) {}
};

QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(BenchComponent)
QUARN_IMPLEMENT_OBJECT_CLASS(ReceivingComponent)
QUARN_IMPLEMENT_OBJECT_CLASS(SilentComponent)

void HandleTransformChanged(Object* receiver, int, const MessageArgument& argument)
{
    static_cast<BenchComponent*>(receiver)->total += argument.GetInt();
}

const int kComponentCount = 1000;

// A registry and message tables of their own, and one active game object with 1000 components,
// every `silentEvery`-th of which handles nothing (0: all handle).
struct DispatchScene
{
    explicit DispatchScene(int silentEvery)
    {
        SetCurrentThreadAsMainThread();
        ResetClassRegistryForTests();
        Object::RegisterClassLifecycleCallbacks(GameObject::kClassID, &GameObject::RegisterClass, nullptr, nullptr);
        Object::RegisterClassLifecycleCallbacks(BenchComponent::kClassID, &BenchComponent::RegisterClass, nullptr,
                                                nullptr);
        Object::RegisterClassLifecycleCallbacks(ReceivingComponent::kClassID, &ReceivingComponent::RegisterClass,
                                                nullptr, nullptr);
        Object::RegisterClassLifecycleCallbacks(SilentComponent::kClassID, &SilentComponent::RegisterClass, nullptr,
                                                nullptr);
        Object::BuildClassRegistry();

        MessageHandler& handler = GetMessageHandler();
        handler.Cleanup();
        handler.InitializeMessageIdentifiers();
        GameObject::RegisterMessageCallback(ReceivingComponent::kClassID, kTransformChanged, &HandleTransformChanged,
                                            MessageArgument::kIntParameter);
        handler.BuildMessageTables();

        gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        gameObject->Activate();
        for (int i = 0; i < kComponentCount; ++i)
        {
            const bool silent = silentEvery != 0 && i % silentEvery == 0;
            BenchComponent* component = static_cast<BenchComponent*>(
                CreateObjectOfClass(silent ? SilentComponent::kClassID : ReceivingComponent::kClassID));
            gameObject->AddComponentInternal(component);
            components.push_back(component);
        }
    }
    ~DispatchScene()
    {
        for (BenchComponent* component : components)
            DeleteObject(component);
        DeleteObject(gameObject);
        GetMessageHandler().Cleanup();
    }

    GameObject* gameObject = nullptr;
    std::vector<BenchComponent*> components;
};

void DispatchToAllHandling(benchmark::State& state)
{
    DispatchScene scene(0);
    const MessageArgument argument = MessageArgument::Int(1);
    for (auto _ : state)
    {
        scene.gameObject->DispatchMessage(kTransformChanged, argument);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kComponentCount);
}
BENCHMARK(DispatchToAllHandling);

void PlainVirtualCallToAll(benchmark::State& state)
{
    DispatchScene scene(0);
    std::vector<BenchComponent*> components = scene.components;
    int mask = 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(mask);
        for (BenchComponent* component : components)
            component->ReceiveTransformChanged(mask);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kComponentCount);
}
BENCHMARK(PlainVirtualCallToAll);

// Every tenth component handles nothing: the bit test skips it without touching it.
void DispatchToNineTenthsHandling(benchmark::State& state)
{
    DispatchScene scene(10);
    const MessageArgument argument = MessageArgument::Int(1);
    for (auto _ : state)
    {
        scene.gameObject->DispatchMessage(kTransformChanged, argument);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kComponentCount);
}
BENCHMARK(DispatchToNineTenthsHandling);

// No component handles the message: the cost of the bit tests alone.
void DispatchToNoneHandling(benchmark::State& state)
{
    DispatchScene scene(0);
    const MessageArgument argument;
    for (auto _ : state)
    {
        scene.gameObject->DispatchMessage(kLayersChanged, argument);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kComponentCount);
}
BENCHMARK(DispatchToNoneHandling);
} // namespace
