// Scripts drive the joint and collider bindings in the real player in batch mode. One game
// (Tests/Export/Managed/PhysicsComponentsGame.cs) runs every class's edge cases and bad input as
// tables and logs each failing row; the errors the refusals log are looked for right after the
// marker lines the script prints around the calls. The other
// (Tests/Export/Managed/PhysicsPlayGame.cs) plays physics through scripts alone: bodies and
// colliders added at run time, forces, the collision, trigger and joint-break messages with their
// Collision records, and a character controller that climbs a step and stops at a wall, checked by
// the messages' order and the final positions.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/PlayerGameTest.h"

namespace
{
using playertest::CountOf;
using playertest::Contains;

const char kGameAssemblyName[] = "PhysicsComponentsGames.dll";
const char kMarker[] = "Physics components: marker ";

// Between the script's marker lines.
std::string Between(const std::string& log, const std::string& from)
{
    return playertest::Between(log, kMarker, from);
}

// The three coordinates logged after "Play: final <name> "; false when the line is missing.
bool FinalPosition(const std::string& log, const std::string& name, float position[3])
{
    const std::string key = "Play: final " + name + " ";
    const size_t at = log.find(key);
    return at != std::string::npos &&
           std::sscanf(log.c_str() + at + key.size(), "%f %f %f", &position[0], &position[1], &position[2]) == 3;
}

class PhysicsComponentsGameTest : public playertest::PlayerGameTest
{
protected:
    void Run(const char* driverClass, const char* nameSpace)
    {
        playertest::PlayerGame game;
        game.assemblyFile = QUARN_PHYSICS_COMPONENTS_GAME_ASSEMBLY_FILE;
        game.assemblyName = kGameAssemblyName;
        game.productName = "Physics Components";
        game.scripts = {std::string(nameSpace) + "." + driverClass};
        RunGame(game);
        EXPECT_FALSE(Contains(m_Errors, "runtime error")) << m_Errors;
        EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;
    }
};
} // namespace

// One run carries every table: each player start costs seconds.
TEST_F(PhysicsComponentsGameTest, AScriptGetsEveryRuleOfTheJointsAndCollidersAndBadInputIsRefused)
{
    Run("PhysicsComponentsDriver", "PhysicsComponentsGames");
    EXPECT_TRUE(Contains(m_Log, "Physics components: done, ")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, " checks, 0 failed")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Physics components: FAIL")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "cannot cross to scripts")) << m_Log;

    // Each refusal logs one error right after the call.
    struct LoggedCase
    {
        const char* marker;
        const char* error;
    };
    const LoggedCase cases[] = {
        {"axis NaN", "Joint.axis: (NaN, 0, 0) is not a valid vector"},
        {"anchor infinity", "Joint.anchor: (0, Infinity, 0) is not a valid vector"},
        {"breakForce NaN", "Joint.breakForce: NaN is not a valid value"},
        {"breakTorque minus infinity", "Joint.breakTorque: -Infinity is not a valid value"},
        {"limits NaN", "HingeJoint.limits: NaN is not a valid value"},
        {"motor NaN", "HingeJoint.motor: NaN is not a valid value"},
        {"motion 7", "ConfigurableJoint.xMotion: 7 is not a joint motion"},
        {"zero target rotation", "ConfigurableJoint.targetRotation:"},
        {"drive NaN", "ConfigurableJoint.xDrive: NaN is not a valid value"},
        {"radius -1", "SphereCollider.radius: -1 is not a valid value"},
        {"radius NaN", "SphereCollider.radius: NaN is not a valid value"},
        {"center infinity", "SphereCollider.center: (-Infinity, 0, 0) is not a valid vector"},
        {"size NaN", "BoxCollider.size: (1, NaN, 1) is not a valid vector"},
        {"size negative", "BoxCollider.size: (1, -2, 1) is not a valid size"},
        {"direction 5", "CapsuleCollider.direction: 5 is not an axis"},
        {"height -1", "CapsuleCollider.height: -1 is not a valid value"},
        {"Raycast NaN origin", "Collider.Raycast: (NaN, 0, 0) is not a valid vector"},
        {"Raycast NaN distance", "Collider.Raycast: NaN is not a valid distance"},
        {"controller radius -1", "CharacterController.radius: -1 is not a valid value"},
        {"Move NaN", "CharacterController.Move: (NaN, 0, 0) is not a valid vector"},
        {"wheel radius -1", "WheelCollider.radius: -1 is not a valid value"},
        {"wheel mass NaN", "WheelCollider.mass: NaN is not a valid value"},
    };
    for (const LoggedCase& c : cases)
    {
        SCOPED_TRACE(c.marker);
        const std::string part = Between(m_Log, c.marker);
        ASSERT_FALSE(part.empty()) << m_Log;
        EXPECT_EQ(1u, CountOf(part, c.error)) << part;
    }
    // Gone objects passed in are no error: the receiver raises, an argument counts as none.
    EXPECT_EQ(0u, CountOf(Between(m_Log, "destroyed"), "rror")) << Between(m_Log, "destroyed");
}

