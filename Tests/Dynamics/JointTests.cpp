// The joint components over the real physics layer: what each hands the layer's joints (read back
// from the live joints), their stored forms, and how the layer's joint lives and dies with the
// bodies, the game objects and a break.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "External/PhysicsSDK/PhysicsD6Joint.h"
#include "External/PhysicsSDK/PhysicsDistanceJoint.h"
#include "External/PhysicsSDK/PhysicsRevoluteJoint.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace dynamicstest;
using namespace managertransfertest;

namespace
{
const float kLargestFloat = 3.4028235e38f;

#define EXPECT_VECTOR_NEAR(expected, actual, tolerance)                                                  \
    do                                                                                                   \
    {                                                                                                    \
        const Vector3f e = (expected), a = (actual);                                                     \
        EXPECT_NEAR(e.x, a.x, tolerance);                                                                \
        EXPECT_NEAR(e.y, a.y, tolerance);                                                                \
        EXPECT_NEAR(e.z, a.z, tolerance);                                                                \
    } while (0)

class JointTest : public DynamicsTest
{
protected:
    // A unit box with a body, not yet active, so joints can be added first.
    GameObject& MakeBody(const std::string& name, const Vector3f& position,
                         const Quaternionf& rotation = Quaternionf::identity())
    {
        GameObject& gameObject = MakeGameObject(name, position, rotation);
        Add<BoxCollider>(gameObject);
        Add<Rigidbody>(gameObject);
        return gameObject;
    }

    template<class Desc>
    Desc LiveDesc(const Joint& joint)
    {
        Desc desc;
        EXPECT_NE(nullptr, joint.GetPhysicsJoint());
        if (joint.GetPhysicsJoint() != nullptr)
        {
            EXPECT_TRUE(SaveJointToDesc(*joint.GetPhysicsJoint(), desc));
        }
        return desc;
    }

    PhysicsActor* ActorOf(GameObject& gameObject) { return gameObject.QueryComponent<Rigidbody>()->GetActor(); }
    uint32_t SceneJointCount() { return GetPhysicsScene()->GetJointCount(); }
};
} // namespace

// Each row of the joints table builds a joint, gives it one setting and reads what the layer's
// joint holds.
class JointTableTest : public JointTest
{
public:
    void ZeroAxisBecomesX()
    {
        GameObject& body = MakeBody("body", Vector3f(0.0f, 2.0f, 0.0f));
        HingeJoint& hinge = Add<HingeJoint>(body);
        hinge.SetAxis(Vector3f(0.0f, 0.0f, 0.0f));
        body.Activate();
        const PhysicsRevoluteJointDesc desc = LiveDesc<PhysicsRevoluteJointDesc>(hinge);
        EXPECT_VECTOR_NEAR(Vector3f(1.0f, 0.0f, 0.0f), desc.localAxis[0], 1e-6f);
        // No anchor lever: the normal is the standard orthogonal vector of x.
        EXPECT_VECTOR_NEAR(Vector3f(0.0f, 1.0f, 0.0f), desc.localNormal[0], 1e-6f);
    }

    void AnchorTakesTheScale()
    {
        GameObject& body = MakeBody("body", Vector3f(1.0f, 2.0f, 0.0f));
        static_cast<Transform*>(body.GetTransformComponent())->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
        HingeJoint& hinge = Add<HingeJoint>(body);
        hinge.SetAnchor(Vector3f(0.0f, 1.0f, 0.0f));
        body.Activate();
        const PhysicsRevoluteJointDesc desc = LiveDesc<PhysicsRevoluteJointDesc>(hinge);
        EXPECT_VECTOR_NEAR(Vector3f(0.0f, 2.0f, 0.0f), desc.localAnchor[0], 1e-5f);
        EXPECT_EQ(nullptr, desc.actor[1]);
        EXPECT_VECTOR_NEAR(Vector3f(1.0f, 4.0f, 0.0f), desc.localAnchor[1], 1e-5f);
    }

    void InfiniteBreakLimitsBecomeTheLargestFloat()
    {
        GameObject& body = MakeBody("body", Vector3f(0.0f, 2.0f, 0.0f));
        HingeJoint& hinge = Add<HingeJoint>(body);
        body.Activate();
        PhysicsRevoluteJointDesc desc = LiveDesc<PhysicsRevoluteJointDesc>(hinge);
        EXPECT_EQ(kLargestFloat, desc.maxForce);
        EXPECT_EQ(kLargestFloat, desc.maxTorque);
        hinge.SetBreakTorque(5.0f);
        hinge.SetBreakForce(kInfinity);
        float force = 0.0f, torque = 0.0f;
        hinge.GetPhysicsJoint()->GetBreakable(force, torque);
        EXPECT_EQ(kLargestFloat, force);
        EXPECT_EQ(5.0f, torque);
        EXPECT_EQ(kInfinity, hinge.GetBreakForce());
    }

    void HingeLimitsInReverseExchangeWholeRecords()
    {
        GameObject& body = MakeBody("body", Vector3f(0.0f, 2.0f, 0.0f));
        HingeJoint& hinge = Add<HingeJoint>(body);
        hinge.SetLimits(JointLimits{30.0f, 0.1f, 0.2f, -30.0f, 0.3f, 0.4f});
        body.Activate();
        const PhysicsRevoluteJointDesc desc = LiveDesc<PhysicsRevoluteJointDesc>(hinge);
        EXPECT_FLOAT_EQ(-0.5235988f, desc.limit.low.value);
        EXPECT_FLOAT_EQ(0.3f, desc.limit.low.restitution);
        EXPECT_FLOAT_EQ(0.4f, desc.limit.low.hardness);
        EXPECT_FLOAT_EQ(0.5235988f, desc.limit.high.value);
        EXPECT_FLOAT_EQ(0.1f, desc.limit.high.restitution);
        EXPECT_FLOAT_EQ(0.2f, desc.limit.high.hardness);
        EXPECT_EQ(30.0f, hinge.GetLimits().min);
        EXPECT_EQ(-30.0f, hinge.GetLimits().max);
    }

