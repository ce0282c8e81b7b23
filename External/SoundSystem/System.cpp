/*
 * Runs a sound system from creation through start-up, playback and periodic updates to teardown.
 * The public System methods cast to SystemImpl, and those that touch its state hold its lock while
 * they do. A created system claims a slot in a global table; channel handles carry that slot with
 * a voice index and a generation, which lets LockedVoice find the voice again or see that the
 * handle is stale. init builds the voices and the master group and hands the output a function
 * that pulls audio from the mixer. close and release both go through Shutdown, and settings that
 * init reads, such as the output type, are refused while the system runs.
 */
#include "External/SoundSystem/SoundSystemCore.h"

#include "External/SoundSystem/DSPEffect.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace SoundLayer
{
namespace
{
// Live systems by slot: a channel handle names its system by slot, so a handle outliving its
// system finds nothing instead of freed memory.
const int kSystemSlots = 256;
std::atomic<SystemImpl*> g_Systems[kSystemSlots];
// Shared by all systems, so a new system that takes over a freed slot does not give its voices the
// generations of the old one, short of the counter wrapping.
std::atomic<uint32_t> g_NextGeneration{1};
std::atomic<SoundPlaybackDeviceCounter> g_PlaybackDeviceCounter{nullptr};

SystemImpl* Impl(System* system) { return static_cast<SystemImpl*>(system); }
} // namespace

// An installed counter wins over everything else. Without one, the silent and manual outputs count
// as a single driver and SDL is not asked.
int SystemImpl::CountDrivers() const
{
    SoundPlaybackDeviceCounter counter = g_PlaybackDeviceCounter.load();
    if (counter != nullptr)
        return counter();
    if (outputType == kSoundOutputTypeNoSound || outputType == kSoundOutputTypeManual)
        return 1;
    return CountSDLPlaybackDevices();
}

// Claims the first empty slot. When all 256 are taken the slot keeps its initial value, and
// System_Create turns a negative one into an error.
SystemImpl::SystemImpl()
{
    for (int i = 0; i < kSystemSlots; ++i)
    {
        // Set again on each pass, because a failed exchange overwrites it with the system that
        // holds the slot.
        SystemImpl* expected = nullptr;
        if (g_Systems[i].compare_exchange_strong(expected, this))
        {
            slot = i;
            break;
        }
    }
}

SystemImpl::~SystemImpl()
{
    // The slot is emptied first, so no later lookup can find this system while the destructor
    // waits for the lock.
    if (slot >= 0)
        g_Systems[slot].store(nullptr);
    // A call that found this system before it left the table finishes before it goes.
    lock.Lock();
    lock.Unlock();
}

// Unpacks a handle: the low 16 bits are the voice index plus one, the next 16 the slot, the upper
// 32 the generation. For example 0x0000000700020005 is voice 4 of slot 2, generation 7. A null
// handle gives index -1 and no system. The generation and the upper bound of the index are not
// checked here; the caller compares them against the voices.
SystemImpl* SystemImpl::FromHandle(const Channel* channel, int* index)
{
    uint64_t value = reinterpret_cast<uintptr_t>(channel);
    int slotOfHandle = static_cast<int>((value >> 16) & 0xFFFF);
    *index = static_cast<int>(value & 0xFFFF) - 1;
    if (slotOfHandle >= kSystemSlots || *index < 0)
        return nullptr;
    return g_Systems[slotOfHandle].load();
}

// Adding one to the index keeps a handle from being null, even for voice 0 of slot 0. The voice
// limit in init keeps the sum within its 16 bits.
Channel* SystemImpl::HandleOf(int index) const
{
    uint64_t value = (static_cast<uint64_t>(voices[index].generation) << 32) | (static_cast<uint64_t>(slot) << 16) |
                     static_cast<uint64_t>(index + 1);
    return reinterpret_cast<Channel*>(static_cast<uintptr_t>(value));
}

// Resolves a handle and holds the system's lock for the lifetime of this object. The lock is taken
// even when the voice turns out to be stale, so finding a system and finding a voice are separate
// outcomes. With no system, nothing is locked.
LockedVoice::LockedVoice(const Channel* channel)
{
    int index = -1;
    SystemImpl* system = SystemImpl::FromHandle(channel, &index);
    if (system == nullptr)
        return;
    system->lock.Lock();
    m_System = system;
    uint32_t generation = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(channel) >> 32);
    // The size check also covers a system that was closed since, as Shutdown empties the voice
    // list. The generation check rejects a handle whose voice has been given to another playback.
    if (index < static_cast<int>(system->voices.size()) && system->voices[index].active &&
        system->voices[index].generation == generation)
    {
        m_Voice = &system->voices[index];
        m_Index = index;
    }
}

