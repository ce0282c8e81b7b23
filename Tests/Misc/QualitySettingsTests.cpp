#include "Runtime/Misc/QualitySettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Misc/TextureQualityHooks.h"
#include "Tests/Misc/SettingsTestSupport.h"

namespace
{
using settingstest::CallLog;

// The key under which the level is saved. The tests read and write the store directly, so it has
// to match the key the settings use.
const char* const kPreference = "QuarnGraphicsQuality";

class QualitySettingsTest : public settingstest::SettingsManagerTest
{
protected:
    // The base fixture comes first, as it provides the stores and the log. The texture hooks are
    // in place before the settings exist, so no call can go unrecorded.
    void SetUp() override
    {
        settingstest::SettingsManagerTest::SetUp();
        InstallTextureHooks();
        m_Settings = &CreateManager<QualitySettings>(kQualitySettingsSlot);
    }
    const std::vector<std::string>& Calls() const { return CallLog::Calls(); }
    // Builds the complete list expected from applying a level: anisotropy first, then the texture
    // limit. Comparing whole lists also catches a wrong order, a repeated call or an extra one.
    static std::vector<std::string> TextureCalls(int anisotropic, int limit)
    {
        return {"SetAnisotropicFilteringMode " + std::to_string(anisotropic),
                "SetMasterTextureLimit " + std::to_string(limit)};
    }

