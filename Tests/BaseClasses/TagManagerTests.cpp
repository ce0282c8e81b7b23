/*
 * Tests the tables that turn tag and layer names into numbers and back, and how TagManager fills
 * them from stored lists and collects them again for writing. The tables are global, so the
 * fixture restores the defaults before and after a test. Tests change them through
 * ApplyReadTagsAndLayers, which rebuilds them, or through RegisterTag and RegisterLayer, which add
 * to them. A clash of names or numbers is logged and does not stop the registration, so many tests
 * check the exact messages as well as the tables.
 */
#include "Runtime/BaseClasses/TagManager.h"

#include "Tests/BaseClasses/ObjectTestSupport.h"

using namespace objecttest;

namespace
{
class TagManagerTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        RegisterDefaultTagsAndLayers();
    }
    void TearDown() override
    {
        RegisterDefaultTagsAndLayers();
        ObjectModelTest::TearDown();
    }
    // Layer names as a file would hold them: built-in fields first, then the user layers.
    static std::vector<std::string> LayerFields(std::initializer_list<std::pair<int, const char*>> named)
    {
        // The list has one field per layer whatever is passed in, and fields that are not named
        // stay empty. Indices must lie in 0 to kLayerCount - 1, since they are used without a
        // check.
        std::vector<std::string> fields(kLayerCount);
        for (const std::pair<int, const char*>& entry : named)
            fields[entry.first] = entry.second;
        return fields;
    }

    // As a member it captures from before SetUp, so messages from registering the defaults are
    // included. That is what lets a test demand an empty log for a plain start.
    LogCapture m_Log;
};

TEST_F(TagManagerTest, BuiltInTagsAndLayersAreRegisteredAtStart)
{
    const std::pair<const char*, int> tags[] = {{"Untagged", 0},   {"Respawn", 1}, {"Finish", 2},
                                                {"EditorOnly", 3}, {"MainCamera", 5}, {"Player", 6},
                                                {"GameController", 7}};
    for (const std::pair<const char*, int>& tag : tags)
    {
        EXPECT_EQ(tag.second, TagNameToIndex(tag.first)) << tag.first;
        EXPECT_EQ(tag.first, TagIndexToName(static_cast<uint32_t>(tag.second))) << tag.first;
    }
    EXPECT_EQ("", TagIndexToName(4)) << "tag 4 is not assigned";
    EXPECT_EQ("", TagIndexToName(kFirstUserTag));
    EXPECT_EQ(-1, TagNameToIndex("player")) << "names compare case-sensitively";
    EXPECT_EQ(-1, TagNameToIndex("Enemy"));

    const std::vector<std::string> layers = {"Default", "TransparentFX", "Ignore Raycast", "", "Water", "", "", ""};
    for (int layer = 0; layer < kLayerCount; ++layer)
    {
        // The list covers the eight built-in layers only; from 8 on the expected name is empty.
        // Unnamed layers are not looked up by name, because an empty name would not single out one
        // of them.
        const std::string expected = layer < 8 ? layers[static_cast<size_t>(layer)] : std::string();
        EXPECT_EQ(expected, LayerIndexToName(layer)) << layer;
        if (!expected.empty())
        {
            EXPECT_EQ(layer, LayerNameToIndex(expected));
        }
    }
    // 32 and -1 lie just outside the valid layers 0 to 31; they give an empty name and log
    // nothing.
    EXPECT_EQ("", LayerIndexToName(32));
    EXPECT_EQ("", LayerIndexToName(-1));
    EXPECT_EQ(-1, LayerNameToIndex("water"));
    EXPECT_TRUE(m_Log.GetMessages().empty());
}

TEST_F(TagManagerTest, GameTagsAreNumberedFrom20000InStoredOrder)
{
    // A tag's number is 20000 plus its place in the list: "Enemy" at place 0 gets 20000, "Pickup"
    // at place 1 gets 20001.
    TagManager::ApplyReadTagsAndLayers({"Enemy", "Pickup", ""}, LayerFields({}));
    EXPECT_EQ("Enemy", TagIndexToName(20000));
    EXPECT_EQ("Pickup", TagIndexToName(20001));
    EXPECT_EQ("", TagIndexToName(20002));
    EXPECT_EQ(20001, TagNameToIndex("Pickup"));
    EXPECT_EQ(6, TagNameToIndex("Player")) << "built-in tags stay";
    // Written back, the list is what was read.
    EXPECT_EQ((std::vector<std::string>{"Enemy", "Pickup", ""}), TagManager::CollectUserTagsForWriting());

    // Without a trailing empty name, writing adds one.
    TagManager::ApplyReadTagsAndLayers({"Boss"}, LayerFields({}));
    // This number belonged to "Pickup" after the first load; the new list has "Boss" at 20000 and
    // nothing after it.
    EXPECT_EQ("", TagIndexToName(20001)) << "every load rebuilds the tables";
    EXPECT_EQ((std::vector<std::string>{"Boss", ""}), TagManager::CollectUserTagsForWriting());
}

// With no game tags the written list still holds one empty name, and reading it back registers
// that name as 20000. The second write must again give one empty name and not two, or the list
// would grow with every save and load.
TEST_F(TagManagerTest, GameWithoutTagsWritesOneEmptyName)
{
    const std::vector<std::string> written = TagManager::CollectUserTagsForWriting();
    EXPECT_EQ((std::vector<std::string>{""}), written);
    TagManager::ApplyReadTagsAndLayers(written, TagManager::CollectLayerNames());
    EXPECT_EQ(20000, TagNameToIndex(""));
    EXPECT_EQ((std::vector<std::string>{""}), TagManager::CollectUserTagsForWriting());
    EXPECT_TRUE(m_Log.GetMessages().empty());
}

