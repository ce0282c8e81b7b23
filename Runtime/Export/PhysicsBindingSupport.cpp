/*
 * Screens the numbers a script passes to physics and turns engine hits into records and arrays a
 * script can hold. The Accept checks log a refusal and return false, leaving it to the caller to
 * skip its call into physics. A hit's bytes are copied straight into managed memory, so the
 * managed class is first measured against ScriptRaycastHit and the verdict is kept in two file
 * statics. CreateManagedHitArray asks for that verdict itself; code that calls WriteHitForScript
 * on a single record has to ask ManagedRaycastHitLayoutMatches beforehand.
 */
#include "Runtime/Export/PhysicsBindingSupport.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/JointValueRecords.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Shorter directions have no usable unit vector: normalising them would amplify rounding noise.
const float kMinimumDirectionLength = 0.00001f;

enum LayoutState
{
    kLayoutUnknown,
    kLayoutMatches,
    kLayoutDiffers,
};
// The verdict belongs to the class in s_HitLayoutClass, so the two change together. That class
// starts out null and a null class is turned away before the comparison, so the first real class
// is measured.
LayoutState s_HitLayout = kLayoutUnknown;
MonoClass* s_HitLayoutClass = nullptr;

// NaN and infinity are spelled out because printf's own text for them varies between C libraries;
// a finite 0.25 comes out as "0.25".
std::string ValueText(float value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0.0f ? "Infinity" : "-Infinity";
    return FormatString("%g", value);
}

MonoClass* RaycastHitClass()
{
    MonoManager* manager = GetMonoManager();
    return manager != nullptr ? manager->GetCommonClasses().raycastHit : nullptr;
}

// The value offset of a field of a value type (the runtime counts a boxed header in), or -1.
long ValueFieldOffset(MonoClass* valueClass, const char* name)
{
    MonoClassField* field = mono_class_get_field_from_name(valueClass, name);
    if (field == nullptr)
        return -1;
    // With a 16-byte header, a raw offset of 28 becomes 12. Both sides are made signed before the
    // subtraction, so it cannot wrap.
    return static_cast<long>(mono_field_get_offset(field)) - static_cast<long>(kManagedObjectHeaderSize);
}

bool MeasureHitLayout(MonoClass* hitClass)
{
    struct Expected
    {
        const char* field;
        size_t offset;
    };
    const Expected expected[] = {
        {"m_Point", offsetof(ScriptRaycastHit, point)},
        {"m_Normal", offsetof(ScriptRaycastHit, normal)},
        {"m_FaceID", offsetof(ScriptRaycastHit, faceIndex)},
        {"m_Distance", offsetof(ScriptRaycastHit, distance)},
        {"m_UV", offsetof(ScriptRaycastHit, barycentricCoordinate)},
        {"m_Collider", offsetof(ScriptRaycastHit, collider)},
    };
    for (const Expected& field : expected)
    {
        // A missing field gives -1, which no offsetof equals, so it fails like a moved one and the
        // message shows -1.
        const long offset = ValueFieldOffset(hitClass, field.field);
        if (offset != static_cast<long>(field.offset))
        {
            ErrorString(FormatString("The managed RaycastHit has %s at %ld, the engine expects %zu: physics queries "
                                     "answer no hit",
                                     field.field, offset, field.offset));
            return false;
        }
    }
    // Matching offsets do not prove a matching size: an extra field at the end would pass the
    // loop, yet array elements would then lie further apart than sizeof(ScriptRaycastHit).
    const int32_t elementSize = mono_class_array_element_size(hitClass);
    if (elementSize != static_cast<int32_t>(sizeof(ScriptRaycastHit)))
    {
        ErrorString(FormatString("The managed RaycastHit is %d bytes, the engine expects %zu: physics queries answer "
                                 "no hit",
                                 elementSize, sizeof(ScriptRaycastHit)));
        return false;
    }
    return true;
}
} // namespace

bool AcceptPhysicsValue(const char* member, float value)
{
    if (std::isfinite(value))
        return true;
    ErrorString(std::string(member) + ": " + ValueText(value) + " is not a valid value");
    return false;
}

bool AcceptNonNegativePhysicsValue(const char* member, float value)
{
    // The comparison alone would turn away NaN and negatives; isfinite is there for +infinity.
    // Zero passes.
    if (std::isfinite(value) && value >= 0.0f)
        return true;
    ErrorString(std::string(member) + ": " + ValueText(value) + " is not a valid value");
    return false;
}

