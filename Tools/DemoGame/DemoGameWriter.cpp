#include "Tools/DemoGame/DemoGameWriter.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingRuntimeClasses.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

const char* const kEngineAssemblyName = "QuarnEngine.dll";

namespace
{
const char kContentVersion[] = "3.3.0f4";
const char kFirstScenePath[] = "Assets/Scenes/Courtyard.scene";
const char kSecondScenePath[] = "Assets/Scenes/Garden.scene";
// Scene objects follow the managers' local IDs (1-17) with room to spare.
const int32_t kFirstSceneObjectLocalID = 100;
const int32_t kPreloadDataLocalID = 1;
const int32_t kCreditsLocalID = 2;

// What one scene's game object is: a name, a parent among the earlier ones (-1 for a root) and
// where it stands under it.
struct SceneObject
{
    const char* name;
    int parent;
    float x, y, z;
};

const SceneObject kFirstScene[kDemoFirstSceneGameObjectCount] = {
    {"Courtyard", -1, 0.0f, 0.0f, 0.0f},
    {"Fountain", 0, 0.0f, 0.0f, 0.0f},
    {"Bench", 0, 3.0f, 0.0f, 1.5f},
    {"Sun", -1, 0.0f, 40.0f, 0.0f},
};
const SceneObject kSecondScene[kDemoSecondSceneGameObjectCount] = {
    {"Garden", -1, 0.0f, 0.0f, 0.0f},
    {"Hedge", 0, -2.0f, 0.0f, 4.0f},
    {"Gate", -1, 0.0f, 0.0f, 10.0f},
};

// The objects made for writing; destroyed once the files are written, whatever happened.
class WrittenObjects
{
public:
    ~WrittenObjects()
    {
        // Looked up again: a root takes its children (and every Transform) with it.
        for (int32_t instanceID : m_GameObjects)
        {
            if (Object* gameObject = FindObjectByInstanceID(instanceID))
                DestroyGameObjectHierarchy(*static_cast<GameObject*>(gameObject));
        }
        for (auto it = m_Others.rbegin(); it != m_Others.rend(); ++it)
            DeleteObject(*it);
    }

    Object* Make(int32_t classID)
    {
        Object* object = CreateObjectOfClass(classID);
        if (object == nullptr)
            return nullptr;
        object->ResetToDefaults();
        if (classID == ClassID::GameObject)
            m_GameObjects.push_back(object->GetInstanceID());
        else if (classID != ClassID::Transform)
            m_Others.push_back(object);
        return object;
    }

private:
    std::vector<int32_t> m_GameObjects;
    std::vector<Object*> m_Others;
};

void DescribeManager(Object& manager, const DemoGameDescription& description)
{
    switch (manager.GetClassIDOfInstance())
    {
    case ClassID::PlayerSettings:
        static_cast<PlayerSettings&>(manager).SetCompanyName(description.companyName);
        static_cast<PlayerSettings&>(manager).SetProductName(description.productName);
        break;
    case ClassID::BuildSettings:
        static_cast<BuildSettings&>(manager).SetLevels({kFirstScenePath, kSecondScenePath});
        static_cast<BuildSettings&>(manager).SetVersion(kContentVersion);
        break;
    case ClassID::QualitySettings:
        static_cast<QualitySettings&>(manager).SetDefaultStandaloneQuality(description.defaultQualityLevel);
        break;
    case ClassID::MonoManager:
    {
        // The engine's assembly first, then the entry the player never loads, then the game's.
        std::vector<std::string> names = {kEngineAssemblyName, ""};
        names.insert(names.end(), description.gameAssemblyNames.begin(), description.gameAssemblyNames.end());
        static_cast<MonoManager&>(manager).SetAssemblyNames(names);
        break;
    }
    default:
        break;
    }
}

bool AddManagers(SerializedFileWriter& file, WrittenObjects& objects, const DemoGameDescription& description)
{
    for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
    {
        const int32_t classID = GetGameManagerClassID(slot);
        const ClassRTTI* rtti = LookupClassRTTI(classID);
        // Managers of subsystems this build lacks are left out; the player skips their slots.
        if (rtti == nullptr || rtti->factory == nullptr)
            continue;
        Object* manager = objects.Make(classID);
        if (manager == nullptr)
        {
            ErrorString("Cannot create the global manager of slot " + std::to_string(slot));
            return false;
        }
        DescribeManager(*manager, description);
        if (!file.AddObject(*manager, slot + 1))
            return false;
    }
    return true;
}

// Adds each game object and then its Transform under consecutive local IDs from firstLocalID.
bool AddScene(SerializedFileWriter& file, WrittenObjects& objects, const SceneObject* scene, int count,
              int32_t firstLocalID)
{
    std::vector<Transform*> transforms;
    int32_t localID = firstLocalID;
    for (int index = 0; index < count; ++index)
    {
        GameObject* gameObject = static_cast<GameObject*>(objects.Make(ClassID::GameObject));
        Transform* transform = static_cast<Transform*>(objects.Make(ClassID::Transform));
        if (gameObject == nullptr || transform == nullptr)
        {
            // A Transform that found no game object is not owned by anything: delete it here.
            if (transform != nullptr)
                DeleteObject(transform);
            ErrorString("Cannot create the demo game's scene objects");
            return false;
        }
        gameObject->SetName(scene[index].name);
        gameObject->AddComponentInternal(transform);
        if (scene[index].parent >= 0)
            transform->SetParent(transforms[scene[index].parent], false);
        transform->SetLocalPosition(Vector3f(scene[index].x, scene[index].y, scene[index].z));
        transforms.push_back(transform);
        if (!file.AddObject(*gameObject, localID++) || !file.AddObject(*transform, localID++))
            return false;
    }
    return true;
}

bool AddSceneAssets(SerializedFileWriter& file, WrittenObjects& objects, bool withCredits,
                    const DemoGameDescription& description)
{
    PreloadData* preload = static_cast<PreloadData*>(objects.Make(ClassID::PreloadData));
    if (preload == nullptr)
        return false;
    std::vector<int32_t> assets;
    if (withCredits)
    {
        TextAsset* credits = static_cast<TextAsset*>(objects.Make(ClassID::TextAsset));
        if (credits == nullptr)
            return false;
        credits->SetName("Credits");
        credits->SetScript(description.productName + " by " + description.companyName + "\n");
        assets.push_back(credits->GetInstanceID());
        if (!file.AddObject(*credits, kCreditsLocalID))
            return false;
    }
    preload->SetAssets(assets);
    return file.AddObject(*preload, kPreloadDataLocalID);
}

bool CopyIntoFolder(const std::string& source, const std::string& folder, const std::string& name)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error)
        std::filesystem::copy_file(source, JoinPaths(folder, name), std::filesystem::copy_options::overwrite_existing,
                                   error);
    if (error)
    {
        ErrorString("Cannot copy " + source + " into " + folder + ": " + error.message());
        return false;
    }
    return true;
}

