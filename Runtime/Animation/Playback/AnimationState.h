#pragma once

// The playback state of one clip inside one Animation component: unwrapped and wrapped time,
// speed, weight and its fade, layer, blend and wrap mode, the cursor into the clip's events and
// the transforms the state is restricted to. Owned by its Animation, never serialized; main thread
// only (the Animation update runs it, inside the fixed step for components that animate physics).

#include <cstdint>
#include <map>
#include <string>

#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Animation;
class AnimationClip;
class AnimationState;
class Transform;

// Delivers one event to the scripts of the Animation's game object; answers false when that game
// object is inactive (the event is then consumed without delivery). Installed by the scripting
// layer; without one, events are consumed.
typedef bool (*AnimationEventDelivery)(AnimationEvent& event, AnimationState& state, Animation* animation);
void SetAnimationEventDelivery(AnimationEventDelivery delivery);

// Frees a state's managed wrapper link when the state dies: clears the wrapper's pointer to the
// state and frees the handle (the slot is set to 0). Installed by the scripting layer, which made
// the wrapper; without one there is no wrapper to release.
typedef void (*AnimationStateWrapperRelease)(uint32_t& handle);
void SetAnimationStateWrapperRelease(AnimationStateWrapperRelease release);

// The handler every clip calls on a change of its content (with itself) or on its destruction
// (with null): refreshes the range and the has-events flag of the states that play it.
void OnAnimationClipChanged(AnimationClip* clip, IntrusiveList& playingStates);

// The state's time wrapping: inside [start, end) the time itself; outside, repeated for Loop,
// clamped for Once and ClampForever, ping-ponged for PingPong, unchanged for Default.
float WrapStateTime(float time, float start, float end, int32_t wrapMode);

class AnimationState
{
public:
    enum Flags : uint32_t
    {
        kFading = 1,
        kEnabled = 2,
        kStopWhenFaded = 4,
        kDestroyWhenStopped = 8,
        kOwnsCurves = 16,
        kAutoFadeOutStarted = 32,
        kDestroyPending = 64,
        kHasEvents = 128,
        kIsClone = 256,
    };
    enum DirtyFlags : int32_t
    {
        kRebindDirty = 1,
        kLayersDirty = 2,
    };
    // Event cursor values that are no index.
    enum : int32_t
    {
        kFindEventCursor = -10,
        kNoEventAhead = -20,
    };

    AnimationState();
    ~AnimationState();
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;

    void Init(const std::string& name, AnimationClip* clip, double globalTime, int32_t wrapMode, bool isClone);

    // Enabling a disabled state starts its time steps at the time manager's current time.
    void SetEnabled(bool enabled);
    bool GetEnabled() const { return (m_Flags & kEnabled) != 0; }
    void SetTime(float time);
    double GetTime() const { return m_Time; }
    float GetWrappedTime() const { return m_WrappedTime; }
    void SetSpeed(float speed);
    float GetSpeed() const { return m_Speed; }
    // The speed that advances the time; the Animation sets it when it synchronises a layer.
    float GetSyncedSpeed() const { return m_SyncedSpeed; }
    void SetSyncedSpeed(float speed) { m_SyncedSpeed = speed; }
    void SetWrapMode(int32_t wrapMode);
    int32_t GetWrapMode() const { return m_WrapMode; }
    float GetWeight() const { return m_Weight; }
    void SetWeight(float weight) { m_Weight = weight; }
    float GetTargetWeight() const { return m_TargetWeight; }
    float GetFadeSpeed() const { return m_FadeSpeed; }
    void SetWeightTarget(float target, float length, bool stopWhenFaded);
    void SetWeightImmediate(float weight, bool stopWhenFaded);
    void SetAutoFadeLength(float seconds) { m_AutoFadeLength = seconds; }
    float GetStopTime() const { return m_StopTime; }
    int32_t GetLayer() const { return m_Layer; }
    void SetLayer(int32_t layer);
    int32_t GetBlendMode() const { return m_BlendMode; }
    void SetBlendMode(int32_t blendMode) { m_BlendMode = blendMode; }

