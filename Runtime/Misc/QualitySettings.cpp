/*
 * Keeps a table of six graphics quality levels and an index naming the one in force. Loading fills
 * the table, then AwakeAfterLoad lets the saved preference override the index; SetCurrentLevel is
 * the later way to switch, and it saves the choice. Both end by pushing texture values out through
 * optional hooks, while the other values stay in the table for readers to fetch through
 * GetCurrent. Anti-aliasing and vertical sync can also lead to a screen mode request when a switch
 * changes them.
 */
#include "Runtime/Misc/QualitySettings.h"

#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Misc/TextureQualityHooks.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(QualitySettings)

namespace
{
// The preference that carries the chosen level to the next run.
const char* const kQualityPreferenceKey = "QuarnGraphicsQuality";


// The position is the level number. Transfer also uses these strings as field names, so changing
// one changes the stored format.
const char* const kLevelNames[QualitySettings::kLevelCount] = {"Fastest", "Fast",      "Simple",
                                                                "Good",    "Beautiful", "Fantastic"};

// pixelLightCount, shadows, shadowResolution, shadowCascades, shadowDistance, blendWeights,
// textureQuality, anisotropicTextures, antiAliasing, syncToVBL, softParticles, softVegetation.
const QualitySetting kDefaultLevels[QualitySettings::kLevelCount] = {
    {0, 0, 0, 1, 30.0f, 1, 1, 0, 0, false, false, false},
    {0, 0, 0, 1, 30.0f, 2, 0, 0, 0, false, false, false},
    {1, 1, 0, 1, 30.0f, 2, 0, 1, 0, false, false, false},
    {2, 2, 1, 2, 100.0f, 2, 0, 1, 0, true, false, true},
    {3, 2, 2, 2, 150.0f, 4, 0, 2, 2, true, true, true},
    {4, 2, 2, 4, 300.0f, 4, 0, 2, 2, true, true, true},
};

// Both bounds are inclusive, and low must not exceed high.
int Clamp(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

// Cascades and blend weights come in 1, 2 or 4.
int ClampToOneTwoOrFour(int value)
{
    // After the clamp only 1 to 4 remain, so 3 is the one value left to correct: 7 gives 4, -2
    // gives 1 and 3 gives 2.
    value = Clamp(value, 1, 4);
    return value == 3 ? 2 : value;
}

// Not-a-number fails the comparison and becomes 0 as well: culling cannot work with it.
float ClampShadowDistance(float distance)
{
    return distance >= 0.0f ? distance : 0.0f;
}

int ClampLevel(int level)
{
    // The last index is 5, so a request for 9 gives 5 and -1 gives 0.
    return Clamp(level, 0, QualitySettings::kLevelCount - 1);
}

void ApplyTextureSettings(const QualitySetting& setting)
{
    const TextureQualityHooks* hooks = GetTextureQualityHooks();
    // The hook table and each hook in it may be absent. The values then stay in the level table
    // and nothing is pushed.
    if (hooks == nullptr)
        return;
    if (hooks->setAnisotropicFilteringMode != nullptr)
        hooks->setAnisotropicFilteringMode(setting.anisotropicTextures);
    if (hooks->setMasterTextureLimit != nullptr)
        hooks->setMasterTextureLimit(setting.textureQuality);
}
} // namespace

QualitySettings* GetQualitySettings()
{
    return DynamicObjectCast<QualitySettings>(GetGameManager(kQualitySettingsSlot));
}

const char* QualitySettings::GetLevelName(int level)
{
    return level >= 0 && level < kLevelCount ? kLevelNames[level] : nullptr;
}

QualitySettings::QualitySettings(ObjectAllocator& allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode)
{
    ResetToDefaults();
}

void QualitySettings::ResetToDefaults()
{
    // The defaults are copied, so setters that later edit a level in place cannot alter what a
    // reset restores.
    for (int level = 0; level < kLevelCount; ++level)
        m_QualitySettings[level] = kDefaultLevels[level];
    m_DefaultStandaloneQuality = kDefaultLevel;
    m_DefaultWebPlayerQuality = kDefaultLevel;
    m_DefaultMobileQuality = kDefaultLevel;
    // Only the index in memory is reset. The saved preference is untouched and can still override
    // it in AwakeAfterLoad.
    m_CurrentQuality = kDefaultLevel;
}

// The same routine serves reading and writing, so the order and names of these calls define the
// stored layout of a level.
template<class TransferFunction>
void QualitySetting::Transfer(TransferFunction& transfer)
{
    transfer.TransferWithTypeString(pixelLightCount, "pixelLightCount", "int", kSimpleEditorMask);
    transfer.TransferWithTypeString(shadows, "shadows", "int", kSimpleEditorMask);
    transfer.TransferWithTypeString(shadowResolution, "shadowResolution", "int", kSimpleEditorMask);
    transfer.TransferWithTypeString(shadowCascades, "shadowCascades", "int", kSimpleEditorMask);
    transfer.Transfer(shadowDistance, "shadowDistance", kSimpleEditorMask);
    transfer.TransferWithTypeString(blendWeights, "blendWeights", "int", kSimpleEditorMask);
    transfer.TransferWithTypeString(textureQuality, "textureQuality", "int", kSimpleEditorMask);
    transfer.TransferWithTypeString(anisotropicTextures, "anisotropicTextures", "int", kSimpleEditorMask);
    transfer.TransferWithTypeString(antiAliasing, "antiAliasing", "int", kSimpleEditorMask);
    transfer.Transfer(softParticles, "softParticles", kSimpleEditorMask);
    transfer.Transfer(softVegetation, "softVegetation", kSimpleEditorMask | kHideInEditorMask);
    transfer.Transfer(syncToVBL, "syncToVBL", kSimpleEditorMask);
    // Must follow the last bool: it realigns the stream before the next level's integers.
    transfer.AlignStream();
}

// The stored current level ("m_EditorQuality") is the one an editing session last used; a player
// starts from its default level instead (and then from the preference, in AwakeAfterLoad).
template<class TransferFunction>
void QualitySettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Set ahead of this class's own fields, so the version is known before they are transferred.
    transfer.SetFieldVersion(2);
    transfer.TransferWithTypeString(m_DefaultStandaloneQuality, "m_DefaultStandaloneQuality", "int",
                                    kSimpleEditorMask);
    transfer.TransferWithTypeString(m_DefaultWebPlayerQuality, "m_DefaultWebPlayerQuality", "int", kSimpleEditorMask);
    transfer.TransferWithTypeString(m_DefaultMobileQuality, "m_DefaultMobileQuality", "int", kSimpleEditorMask);
    // Still transferred when reading, although the value is replaced below, because the field is
    // part of the stored layout.
    transfer.TransferWithTypeString(m_CurrentQuality, "m_EditorQuality", "int", kSimpleEditorMask);
    // Each level is a separate named field, not an array element. Another level would need a name,
    // a default row and a larger kLevelCount, and would change the layout.
    for (int level = 0; level < kLevelCount; ++level)
        transfer.Transfer(m_QualitySettings[level], GetLevelName(level), kSimpleEditorMask);
    // Writing must leave the level in force alone. The value taken here is not yet clamped.
    if (TransferFunction::IsReading())
        m_CurrentQuality = m_DefaultStandaloneQuality;
}

