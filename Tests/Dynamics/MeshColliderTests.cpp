#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "External/PhysicsSDK/PhysicsMeshes.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace dynamicstest;
using namespace managertransfertest;

namespace
{
const float kHullMargin = 0.02f;

// A mesh collider as it is stored.
struct StoredMeshCollider
{
    static const char* GetTypeString() { return "MeshCollider"; }
    PPtr<GameObject> gameObject;
    PPtr<PhysicMaterial> material;
    bool isTrigger = false;
    bool smoothSphereCollisions = true;
    bool convex = true;
    PPtr<Mesh> mesh;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(2);
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.Transfer(material, "m_Material");
        transfer.Transfer(isTrigger, "m_IsTrigger");
        transfer.Transfer(smoothSphereCollisions, "m_SmoothSphereCollisions");
        transfer.Transfer(convex, "m_Convex");
        transfer.AlignStream();
        transfer.Transfer(mesh, "m_Mesh");
    }
};

class MeshColliderTest : public DynamicsTest
{
protected:
    // A closed unit cube about the origin, its faces wound outwards.
    Mesh& MakeCubeMesh()
    {
        Mesh& mesh = *static_cast<Mesh*>(Create(ClassID::Mesh));
        const Vector3f corners[8] = {
            Vector3f(-0.5f, -0.5f, -0.5f), Vector3f(0.5f, -0.5f, -0.5f), Vector3f(0.5f, 0.5f, -0.5f),
            Vector3f(-0.5f, 0.5f, -0.5f),  Vector3f(-0.5f, -0.5f, 0.5f), Vector3f(0.5f, -0.5f, 0.5f),
            Vector3f(0.5f, 0.5f, 0.5f),    Vector3f(-0.5f, 0.5f, 0.5f)};
        const int32_t triangles[36] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                       3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
        EXPECT_TRUE(mesh.SetVertices(corners, 8));
        EXPECT_TRUE(mesh.SetTriangles(triangles, 36, 0, false));
        return mesh;
    }

    MeshCollider& MakeMeshCollider(const std::string& name, Mesh* mesh, const Vector3f& position,
                                   float scale = 1.0f, bool convex = false)
    {
        GameObject& object = MakeGameObject(name, position);
        object.QueryComponent<Transform>()->SetLocalScale(Vector3f(scale, scale, scale));
        MeshCollider& collider = Add<MeshCollider>(object);
        collider.SetConvex(convex);
        collider.SetSharedMesh(mesh != nullptr ? mesh->GetInstanceID() : 0);
        object.Activate();
        return collider;
    }

    // Where a ray straight down from high above `x, z` first hits, or NaN.
    float SurfaceHeight(float x, float z)
    {
        RaycastHit hit;
        const Ray ray(Vector3f(x, 100.0f, z), Vector3f(0.0f, -1.0f, 0.0f));
        return m_Manager->Raycast(ray, 200.0f, hit, kAllLayers) ? hit.point.y
                                                                 : std::numeric_limits<float>::quiet_NaN();
    }
};

// The collision mesh a collider's shape was made around, of either kind.
const void* ShapeMesh(const MeshCollider& collider)
{
    PhysicsShape* shape = collider.GetShapeIfExists();
    if (shape == nullptr)
        return nullptr;
    if (shape->GetConvexMesh() != nullptr)
        return shape->GetConvexMesh();
    return shape->GetTriangleMesh();
}

