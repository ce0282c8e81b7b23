// The AudioSource members: the source's settings, its clip, playing and pausing, one-shots and
// what its channel last mixed. The clamps live in the source, so scripts and loaded scenes obey
// the same limits. Script values that are not numbers (NaN, infinities) would spread through the
// mix and never become sound again, so they are refused here with an error and the setting stays.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Export/AudioBindingChecks.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char kAudioSourceModuleSourcePath[] = "Runtime/ExportGenerated/StandalonePlayer/BaseClass";
// Scripts give Play's delay in samples at this rate, whatever the output runs at.
const uint64_t kScriptDelayRate = 44100;

AudioSource& UnwrapAudioSource(MonoObject* self)
{
    return *static_cast<AudioSource*>(UnwrapSelf(self));
}

void LogDeprecated(const char* property)
{
    LogMessageFromString(std::string(property) + " is not supported anymore. Use min-, maxDistance and rolloffMode instead.",
                         0, kAudioSourceModuleSourcePath, 0, kLogModeError);
}

// delay x (rate / 44100) with the fraction dropped, exact for every 64-bit delay (held at the
// largest count when the product does not fit).
uint64_t ScriptDelayToOutputSamples(uint64_t delay, uint64_t outputRate)
{
    const unsigned __int128 samples = static_cast<unsigned __int128>(delay) * outputRate / kScriptDelayRate;
    const uint64_t largest = std::numeric_limits<uint64_t>::max();
    return samples > largest ? largest : static_cast<uint64_t>(samples);
}
} // namespace

void AudioSource_set_volume(MonoObject* self, float value)
{
    AudioSource& source = UnwrapAudioSource(self);
    if (AcceptAudioValue("AudioSource.volume", value))
        source.SetVolume(value);
}

void AudioSource_set_pitch(MonoObject* self, float value)
{
    AudioSource& source = UnwrapAudioSource(self);
    if (AcceptAudioValue("AudioSource.pitch", value))
        source.SetPitch(value);
}

void AudioSource_set_time(MonoObject* self, float value)
{
    AudioSource& source = UnwrapAudioSource(self);
    if (AcceptAudioValue("AudioSource.time", value))
        source.SetSecPosition(value);
}

int32_t AudioSource_get_timeSamples(MonoObject* self)
{
    const uint32_t position = UnwrapAudioSource(self).GetSamplePosition();
    return position > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                                  : static_cast<int32_t>(position);
}

void AudioSource_set_timeSamples(MonoObject* self, int32_t value)
{
    // A position before the start is the start.
    UnwrapAudioSource(self).SetSamplePosition(value > 0 ? static_cast<uint32_t>(value) : 0u);
}

MonoObject* AudioSource_get_clip(MonoObject* self)
{
    return GetManagedWrapper(UnwrapAudioSource(self).GetAudioClip().ResolveChecked());
}

void AudioSource_set_clip(MonoObject* self, MonoObject* value)
{
    AudioClip* clip = static_cast<AudioClip*>(ResolveOptionalArgument(value, ClassID::AudioClip));
    UnwrapAudioSource(self).SetAudioClip(clip);
}

void AudioSource_Play(MonoObject* self, uint64_t delay)
{
    AudioSource& source = UnwrapAudioSource(self);
    uint64_t outputDelay = 0;
    if (delay != 0)
    {
        const AudioManager* manager = GetAudioManagerPtr();
        const int rate = manager != nullptr ? manager->GetOutputSampleRate() : 0;
        outputDelay = ScriptDelayToOutputSamples(delay, rate > 0 ? static_cast<uint64_t>(rate) : kScriptDelayRate);
    }
    source.Play(outputDelay);
}

void AudioSource_PlayOneShot(MonoObject* self, MonoObject* clip, float volumeScale)
{
    AudioSource& source = UnwrapAudioSource(self);
    AudioClip* resolved = static_cast<AudioClip*>(ResolveOptionalArgument(clip, ClassID::AudioClip));
    if (resolved == nullptr || !AcceptAudioValue("AudioSource.PlayOneShot volume scale", volumeScale))
        return;
    // A negative scale would turn the one-shot's phase over rather than quieten it.
    source.PlayOneShot(*resolved, volumeScale > 0.0f ? volumeScale : 0.0f);
}

void AudioSource_set_panLevel(MonoObject* self, float value)
{
    AudioSource& source = UnwrapAudioSource(self);
    if (AcceptAudioValue("AudioSource.panLevel", value))
        source.SetPanLevel(value);
}

void AudioSource_set_dopplerLevel(MonoObject* self, float value)
{
    AudioSource& source = UnwrapAudioSource(self);
    if (AcceptAudioValue("AudioSource.dopplerLevel", value))
        source.SetDopplerLevel(value);
}

void AudioSource_set_spread(MonoObject* self, float value)
{
    AudioSource& source = UnwrapAudioSource(self);
    if (AcceptAudioValue("AudioSource.spread", value))
        source.SetSpread(value);
}

void AudioSource_set_minDistance(MonoObject* self, float value)
{
    AudioSource& source = UnwrapAudioSource(self);
    if (AcceptAudioValue("AudioSource.minDistance", value))
        source.SetMinDistance(value);
}

void AudioSource_set_maxDistance(MonoObject* self, float value)
{
    AudioSource& source = UnwrapAudioSource(self);
    if (AcceptAudioValue("AudioSource.maxDistance", value))
        source.SetMaxDistance(value);
}

void AudioSource_set_pan(MonoObject* self, float value)
{
    AudioSource& source = UnwrapAudioSource(self);
    if (AcceptAudioValue("AudioSource.pan", value))
        source.SetPan(value);
}

void AudioSource_GetOutputDataHelper(MonoObject* self, MonoArray* samples, int32_t channel)
{
    AudioSource& source = UnwrapAudioSource(self);
    int count = 0;
    if (AcceptSampleBuffer(samples, count))
        source.GetOutputData(GetManagedArrayData<float>(samples), count, channel);
}

void AudioSource_GetSpectrumDataHelper(MonoObject* self, MonoArray* samples, int32_t channel, int32_t window)
{
    AudioSource& source = UnwrapAudioSource(self);
    int count = 0;
    if (AcceptSampleBuffer(samples, count) && AcceptFFTWindow(window))
        source.GetSpectrumData(GetManagedArrayData<float>(samples), count, channel, static_cast<SoundFftWindow>(window));
}

// The deprecated members touch no receiver: a null one is accepted.
float AudioSource_get_minVolume(MonoObject*)
{
    LogDeprecated("minVolume");
    return 0.0f;
}

void AudioSource_set_minVolume(MonoObject*, float)
{
    LogDeprecated("minVolume");
}

float AudioSource_get_maxVolume(MonoObject*)
{
    LogDeprecated("maxVolume");
    return 0.0f;
}

void AudioSource_set_maxVolume(MonoObject*, float)
{
    LogDeprecated("maxVolume");
}

float AudioSource_get_rolloffFactor(MonoObject*)
{
    LogDeprecated("rolloffFactor");
    return 0.0f;
}

void AudioSource_set_rolloffFactor(MonoObject*, float)
{
    LogDeprecated("rolloffFactor");
}