QUARN_IMPLEMENT_TRANSFER(QualitySettings)

void QualitySettings::AwakeAfterLoad(int mode)
{
    // The clamp covers the preference and the fallback alike: a saved 8 becomes 5. The corrected
    // value is not written back.
    m_CurrentQuality = ClampLevel(PlayerPrefs::GetInt(kQualityPreferenceKey, m_CurrentQuality));
    // Comes after the index is settled, because GetCurrent reads through it.
    ApplyTextureSettings(GetCurrent());
}

void QualitySettings::CheckConsistency()
{
    // Every level is corrected, not just the current one, because SetCurrentLevel switches without
    // checking the values again.
    for (QualitySetting& setting : m_QualitySettings)
    {
        // Only a lower bound applies here; large counts are kept.
        if (setting.pixelLightCount < 0)
            setting.pixelLightCount = 0;
        setting.shadows = Clamp(setting.shadows, 0, 2);
        setting.shadowResolution = Clamp(setting.shadowResolution, 0, 2);
        setting.shadowCascades = ClampToOneTwoOrFour(setting.shadowCascades);
        setting.shadowDistance = ClampShadowDistance(setting.shadowDistance);
        setting.blendWeights = ClampToOneTwoOrFour(setting.blendWeights);
        setting.textureQuality = Clamp(setting.textureQuality, 0, 3);
        setting.anisotropicTextures = Clamp(setting.anisotropicTextures, 0, 3);
    }
    // GetCurrentLevel returns this field directly, without the protection that CurrentIndex gives.
    m_CurrentQuality = ClampLevel(m_CurrentQuality);
}

