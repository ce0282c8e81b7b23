/*
 * Pairs class IDs with the functions that register them, in one pass: some classes are handed over
 * directly with their RegisterClass function, the rest through helpers called in between, and
 * every answer is folded into a single result.
 */
#include "Runtime/Misc/EngineClassImplementations.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/InputClasses.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/NotificationManager.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/SettingsManagerClasses.h"
#include "Runtime/Serialize/TextAsset.h"

bool ProvideEngineClassImplementations()
{
    // Every provider runs, so one refusing row does not hide the others' errors.
    bool provided = ProvideInputClasses();
    // Unlike &&, &= still evaluates its right side when provided is already false, and a false
    // once folded in stays: false, then true, ends as false.
    provided &= ProvideSettingsManagerClasses();
    provided &= ProvideDelayedCallManagerClass();
    // RegisterClass is passed by address, not called here; the direct rows below likewise leave
    // the last two arguments null.
    provided &= ProvideEngineClassImplementation(ClassID::NotificationManager, &NotificationManager::RegisterClass,
                                                 nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::TextAsset, &TextAsset::RegisterClass, nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::PreloadData, &PreloadData::RegisterClass, nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::AssetBundle, &AssetBundle::RegisterClass, nullptr, nullptr);
    provided &= ProvideGraphicsClasses();
    provided &= ProvideRenderTextureClasses();
    return provided;
}
