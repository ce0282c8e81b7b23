/*
 * Plays a clip on one main channel and any number of overlapping one-shots, and keeps their
 * settings and 3D placement up to date. Play and PlayOneShot create a channel, route it into a
 * dry, wet or ignore-volume group, push the settings through the setters and hand the source to
 * the audio manager. The frame or fixed step then moves the channels and drops finished ones. The
 * sound system finds its way back through a channel's user data, so that pointer is cleared before
 * a channel is stopped or its record freed. Stop undoes it all, groups included.
 */
#include "Runtime/Audio/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioLowPassFilter.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/ComponentServices.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_OBJECT_CLASS(AudioSource)

namespace
{
// Data stored under another version takes the volume-model branch in Transfer.
const int kAudioSourceVersion = 2;
// A one-shot channel's user data is its record's address with this bit set; records are at least
// pointer-aligned, so the main channel's source pointer never has it.
const uintptr_t kOneShotTag = 1;
// The first distance after 0 at which an older source's volume model is sampled; each next one
// doubles it.
const float kLegacyFirstKeyTime = 0.1f;

// The curve at d held into its key range: a single key's value everywhere, 0 without keys.
float EvaluateClampedToRange(const AnimationCurve& curve, float d)
{
    // The key counts 0 and 1 are answered first, so that the range below is taken from at least
    // two keys.
    if (curve.GetKeyCount() == 0)
        return 0.0f;
    if (curve.GetKeyCount() == 1)
        return curve.GetKey(0).value;
    // Outside its keys the curve holds its end values: with keys from 0 to 100, a distance of 150
    // reads the value at 100, whatever the curve would do past its ends.
    const std::pair<float, float> range = curve.GetRange();
    return curve.Evaluate(std::min(std::max(d, range.first), range.second));
}

void SetSingleKey(AnimationCurve& curve, float value)
{
    const Keyframe key(0.0f, value);
    curve.Assign(&key, &key + 1);
}

// A stored curve of one key keeps it with its value in 0..1; one without keys gets the default.
void ClampSingleKeyCurve(AnimationCurve& curve, float defaultValue)
{
    // Curves with two or more keys pass through unchanged.
    if (curve.GetKeyCount() == 0)
        SetSingleKey(curve, defaultValue);
    else if (curve.GetKeyCount() == 1)
        SetSingleKey(curve, std::min(std::max(curve.GetKey(0).value, 0.0f), 1.0f));
}

void PlayOnAwakeCall(Object* object, void*)
{
    // The cast relies on RegisterWithManager, which schedules this call with the instance ID of an
    // AudioSource.
    static_cast<AudioSource*>(object)->DelayedPlayOnAwake();
}

void OnSourceDidAddComponent(Object* receiver, int, const MessageArgument&)
{
    // The added component may be a filter, so the chain on the wet group is built again.
    static_cast<AudioSource*>(receiver)->ApplyFilters();
}

void ReportChainFailure(SoundResult result, int32_t instanceID)
{
    ErrorStringObject(SoundErrorString(result), instanceID);
}

SoundLayer::ChannelGroup* IgnoreVolumeGroup()
{
    AudioManager* manager = GetAudioManagerPtr();
    return manager != nullptr ? manager->GetChannelGroupIgnoreVolume() : nullptr;
}
} // namespace

// m_Paused starts true although nothing is paused; IsPlaying looks at the channel first, so a new
// source still reports that it is not playing.
AudioSource::AudioSource(ObjectAllocator& allocator, ObjectCreationMode mode)
    : AudioBehaviour(allocator, mode), m_Channel(nullptr), m_Paused(true), m_IgnoreListenerVolume(false),
      m_VelocityUpdateMode(0), m_LastPosition(0.0f, 0.0f, 0.0f), m_SamplePosition(0), m_DryGroup(nullptr),
      m_WetGroup(nullptr), m_StartDelay(0), m_Node(this), m_ScheduledNode(this)
{
    ResetToDefaults();
}

AudioSource::~AudioSource()
{
    // Stop comes first: it takes this object's address, and those of its one-shot records, out of
    // the channels before the memory goes away.
    Stop();
    m_Node.Unlink();
    m_ScheduledNode.Unlink();
}

void AudioSource::InitializeClass()
{
    GameObject::RegisterMessageCallback(ClassID::AudioSource, kDidAddComponent, &OnSourceDidAddComponent,
                                        ClassID::Component);
}

void AudioSource::ApplyFilters()
{
    GameObject* gameObject = GetGameObjectPtr();
    // The wet group exists only from the first sound until Stop. Filters added before that are
    // picked up when AssignChannelGroup creates the group and calls this method.
    if (m_WetGroup != nullptr && gameObject != nullptr)
        AudioFilter::ApplyFilterChain(*gameObject, m_WetGroup, &ReportChainFailure);
}

