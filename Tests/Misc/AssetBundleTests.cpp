/*
 * Tests the asset-bundle class on its own, without a download. Some tests fill a bundle in memory
 * and check lookups, preload slices, the type tree or the reference walk. Others write a bundle
 * with SerializedFileWriter, register the bytes through LoadFromMemoryAt, turn a local ID into an
 * instance ID with IDOf, and load the object through CastToAssetBundle. The manager is handed
 * pointers into the registered bytes, so the fixture holds these in m_Streams. The round-trip
 * tests also expect an empty log, which catches a load that succeeds but complains.
 */
#include "Runtime/Misc/AssetBundle.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Misc/WebStream.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Misc/AssetBundleTestSupport.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace
{
using namespace bundletest;

// Every reference a walk offers, in order; write-back answers the ID negated.
class RecordingFunctor : public GenerateIDFunctor
{
public:
    // Negating the ID makes a written-back reference easy to tell from an untouched one: 11
    // becomes -11.
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t) override
    {
        seen.push_back(instanceID);
        return -instanceID;
    }
    std::vector<int32_t> seen;
};

// Looks at direct children only and returns the first match, or null; nested nodes are reached by
// chaining calls.
const TypeTree* FindChild(const TypeTree& node, const char* name)
{
    for (const TypeTree& child : node.m_Children)
    {
        if (child.m_Name == name)
            return &child;
    }
    return nullptr;
}

// Gives one string for each container entry, in container order, as key:index,size:text. An entry
// "ab" with slice (0, 2) and an asset with text "A" becomes "ab:0,2:A"; a null asset leaves the
// last part empty, as in "c:2,1:".
std::vector<std::string> DescribeEntries(const AssetBundle& bundle)
{
    std::vector<std::string> entries;
    for (const auto& entry : bundle.GetContainer())
    {
        entries.push_back(entry.first + ":" + std::to_string(entry.second.preloadIndex) + "," +
                          std::to_string(entry.second.preloadSize) + ":" + TextOf(entry.second.asset.Resolve()));
    }
    return entries;
}

class AssetBundleClassTest : public AssetBundleTest
{
protected:
    // Registers the old bundle class with the engine, because MakeVersionOneBundleFile creates an
    // instance of it.
    RegisterClassFunction GetMoreClasses() override { return &RegisterOldAssetBundle; }

    // Uses the name as the text as well, so the strings from DescribeEntries show which asset an
    // entry leads to.
    TextAsset& MakeText(const char* name, int32_t classID = ClassID::TextAsset)
    {
        TextAsset& asset = *static_cast<TextAsset*>(MakeObject(classID));
        asset.SetName(name);
        asset.SetScriptText(name);
        return asset;
    }

    // Registers the file's bytes as a memory stream whose file starts `offset` bytes into it.
    bool LoadFromMemoryAt(const std::string& path, const std::vector<uint8_t>& file, size_t offset)
    {
        // The filler in front is non-zero, so a reader that ignores the offset meets bytes that
        // don't pass for zeroed fields.
        std::unique_ptr<std::vector<uint8_t>> stream(new std::vector<uint8_t>(offset, 0xEE));
        stream->insert(stream->end(), file.begin(), file.end());
        std::vector<const uint8_t*> blocks;
        // Cuts the stream into blocks of kBlockSize counted from the stream's start, not the
        // file's. The last block may be shorter, and the length passed along tells where it ends.
        for (size_t start = 0; start < stream->size(); start += MemoryCacher::kBlockSize)
            blocks.push_back(stream->data() + start);
        // Read before the move below, which leaves the local pointer null. It includes the filler:
        // a file of 100 bytes at offset 3 gives 103.
        const size_t length = stream->size();
        // Moving the pointer leaves the vector and its buffer where they are, so the block
        // addresses gathered above stay valid, also when m_Streams grows later.
        m_Streams.push_back(std::move(stream));
        return GetManager().LoadStreamFromMemory(path, blocks, offset, length);
    }

    // Kept until the manager has closed the files.
    std::vector<std::unique_ptr<std::vector<uint8_t>>> m_Streams;
};

TEST_F(AssetBundleClassTest, IsAConcreteNamedObjectOfTheEngineList)
{
    // Checks the class as the engine registered it: its name, its base, and that instances can be
    // made from its class ID.
    const ClassRTTI* rtti = LookupClassRTTI(ClassID::AssetBundle);
    ASSERT_NE(nullptr, rtti);
    EXPECT_STREQ("AssetBundle", rtti->name);
    EXPECT_EQ(ClassID::NamedObject, GetBaseClassID(ClassID::AssetBundle));
    EXPECT_FALSE(rtti->isAbstract);
    EXPECT_NE(nullptr, rtti->factory);
}

