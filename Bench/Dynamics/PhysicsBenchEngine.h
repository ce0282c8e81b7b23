#pragma once

#include "Runtime/BaseClasses/GameObject.h"

// The engine the component benchmarks run in: the main thread, the Transform and dynamics classes,
// the message tables, and a physics manager with its defaults in its slot, there for every run of
// every benchmark of the process.

// What a benchmark adds of its own: implementations provided to the engine's class list before
// it is registered, classes registered before the class registry is built, and message callbacks
// registered once the message identifiers exist. Any may be null.
struct PhysicsBenchExtras
{
    void (*provideClasses)() = nullptr;
    void (*registerClasses)() = nullptr;
    void (*registerMessageCallbacks)() = nullptr;
};

// Starts the engine on the first call; later calls do nothing, whatever extras they name.
void StartPhysicsBenchEngineOnce(const PhysicsBenchExtras& extras = PhysicsBenchExtras());

// A new component of class T, at its defaults, added to the game object without waking it.
template<class T>
T* AddComponent(GameObject& gameObject)
{
    T* component = static_cast<T*>(CreateObjectOfClass(T::kClassID));
    component->ResetToDefaults();
    gameObject.AddComponentInternal(component);
    return component;
}
