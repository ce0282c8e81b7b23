#pragma once

// What the physics bindings share: the checks on what a script hands over before it reaches the
// physics layer (a NaN or infinite vector, a negative radius or mass would poison the solver or
// Bullet's broad phase), the query-direction rule, and the hit records and arrays handed back.
// A refusal logs an error naming the member and changes nothing.
//
// Hits cross in the engine's layout with the collider reference pointer-sized (ScriptRaycastHit).
// The managed RaycastHit's field offsets are read from the runtime on first use and compared with
// that layout; when they differ every query answers no hit, with one error, rather than write
// past the script's record. Main thread only.

#include <vector>

#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Export/PhysicsBindingTypes.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

class Collider;
struct JointSpring;

// True for a finite value; otherwise logs "<member>: <value> is not a valid value".
bool AcceptPhysicsValue(const char* member, float value);
// True for a finite value of 0 or more; otherwise logs as above (a negative one by its value).
bool AcceptNonNegativePhysicsValue(const char* member, float value);
// True when every component is finite; otherwise logs "<member>: (x, y, z) is not a valid vector".
bool AcceptPhysicsVector(const char* member, const Vector3f& value);
// True for finite components that are not all 0; otherwise logs as above.
bool AcceptPhysicsRotation(const char* member, const Quaternionf& value);
// True when the spring's spring, damper and target are finite; otherwise logs the first that is
// not, as above.
bool AcceptSpring(const char* member, const JointSpring& spring);
// The force modes the physics layer knows: force 0, impulse 1, velocity change 2, acceleration 5
// (3 and 4, the smoothed ones, pass too); otherwise logs "<member>: ForceMode <n> is not known".
bool AcceptForceMode(const char* member, int mode);

// A query direction of length above 0.00001 becomes its unit vector; a shorter one (or one whose
// length is not a number) answers false: the query has no hit and is not run.
bool NormalizeQueryDirection(Vector3f& direction);

// The managed wrapper of the collider (null for null), as a hit's reference.
MonoObject* ColliderReferenceForScript(Collider* collider);

// Writes the engine's hit into a script's record, the collider as its wrapper.
void WriteHitForScript(const RaycastHit& hit, ScriptRaycastHit& outHit);
// A script's out record before a query: its collider reference cleared, the rest as it was.
void ClearHitCollider(ScriptRaycastHit& outHit);

// A managed RaycastHit[] holding the hits in order, each collider as its wrapper; an empty array
// for no hits. Null (with an error) only when the runtime's RaycastHit is missing or laid out
// otherwise.
MonoArray* CreateManagedHitArray(const std::vector<RaycastHit>& hits);
MonoArray* CreateEmptyManagedHitArray();

// Whether the managed RaycastHit has the engine's layout (measured once).
bool ManagedRaycastHitLayoutMatches();