void AudioSource::ResetToDefaults()
{
    m_AudioClip = PPtr<AudioClip>();
    m_PlayOnAwake = true;
    m_Volume = 1.0f;
    m_Pitch = 1.0f;
    m_Loop = false;
    m_Mute = false;
    m_Priority = 128;
    m_DopplerLevel = 1.0f;
    m_MinDistance = 1.0f;
    m_MaxDistance = 500.0f;
    m_Pan = 0.0f;
    m_RolloffMode = kRolloffLogarithmic;
    m_BypassEffects = false;
    // Pan level and spread are curves over distance; a single key makes them constant. Here the
    // pan level is 1 at any distance and the spread 0.
    SetSingleKey(m_PanLevelCustomCurve, 1.0f);
    SetSingleKey(m_SpreadCustomCurve, 0.0f);
}

void AudioSource::CheckConsistency()
{
    m_Volume = std::min(std::max(m_Volume, 0.0f), 1.0f);
    m_Pitch = std::min(std::max(m_Pitch, -3.0f), 3.0f);
    m_Priority = std::min(std::max(m_Priority, 0), 255);
    m_DopplerLevel = std::min(std::max(m_DopplerLevel, 0.0f), 5.0f);
    m_MinDistance = std::max(m_MinDistance, 0.0f);
    // The max distance is checked against the min distance already corrected above: a stored min
    // of 10 with a max of 5 ends as 10 and 10.
    m_MaxDistance = std::max(m_MaxDistance, m_MinDistance);
    ClampSingleKeyCurve(m_PanLevelCustomCurve, 1.0f);
    ClampSingleKeyCurve(m_SpreadCustomCurve, 0.0f);
}

void AudioSource::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    ApplyParameters();
    GameObject* gameObject = GetGameObjectPtr();
    // The first velocity is measured from m_LastPosition. Without this start value a source placed
    // far from the origin would seem to have jumped there in one step.
    if (gameObject != nullptr && gameObject->IsActive() && (mode & (1 | 4 | 8)) != 0)
        m_LastPosition = GetWorldPosition();
}

void AudioSource::DeactivateComponent(int mode)
{
    // For this mode neither the base class step nor Stop runs, so sounds go on playing.
    if (mode == 1)
        return;
    Super::DeactivateComponent(mode);
    Stop();
}

void AudioSource::RegisterWithManager()
{
    if (!m_PlayOnAwake || !IsPlayModeActive())
        return;
    // The start is queued rather than made here, and by instance ID rather than by pointer.
    // DelayedPlayOnAwake then decides again whether to play.
    if (DelayedCallManager* calls = GetDelayedCallManager())
        calls->ScheduleCall(&PlayOnAwakeCall, GetInstanceID(), -10.0f, nullptr, 0.0f, nullptr,
                            kRunDynamicFrameRate | kRunStartupFrame);
}

void AudioSource::UnregisterFromManager()
{
    Stop();
}

void AudioSource::DelayedPlayOnAwake()
{
    GameObject* gameObject = GetGameObjectPtr();
    // Things may have changed since the call was queued: the object may be inactive or the source
    // disabled, or a script may have started it already, in which case playing again would restart
    // the sound.
    if (IsPlayModeActive() && !IsPlaying() && gameObject != nullptr && gameObject->IsActive() && GetEnabled())
        Play(0);
}

Vector3f AudioSource::GetWorldPosition() const
{
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform =
        gameObject != nullptr ? static_cast<Transform*>(gameObject->FindComponentOfClass(ClassID::Transform)) : nullptr;
    // Without a transform the last position is returned, so the displacement in UpdateChannel3D
    // comes out as zero.
    return transform != nullptr ? transform->GetPosition() : m_LastPosition;
}

// Has three outcomes for the main channel: a paused one resumes where it was, a running one is
// stopped and started anew, and a missing one is created. The delay counts only when a new channel
// is made; resuming ignores it.
void AudioSource::Play(uint64_t delay)
{
    // One-shots resume before the clip is looked at, so a source without a clip of its own can
    // still continue them after Pause.
    for (std::unique_ptr<OneShot>& oneShot : m_OneShots)
        oneShot->channel->setPaused(false);
    AudioClip* clip = m_AudioClip.ResolveChecked();
    AudioManager* manager = GetAudioManagerPtr();
    if (clip == nullptr || manager == nullptr || !clip->ReadyToPlay())
        return;
    if (m_Channel != nullptr)
    {
        bool paused = false;
        // A channel that cannot say whether it is paused is treated like a running one. Stop also
        // ends the one-shots and releases the groups; AssignChannelGroup below creates the groups
        // again.
        if (m_Channel->getPaused(&paused) != kSoundOK || !paused)
        {
            Stop();
        }
        else
        {
            // Settings may have changed during the pause, so they are sent again before the sound
            // is heard.
            ApplyParameters();
            m_Channel->setPaused(false);
            manager->AddAudioSource(*this);
            return;
        }
    }
    m_Channel = clip->CreateChannel();
    if (m_Channel == nullptr)
        return;
    // The plain address, with the low bit clear, tells RolloffCallback that this is a main
    // channel.
    m_Channel->setUserData(this);
    AssignChannelGroup(m_Channel);
    ApplyParameters();
    // The channel gets its position, velocity and pan level before the manager starts it, rather
    // than at the next step.
    UpdateChannel3D(m_Channel);
    // A movie's sound track is paused, rewound and looped by the movie itself.
    if (MovieSoundTrack* movie = clip->GetMoviePlayback())
        movie->SetAudioChannel(m_Channel);
    // Starts at the position stored while there was no channel, which is how SetSamplePosition and
    // SetSecPosition work on a silent source.
    m_Channel->setPosition(m_SamplePosition, kSoundTimeUnitPcm);
    manager->ScheduleSource(*this, delay);
    // From here IsPlaying answers true for as long as the channel's handle is valid.
    m_Paused = false;
}

