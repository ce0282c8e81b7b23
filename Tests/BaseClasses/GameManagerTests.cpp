/*
 * Checks the global table that holds one manager per slot, together with the class ID bound to
 * that slot. Binding looks up the class name of a slot in the registry, so classes must be
 * registered before BindGameManagerTableClassIDs runs. The manager pointers are separate from the
 * IDs: tests store them directly, and destroying a manager empties the slots that point to it.
 * Because the table is shared, the fixture checks after its tests that no pointer is left behind.
 */
#include "Tests/BaseClasses/ObjectTestSupport.h"

using namespace objecttest;

namespace
{
// A concrete manager registered under the name of a real one, in a registry without the engine list.
class TimeManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(TimeManager, GlobalGameManager)
public:
    TimeManager(ObjectAllocator& allocator, ObjectCreationMode mode) : GlobalGameManager(allocator, mode) {}
};
QUARN_IMPLEMENT_OBJECT_CLASS(TimeManager)

class GameManagerTest : public ObjectModelTest
{
protected:
    void TearDown() override
    {
        // The tests never clear slots by hand, so a pointer found here means that a manager is
        // still alive or that its destruction didn't empty the slot.
        GameManagerTable& table = GetGameManagerTable();
        for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
            EXPECT_EQ(nullptr, table.managers[slot]) << slot;
        ObjectModelTest::TearDown();
    }
};

TEST_F(GameManagerTest, SlotsBindToTheClassesOfTheirNames)
{
    GameManagerTable& table = GetGameManagerTable();
    BindGameManagerTableClassIDs(table);
    struct Case
    {
        int slot;
        int32_t classID;
    };
    const Case cases[] = {
        {kPlayerSettingsSlot, ClassID::PlayerSettings}, {kTimeManagerSlot, ClassID::TimeManager},
        {kNotificationManagerSlot, 52},                 {kMasterServerInterfaceSlot, ClassID::MasterServerInterface},
        {kSceneSlot, 29},                               {kLightmapSettingsSlot, ClassID::LightmapSettings},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.classID, table.classIDs[c.slot]) << c.slot;
        // The table and the accessor have to agree, so code may use either one after binding.
        EXPECT_EQ(c.classID, GetGameManagerClassID(c.slot)) << c.slot;
    }
    for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
    {
        EXPECT_EQ(ClassNameToID(GetGameManagerSlotClassName(slot)), table.classIDs[slot]) << slot;
        // Global managers fill the slots below kGlobalManagerSlotCount and level managers the
        // rest, so the slot number alone tells the kind. A new slot has to go into the right half.
        EXPECT_TRUE(IsDerivedFrom(table.classIDs[slot], slot < kGlobalManagerSlotCount ? ClassID::GlobalGameManager
                                                                                     : ClassID::LevelGameManager))
            << slot;
    }
}

TEST_F(GameManagerTest, UnregisteredManagerClassesBindToMinusOne)
{
    ResetClassRegistryForTests();
    // Only this class and its bases are registered, so the other slot names find nothing and their
    // IDs become -1.
    Object::RegisterClassLifecycleCallbacks(ClassID::TimeManager, &TimeManager::RegisterClass, nullptr, nullptr);
    Object::BuildClassRegistry();
    GameManagerTable& table = GetGameManagerTable();
    // Binding again has to overwrite the IDs of an earlier binding, or slots would keep classes
    // that the registry no longer knows.
    BindGameManagerTableClassIDs(table);
    for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
        EXPECT_EQ(slot == kTimeManagerSlot ? ClassID::TimeManager : -1, table.classIDs[slot]) << slot;

    // A concrete global manager that does not name itself is called by its class name.
    Object* manager = CreateObjectOfClass(ClassID::TimeManager);
    ASSERT_NE(nullptr, manager);
    EXPECT_STREQ("TimeManager", manager->GetName());
    DeleteObject(manager);
}