void QualitySettings::SetCurrentLevel(int level, bool applyExpensiveChanges)
{
    // Clamped before the comparison, so asking for 9 while level 5 is in force changes and saves
    // nothing.
    level = ClampLevel(level);
    if (level == m_CurrentQuality)
        return;
    // Kept because ApplySettings needs the old level for its comparison, yet must find the new one
    // already in force.
    const int previousLevel = m_CurrentQuality;
    m_CurrentQuality = level;
    PlayerPrefs::SetInt(kQualityPreferenceKey, level);
    ApplySettings(previousLevel, applyExpensiveChanges);
}

void QualitySettings::ApplySettings(int previousLevel, bool applyExpensiveChanges)
{
    const QualitySetting& current = GetCurrent();
    ApplyTextureSettings(current);

    // The range test also guards the array index below. Texture settings have been applied by this
    // point in either case.
    if (!applyExpensiveChanges || previousLevel < 0 || previousLevel >= kLevelCount)
        return;
    const QualitySetting& previous = m_QualitySettings[previousLevel];
    // With the default levels, going from 2 to 3 turns vertical sync on and 3 to 4 raises
    // anti-aliasing from 0 to 2, so both continue. Going from 4 to 5 changes neither and stops
    // here.
    if (previous.antiAliasing == current.antiAliasing && previous.syncToVBL == current.syncToVBL)
        return;
    // The device takes anti-aliasing and vertical sync only when it is reset, which a mode change
    // does; asking for the mode in force changes nothing else. The size is the window's own: a
    // windowed screen's current resolution is the desktop's, which would resize the window.
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
        return;
    screen->RequestResolution(screen->GetWidth(), screen->GetHeight(), screen->IsFullScreen(),
                              screen->GetCurrentResolution().refreshRate);
}

void QualitySettings::SetShadowDistance(float distance)
{
    // The edit stays in this level's row, so switching away and back finds it again. It is not
    // saved in the preference.
    m_QualitySettings[CurrentIndex()].shadowDistance = ClampShadowDistance(distance);
}

void QualitySettings::SetShadowCascades(int cascades)
{
    m_QualitySettings[CurrentIndex()].shadowCascades = ClampToOneTwoOrFour(cascades);
}

const QualitySetting* QualitySettings::GetQualitySetting(int level) const
{
    // The pointer refers to the live table: it shows later edits and is valid only as long as the
    // manager.
    return level >= 0 && level < kLevelCount ? &m_QualitySettings[level] : nullptr;
}

bool QualitySettings::SetQualitySetting(int level, const QualitySetting& setting)
{
    // Refused instead of clamped, since clamping would overwrite a different level's settings.
    if (level < 0 || level >= kLevelCount)
    {
        ErrorString(FormatString("Quality level %d does not exist; the levels are 0 to %d", level, kLevelCount - 1));
        return false;
    }
    m_QualitySettings[level] = setting;
    return true;
}
