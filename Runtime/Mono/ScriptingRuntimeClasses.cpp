#include "Runtime/Mono/ScriptingRuntimeClasses.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Mono/MonoManager.h"

bool ProvideScriptingRuntimeClasses()
{
    return ProvideEngineClassImplementation(MonoManager::kClassID, &MonoManager::RegisterClass, nullptr, nullptr);
}
