// The collider members: Collider, BoxCollider, SphereCollider, CapsuleCollider, MeshCollider and
// RaycastCollider.
// The colliders keep their fields and resize or re-place their shape themselves; these bodies
// refuse what must never reach the physics layer: vectors and sizes that are not finite (a NaN
// extent poisons the broad phase's bounds), negative radii, heights and sizes, and capsule
// directions other than the three axes.
//
// A collider's own ray is cast in the collider's scene and only the collider's shape is taken, so
// the hit is exactly what a ray against that shape alone finds. Its direction is made a unit vector
// first, as for the scene's queries: the layer measures distances along the direction it is given,
// so an unnormalized one would report distances in the wrong unit.

#include <cmath>
#include <cstring>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsQueries.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/PhysicsBindingSupport.h"
#include "Runtime/ExportGenerated/StandalonePlayer/NewDynamicsBindings.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// True when the vector is finite and no component is negative. Zero is allowed: (1, 0, 2) passes,
// while (1, -1, 2) is logged and refused. The finite test comes first, because an infinite extent
// would pass the comparisons below.
bool AcceptSize(const char* member, const Vector3f& size)
{
    if (!AcceptPhysicsVector(member, size))
        return false;
    if (size.x >= 0.0f && size.y >= 0.0f && size.z >= 0.0f)
        return true;
    ErrorString(FormatString("%s: (%g, %g, %g) is not a valid size", member, size.x, size.y, size.z));
    return false;
}

// Keeps the one hit of the wanted shape; the scene reports at most one per shape.
class ShapeHitFilter : public PhysicsRaycastReport
{
public:
    // Holds a reference, so the shape must outlive the filter; the ray cast below keeps the filter
    // on its stack for one query.
    explicit ShapeHitFilter(const PhysicsShape& shape) : m_Shape(shape) {}
    // Returns true to pass over a hit on another shape and go on, and false to end the query once
    // the wanted shape is found, as no second hit on it can follow.
    bool OnHit(const PhysicsRaycastHit& hit) override
    {
        if (hit.shape != &m_Shape)
            return true;
        m_Hit = hit;
        m_Found = true;
        return false;
    }
    bool Found() const { return m_Found; }
    // Meaningful only once Found() is true; before that no hit has been stored.
    const PhysicsRaycastHit& Hit() const { return m_Hit; }

private:
    const PhysicsShape& m_Shape;
    PhysicsRaycastHit m_Hit;
    bool m_Found = false;
};
} // namespace

// ---- Collider ----

MonoObject* Collider_get_attachedRigidbody(MonoObject* self)
{
    return GetManagedWrapper(Unwrap<Collider>(self).GetAttachedRigidbody());
}

// Reading this property can change the collider: it asks for a material instance made for this
// collider and, when that is a different object, assigns it. Use the shared material getter to
// look without that effect.
MonoObject* Collider_get_material(MonoObject* self)
{
    Collider& collider = Unwrap<Collider>(self);
    PhysicMaterial* current = collider.GetMaterial().ResolveChecked();
    PhysicMaterial* instance = PhysicMaterial::CreateMaterialInstance(current, &collider);
    if (instance == nullptr)
        return nullptr;
    // When the current material came back, it is already assigned, and repeated reads do not set
    // it again.
    if (instance != current)
        collider.SetMaterial(PPtr<PhysicMaterial>(instance));
    return GetManagedWrapper(instance);
}

// Stores only the instance ID: null becomes 0, and a destroyed material does not raise. The object
// is looked up later, when a getter resolves the reference.
void Collider_set_material(MonoObject* self, MonoObject* value)
{
    Unwrap<Collider>(self).SetMaterial(PPtr<PhysicMaterial>(InstanceIDOfWrapper(value)));
}

