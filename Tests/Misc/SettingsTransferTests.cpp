/*
 * Checks the stored form of the four settings managers: their type trees, the bytes they write and
 * what they make of newer and older layouts. For each manager a plain "stored" struct spells out
 * the expected fields; its type tree is compared with the manager's, and its bytes are fed to the
 * manager through every kind of reader. After reading, CompleteLoad runs before the values are
 * checked, and writing the manager must give the same bytes back. Structs with fewer or renamed
 * fields play older files, read by the converting reader, which keeps defaults for what is absent.
 * The objects made here are deleted by each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Tests/TestSupport/TransferTestSupport.h"
#include "Tests/Misc/SettingsTestSupport.h"

using namespace managertransfertest;

namespace
{
// Appears as 800 in the outlines, where the flags are printed in hexadecimal.
const uint32_t kSimpleEditorFlag = 0x800;

class SettingsTransferTest : public settingstest::SettingsManagerTest
{
protected:
    void SetUp() override
    {
        // The base set-up resets and rebuilds the class registry, so it runs before anything of
        // this fixture's own.
        settingstest::SettingsManagerTest::SetUp();
        RegisterStandardTransferConversions();
    }
    // Made through the factory, outside the manager table; deleted by the test.
    template<class T>
    T& New()
    {
        // The class ID comes from the type itself, which keeps the cast in step with what the
        // factory makes. The ID is not noted in the base's list, so its tear-down will not delete
        // the object.
        return *static_cast<T*>(CreateObjectOfClass(T::kClassID));
    }
};

// ---- BuildSettings ----

struct StoredBuildSettings
{
    // A mirror of the expected layout, independent of the real class. It carries the same type
    // name, because the name belongs to the tree's root and the two trees are compared whole.
    static const char* GetTypeString() { return "BuildSettings"; }
    std::vector<std::string> levels;
    bool enableDynamicBatching = true;
    bool isDebugBuild = true;
    std::string version;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Ends up as the version of the type tree, which the test below expects to be 2.
        transfer.SetFieldVersion(2);
        // The order of these calls is the order of the bytes in the file. Swapping two of them
        // changes both the tree and the data, and the comparisons with the manager would fail.
        transfer.Transfer(levels, "levels");
        transfer.Transfer(enableDynamicBatching, "enableDynamicBatching");
        transfer.Transfer(isDebugBuild, "isDebugBuild");
        // Pads after the two bools so that the string starts aligned. In the tree this leaves the
        // flag 4000 on the field just before it, isDebugBuild.
        transfer.AlignStream();
        transfer.Transfer(version, "m_Version");
    }
};

TEST_F(SettingsTransferTest, BuildSettingsTypeTree)
{
    BuildSettings& build = New<BuildSettings>();
    const TypeTree tree = TypeTreeOf(build);
    // One line per node: two spaces for each level of depth, then name, type and flags. A vector
    // is spelled out as an Array with its size and one sample element.
    const std::vector<std::string> expected = {
        "Base BuildSettings 0",
        "  levels vector 0",
        "    Array Array 0",
        "      size SInt32 0",
        "      data string 0",
        "  enableDynamicBatching bool 0",
        "  isDebugBuild bool 4000",
        "  m_Version string 0",
    };
    EXPECT_EQ(expected, Outline(tree));
    EXPECT_EQ(2, tree.m_Version);
    StoredBuildSettings stored;
    // Ties the mirror to the real class. The round-trip test relies on this, since it uses the
    // mirror's bytes as the file.
    EXPECT_TRUE(TypeTreesEqual(transfertest::BuildTypeTree(stored), tree));
    // The build settings hold no object references, so there is nothing to offer for remapping.
    EXPECT_TRUE(RemapReferences(build).empty());
    DeleteObject(&build);
}

TEST_F(SettingsTransferTest, BuildSettingsRoundTripThroughEveryReaderAndDeriveTheRest)
{
    StoredBuildSettings stored;
    // Three levels are needed to tell the naming apart: the first has a name of its own, and the
    // following ones are numbered from 0.
    stored.levels = {"Assets/Scenes/MainMenu.scene", "Assets/Scenes/Arena.scene", "Assets/Scenes/Boss.scene"};
    // Both switches are set against the class's defaults, which are true, so a reader that skipped
    // them would be noticed.
    stored.enableDynamicBatching = false;
    stored.isDebugBuild = false;
    stored.version = "3.3.0f4";
    const std::vector<uint8_t> storedBytes = transfertest::WriteValue(stored);
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        BuildSettings& build = New<BuildSettings>();
        ReadStored(reader, build, stored);
        CompleteLoad(build);
        EXPECT_FALSE(build.GetEnableDynamicBatching());
        EXPECT_FALSE(build.GetIsDebugBuild());
        EXPECT_EQ("3.3.0f4", build.GetVersion());
        // The version text packed into hexadecimal digits: 3.3.0f4 gives 03 for the first number,
        // 3 and 0 for the next two, 8 for the "f" and 004 for the last number.
        EXPECT_EQ(0x03308004, build.GetNumericVersion());
        ASSERT_EQ(3, build.GetLevelCount());
        EXPECT_EQ("mainData", build.GetLevelPathName(0));
        // The data file's number trails the level index by one, because index 0 is "mainData":
        // index 1 is "level0" and index 2 is "level1".
        EXPECT_EQ("level0", build.GetLevelPathName(1));
        EXPECT_EQ("level1", build.GetLevelPathName(2));
        // The lookup ignores case, folder and extension: "ARENA" matches
        // "Assets/Scenes/Arena.scene", the second level.
        EXPECT_EQ(1, build.GetLevelIndexByName("ARENA"));
        // Also shows that what is derived from the stored fields does not find its way back into
        // the file.
        EXPECT_EQ(storedBytes, Write(build));
        DeleteObject(&build);
    }
    EXPECT_TRUE(m_Log.GetEntries().empty());
}

// An older file: the version text only.
struct OlderBuildSettings
{
    static const char* GetTypeString() { return "BuildSettings"; }
    std::string version = "2.6.1f3";
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // A lower version than the current 2, as an older file would carry.
        transfer.SetFieldVersion(1);
        transfer.Transfer(version, "m_Version");
    }
};

TEST_F(SettingsTransferTest, BuildSettingsConvertingReadOfAnOlderLayout)
{
    BuildSettings& build = New<BuildSettings>();
    OlderBuildSettings older;
    // The layouts differ, so the bytes cannot be read straight through. The converting reader
    // matches fields by name and leaves alone those that the file does not have.
    SafeReadStored(build, older);
    CompleteLoad(build);
    // By the same packing as above, 2.6.1f3 becomes 02, 6, 1, 8 and 003.
    EXPECT_EQ(0x02618003, build.GetNumericVersion());
    // Not in the file, so this and the next switch keep the values the constructor gave them.
    EXPECT_TRUE(build.GetEnableDynamicBatching());
    EXPECT_TRUE(build.GetIsDebugBuild());
    // No levels stored: one unnamed level in "mainData".
    EXPECT_EQ(1, build.GetLevelCount());
    EXPECT_EQ("mainData", build.GetLevelPathName(0));
    EXPECT_TRUE(m_Log.GetEntries().empty());
    DeleteObject(&build);
}

// ---- PlayerSettings ----

struct StoredAspectRatios
{
    // The nested struct is a type of its own in the tree, with its own type name.
    static const char* GetTypeString() { return "AspectRatios"; }
    bool ratio4by3 = true, ratio5by4 = true, ratio16by10 = true, ratio16by9 = true, others = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The stored names are plain text and need not be valid identifiers. They must match the
        // manager's to the letter, because the tree comparison and the converting reader go by
        // them.
        transfer.Transfer(ratio4by3, "4:3");
        transfer.Transfer(ratio5by4, "5:4");
        transfer.Transfer(ratio16by10, "16:10");
        transfer.Transfer(ratio16by9, "16:9");
        transfer.Transfer(others, "Others");
        // Aligns within the nested struct, so the flag 4000 lands on "Others" and not on the field
        // of the outer struct.
        transfer.AlignStream();
    }
};

struct StoredPlayerSettings
{
    static const char* GetTypeString() { return "PlayerSettings"; }
    bool androidProfiler = false;
    int32_t screenOrientation = 0, targetDevice = 2, targetPlatform = 1, targetResolution = 0;
    std::string companyName, productName;
    int32_t width = 1024, height = 768, webWidth = 600, webHeight = 450, renderingPath = 1, resolutionDialog = 1;
    bool fullScreen = false, alphaInDashboard = false, runInBackground = false, captureSingleScreen = false,
         overrideIPodMusic = false, usePlayerLog = true;
    StoredAspectRatios aspectRatios;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(2);
        transfer.Transfer(androidProfiler, "AndroidProfiler");
        // A single bool is followed by an int, so the stream is padded here and AndroidProfiler
        // carries the flag 4000.
        transfer.AlignStream();
        // Puts the type name "int" into the tree for a 32-bit field. Other 32-bit fields, such as
        // an array's size, appear as SInt32, and the tree comparison tells the two apart.
        transfer.TransferWithTypeString(screenOrientation, "defaultScreenOrientation", "int");
        transfer.TransferWithTypeString(targetDevice, "targetDevice", "int");
        transfer.TransferWithTypeString(targetPlatform, "targetPlatform", "int");
        transfer.TransferWithTypeString(targetResolution, "targetResolution", "int");
        // Needed for the tree even though ints come before it: it marks targetResolution with
        // 4000, as the outline below expects.
        transfer.AlignStream();
        transfer.Transfer(companyName, "companyName");
        transfer.Transfer(productName, "productName");
        transfer.TransferWithTypeString(width, "defaultScreenWidth", "int");
        transfer.TransferWithTypeString(height, "defaultScreenHeight", "int");
        transfer.TransferWithTypeString(webWidth, "defaultScreenWidthWeb", "int");
        transfer.TransferWithTypeString(webHeight, "defaultScreenHeightWeb", "int");
        transfer.TransferWithTypeString(renderingPath, "m_RenderingPath", "int");
        transfer.TransferWithTypeString(resolutionDialog, "displayResolutionDialog", "int");
        transfer.Transfer(fullScreen, "defaultIsFullScreen");
        transfer.Transfer(alphaInDashboard, "useAlphaInDashboard");
        transfer.Transfer(runInBackground, "runInBackground");
        transfer.Transfer(captureSingleScreen, "captureSingleScreen");
        transfer.Transfer(overrideIPodMusic, "Override IPod Music");
        transfer.Transfer(usePlayerLog, "usePlayerLog");
        // One alignment covers the run of six bools, which are packed without padding between
        // them; only the last, usePlayerLog, is flagged.
        transfer.AlignStream();
        transfer.Transfer(aspectRatios, "m_SupportedAspectRatios");
    }
};

TEST_F(SettingsTransferTest, PlayerSettingsTypeTree)
{
    PlayerSettings& settings = New<PlayerSettings>();
    const TypeTree tree = TypeTreeOf(settings);
    const std::vector<std::string> expected = {
        "Base PlayerSettings 0",
        "  AndroidProfiler bool 4000",
        "  defaultScreenOrientation int 0",
        "  targetDevice int 0",
        "  targetPlatform int 0",
        "  targetResolution int 4000",
        "  companyName string 0",
        "  productName string 0",
        "  defaultScreenWidth int 0",
        "  defaultScreenHeight int 0",
        "  defaultScreenWidthWeb int 0",
        "  defaultScreenHeightWeb int 0",
        "  m_RenderingPath int 0",
        "  displayResolutionDialog int 0",
        "  defaultIsFullScreen bool 0",
        "  useAlphaInDashboard bool 0",
        "  runInBackground bool 0",
        "  captureSingleScreen bool 0",
        "  Override IPod Music bool 0",
        "  usePlayerLog bool 4000",
        "  m_SupportedAspectRatios AspectRatios 0",
        "    4:3 bool 0",
        "    5:4 bool 0",
        "    16:10 bool 0",
        "    16:9 bool 0",
        "    Others bool 4000",
    };
    // Checked as text before the tree comparison, since a difference between two lists of lines
    // shows which field is wrong.
    EXPECT_EQ(expected, Outline(tree));
    EXPECT_EQ(2, tree.m_Version);
    StoredPlayerSettings stored;
    EXPECT_TRUE(TypeTreesEqual(transfertest::BuildTypeTree(stored), tree));
    EXPECT_TRUE(RemapReferences(settings).empty());
    DeleteObject(&settings);
}

TEST_F(SettingsTransferTest, PlayerSettingsRoundTripThroughEveryReader)
{
    // Every field away from its default, the aspect ratios alternating.
    StoredPlayerSettings stored;
    // Neighbouring fields of the same type get different values where they can, so two swapped
    // ints or strings would show up in the checks below.
    stored.androidProfiler = true;
    stored.screenOrientation = 3;
    stored.targetDevice = 1;
    stored.targetPlatform = 5;
    stored.targetResolution = 2;
    stored.companyName = "Quarn Games";
    stored.productName = "Space Race";
    stored.width = 1920;
    stored.height = 1080;
    stored.webWidth = 800;
    stored.webHeight = 500;
    stored.renderingPath = kRenderingPathLightPrePass;
    stored.resolutionDialog = kResolutionDialogWhenModifierHeld;
    stored.fullScreen = true;
    stored.alphaInDashboard = true;
    stored.runInBackground = true;
    stored.captureSingleScreen = true;
    stored.overrideIPodMusic = true;
    stored.usePlayerLog = false;
    // Gives true, false, true, false, true in file order, so reading one bool too early or too
    // late changes the result.
    stored.aspectRatios.ratio5by4 = false;
    stored.aspectRatios.ratio16by9 = false;
    // Written once and used twice: the mirror is the source for every reader and these bytes are
    // the expected output.
    const std::vector<uint8_t> storedBytes = transfertest::WriteValue(stored);
    for (StoredReader reader : kAllReaders)
    {
        // Adds the reader's name to any failure message within this pass of the loop.
        SCOPED_TRACE(ReaderName(reader));
        PlayerSettings& settings = New<PlayerSettings>();
        ReadStored(reader, settings, stored);
        CompleteLoad(settings);
        EXPECT_TRUE(settings.GetAndroidProfiler());
        EXPECT_EQ(3, settings.GetDefaultScreenOrientation());
        EXPECT_EQ(1, settings.GetTargetDevice());
        EXPECT_EQ(5, settings.GetTargetPlatform());
        EXPECT_EQ(2, settings.GetTargetResolution());
        EXPECT_EQ("Quarn Games", settings.GetCompanyName());
        EXPECT_EQ("Space Race", settings.GetProductName());
        EXPECT_EQ(1920, settings.GetDefaultScreenWidth());
        EXPECT_EQ(1080, settings.GetDefaultScreenHeight());
        EXPECT_EQ(800, settings.GetDefaultScreenWidthWeb());
        EXPECT_EQ(500, settings.GetDefaultScreenHeightWeb());
        EXPECT_EQ(kRenderingPathLightPrePass, settings.GetRenderingPath());
        EXPECT_EQ(kResolutionDialogWhenModifierHeld, settings.GetDisplayResolutionDialog());
        EXPECT_TRUE(settings.GetDefaultIsFullScreen());
        EXPECT_TRUE(settings.GetUseAlphaInDashboard());
        EXPECT_TRUE(settings.GetRunInBackground());
        EXPECT_TRUE(settings.GetCaptureSingleScreen());
        EXPECT_TRUE(settings.GetOverrideIPodMusic());
        EXPECT_FALSE(settings.GetUsePlayerLog());
        const AspectRatios& ratios = settings.GetSupportedAspectRatios();
        EXPECT_TRUE(ratios.aspect4by3);
        EXPECT_FALSE(ratios.aspect5by4);
        EXPECT_TRUE(ratios.aspect16by10);
        EXPECT_FALSE(ratios.aspect16by9);
        EXPECT_TRUE(ratios.others);
        // The getters check each value's meaning; the bytes also check order, padding and that
        // nothing extra is written.
        EXPECT_EQ(storedBytes, Write(settings));
        DeleteObject(&settings);
    }
    EXPECT_TRUE(m_Log.GetEntries().empty());
}

TEST_F(SettingsTransferTest, PlayerSettingsLoadedRenderingPathIsClamped)
{
    const struct
    {
        int32_t stored;
        // Values outside the range go to the nearer end: 7 drops to the light pre-pass path and -3
        // rises to vertex lit. The ends themselves, 0 and 2, pass unchanged.
        int expected;
    } cases[] = {{7, kRenderingPathLightPrePass}, {-3, kRenderingPathVertexLit}, {0, 0}, {2, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        // A fresh mirror for each case, so all fields but the rendering path hold their usual
        // values.
        StoredPlayerSettings stored;
        stored.renderingPath = c.stored;
        PlayerSettings& settings = New<PlayerSettings>();
        Read(settings, transfertest::WriteValue(stored));
        CompleteLoad(settings);
        EXPECT_EQ(c.expected, settings.GetRenderingPath());
        DeleteObject(&settings);
    }
}

// An older file: the web screen size under its earlier names, no aspect ratios and no log switch.
struct OlderPlayerSettings
{
    // Carries the current type name with fewer fields, so the converting reader treats it as the
    // same class in another layout.
    static const char* GetTypeString() { return "PlayerSettings"; }
    std::string companyName = "Old Company", productName = "Old Game";
    int32_t width = 800, webWidth = 640, webHeight = 480;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(1);
        transfer.Transfer(companyName, "companyName");
        transfer.Transfer(productName, "productName");
        transfer.TransferWithTypeString(width, "defaultScreenWidth", "int");
        // In the current layout this field is "defaultScreenWidthWeb", and the height is renamed
        // in the same way. Matching by name alone would miss both and leave the defaults.
        transfer.TransferWithTypeString(webWidth, "defaultWebScreenWidth", "int");
        transfer.TransferWithTypeString(webHeight, "defaultWebScreenHeight", "int");
    }
};

TEST_F(SettingsTransferTest, PlayerSettingsReadsTheWebScreenSizeUnderItsOlderNames)
{
    // The class list's initialisers register the renames, as engine start-up runs them.
    Object::RunClassInitializers();
    PlayerSettings& settings = New<PlayerSettings>();
    OlderPlayerSettings older;
    // Relies on the initialisers having run; without the registered renames, the stored 640x480
    // would not reach the web size.
    SafeReadStored(settings, older);
    CompleteLoad(settings);
    EXPECT_EQ("Old Company", settings.GetCompanyName());
    EXPECT_EQ("Old Game", settings.GetProductName());
    EXPECT_EQ(800, settings.GetDefaultScreenWidth());
    EXPECT_EQ(640, settings.GetDefaultScreenWidthWeb());
    EXPECT_EQ(480, settings.GetDefaultScreenHeightWeb());
    // What the file lacks keeps its default.
    EXPECT_EQ(768, settings.GetDefaultScreenHeight());
    // The default is true, so a field missing from the file is clearly not read as zero. The same
    // holds for the aspect ratios and for the target device's 2.
    EXPECT_TRUE(settings.GetUsePlayerLog());
    EXPECT_TRUE(settings.GetSupportedAspectRatios().others);
    EXPECT_EQ(2, settings.GetTargetDevice());
    EXPECT_TRUE(m_Log.GetEntries().empty());
    DeleteObject(&settings);
    // The counterpart of RunClassInitializers at the start, run so that the registered renames do
    // not stay behind for later tests.
    Object::RunClassCleanups();
}

// ---- QualitySettings ----

struct StoredQualityLevel
{
    // One quality level, nested six times in the settings below.
    static const char* GetTypeString() { return "QualitySetting"; }
    int32_t pixelLightCount = 0, shadows = 0, shadowResolution = 0, shadowCascades = 1;
    float shadowDistance = 0.0f;
    int32_t blendWeights = 1, textureQuality = 0, anisotropicTextures = 0, antiAliasing = 0;
    bool softParticles = false, softVegetation = false, syncToVBL = false;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The flag has to be given on every field, since flags are part of the tree and the
        // outline expects 800 on each line of a level.
        transfer.TransferWithTypeString(pixelLightCount, "pixelLightCount", "int", kSimpleEditorFlag);
        transfer.TransferWithTypeString(shadows, "shadows", "int", kSimpleEditorFlag);
        transfer.TransferWithTypeString(shadowResolution, "shadowResolution", "int", kSimpleEditorFlag);
        transfer.TransferWithTypeString(shadowCascades, "shadowCascades", "int", kSimpleEditorFlag);
        transfer.Transfer(shadowDistance, "shadowDistance", kSimpleEditorFlag);
        transfer.TransferWithTypeString(blendWeights, "blendWeights", "int", kSimpleEditorFlag);
        transfer.TransferWithTypeString(textureQuality, "textureQuality", "int", kSimpleEditorFlag);
        transfer.TransferWithTypeString(anisotropicTextures, "anisotropicTextures", "int", kSimpleEditorFlag);
        transfer.TransferWithTypeString(antiAliasing, "antiAliasing", "int", kSimpleEditorFlag);
        transfer.Transfer(softParticles, "softParticles", kSimpleEditorFlag);
        // The extra bit makes this field's flags 801, where its neighbours have 800.
        transfer.Transfer(softVegetation, "softVegetation", kSimpleEditorFlag | 0x1);
        transfer.Transfer(syncToVBL, "syncToVBL", kSimpleEditorFlag);
        // Adds 4000 to the flags of the last bool: 4000 and 800 together give the 4800 expected
        // for syncToVBL. It also makes the next level start aligned.
        transfer.AlignStream();
    }
};

// The position in this list is the level's index, and the text is its field name in the file.
// Reordering the list would therefore change the stored layout.
const char* const kLevelNames[QualitySettings::kLevelCount] = {"Fastest", "Fast",      "Simple",
                                                                "Good",    "Beautiful", "Fantastic"};

struct StoredQualitySettings
{
    static const char* GetTypeString() { return "QualitySettings"; }
    // The stored current level is the one called "editor" here. Loading does not start from it, as
    // a test further down shows.
    int32_t standalone = 3, webPlayer = 3, mobile = 3, editor = 3;
    StoredQualityLevel levels[QualitySettings::kLevelCount];
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(2);
        transfer.TransferWithTypeString(standalone, "m_DefaultStandaloneQuality", "int", kSimpleEditorFlag);
        transfer.TransferWithTypeString(webPlayer, "m_DefaultWebPlayerQuality", "int", kSimpleEditorFlag);
        transfer.TransferWithTypeString(mobile, "m_DefaultMobileQuality", "int", kSimpleEditorFlag);
        transfer.TransferWithTypeString(editor, "m_EditorQuality", "int", kSimpleEditorFlag);
        // The levels are written as six separately named fields, not as an array. That lets an
        // older file hold just some of them and still have each one find its place by name.
        for (int level = 0; level < QualitySettings::kLevelCount; ++level)
            transfer.Transfer(levels[level], kLevelNames[level], kSimpleEditorFlag);
    }
};

// Valid values that differ per level, the three bools apart in each.
StoredQualitySettings MakeStoredQuality()
{
    // The values must all lie within the accepted ranges. Loading corrects those that do not, and
    // the bytes written afterwards would then differ from the stored ones.
    StoredQualitySettings stored;
    stored.standalone = 4;
    stored.webPlayer = 1;
    stored.mobile = 0;
    // Equal to the standalone default on purpose: the current level starts from that default after
    // loading, so the byte comparison holds whichever of the two is written back.
    stored.editor = 4;
    for (int i = 0; i < QualitySettings::kLevelCount; ++i)
    {
        StoredQualityLevel& level = stored.levels[i];
        level.pixelLightCount = 10 + i;
        // Stays within 0 to 2, the accepted range for shadows; the next line shifts the pattern by
        // one so the two fields differ at every level.
        level.shadows = i % 3;
        level.shadowResolution = (i + 1) % 3;
        // Alternates between two accepted counts, 4 and 1. A value such as 3 would be changed on
        // loading.
        level.shadowCascades = i % 2 == 0 ? 4 : 1;
        // Runs from 25 to 150 in steps of 25, values a float holds exactly, so comparing for
        // equality is sound.
        level.shadowDistance = 25.0f * static_cast<float>(i + 1);
        level.blendWeights = i % 2 == 0 ? 2 : 4;
        level.textureQuality = i % 4;
        level.anisotropicTextures = (i + 2) % 4;
        level.antiAliasing = 8 - i;
        // Exactly one of the three bools is true in each level. For i = 4 the remainder is 1, so
        // softVegetation is set and the others are not; mixing up two of them would always show.
        level.softParticles = i % 3 == 0;
        level.softVegetation = i % 3 == 1;
        level.syncToVBL = i % 3 == 2;
    }
    return stored;
}

// Compares field by field so that a failure names the field. The float is compared exactly, as it
// was only copied and not computed.
void ExpectLevelEquals(const StoredQualityLevel& stored, const QualitySetting& level)
{
    EXPECT_EQ(stored.pixelLightCount, level.pixelLightCount);
    EXPECT_EQ(stored.shadows, level.shadows);
    EXPECT_EQ(stored.shadowResolution, level.shadowResolution);
    EXPECT_EQ(stored.shadowCascades, level.shadowCascades);
    EXPECT_EQ(stored.shadowDistance, level.shadowDistance);
    EXPECT_EQ(stored.blendWeights, level.blendWeights);
    EXPECT_EQ(stored.textureQuality, level.textureQuality);
    EXPECT_EQ(stored.anisotropicTextures, level.anisotropicTextures);
    EXPECT_EQ(stored.antiAliasing, level.antiAliasing);
    EXPECT_EQ(stored.softParticles, level.softParticles);
    EXPECT_EQ(stored.softVegetation, level.softVegetation);
    EXPECT_EQ(stored.syncToVBL, level.syncToVBL);
}

TEST_F(SettingsTransferTest, QualitySettingsTypeTree)
{
    QualitySettings& quality = New<QualitySettings>();
    const TypeTree tree = TypeTreeOf(quality);
    // Holds the fixed head of the outline; the loop below appends the same thirteen lines for each
    // level under its own name.
    std::vector<std::string> expected = {
        "Base QualitySettings 0",
        "  m_DefaultStandaloneQuality int 800",
        "  m_DefaultWebPlayerQuality int 800",
        "  m_DefaultMobileQuality int 800",
        "  m_EditorQuality int 800",
    };
    for (const char* name : kLevelNames)
    {
        const std::vector<std::string> level = {
            std::string("  ") + name + " QualitySetting 800",
            "    pixelLightCount int 800",
            "    shadows int 800",
            "    shadowResolution int 800",
            "    shadowCascades int 800",
            "    shadowDistance float 800",
            "    blendWeights int 800",
            "    textureQuality int 800",
            "    anisotropicTextures int 800",
            "    antiAliasing int 800",
            "    softParticles bool 800",
            "    softVegetation bool 801",
            "    syncToVBL bool 4800",
        };
        expected.insert(expected.end(), level.begin(), level.end());
    }
    EXPECT_EQ(expected, Outline(tree));
    // Checked apart from the outline, which lists names, types and flags but not the version.
    EXPECT_EQ(2, tree.m_Version);
    StoredQualitySettings stored;
    EXPECT_TRUE(TypeTreesEqual(transfertest::BuildTypeTree(stored), tree));
    EXPECT_TRUE(RemapReferences(quality).empty());
    DeleteObject(&quality);
}

TEST_F(SettingsTransferTest, QualitySettingsRoundTripThroughEveryReader)
{
    StoredQualitySettings stored = MakeStoredQuality();
    const std::vector<uint8_t> storedBytes = transfertest::WriteValue(stored);
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        QualitySettings& quality = New<QualitySettings>();
        ReadStored(reader, quality, stored);
        CompleteLoad(quality);
        EXPECT_EQ(4, quality.GetDefaultStandaloneQuality());
        EXPECT_EQ(1, quality.GetDefaultWebPlayerQuality());
        EXPECT_EQ(0, quality.GetDefaultMobileQuality());
        // The level in force after loading is the standalone default, 4.
        EXPECT_EQ(4, quality.GetCurrentLevel());
        for (int level = 0; level < QualitySettings::kLevelCount; ++level)
        {
            // Nests inside the reader's trace, so a failure tells both the reader and the level.
            SCOPED_TRACE(kLevelNames[level]);
            ExpectLevelEquals(stored.levels[level], *quality.GetQualitySetting(level));
        }
        EXPECT_EQ(storedBytes, Write(quality));
        DeleteObject(&quality);
    }
    EXPECT_TRUE(m_Log.GetEntries().empty());
}

TEST_F(SettingsTransferTest, QualitySettingsStartFromTheStoredDefaultLevelNotTheStoredCurrentOne)
{
    StoredQualitySettings stored;
    // Made different from the standalone default of 2, so the checks can tell which of the two the
    // current level was taken from.
    stored.editor = 5;
    stored.standalone = 2;
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        QualitySettings& quality = New<QualitySettings>();
        ReadStored(reader, quality, stored);
        // Checked before CompleteLoad as well, which shows that reading itself sets the level and
        // not the later step.
        EXPECT_EQ(2, quality.GetCurrentLevel()) << "right after reading";
        // No preference "QuarnGraphicsQuality": the level stays.
        CompleteLoad(quality);
        EXPECT_EQ(2, quality.GetCurrentLevel());
        DeleteObject(&quality);
    }
}

TEST_F(SettingsTransferTest, QualitySettingsLoadedLevelsAreMadeConsistent)
{
    StoredQualitySettings stored;
    // There are six levels, so the highest index is 5, and 9 is brought down to that.
    stored.standalone = 9; // current level clamped too
    // Cascade and bone counts go down to the next accepted value: 3 becomes 2 for both. Below the
    // smallest the value is raised, so 0 cascades become 1, and above the largest it is lowered,
    // so 7 blend weights become 4.
    stored.levels[0].shadowCascades = 3;
    stored.levels[0].blendWeights = 3;
    stored.levels[1].shadowCascades = 0;
    stored.levels[1].blendWeights = 7;
    // Counts and distances have a floor of zero but are not otherwise changed here.
    stored.levels[2].pixelLightCount = -2;
    stored.levels[2].shadowDistance = -5.0f;
    // The enumerated fields are clamped to their ends: shadows 5 becomes 2, texture quality -1
    // becomes 0 and anisotropic textures 9 becomes 3.
    stored.levels[3].shadows = 5;
    stored.levels[3].textureQuality = -1;
    stored.levels[3].anisotropicTextures = 9;
    stored.levels[4].antiAliasing = 16; // left as it is
    QualitySettings& quality = New<QualitySettings>();
    // The correction does not depend on the reader's kind, so one plain read of the mirror's bytes
    // is enough here.
    Read(quality, transfertest::WriteValue(stored));
    CompleteLoad(quality);
    EXPECT_EQ(2, quality.GetQualitySetting(0)->shadowCascades);
    EXPECT_EQ(2, quality.GetQualitySetting(0)->blendWeights);
    EXPECT_EQ(1, quality.GetQualitySetting(1)->shadowCascades);
    EXPECT_EQ(4, quality.GetQualitySetting(1)->blendWeights);
    EXPECT_EQ(0, quality.GetQualitySetting(2)->pixelLightCount);
    EXPECT_EQ(0.0f, quality.GetQualitySetting(2)->shadowDistance);
    EXPECT_EQ(2, quality.GetQualitySetting(3)->shadows);
    EXPECT_EQ(0, quality.GetQualitySetting(3)->textureQuality);
    EXPECT_EQ(3, quality.GetQualitySetting(3)->anisotropicTextures);
    EXPECT_EQ(16, quality.GetQualitySetting(4)->antiAliasing);
    EXPECT_EQ(5, quality.GetCurrentLevel());
    DeleteObject(&quality);
}

// An older level layout: no soft vegetation or vertical sync yet.
struct OlderQualityLevel
{
    // Both values are the same for every level that uses this struct, so the test can expect 7 and
    // true wherever a level came from the file.
    static const char* GetTypeString() { return "QualitySetting"; }
    int32_t pixelLightCount = 7;
    bool softParticles = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Written without the editor flag, unlike the current layout. The converting read still
        // finds the field by its name.
        transfer.TransferWithTypeString(pixelLightCount, "pixelLightCount", "int");
        transfer.Transfer(softParticles, "softParticles");
        transfer.AlignStream();
    }
};

// An older file: the default level and three levels only.
struct OlderQualitySettings
{
    static const char* GetTypeString() { return "QualitySettings"; }
    int32_t standalone = 1;
    // Three of the six levels, with indices 0, 1 and 3 in the current list; "Simple" is left out
    // between the last two.
    OlderQualityLevel fastest, fast, good;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(1);
        transfer.TransferWithTypeString(standalone, "m_DefaultStandaloneQuality", "int");
        transfer.Transfer(fastest, "Fastest");
        transfer.Transfer(fast, "Fast");
        transfer.Transfer(good, "Good");
    }
};

TEST_F(SettingsTransferTest, QualitySettingsConvertingReadKeepsTheLevelsTheFileLacks)
{
    QualitySettings& quality = New<QualitySettings>();
    // A second, untouched object supplies the defaults to compare with, so the test needs no copy
    // of the class's default numbers.
    QualitySettings& defaults = New<QualitySettings>();
    OlderQualitySettings older;
    SafeReadStored(quality, older);
    CompleteLoad(quality);
    EXPECT_EQ(1, quality.GetCurrentLevel());
    // The file has the standalone default alone, so the web player's keeps its initial 3.
    EXPECT_EQ(3, quality.GetDefaultWebPlayerQuality());
    // "Good" is the third level in the file but belongs at index 3. Filling the levels by position
    // would have put it at index 2.
    for (int level : {0, 1, 3})
    {
        SCOPED_TRACE(kLevelNames[level]);
        const QualitySetting& read = *quality.GetQualitySetting(level);
        const QualitySetting& initial = *defaults.GetQualitySetting(level);
        EXPECT_EQ(7, read.pixelLightCount);
        EXPECT_TRUE(read.softParticles);
        // Missing inside a level that is otherwise present: the fields that the older level layout
        // lacks keep that level's own defaults.
        EXPECT_EQ(initial.softVegetation, read.softVegetation);
        EXPECT_EQ(initial.syncToVBL, read.syncToVBL);
        EXPECT_EQ(initial.shadowDistance, read.shadowDistance);
    }
    // These levels are absent from the file altogether and must be left as constructed. One int
    // and one bool are checked because they are the two kinds the file does carry for other
    // levels.
    for (int level : {2, 4, 5})
    {
        SCOPED_TRACE(kLevelNames[level]);
        const QualitySetting& kept = *quality.GetQualitySetting(level);
        EXPECT_EQ(defaults.GetQualitySetting(level)->pixelLightCount, kept.pixelLightCount);
        EXPECT_EQ(defaults.GetQualitySetting(level)->softParticles, kept.softParticles);
    }
    EXPECT_TRUE(m_Log.GetEntries().empty());
    DeleteObject(&quality);
    DeleteObject(&defaults);
}

// ---- ResourceManager ----

typedef std::vector<std::pair<std::string, int32_t>> EntryList;

// The container as a "map" of (path, reference) pairs.
struct StoredResourceManager
{
    // Has no SetFieldVersion call, and the type tree accordingly keeps version 1, as the test
    // below checks.
    static const char* GetTypeString() { return "ResourceManager"; }
    // A vector of pairs instead of a map, so that a test can store repeated paths and entries out
    // of order, which a sorted container could not represent.
    std::vector<std::pair<std::string, PPtr<Object>>> entries;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The type name "map" replaces the one a vector would get; with it the mirror's tree
        // equals that of the manager's container.
        transfer.TransferWithTypeString(entries, "m_Container", "map");
    }
};

// Turns plain instance IDs into references. The objects need not exist, since these tests compare
// IDs and load nothing.
StoredResourceManager MakeStoredResources(const EntryList& entries)
{
    StoredResourceManager stored;
    for (const auto& entry : entries)
        stored.entries.emplace_back(entry.first, PPtr<Object>(entry.second));
    return stored;
}

// Flattens the container to paths and IDs in iteration order, so one comparison covers the
// content, the sorting and the order within a path.
EntryList EntriesOf(const ResourceManager& resources)
{
    EntryList entries;
    for (const auto& entry : resources.GetContainer())
        entries.emplace_back(entry.first, entry.second.GetInstanceID());
    return entries;
}

TEST_F(SettingsTransferTest, ResourceManagerTypeTree)
{
    ResourceManager& resources = New<ResourceManager>();
    const TypeTree tree = TypeTreeOf(resources);
    // A map is laid out like an array whose element is a pair. The reference inside consists of
    // two integers, a file and an ID within it, both carrying the flag 1.
    const std::vector<std::string> expected = {
        "Base ResourceManager 0",
        "  m_Container map 0",
        "    Array Array 0",
        "      size SInt32 0",
        "      data pair 0",
        "        first string 0",
        "        second PPtr<Object> 0",
        "          m_FileID SInt32 1",
        "          m_PathID SInt32 1",
    };
    EXPECT_EQ(expected, Outline(tree));
    EXPECT_EQ(1, tree.m_Version);
    StoredResourceManager stored;
    EXPECT_TRUE(TypeTreesEqual(transfertest::BuildTypeTree(stored), tree));
    DeleteObject(&resources);
}

TEST_F(SettingsTransferTest, ResourceManagerRoundTripsThroughEveryReaderKeepingSharedPaths)
{
    // The two "textures/wood" entries have the higher ID first. Sorting by ID as well as path
    // would turn them round and be noticed.
    StoredResourceManager stored =
        MakeStoredResources({{"materials/wood", 12}, {"textures/wood", 5}, {"textures/wood", 3}});
    const std::vector<uint8_t> storedBytes = transfertest::WriteValue(stored);
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        ResourceManager& resources = New<ResourceManager>();
        // An entry that is not in the stored data. It must be gone after reading, or the
        // comparison below finds four entries instead of three.
        resources.AddResourceEntry("old/entry", PPtr<Object>(99));
        ReadStored(reader, resources, stored);
        // Reading replaces the container; entries sharing a path keep their stored order.
        EXPECT_EQ(EntryList({{"materials/wood", 12}, {"textures/wood", 5}, {"textures/wood", 3}}),
                  EntriesOf(resources));
        // Looks a path up in the freshly read container, with capitals, to show that the loaded
        // keys serve queries as added ones do.
        const ResourceManager::Range wood = resources.FindResourceEntries("Textures/Wood");
        // Guards the dereference on the next line, which needs a non-empty range.
        ASSERT_EQ(2, std::distance(wood.first, wood.second));
        EXPECT_EQ(5, wood.first->second.GetInstanceID());
        EXPECT_EQ(storedBytes, Write(resources));
        DeleteObject(&resources);
    }
    EXPECT_TRUE(m_Log.GetEntries().empty());
}

TEST_F(SettingsTransferTest, ResourceManagerSortsUnorderedEntriesByPath)
{
    ResourceManager& resources = New<ResourceManager>();
    // Stored as b, a, b. Reading has to sort by path yet keep 5 ahead of 3 for "b", because the
    // order within a path decides which entry a lookup meets first.
    StoredResourceManager stored = MakeStoredResources({{"b", 5}, {"a", 1}, {"b", 3}});
    Read(resources, transfertest::WriteValue(stored));
    EXPECT_EQ(EntryList({{"a", 1}, {"b", 5}, {"b", 3}}), EntriesOf(resources));
    DeleteObject(&resources);
}

TEST_F(SettingsTransferTest, ResourceManagerReferencesAreVisitedAndStoredInFileForm)
{
    ResourceManager& resources = New<ResourceManager>();
    // The IDs rise and fall along the paths, so the visiting order below can only be the
    // container's and not that of the IDs.
    resources.AddResourceEntry("a", PPtr<Object>(1005));
    resources.AddResourceEntry("b", PPtr<Object>(-40));
    resources.AddResourceEntry("c", PPtr<Object>(2007));

    // Every entry's reference is offered, in container order, and a remapping writes back.
    EXPECT_EQ(std::vector<int32_t>({1005, -40, 2007}), RemapReferences(resources, {{-40, 1009}}));
    // The entry for "b" now holds the replacement 1009. The others were offered too, but having no
    // replacement they stay as they were.
    EXPECT_EQ(EntryList({{"a", 1005}, {"b", 1009}, {"c", 2007}}), EntriesOf(resources));
    // The collector of unused assets does not follow them.
    EXPECT_TRUE(resources.SkipInReferenceWalk());

    // In a file references are (file, local ID) pairs; a reference to nothing in a file is null.
    transfertest::TestReferenceMapper mapper;
    // Added after the remapping. This ID belongs to nothing in a file, so it cannot be expressed
    // as a file and local ID pair.
    resources.AddResourceEntry("d", PPtr<Object>(-50));
    // Writing and reading must both ask for the file form; with the flag on one side only, pairs
    // would be taken for plain instance IDs or the other way round.
    const std::vector<uint8_t> bytes = Write(resources, kReferencesInFileForm);
    ResourceManager& read = New<ResourceManager>();
    Read(read, bytes, kReferencesInFileForm);
    // Entries that exist in a file come back with their IDs. "d" keeps its path and loses just its
    // reference, so an entry is not dropped when its target cannot be stored.
    EXPECT_EQ(EntryList({{"a", 1005}, {"b", 1009}, {"c", 2007}, {"d", 0}}), EntriesOf(read));
    DeleteObject(&resources);
    DeleteObject(&read);
}
} // namespace
