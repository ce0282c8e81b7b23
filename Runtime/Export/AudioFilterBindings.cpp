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
    const double largest = static_cast<double>(std::numeric_limits<uint32_t>::max());
    return milliseconds > 0.0f ? static_cast<uint32_t>(std::min(static_cast<double>(milliseconds), largest)) : 0u;
}
} // namespace

float AudioLowPassFilter_get_cutoffFrequency(MonoObject* self)
{
    return Unwrap<AudioLowPassFilter>(self).GetCutoffFrequency();
}

void AudioLowPassFilter_set_cutoffFrequency(MonoObject* self, float value)
{
    AudioLowPassFilter& filter = Unwrap<AudioLowPassFilter>(self);
    if (AcceptAudioValue("AudioLowPassFilter.cutoffFrequency", value))
        filter.SetCutoffFrequency(value);
}

float AudioLowPassFilter_get_lowpassResonaceQ(MonoObject* self)
{
    return Unwrap<AudioLowPassFilter>(self).GetLowpassResonanceQ();
}

void AudioLowPassFilter_set_lowpassResonaceQ(MonoObject* self, float value)
{
    AudioLowPassFilter& filter = Unwrap<AudioLowPassFilter>(self);
    if (AcceptAudioValue("AudioLowPassFilter.lowpassResonaceQ", value))
        filter.SetLowpassResonanceQ(value);
}

float AudioHighPassFilter_get_cutoffFrequency(MonoObject* self)
{
    return Unwrap<AudioHighPassFilter>(self).GetCutoffFrequency();
}

void AudioHighPassFilter_set_cutoffFrequency(MonoObject* self, float value)
{
    AudioHighPassFilter& filter = Unwrap<AudioHighPassFilter>(self);
    if (AcceptAudioValue("AudioHighPassFilter.cutoffFrequency", value))
        filter.SetCutoffFrequency(value);
}

float AudioHighPassFilter_get_highpassResonaceQ(MonoObject* self)
{
    return Unwrap<AudioHighPassFilter>(self).GetHighpassResonanceQ();
}

void AudioHighPassFilter_set_highpassResonaceQ(MonoObject* self, float value)
{
    AudioHighPassFilter& filter = Unwrap<AudioHighPassFilter>(self);
    if (AcceptAudioValue("AudioHighPassFilter.highpassResonaceQ", value))
        filter.SetHighpassResonanceQ(value);
}

float AudioDistortionFilter_get_distortionLevel(MonoObject* self)
{
    return Unwrap<AudioDistortionFilter>(self).GetDistortionLevel();
}

void AudioDistortionFilter_set_distortionLevel(MonoObject* self, float value)
{
    AudioDistortionFilter& filter = Unwrap<AudioDistortionFilter>(self);
    if (AcceptAudioValue("AudioDistortionFilter.distortionLevel", value))
        filter.SetDistortionLevel(value);
}

float AudioEchoFilter_get_delay(MonoObject* self)
{
    return static_cast<float>(Unwrap<AudioEchoFilter>(self).GetDelay());
}

void AudioEchoFilter_set_delay(MonoObject* self, float value)
{
    AudioEchoFilter& filter = Unwrap<AudioEchoFilter>(self);
    if (AcceptAudioValue("AudioEchoFilter.delay", value))
        filter.SetDelay(ToEchoDelay(value));
}

float AudioEchoFilter_get_decayRatio(MonoObject* self)
{
    return Unwrap<AudioEchoFilter>(self).GetDecayRatio();
}

void AudioEchoFilter_set_decayRatio(MonoObject* self, float value)
{
    AudioEchoFilter& filter = Unwrap<AudioEchoFilter>(self);
    if (AcceptAudioValue("AudioEchoFilter.decayRatio", value))
        filter.SetDecayRatio(value);
}

float AudioEchoFilter_get_dryMix(MonoObject* self)
{
    return Unwrap<AudioEchoFilter>(self).GetDryMix();
}

void AudioEchoFilter_set_dryMix(MonoObject* self, float value)
{
    AudioEchoFilter& filter = Unwrap<AudioEchoFilter>(self);
    if (AcceptAudioValue("AudioEchoFilter.dryMix", value))
        filter.SetDryMix(value);
}

float AudioEchoFilter_get_wetMix(MonoObject* self)
{
    return Unwrap<AudioEchoFilter>(self).GetWetMix();
}

void AudioEchoFilter_set_wetMix(MonoObject* self, float value)
{
    AudioEchoFilter& filter = Unwrap<AudioEchoFilter>(self);
    if (AcceptAudioValue("AudioEchoFilter.wetMix", value))
        filter.SetWetMix(value);
}

float AudioChorusFilter_get_dryMix(MonoObject* self)
{
    return Unwrap<AudioChorusFilter>(self).Get(AudioChorusFilter::kDryMix);
}

