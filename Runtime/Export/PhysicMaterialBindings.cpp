// The PhysicMaterial members: a script's new material, and its friction, bounciness, second
// friction direction and combine modes. The material passes each value on to its scene material
// (and, being the manager's default, to the scene's default one). A value that is not finite would
// poison every contact the material takes part in, so it is refused with an error and the
// setting stays.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/PhysicsBindingSupport.h"
#include "Runtime/ExportGenerated/StandalonePlayer/NewDynamicsBindings.h"
#include "Runtime/Mono/ManagedBridge.h"

namespace
{
PhysicMaterial& UnwrapPhysicMaterial(MonoObject* self)
{
    return *static_cast<PhysicMaterial*>(UnwrapSelf(self));
}
} // namespace

void PhysicMaterial_Internal_CreateDynamicsMaterial(MonoObject* mat, MonoString* name)
{
    PhysicMaterial* material = static_cast<PhysicMaterial*>(CreateObjectOfClass(ClassID::PhysicMaterial));
    if (material == nullptr)
        return;
    material->ResetToDefaults();
    material->ResetFromOwner();
    // Mode 0 like any object made from code: the material makes its scene material now.
    material->AwakeAfterLoad(0);
    material->SetName(ManagedStringToStdString(name).c_str());
    LinkManagedWrapper(mat, material);
}

void PhysicMaterial_set_dynamicFriction(MonoObject* self, float value)
{
    PhysicMaterial& material = UnwrapPhysicMaterial(self);
    if (AcceptPhysicsValue("PhysicMaterial.dynamicFriction", value))
        material.SetDynamicFriction(value);
}

void PhysicMaterial_set_staticFriction(MonoObject* self, float value)
{
    PhysicMaterial& material = UnwrapPhysicMaterial(self);
    if (AcceptPhysicsValue("PhysicMaterial.staticFriction", value))
        material.SetStaticFriction(value);
}

void PhysicMaterial_set_bounciness(MonoObject* self, float value)
{
    PhysicMaterial& material = UnwrapPhysicMaterial(self);
    if (AcceptPhysicsValue("PhysicMaterial.bounciness", value))
        material.SetBounciness(value);
}

void PhysicMaterial_INTERNAL_set_frictionDirection2(MonoObject* self, Vector3f* value)
{
    PhysicMaterial& material = UnwrapPhysicMaterial(self);
    if (AcceptPhysicsVector("PhysicMaterial.frictionDirection2", *value))
        material.SetFrictionDirection2(*value);
}

void PhysicMaterial_set_dynamicFriction2(MonoObject* self, float value)
{
    PhysicMaterial& material = UnwrapPhysicMaterial(self);
    if (AcceptPhysicsValue("PhysicMaterial.dynamicFriction2", value))
        material.SetDynamicFriction2(value);
}

void PhysicMaterial_set_staticFriction2(MonoObject* self, float value)
{
    PhysicMaterial& material = UnwrapPhysicMaterial(self);
    if (AcceptPhysicsValue("PhysicMaterial.staticFriction2", value))
        material.SetStaticFriction2(value);
}
