/*
 * Keeps the table of game managers, one pointer and one class ID per slot, and the transfer
 * functions of the three manager base classes, which pass on to their base. Slots start empty with
 * class ID -1. BindGameManagerTableClassIDs resolves the slot names through the class registry, so
 * the classes must be registered before it runs. The getters check the slot range and answer null
 * or -1 outside it.
 */
#include "Runtime/BaseClasses/GameManager.h"

#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StaticInitOrder.h"

QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(GameManager)
QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(LevelGameManager)
QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(GlobalGameManager)

// The manager parts serialize nothing of their own; each manager's fields follow its base part.
template<class TransferFunction>
void GameManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

template<class TransferFunction>
void LevelGameManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

template<class TransferFunction>
void GlobalGameManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Every transfer of a global manager writes an empty text to the console.
    PrintToConsole("%s", "");
}

QUARN_IMPLEMENT_TRANSFER(GameManager)
QUARN_IMPLEMENT_TRANSFER(LevelGameManager)
QUARN_IMPLEMENT_TRANSFER(GlobalGameManager)

namespace
{
// The position in this list is the slot number, so the order must match the slot numbering used by
// callers of the table.
const char* const kSlotClassNames[kGameManagerSlotCount] = {
    "PlayerSettings", "InputManager", "TagManager", "AudioManager", "ScriptMapper", "MonoManager",
    "RenderManager", "TimeManager", "AnimationManager", "DelayedCallManager", "PhysicsManager",
    "BuildSettings", "NotificationManager", "QualitySettings", "ResourceManager", "NetworkManager",
    "MasterServerInterface", "Scene", "RenderSettings", "HaloManager", "LightmapSettings",
};

struct GlobalGameManagerTable
{
    GlobalGameManagerTable()
    {
        for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
        {
            table.managers[slot] = nullptr;
            table.classIDs[slot] = -1;
        }
        RecordStaticInit(kStaticInitGameManagerTable);
    }
    GameManagerTable table;
};

QUARN_STATIC_INIT(kStaticInitGameManagerTable) GlobalGameManagerTable s_ManagerTable;

bool IsSlot(int slot)
{
    return slot >= 0 && slot < kGameManagerSlotCount;
}
} // namespace

GameManager::~GameManager()
{
    // Clears the slots that point to this manager, so the getters cannot return a destroyed
    // object. The scan does not stop at the first match, as one manager may stand in several
    // slots.
    for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
    {
        if (s_ManagerTable.table.managers[slot] == this)
            s_ManagerTable.table.managers[slot] = nullptr;
    }
}

GameManager* GetGameManager(int slot)
{
    return IsSlot(slot) ? s_ManagerTable.table.managers[slot] : nullptr;
}

GameManager* GetGameManagerBySlot(int slot)
{
    return GetGameManager(slot);
}

GameManagerTable& GetGameManagerTable()
{
    return s_ManagerTable.table;
}

void BindGameManagerTableClassIDs(GameManagerTable& table)
{
    for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
        table.classIDs[slot] = -1;
    // A name the registry does not know gives -1, the same value as an unbound slot.
    for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
        table.classIDs[slot] = ClassNameToID(kSlotClassNames[slot]);
}

int32_t GetGameManagerClassID(int slot)
{
    return IsSlot(slot) ? s_ManagerTable.table.classIDs[slot] : -1;
}

const char* GetGameManagerSlotClassName(int slot)
{
    return IsSlot(slot) ? kSlotClassNames[slot] : nullptr;
}

bool IsPlayModeActive()
{
    return true;
}
