#include "Runtime/Shaders/MaterialClasses.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"

bool ProvideMaterialClasses()
{
    return ProvideEngineClassImplementation(Material::kClassID, &Material::RegisterClass, nullptr, nullptr) &&
           // The engine's class initialisers install the name map as the shader language's
           // look-up, and its clean-up removes it again.
           ProvideEngineClassImplementation(ScriptMapper::kClassID, &ScriptMapper::RegisterClass,
                                            &InstallScriptMapperShaderLookup, &RemoveScriptMapperShaderLookup);
}