LockedVoice::~LockedVoice()
{
    // Unlocks whenever a system was found, matching the constructor, whether or not the voice was
    // still valid.
    if (m_System != nullptr)
        m_System->lock.Unlock();
}

// Releases what the voice holds but leaves its generation alone, which is what lets playSound
// reuse a finished voice under the same handle. The callers here hold the lock.
void SystemImpl::StopVoice(Voice& voice)
{
    voice.active = false;
    voice.sound = nullptr;
    voice.ownDecoder.reset();
    voice.window.clear();
    voice.windowFrames = 0;
    voice.history.reset();
}

// Expects the lock to be held, gives it up while the output stops, and returns with it held again.
// Sounds, groups, units and reverbs are marked dead and emptied rather than deleted, so a pointer
// the caller still has can be recognised as dead until the system itself is deleted.
void SystemImpl::Shutdown()
{
    if (output != nullptr)
    {
        // Without the lock: the output's thread may be waiting for it inside the mixer.
        std::unique_ptr<SoundOutput> stoppingOutput = std::move(output);
        // The output has already been moved out of the member, so a call that gets in while the
        // lock is free finds none; mixManualOutput, for one, then returns an error.
        stopping = true;
        lock.Unlock();
        stoppingOutput->Stop();
        lock.Lock();
        stopping = false;
    }
    for (Voice& voice : voices)
        StopVoice(voice);
    // With the list empty, every channel handle of this run fails the index check in LockedVoice.
    voices.clear();
    for (auto& sound : sounds)
    {
        sound->alive = false;
        sound->stream.reset();
        sound->pcm.clear();
        sound->bytes.reset();
    }
    for (auto& group : groups)
    {
        group->alive = false;
        group->parent = nullptr;
        group->children.clear();
        group->units.clear();
    }
    for (auto& unit : units)
    {
        unit->alive = false;
        unit->owner = nullptr;
    }
    for (auto& reverb : reverbs)
        reverb->alive = false;
    master = nullptr;
    reverbInput = nullptr;
    // A new mix object, so that a later init does not start with the reverb state of this run.
    reverb3D = std::make_unique<Reverb3DMix>();
    initialised = false;
}

// Gives back a system that holds a slot but is not initialised; init has to follow before anything
// can be played. When no slot is free the output pointer is set to null.
SoundResult System_Create(System** system)
{
    if (system == nullptr)
        return kSoundErrInvalidParam;
    SystemImpl* created = new SystemImpl();
    if (created->slot < 0)
    {
        delete created;
        *system = nullptr;
        return kSoundErrMemory;
    }
    *system = created;
    return kSoundOK;
}

SoundResult Debug_SetLevel(SoundDebugLevel)
{
    // A release build of the sound system has no debug output to choose.
    return kSoundErrUnsupported;
}

SoundResult System::release()
{
    SystemImpl* self = Impl(this);
    self->lock.Lock();
    self->Shutdown();
    // Unlocked before the delete, because the destructor takes the lock itself and a mutex must
    // not be destroyed while held.
    self->lock.Unlock();
    delete self;
    return kSoundOK;
}

SoundResult System::setOutput(SoundOutputType output)
{
    Mutex::AutoLock guard(Impl(this)->lock);
    // init reads the type once to choose the output, so a change has to come before init or after
    // close.
    if (Impl(this)->initialised)
        return kSoundErrInitialized;
    if (output != kSoundOutputTypeAutoDetect && output != kSoundOutputTypeNoSound && output != kSoundOutputTypeSdl &&
        output != kSoundOutputTypeManual)
        return kSoundErrInvalidParam;
    Impl(this)->outputType = output;
    return kSoundOK;
}

SoundResult System::getOutput(SoundOutputType* output)
{
    if (output == nullptr)
        return kSoundErrInvalidParam;
    Mutex::AutoLock guard(Impl(this)->lock);
    *output = Impl(this)->outputType;
    return kSoundOK;
}

