/*
 * Plays one clip for an Animation component: it keeps the running time, the time wrapped into the
 * clip's range, the weight with its fade, and the place in the clip's event list.
 * UpdateAnimationState advances the time, wraps it, fires the events the step passed and then runs
 * the fade. Event methods run in the middle of that step and may change the state, so the walk and
 * the step compare values from before and after each call. Setters that move the time or turn the
 * direction reset the event cursor, and the next walk finds it anew from the wrapped time.
 */
#include "Runtime/Animation/Playback/AnimationState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationMath.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"

namespace
{
AnimationEventDelivery s_AnimationEventDelivery = nullptr;
AnimationStateWrapperRelease s_AnimationStateWrapperRelease = nullptr;

// Equal values, or the same NaN: an event method that left the wrapped time alone.
bool SameStateTime(float a, float b)
{
    // The byte comparison accepts an unchanged NaN, which == would reject; == in turn accepts 0
    // and -0.
    return std::memcmp(&a, &b, sizeof(float)) == 0 || a == b;
}

// The events of the clip the state plays; empty without a clip.
const AnimationClip::Events* EventsOf(AnimationClip* clip)
{
    // One shared empty list lets callers read events without a null test, even after an event
    // method has taken the clip away.
    static const AnimationClip::Events noEvents;
    return clip != nullptr ? &clip->GetEvents() : &noEvents;
}
} // namespace

void SetAnimationEventDelivery(AnimationEventDelivery delivery)
{
    s_AnimationEventDelivery = delivery;
}

void SetAnimationStateWrapperRelease(AnimationStateWrapperRelease release)
{
    s_AnimationStateWrapperRelease = release;
}

void OnAnimationClipChanged(AnimationClip* clip, IntrusiveList& playingStates)
{
    for (IntrusiveListNode* node = playingStates.GetFirst(); node != nullptr && node != &playingStates.GetHead();
         node = node->GetNext())
    {
        AnimationState& state = *static_cast<IntrusiveListElement<AnimationState>*>(node)->GetOwner();
        state.OnClipChanged(clip);
    }
    if (clip == nullptr)
        playingStates.Clear();
}

// Example for a range of 0 to 2 and time 2.5: loop gives 0.5, once and clamp give 2, ping-pong
// gives 1.5, and the default mode keeps 2.5.
float WrapStateTime(float time, float start, float end, int32_t wrapMode)
{
    if (time >= start && time < end)
        return time;
    switch (wrapMode)
    {
    case kWrapModeLoop:
        return RepeatTime(time, start, end);
    case kWrapModeOnce:
    case kWrapModeClampForever:
        return std::min(std::max(time, start), end);
    case kWrapModePingPong:
        return PingPongTime(time, start, end);
    default:
        return time;
    }
}

AnimationState::AnimationState() : m_ClipListNode(this)
{
    m_ScriptWrapper.owner = this;
}

AnimationState::~AnimationState()
{
    m_Clip = nullptr;
    FreeCurves();
    m_ClipListNode.Unlink();
    // A script that kept the wrapper now finds no state behind it.
    if (m_ScriptWrapper.handle != 0 && s_AnimationStateWrapperRelease != nullptr)
        s_AnimationStateWrapperRelease(m_ScriptWrapper.handle);
}

// The cast from the handle's address back to the whole slot holds only while the handle is the
// slot's first member.
AnimationState* AnimationState::FromScriptWrapperHandleSlot(uint32_t* slot)
{
    static_assert(std::is_standard_layout<ScriptWrapperSlot>::value, "the handle is the slot record's address");
    return slot != nullptr ? reinterpret_cast<ScriptWrapperSlot*>(slot)->owner : nullptr;
}

void AnimationState::Init(const std::string& name, AnimationClip* clip, double globalTime, int32_t wrapMode,
                          bool isClone)
{
    SetFlag(kIsClone, isClone);
    SetFlag(kHasEvents, false);
    m_Clip = clip;
    if (clip != nullptr)
    {
        const std::pair<float, float> range = clip->GetRange();
        m_ClipStart = range.first;
        m_ClipEnd = range.second;
        clip->GetPlayingStates().PushBack(m_ClipListNode);
        m_Name = name;
        SetFlag(kHasEvents, !clip->GetEvents().empty());
    }
    m_Flags &= ~(kFading | kEnabled | kStopWhenFaded | kDestroyWhenStopped | kAutoFadeOutStarted | kDestroyPending);
    m_Weight = 0.0f;
    m_AutoFadeLength = 0.0f;
    m_BlendMode = 0;
    m_Layer = 0;
    m_Time = 0.0;
    m_LastUpdateTime = globalTime;
    m_EventCursor = kFindEventCursor;
    m_WrapMode = wrapMode;
    m_Speed = 1.0f;
    m_SyncedSpeed = 1.0f;
    m_WrappedTime = WrapStateTime(0.0f, m_ClipStart, m_ClipEnd, m_WrapMode);
    UpdateStopTime();
    m_DirtyFlags = kRebindDirty | kLayersDirty;
}

