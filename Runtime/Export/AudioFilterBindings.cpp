// The members of the six audio filters and of the reverb zone. A filter stores what a script
// gives unclamped (its sound-system unit holds values to its own range) and pushes its parameters
// to the unit; a zone clamps every setting and re-applies itself, so scripts read back the
// clamped value. Values that are not numbers are refused (AudioBindingChecks.h).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Runtime/Audio/AudioChorusFilter.h"
#include "Runtime/Audio/AudioDistortionFilter.h"
#include "Runtime/Audio/AudioEchoFilter.h"
#include "Runtime/Audio/AudioHighPassFilter.h"
#include "Runtime/Audio/AudioLowPassFilter.h"
#include "Runtime/Audio/AudioReverbFilter.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Export/AudioBindingChecks.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"

namespace
{
// The echo delay from a script's float: whole milliseconds, the fraction dropped; converting a
// negative or too large float to an unsigned count is undefined, so those are held to the range.
uint32_t ToEchoDelay(float milliseconds)
{
    // The limit is held as a double because 4294967295 has no exact float; as a float it would
    // round up to 4294967296, which no longer fits the unsigned result.
    const double largest = static_cast<double>(std::numeric_limits<uint32_t>::max());
    // For example, 12.7 gives 12, 0.5 gives 0, -5 gives 0 and 1e10 gives 4294967295. The minimum
    // is taken before the cast, so the cast only sees values in range.
    return milliseconds > 0.0f ? static_cast<uint32_t>(std::min(static_cast<double>(milliseconds), largest)) : 0u;
}
} // namespace

// The setters below share this shape: unwrap, check, store. Unwrapping comes first so that a
// missing receiver raises even when the value would be refused.
void AudioLowPassFilter_set_cutoffFrequency(MonoObject* self, float value)
{
    AudioLowPassFilter& filter = Unwrap<AudioLowPassFilter>(self);
    // The text is the prefix of the logged error, as in "AudioLowPassFilter.cutoffFrequency: NaN
    // is not a valid value", so it must name the member the script used.
    if (AcceptAudioValue("AudioLowPassFilter.cutoffFrequency", value))
        filter.SetCutoffFrequency(value);
}

// The spelling "Resonace" belongs to the binding name and is repeated in the error text, while the
// native setter spells it "Resonance"; a search for one misses the other.
void AudioLowPassFilter_set_lowpassResonaceQ(MonoObject* self, float value)
{
    AudioLowPassFilter& filter = Unwrap<AudioLowPassFilter>(self);
    if (AcceptAudioValue("AudioLowPassFilter.lowpassResonaceQ", value))
        filter.SetLowpassResonanceQ(value);
}

void AudioHighPassFilter_set_cutoffFrequency(MonoObject* self, float value)
{
    AudioHighPassFilter& filter = Unwrap<AudioHighPassFilter>(self);
    if (AcceptAudioValue("AudioHighPassFilter.cutoffFrequency", value))
        filter.SetCutoffFrequency(value);
}

// Keeps the same "Resonace" spelling as the low-pass binding, for the function and its message
// alike.
void AudioHighPassFilter_set_highpassResonaceQ(MonoObject* self, float value)
{
    AudioHighPassFilter& filter = Unwrap<AudioHighPassFilter>(self);
    if (AcceptAudioValue("AudioHighPassFilter.highpassResonaceQ", value))
        filter.SetHighpassResonanceQ(value);
}

// Only finiteness is tested, so 1.5 or -1 is stored as given.
void AudioDistortionFilter_set_distortionLevel(MonoObject* self, float value)
{
    AudioDistortionFilter& filter = Unwrap<AudioDistortionFilter>(self);
    if (AcceptAudioValue("AudioDistortionFilter.distortionLevel", value))
        filter.SetDistortionLevel(value);
}

// The delay is kept as whole milliseconds, so a script that set 12.7 reads back 12. Counts above
// 16777216 may round on the way to float.
float AudioEchoFilter_get_delay(MonoObject* self)
{
    return static_cast<float>(Unwrap<AudioEchoFilter>(self).GetDelay());
}

void AudioEchoFilter_set_delay(MonoObject* self, float value)
{
    AudioEchoFilter& filter = Unwrap<AudioEchoFilter>(self);
    // The check must come before the conversion: ToEchoDelay would quietly turn NaN into 0 and
    // positive infinity into the largest count, and no error would be logged.
    if (AcceptAudioValue("AudioEchoFilter.delay", value))
        filter.SetDelay(ToEchoDelay(value));
}

