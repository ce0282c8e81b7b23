// The terrain asset: its users and their "OnTerrainChanged" messages, its stored form through every
// reader in both byte orders, old detail prototypes, its physic material and its destruction.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "External/PhysicsSDK/PhysicsHeightField.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Filters/Mesh/MeshSerializeTraits.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions/RemapReferencesTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Tests/Terrain/TerrainTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace terraintest;

namespace
{
// Checks a terrain asset by what it leaves behind: the change messages its users record, the bytes
// it writes, the references it offers, its height-field samples and the number of live textures.
// The storage tests write a value to bytes, build a type tree from the same value, and feed both
// to a reader that fills a separate object, so a field lost on either side shows up as a
// difference. Small local types supply stored data in an older form and a functor that records
// references. The list of heard messages is shared and keeps growing until it is cleared, so the
// order of edits and checks matters wherever it is compared.
const TypeTree* FindTerrainNode(const TypeTree& tree, const std::string& name)
{
    if (tree.m_Name == name)
        return &tree;
    // The search goes depth first in stored order, so a name that occurs more than once yields its
    // earliest node. The result points into the caller's tree and is valid only as long as that
    // tree is.
    for (const TypeTree& child : tree.m_Children)
    {
        if (const TypeTree* found = FindTerrainNode(child, name))
            return found;
    }
    return nullptr;
}

// A detail prototype as files stored it before the mesh flag was stored.
struct StoredDetailPrototypeV1
{
    // The type name is the one the current prototype has in the tree, so a reader takes this
    // layout for an older version of the same type rather than for a different one.
    static const char* GetTypeString() { return "DetailPrototype"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version travels in the type tree and tells a reader that the mesh flag is absent and
        // has to be worked out. The current form carries version 2.
        transfer.SetFieldVersion(1);
        transfer.Transfer(prototype, "prototype");
        transfer.Transfer(prototypeTexture, "prototypeTexture");
        transfer.Transfer(minWidth, "minWidth");
        transfer.Transfer(maxWidth, "maxWidth");
        transfer.Transfer(minHeight, "minHeight");
        transfer.Transfer(maxHeight, "maxHeight");
        transfer.Transfer(noiseSpread, "noiseSpread");
        transfer.Transfer(bendFactor, "bendFactor");
        transfer.Transfer(healthyColor, "healthyColor");
        transfer.Transfer(dryColor, "dryColor");
        transfer.Transfer(lightmapFactor, "lightmapFactor");
        transfer.TransferWithTypeString(renderMode, "renderMode", "int");
    }

    PPtr<GameObject> prototype;
    PPtr<Texture2D> prototypeTexture;
    // The numbers differ from one another, so a field read into the wrong member changes a value:
    // noiseSpread has to come back as 7.
    float minWidth = 3, maxWidth = 4, minHeight = 5, maxHeight = 6, noiseSpread = 7, bendFactor = 8;
    ColorRGBAf healthyColor = ColorRGBAf(1, 0, 0, 1);
    ColorRGBAf dryColor = ColorRGBAf(0, 1, 0, 1);
    float lightmapFactor = 0.5f;
    int renderMode = 1;
};

// The prototype list as a stored detail database holds it.
template<class Prototype>
struct StoredDetailPrototypeList
{
    static const char* GetTypeString() { return "DetailDatabase"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(prototypes, "m_DetailPrototypes");
    }
    std::vector<Prototype> prototypes;
};
} // namespace

class TerrainDataTest : public TerrainTest
{
};

