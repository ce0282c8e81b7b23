#pragma once

// A network test starts each case on a fresh class registry: the main thread, no persistent
// manager, the Transform, network and delayed-call manager classes, the class registry and the
// message tables. A fixture's own classes and message callbacks go in between, through the two
// hooks, before the registry and the tables are built.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Network/NetworkServices.h"
#include "Runtime/Utilities/MainThread.h"

// False when a class could not be provided.
inline bool RestartNetworkTestClasses(void (*registerMoreClasses)() = nullptr,
                                      void (*registerMessageCallbacks)() = nullptr)
{
    SetCurrentThreadAsMainThread();
    SetPersistentManagerHooks(nullptr);
    ResetClassRegistryForTests();
    if (!ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr) ||
        !ProvideNetworkClasses() || !ProvideDelayedCallManagerClass())
        return false;
    RegisterEngineClasses();
    if (registerMoreClasses != nullptr)
        registerMoreClasses();
    Object::BuildClassRegistry();
    MessageHandler& handler = GetMessageHandler();
    handler.Cleanup();
    handler.InitializeMessageIdentifiers();
    if (registerMessageCallbacks != nullptr)
        registerMessageCallbacks();
    handler.BuildMessageTables();
    return true;
}