// Unscaled colliders of one mesh share the mesh's cook of their kind; scaled ones each cook their
// own with the scale baked in (the shape itself carries none).
TEST_F(MeshColliderTest, UnitScaleSharesTheMeshsCookAndScaleTwoCooksPrivately)
{
    for (bool convex : {false, true})
    {
        SCOPED_TRACE(convex ? "convex" : "triangles");
        Mesh& mesh = MakeCubeMesh();
        MeshCollider& first = MakeMeshCollider("unit 1", &mesh, Vector3f(-10.0f, 0.0f, 0.0f), 1.0f, convex);
        MeshCollider& second = MakeMeshCollider("unit 2", &mesh, Vector3f(-5.0f, 0.0f, 0.0f), 1.0f, convex);
        MeshCollider& scaled1 = MakeMeshCollider("scaled 1", &mesh, Vector3f(5.0f, 0.0f, 0.0f), 2.0f, convex);
        MeshCollider& scaled2 = MakeMeshCollider("scaled 2", &mesh, Vector3f(10.0f, 0.0f, 0.0f), 2.0f, convex);

        const void* shared = convex ? static_cast<const void*>(mesh.GetSharedConvexMesh())
                                    : static_cast<const void*>(mesh.GetSharedTriangleMesh());
        ASSERT_NE(nullptr, shared);
        EXPECT_EQ(shared, ShapeMesh(first));
        EXPECT_EQ(shared, ShapeMesh(second));
        EXPECT_TRUE(first.UsesSharedPhysicsMesh());
        ASSERT_NE(nullptr, ShapeMesh(scaled1));
        ASSERT_NE(nullptr, ShapeMesh(scaled2));
        EXPECT_NE(shared, ShapeMesh(scaled1));
        EXPECT_NE(ShapeMesh(scaled1), ShapeMesh(scaled2));
        EXPECT_FALSE(scaled1.UsesSharedPhysicsMesh());

        // Hulls are hit on their collision margin, a little outside the mesh.
        EXPECT_NEAR(0.5f, SurfaceHeight(-10.0f, 0.0f), kHullMargin);
        EXPECT_NEAR(1.0f, SurfaceHeight(10.0f, 0.0f), kHullMargin);
        for (MeshCollider* collider : {&first, &second, &scaled1, &scaled2})
            DestroyNow(*collider->GetGameObjectPtr());
    }
}

// The mesh's destruction takes every shape made from it; the private cooks go with their
// colliders (ASan reports a leak or a use after free otherwise), the shared ones with the mesh.
TEST_F(MeshColliderTest, DestroyedMeshLeavesNoShape)
{
    Mesh& mesh = MakeCubeMesh();
    MeshCollider& shared = MakeMeshCollider("shared", &mesh, Vector3f(0.0f, 0.0f, 0.0f));
    MeshCollider& scaled = MakeMeshCollider("scaled", &mesh, Vector3f(10.0f, 0.0f, 0.0f), 2.0f);
    MeshCollider& convex = MakeMeshCollider("convex", &mesh, Vector3f(20.0f, 0.0f, 0.0f), 3.0f, true);
    ASSERT_NE(nullptr, shared.GetShapeIfExists());
    ASSERT_NE(nullptr, scaled.GetShapeIfExists());
    ASSERT_NE(nullptr, convex.GetShapeIfExists());

    DestroyObjectImmediate(&mesh);
    for (MeshCollider* collider : {&shared, &scaled, &convex})
    {
        EXPECT_EQ(nullptr, collider->GetShapeIfExists()) << collider->GetGameObjectPtr()->GetName();
        EXPECT_TRUE(std::isnan(SurfaceHeight(collider->GetGameObjectPtr()->QueryComponent<Transform>()->GetPosition().x,
                                             0.0f)));
    }
    // Moving and rescaling a collider that lost its mesh makes nothing and reaches no freed mesh.
    scaled.GetGameObjectPtr()->QueryComponent<Transform>()->SetLocalScale(Vector3f(4.0f, 4.0f, 4.0f));
    EXPECT_EQ(nullptr, scaled.GetShapeIfExists());
    Step(2);

    // A new mesh gives the collider its shape again.
    Mesh& replacement = MakeCubeMesh();
    shared.SetSharedMesh(replacement.GetInstanceID());
    ASSERT_NE(nullptr, shared.GetShapeIfExists());
    EXPECT_EQ(replacement.GetSharedTriangleMesh(), shared.GetShapeIfExists()->GetTriangleMesh());
}

