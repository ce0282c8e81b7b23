/*
 * Creates sounds and answers calls on their handles. createSound fills a SoundImpl from the mode
 * flags and the optional record, opens a byte source and a decoder for it (or wraps the caller's
 * PCM callback), then keeps the decoder as a stream, keeps the encoded bytes for later, or decodes
 * everything into float memory. The system owns the finished object through its sounds list, and
 * release erases it from there. Creation, release and the property calls take the system's lock,
 * so they do not overlap one another.
 */
#include "External/SoundSystem/SoundSystemCore.h"

#include <algorithm>
#include <cstring>

namespace SoundLayer
{
namespace
{
SoundImpl* Impl(Sound* sound) { return static_cast<SoundImpl*>(sound); }

// A decoded sample is held as floats; past this many the data is refused rather than swapped in.
const size_t kMaxDecodedSamples = size_t(1) << 26;

// PCM that the caller's read callback produces (movie sound tracks).
class UserPCMDecoder : public SoundDecoder
{
public:
    // The format is the record's, already checked to be a PCM format.
    UserPCMDecoder(SoundImpl* sound, const SoundCreateInfo& exinfo, SoundFormat format) : m_Sound(sound)
    {
        m_Read = exinfo.pcmreadcallback;
        m_Format.type = kSoundTypeUser;
        m_Format.format = format;
        m_Format.channels = exinfo.numchannels;
        m_Format.speakers = DefaultSpeakerLayout(exinfo.numchannels);
        m_Format.frequency = exinfo.defaultfrequency;
        m_Format.bits = BytesPerPCMSample(format) * 8;
        m_FrameBytes = static_cast<uint32_t>(BytesPerPCMSample(format) * exinfo.numchannels);
        // A length of 0xFFFFFFFF leaves the length unknown, and reads then go on for as long as
        // the callback succeeds. Any other byte length becomes whole frames with a partial one
        // dropped: 1003 bytes of 16-bit stereo, 4 bytes a frame, give 250 frames.
        if (exinfo.length != 0xFFFFFFFFu)
        {
            m_Format.lengthFrames = exinfo.length / m_FrameBytes;
            m_Format.lengthKnown = true;
        }
        // The record's buffer size, in frames, caps each request made to the callback: 400 when it
        // is zero, 16384 at the most.
        uint32_t buffer = exinfo.decodebuffersize != 0 ? exinfo.decodebuffersize : 400;
        m_ChunkFrames = std::min<uint32_t>(buffer, 16384);
    }

    // Asks the callback for one chunk at most, so a short count does not mean the end; only 0
    // does. With a known length the count shrinks to the frames left, and at the end 0 is returned
    // without calling the callback.
    int64_t ReadFrames(float* destination, uint32_t frameCount) override
    {
        if (m_Format.lengthKnown)
        {
            uint64_t left = m_Format.lengthFrames - m_Frame;
            frameCount = static_cast<uint32_t>(std::min<uint64_t>(left, frameCount));
        }
        frameCount = std::min(frameCount, m_ChunkFrames);
        if (frameCount == 0)
            return 0;
        // The callback has no way to report a short fill, so kSoundOK is taken to mean that the
        // whole buffer was written.
        m_Scratch.resize(static_cast<size_t>(frameCount) * m_FrameBytes);
        SoundResult result = m_Read(reinterpret_cast<SoundObject*>(static_cast<Sound*>(m_Sound)), m_Scratch.data(),
                                    static_cast<unsigned int>(m_Scratch.size()));
        // Neither failure moves m_Frame, so after a not-ready answer the same frames can be asked
        // for again.
        if (result == kSoundErrNotReady)
            return kReadNotReady;
        if (result != kSoundOK)
            return kReadError;
        ConvertPCMToFloat(m_Scratch.data(), m_Format.format, false, destination, frameCount * m_Format.channels);
        m_Frame += frameCount;
        return frameCount;
    }

