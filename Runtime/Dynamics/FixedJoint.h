#pragma once

// A joint that holds its body rigidly to the connected body, or to the world: the layer's D6 joint
// with all six motions locked. Anchor and axis are not stored: a loaded fixed joint starts from
// the anchor and axis of construction or reset, and scripts may still move them.
//
// Registered class 138. Main thread only.

#include "Runtime/Dynamics/Joint.h"

class FixedJoint : public Joint
{
    QUARN_DECLARE_OBJECT_CLASS(FixedJoint, Joint)
    QUARN_DECLARE_TRANSFER()
public:
    FixedJoint(ObjectAllocator& allocator, ObjectCreationMode mode) : Joint(allocator, mode) {}

    void SetAxis(const Vector3f& axis) override;
    void SetAnchor(const Vector3f& anchor) override;
    void CreateJoint() override;
};
