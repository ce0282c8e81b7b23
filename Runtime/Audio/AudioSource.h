#pragma once

// The component that plays clips from its game object: one main channel for its own clip and any
// number of one-shot channels, each routed into the source's own channel groups, placed in 3D
// every update and attenuated by the roll-off the sound system asks of RolloffCallback.
//
// Registered class 82, base AudioBehaviour. Main thread only; the roll-off callback runs inside
// the sound system's update, which the audio manager calls on the main thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "External/SoundSystem/SoundSystem.h"
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AudioSource : public AudioBehaviour
{
    QUARN_DECLARE_OBJECT_CLASS(AudioSource, AudioBehaviour)
    QUARN_DECLARE_TRANSFER()
public:
    enum RolloffMode
    {
        kRolloffLogarithmic = 0,
        kRolloffLinear = 1,
        kRolloffCustom = 2,
    };

    // One PlayOneShot: its channel's user data is the record's address with bit value 1 set, so
    // the record stays where it was made until its channel is gone.
    struct OneShot
    {
        SoundLayer::Channel* channel = nullptr;
        PPtr<AudioClip> clip;
        float volumeScale = 1.0f;
        AudioSource* source = nullptr;
    };

    AudioSource(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~AudioSource() override;

    // Registers the "OnDidAddComponent" handler.
    static void InitializeClass();

    void AwakeAfterLoad(int mode) override;
    void CheckConsistency() override;
    void ResetToDefaults() override;
    void DeactivateComponent(int mode) override;
    void RegisterWithManager() override;
    void UnregisterFromManager() override;
    // The 3D update, every frame or every fixed step by the velocity update mode.
    void Update() override;
    void FixedUpdate() override;

    // A paused source resumes; a playing one restarts from the sample position. The channel stays
    // paused until the audio manager's next Update starts it `delay` output samples after that
    // update's DSP clock.
    void Play(uint64_t delay = 0);
    void PlayOneShot(AudioClip& clip, float volumeScale = 1.0f);
    void Stop();
    void Pause();
    bool IsPlaying();
    // The stored settings onto every channel.
    void ApplyParameters();
    // Makes the missing Dry and Wet groups, then routes the channel: the ignore-volume group, the
    // Dry Group for "BypassEffects", else the Wet Group.
    void AssignChannelGroup(SoundLayer::Channel* channel);
    // The filter chain of the game object onto the Wet Group (nothing while there is none); a
    // failing call is logged and the chain goes on.
    void ApplyFilters();
    // Stop, as the audio manager closes the sound system.
    void Cleanup();
    // The play-on-awake call, due once the source registered in play mode.
    void DelayedPlayOnAwake();

    // Moves one-shots and the main channel with the game object (the main channel only while it
    // is not paused); forgets a main channel the sound system took back.
    void UpdateChannels();
    // Position, velocity, pan level and spread of one channel; false when the channel is gone.
    bool UpdateChannel3D(SoundLayer::Channel* channel);

    // The gain the sound system asks for a 3D channel made with custom roll-off.
    static float RolloffCallback(SoundChannelObject* channel, float distance);
    // The gain of the source's roll-off at a distance, before the sound system's clamp to 0..1.
    float GetRolloffGain(float distance) const;
    // Replaces the custom roll-off curve by the keys of an older source's volume model.
    void ConvertLegacyRolloff(float rolloffFactor, float minVolume, float maxVolume);

    // Setters: stored, then onto the main channel and the one-shots.
    void SetVolume(float volume);
    float GetVolume() const { return m_Volume; }
    void SetPitch(float pitch);
    float GetPitch() const { return m_Pitch; }
    void SetLoop(bool loop);
    bool GetLoop() const { return m_Loop; }
    void SetMute(bool mute);
    void SetPriority(int priority);
    int GetPriority() const { return m_Priority; }
    void SetDopplerLevel(float level);
    float GetDopplerLevel() const { return m_DopplerLevel; }
    void SetPan(float pan);
    float GetPan() const { return m_Pan; }
    void SetMinDistance(float distance);
    float GetMinDistance() const { return m_MinDistance; }
    void SetMaxDistance(float distance);
    float GetMaxDistance() const { return m_MaxDistance; }
    void SetRolloffMode(int mode) { m_RolloffMode = mode; }
    int GetRolloffMode() const { return m_RolloffMode; }
    void SetBypassEffects(bool bypass);
    bool GetBypassEffects() const { return m_BypassEffects; }
    void SetIgnoreListenerVolume(bool ignore);
    // A different clip stops and forgets the main channel; one-shots go on.
    void SetAudioClip(AudioClip* clip);
    PPtr<AudioClip> GetAudioClip() const { return m_AudioClip; }
    void SetPlayOnAwake(bool playOnAwake) { m_PlayOnAwake = playOnAwake; }
    void SetPanLevel(float level);
    void SetSpread(float degrees);
    void SetVelocityUpdateMode(int mode) { m_VelocityUpdateMode = mode; }
    bool GetMute() const { return m_Mute; }
    bool GetIgnoreListenerVolume() const { return m_IgnoreListenerVolume; }
    bool GetPlayOnAwake() const { return m_PlayOnAwake; }
    int GetVelocityUpdateMode() const { return m_VelocityUpdateMode; }
    // The constant pan level (0..1) and spread (degrees) the setters above leave in the curves.
    float GetPanLevel() const;
    float GetSpread() const;
    // The playing channel's position, else the one kept for the next play. Seconds are 0 without a
    // clip; a position past the 32-bit sample range is held at its end.
    float GetSecPosition() const;
    void SetSecPosition(float seconds);
    uint32_t GetSamplePosition() const;
    void SetSamplePosition(uint32_t position);
    // What the main channel last mixed, or its spectrum; nothing without a playing channel. The
    // sound system refuses counts and channel offsets it cannot answer.
    void GetOutputData(float* samples, int count, int channelOffset);
    void GetSpectrumData(float* samples, int count, int channelOffset, SoundFftWindow window);

    AnimationCurve& GetCustomRolloffCurve() { return m_RolloffCustomCurve; }
    SoundLayer::Channel* GetMainChannel() const { return m_Channel; }
    int GetOneShotCount() const { return static_cast<int>(m_OneShots.size()); }
    SoundLayer::ChannelGroup* GetDryGroup() const { return m_DryGroup; }
    SoundLayer::ChannelGroup* GetWetGroup() const { return m_WetGroup; }
    bool GetPausedFlag() const { return m_Paused; }

    // The audio manager's list nodes: playing or paused, and scheduled.
    IntrusiveListElement<AudioSource>& GetPlayingNode() { return m_Node; }
    IntrusiveListElement<AudioSource>& GetScheduledNode() { return m_ScheduledNode; }
    uint64_t GetStartDelay() const { return m_StartDelay; }
    void SetStartDelay(uint64_t delay) { m_StartDelay = delay; }

private:
    void StopOneShots();
    void ReleaseGroups();
    Vector3f GetWorldPosition() const;

    PPtr<AudioClip> m_AudioClip;
    bool m_PlayOnAwake;
    float m_Volume;
    float m_Pitch;
    bool m_Loop;
    bool m_Mute;
    int32_t m_Priority;
    float m_DopplerLevel;
    float m_MinDistance;
    float m_MaxDistance;
    float m_Pan;
    int32_t m_RolloffMode;
    bool m_BypassEffects;
    AnimationCurve m_RolloffCustomCurve;
    AnimationCurve m_PanLevelCustomCurve;
    AnimationCurve m_SpreadCustomCurve;

    SoundLayer::Channel* m_Channel;
    std::vector<std::unique_ptr<OneShot>> m_OneShots;
    bool m_Paused;
    bool m_IgnoreListenerVolume;
    int m_VelocityUpdateMode;
    Vector3f m_LastPosition;
    uint32_t m_SamplePosition;
    SoundLayer::ChannelGroup* m_DryGroup;
    SoundLayer::ChannelGroup* m_WetGroup;
    uint64_t m_StartDelay;
    IntrusiveListElement<AudioSource> m_Node;
    IntrusiveListElement<AudioSource> m_ScheduledNode;
};
