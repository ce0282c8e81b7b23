/*
 * Turns a clip's audio into a sound system sound and hands out paused channels that play it.
 * CreateSound picks the source, LoadSound keeps the sound and takes channel count, bit depth and
 * frequency back from it, and CreateChannel plays it. A movie or download may have nothing to read
 * yet, so a ReadyToPlay call tries LoadSound again until one succeeds. Movie PCM passes through a
 * locked queue from QueuePCMData to ReadQueuedPCM. Transfer reads the serialized fields and sends
 * stored versions up to 2 through TransferLegacy, which leaves WAV or Ogg bytes for the same load
 * path.
 */
#include "Runtime/Audio/AudioClip.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <type_traits>

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(AudioClip)

namespace
{
const int kAudioClipVersion = 3;
// The editor shows these fields without letting them be edited.
const uint32_t kNotEditableMask = 0x10;
// Load state while a streamed clip waits for its data, and once it has a sound.
const int kLoadStateWaiting = 3;
const int kLoadStateLoaded = 0;

// The old format indices 0-5: the sound format, the container type and the channel count each
// stands for. Index 5 is Ogg Vorbis, whose channels come from its first page.
const int32_t kLegacyFormats[] = {kSoundFormatNone,  kSoundFormatPcm8,  kSoundFormatPcm16,
                                  kSoundFormatPcm8,  kSoundFormatPcm16, kSoundFormatPcm16};
// Indexed in step with kLegacyFormats, so a change to one table needs the same change in the other
// and in kLegacyIndexCount.
const int32_t kLegacyTypes[] = {kSoundTypeUnknown, kSoundTypeRaw, kSoundTypeRaw,
                                kSoundTypeRaw,     kSoundTypeRaw, kSoundTypeOggVorbis};
const int kLegacyOggIndex = 5;
const int kLegacyIndexCount = 6;

// Low byte first whatever the host's byte order, as WAV wants: 0x1234 is written as 34 12.
void PutU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

// Types the sound system keeps compressed in memory; every other type streams from memory.
bool KeepsCompressedSample(int32_t type)
{
    // Consulted only for kCompressedInMemory clips without a stream file. The answer also decides
    // whether CreateSound may free the clip's bytes, since a streamed sound goes on reading them.
    switch (type)
    {
    case kSoundTypeAiff:
    case kSoundTypeGcadpcm:
    case kSoundTypeIt:
    case kSoundTypeMod:
    case kSoundTypeMpeg:
    case kSoundTypeS3m:
    case kSoundTypeWav:
    case kSoundTypeXm:
    case kSoundTypeXma:
        return true;
    default:
        return false;
    }
}
} // namespace

AudioClip::AudioClip(ObjectAllocator& allocator, ObjectCreationMode mode)
    : NamedObject(allocator, mode), m_Format(0), m_Type(0), m_3D(true), m_UseHardware(false), m_Stream(0),
      m_Frequency(0), m_Channels(0), m_BitsPerSample(0), m_LoadState(kLoadStateWaiting), m_Sound(nullptr),
      m_MoviePlayback(nullptr), m_Streamed(false)
{
}

AudioClip::~AudioClip()
{
    // The sounds read the download's bytes: they go first.
    ReleaseSounds();
    ReleaseDownload();
    // The movie must not feed a clip that is gone.
    if (m_MoviePlayback != nullptr && m_MoviePlayback->GetAudioClip() == this)
        m_MoviePlayback->SetAudioClip(nullptr);
}

void AudioClip::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // Objects integrated from the loading thread made their sound there.
    if ((mode & 2) == 0)
        LoadSound();
}

void AudioClip::AwakeOnLoadingThread()
{
    LoadSound();
}

