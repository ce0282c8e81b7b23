// The batch-mode player plays a game the test writes: four unit boxes with bodies dropped one
// above the other onto a floor in the second level. A script of the test's own assembly walks into
// that level, lets the boxes settle and logs their heights, which must be the rest heights of a
// stack: 0.5, 1.5, 2.5, 3.5.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/DynamicsServices.h"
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

const char kGameAssemblyName[] = "StackGames.dll";
const std::chrono::seconds kGameTimeout(120);
const int kBoxCount = 4;

// The writer gets the classes the player provides, so "mainData" carries the physics manager.
bool StartWriterWithPhysics()
{
    static const bool s_Provided = ProvidePlayerGraphicsClasses() && ProvideAudioClasses() && ProvideDynamicsClasses();
    return s_Provided && playertest::StartGameWriterOnce();
}

// The second level: a static floor whose top is at y = 0 and the boxes above it, 1.5 apart.
bool WriteStackLevel(const std::string& path)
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
    auto addObject = [&](const std::string& name, const Vector3f& position, const Vector3f& size, bool body) {
        GameObject* gameObject = static_cast<GameObject*>(make(ClassID::GameObject));
        gameObject->SetName(name.c_str());
        Transform* transform = static_cast<Transform*>(make(ClassID::Transform));
        gameObject->AddComponentInternal(transform);
        transform->SetLocalPosition(position);
        BoxCollider* box = static_cast<BoxCollider*>(make(ClassID::BoxCollider));
        gameObject->AddComponentInternal(box);
        box->SetSize(size);
        Rigidbody* rigidbody = body ? static_cast<Rigidbody*>(make(ClassID::Rigidbody)) : nullptr;
        if (rigidbody != nullptr)
            gameObject->AddComponentInternal(rigidbody);
        gameObject->SetActiveFlagAsLoaded(true);
        written = written && file.AddObject(*gameObject, localID++) && file.AddObject(*transform, localID++) &&
                  file.AddObject(*box, localID++) && (rigidbody == nullptr || file.AddObject(*rigidbody, localID++));
        gameObjects.push_back(gameObject);
    };
    addObject("Floor", Vector3f(0.0f, -0.5f, 0.0f), Vector3f(20.0f, 1.0f, 20.0f), false);
    for (int i = 0; i < kBoxCount; ++i)
        addObject("Box" + std::to_string(i), Vector3f(0.0f, 1.0f + 1.5f * i, 0.0f), Vector3f(1.0f, 1.0f, 1.0f), true);
    written = written && file.WriteToFile(path);
    for (GameObject* gameObject : gameObjects)
        DestroyGameObjectHierarchy(*gameObject);
    return written;
}

// The height the script logged for the box, or NaN when it logged none.
double LoggedHeight(const std::string& log, int box)
{
    const std::string marker = "Stack game: Box" + std::to_string(box) + " height ";
    const size_t at = log.find(marker);
    if (at == std::string::npos)
        return std::nan("");
    return std::strtod(log.c_str() + at + marker.size(), nullptr);
}

TEST(StackPlayerGameTest, BoxesDroppedOnAFloorSettleIntoAStack)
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
    description.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_STACK_GAME_ASSEMBLY_FILE};
    description.gameAssemblyNames = {kGameAssemblyName};
    description.companyName = "Quarn Tests";
    description.productName = "Stack";
    description.scripts.push_back({"StackDriver", "StackGames", kGameAssemblyName});
    SceneGameObject driver;
    driver.name = "Driver";
    SceneBehaviour behaviour;
    behaviour.script = 0;
    driver.behaviours.push_back(behaviour);
    description.firstScene.push_back(driver);
    ASSERT_TRUE(WriteDemoGame(dataFolder, description));
    ASSERT_TRUE(WriteStackLevel(dataFolder + "/" + GetLevelFileName(0)));

    // The runtime does not free all it allocated at exit; the leak check would fail every run.
    PlayerProcess process(player, {"-batchmode"},
                          {"XDG_CONFIG_HOME=" + root.Join("config"), "XDG_DATA_HOME=" + root.Join("data"),
                           "XDG_CACHE_HOME=" + root.Join("cache"), "ASAN_OPTIONS=detect_leaks=0"},
                          root.Join("run.stdout"), root.Join("run.stderr"));
    ASSERT_TRUE(process.Started());
    const RunResult result = process.Wait(kGameTimeout);
    const std::string log = ReadFile(dataFolder + "/output_log.txt") + ReadFile(root.Join("run.stdout"));
    EXPECT_TRUE(result.exited && result.exitCode == 0) << log << ReadFile(root.Join("run.stderr"));
    ASSERT_TRUE(Contains(log, "Stack game: done")) << log;
    EXPECT_FALSE(Contains(log, "Couldn't load physics")) << log;
    for (int i = 0; i < kBoxCount; ++i)
    {
        const double height = LoggedHeight(log, i);
        EXPECT_NEAR(0.5 + i, height, 0.1) << "Box" << i << "\n" << log;
    }
}
} // namespace
