// The Physics members: gravity and the solver settings of the physics layer, the ray, capsule and
// sphere queries of the main scene, and collision ignoring between colliders and between layers;
// and the one member of RaycastHit. The settings and queries live in the physics manager; these
// bodies refuse what a script hands over that the physics layer must not see (values that are not
// numbers, negative radii) and apply the direction rule every query shares.

#include <cmath>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/PhysicsBindingSupport.h"
#include "Runtime/ExportGenerated/StandalonePlayer/NewDynamicsBindings.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Mono/ManagedBridge.h"

namespace
{
// The settings answer these while no physics manager is loaded (the setters then do nothing).
const float kSkinWidthWithoutPhysics = 1.0f;

// The checks every query makes on its origin or capsule and its radius; a refusal answers no hit.
bool AcceptQueryPoint(const char* member, const Vector3f& point)
{
    return AcceptPhysicsVector(member, point);
}

bool AcceptQueryRadius(const char* member, float radius)
{
    // Radius 0 passes; a negative, NaN or infinite one is refused with an error.
    return AcceptNonNegativePhysicsValue(member, radius);
}

// NaN is no distance; +infinity (the default) means the whole ray.
bool AcceptQueryDistance(const char* member, float distance)
{
    if (!std::isnan(distance))
        return true;
    // Reached with NaN alone, so this call serves to log the error and return false. Sending other
    // distances through it would refuse the infinite default.
    return AcceptPhysicsValue(member, distance);
}
} // namespace

void Physics_INTERNAL_set_gravity(Vector3f* value)
{
    // The manager is tested before the value, here and in the setters below, so with no manager
    // loaded even a NaN goes by without an error.
    PhysicsManager* manager = GetPhysicsManager();
    if (manager != nullptr && AcceptPhysicsVector("Physics.gravity", *value))
        manager->SetGravity(*value);
}

float Physics_get_minPenetrationForPenalty()
{
    PhysicsManager* manager = GetPhysicsManager();
    return manager != nullptr ? manager->GetMinPenetrationForPenalty() : kSkinWidthWithoutPhysics;
}

void Physics_set_minPenetrationForPenalty(float value)
{
    PhysicsManager* manager = GetPhysicsManager();
    // Zero is accepted; -0.01 is refused with an error and the current setting stays.
    if (manager != nullptr && AcceptNonNegativePhysicsValue("Physics.minPenetrationForPenalty", value))
        manager->SetMinPenetrationForPenalty(value);
}

void Physics_set_bounceThreshold(float value)
{
    PhysicsManager* manager = GetPhysicsManager();
    // The check here and in the two sleep setters is for finiteness alone, so a negative number is
    // passed on to the manager.
    if (manager != nullptr && AcceptPhysicsValue("Physics.bounceThreshold", value))
        manager->SetBounceThreshold(value);
}

void Physics_set_sleepVelocity(float value)
{
    PhysicsManager* manager = GetPhysicsManager();
    if (manager != nullptr && AcceptPhysicsValue("Physics.sleepVelocity", value))
        manager->SetSleepVelocity(value);
}

void Physics_set_sleepAngularVelocity(float value)
{
    PhysicsManager* manager = GetPhysicsManager();
    if (manager != nullptr && AcceptPhysicsValue("Physics.sleepAngularVelocity", value))
        manager->SetSleepAngularVelocity(value);
}

void Physics_set_maxAngularVelocity(float value)
{
    PhysicsManager* manager = GetPhysicsManager();
    // Infinity is refused along with negatives, so a script cannot use it to mean "no limit"; a
    // large finite number gets through.
    if (manager != nullptr && AcceptNonNegativePhysicsValue("Physics.maxAngularVelocity", value))
        manager->SetMaxAngularVelocity(value);
}