TEST_F(TerrainDataTest, UsersAreKeptOnceAndHearChangesInAscendingIdOrderMissingOnesSkipped)
{
    TerrainData& data = MakeTerrainData();
    EXPECT_TRUE(data.GetUsers().empty());
    EXPECT_FALSE(data.HasUser(nullptr));

    std::vector<GameObject*> objects;
    for (const char* name : {"b", "a", "c", "gone"})
    {
        GameObject& object = MakeGameObject(name, Vector3f(0, 0, 0));
        Add<TerrainChangeListener>(object);
        object.Activate();
        objects.push_back(&object);
    }
    // Adding the first object twice here and once more in the loop below must still leave one
    // entry for it.
    data.AddUser(objects[0]);
    data.AddUser(objects[0]);
    EXPECT_EQ(data.GetUsers().size(), 1u);
    for (GameObject* object : objects)
        data.AddUser(object);
    const int32_t goneID = objects[3]->GetInstanceID();
    // The object goes without being removed from the users first, so its ID stays in the list with
    // nothing behind it. Its pointer is dropped from the vector because the checks below
    // dereference each element.
    DestroyNow(*objects[3]);
    objects.pop_back();

    // Users hear changes by ascending instance ID, which need not be the order of creation, so the
    // expected order is sorted the same way. From here on objects[0] is the one with the lowest
    // ID, not necessarily "b".
    std::sort(objects.begin(), objects.end(),
              [](GameObject* x, GameObject* y) { return x->GetInstanceID() < y->GetInstanceID(); });
    auto expectHeard = [&](int flags)
    {
        std::vector<std::string> expected;
        for (GameObject* object : objects)
            expected.push_back(std::string(object->GetName()) + ":" + std::to_string(flags));
        EXPECT_EQ(HeardTerrainChanges(), expected);
        // Clearing after each comparison makes the next one see only the messages of the edit just
        // before it.
        HeardTerrainChanges().clear();
    };
    data.NotifyUsers(kTerrainDetailLayersChanged);
    expectHeard(16);
    // The missing user stays listed.
    EXPECT_EQ(data.GetUsers().count(goneID), 1u);
    EXPECT_EQ(data.GetUsers().size(), 4u);

    // Heightmap edits reach the users with their own flags.
    const float value = 0.5f;
    data.m_Heightmap.SetHeights(3, 3, 1, 1, &value, false);
    expectHeard(1);
    // The same edit with the last argument true is reported as 4 instead of 1, so listeners can
    // tell the two kinds of height change apart.
    data.m_Heightmap.SetHeights(3, 3, 1, 1, &value, true);
    expectHeard(4);
    data.AwakeAfterLoad(kAwakeLoadedOnMainThread);
    expectHeard(8);

    data.RemoveUser(objects[0]);
    EXPECT_FALSE(data.HasUser(objects[0]));
    EXPECT_TRUE(data.HasUser(objects[1]));

    // Destruction tells the remaining users first.
    DeleteObject(&data);
    std::vector<std::string> expected;
    // Starts at 1 because objects[0] was removed above and must hear nothing. The asset is already
    // gone here, so only the recorded messages are read.
    for (size_t i = 1; i < objects.size(); i++)
        expected.push_back(std::string(objects[i]->GetName()) + ":256");
    EXPECT_EQ(HeardTerrainChanges(), expected);
}