    // Disables and rewinds; an enabled queued clone is marked for deletion.
    void Stop();
    // Advances an enabled state to the global time, firing the clip's events it passes on the
    // way and running its fade. True when the state stopped during this update.
    bool UpdateAnimationState(double globalTime, Animation* animation);
    // Fires the events between the state's wrapped time and bound in one direction. False when an
    // event method reset the cursor, which ends the firing for this update.
    bool FireEvents(float bound, bool forward, Animation* animation, float referenceWrappedTime,
                    double referenceTime, bool mirror);

    // The last pose of a state that stopped through a fade is sampled at its stop time.
    void PrepareFinalSample();
    void RestoreAfterFinalSample();
    float GetSavedTime() const { return m_SavedTime; }

    // Restricts the state to transforms (by instance ID, recursive for whole branches); an ID
    // already present keeps its first flag.
    void AddMixingTransform(int32_t transformInstanceID, bool recursive);
    const std::map<int32_t, bool>& GetMixingTransforms() const { return m_MixingTransforms; }
    // True without a mixing set; else when the transform is listed, or lies in a listed branch.
    bool ShouldMixTransform(Transform& transform) const;

    // The clip curve that drives each binding of the Animation for this state, or null.
    void AllocateCurves(int count);
    void ShareCurves(AnimationState& other);
    void FreeCurves();
    void** GetCurves() const { return m_Curves; }

    uint32_t GetFlags() const { return m_Flags; }
    void SetFlag(uint32_t flag, bool value) { m_Flags = value ? (m_Flags | flag) : (m_Flags & ~flag); }
    bool HasFlag(uint32_t flag) const { return (m_Flags & flag) != 0; }
    int32_t GetEventCursor() const { return m_EventCursor; }
    int32_t GetDirtyFlags() const { return m_DirtyFlags; }
    void SetDirtyFlags(int32_t flags) { m_DirtyFlags = flags; }
    AnimationClip* GetClip() const { return m_Clip; }
    float GetClipStart() const { return m_ClipStart; }
    float GetClipEnd() const { return m_ClipEnd; }
    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    const std::string& GetParentName() const { return m_ParentName; }
    void SetParentName(const std::string& name) { m_ParentName = name; }
    IntrusiveListElement<AnimationState>& GetClipListNode() { return m_ClipListNode; }
    // The slot of the GC handle that keeps the state's managed wrapper (0 when none); the wrapper's
    // first field points at it, and the destructor releases both.
    uint32_t* GetScriptWrapperHandleSlot() { return &m_ScriptWrapper.handle; }
    // The state whose slot GetScriptWrapperHandleSlot answered (a script's wrapper keeps only
    // the slot's address).
    static AnimationState* FromScriptWrapperHandleSlot(uint32_t* slot);
    // The clip changed (range and events re-read) or, with null, is being destroyed.
    void OnClipChanged(AnimationClip* clip);

private:
    void UpdateStopTime();
    bool UpdateFading(float deltaTime);
    // The events one time step passes, by wrap mode; see UpdateAnimationState.
    void FireStepEvents(double timeBefore, float unwrappedValue, float wrappedValue, Animation* animation);

    // The handle comes first, so the slot's address is the record's and leads back to the owner.
    struct ScriptWrapperSlot
    {
        uint32_t handle = 0;
        AnimationState* owner = nullptr;
    };
    ScriptWrapperSlot m_ScriptWrapper;
    float m_Weight = 0.0f;
    float m_WrappedTime = 0.0f;
    double m_Time = 0.0;
    double m_LastUpdateTime = 0.0;
    int32_t m_Layer = 0;
    float m_Speed = 1.0f;
    float m_SyncedSpeed = 1.0f;
    float m_StopTime = 0.0f;
    float m_AutoFadeLength = 0.0f;
    float m_TargetWeight = 0.0f;
    uint32_t m_Flags = 0;
    int32_t m_EventCursor = kFindEventCursor;
    int32_t m_DirtyFlags = 0;
    int32_t m_WrapMode = 0;
    int32_t m_BlendMode = 0;
    float m_FadeSpeed = 0.0f;
    float m_SavedTime = 0.0f;
    float m_SavedWeight = 0.0f;
    float m_ClipStart = 0.0f;
    float m_ClipEnd = 1.0f;
    AnimationClip* m_Clip = nullptr;
    IntrusiveListElement<AnimationState> m_ClipListNode;
    void** m_Curves = nullptr;
    std::string m_Name;
    std::string m_ParentName;
    std::map<int32_t, bool> m_MixingTransforms;
};