void AudioSource::PlayOneShot(AudioClip& clip, float volumeScale)
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr)
        return;
    // The record is owned from the start, so the early return below frees it when no channel can
    // be made.
    std::unique_ptr<OneShot> oneShot(new OneShot());
    oneShot->channel = clip.CreateChannel();
    if (oneShot->channel == nullptr)
        return;
    oneShot->clip = PPtr<AudioClip>(clip.GetInstanceID());
    oneShot->volumeScale = volumeScale;
    oneShot->source = this;
    AssignChannelGroup(oneShot->channel);
    // The record lives on the heap and the vector holds just a pointer to it, so this address
    // stays valid while the vector grows. A record at 0x1000 is stored as 0x1001, and
    // RolloffCallback masks the bit off again.
    oneShot->channel->setUserData(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(oneShot.get()) | kOneShotTag));
    const SoundVector position = ToSoundVector(GetWorldPosition());
    oneShot->channel->set3DAttributes(&position, nullptr);
    // The channel is kept aside because the next line moves the record away and leaves oneShot
    // null.
    SoundLayer::Channel* channel = oneShot->channel;
    m_OneShots.push_back(std::move(oneShot));
    // Must follow the push_back: the setters reach one-shots through m_OneShots, and the new one
    // gets its volume, pitch and distances there.
    ApplyParameters();
    channel->setPaused(false);
    manager->AddAudioSource(*this);
}

void AudioSource::StopOneShots()
{
    for (std::unique_ptr<OneShot>& oneShot : m_OneShots)
    {
        // The record goes now: the sound system must find nothing of it in the channel.
        oneShot->channel->setUserData(nullptr);
        oneShot->channel->stop();
    }
    m_OneShots.clear();
}

void AudioSource::ReleaseGroups()
{
    // The loop goes over the addresses of the two members so that the members themselves become
    // null. AssignChannelGroup takes null as the sign to create a group.
    for (SoundLayer::ChannelGroup** group : {&m_WetGroup, &m_DryGroup})
    {
        if (*group != nullptr)
            (*group)->release();
        *group = nullptr;
    }
}

// Ends all sound of this source and may be called at any time, also when nothing plays. The order
// matters: user data is cleared before a channel stops, channels stop before their groups are
// released, and the manager drops the source last.
void AudioSource::Stop()
{
    if (m_Channel != nullptr)
    {
        m_Channel->setUserData(nullptr);
        m_Channel->stop();
    }
    m_Channel = nullptr;
    StopOneShots();
    ReleaseGroups();
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveAudioSource(*this);
}

void AudioSource::Cleanup()
{
    Stop();
}

void AudioSource::Pause()
{
    // The channel is kept, not stopped; that is what lets Play resume it at the same place.
    m_Paused = true;
    if (m_Channel != nullptr)
        m_Channel->setPaused(true);
    for (std::unique_ptr<OneShot>& oneShot : m_OneShots)
        oneShot->channel->setPaused(true);
}

// Answers for the main channel alone; one-shots do not count. When m_Paused is false a valid
// channel is enough. Otherwise the channel is asked, which also covers a resumed sound, since
// resuming in Play leaves m_Paused set.
bool AudioSource::IsPlaying()
{
    bool paused = false;
    if (m_Channel == nullptr || m_Channel->getPaused(&paused) != kSoundOK)
        return false;
    if (!m_Paused)
        return true;
    bool playing = false;
    m_Channel->isPlaying(&playing);
    return playing && !paused;
}

// Sends the stored settings to the main channel and the one-shots by passing each member to its
// own setter. The setters may write back what the channel reports, so members can change here. It
// works without channels too.
void AudioSource::ApplyParameters()
{
    // A full 360 degree cone with an outside volume of 1 makes the source equally loud in all
    // directions.
    if (m_Channel != nullptr)
        m_Channel->set3DConeSettings(360.0f, 360.0f, 1.0f);
    for (std::unique_ptr<OneShot>& oneShot : m_OneShots)
        oneShot->channel->set3DConeSettings(360.0f, 360.0f, 1.0f);
    SetPriority(m_Priority);
    SetDopplerLevel(m_DopplerLevel);
    // The min distance goes before the max distance, because SetMaxDistance raises its value to
    // the current min.
    SetMinDistance(m_MinDistance);
    SetMaxDistance(m_MaxDistance);
    SetPan(m_Pan);
    SetPitch(m_Pitch);
    SetVolume(m_Volume);
    SetLoop(m_Loop);
    SetMute(m_Mute);
    SetBypassEffects(m_BypassEffects);
    AudioClip* clip = m_AudioClip.ResolveChecked();
    // The 2D or 3D mode comes from the source's own clip, so it goes to the main channel and not
    // to one-shots, which play other clips.
    if (m_Channel != nullptr && clip != nullptr)
        m_Channel->setMode(clip->Is3D() ? kSound3D : kSound2D);
}

