// The terrain collider in the physics test world: its height-field shape over the asset's
// heightmap (material bits, pose, rebuilds), its tree capsules, the asset's destruction, and bodies
// and rays meeting the terrain where the heightmap says.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsQueries.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Tests/Terrain/TerrainTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace terraintest;

namespace
{
const Vector3f kTerrainSize(128.0f, 30.0f, 96.0f);

class TerrainColliderTest : public TerrainTest
{
protected:
    TerrainCollider& MakeTerrain(TerrainData& data, const Vector3f& position, GameObject** outObject = nullptr)
    {
        GameObject& object = MakeGameObject("terrain", position);
        TerrainCollider& collider = Add<TerrainCollider>(object);
        collider.SetTerrainData(&data);
        object.Activate();
        if (outObject != nullptr)
            *outObject = &object;
        return collider;
    }

    // The closest hit straight down from high above (x, z), or false.
    bool CastDown(float x, float z, PhysicsRaycastHit& hit)
    {
        return GetPhysicsScene()->RaycastClosestShape(PhysicsRay(Vector3f(x, 200.0f, z), Vector3f(0, -1, 0)),
                                                      kPhysicsAllShapes, hit) != nullptr;
    }
};
} // namespace

TEST_F(TerrainColliderTest, TheFieldTakesTheMaterialBitsFollowsThePositionButNotTheRotationAndRebuildsOnlyOnChange)
{
    TerrainData& data = MakeTerrainData();
    // As a default physic material of physics index 200 gives it.
    data.m_Heightmap.SetMaterialIndex(200);
    data.m_Heightmap.UpdateNxHeightField();
    GameObject* object = nullptr;
    const Vector3f position(-20.0f, 5.0f, 7.0f);
    TerrainCollider& collider = MakeTerrain(data, position, &object);
    PhysicsShape* shape = collider.GetShapeIfExists();
    ASSERT_NE(shape, nullptr) << m_Log.Dump();
    EXPECT_EQ(shape->GetType(), kPhysicsShapeHeightField);
    EXPECT_EQ(data.m_Heightmap.GetShapeUsers().size(), 1u);
    EXPECT_FLOAT_EQ(collider.GetInverseSize().x, 1.0f / kTerrainSize.x);
    EXPECT_FLOAT_EQ(collider.GetInverseSize().z, 1.0f / kTerrainSize.z);

    // The same data again keeps the shape.
    collider.SetTerrainData(&data);
    EXPECT_EQ(collider.GetShapeIfExists(), shape);

    auto expectRaysAt = [&](const Vector3f& origin, const char* when)
    {
        for (float u = 0.05f; u < 1.0f; u += 0.15f)
        {
            for (float v = 0.07f; v < 1.0f; v += 0.17f)
            {
                PhysicsRaycastHit hit;
                ASSERT_TRUE(CastDown(origin.x + u * kTerrainSize.x, origin.z + v * kTerrainSize.z, hit)) << when;
                EXPECT_NEAR(hit.worldImpact.y, origin.y + data.m_Heightmap.GetInterpolatedHeight(u, v), 2e-3f)
                    << when << " " << u << "," << v;
                // The sample's low bits with the shape's high bits: the material index itself.
                EXPECT_EQ(hit.materialIndex, 200) << when;
                // The texture coordinate is where the hit lies over the terrain's size.
                const Vector2f uv = CalculateRaycastTexCoord(&collider, Vector2f(0.3f, 0.3f), hit.worldImpact, 0, 0);
                EXPECT_NEAR(uv.x, u, 1e-4f) << when;
                EXPECT_NEAR(uv.y, v, 1e-4f) << when;
            }
        }
    };
    expectRaysAt(position, "made");

    Transform& transform = *object->QueryComponent<Transform>();
    transform.SetRotation(AxisAngleToQuaternion(NormalizeVector3Safe(Vector3f(0.3f, 1.0f, 0.2f)), 0.8f));
    const PhysicsPose turned = collider.GetShapeIfExists()->GetGlobalPose();
    EXPECT_NEAR(turned.rotation.w, 1.0f, 1e-6f);
    expectRaysAt(position, "turned");
    const Vector3f moved(30.0f, -4.0f, -50.0f);
    transform.SetPosition(moved);
    expectRaysAt(moved, "moved");

    // A heightmap change rebuilds the shape; its users stay one.
    data.m_Heightmap.SetSize(Vector3f(64.0f, 20.0f, 64.0f));
    ASSERT_NE(collider.GetShapeIfExists(), nullptr);
    EXPECT_EQ(data.m_Heightmap.GetShapeUsers().size(), 1u);
    EXPECT_FLOAT_EQ(collider.GetInverseSize().y, 1.0f / 20.0f);
}

