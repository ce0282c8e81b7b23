/*
 * Checks that renderers and scenes load from their stored layouts through every kind of reader.
 * Plain structs mirror the stored fields and are written out as data, which each reader then feeds
 * into a freshly created engine object; getters show what arrived. The order of the Transfer calls
 * in these structs is the layout itself, so it has to follow that of the engine class. A further
 * test compares the renderer's field names, types and flags with a fixed list.
 */
#include <gtest/gtest.h>

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/Scene.h"
#include "Tests/Camera/PVSStreamWriter.h"
#include "Tests/Camera/SceneTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

namespace cameratest
{
namespace
{
using namespace managertransfertest;

// Adds no data to the plain reference, just a type string. Elements of a vector take their type
// name from their own class, while the single references below are given theirs through
// TransferWithTypeString.
struct StoredMaterialReference : StoredReference
{
    static const char* GetTypeString() { return "PPtr<Material>"; }
};

// The renderer's documented layout: single bytes back to back, with no alignment after them.
struct StoredRenderer
{
    static const char* GetTypeString() { return "TestRenderer"; }
    StoredReference gameObject;
    bool enabled = false;
    bool castShadows = false;
    bool receiveShadows = true;
    // The stored values are picked to differ from what an untouched renderer would show where
    // possible; subsets {1, 0}, for instance, reverse the usual numbering.
    uint8_t lightmapIndex = 9;
    Vector4f tilingOffset = Vector4f(2, 3, 4, 5);
    std::vector<StoredMaterialReference> materials;
    std::vector<uint32_t> subsets = {1, 0};
    StoredReference staticBatchRoot;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferWithTypeString(gameObject, "m_GameObject", "PPtr<GameObject>");
        transfer.Transfer(enabled, "m_Enabled");
        transfer.Transfer(castShadows, "m_CastShadows");
        transfer.Transfer(receiveShadows, "m_ReceiveShadows");
        // Three flags and this index make four single bytes in a row, and the vector's floats
        // follow directly.
        transfer.Transfer(lightmapIndex, "m_LightmapIndex");
        transfer.Transfer(tilingOffset, "m_LightmapTilingOffset");
        transfer.Transfer(materials, "m_Materials");
        transfer.Transfer(subsets, "m_SubsetIndices");
        transfer.TransferWithTypeString(staticBatchRoot, "m_StaticBatchRoot", "PPtr<Transform>");
    }
};

struct StoredRendererReference : StoredReference
{
    static const char* GetTypeString() { return "PPtr<Renderer>"; }
};

struct StoredScene
{
    static const char* GetTypeString() { return "Scene"; }
    std::vector<uint8_t> pvsData;
    std::vector<StoredRendererReference> pvsObjects;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(pvsData, "m_PVSData");
        // The byte array can have any length, so the stream is padded before the references that
        // follow it.
        transfer.AlignStream();
        transfer.Transfer(pvsObjects, "m_PVSObjectsArray");
    }
};

class StoredRendererTest : public SceneTest
{
};

TEST_F(StoredRendererTest, EveryReaderTakesTheDocumentedLayout)
{
    StoredRenderer stored;
    stored.materials.resize(2);
    // The second material keeps its default reference, so an empty slot in the list is loaded too.
    stored.materials[0].instanceID = 1234;
    stored.staticBatchRoot.instanceID = 77;
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        // A new renderer for each reader, so values left by one cannot make the next one pass. The
        // fixture keeps track of it and deletes it in TearDown.
        TestRenderer& renderer = *static_cast<TestRenderer*>(Create(TestRenderer::kClassID));
        ReadStored(reader, renderer, stored);
        EXPECT_FALSE(renderer.GetEnabled());
        EXPECT_FALSE(renderer.GetCastShadows());
        EXPECT_TRUE(renderer.GetReceiveShadows());
        EXPECT_EQ(9, renderer.GetLightmapIndexInt());
        // The last of the four components: a reader that had slipped by some bytes would not find
        // 5 here.
        EXPECT_EQ(5.0f, renderer.GetLightmapTilingOffset().w);
        ASSERT_EQ(2, renderer.GetMaterialCount());
        EXPECT_EQ(1234, renderer.GetMaterial(0).GetInstanceID());
        EXPECT_EQ(0, renderer.GetSubsetIndex(1));
        EXPECT_EQ(77, renderer.GetStaticBatchRoot().GetInstanceID());
        // References are visited in stored order: game object, the two materials, static batch
        // root. The ones never set show up as 0.
        EXPECT_EQ(std::vector<int32_t>({0, 1234, 0, 77}), RemapReferences(renderer));
    }
}

TEST_F(StoredRendererTest, TheTypeTreeListsTheFieldsWithTheirFlags)
{
    // Math values add their own node flag (0x2000) to the field's.
    const std::vector<std::string> lines = Outline(TypeTreeOf(*Create(TestRenderer::kClassID)));
    const std::vector<std::string> fields = {"  m_Enabled bool 1", "  m_CastShadows bool 0",
                                             "  m_ReceiveShadows bool 0", "  m_LightmapIndex UInt8 1",
                                             "  m_LightmapTilingOffset Vector4f 2001", "  m_Materials vector 2",
                                             "  m_SubsetIndices vector 1", "  m_StaticBatchRoot PPtr<Transform> 1"};
    std::vector<std::string> found;
    for (const std::string& line : lines)
    {
        // Keeps the fields directly under the root, which are indented by two spaces; deeper nodes
        // have more and fail the prefix. m_GameObject is left out of the comparison.
        if (line.compare(0, 4, "  m_") == 0 && line.compare(0, 14, "  m_GameObject") != 0)
            found.push_back(line);
    }
    EXPECT_EQ(fields, found);
}

TEST_F(StoredRendererTest, AStoredSceneDecodesItsPVSWhenWoken)
{
    // The smallest useful visibility set: one cell, one object, visible from it, and a tree that
    // is a single leaf for cell 0.
    PVSDescription pvs;
    pvs.ResizeMatrix(1, 1);
    pvs.SetVisible(0, 0);
    pvs.cellRow = {0};
    pvs.objectColumn = {0};
    pvs.objectRenderer = {1};
    pvs.boundsMax = Vector3f(1, 1, 1);
    pvs.cellTree = {KDLeaf(0)};
    StoredScene stored;
    stored.pvsData = EncodePVS(pvs);
    stored.pvsObjects.resize(2);
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        Scene& scene = *static_cast<Scene*>(Create(ClassID::Scene));
        ReadStored(reader, scene, stored);
        CompleteLoad(scene);
        // Stops the test here if nothing was decoded, since the next lines go through the pointer.
        ASSERT_NE(nullptr, scene.GetPVS());
        EXPECT_TRUE(scene.GetPVS()->IsPVSObjectVisible(0, 0));
        EXPECT_EQ(2u, scene.GetPVSObjectsArray().size());
    }
}
} // namespace
} // namespace cameratest