SoundMode AudioClip::GetMode() const
{
    // The download is tested first, so the load type and the stream file play no part in a
    // download's mode.
    if (m_Download != nullptr)
        return AudioManager::GetWWWSoundMode(m_3D, static_cast<SoundType>(m_Type));
    SoundMode mode = kSoundLoopNormal | kSoundSoftware | kSoundMpegSearch | kSound3DCustomRolloff;
    mode |= m_3D ? kSound3D : kSound2D;
    // The source is a path here, so kSoundOpenMemory must stay out: with it the path's characters
    // would be taken for audio data.
    if (!m_StreamFile.path.empty())
        return mode | kSoundCreateStream;
    mode |= kSoundOpenMemory;
    // kStreamFromDisc gets no flag of its own: when its bytes were stored inline, the clip is made
    // from memory just like kDecompressOnLoad.
    if (m_Stream == kCompressedInMemory)
        mode |= KeepsCompressedSample(m_Type) ? kSoundCreateCompressedSample : kSoundCreateStream;
    return mode;
}

void AudioClip::FillCreateSoundExInfo(SoundCreateInfo& record) const
{
    // Fields not set below must read as zero, so the whole record is cleared before the size is
    // filled in.
    std::memset(&record, 0, sizeof(record));
    record.cbsize = kSoundCreateInfoSize;
    if (!m_StreamFile.path.empty())
    {
        record.length = m_StreamFile.length;
        record.fileoffset = m_StreamFile.offset;
    }
    else
        record.length = static_cast<unsigned int>(m_AudioData.size());
    record.numchannels = m_Channels;
    record.defaultfrequency = m_Frequency;
    // The stored numbers come from the file, and the sound system's types hold only its own
    // values: a type it does not know leaves the readers to recognise the bytes, a format it does
    // not know is none.
    const bool knownFormat = m_Format >= 0 && m_Format < kSoundFormatMax;
    const bool knownType = m_Type >= 0 && m_Type < kSoundTypeMax;
    record.format = knownFormat ? static_cast<SoundFormat>(m_Format) : kSoundFormatNone;
    record.suggestedsoundtype = knownType ? static_cast<SoundType>(m_Type) : kSoundTypeUnknown;
}

SoundLayer::Sound* AudioClip::CreateSound()
{
    // The sources are tried in a fixed order: movie, download, stream file, own bytes. A null
    // result means there is no sound system, no data yet, or a failed creation, and the caller
    // can't tell which.
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return nullptr;
    if (m_MoviePlayback != nullptr)
    {
        // The movie's headers give the format; before they parse there is nothing to make.
        m_Frequency = m_MoviePlayback->GetAudioFrequency();
        m_Channels = m_MoviePlayback->GetAudioChannelCount();
        if (m_Frequency <= 0 || m_Channels <= 0)
            return nullptr;
        return manager->CreateFMODSoundFromMovie(*this, m_3D);
    }
    if (m_Download != nullptr)
    {
        // The sound reads the download as a file of known size: only a complete one has it.
        if (m_Download->GetProgress() != 1.0f)
            return nullptr;
        return CreateSoundFromSource(*manager);
    }
    if (!m_StreamFile.path.empty())
        return CreateSoundFromSource(*manager);
    if (m_AudioData.empty())
        return nullptr;
    SoundLayer::Sound* sound = CreateSoundFromSource(*manager);
    // Samples hold their own copy; a stream reads from the clip's bytes as it plays.
    if (sound != nullptr && (GetMode() & kSoundCreateStream) == 0)
        std::vector<uint8_t>().swap(m_AudioData);
    return sound;
}

SoundLayer::Sound* AudioClip::CreateSoundFromSource(AudioManager& manager) const
{
    if (m_Download != nullptr)
    {
        const bool knownFormat = m_Format >= 0 && m_Format < kSoundFormatMax;
        return manager.CreateFMODSoundFromWWW(*m_Download, m_3D, static_cast<SoundType>(m_Type),
                                              knownFormat ? static_cast<SoundFormat>(m_Format) : kSoundFormatNone,
                                              m_Frequency, m_Channels);
    }
    SoundCreateInfo record;
    FillCreateSoundExInfo(record);
    // One pointer carries either the bytes or a path, and the mode says which. This test must
    // match the one in GetMode. For memory, the length in the record bounds the read.
    const char* source = m_StreamFile.path.empty() ? reinterpret_cast<const char*>(m_AudioData.data())
                                                   : m_StreamFile.path.c_str();
    return manager.CreateFMODSound(source, GetMode(), &record);
}

