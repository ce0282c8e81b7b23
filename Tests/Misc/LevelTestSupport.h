#pragma once

// Shared by the level-loading tests and the end-to-end level-load test.
//
// The registry is the player's class list with the player's own classes provided, plus stand-ins
// for the rows of later subsystems that a level load meets, under those rows' IDs, names and bases:
// the level managers Scene, RenderSettings, HaloManager and LightmapSettings (with its list of
// lightmaps), Renderer (with its lightmap index byte) and MeshRenderer, a PhysicsManager that
// records what level loading asks of it, and MonoScript (the terrain's script is one). LevelProbe,
// a component of the tests' own, records its wake-ups and the level-loaded message. Every class
// serializes, so levels built of them are written with the project's writer and read back by the
// real persistent manager.
//
// The services of the later subsystems (culling, render textures, the device, the scripting heap,
// lightmaps, particles, pending renderers, the text-mesh cache, texture quality, the input device)
// are fakes that record, in order, what they were asked into Trace().

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Tests/TestSupport/LogCapture.h"

class DataFolderWriter;
class PersistentManager;
class SerializedFileWriter;
class Transform;

namespace leveltest
{
// What ran, in order, as text.
std::vector<std::string>& Trace();
// The position of the first entry equal to `entry`, or -1.
int TraceIndexOf(const std::string& entry);

// The instance ID of `object`, 0 for none.
inline int32_t IDOf(const Object* object)
{
    return object != nullptr ? object->GetInstanceID() : 0;
}

// ---- Stand-ins for rows of the engine class list ----

// A level manager that records "<class name>.awake:<mode>".
class RecordingLevelManager : public LevelGameManager
{
public:
    RecordingLevelManager(ObjectAllocator& allocator, ObjectCreationMode mode) : LevelGameManager(allocator, mode) {}
    void AwakeAfterLoad(int mode) override;
};

#define LEVELTEST_LEVEL_MANAGER(className)                                                                   \
    class className : public RecordingLevelManager                                                        \
    {                                                                                                     \
        QUARN_DECLARE_OBJECT_CLASS_WITH_ID(className, LevelGameManager, ClassID::className)                \
    public:                                                                                               \
        className(ObjectAllocator& allocator, ObjectCreationMode mode) : RecordingLevelManager(allocator, mode) {} \
    };

LEVELTEST_LEVEL_MANAGER(Scene)
LEVELTEST_LEVEL_MANAGER(RenderSettings)
LEVELTEST_LEVEL_MANAGER(HaloManager)
#undef LEVELTEST_LEVEL_MANAGER

// Each lightmap stands for one LightmapData (two textures in the real class).
class LightmapSettings : public RecordingLevelManager
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(LightmapSettings, LevelGameManager, ClassID::LightmapSettings)
    QUARN_DECLARE_TRANSFER()
public:
    LightmapSettings(ObjectAllocator& allocator, ObjectCreationMode mode) : RecordingLevelManager(allocator, mode) {}

    std::vector<int32_t> m_Lightmaps;
};

class Renderer : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(Renderer, Component, ClassID::Renderer)
    QUARN_DECLARE_TRANSFER()
public:
    Renderer(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}

    // 255 none, 254 reserved.
    uint8_t m_LightmapIndex = 255;
};

class MeshRenderer : public Renderer
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(MeshRenderer, Renderer, ClassID::MeshRenderer)
public:
    MeshRenderer(ObjectAllocator& allocator, ObjectCreationMode mode) : Renderer(allocator, mode) {}
};

// Records "PhysicsManager.ResetForNewLevel" and "PhysicsManager.awake:<mode>".
class PhysicsManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(PhysicsManager, GlobalGameManager, ClassID::PhysicsManager)
public:
    PhysicsManager(ObjectAllocator& allocator, ObjectCreationMode mode) : GlobalGameManager(allocator, mode) {}
    void ResetForNewLevel() override;
    void AwakeAfterLoad(int mode) override;
};

