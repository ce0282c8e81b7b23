// The AudioSettings, AudioClip and AudioListener members. The settings and the listener's statics
// act on the audio manager; without one (or without a sound system) the getters answer 0 and the
// setters do nothing, and scripts hear nothing of it.

#include <cstdint>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Export/AudioBindingChecks.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Mono/ManagedObjectLayout.h"

namespace
{
// The manager's pause states a script can ask for: every playing source pauses, or resumes.
const int kPauseStatePaused = 2;
const int kPauseStatePlaying = 0;

// The master group of a running sound system, or null.
SoundLayer::ChannelGroup* MasterGroup()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->GetSoundSystem() == nullptr)
        return nullptr;
    SoundLayer::ChannelGroup* group = nullptr;
    if (manager->GetSoundSystem()->getMasterChannelGroup(&group) != kSoundOK)
        return nullptr;
    return group;
}
} // namespace

void AudioListener_set_volume(float value)
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || !AcceptAudioValue("AudioListener.volume", value))
        return;
    // A negative master gain would turn the whole mix's phase over rather than silence it.
    manager->SetListenerVolume(value > 0.0f ? value : 0.0f);
}

ScriptingBool AudioListener_get_pause()
{
    const AudioManager* manager = GetAudioManagerPtr();
    return manager != nullptr && manager->GetPauseState() != 0;
}

void AudioListener_set_pause(ScriptingBool value)
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetPauseState(value != 0 ? kPauseStatePaused : kPauseStatePlaying);
}

void AudioListener_GetOutputDataHelper(MonoArray* samples, int32_t channel)
{
    int count = 0;
    SoundLayer::ChannelGroup* group = MasterGroup();
    if (group != nullptr && AcceptSampleBuffer(samples, count))
        group->getWaveData(GetManagedArrayData<float>(samples), count, channel);
}

void AudioListener_GetSpectrumDataHelper(MonoArray* samples, int32_t channel, int32_t window)
{
    int count = 0;
    SoundLayer::ChannelGroup* group = MasterGroup();
    if (group != nullptr && AcceptSampleBuffer(samples, count) && AcceptFFTWindow(window))
        group->getSpectrum(GetManagedArrayData<float>(samples), count, channel, static_cast<SoundFftWindow>(window));
}