TEST_F(TerrainDataTest, EveryPartRoundTripsByteForByteThroughEachReaderInBothByteOrders)
{
    GameObject& prefab = MakeGameObject("prefab", Vector3f(0, 0, 0));
    TerrainData& source = MakeTerrainData("Source");
    // A texture that exists: loading keeps the alphamap that refers to it instead of making one.
    Object& texture = *Create(ClassID::Texture2D);
    texture.ResetToDefaults();
    FillEveryPart(source, texture.GetInstanceID(), prefab.GetInstanceID());
    const std::vector<uint8_t> bytes = managertransfertest::Write(source);
    const TypeTree tree = managertransfertest::TypeTreeOf(source);

    // The documented layout: the three parts under their own nodes, hidden, and the packed colours.
    ASSERT_EQ(tree.m_Children.size(), 4u);
    const char* const kParts[] = {"m_Name", "m_SplatDatabase", "m_DetailDatabase", "m_Heightmap"};
    int part = 0;
    for (const TypeTree& child : tree.m_Children)
    {
        EXPECT_EQ(child.m_Name, kParts[part]);
        // Only the name, at index 0, is exempt from the hidden check. The size assertion above
        // keeps the index within kParts.
        if (part++ > 0)
        {
            EXPECT_EQ(child.m_MetaFlags & kHideInEditorMask, kHideInEditorMask) << child.m_Name;
        }
    }
    const TypeTree* prototype = FindTerrainNode(tree, "healthyColor");
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->m_Parent->m_TypeName, "DetailPrototype");
    EXPECT_EQ(prototype->m_Parent->m_Version, 2);
    const TypeTree* color = FindTerrainNode(tree, "lightmapColor");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->m_Version, 2);
    EXPECT_NE(color->m_MetaFlags & 0x2000u, 0u);
    ASSERT_EQ(color->m_Children.size(), 1u);
    EXPECT_EQ(color->m_Children.front().m_TypeName, "UInt32");
    // The trees are a separate member of the asset in memory, yet they are stored inside the
    // detail database's node. Moving them to a node of their own would change the layout of files.
    EXPECT_EQ(FindTerrainNode(tree, "m_TreeInstances")->m_Parent->m_Name, "m_DetailDatabase");
    // Steps from the field to its array node and then to that node's last child, the element type:
    // heights are stored as signed 16-bit samples, not as floats.
    EXPECT_EQ(FindTerrainNode(tree, "m_Heights")->m_Children.front().m_Children.back().m_TypeName, "SInt16");

    // As the file writer makes a big-endian file: the packed colours keep their byte order.
    auto writeBigEndian = [&](TerrainData& data)
    { return transfertest::MakeBigEndian(tree, managertransfertest::Write(data, kSwapEndianess)); };
    const std::vector<uint8_t> bigEndian = writeBigEndian(source);
    // If both forms were equal, the swapped reader would pass without swapping anything.
    EXPECT_NE(bigEndian, bytes);
    for (managertransfertest::StoredReader reader : managertransfertest::kAllReaders)
    {
        SCOPED_TRACE(managertransfertest::ReaderName(reader));
        TerrainData& copy = *static_cast<TerrainData*>(Create(ClassID::TerrainData));
        if (reader == managertransfertest::kNativeRead)
            managertransfertest::Read(copy, bytes);
        else if (reader == managertransfertest::kSwappedRead)
            managertransfertest::ReadSwapped(copy, bigEndian);
        else
            managertransfertest::SafeRead(copy, tree, bytes);
        copy.AwakeAfterLoad(kAwakeLoadedOnMainThread);
        // The bytes are compared after the asset has woken, so this also shows that waking alters
        // nothing that is stored. A texture made anew at load would have another instance ID and
        // fail here.
        EXPECT_EQ(managertransfertest::Write(copy), bytes);
        EXPECT_EQ(writeBigEndian(copy), bigEndian);
        EXPECT_EQ(std::string(copy.GetName()), "Source");
        EXPECT_EQ(copy.m_Heightmap.GetSamples(), source.m_Heightmap.GetSamples());
        EXPECT_FLOAT_EQ(copy.m_Heightmap.GetInterpolatedHeight(0.3f, 0.7f),
                        source.m_Heightmap.GetInterpolatedHeight(0.3f, 0.7f));
        ASSERT_EQ(copy.m_TreeDatabase.m_Instances.size(), 2u);
        EXPECT_EQ(copy.m_TreeDatabase.m_Instances[0].color, ColorRGBA32(10, 20, 30, 40));
        EXPECT_EQ(copy.m_DetailDatabase.m_Patches[3].numberOfObjects.size(), 324u);
        EXPECT_EQ(copy.m_DetailDatabase.m_DetailPrototypes[1].prototype.GetInstanceID(), prefab.GetInstanceID());
        EXPECT_NE(copy.m_Heightmap.GetNxHeightField(), nullptr);
    }
}

namespace
{
// Every reference offered, in order; each is answered with itself plus 1000.
struct TerrainReferenceRecorder : GenerateIDFunctor
{
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t) override
    {
        offered.push_back(instanceID);
        // Null stays null. Any other ID moves by a fixed amount, so 11 becomes 1011 and a remapped
        // reference can be told from an untouched one.
        return instanceID == 0 ? 0 : instanceID + 1000;
    }
    std::vector<int32_t> offered;
};
} // namespace