ScriptingBool Physics_INTERNAL_CALL_Internal_Raycast(Vector3f* origin, Vector3f* direction, ScriptRaycastHit* hitInfo,
                                                     float distance, int32_t layermask)
{
    // Cleared before the first early return, so a script that reuses its record does not find the
    // previous query's collider after a miss. The other fields keep their old values.
    ClearHitCollider(*hitInfo);
    // The direction is normalised in a copy, because NormalizeQueryDirection writes its result
    // back and the pointer refers to the caller's vector.
    Vector3f unit = *direction;
    if (!NormalizeQueryDirection(unit))
        return ToScriptingBool(false);
    PhysicsManager* manager = GetPhysicsManager();
    // The tests stop at the first failure, so one call logs at most one error here. The layout
    // test has to pass before WriteHitForScript below may copy into the script's record.
    if (manager == nullptr || !AcceptQueryPoint("Physics.Raycast", *origin) ||
        !AcceptQueryDistance("Physics.Raycast", distance) || !ManagedRaycastHitLayoutMatches())
        return ToScriptingBool(false);
    // The query fills an engine record first; the script's record is written after a hit is
    // confirmed, when the collider can be swapped for its wrapper.
    RaycastHit hit;
    if (!manager->Raycast(Ray(*origin, unit), distance, hit, layermask))
        return ToScriptingBool(false);
    WriteHitForScript(hit, *hitInfo);
    return ToScriptingBool(true);
}

ScriptingBool Physics_INTERNAL_CALL_Internal_CapsuleCast(Vector3f* point1, Vector3f* point2, float radius,
                                                         Vector3f* direction, ScriptRaycastHit* hitInfo, float distance,
                                                         int32_t layermask)
{
    // Same order as the raycast: clear the reference, normalise a copy of the direction, check the
    // arguments and the layout, then query.
    ClearHitCollider(*hitInfo);
    Vector3f unit = *direction;
    if (!NormalizeQueryDirection(unit))
        return ToScriptingBool(false);
    PhysicsManager* manager = GetPhysicsManager();
    // Both end points are checked under the same member name, so the error tells them apart by the
    // values it prints. The two points may coincide as far as these checks go.
    if (manager == nullptr || !AcceptQueryPoint("Physics.CapsuleCast", *point1) ||
        !AcceptQueryPoint("Physics.CapsuleCast", *point2) || !AcceptQueryRadius("Physics.CapsuleCast", radius) ||
        !AcceptQueryDistance("Physics.CapsuleCast", distance) || !ManagedRaycastHitLayoutMatches())
        return ToScriptingBool(false);
    RaycastHit hit;
    if (!manager->CapsuleCast(*point1, *point2, radius, unit, distance, hit, layermask))
        return ToScriptingBool(false);
    WriteHitForScript(hit, *hitInfo);
    return ToScriptingBool(true);
}

ScriptingBool Physics_INTERNAL_CALL_Internal_RaycastTest(Vector3f* origin, Vector3f* direction, float distance,
                                                         int32_t layermask)
{
    // A zero direction answers false without an error, before the manager or the other arguments
    // are looked at.
    Vector3f unit = *direction;
    if (!NormalizeQueryDirection(unit))
        return ToScriptingBool(false);
    PhysicsManager* manager = GetPhysicsManager();
    // No hit record is handed back, so the layout is not consulted: this test can still answer
    // true when the managed RaycastHit differs and the full raycast answers false. Errors carry
    // the name Physics.Raycast, shared with that query.
    if (manager == nullptr || !AcceptQueryPoint("Physics.Raycast", *origin) ||
        !AcceptQueryDistance("Physics.Raycast", distance))
        return ToScriptingBool(false);
    return ToScriptingBool(manager->RaycastTest(Ray(*origin, unit), distance, layermask));
}

MonoArray* Physics_INTERNAL_CALL_RaycastAll(Vector3f* origin, Vector3f* direction, float distance, int32_t layermask)
{
    Vector3f unit = *direction;
    // Refusals answer an empty array rather than null, so a script can loop over the result
    // without a null test. Null remains possible when the managed RaycastHit class is missing.
    if (!NormalizeQueryDirection(unit))
        return CreateEmptyManagedHitArray();
    PhysicsManager* manager = GetPhysicsManager();
    if (manager == nullptr || !AcceptQueryPoint("Physics.RaycastAll", *origin) ||
        !AcceptQueryDistance("Physics.RaycastAll", distance))
        return CreateEmptyManagedHitArray();
    // The layout is checked inside CreateManagedHitArray, after the query has run; on a mismatch
    // the hits found are dropped and the array is empty.
    return CreateManagedHitArray(manager->RaycastAll(Ray(*origin, unit), distance, layermask));
}

