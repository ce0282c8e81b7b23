#include "Runtime/Audio/AudioServices.h"

#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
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
    bool provided = ProvideEngineClassImplementation(AudioManager::kClassID, &AudioManager::RegisterClass, nullptr,
                                                     nullptr);
    provided &= ProvideEngineClassImplementation(AudioBehaviour::kClassID, &AudioBehaviour::RegisterClass, nullptr,
                                                 nullptr);
    provided &= ProvideEngineClassImplementation(AudioListener::kClassID, &AudioListener::RegisterClass, nullptr,
                                                 nullptr);
    provided &= ProvideEngineClassImplementation(AudioSource::kClassID, &AudioSource::RegisterClass, nullptr,
                                                 nullptr);
    provided &= ProvideEngineClassImplementation(AudioClip::kClassID, &AudioClip::RegisterClass, nullptr, nullptr);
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
    PlayerLoopServices& loop = GetPlayerLoopServices();
    loop.audioUpdate = nullptr;
    loop.audioFixedUpdate = nullptr;
    GetLevelLoadServices().setAudioPauseState = nullptr;
}