SoundResult System::getNumDrivers(int* numdrivers)
{
    if (numdrivers == nullptr)
        return kSoundErrInvalidParam;
    Mutex::AutoLock guard(Impl(this)->lock);
    *numdrivers = Impl(this)->CountDrivers();
    return kSoundOK;
}

SoundResult System::getDriver(int* driver)
{
    if (driver == nullptr)
        return kSoundErrInvalidParam;
    Mutex::AutoLock guard(Impl(this)->lock);
    *driver = Impl(this)->driver;
    return kSoundOK;
}

SoundResult System::setDriver(int driver)
{
    Mutex::AutoLock guard(Impl(this)->lock);
    // -1 is accepted and stored as driver 0, so getDriver then reports 0. The number is not
    // compared with the count of drivers.
    if (driver < -1)
        return kSoundErrInvalidParam;
    // Only the default device is ever opened; a running system keeps it.
    Impl(this)->driver = driver < 0 ? 0 : driver;
    return kSoundOK;
}

// Gives the same answer for any id from 0 up, and needs no lock because it reads only constants.
// Each output pointer may be null.
SoundResult System::getDriverCaps(int id, SoundCaps* caps, int* controlpaneloutputrate,
                                  SoundSpeakerMode* controlpanelspeakermode)
{
    if (id < 0)
        return kSoundErrInvalidParam;
    if (caps != nullptr)
        *caps = kSoundCapsNone;
    if (controlpaneloutputrate != nullptr)
        *controlpaneloutputrate = kMixRate;
    if (controlpanelspeakermode != nullptr)
        *controlpanelspeakermode = kSoundSpeakerModeStereo;
    return kSoundOK;
}

SoundResult System::setSpeakerMode(SoundSpeakerMode speakermode)
{
    Mutex::AutoLock guard(Impl(this)->lock);
    if (Impl(this)->initialised)
        return kSoundErrInitialized;
    if (speakermode < kSoundSpeakerModeRaw || speakermode >= kSoundSpeakerModeMax)
        return kSoundErrInvalidParam;
    // Every mode is mixed as stereo; the mode is kept for those who ask.
    Impl(this)->speakerMode = speakermode;
    return kSoundOK;
}

SoundResult System::getSpeakerMode(SoundSpeakerMode* speakermode)
{
    if (speakermode == nullptr)
        return kSoundErrInvalidParam;
    Mutex::AutoLock guard(Impl(this)->lock);
    *speakermode = Impl(this)->speakerMode;
    return kSoundOK;
}

SoundResult System::setStreamBufferSize(unsigned int filebuffersize, SoundTimeUnit filebuffersizetype)
{
    if (filebuffersize == 0 || (filebuffersizetype != kSoundTimeUnitRawBytes && filebuffersizetype != kSoundTimeUnitMs &&
                                filebuffersizetype != kSoundTimeUnitPcm && filebuffersizetype != kSoundTimeUnitPcmBytes))
        return kSoundErrInvalidParam;
    // Streams decode as the mixer needs them; the size is accepted and not needed.
    return kSoundOK;
}

SoundResult System::setCallback(SoundSystemCallback callback)
{
    Mutex::AutoLock guard(Impl(this)->lock);
    Impl(this)->systemCallback = callback;
    return kSoundOK;
}

SoundResult System::set3DRolloffCallback(SoundRolloffCallback callback)
{
    Mutex::AutoLock guard(Impl(this)->lock);
    Impl(this)->rolloffCallback = callback;
    return kSoundOK;
}

SoundResult System::setManualOutputFile(const char* path)
{
    Mutex::AutoLock guard(Impl(this)->lock);
    if (Impl(this)->initialised)
        return kSoundErrInitialized;
    // A null path is stored as an empty string. init passes the value on only when the output type
    // is manual.
    Impl(this)->manualOutputFile = path != nullptr ? path : "";
    return kSoundOK;
}

