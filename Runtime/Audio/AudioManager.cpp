/*
 * Owns the FMOD system and its channel groups, and steps the listeners, sources and reverb zones
 * that register with it. AwakeAfterLoad brings the system up through InitFMOD and applies the
 * loaded settings. Update starts the scheduled sources, updates the registered components and then
 * the system itself, while FixedUpdate serves components that follow physics steps. Sources move
 * between the playing, paused and scheduled lists through nodes they carry themselves. A speaker
 * mode change closes the system and builds it again, which is why CloseFMOD takes back the units
 * and sounds made from it.
 */
#include "Runtime/Audio/AudioManager.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(AudioManager)

namespace
{
const int kMaxChannels = 100;
const unsigned int kStreamBufferSize = 64000;

// kSoundOutputTypeAutoDetect means no override; InitFMOD then picks the output by whether a driver
// exists.
SoundOutputType s_OutputOverride = kSoundOutputTypeAutoDetect;
std::string s_ManualOutputFile;

// Valid only for a real element of a list of T: the cast is unchecked, so the list head must not
// be passed.
template<class T>
T* OwnerOf(IntrusiveListNode* node)
{
    return static_cast<IntrusiveListElement<T>*>(node)->GetOwner();
}

// Walks a list whose visited element may leave it (or move to another list) during its visit.
template<class T, class Visit>
void ForEachIn(IntrusiveList& list, Visit visit)
{
    IntrusiveListNode* node = list.GetFirst();
    while (node != nullptr && node != &list.GetHead())
    {
        // The successor is read before the visit, because moving the element to another list
        // rewrites its links.
        IntrusiveListNode* next = node->GetNext();
        visit(*OwnerOf<T>(node));
        node = next;
    }
}

SoundResult F_SystemCallback(SoundSystemObject* system, SoundSystemCallbackType type, void*, void*)
{
    if (type != kSoundSystemCallbackTypeDeviceListChanged || system == nullptr)
        return kSoundOK;
    SoundLayer::System* soundSystem = reinterpret_cast<SoundLayer::System*>(system);
    int drivers = 0;
    SoundResult result = soundSystem->getNumDrivers(&drivers);
    if (result != kSoundOK || drivers == 0)
        return result;
    result = soundSystem->setDriver(0);
    if (result != kSoundOK)
        // Named after the callbacks' own unit, as the manager's other device messages are not.
        LogMessageFromString(FormatString("FMOD failed to initialize default device...(%s)", SoundErrorString(result)), 0,
                             "Runtime/Audio/AudioManager.Callbacks", __LINE__, kLogModeError);
    return result;
}
} // namespace

AudioManager* GetAudioManagerPtr()
{
    return static_cast<AudioManager*>(GetGameManager(kAudioManagerSlot));
}

AudioManager& GetAudioManager()
{
    // For callers that know the manager exists: GetAudioManagerPtr can return null, and this does
    // not check.
    return *GetAudioManagerPtr();
}

void AudioManager::SetOutputOverride(SoundOutputType output, const char* manualOutputFile)
{
    // InitFMOD reads both values, so a call after start-up takes effect only when the system is
    // built again.
    s_OutputOverride = output;
    s_ManualOutputFile = manualOutputFile != nullptr ? manualOutputFile : "";
}

AudioManager::AudioManager(ObjectAllocator& allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode), m_Volume(1.0f), m_SpeedOfSound(347.0f), m_DopplerFactor(1.0f),
      m_DefaultSpeakerMode(kSoundSpeakerModeStereo), m_RolloffScale(1.0f), m_DSPBufferSize(0),
      m_CurrentListenerVolume(1.0f), m_PauseState(0), m_ActiveSpeakerMode(kSoundSpeakerModeStereo), m_DriverCaps(0),
      m_ControlPanelSpeakerMode(kSoundSpeakerModeStereo), m_LastErrorCode(kSoundOK), m_SoundSystem(nullptr),
      m_MasterChannelGroup(nullptr), m_ChannelGroupFX(nullptr), m_ChannelGroupNoFX(nullptr),
      m_ChannelGroupIgnoreVolume(nullptr)
{
}