// The ratio is passed on as a float; only the echo's delay goes through an integer conversion.
void AudioEchoFilter_set_decayRatio(MonoObject* self, float value)
{
    AudioEchoFilter& filter = Unwrap<AudioEchoFilter>(self);
    if (AcceptAudioValue("AudioEchoFilter.decayRatio", value))
        filter.SetDecayRatio(value);
}

// Dry and wet mix are set independently; changing one here does not rebalance the other.
void AudioEchoFilter_set_dryMix(MonoObject* self, float value)
{
    AudioEchoFilter& filter = Unwrap<AudioEchoFilter>(self);
    if (AcceptAudioValue("AudioEchoFilter.dryMix", value))
        filter.SetDryMix(value);
}

void AudioEchoFilter_set_wetMix(MonoObject* self, float value)
{
    AudioEchoFilter& filter = Unwrap<AudioEchoFilter>(self);
    if (AcceptAudioValue("AudioEchoFilter.wetMix", value))
        filter.SetWetMix(value);
}

// Chorus settings all go through one Set call with a key. The key and the error text must be kept
// in step by hand, since a wrong key would still compile and change another setting.
void AudioChorusFilter_set_dryMix(MonoObject* self, float value)
{
    AudioChorusFilter& filter = Unwrap<AudioChorusFilter>(self);
    if (AcceptAudioValue("AudioChorusFilter.dryMix", value))
        filter.Set(AudioChorusFilter::kDryMix, value);
}

// The three wet mixes differ only in the digit, which has to agree in the function name, the error
// text and the key.
void AudioChorusFilter_set_wetMix1(MonoObject* self, float value)
{
    AudioChorusFilter& filter = Unwrap<AudioChorusFilter>(self);
    if (AcceptAudioValue("AudioChorusFilter.wetMix1", value))
        filter.Set(AudioChorusFilter::kWetMix1, value);
}

void AudioChorusFilter_set_wetMix2(MonoObject* self, float value)
{
    AudioChorusFilter& filter = Unwrap<AudioChorusFilter>(self);
    if (AcceptAudioValue("AudioChorusFilter.wetMix2", value))
        filter.Set(AudioChorusFilter::kWetMix2, value);
}

void AudioChorusFilter_set_wetMix3(MonoObject* self, float value)
{
    AudioChorusFilter& filter = Unwrap<AudioChorusFilter>(self);
    if (AcceptAudioValue("AudioChorusFilter.wetMix3", value))
        filter.Set(AudioChorusFilter::kWetMix3, value);
}

// Unlike the echo delay, this one stays a float, so 12.7 is handed on with its fraction.
void AudioChorusFilter_set_delay(MonoObject* self, float value)
{
    AudioChorusFilter& filter = Unwrap<AudioChorusFilter>(self);
    if (AcceptAudioValue("AudioChorusFilter.delay", value))
        filter.Set(AudioChorusFilter::kDelay, value);
}

// A rate of 0 or below is finite and therefore reaches the filter.
void AudioChorusFilter_set_rate(MonoObject* self, float value)
{
    AudioChorusFilter& filter = Unwrap<AudioChorusFilter>(self);
    if (AcceptAudioValue("AudioChorusFilter.rate", value))
        filter.Set(AudioChorusFilter::kRate, value);
}

void AudioChorusFilter_set_depth(MonoObject* self, float value)
{
    AudioChorusFilter& filter = Unwrap<AudioChorusFilter>(self);
    if (AcceptAudioValue("AudioChorusFilter.depth", value))
        filter.Set(AudioChorusFilter::kDepth, value);
}

// The sign is kept: -0.5 is handed on as -0.5, not raised to 0.
void AudioChorusFilter_set_feedback(MonoObject* self, float value)
{
    AudioChorusFilter& filter = Unwrap<AudioChorusFilter>(self);
    if (AcceptAudioValue("AudioChorusFilter.feedback", value))
        filter.Set(AudioChorusFilter::kFeedback, value);
}

// Reverb settings use the same keyed Set pattern as the chorus, but with AudioReverbFilter's own
// keys.
void AudioReverbFilter_set_dryLevel(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.dryLevel", value))
        filter.Set(AudioReverbFilter::kDryLevel, value);
}

// The level is handed on as a float, without rounding to a whole number.
void AudioReverbFilter_set_room(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.room", value))
        filter.Set(AudioReverbFilter::kRoom, value);
}

void AudioReverbFilter_set_roomHF(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.roomHF", value))
        filter.Set(AudioReverbFilter::kRoomHF, value);
}