TEST_F(TerrainColliderTest, TreesGetCapsulesOfAtLeastTheSmallestSizeAndMissingPrototypesAreSkipped)
{
    TerrainData& data = MakeTerrainData();
    struct PrefabCase
    {
        float radius;
        float height;
        Vector3f center;
    };
    // A plain capsule, one of radius 0, one shorter than its diameter; then a prefab without one.
    const PrefabCase kCases[] = {{0.5f, 4.0f, Vector3f(0.0f, 2.0f, 0.0f)},
                                 {0.0f, 3.0f, Vector3f(0.0f, 0.0f, 0.0f)},
                                 {1.0f, 1.0f, Vector3f(1.0f, 0.5f, -1.0f)}};
    std::vector<TreePrototype> prototypes;
    for (const PrefabCase& c : kCases)
    {
        GameObject& prefab = MakeGameObject("tree", Vector3f(0, 0, 0));
        CapsuleCollider& capsule = Add<CapsuleCollider>(prefab);
        capsule.SetRadius(c.radius);
        capsule.SetHeight(c.height);
        capsule.SetCenter(c.center);
        prefab.SetLayer(5);
        TreePrototype prototype;
        prototype.prefab = &prefab;
        prototypes.push_back(prototype);
    }
    TreePrototype bare;
    bare.prefab = &MakeGameObject("bush", Vector3f(0, 0, 0));
    prototypes.push_back(bare);
    data.m_TreeDatabase.m_TreePrototypes = prototypes;
    std::vector<TreeInstance> instances(6);
    for (int i = 0; i < 6; i++)
    {
        instances[i].position = Vector3f(0.1f * (i + 1), 0.2f, 0.5f);
        instances[i].widthScale = -2.0f; // a mirrored tree is as wide
        instances[i].heightScale = 1.5f;
    }
    instances[0].index = 0;
    instances[1].index = 1;
    instances[2].index = 2;
    instances[3].index = 3;
    instances[4].index = -1;
    instances[5].index = 4;
    data.m_TreeDatabase.m_Instances = instances;

    const Vector3f position(10.0f, 1.0f, -5.0f);
    TerrainCollider& collider = MakeTerrain(data, position);
    ASSERT_NE(collider.GetShapeIfExists(), nullptr);
    EXPECT_EQ(m_Log.CountOf("Prototype for tree missing."), 2) << m_Log.Dump();
    const std::vector<PhysicsShape*>& trees = collider.GetTreeShapes();
    ASSERT_EQ(trees.size(), 3u);
    // Height max(|h hs|, min); radius max(r |w|, min); cylinder max(height − 2 radius, min).
    EXPECT_FLOAT_EQ(trees[0]->GetRadius(), 1.0f);
    EXPECT_FLOAT_EQ(trees[0]->GetHeight(), 4.0f);
    EXPECT_FLOAT_EQ(trees[1]->GetRadius(), 0.00001f);
    EXPECT_FLOAT_EQ(trees[1]->GetHeight(), 4.5f - 0.00002f);
    EXPECT_FLOAT_EQ(trees[2]->GetRadius(), 2.0f);
    EXPECT_FLOAT_EQ(trees[2]->GetHeight(), 0.00001f);
    for (PhysicsShape* tree : trees)
    {
        EXPECT_EQ(tree->GetGroup(), 5);
        EXPECT_EQ(tree->GetUserData(), &collider);
    }
    // Position = instance position × size + terrain position + (c.x w, c.y hs, c.z w).
    const Vector3f third = trees[2]->GetGlobalPose().position;
    EXPECT_NEAR(third.x, 0.3f * kTerrainSize.x + position.x - 2.0f, 1e-4f);
    EXPECT_NEAR(third.y, 0.2f * kTerrainSize.y + position.y + 0.75f, 1e-4f);
    EXPECT_NEAR(third.z, 0.5f * kTerrainSize.z + position.z + 2.0f, 1e-4f);

    // Without tree colliders only the field is made.
    collider.SetCreateTreeColliders(false);
    collider.CreateShape(nullptr);
    EXPECT_TRUE(collider.GetTreeShapes().empty());
    EXPECT_NE(collider.GetShapeIfExists(), nullptr);
}