    void MotorVelocityInRadians()
    {
        GameObject& body = MakeBody("body", Vector3f(0.0f, 2.0f, 0.0f));
        HingeJoint& hinge = Add<HingeJoint>(body);
        body.Activate();
        hinge.SetMotor(JointMotor{90.0f, 10.0f, 1});
        const PhysicsRevoluteJointDesc desc = LiveDesc<PhysicsRevoluteJointDesc>(hinge);
        EXPECT_FLOAT_EQ(1.5707964f, desc.motor.velTarget);
        EXPECT_EQ(10.0f, desc.motor.maxForce);
        EXPECT_EQ(1u, desc.motor.freeSpin);
    }

    void HingeFlagWordFollowsTheSwitches()
    {
        GameObject& body = MakeBody("body", Vector3f(0.0f, 2.0f, 0.0f));
        HingeJoint& hinge = Add<HingeJoint>(body);
        hinge.SetUseLimits(true);
        body.Activate();
        PhysicsRevoluteJoint* revolute = hinge.GetPhysicsJoint()->IsRevoluteJoint();
        ASSERT_NE(nullptr, revolute);
        EXPECT_EQ(1u, revolute->GetFlags());
        hinge.SetUseSpring(true);
        EXPECT_EQ(5u, revolute->GetFlags());
        hinge.SetUseLimits(false);
        EXPECT_EQ(4u, revolute->GetFlags());
    }

    void SpringDistancesGoSmallerFirst()
    {
        GameObject& body = MakeBody("body", Vector3f(0.0f, 2.0f, 0.0f));
        SpringJoint& spring = Add<SpringJoint>(body);
        spring.SetMinDistance(3.0f);
        spring.SetMaxDistance(1.0f);
        body.Activate();
        const PhysicsDistanceJointDesc desc = LiveDesc<PhysicsDistanceJointDesc>(spring);
        EXPECT_EQ(7u, desc.flags);
        EXPECT_EQ(1.0f, desc.minDistance);
        EXPECT_EQ(3.0f, desc.maxDistance);
        EXPECT_EQ(2.0f, desc.spring.spring);
        EXPECT_FLOAT_EQ(0.2f, desc.spring.damper);
        EXPECT_EQ(3.0f, spring.GetMinDistance());
        EXPECT_EQ(1.0f, spring.GetMaxDistance());
    }

    void CharacterTwistInRadians()
    {
        GameObject& body = MakeBody("body", Vector3f(0.0f, 2.0f, 0.0f));
        CharacterJoint& character = Add<CharacterJoint>(body);
        body.Activate();
        const PhysicsD6JointDesc desc = LiveDesc<PhysicsD6JointDesc>(character);
        EXPECT_FLOAT_EQ(-0.34906587f, desc.twistLimit.low.value);
        EXPECT_FLOAT_EQ(1.2217306f, desc.twistLimit.high.value);
        EXPECT_FLOAT_EQ(0.6981317f, desc.swing1Limit.value);
        EXPECT_EQ(0.0f, desc.swing2Limit.value);
        const PhysicsD6Motion locked = kPhysicsD6MotionLocked, limited = kPhysicsD6MotionLimited;
        EXPECT_EQ(locked, desc.xMotion);
        EXPECT_EQ(locked, desc.yMotion);
        EXPECT_EQ(locked, desc.zMotion);
        EXPECT_EQ(limited, desc.twistMotion);
        EXPECT_EQ(limited, desc.swing1Motion);
        EXPECT_EQ(limited, desc.swing2Motion);
        EXPECT_EQ(50.0f, desc.slerpDrive.spring);
        EXPECT_EQ(5.0f, desc.slerpDrive.damping);
        EXPECT_EQ(20.0f, desc.slerpDrive.forceLimit);
        EXPECT_EQ(static_cast<uint32_t>(kPhysicsD6SlerpDrive), desc.flags);
    }

    void ConfigurableDefaultsAndSlerpSwitch()
    {
        GameObject& body = MakeBody("body", Vector3f(0.0f, 2.0f, 0.0f));
        ConfigurableJoint& joint = Add<ConfigurableJoint>(body);
        joint.SetLowAngularXLimit(SoftJointLimit{30.0f, 0.25f, 0.0f, 0.0f});
        joint.SetHighAngularXLimit(SoftJointLimit{-30.0f, 0.75f, 0.0f, 0.0f});
        body.Activate();
        PhysicsD6JointDesc desc = LiveDesc<PhysicsD6JointDesc>(joint);
        const PhysicsD6Motion free = kPhysicsD6MotionFree;
        EXPECT_EQ(free, desc.xMotion);
        EXPECT_EQ(free, desc.twistMotion);
        EXPECT_EQ(0u, desc.xDrive.driveType);
        EXPECT_EQ(kLargestFloat, desc.slerpDrive.forceLimit);
        EXPECT_EQ(0, desc.projectionMode);
        EXPECT_FLOAT_EQ(0.1f, desc.projectionDistance);
        EXPECT_FLOAT_EQ(0.08726647f, desc.projectionAngle);
        EXPECT_EQ(0u, desc.flags);
        EXPECT_FLOAT_EQ(-0.5235988f, desc.twistLimit.low.value);
        EXPECT_FLOAT_EQ(0.75f, desc.twistLimit.low.restitution);
        EXPECT_FLOAT_EQ(0.5235988f, desc.twistLimit.high.value);
        joint.SetRotationDriveMode(7);
        desc = LiveDesc<PhysicsD6JointDesc>(joint);
        EXPECT_EQ(static_cast<uint32_t>(kPhysicsD6SlerpDrive), desc.flags);
    }