bool AudioClip::LoadSound()
{
    // The old sounds go first, even if no new one can be made: after a failure the clip has no
    // sound at all.
    ReleaseSounds();
    m_Sound = CreateSound();
    if (m_Sound == nullptr)
        return false;
    m_LoadState = kLoadStateLoaded;
    // A streamed sound becomes the first instance, with no channel yet, so the first CreateChannel
    // call uses it instead of making another. From then on the instance list owns it and m_Sound
    // only points at it.
    if ((GetMode() & kSoundCreateStream) != 0 && !m_UseHardware)
        m_StreamInstances.push_back({m_Sound, nullptr});
    SoundType type;
    SoundFormat format;
    int channels = 0;
    int bits = 0;
    // What the sound system reports replaces the stored numbers, since a compressed clip's real
    // channel count and bit depth are known only once it is opened. If the query fails, the old
    // values stay.
    if (m_Sound->getFormat(&type, &format, &channels, &bits) == kSoundOK)
    {
        m_Channels = channels;
        m_BitsPerSample = bits;
    }
    float frequency = 0.0f;
    if (m_Sound->getDefaults(&frequency, nullptr, nullptr, nullptr) == kSoundOK)
        m_Frequency = static_cast<int>(frequency);
    return true;
}

void AudioClip::ReloadFromDisk()
{
    // A reload wakes the clip, which makes the sound.
    PersistentManager* persistent = GetPersistentManager();
    // Bytes still in memory need no file access and go straight to LoadSound. That call is also
    // the fallback when there is no persistent manager or the reload fails.
    if (m_AudioData.empty() && persistent != nullptr && persistent->ReloadFromDisk(this))
        return;
    LoadSound();
}

void AudioClip::ReleaseSounds()
{
    // Ownership lies in one place: with instances present, m_Sound is one of them, and releasing
    // it as well would release the same sound twice. Without instances, m_Sound itself is the
    // owner.
    if (m_StreamInstances.empty())
    {
        if (m_Sound != nullptr)
            m_Sound->release();
    }
    else
    {
        for (StreamInstance& instance : m_StreamInstances)
        {
            // The channel is stopped while its sound still exists, then the sound is released.
            if (instance.channel != nullptr)
                instance.channel->stop();
            instance.sound->release();
        }
        m_StreamInstances.clear();
    }
    m_Sound = nullptr;
}

SoundLayer::Channel* AudioClip::CreateChannel()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || m_Sound == nullptr)
        return nullptr;
    SoundLayer::Channel* channel = nullptr;
    // A sound that is no stream can be played many times at once, so one m_Sound serves each call
    // and no instance is recorded.
    if ((GetMode() & kSoundCreateStream) == 0)
    {
        channel = manager->PlayFMODSound(m_Sound, true);
    }
    else
    {
        // A stream has one read position: each simultaneous playback needs a sound of its own.
        bool found = false;
        for (StreamInstance& instance : m_StreamInstances)
        {
            // m_Sound follows the search and ends on the instance chosen, so GetLength and
            // GetSampleCount ask the sound played last. If no instance is free it rests on the
            // last one, and the check further down finds that it is owned by the list.
            m_Sound = instance.sound;
            if (instance.channel == nullptr)
            {
                instance.channel = manager->PlayFMODSound(instance.sound, true);
                channel = instance.channel;
                found = true;
                break;
            }
            bool playing = false;
            bool paused = false;
            instance.channel->isPlaying(&playing);
            if (instance.channel->getPaused(&paused) != kSoundOK)
            {
                // The voice ended: the same handle plays the instance again.
                SoundLayer::Channel* reused = instance.channel;
                if (manager->GetSoundSystem()->playSound(kSoundChannelReuse, instance.sound, true, &reused) == kSoundOK)
                    instance.channel = reused;
                channel = instance.channel;
                found = true;
                break;
            }
            if (!playing && !paused)
            {
                channel = instance.channel;
                found = true;
                break;
            }
        }
        if (!found)
        {
            SoundLayer::Sound* sound = CreateSoundFromSource(*manager);
            if (sound == nullptr)
                return nullptr;
            // Nothing is recorded until the channel exists, so on failure the new sound has no
            // other owner and is released here.
            channel = manager->PlayFMODSound(sound, true);
            if (channel == nullptr)
            {
                sound->release();
                return nullptr;
            }
            // A sound made at load that is no instance (the clip asked for hardware) is never
            // played: the first instance takes its place, and it goes.
            const bool mainIsInstance =
                std::any_of(m_StreamInstances.begin(), m_StreamInstances.end(),
                            [this](const StreamInstance& instance) { return instance.sound == m_Sound; });
            if (!mainIsInstance && m_Sound != nullptr)
                m_Sound->release();
            m_Sound = sound;
            // The list grows to the largest number of playbacks that overlapped: three at once
            // leave three instances, and a later call reuses one that has ended. ReleaseSounds
            // empties it.
            m_StreamInstances.push_back({sound, channel});
        }
    }
    if (channel != nullptr)
        channel->setMode(m_3D ? kSound3D : kSound2D);
    return channel;
}