TEST_F(AssetBundleClassTest, StartsEmptyWithOnlyTheKeepHideFlag)
{
    AssetBundle& bundle = *static_cast<AssetBundle*>(MakeObject(ClassID::AssetBundle));
    EXPECT_EQ(kHideFlagKeepOnLevelChange, bundle.GetHideFlags());
    // The mask cuts the hide flags out of a word that holds other flags too, so this pins the
    // stored bit and not just the getter's answer.
    EXPECT_EQ(0x8u, bundle.GetFlagWord() & kObjectHideFlagsMask) << "flag-word bit 3 alone";
    EXPECT_TRUE(bundle.SkipInReferenceWalk());
    EXPECT_EQ(ClassID::AssetBundle, bundle.GetClassIDOfInstance());
    EXPECT_TRUE(bundle.GetContainer().empty());
    EXPECT_TRUE(bundle.GetPreloadTable().empty());
    EXPECT_EQ(0, bundle.GetMainAssetInfo().preloadIndex);
    EXPECT_EQ(0, bundle.GetMainAssetInfo().preloadSize);
    EXPECT_EQ(0, bundle.GetMainAssetInfo().asset.GetInstanceID());
    // With no main asset set, the reference holds ID 0 and resolves to null.
    EXPECT_EQ(nullptr, bundle.GetMainAsset());
    EXPECT_EQ(nullptr, bundle.GetWebStream());
    EXPECT_EQ(nullptr, bundle.GetCacheFiles());
}

TEST_F(AssetBundleClassTest, LookupsLowerTheirQueryAndKeepEveryEntryOfAName)
{
    AssetBundle& bundle = *static_cast<AssetBundle*>(MakeObject(ClassID::AssetBundle));
    TextAsset& hero = MakeText("Hero");
    TextAsset& heroScript = MakeText("HeroScript", ClassID::MonoScript);
    TextAsset& other = MakeText("Other");
    bundle.AddAsset("Hero", AssetInfo(0, 0, hero.GetInstanceID()));
    // Lowered to "hero" when added, so it becomes a second entry under the first one's key and
    // doesn't replace it.
    bundle.AddAsset("HERO", AssetInfo(0, 0, heroScript.GetInstanceID()));
    bundle.AddAsset("_under", AssetInfo(0, 0, other.GetInstanceID()));
    // Two non-ASCII letters around a plain "t": the checks below change the case of each kind in
    // turn.
    bundle.AddAsset("\xC3\x89t\xC3\xA9", AssetInfo(0, 0, other.GetInstanceID()));

    const AssetBundle::AssetRange heroes = bundle.FindAssetEntries("hErO");
    // The query is in a third spelling, so a match shows that the lookup lowers it as well.
    ASSERT_EQ(2, std::distance(heroes.first, heroes.second));
    EXPECT_EQ(hero.GetInstanceID(), heroes.first->second.asset.GetInstanceID()) << "entries keep their order";
    EXPECT_EQ(heroScript.GetInstanceID(), std::next(heroes.first)->second.asset.GetInstanceID());
    EXPECT_TRUE(bundle.Contains("HERO"));
    EXPECT_TRUE(bundle.Contains("_UNDER"));
    // A prefix of a key is no match; names are compared whole.
    EXPECT_FALSE(bundle.Contains("her"));
    // Only A-Z change case: other bytes must match as stored.
    EXPECT_TRUE(bundle.Contains("\xC3\x89T\xC3\xA9"));
    // The second byte is 0xA9 here and 0x89 in the stored key, and neither is changed by lowering,
    // so the names differ.
    EXPECT_FALSE(bundle.Contains("\xC3\xA9t\xC3\xA9"));

    // Byte-wise key order: "_" (0x5F) before the lowered letters, bytes above 0x7F last.
    std::vector<std::string> keys;
    for (const auto& entry : bundle.GetContainer())
        keys.push_back(entry.first);
    EXPECT_EQ((std::vector<std::string>{"_under", "hero", "hero", "\xC3\x89t\xC3\xA9"}), keys);

    EXPECT_EQ(&hero, bundle.LoadAsset("Hero", ClassID::TextAsset)) << "the first entry of the class";
    // The class picks among entries of one name, so the second "hero" is reached by asking for its
    // own class.
    EXPECT_EQ(&heroScript, bundle.LoadAsset("Hero", ClassID::MonoScript));
    // A known name with no asset of the class gives null, just as an unknown name does below.
    EXPECT_EQ(nullptr, bundle.LoadAsset("Hero", ClassID::GameObject));
    EXPECT_EQ(nullptr, bundle.LoadAsset("missing", ClassID::Object));
}

