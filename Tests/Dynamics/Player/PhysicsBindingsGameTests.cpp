// A script drives the physics bindings in the batch-mode player: the queries and settings of
// Physics, Rigidbody, ConstantForce and PhysicMaterial, as tables of edge cases, bad input and
// bodies whose game object is inactive (Tests/Dynamics/Managed/PhysicsBindingsGame.cs). The game
// builds its world itself and logs one line per row that misreads; the test reads the log: every
// row passed, every bad value was refused by the binding with an error naming the member, and
// nothing of it reached the physics layer (which would log its own complaint).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/Dynamics/Player/PhysicsGameTest.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"

namespace
{
using playertest::Contains;
using playertest::LinesContaining;

using PhysicsBindingsGameTest = PhysicsGameTest;

// One player run serves every check: starting the sanitized player is the slow part.
TEST_F(PhysicsBindingsGameTest, ScriptTablesPassAndBadInputIsRefusedBeforeThePhysicsLayer)
{
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_PHYSICS_BINDINGS_GAME_ASSEMBLY_FILE;
    game.assemblyName = "PhysicsBindingsGames.dll";
    game.productName = "Physics Bindings";
    game.scripts = {"PhysicsBindingsGames.PhysicsBindingsDriver"};
    RunGame(game);
    ASSERT_TRUE(Contains(m_Log, "Physics script: done ")) << m_Log << m_Errors;

    // Every row of the script's tables passed, and nothing raised past the script.
    EXPECT_TRUE(Contains(m_Log, " checks, 0 failures")) << m_Log;
    EXPECT_TRUE(LinesContaining(m_Log, "Physics script: FAIL").empty()) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Exception")) << m_Log;

    // RaycastAll through the row reported each box once.
    const std::vector<std::string> order = LinesContaining(m_Log, "Physics script: RaycastAll order ");
    ASSERT_EQ(1u, order.size()) << m_Log;
    for (const char* box : {"Row0", "Row1", "Row2"})
        EXPECT_NE(std::string::npos, order[0].find(box)) << order[0];

    // One error per refused call, naming the member and the value.
    const char* const refusals[] = {
        "Rigidbody.AddForce: (NaN, 0, 0) is not a valid vector",
        "Rigidbody.AddForce: (0, Infinity, 0) is not a valid vector",
        "Rigidbody.AddRelativeForce: (NaN, 0, 0) is not a valid vector",
        "Rigidbody.AddTorque: (0, Infinity, 0) is not a valid vector",
        "Rigidbody.AddRelativeTorque: (NaN, 0, 0) is not a valid vector",
        "Rigidbody.AddForceAtPosition: (NaN, 0, 0) is not a valid vector",
        "Rigidbody.AddExplosionForce: NaN is not a valid value",
        "Rigidbody.AddExplosionForce: -1 is not a valid value",
        "Rigidbody.AddForce: ForceMode 7 is not known",
        "Rigidbody.velocity: (NaN, 0, 0) is not a valid vector",
        "Rigidbody.angularVelocity: (0, Infinity, 0) is not a valid vector",
        "Rigidbody.position: (NaN, 0, 0) is not a valid vector",
        "Rigidbody.rotation: (NaN, 0, 0, 1) is not a valid rotation",
        "Rigidbody.MovePosition: (0, Infinity, 0) is not a valid vector",
        "Rigidbody.centerOfMass: (NaN, 0, 0) is not a valid vector",
        "Rigidbody.inertiaTensor: (0, Infinity, 0) is not a valid vector",
        "Rigidbody.mass: -1 is not a valid value",
        "Rigidbody.mass: NaN is not a valid value",
        "Rigidbody.drag: -0.5 is not a valid value",
        "Rigidbody.SetDensity: -3 is not a valid value",
        "ConstantForce.force: (NaN, 0, 0) is not a valid vector",
        "ConstantForce.relativeTorque: (0, Infinity, 0) is not a valid vector",
        "PhysicMaterial.dynamicFriction: NaN is not a valid value",
        "PhysicMaterial.frictionDirection2: (0, Infinity, 0) is not a valid vector",
        "Physics.gravity: (NaN, 0, 0) is not a valid vector",
        "Physics.sleepVelocity: Infinity is not a valid value",
        "Physics.Raycast: (NaN, 0, 0) is not a valid vector",
        "Physics.Raycast: NaN is not a valid value",
        "Physics.RaycastAll: (0, Infinity, 0) is not a valid vector",
        "Physics.CheckSphere: -1 is not a valid value",
        "Physics.CheckSphere: NaN is not a valid value",
        "Physics.OverlapSphere: -1 is not a valid value",
        "Physics.CheckCapsule: -1 is not a valid value",
        "Physics.CapsuleCast: -2 is not a valid value",
        "Physics.CapsuleCastAll: -2 is not a valid value",
    };
    for (const char* refusal : refusals)
        EXPECT_TRUE(Contains(m_Log, refusal)) << refusal << "\n" << m_Log;
    // The physics layer's own refusals would mean a value got past the bindings.
    EXPECT_FALSE(Contains(m_Log, "Physics actor force is not valid")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Gravity must be finite")) << m_Log;

    // Three calls of IgnoreLayerCollision and three of GetIgnoreLayerCollision with a bad layer.
    EXPECT_EQ(6u, LinesContaining(m_Log, "layer numbers must be between 0 and 32").size()) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "Ignore collision failed. Both colliders need to be activated when calling this IgnoreCollision"))
        << m_Log;
}
} // namespace
