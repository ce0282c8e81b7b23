#include "Runtime/Misc/Player.h"

#include <set>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageArgument.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Plain values with constant initialisers: nothing here runs before main.
int s_PauseState = kPlayerRunning;
int s_TargetFrameRate = -1;
int s_LoadedLevel = -1;
bool s_FocusGateComputed = false;
bool s_FocusGate = false;
bool s_BatchMode = false;

// The flag-word value that keeps an object through the teardown of a level (hide flag 4).
const uint32_t kKeepOnLevelChangeFlagValue = static_cast<uint32_t>(kHideFlagKeepOnLevelChange)
                                             << kObjectHideFlagsShift;

// The content version up to which scripts never receive "OnApplicationFocus": older content did
// not expect it.
const char* const kLastVersionWithoutFocusMessage = "2.6.1f3";

// Instance IDs of the DontDestroyOnLoad objects, built on first use.
std::set<int32_t>& KeepSet()
{
    static std::set<int32_t> s_KeepSet;
    return s_KeepSet;
}

enum
{
    kPhysicsRandomSeed = 1,
    kFirstParticleRandomSeed = 2,
};

struct RandomGenerators
{
    RandomGenerators() { Reset(); }
    void Reset()
    {
        physics.SetSeed(kPhysicsRandomSeed);
        for (int i = 0; i < kParticleRandomGeneratorCount; ++i)
            particles[i].SetSeed(static_cast<uint32_t>(kFirstParticleRandomSeed + i));
    }

    XorshiftRandom physics;
    XorshiftRandom particles[kParticleRandomGeneratorCount];
};

// Seeded when first used.
RandomGenerators& GetRandomGenerators()
{
    static RandomGenerators s_Generators;
    return s_Generators;
}

bool HasKeepOnLevelChangeValue(const Object& object)
{
    return (object.GetFlagWord() & kKeepOnLevelChangeFlagValue) != 0;
}

// Only this object's own flag word: GameObject::SetHideFlags would also overwrite the hide flags
// of its components, which are survivors in their own right and keep their own marks.
void SetKeepOnLevelChangeValue(Object& object, bool keep)
{
    const int hideFlags = object.GetHideFlags();
    object.Object::SetHideFlags(keep ? hideFlags | kHideFlagKeepOnLevelChange
                                     : hideFlags & ~kHideFlagKeepOnLevelChange);
}

// Everything a pause-state change does once it is accepted.
void ApplyPlayerPause(int state)
{
    const int previous = s_PauseState;

    LevelLoadServices& levelServices = GetLevelLoadServices();
    if (levelServices.setAudioPauseState != nullptr)
        levelServices.setAudioPauseState(state);

    // Time spent paused must not become one huge step.
    if (TimeManager* timeManager = GetTimeManager())
        timeManager->SetFirstFrameAfterPause();

    if (state == kPlayerPaused)
    {
        PlayerLoopServices& loopServices = GetPlayerLoopServices();
        if (loopServices.setAllowCursorHide != nullptr)
            loopServices.setAllowCursorHide(false);
        if (levelServices.setAllowCursorLock != nullptr)
            levelServices.setAllowCursorLock(false);
    }
    else if (state == kPlayerRunning)
    {
        // Keys released while the window was inactive never reported their release.
        ResetAllInput();
    }

    s_PauseState = state;

    // Scripts hear of a pause only once the frame step has made it real (state 2), and of the
    // resume only after such a pause: a deactivation undone before the next frame (0, 1, 0) never
    // paused the game, so it tells them nothing.
    if (state == kPlayerPaused || (state == kPlayerRunning && previous == kPlayerPaused))
        SendMessageToAllActiveGameObjects(kApplicationPause, MessageArgument::Bool(state == kPlayerPaused));
}
} // namespace

// ---- Pause, background running, frame rate ----

int GetPlayerPause()
{
    return s_PauseState;
}

void SetPlayerPause(int state)
{
    if (state == s_PauseState || (s_PauseState == kPlayerPaused && state == kPlayerPausing))
        return;
    if (GetBuildSettings() == nullptr)
        return;
    ApplyPlayerPause(state);
}