TEST_F(TerrainColliderTest, DestroyingTheDataLeavesNoShapeAndNoTreeActors)
{
    const uint32_t actorsBefore = GetPhysicsScene()->GetActorCount();
    TerrainData& data = MakeTerrainData();
    GameObject& prefab = MakeGameObject("tree", Vector3f(0, 0, 0));
    Add<CapsuleCollider>(prefab);
    TreePrototype prototype;
    prototype.prefab = &prefab;
    data.m_TreeDatabase.m_TreePrototypes = {prototype};
    data.m_TreeDatabase.m_Instances.resize(2);

    // One terrain whose game object is a user of the asset and one that is not: both lose their
    // shapes before the field goes.
    GameObject* userObject = nullptr;
    TerrainCollider& user = MakeTerrain(data, Vector3f(0, 0, 0), &userObject);
    data.AddUser(userObject);
    TerrainCollider& other = MakeTerrain(data, Vector3f(200, 0, 0));
    ASSERT_NE(user.GetShapeIfExists(), nullptr);
    ASSERT_NE(other.GetShapeIfExists(), nullptr);
    EXPECT_EQ(user.GetTreeShapes().size(), 2u);
    EXPECT_EQ(GetPhysicsScene()->GetActorCount(), actorsBefore + 6);

    DeleteObject(&data);
    for (TerrainCollider* collider : {&user, &other})
    {
        EXPECT_EQ(collider->GetShapeIfExists(), nullptr);
        EXPECT_TRUE(collider->GetTreeShapes().empty());
        EXPECT_EQ(collider->GetTerrainData(), nullptr);
        // Recreating finds no data and makes nothing.
        collider->CreateShape(nullptr);
        EXPECT_EQ(collider->GetShapeIfExists(), nullptr);
    }
    EXPECT_EQ(GetPhysicsScene()->GetActorCount(), actorsBefore);
    Step(3);
}