void AudioChorusFilter_set_dryMix(MonoObject* self, float value)
{
    AudioChorusFilter& filter = Unwrap<AudioChorusFilter>(self);
    if (AcceptAudioValue("AudioChorusFilter.dryMix", value))
        filter.Set(AudioChorusFilter::kDryMix, value);
}

float AudioChorusFilter_get_wetMix1(MonoObject* self)
{
    return Unwrap<AudioChorusFilter>(self).Get(AudioChorusFilter::kWetMix1);
}

void AudioChorusFilter_set_wetMix1(MonoObject* self, float value)
{
    AudioChorusFilter& filter = Unwrap<AudioChorusFilter>(self);
    if (AcceptAudioValue("AudioChorusFilter.wetMix1", value))
        filter.Set(AudioChorusFilter::kWetMix1, value);
}

float AudioChorusFilter_get_wetMix2(MonoObject* self)
{
    return Unwrap<AudioChorusFilter>(self).Get(AudioChorusFilter::kWetMix2);
}

void AudioChorusFilter_set_wetMix2(MonoObject* self, float value)
{
    AudioChorusFilter& filter = Unwrap<AudioChorusFilter>(self);
    if (AcceptAudioValue("AudioChorusFilter.wetMix2", value))
        filter.Set(AudioChorusFilter::kWetMix2, value);
}

float AudioChorusFilter_get_wetMix3(MonoObject* self)
{
    return Unwrap<AudioChorusFilter>(self).Get(AudioChorusFilter::kWetMix3);
}

void AudioChorusFilter_set_wetMix3(MonoObject* self, float value)
{
    AudioChorusFilter& filter = Unwrap<AudioChorusFilter>(self);
    if (AcceptAudioValue("AudioChorusFilter.wetMix3", value))
        filter.Set(AudioChorusFilter::kWetMix3, value);
}

float AudioChorusFilter_get_delay(MonoObject* self)
{
    return Unwrap<AudioChorusFilter>(self).Get(AudioChorusFilter::kDelay);
}

void AudioChorusFilter_set_delay(MonoObject* self, float value)
{
    AudioChorusFilter& filter = Unwrap<AudioChorusFilter>(self);
    if (AcceptAudioValue("AudioChorusFilter.delay", value))
        filter.Set(AudioChorusFilter::kDelay, value);
}

float AudioChorusFilter_get_rate(MonoObject* self)
{
    return Unwrap<AudioChorusFilter>(self).Get(AudioChorusFilter::kRate);
}

void AudioChorusFilter_set_rate(MonoObject* self, float value)
{
    AudioChorusFilter& filter = Unwrap<AudioChorusFilter>(self);
    if (AcceptAudioValue("AudioChorusFilter.rate", value))
        filter.Set(AudioChorusFilter::kRate, value);
}

float AudioChorusFilter_get_depth(MonoObject* self)
{
    return Unwrap<AudioChorusFilter>(self).Get(AudioChorusFilter::kDepth);
}

void AudioChorusFilter_set_depth(MonoObject* self, float value)
{
    AudioChorusFilter& filter = Unwrap<AudioChorusFilter>(self);
    if (AcceptAudioValue("AudioChorusFilter.depth", value))
        filter.Set(AudioChorusFilter::kDepth, value);
}

float AudioChorusFilter_get_feedback(MonoObject* self)
{
    return Unwrap<AudioChorusFilter>(self).Get(AudioChorusFilter::kFeedback);
}

void AudioChorusFilter_set_feedback(MonoObject* self, float value)
{
    AudioChorusFilter& filter = Unwrap<AudioChorusFilter>(self);
    if (AcceptAudioValue("AudioChorusFilter.feedback", value))
        filter.Set(AudioChorusFilter::kFeedback, value);
}

int32_t AudioReverbFilter_get_reverbPreset(MonoObject* self)
{
    return Unwrap<AudioReverbFilter>(self).GetReverbPreset();
}

void AudioReverbFilter_set_reverbPreset(MonoObject* self, int32_t value)
{
    Unwrap<AudioReverbFilter>(self).SetReverbPreset(value);
}

float AudioReverbFilter_get_dryLevel(MonoObject* self)
{
    return Unwrap<AudioReverbFilter>(self).Get(AudioReverbFilter::kDryLevel);
}

void AudioReverbFilter_set_dryLevel(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.dryLevel", value))
        filter.Set(AudioReverbFilter::kDryLevel, value);
}

float AudioReverbFilter_get_room(MonoObject* self)
{
    return Unwrap<AudioReverbFilter>(self).Get(AudioReverbFilter::kRoom);
}

void AudioReverbFilter_set_room(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.room", value))
        filter.Set(AudioReverbFilter::kRoom, value);
}