// Creates the missing groups, then puts the channel into one of them. The channel may be null, as
// when SetBypassEffects finds just one-shots playing; the groups are still made then.
void AudioSource::AssignChannelGroup(SoundLayer::Channel* channel)
{
    AudioManager* manager = GetAudioManagerPtr();
    SoundLayer::System* system = manager != nullptr ? manager->GetSoundSystem() : nullptr;
    if (system == nullptr)
        return;
    if (m_DryGroup == nullptr && system->createChannelGroup("Dry Group", &m_DryGroup) == kSoundOK)
    {
        // The dry group hangs below the manager's group without effects and the wet group below
        // the one with effects. A missing parent is reported as an invalid handle.
        const SoundResult result = manager->GetChannelGroupNoFX() != nullptr
                                       ? manager->GetChannelGroupNoFX()->addGroup(m_DryGroup)
                                       : kSoundErrInvalidHandle;
        if (result != kSoundOK)
            ErrorStringObject(SoundErrorString(result), GetInstanceID());
    }
    if (m_WetGroup == nullptr)
    {
        SoundResult result = system->createChannelGroup("Wet Group", &m_WetGroup);
        if (result == kSoundOK)
            result = manager->GetChannelGroupFX() != nullptr ? manager->GetChannelGroupFX()->addGroup(m_WetGroup)
                                                             : kSoundErrInvalidHandle;
        if (result != kSoundOK)
            ErrorStringObject(SoundErrorString(result), GetInstanceID());
        // The filters sit on the wet group, so a newly made group needs the chain put on it.
        ApplyFilters();
    }
    if (channel == nullptr)
        return;
    // Ignoring the listener's volume wins over bypassing effects. Such a channel leaves the wet
    // group and with it the source's filters.
    if (m_IgnoreListenerVolume)
        channel->setChannelGroup(IgnoreVolumeGroup());
    else if (m_BypassEffects)
        channel->setChannelGroup(m_DryGroup);
    else
        channel->setChannelGroup(m_WetGroup);
}

void AudioSource::Update()
{
    // Mode 0 means not decided yet: the manager picks a mode from the game object and the choice
    // is kept. Mode 2 moves the channels here and mode 1 in FixedUpdate, so a source is never
    // moved by both, and its displacement is divided by the matching step length.
    if (m_VelocityUpdateMode == 0)
        m_VelocityUpdateMode = AudioManager::GetAutomaticUpdateMode(GetGameObjectPtr());
    if (m_VelocityUpdateMode == 2)
        UpdateChannels();
}

void AudioSource::FixedUpdate()
{
    if (m_VelocityUpdateMode == 0)
        m_VelocityUpdateMode = AudioManager::GetAutomaticUpdateMode(GetGameObjectPtr());
    if (m_VelocityUpdateMode == 1)
        UpdateChannels();
}

