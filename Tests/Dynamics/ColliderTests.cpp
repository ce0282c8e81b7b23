/*
 * Checks how box, sphere and capsule colliders turn their settings, the transform's scale and the
 * body above them into shapes of the physics SDK. Most tests add the components, set the values,
 * activate the game object and then compare the shape, which exists only from activation on.
 * Others change a live collider to see what is updated at once and what waits. Table-driven tests
 * make a new object for each row, and the earlier ones stay in the scene, so the checks look at
 * the object's own shape.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace dynamicstest;
using namespace managertransfertest;

namespace
{
// Kept as one string because the test counts this message in the log, so it has to match the
// collider's text.
const char* const kIllegalParameters =
    "This collider has some illegal parameters. Choose 'Reset' in the component popup menu to fix it.";

// A box as the first layout stored it: half sizes under "m_Extents".
struct StoredBoxColliderV1
{
    static const char* GetTypeString() { return "BoxCollider"; }
    PPtr<GameObject> gameObject;
    PPtr<PhysicMaterial> material;
    bool isTrigger = false;
    Vector3f extents;
    Vector3f center;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version comes before the fields, so that the reader knows it has the old layout when
        // it looks for the size.
        transfer.SetFieldVersion(1);
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.Transfer(material, "m_Material");
        transfer.Transfer(isTrigger, "m_IsTrigger");
        // Pads after the one-byte flag, so that the vectors that follow start on an aligned
        // offset.
        transfer.AlignStream();
        transfer.Transfer(extents, "m_Extents");
        transfer.Transfer(center, "m_Center");
    }
};

using ColliderTest = DynamicsTest;

// Each half extent is |size × scale| / 2. In the first row y is 4 × -2 / 2 = -4 and becomes 4, and
// z is 6 × 0.5 / 2 = 1.5. A negative size is treated like a negative scale.
TEST_F(ColliderTest, BoxHalfExtentsFollowTheWorldScaleWithoutSign)
{
    const struct
    {
        Vector3f size;
        Vector3f scale;
        Vector3f halfExtents;
    } cases[] = {
        {Vector3f(2.0f, 4.0f, 6.0f), Vector3f(1.0f, -2.0f, 0.5f), Vector3f(1.0f, 4.0f, 1.5f)},
        {Vector3f(-2.0f, 1.0f, 1.0f), Vector3f(1.0f, 1.0f, 1.0f), Vector3f(1.0f, 0.5f, 0.5f)},
        {Vector3f(1.0f, 1.0f, 1.0f), Vector3f(3.0f, 1.0f, 1.0f), Vector3f(1.5f, 0.5f, 0.5f)},
    };
    for (const auto& c : cases)
    {
        GameObject& object = MakeGameObject("box", Vector3f(0.0f, 0.0f, 0.0f));
        object.QueryComponent<Transform>()->SetLocalScale(c.scale);
        BoxCollider& box = Add<BoxCollider>(object);
        box.SetSize(c.size);
        object.Activate();
        ASSERT_NE(nullptr, box.GetShapeIfExists());
        EXPECT_EQ(c.halfExtents, box.GetShapeIfExists()->GetDimensions());
        // The collider's own answer has to agree with the SDK shape's, as the two can be asked for
        // separately.
        EXPECT_EQ(c.halfExtents, box.GetGlobalExtents());
    }
}

TEST_F(ColliderTest, SphereAndCapsuleSizesNeverFallBelowTheMinimum)
{
    // The largest scale axis counts: 0.5 × 3 = 1.5. A negative radius loses its sign, and a radius
    // of 0 becomes 0.00001, so that a shape can still be made.
    const struct
    {
        float radius;
        Vector3f scale;
        float sdkRadius;
    } spheres[] = {{0.5f, Vector3f(1.0f, 3.0f, 2.0f), 1.5f}, {-1.0f, Vector3f(1.0f, 1.0f, 1.0f), 1.0f},
                   {0.0f, Vector3f(1.0f, 1.0f, 1.0f), 0.00001f}};
    for (const auto& c : spheres)
    {
        GameObject& object = MakeGameObject("sphere", Vector3f(0.0f, 0.0f, 0.0f));
        object.QueryComponent<Transform>()->SetLocalScale(c.scale);
        SphereCollider& sphere = Add<SphereCollider>(object);
        sphere.SetRadius(c.radius);
        object.Activate();
        ASSERT_NE(nullptr, sphere.GetShapeIfExists()) << c.radius;
        EXPECT_FLOAT_EQ(c.sdkRadius, sphere.GetShapeIfExists()->GetRadius()) << c.radius;
    }

    // The SDK height is the part between the two end spheres: height × Y scale - 2 × radius. The
    // first row gives 1 - 1 = 0 and is raised to the minimum, the second 3 - 1 = 2, and the third
    // 6 × 1 - 2 × (0.5 × 4) = 2.
    const struct
    {
        float radius, height;
        int direction;
        Vector3f scale;
        float sdkRadius, sdkHeight;
    } capsules[] = {
        {0.5f, 1.0f, 1, Vector3f(1.0f, 1.0f, 1.0f), 0.5f, 0.00001f},
        {0.5f, 3.0f, 1, Vector3f(1.0f, 1.0f, 1.0f), 0.5f, 2.0f},
        // The height follows the Y scale and the radius the larger of X and Z, lying along X too.
        {0.5f, 6.0f, 0, Vector3f(4.0f, 1.0f, 1.0f), 2.0f, 2.0f},
    };
    for (const auto& c : capsules)
    {
        GameObject& object = MakeGameObject("capsule", Vector3f(0.0f, 0.0f, 0.0f));
        object.QueryComponent<Transform>()->SetLocalScale(c.scale);
        CapsuleCollider& capsule = Add<CapsuleCollider>(object);
        capsule.SetRadius(c.radius);
        capsule.SetHeight(c.height);
        capsule.SetDirection(c.direction);
        object.Activate();
        ASSERT_NE(nullptr, capsule.GetShapeIfExists());
        EXPECT_FLOAT_EQ(c.sdkRadius, capsule.GetShapeIfExists()->GetRadius()) << c.height;
        EXPECT_FLOAT_EQ(c.sdkHeight, capsule.GetShapeIfExists()->GetHeight()) << c.height;
    }
}

// The shape's height depends on the radius, but SetRadius passes on the radius alone. At
// activation the height is 3 - 2 × 0.5 = 2, and it is still 2 with radius 1, although a new shape
// would have 3 - 2 × 1 = 1.
TEST_F(ColliderTest, CapsuleRadiusChangeLeavesTheShapesHeightUntilTheHeightChanges)
{
    GameObject& object = MakeGameObject("capsule", Vector3f(0.0f, 0.0f, 0.0f));
    CapsuleCollider& capsule = Add<CapsuleCollider>(object);
    capsule.SetHeight(3.0f);
    object.Activate();
    capsule.SetRadius(1.0f);
    EXPECT_FLOAT_EQ(1.0f, capsule.GetShapeIfExists()->GetRadius());
    EXPECT_FLOAT_EQ(2.0f, capsule.GetShapeIfExists()->GetHeight());
    // The same value again is enough to work the height out anew, so SetHeight must not return
    // early when nothing has changed.
    capsule.SetHeight(3.0f);
    EXPECT_FLOAT_EQ(1.0f, capsule.GetShapeIfExists()->GetHeight());
}

// The old layout has half sizes, so loading doubles them: 0.5, 1, 2 become 1, 2, 4. The centre
// means the same in both layouts and is taken as it is.
TEST_F(ColliderTest, OldBoxStoredWithExtentsLoadsItsFullSize)
{
    GameObject& object = MakeGameObject("box", Vector3f(0.0f, 0.0f, 0.0f));
    BoxCollider& box = Add<BoxCollider>(object);
    StoredBoxColliderV1 stored;
    // The link is among the stored fields, so it has to name the collider's real owner, or the
    // read would replace it with null.
    stored.gameObject = &object;
    stored.extents = Vector3f(0.5f, 1.0f, 2.0f);
    stored.center = Vector3f(0.0f, 1.0f, 0.0f);
    SafeReadStored(box, stored);
    EXPECT_EQ(Vector3f(1.0f, 2.0f, 4.0f), box.GetSize());
    EXPECT_EQ(Vector3f(0.0f, 1.0f, 0.0f), box.GetCenter());
}

// Mode 0 has no skeleton, mode 1 gives the shape one, and mode 2 adds the flag for dynamic against
// dynamic bodies on top of the skeleton.
TEST_F(ColliderTest, ContinuousCollisionFlagsFollowTheBodysMode)
{
    const struct
    {
        int mode;
        bool skeleton;
        bool dynamicDynamic;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    for (const auto& c : cases)
    {
        GameObject& object = MakeGameObject("body", Vector3f(0.0f, 5.0f, 0.0f));
        BoxCollider& box = Add<BoxCollider>(object);
        Rigidbody& body = Add<Rigidbody>(object);
        object.Activate();
        body.SetCollisionDetectionMode(c.mode);
        // Fetched after the mode is set, so the check does not rely on an earlier shape surviving
        // the change.
        PhysicsShape* shape = box.GetShapeIfExists();
        ASSERT_NE(nullptr, shape);
        EXPECT_EQ(c.skeleton, shape->GetCCDSkeleton() != nullptr) << "mode " << c.mode;
        EXPECT_EQ(c.dynamicDynamic, shape->GetFlag(kPhysicsShapeDynamicDynamicCCD) != 0) << "mode " << c.mode;
    }
}

// A body in continuous mode whose collider's values are refused: the skeleton made for the shape
// must not outlive the shape that was never made.
TEST_F(ColliderTest, SkeletonIsReleasedWhenNoShapeIsMade)
{
    GameObject& object = MakeGameObject("body", Vector3f(0.0f, 5.0f, 0.0f));
    CapsuleCollider& capsule = Add<CapsuleCollider>(object);
    Rigidbody& body = Add<Rigidbody>(object);
    object.Activate();
    body.SetCollisionDetectionMode(1);
    ASSERT_NE(nullptr, capsule.GetShapeIfExists());
    // Taken while the shape is alive, so that the later check is a difference and does not depend
    // on the total.
    const uint32_t skeletonsWithShape = GetPhysicsSDK()->GetCCDSkeletonCount();

    // A pose that cannot be computed: the shape is not made on the body.
    object.QueryComponent<Transform>()->SetLocalScale(Vector3f(1.0f, 1.0f, 1.0f));
    capsule.SetCenter(Vector3f(std::numeric_limits<float>::infinity(), 0.0f, 0.0f));
    // Asks for the rebuild outright, so the test does not depend on whether SetCenter makes a new
    // shape or moves the old one.
    capsule.RecreateShape();
    EXPECT_EQ(nullptr, capsule.GetShapeIfExists());
    // Exactly one fewer: the old shape's skeleton is gone, and so is the one made for the refused
    // shape. If that one had been left behind, it would make up for the old one and the count
    // would not change.
    EXPECT_EQ(skeletonsWithShape - 1, GetPhysicsSDK()->GetCCDSkeletonCount());
    EXPECT_TRUE(m_Log.Contains("Invalid parameter because it was infinity or nan."));
}

TEST_F(ColliderTest, NonFiniteSizesAreRefusedWithTheIllegalParametersMessage)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    GameObject& object = MakeGameObject("box", Vector3f(0.0f, 0.0f, 0.0f));
    BoxCollider& box = Add<BoxCollider>(object);
    box.SetSize(Vector3f(1.0f, nan, 1.0f));
    object.Activate();
    EXPECT_EQ(nullptr, box.GetShapeIfExists());
    // One message for one attempt. The next check shows that no actor without a shape stays behind
    // in the scene.
    EXPECT_EQ(1, m_Log.CountOf(kIllegalParameters));
    EXPECT_EQ(0u, GetPhysicsScene()->GetActorCount());
    // The scene must still step after the refusal.
    Step(2);
}

// A collider without a body of its own looks up the hierarchy for one, but an inactive parent's
// body does not count.
TEST_F(ColliderTest, ColliderOnAChildSitsOnTheParentsBodyUntilTheParentIsInactive)
{
    GameObject& parent = MakeGameObject("parent", Vector3f(0.0f, 5.0f, 0.0f));
    Rigidbody& body = Add<Rigidbody>(parent);
    GameObject& child = MakeGameObject("child", Vector3f(2.0f, 5.0f, 0.0f));
    child.QueryComponent<Transform>()->SetParent(parent.QueryComponent<Transform>());
    SphereCollider& sphere = Add<SphereCollider>(child);
    // The parent goes first, so its body is there when the child's shape looks for one.
    parent.Activate();
    child.Activate();
    ASSERT_NE(nullptr, sphere.GetShapeIfExists());
    EXPECT_EQ(&body, sphere.GetAttachedRigidbody());
    // The pose is relative to the body: (2, 5, 0) - (0, 5, 0). It also shows that SetParent kept
    // the child's world position, which would otherwise have become (2, 10, 0).
    EXPECT_EQ(Vector3f(2.0f, 0.0f, 0.0f), sphere.GetShapeIfExists()->GetLocalPose().position);

    parent.Deactivate(0);
    // Made again by hand, because the shape from before is still tied to the parent's body.
    sphere.CreateShape(nullptr);
    ASSERT_NE(nullptr, sphere.GetShapeIfExists());
    EXPECT_EQ(nullptr, sphere.GetAttachedRigidbody());
}

TEST_F(ColliderTest, StaticColliderGroupFollowsTheMessagesItsGameObjectHandles)
{
    // Bit 0x1 gives group 2 and bit 0x2 gives group 1. With both set, 0x1 wins, so the group is
    // not a sum of the bits.
    const struct
    {
        int mask;
        uint16_t group;
    } cases[] = {{0, 0}, {0x2, 1}, {0x1, 2}, {0x3, 2}};
    for (const auto& c : cases)
    {
        GameObject& object = MakeGameObject("wall", Vector3f(0.0f, 0.0f, 0.0f));
        BoxCollider& box = Add<BoxCollider>(object);
        // Added before activation, so the handled messages are known when the shape is made and
        // its group is chosen.
        AddRecorder(object, "wall", c.mask);
        object.Activate();
        ASSERT_NE(nullptr, box.GetShapeIfExists());
        EXPECT_EQ(c.group, box.GetShapeIfExists()->GetActor().GetGroup()) << "mask " << c.mask;
    }
}
} // namespace
