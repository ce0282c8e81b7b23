// The cloth members. The cloth components keep their own range rules (an out-of-range setting is
// logged by the cloth and replaced by the nearest allowed value) and skip the solver while no
// cloth has been created; these bodies add what only a script can hand over: values that are not
// numbers, accelerations, forces and positions that are not finite, negative radii and unknown
// force modes are refused with an error naming the member, since the range rules let NaN through
// and a single NaN particle spreads through every constraint of the cloth.
//
// The skinned cloth's coefficient records cross whole, in the engine's 16-byte layout, once the
// script's ClothSkinningCoefficient has been measured to match it.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Dynamics/ClothRenderer.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/PhysicsBindingSupport.h"
#include "Runtime/Export/PhysicsRecordLayouts.h"
#include "Runtime/ExportGenerated/StandalonePlayer/NewDynamicsBindings.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
template<class T>
void SetCheckedValue(MonoObject* self, const char* member, void (T::*set)(float), float value)
{
    T& component = Unwrap<T>(self);
    if (AcceptPhysicsValue(member, value))
        (component.*set)(value);
}

void SetCheckedVector(MonoObject* self, const char* member, void (Cloth::*set)(const Vector3f&),
                      const Vector3f& value)
{
    Cloth& cloth = Unwrap<Cloth>(self);
    if (AcceptPhysicsVector(member, value))
        (cloth.*set)(value);
}

// The cloth's particles: those it was built with, or as many as the solver has written since,
// when tearing added some. The receive buffers are sized for the particles tearing may add, and
// the part beyond holds nothing a script should see.
MonoArray* WrittenParticles(const Cloth& cloth, const std::vector<Vector3f>& buffer)
{
    MonoManager* manager = GetMonoManager();
    MonoClass* vector3 = manager != nullptr ? manager->GetCommonClasses().vector3 : nullptr;
    if (vector3 == nullptr)
    {
        ErrorString("The engine assembly lacks Vector3: the cloth cannot hand its particles to scripts");
        return nullptr;
    }
    const size_t particles = std::max(cloth.GetNumParticlesWritten(), cloth.GetNumParticles());
    const size_t count = std::min(particles, buffer.size());
    return CreateManagedArrayFromBuffer(count != 0 ? buffer.data() : nullptr, count, vector3);
}

// The script's ClothSkinningCoefficient, when it has the engine's record layout (checked once; a
// missing class or a different layout is logged by the lookups).
MonoClass* SkinningCoefficientClass()
{
    if (!PhysicsRecordLayoutMatches(kClothSkinningCoefficientRecord))
        return nullptr;
    return FindEngineClass("ClothSkinningCoefficient", false);
}

// Every value of every record finite; otherwise the first one that is not is logged.
bool AcceptCoefficients(const ClothConstrainCoefficients* records, size_t count)
{
    const char* member = "SkinnedCloth.coefficients";
    for (size_t i = 0; i < count; ++i)
    {
        const ClothConstrainCoefficients& r = records[i];
        if (!AcceptPhysicsValue(member, r.maxDistance) || !AcceptPhysicsValue(member, r.maxDistanceBias) ||
            !AcceptPhysicsValue(member, r.collisionSphereRadius) ||
            !AcceptPhysicsValue(member, r.collisionSphereDistance))
            return false;
    }
    return true;
}

// The collider a script names: null for null, a destroyed object or one that is no collider.
Collider* ColliderArgument(MonoObject* collider)
{
    return static_cast<Collider*>(ResolveOptionalArgument(collider, ClassID::Collider));
}
} // namespace

// ---- Cloth ----

void Cloth_set_bendingStiffness(MonoObject* self, float value)
{
    SetCheckedValue(self, "Cloth.bendingStiffness", &Cloth::SetBendingStiffness, value);
}

void Cloth_set_stretchingStiffness(MonoObject* self, float value)
{
    SetCheckedValue(self, "Cloth.stretchingStiffness", &Cloth::SetStretchingStiffness, value);
}

void Cloth_set_damping(MonoObject* self, float value)
{
    SetCheckedValue(self, "Cloth.damping", &Cloth::SetDamping, value);
}

void Cloth_set_thickness(MonoObject* self, float value)
{
    SetCheckedValue(self, "Cloth.thickness", &Cloth::SetThickness, value);
}

void Cloth_INTERNAL_set_externalAcceleration(MonoObject* self, Vector3f* value)
{
    SetCheckedVector(self, "Cloth.externalAcceleration", &Cloth::SetExternalAcceleration, *value);
}

void Cloth_INTERNAL_set_randomAcceleration(MonoObject* self, Vector3f* value)
{
    SetCheckedVector(self, "Cloth.randomAcceleration", &Cloth::SetRandomAcceleration, *value);
}

MonoArray* Cloth_get_vertices(MonoObject* self)
{
    const Cloth& cloth = Unwrap<Cloth>(self);
    return WrittenParticles(cloth, cloth.GetParticlePositions());
}

MonoArray* Cloth_get_normals(MonoObject* self)
{
    const Cloth& cloth = Unwrap<Cloth>(self);
    return WrittenParticles(cloth, cloth.GetParticleNormals());
}

// ---- InteractiveCloth ----

MonoObject* InteractiveCloth_get_mesh(MonoObject* self)
{
    return GetManagedWrapper(Unwrap<InteractiveCloth>(self).GetMesh().ResolveChecked());
}