    bool Seek(uint64_t frame) override
    {
        m_Frame = frame;
        return true;
    }

private:
    // Not owned: for a stream, this decoder is itself held by the sound it points to. It serves as
    // the handle passed to the callback.
    SoundImpl* m_Sound;
    SoundPcmReadCallback m_Read;
    uint32_t m_FrameBytes;
    uint32_t m_ChunkFrames;
    uint64_t m_Frame = 0;
    std::vector<uint8_t> m_Scratch;
};

// The types whose bytes may stay encoded in memory. Others, such as WAV, are decoded to floats
// even when a compressed sample was asked for.
bool IsEncodedType(SoundType type)
{
    return type == kSoundTypeOggVorbis || type == kSoundTypeMpeg || type == kSoundTypeIt ||
           type == kSoundTypeXm || type == kSoundTypeS3m || type == kSoundTypeMod;
}

// Reads the decoder to its end into sound.pcm, then replaces the declared length with the count
// that really decoded. Not-ready data, a decoding error or a sound without a single frame fails
// the load; createSound then discards the object along with the partial samples.
SoundResult DecodeEverything(SoundImpl& sound, SoundDecoder& decoder)
{
    const int channels = sound.format.channels;
    // For stereo the reserve is made up to (67108864 - 8192) / 2 = 33550336 frames. It includes
    // one chunk beyond the length because the last pass grows the buffer by a full chunk before it
    // learns that nothing is left; without that room the pass would reallocate everything.
    const uint32_t chunk = 4096;
    // One allocation when the data itself vouches for the length; otherwise the buffer grows only
    // as frames really decode.
    if (sound.format.lengthBackedByData &&
        sound.format.lengthFrames <= (kMaxDecodedSamples - static_cast<size_t>(chunk) * channels) / channels)
        sound.pcm.reserve(static_cast<size_t>(sound.format.lengthFrames + chunk) * channels);
    for (;;)
    {
        // Checked before growing and counting a full chunk, so pcm never passes 67108864 samples,
        // which is 256 MiB of floats.
        size_t old = sound.pcm.size();
        if (old + static_cast<size_t>(chunk) * channels > kMaxDecodedSamples)
            return kSoundErrMemory;
        // Grown first so that the decoder writes straight into the tail, then cut back to the
        // frames it gave.
        sound.pcm.resize(old + static_cast<size_t>(chunk) * channels);
        int64_t got = decoder.Read(sound.pcm.data() + old, chunk);
        if (got <= 0)
        {
            sound.pcm.resize(old);
            if (got == 0)
                break;
            return got == SoundDecoder::kReadNotReady ? kSoundErrNotReady : kSoundErrFileBad;
        }
        sound.pcm.resize(old + static_cast<size_t>(got) * channels);
    }
    sound.pcm.shrink_to_fit();
    sound.format.lengthFrames = sound.pcm.size() / channels;
    sound.format.lengthKnown = true;
    return sound.format.lengthFrames != 0 ? kSoundOK : kSoundErrFileBad;
}
} // namespace

SoundResult System::createStream(const char* nameOrData, SoundMode mode, SoundCreateInfo* exinfo, Sound** sound)
{
    return createSound(nameOrData, mode | kSoundCreateStream, exinfo, sound);
}

// The new object stays in a unique_ptr until it joins the system's list, so an early return
// destroys it and leaves the caller's pointer null.
SoundResult System::createSound(const char* nameOrData, SoundMode mode, SoundCreateInfo* exinfo, Sound** sound)
{
    SystemImpl* self = static_cast<SystemImpl*>(this);
    if (sound == nullptr)
        return kSoundErrInvalidParam;
    *sound = nullptr;
    // A record whose size field matches neither accepted size is refused before its other fields
    // are read.
    if (exinfo != nullptr && exinfo->cbsize != kSoundCreateInfoSize &&
        exinfo->cbsize != static_cast<int>(sizeof(SoundCreateInfo)))
        return kSoundErrInvalidParam;
    // Held through opening and decoding: the caller's file and PCM callbacks run under this lock,
    // and a long decode keeps other sound calls waiting.
    Mutex::AutoLock guard(self->lock);
    if (!self->initialised)
        return kSoundErrUninitialized;

    std::unique_ptr<SoundImpl> created(new SoundImpl());
    created->system = self;
    // Missing dimension and loop bits get their defaults here, so the stored mode has at least one
    // bit of each group.
    if ((mode & (kSound2D | kSound3D)) == 0)
        mode |= kSound2D;
    if ((mode & (kSoundLoopOff | kSoundLoopNormal | kSoundLoopBidi)) == 0)
        mode |= kSoundLoopOff;
    created->mode = mode;
    if (exinfo != nullptr)
    {
        created->userData = exinfo->userdata;
        // The caller's record may carry any number in its type and format (stored data reaches
        // it): read as integers, and unknown unless they are codes of ours.
        created->request.suggestedType = SoundTypeFromCode(ReadEnumerationCode(exinfo->suggestedsoundtype));
        created->request.channels = exinfo->numchannels;
        created->request.frequency = exinfo->defaultfrequency;
        created->request.format = SoundFormatFromCode(ReadEnumerationCode(exinfo->format));
    }
    created->request.openRaw = (mode & kSoundOpenRaw) != 0;

    SoundResult result = kSoundOK;
    std::unique_ptr<SoundDecoder> decoder;
    bool streamed = (mode & kSoundCreateStream) != 0;
    if ((mode & kSoundOpenUser) != 0)
    {
        // These checks must come before the decoder is built, because its constructor divides by
        // channels times bytes per sample.
        if (exinfo == nullptr || exinfo->pcmreadcallback == nullptr || exinfo->numchannels <= 0 ||
            exinfo->numchannels > kMaxSoundChannels || exinfo->defaultfrequency <= 0 ||
            BytesPerPCMSample(created->request.format) == 0)
            return kSoundErrInvalidParam;
        decoder = std::make_unique<UserPCMDecoder>(created.get(), *exinfo, created->request.format);
    }
    else
    {
        if (nameOrData == nullptr)
            return kSoundErrInvalidParam;
        std::unique_ptr<SoundByteSource> source;
        if ((mode & kSoundOpenMemory) != 0)
        {
            if (exinfo == nullptr || exinfo->length == 0)
                return kSoundErrInvalidParam;
            const uint8_t* data = reinterpret_cast<const uint8_t*>(nameOrData);
            // The caller's buffer is copied, so it need not outlive this call. The copy is shared
            // by the byte source and the sound, which lets a compressed sample keep its bytes
            // after this decoder is gone.
            created->bytes = std::make_shared<const std::vector<uint8_t>>(data, data + exinfo->length);
            source = std::make_unique<MemorySoundByteSource>(created->bytes);
        }
        else if (exinfo != nullptr && exinfo->useropen != nullptr)
            source = CallbackSoundByteSource::Open(nameOrData, *exinfo, &result);
        else
            source = FileSoundByteSource::Open(nameOrData, exinfo != nullptr ? exinfo->fileoffset : 0,
                                               exinfo != nullptr ? exinfo->length : 0, &result);
        if (source == nullptr)
            return result;
        decoder = OpenSoundDecoder(std::move(source), created->request, &result);
        if (decoder == nullptr)
            return result;
    }
    created->format = decoder->GetFormat();
    // The type that was really found replaces the suggestion, so any later opening with this
    // request tries the right reader first.
    created->request.suggestedType = created->format.type;
    created->defaultFrequency = static_cast<float>(created->format.frequency);
    if (streamed)
    {
        // Only a stream keeps the decoder; for the other two kinds it is destroyed on return.
        created->kind = SoundImpl::kStream;
        created->stream = std::move(decoder);
    }
    else if ((mode & kSoundCreateCompressedSample) != 0 && created->bytes != nullptr &&
             IsEncodedType(created->format.type))
    {
        // The encoded bytes stay; each channel decodes them as it plays.
        created->kind = SoundImpl::kCompressedSample;
    }
    else
    {
        // Also reached when a compressed sample was asked for but the bytes came from a file or
        // callbacks, or the type is not an encoded one.
        created->kind = SoundImpl::kDecodedSample;
        result = DecodeEverything(*created, *decoder);
        if (result != kSoundOK)
            return result;
        // The floats now stand for the sound. With the bytes gone, getLength works out raw bytes
        // from the frame count.
        created->bytes.reset();
    }
    *sound = created.get();
    // The list takes ownership, but the object itself does not move, so the pointer just given out
    // stays valid as the list grows.
    self->sounds.push_back(std::move(created));
    return kSoundOK;
}

SoundResult Sound::release()
{
    SoundImpl* self = Impl(this);
    // Kept in a local, and the lock is the system's own, so it can still be released after the
    // erase below has destroyed self.
    SystemImpl* system = self->system;
    Mutex::AutoLock guard(system->lock);
    // Active voices refer to the sound by pointer, so they must stop before it is destroyed.
    for (Voice& voice : system->voices)
        if (voice.active && voice.sound == self)
            system->StopVoice(voice);
    auto found = std::find_if(system->sounds.begin(), system->sounds.end(),
                              [self](const std::unique_ptr<SoundImpl>& s) { return s.get() == self; });
    if (found == system->sounds.end())
        return kSoundErrInvalidHandle;
    system->sounds.erase(found);
    return kSoundOK;
}

// Common opening of the locked property methods. It declares self and guard in the method's own
// scope, so the lock lasts until the method returns, and it can itself return; use it as a full
// statement at the top of a method, never as the body of an if.
#define WITH_SOUND()                                   \
    SoundImpl* self = Impl(this);                      \
    Mutex::AutoLock guard(self->system->lock);         \
    if (!self->alive)                                  \
        return kSoundErrUninitialized

// Changes only the loop and 2D/3D groups. A group is replaced as a whole when mode names a bit of
// it and kept otherwise: kSoundLoopNormal alone makes a 3D sound loop and leaves it 3D. Other bits
// are ignored, still with kSoundOK.
SoundResult Sound::setMode(SoundMode mode)
{
    WITH_SOUND();
    const SoundMode loopBits = kSoundLoopOff | kSoundLoopNormal | kSoundLoopBidi;
    if ((mode & loopBits) != 0)
        self->mode = (self->mode & ~loopBits) | (mode & loopBits);
    // When both bits are given, 3D wins, so exactly one of them is set afterwards.
    if ((mode & (kSound2D | kSound3D)) != 0)
        self->mode = (self->mode & ~(kSound2D | kSound3D)) | (mode & kSound3D ? kSound3D : kSound2D);
    return kSoundOK;
}

SoundResult Sound::getMode(SoundMode* mode)
{
    WITH_SOUND();
    if (mode == nullptr)
        return kSoundErrInvalidParam;
    *mode = self->mode;
    return kSoundOK;
}

// Describes the source data, not the storage: a 16-bit file held as floats still reports 16 bits.
// Null outputs are skipped.
SoundResult Sound::getFormat(SoundType* type, SoundFormat* format, int* channels, int* bits)
{
    WITH_SOUND();
    if (type != nullptr)
        *type = self->format.type;
    if (format != nullptr)
        *format = self->format.format;
    if (channels != nullptr)
        *channels = self->format.channels;
    if (bits != nullptr)
        *bits = self->format.bits;
    return kSoundOK;
}

SoundResult Sound::getDefaults(float* frequency, float* volume, float* pan, int* priority)
{
    WITH_SOUND();
    if (frequency != nullptr)
        *frequency = self->defaultFrequency;
    if (volume != nullptr)
        *volume = self->defaultVolume;
    if (pan != nullptr)
        *pan = self->defaultPan;
    if (priority != nullptr)
        *priority = self->defaultPriority;
    return kSoundOK;
}

SoundResult Sound::setDefaults(float frequency, float volume, float pan, int priority)
{
    WITH_SOUND();
    // The ranges are written as negated tests so that not-a-number fails them too. Nothing is
    // stored unless all four values pass.
    if (!(frequency > 0.0f) || !(volume >= 0.0f && volume <= 1.0f) || !(pan >= -1.0f && pan <= 1.0f) || priority < 0 ||
        priority > 256)
        return kSoundErrInvalidParam;
    self->defaultFrequency = frequency;
    self->defaultVolume = volume;
    self->defaultPan = pan;
    self->defaultPriority = priority;
    return kSoundOK;
}

SoundResult Sound::getLength(unsigned int* length, SoundTimeUnit lengthtype)
{
    WITH_SOUND();
    if (length == nullptr)
        return kSoundErrInvalidParam;
    // An unknown length is reported as 0xFFFFFFFF with kSoundOK, whatever the unit, even one
    // refused below.
    if (!self->format.lengthKnown)
    {
        *length = 0xFFFFFFFFu;
        return kSoundOK;
    }
    // Worked out in 64 bits and capped at the end, so a huge value saturates instead of wrapping.
    // 88200 stereo frames at 44100 Hz are 2000 ms and 88200 * 2 * 2 = 352800 PCM bytes, which are
    // counted at 2 bytes a sample whatever the format.
    uint64_t frames = self->format.lengthFrames;
    uint64_t value;
    if (lengthtype == kSoundTimeUnitPcm)
        value = frames;
    else if (lengthtype == kSoundTimeUnitMs)
        value = frames * 1000 / static_cast<uint64_t>(self->format.frequency);
    else if (lengthtype == kSoundTimeUnitPcmBytes)
        value = frames * self->format.channels * 2;
    else if (lengthtype == kSoundTimeUnitRawBytes)
        value = self->bytes != nullptr ? self->bytes->size() : frames * self->format.channels * (self->format.bits / 8);
    else
        return kSoundErrInvalidParam;
    *length = static_cast<unsigned int>(std::min<uint64_t>(value, 0xFFFFFFFFu));
    return kSoundOK;
}

SoundResult Sound::setUserData(void* userdata)
{
    WITH_SOUND();
    self->userData = userdata;
    return kSoundOK;
}

SoundResult Sound::getUserData(void** userdata)
{
    WITH_SOUND();
    if (userdata == nullptr)
        return kSoundErrInvalidParam;
    *userdata = self->userData;
    return kSoundOK;
}

// Takes no lock and does not test alive, so it also answers for a sound that the other getters
// refuse.
SoundResult Sound::getSystemObject(System** system)
{
    if (system == nullptr)
        return kSoundErrInvalidParam;
    *system = Impl(this)->system;
    return kSoundOK;
}
} // namespace SoundLayer

#undef WITH_SOUND
