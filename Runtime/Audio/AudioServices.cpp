/*
 * Connects the audio classes to the engine in two separate steps. Providing hands the engine's
 * class list a registration function for each audio class, with an initializer for some;
 * installing puts three plain functions into the tables of the player loop and the level loader.
 * Those functions look up the audio manager at each call, so the hooks hold no pointer to it and
 * do nothing while there is none. Removing sets the same three entries back to null.
 */
#include "Runtime/Audio/AudioServices.h"

#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Audio/AudioChorusFilter.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioDistortionFilter.h"
#include "Runtime/Audio/AudioEchoFilter.h"
#include "Runtime/Audio/AudioHighPassFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioLowPassFilter.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioReverbFilter.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"

namespace
{
void AudioUpdate()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->Update();
}

void AudioFixedUpdate()
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->FixedUpdate();
}

void SetAudioPauseState(int state)
{
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->SetPauseState(state);
}
} // namespace

bool ProvideAudioClasses()
{
    // The results are joined with &=, which does not short-circuit: after one class is refused the
    // later ones are still offered, and the function returns false at the end.
    bool provided = ProvideEngineClassImplementation(AudioManager::kClassID, &AudioManager::RegisterClass, nullptr,
                                                     nullptr);
    provided &= ProvideEngineClassImplementation(AudioBehaviour::kClassID, &AudioBehaviour::RegisterClass, nullptr,
                                                 nullptr);
    provided &= ProvideEngineClassImplementation(AudioListener::kClassID, &AudioListener::RegisterClass,
                                                 &AudioListener::InitializeClass, nullptr);
    // The initializer is where the source subscribes to the message about added components;
    // without it a filter added during play would not join a running source's chain.
    provided &= ProvideEngineClassImplementation(AudioSource::kClassID, &AudioSource::RegisterClass,
                                                 &AudioSource::InitializeClass, nullptr);
    provided &= ProvideEngineClassImplementation(AudioClip::kClassID, &AudioClip::RegisterClass, nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(AudioFilter::kClassID, &AudioFilter::RegisterClass, nullptr, nullptr);
    // Classes that need no initializer share one table and one loop; a further filter of that kind
    // needs just a row here.
    const struct
    {
        int32_t classID;
        RegisterClassFunction registerFunction;
    } filters[] = {{AudioLowPassFilter::kClassID, &AudioLowPassFilter::RegisterClass},
                   {AudioHighPassFilter::kClassID, &AudioHighPassFilter::RegisterClass},
                   {AudioEchoFilter::kClassID, &AudioEchoFilter::RegisterClass},
                   {AudioChorusFilter::kClassID, &AudioChorusFilter::RegisterClass},
                   {AudioDistortionFilter::kClassID, &AudioDistortionFilter::RegisterClass},
                   {AudioReverbFilter::kClassID, &AudioReverbFilter::RegisterClass},
                   {AudioReverbZone::kClassID, &AudioReverbZone::RegisterClass}};
    for (const auto& filter : filters)
        provided &= ProvideEngineClassImplementation(filter.classID, filter.registerFunction, nullptr, nullptr);
    return provided;
}

void InstallAudioServices()
{
    PlayerLoopServices& loop = GetPlayerLoopServices();
    loop.audioUpdate = &AudioUpdate;
    loop.audioFixedUpdate = &AudioFixedUpdate;
    GetLevelLoadServices().setAudioPauseState = &SetAudioPauseState;
}

void RemoveAudioServices()
{
    // Clears exactly the entries that InstallAudioServices fills; a hook added there needs its
    // null here too.
    PlayerLoopServices& loop = GetPlayerLoopServices();
    loop.audioUpdate = nullptr;
    loop.audioFixedUpdate = nullptr;
    GetLevelLoadServices().setAudioPauseState = nullptr;
}