SoundResult System::init(int maxchannels, SoundInitFlags flags, void* extradriverdata)
{
    SystemImpl* self = Impl(this);
    Mutex::AutoLock guard(self->lock);
    if (self->initialised)
        return kSoundErrInitialized;
    if (maxchannels <= 0 || maxchannels > 4093)
        return kSoundErrInvalidParam;
    self->voices.clear();
    // All voices are made here; playSound picks among them and adds none, so this count is the
    // limit on simultaneous playbacks.
    self->voices.resize(static_cast<size_t>(maxchannels));
    std::unique_ptr<ChannelGroupImpl> master(new ChannelGroupImpl());
    master->system = self;
    master->name = "master group";
    // Taken before the move below empties the local pointer. The group list owns the object, and
    // this member only refers to it.
    self->master = master.get();
    self->groups.push_back(std::move(master));
    self->dspClock = 0;
    // -1 means that no count has been taken yet, so the first update cannot mistake its count for
    // a change.
    self->knownDeviceCount = -1;

    // The lambda keeps a plain pointer to the system, so the output must be stopped before the
    // system goes; Shutdown sees to that.
    auto mix = [self](float* destination, uint32_t frames) { self->MixFromOutput(destination, frames); };
    SoundOutputType type = self->outputType;
    if (type == kSoundOutputTypeManual)
        self->output = CreateManualSoundOutput(self->manualOutputFile);
    else if (type == kSoundOutputTypeNoSound)
        self->output = CreateNoSoundOutput();
    else
        self->output = CreateSDLSoundOutput();
    self->initialised = true;
    if (!self->output->Start(mix))
    {
        // Only automatic choice falls back to silence; an explicitly chosen output reports its
        // failure. The stored type changes too, so getOutput tells the truth, and an init after a
        // close stays silent unless setOutput is called in between.
        if (type == kSoundOutputTypeAutoDetect)
        {
            // No playback device after all: play silently rather than not at all.
            self->outputType = kSoundOutputTypeNoSound;
            self->output = CreateNoSoundOutput();
            if (self->output->Start(mix))
                return kSoundOK;
        }
        // Takes back the flag, voices and master group set up above, so that init can be tried
        // again.
        self->Shutdown();
        return kSoundErrOutputInit;
    }
    return kSoundOK;
}

SoundResult System::close()
{
    SystemImpl* self = Impl(this);
    Mutex::AutoLock guard(self->lock);
    if (!self->initialised)
        return kSoundErrUninitialized;
    self->Shutdown();
    return kSoundOK;
}

// Meant to be called regularly: it places the active 3D voices again from the current listener
// settings, updates the 3D reverbs and looks for a change in the number of devices.
SoundResult System::update()
{
    SystemImpl* self = Impl(this);
    // Copied under the lock and called after the block has released it, so a setCallback on
    // another thread cannot change the pointer between the test and the call.
    SoundSystemCallback callback = nullptr;
    {
        Mutex::AutoLock guard(self->lock);
        if (!self->initialised)
            return kSoundErrUninitialized;
        for (int i = 0; i < static_cast<int>(self->voices.size()); ++i)
            if (self->voices[i].active && (self->voices[i].mode & kSound3D) != 0)
                self->Place3D(self->voices[i], i);
        self->Morph3DReverbs();
        // A device plugged in or taken away: the callback may choose a driver again. The first
        // count only sets the baseline.
        const int devices = self->CountDrivers();
        // If the first update counts 2 devices, nothing is reported. A later count of 3 triggers
        // the callback once, because 3 then becomes the known count.
        if (self->knownDeviceCount >= 0 && devices != self->knownDeviceCount)
            callback = self->systemCallback;
        self->knownDeviceCount = devices;
    }
    // Called without the lock, so the mixer thread runs on while the callback asks the system.
    if (callback != nullptr)
        callback(reinterpret_cast<SoundSystemObject*>(static_cast<System*>(self)),
                 kSoundSystemCallbackTypeDeviceListChanged, nullptr, nullptr);
    return kSoundOK;
}

SoundResult System::set3DSettings(float dopplerscale, float distancefactor, float rolloffscale)
{
    // Written as negated comparisons so that NaN is refused as well; a test such as dopplerscale <
    // 0 would let it through. The distance factor must also be above zero.
    if (!(dopplerscale >= 0.0f) || !(distancefactor > 0.0f) || !(rolloffscale >= 0.0f))
        return kSoundErrInvalidParam;
    Mutex::AutoLock guard(Impl(this)->lock);
    Impl(this)->dopplerScale = dopplerscale;
    Impl(this)->distanceFactor = distancefactor;
    Impl(this)->rolloffScale = rolloffscale;
    return kSoundOK;
}