    QualitySettings* m_Settings = nullptr;
};

// Compares field by field so that a failure names the field and the level. A field added to
// QualitySetting goes unchecked until it is added here. Distances are compared exactly, and a NaN
// would never match.
void ExpectLevelEquals(const QualitySetting& expected, const QualitySetting& actual, const char* name)
{
    EXPECT_EQ(expected.pixelLightCount, actual.pixelLightCount) << name;
    EXPECT_EQ(expected.shadows, actual.shadows) << name;
    EXPECT_EQ(expected.shadowResolution, actual.shadowResolution) << name;
    EXPECT_EQ(expected.shadowCascades, actual.shadowCascades) << name;
    EXPECT_EQ(expected.shadowDistance, actual.shadowDistance) << name;
    EXPECT_EQ(expected.blendWeights, actual.blendWeights) << name;
    EXPECT_EQ(expected.textureQuality, actual.textureQuality) << name;
    EXPECT_EQ(expected.anisotropicTextures, actual.anisotropicTextures) << name;
    EXPECT_EQ(expected.antiAliasing, actual.antiAliasing) << name;
    EXPECT_EQ(expected.syncToVBL, actual.syncToVBL) << name;
    EXPECT_EQ(expected.softParticles, actual.softParticles) << name;
    EXPECT_EQ(expected.softVegetation, actual.softVegetation) << name;
}

TEST_F(QualitySettingsTest, HasSixDefaultLevelsFromFastestToFantasticWithGoodInForce)
{
    // The values are positional and follow the order of the fields in QualitySetting. The seventh
    // to ninth are texture quality, anisotropy and anti-aliasing, so Good has 0, 1 and 0 there.
    const struct
    {
        const char* name;
        QualitySetting level;
    } expected[] = {
        {"Fastest", {0, 0, 0, 1, 30.0f, 1, 1, 0, 0, false, false, false}},
        {"Fast", {0, 0, 0, 1, 30.0f, 2, 0, 0, 0, false, false, false}},
        {"Simple", {1, 1, 0, 1, 30.0f, 2, 0, 1, 0, false, false, false}},
        {"Good", {2, 2, 1, 2, 100.0f, 2, 0, 1, 0, true, false, true}},
        {"Beautiful", {3, 2, 2, 2, 150.0f, 4, 0, 2, 2, true, true, true}},
        {"Fantastic", {4, 2, 2, 4, 300.0f, 4, 0, 2, 2, true, true, true}},
    };
    EXPECT_EQ(m_Settings, GetQualitySettings());
    for (int level = 0; level < QualitySettings::kLevelCount; ++level)
    {
        EXPECT_STREQ(expected[level].name, QualitySettings::GetLevelName(level));
        ASSERT_NE(nullptr, m_Settings->GetQualitySetting(level));
        ExpectLevelEquals(expected[level].level, *m_Settings->GetQualitySetting(level), expected[level].name);
    }
    EXPECT_EQ(nullptr, QualitySettings::GetLevelName(-1));
    EXPECT_EQ(nullptr, QualitySettings::GetLevelName(6));
    EXPECT_EQ(3, m_Settings->GetCurrentLevel());
    EXPECT_EQ(3, m_Settings->GetDefaultStandaloneQuality());
    EXPECT_EQ(3, m_Settings->GetDefaultWebPlayerQuality());
    EXPECT_EQ(3, m_Settings->GetDefaultMobileQuality());
    // Good is in force, and its shadow distance is 100.
    EXPECT_EQ(100.0f, m_Settings->GetCurrentShadowDistance());
}

// Changes three separate things, a value inside a level, a default level and the level in force,
// since restoring one of them would not prove the others.
TEST_F(QualitySettingsTest, ResetToDefaultsRestoresEveryLevelAndTheDefaultLevels)
{
    QualitySetting changed = *m_Settings->GetQualitySetting(0);
    changed.pixelLightCount = 9;
    m_Settings->SetQualitySetting(0, changed);
    m_Settings->SetDefaultStandaloneQuality(1);
    m_Settings->SetCurrentLevel(5, false);
    m_Settings->ResetToDefaults();
    EXPECT_EQ(0, m_Settings->GetQualitySetting(0)->pixelLightCount);
    EXPECT_EQ(3, m_Settings->GetDefaultStandaloneQuality());
    EXPECT_EQ(3, m_Settings->GetCurrentLevel());
}

TEST_F(QualitySettingsTest, AfterLoadTheSavedPreferenceChoosesTheLevelClampedToTheSix)
{
    // With nothing saved the default level 3 stays. A saved 9 becomes 5 and a saved -1 becomes 0,
    // while a saved 0 is a real choice and must not be mistaken for a missing one.
    const struct
    {
        bool saved;
        int preference;
        int level;
    } cases[] = {{false, 0, 3}, {true, 9, 5}, {true, -1, 0}, {true, 1, 1}, {true, 5, 5}, {true, 0, 0}};
    for (const auto& c : cases)
    {
        m_Settings->ResetToDefaults();
        // Empties the store between rows by assigning to the same object, so the first row really
        // finds no key and later rows see only their own value.
        m_Prefs = MemoryPlayerPrefsStore();
        if (c.saved)
            m_Prefs.SetInt(kPreference, c.preference);
        m_Settings->AwakeAfterLoad(kAwakeLoadedOnMainThread);
        EXPECT_EQ(c.level, m_Settings->GetCurrentLevel()) << "preference " << c.preference;
    }
}

TEST_F(QualitySettingsTest, AfterLoadTheLevelsTextureSettingsAreAppliedAnisotropyFirst)
{
    // Level 0 has anisotropy 0 and texture quality 1, which gives the two expected calls.
    m_Prefs.SetInt(kPreference, 0);
    m_Settings->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    EXPECT_EQ(TextureCalls(0, 1), Calls()) << "Fastest: no anisotropy, one mip level skipped";
}

TEST_F(QualitySettingsTest, AfterLoadWithoutTextureHooksNothingIsAppliedAndNothingFails)
{
    SetTextureQualityHooks(nullptr);
    m_Settings->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(3, m_Settings->GetCurrentLevel());
}

TEST_F(QualitySettingsTest, SettingTheLevelInForceWritesNothingAndAppliesNothing)
{
    // Level 3 is already in force after creation, so even with expensive changes allowed the call
    // ends without saving or applying.
    m_Settings->SetCurrentLevel(3, true);
    EXPECT_FALSE(m_Prefs.HasKey(kPreference));
    EXPECT_TRUE(Calls().empty());
}

TEST_F(QualitySettingsTest, IncreasingBeyondFantasticOrDecreasingBelowFastestChangesNothing)
{
    m_Settings->SetCurrentLevel(5, false);
    // Moving to level 5 has itself saved a preference and recorded calls. Both are cleared, so
    // whatever turns up afterwards comes from the step beyond the end.
    m_Prefs = MemoryPlayerPrefsStore();
    CallLog::Calls().clear();
    // Asks for 6, which is clamped to 5 and then equals the level in force. Clamping has to come
    // before that comparison, or the call would save and apply level 5 again.
    m_Settings->SetCurrentLevel(m_Settings->GetCurrentLevel() + 1, false);
    EXPECT_EQ(5, m_Settings->GetCurrentLevel());
    EXPECT_FALSE(m_Prefs.HasKey(kPreference));
    EXPECT_TRUE(Calls().empty());

    m_Settings->SetCurrentLevel(0, false);
    m_Prefs = MemoryPlayerPrefsStore();
    CallLog::Calls().clear();
    m_Settings->SetCurrentLevel(m_Settings->GetCurrentLevel() - 1, false);
    EXPECT_EQ(0, m_Settings->GetCurrentLevel());
    EXPECT_FALSE(m_Prefs.HasKey(kPreference));
    EXPECT_TRUE(Calls().empty());
}

TEST_F(QualitySettingsTest, ANewLevelIsClampedSavedAndItsTextureSettingsApplied)
{
    m_Settings->SetCurrentLevel(9, false);
    EXPECT_EQ(5, m_Settings->GetCurrentLevel());
    // The clamped 5 is saved, not the 9 that was asked for. The fallback -100 is no possible
    // level, so a missing key cannot pass as a saved one.
    EXPECT_EQ(5, m_Prefs.GetInt(kPreference, -100));
    EXPECT_EQ(TextureCalls(2, 0), Calls());

    CallLog::Calls().clear();
    m_Settings->SetCurrentLevel(-4, false);
    EXPECT_EQ(0, m_Settings->GetCurrentLevel());
    EXPECT_EQ(0, m_Prefs.GetInt(kPreference, -100));
    EXPECT_EQ(TextureCalls(0, 1), Calls());
}

// A new mode is requested only if expensive changes are allowed and anti-aliasing or vertical sync
// differs between the two levels. From 4 to 5 both stay at 2 and on, so nothing is requested; from
// 2 to 3 the sync alone is enough.
TEST_F(QualitySettingsTest, ExpensiveChangesReRequestTheCurrentModeOnlyWhenAntiAliasingOrVSyncDiffer)
{
    const std::string request = "SetResolution 1280x720 full 60";
    const struct
    {
        int from;
        int to;
        bool expensive;
        bool requests;
        const char* why;
    } cases[] = {
        {3, 4, true, true, "Good to Beautiful: anti-aliasing 0 to 2"},
        {4, 5, true, false, "Beautiful to Fantastic: both 2 with vertical sync"},
        {3, 4, false, false, "the same change without expensive changes"},
        {2, 3, true, true, "Simple to Good: vertical sync turns on"},
        {1, 0, true, false, "Fast to Fastest: nothing of the device differs"},
        {5, 0, true, true, "Fantastic to Fastest"},
    };
    for (const auto& c : cases)
    {
        // Goes to the starting level without expensive changes, so no mode request is left
        // waiting, and then clears the calls so that only the change under test is compared.
        m_Settings->SetCurrentLevel(c.from, false);
        CallLog::Calls().clear();
        m_Settings->SetCurrentLevel(c.to, c.expensive);
        const QualitySetting& level = *m_Settings->GetQualitySetting(c.to);
        std::vector<std::string> expected = TextureCalls(level.anisotropicTextures, level.textureQuality);
        EXPECT_EQ(expected, Calls()) << c.why << ": the mode waits for the end of the frame";
        // Stands for the end of the frame: a requested mode has to appear behind the two texture
        // calls, and not before this point.
        m_Screen.ApplyPendingChanges();
        if (c.requests)
            expected.push_back(request);
        EXPECT_EQ(expected, Calls()) << c.why;
    }
}

TEST_F(QualitySettingsTest, TheReRequestedModeIsTheScreensCurrentOne)
{
    // A window of 800 x 600 on a 1920 x 1080 desktop keeps its size (not the desktop's).
    m_Screen.resolution = ScreenResolution{1920, 1080, 0, 0};
    // The window size differs from the desktop resolution above, so the request shows which of the
    // two was used.
    m_Screen.width = 800;
    m_Screen.height = 600;
    m_Screen.fullScreen = false;
    m_Settings->SetCurrentLevel(4, true);
    m_Screen.ApplyPendingChanges();
    ASSERT_FALSE(Calls().empty());
    EXPECT_EQ("SetResolution 800x600 windowed 0", Calls().back());
}

TEST_F(QualitySettingsTest, WithoutAScreenTheTextureSettingsAreStillApplied)
{
    // With no screen there is no mode to request, although expensive changes are allowed and Good
    // to Beautiful differs in anti-aliasing. Applying the textures and saving the level must not
    // depend on it.
    SetScreenManager(nullptr);
    m_Settings->SetCurrentLevel(4, true);
    EXPECT_EQ(TextureCalls(2, 0), Calls());
    EXPECT_EQ(4, m_Prefs.GetInt(kPreference, -100));
}

TEST_F(QualitySettingsTest, ApplyingWithAnUnknownPreviousLevelAppliesTheTexturesOnly)
{
    m_Settings->SetCurrentLevel(4, false);
    for (bool expensive : {false, true})
    {
        // Values below and above the six levels name no level to compare with. The last is the
        // smallest int, written as a subtraction because 2147483648 does not fit in an int.
        for (int previous : {-1, 6, -2147483647 - 1})
        {
            CallLog::Calls().clear();
            m_Settings->ApplySettings(previous, expensive);
            EXPECT_EQ(TextureCalls(2, 0), Calls()) << previous << (expensive ? " expensive" : "");
        }
    }
}

// The setters write into the level in force, here Simple, and leave applying to others. Light
// counts are stored unchecked, while distances and cascades are brought into range at once.
TEST_F(QualitySettingsTest, ScriptSettersChangeTheCurrentLevelInPlaceWithoutApplying)
{
    m_Settings->SetCurrentLevel(2, false);
    CallLog::Calls().clear();

    m_Settings->SetPixelLightCount(-3);
    EXPECT_EQ(-3, m_Settings->GetCurrent().pixelLightCount) << "stored as given";
    m_Settings->SetSoftVegetation(true);
    EXPECT_TRUE(m_Settings->GetCurrent().softVegetation);

    const struct
    {
        // Negative distances and NaN both become 0. NaN is false in every ordered comparison, so a
        // plain check for less than zero would let it through.
        float given;
        float stored;
    } distances[] = {{50.0f, 50.0f}, {0.0f, 0.0f}, {-5.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& d : distances)
    {
        m_Settings->SetShadowDistance(d.given);
        EXPECT_EQ(d.stored, m_Settings->GetCurrentShadowDistance()) << d.given;
    }

    const struct
    {
        // Only 1, 2 and 4 cascades exist, and other values go down to the nearest of these: 3
        // becomes 2, 7 becomes 4, and anything below 1 becomes 1.
        int given;
        int stored;
    } cascades[] = {{0, 1}, {-7, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {7, 4}};
    for (const auto& c : cascades)
    {
        m_Settings->SetShadowCascades(c.given);
        EXPECT_EQ(c.stored, m_Settings->GetCurrent().shadowCascades) << c.given;
    }

    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(30.0f, m_Settings->GetQualitySetting(1)->shadowDistance) << "other levels keep their values";
    EXPECT_EQ(2, m_Settings->GetCurrentLevel());
}

TEST_F(QualitySettingsTest, ConsistencyCheckBringsEveryLevelIntoItsRanges)
{
    // Most values are clamped: shadows 5 to 2, texture quality 4 to 3, anisotropy 9 to 3. Cascades
    // and blend weights of 3 go down to 2 instead, because both allow just 1, 2 and 4.
    // Anti-aliasing passes unchanged, here 7 and below -3.
    const QualitySetting stored = {-1, 5, -2, 3, -10.0f, 3, 4, 9, 7, true, false, true};
    const QualitySetting checked = {0, 2, 0, 2, 0.0f, 2, 3, 3, 7, true, false, true};
    const QualitySetting low = {0, -1, 3, 0, std::nanf(""), 7, -1, -1, -3, false, true, false};
    const QualitySetting lowChecked = {0, 0, 2, 1, 0.0f, 4, 0, 0, -3, false, true, false};
    // The first and the last level are used so that a check stopping short at either end would be
    // noticed.
    m_Settings->SetQualitySetting(0, stored);
    m_Settings->SetQualitySetting(5, low);
    m_Settings->CheckConsistency();
    ExpectLevelEquals(checked, *m_Settings->GetQualitySetting(0), "first level");
    ExpectLevelEquals(lowChecked, *m_Settings->GetQualitySetting(5), "last level");

    // Anisotropy 3 is accepted as it is.
    QualitySetting anisotropy3 = *m_Settings->GetQualitySetting(2);
    anisotropy3.anisotropicTextures = 3;
    m_Settings->SetQualitySetting(2, anisotropy3);
    m_Settings->CheckConsistency();
    EXPECT_EQ(3, m_Settings->GetQualitySetting(2)->anisotropicTextures);
}

// Unlike SetCurrentLevel, which clamps, writing a level's values with an index outside 0 to 5 is
// refused with false and one log entry each. Reading such a level gives null.
TEST_F(QualitySettingsTest, LevelsOutsideTheSixAreRefused)
{
    const QualitySetting level = *m_Settings->GetQualitySetting(0);
    EXPECT_FALSE(m_Settings->SetQualitySetting(6, level));
    EXPECT_FALSE(m_Settings->SetQualitySetting(-1, level));
    EXPECT_EQ(2, static_cast<int>(m_Log.GetEntries().size()));
    EXPECT_TRUE(m_Log.Contains("Quality level 6 does not exist; the levels are 0 to 5"));
    EXPECT_EQ(nullptr, m_Settings->GetQualitySetting(6));
    EXPECT_EQ(nullptr, m_Settings->GetQualitySetting(-1));
}
} // namespace