// Finds the nearest point in the shape's world-space bounding box, not on its surface. A position
// that is not finite comes back unchanged.
Vector3f Collider_INTERNAL_CALL_ClosestPointOnBounds(MonoObject* self, Vector3f* position)
{
    Collider& collider = Unwrap<Collider>(self);
    PhysicsShape* shape = collider.GetShapeIfExists();
    // No shape means no bounds, so the transform's position stands in, or the script's own point
    // if there is no transform either. This is decided before the position is checked.
    if (shape == nullptr)
    {
        Transform* transform = collider.GetColliderTransform();
        return transform != nullptr ? transform->GetPosition() : *position;
    }
    if (!AcceptPhysicsVector("Collider.ClosestPointOnBounds", *position))
        return *position;
    Vector3f minimum, maximum;
    shape->GetWorldBounds(minimum, maximum);
    // Clamps each axis on its own. With bounds from (0, 0, 0) to (2, 2, 2), the point (3, 1, -1)
    // becomes (2, 1, 0); a point inside the box is returned as it is.
    return Vector3f(std::fmin(std::fmax(position->x, minimum.x), maximum.x),
                    std::fmin(std::fmax(position->y, minimum.y), maximum.y),
                    std::fmin(std::fmax(position->z, minimum.z), maximum.z));
}

// Resolves the assigned material without making an instance, so a change made through it also
// reaches other colliders that share it.
MonoObject* Collider_get_sharedMaterial(MonoObject* self)
{
    return GetManagedWrapper(Unwrap<Collider>(self).GetMaterial().ResolveChecked());
}

ScriptingBool Collider_INTERNAL_CALL_Internal_Raycast(MonoObject* self, Ray* ray, ScriptRaycastHit* hitInfo,
                                                      float distance)
{
    Collider& collider = Unwrap<Collider>(self);
    // Cleared before the first return, so a miss or a refused argument cannot leave the collider
    // of an earlier hit in the script's record.
    ClearHitCollider(*hitInfo);
    PhysicsShape* shape = collider.GetShapeIfExists();
    // The hit is written straight into the script's struct, so the cast is skipped when the
    // managed layout differs from the native one.
    if (shape == nullptr || !ManagedRaycastHitLayoutMatches())
        return ToScriptingBool(false);
    const Vector3f origin = ray->GetOrigin();
    Vector3f direction = ray->GetDirection();
    if (!AcceptPhysicsVector("Collider.Raycast", origin) || !AcceptPhysicsVector("Collider.Raycast", direction))
        return ToScriptingBool(false);
    // NaN needs its own test: the comparison that caps the distance is false for NaN and would let
    // it through.
    if (std::isnan(distance))
    {
        ErrorString("Collider.Raycast: NaN is not a valid distance");
        return ToScriptingBool(false);
    }
    // A direction that cannot be made a unit vector counts as a miss.
    if (!NormalizeQueryDirection(direction))
        return ToScriptingBool(false);
    // Scripts may pass infinity for an unlimited ray; it becomes the largest distance the physics
    // layer takes, and a distance of 10 stays 10.
    const float limit = distance > kPhysicsMaxFloat ? kPhysicsMaxFloat : distance;
    ShapeHitFilter filter(*shape);
    // All shapes are asked for, not just the closest, since a nearer collider would otherwise hide
    // this one. The filter then picks out the wanted shape.
    shape->GetActor().GetScene().RaycastAllShapes(PhysicsRay(origin, direction), filter, kPhysicsAllShapes,
                                                  kPhysicsAllGroups, limit);
    if (!filter.Found())
        return ToScriptingBool(false);
    // Written before the collider reference is stored, so that nothing written here can replace
    // it. The reference goes through the write barrier because the record may lie in the managed
    // heap.
    WriteHitForScript(PhysicsManager::ConvertRaycastHit(filter.Hit()), *hitInfo);
    // The receiver itself, as the script called it.
    mono_gc_wbarrier_generic_store(&hitInfo->collider, self);
    return ToScriptingBool(true);
}

// ---- BoxCollider ----

