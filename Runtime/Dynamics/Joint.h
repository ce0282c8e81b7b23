#pragma once

// The base of the components that tie the Rigidbody of their own game object to a second body,
// the connected body, or to the fixed world when there is none. Each joint owns at most one joint
// of the main physics scene. The base holds what every joint shares (connected body, anchor,
// axis, break force and torque), turns anchor and axis into the two local frames the layer's
// descriptor needs, and decides when the layer's joint is made, reloaded, replaced and released.
//
// The layer's joint goes away behind the component's back in two ways, and the scene's joint
// report tells the component both times (ForgetPhysicsJoint): when it breaks, and when an actor it
// ties is released (a body that moves between scenes or rebuilds its actor). The component then
// holds no joint until its next CreateJoint makes a fresh one with frames computed anew.
//
// A connected body that does not resolve, or whose game object is inactive, is the world: it
// takes no actor slot, and its frame is given in world coordinates.
//
// Abstract class 57. Main thread only.

#include <cstdint>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class PhysicsJoint;
class Transform;
struct PhysicsD6JointDesc;
struct PhysicsDistanceJointDesc;
struct PhysicsJointDesc;
struct PhysicsRevoluteJointDesc;

class Joint : public Component
{
    QUARN_DECLARE_OBJECT_CLASS(Joint, Component)
public:
    // Mask bits of SetupAxes.
    enum
    {
        kChangeAxis = 1,
        kChangeAnchor = 2,
    };

    Joint(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Releases the layer's joint.
    ~Joint() override;

    void AwakeAfterLoad(int mode) override;
    void CheckConsistency() override;
    void ResetToDefaults() override;
    void DeactivateComponent(int mode) override;

    // Store the value and update the live joint's frames.
    virtual void SetAxis(const Vector3f& axis) = 0;
    virtual void SetAnchor(const Vector3f& anchor) = 0;
    // World anchor, axis and normal of the joint frame.
    virtual void CalculateGlobalFrames(Vector3f& outAnchor, Vector3f& outAxis, Vector3f& outNormal);
    // Fills the class's descriptor and makes the layer's joint, or reloads the live one.
    virtual void CreateJoint() = 0;

    const Vector3f& GetAxis() const { return m_Axis; }
    const Vector3f& GetAnchor() const { return m_Anchor; }
    // Stores the body (0 = the world) and, while active, makes the joint again with it.
    void SetConnectedBody(int32_t instanceID);
    PPtr<Rigidbody> GetConnectedBody() const { return m_ConnectedBody; }
    float GetBreakForce() const { return m_BreakForce; }
    float GetBreakTorque() const { return m_BreakTorque; }
    void SetBreakForce(float force);
    void SetBreakTorque(float torque);

    PhysicsJoint* GetPhysicsJoint() const { return m_Joint; }
    // The scene's joint report: the layer has broken this joint's layer joint or is releasing it.
    void ForgetPhysicsJoint(const PhysicsJoint& joint)
    {
        if (m_Joint == &joint)
            m_Joint = nullptr;
    }

    // The main scene is about to be released with every layer joint in it, and its joint report
    // is gone already: every joint component drops its layer joint, so none is touched after it
    // was freed (nor mistaken for a joint of the next scene at the same address).
    static void ForgetAllPhysicsJoints();

    // The point relative to the Transform's world position, turned back by its world rotation;
    // scale is not undone.
    static Vector3f InverseTransformPointNoScale(const Transform& transform, const Vector3f& point);

protected:
    // Completes a descriptor the concrete class has filled: break limits, user data, the two
    // actors (exchanged when swapActors) and, for a fresh joint, the frames. A joint whose actor
    // changed is released here. False, with the descriptor unusable, when the own game object has
    // no body with an actor (logged once per call, naming the joint).
    bool PrepareJointDesc(PhysicsJointDesc& desc, bool swapActors);
    // Writes the local frames: the own body's into its slot, the connected body's (or the
    // world's) into the other.
    void SetupAxes(PhysicsJointDesc& desc, int mask);
    // The actor slot the own body takes; the other body (or the world) takes the other one.
    virtual int OwnActorSlot() const { return 0; }
    // The connected body when it resolves to a body whose game object is active; else null.
    Rigidbody* GetActiveConnectedBody() const;
    // Through the main scene; m_Joint becomes null.
    void ReleasePhysicsJoint();
    // The live joint when it exists and simulates.
    PhysicsJoint* GetSimulatingJoint() const;
    // The common end of CreateJoint: reloads the live joint or makes a new one from the descriptor.
    template<class Desc>
    void CreateOrLoad(Desc& desc, bool swapActors);
    // The common course of SetAxis / SetAnchor on a live joint.
    template<class Desc>
    void UpdateLiveFrames(int mask);

    // The stored forms: the component, then the connection (anchor and axis as the class keeps
    // them), the class's own fields, then the break limits.
    template<class TransferFunction>
    void TransferConnection(TransferFunction& transfer, bool withAnchor, bool withAxis)
    {
        Component::Transfer(transfer);
        transfer.Transfer(m_ConnectedBody, "m_ConnectedBody", kSimpleEditorMask);
        if (withAnchor)
            transfer.Transfer(m_Anchor, "m_Anchor", kSimpleEditorMask);
        if (withAxis)
            transfer.Transfer(m_Axis, "m_Axis", kSimpleEditorMask);
    }
    template<class TransferFunction>
    void TransferBreakLimits(TransferFunction& transfer)
    {
        transfer.Transfer(m_BreakForce, "m_BreakForce");
        transfer.Transfer(m_BreakTorque, "m_BreakTorque");
    }

    PhysicsJoint* m_Joint;
    Vector3f m_Anchor;
    Vector3f m_Axis;
    bool m_DidSetupAxes;
    float m_BreakForce;
    float m_BreakTorque;
    PPtr<Rigidbody> m_ConnectedBody;
};

// The largest float stands for +infinity at the layer.
float JointBreakLimitForLayer(float limit);

// A live joint's description read back, or a whole description applied to it; false when the
// joint is of another type (or the layer refused the description).
bool SaveJointToDesc(const PhysicsJoint& joint, PhysicsRevoluteJointDesc& desc);
bool SaveJointToDesc(const PhysicsJoint& joint, PhysicsD6JointDesc& desc);
bool SaveJointToDesc(const PhysicsJoint& joint, PhysicsDistanceJointDesc& desc);
bool LoadJointFromDesc(PhysicsJoint& joint, const PhysicsRevoluteJointDesc& desc);
bool LoadJointFromDesc(PhysicsJoint& joint, const PhysicsD6JointDesc& desc);
bool LoadJointFromDesc(PhysicsJoint& joint, const PhysicsDistanceJointDesc& desc);
