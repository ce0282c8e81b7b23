/*
 * Pins three things: the packing of version text into one ordered integer, the comparison of
 * strings without regard to ASCII case, and the level list that BuildSettings answers from. The
 * free functions run on tables of inputs. Most tests of the class go through Loaded(), which sets
 * levels and version and then wakes the object, so names, paths and numbers are read in the state
 * that follows a load.
 */
#include "Runtime/Misc/BuildSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/Misc/SettingsTestSupport.h"

namespace
{
struct VersionCase
{
    const char* text;
    uint32_t number;
};

TEST(NumericVersionTest, PacksMajorMinorPatchLetterAndBuildIntoNibbles)
{
    // The hex digits read as the decimal digits of the text: two for major, one each for minor and
    // patch, one for the letter, three for the build. "10.2.3b12" gives 10, 2, 3, 6 and 012. The
    // letters weigh d 2, a 4, b 6, f and r 8; p has no weight and gives 0. A missing letter counts
    // as r.
    const VersionCase cases[] = {
        {"3.3.0f4", 0x03308004u},   {"2.6.1f3", 0x02618003u},   {"2.7a1", 0x02704001u},
        {"1.6.0", 0x01608000u},     {"3", 0x03008000u},         {"3.3", 0x03308000u},
        {"10.2.3b12", 0x10236012u}, {"3.5.0b123", 0x03506123u}, {"3.0.0d5", 0x03002005u},
        {"3.5.0p1", 0x03500001u},   {"", 0u},
        // A fourth build digit is ignored.
        {"2.6.1f1234", 0x02618123u},
        // A "." that ends the text ends the reading: no letter, so "r".
        {"3.", 0x03008000u},        {"3.3.", 0x03308000u},
        // Upper-case letters weigh the same as lower-case ones.
        {"3.3.0F4", 0x03308004u},   {"4.0.0R", 0x04008000u},    {"4.0.0A1", 0x04004001u},
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(static_cast<int32_t>(c.number), GetNumericVersion(c.text)) << c.text;
}

TEST(NumericVersionTest, OrdersReleaseLettersDevelopmentAlphaBetaFinal)
{
    // x weighs 0, so 0x03000009 stays below 0x03002001. The letter sits above the build digits, so
    // a build number cannot outrank a better letter.
    EXPECT_LT(GetNumericVersion("3.0.0x9"), GetNumericVersion("3.0.0d1")) << "unknown letters rank lowest";
    EXPECT_LT(GetNumericVersion("3.0.0d9"), GetNumericVersion("3.0.0a1"));
    EXPECT_LT(GetNumericVersion("3.0.0a9"), GetNumericVersion("3.0.0b1"));
    EXPECT_LT(GetNumericVersion("3.0.0b9"), GetNumericVersion("3.0.0f1"));
    EXPECT_EQ(GetNumericVersion("3.0.0f2"), GetNumericVersion("3.0.0r2"));
    EXPECT_EQ(GetNumericVersion("3.0.0"), GetNumericVersion("3.0.0r"));
    // The gates the engine uses elsewhere.
    EXPECT_GT(GetNumericVersion("3.3.0f4"), GetNumericVersion("2.6.1f3"));
    EXPECT_GE(GetNumericVersion("2.7a1"), GetNumericVersion("2.7a1"));
    EXPECT_LT(GetNumericVersion("2.6.1f3"), GetNumericVersion("2.7a1"));
}

TEST(NumericVersionTest, TextThatIsNotAVersionStaysInsideItsNibbles)
{
    // Characters below "0" give negative digit values; each part must keep to its own bits.
    EXPECT_EQ(0x0D008000, GetNumericVersion("-"));
    // A space is 32 - 48 = -16. As decimal digits that is -1 and -6, whose low four bits are F and
    // A; minor and patch keep just the A. The top bit is set, hence the unsigned literal and the
    // cast.
    EXPECT_EQ(static_cast<int32_t>(0xFAAA8000u), GetNumericVersion(" . . "));
    EXPECT_EQ(0x07008000, GetNumericVersion("\xff")) << "byte 0xFF counts as code 255";
}

struct CompareCase
{
    const char* a;
    const char* b;
    int sign;
};

TEST(CompareStringsCaseInsensitiveTest, IgnoresASCIICaseOnly)
{
    const CompareCase cases[] = {
        {"MainMenu", "MAINMENU", 0}, {"", "", 0},         {"abc", "abd", -1}, {"abd", "ABC", 1},
        {"ab", "abc", -1},           {"\xc3\x84", "\xc3\xa4", -1}, // non-ASCII letters keep their case
        {"a[", "A[", 0},
    };
    for (const CompareCase& c : cases)
    {
        const int result = CompareStringsCaseInsensitive(c.a, c.b);
        EXPECT_EQ(c.sign, (result > 0) - (result < 0)) << c.a << " vs " << c.b;
    }
    // The explicit length 7 keeps the bytes after the zero. Built from the literal alone, the
    // string would end at "abc" and compare equal.
    EXPECT_NE(0, CompareStringsCaseInsensitive(std::string("abc\0def", 7), "abc")) << "a zero byte ends nothing";
}

class BuildSettingsTest : public settingstest::SettingsManagerTest
{
protected:
    // Sets the fields first and wakes the object last, so that whatever the wake-up derives sees
    // the new values. An empty list ends as one unnamed level, whereas a manager that was just
    // created reports none.
    BuildSettings& Loaded(const std::vector<std::string>& levels, const char* version = "3.3.0f4")
    {
        BuildSettings& settings = CreateManager<BuildSettings>(kBuildSettingsSlot);
        settings.SetLevels(levels);
        settings.SetVersion(version);
        settings.AwakeAfterLoad(kAwakeLoadedOnMainThread);
        return settings;
    }
};

TEST_F(BuildSettingsTest, StartsWithTheDefaultsOfContentThatNamesNothing)
{
    // Must come before CreateManager, which fills the slot that GetBuildSettings answers from.
    EXPECT_EQ(nullptr, GetBuildSettings()) << "no build settings before the global managers load";
    BuildSettings& settings = CreateManager<BuildSettings>(kBuildSettingsSlot);
    EXPECT_EQ(&settings, GetBuildSettings());
    EXPECT_EQ(0, settings.GetLevelCount());
    EXPECT_TRUE(settings.GetEnableDynamicBatching());
    EXPECT_TRUE(settings.GetIsDebugBuild());
    EXPECT_EQ("1.6.0", settings.GetVersion());
    EXPECT_EQ(0x01608000, settings.GetNumericVersion());
    EXPECT_EQ(GetNumericVersion("1.6.0"), settings.GetNumericVersion());
}

TEST_F(BuildSettingsTest, LevelZeroIsMainDataAndLaterLevelsAreNumberedFromZero)
{
    BuildSettings& settings = Loaded({"Assets/Intro.scene", "Assets/Scenes/MainMenu.scene", "Assets/Level.scene"});
    ASSERT_EQ(3, settings.GetLevelCount());
    EXPECT_EQ("mainData", settings.GetLevelPathName(0));
    // Index 0 takes mainData, so index n above it maps to level n - 1.
    EXPECT_EQ("level0", settings.GetLevelPathName(1));
    EXPECT_EQ("level1", settings.GetLevelPathName(2));
    EXPECT_EQ("Intro", settings.GetLevelName(0));
    EXPECT_EQ("MainMenu", settings.GetLevelName(1));
    EXPECT_EQ(0x03308004, settings.GetNumericVersion()) << "the number follows the loaded version text";
}

TEST_F(BuildSettingsTest, ABuildWithoutLevelsHasOneUnnamedLevelInMainData)
{
    BuildSettings& settings = Loaded({});
    ASSERT_EQ(1, settings.GetLevelCount());
    EXPECT_EQ("", settings.GetLevelName(0));
    EXPECT_EQ("mainData", settings.GetLevelPathName(0));
}

TEST_F(BuildSettingsTest, IndicesOutsideTheLevelsGiveEmptyNames)
{
    BuildSettings& settings = Loaded({"Assets/A.scene", "Assets/B.scene"});
    // 2 is the first index past the two levels. The last value is the smallest int, written as a
    // subtraction because 2147483648 does not fit an int and the list needs one element type.
    for (int index : {-1, 2, 1000, -2147483647 - 1})
    {
        EXPECT_EQ("", settings.GetLevelName(index)) << index;
        EXPECT_EQ("", settings.GetLevelPathName(index)) << index;
    }
}

TEST_F(BuildSettingsTest, FindsLevelsByTheirBareSceneNameIgnoringCase)
{
    BuildSettings& settings =
        Loaded({"Assets/Boot.scene", "Assets/Scenes/MainMenu.scene", "Other/mainmenu.scene", "Assets/a.b.scene"});
    const struct
    {
        const char* name;
        int index;
    } cases[] = {
        {"MAINMENU", 1},             // the first of two equal names
        {"mainMenu", 1},
        {"Boot", 0},
        {"Scenes/MainMenu", -1},     // folders never match
        {"MainMenu.scene", -1},      // nor extensions
        {"Assets/Boot.scene", -1},
        {"a.b", 3},                  // only the last extension is the extension
        {"Missing", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.index, settings.GetLevelIndexByName(c.name)) << c.name;
}

TEST_F(BuildSettingsTest, TheUnnamedLevelOfAnEmptyBuildMatchesTheEmptyName)
{
    // Among named levels the empty name finds nothing; here it equals the name of the single level
    // at index 0.
    EXPECT_EQ(0, Loaded({}).GetLevelIndexByName(""));
}
} // namespace