bool AudioClip::ReadyToPlay()
{
    // A clip that isn't streamed answers true even with no sound, so callers must still expect
    // null from CreateChannel. A streamed one stops trying after its first successful LoadSound.
    if (!m_Streamed || m_LoadState == kLoadStateLoaded)
        return true;
    if (!LoadSound())
    {
        m_LoadState = kLoadStateWaiting;
        return false;
    }
    return true;
}

void AudioClip::SetMoviePlayback(MovieSoundTrack* movie)
{
    if (movie == nullptr)
    {
        // Only the pointer is cleared: the sound, the queue and m_Streamed stay as they are.
        m_MoviePlayback = nullptr;
        return;
    }
    ReleaseDownload();
    m_MoviePlayback = movie;
    m_Streamed = true;
    // The movie may not have parsed its headers yet, so these numbers can still be unusable.
    // CreateSound asks again and makes nothing until both are above zero.
    m_Frequency = movie->GetAudioFrequency();
    m_Channels = movie->GetAudioChannelCount();
    m_Format = kSoundFormatPcm16;
    m_Type = kSoundTypeRaw;
    m_BitsPerSample = 16;
    // No sound is made here. The waiting state makes the next ReadyToPlay call LoadSound, which
    // also releases any sound the clip had before.
    m_LoadState = kLoadStateWaiting;
}

bool AudioClip::InitStream(MovieSoundTrack* movie)
{
    m_MoviePlayback = movie;
    m_Streamed = true;
    // The result is ignored on purpose: without parsed headers the clip simply stays waiting, and
    // ReadyToPlay tries again.
    LoadSound();
    return true;
}

bool AudioClip::InitStream(WWW* download)
{
    if (download == nullptr)
        return false;
    const std::string url = download->GetURL();
    // The query and fragment are no part of the file's name.
    const std::string extension = ToLowerCopy(GetPathExtension(url.substr(0, url.find_first_of("?#"))));
    m_Type = SoundTypeFromExtension(extension.c_str());
    if (m_Type == kSoundTypeUnknown)
    {
        LogMessageFromString(FormatString("Streaming of '%s' on this platform is not supported", extension.c_str()), 0,
                             "Runtime/Audio/AudioClip", 0, kLogModeError, GetInstanceID());
        return false;
    }
    // Retained before the old one is released: if the same download is passed twice, its count
    // never drops to zero in between.
    download->Retain();
    ReleaseDownload();
    m_Download = download;
    m_Streamed = true;
    {
        Mutex::AutoLock lock(m_PCMQueueLock);
        // Room for a full queue is taken up front, so appending in QueuePCMData needs no
        // reallocation while the lock is held.
        m_PCMQueue.reserve(kPCMQueueCapacity);
    }
    // Until the download is complete this makes no sound, and ReadyToPlay repeats the attempt.
    // True therefore means that the download was accepted, not that the clip can play.
    LoadSound();
    return true;
}