AudioManager::~AudioManager()
{
    // Closing first lets components give up their units and sounds while the system object still
    // exists; release then deletes it.
    CloseFMOD();
    if (m_SoundSystem != nullptr)
        m_SoundSystem->release();
    m_SoundSystem = nullptr;
    m_Sources.Clear();
    m_PausedSources.Clear();
    m_Listeners.Clear();
    m_ReverbZones.Clear();
    m_ScheduledSources.Clear();
}

void AudioManager::ReportError(const char* message, SoundResult result)
{
    m_LastErrorCode = result;
    m_LastErrorText = SoundErrorString(result);
    // The error text is appended directly, so each message has to end with its own separator.
    ErrorString(std::string(message) + m_LastErrorText);
}

bool AudioManager::InitFMOD()
{
    SoundLayer::Debug_SetLevel(0);
    SoundResult result = kSoundOK;
    // A system that was only closed is reused, so ReloadFMODSounds runs the steps below on the
    // same object.
    if (m_SoundSystem == nullptr)
    {
        result = SoundLayer::System_Create(&m_SoundSystem);
        if (result != kSoundOK)
        {
            m_SoundSystem = nullptr;
            ReportError("FMOD failed to initialize ... ", result);
            return false;
        }
    }

    if (s_OutputOverride != kSoundOutputTypeAutoDetect)
    {
        if (!s_ManualOutputFile.empty())
            m_SoundSystem->setManualOutputFile(s_ManualOutputFile.c_str());
        result = m_SoundSystem->setOutput(s_OutputOverride);
        if (result != kSoundOK)
        {
            ReportError("FMOD failed to initialize ... ", result);
            return false;
        }
    }
    else
    {
        int drivers = 0;
        m_SoundSystem->getNumDrivers(&drivers);
        // A machine without a sound device gets silent output, so that sounds can still be created
        // and played.
        if (drivers == 0)
        {
            result = m_SoundSystem->setOutput(kSoundOutputTypeNoSound);
            if (result != kSoundOK)
            {
                ReportError("FMOD failed to initialize nosound device... ", result);
                return false;
            }
        }
    }

    int driver = 0;
    m_SoundSystem->getDriver(&driver);
    SoundCaps caps = 0;
    SoundSpeakerMode controlPanelMode = kSoundSpeakerModeStereo;
    result = m_SoundSystem->getDriverCaps(driver, &caps, nullptr, &controlPanelMode);
    if (result != kSoundOK)
    {
        ReportError("FMOD failed to get driver capabilities ... ", result);
        return false;
    }
    m_DriverCaps = static_cast<int>(caps);
    m_ControlPanelSpeakerMode = controlPanelMode;
    int speakerMode = m_DefaultSpeakerMode;
    // The lower of the requested and the control panel mode wins, except that a Pro Logic request
    // is kept as it is.
    if (m_ControlPanelSpeakerMode < speakerMode && speakerMode != kSoundSpeakerModeProLogic)
        speakerMode = m_ControlPanelSpeakerMode;
    result = m_SoundSystem->setSpeakerMode(static_cast<SoundSpeakerMode>(speakerMode));
    if (result != kSoundOK)
    {
        // A refused speaker mode is only a warning, and initialization goes on.
        m_LastErrorCode = result;
        m_LastErrorText = SoundErrorString(result);
        WarningString(std::string("FMOD failed to set speaker mode ... ") + m_LastErrorText);
    }
    result = m_SoundSystem->init(kMaxChannels, kSoundInitNormal, nullptr);
    if (result != kSoundOK)
    {
        ReportError("FMOD failed to initialize ... ", result);
        return false;
    }
    result = m_SoundSystem->setStreamBufferSize(kStreamBufferSize, kSoundTimeUnitRawBytes);
    if (result != kSoundOK)
    {
        ReportError("FMOD failed to initialize ... ", result);
        return false;
    }
    result = m_SoundSystem->setCallback(&F_SystemCallback);
    if (result != kSoundOK)
    {
        ReportError("FMOD failed to setup system callbacks ... ", result);
        return false;
    }
    result = m_SoundSystem->set3DRolloffCallback(&AudioSource::RolloffCallback);
    if (result != kSoundOK)
    {
        ReportError("FMOD failed to setup channel callbacks ... ", result);
        return false;
    }
    result = m_SoundSystem->getMasterChannelGroup(&m_MasterChannelGroup);
    // Each step runs only if the one before succeeded, so the single check at the end reports the
    // first failure.
    if (result == kSoundOK)
        result = m_SoundSystem->createChannelGroup(nullptr, &m_ChannelGroupIgnoreVolume);
    if (result == kSoundOK)
        result = m_SoundSystem->createChannelGroup(nullptr, &m_ChannelGroupFX);
    if (result == kSoundOK)
        result = m_SoundSystem->createChannelGroup(nullptr, &m_ChannelGroupNoFX);
    if (result != kSoundOK)
    {
        ReportError("FMOD failed to setup channel groups ... ", result);
        return false;
    }
    m_MasterChannelGroup->addGroup(m_ChannelGroupNoFX);
    m_MasterChannelGroup->addGroup(m_ChannelGroupFX);
    // Reverb zones hear what passes the FX group: sources that bypass effects stay dry.
    m_SoundSystem->set3DReverbInputGroup(m_ChannelGroupFX);
    // Not under the master group: sources routed here keep their level whatever the listener
    // volume.
    m_ChannelGroupIgnoreVolume->setVolume(1.0f);
    // This keeps the requested mode, not the one the control panel may have lowered it to.
    // SetSpeakerMode and AwakeAfterLoad compare requests with it, so a lowered mode does not cause
    // a reload each time.
    m_ActiveSpeakerMode = m_DefaultSpeakerMode;
    return true;
}