TEST_F(TerrainColliderTest, SpheresRestAtTheInterpolatedHeightAndARaisedHillLiftsThem)
{
    TerrainData& data = MakeTerrainData();
    const Vector3f position(-40.0f, 2.0f, -30.0f);
    MakeTerrain(data, position);
    struct Drop
    {
        float u, v;
    };
    const Drop kDrops[] = {{0.2f, 0.3f}, {0.5f, 0.55f}, {0.8f, 0.7f}};
    const float radius = 0.5f;
    std::vector<Rigidbody*> bodies;
    for (const Drop& drop : kDrops)
    {
        const float x = position.x + drop.u * kTerrainSize.x;
        const float z = position.z + drop.v * kTerrainSize.z;
        GameObject& ball = MakeGameObject("ball", Vector3f(x, position.y + 25.0f, z));
        Add<SphereCollider>(ball).SetRadius(radius);
        Rigidbody& body = Add<Rigidbody>(ball);
        // Held in place so the slope does not roll it away.
        // Frozen along x and z and in rotation.
        body.SetConstraints(0x2 | 0x8 | 0x10 | 0x20 | 0x40);
        ball.Activate();
        bodies.push_back(&body);
    }
    Step(250);
    for (size_t i = 0; i < bodies.size(); i++)
    {
        const float rest = position.y + data.m_Heightmap.GetInterpolatedHeight(kDrops[i].u, kDrops[i].v) + radius;
        EXPECT_NEAR(bodies[i]->GetPosition().y, rest, 0.05f) << i;
    }

    // A low hill (0.3 units, less than the radius) raised under the sleeping middle ball lifts it.
    const float before = bodies[1]->GetPosition().y;
    const int cx = static_cast<int>(0.5f * 64.0f + 0.5f);
    const int cy = static_cast<int>(0.55f * 64.0f + 0.5f);
    std::vector<float> hill(9 * 9);
    data.m_Heightmap.GetHeights(cx - 4, cy - 4, 9, 9, hill.data());
    for (float& h : hill)
        h += 0.01f;
    data.m_Heightmap.SetHeights(cx - 4, cy - 4, 9, 9, hill.data(), false);
    Step(150);
    const float top = position.y + data.m_Heightmap.GetInterpolatedHeight(kDrops[1].u, kDrops[1].v) + radius;
    EXPECT_GT(bodies[1]->GetPosition().y, before + 0.25f);
    EXPECT_NEAR(bodies[1]->GetPosition().y, top, 0.05f);
}

TEST_F(TerrainColliderTest, TheStoredFormIsTheColliderPartThenTheDataAndTheTreeFlag)
{
    TerrainData& data = MakeTerrainData();
    GameObject& object = MakeGameObject("terrain", Vector3f(0, 0, 0));
    TerrainCollider& collider = Add<TerrainCollider>(object);
    EXPECT_TRUE(collider.GetCreateTreeColliders());
    collider.SetTerrainData(&data);
    collider.SetCreateTreeColliders(false);
    collider.SetIsTrigger(true);

    const TypeTree tree = managertransfertest::TypeTreeOf(collider);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name + ":" + child.m_TypeName);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "m_TerrainData:PPtr<TerrainData>");
    EXPECT_EQ(names.back(), "m_CreateTreeColliders:bool");
    EXPECT_EQ(tree.m_Children.back().m_ByteSize, 1);

    const std::vector<uint8_t> bytes = managertransfertest::Write(collider);
    const std::vector<uint8_t> bigEndian = transfertest::MakeBigEndian(tree, bytes);
    for (managertransfertest::StoredReader reader : managertransfertest::kAllReaders)
    {
        SCOPED_TRACE(managertransfertest::ReaderName(reader));
        TerrainCollider& copy = *static_cast<TerrainCollider*>(Create(ClassID::TerrainCollider));
        if (reader == managertransfertest::kNativeRead)
            managertransfertest::Read(copy, bytes);
        else if (reader == managertransfertest::kSwappedRead)
            managertransfertest::ReadSwapped(copy, bigEndian);
        else
            managertransfertest::SafeRead(copy, tree, bytes);
        EXPECT_EQ(managertransfertest::Write(copy), bytes);
        EXPECT_EQ(copy.GetTerrainData(), &data);
        EXPECT_FALSE(copy.GetCreateTreeColliders());
        EXPECT_TRUE(copy.GetIsTrigger());
    }
}