// A box dropped onto a static mesh floor rests on it; a convex mesh body falls onto the box floor.
TEST_F(MeshColliderTest, BodiesRestOnMeshesAndConvexMeshBodiesFall)
{
    Mesh& mesh = MakeCubeMesh();
    MeshCollider& floor = MakeMeshCollider("mesh floor", &mesh, Vector3f(0.0f, -5.0f, 0.0f), 10.0f);
    ASSERT_NE(nullptr, floor.GetShapeIfExists());
    GameObject& box = MakeFallingBox("box", Vector3f(0.0f, 2.0f, 0.0f));

    GameObject& hull = MakeGameObject("hull", Vector3f(30.0f, 3.0f, 0.0f));
    MeshCollider& hullCollider = Add<MeshCollider>(hull);
    hullCollider.SetConvex(true);
    hullCollider.SetSharedMesh(mesh.GetInstanceID());
    Rigidbody& hullBody = Add<Rigidbody>(hull);
    hull.Activate();
    GameObject& ground = MakeGameObject("ground", Vector3f(30.0f, -0.5f, 0.0f));
    Add<BoxCollider>(ground).SetSize(Vector3f(10.0f, 1.0f, 10.0f));
    ground.Activate();
    ASSERT_EQ(&hullBody, hullCollider.GetAttachedRigidbody());

    Step(150);
    EXPECT_NEAR(0.5f, box.QueryComponent<Transform>()->GetPosition().y, 0.05f);
    EXPECT_NEAR(0.5f, hull.QueryComponent<Transform>()->GetPosition().y, 0.05f);
}

// The hit's face names a triangle of the mesh whose corners, weighed by the barycentric
// coordinate, give the hit point.
TEST_F(MeshColliderTest, MeshHitFaceAndBarycentricsNameTheTriangleHit)
{
    Mesh& mesh = MakeCubeMesh();
    MeshCollider& collider = MakeMeshCollider("cube", &mesh, Vector3f(0.0f, 0.0f, 0.0f), 2.0f);
    const std::vector<uint32_t>& triangles = mesh.GetCollisionTriangles();
    const struct
    {
        Vector3f origin;
        Vector3f direction;
    } rays[] = {
        {Vector3f(0.3f, 10.0f, -0.2f), Vector3f(0.0f, -1.0f, 0.0f)},
        {Vector3f(-0.6f, 10.0f, 0.7f), Vector3f(0.0f, -1.0f, 0.0f)},
        {Vector3f(10.0f, 0.1f, 0.4f), Vector3f(-1.0f, 0.0f, 0.0f)},
        {Vector3f(0.2f, -0.3f, -10.0f), Vector3f(0.0f, 0.0f, 1.0f)},
    };
    for (const auto& r : rays)
    {
        RaycastHit hit;
        ASSERT_TRUE(m_Manager->Raycast(Ray(r.origin, r.direction), 100.0f, hit, kAllLayers));
        EXPECT_EQ(&collider, hit.collider);
        ASSERT_LT(hit.faceIndex * 3 + 2, triangles.size());
        // The collider is scaled by 2: its corners are the mesh's corners doubled.
        const std::vector<Vector3f>& vertices = mesh.GetVertices();
        const Vector3f c0 = vertices[triangles[hit.faceIndex * 3]] * 2.0f;
        const Vector3f c1 = vertices[triangles[hit.faceIndex * 3 + 1]] * 2.0f;
        const Vector3f c2 = vertices[triangles[hit.faceIndex * 3 + 2]] * 2.0f;
        const float u = hit.barycentricCoordinate.x;
        const float v = hit.barycentricCoordinate.y;
        const Vector3f rebuilt = c0 * (1.0f - u - v) + c1 * u + c2 * v;
        EXPECT_NEAR(hit.point.x, rebuilt.x, 1e-3f);
        EXPECT_NEAR(hit.point.y, rebuilt.y, 1e-3f);
        EXPECT_NEAR(hit.point.z, rebuilt.z, 1e-3f);
        EXPECT_GE(u, -1e-4f);
        EXPECT_GE(v, -1e-4f);
        EXPECT_LE(u + v, 1.0f + 1e-4f);
    }
}

