#pragma once

// Six graphics quality levels, "Fastest" to "Fantastic", and the level in force. Rendering,
// shadows, skinning, texture upload and device creation read the current level (GetCurrent).
// Changing the level applies its texture settings at once and, when asked, has the screen
// re-request its mode so the device picks up a new anti-aliasing or vertical-sync value. The
// chosen level outlives the run in the player preference "QuarnGraphicsQuality".
//
// Main thread only.

#include <cstdint>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

// One quality level. Stored with its three bools in the order softParticles, softVegetation,
// syncToVBL.
struct QualitySetting
{
    QUARN_DECLARE_SERIALIZE(QualitySetting)
    int32_t pixelLightCount;     // per-pixel lights per object, 0 or more
    int32_t shadows;             // 0 off, 1 and 2 shadow modes
    int32_t shadowResolution;    // shadow-map resolution step, 0-2
    int32_t shadowCascades;      // 1, 2 or 4
    float shadowDistance;        // shadows are drawn up to this distance, 0 or more
    int32_t blendWeights;        // bone influences per skinned vertex: 1, 2 or 4
    int32_t textureQuality;      // top mip levels skipped on upload, 0-3
    int32_t anisotropicTextures; // 0 off, 1 per texture, 2 forced on (up to 3 accepted)
    int32_t antiAliasing;        // multisample count for the device and window
    bool syncToVBL;              // wait for vertical blank on present
    bool softParticles;
    bool softVegetation;
};

class QualitySettings : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(QualitySettings, GlobalGameManager)
    QUARN_DECLARE_TRANSFER()
public:
    enum
    {
        kLevelCount = 6,
        kDefaultLevel = 3, // "Good"
    };
    // The name of each level, which is also its serialized field name; null outside 0-5.
    static const char* GetLevelName(int level);

    // Starts with the default levels, so nothing is ever read unset.
    QualitySettings(ObjectAllocator& allocator, ObjectCreationMode mode);

    // Takes the level from the preference "QuarnGraphicsQuality" (the current level when it is
    // missing), clamped to 0-5, and applies its texture settings.
    void AwakeAfterLoad(int mode) override;
    // Brings every level's values, then the current index, into their valid ranges.
    void CheckConsistency() override;
    // The six default levels, and "Good" as the default and current level.
    void ResetToDefaults() override;

    const QualitySetting& GetCurrent() const { return m_QualitySettings[CurrentIndex()]; }
    float GetCurrentShadowDistance() const { return GetCurrent().shadowDistance; }
    int GetCurrentLevel() const { return m_CurrentQuality; }

    // Clamped to 0-5; nothing at all when that is the current level. Otherwise stores the level,
    // saves it in the preference and applies it (ApplySettings).
    void SetCurrentLevel(int level, bool applyExpensiveChanges);
    // Applies the current level's texture settings. With applyExpensiveChanges, and when the
    // previous level's anti-aliasing or vertical sync differs, the screen re-requests its current
    // mode so the device is reset with the new values. An unknown previous level (-1: a level
    // load) compares with nothing.
    void ApplySettings(int previousLevel, bool applyExpensiveChanges);

    // Change the current level's values in place for later readers; nothing is applied.
    void SetPixelLightCount(int count) { m_QualitySettings[CurrentIndex()].pixelLightCount = count; }
    // Negative (and not-a-number) distances become 0.
    void SetShadowDistance(float distance);
    // Clamped to 1-4; 3 becomes 2.
    void SetShadowCascades(int cascades);
    void SetSoftVegetation(bool soft) { m_QualitySettings[CurrentIndex()].softVegetation = soft; }

    int GetDefaultStandaloneQuality() const { return m_DefaultStandaloneQuality; }
    int GetDefaultWebPlayerQuality() const { return m_DefaultWebPlayerQuality; }
    int GetDefaultMobileQuality() const { return m_DefaultMobileQuality; }
    // Null outside 0-5.
    const QualitySetting* GetQualitySetting(int level) const;

    // The serialized fields, for building settings in code (loading reads them through the
    // transfer routine). Unchecked: CheckConsistency follows, as after a load. False, with an
    // error, for a level outside 0-5.
    bool SetQualitySetting(int level, const QualitySetting& setting);
    void SetDefaultStandaloneQuality(int level) { m_DefaultStandaloneQuality = level; }
    void SetDefaultWebPlayerQuality(int level) { m_DefaultWebPlayerQuality = level; }
    void SetDefaultMobileQuality(int level) { m_DefaultMobileQuality = level; }

private:
    // m_CurrentQuality as an index. Reading sets the current level from the file's default level
    // before CheckConsistency has seen it; no reader may index past the six levels meanwhile.
    int CurrentIndex() const
    {
        return m_CurrentQuality < 0 ? 0 : (m_CurrentQuality >= kLevelCount ? kLevelCount - 1 : m_CurrentQuality);
    }

    int32_t m_DefaultStandaloneQuality;
    int32_t m_DefaultWebPlayerQuality;
    int32_t m_DefaultMobileQuality;
    // Serialized as "m_EditorQuality"; reading replaces it with m_DefaultStandaloneQuality.
    int32_t m_CurrentQuality;
    QualitySetting m_QualitySettings[kLevelCount];
};

// Manager-table slot 13; null before the global managers are loaded.
QualitySettings* GetQualitySettings();