TEST_F(TerrainDataTest, TheReferenceWalkVisitsEveryReferenceAndRemapsThem)
{
    TerrainData& data = MakeTerrainData();
    // 11 and 22 serve as plain IDs for the texture and the prefab, as 33 does for the material
    // below. The walk deals in IDs, so no objects are created for them.
    FillEveryPart(data, 11, 22);
    data.SetDefaultPhysicMaterial(PPtr<PhysicMaterial>(33));
    const std::vector<int16_t> samples = data.m_Heightmap.GetSamples();
    TerrainReferenceRecorder recorder;
    RemapReferencesTransfer walk(recorder, kNoTransferOptions, true);
    data.TransferRemapReferences(walk);
    // Splat textures, alphamaps, detail prototypes (object, texture), tree prefabs, atlas, material.
    const std::vector<int32_t> expected = {11, 0, 11, 0, 11, 22, 0, 22, 11, 0, 33};
    EXPECT_EQ(recorder.offered, expected);
    EXPECT_EQ(data.m_SplatDatabase.m_Splats[0].texture.GetInstanceID(), 1011);
    EXPECT_EQ(data.m_TreeDatabase.m_TreePrototypes[0].prefab.GetInstanceID(), 1022);
    EXPECT_EQ(data.GetDefaultPhysicMaterial().GetInstanceID(), 1033);
    // The samples stay as they were.
    EXPECT_EQ(data.m_Heightmap.GetSamples(), samples);
}

TEST_F(TerrainDataTest, VersionOneDetailPrototypesUseTheirMeshExactlyWhenTheirObjectExists)
{
    GameObject& rock = MakeGameObject("rock", Vector3f(0, 0, 0));
    StoredDetailPrototypeList<StoredDetailPrototypeV1> stored;
    // Three cases: an object that exists, an ID that names nothing, and a null reference.
    stored.prototypes.resize(3);
    stored.prototypes[0].prototype = PPtr<GameObject>(rock.GetInstanceID());
    stored.prototypes[1].prototype = PPtr<GameObject>(987654); // names nothing
    const std::vector<uint8_t> bytes = transfertest::WriteValue(stored);
    const TypeTree tree = transfertest::BuildTypeTree(stored);

    StoredDetailPrototypeList<DetailPrototype> list;
    list.prototypes.resize(3);
    // The flags expected to end as 0 start as 1, so a reader that merely left them alone would
    // fail.
    list.prototypes[1].usePrototypeMesh = list.prototypes[2].usePrototypeMesh = 1;
    transfertest::SafeReadValue(list, tree, bytes);
    const std::vector<DetailPrototype>& prototypes = list.prototypes;
    ASSERT_EQ(prototypes.size(), 3u);
    EXPECT_EQ(prototypes[0].usePrototypeMesh, 1);
    EXPECT_EQ(prototypes[1].usePrototypeMesh, 0);
    EXPECT_EQ(prototypes[2].usePrototypeMesh, 0);
    EXPECT_EQ(prototypes[0].renderMode, 1);
    EXPECT_FLOAT_EQ(prototypes[0].noiseSpread, 7.0f);
}

TEST_F(TerrainDataTest, TheDefaultPhysicMaterialBecomesTheHeightmapsMaterialIndex)
{
    TerrainData& data = MakeTerrainData();
    EXPECT_EQ(data.m_Heightmap.GetMaterialIndex(), 0);
    PhysicMaterial& material = *static_cast<PhysicMaterial*>(Create(ClassID::PhysicMaterial));
    material.ResetToDefaults();
    material.AwakeAfterLoad(kAwakeCreatedAtRunTime);
    // The heightmap starts at index 0, so a material with that index would make the next check
    // pass even if nothing were handed over.
    ASSERT_GT(material.GetMaterialIndex(), 0);
    data.SetDefaultPhysicMaterial(&material);
    EXPECT_EQ(data.m_Heightmap.GetMaterialIndex(), material.GetMaterialIndex());
    data.AwakeAfterLoad(kAwakeLoadedOnMainThread);
    // The shift binds tighter than the mask, so this takes the seven bits from bit 16 up. The
    // material's index is masked alike because a sample holds no more of it: an index of 200 would
    // appear as 200 & 127 = 72.
    EXPECT_EQ(data.m_Heightmap.GetNxHeightField()->GetSample(5, 5) >> 16 & 0x7Fu,
              static_cast<uint32_t>(material.GetMaterialIndex()) & 0x7Fu);
}