    void FirstLayoutPositionDrivePushesWithoutBound()
    {
        GameObject& body = MakeBody("body", Vector3f(0.0f, 2.0f, 0.0f));
        ConfigurableJoint& written = Add<ConfigurableJoint>(body);
        written.SetXDrive(JointDrive{1, 10.0f, 1.0f, 5.0f});
        written.SetSlerpDrive(JointDrive{2, 10.0f, 1.0f, 5.0f});
        // The file's drives are of the first layout: every "JointDrive" node stored as version 1.
        TypeTree stored = TypeTreeOf(written);
        std::function<void(TypeTree&)> markFirstLayout = [&](TypeTree& node) {
            if (node.m_TypeName == "JointDrive")
                node.m_Version = 1;
            for (TypeTree& child : node.m_Children)
                markFirstLayout(child);
        };
        markFirstLayout(stored);
        GameObject& other = MakeBody("other", Vector3f(3.0f, 2.0f, 0.0f));
        ConfigurableJoint& read = Add<ConfigurableJoint>(other);
        SafeRead(read, stored, Write(written));
        EXPECT_EQ(kLargestFloat, read.GetXDrive().maximumForce);
        EXPECT_EQ(5.0f, read.GetSlerpDrive().maximumForce);
        other.Activate();
        const PhysicsD6JointDesc desc = LiveDesc<PhysicsD6JointDesc>(read);
        EXPECT_EQ(kLargestFloat, desc.xDrive.forceLimit);
        EXPECT_EQ(1u, desc.xDrive.driveType);
        EXPECT_EQ(5.0f, desc.slerpDrive.forceLimit);
    }
};

TEST_F(JointTableTest, JointsTable)
{
    const struct
    {
        const char* row;
        void (JointTableTest::*run)();
    } rows[] = {
        {"zero axis becomes (1, 0, 0)", &JointTableTest::ZeroAxisBecomesX},
        {"anchor (0, 1, 0) under scale 2 is (0, 2, 0)", &JointTableTest::AnchorTakesTheScale},
        {"+infinity reaches the layer as the largest float", &JointTableTest::InfiniteBreakLimitsBecomeTheLargestFloat},
        {"hinge limits 30 / -30 exchange whole records", &JointTableTest::HingeLimitsInReverseExchangeWholeRecords},
        {"motor 90 degrees per second", &JointTableTest::MotorVelocityInRadians},
        {"hinge flag word 1, 5, 4", &JointTableTest::HingeFlagWordFollowsTheSwitches},
        {"spring flag word 7, min 3 max 1 sent as 1 and 3", &JointTableTest::SpringDistancesGoSmallerFirst},
        {"twist -20 .. 70 in radians", &JointTableTest::CharacterTwistInRadians},
        {"configurable defaults, twist 30 / -30, drive mode 7 sets the slerp bit",
         &JointTableTest::ConfigurableDefaultsAndSlerpSwitch},
        {"version-1 drive of mode 1 has no force limit", &JointTableTest::FirstLayoutPositionDrivePushesWithoutBound},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.row);
        (this->*row.run)();
    }
}