void AudioManager::CloseFMOD()
{
    if (m_SoundSystem == nullptr)
        return;
    // Users are taken down before what they use: sources first, then filter units and reverbs, the
    // channel groups, the clips' sounds and finally the system. The objects are collected by class
    // rather than from the manager's lists, so those that are not registered are reached as well.
    std::vector<Object*> objects;
    Object::CollectObjectsOfClass(ClassID::AudioSource, &objects);
    for (Object* object : objects)
        static_cast<AudioSource*>(object)->Cleanup();
    objects.clear();
    Object::CollectObjectsOfClass(ClassID::AudioListener, &objects);
    for (Object* object : objects)
        static_cast<AudioListener*>(object)->ReleaseFilterDSPs();
    // Filters on game objects without a source or a listener hold units too; none may outlive
    // the system that made them.
    objects.clear();
    Object::CollectObjectsOfClass(ClassID::AudioFilter, &objects);
    for (Object* object : objects)
        static_cast<AudioFilter*>(object)->ReleaseDSP();
    objects.clear();
    Object::CollectObjectsOfClass(ClassID::AudioReverbZone, &objects);
    for (Object* object : objects)
        static_cast<AudioReverbZone*>(object)->ReleaseReverb();
    // Walking the addresses of the fields lets the loop null each one; SetListenerVolume and
    // AwakeAfterLoad test the master group for null before using it.
    for (SoundLayer::ChannelGroup** group :
         {&m_ChannelGroupIgnoreVolume, &m_ChannelGroupNoFX, &m_ChannelGroupFX, &m_MasterChannelGroup})
    {
        if (*group != nullptr)
            (*group)->release();
        *group = nullptr;
    }
    objects.clear();
    Object::CollectObjectsOfClass(ClassID::AudioClip, &objects);
    for (Object* object : objects)
        static_cast<AudioClip*>(object)->ReleaseSounds();
    // The system object survives so that InitFMOD can start it again; only the destructor releases
    // it.
    m_SoundSystem->close();
}

void AudioManager::SetSpeakerMode(int mode)
{
    m_DefaultSpeakerMode = mode;
    if (m_DefaultSpeakerMode != m_ActiveSpeakerMode)
        ReloadFMODSounds();
}