void SetPlayerPauseWithoutEffects(int state)
{
    s_PauseState = state;
}

bool GetRunInBackground()
{
    const PlayerSettings* settings = GetPlayerSettings();
    return settings != nullptr && settings->GetRunInBackground();
}

void SetRunInBackground(bool run)
{
    PlayerSettings* settings = GetPlayerSettings();
    if (settings == nullptr || settings->GetRunInBackground() == run)
        return;
    settings->SetRunInBackground(run);
    if (run && s_PauseState != kPlayerRunning)
        SetPlayerPause(kPlayerRunning);
}

bool IsBatchMode()
{
    return s_BatchMode;
}

void SetBatchMode(bool batchMode)
{
    s_BatchMode = batchMode;
}

int GetTargetFrameRate()
{
    return s_TargetFrameRate;
}

void SetTargetFrameRate(int frameRate)
{
    s_TargetFrameRate = frameRate;
}

// ---- Focus ----

void SendApplicationFocus(bool focus)
{
    const BuildSettings* buildSettings = GetBuildSettings();
    if (buildSettings == nullptr)
        return;
    if (!s_FocusGateComputed)
    {
        s_FocusGate = buildSettings->GetNumericVersion() > GetNumericVersion(kLastVersionWithoutFocusMessage);
        s_FocusGateComputed = true;
    }
    if (s_FocusGate)
        SendMessageToAllActiveGameObjects(kApplicationFocus, MessageArgument::Bool(focus));
    // A player that loses the focus may be closed without a word: its preferences go to disk now.
    if (!focus)
        PlayerPrefs::Save();
}

void SendInitialPauseAndFocus()
{
    SendMessageToAllActiveGameObjects(kApplicationPause, MessageArgument::Bool(s_PauseState == kPlayerPaused));
    const LevelLoadServices& services = GetLevelLoadServices();
    SendApplicationFocus(services.hasFocus != nullptr ? services.hasFocus() : true);
}

// ---- Levels ----

int GetLevelCount()
{
    const BuildSettings* buildSettings = GetBuildSettings();
    return buildSettings != nullptr ? buildSettings->GetLevelCount() : 0;
}

int GetLoadedLevel()
{
    return s_LoadedLevel;
}

std::string GetLoadedLevelName()
{
    const BuildSettings* buildSettings = GetBuildSettings();
    return buildSettings != nullptr ? buildSettings->GetLevelName(s_LoadedLevel) : std::string();
}

bool IsLoadingLevel()
{
    PreloadManager& preloadManager = GetPreloadManager();
    // The loading thread holds the integration lock while it performs an operation, and the
    // operation stays its current one until its main-thread step has run.
    if (preloadManager.IsIntegrationLockedByOtherThread())
        return true;
    return preloadManager.IsLoading();
}

bool IsStreamedLevelAvailable(const std::string& name)
{
    PersistentManager* persistentManager = GetPersistentManager();
    return persistentManager != nullptr && persistentManager->IsMemoryOrExternalStream("BuildPlayer-" + name);
}

bool ResolveLevel(const std::string& name, int index, std::string& levelPath, std::string& assetsPath,
                  int& levelIndex)
{
    levelPath.clear();
    assetsPath.clear();
    levelIndex = -1;

    const BuildSettings* buildSettings = GetBuildSettings();
    if (index == -1)
    {
        // A downloaded level stands outside the build's level list.
        if (IsStreamedLevelAvailable(name))
        {
            levelPath = "BuildPlayer-" + name;
            assetsPath = "BuildPlayer-" + name + ".sharedAssets";
            return true;
        }
        index = buildSettings != nullptr ? buildSettings->GetLevelIndexByName(name) : -1;
    }

    const std::string fileName = buildSettings != nullptr ? buildSettings->GetLevelPathName(index) : std::string();
    if (fileName.empty() || !FileExists(fileName))
    {
        ErrorString(FormatString("Level '%s' (%d) couldn't be loaded because it has not been added to the build "
                                 "settings.\nTo add a level to the build settings use the menu File->Build Settings...",
                                 name.c_str(), index));
        return false;
    }

    levelPath = fileName;
    levelIndex = index;
    assetsPath = FormatString("sharedassets%d.assets", index);
    return true;
}