// The slice bounds come from downloaded files: only the part inside the table is ever read.
TEST_F(AssetBundleClassTest, PreloadSlicesStayInsideTheTable)
{
    AssetBundle& bundle = *static_cast<AssetBundle*>(MakeObject(ClassID::AssetBundle));
    // These IDs belong to no objects. That is enough here, as a slice is a list of IDs and nothing
    // gets loaded.
    bundle.SetPreloadTable({10, 20, 30, 40, 50});
    struct Case
    {
        int32_t index;
        int32_t size;
        std::vector<int32_t> slice;
    };
    // Index and size span a range that is cut to positions 0 to 4. (3, 5) would reach 7 and keeps
    // 3 and 4; (-1, 3) covers -1 to 1 and keeps 0 and 1; a negative size gives nothing. INT_MIN
    // plus INT_MAX is -1, so that range ends before the table. 1 plus INT_MAX doesn't fit in 32
    // bits, yet the slice must still run to the table's end.
    const Case cases[] = {
        {0, 2, {10, 20}},       {3, 2, {40, 50}},  {0, 0, {}},       {3, 5, {40, 50}},
        {-1, 3, {10, 20}},      {7, 1, {}},        {2, -4, {}},      {INT_MAX, INT_MAX, {}},
        {INT_MIN, INT_MAX, {}}, {1, INT_MAX, {20, 30, 40, 50}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.slice, bundle.GetPreloadSlice(AssetInfo(c.index, c.size, 0))) << c.index << "," << c.size;
}

TEST_F(AssetBundleClassTest, TypeTreeNamesItsFieldsAtVersionTwo)
{
    AssetBundle& bundle = *static_cast<AssetBundle*>(MakeObject(ClassID::AssetBundle));
    TypeTree tree;
    // Generates the tree from an empty bundle, so the element nodes checked below come from the
    // types and not from stored elements.
    GenerateTypeTree(bundle, tree, kReferencesInFileForm);
    EXPECT_EQ("Base", tree.m_Name);
    EXPECT_EQ("AssetBundle", tree.m_TypeName);
    EXPECT_EQ(2, tree.m_Version);

    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Name + ":" + child.m_TypeName);
    // The order is part of the check, since it is the order in which the fields are stored; the
    // name comes first, from the base class.
    EXPECT_EQ((std::vector<std::string>{"m_Name:string", "m_PreloadTable:vector", "m_Container:map",
                                        "m_MainAsset:AssetInfo"}),
              fields);

    const TypeTree* table = FindChild(tree, "m_PreloadTable");
    ASSERT_NE(nullptr, table);
    // A vector's node holds an "Array" child, whose "data" child describes one element.
    const TypeTree* tableData = FindChild(*FindChild(*table, "Array"), "data");
    ASSERT_NE(nullptr, tableData);
    EXPECT_EQ("PPtr<Object>", tableData->m_TypeName);

    // A map is described like an array whose element is a pair of key and value.
    const TypeTree* pair = FindChild(*FindChild(*FindChild(tree, "m_Container"), "Array"), "data");
    ASSERT_NE(nullptr, pair);
    EXPECT_EQ("pair", pair->m_TypeName);
    ASSERT_NE(nullptr, FindChild(*pair, "first"));
    EXPECT_EQ("string", FindChild(*pair, "first")->m_TypeName);
    const TypeTree* second = FindChild(*pair, "second");
    ASSERT_NE(nullptr, second);
    EXPECT_EQ("AssetInfo", second->m_TypeName);

    // A container value and the main asset have the same type, so both must show the same three
    // fields.
    for (const TypeTree* info : {second, FindChild(tree, "m_MainAsset")})
    {
        std::vector<std::string> infoFields;
        for (const TypeTree& child : info->m_Children)
            infoFields.push_back(child.m_Name + ":" + child.m_TypeName);
        EXPECT_EQ((std::vector<std::string>{"preloadIndex:int", "preloadSize:int", "asset:PPtr<Object>"}), infoFields);
    }
}