void AudioManager::ReloadFMODSounds()
{
    // The order matters: clips need the new system to load into, and ApplyFilters needs the new FX
    // group, where it makes the filter units afresh. Sources went through Cleanup in CloseFMOD,
    // and this method does not start them again.
    CloseFMOD();
    InitFMOD();
    std::vector<Object*> objects;
    Object::CollectObjectsOfClass(ClassID::AudioClip, &objects);
    for (Object* object : objects)
        static_cast<AudioClip*>(object)->ReloadFromDisk();
    ForEachIn<AudioReverbZone>(m_ReverbZones, [](AudioReverbZone& zone) { zone.InitReverb(); });
    ForEachIn<AudioListener>(m_Listeners, [](AudioListener& listener) { listener.ApplyFilters(); });
}

void AudioManager::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    if (m_SoundSystem == nullptr)
    {
        InitFMOD();
        SetPauseState(0);
    }
    if (m_SoundSystem == nullptr)
        return;
    // The reload comes before the volume is applied, because it replaces the master group that
    // takes it.
    if (m_ActiveSpeakerMode != m_DefaultSpeakerMode)
        ReloadFMODSounds();
    m_CurrentListenerVolume = m_Volume;
    if (m_MasterChannelGroup != nullptr)
        m_MasterChannelGroup->setVolume(m_Volume);
    m_SoundSystem->set3DSettings(m_DopplerFactor, 1.0f, m_RolloffScale);
}

void AudioManager::StartScheduledSources()
{
    unsigned int clockHigh = 0;
    unsigned int clockLow = 0;
    // The lock holds the mixer while the batch is set up, so sources with equal delays start on
    // the same sample. Update has already checked the system, which is why there is no null test.
    m_SoundSystem->lockDSP();
    m_SoundSystem->getDSPClock(&clockHigh, &clockLow);
    const uint64_t clock = (static_cast<uint64_t>(clockHigh) << 32) | clockLow;
    ForEachIn<AudioSource>(m_ScheduledSources, [&](AudioSource& source) {
        // A source whose channel went (its clip changed since Play) has nothing to start.
        SoundLayer::Channel* channel = source.GetMainChannel();
        if (channel != nullptr)
        {
            if (source.GetStartDelay() != 0)
            {
                // The clock is 64 bits sent as two halves: 0x00000000FFFFFFF0 plus a delay of 0x20
                // gives 0x0000000100000010, sent as high 1 and low 0x10.
                const uint64_t start = clock + source.GetStartDelay();
                channel->setDelay(kSoundDelayTypeDspClockStart, static_cast<unsigned int>(start >> 32),
                                  static_cast<unsigned int>(start));
            }
            // The start time is in place before the channel is unpaused, so it does not begin
            // early.
            channel->setPaused(source.GetPausedFlag());
        }
        m_Sources.PushBack(source.GetPlayingNode());
    });
    m_SoundSystem->unlockDSP();
    m_ScheduledSources.Clear();
}

void AudioManager::Update()
{
    if (m_SoundSystem == nullptr)
        return;
    // Scheduled sources join m_Sources first and so get their update in this same call. Listeners
    // go before sources, which measure distance from the listener, and the system's own update
    // comes last to act on the new values.
    StartScheduledSources();
    ForEachIn<AudioListener>(m_Listeners, [](AudioListener& listener) { listener.Update(); });
    ForEachIn<AudioSource>(m_Sources, [](AudioSource& source) { source.Update(); });
    ForEachIn<AudioReverbZone>(m_ReverbZones, [](AudioReverbZone& zone) { zone.Update(); });
    m_SoundSystem->update();
}

void AudioManager::FixedUpdate()
{
    if (m_SoundSystem == nullptr)
        return;
    ForEachIn<AudioListener>(m_Listeners, [](AudioListener& listener) { listener.FixedUpdate(); });
    ForEachIn<AudioSource>(m_Sources, [](AudioSource& source) { source.FixedUpdate(); });
}

// State 2 pauses the sources that are playing and moves them to m_PausedSources, using the same
// node that held them in m_Sources. State 1 only records the value, and any other state plays the
// sources on the paused list. Sources that were not playing stay in m_Sources and are not started
// on resume.
void AudioManager::SetPauseState(int state)
{
    m_PauseState = state;
    if (state == 1)
        return;
    if (state == 2)
    {
        ForEachIn<AudioSource>(m_Sources, [&](AudioSource& source) {
            if (!source.IsPlaying())
                return;
            source.Pause();
            m_PausedSources.PushBack(source.GetPlayingNode());
        });
        return;
    }
    ForEachIn<AudioSource>(m_PausedSources, [](AudioSource& source) { source.Play(0); });
}