bool AcceptPhysicsVector(const char* member, const Vector3f& value)
{
    if (std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z))
        return true;
    ErrorString(std::string(member) + ": (" + ValueText(value.x) + ", " + ValueText(value.y) + ", " +
                ValueText(value.z) + ") is not a valid vector");
    return false;
}

bool AcceptSpring(const char* member, const JointSpring& spring)
{
    // The chain stops at the first failure, so a spring with several bad values logs one error.
    return AcceptPhysicsValue(member, spring.spring) && AcceptPhysicsValue(member, spring.damper) &&
           AcceptPhysicsValue(member, spring.targetPosition);
}

bool AcceptPhysicsRotation(const char* member, const Quaternionf& value)
{
    const bool finite = std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z) &&
                        std::isfinite(value.w);
    // Four zeros describe no rotation and cannot be normalised. Unit length is not demanded: (0,
    // 0, 0, 2) passes.
    if (finite && (value.x != 0.0f || value.y != 0.0f || value.z != 0.0f || value.w != 0.0f))
        return true;
    ErrorString(std::string(member) + ": (" + ValueText(value.x) + ", " + ValueText(value.y) + ", " +
                ValueText(value.z) + ", " + ValueText(value.w) + ") is not a valid rotation");
    return false;
}

bool AcceptForceMode(const char* member, int mode)
{
    if (mode >= 0 && mode <= 5)
        return true;
    ErrorString(FormatString("%s: ForceMode %d is not known", member, mode));
    return false;
}

bool NormalizeQueryDirection(Vector3f& direction)
{
    // (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A refused direction is left as it was, and
    // nothing is logged.
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // Written so that a NaN length fails too.
    if (!(length > kMinimumDirectionLength))
        return false;
    direction = Vector3f(direction.x / length, direction.y / length, direction.z / length);
    return true;
}

MonoObject* ColliderReferenceForScript(Collider* collider)
{
    return collider != nullptr ? GetManagedWrapper(collider) : nullptr;
}

void WriteHitForScript(const RaycastHit& hit, ScriptRaycastHit& outHit)
{
    // The copy stops short of the last slot, where the engine's hit has a native Collider pointer
    // that must not appear as a managed reference.
    std::memcpy(static_cast<void*>(&outHit), &hit, offsetof(ScriptRaycastHit, collider));
    // The record may sit in a managed object on the heap: the reference goes through the
    // collector's write barrier.
    mono_gc_wbarrier_generic_store(&outHit.collider, ColliderReferenceForScript(hit.collider));
}

void ClearHitCollider(ScriptRaycastHit& outHit)
{
    mono_gc_wbarrier_generic_store(&outHit.collider, nullptr);
}

bool ManagedRaycastHitLayoutMatches()
{
    MonoClass* hitClass = RaycastHitClass();
    if (hitClass == nullptr)
        return false;
    // A reloaded engine assembly brings a new class: measure again.
    if (hitClass != s_HitLayoutClass)
    {
        // A failed measurement is remembered too, so its error is logged once per class rather
        // than on each query.
        s_HitLayoutClass = hitClass;
        s_HitLayout = MeasureHitLayout(hitClass) ? kLayoutMatches : kLayoutDiffers;
    }
    return s_HitLayout == kLayoutMatches;
}

MonoArray* CreateEmptyManagedHitArray()
{
    MonoClass* hitClass = RaycastHitClass();
    if (hitClass == nullptr)
    {
        ErrorString("The managed RaycastHit class is missing; a physics query cannot answer");
        return nullptr;
    }
    return mono_array_new(mono_domain_get(), hitClass, 0);
}

MonoArray* CreateManagedHitArray(const std::vector<RaycastHit>& hits)
{
    // An empty result writes no element, so the layout does not matter and is not measured.
    if (hits.empty())
        return CreateEmptyManagedHitArray();
    if (!ManagedRaycastHitLayoutMatches())
        return CreateEmptyManagedHitArray();
    MonoArray* array = mono_array_new(mono_domain_get(), RaycastHitClass(), hits.size());
    if (array == nullptr)
        return nullptr;
    for (size_t index = 0; index < hits.size(); ++index)
    {
        ScriptRaycastHit* element =
            static_cast<ScriptRaycastHit*>(GetManagedArrayElementAddress(array, sizeof(ScriptRaycastHit), index));
        WriteHitForScript(hits[index], *element);
    }
    return array;
}