void AudioClip::ReleaseDownload()
{
    if (m_Download == nullptr)
        return;
    m_Download->Release();
    m_Download = nullptr;
}

SoundResult AudioClip::ReadMoviePCM(SoundObject* sound, void* data, unsigned int datalen)
{
    // A static function has no clip of its own, so the sound's user data supplies it. A sound
    // without user data is refused before anything is written to the buffer.
    void* userData = nullptr;
    SoundLayer::Sound* self = reinterpret_cast<SoundLayer::Sound*>(sound);
    if (self == nullptr || self->getUserData(&userData) != kSoundOK || userData == nullptr)
        return kSoundErrInvalidParam;
    return static_cast<AudioClip*>(userData)->ReadQueuedPCM(data, datalen);
}

float AudioClip::GetLength() const
{
    if (m_MoviePlayback != nullptr)
        return m_MoviePlayback->GetDuration();
    unsigned int milliseconds = 0;
    if (m_Sound == nullptr || m_Sound->getLength(&milliseconds, kSoundTimeUnitMs) != kSoundOK)
        return 0.0f;
    return static_cast<float>(milliseconds) / 1000.0f;
}

int AudioClip::GetSampleCount() const
{
    if (m_MoviePlayback != nullptr)
    {
        const float duration = m_MoviePlayback->GetDuration();
        // Samples of all channels together: 2 seconds at 44100 Hz in stereo give 44100 * 2 * 2 =
        // 176400. The product is formed in double because float can't hold every whole number
        // above 16777216. A negative duration counts as 0.
        return duration < 0.0f ? 0 : static_cast<int>(m_Frequency * static_cast<double>(duration) * m_Channels);
    }
    unsigned int samples = 0;
    if (m_Sound == nullptr || m_Sound->getLength(&samples, kSoundTimeUnitPcm) != kSoundOK)
        return 0;
    return static_cast<int>(samples);
}

bool AudioClip::SetAudioData(const uint8_t* data, size_t size, bool threeD, bool useHardware, int loadType, int type,
                             int format)
{
    m_3D = threeD;
    m_UseHardware = useHardware;
    m_Stream = loadType;
    m_Type = type;
    m_Format = format;
    m_AudioData.assign(data, data + size);
    // The old span must be forgotten before LoadSound, because a path that is not empty would win
    // over the bytes just copied.
    m_StreamFile = StreamFileRecord();
    return LoadSound();
}

bool AudioClip::QueuePCMData(const uint8_t* data, size_t size)
{
    m_PCMQueueLock.Lock();
    // The limit itself is excluded: with 65000 bytes queued, a block of 535 fits and one of 536 is
    // refused. A refused block changes nothing, so the producer can offer it again later.
    const bool fits = m_PCMQueue.size() + size < kPCMQueueCapacity;
    if (fits)
    {
        m_PCMQueue.insert(m_PCMQueue.end(), data, data + size);
        // More is coming after all (a movie that ended looped instead).
        m_PCMQueueEnding = false;
    }
    m_PCMQueueLock.Unlock();
    return fits;
}

void AudioClip::ClearStreamBuffer()
{
    m_PCMQueueLock.Lock();
    m_PCMQueue.clear();
    m_PCMQueueEnding = false;
    m_PCMQueueStarved = false;
    m_PCMQueueLock.Unlock();
}

void AudioClip::SetPCMQueueEnding()
{
    m_PCMQueueLock.Lock();
    // The flag only matters once fewer bytes are queued than a read asks for; full reads go on as
    // before. A later accepted block or ClearStreamBuffer takes it back.
    m_PCMQueueEnding = true;
    m_PCMQueueLock.Unlock();
}

