// A script drives the cloth bindings in the real player in batch mode
// (Tests/Dynamics/Managed/ClothBindingsGame.cs): it builds sheet meshes and interactive cloths at
// run time, drapes one over a ball from two pinned corners, pulls one until it tears and reads the
// particles back, and runs the settings' range rules, bad input and dead objects as tables. Each
// failing row logs a line; the errors the calls must log are looked for between the marker lines
// the script prints around them.

#include <gtest/gtest.h>

#include <string>

#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/PlayerGameTest.h"

namespace
{
using playertest::CountOf;
using playertest::Contains;

const char kMarker[] = "Cloth bindings: marker ";

std::string Between(const std::string& log, const std::string& from)
{
    return playertest::Between(log, kMarker, from);
}

class ClothBindingsGameTest : public playertest::PlayerGameTest
{
};
} // namespace

// One run carries every table: each player start costs seconds.
TEST_F(ClothBindingsGameTest, AScriptDrapesTearsAndReadsBackClothAndBadInputIsRefused)
{
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_CLOTH_BINDINGS_GAME_ASSEMBLY_FILE;
    game.assemblyName = "ClothBindingsGames.dll";
    game.productName = "Cloth Bindings";
    game.scripts = {"ClothBindingsGames.ClothBindingsDriver"};
    RunGame(game);
    EXPECT_FALSE(Contains(m_Errors, "runtime error")) << m_Errors;
    EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;

    ASSERT_TRUE(Contains(m_Log, "Cloth bindings: done, ")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, " checks, 0 failed")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Cloth bindings: FAIL")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "cannot cross to scripts")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Cloth mesh has no collision vertices")) << m_Log;

    // The error each call must log, once, right after it; "" for a call that must log nothing.
    struct LoggedCase
    {
        const char* marker;
        const char* error;
    };
    const LoggedCase cases[] = {
        {"stretching 0", "value must be greater than 0"},
        {"bending 0", ""},
        {"bending 1.5", "value must be smaller than or equal to 1"},
        {"bending -1", "value must be greater than or equal to 0"},
        {"damping 2", "value must be smaller than or equal to 1"},
        {"thickness -1", "value must be greater than 0"},
        {"stretching 3", "value must be smaller than or equal to 1"},
        {"friction 2", "value must be smaller than or equal to 1"},
        {"friction -1", "value must be greater than or equal to 0"},
        {"pressure -1", "value must be greater than or equal to 0"},
        {"collision response -1", "value must be greater than or equal to 0"},
        {"tear factor -1", "value must be greater than or equal to 0"},
        {"attachment tear factor -1", "value must be greater than or equal to 0"},
        {"attachment response 3", "value must be smaller than or equal to 1"},
        {"density -1", "value must be greater than 0"},
        {"bending NaN", "Cloth.bendingStiffness: NaN is not a valid value"},
        {"thickness infinity", "Cloth.thickness: Infinity is not a valid value"},
        {"tear factor NaN", "InteractiveCloth.tearFactor: NaN is not a valid value"},
        {"external acceleration NaN", "Cloth.externalAcceleration: (NaN, 0, 0) is not a valid vector"},
        {"random acceleration infinity", "Cloth.randomAcceleration: (0, Infinity, 0) is not a valid vector"},
        {"force NaN", "InteractiveCloth.AddForceAtPosition: (NaN, 0, 0) is not a valid vector"},
        {"position infinity", "InteractiveCloth.AddForceAtPosition: (0, Infinity, 0) is not a valid vector"},
        {"radius -1", "InteractiveCloth.AddForceAtPosition: -1 is not a valid value"},
        {"mode 7", "InteractiveCloth.AddForceAtPosition: ForceMode 7 is not known"},
        {"coefficients one short", "Number of coefficients must match number of vertices!"},
        {"coefficients one long", "Number of coefficients must match number of vertices!"},
        {"coefficients null", "Number of coefficients must match number of vertices!"},
        {"coefficients NaN", "SkinnedCloth.coefficients: NaN is not a valid value"},
        {"velocity scale NaN", "SkinnedCloth.worldVelocityScale: NaN is not a valid value"},
        {"acceleration scale infinity", "SkinnedCloth.worldAccelerationScale: -Infinity is not a valid value"},
        {"fade time -1", "SkinnedCloth.SetEnabledFading: -1 is not a valid value"},
    };
    for (const LoggedCase& c : cases)
    {
        SCOPED_TRACE(c.marker);
        const std::string logged = Between(m_Log, c.marker);
        ASSERT_FALSE(logged.empty()) << m_Log;
        if (c.error[0] == '\0')
        {
            EXPECT_FALSE(Contains(logged, "value must be")) << logged;
            continue;
        }
        // Logged once: the range rules belong to the cloth, and the binding must not repeat them.
        EXPECT_EQ(1u, CountOf(logged, c.error)) << logged;
        EXPECT_EQ(1u, CountOf(logged, "value must be") + CountOf(logged, "is not") + CountOf(logged, "must match"))
            << logged;
    }
}
