// A script drives the physics bindings in the batch-mode player: the queries and settings of
// Physics, Rigidbody, ConstantForce and PhysicMaterial, as tables of edge cases, bad input and
// bodies whose game object is inactive (Tests/Dynamics/Managed/PhysicsBindingsGame.cs). The game
// builds its world itself and logs one line per row that misreads; the test reads the log: every
// row passed, every bad value was refused by the binding with an error naming the member, and
// nothing of it reached the physics layer (which would log its own complaint).

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tools/DemoGame/DemoGameWriter.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace
{
using linuxtest::ReadFile;
using playertest::Contains;
using playertest::PlayerProcess;
using playertest::RunResult;

const char kGameAssemblyName[] = "PhysicsBindingsGames.dll";
const std::chrono::seconds kGameTimeout(120);

bool StartWriterWithPhysics()
{
    static const bool s_Provided = ProvidePlayerGraphicsClasses() && ProvideAudioClasses() && ProvideDynamicsClasses();
    return s_Provided && playertest::StartGameWriterOnce();
}

std::vector<std::string> LinesContaining(const std::string& log, const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(log);
    std::string line;
    while (std::getline(stream, line))
    {
        if (line.find(text) != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

struct GameRun
{
    bool exitedCleanly = false;
    std::string log;
    std::string stderrText;
};

// Writes the game with the driver in its first scene and runs it in batch mode to its own quit.
GameRun RunGame(linuxtest::TemporaryFolder& root)
{
    GameRun run;
    const std::string player = root.Join("Game/QuarnPlayer");
    const std::string dataFolder = root.Join("Game/QuarnPlayer_Data");
    if (!playertest::PlacePlayerExecutable(player).empty())
        return run;
    DemoGameDescription description;
    description.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
    description.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_PHYSICS_BINDINGS_GAME_ASSEMBLY_FILE};
    description.gameAssemblyNames = {kGameAssemblyName};
    description.companyName = "Quarn Tests";
    description.productName = "Physics Bindings";
    description.scripts.push_back({"PhysicsBindingsDriver", "PhysicsBindingsGames", kGameAssemblyName});
    SceneGameObject driver;
    driver.name = "Driver";
    SceneBehaviour behaviour;
    behaviour.script = 0;
    driver.behaviours.push_back(behaviour);
    description.firstScene.push_back(driver);
    if (!WriteDemoGame(dataFolder, description))
        return run;

    // The runtime does not free all it allocated at exit; the leak check would fail every run.
    PlayerProcess process(player, {"-batchmode"},
                          {"XDG_CONFIG_HOME=" + root.Join("config"), "XDG_DATA_HOME=" + root.Join("data"),
                           "XDG_CACHE_HOME=" + root.Join("cache"), "ASAN_OPTIONS=detect_leaks=0"},
                          root.Join("run.stdout"), root.Join("run.stderr"));
    if (!process.Started())
        return run;
    const RunResult result = process.Wait(kGameTimeout);
    run.log = ReadFile(dataFolder + "/output_log.txt") + ReadFile(root.Join("run.stdout"));
    run.stderrText = ReadFile(root.Join("run.stderr"));
    run.exitedCleanly = result.exited && result.exitCode == 0;
    return run;
}

// One player run serves every check: starting the sanitized player is the slow part.
TEST(PhysicsBindingsGameTest, ScriptTablesPassAndBadInputIsRefusedBeforeThePhysicsLayer)
{
    linuxtest::TemporaryFolder root;
    ASSERT_FALSE(root.Path().empty());
    ASSERT_TRUE(StartWriterWithPhysics());
    const GameRun run = RunGame(root);
    const std::string& log = run.log;
    EXPECT_TRUE(run.exitedCleanly) << log << run.stderrText;
    ASSERT_TRUE(Contains(log, "Physics script: done ")) << log << run.stderrText;

    // Every row of the script's tables passed, and nothing raised past the script.
    EXPECT_TRUE(Contains(log, " checks, 0 failures")) << log;
    EXPECT_TRUE(LinesContaining(log, "Physics script: FAIL").empty()) << log;
    EXPECT_FALSE(Contains(log, "Exception")) << log;

    // RaycastAll through the row reported each box once.
    const std::vector<std::string> order = LinesContaining(log, "Physics script: RaycastAll order ");
    ASSERT_EQ(1u, order.size()) << log;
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
        EXPECT_TRUE(Contains(log, refusal)) << refusal << "\n" << log;
    // The physics layer's own refusals would mean a value got past the bindings.
    EXPECT_FALSE(Contains(log, "Physics actor force is not valid")) << log;
    EXPECT_FALSE(Contains(log, "Gravity must be finite")) << log;

    // Three calls of IgnoreLayerCollision and three of GetIgnoreLayerCollision with a bad layer.
    EXPECT_EQ(6u, LinesContaining(log, "layer numbers must be between 0 and 32").size()) << log;
    EXPECT_TRUE(Contains(log, "Ignore collision failed. Both colliders need to be activated when calling this IgnoreCollision"))
        << log;
}
} // namespace
