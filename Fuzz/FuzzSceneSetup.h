#pragma once

// The engine the fuzz targets that wake components in a live scene start once: the main thread,
// the Transform, mesh and dynamics classes with those the target provides, the class registry, the
// null device the renderers make their vertex buffers on at their construction, the message tables,
// and the log kept off the console. And a game object with its Transform.

#include "Fuzz/FuzzInputBlocks.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"

inline void StartFuzzSceneEngine(bool (*provideClasses)())
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
    ProvideMeshClasses();
    ProvideDynamicsClasses();
    provideClasses();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    static NullGfxDevice s_Device;
    SetGfxDevice(&s_Device);
    MessageHandler& handler = GetMessageHandler();
    handler.Cleanup();
    handler.InitializeMessageIdentifiers();
    Object::RunClassInitializers();
    handler.BuildMessageTables();
    SetScriptLogHandler(DiscardFuzzLog);
}

// A new game object with a Transform at its defaults placed at position, not yet active.
inline GameObject* MakeFuzzGameObject(const Vector3f& position)
{
    GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
    transform->ResetToDefaults();
    gameObject->AddComponentInternal(transform);
    transform->SetPosition(position);
    return gameObject;
}
