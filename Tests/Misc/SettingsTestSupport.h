#pragma once

// Shared by the settings-manager tests.
//
// SettingsManagerTest: the engine's class list with the settings managers provided, as the
// player registers it, plus a fresh preference store, a screen that records requests and
// texture hooks that record what is applied. Managers are made through the class factory and
// put in their manager-table slots the way loading puts them.
//
// AssetTest: a small registry of asset classes (named like the engine's, so class names resolve
// to the engine's IDs) and a stand-in for the persistent manager that loads "stored" objects on
// demand and names the default resources file's objects.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Tests/TestSupport/LogCapture.h"

namespace settingstest
{
// Records every call the settings make, as text, in order.
struct CallLog
{
    static std::vector<std::string>& Calls();
};

// Requests wait for ApplyPendingChanges, which records the switch it makes.
class RecordingScreen : public ScreenManager
{
public:
    // A windowed screen answers the desktop's mode as its current resolution, not the window's.
    ScreenResolution resolution = {1280, 720, 60, 0};
    int width = 1280;
    int height = 720;
    bool fullScreen = true;

    ScreenResolution GetCurrentResolution() const override { return resolution; }
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }
    bool IsFullScreen() const override { return fullScreen; }
    bool SetResolution(int width, int height, bool fullScreenMode, int refreshRate) override;
};

class SettingsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Created through the factory and placed in the manager's slot.
    template <class T>
    T& CreateManager(int slot)
    {
        T* manager = static_cast<T*>(CreateObjectOfClass(T::kClassID));
        EXPECT_NE(nullptr, manager);
        m_Created.push_back(manager->GetInstanceID());
        GetGameManagerTable().managers[slot] = manager;
        return *manager;
    }
    void InstallTextureHooks();

    LogCapture m_Log;
    MemoryPlayerPrefsStore m_Prefs;
    RecordingScreen m_Screen;

private:
    std::vector<int32_t> m_Created;
};

// ---- Asset classes and the persistent-manager stand-in ----

#define SETTINGSTEST_ASSET_CLASS(name, base)                                                          \
    class name : public base                                                                         \
    {                                                                                                \
        QUARN_DECLARE_OBJECT_CLASS_WITH_ID(name, base, ClassID::name)                                \
    public:                                                                                          \
        name(ObjectAllocator& allocator, ObjectCreationMode mode) : base(allocator, mode) {}         \
    };

SETTINGSTEST_ASSET_CLASS(Shader, NamedObject)
SETTINGSTEST_ASSET_CLASS(Texture2D, NamedObject)
SETTINGSTEST_ASSET_CLASS(Material, NamedObject)
SETTINGSTEST_ASSET_CLASS(Font, NamedObject)
SETTINGSTEST_ASSET_CLASS(Light, Component)
#undef SETTINGSTEST_ASSET_CLASS

// The instance ID the stand-in gives a default-resources object.
int32_t DefaultResourceInstanceID(int32_t localID);

class AssetTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // An object that exists only "in a file" until something loads it.
    static void StoreInFile(int32_t instanceID, int32_t classID);
    // Default-resources objects: the local ID's object is stored with that class.
    static void StoreDefaultResource(int32_t localID, int32_t classID)
    {
        StoreInFile(DefaultResourceInstanceID(localID), classID);
    }
    // Made now, deleted at tear-down.
    Object* Create(int32_t classID);
    GameObject* CreatePrefab(Component* component);

    LogCapture m_Log;

private:
    std::vector<int32_t> m_Created;
};
} // namespace settingstest
