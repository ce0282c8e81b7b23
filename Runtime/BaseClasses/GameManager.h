#pragma once

// Engine-wide services are game managers. Global managers (GlobalGameManager) live for the whole
// run and are loaded from the main data file; level managers (LevelGameManager) belong to a scene
// and are replaced with each level. Each has a fixed slot of the manager table, through which
// the engine reaches it (GetGameManager). GameManager also declares the player-loop hooks the
// frame calls on the managers that need them.
//
// Main thread only: the table is written during start-up, level loads and shut-down.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class Ray;

class GameManager : public Object
{
    QUARN_DECLARE_OBJECT_CLASS(GameManager, Object)
    QUARN_DECLARE_TRANSFER()
public:
    GameManager(ObjectAllocator& allocator, ObjectCreationMode mode) : Object(allocator, mode) {}
    // Empties every manager-table slot that holds this manager.
    ~GameManager() override;

    // Once a frame after script Update (character controllers).
    virtual void UpdateAfterBehaviours() {}
    // On the first fixed step of a frame.
    virtual void ResetInterpolation() {}
    // Once a frame before rendering (cloth).
    virtual void UpdateBeforeRender() {}
    // Once per fixed step (physics simulation and its reports).
    virtual void FixedStep() {}
    // After the fixed-step loop (rigid-body interpolation).
    virtual void Interpolate() {}
    // When the old level is destroyed.
    virtual void ResetForNewLevel() {}
    // Whether the ray hits anything within the distance on the layers of the mask.
    virtual bool RaycastAny(const Ray& ray, float distance, int layerMask) { return false; }
    // When the time scale is zero.
    virtual void ZeroTimeStep() {}
    // Disconnect and return to defaults.
    virtual void NetworkShutdown() {}
    // Once a frame.
    virtual void NetworkUpdate() {}
};

class LevelGameManager : public GameManager
{
    QUARN_DECLARE_OBJECT_CLASS(LevelGameManager, GameManager)
    QUARN_DECLARE_TRANSFER()
public:
    LevelGameManager(ObjectAllocator& allocator, ObjectCreationMode mode) : GameManager(allocator, mode) {}
    // The manager's class name.
    const char* GetName() const override { return GetClassName(); }
};

class GlobalGameManager : public GameManager
{
    QUARN_DECLARE_OBJECT_CLASS(GlobalGameManager, GameManager)
    QUARN_DECLARE_TRANSFER()
public:
    GlobalGameManager(ObjectAllocator& allocator, ObjectCreationMode mode) : GameManager(allocator, mode) {}
    // The manager's class name.
    const char* GetName() const override { return GetClassName(); }
};

// The fixed slot of each manager.
enum GameManagerIndex
{
    kPlayerSettingsSlot = 0,
    kInputManagerSlot = 1,
    kTagManagerSlot = 2,
    kAudioManagerSlot = 3,
    kScriptMapperSlot = 4,
    kMonoManagerSlot = 5,
    kRenderManagerSlot = 6,
    kTimeManagerSlot = 7,
    kAnimationManagerSlot = 8,
    kDelayedCallManagerSlot = 9,
    kPhysicsManagerSlot = 10,
    kBuildSettingsSlot = 11,
    kNotificationManagerSlot = 12,
    kQualitySettingsSlot = 13,
    kResourceManagerSlot = 14,
    kNetworkManagerSlot = 15,
    kMasterServerInterfaceSlot = 16,
    kGlobalManagerSlotCount = 17,
    kSceneSlot = 17,
    kRenderSettingsSlot = 18,
    kHaloManagerSlot = 19,
    kLightmapSettingsSlot = 20,
    kGameManagerSlotCount = 21,
};

// 21 manager pointers (null when absent), then the class ID bound to each slot (-1 when the
// slot's class is not registered in this build, and before binding).
struct GameManagerTable
{
    GameManager* managers[kGameManagerSlotCount];
    int32_t classIDs[kGameManagerSlotCount];
};

// Null for an empty slot or a slot outside the table.
GameManager* GetGameManager(int slot);
GameManager* GetGameManagerBySlot(int slot);
// For the code that fills and empties the slots (loading of the global managers, level loads).
GameManagerTable& GetGameManagerTable();
// Binds every slot to the class of its fixed name (-1 when that class is not registered).
void BindGameManagerTableClassIDs(GameManagerTable& table);
// -1 for an unbound slot or a slot outside the table.
int32_t GetGameManagerClassID(int slot);
// The class name a slot is bound to, e.g. "TimeManager"; null outside the table.
const char* GetGameManagerSlotClassName(int slot);

// The world plays for the whole life of the player.
bool IsPlayModeActive();