SoundResult System::get3DSettings(float* dopplerscale, float* distancefactor, float* rolloffscale)
{
    Mutex::AutoLock guard(Impl(this)->lock);
    if (dopplerscale != nullptr)
        *dopplerscale = Impl(this)->dopplerScale;
    if (distancefactor != nullptr)
        *distancefactor = Impl(this)->distanceFactor;
    if (rolloffscale != nullptr)
        *rolloffscale = Impl(this)->rolloffScale;
    return kSoundOK;
}

SoundResult System::set3DListenerAttributes(int listener, const SoundVector* pos, const SoundVector* vel,
                                            const SoundVector* forward, const SoundVector* up)
{
    // There is a single listener, number 0.
    if (listener != 0)
        return kSoundErrInvalidParam;
    SystemImpl* self = Impl(this);
    Mutex::AutoLock guard(self->lock);
    if (!self->initialised)
        return kSoundErrUninitialized;
    // A null vector leaves the stored value as it was, so a caller can update the position alone.
    if (pos != nullptr)
        self->listenerPosition = *pos;
    if (vel != nullptr)
        self->listenerVelocity = *vel;
    if (forward != nullptr)
        self->listenerForward = *forward;
    if (up != nullptr)
        self->listenerUp = *up;
    return kSoundOK;
}

SoundResult System::getSoftwareFormat(int* samplerate, SoundFormat* format, int* numoutputchannels)
{
    if (samplerate != nullptr)
        *samplerate = kMixRate;
    if (format != nullptr)
        *format = kSoundFormatPcmfloat;
    if (numoutputchannels != nullptr)
        *numoutputchannels = kMixChannels;
    return kSoundOK;
}

// Holds the same lock the mixer and the other methods use until unlockDSP is called, so mixing
// waits meanwhile. Each call needs its own unlockDSP on the same thread.
SoundResult System::lockDSP()
{
    Impl(this)->lock.Lock();
    return kSoundOK;
}

SoundResult System::unlockDSP()
{
    Impl(this)->lock.Unlock();
    return kSoundOK;
}

SoundResult System::getDSPClock(unsigned int* hi, unsigned int* lo)
{
    if (hi == nullptr || lo == nullptr)
        return kSoundErrInvalidParam;
    // Both halves are read under one lock, so they belong to the same moment. A clock of
    // 0x100000005 gives hi 1 and lo 5.
    Mutex::AutoLock guard(Impl(this)->lock);
    if (!Impl(this)->initialised)
        return kSoundErrUninitialized;
    *hi = static_cast<unsigned int>(Impl(this)->dspClock >> 32);
    *lo = static_cast<unsigned int>(Impl(this)->dspClock);
    return kSoundOK;
}