void AnimationState::OnClipChanged(AnimationClip* clip)
{
    if (clip != nullptr)
    {
        const std::pair<float, float> range = clip->GetRange();
        m_ClipStart = range.first;
        m_ClipEnd = range.second;
        SetFlag(kHasEvents, !clip->GetEvents().empty());
    }
    else
    {
        SetFlag(kHasEvents, false);
        m_Clip = nullptr;
    }
    m_DirtyFlags |= kRebindDirty;
}

void AnimationState::SetEnabled(bool enabled)
{
    // Time spent disabled must not be played back as one large step, so the clock restarts here;
    // enabling an enabled state leaves it alone.
    if (enabled && !GetEnabled())
    {
        if (TimeManager* timeManager = GetTimeManager())
            m_LastUpdateTime = timeManager->GetCurTime();
    }
    SetFlag(kEnabled, enabled);
}

void AnimationState::SetTime(float time)
{
    m_Time = time;
    m_WrappedTime = WrapStateTime(time, m_ClipStart, m_ClipEnd, m_WrapMode);
    m_EventCursor = kFindEventCursor;
}

void AnimationState::SetSpeed(float speed)
{
    // The direction of the event walk changes only when the speed crosses to or from positive.
    if ((speed > 0.0f) != (m_Speed > 0.0f))
        m_EventCursor = kFindEventCursor;
    m_Speed = speed;
    m_SyncedSpeed = speed;
    UpdateStopTime();
}

void AnimationState::SetWrapMode(int32_t wrapMode)
{
    m_WrapMode = wrapMode;
    m_WrappedTime = WrapStateTime(static_cast<float>(m_Time), m_ClipStart, m_ClipEnd, m_WrapMode);
    UpdateStopTime();
}

void AnimationState::SetLayer(int32_t layer)
{
    m_Layer = layer;
    m_DirtyFlags |= kLayersDirty;
}