void BoxCollider_INTERNAL_set_center(MonoObject* self, Vector3f* value)
{
    // Unwrapping comes before the value check, here and in the setters below, so a dead collider
    // raises even when the value is bad too. A refused value leaves the old one in place.
    BoxCollider& collider = Unwrap<BoxCollider>(self);
    if (AcceptPhysicsVector("BoxCollider.center", *value))
        collider.SetCenter(*value);
}

// Uses the size check instead of the plain vector check, so negative extents are refused as well;
// a flat box with a zero extent is accepted.
void BoxCollider_INTERNAL_set_size(MonoObject* self, Vector3f* value)
{
    BoxCollider& collider = Unwrap<BoxCollider>(self);
    if (AcceptSize("BoxCollider.size", *value))
        collider.SetSize(*value);
}

// ---- SphereCollider ----

void SphereCollider_INTERNAL_set_center(MonoObject* self, Vector3f* value)
{
    SphereCollider& collider = Unwrap<SphereCollider>(self);
    if (AcceptPhysicsVector("SphereCollider.center", *value))
        collider.SetCenter(*value);
}

// Zero is a valid radius; a negative one or NaN is refused, not clamped.
void SphereCollider_set_radius(MonoObject* self, float value)
{
    SphereCollider& collider = Unwrap<SphereCollider>(self);
    if (AcceptNonNegativePhysicsValue("SphereCollider.radius", value))
        collider.SetRadius(value);
}

// ---- MeshCollider ----

MonoObject* MeshCollider_get_sharedMesh(MonoObject* self)
{
    return GetManagedWrapper(Unwrap<MeshCollider>(self).GetSharedMesh().ResolveChecked());
}

// Passes the mesh as an instance ID, so null or a destroyed mesh does not raise here; null gives
// 0, which clears the reference.
void MeshCollider_set_sharedMesh(MonoObject* self, MonoObject* value)
{
    Unwrap<MeshCollider>(self).SetSharedMesh(InstanceIDOfWrapper(value));
}

// ---- CapsuleCollider ----

void CapsuleCollider_INTERNAL_set_center(MonoObject* self, Vector3f* value)
{
    CapsuleCollider& collider = Unwrap<CapsuleCollider>(self);
    if (AcceptPhysicsVector("CapsuleCollider.center", *value))
        collider.SetCenter(*value);
}

void CapsuleCollider_set_radius(MonoObject* self, float value)
{
    CapsuleCollider& collider = Unwrap<CapsuleCollider>(self);
    if (AcceptNonNegativePhysicsValue("CapsuleCollider.radius", value))
        collider.SetRadius(value);
}

void CapsuleCollider_set_height(MonoObject* self, float value)
{
    CapsuleCollider& collider = Unwrap<CapsuleCollider>(self);
    if (AcceptNonNegativePhysicsValue("CapsuleCollider.height", value))
        collider.SetHeight(value);
}

void CapsuleCollider_set_direction(MonoObject* self, int32_t value)
{
    CapsuleCollider& collider = Unwrap<CapsuleCollider>(self);
    // Only 0, 1 and 2 name an axis. A value such as 3 is logged and dropped, not wrapped or
    // clamped, so the capsule keeps its direction.
    if (value < 0 || value > 2)
    {
        ErrorString(FormatString("CapsuleCollider.direction: %d is not an axis (0 x, 1 y, 2 z)", value));
        return;
    }
    collider.SetDirection(value);
}

// ---- RaycastCollider ----

void RaycastCollider_INTERNAL_set_center(MonoObject* self, Vector3f* value)
{
    RaycastCollider& collider = Unwrap<RaycastCollider>(self);
    if (AcceptPhysicsVector("RaycastCollider.center", *value))
        collider.SetCenter(*value);
}

// The length follows the same rule as a radius: zero passes, while a negative number or NaN leaves
// the old length.
void RaycastCollider_set_length(MonoObject* self, float value)
{
    RaycastCollider& collider = Unwrap<RaycastCollider>(self);
    if (AcceptNonNegativePhysicsValue("RaycastCollider.length", value))
        collider.SetLength(value);
}
