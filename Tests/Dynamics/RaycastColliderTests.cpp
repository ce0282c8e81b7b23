/*
 * Checks the capsule shape that a RaycastCollider makes and the texture coordinates that
 * CalculateRaycastTexCoord finds for a hit. The shape tests go through MakeRay and read radius,
 * height, pose and the attached body's mass data back after changes to the collider or its
 * Transform. The texture tests share one quad layout: a table first feeds in faces and
 * barycentrics by hand, then downward raycasts supply them from real hits.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Ray.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace dynamicstest;

namespace
{
class RaycastColliderTest : public DynamicsTest
{
protected:
    // Length and trigger switch are set before the object is activated, so the shape is first seen
    // with these values. Scale and parent have to be set by the caller beforehand if the first
    // shape is to reflect them.
    RaycastCollider& MakeRay(GameObject& object, float length, bool trigger = false)
    {
        RaycastCollider& ray = Add<RaycastCollider>(object);
        ray.SetLength(length);
        ray.SetIsTrigger(trigger);
        object.Activate();
        return ray;
    }
    // A 2 × 2 quad at y = 0 facing up, with a first UV set that maps x, z from 0 to 1 and, when
    // asked, a second one that is the first mirrored.
    Mesh& MakeQuadMesh(bool secondSet)
    {
        Mesh& mesh = *static_cast<Mesh*>(Create(ClassID::Mesh));
        const Vector3f corners[4] = {Vector3f(-1.0f, 0.0f, -1.0f), Vector3f(-1.0f, 0.0f, 1.0f),
                                     Vector3f(1.0f, 0.0f, 1.0f), Vector3f(1.0f, 0.0f, -1.0f)};
        const Vector2f uv[4] = {Vector2f(0.0f, 0.0f), Vector2f(0.0f, 1.0f), Vector2f(1.0f, 1.0f), Vector2f(1.0f, 0.0f)};
        // Each entry is one minus the first set's value on both axes, so reading the wrong set
        // gives a visibly different result.
        const Vector2f mirrored[4] = {Vector2f(1.0f, 1.0f), Vector2f(1.0f, 0.0f), Vector2f(0.0f, 0.0f),
                                      Vector2f(0.0f, 1.0f)};
        // Face 0 is corners 0, 1, 2 and face 1 is corners 0, 2, 3, split along the diagonal x = z.
        // The winding gives a normal along +y, towards the rays that come from above.
        const int32_t triangles[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_TRUE(mesh.SetVertices(corners, 4));
        EXPECT_TRUE(mesh.SetUV(uv, 4));
        if (secondSet)
        {
            EXPECT_TRUE(mesh.SetUV1(mirrored, 4));
        }
        EXPECT_TRUE(mesh.SetTriangles(triangles, 6, 0, false));
        return mesh;
    }
    MeshCollider& MakeMeshCollider(Mesh& mesh)
    {
        GameObject& object = MakeGameObject("quad", Vector3f(0.0f, 0.0f, 0.0f));
        MeshCollider& collider = Add<MeshCollider>(object);
        collider.SetSharedMesh(mesh.GetInstanceID());
        object.Activate();
        return collider;
    }
};

// The stored form: the Collider part, aligned, then the centre and the length.
TEST_F(RaycastColliderTest, StoredFormFollowsTheColliderPart)
{
    RaycastCollider& ray = *static_cast<RaycastCollider*>(Create(ClassID::RaycastCollider));
    // The whole outline is compared, so a field that is moved, renamed or retyped fails as well as
    // one that is missing.
    const std::vector<std::string> expected = {
        "Base RaycastCollider 0", "  m_GameObject PPtr<GameObject> 10061", "    m_FileID SInt32 10061",
        "    m_PathID SInt32 10061", "  m_Material PPtr<PhysicMaterial> 800", "    m_FileID SInt32 801",
        "    m_PathID SInt32 801", "  m_IsTrigger bool 4800", "  m_Center Vector3f 2800", "    x float 2800",
        "    y float 2800", "    z float 2800", "  m_Length float 800"};
    EXPECT_EQ(expected, managertransfertest::Outline(managertransfertest::TypeTreeOf(ray)));
}

TEST_F(RaycastColliderTest, RadiusFollowsTheTriggerSwitchAndHeightTheScaledLength)
{
    struct Case
    {
        bool trigger;
        float scaleY;
        float radius;
        float height;
    };
    // The length is 2 in each row. Height is the length times the absolute Y scale, so -3 gives 6,
    // and a scale of 0 gives the small minimum instead of 0. The radius depends on the trigger
    // switch and does not grow with the scale.
    const Case cases[] = {
        {false, 1.0f, 0.00001f, 2.0f},
        {true, 1.0f, 0.05f, 2.0f},
        {false, -3.0f, 0.00001f, 6.0f},
        {false, 0.0f, 0.00001f, 0.00001f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "trigger " << c.trigger << " scale " << c.scaleY);
        GameObject& object = MakeGameObject("ray", Vector3f(0.0f, 2.0f, 0.0f));
        object.QueryComponent<Transform>()->SetLocalScale(Vector3f(1.0f, c.scaleY, 1.0f));
        RaycastCollider& ray = MakeRay(object, 2.0f, c.trigger);
        PhysicsShape* shape = ray.GetShapeIfExists();
        ASSERT_NE(nullptr, shape);
        EXPECT_EQ(kPhysicsShapeCapsule, shape->GetType());
        EXPECT_FLOAT_EQ(c.radius, shape->GetRadius());
        EXPECT_FLOAT_EQ(c.height, shape->GetHeight());
        // Each row uses the same position, so its object goes before the next one is made.
        DestroyNow(object);
    }
}

TEST_F(RaycastColliderTest, RayHangsBelowItsCentreAndACentreChangeRePosesWithoutRebuilding)
{
    GameObject& object = MakeGameObject("ray", Vector3f(0.0f, 5.0f, 0.0f));
    RaycastCollider& ray = MakeRay(object, 2.0f);
    PhysicsShape* shape = ray.GetShapeIfExists();
    ASSERT_NE(nullptr, shape);
    // Its capsule runs from the centre down to one length below.
    EXPECT_NEAR(4.0f, shape->GetGlobalPose().position.y, 1e-5f);
    // The capsule's pose is its middle: centre 5 minus half the length of 2 gives 4. Its own up
    // axis is turned to point down, which is why the rotated (0, 1, 0) has a y of -1.
    const Vector3f axis = RotateVectorByQuaternion(shape->GetGlobalPose().rotation, Vector3f(0.0f, 1.0f, 0.0f));
    EXPECT_NEAR(-1.0f, axis.y, 1e-5f);

    ray.SetCenter(Vector3f(1.0f, 0.0f, 0.0f));
    // The same pointer shows that the shape was updated in place; a rebuilt one could leave
    // callers holding a released shape.
    EXPECT_EQ(shape, ray.GetShapeIfExists());
    EXPECT_NEAR(1.0f, shape->GetGlobalPose().position.x, 1e-5f);
    ray.SetLength(4.0f);
    EXPECT_EQ(shape, ray.GetShapeIfExists());
    EXPECT_FLOAT_EQ(4.0f, shape->GetHeight());
}

TEST_F(RaycastColliderTest, AddingARayToABodyLeavesItsMassAlone)
{
    GameObject& body = MakeFallingBox("body", Vector3f(0.0f, 5.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
    Rigidbody& rigidbody = *body.QueryComponent<Rigidbody>();
    rigidbody.SetMass(3.0f);
    // Read after SetMass, so that the values compared at the end belong to a mass of 3.
    const Vector3f centre = rigidbody.GetCenterOfMass();
    const Vector3f inertia = rigidbody.GetInertiaTensor();

    GameObject& wheel = MakeGameObject("wheel", Vector3f(2.0f, 4.0f, 0.0f));
    // Parented before MakeRay activates it, so that the ray finds the body above it and attaches
    // to it. The wheel sits 2 units to the side, where a shape that counted towards the mass would
    // pull the centre of mass over.
    wheel.QueryComponent<Transform>()->SetParent(body.QueryComponent<Transform>());
    RaycastCollider& ray = MakeRay(wheel, 1.0f);
    ASSERT_NE(nullptr, ray.GetShapeIfExists());
    EXPECT_EQ(&rigidbody, ray.GetAttachedRigidbody());
    // Moving and scaling the ray after it is attached must not make the body work out its mass
    // data again either.
    ray.SetCenter(Vector3f(0.5f, 0.0f, 0.0f));
    wheel.QueryComponent<Transform>()->SetLocalScale(Vector3f(1.0f, 2.0f, 1.0f));
    EXPECT_FLOAT_EQ(3.0f, rigidbody.GetMass());
    EXPECT_EQ(centre, rigidbody.GetCenterOfMass());
    EXPECT_EQ(inertia, rigidbody.GetInertiaTensor());
}

TEST_F(RaycastColliderTest, TextureCoordinatesOfAHitAsTheTableSays)
{
    Mesh& plain = MakeQuadMesh(false);
    Mesh& twoSets = MakeQuadMesh(true);
    MeshCollider& plainCollider = MakeMeshCollider(plain);
    MeshCollider& twoSetsCollider = MakeMeshCollider(twoSets);
    GameObject& boxObject = MakeFloor("box");
    const Collider* box = boxObject.QueryComponent<BoxCollider>();
    // The barycentric pair weighs the face's second and third corners, and the first gets the
    // rest. For (0.25, 0.5) on face 1 that is 0.25 * (0, 0) + 0.25 * (1, 1) + 0.5 * (1, 0) =
    // (0.75, 0.25). Channel 1 falls back to the first set when the mesh has no second. A face
    // outside 0 to 1, a collider without a mesh and a null collider all give (0, 0).
    struct Case
    {
        const char* name;
        const Collider* collider;
        int face;
        Vector2f barycentric;
        int channel;
        Vector2f expected;
    };
    // Face 1 is corners 0, 2, 3: uv (0, 0), (1, 1), (1, 0).
    const Case cases[] = {
        {"blend of face 1", &plainCollider, 1, Vector2f(0.25f, 0.5f), 0, Vector2f(0.75f, 0.25f)},
        {"corner of face 0", &plainCollider, 0, Vector2f(1.0f, 0.0f), 0, Vector2f(0.0f, 1.0f)},
        {"channel 1 without a second set", &plainCollider, 1, Vector2f(0.25f, 0.5f), 1, Vector2f(0.75f, 0.25f)},
        {"channel 1 with a second set", &twoSetsCollider, 1, Vector2f(0.25f, 0.5f), 1, Vector2f(0.25f, 0.75f)},
        {"face outside the mesh", &plainCollider, 2, Vector2f(0.25f, 0.5f), 0, Vector2f(0.0f, 0.0f)},
        {"negative face", &plainCollider, -1, Vector2f(0.25f, 0.5f), 0, Vector2f(0.0f, 0.0f)},
        {"box collider", box, 0, Vector2f(0.25f, 0.5f), 0, Vector2f(0.0f, 0.0f)},
        {"no collider", nullptr, 0, Vector2f(0.25f, 0.5f), 0, Vector2f(0.0f, 0.0f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The hit point is the same for each row, so differences come from the collider, face,
        // barycentrics and channel alone.
        const Vector2f uv = CalculateRaycastTexCoord(c.collider, c.barycentric, Vector3f(0.0f, 0.0f, 0.0f), c.face,
                                                     c.channel);
        EXPECT_NEAR(c.expected.x, uv.x, 1e-6f);
        EXPECT_NEAR(c.expected.y, uv.y, 1e-6f);
    }
}

TEST_F(RaycastColliderTest, ARaycastHitOnAMeshGivesTheTextureCoordinateUnderIt)
{
    Mesh& mesh = MakeQuadMesh(false);
    MakeMeshCollider(mesh);
    // The pair is x and z. The first point lies on face 1 and the other two on face 0, so both
    // triangles are hit.
    const Vector2f points[] = {Vector2f(0.5f, -0.25f), Vector2f(-0.8f, 0.6f), Vector2f(0.1f, 0.9f)};
    for (const Vector2f& p : points)
    {
        RaycastHit hit;
        // The ray starts 10 above the quad and may run 20, so it reaches it; the mask of -1 has
        // every layer bit set.
        ASSERT_TRUE(m_Manager->Raycast(Ray(Vector3f(p.x, 10.0f, p.y), Vector3f(0.0f, -1.0f, 0.0f)), 20.0f, hit,
                                       -1));
        const Vector2f uv =
            CalculateRaycastTexCoord(hit.collider, hit.barycentricCoordinate, hit.point, hit.faceIndex, 0);
        // The quad spans -1 to 1, mapped to 0 to 1: the point (0.5, -0.25) must give (0.75,
        // 0.375).
        EXPECT_NEAR((p.x + 1.0f) * 0.5f, uv.x, 1e-4f);
        EXPECT_NEAR((p.y + 1.0f) * 0.5f, uv.y, 1e-4f);
    }
}
} // namespace
