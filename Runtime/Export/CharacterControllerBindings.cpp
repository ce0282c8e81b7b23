// The CharacterController members: moving by a displacement or a speed, what the last move
// found, and the capsule's settings. The controller moves nothing without its live controller
// (an inactive game object) and answers flags 0; a motion that is not finite moves nothing. The
// bodies refuse what must not reach the controller's sweeps: vectors that are not finite, and
// radii, heights, slope limits and step offsets that are negative or not numbers.

#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/PhysicsBindingSupport.h"
#include "Runtime/ExportGenerated/StandalonePlayer/NewDynamicsBindings.h"

namespace
{
CharacterController& UnwrapController(MonoObject* self)
{
    return *static_cast<CharacterController*>(UnwrapSelf(self));
}
} // namespace

ScriptingBool CharacterController_INTERNAL_CALL_SimpleMove(MonoObject* self, Vector3f* speed)
{
    CharacterController& controller = UnwrapController(self);
    if (!AcceptPhysicsVector("CharacterController.SimpleMove", *speed))
        return ToScriptingBool(controller.IsGrounded());
    return ToScriptingBool(controller.SimpleMove(*speed));
}

int32_t CharacterController_INTERNAL_CALL_Move(MonoObject* self, Vector3f* motion)
{
    CharacterController& controller = UnwrapController(self);
    if (!AcceptPhysicsVector("CharacterController.Move", *motion))
        return 0;
    return controller.Move(*motion);
}

void CharacterController_set_radius(MonoObject* self, float value)
{
    CharacterController& controller = UnwrapController(self);
    if (AcceptNonNegativePhysicsValue("CharacterController.radius", value))
        controller.SetRadius(value);
}

void CharacterController_set_height(MonoObject* self, float value)
{
    CharacterController& controller = UnwrapController(self);
    if (AcceptNonNegativePhysicsValue("CharacterController.height", value))
        controller.SetHeight(value);
}

void CharacterController_INTERNAL_set_center(MonoObject* self, Vector3f* value)
{
    CharacterController& controller = UnwrapController(self);
    if (AcceptPhysicsVector("CharacterController.center", *value))
        controller.SetCenter(*value);
}

void CharacterController_set_slopeLimit(MonoObject* self, float value)
{
    CharacterController& controller = UnwrapController(self);
    if (AcceptNonNegativePhysicsValue("CharacterController.slopeLimit", value))
        controller.SetSlopeLimit(value);
}

void CharacterController_set_stepOffset(MonoObject* self, float value)
{
    CharacterController& controller = UnwrapController(self);
    if (AcceptNonNegativePhysicsValue("CharacterController.stepOffset", value))
        controller.SetStepOffset(value);
}
