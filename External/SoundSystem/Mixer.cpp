// The mixer: each block, every playing voice is resampled (linear, at a signed rate) into its
// group, groups run their units in the order added and fold into their parents, the master group
// and the groups outside it reach the output. Placement in 3D is worked out in System::update, on
// the caller's thread, and only read here.

#include "External/SoundSystem/SoundSystemCore.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>

namespace SoundLayer
{
namespace
{
const float kSpeedOfSound = 340.0f;
// A mono voice in the middle reaches each side at -3 dB: as loud in all as at either side.
const float kCentrePanGain = 0.70710678f;
const float kSqrt2 = 1.41421356f;
const float kQuarterPi = 0.78539816f;

// The constant-power pan law. A mono voice at pan p reaches the left at cos(a) and the right at
// sin(a), a = (p + 1) pi / 4: 1 and 0 at the left, -3 dB each in the middle, so its power is the
// same wherever it is panned. A stereo voice (or one folded to stereo) is balanced the same way,
// scaled so the middle leaves both sides untouched: the far side fades out while the near side
// rises by up to 3 dB, and the power of the two sides together stays.
void PanGains(float pan, bool mono, float* left, float* right)
{
    if (pan == 0.0f)
    {
        *left = *right = mono ? kCentrePanGain : 1.0f;
        return;
    }
    float l, r;
    if (pan <= -1.0f)
    {
        l = 1.0f;
        r = 0.0f;
    }
    else if (pan >= 1.0f)
    {
        l = 0.0f;
        r = 1.0f;
    }
    else
    {
        const float angle = (pan + 1.0f) * kQuarterPi;
        l = std::cos(angle);
        r = std::sin(angle);
    }
    const float scale = mono ? 1.0f : kSqrt2;
    *left = l * scale;
    *right = r * scale;
}

SoundVector Subtract(const SoundVector& a, const SoundVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const SoundVector& a, const SoundVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
SoundVector Cross(const SoundVector& a, const SoundVector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Frame `frame` of an encoded voice, decoding ahead as needed; false when the data has no more
// (or is not ready).
bool EncodedFrame(Voice& voice, uint64_t frame, int channels, float* out)
{
    SoundDecoder* decoder = voice.ownDecoder != nullptr ? voice.ownDecoder.get() : voice.sound->stream.get();
    if (decoder == nullptr)
        return false;
    if (frame < voice.windowStart)
        return false;
    while (frame >= voice.windowStart + voice.windowFrames)
    {
        if (voice.decoderEnded)
            return false;
        // Keep the last frame for interpolation; drop the rest that lies behind.
        uint64_t keepFrom = frame > 0 ? frame - 1 : 0;
        if (keepFrom > voice.windowStart && voice.windowFrames != 0)
        {
            uint64_t drop = std::min<uint64_t>(keepFrom - voice.windowStart, voice.windowFrames);
            voice.window.erase(voice.window.begin(), voice.window.begin() + drop * channels);
            voice.windowStart += drop;
            voice.windowFrames -= static_cast<uint32_t>(drop);
        }
        const uint32_t chunk = 1024;
        size_t old = voice.window.size();
        voice.window.resize(old + static_cast<size_t>(chunk) * channels);
        int64_t got = decoder->Read(voice.window.data() + old, chunk);
        if (got <= 0)
        {
            voice.window.resize(old);
            if (got == SoundDecoder::kReadNotReady)
                return false;
            if ((voice.mode & kSoundLoopNormal) != 0 && decoder->Seek(0) && voice.sound->format.lengthKnown &&
                voice.sound->format.lengthFrames != 0)
                continue; // frames go on counting up; the position wraps them
            voice.decoderEnded = true;
            return false;
        }
        voice.window.resize(old + static_cast<size_t>(got) * channels);
        voice.windowFrames += static_cast<uint32_t>(got);
    }
    const float* source = &voice.window[(frame - voice.windowStart) * channels];
    for (int c = 0; c < channels; ++c)
        out[c] = source[c];
    return true;
}

// A stretch of a decoded sample that stays clear of its last frame: no bounds checks per frame.
template <int Channels>
void MixDecodedRun(const float* pcm, double& position, double rate, uint32_t count, float left, float right,
                   float* target)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        size_t whole = static_cast<size_t>(position);
        float fraction = static_cast<float>(position - static_cast<double>(whole));
        const float* a = pcm + whole * Channels;
        const float* b = a + Channels;
        if (Channels == 1)
        {
            float v = a[0] + (b[0] - a[0]) * fraction;
            target[i * 2] += v * left;
            target[i * 2 + 1] += v * right;
        }
        else
        {
            target[i * 2] += (a[0] + (b[0] - a[0]) * fraction) * left;
            target[i * 2 + 1] += (a[1] + (b[1] - a[1]) * fraction) * right;
        }
        position += rate;
    }
}

void MixVoice(SystemImpl& system, Voice& voice, float* target, uint32_t frames, uint64_t blockClock)
{
    SoundImpl& sound = *voice.sound;
    const int channels = sound.format.channels;
    uint32_t first = 0;
    if (voice.startClock > blockClock)
    {
        if (voice.startClock - blockClock >= frames)
            return;
        first = static_cast<uint32_t>(voice.startClock - blockClock);
    }
    uint32_t last = frames;
    if (voice.endClock != 0 && voice.endClock < blockClock + frames)
        last = voice.endClock > blockClock ? static_cast<uint32_t>(voice.endClock - blockClock) : 0;

    float gain = voice.mute ? 0.0f : voice.volume;
    float pan = voice.pan;
    double rate = voice.frequency / kMixRate;
    if ((voice.mode & kSound3D) != 0)
    {
        gain *= voice.gain3D;
        pan = (1.0f - voice.panLevel) * voice.pan + voice.panLevel * voice.pan3D;
        rate *= voice.doppler;
    }
    pan = std::min(std::max(pan, -1.0f), 1.0f);
    float left, right;
    PanGains(pan, channels == 1, &left, &right);
    left *= gain;
    right *= gain;
    // Three channels and more fold to stereo by their speakers before the pan.
    float downmixLeft[kMaxSoundChannels], downmixRight[kMaxSoundChannels];
    if (channels > 2)
        for (int c = 0; c < channels; ++c)
            StereoDownmixGains(sound.format.speakers.speakers[c], &downmixLeft[c], &downmixRight[c]);

    const bool loop = (voice.mode & kSoundLoopNormal) != 0;
    const uint64_t length = sound.format.lengthFrames;
    const bool decoded = sound.kind == SoundImpl::kDecodedSample;
    float frameA[16], frameB[16];
    bool ended = false;
    const bool runs = decoded && voice.history == nullptr && channels <= 2 && rate > 0.0 && length > 1;
    for (uint32_t i = first; i < last; ++i)
    {
        if (runs && voice.position >= 0.0 && voice.position < static_cast<double>(length - 1))
        {
            double safe = (static_cast<double>(length - 1) - voice.position) / rate;
            uint32_t run = static_cast<uint32_t>(std::min<double>(safe, last - i));
            if (run > 0)
            {
                if (channels == 1)
                    MixDecodedRun<1>(sound.pcm.data(), voice.position, rate, run, left, right, target + i * 2);
                else
                    MixDecodedRun<2>(sound.pcm.data(), voice.position, rate, run, left, right, target + i * 2);
                i += run - 1;
                continue;
            }
        }
        double position = voice.position;
        uint64_t whole = static_cast<uint64_t>(position);
        float fraction = static_cast<float>(position - static_cast<double>(whole));
        const float* a;
        const float* b;
        if (decoded)
        {
            if (whole >= length)
            {
                ended = true;
                break;
            }
            uint64_t next = whole + 1 < length ? whole + 1 : (loop ? 0 : whole);
            a = &sound.pcm[whole * channels];
            b = &sound.pcm[next * channels];
        }
        else
        {
            if (!EncodedFrame(voice, whole, channels, frameA))
            {
                ended = voice.decoderEnded;
                break; // not ready: silent for now, same place next block
            }
            if (!EncodedFrame(voice, whole + 1, channels, frameB))
                std::memcpy(frameB, frameA, sizeof(float) * channels);
            a = frameA;
            b = frameB;
        }
        float l, r;
        if (channels == 1)
            l = r = a[0] + (b[0] - a[0]) * fraction;
        else if (channels == 2)
        {
            l = a[0] + (b[0] - a[0]) * fraction;
            r = a[1] + (b[1] - a[1]) * fraction;
        }
        else
        {
            l = r = 0.0f;
            for (int c = 0; c < channels; ++c)
            {
                const float v = a[c] + (b[c] - a[c]) * fraction;
                l += v * downmixLeft[c];
                r += v * downmixRight[c];
            }
        }
        target[i * 2] += l * left;
        target[i * 2 + 1] += r * right;
        if (voice.history != nullptr)
        {
            float out[2] = {l * left, r * right};
            voice.history->Push(out, 1);
        }
        voice.position += rate;
        if (decoded || sound.format.lengthKnown)
        {
            if (voice.position >= static_cast<double>(length))
            {
                if (!loop || length == 0)
                {
                    ended = true;
                    break;
                }
                if (decoded)
                    voice.position = std::fmod(voice.position, static_cast<double>(length));
            }
            else if (voice.position < 0.0)
            {
                if (!loop || !decoded || length == 0)
                {
                    ended = true;
                    break;
                }
                voice.position = std::fmod(voice.position, static_cast<double>(length)) + length;
                if (voice.position >= length)
                    voice.position = 0.0;
            }
        }
        else if (voice.position < 0.0)
        {
            ended = true;
            break;
        }
    }
    if (ended || (voice.endClock != 0 && voice.endClock <= blockClock + frames))
        system.StopVoice(voice);
}

void MixGroup(ChannelGroupImpl& group, float* into, uint32_t frames)
{
    for (ChannelGroupImpl* child : group.children)
    {
        MixGroup(*child, child->buffer.data(), frames);
        for (uint32_t i = 0; i < frames * 2; ++i)
            into[i] += child->buffer[i];
    }
    for (DSPImpl* unit : group.units)
        if (!unit->bypass)
            unit->Process(into, frames);
    if (&group == group.system->ReverbInputGroup())
        group.system->reverb3D->Process(into, frames);
    float volume = group.mute ? 0.0f : group.volume;
    if (volume != 1.0f)
        for (uint32_t i = 0; i < frames * 2; ++i)
            into[i] *= volume;
    if (group.history != nullptr)
        group.history->Push(into, frames);
}
} // namespace

bool ChannelGroupImpl::IsPausedUpTheTree() const
{
    for (const ChannelGroupImpl* g = this; g != nullptr; g = g->parent)
        if (g->paused)
            return true;
    return false;
}

bool ChannelGroupImpl::Contains(const ChannelGroupImpl* group) const
{
    for (const ChannelGroupImpl* g = group; g != nullptr; g = g->parent)
        if (g == this)
            return true;
    return false;
}

void DSPImpl::Process(float* stereo, uint32_t frames)
{
    bool finite = true;
    if (custom)
    {
        std::vector<float> input(stereo, stereo + frames * 2);
        SoundDspState state = {this, description.userdata};
        description.read(&state, input.data(), stereo, frames, 2, 2);
        // The caller's unit keeps its own state; what it gives is held to finite samples.
        finite = !SilenceNonFiniteSamples(stereo, static_cast<size_t>(frames) * 2);
    }
    else if (effect != nullptr)
        finite = effect->Run(stereo, frames, parameters);
    if (!finite && !warnedNonFinite)
    {
        // Once per unit: a unit fed non-finite samples block after block must not flood the log
        // from the mixer's thread.
        warnedNonFinite = true;
        WarningString(custom ? std::string("The DSP unit \"") +
                                   std::string(description.name, strnlen(description.name, sizeof(description.name))) +
                                   "\" gave samples that are not finite numbers; they were silenced"
                             : std::string("A DSP unit's state turned non-finite; the unit was reset to silence"));
    }
}

void SystemImpl::MixFromOutput(float* destination, uint32_t frames)
{
    while (!lock.TryLock())
    {
        if (stopping)
        {
            if (destination != nullptr)
                std::memset(destination, 0, sizeof(float) * 2 * frames);
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    Mix(destination, frames);
    lock.Unlock();
}

void SystemImpl::Mix(float* destination, uint32_t frames)
{
    Mutex::AutoLock guard(lock);
    uint32_t done = 0;
    while (done < frames)
    {
        uint32_t block = std::min(frames - done, kMixBlockFrames);
        for (auto& group : groups)
            if (group->alive)
                group->buffer.assign(static_cast<size_t>(block) * 2, 0.0f);
        for (Voice& voice : voices)
        {
            if (!voice.active || voice.paused || !voice.placed || voice.group == nullptr ||
                voice.group->IsPausedUpTheTree())
                continue;
            MixVoice(*this, voice, voice.group->buffer.data(), block, dspClock);
        }
        mixScratch.assign(static_cast<size_t>(block) * 2, 0.0f);
        for (auto& group : groups)
        {
            // The master group, and the groups outside it, which therefore never hear its volume.
            if (!group->alive || group->parent != nullptr)
                continue;
            MixGroup(*group, group->buffer.data(), block);
            for (uint32_t i = 0; i < block * 2; ++i)
                mixScratch[i] += group->buffer[i];
        }
        if (destination != nullptr)
            std::memcpy(destination + static_cast<size_t>(done) * 2, mixScratch.data(), sizeof(float) * block * 2);
        dspClock += block;
        done += block;
    }
}

void SystemImpl::Place3D(Voice& voice, int index)
{
    SoundVector offset = Subtract(voice.position3D, listenerPosition);
    float distance = std::sqrt(Dot(offset, offset));
    float gain = 1.0f;
    float minimum = voice.minDistance, maximum = voice.maxDistance;
    if ((voice.mode & kSound3DCustomRolloff) != 0 && rolloffCallback != nullptr)
        gain = rolloffCallback(reinterpret_cast<SoundChannelObject*>(HandleOf(index)), distance);
    else if ((voice.mode & kSound3DLinearRolloff) != 0)
    {
        float d = std::min(std::max(distance, minimum), maximum);
        gain = maximum > minimum ? (maximum - d) / (maximum - minimum) : 1.0f;
    }
    else
    {
        float d = std::min(std::max(distance, minimum), maximum);
        float denominator = minimum + rolloffScale * (d - minimum);
        gain = denominator > 0.0f ? minimum / denominator : 1.0f;
    }
    // The callback's answer, whatever it is, ends up a gain.
    if (!(gain >= 0.0f))
        gain = 0.0f;
    voice.gain3D = std::min(gain, 1.0f);

    voice.pan3D = 0.0f;
    voice.doppler = 1.0f;
    if (distance > 1e-6f)
    {
        SoundVector direction = {offset.x / distance, offset.y / distance, offset.z / distance};
        SoundVector right = Cross(listenerUp, listenerForward);
        float rightLength = std::sqrt(Dot(right, right));
        if (rightLength > 1e-6f)
            voice.pan3D = Dot(direction, right) / rightLength * (1.0f - std::min(std::max(voice.spread, 0.0f), 360.0f) / 360.0f);
        float scale = dopplerScale * voice.dopplerLevel;
        float speed = kSpeedOfSound * distanceFactor;
        float away = Dot(voice.velocity3D, direction) * scale;
        float listenerToward = Dot(listenerVelocity, direction) * scale;
        float factor = (speed + listenerToward) / std::max(speed + away, 1e-3f);
        voice.doppler = std::isfinite(factor) ? std::min(std::max(factor, 0.1f), 10.0f) : 1.0f;
    }
    voice.placed = true;
}
} // namespace SoundLayer
