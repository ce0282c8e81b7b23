// The batch-mode player plays a game the test writes: in its second level a box hangs from the
// world on a hinge that bears the box's own weight but not a weight dropped onto it. A script of the
// test's own assembly watches the hanging box: it must hear "OnJointBreak" while the hinge is still
// there, and find the hinge gone on the next fixed step.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Runtime/Dynamics/HingeJoint.h"
#include "Tests/Dynamics/Player/PhysicsGameTest.h"
#include "Tests/Dynamics/Player/PhysicsLevelWriter.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"

namespace
{
using playertest::Contains;

// The hanging box weighs 9.81; the weight lands on it at about 6 units per second.
const float kBreakForce = 30.0f;

// The second level: "Hanger", a unit box whose top is hinged to the world at y = 3.5, and
// "Weight", a unit box with a body 2 units above it.
bool WriteHingeLevel(const std::string& path)
{
    PhysicsLevelWriter level;
    const Vector3f unit(1.0f, 1.0f, 1.0f);
    GameObject& hanger = level.AddBox("Hanger", Vector3f(0.0f, 3.0f, 0.0f), unit, true);
    HingeJoint& hinge = level.AddComponent<HingeJoint>(hanger);
    hinge.SetAnchor(Vector3f(0.0f, 0.5f, 0.0f));
    hinge.SetBreakForce(kBreakForce);
    level.AddBox("Weight", Vector3f(0.0f, 6.0f, 0.0f), unit, true);
    return level.WriteToFile(path);
}

using JointBreakPlayerGameTest = PhysicsGameTest;

TEST_F(JointBreakPlayerGameTest, HingeUnderALandingWeightBreaksHeardByTheScriptAndIsGoneAfterTheStep)
{
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_JOINT_BREAK_GAME_ASSEMBLY_FILE;
    game.assemblyName = "JointBreakGames.dll";
    game.productName = "Joint Break";
    game.scripts = {"JointBreakGames.JointGameDriver", "JointBreakGames.JointBreakWatcher"};
    game.writeSecondLevel = &WriteHingeLevel;
    RunGame(game);
    EXPECT_TRUE(Contains(m_Log, "Joint game: hinge present on arrival True")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Joint game: no break")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, ", hinge present True, weight at ")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "Joint game: after the step hinge present False")) << m_Log;
    // The impulse the hinge gave way with is more than its limit over one fixed step.
    const size_t at = m_Log.find("Joint game: OnJointBreak impulse ");
    ASSERT_NE(std::string::npos, at) << m_Log;
    const double impulse = std::strtod(m_Log.c_str() + at + std::string("Joint game: OnJointBreak impulse ").size(), nullptr);
    EXPECT_GT(impulse, kBreakForce * 0.02) << m_Log;
    // It gave way when the weight came down on it (the weight's centre one unit above the
    // hanger's), not under the hanger's own weight.
    const std::string weightMarker = ", weight at ";
    const size_t weightAt = m_Log.find(weightMarker, at);
    ASSERT_NE(std::string::npos, weightAt) << m_Log;
    const double weightHeight = std::strtod(m_Log.c_str() + weightAt + weightMarker.size(), nullptr);
    EXPECT_LT(weightHeight, 4.2) << m_Log;
}
} // namespace