MonoArray* Physics_INTERNAL_CALL_OverlapSphere(Vector3f* position, float radius, int32_t layerMask)
{
    // Kept between calls (main thread only), so a query allocates only its managed array.
    static std::vector<Object*> s_Objects;
    // Emptied before any check, so a refused query or a missing manager yields an empty array
    // instead of the colliders of the call before. clear() keeps the vector's capacity for reuse.
    s_Objects.clear();
    PhysicsManager* manager = GetPhysicsManager();
    if (manager != nullptr && AcceptQueryPoint("Physics.OverlapSphere", *position) &&
        AcceptQueryRadius("Physics.OverlapSphere", radius))
    {
        // The pointers are copied one by one because a vector of Collider* cannot stand in for the
        // vector of Object* whose data is passed on below.
        for (Collider* collider : manager->OverlapSphere(*position, radius, layerMask))
            s_Objects.push_back(collider);
    }
    return CreateManagedObjectArray(s_Objects.data(), s_Objects.size(), ClassID::Collider);
}

MonoArray* Physics_INTERNAL_CALL_CapsuleCastAll(Vector3f* point1, Vector3f* point2, float radius, Vector3f* direction,
                                                float distance, int32_t layermask)
{
    Vector3f unit = *direction;
    if (!NormalizeQueryDirection(unit))
        return CreateEmptyManagedHitArray();
    PhysicsManager* manager = GetPhysicsManager();
    // Checked in the order first point, second point, radius, distance; the first bad one is
    // logged and the rest are not looked at.
    if (manager == nullptr || !AcceptQueryPoint("Physics.CapsuleCastAll", *point1) ||
        !AcceptQueryPoint("Physics.CapsuleCastAll", *point2) || !AcceptQueryRadius("Physics.CapsuleCastAll", radius) ||
        !AcceptQueryDistance("Physics.CapsuleCastAll", distance))
        return CreateEmptyManagedHitArray();
    return CreateManagedHitArray(manager->CapsuleCastAll(*point1, *point2, radius, unit, distance, layermask));
}

ScriptingBool Physics_INTERNAL_CALL_CheckSphere(Vector3f* position, float radius, int32_t layerMask)
{
    PhysicsManager* manager = GetPhysicsManager();
    // An overlap check has no direction or distance, so the point and the radius are all there is
    // to refuse. A refusal reads as "nothing there", with the logged error as the difference.
    if (manager == nullptr || !AcceptQueryPoint("Physics.CheckSphere", *position) ||
        !AcceptQueryRadius("Physics.CheckSphere", radius))
        return ToScriptingBool(false);
    return ToScriptingBool(manager->CheckSphere(*position, radius, layerMask));
}

ScriptingBool Physics_INTERNAL_CALL_CheckCapsule(Vector3f* start, Vector3f* end, float radius, int32_t layermask)
{
    PhysicsManager* manager = GetPhysicsManager();
    // Both ends and the radius must pass before the manager sees the capsule. No hit record is
    // written, so the layout check is not needed.
    if (manager == nullptr || !AcceptQueryPoint("Physics.CheckCapsule", *start) ||
        !AcceptQueryPoint("Physics.CheckCapsule", *end) || !AcceptQueryRadius("Physics.CheckCapsule", radius))
        return ToScriptingBool(false);
    return ToScriptingBool(manager->CheckCapsule(*start, *end, radius, layermask));
}

void Physics_IgnoreCollision(MonoObject* collider1, MonoObject* collider2, ScriptingBool ignore)
{
    // The second argument is checked first: a script with both wrong hears about that one.
    Collider& second = *static_cast<Collider*>(UnwrapRequiredArgument(collider2));
    // Two separate statements fix the order; unwrapping both inside the IgnoreCollision call would
    // leave it to the compiler, since C++ does not set the order in which arguments are evaluated.
    Collider& first = *static_cast<Collider*>(UnwrapRequiredArgument(collider1));
    // Looked up after both arguments are unwrapped, so they are resolved even when no manager is
    // loaded; the call then changes nothing.
    if (PhysicsManager* manager = GetPhysicsManager())
        manager->IgnoreCollision(first, second, FromScriptingBool(ignore));
}

Vector2f RaycastHit_INTERNAL_CALL_CalculateRaycastTexCoord(MonoObject* col, Vector2f* uv, Vector3f* point, int32_t face,
                                                           int32_t index)
{
    // A hit without a collider, or one whose collider is gone, has no texture coordinate.
    const Collider* collider = static_cast<const Collider*>(ResolveOptionalArgument(col, ClassID::Collider));
    return CalculateRaycastTexCoord(collider, *uv, *point, face, index);
}
