/*
 * Brings up one engine for the whole process and leaves it running. Control passes through three
 * stages that can't be swapped: classes are listed and the registry built, message identifiers are
 * made and callbacks turned into tables, and only then is the physics manager created. The hooks
 * in extras run inside the first two stages.
 */
#include "Bench/Dynamics/PhysicsBenchEngine.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Utilities/MainThread.h"

void StartPhysicsBenchEngineOnce(const PhysicsBenchExtras& extras)
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
    ProvideDynamicsClasses();
    if (extras.provideClasses != nullptr)
        extras.provideClasses();
    RegisterEngineClasses();
    if (extras.registerClasses != nullptr)
        extras.registerClasses();
    Object::BuildClassRegistry();
    MessageHandler& handler = GetMessageHandler();
    handler.Cleanup();
    handler.InitializeMessageIdentifiers();
    if (extras.registerMessageCallbacks != nullptr)
        extras.registerMessageCallbacks();
    Object::RunClassInitializers();
    handler.BuildMessageTables();
    PhysicsManager* manager = static_cast<PhysicsManager*>(CreateObjectOfClass(ClassID::PhysicsManager));
    manager->ResetToDefaults();
    // The manager enters its slot before it is awakened, and nothing here deletes it.
    GetGameManagerTable().managers[kPhysicsManagerSlot] = manager;
    manager->AwakeAfterLoad(0);
}
