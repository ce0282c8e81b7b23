/*
 * Hands the engine class list the register functions of four settings classes, keyed by class ID,
 * with an initialise function for one of them, and reports whether every row took its
 * implementation.
 */
#include "Runtime/Misc/SettingsManagerClasses.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ResourceManager.h"

bool ProvideSettingsManagerClasses()
{
    bool provided = ProvideEngineClassImplementation(BuildSettings::kClassID, &BuildSettings::RegisterClass, nullptr,
                                                     nullptr);
    // &= does not short-circuit, so a row that refuses does not keep the later ones from being
    // provided.
    provided &= ProvideEngineClassImplementation(PlayerSettings::kClassID, &PlayerSettings::RegisterClass,
                                                 &PlayerSettings::InitializeClass, nullptr);
    provided &= ProvideEngineClassImplementation(QualitySettings::kClassID, &QualitySettings::RegisterClass, nullptr,
                                                 nullptr);
    provided &= ProvideEngineClassImplementation(ResourceManager::kClassID, &ResourceManager::RegisterClass, nullptr,
                                                 nullptr);
    return provided;
}