void AudioManager::SetListenerVolume(float volume)
{
    if (m_SoundSystem == nullptr)
        return;
    // m_Volume is left alone, so the next AwakeAfterLoad puts the loaded volume back.
    m_CurrentListenerVolume = volume;
    if (m_MasterChannelGroup != nullptr)
        m_MasterChannelGroup->setVolume(volume);
}

void AudioManager::SetListenerAttributes(const SoundVector& position, const SoundVector& velocity,
                                         const SoundVector& up, const SoundVector& forward)
{
    // The parameters come as up then forward, but the call takes forward then up. All are the same
    // type, so a swap would compile unnoticed.
    if (m_SoundSystem != nullptr)
        m_SoundSystem->set3DListenerAttributes(0, &position, &velocity, &forward, &up);
}

void AudioManager::AddAudioSource(AudioSource& source)
{
    m_Sources.PushBack(source.GetPlayingNode());
}

// Takes the source out of the playing or paused list and queues it for the next Update. The delay
// is counted in DSP clock ticks, which are output samples, from the clock read in
// StartScheduledSources and not from this call.
void AudioManager::ScheduleSource(AudioSource& source, uint64_t delay)
{
    source.GetPlayingNode().Unlink();
    source.SetStartDelay(delay);
    m_ScheduledSources.PushBack(source.GetScheduledNode());
}

void AudioManager::RemoveAudioSource(AudioSource& source)
{
    // One node serves the playing and paused lists and another the schedule, so these two calls
    // cover all three.
    source.GetPlayingNode().Unlink();
    source.GetScheduledNode().Unlink();
}

void AudioManager::AddAudioListener(AudioListener& listener)
{
    m_Listeners.PushBack(listener.GetNode());
}

void AudioManager::RemoveAudioListener(AudioListener& listener)
{
    listener.GetNode().Unlink();
}

void AudioManager::AddReverbZone(AudioReverbZone& zone)
{
    m_ReverbZones.PushBack(zone.GetNode());
}

void AudioManager::RemoveReverbZone(AudioReverbZone& zone)
{
    zone.GetNode().Unlink();
}

AudioListener* AudioManager::GetAudioListener() const
{
    // Listeners are appended as they register, so the last is the newest; when it leaves, the one
    // before takes over.
    IntrusiveListNode* last = m_Listeners.GetLast();
    return last != nullptr ? OwnerOf<AudioListener>(last) : nullptr;
}

// Picks 1, the fixed step, when the game object or an ancestor has a rigid body, and 2, the frame
// update, otherwise. A body moves in fixed steps, so measuring its velocity per frame would give
// uneven values. A null game object gives 2.
int AudioManager::GetAutomaticUpdateMode(GameObject* gameObject)
{
    Transform* transform =
        gameObject != nullptr ? static_cast<Transform*>(gameObject->FindComponentOfClass(ClassID::Transform)) : nullptr;
    if (transform == nullptr && gameObject != nullptr && gameObject->FindComponentOfClass(ClassID::Rigidbody) != nullptr)
        return 1;
    for (; transform != nullptr; transform = transform->GetParent())
    {
        GameObject* owner = transform->GetGameObjectPtr();
        if (owner != nullptr && owner->FindComponentOfClass(ClassID::Rigidbody) != nullptr)
            return 1;
    }
    return 2;
}

SoundLayer::Sound* AudioManager::CreateFMODSound(const char* nameOrData, SoundMode mode, SoundCreateInfo* record)
{
    if (m_SoundSystem == nullptr)
        return nullptr;
    SoundLayer::Sound* sound = nullptr;
    const SoundResult result = m_SoundSystem->createSound(nameOrData, mode, record, &sound);
    if (result != kSoundOK)
    {
        ReportError("The sound could not be created: ", result);
        return nullptr;
    }
    // Looping is switched off here although the movie and download modes ask for kSoundLoopNormal.
    sound->setMode(kSoundLoopOff);
    return sound;
}

