// The playback device through SDL: SDL's audio thread pulls each buffer from the mixer.

#include "External/SoundSystem/SoundOutput.h"

#include "PlatformDependent/Posix/AlternateSignalStack.h"
#include "Runtime/Utilities/LogAssert.h"

#include <SDL.h>

namespace
{
bool InitSDLAudio()
{
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0)
        return true;
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

class SDLSoundOutput : public SoundOutput
{
public:
    ~SDLSoundOutput() override { Stop(); }

    bool Start(MixFunction mix) override
    {
        if (!InitSDLAudio())
            return false;
        m_Mix = std::move(mix);
        SDL_AudioSpec wanted = {};
        wanted.freq = 48000;
        wanted.format = AUDIO_F32SYS;
        wanted.channels = 2;
        wanted.samples = 1024;
        wanted.callback = &SDLSoundOutput::Callback;
        wanted.userdata = this;
        SDL_AudioSpec obtained = {};
        // SDL converts whatever the device wants; the mixer always gives 48 kHz stereo floats.
        m_Device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (m_Device == 0)
        {
            WarningString(std::string("Sound output could not open the playback device: ") + SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        m_SubsystemHeld = true;
        SDL_PauseAudioDevice(m_Device, 0);
        return true;
    }

    void Stop() override
    {
        if (m_Device != 0)
        {
            SDL_CloseAudioDevice(m_Device);
            m_Device = 0;
        }
        if (m_SubsystemHeld)
        {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            m_SubsystemHeld = false;
        }
    }

private:
    static void Callback(void* user, Uint8* stream, int length)
    {
        // SDL's thread runs the mixer: the first call gives it a signal stack, as the engine's own
        // threads have, so a stack overflow while mixing leaves a crash report.
        EnsureAlternateSignalStackOnThisThread();
        SDLSoundOutput* self = static_cast<SDLSoundOutput*>(user);
        self->m_Mix(reinterpret_cast<float*>(stream), static_cast<uint32_t>(length) / (2 * sizeof(float)));
    }

    MixFunction m_Mix;
    SDL_AudioDeviceID m_Device = 0;
    bool m_SubsystemHeld = false;
};
} // namespace

int CountSDLPlaybackDevices()
{
    // Audio already started (a running output holds it) is not ours to stop: quitting it here
    // would close the output's device.
    const bool startedHere = SDL_WasInit(SDL_INIT_AUDIO) == 0;
    if (!InitSDLAudio())
        return 0;
    int count = SDL_GetNumAudioDevices(0);
    // Drivers that cannot list their devices (the dummy and disk drivers among them) answer -1
    // and still open their one default device.
    if (count < 0)
        count = 1;
    if (startedHere)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return count;
}

std::unique_ptr<SoundOutput> CreateSDLSoundOutput()
{
    return std::make_unique<SDLSoundOutput>();
}