// The runtime library and the assemblies, where the player looks for them.
bool CopyScriptingRuntime(const std::string& dataFolder, const DemoGameDescription& description)
{
    if (!description.runtimeLibraryFile.empty() &&
        !CopyIntoFolder(description.runtimeLibraryFile, JoinPaths(dataFolder, "Mono"), "mono.so"))
        return false;
    const std::string managedFolder = JoinPaths(dataFolder, "Managed");
    for (const std::string& assembly : description.managedAssemblyFiles)
    {
        const std::string name = GetLastPathComponent(assembly);
        if (!CopyIntoFolder(assembly, managedFolder, name))
            return false;
        // Without them scripts still run; their stack traces just lack file and line.
        std::error_code error;
        if (std::filesystem::is_regular_file(assembly + ".mdb", error) &&
            !CopyIntoFolder(assembly + ".mdb", managedFolder, name + ".mdb"))
            return false;
    }
    return true;
}
} // namespace

bool StartEngineForWriting()
{
    SetCurrentThreadAsMainThread();
    // Before the engine registers its classes: the MonoManager is then a class of its own with
    // its own transfer, as the player reads it.
    const bool provided = ProvideScriptingRuntimeClasses();
    return InitializeEngine() && InitializeEngineGraphics() && provided;
}

bool WriteDemoGame(const std::string& dataFolder, const DemoGameDescription& description)
{
    WrittenObjects objects;
    DataFolderWriter writer;
    if (description.writeMainData)
    {
        SerializedFileWriter& mainData = writer.AddFile(kMainDataFileName);
        if (!AddManagers(mainData, objects, description) ||
            !AddScene(mainData, objects, kFirstScene, kDemoFirstSceneGameObjectCount, kFirstSceneObjectLocalID))
            return false;
    }
    if (!AddSceneAssets(writer.AddFile(GetSharedAssetsFileName(0)), objects, true, description) ||
        !AddScene(writer.AddFile(GetLevelFileName(0)), objects, kSecondScene, kDemoSecondSceneGameObjectCount,
                  kFirstSceneObjectLocalID) ||
        !AddSceneAssets(writer.AddFile(GetSharedAssetsFileName(1)), objects, false, description))
        return false;
    return writer.Write(dataFolder) && CopyScriptingRuntime(dataFolder, description);
}
