/*
 * Turns calls on a channel handle into reads and writes of the voice behind it. Each method first
 * resolves the handle with the system locked, and the lock lasts as long as the LockedVoice in its
 * scope. Setters check their arguments before storing them in the voice, and getters copy the
 * stored values out. Two calls reach further: stop hands the voice to the system, and setPosition
 * also moves the decoder of a streamed sound. The wave history is created by the first analysis
 * call.
 */
#include "External/SoundSystem/SoundSystemCore.h"

#include "External/SoundSystem/FrequencyAnalysis.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace SoundLayer
{
namespace
{
// Every channel call starts here: the system locked, the voice found, or the invalid-handle answer.
#define WITH_VOICE(voiceName)                    \
    LockedVoice locked(this);                    \
    if (locked.Get() == nullptr)                 \
        return kSoundErrInvalidHandle;          \
    Voice& voiceName = *locked.Get()

// Tests the out pointer before writing, so a null gives an error code. Callers spell out T where
// the voice stores a pointer to a derived type, since deduction from the two arguments would
// disagree.
template <typename T>
SoundResult Answer(T* out, const T& value)
{
    if (out == nullptr)
        return kSoundErrInvalidParam;
    *out = value;
    return kSoundOK;
}

bool Finite(float value) { return std::isfinite(value); }
} // namespace

SoundResult Channel::stop()
{
    WITH_VOICE(voice);
    locked.System()->StopVoice(voice);
    return kSoundOK;
}

SoundResult Channel::setPaused(bool paused)
{
    WITH_VOICE(voice);
    voice.paused = paused;
    return kSoundOK;
}

SoundResult Channel::getPaused(bool* paused)
{
    WITH_VOICE(voice);
    return Answer(paused, voice.paused);
}

SoundResult Channel::setVolume(float volume)
{
    WITH_VOICE(voice);
    // NaN has to be refused before the clamp: comparisons with it are false, so std::max and
    // std::min would hand it through. An infinity is refused too, not pinned to the limit.
    if (!Finite(volume))
        return kSoundErrInvalidParam;
    voice.volume = std::min(std::max(volume, 0.0f), 1.0f);
    return kSoundOK;
}

SoundResult Channel::getVolume(float* volume)
{
    WITH_VOICE(voice);
    return Answer(volume, voice.volume);
}

SoundResult Channel::setFrequency(float frequency)
{
    WITH_VOICE(voice);
    if (!Finite(frequency))
        return kSoundErrInvalidParam;
    // Negative plays backwards; the limit keeps one output frame within a few hundred input frames.
    const float limit = kMixRate * 256.0f;
    // The clamp is symmetric about zero, so the sign, and with it the direction of play, survives.
    voice.frequency = std::min(std::max(frequency, -limit), limit);
    return kSoundOK;
}

SoundResult Channel::getFrequency(float* frequency)
{
    WITH_VOICE(voice);
    return Answer(frequency, voice.frequency);
}

SoundResult Channel::setPan(float pan)
{
    WITH_VOICE(voice);
    if (!Finite(pan))
        return kSoundErrInvalidParam;
    voice.pan = std::min(std::max(pan, -1.0f), 1.0f);
    return kSoundOK;
}

SoundResult Channel::getPan(float* pan)
{
    WITH_VOICE(voice);
    return Answer(pan, voice.pan);
}

SoundResult Channel::setDelay(SoundDelayType delaytype, unsigned int delayhi, unsigned int delaylo)
{
    WITH_VOICE(voice);
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined. With delayhi 1 and
    // delaylo 5 the clock is 4294967296 + 5 = 4294967301.
    uint64_t clock = (static_cast<uint64_t>(delayhi) << 32) | delaylo;
    if (delaytype == kSoundDelayTypeDspClockStart)
        voice.startClock = clock;
    else if (delaytype == kSoundDelayTypeDspClockEnd)
        voice.endClock = clock;
    else
        return kSoundErrUnsupported;
    return kSoundOK;
}

SoundResult Channel::getDelay(SoundDelayType delaytype, unsigned int* delayhi, unsigned int* delaylo)
{
    WITH_VOICE(voice);
    // Both halves are required, since neither alone gives the clock. An unsupported type returns
    // before either output is written.
    if (delayhi == nullptr || delaylo == nullptr)
        return kSoundErrInvalidParam;
    uint64_t clock;
    if (delaytype == kSoundDelayTypeDspClockStart)
        clock = voice.startClock;
    else if (delaytype == kSoundDelayTypeDspClockEnd)
        clock = voice.endClock;
    else
        return kSoundErrUnsupported;
    *delayhi = static_cast<unsigned int>(clock >> 32);
    *delaylo = static_cast<unsigned int>(clock);
    return kSoundOK;
}

SoundResult Channel::setMute(bool mute)
{
    WITH_VOICE(voice);
    voice.mute = mute;
    return kSoundOK;
}

SoundResult Channel::getMute(bool* mute)
{
    WITH_VOICE(voice);
    return Answer(mute, voice.mute);
}

SoundResult Channel::setPriority(int priority)
{
    WITH_VOICE(voice);
    // Both ends, 0 and 256, are valid. A value outside is refused and the old priority stays,
    // unlike volume and pan, which are clamped.
    if (priority < 0 || priority > 256)
        return kSoundErrInvalidParam;
    voice.priority = priority;
    return kSoundOK;
}

SoundResult Channel::getPriority(int* priority)
{
    WITH_VOICE(voice);
    return Answer(priority, voice.priority);
}

// Converts the position to a frame, moves the decoder if the sound is not a decoded sample, and
// stores the frame last, so a refused unit, range or seek leaves voice.position as it was.
SoundResult Channel::setPosition(unsigned int position, SoundTimeUnit postype)
{
    WITH_VOICE(voice);
    SoundImpl& sound = *voice.sound;
    uint64_t frame;
    // Milliseconds go through 64 bits: 100000 ms at 44100 Hz is 4410000000 before the division,
    // past the 32-bit limit, and gives frame 4410000. A byte position counts two bytes per channel
    // and rounds down, so byte 10 of a stereo sound is frame 2.
    if (postype == kSoundTimeUnitPcm)
        frame = position;
    else if (postype == kSoundTimeUnitMs)
        frame = static_cast<uint64_t>(position) * sound.format.frequency / 1000;
    else if (postype == kSoundTimeUnitPcmBytes)
        frame = position / (2u * sound.format.channels);
    else
        return kSoundErrInvalidParam;
    // Frame 0 passes even when the known length is zero, so a rewind is not refused here. With an
    // unknown length the test is skipped, and for a streamed sound Seek has the last word.
    if (sound.format.lengthKnown && frame >= sound.format.lengthFrames && frame != 0)
        return kSoundErrInvalidPosition;
    if (sound.kind != SoundImpl::kDecodedSample)
    {
        // A voice with its own decoder seeks that one; otherwise the stream held by the sound is
        // moved.
        SoundDecoder* decoder = voice.ownDecoder != nullptr ? voice.ownDecoder.get() : sound.stream.get();
        if (decoder == nullptr || !decoder->Seek(frame))
            return kSoundErrFileCouldNotSeek;
        // The decoded window belongs to the old place. It is emptied and restarted at the new
        // frame, and the end flag is dropped because the decoder no longer stands at its end.
        voice.window.clear();
        voice.windowStart = frame;
        voice.windowFrames = 0;
        voice.decoderEnded = false;
    }
    voice.position = static_cast<double>(frame);
    return kSoundOK;
}

SoundResult Channel::getPosition(unsigned int* position, SoundTimeUnit postype)
{
    WITH_VOICE(voice);
    if (position == nullptr)
        return kSoundErrInvalidParam;
    const SoundImpl& sound = *voice.sound;
    // A position at or below zero is reported as frame 0, because converting a negative double to
    // an unsigned type is undefined.
    uint64_t frame = voice.position > 0.0 ? static_cast<uint64_t>(voice.position) : 0;
    // With 1000 frames and a position of 2500 the answer is frame 500. The zero test keeps the
    // modulo from dividing by zero.
    if (sound.format.lengthKnown && sound.format.lengthFrames != 0)
        frame %= sound.format.lengthFrames; // a looping stream counts on past its length
    if (postype == kSoundTimeUnitPcm)
        *position = static_cast<unsigned int>(frame);
    else if (postype == kSoundTimeUnitMs)
        *position = static_cast<unsigned int>(frame * 1000 / static_cast<uint64_t>(sound.format.frequency));
    else if (postype == kSoundTimeUnitPcmBytes)
        *position = static_cast<unsigned int>(frame * 2u * sound.format.channels);
    else
        return kSoundErrInvalidParam;
    return kSoundOK;
}

SoundResult Channel::setChannelGroup(ChannelGroup* channelgroup)
{
    WITH_VOICE(voice);
    ChannelGroupImpl* group = static_cast<ChannelGroupImpl*>(channelgroup);
    // Null puts the voice in the master group, so this call never leaves it without one.
    if (group == nullptr)
        group = locked.System()->master;
    // A group of another system is refused: the lock held here is this system's and does not cover
    // it.
    if (group->system != locked.System() || !group->alive)
        return kSoundErrInvalidParam;
    voice.group = group;
    return kSoundOK;
}

SoundResult Channel::getChannelGroup(ChannelGroup** channelgroup)
{
    WITH_VOICE(voice);
    return Answer<ChannelGroup*>(channelgroup, voice.group);
}

SoundResult Channel::set3DAttributes(const SoundVector* pos, const SoundVector* vel)
{
    WITH_VOICE(voice);
    // Only a voice in 3D mode can be placed, though get3DAttributes answers in either mode. A null
    // pointer below leaves that value alone, so position and velocity can be set separately.
    if ((voice.mode & kSound3D) == 0)
        return kSoundErrNeeds3d;
    if (pos != nullptr)
        voice.position3D = *pos;
    if (vel != nullptr)
        voice.velocity3D = *vel;
    return kSoundOK;
}

SoundResult Channel::get3DAttributes(SoundVector* pos, SoundVector* vel)
{
    WITH_VOICE(voice);
    if (pos != nullptr)
        *pos = voice.position3D;
    if (vel != nullptr)
        *vel = voice.velocity3D;
    return kSoundOK;
}

SoundResult Channel::set3DMinMaxDistance(float mindistance, float maxdistance)
{
    WITH_VOICE(voice);
    // Written as negated comparisons so that NaN, which fails every ordered comparison, is
    // refused. Equal distances pass.
    if (!(mindistance >= 0.0f) || !(maxdistance >= mindistance))
        return kSoundErrInvalidParam;
    voice.minDistance = mindistance;
    voice.maxDistance = maxdistance;
    return kSoundOK;
}

SoundResult Channel::get3DMinMaxDistance(float* mindistance, float* maxdistance)
{
    WITH_VOICE(voice);
    if (mindistance != nullptr)
        *mindistance = voice.minDistance;
    if (maxdistance != nullptr)
        *maxdistance = voice.maxDistance;
    return kSoundOK;
}

SoundResult Channel::set3DConeSettings(float insideconeangle, float outsideconeangle, float outsidevolume)
{
    WITH_VOICE(voice);
    // The angles must satisfy 0 <= inside <= outside <= 360: 90 with 120 passes, 120 with 90 does
    // not. All three values are tested before any is stored, so a refusal changes nothing.
    if (!(insideconeangle >= 0.0f && insideconeangle <= 360.0f) || !(outsideconeangle >= insideconeangle) ||
        !(outsideconeangle <= 360.0f) || !(outsidevolume >= 0.0f && outsidevolume <= 1.0f))
        return kSoundErrInvalidParam;
    voice.coneInside = insideconeangle;
    voice.coneOutside = outsideconeangle;
    voice.coneOutsideVolume = outsidevolume;
    return kSoundOK;
}

SoundResult Channel::get3DConeSettings(float* insideconeangle, float* outsideconeangle, float* outsidevolume)
{
    WITH_VOICE(voice);
    if (insideconeangle != nullptr)
        *insideconeangle = voice.coneInside;
    if (outsideconeangle != nullptr)
        *outsideconeangle = voice.coneOutside;
    if (outsidevolume != nullptr)
        *outsidevolume = voice.coneOutsideVolume;
    return kSoundOK;
}

SoundResult Channel::set3DSpread(float angle)
{
    WITH_VOICE(voice);
    if (!(angle >= 0.0f && angle <= 360.0f))
        return kSoundErrInvalidParam;
    voice.spread = angle;
    return kSoundOK;
}

SoundResult Channel::get3DSpread(float* angle)
{
    WITH_VOICE(voice);
    return Answer(angle, voice.spread);
}

SoundResult Channel::set3DPanLevel(float level)
{
    WITH_VOICE(voice);
    if (!(level >= 0.0f && level <= 1.0f))
        return kSoundErrInvalidParam;
    voice.panLevel = level;
    return kSoundOK;
}

SoundResult Channel::get3DPanLevel(float* level)
{
    WITH_VOICE(voice);
    return Answer(level, voice.panLevel);
}

SoundResult Channel::set3DDopplerLevel(float level)
{
    WITH_VOICE(voice);
    if (!Finite(level))
        return kSoundErrInvalidParam;
    // A finite level outside 0..5 is clamped, whereas spread and pan level refuse what is out of
    // range.
    voice.dopplerLevel = std::min(std::max(level, 0.0f), 5.0f);
    return kSoundOK;
}

SoundResult Channel::get3DDopplerLevel(float* level)
{
    WITH_VOICE(voice);
    return Answer(level, voice.dopplerLevel);
}

SoundResult Channel::isPlaying(bool* isplaying)
{
    WITH_VOICE(voice);
    (void)voice;
    // A voice that cannot be found has already answered with an invalid handle, so this call never
    // reports false. The paused flag is not consulted.
    return Answer(isplaying, true);
}

// Each family of bits is replaced only when the caller passes a bit of it: a mode of just
// kSoundLoopNormal changes the looping and leaves dimension and rolloff alone.
SoundResult Channel::setMode(SoundMode mode)
{
    WITH_VOICE(voice);
    const SoundMode loopBits = kSoundLoopOff | kSoundLoopNormal | kSoundLoopBidi;
    const SoundMode dimensionBits = kSound2D | kSound3D;
    const SoundMode rolloffBits = kSound3DLogRolloff | kSound3DLinearRolloff | kSound3DCustomRolloff;
    if ((mode & loopBits) != 0)
        voice.mode = (voice.mode & ~loopBits) | (mode & loopBits);
    if ((mode & dimensionBits) != 0)
    {
        // If both dimension bits are passed, 3D wins, so the voice never holds both after this
        // line.
        voice.mode = (voice.mode & ~dimensionBits) | (mode & kSound3D ? kSound3D : kSound2D);
        if ((voice.mode & kSound3D) != 0 && (voice.sound->mode & kSound3D) == 0)
            voice.placed = false; // a 2D sound turned 3D waits for its first placement
        if ((voice.mode & kSound3D) == 0)
            voice.placed = true;
    }
    if ((mode & rolloffBits) != 0)
        voice.mode = (voice.mode & ~rolloffBits) | (mode & rolloffBits);
    return kSoundOK;
}

SoundResult Channel::getMode(SoundMode* mode)
{
    WITH_VOICE(voice);
    return Answer(mode, voice.mode);
}

SoundResult Channel::setUserData(void* userdata)
{
    WITH_VOICE(voice);
    voice.userData = userdata;
    return kSoundOK;
}

SoundResult Channel::getUserData(void** userdata)
{
    WITH_VOICE(voice);
    return Answer(userdata, voice.userData);
}

SoundResult Channel::getCurrentSound(Sound** sound)
{
    WITH_VOICE(voice);
    return Answer<Sound*>(sound, voice.sound);
}

SoundResult Channel::getIndex(int* index)
{
    WITH_VOICE(voice);
    (void)voice;
    return Answer(index, locked.Index());
}

SoundResult Channel::getWaveData(float* wavearray, int numvalues, int channeloffset)
{
    WITH_VOICE(voice);
    if (wavearray == nullptr || numvalues <= 0 || numvalues > WaveHistory::kFrames || channeloffset < 0 ||
        channeloffset > 1)
        return kSoundErrInvalidParam;
    // History is kept from the first question on: the first answer is silence.
    if (voice.history == nullptr)
        voice.history = std::make_unique<WaveHistory>();
    voice.history->Get(wavearray, numvalues, channeloffset);
    return kSoundOK;
}

SoundResult Channel::getSpectrum(float* spectrumarray, int numvalues, int channeloffset, SoundFftWindow windowtype)
{
    WITH_VOICE(voice);
    if (spectrumarray == nullptr || numvalues < 64 || numvalues > 8192 || channeloffset < 0 || channeloffset > 1)
        return kSoundErrInvalidParam;
    if (voice.history == nullptr)
        voice.history = std::make_unique<WaveHistory>();
    // Twice the bins' count of samples: the spectrum is one-sided.
    std::vector<float> samples(static_cast<size_t>(numvalues) * 2);
    // For 1024 bins this asks for 2048 samples. ComputeSpectrum may still refuse the request,
    // which is reported as an invalid parameter as well.
    voice.history->Get(samples.data(), numvalues * 2, channeloffset);
    return ComputeSpectrum(samples.data(), numvalues, windowtype, spectrumarray) ? kSoundOK : kSoundErrInvalidParam;
}
} // namespace SoundLayer

#undef WITH_VOICE