// Chooses a voice in three steps: the caller's own when reuse is asked for, then the first idle
// one, then the least important busy one. The voice is wiped and filled with the sound's defaults,
// and its new handle is written only on success. The lock is held throughout, so the mixer does
// not see a half-filled voice.
SoundResult System::playSound(SoundChannelIndex channelid, Sound* sound, bool paused, Channel** channel)
{
    SystemImpl* self = Impl(this);
    if (sound == nullptr || channel == nullptr || (channelid != kSoundChannelFree && channelid != kSoundChannelReuse))
        return kSoundErrInvalidParam;
    Mutex::AutoLock guard(self->lock);
    SoundImpl* played = static_cast<SoundImpl*>(sound);
    if (!self->initialised)
        return kSoundErrUninitialized;
    // The sound must belong to this system and must not have been marked dead, for instance by a
    // Shutdown since it was created.
    if (played->system != self || !played->alive)
        return kSoundErrInvalidHandle;

    int index = -1;
    uint32_t generation = 0;
    if (channelid == kSoundChannelReuse && *channel != nullptr)
    {
        // The same voice again when nothing else took it since: the caller's handle stays good.
        int reuseIndex = -1;
        if (SystemImpl::FromHandle(*channel, &reuseIndex) == self && reuseIndex < static_cast<int>(self->voices.size()))
        {
            uint32_t handleGeneration = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*channel) >> 32);
            // The voice need not be active: one that has finished keeps its generation until
            // another playback takes it, so its handle can be revived.
            if (self->voices[reuseIndex].generation == handleGeneration)
            {
                index = reuseIndex;
                generation = handleGeneration;
            }
        }
    }
    // A stream has one read position: a new playback takes it from the old one.
    if (played->kind == SoundImpl::kStream)
        for (Voice& voice : self->voices)
            if (voice.active && voice.sound == played)
                self->StopVoice(voice);
    if (index < 0)
    {
        // A voice stopped just above because it played the same stream is idle by now and can be
        // chosen here.
        for (int i = 0; i < static_cast<int>(self->voices.size()); ++i)
            if (!self->voices[i].active)
            {
                index = i;
                break;
            }
    }
    if (index < 0)
    {
        // All voices busy: the least important one goes, if it is no more important than this.
        int victim = -1;
        // A larger number means less important, and the strict comparison keeps the first voice on
        // a tie. With priorities 128, 200 and 200 the victim is voice 1; a sound of priority 200
        // takes it, while one of 201 gets the allocation error.
        for (int i = 0; i < static_cast<int>(self->voices.size()); ++i)
            if (victim < 0 || self->voices[i].priority > self->voices[victim].priority)
                victim = i;
        if (victim < 0 || self->voices[victim].priority < played->defaultPriority)
            return kSoundErrChannelAlloc;
        index = victim;
    }
    Voice& voice = self->voices[index];
    self->StopVoice(voice);
    // This also resets the generation, so the right one has to be set afterwards.
    voice = Voice();
    // Reuse keeps the old number and thereby the caller's handle. Otherwise a fresh number makes
    // earlier handles to this voice stale.
    voice.generation = generation != 0 ? generation : g_NextGeneration.fetch_add(1);
    // The counter comes round to 0 after 2^32 steps. That value is skipped, since 0 stands for "no
    // reuse" in this method.
    if (voice.generation == 0)
        voice.generation = g_NextGeneration.fetch_add(1);
    voice.active = true;
    voice.sound = played;
    voice.paused = paused;
    voice.volume = played->defaultVolume;
    voice.frequency = played->defaultFrequency;
    voice.pan = played->defaultPan;
    voice.priority = played->defaultPriority;
    voice.mode = played->mode;
    voice.group = self->master;
    // A 3D voice starts as not yet placed; any other needs no position and counts as placed at
    // once.
    voice.placed = (played->mode & kSound3D) == 0;
    if (played->kind == SoundImpl::kCompressedSample)
    {
        SoundResult result = kSoundOK;
        // Each playback of a compressed sample opens its own decoder on the shared bytes, so
        // several voices can play it at different positions. A stream has just one decoder and is
        // rewound instead.
        voice.ownDecoder =
            OpenSoundDecoder(std::make_unique<MemorySoundByteSource>(played->bytes), played->request, &result);
        if (voice.ownDecoder == nullptr)
        {
            // The voice goes back to idle and the caller's handle is left untouched. Whatever
            // played on this voice before has already been stopped.
            voice.active = false;
            return result;
        }
    }
    else if (played->kind == SoundImpl::kStream && played->stream != nullptr)
        played->stream->Seek(0);
    *channel = self->HandleOf(index);
    return kSoundOK;
}

SoundResult System::getChannelsPlaying(int* channels)
{
    if (channels == nullptr)
        return kSoundErrInvalidParam;
    Mutex::AutoLock guard(Impl(this)->lock);
    int count = 0;
    for (const Voice& voice : Impl(this)->voices)
        count += voice.active ? 1 : 0;
    *channels = count;
    return kSoundOK;
}

SoundResult System::getMasterChannelGroup(ChannelGroup** channelgroup)
{
    if (channelgroup == nullptr)
        return kSoundErrInvalidParam;
    Mutex::AutoLock guard(Impl(this)->lock);
    if (!Impl(this)->initialised)
        return kSoundErrUninitialized;
    *channelgroup = Impl(this)->master;
    return kSoundOK;
}

SoundResult System::createChannelGroup(const char* name, ChannelGroup** channelgroup)
{
    if (channelgroup == nullptr)
        return kSoundErrInvalidParam;
    SystemImpl* self = Impl(this);
    Mutex::AutoLock guard(self->lock);
    if (!self->initialised)
        return kSoundErrUninitialized;
    // The system's list owns the group; the caller gets a plain pointer that it must not delete.
    std::unique_ptr<ChannelGroupImpl> group(new ChannelGroupImpl());
    group->system = self;
    group->name = name != nullptr ? name : "";
    // A new group mixes straight to the output, outside the master group, until addGroup adopts it.
    *channelgroup = group.get();
    self->groups.push_back(std::move(group));
    return kSoundOK;
}