void InteractiveCloth_set_mesh(MonoObject* self, MonoObject* value)
{
    InteractiveCloth& cloth = Unwrap<InteractiveCloth>(self);
    cloth.SetMesh(value != nullptr ? GetWrapperInstanceID(value) : 0);
}

void InteractiveCloth_set_friction(MonoObject* self, float value)
{
    SetCheckedValue(self, "InteractiveCloth.friction", &InteractiveCloth::SetFriction, value);
}

void InteractiveCloth_set_density(MonoObject* self, float value)
{
    SetCheckedValue(self, "InteractiveCloth.density", &InteractiveCloth::SetDensity, value);
}

void InteractiveCloth_set_pressure(MonoObject* self, float value)
{
    SetCheckedValue(self, "InteractiveCloth.pressure", &InteractiveCloth::SetPressure, value);
}

void InteractiveCloth_set_collisionResponse(MonoObject* self, float value)
{
    SetCheckedValue(self, "InteractiveCloth.collisionResponse", &InteractiveCloth::SetCollisionResponse, value);
}

void InteractiveCloth_set_tearFactor(MonoObject* self, float value)
{
    SetCheckedValue(self, "InteractiveCloth.tearFactor", &InteractiveCloth::SetTearFactor, value);
}

void InteractiveCloth_set_attachmentTearFactor(MonoObject* self, float value)
{
    SetCheckedValue(self, "InteractiveCloth.attachmentTearFactor", &InteractiveCloth::SetAttachmentTearFactor, value);
}

void InteractiveCloth_set_attachmentResponse(MonoObject* self, float value)
{
    SetCheckedValue(self, "InteractiveCloth.attachmentResponse", &InteractiveCloth::SetAttachmentResponse, value);
}

void InteractiveCloth_INTERNAL_CALL_AddForceAtPosition(MonoObject* self, Vector3f* force, Vector3f* position,
                                                       float radius, int32_t mode)
{
    InteractiveCloth& cloth = Unwrap<InteractiveCloth>(self);
    const char* member = "InteractiveCloth.AddForceAtPosition";
    if (!AcceptPhysicsVector(member, *force) || !AcceptPhysicsVector(member, *position) ||
        !AcceptNonNegativePhysicsValue(member, radius) || !AcceptForceMode(member, mode))
        return;
    cloth.AddForceAtPosition(*force, *position, radius, mode);
}

void InteractiveCloth_AttachToCollider(MonoObject* self, MonoObject* collider, ScriptingBool tearable,
                                       ScriptingBool twoWayInteraction)
{
    InteractiveCloth& cloth = Unwrap<InteractiveCloth>(self);
    if (Collider* target = ColliderArgument(collider))
        cloth.AttachToCollider(target, FromScriptingBool(tearable), FromScriptingBool(twoWayInteraction));
}

void InteractiveCloth_DetachFromCollider(MonoObject* self, MonoObject* collider)
{
    InteractiveCloth& cloth = Unwrap<InteractiveCloth>(self);
    if (Collider* target = ColliderArgument(collider))
        cloth.DetachFromCollider(target);
}

// ---- SkinnedCloth ----

MonoArray* SkinnedCloth_get_coefficients(MonoObject* self)
{
    const SkinnedCloth& cloth = Unwrap<SkinnedCloth>(self);
    MonoClass* recordClass = SkinningCoefficientClass();
    if (recordClass == nullptr)
        return nullptr;
    const std::vector<ClothConstrainCoefficients>& coefficients = cloth.GetCoefficients();
    return CreateManagedArrayFromBuffer(coefficients.empty() ? nullptr : coefficients.data(), coefficients.size(),
                                        recordClass);
}

void SkinnedCloth_set_coefficients(MonoObject* self, MonoArray* value)
{
    SkinnedCloth& cloth = Unwrap<SkinnedCloth>(self);
    const size_t count = GetManagedArrayLength(value);
    // The solver reads one record per particle: a shorter list would leave particles without one.
    if (count != cloth.GetCoefficients().size())
    {
        ErrorStringObject("Number of coefficients must match number of vertices!", cloth.GetInstanceID());
        return;
    }
    if (count == 0 || SkinningCoefficientClass() == nullptr)
        return;
    const ClothConstrainCoefficients* records = static_cast<const ClothConstrainCoefficients*>(
        GetManagedArrayElementAddress(value, sizeof(ClothConstrainCoefficients), 0));
    if (AcceptCoefficients(records, count))
        cloth.SetCoefficients(records, count);
}

void SkinnedCloth_set_worldVelocityScale(MonoObject* self, float value)
{
    SetCheckedValue(self, "SkinnedCloth.worldVelocityScale", &SkinnedCloth::SetWorldVelocityScale, value);
}

void SkinnedCloth_set_worldAccelerationScale(MonoObject* self, float value)
{
    SetCheckedValue(self, "SkinnedCloth.worldAccelerationScale", &SkinnedCloth::SetWorldAccelerationScale, value);
}

void SkinnedCloth_SetEnabledFading(MonoObject* self, ScriptingBool enabled, float interpolationTime)
{
    SkinnedCloth& cloth = Unwrap<SkinnedCloth>(self);
    // A negative time would move the fade away from its target for ever.
    if (AcceptNonNegativePhysicsValue("SkinnedCloth.SetEnabledFading", interpolationTime))
        cloth.SetEnabledFading(FromScriptingBool(enabled), interpolationTime);
}

// ---- ClothRenderer ----
