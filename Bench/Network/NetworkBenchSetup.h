#pragma once

// The engine the network manager benchmarks start once: the main thread, the Transform and
// network classes, the class registry and the message tables a manager dispatches through.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Network/NetworkServices.h"
#include "Runtime/Utilities/MainThread.h"

inline void StartNetworkBenchEngineOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetCurrentThreadAsMainThread();
    ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
    ProvideNetworkClasses();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    GetMessageHandler().InitializeMessageIdentifiers();
    GetMessageHandler().BuildMessageTables();
}