TEST_F(GameManagerTest, GetGameManagerAnswersBySlot)
{
    GameManagerTable& table = GetGameManagerTable();
    GameManager* manager = static_cast<GameManager*>(CreateObjectOfClass(TestGlobalManager::kClassID));
    // The slot takes a manager of another class than the one bound to it: lookups by slot return
    // the stored pointer and don't compare class IDs.
    table.managers[kTimeManagerSlot] = manager;
    EXPECT_EQ(manager, GetGameManager(kTimeManagerSlot));
    EXPECT_EQ(manager, GetGameManagerBySlot(kTimeManagerSlot));
    EXPECT_EQ(nullptr, GetGameManager(kInputManagerSlot));
    // Slots run from 0 to kGameManagerSlotCount - 1. One step outside either end gives null, or -1
    // where a class ID is returned, and must not read beside the table.
    EXPECT_EQ(nullptr, GetGameManager(-1));
    EXPECT_EQ(nullptr, GetGameManager(kGameManagerSlotCount));
    EXPECT_EQ(-1, GetGameManagerClassID(kGameManagerSlotCount));
    EXPECT_EQ(nullptr, GetGameManagerSlotClassName(-1));
    DeleteObject(manager);
    // Nobody cleared the slot: deleting the manager did, so a lookup can't return a dangling
    // pointer.
    EXPECT_EQ(nullptr, GetGameManager(kTimeManagerSlot));
}

TEST_F(GameManagerTest, DestroyingAManagerEmptiesOnlyItsSlots)
{
    GameManagerTable& table = GetGameManagerTable();
    // A second copy of the pointers, so that the table can be compared with what was stored after
    // one manager is gone.
    GameManager* managers[kGameManagerSlotCount];
    for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
    {
        // Follows the split of the table, so the clearing is tried on both global and level
        // managers.
        const int32_t classID = slot < kGlobalManagerSlotCount ? TestGlobalManager::kClassID : TestLevelManager::kClassID;
        managers[slot] = static_cast<GameManager*>(CreateObjectOfClass(classID));
        table.managers[slot] = managers[slot];
    }
    // The saved pointer is stale from here on and must not be used again; the loops below replace
    // it with null or skip it.
    DeleteObject(managers[kRenderSettingsSlot]);
    for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
        EXPECT_EQ(slot == kRenderSettingsSlot ? nullptr : managers[slot], table.managers[slot]) << slot;
    for (int slot = 0; slot < kGameManagerSlotCount; ++slot)
    {
        if (slot != kRenderSettingsSlot)
            DeleteObject(managers[slot]);
    }
}

TEST_F(GameManagerTest, ManagerDefaults)
{
    Object* global = CreateObjectOfClass(TestGlobalManager::kClassID);
    Object* level = CreateObjectOfClass(TestLevelManager::kClassID);
    EXPECT_STREQ("TestGlobalManager", global->GetName());
    EXPECT_STREQ("TestLevelManager", level->GetName());
    GameManager* manager = static_cast<GameManager*>(global);
    // The default never looks at the ray.
    alignas(16) unsigned char rayStorage[64] = {};
    EXPECT_FALSE(manager->RaycastAny(*reinterpret_cast<const Ray*>(rayStorage), 100.0f, -1));
    // These calls have no result to compare; they pass if a manager without a loaded scene can
    // take them and return.
    manager->UpdateAfterBehaviours();
    manager->ResetInterpolation();
    manager->UpdateBeforeRender();
    manager->FixedStep();
    manager->Interpolate();
    manager->ResetForNewLevel();
    manager->ZeroTimeStep();
    manager->NetworkShutdown();
    manager->NetworkUpdate();
    EXPECT_TRUE(IsPlayModeActive());
    // Both intermediate bases are abstract, so only classes derived from them can be created.
    EXPECT_EQ(nullptr, CreateObjectOfClass(ClassID::GlobalGameManager));
    EXPECT_EQ(nullptr, CreateObjectOfClass(ClassID::LevelGameManager));
    DeleteObject(global);
    DeleteObject(level);
}
} // namespace