void AnimationState::UpdateStopTime()
{
    // Only once and default playback end by themselves. The other modes get infinity in the
    // direction of play, a time never reached.
    const bool forward = m_Speed >= 0.0f;
    if (m_WrapMode == kWrapModeOnce || m_WrapMode == kWrapModeDefault)
        m_StopTime = forward ? m_ClipEnd : m_ClipStart;
    else
        m_StopTime = forward ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

void AnimationState::SetWeightTarget(float target, float length, bool stopWhenFaded)
{
    // Very short fades use a fixed rate rather than dividing by a length close to zero.
    const float speed = length > 0.001f ? (target - m_Weight) / length : (target - m_Weight) * 1000.0f;
    // Asking for the same fade on each frame would otherwise slow it down: 0 to 1 in 0.3 s runs at
    // 3.33 per second, asking again at weight 0.1 gives 3, so the faster 3.33 stays.
    const bool sameFade = HasFlag(kFading) && std::fabs(m_TargetWeight - target) < 0.0001f &&
                          std::fabs(speed) < std::fabs(m_FadeSpeed);
    if (!sameFade)
        m_FadeSpeed = speed;
    // Reached, for one, when the weight is already at its target. A zero rate would never pass the
    // target and the fade would never end; 1000 ends it on the next step that takes time.
    if (std::fabs(m_FadeSpeed) < 0.0001f)
        m_FadeSpeed = 1000.0f;
    m_TargetWeight = target;
    m_Flags &= ~(kStopWhenFaded | kAutoFadeOutStarted);
    SetFlag(kStopWhenFaded, stopWhenFaded);
    SetFlag(kFading, true);
}

void AnimationState::SetWeightImmediate(float weight, bool stopWhenFaded)
{
    m_Weight = weight;
    m_Flags &= ~(kFading | kAutoFadeOutStarted);
    SetFlag(kStopWhenFaded, stopWhenFaded);
}

void AnimationState::Stop()
{
    // Has to be tested before the flags are cleared below: a state that was not playing is not
    // marked for destruction.
    if (GetEnabled() && HasFlag(kDestroyWhenStopped))
        SetFlag(kDestroyPending, true);
    m_Time = 0.0;
    m_WrappedTime = WrapStateTime(0.0f, m_ClipStart, m_ClipEnd, m_WrapMode);
    m_Flags &= ~(kFading | kEnabled | kStopWhenFaded);
    m_EventCursor = kFindEventCursor;
}

// True only when a finished fade stopped the state. With a speed of 0 no event fires and the time
// stands, yet fades go on, since they use the unscaled step.
bool AnimationState::UpdateAnimationState(double globalTime, Animation* animation)
{
    const float deltaTime = static_cast<float>(globalTime - m_LastUpdateTime);
    m_LastUpdateTime = globalTime;
    const float delta = deltaTime * m_SyncedSpeed;
    if (delta != 0.0f)
    {
        const double timeBefore = m_Time;
        m_Time += delta;
        const float unwrapped = m_WrappedTime + delta;
        float wrapped = unwrapped;
        const float start = m_ClipStart;
        const float end = m_ClipEnd;
        switch (m_WrapMode)
        {
        case kWrapModeLoop:
            // Inside the range the small step is just added. On a crossing the double total
            // decides: for 0 to 2, a step from 3.9 to 4.1 has an unwrapped value of 2.1 and wraps
            // to 0.1.
            if (unwrapped >= end || unwrapped < start)
                wrapped = static_cast<float>(RepeatTimeDouble(m_Time, start, end));
            break;
        case kWrapModeOnce:
        case kWrapModeClampForever:
            wrapped = static_cast<float>(std::min(std::max(m_Time, static_cast<double>(start)), static_cast<double>(end)));
            break;
        case kWrapModeDefault:
            break;
        default:
            wrapped = PingPongTime(static_cast<float>(m_Time), start, end);
            break;
        }
        const float wrappedBefore = m_WrappedTime;
        // Events fire while m_WrappedTime still holds the time before the step, which FireEvents
        // needs to find its cursor; m_Time has already moved on.
        if (HasFlag(kHasEvents))
            FireStepEvents(timeBefore, unwrapped, wrapped, animation);
        // A method that set the time has the last word; the step's own result is then dropped.
        if (SameStateTime(m_WrappedTime, wrappedBefore))
            m_WrappedTime = wrapped;
    }
    return UpdateFading(deltaTime);
}

// Splits a step that crosses an end of the range into two walks. The last arguments of FireEvents
// pair a wrapped time with its unwrapped time, so an event's place on m_Time can be worked out if
// playback turns round at it.
void AnimationState::FireStepEvents(double timeBefore, float unwrappedValue, float wrappedValue, Animation* animation)
{
    const float start = m_ClipStart;
    const float end = m_ClipEnd;
    const double length = static_cast<double>(end) - start;
    const double time = m_Time;
    const double w = wrappedValue;
    const bool forward = m_SyncedSpeed >= 0.0f;
    const int32_t count = static_cast<int32_t>(EventsOf(m_Clip)->size());

    if (m_WrapMode == kWrapModeOnce || m_WrapMode == kWrapModeClampForever)
    {
        FireEvents(static_cast<float>(time), forward, animation, start, start, false);
        return;
    }
    if (m_WrapMode == kWrapModeDefault)
    {
        FireEvents(wrappedValue, forward, animation, start, start, false);
        return;
    }
    if (!(length > 0.0))
    {
        // An empty range holds the wrapped time at its start: every step is one whole pass, so
        // each event fires once and the next step starts the pass again.
        if (FireEvents(forward ? end : start, forward, animation, start, time, false))
            m_EventCursor = forward ? 0 : count - 1;
        return;
    }
    if (m_WrapMode == kWrapModeLoop)
    {
        if (unwrappedValue >= end)
        {
            // For 0 to 2 and a step from 3.9 to 4.1, w is 0.1: the new pass starts at 4 and the
            // one being finished at 2, so an event at 1.95 maps to 3.95. A false return means a
            // method moved the playback, and the second walk is dropped.
            if (FireEvents(end, forward, animation, start, time - w + start - length, false))
            {
                m_EventCursor = 0;
                FireEvents(wrappedValue, forward, animation, start, time - w + start, false);
            }
        }
        else if (unwrappedValue < start)
        {
            if (FireEvents(start, forward, animation, start, time + (end - w), false))
            {
                m_EventCursor = count - 1;
                FireEvents(wrappedValue, forward, animation, start, time + (end - w) - length, false);
            }
        }
        else
        {
            FireEvents(wrappedValue, forward, animation, start, time - w + start, false);
        }
        return;
    }

    // Ping-pong: in an even cycle the wrapped time runs with the unwrapped one, in an odd cycle
    // against it; the reference pair maps a wrapped event time back onto the step's path.
    const int32_t cycleBefore = FloorToInt(static_cast<float>((timeBefore - start) / length));
    const int32_t cycleAfter = FloorToInt(static_cast<float>((time - start) / length));
    // For 0 to 2, cycle 1 covers times 2 to 4 and runs backwards: wrapped 0 lies at time 4, and
    // wrapped 0.5 at 4 - 0.5 = 3.5.
    const auto reference = [start, length](int32_t cycle, double& unwrapped, bool& mirror) {
        mirror = (cycle & 1) != 0;
        unwrapped = start + (mirror ? cycle + 1.0 : static_cast<double>(cycle)) * length;
    };
    const bool wrappedForward = forward != ((cycleAfter & 1) != 0);
    double unwrappedBefore = 0.0, unwrappedAfter = 0.0;
    bool mirrorBefore = false, mirrorAfter = false;
    reference(cycleBefore, unwrappedBefore, mirrorBefore);
    reference(cycleAfter, unwrappedAfter, mirrorAfter);
    if (cycleBefore == cycleAfter)
    {
        FireEvents(wrappedValue, wrappedForward, animation, start, unwrappedAfter, mirrorAfter);
    }
    else if (wrappedForward)
    {
        if (FireEvents(start, false, animation, start, unwrappedBefore, mirrorBefore))
        {
            const AnimationClip::Events& events = *EventsOf(m_Clip);
            // The first walk already fired an event lying exactly on the turn; starting at index 1
            // keeps it from firing twice.
            m_EventCursor = !events.empty() && events.front().time == start ? 1 : 0;
            FireEvents(wrappedValue, true, animation, start, unwrappedAfter, mirrorAfter);
        }
    }
    else
    {
        if (FireEvents(end, true, animation, start, unwrappedBefore, mirrorBefore))
        {
            const AnimationClip::Events& events = *EventsOf(m_Clip);
            const int32_t last = static_cast<int32_t>(events.size()) - 1;
            m_EventCursor = last >= 0 && events.back().time == end ? last - 1 : last;
            FireEvents(wrappedValue, false, animation, start, unwrappedAfter, mirrorAfter);
        }
    }
}

// Fires events from the cursor up to and including bound. True means the walk ended by itself;
// false means a method moved or turned the playback and the caller must not go on with its plan.
bool AnimationState::FireEvents(float bound, bool forward, Animation* animation, float referenceWrappedTime,
                                double referenceTime, bool mirror)
{
    if (m_EventCursor == kFindEventCursor)
    {
        const AnimationClip::Events& events = *EventsOf(m_Clip);
        const float current = m_WrappedTime;
        m_EventCursor = kNoEventAhead;
        if (forward)
        {
            // An event exactly at the current time counts as still ahead, so after SetTime to 1.0
            // an event at 1.0 fires.
            for (size_t i = 0; i < events.size(); ++i)
                if (events[i].time >= current)
                {
                    m_EventCursor = static_cast<int32_t>(i);
                    break;
                }
        }
        else
        {
            for (size_t i = events.size(); i-- > 0;)
                if (events[i].time <= current)
                {
                    m_EventCursor = static_cast<int32_t>(i);
                    break;
                }
        }
    }
    // Covers both nothing found and a walk that ran off the front; no event fires until something
    // sets the cursor anew.
    if (m_EventCursor < 0)
        return true;

    const float rememberedSpeed = m_SyncedSpeed;
    const float rememberedWrappedTime = m_WrappedTime;
    // The cursor only ever moves one way here, so the walk ends within the event count however
    // the bound compares (a NaN bound walks to the last event).
    for (;;)
    {
        // An event method may change the clip's events: read them afresh at every step, and
        // deliver a copy so the list may grow under the call.
        const AnimationClip::Events& events = *EventsOf(m_Clip);
        if (m_EventCursor >= static_cast<int32_t>(events.size()))
            return true;
        const int32_t index = m_EventCursor;
        AnimationEvent event = events[static_cast<size_t>(index)];
        if (forward ? event.time > bound : event.time < bound)
            return true;
        if (s_AnimationEventDelivery != nullptr)
            s_AnimationEventDelivery(event, *this, animation);
        // The walk itself leaves the cursor at 0 or above here, so a negative one shows that the
        // method called a setter or Stop.
        if (m_EventCursor < 0)
        {
            if ((m_SyncedSpeed > 0.0f) == (rememberedSpeed > 0.0f))
                return false;
            // The method reversed the playback: continue from the event just passed.
            if (SameStateTime(m_WrappedTime, rememberedWrappedTime))
            {
                const double offset = static_cast<double>(event.time) - referenceWrappedTime;
                m_Time = mirror ? referenceTime - offset : referenceTime + offset;
                m_WrappedTime = event.time;
                if (m_SyncedSpeed != 0.0f)
                {
                    // One past the event just fired, in the new direction, so that it does not
                    // fire again at once.
                    const int32_t next = index + (m_SyncedSpeed >= 0.0f ? 1 : -1);
                    m_EventCursor = next >= 0 ? next : kNoEventAhead;
                }
            }
            return false;
        }
        // Moving on now keeps an event at the bound from firing again in the next step.
        m_EventCursor += forward ? 1 : -1;
        if (m_EventCursor < 0)
        {
            m_EventCursor = kNoEventAhead;
            return true;
        }
    }
}

bool AnimationState::UpdateFading(float deltaTime)
{
    if (!HasFlag(kAutoFadeOutStarted) && (m_WrapMode == kWrapModeOnce || m_WrapMode == kWrapModeDefault))
    {
        // With a stop time of 2 and a fade length of 0.3, the fade-out starts once the time is
        // past 1.7.
        const bool due = m_Speed >= 0.0f ? m_Time > m_StopTime - m_AutoFadeLength
                                         : m_Time < m_StopTime + m_AutoFadeLength;
        if (due)
        {
            SetWeightTarget(0.0f, m_AutoFadeLength, true);
            // Set after SetWeightTarget, which clears this flag.
            SetFlag(kAutoFadeOutStarted, true);
        }
    }
    if (!HasFlag(kFading))
        return false;
    m_Weight += deltaTime * m_FadeSpeed;
    const bool complete = m_FadeSpeed > 0.0f ? m_Weight > m_TargetWeight : m_Weight < m_TargetWeight;
    if (!complete)
        return false;
    m_Weight = m_TargetWeight;
    m_Flags &= ~(kFading | kAutoFadeOutStarted);
    if (HasFlag(kStopWhenFaded))
    {
        // Stop resets the time, so the last one is kept for PrepareFinalSample to show.
        m_SavedTime = m_WrappedTime;
        Stop();
        return true;
    }
    return false;
}

void AnimationState::PrepareFinalSample()
{
    std::swap(m_WrappedTime, m_SavedTime);
    m_SavedWeight = m_Weight;
    // Just above the 0.0001 at which sampling skips a state. Alone on a binding it is normalised
    // to 1 and sets the final pose; beside a state of weight 1 it hardly shows.
    m_Weight = 0.0001001f;
    SetFlag(kEnabled, true);
}

// Undoes PrepareFinalSample by a second swap, so the two have to be called as a pair, once each.
void AnimationState::RestoreAfterFinalSample()
{
    std::swap(m_WrappedTime, m_SavedTime);
    m_Weight = m_SavedWeight;
    SetFlag(kEnabled, false);
}

void AnimationState::AddMixingTransform(int32_t transformInstanceID, bool recursive)
{
    m_MixingTransforms.insert(std::make_pair(transformInstanceID, recursive));
    m_DirtyFlags = kRebindDirty;
}

bool AnimationState::ShouldMixTransform(Transform& transform) const
{
    if (m_MixingTransforms.empty())
        return true;
    const int32_t instanceID = transform.GetInstanceID();
    for (const std::pair<const int32_t, bool>& entry : m_MixingTransforms)
    {
        if (!entry.second)
        {
            if (entry.first == instanceID)
                return true;
            continue;
        }
        // An ID that no longer resolves matches nothing. The set still counts as filled, so a
        // state whose transforms are all gone animates none.
        Transform* branch = entry.first != 0 ? PPtr<Transform>(entry.first).ResolveChecked() : nullptr;
        if (branch == nullptr)
            continue;
        for (Transform* at = &transform; at != nullptr; at = at->GetParent())
            if (at == branch)
                return true;
    }
    return false;
}

void AnimationState::AllocateCurves(int count)
{
    FreeCurves();
    // The trailing parentheses null every entry; sampling reads null as a binding this state does
    // not animate.
    m_Curves = new void*[static_cast<size_t>(std::max(count, 0))]();
    SetFlag(kOwnsCurves, true);
}

// Borrows the array: other keeps ownership, so this state must not use it after other frees or
// replaces its curves.
void AnimationState::ShareCurves(AnimationState& other)
{
    FreeCurves();
    m_Curves = other.m_Curves;
    SetFlag(kOwnsCurves, false);
}

void AnimationState::FreeCurves()
{
    if (HasFlag(kOwnsCurves))
        delete[] m_Curves;
    m_Curves = nullptr;
    SetFlag(kOwnsCurves, false);
}
