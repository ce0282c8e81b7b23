// The ParticleEmitter, ParticleAnimator and ParticleRenderer members. Whole particle sets cross as
// arrays of the script's 15-float record (angles in degrees, colours as floats); the emitter does
// the conversion. Arrays a setter needs are checked before the receiver, as scripts expect.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/ParticleBindingTypes.h"
#include "Runtime/Export/RenderingBindingSupport.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// The script's particle records are copied whole, so the managed structs must have the engine's
// layout. Measured once per loaded engine assembly; a record that differs is refused with one
// error and never copied, rather than written past the script's struct.
struct ParticleRecordLayout
{
    const char* className;
    size_t size;
    // Only this field's offset and the total size are compared; a change among the earlier fields
    // that keeps both the same is not noticed.
    const char* lastField;
    size_t lastFieldOffset;
    // Null until the first measurement; a different image makes the stored answer stale.
    MonoImage* measuredImage;
    // Has a meaning only while measuredImage is the current image.
    bool matches;
};

ParticleRecordLayout s_ParticleLayout = {"Particle", sizeof(ScriptParticle), "color", offsetof(ScriptParticle, color),
                                         nullptr, false};
ParticleRecordLayout s_EmitRecordLayout = {"ParticleEmitRecord", sizeof(ParticleEmitRecord), "angularVelocity",
                                           offsetof(ParticleEmitRecord, angularVelocity), nullptr, false};

// Takes the layout by reference because the answer is cached inside it. Callers ask before they
// touch any record memory, and copy nothing when the result is false.
bool ParticleRecordLayoutMatches(ParticleRecordLayout& layout)
{
    MonoManager* manager = GetMonoManager();
    MonoImage* image = manager != nullptr ? manager->GetAssemblyImage(0) : nullptr;
    // Nothing is stored here, so a call made before the image exists does not fix the answer for
    // later calls.
    if (image == nullptr)
        return false;
    // A refusal is cached as well as a match, which keeps the error below to one per record and
    // image.
    if (layout.measuredImage == image)
        return layout.matches;
    // The image is stored with a negative answer first, so the failure path can simply return and
    // later calls still find the refusal.
    layout.measuredImage = image;
    layout.matches = false;
    // A missing class or field is not handled apart: it leaves -1 as the size or offset, which no
    // expected value equals, and so ends in the same error as a real difference.
    MonoClass* recordClass = mono_class_from_name(image, "QuarnEngine", layout.className);
    MonoClassField* field = recordClass != nullptr ? mono_class_get_field_from_name(recordClass, layout.lastField) : nullptr;
    // A value type's field offset counts the header a boxed copy would have.
    const long offset = field != nullptr ? static_cast<long>(mono_field_get_offset(field)) -
                                               static_cast<long>(kManagedObjectHeaderSize)
                                         : -1;
    // The element size of a value type is its unboxed size, so no header is subtracted here. It is
    // also the stride of a managed array, which the whole-array copies depend on.
    const int32_t size = recordClass != nullptr ? mono_class_array_element_size(recordClass) : -1;
    // For ParticleEmitRecord, 13 floats precede angularVelocity, so a match needs offset 52 and
    // size 56. With a 16-byte header the runtime would report the field at 68, and 68 - 16 gives
    // the 52.
    if (offset != static_cast<long>(layout.lastFieldOffset) || size != static_cast<int32_t>(layout.size))
    {
        ErrorString(FormatString("The managed %s does not have the engine's layout (%d bytes, %s at %ld; the engine "
                                 "expects %zu bytes, %zu): it cannot cross to scripts",
                                 layout.className, size, layout.lastField, offset, layout.size, layout.lastFieldOffset));
        return false;
    }
    layout.matches = true;
    return true;
}

// Reads four consecutive floats in the order red, green, blue, alpha; the caller must pass a
// pointer to the first of them.
ColorRGBA32 ParticleColorToBytes(const float* color)
{
    return ColorRGBA32(NormalizedFloatToByte(color[0]), NormalizedFloatToByte(color[1]), NormalizedFloatToByte(color[2]),
                       NormalizedFloatToByte(color[3]));
}
} // namespace

// ---- ParticleEmitter ----

#define QUARN_EMITTER_NONNEGATIVE_SETTER(Name, member)                                                                  \
    void ParticleEmitter_set_##Name(MonoObject* self, float value)                                                     \
    {                                                                                                                  \
        /* NaN is stored as it comes. */                                                                               \
        Unwrap<ParticleEmitter>(self).member = value < 0.0f ? 0.0f : value;                                            \
    }

ScriptingBool ParticleEmitter_get_emit(MonoObject* self)
{
    return Unwrap<ParticleEmitter>(self).GetEmit() ? 1 : 0;
}