TEST_F(PhysicsComponentsGameTest, PhysicsPlaysThroughScriptsWithRealCollisionRecords)
{
    Run("PhysicsPlayDriver", "PhysicsPlayGames");
    ASSERT_TRUE(Contains(m_Log, "Play: done")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "without a Collision")) << m_Log;

    // The messages in the order the simulation sends them: the pulled hinge breaks first, the
    // pushed box reaches the gate next, and the falling ball lands last.
    const std::vector<std::string> sequence = {
        "Play: scene made",
        "Play: OnJointBreak Hanger with a force",
        "Play: OnTriggerEnter Gate by Pusher",
        "Play: OnCollisionEnter Ball hit Ground, ",
        "Play: done",
    };
    size_t at = 0;
    for (const std::string& line : sequence)
    {
        const size_t found = m_Log.find(line, at);
        ASSERT_NE(std::string::npos, found) << line << " missing or out of order\n" << m_Log;
        at = found + line.size();
    }
    // The ball's Collision names the ground as the other side (a static collider: no body), with a
    // contact whose normal points up from the ground at the ball.
    const size_t landing = m_Log.find("Play: OnCollisionEnter Ball hit Ground, ");
    const std::string landingLine = m_Log.substr(landing, m_Log.find('\n', landing) - landing);
    EXPECT_TRUE(Contains(landingLine, "normal 0.00 1.00 0.00, this Ball, other Ground")) << landingLine;
    EXPECT_TRUE(Contains(landingLine, ", body none")) << landingLine;
    // The walking character touches the step before the wall that stands on it.
    const size_t touchedStep = m_Log.find("Play: OnControllerColliderHit Walker touched Step");
    const size_t touchedWall = m_Log.find("Play: OnControllerColliderHit Walker touched Wall");
    ASSERT_NE(std::string::npos, touchedStep) << m_Log;
    ASSERT_NE(std::string::npos, touchedWall) << m_Log;
    EXPECT_LT(touchedStep, touchedWall);
    EXPECT_EQ(1u, CountOf(m_Log, "Play: OnJointBreak")) << m_Log;
    EXPECT_EQ(1u, CountOf(m_Log, "Play: OnTriggerEnter Gate")) << m_Log;

    struct FinalCase
    {
        const char* name;
        float position[3];
        float tolerance[3];
    };
    const FinalCase finals[] = {
        // Resting on the ground with its radius of 0.5.
        {"Ball", {0.0f, 0.5f, 0.0f}, {0.05f, 0.05f, 0.05f}},
        // 4 units per second for 2.4 seconds from x = 3, untouched in y and z.
        {"Pusher", {12.6f, 2.0f, 6.0f}, {0.3f, 0.05f, 0.05f}},
        // Free after the break, fallen to the ground (a unit cube rests at 0.5).
        {"Hanger", {-6.0f, 0.5f, -6.0f}, {0.3f, 0.1f, 0.3f}},
        // Up on the step (0.3) with its centre a half height (1) above, stopped by the wall at
        // z = -7 a radius (0.5) and a skin width short.
        {"Walker", {10.0f, 1.3f, -7.5f}, {0.05f, 0.12f, 0.15f}},
    };
    for (const FinalCase& c : finals)
    {
        SCOPED_TRACE(c.name);
        float position[3] = {};
        ASSERT_TRUE(FinalPosition(m_Log, c.name, position)) << m_Log;
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(c.position[axis], position[axis], c.tolerance[axis]) << "axis " << axis;
    }
}
