/*
 * Implements the fixtures and recorders that the settings tests share. One fixture registers the
 * engine's full class list and installs a preference store and a recording screen; the other
 * registers a handful of asset classes and hooks that create "stored" objects when their ID is
 * first asked for. The call log and the tables of stored and loaded objects are static and outlive
 * a test, so each set-up clears the ones it uses. The tear-downs delete the objects and take the
 * installed hooks out again.
 */
#include "Tests/Misc/SettingsTestSupport.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Misc/PersistentInstanceIDQuery.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Misc/SettingsManagerClasses.h"
#include "Runtime/Misc/TextureQualityHooks.h"
#include "Runtime/Utilities/MainThread.h"

namespace settingstest
{
QUARN_IMPLEMENT_OBJECT_CLASS(Shader)
QUARN_IMPLEMENT_OBJECT_CLASS(Texture2D)
QUARN_IMPLEMENT_OBJECT_CLASS(Material)
QUARN_IMPLEMENT_OBJECT_CLASS(Font)
QUARN_IMPLEMENT_OBJECT_CLASS(Light)

std::vector<std::string>& CallLog::Calls()
{
    // Built on first use and kept for the whole run, because the texture hooks are plain functions
    // and have no fixture to write to.
    static std::vector<std::string> s_Calls;
    return s_Calls;
}

// Reports success but leaves the members as the test set them. The parameters width and height
// hide the members of the same name, so the text holds the size that was requested, not the
// screen's own.
bool RecordingScreen::SetResolution(int width, int height, bool fullScreenMode, int refreshRate)
{
    CallLog::Calls().push_back("SetResolution " + std::to_string(width) + "x" + std::to_string(height) +
                               (fullScreenMode ? " full " : " windowed ") + std::to_string(refreshRate));
    return true;
}

namespace
{
void RecordAnisotropicFilteringMode(int mode)
{
    CallLog::Calls().push_back("SetAnisotropicFilteringMode " + std::to_string(mode));
}

void RecordMasterTextureLimit(int limit)
{
    CallLog::Calls().push_back("SetMasterTextureLimit " + std::to_string(limit));
}

// Instance ID -> class of the objects "in files".
std::map<int32_t, int32_t>& StoredObjects()
{
    static std::map<int32_t, int32_t> s_Stored;
    return s_Stored;
}

std::vector<int32_t>& LoadedObjects()
{
    static std::vector<int32_t> s_Loaded;
    return s_Loaded;
}

// Creates the object of a stored ID with the class noted for it and gives it that same ID. An
// unknown ID gives null. An ID that was created is remembered, because such objects are not in the
// fixture's own list and tear-down must delete them too.
Object* ReadStoredObject(int32_t instanceID)
{
    std::map<int32_t, int32_t>::const_iterator stored = StoredObjects().find(instanceID);
    if (stored == StoredObjects().end())
        return nullptr;
    Object* object = CreateObjectOfClass(stored->second, instanceID);
    if (object != nullptr)
        LoadedObjects().push_back(instanceID);
    return object;
}

// Answers from the table alone and does not create the object, so asking leaves it unloaded.
bool IsStored(int32_t instanceID)
{
    return StoredObjects().count(instanceID) != 0;
}

// Knows just the built-in resources path and answers 0, the ID of no object, for other paths.
int32_t NameDefaultResource(const std::string& path, int32_t localID)
{
    return path == kBuiltinResourcesPath ? DefaultResourceInstanceID(localID) : 0;
}

const PersistentManagerHooks kStoredObjectHooks = {&ReadStoredObject, nullptr, &IsStored, nullptr};
} // namespace

void SettingsManagerTest::SetUp()
{
    SetCurrentThreadAsMainThread();
    SetPersistentManagerHooks(nullptr);
    ResetClassRegistryForTests();
    // The settings classes have to be provided before the engine's list is registered, and the
    // registry is built last, from what has been registered by then. If providing them fails, the
    // set-up stops here.
    ASSERT_TRUE(ProvideSettingsManagerClasses());
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    PlayerPrefs::SetStore(&m_Prefs);
    SetScreenManager(&m_Screen);
    SetTextureQualityHooks(nullptr);
    CallLog::Calls().clear();
}

void SettingsManagerTest::TearDown()
{
    // Objects are looked up by ID instead of being kept as pointers, since a test may have deleted
    // a manager itself; the lookup then finds nothing instead of using a dangling pointer.
    for (int32_t instanceID : m_Created)
        DeleteObject(FindObjectByInstanceID(instanceID));
    // The store and the screen are members of the fixture and are about to be destroyed, so the
    // globals must let go of them now.
    PlayerPrefs::SetStore(nullptr);
    SetScreenManager(nullptr);
    SetTextureQualityHooks(nullptr);
}

void SettingsManagerTest::InstallTextureHooks()
{
    const TextureQualityHooks hooks = {&RecordAnisotropicFilteringMode, &RecordMasterTextureLimit};
    SetTextureQualityHooks(&hooks);
}

int32_t DefaultResourceInstanceID(int32_t localID)
{
    // Gives each local ID its own even number well above the small IDs: local ID 7 becomes 100000
    // + 2 * 7 = 100014.
    return 100000 + 2 * localID;
}

void AssetTest::SetUp()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    // Each class is registered by hand in place of the engine's full list, which keeps the
    // registry small. All of it must happen after the reset and before BuildClassRegistry.
    Object::RegisterClassLifecycleCallbacks(ClassID::GameObject, &GameObject::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(ClassID::Component, &Component::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(ClassID::ResourceManager, &ResourceManager::RegisterClass, nullptr,
                                            nullptr);
    Object::RegisterClassLifecycleCallbacks(ClassID::Shader, &Shader::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(ClassID::Texture2D, &Texture2D::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(ClassID::Material, &Material::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(ClassID::Font, &Font::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(ClassID::Light, &Light::RegisterClass, nullptr, nullptr);
    Object::BuildClassRegistry();

    // Emptied before the hooks go in, so that IDs left over from an earlier test can be neither
    // loaded nor deleted again.
    StoredObjects().clear();
    LoadedObjects().clear();
    SetPersistentManagerHooks(&kStoredObjectHooks);
    SetPersistentInstanceIDQuery(&NameDefaultResource);
}

void AssetTest::TearDown()
{
    for (int32_t instanceID : m_Created)
        DeleteObject(FindObjectByInstanceID(instanceID));
    // Covers objects that were loaded on demand during the test; the loop above knows only those
    // made by Create.
    for (int32_t instanceID : LoadedObjects())
        DeleteObject(FindObjectByInstanceID(instanceID));
    SetPersistentManagerHooks(nullptr);
    SetPersistentInstanceIDQuery(nullptr);
}

void AssetTest::StoreInFile(int32_t instanceID, int32_t classID)
{
    // Storing the same ID twice keeps the later class. Nothing is created until a load asks for
    // the ID.
    StoredObjects()[instanceID] = classID;
}

Object* AssetTest::Create(int32_t classID)
{
    Object* object = CreateObjectOfClass(classID);
    // An EXPECT, because GoogleTest's ASSERT macros need a function returning void. The check
    // below keeps a failed creation out of the list.
    EXPECT_NE(nullptr, object);
    if (object != nullptr)
        m_Created.push_back(object->GetInstanceID());
    return object;
}

// Makes the GameObject through Create, so it is deleted at tear-down. The component is not
// recorded here; callers pass one that they made with Create themselves.
GameObject* AssetTest::CreatePrefab(Component* component)
{
    GameObject* prefab = static_cast<GameObject*>(Create(ClassID::GameObject));
    prefab->AddComponentInternal(component);
    return prefab;
}
} // namespace settingstest
