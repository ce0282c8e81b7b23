/*
 * Checks how a mesh filter holds a mesh reference, turns it into an instance of its own and passes
 * it on to the renderer on the same game object. The filter is attached to its game object first;
 * a mesh is then set, asked for as an instance, or read from stored data. A recording user takes
 * the renderer's place, so the tests can see which mesh ID it was handed. The last two tests cover
 * the stored form, both the older field name and the present layout.
 */
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Tests/Filters/Mesh/MeshTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace meshtest;

namespace
{
class MeshFilterTest : public MeshTestBase
{
protected:
    MeshFilter* AddFilter(GameObject& gameObject)
    {
        MeshFilter* filter = static_cast<MeshFilter*>(CreateObjectOfClass(ClassID::MeshFilter));
        Track(filter);
        gameObject.AddComponentInternal(filter);
        return filter;
    }
    RecordingMeshUser* AddRenderer(GameObject& gameObject)
    {
        // The test user stands in for the mesh renderer: it is found under the renderer's class.
        RecordingMeshUser* user = static_cast<RecordingMeshUser*>(CreateObjectOfClass(RecordingMeshUser::kClassID));
        Track(user);
        user->label = "renderer";
        gameObject.AddComponentInternal(user);
        return user;
    }
};

// The layout of older files: the reference was named "m_LodMesh", of type "PPtr<LodMesh>".
struct LodMesh
{
    static constexpr int32_t kClassID = ClassID::Mesh;
    static const char* GetClassNameStatic() { return "LodMesh"; }
};

struct OldMeshFilterLayout
{
    QUARN_DECLARE_SERIALIZE(MeshFilter)
    PPtr<GameObject> gameObject;
    PPtr<LodMesh> lodMesh;
};

// Keeps the game object before the mesh, the same order as the present layout; only the mesh
// field's name and type differ.
template<class TransferFunction>
void OldMeshFilterLayout::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(gameObject, "m_GameObject");
    transfer.Transfer(lodMesh, "m_LodMesh");
}
} // namespace

TEST_F(MeshFilterTest, AskingForTheMeshTwiceGivesOneInstance)
{
    Mesh* shared = MakeMesh("Rock");
    FillMesh(*shared, 3, {0, 1, 2});
    GameObject* gameObject = MakeGameObject("Boulder");
    MeshFilter* filter = AddFilter(*gameObject);
    filter->SetMesh(shared);

    Mesh* first = filter->GetInstantiatedMesh();
    Track(first);
    ASSERT_NE(nullptr, first);
    EXPECT_NE(shared, first);
    EXPECT_STREQ("Rock Instance", first->GetName());
    // The instance records the filter as its owner, which sets it apart from a mesh that is merely
    // shared.
    EXPECT_EQ(filter->GetInstanceID(), first->GetOwnerInstanceID());
    EXPECT_EQ(3, first->GetVertexCount());
    // The filter now refers to the instance in place of the shared mesh. This is how the second
    // request can return the same object and not a copy of the copy.
    EXPECT_EQ(first->GetInstanceID(), filter->GetSharedMesh().GetInstanceID());

    Mesh* second = filter->GetInstantiatedMesh();
    EXPECT_EQ(first, second);
    // The result is used as a count: exactly two meshes exist, the shared one and a single
    // instance.
    EXPECT_EQ(0, Object::CollectInstanceIDsOfClass(ClassID::Mesh, nullptr) - 2);
}

TEST_F(MeshFilterTest, WithoutAMeshTheInstanceIsEmptyAndNamedAfterTheGameObject)
{
    GameObject* gameObject = MakeGameObject("Boulder");
    MeshFilter* filter = AddFilter(*gameObject);
    Mesh* instance = filter->GetInstantiatedMesh();
    Track(instance);
    ASSERT_NE(nullptr, instance);
    // With no source mesh there is no name to extend, so the game object's name is taken without
    // the "Instance" suffix.
    EXPECT_STREQ("Boulder", instance->GetName());
    EXPECT_EQ(0, instance->GetVertexCount());
}

TEST_F(MeshFilterTest, TheRendererGetsTheFiltersMeshWhenAddedAndWhenItChanges)
{
    Mesh* mesh = MakeMesh();
    GameObject* gameObject = MakeGameObject();
    MeshFilter* filter = AddFilter(*gameObject);
    filter->SetMesh(mesh);
    // Added after the filter already has its mesh, so the ID must arrive through the adding
    // itself. The later SetMesh covers the other path, where null reaches the renderer as ID 0.
    RecordingMeshUser* renderer = AddRenderer(*gameObject);
    EXPECT_EQ(mesh->GetInstanceID(), renderer->meshInstanceID);
    filter->SetMesh(nullptr);
    EXPECT_EQ(0, renderer->meshInstanceID);
}

TEST_F(MeshFilterTest, OlderFilesStoreTheMeshAsLodMesh)
{
    Mesh* mesh = MakeMesh();
    GameObject* gameObject = MakeGameObject();
    MeshFilter* filter = AddFilter(*gameObject);
    OldMeshFilterLayout stored;
    stored.gameObject.SetInstanceID(gameObject->GetInstanceID());
    stored.lodMesh.SetInstanceID(mesh->GetInstanceID());
    // The stored data has no "m_Mesh" field, so the filter gets its mesh only if reading maps the
    // old name and type to the present ones.
    managertransfertest::SafeReadStored(*filter, stored);
    EXPECT_EQ(mesh->GetInstanceID(), filter->GetSharedMesh().GetInstanceID());
}

TEST_F(MeshFilterTest, TheStoredFormIsTheComponentThenTheMesh)
{
    GameObject* gameObject = MakeGameObject();
    MeshFilter* filter = AddFilter(*gameObject);
    const std::vector<std::string> outline = managertransfertest::Outline(managertransfertest::TypeTreeOf(*filter));
    ASSERT_EQ(7u, outline.size());
    EXPECT_EQ("Base MeshFilter 0", outline[0]);
    EXPECT_EQ("  m_GameObject PPtr<GameObject> 10061", outline[1]);
    EXPECT_EQ("  m_Mesh PPtr<Mesh> 802", outline[4]);
    EXPECT_EQ("    m_PathID SInt32 803", outline[6]);
}
