#pragma once

// The project's audio settings and the owner of the sound system. It starts and closes the sound
// system, builds the channel-group tree every source plays into, keeps the lists of playing,
// paused and scheduled sources and of listeners, starts scheduled sources against the mixer's
// DSP clock once a frame, drives the listeners' and sources' updates and follows the player's
// pause state.
//
// Registered class 11, manager-table slot 3, loaded with the other global managers. The sound
// system is driven from the main thread only; its mixer runs on a thread of its own.

#include <cstdint>
#include <string>

#include "External/SoundSystem/SoundSystem.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AudioClip;
class AudioSource;
class AudioListener;
class AudioReverbZone;
class WWW;
class GameObject;

class AudioManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(AudioManager, GlobalGameManager)
    QUARN_DECLARE_TRANSFER()
public:
    AudioManager(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Closes and releases the sound system.
    ~AudioManager() override;

    // Starts the sound system when there is none yet (pause state 0), then applies the loaded
    // volume and 3D settings.
    void AwakeAfterLoad(int mode) override;

    // Starts the sound system and builds the groups; false (logged, error kept) on a failure.
    bool InitFMOD();
    // Stops every source, releases every sound and group and closes the system; the system object
    // stays for a later InitFMOD.
    void CloseFMOD();

    // Closes and starts the sound system again; every clip makes its sound again (a clip whose data
    // went into its sound is read from its file first).
    void ReloadFMODSounds();
    // Stored; any mode other than the active one restarts the sound system.
    void SetSpeakerMode(int mode);

    // Starts the scheduled sources, updates listeners and sources, then the sound system.
    void Update();
    // The fixed-step update of every listener and playing source.
    void FixedUpdate();
    // 1: nothing more; 2: the playing sources pause and move to the paused list; anything else:
    // the paused sources play again.
    void SetPauseState(int state);
    int GetPauseState() const { return m_PauseState; }

    // Stored and set on the master group, only while a sound system exists.
    void SetListenerVolume(float volume);
    float GetListenerVolume() const { return m_CurrentListenerVolume; }
    void SetListenerAttributes(const SoundVector& position, const SoundVector& velocity, const SoundVector& up,
                               const SoundVector& forward);

    // The sources' and listeners' lists.
    void AddAudioSource(AudioSource& source);
    // The delay is counted in output samples from the DSP clock of the next Update.
    void ScheduleSource(AudioSource& source, uint64_t delay);
    void RemoveAudioSource(AudioSource& source);
    void AddAudioListener(AudioListener& listener);
    void RemoveAudioListener(AudioListener& listener);
    // The listener registered last, or null: every source measures its distances from it.
    AudioListener* GetAudioListener() const;
    // The zones' list: each registered zone follows its game object in Update.
    void AddReverbZone(AudioReverbZone& zone);
    void RemoveReverbZone(AudioReverbZone& zone);

    // 1 (fixed step) when the game object or an ancestor has a rigid body, else 2 (every frame).
    static int GetAutomaticUpdateMode(GameObject* gameObject);

    // Sound creation on behalf of clips. Every failure keeps the error text and code and gives
    // null; a new sound never loops by itself (looping is a channel setting).
    SoundLayer::Sound* CreateFMODSound(const char* nameOrData, SoundMode mode, SoundCreateInfo* record);
    // A stream that pulls the clip's PCM queue (a movie's sound track), of the clip's frequency and
    // channel count. Its length is twice the movie's stated duration, or unbounded when the movie
    // states none: the movie, not the sound, decides where the sound track ends.
    SoundLayer::Sound* CreateFMODSoundFromMovie(AudioClip& clip, bool threeD);
    // A stream that reads the download's bytes as a file, of the type and (for raw sounds) format,
    // frequency and channels given. The download must outlive the sound.
    SoundLayer::Sound* CreateFMODSoundFromWWW(WWW& download, bool threeD, SoundType type, SoundFormat format,
                                              int frequency, int channels);
    // The mode of such a stream.
    static SoundMode GetWWWSoundMode(bool threeD, SoundType type);
    // A channel playing the sound on a free voice; null when none could be had.
    SoundLayer::Channel* PlayFMODSound(SoundLayer::Sound* sound, bool paused);

    // Null without a sound system.
    SoundLayer::System* GetSoundSystem() const { return m_SoundSystem; }
    SoundLayer::ChannelGroup* GetChannelGroupFX() const { return m_ChannelGroupFX; }
    SoundLayer::ChannelGroup* GetChannelGroupNoFX() const { return m_ChannelGroupNoFX; }
    SoundLayer::ChannelGroup* GetChannelGroupIgnoreVolume() const { return m_ChannelGroupIgnoreVolume; }
    SoundLayer::ChannelGroup* GetMasterChannelGroup() const { return m_MasterChannelGroup; }
    // The mixer's sample rate; 0 without a sound system.
    int GetOutputSampleRate() const;

    float GetRolloffScale() const { return m_RolloffScale; }
    void SetRolloffScale(float scale) { m_RolloffScale = scale; }
    float GetDopplerFactor() const { return m_DopplerFactor; }
    int GetSpeakerMode() const { return m_DefaultSpeakerMode; }
    // The speaker modes the output driver reported when the sound system started.
    int GetDriverCaps() const { return m_DriverCaps; }

    // Remembers a failed call and logs the message followed by the error text as an error.
    void ReportError(const char* message, SoundResult result);
    const std::string& GetLastErrorText() const { return m_LastErrorText; }
    SoundResult GetLastErrorCode() const { return m_LastErrorCode; }

    // The output the next InitFMOD chooses instead of the machine's device: the manual output
    // renders into memory or a file at the caller's pace (tools and tests). AUTODETECT gives the
    // device back.
    static void SetOutputOverride(SoundOutputType output, const char* manualOutputFile = nullptr);

private:
    // Moves each scheduled source to the playing list, starting it against one DSP clock value.
    void StartScheduledSources();

    // Serialized.
    float m_Volume;
    float m_SpeedOfSound;
    float m_DopplerFactor;
    int32_t m_DefaultSpeakerMode;
    float m_RolloffScale;
    int32_t m_DSPBufferSize;

    float m_CurrentListenerVolume;
    int m_PauseState;
    int m_ActiveSpeakerMode;
    int m_DriverCaps;
    int m_ControlPanelSpeakerMode;
    std::string m_LastErrorText;
    SoundResult m_LastErrorCode;

    SoundLayer::System* m_SoundSystem;
    SoundLayer::ChannelGroup* m_MasterChannelGroup;
    SoundLayer::ChannelGroup* m_ChannelGroupFX;
    SoundLayer::ChannelGroup* m_ChannelGroupNoFX;
    SoundLayer::ChannelGroup* m_ChannelGroupIgnoreVolume;

    IntrusiveList m_Sources;
    IntrusiveList m_PausedSources;
    IntrusiveList m_Listeners;
    IntrusiveList m_ReverbZones;
    IntrusiveList m_ScheduledSources;
};

// Manager-table slot 3; null when no audio manager is loaded.
AudioManager* GetAudioManagerPtr();
AudioManager& GetAudioManager();

// An engine vector in the sound system's terms.
SoundVector ToSoundVector(const Vector3f& v);
// Frames per second of the current frame (1 without a time manager): positions moved in one frame
// become velocities.
float InverseDeltaTimeNow();