// One file holding the bundle and its assets, read back from memory streams in which the file
// starts at every offset modulo 4, in either byte order: the container's names are padded to 4
// bytes counted from the file's start.
TEST_F(AssetBundleClassTest, SurvivesAFileAtAnyOffsetInEitherByteOrder)
{
    struct Case
    {
        size_t offset;
        bool bigEndian;
    };
    const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, false}, {0, true}, {1, true}, {3, true}};
    int fileNumber = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << (c.bigEndian ? " big-endian" : ""));
        AssetBundle& bundle = *static_cast<AssetBundle*>(MakeObject(ClassID::AssetBundle));
        TextAsset& a = MakeText("A");
        TextAsset& b = MakeText("B");
        bundle.SetName("bundle");
        // The null at the end checks that an empty reference keeps its place in the table.
        bundle.SetPreloadTable({b.GetInstanceID(), a.GetInstanceID(), 0});
        // Names of two bytes and of one byte both need padding to reach a multiple of 4, so a
        // reader that aligns from the wrong origin loses its place in the container.
        bundle.AddAsset("ab", AssetInfo(0, 2, a.GetInstanceID()));
        bundle.AddAsset("AB", AssetInfo(1, 1, b.GetInstanceID()));
        // An entry without an asset: its name and slice must still come back.
        bundle.AddAsset("c", AssetInfo(2, 1, 0));
        bundle.SetMainAsset(AssetInfo(1, 2, b.GetInstanceID()));
        SerializedFileWriter writer;
        writer.SetBigEndian(c.bigEndian);
        writer.AddObject(bundle, 1);
        writer.AddObject(a, 2);
        writer.AddObject(b, 3);
        std::vector<uint8_t> file;
        ASSERT_TRUE(writer.WriteToVector(file));

        // A new path for each case keeps the instance IDs of one file apart from those of the
        // next.
        const std::string path = "CustomAssetBundle-offset" + std::to_string(fileNumber++);
        ASSERT_TRUE(LoadFromMemoryAt(path, file, c.offset));
        // Local ID 1 is the bundle, as added to the writer above; the cast is what loads it from
        // the stream.
        AssetBundle* read = CastToAssetBundle(IDOf(path, 1));
        ASSERT_NE(nullptr, read);
        EXPECT_EQ(kHideFlagKeepOnLevelChange, read->GetHideFlags());
        EXPECT_STREQ("bundle", read->GetName());
        EXPECT_EQ((std::vector<std::string>{"ab:0,2:A", "ab:1,1:B", "c:2,1:"}), DescribeEntries(*read));
        // References come back as the IDs the manager gives to the file's objects, not those of
        // the originals: b was written as local ID 3 and a as 2, hence the order 3, 2, null.
        EXPECT_EQ((std::vector<int32_t>{IDOf(path, 3), IDOf(path, 2), 0}), read->GetPreloadSlice(AssetInfo(0, 3, 0)));
        EXPECT_EQ(1, read->GetMainAssetInfo().preloadIndex);
        EXPECT_EQ(2, read->GetMainAssetInfo().preloadSize);
        EXPECT_EQ("B", TextOf(read->GetMainAsset()));
        EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
        // Closes the file while its bytes are still held in m_Streams.
        GetManager().UnloadStream(path);
    }
}

// Version 1 goes through the converting reader, also from a file at an unaligned offset.
TEST_F(AssetBundleClassTest, VersionOneConvertsItsContainerAndMainAssetWithEmptySlices)
{
    // The container's names here have one and two bytes, so their padding is tested at each offset
    // through this reader too.
    for (size_t offset : {0u, 1u, 2u, 3u})
    {
        SCOPED_TRACE(testing::Message() << "offset " << offset);
        const std::vector<uint8_t> file = MakeVersionOneBundleFile();
        const std::string path = "CustomAssetBundle-old" + std::to_string(offset);
        ASSERT_TRUE(LoadFromMemoryAt(path, file, offset));
        AssetBundle* read = CastToAssetBundle(IDOf(path, 1));
        ASSERT_NE(nullptr, read);
        EXPECT_STREQ("old", read->GetName());
        // Old entries are bare references, so each gets the slice (0, 0); the two "x" entries stay
        // in the order they were stored.
        EXPECT_EQ((std::vector<std::string>{"x:0,0:A", "x:0,0:B", "yy:0,0:B"}), DescribeEntries(*read));
        EXPECT_EQ(0, read->GetMainAssetInfo().preloadIndex);
        EXPECT_EQ(0, read->GetMainAssetInfo().preloadSize);
        EXPECT_EQ("A", TextOf(read->GetMainAsset()));
        // Version 1 stores no preload table, so it stays empty and the (0, 0) slices fit it.
        EXPECT_TRUE(read->GetPreloadTable().empty());
        EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
        GetManager().UnloadStream(path);
    }
}