// Each class stores the base's connection (as much of it as the class keeps), its own fields,
// then the break limits; a stored joint reads back whole.
TEST_F(JointTest, StoredFormsOfEveryJointClass)
{
    const struct
    {
        int32_t classID;
        std::vector<std::string> fields;
    } classes[] = {
        {ClassID::HingeJoint,
         {"m_GameObject", "m_ConnectedBody", "m_Anchor", "m_Axis", "m_UseSpring", "m_Spring", "m_UseMotor", "m_Motor",
          "m_UseLimits", "m_Limits", "m_BreakForce", "m_BreakTorque"}},
        {ClassID::FixedJoint, {"m_GameObject", "m_ConnectedBody", "m_BreakForce", "m_BreakTorque"}},
        {ClassID::SpringJoint,
         {"m_GameObject", "m_ConnectedBody", "m_Anchor", "m_Spring", "m_Damper", "m_MinDistance", "m_MaxDistance",
          "m_BreakForce", "m_BreakTorque"}},
        {ClassID::CharacterJoint,
         {"m_GameObject", "m_ConnectedBody", "m_Anchor", "m_Axis", "m_SwingAxis", "m_LowTwistLimit",
          "m_HighTwistLimit", "m_Swing1Limit", "m_Swing2Limit", "m_BreakForce", "m_BreakTorque"}},
        {ClassID::ConfigurableJoint,
         {"m_GameObject", "m_ConnectedBody", "m_Anchor", "m_Axis", "m_SecondaryAxis", "m_XMotion", "m_YMotion",
          "m_ZMotion", "m_AngularXMotion", "m_AngularYMotion", "m_AngularZMotion", "m_LinearLimit",
          "m_LowAngularXLimit", "m_HighAngularXLimit", "m_AngularYLimit", "m_AngularZLimit", "m_TargetPosition",
          "m_TargetVelocity", "m_XDrive", "m_YDrive", "m_ZDrive", "m_TargetRotation", "m_TargetAngularVelocity",
          "m_RotationDriveMode", "m_AngularXDrive", "m_AngularYZDrive", "m_SlerpDrive", "m_ProjectionMode",
          "m_ProjectionDistance", "m_ProjectionAngle", "m_ConfiguredInWorldSpace", "m_BreakForce", "m_BreakTorque"}},
    };
    for (const auto& c : classes)
    {
        Joint* joint = static_cast<Joint*>(Create(c.classID));
        joint->ResetToDefaults();
        const TypeTree tree = TypeTreeOf(*joint);
        std::vector<std::string> names;
        for (const TypeTree& child : tree.m_Children)
            names.push_back(child.m_Name);
        EXPECT_EQ(c.fields, names) << joint->GetClassName();
        EXPECT_EQ(joint->GetClassName(), tree.m_TypeName);
        // The connection fields show in the simple view; the break limits do not.
        EXPECT_EQ(0x800u, std::next(tree.m_Children.begin())->m_MetaFlags & 0x800u);
        EXPECT_EQ(0u, tree.m_Children.back().m_MetaFlags & 0x800u);
    }

    GameObject& body = MakeBody("body", Vector3f(0.0f, 0.0f, 0.0f));
    GameObject& other = MakeBody("other", Vector3f(2.0f, 0.0f, 0.0f));
    HingeJoint& written = Add<HingeJoint>(body);
    written.SetConnectedBody(other.QueryComponent<Rigidbody>()->GetInstanceID());
    written.SetAnchor(Vector3f(0.0f, 0.5f, 0.0f));
    written.SetAxis(Vector3f(0.0f, 0.0f, 1.0f));
    written.SetUseMotor(true);
    written.SetMotor(JointMotor{45.0f, 3.0f, 1});
    written.SetLimits(JointLimits{-10.0f, 0.5f, 0.7f, 20.0f, 0.25f, 0.9f});
    written.SetBreakForce(100.0f);
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        HingeJoint& read = Add<HingeJoint>(body);
        const std::vector<uint8_t> bytes = Write(written);
        if (reader == kNativeRead)
            Read(read, bytes);
        else if (reader == kSwappedRead)
            ReadSwapped(read, WriteBigEndian(written));
        else
            SafeRead(read, TypeTreeOf(written), bytes);
        EXPECT_EQ(written.GetConnectedBody().GetInstanceID(), read.GetConnectedBody().GetInstanceID());
        EXPECT_VECTOR_NEAR(Vector3f(0.0f, 0.5f, 0.0f), read.GetAnchor(), 0.0f);
        EXPECT_VECTOR_NEAR(Vector3f(0.0f, 0.0f, 1.0f), read.GetAxis(), 0.0f);
        EXPECT_TRUE(read.GetUseMotor());
        EXPECT_EQ(45.0f, read.GetMotor().targetVelocity);
        EXPECT_EQ(20.0f, read.GetLimits().max);
        // Files hold no hardness.
        EXPECT_EQ(0.0f, read.GetLimits().minHardness);
        EXPECT_EQ(100.0f, read.GetBreakForce());
        EXPECT_EQ(kInfinity, read.GetBreakTorque());
    }
}

// Without a body of its own a joint has nothing to tie: no layer joint, one error that names it,
// and the body's later arrival lets the next creation succeed.
TEST_F(JointTest, JointWithoutRigidbodyMakesNoLayerJointAndLogsOneErrorNamingIt)
{
    GameObject& lonely = MakeGameObject("Lonely", Vector3f(0.0f, 1.0f, 0.0f));
    HingeJoint& hinge = Add<HingeJoint>(lonely);
    lonely.Activate();
    EXPECT_EQ(nullptr, hinge.GetPhysicsJoint());
    EXPECT_EQ(0u, SceneJointCount());
    int errors = 0;
    for (const LogCapture::Entry& entry : m_Log.GetEntries())
    {
        if (entry.mode != kLogModeError)
            continue;
        ++errors;
        EXPECT_NE(std::string::npos, entry.message.find("HingeJoint")) << entry.message;
        EXPECT_NE(std::string::npos, entry.message.find("'Lonely'")) << entry.message;
        EXPECT_EQ(hinge.GetInstanceID(), entry.context);
    }
    EXPECT_EQ(1, errors);
    Step(2);

    Add<Rigidbody>(lonely).AwakeAfterLoad(0);
    hinge.CreateJoint();
    EXPECT_NE(nullptr, hinge.GetPhysicsJoint());
    EXPECT_EQ(1u, SceneJointCount());
}

