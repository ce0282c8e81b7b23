/*
 * Turns a physics collision record into the managed object that scripts' collision messages carry.
 * The installed hook hands an untyped report to ConvertContactReport, which passes it to
 * ConvertCollisionToManaged; that creates the object, fills its fields by name and lets
 * CreateContactArray build the contact points. Those points are written as raw structs into the
 * managed array, so the managed layout is measured first and the verdict is kept in two file-level
 * variables. A layout mismatch costs only the contact points; the other fields are still filled.
 */
#include "Runtime/Export/ManagedCollision.h"

#include <cstddef>
#include <cstring>

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Collision.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// One contact point as scripts hold it.
struct ScriptContactPoint
{
    // The order and types of these members must mirror the managed struct, because array elements
    // are written through this type. With three-float vectors and 8-byte pointers the offsets are
    // 0, 12, 24 and 32, and an element takes 40 bytes.
    Vector3f point;
    Vector3f normal;
    MonoObject* thisCollider;
    MonoObject* otherCollider;
};

// The class measured last and its verdict belong together. A failed verdict is kept as well, so a
// mismatch is logged once and not again for each collision.
MonoClass* s_MeasuredContactClass = nullptr;
bool s_ContactLayoutMatches = false;

bool MeasureContactLayout(MonoClass* contactClass)
{
    struct Expected
    {
        const char* field;
        size_t offset;
    };
    const Expected expected[] = {
        {"m_Point", offsetof(ScriptContactPoint, point)},
        {"m_Normal", offsetof(ScriptContactPoint, normal)},
        {"m_ThisCollider", offsetof(ScriptContactPoint, thisCollider)},
        {"m_OtherCollider", offsetof(ScriptContactPoint, otherCollider)},
    };
    for (const Expected& field : expected)
    {
        MonoClassField* found = mono_class_get_field_from_name(contactClass, field.field);
        // The runtime counts a struct's field offset from the start of a boxed copy, so the object
        // header is taken off: with a 16-byte header, a reported 28 becomes 12. A missing field
        // yields -1, which equals no expected offset.
        const long offset = found != nullptr ? static_cast<long>(mono_field_get_offset(found)) -
                                                   static_cast<long>(kManagedObjectHeaderSize)
                                             : -1;
        if (offset != static_cast<long>(field.offset))
        {
            ErrorString(FormatString("The managed ContactPoint has %s at %ld, the engine expects %zu: collisions reach "
                                     "scripts without contact points",
                                     field.field, offset, field.offset));
            return false;
        }
    }
    // Matching offsets do not prove a matching stride: an extra field at the end would leave them
    // intact and still misplace every element after the first.
    if (mono_class_array_element_size(contactClass) != static_cast<int32_t>(sizeof(ScriptContactPoint)))
    {
        ErrorString("The managed ContactPoint is not laid out as the engine expects: collisions reach scripts without "
                    "contact points");
        return false;
    }
    return true;
}

bool ContactLayoutMatches(MonoClass* contactClass)
{
    if (contactClass != s_MeasuredContactClass)
    {
        s_MeasuredContactClass = contactClass;
        s_ContactLayoutMatches = MeasureContactLayout(contactClass);
    }
    return s_ContactLayoutMatches;
}

MonoArray* CreateContactArray(const Collision& collision, MonoClass* contactClass)
{
    const bool usable = ContactLayoutMatches(contactClass);
    // With an unusable layout the count is 0, so scripts get an empty array and the loop writes
    // nothing.
    const size_t count = usable ? collision.contacts.size() : 0;
    MonoArray* contacts = mono_array_new(mono_domain_get(), contactClass, count);
    if (contacts == nullptr)
        return nullptr;
    for (size_t index = 0; index < count; ++index)
    {
        const ContactPointView view = collision.GetContact(index);
        ScriptContactPoint* element =
            static_cast<ScriptContactPoint*>(GetManagedArrayElementAddress(contacts, sizeof(ScriptContactPoint), index));
        element->point = view.point;
        element->normal = view.normal;
        // The references go through the write barrier so that the collector learns of them; the
        // vectors above hold no references and are stored plainly.
        mono_gc_wbarrier_generic_store(&element->thisCollider, GetManagedWrapper(view.thisCollider));
        mono_gc_wbarrier_generic_store(&element->otherCollider, GetManagedWrapper(view.otherCollider));
    }
    return contacts;
}

// The hook's parameter is untyped, so whatever raises the report must pass a Collision here.
MonoObject* ConvertContactReport(void* contactReport)
{
    return contactReport != nullptr ? ConvertCollisionToManaged(*static_cast<const Collision*>(contactReport))
                                    : nullptr;
}
} // namespace

MonoObject* ConvertCollisionToManaged(const Collision& collision)
{
    MonoManager* manager = GetMonoManager();
    if (manager == nullptr)
        return nullptr;
    const CommonManagedClasses& classes = manager->GetCommonClasses();
    if (classes.collision == nullptr || classes.contactPoint == nullptr)
        return nullptr;
    MonoObject* managed = mono_object_new(mono_domain_get(), classes.collision);
    if (managed == nullptr)
        return nullptr;
    Vector3f relativeVelocity = collision.GetRelativeVelocity();
    SetManagedField(managed, "m_RelativeVelocity", &relativeVelocity);
    SetManagedField(managed, "m_Rigidbody", GetManagedWrapper(collision.GetOtherRigidbody()));
    SetManagedField(managed, "m_Collider", GetManagedWrapper(collision.GetOtherCollider()));
    SetManagedField(managed, "m_Contacts", CreateContactArray(collision, classes.contactPoint));
    return managed;
}

void InstallManagedCollisionConversion()
{
    // The whole hook set is read, changed in one member and written back, which keeps the other
    // hooks installed.
    MonoBehaviourSubsystemHooks hooks = GetMonoBehaviourSubsystemHooks();
    hooks.convertCollision = &ConvertContactReport;
    SetMonoBehaviourSubsystemHooks(&hooks);
}

void RemoveManagedCollisionConversion()
{
    MonoBehaviourSubsystemHooks hooks = GetMonoBehaviourSubsystemHooks();
    hooks.convertCollision = nullptr;
    SetMonoBehaviourSubsystemHooks(&hooks);
}
