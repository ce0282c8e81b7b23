// The tag manager's transfer routine: its type tree and bytes against a transcription of the
// documented layout, what writing collects from the tag tables, and what each reader rebuilds.

#include <string>
#include <vector>

#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Tests/TestSupport/TransferTestSupport.h"
#include "Tests/Serialize/SerializeTestSupport.h"
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace managertransfertest;

namespace
{
// The stored layout, field by field.
struct StoredTagManager
{
    // Gives the root node the type name of the real manager, so that the two type trees can
    // compare equal.
    static const char* GetTypeString() { return "TagManager"; }
    std::vector<std::string> tags;
    // Sized up front because Transfer indexes the layers directly. Names that a test does not set
    // stay empty.
    std::vector<std::string> layers = std::vector<std::string>(kLayerCount);
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The order matters: a plain binary read has no field names to go by, so the tags must
        // come first and the layers must follow by number.
        transfer.Transfer(tags, "tags");
        for (int layer = 0; layer < kLayerCount; ++layer)
        {
            // The string is kept in a local so that the pointer from c_str() stays valid during
            // the transfer call.
            const std::string name = TagManager::GetLayerFieldName(layer);
            transfer.Transfer(layers[static_cast<size_t>(layer)], name.c_str());
        }
    }
};

// An older layout: no tags, and only two of the layer fields.
struct OlderTagManager
{
    static const char* GetTypeString() { return "TagManager"; }
    std::string layer9 = "Bridges";
    std::string layer12 = "Glass";
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Layer 12 is stored ahead of layer 9, so a reader that went by position instead of by
        // field name would mix them up.
        transfer.Transfer(layer12, "User Layer 12");
        transfer.Transfer(layer9, "User Layer 9");
    }
};

// The tag and layer tables are shared by the whole process, not held by one manager. The fixture
// puts back the defaults before and after each test, so names registered in one test do not reach
// the next.
class TagManagerTransferTest : public serializetest::SerializeTest
{
protected:
    void SetUp() override
    {
        SerializeTest::SetUp();
        RegisterDefaultTagsAndLayers();
    }
    void TearDown() override
    {
        RegisterDefaultTagsAndLayers();
        SerializeTest::TearDown();
    }
    // The fixture does not record the manager; the test that asks for one must delete it.
    TagManager& NewTagManager() { return *Create<TagManager>(); }
};

TEST_F(TagManagerTransferTest, TypeTreeHoldsTheTagsThenThirtyTwoLayerFields)
{
    TagManager& manager = NewTagManager();
    const TypeTree tree = TypeTreeOf(manager);
    std::vector<std::string> expected = {
        "Base TagManager 0",
        "  tags vector 800",
        "    Array Array 800",
        "      size SInt32 800",
        "      data string 800",
    };
    // Adds 32 lines to the five above, 37 in total. Layers 0 to 7 expect a different flag value
    // from the rest.
    for (int layer = 0; layer < kLayerCount; ++layer)
        expected.push_back("  " + TagManager::GetLayerFieldName(layer) + (layer < 8 ? " string 810" : " string 800"));
    EXPECT_EQ(expected, Outline(tree));
    EXPECT_EQ("User Layer 31", tree.m_Children.back().m_Name);
    StoredTagManager stored;
    EXPECT_TRUE(TypeTreesEqual(transfertest::BuildTypeTree(stored), tree)) << TypeTreeToText(tree);
    EXPECT_TRUE(RemapReferences(manager).empty()) << "the tag manager holds no references";
    DeleteObject(&manager);
}

TEST_F(TagManagerTransferTest, WritingListsTheGameTagsAndEndsWithAnEmptyName)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, uint32_t>> registered;
        std::vector<std::string> written;
    };
    // Game tags are written for numbers from 20000 to 30000, so 19999 and 30001 are left out. An
    // empty name is appended unless the list already ends with one: "Boss" gains one, while the
    // list ending at 20002 does not get a second.
    const Case cases[] = {
        {"no game tags", {}, {""}},
        {"a list that ends empty", {{"Enemy", 20000}, {"Pickup", 20001}, {"", 20002}}, {"Enemy", "Pickup", ""}},
        {"a list that ends named", {{"Boss", 20000}}, {"Boss", ""}},
        {"numbers past the range", {{"Last", 30000}, {"Beyond", 30001}, {"Builtin-like", 19999}}, {"Last", ""}},
    };
    TagManager& manager = NewTagManager();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clears what the previous case registered, which would otherwise be written again here.
        RegisterDefaultTagsAndLayers();
        for (const std::pair<std::string, uint32_t>& tag : c.registered)
            RegisterTag(tag.first, tag.second);
        StoredTagManager written;
        // Reading into the plain struct shows the written names without touching the shared
        // tables.
        transfertest::ReadValue(written, Write(manager));
        EXPECT_EQ(c.written, written.tags);
        EXPECT_EQ(TagManager::CollectLayerNames(), written.layers);
    }
    // No game tags and the built-in layers only: a count of one, an empty name, then 32 strings.
    RegisterDefaultTagsAndLayers();
    const std::vector<uint8_t> bytes = Write(manager);
    // The empty tag is a zero length with no characters after it, so the length of the first layer
    // name sits at offset 8.
    EXPECT_EQ(1, transfertest::ReadInt32At(bytes, 0));
    EXPECT_EQ(0, transfertest::ReadInt32At(bytes, 4));
    EXPECT_EQ(7, transfertest::ReadInt32At(bytes, 8)); // "Default"
    DeleteObject(&manager);
}

