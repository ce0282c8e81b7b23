#pragma once

// The engine a network fuzz target or benchmark starts once per process: the main thread, the
// Transform and network classes (and the delayed-call manager's where the target needs it), the
// class registry and the message tables a manager dispatches through.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Network/NetworkServices.h"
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
