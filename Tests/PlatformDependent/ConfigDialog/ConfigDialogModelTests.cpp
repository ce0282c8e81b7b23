/*
 * Checks the configuration dialog's model without a window: what it offers and preselects, and
 * what it writes back to PlayerPrefs. The tests put preferences in an in-memory store, build a
 * model from the game's defaults and a list of resolutions, and read the store again after
 * StoreChoices. The model reads the preferences when it is built, so they have to be set first.
 * Further tests cover the decision to show the dialog and the two functions that store defaults
 * when it is not shown.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "PlatformDependent/ConfigDialog/ConfigDialogModel.h"
#include "Runtime/Misc/PlayerPrefs.h"

namespace
{
const char* const kWidth = "Screenmanager Resolution Width";
const char* const kHeight = "Screenmanager Resolution Height";
const char* const kFullScreen = "Screenmanager Is Fullscreen mode";
const char* const kQuality = "QuarnGraphicsQuality";

class ConfigDialogModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // PlayerPrefs is used through static calls and keeps a pointer to this store, so each test
        // starts with an empty one of its own.
        PlayerPrefs::SetStore(&m_Preferences);
        m_Defaults.productName = "Garden";
        m_Defaults.screenWidth = 800;
        m_Defaults.screenHeight = 600;
        m_Defaults.fullScreen = true;
        m_Defaults.quality = 3;
        // The tests refer to these by index: the default 800 x 600 is 1 and the portrait 768 x
        // 1024 is 2.
        m_Resolutions = {{640, 480, 0, 0}, {800, 600, 0, 0}, {768, 1024, 0, 0}, {1024, 768, 0, 0}};
    }
    // The store is a member of the fixture, so it is detached before the fixture is destroyed.
    void TearDown() override { PlayerPrefs::SetStore(nullptr); }

    MemoryPlayerPrefsStore m_Preferences;
    ConfigDialogDefaults m_Defaults;
    std::vector<ScreenResolution> m_Resolutions;
};

TEST_F(ConfigDialogModelTest, ShowsTheGamesCaptionResolutionsAndQualityLevels)
{
    ConfigDialogModel model(m_Defaults, m_Resolutions);
    EXPECT_EQ("Garden Configuration", model.GetCaption());
    ASSERT_EQ(4, model.GetResolutionCount());
    // Only the mode that is taller than wide is marked as rotated.
    const char* const texts[] = {"640 x 480", "800 x 600", "768 x 1024 (rotated)", "1024 x 768"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(texts[i], model.GetResolutionText(i));
    const char* const qualities[] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
    for (int level = 0; level < ConfigDialogModel::kQualityLevelCount; ++level)
        EXPECT_STREQ(qualities[level], ConfigDialogModel::GetQualityName(level));
    // Without preferences the game's defaults are chosen.
    EXPECT_EQ(1, model.GetSelectedResolution());
    EXPECT_EQ(3, model.GetSelectedQuality());
    EXPECT_FALSE(model.IsWindowed());
}

TEST_F(ConfigDialogModelTest, StartsFromTheStoredChoices)
{
    // No listed mode is 770 x 1000. The closest is chosen: 768 x 1024, index 2, is off by 2 and
    // 24, while 800 x 600 is off by 30 and 400.
    PlayerPrefs::SetInt(kWidth, 770);
    PlayerPrefs::SetInt(kHeight, 1000);
    PlayerPrefs::SetInt(kFullScreen, 0);
    PlayerPrefs::SetInt(kQuality, 5);
    ConfigDialogModel model(m_Defaults, m_Resolutions);
    EXPECT_EQ(2, model.GetSelectedResolution());
    EXPECT_EQ(5, model.GetSelectedQuality());
    EXPECT_TRUE(model.IsWindowed());
}

TEST_F(ConfigDialogModelTest, PlayStoresTheChoices)
{
    ConfigDialogModel model(m_Defaults, m_Resolutions);
    model.SelectResolution(2);
    model.SelectQuality(3);
    model.SetWindowed(false);
    model.StoreChoices();
    EXPECT_EQ(768, PlayerPrefs::GetInt(kWidth));
    EXPECT_EQ(1024, PlayerPrefs::GetInt(kHeight));
    // The preference holds full screen, the opposite of the model's windowed flag, so windowed
    // false is stored as 1.
    EXPECT_EQ(1, PlayerPrefs::GetInt(kFullScreen));
    EXPECT_EQ(3, PlayerPrefs::GetInt(kQuality));
}

TEST_F(ConfigDialogModelTest, PlayWithoutSelectionsKeepsTheSizeAndStoresTheDefaultQuality)
{
    PlayerPrefs::SetInt(kWidth, 1234);
    PlayerPrefs::SetInt(kHeight, 567);
    // The quality names cover levels 0 to 5, so 9 selects nothing and the model reports -1.
    // Storing then writes the default 3 over it.
    PlayerPrefs::SetInt(kQuality, 9);
    // With no resolutions to choose from the selection is -1, and StoreChoices leaves the stored
    // 1234 x 567 alone.
    ConfigDialogModel model(m_Defaults, {});
    EXPECT_EQ(-1, model.GetSelectedResolution());
    EXPECT_EQ(-1, model.GetSelectedQuality());
    model.SetWindowed(true);
    model.StoreChoices();
    EXPECT_EQ(1234, PlayerPrefs::GetInt(kWidth));
    EXPECT_EQ(567, PlayerPrefs::GetInt(kHeight));
    EXPECT_EQ(3, PlayerPrefs::GetInt(kQuality));
    EXPECT_EQ(0, PlayerPrefs::GetInt(kFullScreen));
}

TEST(ConfigDialogShowTest, ShownForSettingOneOrForTwoWithAModifierHeld)
{
    struct Case
    {
        int setting;
        bool modifier;
        bool shown;
    };
    // Setting 0 hides the dialog and 1 shows it whatever the modifier; 2 follows the modifier; 3
    // stays hidden even with it held.
    const Case cases[] = {{0, false, false}, {0, true, false}, {1, false, true}, {1, true, true},
                          {2, false, false}, {2, true, true},  {3, true, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.shown, ShouldShowConfigDialog(c.setting, c.modifier)) << c.setting << " " << c.modifier;
}

TEST_F(ConfigDialogModelTest, AStartWithoutTheDialogOverwritesTheScreenPreferencesWithTheDefaults)
{
    PlayerPrefs::SetInt(kWidth, 1024);
    PlayerPrefs::SetInt(kHeight, 768);
    PlayerPrefs::SetInt(kFullScreen, 0);
    PlayerPrefs::SetInt(kQuality, 5);
    m_Defaults.fullScreen = false;
    // Stored values do not matter here: 1024 x 768 at quality 5 becomes 800 x 600 at quality 3.
    StoreDefaultScreenPreferences(m_Defaults);
    EXPECT_EQ(800, PlayerPrefs::GetInt(kWidth));
    EXPECT_EQ(600, PlayerPrefs::GetInt(kHeight));
    EXPECT_EQ(0, PlayerPrefs::GetInt(kFullScreen));
    EXPECT_EQ(3, PlayerPrefs::GetInt(kQuality));
}
} // namespace

// Where nobody can answer the dialog, the player starts in the mode the dialog would have offered:
// what was chosen before, and the game's defaults for what never was.
TEST_F(ConfigDialogModelTest, AStartNobodyCanAnswerTakesTheDefaultsOnlyForWhatWasNeverStored)
{
    // Each preference is filled in by itself. In the last row only the width was stored, so 640 is
    // joined by the default height 600, a size that is not among the listed modes.
    const struct
    {
        std::vector<std::pair<const char*, int>> stored;
        int width, height, fullScreen;
    } cases[] = {
        {{}, 800, 600, 1},
        {{{kFullScreen, 0}}, 800, 600, 0},
        {{{kWidth, 1024}, {kHeight, 768}, {kFullScreen, 0}}, 1024, 768, 0},
        {{{kWidth, 640}}, 640, 600, 1},
    };
    for (const auto& c : cases)
    {
        // A new store for each case, so that a key filled in by one case does not count as stored
        // in the next.
        MemoryPlayerPrefsStore preferences;
        PlayerPrefs::SetStore(&preferences);
        for (const auto& value : c.stored)
            PlayerPrefs::SetInt(value.first, value.second);
        StoreUnsavedDefaultScreenPreferences(m_Defaults);
        // The fallback of -1 tells a key that was never written from one stored as 0, which
        // matters most for full screen.
        EXPECT_EQ(c.width, PlayerPrefs::GetInt(kWidth, -1));
        EXPECT_EQ(c.height, PlayerPrefs::GetInt(kHeight, -1));
        EXPECT_EQ(c.fullScreen, PlayerPrefs::GetInt(kFullScreen, -1));
        EXPECT_FALSE(PlayerPrefs::HasKey(kQuality));
        // The dialog, had it been shown, offers exactly what the player now starts with.
        ConfigDialogModel model(m_Defaults, m_Resolutions);
        EXPECT_EQ(c.fullScreen == 0, model.IsWindowed());
    }
    // The last case's store ended with its loop body, so PlayerPrefs must not keep pointing at it.
    PlayerPrefs::SetStore(&m_Preferences);
}
