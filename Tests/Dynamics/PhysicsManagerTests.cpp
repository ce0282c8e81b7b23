/*
 * Checks that the physics manager's settings reach the SDK and the scene, whether they come from
 * setters or from stored data, and that they survive being written and read again.
 * StoredPhysicsManager plays the saved data: a test fills it, passes it through a reader into the
 * manager, and calls AwakeAfterLoad before looking at the scene. Later tests cover the default
 * surface and the scene's replacement on a new level, where materials must move to the new scene.
 * The last fixture starts without an SDK and expects the same calls to be harmless.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "External/PhysicsSDK/PhysicsMaterial.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace dynamicstest;
using namespace managertransfertest;

namespace
{
// The documented stored layout of the manager, with the layer matrix of any length.
struct StoredPhysicsManager
{
    static const char* GetTypeString() { return "PhysicsManager"; }
    Vector3f gravity = Vector3f(0.0f, -9.81f, 0.0f);
    PPtr<PhysicMaterial> defaultMaterial;
    float bounceThreshold = 2.0f;
    float sleepVelocity = 0.15f;
    float sleepAngularVelocity = 0.14f;
    float maxAngularVelocity = 7.0f;
    float minPenetrationForPenalty = 0.01f;
    int32_t solverIterationCount = 6;
    bool raycastsHitTriggers = true;
    std::vector<uint32_t> layerCollisionMatrix;
    // The field's name before it was spelled right.
    const char* bounceThresholdName = "m_BounceThreshold";
    // The order of these calls is the order of the fields in the stored bytes, so moving one
    // changes the layout the tests feed to the manager.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(gravity, "m_Gravity", kSimpleEditorMask);
        transfer.Transfer(defaultMaterial, "m_DefaultMaterial", kSimpleEditorMask);
        transfer.Transfer(bounceThreshold, bounceThresholdName);
        transfer.Transfer(sleepVelocity, "m_SleepVelocity");
        transfer.Transfer(sleepAngularVelocity, "m_SleepAngularVelocity");
        transfer.Transfer(maxAngularVelocity, "m_MaxAngularVelocity");
        transfer.Transfer(minPenetrationForPenalty, "m_MinPenetrationForPenalty");
        transfer.Transfer(solverIterationCount, "m_SolverIterationCount");
        transfer.Transfer(raycastsHitTriggers, "m_RaycastsHitTriggers");
        // The bool before this is smaller than the fields around it, so the stream is padded here
        // before the matrix begins.
        transfer.AlignStream();
        transfer.Transfer(layerCollisionMatrix, "m_LayerCollisionMatrix", kHideInEditorMask);
    }
};

using PhysicsManagerTest = DynamicsTest;

TEST_F(PhysicsManagerTest, SolverIterationCountIsKeptBetweenOneAndOneHundred)
{
    // Both bounds are inclusive: 100 stays as it is, while 101 drops to 100 and both 0 and -5 rise
    // to 1.
    const struct
    {
        int set;
        int stored;
    } cases[] = {{0, 1}, {-5, 1}, {101, 100}, {100, 100}, {7, 7}};
    for (const auto& c : cases)
    {
        m_Manager->SetSolverIterationCount(c.set);
        EXPECT_EQ(c.stored, m_Manager->GetSolverIterationCount()) << "set " << c.set;
    }
}

// The SDK holds the sleep velocities squared and the bounce threshold negated, so 0.5 becomes
// 0.25, 0.3 becomes 0.09 and 2 becomes -2. The getters undo this, and callers never see the SDK's
// form. The penetration setting goes in unchanged.
TEST_F(PhysicsManagerTest, SDKHeldSettingsAreStoredInTheSDKsOwnForm)
{
    m_Manager->SetSleepVelocity(0.5f);
    EXPECT_FLOAT_EQ(0.25f, GetPhysicsSDK()->GetParameter(kPhysicsDefaultSleepLinearVelocitySquared));
    EXPECT_FLOAT_EQ(0.5f, m_Manager->GetSleepVelocity());
    m_Manager->SetSleepAngularVelocity(0.3f);
    EXPECT_FLOAT_EQ(0.09f, GetPhysicsSDK()->GetParameter(kPhysicsDefaultSleepAngularVelocitySquared));
    m_Manager->SetBounceThreshold(2.0f);
    EXPECT_FLOAT_EQ(-2.0f, GetPhysicsSDK()->GetParameter(kPhysicsBounceThreshold));
    EXPECT_FLOAT_EQ(2.0f, m_Manager->GetBounceThreshold());
    m_Manager->SetMinPenetrationForPenalty(0.02f);
    EXPECT_FLOAT_EQ(0.02f, GetPhysicsSDK()->GetParameter(kPhysicsSkinWidth));
}

TEST_F(PhysicsManagerTest, StoredSettingsGoThroughEveryReaderIntoTheSDK)
{
    for (StoredReader reader : kAllReaders)
    {
        StoredPhysicsManager stored;
        stored.gravity = Vector3f(0.0f, -3.0f, 1.0f);
        stored.bounceThreshold = 1.5f;
        stored.sleepVelocity = 0.5f;
        // Above the upper bound on purpose: loading must clamp to 100 just as the setter does.
        stored.solverIterationCount = 500;
        stored.layerCollisionMatrix.assign(32, 0xFFFFFFFFu);
        // 0xFFFFFFF7 has only bit 3 clear, so layer 3 ignores itself and still collides with the
        // rest, layer 4 included. A bit on the diagonal needs no matching change in another row.
        stored.layerCollisionMatrix[3] = 0xFFFFFFF7u;
        ReadStored(reader, *m_Manager, stored);
        // The scene is checked only after this call, which follows the read as it does in a normal
        // load.
        m_Manager->AwakeAfterLoad(0);
        EXPECT_EQ(Vector3f(0.0f, -3.0f, 1.0f), GetPhysicsScene()->GetGravity()) << ReaderName(reader);
        EXPECT_FLOAT_EQ(-1.5f, GetPhysicsSDK()->GetParameter(kPhysicsBounceThreshold)) << ReaderName(reader);
        EXPECT_FLOAT_EQ(0.25f, GetPhysicsSDK()->GetParameter(kPhysicsDefaultSleepLinearVelocitySquared));
        EXPECT_EQ(100, m_Manager->GetSolverIterationCount()) << ReaderName(reader);
        EXPECT_FALSE(GetPhysicsScene()->GetGroupCollisionFlag(3, 3)) << ReaderName(reader);
        EXPECT_TRUE(GetPhysicsScene()->GetGroupCollisionFlag(3, 4)) << ReaderName(reader);
    }
}

// Any stored length of the layer matrix, through any reader, leaves 32 entries; the missing ones
// collide with everything. A shorter matrix used to be applied by reading 32 entries anyway.
TEST_F(PhysicsManagerTest, LayerMatrixHasThirtyTwoEntriesAfterAnyRead)
{
    // None, too few, exactly enough and too many entries.
    for (size_t length : {size_t(0), size_t(5), size_t(32), size_t(40)})
    {
        for (StoredReader reader : kAllReaders)
        {
            StoredPhysicsManager stored;
            stored.layerCollisionMatrix.assign(length, 0x1u);
            ReadStored(reader, *m_Manager, stored);
            const std::vector<uint32_t>& matrix = m_Manager->GetLayerCollisionMatrix();
            ASSERT_EQ(32u, matrix.size()) << length << " entries, " << ReaderName(reader);
            // The stored 0x1 differs from the filler, so kept and added entries can be told apart.
            // For length 5, entries 0 to 4 are 0x1 and 5 to 31 are 0xFFFFFFFF; for length 40, the
            // first 32 are kept and the last 8 dropped.
            for (size_t i = 0; i < 32; ++i)
                EXPECT_EQ(i < length ? 0x1u : 0xFFFFFFFFu, matrix[i]) << "entry " << i << ", " << length;
            m_Manager->AwakeAfterLoad(0);
        }
    }
}

TEST_F(PhysicsManagerTest, OldMisspelledBounceThresholdReadsThroughTheConvertingReader)
{
    StoredPhysicsManager stored;
    // Only this name is old; the other fields keep their present names, so the result depends on
    // the reader finding this one.
    stored.bounceThresholdName = "m_BounceTreshold";
    stored.bounceThreshold = 3.0f;
    stored.layerCollisionMatrix.assign(32, 0xFFFFFFFFu);
    SafeReadStored(*m_Manager, stored);
    EXPECT_FLOAT_EQ(3.0f, m_Manager->GetBounceThreshold());
}

TEST_F(PhysicsManagerTest, WrittenSettingsReadBackAsTheyWere)
{
    m_Manager->SetGravity(Vector3f(1.0f, -2.0f, 3.0f));
    m_Manager->SetSleepVelocity(0.4f);
    m_Manager->SetSolverIterationCount(12);
    m_Manager->IgnoreLayerCollision(2, 5, true);
    const std::vector<uint8_t> bytes = Write(*m_Manager);
    // Changed after writing, so the checks on these two settings pass only if Read brings the
    // written values back.
    m_Manager->SetSleepVelocity(0.1f);
    m_Manager->IgnoreLayerCollision(2, 5, false);
    Read(*m_Manager, bytes);
    EXPECT_EQ(Vector3f(1.0f, -2.0f, 3.0f), m_Manager->GetGravity());
    // The SDK keeps the square, so the value passes through 0.16 and a square root; the tolerance
    // allows for the rounding.
    EXPECT_NEAR(0.4f, m_Manager->GetSleepVelocity(), 1e-6f);
    EXPECT_EQ(12, m_Manager->GetSolverIterationCount());
    // Asked with the layers the other way round from the call that set them: the order of a pair
    // doesn't matter.
    EXPECT_TRUE(m_Manager->GetIgnoreLayerCollision(5, 2));
}

TEST_F(PhysicsManagerTest, DefaultSurfaceIsSixTenthsFrictionUntilAMaterialIsTheDefault)
{
    // The pointer is taken once and used to the end, so the test also shows that a new default
    // changes the scene's material at index 0 in place.
    const PhysicsMaterial* surface = GetPhysicsScene()->GetMaterialFromIndex(0);
    EXPECT_FLOAT_EQ(0.6f, surface->GetDynamicFriction());
    EXPECT_FLOAT_EQ(0.6f, surface->GetStaticFriction());
    EXPECT_FLOAT_EQ(0.0f, surface->GetRestitution());

    PhysicMaterial* material = static_cast<PhysicMaterial*>(Create(ClassID::PhysicMaterial));
    material->ResetToDefaults();
    material->AwakeAfterLoad(0);
    m_Manager->SetDefaultMaterial(material);
    EXPECT_FLOAT_EQ(0.4f, surface->GetDynamicFriction());
    // The bounce reaches the scene's default at once; a friction change waits.
    material->SetBounciness(0.5f);
    EXPECT_FLOAT_EQ(0.5f, surface->GetRestitution());
    material->SetDynamicFriction(0.9f);
    EXPECT_FLOAT_EQ(0.4f, surface->GetDynamicFriction());
}

TEST_F(PhysicsManagerTest, NewLevelRebuildsOnlyAnEmptySceneAndMaterialsKeepWorking)
{
    PhysicMaterial* material = static_cast<PhysicMaterial*>(Create(ClassID::PhysicMaterial));
    material->ResetToDefaults();
    material->SetBounciness(0.75f);
    material->AwakeAfterLoad(0);

    GameObject& kept = MakeFallingBox("kept", Vector3f(0.0f, 5.0f, 0.0f));
    PhysicsScene* before = GetPhysicsScene();
    m_Manager->ResetForNewLevel();
    EXPECT_EQ(before, GetPhysicsScene()) << "an actor was left: nothing changes";

    DestroyNow(kept);
    // A new scene could be allocated at the old one's address, so comparing pointers would prove
    // nothing. The step count does: after one more step the old scene would show exactly
    // stepsBefore + 1.
    const uint64_t stepsBefore = GetPhysicsScene()->GetStepCount();
    Step(1);
    m_Manager->ResetForNewLevel();
    EXPECT_NE(stepsBefore + 1, GetPhysicsScene()->GetStepCount()) << "the scene is new";
    ASSERT_NE(nullptr, material->GetSceneMaterial());
    // The index is looked up in the new scene, which shows that the material was made again there
    // and doesn't still point into the released one.
    EXPECT_EQ(material->GetSceneMaterial(), GetPhysicsScene()->GetMaterialFromIndex(
                                                static_cast<uint16_t>(material->GetMaterialIndex())));
    EXPECT_FLOAT_EQ(0.75f, material->GetSceneMaterial()->GetRestitution());

    // A box on a floor of that material still rests on it in the new scene.
    GameObject& floor = MakeFloor();
    floor.QueryComponent<BoxCollider>()->SetMaterial(material);
    GameObject& box = MakeFallingBox("box", Vector3f(0.0f, 2.0f, 0.0f));
    Step(200);
    // The box rests with its centre half its height above the floor. The 200 steps give the
    // bounces, strong at a restitution of 0.75, time to die out.
    EXPECT_NEAR(0.5f, box.QueryComponent<Transform>()->GetPosition().y, 0.05f);
}

class PhysicsWithoutSDKTest : public DynamicsTest
{
protected:
    void SetUp() override
    {
        // Must be set before the base SetUp, which builds the world according to it.
        m_WithoutSDK = true;
        DynamicsTest::SetUp();
    }
};

// A machine where the SDK cannot be made: one error, then every physics call does nothing.
TEST_F(PhysicsWithoutSDKTest, EveryCallIsInertAfterCouldntLoadPhysics)
{
    EXPECT_EQ(1, m_Log.CountOf("Couldn't load physics"));
    EXPECT_EQ(nullptr, GetPhysicsSDK());
    m_Manager->SetSolverIterationCount(50);
    // The 50 is dropped and the getter answers with 6, whereas gravity below is kept by the
    // manager itself and reads back as set.
    EXPECT_EQ(6, m_Manager->GetSolverIterationCount());
    m_Manager->SetGravity(Vector3f(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(Vector3f(0.0f, -1.0f, 0.0f), m_Manager->GetGravity());
    EXPECT_FLOAT_EQ(1.0f, m_Manager->GetMinPenetrationForPenalty());

    GameObject& box = MakeFallingBox("box", Vector3f(0.0f, 3.0f, 0.0f));
    Rigidbody* body = box.QueryComponent<Rigidbody>();
    EXPECT_EQ(nullptr, body->GetActor());
    EXPECT_EQ(0.0f, body->GetMass());
    body->SetUseGravity(false);
    body->SetCollisionDetectionMode(2);
    m_Manager->ZeroTimeStep();
    Step(5);
    m_Manager->Interpolate();
    m_Manager->ResetForNewLevel();
    // Still at its starting height after five steps, because without an actor nothing moves the
    // box.
    EXPECT_EQ(Vector3f(0.0f, 3.0f, 0.0f), box.QueryComponent<Transform>()->GetPosition());
    std::vector<uint8_t> bytes = Write(*m_Manager);
    Read(*m_Manager, bytes);
    // Counted again at the end: none of the calls in between may repeat the error.
    EXPECT_EQ(1, m_Log.CountOf("Couldn't load physics"));
}
} // namespace
