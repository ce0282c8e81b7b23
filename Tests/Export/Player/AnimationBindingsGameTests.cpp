// Scripts drive the animation bindings in the real player in batch mode. One game
// (Tests/Export/Managed/AnimationBindingsGame.cs) runs the curve, clip, event, component and state
// edge cases and bad input as tables and logs each failing row; the errors some calls must log
// are looked for right after the marker lines the script prints before them.

#include <gtest/gtest.h>

#include <string>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/PlayerGameTest.h"

namespace
{
using playertest::Contains;
using playertest::CountOf;

const char kAnimationMarker[] = "Animation bindings: marker ";

class AnimationBindingsGameTest : public playertest::PlayerGameTest
{
protected:
    void Run(const char* driverClass)
    {
        playertest::PlayerGame game;
        game.assemblyFile = QUARN_ANIMATION_BINDINGS_GAME_ASSEMBLY_FILE;
        game.assemblyName = "AnimationBindingsGames.dll";
        game.productName = "Animation Bindings";
        game.scripts = {std::string("AnimationBindingsGames.") + driverClass, "AnimationBindingsGames.EventCatcher"};
        RunGame(game);
        EXPECT_FALSE(Contains(m_Errors, "runtime error")) << m_Errors;
        EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;
    }
};
} // namespace

// One run carries every table: each player start costs seconds.
TEST_F(AnimationBindingsGameTest, AScriptGetsEveryRuleOfTheAnimationClassesAndBadInputIsRefused)
{
    Run("AnimationBindingsDriver");
    EXPECT_TRUE(Contains(m_Log, "Animation bindings: done, ")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, " checks, 0 failed")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Animation bindings: FAIL")) << m_Log;

    struct LoggedCase
    {
        const char* marker;
        const char* error;
    };
    const LoggedCase cases[] = {
        {"Play unknown", "The animation state run could not be played because it couldn't be found!"},
        {"unlisted script", "The script class couldn't be found"},
    };
    for (const LoggedCase& c : cases)
    {
        SCOPED_TRACE(c.marker);
        const std::string part = playertest::Between(m_Log, kAnimationMarker, c.marker);
        ASSERT_FALSE(part.empty()) << m_Log;
        EXPECT_EQ(1u, CountOf(part, c.error)) << part;
    }
}