// A body whose actor goes (deactivated: it moves to the secondary scene; or rebuilt) takes the
// layer's joints with it; the component lets go of its joint at once and the next creation makes
// a fresh one on the new actors.
TEST_F(JointTest, ReleasedActorClearsTheJointAndTheNextCreationRebuildsIt)
{
    GameObject& body = MakeBody("body", Vector3f(0.0f, 2.0f, 0.0f));
    GameObject& other = MakeBody("other", Vector3f(2.0f, 2.0f, 0.0f));
    other.Activate();
    HingeJoint& hinge = Add<HingeJoint>(body);
    Rigidbody* otherBody = other.QueryComponent<Rigidbody>();
    hinge.SetConnectedBody(otherBody->GetInstanceID());
    body.Activate();
    ASSERT_NE(nullptr, hinge.GetPhysicsJoint());
    EXPECT_EQ(ActorOf(other), hinge.GetPhysicsJoint()->GetActor(1));

    other.Deactivate(0);
    EXPECT_EQ(nullptr, hinge.GetPhysicsJoint());
    EXPECT_EQ(0u, SceneJointCount());
    Step(3);

    // The next creation: the inactive connected body is the world.
    hinge.CreateJoint();
    ASSERT_NE(nullptr, hinge.GetPhysicsJoint());
    EXPECT_EQ(nullptr, hinge.GetPhysicsJoint()->GetActor(1));
    other.Activate();
    hinge.CreateJoint();
    ASSERT_NE(nullptr, hinge.GetPhysicsJoint());
    EXPECT_EQ(ActorOf(other), hinge.GetPhysicsJoint()->GetActor(1));
    EXPECT_EQ(1u, SceneJointCount());

    // The own body's actor rebuilt.
    Rigidbody* ownBody = body.QueryComponent<Rigidbody>();
    ownBody->ReleaseActor(true);
    EXPECT_EQ(nullptr, hinge.GetPhysicsJoint());
    EXPECT_EQ(0u, SceneJointCount());
    hinge.CreateJoint();
    ASSERT_NE(nullptr, hinge.GetPhysicsJoint());
    EXPECT_EQ(ownBody->GetActor(), hinge.GetPhysicsJoint()->GetActor(0));
    EXPECT_EQ(1u, SceneJointCount());
    Step(3);
}