// The reverb zone has a similar setting under another name, roomRolloffFactor; the two bindings
// reach different classes.
void AudioReverbFilter_set_roomRolloff(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.roomRolloff", value))
        filter.Set(AudioReverbFilter::kRoomRolloff, value);
}

// The zone has a decayTime as well. This one stores the value as given under a key, so the same
// input can read back differently from the two components.
void AudioReverbFilter_set_decayTime(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.decayTime", value))
        filter.Set(AudioReverbFilter::kDecayTime, value);
}

void AudioReverbFilter_set_decayHFRatio(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.decayHFRatio", value))
        filter.Set(AudioReverbFilter::kDecayHFRatio, value);
}

// The reflections' level and delay are separate keys, so a refusal of one leaves the other's last
// value in force.
void AudioReverbFilter_set_reflectionsLevel(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.reflectionsLevel", value))
        filter.Set(AudioReverbFilter::kReflectionsLevel, value);
}

// No conversion of units takes place here: the number the script gives is the number stored.
void AudioReverbFilter_set_reflectionsDelay(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.reflectionsDelay", value))
        filter.Set(AudioReverbFilter::kReflectionsDelay, value);
}

// Not to be confused with reflectionsLevel above: the two use separate keys.
void AudioReverbFilter_set_reverbLevel(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.reverbLevel", value))
        filter.Set(AudioReverbFilter::kReverbLevel, value);
}

void AudioReverbFilter_set_reverbDelay(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.reverbDelay", value))
        filter.Set(AudioReverbFilter::kReverbDelay, value);
}

// Diffusion and density are stored one at a time, each call touching a single key.
void AudioReverbFilter_set_diffusion(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.diffusion", value))
        filter.Set(AudioReverbFilter::kDiffusion, value);
}

void AudioReverbFilter_set_density(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.density", value))
        filter.Set(AudioReverbFilter::kDensity, value);
}

// The script name starts with a lower-case "hf" while the key is kHFReference; the error text
// follows the script name.
void AudioReverbFilter_set_hfReference(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.hfReference", value))
        filter.Set(AudioReverbFilter::kHFReference, value);
}

void AudioReverbFilter_set_roomLF(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.roomLF", value))
        filter.Set(AudioReverbFilter::kRoomLF, value);
}

// The odd capitals of "lFReference" are the binding's own, and the zone's counterpart is spelled
// LFReference, so the two names are not interchangeable.
void AudioReverbFilter_set_lFReference(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.lFReference", value))
        filter.Set(AudioReverbFilter::kLFReference, value);
}

// From here on the receivers are zones, with one native setter per setting instead of a key.
// Refusing NaN up front matters for the clamping too, as a clamp made of comparisons can let NaN
// through.
void AudioReverbZone_set_minDistance(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.minDistance", value))
        zone.SetMinDistance(value);
}

// No comparison with the minimum distance is made here; any relation between the two is the zone's
// business.
void AudioReverbZone_set_maxDistance(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.maxDistance", value))
        zone.SetMaxDistance(value);
}

// A finite value outside the zone's range, however large, is not an error: it is clamped without a
// message, whereas an infinity is refused with one.
void AudioReverbZone_set_decayTime(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.decayTime", value))
        zone.SetDecayTime(value);
}

void AudioReverbZone_set_decayHFRatio(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.decayHFRatio", value))
        zone.SetDecayHFRatio(value);
}

// Takes a float straight through, with none of the whole-number conversion the echo delay needs.
void AudioReverbZone_set_reflectionsDelay(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.reflectionsDelay", value))
        zone.SetReflectionsDelay(value);
}

void AudioReverbZone_set_reverbDelay(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.reverbDelay", value))
        zone.SetReverbDelay(value);
}

// The capitals differ from the filter's hfReference, and the error text follows the zone's
// spelling.
void AudioReverbZone_set_HFReference(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.HFReference", value))
        zone.SetHFReference(value);
}

void AudioReverbZone_set_LFReference(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.LFReference", value))
        zone.SetLFReference(value);
}

// The binding and its message say roomRolloffFactor, where the filter says roomRolloff.
void AudioReverbZone_set_roomRolloffFactor(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.roomRolloffFactor", value))
        zone.SetRoomRolloffFactor(value);
}

void AudioReverbZone_set_diffusion(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.diffusion", value))
        zone.SetDiffusion(value);
}

// As with the other zone settings, a refused value does not reach the setter, so the zone is not
// re-applied.
void AudioReverbZone_set_density(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.density", value))
        zone.SetDensity(value);
}
