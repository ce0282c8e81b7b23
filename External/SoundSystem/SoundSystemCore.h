#pragma once

// The inner state behind the interface classes: the system with its voices, the sounds, channel
// groups, DSP units and reverbs it made, and the mixer's view of them. Everything here is guarded
// by the system's lock (the DSP lock), which the mixer takes for each block it mixes.

#include "External/SoundSystem/DSPEffect.h"
#include "External/SoundSystem/Reverb3DMix.h"
#include "External/SoundSystem/SoundDecoder.h"
#include "External/SoundSystem/SoundOutput.h"
#include "External/SoundSystem/SoundSystem.h"
#include "External/SoundSystem/WaveHistory.h"
#include "Runtime/Threads/Mutex.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace SoundLayer
{
class SystemImpl;
class ChannelGroupImpl;

const int kMixRate = 48000;
const int kMixChannels = 2;
const uint32_t kMixBlockFrames = 512;

class SoundImpl : public Sound
{
public:
    enum Kind
    {
        kDecodedSample, // every frame decoded into pcm
        kCompressedSample, // encoded bytes kept; each channel decodes its own copy
        kStream, // one decoder, played by one channel at a time
    };

    SystemImpl* system = nullptr;
    bool alive = true;
    Kind kind = kDecodedSample;
    SoundMode mode = 0;
    SoundDecoderFormat format;
    SoundDecoderRequest request;
    std::vector<float> pcm;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    std::unique_ptr<SoundDecoder> stream;
    float defaultFrequency = 0.0f;
    float defaultVolume = 1.0f;
    float defaultPan = 0.0f;
    int defaultPriority = 128;
    void* userData = nullptr;
};

class DSPImpl : public DSP
{
public:
    SystemImpl* system = nullptr;
    bool alive = true;
    SoundDspType type = kSoundDspTypeUnknown;
    SoundDspDescription description = {};
    bool custom = false;
    bool bypass = false;
    float parameters[DSPEffect::kMaxParameters] = {};
    ChannelGroupImpl* owner = nullptr;
    std::unique_ptr<::DSPEffect> effect;
    // A non-finite block was reported already.
    bool warnedNonFinite = false;

    void Process(float* stereo, uint32_t frames);
};

class ChannelGroupImpl : public ChannelGroup
{
public:
    SystemImpl* system = nullptr;
    bool alive = true;
    std::string name;
    ChannelGroupImpl* parent = nullptr;
    std::vector<ChannelGroupImpl*> children;
    std::vector<DSPImpl*> units;
    float volume = 1.0f;
    bool paused = false;
    bool mute = false;
    std::vector<float> buffer;
    std::unique_ptr<WaveHistory> history;

    bool IsPausedUpTheTree() const;
    bool Contains(const ChannelGroupImpl* group) const;
};

class ReverbImpl : public Reverb
{
public:
    SystemImpl* system = nullptr;
    bool alive = true;
    SoundVector position = {0, 0, 0};
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    SoundReverbProperties properties = {};
    bool active = true;
};

struct Voice
{
    uint32_t generation = 0;
    bool active = false;
    SoundImpl* sound = nullptr;
    bool paused = false;
    float volume = 1.0f;
    float frequency = 0.0f;
    float pan = 0.0f;
    bool mute = false;
    int priority = 128;
    uint64_t startClock = 0;
    uint64_t endClock = 0; // 0: none
    double position = 0.0; // in source frames
    SoundMode mode = 0;
    ChannelGroupImpl* group = nullptr;
    SoundVector position3D = {0, 0, 0};
    SoundVector velocity3D = {0, 0, 0};
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
    float coneInside = 360.0f;
    float coneOutside = 360.0f;
    float coneOutsideVolume = 1.0f;
    float spread = 0.0f;
    float panLevel = 1.0f;
    float dopplerLevel = 1.0f;
    void* userData = nullptr;
    // Placement worked out in System::update; a 3D voice is silent until its first one.
    bool placed = false;
    float gain3D = 0.0f;
    float pan3D = 0.0f;
    float doppler = 1.0f;
    // Encoded voices: the decoder and the decoded frames not yet passed.
    std::unique_ptr<SoundDecoder> ownDecoder;
    std::vector<float> window;
    uint64_t windowStart = 0;
    uint32_t windowFrames = 0;
    bool decoderEnded = false;
    std::unique_ptr<WaveHistory> history;
};

class SystemImpl : public System
{
public:
    SystemImpl();
    ~SystemImpl();

    Mutex lock;
    int slot = -1;
    bool initialised = false;
    SoundOutputType outputType = kSoundOutputTypeAutoDetect;
    std::string manualOutputFile;
    int driver = 0;
    SoundSpeakerMode speakerMode = kSoundSpeakerModeStereo;
    SoundSystemCallback systemCallback = nullptr;
    // The playback-device count the last update saw; -1 before the first count.
    int knownDeviceCount = -1;
    // The drivers of the machine, or the one the manual and no-sound outputs stand for.
    int CountDrivers() const;
    SoundRolloffCallback rolloffCallback = nullptr;
    void* userData = nullptr;
    float dopplerScale = 1.0f;
    float distanceFactor = 1.0f;
    float rolloffScale = 1.0f;
    SoundVector listenerPosition = {0, 0, 0};
    SoundVector listenerVelocity = {0, 0, 0};
    SoundVector listenerForward = {0, 0, 1};
    SoundVector listenerUp = {0, 1, 0};
    uint64_t dspClock = 0;

    std::vector<Voice> voices;
    std::vector<std::unique_ptr<SoundImpl>> sounds;
    std::vector<std::unique_ptr<ChannelGroupImpl>> groups;
    std::vector<std::unique_ptr<DSPImpl>> units;
    std::vector<std::unique_ptr<ReverbImpl>> reverbs;
    ChannelGroupImpl* master = nullptr;
    // The 3D reverbs morph into reverb3D, fed by reverbInput (the master group while none is set).
    ChannelGroupImpl* reverbInput = nullptr;
    std::unique_ptr<Reverb3DMix> reverb3D = std::make_unique<Reverb3DMix>();
    ChannelGroupImpl* ReverbInputGroup() const;
    // Weighs every active reverb by the listener's place and morphs them; in update.
    void Morph3DReverbs();
    std::vector<WeightedReverb> reverbWeights;
    std::unique_ptr<SoundOutput> output;
    std::vector<float> mixScratch;

    // Mixes frames into destination (interleaved stereo, may be null) and moves the DSP clock on.
    void Mix(float* destination, uint32_t frames);
    // The same from an output's own thread: while the system is stopping it gives silence instead
    // of waiting for a lock that the stopping thread may hold more than once.
    void MixFromOutput(float* destination, uint32_t frames);
    std::atomic<bool> stopping{false};
    void StopVoice(Voice& voice);
    void Place3D(Voice& voice, int index);
    Channel* HandleOf(int index) const;
    void Shutdown();

    static SystemImpl* FromHandle(const Channel* channel, int* index);
};

// The voice a handle names, with the system locked; null (and kSoundErrInvalidHandle) once the
// voice ended or went to another sound.
class LockedVoice
{
public:
    explicit LockedVoice(const Channel* channel);
    ~LockedVoice();
    LockedVoice(const LockedVoice&) = delete;
    LockedVoice& operator=(const LockedVoice&) = delete;
    Voice* Get() const { return m_Voice; }
    SystemImpl* System() const { return m_System; }
    int Index() const { return m_Index; }

private:
    SystemImpl* m_System = nullptr;
    Voice* m_Voice = nullptr;
    int m_Index = -1;
};
} // namespace SoundLayer