TEST_F(TerrainColliderTest, OnARigidbodyTheFieldGetsNoShapeAndStandsStaticOnceTheBodyGoes)
{
    // Height fields stand on static actors only: on a body the shape is refused with an error,
    // and nothing collides with the terrain.
    TerrainData& data = MakeTerrainData();
    GameObject& object = MakeGameObject("terrain", Vector3f(0, 0, 0));
    Rigidbody& body = Add<Rigidbody>(object);
    body.SetIsKinematic(true);
    TerrainCollider& collider = Add<TerrainCollider>(object);
    collider.SetTerrainData(&data);
    object.Activate();
    EXPECT_EQ(collider.GetShapeIfExists(), nullptr);
    EXPECT_TRUE(m_Log.Contains("Height fields can only be put on static actors.")) << m_Log.Dump();
    PhysicsRaycastHit hit;
    EXPECT_FALSE(CastDown(64.0f, 48.0f, hit));

    // Edited heights rebuild the shape: still refused, nothing breaks.
    std::vector<float> bump(9, 0.7f);
    data.m_Heightmap.SetHeights(10, 10, 3, 3, bump.data(), false);
    Step(5);
    EXPECT_EQ(collider.GetShapeIfExists(), nullptr);
    EXPECT_FALSE(CastDown(64.0f, 48.0f, hit));

    // Without the body the field stands on a static actor again.
    DestroyObjectImmediate(&body);
    collider.SetTerrainData(nullptr);
    collider.SetTerrainData(&data);
    ASSERT_NE(collider.GetShapeIfExists(), nullptr);
    EXPECT_FALSE(collider.GetShapeIfExists()->GetActor().IsDynamic());
    ASSERT_TRUE(CastDown(64.0f, 48.0f, hit));
    EXPECT_NEAR(hit.worldImpact.y, data.m_Heightmap.GetInterpolatedHeight(0.5f, 0.5f), 0.01f);
}

// On a terrain sloping 0.3 m a metre, a ball rolls 15 m straight down to within a centimetre (the
// field meets it along the surface's smooth normal, not the edges of its triangles); a body whose
// capsule lies across the slope (a turned shape) rolls down on the field too instead of falling
// through it.
TEST_F(TerrainColliderTest, ABallRollsStraightDownASlopeAndATurnedCapsuleRollsOnIt)
{
    TerrainData& data = MakeTerrainData();
    data.m_Heightmap.SetResolution(65);
    data.m_Heightmap.SetSize(Vector3f(64.0f, 19.2f, 32.0f));
    std::vector<float> slope(65 * 65);
    for (int y = 0; y < 65; ++y)
        for (int x = 0; x < 65; ++x)
            slope[y * 65 + x] = 1.0f - x / 64.0f;
    data.m_Heightmap.SetHeights(0, 0, 65, 65, slope.data(), false);
    MakeTerrain(data, Vector3f(0, 0, 0));

    const float radius = 0.5f;
    const float normalY = 1.0f / std::sqrt(1.09f);
    auto roll = [&](bool capsule, float z)
    {
        const float x = 4.0f;
        GameObject& body = MakeGameObject(capsule ? "capsule" : "ball",
                                          Vector3f(x + 0.3f * radius * normalY, 19.2f - 0.3f * x + radius / normalY, z));
        if (capsule)
        {
            CapsuleCollider& shape = Add<CapsuleCollider>(body);
            shape.SetRadius(radius);
            shape.SetHeight(2.0f);
            shape.SetDirection(2);
        }
        else
        {
            Add<SphereCollider>(body).SetRadius(radius);
        }
        Rigidbody& rigidbody = Add<Rigidbody>(body);
        body.Activate();
        int steps = 0;
        while (rigidbody.GetPosition().x < x + 15.0f && steps < 500)
        {
            Step(1);
            ++steps;
        }
        EXPECT_LT(steps, 500) << body.GetName() << " did not roll 15 m: " << rigidbody.GetPosition().y;
        return std::fabs(rigidbody.GetPosition().z - z);
    };
    EXPECT_LT(roll(false, 10.23f), 0.01f);
    EXPECT_LT(roll(true, 20.37f), 0.1f);
}