SoundLayer::Sound* AudioManager::CreateFMODSoundFromMovie(AudioClip& clip, bool threeD)
{
    if (m_SoundSystem == nullptr)
        return nullptr;
    const MovieSoundTrack* movie = clip.GetMoviePlayback();
    const float duration = movie != nullptr ? movie->GetDuration() : -1.0f;
    SoundCreateInfo record;
    std::memset(&record, 0, sizeof(record));
    record.cbsize = kSoundCreateInfoSize;
    // A missing movie or a negative duration means an unknown length, so the stream gets the
    // largest one the field holds.
    if (duration < 0.0f)
        record.length = 0xFFFFFFFFu;
    else
        record.length = static_cast<unsigned int>(static_cast<uint64_t>(
            2.0 * duration * clip.GetFrequency() * clip.GetChannelCount() * sizeof(int16_t)));
    record.decodebuffersize = 4096;
    record.format = kSoundFormatPcm16;
    record.defaultfrequency = clip.GetFrequency();
    record.numchannels = clip.GetChannelCount();
    record.pcmreadcallback = &AudioClip::ReadMoviePCM;
    record.userdata = &clip;
    const SoundMode mode = kSoundLoopNormal | kSoundSoftware | kSoundCreateStream | kSoundOpenUser |
                           kSoundIgnoreTags | kSound3DCustomRolloff | (threeD ? kSound3D : kSound2D);
    return CreateFMODSound(nullptr, mode, &record);
}

namespace
{
// A sound's read position in a download's bytes; the size is fixed when the sound opens.
struct WWWSoundFile
{
    // Not owned, and held as a bare pointer: the download must outlive the sound.
    WWW* download;
    // Can lie ahead of the bytes received, since a seek is checked against size and not against
    // what has arrived.
    unsigned int position;
    unsigned int size;
};

// The sound system's file callbacks over a download (on the mixer's stream thread): the bytes are
// read under the download's lock, as the transfer thread may be growing the buffer.
SoundResult OpenWWWSoundFile(const char* name, int, unsigned int* fileSize, void** handle, void** userData)
{
    if (name == nullptr)
        return kSoundErrInvalidParam;
    WWW* download = reinterpret_cast<WWW*>(const_cast<char*>(name));
    download->LockPartialData();
    const size_t received = download->GetPartialSize();
    const float progress = download->GetProgress();
    download->UnlockPartialData();
    // No size can be estimated yet, and the test on progress also keeps the division below from
    // dividing by zero. Later, 1000 bytes at progress 0.25 give a size of 4000.
    if (received == 0 || !(progress > 0.0f))
        return kSoundErrNotReady;
    // What has arrived, scaled by the share it is of the whole.
    const double whole = static_cast<double>(received) / std::min(1.0, static_cast<double>(progress));
    *fileSize = whole >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<unsigned int>(whole);
    *handle = download;
    *userData = new WWWSoundFile{download, 0, *fileSize};
    return kSoundOK;
}

SoundResult CloseWWWSoundFile(void* handle, void* userData)
{
    if (handle == nullptr)
        return kSoundErrInvalidParam;
    delete static_cast<WWWSoundFile*>(userData);
    return kSoundOK;
}

SoundResult ReadWWWSoundFile(void* handle, void* buffer, unsigned int sizeBytes, unsigned int* bytesRead,
                             void* userData)
{
    if (handle == nullptr || userData == nullptr)
        return kSoundErrInvalidParam;
    WWWSoundFile& file = *static_cast<WWWSoundFile*>(userData);
    *bytesRead = 0;
    file.download->LockPartialData();
    const size_t received = file.download->GetPartialSize();
    // Seeking ahead of the download is allowed, so the reader is told to wait; without this the
    // subtraction below would wrap around.
    if (file.position > received)
    {
        file.download->UnlockPartialData();
        return kSoundErrNotReady;
    }
    // A request for 400 bytes at position 900 with 1000 received copies 100, moves on to 1000 and
    // returns the end of file code.
    const size_t count = std::min<size_t>(sizeBytes, received - file.position);
    if (count > 0)
        std::memcpy(buffer, file.download->GetPartialData() + file.position, count);
    file.download->UnlockPartialData();
    file.position += static_cast<unsigned int>(count);
    *bytesRead = static_cast<unsigned int>(count);
    return count < sizeBytes ? kSoundErrFileEof : kSoundOK;
}

SoundResult SeekWWWSoundFile(void* handle, unsigned int position, void* userData)
{
    if (handle == nullptr || userData == nullptr)
        return kSoundErrInvalidParam;
    WWWSoundFile& file = *static_cast<WWWSoundFile*>(userData);
    if (position > file.size)
        return kSoundErrFileCouldNotSeek;
    file.position = position;
    return kSoundOK;
}
} // namespace