void DontDestroyOnLoad(Object* object)
{
    KeepSet().insert(object != nullptr ? object->GetInstanceID() : 0);
}

void DontDestroyOnLoadIfPlaying(Object* object)
{
    if (object != nullptr && IsPlayModeActive())
        DontDestroyOnLoad(object);
}

void PlayerLoadLevel(int levelIndex, const std::string& levelPath, const std::vector<int32_t>& loadedManagerIDs)
{
    // The kept objects and everything they own: components, and through the Transforms the
    // children with theirs.
    std::set<int32_t> survivors;
    for (int32_t instanceID : KeepSet())
    {
        if (instanceID == 0)
            continue;
        if (Object* object = FindOrLoadObject(instanceID))
            CollectReferencedObjects(*object, survivors);
    }

    // Mark them for the teardown. Only marks set here are cleared afterwards: an object that
    // already carried the value (a script gave it the hide flag) keeps it. Kept game objects are
    // deactivated while the old level goes, so nothing of theirs runs against a half-destroyed
    // world.
    std::vector<int32_t> marked;
    std::vector<int32_t> reactivate;
    for (int32_t instanceID : survivors)
    {
        Object* object = FindObjectByInstanceID(instanceID);
        if (object == nullptr)
            continue;
        if (!HasKeepOnLevelChangeValue(*object))
        {
            SetKeepOnLevelChangeValue(*object, true);
            marked.push_back(instanceID);
        }
        GameObject* gameObject = DynamicObjectCast<GameObject>(object);
        if (gameObject != nullptr && gameObject->IsActive())
        {
            reactivate.push_back(instanceID);
            gameObject->Deactivate(kWillUnloadLevelDeactivate);
        }
    }

    const LevelLoadServices& services = GetLevelLoadServices();
    if (services.pauseAllVideoTextures != nullptr)
        services.pauseAllVideoTextures();

    DestroyWorldForNewLevel();

    for (int32_t instanceID : marked)
    {
        if (Object* object = FindObjectByInstanceID(instanceID))
            SetKeepOnLevelChangeValue(*object, false);
    }

    s_LoadedLevel = levelIndex;

    FinishLevelLoad(levelPath, loadedManagerIDs);

    for (int32_t instanceID : reactivate)
    {
        GameObject* gameObject = DynamicObjectCast<GameObject>(FindObjectByInstanceID(instanceID));
        if (gameObject != nullptr && !gameObject->IsActive())
            gameObject->Activate();
    }

    SendMessageToAllActiveGameObjects(kLevelWasLoaded, MessageArgument::Int(levelIndex));

    ResetRandomGenerators();

    if (TimeManager* timeManager = GetTimeManager())
        timeManager->SetLevelLoadTime();
}

void ResetPlayerLevelState()
{
    s_LoadedLevel = -1;
    KeepSet().clear();
}

void SetLoadedLevel(int levelIndex)
{
    s_LoadedLevel = levelIndex;
}

void ResetApplicationStateForTests()
{
    ResetPlayerLevelState();
    s_PauseState = kPlayerRunning;
    s_TargetFrameRate = -1;
    s_FocusGateComputed = false;
    s_FocusGate = false;
    ResetRandomGenerators();
}

// ---- Random generators ----

XorshiftRandom& GetPhysicsRandomGenerator()
{
    return GetRandomGenerators().physics;
}

XorshiftRandom& GetParticleRandomGenerator(int index)
{
    return GetRandomGenerators().particles[index];
}

void ResetRandomGenerators()
{
    GetRandomGenerators().Reset();
}

float SmoothStep(float from, float to, float t)
{
    if (t < 0.0f)
        t = 0.0f;
    else if (t > 1.0f)
        t = 1.0f;
    const float s = t * (3.0f * t) - t * (t * (2.0f * t));
    return (1.0f - s) * from + s * to;
}
