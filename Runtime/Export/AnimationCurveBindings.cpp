// The AnimationCurve members: a script's float curve, owned by its managed object from the
// constructor (Init) to the finalizer (Cleanup). The managed Keyframe has the native float key's
// layout, so keys cross as they are.
//
// Members that raise do it before anything that owns a resource is alive in their frame.

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/ExportGenerated/StandalonePlayer/AnimationsBindings.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedAnimationCurve.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
static_assert(sizeof(Keyframe) == 16, "the managed Keyframe is four floats");

// The receiver's curve. One made without its constructor has none: that is a null reference to
// the script, never a crash.
AnimationCurve& CurveOf(MonoObject* self)
{
    AnimationCurve* curve = GetNativeAnimationCurve(self);
    if (curve == nullptr)
        RaiseNullReferenceException("%s", "");
    return *curve;
}

void CheckKeyIndex(const AnimationCurve& curve, int32_t index)
{
    if (index < 0 || index >= curve.GetKeyCount())
        RaiseIndexOutOfRangeException("%s", "");
}
} // namespace

void AnimationCurve_Cleanup(MonoObject* self)
{
    // The field is emptied first, so a curve is freed once whatever calls this.
    delete TakeNativeAnimationCurve(self);
}

float AnimationCurve_Evaluate(MonoObject* self, float time)
{
    return CurveOf(self).Evaluate(time);
}

int32_t AnimationCurve_AddKey(MonoObject* self, float time, float value)
{
    // The new key and its neighbours get smooth tangents.
    return CurveOf(self).AddKeySmoothed(time, value);
}

int32_t AnimationCurve_INTERNAL_CALL_AddKey_Internal(MonoObject* self, Keyframe* key)
{
    return CurveOf(self).AddKey(*key);
}

int32_t AnimationCurve_INTERNAL_CALL_MoveKey(MonoObject* self, int32_t index, Keyframe* key)
{
    AnimationCurve& curve = CurveOf(self);
    CheckKeyIndex(curve, index);
    return curve.MoveKey(index, *key);
}

void AnimationCurve_RemoveKey(MonoObject* self, int32_t index)
{
    AnimationCurve& curve = CurveOf(self);
    CheckKeyIndex(curve, index);
    curve.RemoveKeys(index, index + 1);
}

int32_t AnimationCurve_get_length(MonoObject* self)
{
    return CurveOf(self).GetKeyCount();
}

void AnimationCurve_SetKeys(MonoObject* self, MonoArray* keys)
{
    AnimationCurve& curve = CurveOf(self);
    // A null array leaves no keys.
    const Keyframe* first = keys != nullptr ? GetManagedArrayData<Keyframe>(keys) : nullptr;
    const size_t count = GetManagedArrayLength(keys);
    curve.Assign(first, first + count);
    curve.Sort();
}

Keyframe AnimationCurve_GetKey_Internal(MonoObject* self, int32_t index)
{
    const AnimationCurve& curve = CurveOf(self);
    CheckKeyIndex(curve, index);
    return curve.GetKey(index);
}

MonoArray* AnimationCurve_GetKeys(MonoObject* self)
{
    const AnimationCurve& curve = CurveOf(self);
    MonoManager* manager = GetMonoManager();
    MonoClass* keyframeClass = manager != nullptr ? manager->GetCommonClasses().keyframe : nullptr;
    if (keyframeClass == nullptr)
    {
        ErrorString("The managed Keyframe class is missing; a curve's keys cannot be handed to scripts.");
        return nullptr;
    }
    const size_t count = static_cast<size_t>(curve.GetKeyCount());
    MonoArray* keys = mono_array_new(mono_domain_get(), keyframeClass, count);
    if (keys == nullptr || count == 0)
        return keys;
    const Keyframe* source = curve.GetKeys().data();
    Keyframe* destination = GetManagedArrayData<Keyframe>(keys);
    for (size_t i = 0; i < count; ++i)
        destination[i] = source[i];
    return keys;
}

void AnimationCurve_SmoothTangents(MonoObject* self, int32_t index, float weight)
{
    AnimationCurve& curve = CurveOf(self);
    CheckKeyIndex(curve, index);
    curve.SmoothTangents(index, weight);
}

int32_t AnimationCurve_get_preWrapMode(MonoObject* self)
{
    return CurveOf(self).GetPreInfinity();
}

void AnimationCurve_set_preWrapMode(MonoObject* self, int32_t value)
{
    CurveOf(self).SetPreInfinity(value);
}

int32_t AnimationCurve_get_postWrapMode(MonoObject* self)
{
    return CurveOf(self).GetPostInfinity();
}

void AnimationCurve_set_postWrapMode(MonoObject* self, int32_t value)
{
    CurveOf(self).SetPostInfinity(value);
}

void AnimationCurve_Init(MonoObject* self, MonoArray* keys)
{
    AnimationCurve* curve = new AnimationCurve();
    // A second Init replaces the curve; the first is not leaked.
    AnimationCurve* previous = TakeNativeAnimationCurve(self);
    if (!SetNativeAnimationCurve(self, curve))
    {
        delete curve;
        delete previous;
        return;
    }
    delete previous;
    if (keys != nullptr)
        AnimationCurve_SetKeys(self, keys);
}