class MonoScript : public TextAsset
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(MonoScript, TextAsset, ClassID::MonoScript)
public:
    MonoScript(ObjectAllocator& allocator, ObjectCreationMode mode) : TextAsset(allocator, mode) {}
};

// The stand-in rows, for the check against the engine list.
std::vector<int32_t> GetStandInClassIDs();

// ---- A component of the tests' own ----

// Records "<label>.awake:<mode>" and "<label>.OnLevelWasLoaded:<level index>". Its asset reference
// keeps an asset in use, as a script's field would.
class LevelProbe : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(LevelProbe, Component, 171)
    QUARN_DECLARE_TRANSFER()
public:
    LevelProbe(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    void AwakeAfterLoad(int mode) override;

    // Registers the handler of "OnLevelWasLoaded".
    static void InitializeClass();

    std::string m_Label;
    PPtr<Object> m_Asset;
};

// ---- Registry and services ----

// Empties the registry, provides the player's own classes, registers the engine list, the
// stand-ins, LevelProbe and whatever registerMore registers, builds the registry, numbers the
// messages, runs the class initialisers and builds the message tables. A script behaviour class
// registered by registerMore (class 114) gets a handler of "ShiftLightmapIndex" that records
// "ShiftLightmapIndex:<instance ID>:<shift>".
void BuildLevelTestEngine(RegisterClassFunction registerMore = nullptr);

// Installs the recording services; UninstallFakeLevelServices puts every table back to empty.
void InstallFakeLevelServices();
void UninstallFakeLevelServices();

// ---- The fixture ----

class LevelTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The classes registerMore registers join the engine (BuildLevelTestEngine).
    virtual RegisterClassFunction GetMoreClasses() { return nullptr; }

    // A persistent manager over the data folder, as the player has one; the previous one goes.
    void StartPersistentManager();
    PersistentManager& GetManager() { return *m_Manager; }
    bool IsFileOpen(const std::string& path);

    // What the global-manager load leaves: every global slot this build can fill holds a manager
    // with default values (the PhysicsManager stand-in among them), as made for a "mainData"
    // without them. Returns nothing; the managers are in their slots.
    void CreateGlobalManagers();

    // Made through the class registry, reset to defaults; destroyed at tear-down with everything.
    template <class T>
    T& Make()
    {
        return *static_cast<T*>(MakeObject(T::kClassID));
    }
    Object* MakeObject(int32_t classID);
    // An active game object with a Transform (under the parent's when given) and a LevelProbe
    // labelled with its name when `withProbe`.
    GameObject& MakeGameObject(const std::string& name, GameObject* parent = nullptr, bool withProbe = true);

    // Objects made only to be written: WriteDataFolder writes the folder and deletes them.
    template <class T>
    T& MakeForFile()
    {
        T& object = Make<T>();
        m_ForFiles.push_back(object.GetInstanceID());
        return object;
    }
    GameObject& MakeGameObjectForFile(const std::string& name, GameObject* parent = nullptr, bool withProbe = true);
    void WriteDataFolder(DataFolderWriter& writer);
    // Adds the game object under firstLocalID and its components after it, in list order.
    static void AddHierarchy(SerializedFileWriter& file, GameObject& gameObject, int32_t firstLocalID);

    // Reads the listed objects of a level file the way the loading thread does: numbered as one
    // block after every ID given out before, and left in the thread-loaded list. Their instance
    // IDs in list order; empty when the file cannot be opened.
    std::vector<int32_t> ReadLevelAsLoadingThread(const std::string& path, const std::vector<int32_t>& localIDs);

    // The game object of that name in memory, or null.
    static GameObject* FindGameObject(const std::string& name);
    static LevelProbe* FindProbe(const std::string& label);

    LogCapture m_Log;
    MemoryPlayerPrefsStore m_Prefs;
    std::string m_Root;
    std::string m_DataFolder;
    std::unique_ptr<PersistentManager> m_Manager;

private:
    std::vector<int32_t> m_ForFiles;
};
} // namespace leveltest