bool AudioClip::IsPCMQueueStarved()
{
    m_PCMQueueLock.Lock();
    const bool starved = m_PCMQueueStarved;
    m_PCMQueueLock.Unlock();
    return starved;
}

size_t AudioClip::GetQueuedPCMSize()
{
    m_PCMQueueLock.Lock();
    const size_t size = m_PCMQueue.size();
    m_PCMQueueLock.Unlock();
    return size;
}

SoundResult AudioClip::ReadQueuedPCM(void* data, unsigned int datalen)
{
    m_PCMQueueLock.Lock();
    SoundResult result = kSoundErrNotReady;
    // A full read takes exactly datalen bytes. A short queue is left untouched, so the bytes wait
    // for the next pull instead of being played with a gap.
    if (m_PCMQueue.size() >= datalen)
    {
        std::memcpy(data, m_PCMQueue.data(), datalen);
        m_PCMQueue.erase(m_PCMQueue.begin(), m_PCMQueue.begin() + datalen);
        result = kSoundOK;
    }
    else if (m_PCMQueueEnding && !m_PCMQueue.empty())
    {
        // The last read is filled up with zeros, which are silence in 16-bit PCM: 1000 bytes left
        // for a read of 4096 give 1000 bytes of sound and 3096 zeros. The next read finds the
        // queue empty and reports kSoundErrNotReady.
        std::memcpy(data, m_PCMQueue.data(), m_PCMQueue.size());
        std::memset(static_cast<uint8_t*>(data) + m_PCMQueue.size(), 0, datalen - m_PCMQueue.size());
        m_PCMQueue.clear();
        result = kSoundOK;
    }
    // Set anew by each pull, so it describes only the latest one. After the ending queue has run
    // dry, the next pull sets it, and that tells a watcher that playback has reached the end.
    m_PCMQueueStarved = result != kSoundOK;
    m_PCMQueueLock.Unlock();
    return result;
}

std::vector<uint8_t> AudioClip::WrapPCMInWAV(int frequency, int channels, const uint8_t* pcm, size_t size)
{
    std::vector<uint8_t> image;
    image.reserve(44 + size);
    PutTag(image, "RIFF");
    // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes plus the
    // samples.
    PutU32(image, static_cast<uint32_t>(36 + size));
    PutTag(image, "WAVE");
    PutTag(image, "fmt ");
    // The size of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes. The 1 after it
    // marks plain PCM.
    PutU32(image, 16);
    PutU16(image, 1);
    PutU16(image, static_cast<uint16_t>(channels));
    PutU32(image, static_cast<uint32_t>(frequency));
    // Bytes per second, then bytes per frame, with 2 bytes to a sample: 44100 Hz stereo gives
    // 176400 and 4.
    PutU32(image, static_cast<uint32_t>(frequency * channels * 2));
    PutU16(image, static_cast<uint16_t>(channels * 2));
    PutU16(image, 16);
    PutTag(image, "data");
    PutU32(image, static_cast<uint32_t>(size));
    if (size > 0)
        image.insert(image.end(), pcm, pcm + size);
    return image;
}