// The physics scene released at shut-down frees its layer joints without a report: a joint
// component that lives on holds no layer joint, and its setters and getters touch nothing freed
// (the address sanitizer aborts otherwise). The scene goes in a child process that leaves without
// tearing down, so the rest of the test's world keeps its physics.
TEST_F(JointTest, ReleasedSceneLeavesLiveJointsWithoutALayerJoint)
{
    GameObject& body = MakeBody("body", Vector3f(0.0f, 2.0f, 0.0f));
    HingeJoint& hinge = Add<HingeJoint>(body);
    body.Activate();
    ASSERT_NE(nullptr, hinge.GetPhysicsJoint());

    EXPECT_EXIT(
        {
            PhysicsManager::CleanupPhysics();
            const bool forgotten = hinge.GetPhysicsJoint() == nullptr;
            hinge.SetBreakForce(5.0f);
            hinge.SetBreakTorque(6.0f);
            hinge.SetUseMotor(true);
            hinge.SetAxis(Vector3f(0.0f, 1.0f, 0.0f));
            const bool idle = hinge.GetAngle() == 0.0f;
            std::_Exit(forgotten && idle ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// An inactive connected body is the world twice over: no actor slot, and a frame in world
// coordinates rather than relative to the inactive body's Transform.
TEST_F(JointTest, InactiveConnectedBodyIsTheWorldForTheSlotAndTheFrame)
{
    const Quaternionf turned(0.0f, std::sin(0.5f), 0.0f, std::cos(0.5f));
    GameObject& other = MakeBody("other", Vector3f(5.0f, 3.0f, 1.0f), turned);
    GameObject& body = MakeBody("body", Vector3f(0.0f, 3.0f, 0.0f));
    HingeJoint& hinge = Add<HingeJoint>(body);
    hinge.SetAnchor(Vector3f(0.0f, 0.5f, 0.0f));
    hinge.SetAxis(Vector3f(0.0f, 0.0f, 1.0f));
    hinge.SetConnectedBody(other.QueryComponent<Rigidbody>()->GetInstanceID());
    body.Activate();
    const PhysicsRevoluteJointDesc desc = LiveDesc<PhysicsRevoluteJointDesc>(hinge);
    EXPECT_EQ(nullptr, desc.actor[1]);
    EXPECT_VECTOR_NEAR(Vector3f(0.0f, 3.5f, 0.0f), desc.localAnchor[1], 1e-5f);
    EXPECT_VECTOR_NEAR(Vector3f(0.0f, 0.0f, 1.0f), desc.localAxis[1], 1e-5f);
    // The body hangs on the world where it is: it stays put.
    Step(25);
    EXPECT_VECTOR_NEAR(Vector3f(0.0f, 3.0f, 0.0f), body.QueryComponent<Rigidbody>()->GetPosition(), 0.05f);
}

// In world space the connected body (here the world) takes slot 0 and the own body slot 1, and
// each frame goes with its own actor: at creation and through a live anchor change. A locked joint
// configured so holds its body where it is.
TEST_F(JointTest, WorldSpaceConfigurableJointKeepsEachFrameWithItsActor)
{
    const Quaternionf quarterTurn(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));
    GameObject& body = MakeBody("body", Vector3f(0.0f, 2.0f, 0.0f), quarterTurn);
    ConfigurableJoint& joint = Add<ConfigurableJoint>(body);
    joint.SetAxis(Vector3f(0.0f, 0.0f, 1.0f));
    joint.SetAnchor(Vector3f(0.0f, 0.5f, 0.0f));
    for (int motion = 0; motion < 6; ++motion)
        joint.SetMotion(motion, ConfigurableJoint::kLocked);
    joint.SetConfiguredInWorldSpace(true);
    EXPECT_EQ(nullptr, joint.GetPhysicsJoint());
    body.Activate();
    PhysicsD6JointDesc desc = LiveDesc<PhysicsD6JointDesc>(joint);
    EXPECT_EQ(nullptr, desc.actor[0]);
    EXPECT_EQ(ActorOf(body), desc.actor[1]);
    // Slot 0, the world: world directions and the world anchor.
    EXPECT_VECTOR_NEAR(Vector3f(0.0f, 0.0f, 1.0f), desc.localAxis[0], 1e-5f);
    EXPECT_VECTOR_NEAR(Vector3f(0.0f, 2.5f, 0.0f), desc.localAnchor[0], 1e-5f);
    // Slot 1, the body turned a quarter about y: world z is its local -x.
    EXPECT_VECTOR_NEAR(Vector3f(-1.0f, 0.0f, 0.0f), desc.localAxis[1], 1e-5f);
    EXPECT_VECTOR_NEAR(Vector3f(0.0f, 0.5f, 0.0f), desc.localAnchor[1], 1e-5f);

    joint.SetAnchor(Vector3f(0.0f, 1.0f, 0.0f));
    desc = LiveDesc<PhysicsD6JointDesc>(joint);
    EXPECT_EQ(ActorOf(body), desc.actor[1]);
    EXPECT_VECTOR_NEAR(Vector3f(0.0f, 3.0f, 0.0f), desc.localAnchor[0], 1e-5f);
    EXPECT_VECTOR_NEAR(Vector3f(0.0f, 1.0f, 0.0f), desc.localAnchor[1], 1e-5f);

    Step(25);
    Rigidbody* rigidbody = body.QueryComponent<Rigidbody>();
    EXPECT_VECTOR_NEAR(Vector3f(0.0f, 2.0f, 0.0f), rigidbody->GetPosition(), 0.05f);
    EXPECT_NEAR(1.0f, std::fabs(Dot(rigidbody->GetRotation(), quarterTurn)), 0.01f);
}

// The fields of a character joint that neither construction nor reset sets by its own rules start
// at zero and identity, before and after a reset.
TEST_F(JointTest, CharacterJointUnsetFieldsStartAtZeroAndIdentity)
{
    for (bool reset : {false, true})
    {
        SCOPED_TRACE(reset ? "after reset" : "constructed");
        CharacterJoint* joint = static_cast<CharacterJoint*>(Create(ClassID::CharacterJoint));
        if (reset)
            joint->ResetToDefaults();
        EXPECT_VECTOR_NEAR(Vector3f(0.0f, 0.0f, 0.0f), joint->GetTargetAngularVelocity(), 0.0f);
        EXPECT_EQ(0, joint->GetRotationDrive().mode);
        const Quaternionf frame = joint->GetJointFrameRotation();
        EXPECT_EQ(0.0f, frame.x);
        EXPECT_EQ(0.0f, frame.y);
        EXPECT_EQ(0.0f, frame.z);
        EXPECT_EQ(1.0f, frame.w);
        EXPECT_EQ(1.0f, joint->GetTargetRotation().w);
        EXPECT_VECTOR_NEAR(Vector3f(0.0f, 1.0f, 0.0f), joint->GetSwingAxis(), 0.0f);
        EXPECT_EQ(reset ? 50.0f : 0.0f, joint->GetRotationDrive().positionSpring);
        EXPECT_EQ(reset ? 20.0f : 0.0f, joint->GetRotationDrive().maximumForce);
        EXPECT_EQ(reset ? -20.0f : 0.0f, joint->GetLowTwistLimit().limit);
        EXPECT_EQ(reset ? 70.0f : 0.0f, joint->GetHighTwistLimit().limit);
        EXPECT_EQ(reset ? 40.0f : 0.0f, joint->GetSwing1Limit().limit);
        EXPECT_EQ(0.0f, joint->GetSwing2Limit().limit);
    }
}

// A joint too weak for its body breaks in the step: its game object hears "OnJointBreak" with the
// impulse while the joint still exists, and once the step has ended the component is gone.
TEST_F(JointTest, BrokenJointSendsOnJointBreakAndIsGoneAfterTheStep)
{
    GameObject& body = MakeBody("body", Vector3f(0.0f, 5.0f, 0.0f));
    FixedJoint& joint = Add<FixedJoint>(body);
    joint.SetBreakForce(0.5f); // the body weighs 9.81
    const int32_t jointID = joint.GetInstanceID();
    ContactRecorder& recorder = AddRecorder(body, "body", 0);
    bool jointAliveAtMessage = false;
    recorder.onMessage = [&](const std::string& message) {
        if (message == "OnJointBreak")
            jointAliveAtMessage = FindObjectByInstanceID(jointID) != nullptr;
    };
    body.Activate();
    ASSERT_NE(nullptr, joint.GetPhysicsJoint());
    Step(1);
    EXPECT_EQ(std::vector<std::string>({"body:OnJointBreak"}), HeardNames());
    EXPECT_TRUE(jointAliveAtMessage);
    EXPECT_EQ(nullptr, FindObjectByInstanceID(jointID));
    EXPECT_EQ(nullptr, body.QueryComponent<Joint>());
    EXPECT_EQ(0u, SceneJointCount());
    // The body falls free.
    Step(10);
    EXPECT_LT(body.QueryComponent<Rigidbody>()->GetPosition().y, 4.9f);
}

// A ball hung from the world by a hinge swings as a physical pendulum:
// T = 2π √((I + m L²) / (m g L)), with I = 2/5 m r² for the ball.
TEST_F(JointTest, HingePendulumSwingsWithThePeriodOfAPhysicalPendulum)
{
    const float length = 1.0f, radius = 0.2f, start = 0.15f;
    const Vector3f pivot(0.0f, 3.0f, 0.0f);
    const Quaternionf tilt(0.0f, 0.0f, std::sin(start / 2.0f), std::cos(start / 2.0f));
    GameObject& bob = MakeGameObject("bob", pivot + RotateVectorByQuaternion(tilt, Vector3f(0.0f, -length, 0.0f)), tilt);
    Add<SphereCollider>(bob).SetRadius(radius);
    Add<Rigidbody>(bob);
    HingeJoint& hinge = Add<HingeJoint>(bob);
    hinge.SetAnchor(Vector3f(0.0f, length, 0.0f));
    hinge.SetAxis(Vector3f(0.0f, 0.0f, 1.0f));
    bob.Activate();
    ASSERT_NE(nullptr, hinge.GetPhysicsJoint());

    const float step = 0.02f;
    Rigidbody* body = bob.QueryComponent<Rigidbody>();
    std::vector<float> crossings;
    float previousX = body->GetPosition().x;
    for (int i = 1; i <= 400 && crossings.size() < 4; ++i)
    {
        Step(1);
        const float x = body->GetPosition().x;
        if (previousX < 0.0f && x >= 0.0f)
            crossings.push_back((static_cast<float>(i) - x / (x - previousX)) * step);
        previousX = x;
        EXPECT_NEAR(length, Magnitude(body->GetPosition() - pivot), 0.01f);
    }
    ASSERT_EQ(4u, crossings.size());
    const float inertia = 0.4f * radius * radius;
    const float expected = 2.0f * 3.14159265f * std::sqrt((inertia + length * length) / (9.81f * length));
    EXPECT_NEAR(expected, (crossings[3] - crossings[0]) / 3.0f, expected * 0.03f);
    // The hinge reports the swing: within the start angle, in degrees.
    EXPECT_LE(std::fabs(hinge.GetAngle()), start / 3.1415927f * 180.0f + 1.0f);
}

// Settings given while a joint has no layer joint are only stored; the next creation uses them.
TEST_F(JointTest, SettingsOfAnInactiveJointWaitForItsCreation)
{
    GameObject& other = MakeBody("other", Vector3f(2.0f, 2.0f, 0.0f));
    other.Activate();
    GameObject& body = MakeBody("body", Vector3f(0.0f, 2.0f, 0.0f));
    HingeJoint& hinge = Add<HingeJoint>(body);
    hinge.SetConnectedBody(other.QueryComponent<Rigidbody>()->GetInstanceID());
    hinge.SetAxis(Vector3f(0.0f, 1.0f, 0.0f));
    hinge.SetUseSpring(true);
    EXPECT_EQ(nullptr, hinge.GetPhysicsJoint());
    EXPECT_EQ(0.0f, hinge.GetAngle());
    EXPECT_EQ(0.0f, hinge.GetVelocity());
    body.Activate();
    const PhysicsRevoluteJointDesc desc = LiveDesc<PhysicsRevoluteJointDesc>(hinge);
    EXPECT_EQ(ActorOf(other), desc.actor[1]);
    EXPECT_VECTOR_NEAR(Vector3f(0.0f, 1.0f, 0.0f), desc.localAxis[0], 1e-5f);
    EXPECT_EQ(static_cast<uint32_t>(kPhysicsRevoluteSpringEnabled), desc.flags);

    // Deactivation lets the joint go; the settings stay.
    body.Deactivate(0);
    EXPECT_EQ(nullptr, hinge.GetPhysicsJoint());
    EXPECT_EQ(0u, SceneJointCount());
    EXPECT_TRUE(hinge.GetUseSpring());

    // The consistency check drops a connection to the joint's own body.
    hinge.SetConnectedBody(body.QueryComponent<Rigidbody>()->GetInstanceID());
    hinge.CheckConsistency();
    EXPECT_TRUE(hinge.GetConnectedBody().IsNull());
}

// A character joint's target rotation lives only with its layer joint: one given without it is
// dropped, a zero quaternion means identity, and every creation aims the drive at the body's own
// rotation of that moment (F × conjugate(R) × conjugate(F), F the joint frame's rotation).
TEST_F(JointTest, CharacterJointTargetRotationLivesWithItsLayerJoint)
{
    const Quaternionf turned(0.0f, 0.0f, std::sin(0.3f), std::cos(0.3f));
    GameObject& body = MakeBody("body", Vector3f(0.0f, 2.0f, 0.0f), turned);
    CharacterJoint& joint = Add<CharacterJoint>(body);
    joint.SetTargetRotation(Quaternionf(0.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(1.0f, joint.GetTargetRotation().w);

    body.Activate();
    const Quaternionf frame = joint.GetJointFrameRotation();
    const Quaternionf expected = frame * Conjugate(turned) * Conjugate(frame);
    PhysicsD6JointDesc desc = LiveDesc<PhysicsD6JointDesc>(joint);
    EXPECT_NEAR(1.0f, std::fabs(Dot(expected, desc.driveOrientation)), 1e-5f);
    EXPECT_NEAR(1.0f, std::fabs(Dot(turned, joint.GetTargetRotation())), 1e-5f);

    joint.SetTargetRotation(Quaternionf(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(1.0f, joint.GetTargetRotation().w);
    joint.SetTargetRotation(Quaternionf(0.0f, 0.0f, 0.0f, 2.0f));
    EXPECT_EQ(1.0f, joint.GetTargetRotation().w);

    // Twist limits given in reverse on the live joint reach it lower end first.
    joint.SetLowTwistLimit(SoftJointLimit{50.0f, 0.5f, 0.0f, 0.0f});
    joint.SetHighTwistLimit(SoftJointLimit{-30.0f, 0.25f, 0.0f, 0.0f});
    desc = LiveDesc<PhysicsD6JointDesc>(joint);
    EXPECT_FLOAT_EQ(JointDegreesToRadians(-30.0f), desc.twistLimit.low.value);
    EXPECT_FLOAT_EQ(0.25f, desc.twistLimit.low.restitution);
    EXPECT_FLOAT_EQ(JointDegreesToRadians(50.0f), desc.twistLimit.high.value);

    // The consistency check holds the limit angles within their ranges.
    joint.SetLowTwistLimit(SoftJointLimit{-200.0f, 0.0f, 0.0f, 0.0f});
    joint.SetSwing1Limit(SoftJointLimit{190.0f, 0.0f, 0.0f, 0.0f});
    joint.SetSwing2Limit(SoftJointLimit{-5.0f, 0.0f, 0.0f, 0.0f});
    joint.CheckConsistency();
    EXPECT_EQ(-180.0f, joint.GetLowTwistLimit().limit);
    EXPECT_EQ(180.0f, joint.GetSwing1Limit().limit);
    EXPECT_EQ(0.0f, joint.GetSwing2Limit().limit);
}

// The live setters of a spring joint change their one value on the live joint; the hinge's
// limits send the motor again.
TEST_F(JointTest, LiveSettersChangeTheirOwnPartOfTheLayerJoint)
{
    GameObject& body = MakeBody("body", Vector3f(0.0f, 2.0f, 0.0f));
    SpringJoint& spring = Add<SpringJoint>(body);
    HingeJoint& hinge = Add<HingeJoint>(body);
    body.Activate();
    spring.SetDamper(0.7f);
    PhysicsDistanceJointDesc distance = LiveDesc<PhysicsDistanceJointDesc>(spring);
    EXPECT_FLOAT_EQ(0.7f, distance.spring.damper);
    EXPECT_EQ(2.0f, distance.spring.spring);
    spring.SetMaxDistance(4.0f);
    spring.SetMinDistance(6.0f);
    distance = LiveDesc<PhysicsDistanceJointDesc>(spring);
    EXPECT_EQ(4.0f, distance.minDistance);
    EXPECT_EQ(6.0f, distance.maxDistance);

    hinge.SetMotor(JointMotor{90.0f, 2.0f, 0});
    hinge.SetLimits(JointLimits{20.0f, 0.0f, 0.0f, -40.0f, 0.0f, 0.0f});
    const PhysicsRevoluteJointDesc revolute = LiveDesc<PhysicsRevoluteJointDesc>(hinge);
    EXPECT_FLOAT_EQ(JointDegreesToRadians(-40.0f), revolute.limit.low.value);
    EXPECT_FLOAT_EQ(JointDegreesToRadians(20.0f), revolute.limit.high.value);
    EXPECT_FLOAT_EQ(1.5707964f, revolute.motor.velTarget);
    Step(5);
}

// A character joint's two swing limits make a cone: a body swung along a diagonal, between the
// two swing directions, stops at the limit angle, as it does straight along either (where a box
// of two angles would let the diagonal go further); a wide limit is reached beyond a right angle.
TEST_F(JointTest, CharacterJointSwingStopsAtItsConeOnADiagonal)
{
    const struct
    {
        float limitDegrees;
        Vector3f spinAxis; // world, across the joint's up-pointing axis
    } cases[] = {
        {40.0f, Vector3f(1.0f, 0.0f, 0.0f)},
        {40.0f, Vector3f(0.70710678f, 0.0f, 0.70710678f)},
        {120.0f, Vector3f(0.70710678f, 0.0f, -0.70710678f)},
    };
    for (const auto& c : cases)
    {
        TearDown();
        SetUp();
        m_Manager->SetGravity(Vector3f(0.0f, 0.0f, 0.0f));
        // A unit box hung by the middle of its top face from the world.
        GameObject& body = MakeBody("body", Vector3f(0.0f, 2.0f, 0.0f));
        CharacterJoint& joint = Add<CharacterJoint>(body);
        joint.SetAnchor(Vector3f(0.0f, 0.5f, 0.0f));
        joint.SetAxis(Vector3f(0.0f, 1.0f, 0.0f));
        joint.SetSwingAxis(Vector3f(1.0f, 0.0f, 0.0f));
        joint.SetSwing1Limit(SoftJointLimit{c.limitDegrees, 0.0f, 0.0f, 0.0f});
        joint.SetSwing2Limit(SoftJointLimit{c.limitDegrees, 0.0f, 0.0f, 0.0f});
        body.Activate();
        Rigidbody& rigidbody = *body.QueryComponent<Rigidbody>();
        rigidbody.SetDrag(0.0f);
        rigidbody.SetAngularDrag(0.0f);
        const Vector3f spin = c.spinAxis * 2.0f;
        rigidbody.SetAngularVelocity(spin);
        // The centre turns about the anchor half a metre above it.
        rigidbody.SetVelocity(Vector3f(-spin.z * -0.5f, 0.0f, spin.x * -0.5f));
        float largest = 0.0f;
        for (int step = 0; step < 100; ++step)
        {
            Step(1);
            const Vector3f up = RotateVectorByQuaternion(rigidbody.GetRotation(), Vector3f(0.0f, 1.0f, 0.0f));
            largest = std::max(largest, std::acos(std::max(-1.0f, std::min(1.0f, up.y))) * 57.29578f);
        }
        EXPECT_NEAR(largest, c.limitDegrees, 2.0f)
            << "limit " << c.limitDegrees << ", spin about " << c.spinAxis.x << ", " << c.spinAxis.z;
    }
}

#undef EXPECT_VECTOR_NEAR
