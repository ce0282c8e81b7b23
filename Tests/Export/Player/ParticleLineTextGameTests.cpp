// A script in the batch-mode player drives the particle emitter, animator and renderer, trail,
// line and text mesh members (Tests/Export/Managed/ParticleLineTextGame.cs): each class's edge cases
// and bad input as tables, each failing row logged. The errors the rules log are looked for right
// after the marker lines the script prints around the calls.

#include <gtest/gtest.h>

#include <string>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/PlayerGameTest.h"

namespace
{
using playertest::Contains;

class ParticleLineTextGameTest : public playertest::PlayerGameTest
{
};
} // namespace

TEST_F(ParticleLineTextGameTest, AScriptGetsEveryRuleOfTheParticleLineTrailAndTextMembers)
{
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_PARTICLE_LINE_TEXT_GAME_ASSEMBLY_FILE;
    game.assemblyName = "ParticleLineTextGames.dll";
    game.productName = "Particle Bindings";
    game.scripts = {"ParticleLineTextGames.ParticleLineTextDriver"};
    RunGame(game);
    EXPECT_TRUE(Contains(m_Log, "Particle bindings: done, ")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, " checks, 0 failed")) << m_Log;
    const size_t done = m_Log.find("Particle bindings: done, ");
    if (done != std::string::npos)
        RecordProperty("summary", m_Log.substr(done, m_Log.find('\n', done) - done));
    EXPECT_FALSE(Contains(m_Log, "Particle bindings: FAIL")) << m_Log;
    EXPECT_FALSE(Contains(m_Errors, "runtime error")) << m_Errors;
    EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;

    const std::string marker = "Particle bindings: marker ";
    const std::string capped = playertest::Between(m_Log, marker, "20000 particles");
    EXPECT_EQ(1u, playertest::LinesContaining(capped, "You are assigning more than 16250 particles").size()) << capped;
    const std::string tiles = playertest::Between(m_Log, marker, "uv tiles 4096 x 4096");
    EXPECT_EQ(1u, playertest::LinesContaining(tiles, "UV Animation of 4096 x 4096 tiles is more than a texture holds").size())
        << tiles;
    const std::string rectangles = playertest::Between(m_Log, marker, "uv tiles 70000 rectangles");
    EXPECT_EQ(1u, playertest::LinesContaining(rectangles, "70000 UV tiles are more than a texture holds").size())
        << rectangles;
    const std::string outside = playertest::Between(m_Log, marker, "SetPosition 3");
    EXPECT_EQ(1u, playertest::LinesContaining(outside, "LineRenderer.SetPosition index out of bounds!").size())
        << outside;
}

// The real player with its window on SDL's headless driver (OpenGL on Mesa): a script moves a
// trail's object at a captured frame rate and checks each frame it reads back against its own table
// of moves, so the oldest point drops in the frame the table predicts.
TEST_F(ParticleLineTextGameTest, ATrailDrawnByThePlayerDropsItsOldestPointInThePredictedFrame)
{
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_PARTICLE_LINE_TEXT_GAME_ASSEMBLY_FILE;
    game.assemblyName = "ParticleLineTextGames.dll";
    game.productName = "Trail Frames";
    game.scripts = {"ParticleLineTextGames.TrailFrameDriver"};
    game.rendered = true;
    RunGame(game);
    ASSERT_TRUE(Contains(m_Log, "OpenGL:")) << m_Log;
    const size_t done = m_Log.find("Trail frames: done, ");
    ASSERT_NE(std::string::npos, done) << m_Log;
    const std::string summary = m_Log.substr(done, m_Log.find('\n', done) - done);
    RecordProperty("summary", summary);
    EXPECT_TRUE(Contains(summary, " checks, 0 failed, ")) << m_Log;
    EXPECT_TRUE(Contains(summary, ", 3 frames after a drop")) << summary;
    EXPECT_FALSE(Contains(m_Log, "Trail frames: FAIL")) << m_Log;
    EXPECT_FALSE(Contains(m_Errors, "runtime error")) << m_Errors;
}
