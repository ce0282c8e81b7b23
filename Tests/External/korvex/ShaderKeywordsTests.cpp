// The shader keyword registry and the global keyword mask.

#include <gtest/gtest.h>

#include <string>

#include "External/korvex/Library/ShaderKeywords.h"

namespace
{
// The registry and the mask are shared by the whole process and indices follow the order of
// registration, so each test cleans up on both sides to start from the predefined names alone.
class ShaderKeywordsTest : public ::testing::Test
{
protected:
    void SetUp() override { CleanupShaderKeywords(); }
    void TearDown() override { CleanupShaderKeywords(); }
};

TEST_F(ShaderKeywordsTest, TheFifteenPredefinedKeywordsComeFirstAndNamesMatchExactly)
{
    const char* const predefined[] = {"SPOT",          "DIRECTIONAL",    "DIRECTIONAL_COOKIE", "POINT",
                                      "POINT_COOKIE",  "SHADOWS_OFF",    "SHADOWS_DEPTH",      "SHADOWS_SCREEN",
                                      "SHADOWS_CUBE",  "SHADOWS_SOFT",   "SHADOWS_NATIVE",     "LIGHTMAP_OFF",
                                      "LIGHTMAP_ON",   "VERTEXLIGHT_ON", "SOFTPARTICLES_ON"};
    for (int index = 0; index < kPredefinedShaderKeywordCount; ++index)
    {
        EXPECT_EQ(index, GetShaderKeywordIndex(predefined[index])) << predefined[index];
        // The reverse lookup must agree, giving the name back for its index.
        EXPECT_EQ(predefined[index], GetShaderKeywordName(index));
    }
    EXPECT_EQ(kKeywordShadowsScreen, GetShaderKeywordIndex("SHADOWS_SCREEN"));
    // Case matters: a differently spelt name is a new keyword.
    EXPECT_EQ(15, GetShaderKeywordIndex("spot"));
    // Asking again finds the name already registered, so it does not take index 16.
    EXPECT_EQ(15, GetShaderKeywordIndex("spot"));
    EXPECT_EQ(16, GetShaderKeywordCount());
}

TEST_F(ShaderKeywordsTest, NewNamesTakeIndices15To30ThenAllShareIndex31)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(15 + i, GetShaderKeywordIndex("NEW_" + std::to_string(i)));
    // The sixteen names above fill 15 to 30. Later names all get 31 and are not stored, so the
    // count stays the same and index 31 has no name.
    EXPECT_EQ(kShaderKeywordOverflowIndex, GetShaderKeywordIndex("OVERFLOW_A"));
    EXPECT_EQ(kShaderKeywordOverflowIndex, GetShaderKeywordIndex("OVERFLOW_B"));
    EXPECT_EQ(kMaxShaderKeywordNames, GetShaderKeywordCount());
    EXPECT_EQ(30, GetShaderKeywordIndex("NEW_15")) << "registered names keep their index";
    EXPECT_EQ("", GetShaderKeywordName(31));
    EXPECT_EQ(0x80000000u, ShaderKeywordBit(31));
    EXPECT_EQ(0x80000000u, ShaderKeywordBit(63)) << "indices use their low five bits";
}

TEST_F(ShaderKeywordsTest, EnablingAndDisablingChangeOnlyTheirBitOfTheGlobalMask)
{
    EXPECT_EQ(0u, GetGlobalShaderKeywords());
    EnableShaderKeyword("SHADOWS_SCREEN");
    EnableShaderKeyword(kKeywordLightmapOn);
    // The bits are the places in the predefined list: SHADOWS_SCREEN is 7 and LIGHTMAP_ON is 12.
    EXPECT_EQ((1u << 7) | (1u << 12), GetGlobalShaderKeywords());
    EXPECT_TRUE(IsShaderKeywordEnabled("SHADOWS_SCREEN"));
    EXPECT_FALSE(IsShaderKeywordEnabled("SHADOWS_OFF"));

    const ShaderKeywordSet before = GetGlobalShaderKeywords();
    // A new name takes index 15 and keeps it after being disabled, so the loop below starts at 16
    // and its last name already shares 31.
    EnableShaderKeyword("MY_KEYWORD");
    EXPECT_TRUE(IsShaderKeywordEnabled(15));
    DisableShaderKeyword("MY_KEYWORD");
    EXPECT_EQ(before, GetGlobalShaderKeywords());

    // Two names past the registry share bit 31: switching one switches the other.
    for (int i = 0; i < 16; ++i)
        GetShaderKeywordIndex("FILL_" + std::to_string(i));
    EnableShaderKeyword("OVERFLOW_A");
    EXPECT_TRUE(IsShaderKeywordEnabled("OVERFLOW_B"));
    DisableShaderKeyword("OVERFLOW_B");
    EXPECT_FALSE(IsShaderKeywordEnabled("OVERFLOW_A"));
    EXPECT_EQ(before, GetGlobalShaderKeywords());

    // Replaces the whole mask, dropping bits 7 and 12. The value 5 sets bits 0 and 2, SPOT and
    // DIRECTIONAL_COOKIE, and removing SPOT leaves 4.
    SetGlobalShaderKeywords(0x5u);
    EXPECT_TRUE(IsShaderKeywordEnabled("SPOT"));
    EXPECT_TRUE(IsShaderKeywordEnabled("DIRECTIONAL_COOKIE"));
    DisableShaderKeyword(kKeywordSpot);
    EXPECT_EQ(0x4u, GetGlobalShaderKeywords());
}

TEST_F(ShaderKeywordsTest, CleanupForgetsNamesAndTheMask)
{
    GetShaderKeywordIndex("GONE");
    EnableShaderKeyword("GONE");
    CleanupShaderKeywords();
    EXPECT_EQ(0u, GetGlobalShaderKeywords());
    EXPECT_EQ(kPredefinedShaderKeywordCount, GetShaderKeywordCount());
    // "GONE" held index 15, and it is free again after the cleanup.
    EXPECT_EQ(15, GetShaderKeywordIndex("AGAIN"));
}
} // namespace