TEST_F(TagManagerTest, StoredTagWithABuiltInNameKeepsTheBuiltInNumber)
{
    TagManager::ApplyReadTagsAndLayers({"Player", ""}, LayerFields({}));
    EXPECT_EQ(6, TagNameToIndex("Player"));
    // The two directions are kept apart: the name still leads to its first number, 6, while the
    // new number 20000 gets the name as well.
    EXPECT_EQ("Player", TagIndexToName(20000));
    const std::vector<LogCapture::Entry> entries = m_Log.GetEntries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("Default GameObject Tag: Player already registered", entries[0].message);
    EXPECT_EQ(kLogTypeLog, LogTypeFromMode(entries[0].mode));
    EXPECT_EQ("Runtime/BaseClasses/TagManager.cpp", entries[0].file);

    // A number that is taken keeps its name.
    m_Log.Clear();
    // The opposite clash: here the number is taken and the name is new. Number 5 goes on answering
    // "MainCamera", "Spare" leads to 5, and the message has the extra words "for name".
    RegisterTag("Spare", 5);
    EXPECT_EQ("MainCamera", TagIndexToName(5));
    EXPECT_EQ(5, TagNameToIndex("Spare"));
    EXPECT_EQ((std::vector<std::string>{"Default GameObject Tag for name: Spare already registered"}),
              m_Log.GetMessages());
}

TEST_F(TagManagerTest, OnlyUserLayerNamesAreTakenFromTheFile)
{
    // Entries 0 and 3 fall among the built-in layers 0 to 7 and are ignored, even though layer 3
    // has no built-in name. Entries 8, 9, 12 and 31 are user layers and are taken.
    TagManager::ApplyReadTagsAndLayers({""}, LayerFields({{0, "Renamed"}, {3, "Mine"}, {8, "Terrain"}, {9, "Water2"},
                                                          {12, "Water2"}, {31, "Last"}}));
    EXPECT_EQ("Default", LayerIndexToName(0));
    EXPECT_EQ("", LayerIndexToName(3));
    EXPECT_EQ(-1, LayerNameToIndex("Mine"));
    EXPECT_EQ(8, LayerNameToIndex("Terrain"));
    EXPECT_EQ("Last", LayerIndexToName(31));
    // Two user layers with one name: both keep it, the lower index answers by name.
    EXPECT_EQ("Water2", LayerIndexToName(9));
    EXPECT_EQ("Water2", LayerIndexToName(12));
    EXPECT_EQ(9, LayerNameToIndex("Water2"));
    // One message, logged for layer 12; when layer 9 was registered the name was still free.
    EXPECT_EQ((std::vector<std::string>{"Default GameObject BitMask: Water2 already registered"}),
              m_Log.GetMessages());

    // Written fields read back the same names.
    const std::vector<std::string> layers = TagManager::CollectLayerNames();
    ASSERT_EQ(static_cast<size_t>(kLayerCount), layers.size());
    // The collected list is indexed by layer number and includes the built-in names, so it has the
    // same shape as the list that was read.
    EXPECT_EQ("Terrain", layers[8]);
    EXPECT_EQ("Water", layers[4]);
}

TEST_F(TagManagerTest, RegisterLayerKeepsANamedLayerAndRefusesOutOfRangeIndices)
{
    // As with tags, a layer that has a name keeps it, yet the new name also leads to that layer.
    RegisterLayer(0, "Other");
    EXPECT_EQ("Default", LayerIndexToName(0));
    EXPECT_EQ(0, LayerNameToIndex("Other"));
    EXPECT_EQ((std::vector<std::string>{"Default GameObject BitMask for name: Other already registered"}),
              m_Log.GetMessages());

    m_Log.Clear();
    RegisterLayer(32, "TooHigh");
    RegisterLayer(-1, "TooLow");
    EXPECT_EQ(-1, LayerNameToIndex("TooHigh"));
    EXPECT_EQ(-1, LayerNameToIndex("TooLow"));
    // One message for each refused index; neither name was registered.
    EXPECT_EQ(2u, m_Log.GetMessages().size());
}

TEST_F(TagManagerTest, LayerFieldsAreNamedByKind)
{
    // The wording changes between 7 and 8, where the built-in layers end.
    EXPECT_EQ("Builtin Layer 0", TagManager::GetLayerFieldName(0));
    EXPECT_EQ("Builtin Layer 7", TagManager::GetLayerFieldName(7));
    EXPECT_EQ("User Layer 8", TagManager::GetLayerFieldName(8));
    EXPECT_EQ("User Layer 31", TagManager::GetLayerFieldName(31));
}

TEST_F(TagManagerTest, TagManagerIsARegisteredGlobalManager)
{
    Object* manager = CreateObjectOfClass(ClassID::TagManager);
    ASSERT_NE(nullptr, manager);
    EXPECT_EQ(ClassID::TagManager, manager->GetClassIDOfInstance());
    EXPECT_STREQ("TagManager", manager->GetClassName());
    EXPECT_EQ(ClassID::GlobalGameManager, GetBaseClassID(ClassID::TagManager));
    // Compares the size recorded at registration with the C++ type, which catches a class
    // registered with another type's data.
    EXPECT_EQ(static_cast<int32_t>(sizeof(TagManager)), LookupClassRTTI(ClassID::TagManager)->size);
    EXPECT_STREQ("TagManager", manager->GetName());
    DeleteObject(manager);
}
} // namespace