// A negative value becomes zero (-0.5 is stored as 0) and others are kept. NaN gets through
// because its comparison with zero is false. Each setter looks only at its own value, not at the
// other energy limit.
QUARN_EMITTER_NONNEGATIVE_SETTER(minEnergy, minEnergy)
QUARN_EMITTER_NONNEGATIVE_SETTER(maxEnergy, maxEnergy)
QUARN_EMITTER_NONNEGATIVE_SETTER(rndAngularVelocity, rndAngularVelocity)

ScriptingBool ParticleEmitter_get_useWorldSpace(MonoObject* self)
{
    return Unwrap<ParticleEmitter>(self).useWorldSpace ? 1 : 0;
}

ScriptingBool ParticleEmitter_get_rndRotation(MonoObject* self)
{
    return Unwrap<ParticleEmitter>(self).rndRotation ? 1 : 0;
}

MonoArray* ParticleEmitter_get_particles(MonoObject* self)
{
    ParticleEmitter& emitter = Unwrap<ParticleEmitter>(self);
    const CommonManagedClasses* classes = GetCommonClassesOrNull();
    MonoClass* particleClass = classes != nullptr ? classes->particle : nullptr;
    // A refused layout counts as zero particles, so the emitter is not read and no record reaches
    // the script.
    const int count = ParticleRecordLayoutMatches(s_ParticleLayout) ? emitter.GetParticleCount() : 0;
    // Sized up front because ReadParticles fills the buffer through a plain pointer.
    std::vector<ScriptParticle> records(static_cast<size_t>(count));
    // A failed read drops the whole buffer, so the script is not handed zeroed or half-filled
    // records.
    if (count > 0 && !emitter.ReadParticles(records.data(), 0, count))
        records.clear();
    return CreateRecordArray(records.data(), records.size(), particleClass);
}

void ParticleEmitter_set_particles(MonoObject* self, MonoArray* value)
{
    ParticleEmitter& emitter = Unwrap<ParticleEmitter>(self);
    // A null array has no records to copy and skips the check. On a mismatch the emitter keeps the
    // particles it has.
    if (value != nullptr && !ParticleRecordLayoutMatches(s_ParticleLayout))
        return;
    int count = 0;
    // The count comes back through the last argument; when no data pointer is returned, zero is
    // passed on whatever the count says.
    const void* records = GetRecordArray(value, sizeof(ScriptParticle), count);
    emitter.WriteParticles(static_cast<const ScriptParticle*>(records), records != nullptr ? count : 0);
}

void ParticleEmitter_Emit2(MonoObject* self, int32_t count)
{
    ParticleEmitter& emitter = Unwrap<ParticleEmitter>(self);
    // Done before the count is looked at, so a call with zero or a negative count still resets the
    // positions.
    emitter.ResetEmitterPositions();
    // A negative count emits nothing rather than growing the list by its unsigned value.
    if (count > 0)
        emitter.AddParticles(static_cast<unsigned>(count), 0.0f);
}

void ParticleEmitter_Emit3(MonoObject* self, ParticleEmitRecord* record)
{
    // Must come before the first read of the record, whose fields are taken straight from the
    // script's struct. A mismatch returns before the receiver is looked at.
    if (!ParticleRecordLayoutMatches(s_EmitRecordLayout))
        return;
    const ColorRGBA32 color = ParticleColorToBytes(record->color);
    ParticleEmitter& emitter = Unwrap<ParticleEmitter>(self);
    // Both angles are passed on in the record's degrees; only the colour is converted here.
    emitter.EmitOne(record->position, record->velocity, record->size, record->energy, color, record->rotation,
                    record->angularVelocity);
}

ScriptingBool ParticleEmitter_get_enabled(MonoObject* self)
{
    return Unwrap<ParticleEmitter>(self).GetEnabled() ? 1 : 0;
}

void ParticleEmitter_set_enabled(MonoObject* self, ScriptingBool value)
{
    ParticleEmitter& emitter = Unwrap<ParticleEmitter>(self);
    // SetEnabled is called only on a real change. Comparing with zero first makes every nonzero
    // value count as true.
    if (emitter.GetEnabled() != (value != 0))
        emitter.SetEnabled(value != 0);
}

#undef QUARN_EMITTER_NONNEGATIVE_SETTER

// ---- ParticleAnimator ----

ScriptingBool ParticleAnimator_get_doesAnimateColor(MonoObject* self)
{
    return Unwrap<ParticleAnimator>(self).doesAnimateColor ? 1 : 0;
}

ScriptingBool ParticleAnimator_get_autodestruct(MonoObject* self)
{
    return Unwrap<ParticleAnimator>(self).GetAutodestruct() ? 1 : 0;
}

