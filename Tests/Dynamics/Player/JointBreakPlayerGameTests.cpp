// The batch-mode player plays a game the test writes: in its second level a box hangs from the
// world on a hinge that bears the box's own weight but not a weight dropped onto it. A script of the
// test's own assembly watches the hanging box: it must hear "OnJointBreak" while the hinge is still
// there, and find the hinge gone on the next fixed step.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tools/DemoGame/DemoGameWriter.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace
{
using linuxtest::ReadFile;
using playertest::Contains;
using playertest::PlayerProcess;
using playertest::RunResult;

const char kGameAssemblyName[] = "JointBreakGames.dll";
const std::chrono::seconds kGameTimeout(120);
// The hanging box weighs 9.81; the weight lands on it at about 6 units per second.
const float kBreakForce = 30.0f;

bool StartWriterWithPhysics()
{
    static const bool s_Provided = ProvidePlayerGraphicsClasses() && ProvideAudioClasses() && ProvideDynamicsClasses();
    return s_Provided && playertest::StartGameWriterOnce();
}

// The second level: "Hanger", a unit box whose top is hinged to the world at y = 3.5, and
// "Weight", a unit box with a body 2 units above it.
bool WriteHingeLevel(const std::string& path)
{
    SerializedFileWriter file;
    std::vector<GameObject*> gameObjects;
    int32_t localID = 1;
    bool written = true;
    auto make = [](int32_t classID) {
        Object* object = CreateObjectOfClass(classID);
        object->ResetToDefaults();
        return object;
    };
    auto addBox = [&](const std::string& name, const Vector3f& position) {
        GameObject* gameObject = static_cast<GameObject*>(make(ClassID::GameObject));
        gameObject->SetName(name.c_str());
        Transform* transform = static_cast<Transform*>(make(ClassID::Transform));
        gameObject->AddComponentInternal(transform);
        transform->SetLocalPosition(position);
        BoxCollider* box = static_cast<BoxCollider*>(make(ClassID::BoxCollider));
        gameObject->AddComponentInternal(box);
        Rigidbody* rigidbody = static_cast<Rigidbody*>(make(ClassID::Rigidbody));
        gameObject->AddComponentInternal(rigidbody);
        gameObject->SetActiveFlagAsLoaded(true);
        written = written && file.AddObject(*gameObject, localID++) && file.AddObject(*transform, localID++) &&
                  file.AddObject(*box, localID++) && file.AddObject(*rigidbody, localID++);
        gameObjects.push_back(gameObject);
        return gameObject;
    };
    GameObject* hanger = addBox("Hanger", Vector3f(0.0f, 3.0f, 0.0f));
    HingeJoint* hinge = static_cast<HingeJoint*>(make(ClassID::HingeJoint));
    hanger->AddComponentInternal(hinge);
    hinge->SetAnchor(Vector3f(0.0f, 0.5f, 0.0f));
    hinge->SetBreakForce(kBreakForce);
    written = written && file.AddObject(*hinge, localID++);
    addBox("Weight", Vector3f(0.0f, 6.0f, 0.0f));
    written = written && file.WriteToFile(path);
    for (GameObject* gameObject : gameObjects)
        DestroyGameObjectHierarchy(*gameObject);
    return written;
}

TEST(JointBreakPlayerGameTest, HingeUnderALandingWeightBreaksHeardByTheScriptAndIsGoneAfterTheStep)
{
    linuxtest::TemporaryFolder root;
    ASSERT_FALSE(root.Path().empty());
    ASSERT_TRUE(StartWriterWithPhysics());
    const std::string player = root.Join("Game/QuarnPlayer");
    const std::string dataFolder = root.Join("Game/QuarnPlayer_Data");
    const std::string placed = playertest::PlacePlayerExecutable(player);
    ASSERT_TRUE(placed.empty()) << placed;

    DemoGameDescription description;
    description.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
    description.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_JOINT_BREAK_GAME_ASSEMBLY_FILE};
    description.gameAssemblyNames = {kGameAssemblyName};
    description.companyName = "Quarn Tests";
    description.productName = "Joint Break";
    description.scripts.push_back({"JointGameDriver", "JointBreakGames", kGameAssemblyName});
    description.scripts.push_back({"JointBreakWatcher", "JointBreakGames", kGameAssemblyName});
    SceneGameObject driver;
    driver.name = "Driver";
    SceneBehaviour behaviour;
    behaviour.script = 0;
    driver.behaviours.push_back(behaviour);
    description.firstScene.push_back(driver);
    ASSERT_TRUE(WriteDemoGame(dataFolder, description));
    ASSERT_TRUE(WriteHingeLevel(dataFolder + "/" + GetLevelFileName(0)));

    // The runtime does not free all it allocated at exit; the leak check would fail every run.
    PlayerProcess process(player, {"-batchmode"},
                          {"XDG_CONFIG_HOME=" + root.Join("config"), "XDG_DATA_HOME=" + root.Join("data"),
                           "XDG_CACHE_HOME=" + root.Join("cache"), "ASAN_OPTIONS=detect_leaks=0"},
                          root.Join("run.stdout"), root.Join("run.stderr"));
    ASSERT_TRUE(process.Started());
    const RunResult result = process.Wait(kGameTimeout);
    const std::string log = ReadFile(dataFolder + "/output_log.txt") + ReadFile(root.Join("run.stdout"));
    EXPECT_TRUE(result.exited && result.exitCode == 0) << log << ReadFile(root.Join("run.stderr"));
    EXPECT_TRUE(Contains(log, "Joint game: hinge present on arrival True")) << log;
    EXPECT_FALSE(Contains(log, "Joint game: no break")) << log;
    EXPECT_TRUE(Contains(log, ", hinge present True, weight at ")) << log;
    EXPECT_TRUE(Contains(log, "Joint game: after the step hinge present False")) << log;
    // The impulse the hinge gave way with is more than its limit over one fixed step.
    const size_t at = log.find("Joint game: OnJointBreak impulse ");
    ASSERT_NE(std::string::npos, at) << log;
    const double impulse = std::strtod(log.c_str() + at + std::string("Joint game: OnJointBreak impulse ").size(), nullptr);
    EXPECT_GT(impulse, kBreakForce * 0.02) << log;
    // It gave way when the weight came down on it (the weight's centre one unit above the
    // hanger's), not under the hanger's own weight.
    const std::string weightMarker = ", weight at ";
    const size_t weightAt = log.find(weightMarker, at);
    ASSERT_NE(std::string::npos, weightAt) << log;
    const double weightHeight = std::strtod(log.c_str() + weightAt + weightMarker.size(), nullptr);
    EXPECT_LT(weightHeight, 4.2) << log;
}
} // namespace