TEST_F(TerrainDataTest, ADamagedStoredHeightmapLoadsFlatWithAnErrorNamingTheAsset)
{
    TerrainData& source = MakeTerrainData("Broken");
    std::vector<uint8_t> bytes = managertransfertest::Write(source);
    // m_Scale.y is the last-but-one float: zero is not a usable scale.
    const float zero = 0.0f;
    // The offset counts back from the end: the last float starts at size - 4 and the one before it
    // at size - 8. It holds only while the scale is the last thing written, so a field stored
    // after it would need a new offset.
    std::memcpy(&bytes[bytes.size() - 8], &zero, 4);
    TerrainData& copy = *static_cast<TerrainData*>(Create(ClassID::TerrainData));
    managertransfertest::Read(copy, bytes);
    // The asset has not been woken at this point, so the replacement happens during the read
    // itself. The name is stored ahead of the heightmap and is therefore known when the error is
    // logged.
    EXPECT_TRUE(m_Log.Contains("Terrain data 'Broken' holds a heightmap that is not valid; it is replaced by a flat one."))
        << m_Log.Dump();
    EXPECT_EQ(copy.m_Heightmap.GetWidth(), 33);
    // Both coordinates lie outside the 33-sample map, so this also covers lookups beyond its
    // edges.
    EXPECT_EQ(copy.m_Heightmap.GetHeight(-5, 1000), 0.0f);
}

// The base map and the detail atlas are engine objects a script can reach and destroy (and a level
// teardown destroys one by one): the asset holds them by instance ID, makes them anew when asked
// again, and its destruction touches only those that still exist.
TEST_F(TerrainDataTest, TheTexturesTheAssetMakesMayBeDestroyedFirstAndAreMadeAnew)
{
    const int texturesBefore = Object::CollectInstanceIDsOfClass(ClassID::Texture2D, nullptr);
    for (const bool destroyFirst : {true, false})
    {
        SCOPED_TRACE(destroyFirst);
        TerrainData& data = MakeTerrainData();
        data.m_DetailDatabase.SetDetailPrototypes({DetailPrototype()});
        // With destroyFirst, round 0 deletes both textures and has them remade, and round 1
        // deletes the remade ones and stops, so the asset dies with neither alive. Without it the
        // loop ends at once and the asset dies while both still exist.
        for (int round = 0; round < 2; ++round)
        {
            Texture2D* basemap = data.m_SplatDatabase.GetBasemap();
            Texture2D* atlas = data.m_DetailDatabase.GetAtlasTexture();
            ASSERT_NE(nullptr, basemap);
            ASSERT_NE(nullptr, atlas);
            // The IDs are copied now because the pointers dangle once the textures are deleted.
            const int32_t basemapID = basemap->GetInstanceID();
            const int32_t atlasID = atlas->GetInstanceID();
            if (!destroyFirst)
                break;
            DeleteObject(basemap);
            DeleteObject(atlas);
            // The getters report a deleted texture as null and do not rebuild it. Only the
            // explicit recalculation and the new prototype list below bring the two back.
            EXPECT_EQ(nullptr, data.m_SplatDatabase.GetBasemap());
            EXPECT_EQ(nullptr, data.m_DetailDatabase.GetAtlasTexture());
            if (round == 1)
                break;
            data.m_SplatDatabase.RecalculateBasemap(true);
            data.m_DetailDatabase.SetDetailPrototypes({DetailPrototype()});
            ASSERT_NE(nullptr, data.m_SplatDatabase.GetBasemap());
            EXPECT_NE(basemapID, data.m_SplatDatabase.GetBasemap()->GetInstanceID());
            ASSERT_NE(nullptr, data.m_DetailDatabase.GetAtlasTexture());
            EXPECT_NE(atlasID, data.m_DetailDatabase.GetAtlasTexture()->GetInstanceID());
        }
        DeleteObject(&data);
        // The count must return to its starting value in both passes: a higher one would mean that
        // the asset left a texture behind.
        EXPECT_EQ(texturesBefore, Object::CollectInstanceIDsOfClass(ClassID::Texture2D, nullptr));
    }
}
