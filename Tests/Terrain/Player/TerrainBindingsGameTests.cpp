// A script drives the terrain bindings and the terrain component in the real player in batch
// mode (Tests/Terrain/Managed/TerrainBindingsGame.cs): the asset's sizes and blocks, trees,
// prototypes, renderers, wind zones and trees as tables, and bad input that must raise and change
// nothing. The script logs each failing row.

#include <gtest/gtest.h>

#include <string>

#include "Tests/TestSupport/PlayerGameTest.h"

namespace
{
using playertest::Contains;

class TerrainBindingsGameTest : public playertest::PlayerGameTest
{
};
} // namespace

TEST_F(TerrainBindingsGameTest, AScriptGetsEveryRuleOfTheTerrainClassesAndBadInputIsRefused)
{
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_TERRAIN_BINDINGS_GAME_ASSEMBLY_FILE;
    game.assemblyName = "TerrainBindingsGames.dll";
    game.productName = "Terrain Bindings";
    game.scripts = {"TerrainBindingsGames.TerrainBindingsDriver", "TerrainBindingsGames.ChangeListener"};
    RunGame(game);
    EXPECT_FALSE(Contains(m_Errors, "runtime error")) << m_Errors;
    EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;
    EXPECT_TRUE(Contains(m_Log, "Terrain bindings: done, ")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, " checks, 0 failed")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Terrain bindings: FAIL")) << m_Log;
    // The render steps given no camera draw nothing and say so once per renderer.
    EXPECT_TRUE(Contains(m_Log, "A terrain render step was called without a camera: nothing is drawn.")) << m_Log;
    // A detail resolution beyond the largest is refused with an error, twice.
    EXPECT_EQ(2u, playertest::LinesContaining(m_Log, "The detail resolution is too large; 4096 is the largest.").size())
        << m_Log;
}

// The camera's culling hands its mask to the terrain component, which draws the hill a script
// raised: side-on through an orthographic camera on Mesa its outline is the heights' outline.
// Rays cast down meet the terrain collider at the interpolated height.
TEST_F(TerrainBindingsGameTest, ACameraDrawsTheHillAScriptRaisesAndRaysMeetIt)
{
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_TERRAIN_BINDINGS_GAME_ASSEMBLY_FILE;
    game.assemblyName = "TerrainBindingsGames.dll";
    game.productName = "Terrain Frame";
    game.scripts = {"TerrainFrameGames.TerrainFrameDriver"};
    game.rendered = true;
    RunGame(game);
    EXPECT_FALSE(Contains(m_Errors, "runtime error")) << m_Errors;
    EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;
    EXPECT_TRUE(Contains(m_Log, "Terrain frame: done, ")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, " checks, 0 failed")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Terrain frame: FAIL")) << m_Log;
}

// The component is added while its asset is flat; then, one frame apart, the script shapes the
// asset, resizes it to 65 samples and 40 units, and plants two trees under twenty lights. The
// window read back at the end of the frame after each change shows it: the outline the heights
// give seen side-on, nothing beside the terrain, the trees where they stand. Rays meet the new
// heights and give their texture coordinates.
TEST_F(TerrainBindingsGameTest, ATerrainOnScreenFollowsItsAssetFromTheNextFrame)
{
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_TERRAIN_BINDINGS_GAME_ASSEMBLY_FILE;
    game.assemblyName = "TerrainBindingsGames.dll";
    game.productName = "Terrain Follow";
    game.scripts = {"TerrainFrameGames.TerrainFollowDriver"};
    game.rendered = true;
    RunGame(game);
    EXPECT_FALSE(Contains(m_Errors, "runtime error")) << m_Errors;
    EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;
    EXPECT_TRUE(Contains(m_Log, "Terrain follow: done, ")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, " checks, 0 failed")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Terrain follow: FAIL")) << m_Log;
    // The heightmap's new size is drawn: the renderer never finds it resized under it.
    EXPECT_FALSE(Contains(m_Log, "changed size without a reload")) << m_Log;
}