template<class TransferFunction>
void AudioClip::TransferLegacy(TransferFunction& transfer)
{
    int32_t index = 0;
    int32_t frequency = 0;
    uint32_t declaredSize = 0;
    bool decompressOnLoad = false;
    transfer.Transfer(index, "m_Format");
    transfer.Transfer(frequency, "m_Freq");
    // Both names are read into one variable, so the frequency ends up in the same place whichever
    // of them the stored data uses.
    transfer.Transfer(frequency, "m_Frequency");
    transfer.TransferWithTypeString(declaredSize, "m_Size", "unsigned int");
    transfer.Transfer(decompressOnLoad, "m_DecompressOnLoad");
    int32_t storedBytes = 0;
    transfer.TransferTypeless(storedBytes, "audio data");
    // The declared size never reaches past the stored block.
    const size_t byteCount = std::min<size_t>(declaredSize, storedBytes > 0 ? static_cast<size_t>(storedBytes) : 0);
    std::vector<uint8_t> data(byteCount);
    transfer.TransferTypelessData(static_cast<int32_t>(byteCount), data.data());

    // Cleared before the index check, so an unknown format leaves no earlier bytes behind to be
    // played under the wrong description.
    m_AudioData.clear();
    if (index < 0 || index >= kLegacyIndexCount)
    {
        ErrorStringObject(FormatString("AudioClip '%s' has an unknown legacy sound format %d", GetName(), index),
                          GetInstanceID());
        m_Format = m_Type = 0;
        return;
    }
    m_Format = kLegacyFormats[index];
    m_Type = kLegacyTypes[index];
    m_Frequency = frequency;
    m_Stream = decompressOnLoad ? kDecompressOnLoad : kCompressedInMemory;
    // The Ogg index shares kSoundFormatPcm16 with the raw 16-bit ones, so the type must be tested
    // too: swapping byte pairs would destroy a compressed stream. 8-bit samples have no byte
    // order.
    if (transfer.ConvertEndianess() && m_Type != kSoundTypeOggVorbis && m_Format == kSoundFormatPcm16)
        SwapEndianArray(data.data(), 2, data.size() / 2);

    if (index == kLegacyOggIndex)
    {
        const int probed = ProbeOggVorbisChannels(data.data(), data.size());
        // A failed probe (-1) and a stored count of 0 both fall back to stereo, which also makes
        // the clip 2D.
        m_Channels = probed > 0 ? probed : 2;
        m_3D = m_Channels == 1;
        m_AudioData.swap(data);
        return;
    }
    // Indices 1 and 2 are mono, the rest that get here stereo. The old data has no 3D flag that is
    // read here, so mono clips become 3D and stereo ones 2D.
    m_Channels = index == 1 || index == 2 ? 1 : 2;
    m_3D = m_Channels == 1;
    if (m_Format == kSoundFormatPcm8)
    {
        // The WAV header says 16 bits: 8-bit samples (signed, as the sound system's 8-bit format
        // stores them) are widened so the header tells the truth.
        std::vector<uint8_t> widened(data.size() * 2);
        // Multiplying by 256 keeps sign and relative loudness: 0x40 is 64, becomes 16384 (0x4000)
        // and is stored as 00 40; 0x80 is -128, becomes -32768 and is stored as 00 80.
        for (size_t i = 0; i < data.size(); ++i)
        {
            const int16_t sample = static_cast<int16_t>(static_cast<int8_t>(data[i]) * 256);
            widened[2 * i] = static_cast<uint8_t>(sample);
            widened[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8);
        }
        data.swap(widened);
    }
    // This runs after the swap and the widening, because the header records the final byte count
    // and promises little-endian 16-bit samples.
    m_AudioData = WrapPCMInWAV(m_Frequency, m_Channels, data.data(), data.size());
    // The fields now describe the WAV image and no longer the raw samples, so creation reads the
    // header.
    m_Format = kSoundFormatPcm16;
    m_Type = kSoundTypeWav;
}

template<class TransferFunction>
void AudioClip::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(kAudioClipVersion);
    // An object can be read more than once. Without this reset, a span from an earlier read would
    // outlive a read that finds its bytes inline, and CreateSound would prefer the old path.
    if constexpr (TransferFunction::IsReading())
        m_StreamFile = StreamFileRecord();
    // The compile-time test keeps TransferLegacy from being instantiated for the other transfer
    // types, which then need not offer the calls it makes.
    if constexpr (std::is_same<TransferFunction, SafeBinaryRead>::value)
    {
        if (transfer.IsStoredVersionAtMost(2))
        {
            TransferLegacy(transfer);
            return;
        }
    }
    transfer.Transfer(m_Format, "m_Format", kNotEditableMask);
    transfer.Transfer(m_Type, "m_Type", kNotEditableMask);
    transfer.Transfer(m_3D, "m_3D", kNotEditableMask);
    transfer.Transfer(m_UseHardware, "m_UseHardware", kNotEditableMask);
    // The flags before this are single bytes, so the stream is padded before the next integer.
    // Reader and writer must align at the same points, or each later field shifts.
    transfer.AlignStream();
    transfer.TransferWithTypeString(m_Stream, "m_Stream", "int", kNotEditableMask);
    // m_Stream must already have been read, since the call decides by it. Exactly one of the two
    // forms is transferred: the span or the inline bytes.
    if (!TransferStreamFileRecord(transfer))
        transfer.Transfer(m_AudioData, "m_AudioData");
    transfer.AlignStream();
}