float AudioReverbFilter_get_roomHF(MonoObject* self)
{
    return Unwrap<AudioReverbFilter>(self).Get(AudioReverbFilter::kRoomHF);
}

void AudioReverbFilter_set_roomHF(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.roomHF", value))
        filter.Set(AudioReverbFilter::kRoomHF, value);
}

float AudioReverbFilter_get_roomRolloff(MonoObject* self)
{
    return Unwrap<AudioReverbFilter>(self).Get(AudioReverbFilter::kRoomRolloff);
}

void AudioReverbFilter_set_roomRolloff(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.roomRolloff", value))
        filter.Set(AudioReverbFilter::kRoomRolloff, value);
}

float AudioReverbFilter_get_decayTime(MonoObject* self)
{
    return Unwrap<AudioReverbFilter>(self).Get(AudioReverbFilter::kDecayTime);
}

void AudioReverbFilter_set_decayTime(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.decayTime", value))
        filter.Set(AudioReverbFilter::kDecayTime, value);
}

float AudioReverbFilter_get_decayHFRatio(MonoObject* self)
{
    return Unwrap<AudioReverbFilter>(self).Get(AudioReverbFilter::kDecayHFRatio);
}

void AudioReverbFilter_set_decayHFRatio(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.decayHFRatio", value))
        filter.Set(AudioReverbFilter::kDecayHFRatio, value);
}

float AudioReverbFilter_get_reflectionsLevel(MonoObject* self)
{
    return Unwrap<AudioReverbFilter>(self).Get(AudioReverbFilter::kReflectionsLevel);
}

void AudioReverbFilter_set_reflectionsLevel(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.reflectionsLevel", value))
        filter.Set(AudioReverbFilter::kReflectionsLevel, value);
}

float AudioReverbFilter_get_reflectionsDelay(MonoObject* self)
{
    return Unwrap<AudioReverbFilter>(self).Get(AudioReverbFilter::kReflectionsDelay);
}

void AudioReverbFilter_set_reflectionsDelay(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.reflectionsDelay", value))
        filter.Set(AudioReverbFilter::kReflectionsDelay, value);
}

float AudioReverbFilter_get_reverbLevel(MonoObject* self)
{
    return Unwrap<AudioReverbFilter>(self).Get(AudioReverbFilter::kReverbLevel);
}

void AudioReverbFilter_set_reverbLevel(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.reverbLevel", value))
        filter.Set(AudioReverbFilter::kReverbLevel, value);
}

float AudioReverbFilter_get_reverbDelay(MonoObject* self)
{
    return Unwrap<AudioReverbFilter>(self).Get(AudioReverbFilter::kReverbDelay);
}

void AudioReverbFilter_set_reverbDelay(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.reverbDelay", value))
        filter.Set(AudioReverbFilter::kReverbDelay, value);
}

float AudioReverbFilter_get_diffusion(MonoObject* self)
{
    return Unwrap<AudioReverbFilter>(self).Get(AudioReverbFilter::kDiffusion);
}

void AudioReverbFilter_set_diffusion(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.diffusion", value))
        filter.Set(AudioReverbFilter::kDiffusion, value);
}

float AudioReverbFilter_get_density(MonoObject* self)
{
    return Unwrap<AudioReverbFilter>(self).Get(AudioReverbFilter::kDensity);
}

void AudioReverbFilter_set_density(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.density", value))
        filter.Set(AudioReverbFilter::kDensity, value);
}

float AudioReverbFilter_get_hfReference(MonoObject* self)
{
    return Unwrap<AudioReverbFilter>(self).Get(AudioReverbFilter::kHFReference);
}

void AudioReverbFilter_set_hfReference(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.hfReference", value))
        filter.Set(AudioReverbFilter::kHFReference, value);
}

float AudioReverbFilter_get_roomLF(MonoObject* self)
{
    return Unwrap<AudioReverbFilter>(self).Get(AudioReverbFilter::kRoomLF);
}

void AudioReverbFilter_set_roomLF(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.roomLF", value))
        filter.Set(AudioReverbFilter::kRoomLF, value);
}

float AudioReverbFilter_get_lFReference(MonoObject* self)
{
    return Unwrap<AudioReverbFilter>(self).Get(AudioReverbFilter::kLFReference);
}

void AudioReverbFilter_set_lFReference(MonoObject* self, float value)
{
    AudioReverbFilter& filter = Unwrap<AudioReverbFilter>(self);
    if (AcceptAudioValue("AudioReverbFilter.lFReference", value))
        filter.Set(AudioReverbFilter::kLFReference, value);
}

float AudioReverbZone_get_minDistance(MonoObject* self)
{
    return Unwrap<AudioReverbZone>(self).GetMinDistance();
}

void AudioReverbZone_set_minDistance(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.minDistance", value))
        zone.SetMinDistance(value);
}

