/*
 * Reads and writes the native curve address kept inside a managed curve object, at a fixed offset
 * right behind the object header. Each access first passes through a layout check whose verdict is
 * measured on the first curve seen and then shared by all threads in one atomic. Taking a curve
 * reads the field and then empties it, while get-or-create fills whichever half is missing, the
 * managed object or the native curve.
 */
#include "Runtime/Mono/ManagedAnimationCurve.h"

#include <atomic>

#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
enum PointerLayout
{
    kLayoutUnknown,
    kLayoutUsable,
    kLayoutUnusable,
};

// Measured once from the first managed curve; read afterwards from the main, loading and finalizer
// threads.
std::atomic<int> s_PointerLayout{kLayoutUnknown};

bool HasUsableLayout(MonoObject* managedCurve)
{
    const int known = s_PointerLayout.load(std::memory_order_acquire);
    if (known != kLayoutUnknown)
        return known == kLayoutUsable;
    MonoClass* curveClass = mono_object_get_class(managedCurve);
    MonoClassField* field = curveClass != nullptr ? mono_class_get_field_from_name(curveClass, "m_Ptr") : nullptr;
    // The accessors below use the fixed header offset instead of the field handle, so both the
    // type and the place must match.
    const bool usable = field != nullptr && mono_type_get_type(mono_field_get_type(field)) == kMonoTypeI &&
                        mono_field_get_offset(field) == kManagedObjectHeaderSize;
    int expected = kLayoutUnknown;
    // Two threads may measure at once; only the one whose exchange succeeds can log, so the error
    // appears a single time.
    if (s_PointerLayout.compare_exchange_strong(expected, usable ? kLayoutUsable : kLayoutUnusable,
                                                std::memory_order_acq_rel) &&
        !usable)
    {
        ErrorString("The engine's managed AnimationCurve must hold an IntPtr m_Ptr as its first field; script "
                    "curves have no native curve");
    }
    return s_PointerLayout.load(std::memory_order_acquire) == kLayoutUsable;
}
} // namespace

AnimationCurve* GetNativeAnimationCurve(MonoObject* managedCurve)
{
    if (managedCurve == nullptr || !HasUsableLayout(managedCurve))
        return nullptr;
    return ManagedObjectLayoutDetail::Read<AnimationCurve*>(managedCurve, kManagedObjectHeaderSize);
}

bool SetNativeAnimationCurve(MonoObject* managedCurve, AnimationCurve* curve)
{
    if (managedCurve == nullptr || !HasUsableLayout(managedCurve))
        return false;
    ManagedObjectLayoutDetail::Write<AnimationCurve*>(managedCurve, kManagedObjectHeaderSize, curve);
    return true;
}

AnimationCurve* TakeNativeAnimationCurve(MonoObject* managedCurve)
{
    AnimationCurve* curve = GetNativeAnimationCurve(managedCurve);
    if (curve != nullptr)
        SetNativeAnimationCurve(managedCurve, nullptr);
    return curve;
}

AnimationCurve* GetOrCreateManagedAnimationCurve(MonoObject* instance, MonoClassField* field)
{
    if (instance == nullptr || field == nullptr)
        return nullptr;
    MonoObject* managedCurve = nullptr;
    mono_field_get_value(instance, field, &managedCurve);
    if (managedCurve == nullptr)
    {
        MonoClass* curveClass = mono_type_get_class(mono_field_get_type(field));
        managedCurve = curveClass != nullptr ? mono_object_new(mono_domain_get(), curveClass) : nullptr;
        if (managedCurve == nullptr)
            return nullptr;
        InvokeDefaultConstructor(managedCurve);
        mono_field_set_value(instance, field, managedCurve);
    }
    // Read after the constructor has run, since that may already have stored a curve; only a field
    // still empty gets a new one.
    AnimationCurve* curve = GetNativeAnimationCurve(managedCurve);
    if (curve == nullptr && HasUsableLayout(managedCurve))
    {
        // Owned by the managed curve from here on, freed by its finalizer like any other.
        curve = new AnimationCurve();
        // The usable layout was checked before the allocation, so this store succeeds and the new
        // curve has an owner.
        SetNativeAnimationCurve(managedCurve, curve);
    }
    return curve;
}
