#pragma once

// Where mixed frames go. An output that plays by itself calls the system's mixer from its own
// thread (SDL's audio thread, or the no-sound output's thread that keeps real time); the manual
// output mixes only when asked, and may write what it mixed to a WAV file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class SoundOutput
{
public:
    // Mixes frames (48 kHz stereo floats) into the buffer, or with a null buffer just runs the clock.
    typedef std::function<void(float* destination, uint32_t frames)> MixFunction;

    virtual ~SoundOutput() = default;
    virtual bool Start(MixFunction mix) = 0;
    // Returns once the output no longer calls the mixer.
    virtual void Stop() = 0;
    virtual bool IsManual() const { return false; }
    // Manual output only.
    virtual void MixManual(float* destination, uint32_t frames) {}
};

// The machine's playback devices through SDL; 0 when SDL has none (or no audio driver at all).
int CountSDLPlaybackDevices();
std::unique_ptr<SoundOutput> CreateSDLSoundOutput();
std::unique_ptr<SoundOutput> CreateNoSoundOutput();
std::unique_ptr<SoundOutput> CreateManualSoundOutput(const std::string& wavPath);