void AudioSource::UpdateChannels()
{
    // The index advances only past a record that stays. When the second of three is erased, the
    // third slides to index 1 and is looked at next.
    for (size_t i = 0; i < m_OneShots.size();)
    {
        OneShot& oneShot = *m_OneShots[i];
        bool playing = false;
        if (oneShot.channel->isPlaying(&playing) != kSoundOK)
            playing = false;
        if (playing && UpdateChannel3D(oneShot.channel))
        {
            ++i;
            continue;
        }
        // The erase below frees the record, so its address has to leave the channel first.
        oneShot.channel->setUserData(nullptr);
        oneShot.channel->stop();
        m_OneShots.erase(m_OneShots.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (m_Channel == nullptr)
        return;
    bool paused = false;
    const SoundResult result = m_Channel->getPaused(&paused);
    // An invalid handle means the channel no longer belongs to this sound, so the pointer is
    // dropped and the next Play creates a new one. A paused channel is kept but not moved.
    if (result == kSoundErrInvalidHandle)
        m_Channel = nullptr;
    else if (!paused)
        UpdateChannel3D(m_Channel);
}

// Places one channel and sets what depends on its distance to the listener. Returns false for a
// null channel or an invalid handle, which makes UpdateChannels drop a one-shot.
bool AudioSource::UpdateChannel3D(SoundLayer::Channel* channel)
{
    bool playing = false;
    if (channel == nullptr || channel->isPlaying(&playing) == kSoundErrInvalidHandle)
        return false;
    const Vector3f position = GetWorldPosition();
    // A rigid body on the game object says how fast it moves; without one the velocity is the
    // step's displacement over its duration.
    GameObject* owner = GetGameObjectPtr();
    Component* body = owner != nullptr ? owner->FindComponentOfClass(ClassID::Rigidbody) : nullptr;
    const ComponentServices& services = GetComponentServices();
    // A move of 0.5 along one axis with an inverse step time of 50 gives 25 units per second.
    const Vector3f velocity = body != nullptr && services.getRigidbodyVelocity != nullptr
                                  ? services.getRigidbodyVelocity(body)
                                  : (position - m_LastPosition) * InverseDeltaTimeNow();
    const SoundVector soundPosition = ToSoundVector(position);
    const SoundVector soundVelocity = ToSoundVector(velocity);
    channel->set3DAttributes(&soundPosition, &soundVelocity);
    AudioManager* manager = GetAudioManagerPtr();
    AudioListener* listener = manager != nullptr ? manager->GetAudioListener() : nullptr;
    // Without a listener there is no distance, so the pan level, spread and cutoff keep their last
    // values.
    if (listener != nullptr)
    {
        const float distance = Magnitude(position - listener->GetLastPosition());
        channel->set3DPanLevel(EvaluateClampedToRange(m_PanLevelCustomCurve, distance));
        // The curve stores the spread as a fraction of a full circle: 0.25 becomes 90 degrees.
        if (m_AudioClip.ResolveChecked() != nullptr)
            channel->set3DSpread(EvaluateClampedToRange(m_SpreadCustomCurve, distance) * 360.0f);
        // A low-pass filter's level curve closes the filter with distance: level 1 is 10 Hz.
        GameObject* gameObject = GetGameObjectPtr();
        AudioLowPassFilter* lowPass = gameObject != nullptr ? gameObject->QueryComponent<AudioLowPassFilter>() : nullptr;
        // A curve with one key or none does not depend on distance, so the filter's own cutoff is
        // left alone.
        if (lowPass != nullptr && lowPass->GetCustomLowpassLevelCurve().GetKeyCount() > 1)
        {
            const float level = EvaluateClampedToRange(lowPass->GetCustomLowpassLevelCurve(), distance);
            // Level 0 leaves the filter open at 22000 Hz, and 0.5 gives 11005 Hz. The result is
            // written into the filter component itself and replaces the cutoff it had.
            lowPass->SetCutoffFrequency(22000.0f - level * 21990.0f);
        }
    }
    m_LastPosition = position;
    return true;
}

// The volume factor at a distance for the current rolloff mode. RolloffCallback asks for it, for
// the main channel and one-shots alike.
float AudioSource::GetRolloffGain(float distance) const
{
    const float minDistance = m_MinDistance;
    const float maxDistance = m_MaxDistance;
    switch (m_RolloffMode)
    {
    case kRolloffLogarithmic:
    {
        const AudioManager* manager = GetAudioManagerPtr();
        const float scale = manager != nullptr ? manager->GetRolloffScale() : 1.0f;
        float d = distance;
        // The manager's scale stretches just the part beyond the min distance. With a min of 1, a
        // distance of 5 and a scale of 2, d becomes 1 + 4 * 2 = 9 and the gain 1/9.
        if (d > minDistance && scale != 1.0f)
            d = minDistance + (d - minDistance) * scale;
        // The lower bound on d avoids a division by zero when the listener stands on the source.
        return d < 0.000001f ? minDistance / 0.000001f : minDistance / d;
    }
    case kRolloffLinear:
        // Equal distances leave no range to fade over and would divide by zero; the gain is then
        // 1.
        if (maxDistance - minDistance <= 0.0f)
            return 1.0f;
        // With a min of 10 and a max of 110, a distance of 60 gives 50 / 100 = 0.5.
        return (maxDistance - distance) / (maxDistance - minDistance);
    case kRolloffCustom:
        return EvaluateClampedToRange(m_RolloffCustomCurve, distance);
    default:
        return 1.0f;
    }
}

// Called with a bare channel, so the source is found through its user data. A channel whose user
// data was cleared, as Stop does, gets gain 0 instead of reaching a source that may be gone.
float AudioSource::RolloffCallback(SoundChannelObject* soundChannel, float distance)
{
    void* userData = nullptr;
    SoundLayer::Channel* channel = reinterpret_cast<SoundLayer::Channel*>(soundChannel);
    if (channel == nullptr || channel->getUserData(&userData) != kSoundOK || userData == nullptr)
        return 0.0f;
    // The low bit must be tested before any cast: set, the rest is the address of a one-shot
    // record that names its source; clear, the value is the source itself.
    const uintptr_t value = reinterpret_cast<uintptr_t>(userData);
    const AudioSource* source = (value & kOneShotTag) != 0
                                    ? reinterpret_cast<const OneShot*>(value & ~kOneShotTag)->source
                                    : static_cast<const AudioSource*>(userData);
    return source != nullptr ? source->GetRolloffGain(distance) : 0.0f;
}

// Rebuilds the custom rolloff curve by sampling the older volume formula. It uses m_Volume and
// m_MaxDistance as they stand, so the volume must have been read before the call.
void AudioSource::ConvertLegacyRolloff(float rolloffFactor, float minVolume, float maxVolume)
{
    const float volume = m_Volume;
    auto gain = [&](float d) {
        const float divisor = 1.0f + (d - 1.0f) * rolloffFactor;
        // With volume 1 and factor 0.1, a distance of 11 gives a divisor of 2 and a gain of 0.5.
        // Close in, a factor above 1 can push the divisor to zero or below (factor 2 at distance 0
        // gives -1); the full volume is used there.
        float g = divisor > 0.0f ? volume / divisor : volume;
        // The max is applied before the min, so the min wins if the two stored limits cross.
        g = std::min(g, maxVolume);
        return std::max(g, minVolume);
    };
    AnimationCurve& curve = m_RolloffCustomCurve;
    curve.RemoveKeys(0, curve.GetKeyCount());
    curve.AddKey(Keyframe(0.0f, gain(0.0f)));
    // Doubling puts the keys close together near the source, where the gain changes fastest. A max
    // distance of 500 gives 13 keys, from 0.1 to 409.6, besides the two end keys.
    for (float s = kLegacyFirstKeyTime; s < m_MaxDistance; s *= 2.0f)
    {
        Keyframe key(s, gain(s));
        // The slopes are measured separately on each side, a tenth of the distance away, so a key
        // near the point where the gain meets a limit can keep a bend.
        const float step = s / 10.0f;
        key.inSlope = (gain(s) - gain(s - step)) / step;
        key.outSlope = (gain(s + step) - gain(s)) / step;
        curve.AddKey(key);
    }
    // Closes the curve at the max distance; farther out, EvaluateClampedToRange holds this value.
    curve.AddKey(Keyframe(m_MaxDistance, gain(m_MaxDistance)));
}

void AudioSource::SetVolume(float volume)
{
    m_Volume = std::min(std::max(volume, 0.0f), 1.0f);
    if (m_Channel != nullptr)
        m_Channel->setVolume(m_Volume);
    // A one-shot keeps its own scale below the source's volume: 0.5 on a source at 0.8 plays at
    // 0.4.
    for (std::unique_ptr<OneShot>& oneShot : m_OneShots)
        oneShot->channel->setVolume(oneShot->volumeScale * m_Volume);
}

void AudioSource::SetPitch(float pitch)
{
    AudioClip* clip = m_AudioClip.ResolveChecked();
    // A movie decodes its sound at its own pace: it cannot be played backwards.
    if (clip != nullptr && clip->GetMoviePlayback() != nullptr)
        pitch = std::min(std::max(pitch, 0.0f), 3.0f);
    m_Pitch = pitch;
    // Pitch is a factor on the clip's own sample rate: 2 on a 44100 Hz clip plays at 88200 Hz.
    // Each one-shot below uses the rate of its own clip.
    if (m_Channel != nullptr && clip != nullptr)
        m_Channel->setFrequency(pitch * static_cast<float>(clip->GetFrequency()));
    for (std::unique_ptr<OneShot>& oneShot : m_OneShots)
    {
        if (AudioClip* oneShotClip = oneShot->clip.ResolveChecked())
            oneShot->channel->setFrequency(pitch * static_cast<float>(oneShotClip->GetFrequency()));
    }
}

void AudioSource::SetLoop(bool loop)
{
    if (m_Channel != nullptr)
        m_Channel->setMode(loop ? kSoundLoopNormal : kSoundLoopOff);
    // A one-shot plays its clip once whatever the source's loop says.
    for (std::unique_ptr<OneShot>& oneShot : m_OneShots)
        oneShot->channel->setMode(kSoundLoopOff);
    m_Loop = loop;
}

void AudioSource::SetMute(bool mute)
{
    m_Mute = mute;
    if (m_Channel != nullptr)
    {
        m_Channel->setMute(mute);
        bool stored = mute;
        // The member takes the state the channel reports, and the one-shots then follow the
        // member.
        if (m_Channel->getMute(&stored) == kSoundOK)
            m_Mute = stored;
    }
    for (std::unique_ptr<OneShot>& oneShot : m_OneShots)
        oneShot->channel->setMute(m_Mute);
}

void AudioSource::SetPriority(int priority)
{
    m_Priority = std::min(std::max(priority, 0), 255);
    if (m_Channel != nullptr)
    {
        m_Channel->setPriority(priority);
        int stored = m_Priority;
        // What the channel reports after the call becomes the stored priority, so both agree.
        // Without a channel, or when the query fails, the clamped value stays.
        if (m_Channel->getPriority(&stored) == kSoundOK)
            m_Priority = stored;
    }
    for (std::unique_ptr<OneShot>& oneShot : m_OneShots)
        oneShot->channel->setPriority(m_Priority);
}

void AudioSource::SetDopplerLevel(float level)
{
    m_DopplerLevel = std::min(std::max(level, 0.0f), 5.0f);
    if (m_Channel != nullptr)
    {
        m_Channel->set3DDopplerLevel(level);
        float stored = m_DopplerLevel;
        if (m_Channel->get3DDopplerLevel(&stored) == kSoundOK)
            m_DopplerLevel = stored;
    }
    for (std::unique_ptr<OneShot>& oneShot : m_OneShots)
        oneShot->channel->set3DDopplerLevel(m_DopplerLevel);
}

void AudioSource::SetMinDistance(float distance)
{
    m_MinDistance = std::max(distance, 0.0f);
    if (m_Channel != nullptr)
    {
        m_Channel->set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
        // The channel takes and returns the two distances as a pair, so setting the min can also
        // change m_MaxDistance.
        m_Channel->get3DMinMaxDistance(&m_MinDistance, &m_MaxDistance);
    }
    for (std::unique_ptr<OneShot>& oneShot : m_OneShots)
        oneShot->channel->set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
}

void AudioSource::SetMaxDistance(float distance)
{
    // The max never goes below the min here: with a min of 10, a value of 5 is stored as 10.
    m_MaxDistance = std::max(distance, m_MinDistance);
    if (m_Channel != nullptr)
    {
        m_Channel->set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
        m_Channel->get3DMinMaxDistance(&m_MinDistance, &m_MaxDistance);
    }
    for (std::unique_ptr<OneShot>& oneShot : m_OneShots)
        oneShot->channel->set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
}

void AudioSource::SetPan(float pan)
{
    m_Pan = std::min(std::max(pan, -1.0f), 1.0f);
    if (m_Channel != nullptr)
    {
        m_Channel->setPan(pan);
        float stored = m_Pan;
        // As with the priority, the channel's answer wins over the clamped value, and one-shots
        // get the result.
        if (m_Channel->getPan(&stored) == kSoundOK)
            m_Pan = stored;
    }
    for (std::unique_ptr<OneShot>& oneShot : m_OneShots)
        oneShot->channel->setPan(m_Pan);
}

void AudioSource::SetBypassEffects(bool bypass)
{
    m_BypassEffects = bypass;
    // With nothing playing the flag is enough: the next sound is routed by it, and no groups are
    // created for a silent source.
    if (m_Channel == nullptr && m_OneShots.empty())
        return;
    AssignChannelGroup(m_Channel);
    for (std::unique_ptr<OneShot>& oneShot : m_OneShots)
        AssignChannelGroup(oneShot->channel);
}

void AudioSource::SetIgnoreListenerVolume(bool ignore)
{
    m_IgnoreListenerVolume = ignore;
    if (m_Channel == nullptr && m_OneShots.empty())
        return;
    // Existing channels are routed again, so the change is heard in sounds already playing.
    AssignChannelGroup(m_Channel);
    for (std::unique_ptr<OneShot>& oneShot : m_OneShots)
        AssignChannelGroup(oneShot->channel);
}

// A new clip ends the main sound but does not start another; Play has to be called. One-shots go
// on, since each holds its own clip.
void AudioSource::SetAudioClip(AudioClip* clip)
{
    const int32_t id = clip != nullptr ? clip->GetInstanceID() : 0;
    // Setting the same clip again returns here, so it does not cut off the sound.
    if (id == m_AudioClip.GetInstanceID())
        return;
    if (m_Channel != nullptr)
    {
        m_Channel->setUserData(nullptr);
        m_Channel->stop();
    }
    m_Channel = nullptr;
    m_AudioClip.SetInstanceID(id);
}

void AudioSource::SetPanLevel(float level)
{
    // Replaces the whole curve with one key, so a pan level that varied with distance becomes
    // constant. Channels take it over at the next UpdateChannel3D with a listener.
    SetSingleKey(m_PanLevelCustomCurve, std::min(std::max(level, 0.0f), 1.0f));
}

void AudioSource::SetSpread(float degrees)
{
    // Stored as a fraction of 360 degrees to match the curve: 90 becomes 0.25.
    SetSingleKey(m_SpreadCustomCurve, std::min(std::max(degrees, 0.0f), 360.0f) / 360.0f);
}

float AudioSource::GetPanLevel() const
{
    // For a curve with several keys this is the value at distance 0, or at the first key if that
    // lies farther out.
    return EvaluateClampedToRange(m_PanLevelCustomCurve, 0.0f);
}

float AudioSource::GetSpread() const
{
    return EvaluateClampedToRange(m_SpreadCustomCurve, 0.0f) * 360.0f;
}

float AudioSource::GetSecPosition() const
{
    const AudioClip* clip = m_AudioClip.ResolveChecked();
    if (clip == nullptr)
        return 0.0f;
    unsigned int milliseconds = 0;
    if (m_Channel != nullptr && m_Channel->getPosition(&milliseconds, kSoundTimeUnitMs) == kSoundOK)
        return static_cast<float>(milliseconds) / 1000.0f;
    // Without a usable channel the answer is the stored start position: sample 22050 at 44100 Hz
    // is 0.5 seconds. A frequency of 0 gives 0 instead of a division by zero.
    const int frequency = clip->GetFrequency();
    return frequency > 0 ? static_cast<float>(m_SamplePosition) / static_cast<float>(frequency) : 0.0f;
}

void AudioSource::SetSecPosition(float seconds)
{
    // Converting a negative, NaN or too large float to an unsigned count is undefined; such times
    // are held to the range a position can have.
    const double limit = static_cast<double>(std::numeric_limits<uint32_t>::max());
    const auto toPosition = [limit](double value) {
        // The comparison is false for NaN as well as for negative values, so both become 0.
        return value > 0.0 ? static_cast<uint32_t>(std::min(value, limit)) : 0u;
    };
    if (m_Channel != nullptr)
    {
        // A live channel is moved in milliseconds, 1.5 seconds being 1500, and m_SamplePosition is
        // left as it was.
        m_Channel->setPosition(toPosition(static_cast<double>(seconds) * 1000.0), kSoundTimeUnitMs);
        return;
    }
    const AudioClip* clip = m_AudioClip.ResolveChecked();
    // The stored position counts samples, so it needs the clip's frequency: 1.5 seconds at 44100
    // Hz is 66150. Without a clip the time is dropped.
    if (clip != nullptr)
        m_SamplePosition = toPosition(static_cast<double>(seconds) * clip->GetFrequency());
}

uint32_t AudioSource::GetSamplePosition() const
{
    unsigned int position = 0;
    if (m_Channel != nullptr && m_Channel->getPosition(&position, kSoundTimeUnitPcm) == kSoundOK)
        return position;
    // This is the position the next new channel will start from, not one where an earlier sound
    // ended.
    return m_SamplePosition;
}

void AudioSource::SetSamplePosition(uint32_t position)
{
    if (m_Channel != nullptr)
        m_Channel->setPosition(position, kSoundTimeUnitPcm);
    else
        m_SamplePosition = position;
}

void AudioSource::GetOutputData(float* samples, int count, int channelOffset)
{
    // Without a main channel the caller's buffer is left untouched, and one-shots are not
    // included.
    if (m_Channel != nullptr)
        m_Channel->getWaveData(samples, count, channelOffset);
}

void AudioSource::GetSpectrumData(float* samples, int count, int channelOffset, SoundFftWindow window)
{
    if (m_Channel != nullptr)
        m_Channel->getSpectrum(samples, count, channelOffset, window);
}

// Reads or writes the stored fields. Their names, order and alignment steps make up the stored
// layout, so a change to them needs a new version and a branch for the old data.
template<class TransferFunction>
void AudioSource::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(kAudioSourceVersion);
    transfer.Transfer(m_AudioClip, "m_audioClip", kKeepReferenceWhenRemappingMask);
    transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake", kSimpleEditorMask);
    transfer.AlignStream();
    transfer.Transfer(m_Volume, "m_Volume");
    transfer.Transfer(m_Pitch, "m_Pitch");
    // Only this reader can meet data of another version here; for the other transfer types the
    // branch is not compiled in.
    if constexpr (std::is_same<TransferFunction, SafeBinaryRead>::value)
    {
        // Older sources described the fall-off by a volume model: it becomes a custom curve.
        if (!transfer.IsStoredVersion(kAudioSourceVersion))
        {
            float minVolume = 0.0f;
            float maxVolume = 1.0f;
            float rolloffFactor = 0.1f;
            transfer.Transfer(minVolume, "m_MinVolume");
            transfer.Transfer(maxVolume, "m_MaxVolume");
            transfer.Transfer(rolloffFactor, "m_RolloffFactor");
            transfer.Transfer(m_Loop, "Loop");
            // Relies on m_Volume having been read above, since the sampled gains are multiples of
            // it.
            ConvertLegacyRolloff(rolloffFactor, minVolume, maxVolume);
            m_RolloffMode = kRolloffCustom;
            // The fields below are not read for such data, so mute, priority, distances and the
            // other curves keep the values they had.
            return;
        }
    }
    transfer.Transfer(m_Loop, "Loop");
    transfer.Transfer(m_Mute, "Mute");
    // The flags take less than an aligned unit, so the stream is padded before the wider fields
    // that follow.
    transfer.AlignStream();
    transfer.TransferWithTypeString(m_Priority, "Priority", "int");
    transfer.Transfer(m_DopplerLevel, "DopplerLevel");
    transfer.Transfer(m_MinDistance, "MinDistance");
    transfer.Transfer(m_MaxDistance, "MaxDistance");
    transfer.Transfer(m_Pan, "Pan2D");
    transfer.Transfer(m_RolloffMode, "rolloffMode");
    transfer.Transfer(m_BypassEffects, "BypassEffects");
    transfer.AlignStream();
    transfer.Transfer(m_RolloffCustomCurve, "rolloffCustomCurve");
    transfer.Transfer(m_PanLevelCustomCurve, "panLevelCustomCurve");
    transfer.Transfer(m_SpreadCustomCurve, "spreadCustomCurve");
}

QUARN_IMPLEMENT_TRANSFER(AudioSource)