SoundMode AudioManager::GetWWWSoundMode(bool threeD, SoundType type)
{
    SoundMode mode = kSoundLoopNormal | kSoundSoftware | kSoundCreateStream | kSound3DCustomRolloff |
                     (threeD ? kSound3D : kSound2D);
    // MPEG data is searched for a valid frame header, and other types skip tag reading. Raw data
    // has no header at all, so its format comes from the record filled in CreateFMODSoundFromWWW.
    mode |= type == kSoundTypeMpeg ? kSoundMpegSearch : kSoundIgnoreTags;
    if (type == kSoundTypeRaw)
        mode |= kSoundOpenRaw;
    return mode;
}

SoundLayer::Sound* AudioManager::CreateFMODSoundFromWWW(WWW& download, bool threeD, SoundType type,
                                                         SoundFormat format, int frequency, int channels)
{
    if (m_SoundSystem == nullptr)
        return nullptr;
    SoundCreateInfo record;
    std::memset(&record, 0, sizeof(record));
    record.cbsize = kSoundCreateInfoSize;
    record.decodebuffersize = 16384;
    record.format = format;
    record.defaultfrequency = frequency;
    record.numchannels = channels;
    record.suggestedsoundtype = type;
    record.useropen = &OpenWWWSoundFile;
    record.userclose = &CloseWWWSoundFile;
    record.userread = &ReadWWWSoundFile;
    record.userseek = &SeekWWWSoundFile;
    record.userdata = &download;
    // The name argument carries the download's address, which OpenWWWSoundFile turns back into a
    // WWW pointer; it is not text.
    return CreateFMODSound(reinterpret_cast<const char*>(&download), GetWWWSoundMode(threeD, type), &record);
}

SoundLayer::Channel* AudioManager::PlayFMODSound(SoundLayer::Sound* sound, bool paused)
{
    if (m_SoundSystem == nullptr || sound == nullptr)
        return nullptr;
    SoundLayer::Channel* channel = nullptr;
    if (m_SoundSystem->playSound(kSoundChannelFree, sound, paused, &channel) != kSoundOK)
        return nullptr;
    return channel;
}

int AudioManager::GetOutputSampleRate() const
{
    int rate = 0;
    if (m_SoundSystem != nullptr)
        m_SoundSystem->getSoftwareFormat(&rate, nullptr, nullptr);
    return rate;
}

template<class TransferFunction>
void AudioManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Volume, "m_Volume", kSimpleEditorMask);
    transfer.Transfer(m_SpeedOfSound, "m_SpeedOfSound");
    // From here on the names differ from the fields and contain spaces; they identify the stored
    // values and must be kept.
    transfer.Transfer(m_DopplerFactor, "Doppler Factor");
    transfer.Transfer(m_DefaultSpeakerMode, "Default Speaker Mode");
    transfer.Transfer(m_RolloffScale, "Rolloff Scale");
    transfer.TransferWithTypeString(m_DSPBufferSize, "iOS DSP Buffer Size", "int");
}

QUARN_IMPLEMENT_TRANSFER(AudioManager)

SoundVector ToSoundVector(const Vector3f& v)
{
    return SoundVector{v.x, v.y, v.z};
}

float InverseDeltaTimeNow()
{
    TimeManager* time = GetTimeManager();
    // Without a time manager the factor is 1, so a velocity is then simply the distance moved
    // since the last step.
    return time != nullptr ? time->GetInvDeltaTime() : 1.0f;
}
