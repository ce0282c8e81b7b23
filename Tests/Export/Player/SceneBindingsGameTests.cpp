// A script drives the camera, light, settings, screen, GL, geometry, renderer, projector and skybox
// bindings in the player with its game window on the headless video driver, so that it renders
// through OpenGL on Mesa's software rasteriser (EGL, no display). The script of the test's own
// assembly (Tests/Export/Managed/SceneBindingsGame.cs) checks every class's edge cases and bad
// input as tables and logs each failing row; the errors that the rules log are looked for right
// after the marker lines the script prints around the calls.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/PlayerGameTest.h"

namespace
{
using playertest::CountOf;
using playertest::Contains;

const char kGameAssemblyName[] = "SceneBindingsGames.dll";
const char kMarker[] = "Scene bindings: marker ";

// Between the script's marker lines.
std::string Between(const std::string& log, const std::string& from)
{
    return playertest::Between(log, kMarker, from);
}

class SceneBindingsGameTest : public playertest::PlayerGameTest
{
protected:
    void Run()
    {
        playertest::PlayerGame game;
        game.assemblyFile = QUARN_SCENE_BINDINGS_GAME_ASSEMBLY_FILE;
        game.assemblyName = kGameAssemblyName;
        game.productName = "Scene Bindings";
        game.scripts = {"SceneBindingsGames.SceneBindingsDriver"};
        game.rendered = true;
        RunGame(game);
    }
};
} // namespace

// One run carries every table: each player start costs seconds.
TEST_F(SceneBindingsGameTest, AScriptOnTheOpenGLDeviceGetsEveryRuleOfTheSceneClassesAndBadInputIsRefused)
{
    Run();
    ASSERT_TRUE(Contains(m_Log, "OpenGL:")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "Scene bindings: done, ")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, " checks, 0 failed")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Scene bindings: FAIL")) << m_Log;
    EXPECT_FALSE(Contains(m_Errors, "runtime error")) << m_Errors;
    EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;

    // The errors the rules log, each right after the call that logs it.
    struct LoggedCase
    {
        const char* marker;
        const char* error;
        size_t count;
    };
    const LoggedCase cases[] = {
        {"non-square cookie", "Spotlight cookies must be square (width and height must be equal)", 1},
        {"cubemap cookie", "Spotlight cookies must be square", 0},
        {"CopyFrom null", "Camera to copy from must not be null", 1},
        {"RenderToCubemap null", "Cubemap must not be null", 1},
        // Once per stack: world, view and projection.
        {"sixteenth push", "Matrix stack full depth reached", 3},
        {"pops", "Matrix stack", 0},
        {"pop past the bottom", "Matrix stack empty", 3},
        {"SetSubsetIndex -1", "the material and subset indices must not be negative", 1},
        {"SetSubsetIndex huge", "the material index is too large", 1},
        {"lightmapIndex 256", "Lightmap index must be less than 256", 1},
        {"Render without a pass", "Render requires material.SetPass before!", 1},
    };
    for (const LoggedCase& c : cases)
    {
        SCOPED_TRACE(c.marker);
        const std::string part = Between(m_Log, c.marker);
        ASSERT_FALSE(part.empty()) << m_Log;
        EXPECT_EQ(c.count, CountOf(part, c.error)) << part;
    }

    // The full-screen request waited for the frame, which then applied it.
    EXPECT_TRUE(Contains(m_Log, "Scene bindings: fullScreen switched after a frame True")) << m_Log;
}
