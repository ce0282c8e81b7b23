// The ConstantForce members: the four vectors the component pushes its body with at every fixed
// step. A vector that is not finite would reach the solver at the next step, so it is refused
// with an error and the old one stays.

#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/PhysicsBindingSupport.h"
#include "Runtime/ExportGenerated/StandalonePlayer/NewDynamicsBindings.h"

namespace
{
ConstantForce& UnwrapConstantForce(MonoObject* self)
{
    return *static_cast<ConstantForce*>(UnwrapSelf(self));
}
} // namespace

void ConstantForce_INTERNAL_set_force(MonoObject* self, Vector3f* value)
{
    ConstantForce& constantForce = UnwrapConstantForce(self);
    if (AcceptPhysicsVector("ConstantForce.force", *value))
        constantForce.SetForce(*value);
}

void ConstantForce_INTERNAL_set_relativeForce(MonoObject* self, Vector3f* value)
{
    ConstantForce& constantForce = UnwrapConstantForce(self);
    if (AcceptPhysicsVector("ConstantForce.relativeForce", *value))
        constantForce.SetRelativeForce(*value);
}

void ConstantForce_INTERNAL_set_torque(MonoObject* self, Vector3f* value)
{
    ConstantForce& constantForce = UnwrapConstantForce(self);
    if (AcceptPhysicsVector("ConstantForce.torque", *value))
        constantForce.SetTorque(*value);
}

void ConstantForce_INTERNAL_set_relativeTorque(MonoObject* self, Vector3f* value)
{
    ConstantForce& constantForce = UnwrapConstantForce(self);
    if (AcceptPhysicsVector("ConstantForce.relativeTorque", *value))
        constantForce.SetRelativeTorque(*value);
}