TEST_F(AssetBundleClassTest, ReferenceWalkVisitsTableThenContainerThenMainAsset)
{
    AssetBundle& bundle = *static_cast<AssetBundle*>(MakeObject(ClassID::AssetBundle));
    // Plain numbers serve as references, since the walk passes IDs to the functor without needing
    // the objects.
    bundle.SetPreloadTable({11, 12});
    // Added before the "a" entries but visited after them: the walk follows key order, giving 21,
    // 23, 22.
    bundle.AddAsset("b", AssetInfo(0, 1, 22));
    bundle.AddAsset("a", AssetInfo(1, 1, 21));
    bundle.AddAsset("a", AssetInfo(1, 1, 23));
    bundle.SetMainAsset(AssetInfo(0, 2, 31));

    RecordingFunctor reader;
    // The last argument turns write-back off, so the negated answers must be dropped and the
    // bundle left as it was.
    RemapReferencesTransfer walk(reader, 0, false);
    bundle.TransferRemapReferences(walk);
    EXPECT_EQ((std::vector<int32_t>{11, 12, 21, 23, 22, 31}), reader.seen) << "container in key order";
    EXPECT_EQ(31, bundle.GetMainAssetInfo().asset.GetInstanceID()) << "no write-back unless asked";
    EXPECT_EQ(11, bundle.GetPreloadTable()[0].GetInstanceID());

    RecordingFunctor writer;
    // The same walk with write-back on: the answers now replace the IDs in the table, the
    // container and the main asset.
    RemapReferencesTransfer remap(writer, 0, true);
    bundle.TransferRemapReferences(remap);
    EXPECT_EQ((std::vector<int32_t>{-11, -12}), bundle.GetPreloadSlice(AssetInfo(0, 2, 0)));
    std::vector<int32_t> assets;
    for (const auto& entry : bundle.GetContainer())
        assets.push_back(entry.second.asset.GetInstanceID());
    EXPECT_EQ((std::vector<int32_t>{-21, -23, -22}), assets) << "equal names keep their order";
    EXPECT_EQ(-31, bundle.GetMainAssetInfo().asset.GetInstanceID());
}

TEST_F(AssetBundleClassTest, CastFindsOnlyBundlesAndLoadsThemOnDemand)
{
    // ID 0, an object of another class and an ID nobody uses all give null, so callers can pass an
    // ID without checking it first.
    EXPECT_EQ(nullptr, CastToAssetBundle(0));
    EXPECT_EQ(nullptr, CastToAssetBundle(MakeText("text").GetInstanceID()));
    AssetBundle& made = *static_cast<AssetBundle*>(MakeObject(ClassID::AssetBundle));
    EXPECT_EQ(&made, CastToAssetBundle(made.GetInstanceID()));
    EXPECT_EQ(nullptr, CastToAssetBundle(123456));

    SerializedFileWriter writer;
    writer.AddObject(made, 1);
    std::vector<uint8_t> file;
    ASSERT_TRUE(writer.WriteToVector(file));
    ASSERT_TRUE(LoadFromMemoryAt("CustomAssetBundle-cast", file, 0));
    const int32_t fileBundleID = IDOf("CustomAssetBundle-cast", 1);
    // IDOf has handed out an ID but loaded nothing, so this shows that the cast below does the
    // loading.
    EXPECT_EQ(nullptr, FindObjectByInstanceID(fileBundleID));
    AssetBundle* loaded = CastToAssetBundle(fileBundleID);
    ASSERT_NE(nullptr, loaded);
    // The loaded bundle is now registered under its ID, so a plain lookup finds the same instance.
    EXPECT_EQ(loaded, FindObjectByInstanceID(fileBundleID));
}

// Destruction lets go of the web stream and the cache-file list.
TEST_F(AssetBundleClassTest, DestructionReleasesTheStreamReference)
{
    // The test holds one reference from here on and gives it back in the last line.
    WebStream* stream = webstreamtest::DecodeInMemory(webstreamtest::PackOneFile("CustomAssetBundle-x", {1, 2, 3}));
    AssetBundle* bundle = static_cast<AssetBundle*>(CreateObjectOfClass(ClassID::AssetBundle));
    bundle->SetWebStream(stream);
    // Two references: the test's own and the one the bundle took.
    EXPECT_EQ(2, stream->GetRefCount());
    // Ownership of the list passes to the bundle, so it goes away with the bundle.
    bundle->SetCacheFiles(std::unique_ptr<AssetBundleCacheFiles>(new AssetBundleCacheFiles()));
    DeleteObject(bundle);
    // Back to one: the bundle dropped its own reference and left the test's alone, so the stream
    // can still be read here.
    EXPECT_EQ(1, stream->GetRefCount());
    stream->Release();
}
} // namespace