float AudioReverbZone_get_maxDistance(MonoObject* self)
{
    return Unwrap<AudioReverbZone>(self).GetMaxDistance();
}

void AudioReverbZone_set_maxDistance(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.maxDistance", value))
        zone.SetMaxDistance(value);
}

int32_t AudioReverbZone_get_reverbPreset(MonoObject* self)
{
    return Unwrap<AudioReverbZone>(self).GetReverbPreset();
}

void AudioReverbZone_set_reverbPreset(MonoObject* self, int32_t value)
{
    Unwrap<AudioReverbZone>(self).SetReverbPreset(value);
}

int32_t AudioReverbZone_get_room(MonoObject* self)
{
    return Unwrap<AudioReverbZone>(self).GetRoom();
}

void AudioReverbZone_set_room(MonoObject* self, int32_t value)
{
    Unwrap<AudioReverbZone>(self).SetRoom(value);
}

int32_t AudioReverbZone_get_roomHF(MonoObject* self)
{
    return Unwrap<AudioReverbZone>(self).GetRoomHF();
}

void AudioReverbZone_set_roomHF(MonoObject* self, int32_t value)
{
    Unwrap<AudioReverbZone>(self).SetRoomHF(value);
}

int32_t AudioReverbZone_get_roomLF(MonoObject* self)
{
    return Unwrap<AudioReverbZone>(self).GetRoomLF();
}

void AudioReverbZone_set_roomLF(MonoObject* self, int32_t value)
{
    Unwrap<AudioReverbZone>(self).SetRoomLF(value);
}

float AudioReverbZone_get_decayTime(MonoObject* self)
{
    return Unwrap<AudioReverbZone>(self).GetDecayTime();
}

void AudioReverbZone_set_decayTime(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.decayTime", value))
        zone.SetDecayTime(value);
}

float AudioReverbZone_get_decayHFRatio(MonoObject* self)
{
    return Unwrap<AudioReverbZone>(self).GetDecayHFRatio();
}

void AudioReverbZone_set_decayHFRatio(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.decayHFRatio", value))
        zone.SetDecayHFRatio(value);
}

int32_t AudioReverbZone_get_reflections(MonoObject* self)
{
    return Unwrap<AudioReverbZone>(self).GetReflections();
}

void AudioReverbZone_set_reflections(MonoObject* self, int32_t value)
{
    Unwrap<AudioReverbZone>(self).SetReflections(value);
}

float AudioReverbZone_get_reflectionsDelay(MonoObject* self)
{
    return Unwrap<AudioReverbZone>(self).GetReflectionsDelay();
}

void AudioReverbZone_set_reflectionsDelay(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.reflectionsDelay", value))
        zone.SetReflectionsDelay(value);
}

int32_t AudioReverbZone_get_reverb(MonoObject* self)
{
    return Unwrap<AudioReverbZone>(self).GetReverb();
}

void AudioReverbZone_set_reverb(MonoObject* self, int32_t value)
{
    Unwrap<AudioReverbZone>(self).SetReverb(value);
}

float AudioReverbZone_get_reverbDelay(MonoObject* self)
{
    return Unwrap<AudioReverbZone>(self).GetReverbDelay();
}

void AudioReverbZone_set_reverbDelay(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.reverbDelay", value))
        zone.SetReverbDelay(value);
}

float AudioReverbZone_get_HFReference(MonoObject* self)
{
    return Unwrap<AudioReverbZone>(self).GetHFReference();
}

void AudioReverbZone_set_HFReference(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.HFReference", value))
        zone.SetHFReference(value);
}

float AudioReverbZone_get_LFReference(MonoObject* self)
{
    return Unwrap<AudioReverbZone>(self).GetLFReference();
}

void AudioReverbZone_set_LFReference(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.LFReference", value))
        zone.SetLFReference(value);
}

float AudioReverbZone_get_roomRolloffFactor(MonoObject* self)
{
    return Unwrap<AudioReverbZone>(self).GetRoomRolloffFactor();
}

void AudioReverbZone_set_roomRolloffFactor(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.roomRolloffFactor", value))
        zone.SetRoomRolloffFactor(value);
}

float AudioReverbZone_get_diffusion(MonoObject* self)
{
    return Unwrap<AudioReverbZone>(self).GetDiffusion();
}

void AudioReverbZone_set_diffusion(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.diffusion", value))
        zone.SetDiffusion(value);
}

float AudioReverbZone_get_density(MonoObject* self)
{
    return Unwrap<AudioReverbZone>(self).GetDensity();
}

void AudioReverbZone_set_density(MonoObject* self, float value)
{
    AudioReverbZone& zone = Unwrap<AudioReverbZone>(self);
    if (AcceptAudioValue("AudioReverbZone.density", value))
        zone.SetDensity(value);
}