template<class TransferFunction>
bool AudioClip::TransferStreamFileRecord(TransferFunction& transfer)
{
    // Only the direct readers are handed the file's resource images; writers always write inline.
    if constexpr (std::is_same<TransferFunction, BinaryReadTransfer>::value ||
                  std::is_same<TransferFunction, SwappedBinaryReadTransfer>::value)
    {
        if (m_Stream != kStreamFromDisc)
            return false;
        CacheWrapReader& cache = transfer.GetCache();
        cache.SetActiveResourceImage(kStreamingResourceImage);
        StreamFileRecord record;
        record.path = cache.GetStreamingInfo(0, 0).path;
        // The active image is cleared before the path is tested, so both ways out leave the cache
        // without one.
        cache.ClearActiveResourceImage();
        // No field has been transferred up to here, so on false the caller can still read the
        // inline bytes from the same position.
        if (record.path.empty())
            return false;
        // Length comes before offset in the stored data, the reverse of their order in
        // StreamFileRecord.
        transfer.TransferBasicData(record.length);
        transfer.TransferBasicData(record.offset);
        // The sound reads the span itself as it plays; the clip keeps none of the bytes.
        std::vector<uint8_t>().swap(m_AudioData);
        m_StreamFile = record;
        return true;
    }
    else
    {
        return false;
    }
}

QUARN_IMPLEMENT_TRANSFER(AudioClip)

SoundType SoundTypeFromExtension(const char* extension)
{
    // A null extension is treated as empty and gives kSoundTypeUnknown. The name is compared
    // without a dot, so "OGG" matches and ".ogg" doesn't.
    std::string lowered = extension != nullptr ? extension : "";
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered == "ogg")
        return kSoundTypeOggVorbis;
    if (lowered == "wav")
        return kSoundTypeWav;
    if (lowered == "it")
        return kSoundTypeIt;
    if (lowered == "xm")
        return kSoundTypeXm;
    if (lowered == "s3m")
        return kSoundTypeS3m;
    if (lowered == "mod")
        return kSoundTypeMod;
    return kSoundTypeUnknown;
}

void SwapEndianArray(void* data, int elementSize, size_t count)
{
    uint8_t* bytes = static_cast<uint8_t*>(data);
    if (elementSize != 2 && elementSize != 4)
        return;
    // The count is in elements, not bytes: with size 2, the bytes 01 02 03 04 become 02 01 04 03,
    // and with size 4 they become 04 03 02 01. An odd byte left over by the caller's division
    // isn't touched.
    for (size_t i = 0; i < count; ++i)
        std::reverse(bytes + i * elementSize, bytes + (i + 1) * elementSize);
}

int ProbeOggVorbisChannels(const uint8_t* data, size_t size)
{
    // The highest index read is 39, so at least 40 bytes are needed. The length test comes before
    // the reads it protects.
    if (data == nullptr || size <= 39 || std::memcmp(data, "OggS", 4) != 0 || data[4] != 0)
        return -1;
    // The first page of a stream: "beginning of stream" set, "continued" and "end" clear.
    if ((data[5] & 2) == 0 || (data[5] & (1 | 4)) != 0)
        return -1;
    // The page header takes 27 bytes and a segment table with one entry takes 1, so the first
    // packet begins at byte 28. Its type byte and "vorbis" fill 28 to 34, a 4-byte version
    // follows, and the channel count is byte 39.
    if (data[28] != 1 || std::memcmp(data + 29, "vorbis", 6) != 0)
        return -1;
    return data[39];
}