TEST_F(TagManagerTransferTest, EveryReaderRebuildsTheTablesFromTheBuiltInsAndTheStoredNames)
{
    StoredTagManager stored;
    // "Player" is also a built-in tag. Stored tags are numbered from 20000, so it becomes 20001 as
    // well, but looking up the name still finds the built-in 6.
    stored.tags = {"Enemy", "Player", ""};
    stored.layers[0] = "Renamed";
    stored.layers[3] = "Mine";
    stored.layers[8] = "Props";
    // Layers 8 and 9 share a name: both numbers give back "Props", while a lookup by name finds
    // the lower one, 8.
    stored.layers[9] = "Props";
    stored.layers[31] = "Top";
    // What the tables give back: the built-in names win over the stored ones.
    StoredTagManager rewritten = stored;
    rewritten.layers[0] = "Default";
    rewritten.layers[1] = "TransparentFX";
    rewritten.layers[2] = "Ignore Raycast";
    rewritten.layers[3] = "";
    rewritten.layers[4] = "Water";

    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        RegisterDefaultTagsAndLayers();
        // These entries are missing from the stored data. They must be gone after the read, which
        // shows that the tables are rebuilt and not merged.
        RegisterTag("Stale", 20005);
        RegisterLayer(20, "Stale");
        LogCapture log;
        TagManager& manager = NewTagManager();
        ReadStored(reader, manager, stored);

        EXPECT_EQ(20000, TagNameToIndex("Enemy"));
        EXPECT_EQ(6, TagNameToIndex("Player"));
        EXPECT_EQ("Player", TagIndexToName(20001));
        EXPECT_EQ(20002, TagNameToIndex(""));
        EXPECT_EQ(-1, TagNameToIndex("Stale"));
        EXPECT_EQ("Default", LayerIndexToName(0));
        EXPECT_EQ("", LayerIndexToName(3));
        EXPECT_EQ("Props", LayerIndexToName(9));
        EXPECT_EQ(8, LayerNameToIndex("Props"));
        EXPECT_EQ(31, LayerNameToIndex("Top"));
        EXPECT_EQ(-1, LayerNameToIndex("Stale"));
        // The two duplicates are logged but still registered under their numbers. The stored names
        // for built-in layers 0 and 3 are dropped without a message.
        EXPECT_EQ((std::vector<std::string>{"Default GameObject Tag: Player already registered",
                                            "Default GameObject BitMask: Props already registered"}),
                  log.GetMessages());
        // Writing the manager again must give the bytes of the corrected names, so a read and a
        // write settle on the same tables.
        EXPECT_EQ(transfertest::WriteValue(rewritten), Write(manager));
        DeleteObject(&manager);
    }
}

TEST_F(TagManagerTransferTest, ConvertingReadKeepsTheTagsAndLayerNamesTheFileLacks)
{
    std::vector<std::string> layers(kLayerCount);
    layers[8] = "Props";
    layers[9] = "Roads";
    // Fills the tables without a manager, giving the read below something to keep or overwrite.
    TagManager::ApplyReadTagsAndLayers({"Enemy", ""}, layers);
    LogCapture log;
    TagManager& manager = NewTagManager();
    OlderTagManager older;
    // The stored tree has no tags and just layers 9 and 12. Fields it lacks keep their current
    // table values, so "Enemy" and "Props" survive, while "Roads" at 9 gives way to "Bridges" and
    // can no longer be looked up.
    SafeReadStored(manager, older);
    EXPECT_EQ(20000, TagNameToIndex("Enemy"));
    EXPECT_EQ(20001, TagNameToIndex(""));
    EXPECT_EQ("Props", LayerIndexToName(8));
    EXPECT_EQ("Bridges", LayerIndexToName(9));
    EXPECT_EQ(-1, LayerNameToIndex("Roads"));
    EXPECT_EQ("Glass", LayerIndexToName(12));
    EXPECT_EQ("Water", LayerIndexToName(4));
    EXPECT_TRUE(log.GetMessages().empty());
    DeleteObject(&manager);
}
} // namespace
