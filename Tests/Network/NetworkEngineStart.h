#pragma once

// The engine a network fuzz target or benchmark starts once per process: the main thread, the
// Transform and network classes (and the delayed-call manager's where the target needs it), the
// class registry and the message tables a manager dispatches through. And a game object with a
// Transform and a network view for them to drive.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Network/NetworkServices.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/MainThread.h"

inline void StartNetworkEngineOnce(bool withDelayedCalls)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetCurrentThreadAsMainThread();
    ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
    ProvideNetworkClasses();
    if (withDelayedCalls)
        ProvideDelayedCallManagerClass();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    GetMessageHandler().InitializeMessageIdentifiers();
    GetMessageHandler().BuildMessageTables();
}

struct NetworkViewObject
{
    GameObject* gameObject;
    Transform* transform;
    NetworkView* view;
};

// A new game object with a Transform at its defaults and a network view, left to the caller to
// set up and activate.
inline NetworkViewObject MakeNetworkViewObject()
{
    NetworkViewObject made;
    made.gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    made.transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
    made.transform->ResetToDefaults();
    made.gameObject->AddComponentInternal(made.transform);
    made.view = static_cast<NetworkView*>(CreateObjectOfClass(ClassID::NetworkView));
    made.gameObject->AddComponentInternal(made.view);
    return made;
}
