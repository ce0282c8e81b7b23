#include "Runtime/Mono/ScriptingRuntimeClasses.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"

bool ProvideScriptingRuntimeClasses()
{
    // MonoScript's base TextAsset belongs to the serialization library; MonoScript::RegisterClass
    // registers it first when the engine has not yet, so the order of the provisions does not
    // matter.
    bool provided =
        ProvideEngineClassImplementation(MonoManager::kClassID, &MonoManager::RegisterClass, nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(MonoScript::kClassID, &MonoScript::RegisterClass, nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(MonoBehaviour::kClassID, &MonoBehaviour::RegisterClass,
                                                 &MonoBehaviour::InitializeClass, nullptr);
    return provided;
}
