/*
 * Puts small scenes of boxes and spheres in front of the physics manager and checks what its rays,
 * sweeps and overlap queries answer, and how it ignores layers and pairs of colliders. A test
 * places its objects through the fixture, activates them, asks m_Manager, and compares the answer
 * with geometry worked out from their sizes and positions. An object has to be active before a
 * query can meet it, and only a few tests step the simulation. The layer tests also ask the SDK's
 * scene directly, so that the manager's stored matrix and the SDK's flags are seen to agree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/Math/Ray.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace dynamicstest;
using namespace managertransfertest;

namespace
{
// NaN compares false with everything, itself included, so a plain range check on an argument lets
// it through.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The matrix as the settings store it.
struct StoredLayerMatrix
{
    // Gives the manager's type name instead of the struct's own, since this data is read into a
    // real PhysicsManager.
    static const char* GetTypeString() { return "PhysicsManager"; }
    std::vector<uint32_t> layerCollisionMatrix;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(layerCollisionMatrix, "m_LayerCollisionMatrix", kHideInEditorMask);
    }
};

class SceneQueryTest : public DynamicsTest
{
protected:
    // A static box of the given full size, active.
    BoxCollider& MakeStaticBox(const std::string& name, const Vector3f& position, const Vector3f& size,
                               int layer = 0, const Quaternionf& rotation = Quaternionf::identity())
    {
        // No Rigidbody is added, and that is what makes the box static.
        GameObject& object = MakeGameObject(name, position, rotation);
        object.SetLayer(layer);
        BoxCollider& box = Add<BoxCollider>(object);
        box.SetSize(size);
        // Activation comes last, so the box goes live with its layer and size already set. Changes
        // made after activation are tested separately in ColliderChangesAreSeenByTheNextRay.
        object.Activate();
        return box;
    }
};

TEST_F(SceneQueryTest, InfiniteRayReachesAMillionUnitsAndCapsuleCastsStopThere)
{
    // The box is 10 wide, so its near face is at 1,000,000 - 5 = 999,995. Floats of that size are
    // 0.0625 apart, hence the wide tolerance on the distance.
    BoxCollider& far = MakeStaticBox("far", Vector3f(1000000.0f, 0.0f, 0.0f), Vector3f(10.0f, 10.0f, 10.0f));
    const Ray ray(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f));
    RaycastHit hit;
    ASSERT_TRUE(m_Manager->Raycast(ray, kInfinity, hit, kAllLayers));
    EXPECT_EQ(&far, hit.collider);
    EXPECT_NEAR(999995.0f, hit.distance, 1.0f);
    EXPECT_TRUE(m_Manager->RaycastTest(ray, kInfinity, kAllLayers));
    EXPECT_TRUE(m_Manager->RaycastAny(ray, kInfinity, kAllLayers));
    EXPECT_EQ(1u, m_Manager->RaycastAll(ray, kInfinity, kAllLayers).size());

    // The box's near face is 1,000,005 away: an endless sweep stops short of it.
    GameObject* farObject = far.GetGameObjectPtr();
    // The first box has to go: the ray and the sweep would both stop at it and say nothing about
    // the one behind.
    DestroyNow(*farObject);
    MakeStaticBox("beyond", Vector3f(1000010.0f, 0.0f, 0.0f), Vector3f(10.0f, 10.0f, 10.0f));
    // The ray still hits, which proves that the box is there and that the misses below come from
    // the limit on sweeps.
    EXPECT_TRUE(m_Manager->Raycast(ray, kInfinity, hit, kAllLayers));
    // The capsule's front starts at x = 0.5, so it would have to travel 1,000,004.5 units to touch
    // the face.
    EXPECT_FALSE(m_Manager->CapsuleCast(Vector3f(0.0f, -0.5f, 0.0f), Vector3f(0.0f, 0.5f, 0.0f), 0.5f,
                                        Vector3f(1.0f, 0.0f, 0.0f), kInfinity, hit, kAllLayers));
    EXPECT_TRUE(m_Manager->CapsuleCastAll(Vector3f(0.0f, -0.5f, 0.0f), Vector3f(0.0f, 0.5f, 0.0f), 0.5f,
                                          Vector3f(1.0f, 0.0f, 0.0f), kInfinity, kAllLayers)
                    .empty());
}

TEST_F(SceneQueryTest, SweepHitDistanceIsTheTravelledPartOfTheSweepWithoutBarycentrics)
{
    BoxCollider& wall = MakeStaticBox("wall", Vector3f(10.0f, 0.0f, 0.0f), Vector3f(1.0f, 4.0f, 4.0f));
    const Vector3f p1(0.0f, -0.5f, 0.0f), p2(0.0f, 0.5f, 0.0f), direction(1.0f, 0.0f, 0.0f);
    // One wall and three sweep lengths must give one distance. A result left as a fraction of the
    // sweep would read 0.45 for 20 and 0.09 for 100.
    for (float distance : {20.0f, 100.0f, kInfinity})
    {
        RaycastHit hit;
        ASSERT_TRUE(m_Manager->CapsuleCast(p1, p2, 0.5f, direction, distance, hit, kAllLayers)) << distance;
        EXPECT_EQ(&wall, hit.collider);
        // The wall's face at 9.5, less the capsule's radius.
        EXPECT_NEAR(9.0f, hit.distance, 0.05f) << distance;
        EXPECT_NEAR(9.5f, hit.point.x, 0.05f) << distance;
        EXPECT_EQ(Vector2f(0.0f, 0.0f), hit.barycentricCoordinate);
    }
    RaycastHit hit;
    // Contact needs 9 units of travel, so a sweep of 8 ends one unit early.
    EXPECT_FALSE(m_Manager->CapsuleCast(p1, p2, 0.5f, direction, 8.0f, hit, kAllLayers)) << "short of the wall";
}

TEST_F(SceneQueryTest, CapsuleCastAllAnswersAtMostOneHundredTwentyEightHits)
{
    // Two posts more than the limit. Their centres run from x = 2 to x = 260, all well within the
    // 1000 units of the query.
    for (int i = 0; i < 130; ++i)
        MakeStaticBox("post", Vector3f(2.0f + i * 2.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
    const std::vector<RaycastHit>& hits = m_Manager->CapsuleCastAll(
        Vector3f(0.0f, -0.25f, 0.0f), Vector3f(0.0f, 0.25f, 0.0f), 0.25f, Vector3f(1.0f, 0.0f, 0.0f), 1000.0f,
        kAllLayers);
    EXPECT_EQ(static_cast<size_t>(PhysicsManager::kMaxCapsuleCastHits), hits.size());
    // The ray finds all 130 posts, so the limit belongs to the capsule sweep and not to the scene
    // or to RaycastAll.
    EXPECT_EQ(130u, m_Manager->RaycastAll(Ray(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f)), 1000.0f,
                                          kAllLayers)
                        .size());
}

TEST_F(SceneQueryTest, RaysPassTriggersWhenRaycastsDoNotHitTriggers)
{
    m_Manager->SetRaycastsHitTriggers(false);
    // The trigger stands in the ray's path ahead of the wall, so it would be the nearest hit if it
    // counted.
    GameObject& triggerObject = MakeGameObject("trigger", Vector3f(5.0f, 0.0f, 0.0f));
    BoxCollider& trigger = Add<BoxCollider>(triggerObject);
    trigger.SetIsTrigger(true);
    triggerObject.Activate();
    BoxCollider& wall = MakeStaticBox("wall", Vector3f(10.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));

    RaycastHit hit;
    ASSERT_TRUE(m_Manager->Raycast(Ray(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f)), 100.0f, hit,
                                   kAllLayers));
    EXPECT_EQ(&wall, hit.collider);
    EXPECT_NEAR(9.5f, hit.distance, 0.001f);
}

TEST_F(SceneQueryTest, LayerMaskSelectsTheShapesAQueryConsiders)
{
    BoxCollider& near = MakeStaticBox("near", Vector3f(5.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f), 3);
    BoxCollider& far = MakeStaticBox("far", Vector3f(10.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f), 4);
    const Ray ray(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f));
    // The near box hides the far one whenever its layer is in the mask. With 1 << 4 the ray has to
    // pass through it and report the box behind; 1 << 0 selects neither layer 3 nor layer 4.
    const struct
    {
        int mask;
        Collider* expected;
    } cases[] = {{kAllLayers, &near}, {1 << 4, &far}, {1 << 3, &near}, {1 << 0, nullptr}};
    for (const auto& c : cases)
    {
        // A fresh hit for each case: the last one expects a null collider, which a hit kept from
        // an earlier case would spoil.
        RaycastHit hit;
        EXPECT_EQ(c.expected != nullptr, m_Manager->Raycast(ray, 100.0f, hit, c.mask)) << c.mask;
        EXPECT_EQ(c.expected, hit.collider) << c.mask;
        // Reaches both boxes.
        EXPECT_EQ(c.expected != nullptr, m_Manager->CheckSphere(Vector3f(5.0f, 0.0f, 0.0f), 6.0f, c.mask)) << c.mask;
    }
}

TEST_F(SceneQueryTest, OverlapSphereSkipsAColliderWhoseBoundsAloneItTouches)
{
    // A unit box turned 45° about y: its bounds reach corners that the box does not fill.
    const Quaternionf turned = AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.785398163f);
    BoxCollider& box = MakeStaticBox("turned", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(2.0f, 2.0f, 2.0f), 0, turned);
    // The turned box reaches sqrt(2), about 1.414, along x and z, so this point is inside its
    // bounds. The box itself fills only |x| + |z| <= 1.414, which leaves the point almost one unit
    // from its nearest face, far more than the radius of 0.1.
    const Vector3f boundsCorner(1.41f, 0.0f, 1.41f);
    EXPECT_TRUE(m_Manager->OverlapSphere(boundsCorner, 0.1f, kAllLayers).empty());
    EXPECT_FALSE(m_Manager->CheckSphere(boundsCorner, 0.1f, kAllLayers));
    // Here the box's vertical edge at x = 1.414 points at the sphere, which reaches in to x = 1.3.
    const std::vector<Collider*>& touching = m_Manager->OverlapSphere(Vector3f(1.5f, 0.0f, 0.0f), 0.2f, kAllLayers);
    ASSERT_EQ(1u, touching.size());
    EXPECT_EQ(&box, touching[0]);
    // The capsule's ends at y = -3 and y = 3 are clear of the box, which spans -1 to 1. Only the
    // part between them touches, so testing the two end spheres alone would miss it.
    EXPECT_TRUE(m_Manager->CheckCapsule(Vector3f(1.5f, -3.0f, 0.0f), Vector3f(1.5f, 3.0f, 0.0f), 0.2f, kAllLayers));
}

// Non-finite arguments answer no hit and never reach the layer (whose maths would take NaN in).
TEST_F(SceneQueryTest, NonFiniteArgumentsAnswerNoHit)
{
    // Large enough that sound arguments would hit: from x = -200 the ray meets the face at x = -50
    // after 150 units. A miss below is therefore due to the bad argument.
    MakeStaticBox("everywhere", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(100.0f, 100.0f, 100.0f));
    const Vector3f x(1.0f, 0.0f, 0.0f), origin(-200.0f, 0.0f, 0.0f);
    // Each row spoils one argument and keeps the others usable. A distance of positive infinity is
    // not among them, because it is a valid endless query.
    const struct
    {
        Vector3f origin;
        Vector3f direction;
        float distance;
        float radius;
    } cases[] = {
        {Vector3f(kNaN, 0.0f, 0.0f), x, 1000.0f, 0.5f},       {origin, Vector3f(kInfinity, 0.0f, 0.0f), 1000.0f, 0.5f},
        {origin, x, kNaN, 0.5f},                              {origin, x, -kInfinity, 0.5f},
        {Vector3f(0.0f, kInfinity, 0.0f), x, 1000.0f, 0.5f}, {origin, x, 1000.0f, kNaN},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const auto& c = cases[i];
        RaycastHit hit;
        const Ray ray(c.origin, c.direction);
        // Rays take no radius. In the row with the NaN radius everything else is sound, so a ray
        // would rightly hit the box.
        if (!std::isnan(c.radius))
        {
            EXPECT_FALSE(m_Manager->Raycast(ray, c.distance, hit, kAllLayers)) << "case " << i;
            EXPECT_FALSE(m_Manager->RaycastTest(ray, c.distance, kAllLayers)) << "case " << i;
            EXPECT_TRUE(m_Manager->RaycastAll(ray, c.distance, kAllLayers).empty()) << "case " << i;
        }
        // A NaN or infinite component of the origin survives the addition, so both ends of the
        // capsule are bad in those rows.
        const Vector3f top = c.origin + Vector3f(0.0f, 0.5f, 0.0f);
        EXPECT_FALSE(m_Manager->CapsuleCast(c.origin, top, c.radius, c.direction, c.distance, hit, kAllLayers))
            << "case " << i;
        EXPECT_TRUE(m_Manager->CapsuleCastAll(c.origin, top, c.radius, c.direction, c.distance, kAllLayers).empty())
            << "case " << i;
    }
    EXPECT_FALSE(m_Manager->CheckSphere(Vector3f(kNaN, 0.0f, 0.0f), 1.0f, kAllLayers));
    // The centre lies inside the box, so any sound radius would report an overlap.
    EXPECT_FALSE(m_Manager->CheckSphere(Vector3f(0.0f, 0.0f, 0.0f), kNaN, kAllLayers));
    EXPECT_FALSE(m_Manager->CheckCapsule(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(kNaN, 0.0f, 0.0f), 1.0f, kAllLayers));
    EXPECT_TRUE(m_Manager->OverlapSphere(Vector3f(0.0f, kInfinity, 0.0f), 1.0f, kAllLayers).empty());
}

TEST_F(SceneQueryTest, IgnoringLayersKeepsBothMirrorBitsAndTheSDKInStep)
{
    m_Manager->IgnoreLayerCollision(3, 5, true);
    // The reference is held across the second call on purpose: it must show the bits coming back,
    // which a copy taken here could not.
    const std::vector<uint32_t>& matrix = m_Manager->GetLayerCollisionMatrix();
    // A set bit means that the two layers collide, a cleared one that they ignore each other. Row
    // 3 bit 5 and row 5 bit 3 describe the same pair.
    EXPECT_EQ(0u, matrix[3] & (1u << 5));
    EXPECT_EQ(0u, matrix[5] & (1u << 3));
    EXPECT_TRUE(m_Manager->GetIgnoreLayerCollision(5, 3));
    EXPECT_FALSE(GetPhysicsScene()->GetGroupCollisionFlag(5, 3));
    // Undone with the layers swapped, since the order of a pair must not matter.
    m_Manager->IgnoreLayerCollision(5, 3, false);
    EXPECT_NE(0u, matrix[3] & (1u << 5));
    EXPECT_NE(0u, matrix[5] & (1u << 3));
    EXPECT_FALSE(m_Manager->GetIgnoreLayerCollision(3, 5));
}

TEST_F(SceneQueryTest, LayersOutsideTheThirtyTwoAreRefusedWithTheLayerNumberError)
{
    // A copy, not a reference: the comparison at the end would otherwise set the matrix against
    // itself.
    const std::vector<uint32_t> before = m_Manager->GetLayerCollisionMatrix();
    // Valid layers are 0 to 31, so 32 and -1 are the nearest values outside on either side. Both
    // are tried as the first and as the second argument.
    const struct
    {
        int layer1;
        int layer2;
    } cases[] = {{32, 0}, {-1, 0}, {0, 32}, {4, -1}};
    for (const auto& c : cases)
    {
        // Cleared before each call, so that the count of one belongs to that call alone: writing
        // and reading must each log the error once.
        m_Log.Clear();
        m_Manager->IgnoreLayerCollision(c.layer1, c.layer2, true);
        EXPECT_EQ(1, m_Log.CountOf("layer numbers must be between 0 and 32")) << c.layer1 << ", " << c.layer2;
        m_Log.Clear();
        EXPECT_FALSE(m_Manager->GetIgnoreLayerCollision(c.layer1, c.layer2));
        EXPECT_EQ(1, m_Log.CountOf("layer numbers must be between 0 and 32")) << c.layer1 << ", " << c.layer2;
    }
    EXPECT_EQ(before, m_Manager->GetLayerCollisionMatrix());
}

// The SDK keeps one flag per pair of layers: the upper triangle of the stored matrix decides it,
// whatever a stray lower entry says.
TEST_F(SceneQueryTest, OnlyTheUpperTriangleOfTheStoredMatrixReachesTheSDK)
{
    StoredLayerMatrix stored;
    // All bits set: every pair of layers collides until an entry is cleared.
    stored.layerCollisionMatrix.assign(32, 0xFFFFFFFFu);
    stored.layerCollisionMatrix[5] &= ~(1u << 3); // below the diagonal: ignored
    stored.layerCollisionMatrix[2] &= ~(1u << 7); // above it: applied
    SafeReadStored(*m_Manager, stored);
    m_Manager->AwakeAfterLoad(0);
    EXPECT_TRUE(GetPhysicsScene()->GetGroupCollisionFlag(3, 5));
    // Row 3 bit 5 is still set and decides the pair, although row 5 bit 3 was cleared and the
    // layers are asked for in that order.
    EXPECT_FALSE(m_Manager->GetIgnoreLayerCollision(5, 3));
    EXPECT_FALSE(GetPhysicsScene()->GetGroupCollisionFlag(2, 7));
    // Row 7 bit 2 was stored as set, yet the answer follows row 2 bit 7.
    EXPECT_TRUE(m_Manager->GetIgnoreLayerCollision(7, 2));
}

TEST_F(SceneQueryTest, IgnoredPairOfCollidersLetsABoxFallThroughTheFloor)
{
    GameObject& floor = MakeFloor();
    GameObject& box = MakeFallingBox("box", Vector3f(0.0f, 2.0f, 0.0f));
    // Both objects are already active here, which the call requires; the next test covers a
    // collider that is not.
    m_Manager->IgnoreCollision(*floor.QueryComponent<BoxCollider>(), *box.QueryComponent<BoxCollider>(), true);
    Step(100);
    // A box held up by the floor would keep its centre above the floor's top, so a height below -1
    // means that it went through.
    EXPECT_LT(box.QueryComponent<Transform>()->GetPosition().y, -1.0f);
}

TEST_F(SceneQueryTest, IgnoreCollisionWithoutLiveShapesLogsItsError)
{
    GameObject& floor = MakeFloor();
    // This object is never activated, so its collider has no live shape to pair with the floor's.
    GameObject& inactive = MakeGameObject("inactive", Vector3f(0.0f, 2.0f, 0.0f));
    BoxCollider& unbuilt = Add<BoxCollider>(inactive);
    m_Manager->IgnoreCollision(*floor.QueryComponent<BoxCollider>(), unbuilt, true);
    EXPECT_EQ(1, m_Log.CountOf(
                     "Ignore collision failed. Both colliders need to be activated when calling this IgnoreCollision"));
}
} // namespace

// Colliders resized, moved, put on another layer or turned into triggers by a script are what the
// very next ray meets: before the first step (at load) and between steps, static and on a body.
TEST_F(SceneQueryTest, ColliderChangesAreSeenByTheNextRay)
{
    // At x = 0.8 the ray passes beside the ball as it is first made, but through it once the
    // radius is 1.
    const Ray throughSphere(Vector3f(0.8f, 10.0f, 0.0f), Vector3f(0.0f, -1.0f, 0.0f));
    // The slab first covers x from 9.5 to 10.5, so the ray at 12.5 misses. Resized to 6 by 6, it
    // covers x from 7 to 13 and z from -3 to 3, and the ray at z = 2.5 hits.
    const Ray throughBox(Vector3f(12.5f, 10.0f, 2.5f), Vector3f(0.0f, -1.0f, 0.0f));
    RaycastHit hit;
    for (int steps : {0, 3})
    {
        SCOPED_TRACE(testing::Message() << steps << " steps first");
        GameObject& ball = MakeGameObject("ball", Vector3f(0.0f, 0.0f, 0.0f));
        SphereCollider& sphere = Add<SphereCollider>(ball);
        ball.Activate();
        BoxCollider& box = MakeStaticBox("slab", Vector3f(10.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
        Step(steps);
        // Both rays must miss at first, or the hits below would not prove that the changes were
        // seen.
        EXPECT_FALSE(m_Manager->Raycast(throughSphere, 20.0f, hit, kAllLayers));
        EXPECT_FALSE(m_Manager->Raycast(throughBox, 20.0f, hit, kAllLayers));

        sphere.SetRadius(1.0f);
        ASSERT_TRUE(m_Manager->Raycast(throughSphere, 20.0f, hit, kAllLayers));
        EXPECT_EQ(&sphere, hit.collider);
        box.SetSize(Vector3f(6.0f, 1.0f, 6.0f));
        ASSERT_TRUE(m_Manager->Raycast(throughBox, 20.0f, hit, kAllLayers));
        EXPECT_EQ(&box, hit.collider);
        EXPECT_NEAR(0.5f, hit.point.y, 1e-4f);

        // Moves the slab's shape to z from 7 to 13 while its object stays put, out of the way of
        // the ray at z = 2.5.
        box.SetCenter(Vector3f(0.0f, 0.0f, 10.0f));
        EXPECT_FALSE(m_Manager->Raycast(throughBox, 20.0f, hit, kAllLayers));
        // The shape goes back under the ray, so that the next miss can only come from the layer
        // mask.
        box.SetCenter(Vector3f());
        box.GetGameObjectPtr()->SetLayer(5);
        EXPECT_FALSE(m_Manager->Raycast(throughBox, 20.0f, hit, ~(1 << 5)));
        EXPECT_TRUE(m_Manager->Raycast(throughBox, 20.0f, hit, kAllLayers));
        m_Manager->SetRaycastsHitTriggers(false);
        // The ball still has radius 1 and lies in the ray's path, so only its having become a
        // trigger can make the ray miss.
        sphere.SetIsTrigger(true);
        EXPECT_FALSE(m_Manager->Raycast(throughSphere, 20.0f, hit, kAllLayers));
        // Both objects go before the next pass: a slab left at its enlarged size would be hit by
        // the ray that has to miss at the start.
        DestroyNow(ball);
        DestroyNow(*box.GetGameObjectPtr());
    }
}