// Builds the array from a local copy, so a script that edits an element must assign the array back
// to change the animator.
MonoArray* ParticleAnimator_get_colorAnimation(MonoObject* self)
{
    ParticleAnimator& animator = Unwrap<ParticleAnimator>(self);
    ColorRGBAf colors[ParticleAnimator::kColorKeyCount];
    for (int i = 0; i < ParticleAnimator::kColorKeyCount; ++i)
    {
        // Keys are kept as bytes, so 51 reads back as 0.2, while a colour set to 0.5 cannot come
        // back exactly: the nearest bytes give about 0.498 and 0.502.
        const ColorRGBA32& key = animator.colorAnimation[i];
        colors[i] = ColorRGBAf(key.r / 255.0f, key.g / 255.0f, key.b / 255.0f, key.a / 255.0f);
    }
    return CreateRecordArray(colors, ParticleAnimator::kColorKeyCount, GetColorClass());
}

void ParticleAnimator_set_colorAnimation(MonoObject* self, MonoArray* value)
{
    // The lines below use the array without another test, so they rely on the raise leaving this
    // function.
    if (value == nullptr)
        RaiseNullReferenceException("%s", "");
    // Shorter and longer arrays are both refused. The message spells out the 5, so it has to
    // change along with kColorKeyCount.
    if (GetManagedArrayLength(value) != ParticleAnimator::kColorKeyCount)
        RaiseQuarnException("%s", " Array needs to contain exactly 5 Colors for colorAnimation.");
    const ColorRGBAf* colors = GetManagedArrayData<ColorRGBAf>(value);
    // All keys are converted here before the receiver is unwrapped, so a call that raises leaves
    // the animator's colours untouched.
    ColorRGBA32 keys[ParticleAnimator::kColorKeyCount];
    for (int i = 0; i < ParticleAnimator::kColorKeyCount; ++i)
        keys[i] = ParticleColorToBytes(&colors[i].r);
    ParticleAnimator& animator = Unwrap<ParticleAnimator>(self);
    std::copy(keys, keys + ParticleAnimator::kColorKeyCount, animator.colorAnimation);
}

// ---- ParticleRenderer ----

#define QUARN_PARTICLE_RENDERER_FIELD(Name, Type, member)                                                              \
    Type ParticleRenderer_get_##Name(MonoObject* self) { return Unwrap<ParticleRenderer>(self).member; }               \
    void ParticleRenderer_set_##Name(MonoObject* self, Type value) { Unwrap<ParticleRenderer>(self).member = value; }

// Each line defines a getter and a setter for one member. Values are stored as given, without the
// clamping of the emitter's setters.
QUARN_PARTICLE_RENDERER_FIELD(particleRenderMode, int32_t, m_StretchParticles)
QUARN_PARTICLE_RENDERER_FIELD(lengthScale, float, m_LengthScale)
QUARN_PARTICLE_RENDERER_FIELD(velocityScale, float, m_VelocityScale)
QUARN_PARTICLE_RENDERER_FIELD(cameraVelocityScale, float, m_CameraVelocityScale)
QUARN_PARTICLE_RENDERER_FIELD(maxParticleSize, float, m_MaxParticleSize)
QUARN_PARTICLE_RENDERER_FIELD(uvAnimationXTile, int32_t, m_UVAnimation.xTile)
QUARN_PARTICLE_RENDERER_FIELD(uvAnimationYTile, int32_t, m_UVAnimation.yTile)
QUARN_PARTICLE_RENDERER_FIELD(uvAnimationCycles, float, m_UVAnimation.cycles)

#undef QUARN_PARTICLE_RENDERER_FIELD

MonoArray* ParticleRenderer_get_uvTiles(MonoObject* self)
{
    // Refers to the renderer's own list, so it is used at once and not kept.
    const std::vector<Rectf>& tiles = Unwrap<ParticleRenderer>(self).GetUVTiles();
    return CreateRecordArray(tiles.data(), tiles.size(), GetRectClass());
}

void ParticleRenderer_set_uvTiles(MonoObject* self, MonoArray* value)
{
    // Null raises here, unlike in ParticleEmitter_set_particles, where it passes through to the
    // emitter. An array that yields no data reaches SetUVTiles with a count of zero.
    if (value == nullptr)
        RaiseNullReferenceException("%s", "");
    ParticleRenderer& renderer = Unwrap<ParticleRenderer>(self);
    int count = 0;
    const void* tiles = GetRecordArray(value, sizeof(Rectf), count);
    renderer.SetUVTiles(static_cast<const Rectf*>(tiles), tiles != nullptr ? count : 0);
}