// Operations that change what the shape is made from make it anew; a parent change alone re-makes
// it around the same collision mesh without cooking.
TEST_F(MeshColliderTest, ChangesRebuildTheShapeAndAParentChangeKeepsItsMesh)
{
    Mesh& mesh = MakeCubeMesh();
    MeshCollider& collider = MakeMeshCollider("cube", &mesh, Vector3f(0.0f, 0.0f, 0.0f), 2.0f);
    const void* cooked = ShapeMesh(collider);
    ASSERT_NE(nullptr, cooked);
    collider.TransformChanged(kParentingChanged);
    EXPECT_EQ(cooked, ShapeMesh(collider));
    EXPECT_EQ(kPhysicsShapeTriangleMesh, collider.GetShapeIfExists()->GetType());

    collider.SetConvex(true);
    ASSERT_NE(nullptr, collider.GetShapeIfExists());
    EXPECT_EQ(kPhysicsShapeConvex, collider.GetShapeIfExists()->GetType());
    collider.SetSmoothSphereCollisions(true);
    EXPECT_EQ(kPhysicsMeshSmoothSphereCollisions, collider.GetShapeIfExists()->GetMeshFlags());

    // Back to unit scale: the mesh's shared hull.
    collider.GetGameObjectPtr()->QueryComponent<Transform>()->SetLocalScale(Vector3f(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(mesh.GetSharedConvexMesh(), ShapeMesh(collider));
    EXPECT_NEAR(0.5f, SurfaceHeight(0.0f, 0.0f), kHullMargin);

    // The same mesh again changes nothing.
    const PhysicsShape* shape = collider.GetShapeIfExists();
    collider.SetSharedMesh(mesh.GetInstanceID());
    EXPECT_EQ(shape, collider.GetShapeIfExists());

    // An edited mesh leaves the live shape as it was cooked; the next shape is cooked privately
    // from the new vertices, the shared cook being stale.
    std::vector<Vector3f> taller = mesh.GetVertices();
    for (Vector3f& vertex : taller)
        vertex.y *= 3.0f;
    ASSERT_TRUE(mesh.SetVertices(taller.data(), static_cast<int>(taller.size())));
    EXPECT_EQ(shape, collider.GetShapeIfExists());
    EXPECT_NEAR(0.5f, SurfaceHeight(0.0f, 0.0f), kHullMargin);
    collider.SetConvex(false);
    EXPECT_FALSE(collider.UsesSharedPhysicsMesh());
    EXPECT_NEAR(1.5f, SurfaceHeight(0.0f, 0.0f), 1e-3f);
}

// A scaled collider cooks its own mesh before the shape is made; when the body refuses the shape
// that cook is released at once rather than lost (ASan's leak check fails the run otherwise).
TEST_F(MeshColliderTest, CookOfAShapeTheBodyRefusedIsReleased)
{
    Mesh& mesh = MakeCubeMesh();
    GameObject& object = MakeGameObject("refused", Vector3f(0.0f, 0.0f, 0.0f));
    object.QueryComponent<Transform>()->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    MeshCollider& collider = Add<MeshCollider>(object);
    collider.SetSharedMesh(mesh.GetInstanceID());
    Rigidbody& body = *static_cast<Rigidbody*>(Create(ClassID::Rigidbody));
    body.ResetToDefaults();
    body.SetMass(std::numeric_limits<float>::quiet_NaN());
    object.AddComponentInternal(&body);
    object.Activate();
    EXPECT_EQ(nullptr, body.GetActor());
    EXPECT_EQ(nullptr, collider.GetShapeIfExists());
    EXPECT_TRUE(m_Log.Contains(
        "Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?"));
    collider.SetConvex(true);
    collider.CreateShape(nullptr);
    EXPECT_EQ(nullptr, collider.GetShapeIfExists());
    DestroyObjectImmediate(&mesh);
}

// Meshes that cannot make a shape leave the collider without one, and say nothing.
TEST_F(MeshColliderTest, MeshesTooSmallToCollideGiveNoShapeAndNoMessage)
{
    Mesh& twoIndices = *static_cast<Mesh*>(Create(ClassID::Mesh));
    const Vector3f points[3] = {Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 1.0f)};
    ASSERT_TRUE(twoIndices.SetVertices(points, 3));
    twoIndices.GetCollisionTrianglesForWriting() = {0, 1};
    twoIndices.SetCollisionVertexCount(2);
    Mesh& empty = *static_cast<Mesh*>(Create(ClassID::Mesh));

    for (Mesh* mesh : {&twoIndices, &empty, static_cast<Mesh*>(nullptr)})
    {
        MeshCollider& collider = MakeMeshCollider("small", mesh, Vector3f(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(nullptr, collider.GetShapeIfExists());
        EXPECT_EQ(mesh != nullptr ? mesh->GetInstanceID() : 0, collider.GetBuiltFromMeshID());
    }
    EXPECT_TRUE(m_Log.GetMessages().empty()) << m_Log.GetMessages().front();
}

// The stored fields read in their order through every reader; loading makes the shape the stored
// settings ask for.
TEST_F(MeshColliderTest, StoredSettingsReadThroughEveryReaderAndShapeTheCollider)
{
    Mesh& mesh = MakeCubeMesh();
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        GameObject& object = MakeGameObject("stored", Vector3f(0.0f, 0.0f, 0.0f));
        MeshCollider& collider = Add<MeshCollider>(object);
        object.Activate();
        StoredMeshCollider stored;
        stored.gameObject = &object;
        stored.mesh = &mesh;
        ReadStored(reader, collider, stored);
        EXPECT_TRUE(collider.GetConvex());
        EXPECT_TRUE(collider.GetSmoothSphereCollisions());
        EXPECT_EQ(mesh.GetInstanceID(), collider.GetSharedMesh().GetInstanceID());
        CompleteLoad(collider);
        ASSERT_NE(nullptr, collider.GetShapeIfExists());
        EXPECT_EQ(mesh.GetSharedConvexMesh(), collider.GetShapeIfExists()->GetConvexMesh());
        EXPECT_EQ(kPhysicsMeshSmoothSphereCollisions, collider.GetShapeIfExists()->GetMeshFlags());
        DestroyNow(object);
    }
}

// A collider added beside a MeshFilter takes the filter's mesh.
TEST_F(MeshColliderTest, NewColliderTakesTheMeshFiltersMesh)
{
    Mesh& mesh = MakeCubeMesh();
    GameObject& object = MakeGameObject("filtered", Vector3f(0.0f, 0.0f, 0.0f));
    Add<MeshFilter>(object).SetSharedMesh(mesh.GetInstanceID());
    object.Activate();
    MeshCollider& collider = *static_cast<MeshCollider*>(Create(ClassID::MeshCollider));
    object.AddComponentInternal(&collider);
    collider.ResetToDefaults();
    EXPECT_EQ(mesh.GetInstanceID(), collider.GetSharedMesh().GetInstanceID());
    EXPECT_NE(nullptr, collider.GetShapeIfExists());
}

class MeshColliderWithoutSDKTest : public MeshColliderTest
{
protected:
    void SetUp() override
    {
        m_WithoutSDK = true;
        MeshColliderTest::SetUp();
    }
};

// Without physics a collider still names its mesh but cooks nothing and makes no shape.
TEST_F(MeshColliderWithoutSDKTest, CollidersCookNothing)
{
    Mesh& mesh = MakeCubeMesh();
    MeshCollider& unit = MakeMeshCollider("unit", &mesh, Vector3f(0.0f, 0.0f, 0.0f));
    MeshCollider& scaled = MakeMeshCollider("scaled", &mesh, Vector3f(5.0f, 0.0f, 0.0f), 2.0f);
    unit.SetConvex(true);
    for (MeshCollider* collider : {&unit, &scaled})
    {
        EXPECT_EQ(nullptr, collider->GetShapeIfExists());
        EXPECT_EQ(mesh.GetInstanceID(), collider->GetBuiltFromMeshID());
    }
    EXPECT_FALSE(mesh.HasSharedPhysicsMesh());
    DestroyObjectImmediate(&mesh);
}
} // namespace
