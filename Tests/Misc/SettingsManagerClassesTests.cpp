/*
 * Checks that the four settings managers are wired into the engine's class list and manager table.
 * The base fixture registers the classes; the first test then compares each class record with the
 * C++ type and creates an instance through the factory, and the second fills table slots and asks
 * the typed accessors. An accessor gives null both for an empty slot and for a slot holding a
 * manager of another class.
 */
#include "Runtime/Misc/SettingsManagerClasses.h"

#include <gtest/gtest.h>

#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Tests/Misc/SettingsTestSupport.h"

namespace
{
class SettingsManagerClassesTest : public settingstest::SettingsManagerTest
{
};

TEST_F(SettingsManagerClassesTest, TheEngineClassListRegistersTheProvidedClasses)
{
    const struct
    {
        int32_t classID;
        const char* name;
        int32_t size;
        int slot;
    } cases[] = {
        {ClassID::BuildSettings, "BuildSettings", static_cast<int32_t>(sizeof(BuildSettings)), kBuildSettingsSlot},
        {ClassID::PlayerSettings, "PlayerSettings", static_cast<int32_t>(sizeof(PlayerSettings)), kPlayerSettingsSlot},
        {ClassID::QualitySettings, "QualitySettings", static_cast<int32_t>(sizeof(QualitySettings)),
         kQualitySettingsSlot},
        {ClassID::ResourceManager, "ResourceManager", static_cast<int32_t>(sizeof(ResourceManager)),
         kResourceManagerSlot},
    };
    // Must run before the loop, which asks the table for the class ID bound to each slot.
    BindGameManagerTableClassIDs(GetGameManagerTable());
    for (const auto& c : cases)
    {
        const ClassRTTI* record = LookupClassRTTI(c.classID);
        ASSERT_NE(nullptr, record) << c.name;
        EXPECT_STREQ(c.name, record->name);
        EXPECT_EQ(ClassID::GlobalGameManager, GetBaseClassID(c.classID)) << c.name;
        EXPECT_FALSE(record->isAbstract) << c.name;
        // The factory works from the registered record, so its size has to agree with the real C++
        // type.
        EXPECT_EQ(c.size, record->size) << c.name;
        EXPECT_EQ(c.classID, GetGameManagerClassID(c.slot)) << "the manager table binds " << c.name;

        Object* manager = CreateObjectOfClass(c.classID);
        ASSERT_NE(nullptr, manager) << c.name;
        EXPECT_EQ(c.classID, manager->GetClassIDOfInstance());
        EXPECT_STREQ(c.name, manager->GetName()) << "global managers are named after their class";
        // Made straight through the factory and therefore unknown to the fixture's tear-down, so
        // the test deletes it itself.
        DeleteObject(manager);
    }
    EXPECT_TRUE(m_Log.GetEntries().empty());
}

TEST_F(SettingsManagerClassesTest, EachAccessorAnswersOnlyForItsOwnClassInItsSlot)
{
    EXPECT_EQ(nullptr, GetBuildSettings());
    EXPECT_EQ(nullptr, GetPlayerSettings());
    EXPECT_EQ(nullptr, GetQualitySettings());
    EXPECT_EQ(nullptr, GetResourceManager());

    // A manager of another class in the slot is not mistaken for the slot's class.
    PlayerSettings& misplaced = CreateManager<PlayerSettings>(kBuildSettingsSlot);
    EXPECT_EQ(nullptr, GetBuildSettings());
    // Deleting the manager here is compatible with the tear-down, which looks objects up by
    // instance ID and finds nothing for this one.
    DeleteObject(&misplaced);
    EXPECT_EQ(nullptr, GetGameManager(kBuildSettingsSlot)) << "a deleted manager leaves its slot";

    // The slot is empty again at this point, so the right class can take it and the accessor
    // starts to answer.
    BuildSettings& build = CreateManager<BuildSettings>(kBuildSettingsSlot);
    ResourceManager& resources = CreateManager<ResourceManager>(kResourceManagerSlot);
    EXPECT_EQ(&build, GetBuildSettings());
    EXPECT_EQ(&resources, GetResourceManager());
}
} // namespace
