// Outside movie bytes (asset files and downloads) through the movie texture: the headers parsed,
// the frame buffer sized from them, then a bounded number of player-loop updates on a clock that
// moves one frame a step, looping so a movie that ends is read again from its start. Whatever the
// bytes, no crash, no read outside what was given and no write outside the frame buffer. The
// movie's sound plays on a channel of the sound system's manual output, mixed a frame a step, so
// the sound decoding and the clip's queue see the bytes too; every mixed sample must be a finite
// number.
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Movie/MovieTexture.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Utilities/MainThread.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Updates per input: enough to loop a short movie, few enough to keep runs fast.
const int kMaxUpdates = 48;
// Output samples mixed per update: one 60 Hz frame.
const unsigned int kMixFrames = 800;

AudioManager* s_AudioManager = nullptr;

double s_Clock = 0.0;
double ReadClock()
{
    return s_Clock;
}

bool Setup()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ProvideGraphicsClasses();
    ProvideMovieClasses();
    ProvideAudioClasses();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    static NullGfxDevice s_Device;
    SetGfxDevice(&s_Device);
    gGraphicsCaps.maxTextureSize = 2048;
    SetMovieRealtimeClock(&ReadClock);
    AudioManager::SetOutputOverride(kSoundOutputTypeManual);
    s_AudioManager = static_cast<AudioManager*>(CreateObjectOfClass(ClassID::AudioManager));
    Check(s_AudioManager != nullptr);
    GetGameManagerTable().managers[kAudioManagerSlot] = s_AudioManager;
    s_AudioManager->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    Check(s_AudioManager->GetSoundSystem() != nullptr);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = Setup();
    (void)s_Ready;
    // An allocation of exactly the input, so a read past it is caught.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size == 0 ? 1 : size]);
    if (size > 0)
        std::memcpy(bytes.get(), data, size);

    MovieTexture* texture = static_cast<MovieTexture*>(CreateObjectOfClass(ClassID::MovieTexture));
    Check(texture != nullptr);
    AudioClip* clip = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
    Check(clip != nullptr);
    clip->ResetToDefaults();
    texture->SetAudioClip(clip);
    texture->SetMovieData(bytes.get(), size);
    texture->SetLoop(true);
    texture->AwakeAfterLoad(0);
    MoviePlayback& playback = texture->GetMoviePlayback();
    if (texture->GetFrameBuffer() != nullptr)
    {
        Check(texture->GetVideoWidth() == playback.GetMovieWidth());
        Check(texture->GetStride() >= texture->GetVideoWidth() && texture->GetRows() >= texture->GetVideoHeight());
    }
    // What an audio source does with the clip: a channel, handed to the movie, then started.
    SoundLayer::Channel* channel = clip->GetSound() != nullptr ? clip->CreateChannel() : nullptr;
    if (channel != nullptr)
    {
        playback.SetAudioChannel(channel);
        channel->setPaused(false);
    }
    texture->Play();
    Check(texture->IsPlaying() == playback.IsLoaded());
    float mixed[kMixFrames * 2];
    for (int i = 0; i < kMaxUpdates && texture->IsPlaying(); ++i)
    {
        s_Clock += 0.0625;
        // The frame's audio step, as the player loop runs it: without it the channel never starts
        // and the mix holds none of the movie's sound.
        s_AudioManager->Update();
        texture->UpdateVideoFrame();
        s_AudioManager->GetSoundSystem()->mixManualOutput(mixed, kMixFrames);
        for (float sample : mixed)
            Check(std::isfinite(sample));
    }
    texture->Stop();
    if (channel != nullptr)
        channel->stop();
    DeleteObject(texture);
    DeleteObject(clip);
    return 0;
}