SoundResult System::createDSPByType(SoundDspType type, DSP** dsp)
{
    if (dsp == nullptr)
        return kSoundErrInvalidParam;
    SystemImpl* self = Impl(this);
    Mutex::AutoLock guard(self->lock);
    if (!self->initialised)
        return kSoundErrUninitialized;
    // Made before the unit, so an unsupported type leaves nothing behind in the list.
    std::unique_ptr<DSPEffect> effect = CreateDSPEffect(type);
    if (effect == nullptr)
        return kSoundErrUnsupported;
    std::unique_ptr<DSPImpl> unit(new DSPImpl());
    unit->system = self;
    unit->type = type;
    // The unit keeps its own copy of the parameters, which starts out equal to the effect's
    // defaults.
    for (int i = 0; i < 16; ++i)
        unit->parameters[i] = effect->DefaultParameter(i);
    unit->effect = std::move(effect);
    *dsp = unit.get();
    self->units.push_back(std::move(unit));
    return kSoundOK;
}

SoundResult System::createDSP(const SoundDspDescription* description, DSP** dsp)
{
    // The read callback is the one member a description must have.
    if (description == nullptr || dsp == nullptr || description->read == nullptr)
        return kSoundErrInvalidParam;
    SystemImpl* self = Impl(this);
    Mutex::AutoLock guard(self->lock);
    if (!self->initialised)
        return kSoundErrUninitialized;
    std::unique_ptr<DSPImpl> unit(new DSPImpl());
    unit->system = self;
    unit->custom = true;
    // The structure is copied, so the caller's own may go after this call; anything it points to
    // is not copied.
    unit->description = *description;
    *dsp = unit.get();
    self->units.push_back(std::move(unit));
    return kSoundOK;
}

SoundResult System::set3DReverbInputGroup(ChannelGroup* channelgroup)
{
    SystemImpl* self = Impl(this);
    Mutex::AutoLock guard(self->lock);
    if (!self->initialised)
        return kSoundErrUninitialized;
    ChannelGroupImpl* group = static_cast<ChannelGroupImpl*>(channelgroup);
    // Null is allowed and clears the input group. Any other group must be alive and belong to this
    // system.
    if (group != nullptr && (group->system != self || !group->alive))
        return kSoundErrInvalidParam;
    self->reverbInput = group;
    return kSoundOK;
}

SoundResult System::createReverb(Reverb** reverb)
{
    if (reverb == nullptr)
        return kSoundErrInvalidParam;
    SystemImpl* self = Impl(this);
    Mutex::AutoLock guard(self->lock);
    if (!self->initialised)
        return kSoundErrUninitialized;
    std::unique_ptr<ReverbImpl> created(new ReverbImpl());
    created->system = self;
    *reverb = created.get();
    self->reverbs.push_back(std::move(created));
    return kSoundOK;
}

SoundResult System::setUserData(void* userdata)
{
    Mutex::AutoLock guard(Impl(this)->lock);
    Impl(this)->userData = userdata;
    return kSoundOK;
}

SoundResult System::getUserData(void** userdata)
{
    if (userdata == nullptr)
        return kSoundErrInvalidParam;
    Mutex::AutoLock guard(Impl(this)->lock);
    *userdata = Impl(this)->userData;
    return kSoundOK;
}

SoundResult System::mixManualOutput(float* destination, unsigned int frames)
{
    SystemImpl* self = Impl(this);
    Mutex::AutoLock guard(self->lock);
    if (!self->initialised)
        return kSoundErrUninitialized;
    // Only a manual output is mixed on request; the other kinds are refused here.
    if (self->output == nullptr || !self->output->IsManual())
        return kSoundErrUnsupported;
    self->output->MixManual(destination, frames);
    return kSoundOK;
}
} // namespace SoundLayer

// Applies to every system in the process from its next driver count on. Null brings back the
// normal count.
void SetSoundPlaybackDeviceCounter(SoundPlaybackDeviceCounter counter)
{
    SoundLayer::g_PlaybackDeviceCounter.store(counter);
}
