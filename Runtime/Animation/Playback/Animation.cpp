/*
 * Plays clips on a component through one state per attached clip, plus temporary clones for queued
 * playback. States are built from the clip list on first use, and AddClip and RemoveClip then keep
 * the two in step. Play, CrossFade, Blend and the queue calls change weights, enabled flags and
 * queue entries; UpdateAnimation, given the current time, advances the states, frees those marked
 * for destruction, starts queued ones and samples the result. The component owns its states, while
 * queue entries and the blend cache merely point at them. Changes to the set of states gather in
 * m_DirtyFlags.
 */
#include "Runtime/Animation/Playback/Animation.h"

#include <algorithm>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Playback/AnimationManager.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(Animation)

namespace
{
// The stored clip references carry this type-tree meta flag.
const uint32_t kAnimationClipMetaFlags = 0x800;
// A clone of "Walk" is named "Walk - Queued Clone", so a lookup of "Walk" still finds the
// original. The link back is the clone's parent name.
const char* const kQueuedCloneSuffix = " - Queued Clone";
// Below this, a weight or a weight sum counts as nothing.
const float kAnimationWeightEpsilon = 0.0001f;
// Fades up to this length are immediate.
const float kImmediateFadeLength = 0.001f;
} // namespace

Animation::Animation(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Behaviour(allocator, mode), m_ManagerNode(this)
{
}

// The states are deleted through m_AnimationStates, which also holds the queued clones. Queue
// entries are therefore cleared without deleting anything.
Animation::~Animation()
{
    ClearCullingRenderers();
    for (AnimationState* state : m_AnimationStates)
        delete state;
    m_AnimationStates.clear();
    ClearBindings();
    m_QueuedAnimations.clear();
    m_ManagerNode.Unlink();
}

void Animation::InitializeClass()
{
    SetAnimationClipChangedCallback(&OnAnimationClipChanged);
    InstallCullingHooks();
    // Data that stores these two settings under the first name is read into the field of the
    // second name, which is the one Transfer uses.
    SafeBinaryRead::RegisterFieldRename("Animation", "m_PlayFixedFrameRate", "m_AnimatePhysics");
    SafeBinaryRead::RegisterFieldRename("Animation", "m_AnimateIfVisible", "m_AnimateOnlyIfVisible");
}

template<class TransferFunction>
void Animation::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(2);
    transfer.Transfer(m_Animation, "m_Animation", kAnimationClipMetaFlags);
    transfer.Transfer(m_Animations, "m_Animations", kAnimationClipMetaFlags);
    transfer.Transfer(m_WrapMode, "m_WrapMode");
    transfer.Transfer(m_PlayAutomatically, "m_PlayAutomatically", kAnimationClipMetaFlags);
    transfer.Transfer(m_AnimatePhysics, "m_AnimatePhysics");
    transfer.Transfer(m_AnimateOnlyIfVisible, "m_AnimateOnlyIfVisible");
    // The flags above need not end on an alignment boundary, so the stream is padded before
    // whatever follows this component's fields.
    transfer.AlignStream();
}

QUARN_IMPLEMENT_TRANSFER(Animation)

bool ProvideAnimationComponentClass()
{
    return ProvideEngineClassImplementation(ClassID::Animation, &Animation::RegisterClass, &Animation::InitializeClass,
                                            nullptr);
}

// Without a time manager the time is 0, so states can still be created.
double Animation::CurrentTime()
{
    TimeManager* timeManager = GetTimeManager();
    return timeManager != nullptr ? timeManager->GetCurTime() : 0.0;
}

void Animation::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    if (!m_AnimationStates.empty())
        SetupCulling();
    // 13 is the bits 1, 4 and 8: a mode of 0 or 2 does not start the default clip, while 1, 4, 8
    // or a mix containing one of them does. kReplaceAll makes the default clip displace states on
    // every layer.
    if (m_PlayAutomatically && (mode & 13) != 0 && IsGameObjectActive() && IsPlayModeActive())
        PlayDefaultAnimation(kReplaceAll);
}

void Animation::DeactivateComponent(int mode)
{
    // Deactivation keeps the component's place in the manager lists; it only stops everything.
    if (mode != 1)
    {
        Stop();
        ClearBindings();
    }
}

// Unlinking first means that a component which no longer qualifies ends up in no list. In play
// mode it must have at least one state, which is why BuildAnimationStates calls this again once
// the states exist. Outside play mode an active object is enough, and the physics setting is
// ignored.
void Animation::RegisterWithManager()
{
    m_ManagerNode.Unlink();
    AnimationManager* manager = GetAnimationManager();
    if (manager == nullptr)
        return;
    if (IsPlayModeActive())
    {
        if (GetEnabled() && (m_Visible || !m_AnimateOnlyIfVisible) && IsGameObjectActive() &&
            !m_AnimationStates.empty())
            manager->AddAnimation(*this, m_AnimatePhysics);
    }
    else if (IsGameObjectActive())
    {
        manager->AddAnimation(*this, false);
    }
}

void Animation::UnregisterFromManager()
{
    m_ManagerNode.Unlink();
}

void Animation::SetAnimatePhysics(bool animatePhysics)
{
    m_AnimatePhysics = animatePhysics;
    // Only a component already in a list is moved. One that is unlinked stays so, and
    // RegisterWithManager picks up the new setting later.
    AnimationManager* manager = GetAnimationManager();
    if (m_ManagerNode.IsInList() && manager != nullptr)
        manager->AddAnimation(*this, animatePhysics);
}

AnimationClip* Animation::GetClip() const
{
    return m_Animation.ResolveChecked();
}

// This does not attach the clip: PlayDefaultAnimation finds it only if a state already plays it or
// m_Animations lists it when the states are built.
void Animation::SetClip(AnimationClip* clip)
{
    m_Animation = clip;
}

// Overwrites the mode of every existing state, even where the state took its mode from the clip.
// States made later follow the rule in NewState again.
void Animation::SetWrapMode(int32_t wrapMode)
{
    m_WrapMode = wrapMode;
    for (AnimationState* state : m_AnimationStates)
        state->SetWrapMode(wrapMode);
}

// Needs a clip that is not null. The new state goes at the end of the list, and raising the dirty
// flags is left to the caller.
AnimationState* Animation::NewState(AnimationClip* clip, const std::string& name, double time)
{
    AnimationState* state = new AnimationState();
    m_AnimationStates.push_back(state);
    // A clip's own wrap mode wins unless it is 0. With the component set to 2, a clip with 0 gives
    // a state with 2, and a clip with 1 keeps 1.
    const int32_t wrapMode = clip->GetWrapMode() != 0 ? clip->GetWrapMode() : m_WrapMode;
    state->Init(name, clip, time, wrapMode, false);
    return state;
}

// Does nothing once any state exists, so it is cheap to call before each lookup and never disturbs
// states that are playing. After that point a change to m_Animations must be mirrored in the
// states by whoever makes it.
void Animation::BuildAnimationStates()
{
    if (!m_AnimationStates.empty() || m_Animations.empty())
        return;
    m_AnimationStates.reserve(m_Animations.size());
    const double time = CurrentTime();
    for (const PPtr<AnimationClip>& reference : m_Animations)
    {
        AnimationClip* clip = reference.ResolveChecked();
        // References that resolve to nothing get no state, so state indices need not match
        // positions in m_Animations.
        if (clip != nullptr)
            NewState(clip, clip->GetName(), time);
    }
    SetupCulling();
    m_DirtyFlags |= AnimationState::kRebindDirty;
    // Must come after the states are made, because in play mode a component without states is not
    // added to the manager.
    RegisterWithManager();
}

// The count includes queued clones, so it can exceed the number of attached clips and change
// between frames.
int Animation::GetStateCount()
{
    BuildAnimationStates();
    return static_cast<int>(m_AnimationStates.size());
}

// The first match wins when several states share a name.
AnimationState* Animation::GetState(const std::string& name)
{
    BuildAnimationStates();
    for (AnimationState* state : m_AnimationStates)
        if (state->GetName() == name)
            return state;
    return nullptr;
}

AnimationState* Animation::GetStateAtIndex(int index)
{
    BuildAnimationStates();
    if (index < 0 || index >= static_cast<int>(m_AnimationStates.size()))
        return nullptr;
    return m_AnimationStates[static_cast<size_t>(index)];
}

// Compares addresses, so a state of another component with the same name does not count as
// attached.
bool Animation::HasState(const AnimationState* state) const
{
    return std::find(m_AnimationStates.begin(), m_AnimationStates.end(), state) != m_AnimationStates.end();
}

// Takes the state out of the list, the blend cache and the queue before freeing it. A state that
// is not in the list is ignored. The dirty flags are not touched here: callers raise them.
void Animation::DeleteState(AnimationState* state)
{
    const auto at = std::find(m_AnimationStates.begin(), m_AnimationStates.end(), state);
    if (at == m_AnimationStates.end())
        return;
    m_AnimationStates.erase(at);
    // The blend cache may hold the state, and a later state may be given its address.
    m_BlendCacheCount = 0;
    m_QueuedAnimations.erase(std::remove_if(m_QueuedAnimations.begin(), m_QueuedAnimations.end(),
                                            [state](const QueuedAnimation& entry) { return entry.state == state; }),
                             m_QueuedAnimations.end());
    // An event method of this very state asked for it: the firing still uses the state.
    if (state == m_FiringState)
        m_FiringStateDeleted = true;
    else
        delete state;
}

void Animation::DeleteStatesWhere(bool (*match)(const AnimationState&, const void*), const void* context)
{
    // The matches are collected first because DeleteState erases from m_AnimationStates, which
    // would invalidate a loop running over it.
    std::vector<AnimationState*> doomed;
    for (AnimationState* state : m_AnimationStates)
        if (match(*state, context))
            doomed.push_back(state);
    for (AnimationState* state : doomed)
        DeleteState(state);
}

// Attaches a clip under a name, replacing a clip and a state that already have that name. Asking
// for the whole clip under its own name shares the clip itself; another name, a frame range or a
// loop frame makes a copy, so the clip passed in is left unchanged.
void Animation::AddClip(AnimationClip* clip, const std::string& newName, int32_t firstFrame, int32_t lastFrame,
                        bool addLoopFrame)
{
    if (clip == nullptr)
        return;
    const bool whole = firstFrame == kNoFirstFrame && lastFrame == kNoLastFrame && !addLoopFrame;
    AnimationClip* added = clip;
    if (!whole || clip->GetName() != newName)
    {
        added = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
        if (added == nullptr)
            return;
        CopyObjectState(*clip, *added);
        added->AwakeAfterLoad(0);
        // Renaming and trimming come after the copy, since they must act on the state taken over
        // from the source clip.
        added->SetName(newName.c_str());
        if (!whole)
            added->ClipToFrameRange(firstFrame, lastFrame, addLoopFrame);
    }
    bool replaced = false;
    for (PPtr<AnimationClip>& reference : m_Animations)
    {
        AnimationClip* existing = reference.ResolveChecked();
        if (existing != nullptr && existing->GetName() == newName)
        {
            // The first clip of that name is replaced in place, which keeps the order of the list.
            reference = added;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_Animations.push_back(PPtr<AnimationClip>(added));
    // With no states yet there is nothing to keep in step: BuildAnimationStates will make one for
    // the new clip from m_Animations.
    if (m_AnimationStates.empty())
        return;
    m_DirtyFlags |= AnimationState::kRebindDirty;
    for (AnimationState* state : m_AnimationStates)
        if (state->GetName() == newName)
        {
            DeleteState(state);
            // Leaving the loop here is required, since DeleteState has just erased from the vector
            // being walked.
            break;
        }
    NewState(added, newName, CurrentTime());
}

// Removes every reference to the clip and every state that plays it, including queued clones,
// which hold the same clip. A null clip matches the references that resolve to nothing. If no
// reference matched, the states are left alone.
void Animation::RemoveClip(AnimationClip* clip)
{
    const size_t before = m_Animations.size();
    m_Animations.erase(std::remove_if(m_Animations.begin(), m_Animations.end(),
                                      [clip](const PPtr<AnimationClip>& reference) {
                                          return reference.ResolveChecked() == clip;
                                      }),
                       m_Animations.end());
    if (m_Animations.size() == before)
        return;
    DeleteStatesWhere([](const AnimationState& state, const void* context) { return state.GetClip() == context; },
                      clip);
    m_DirtyFlags |= AnimationState::kRebindDirty;
}

// Clips are matched by clip name and states by state name. Queued clones carry the suffix in their
// name, so they do not match here.
void Animation::RemoveClip(const std::string& name)
{
    const size_t before = m_Animations.size();
    m_Animations.erase(std::remove_if(m_Animations.begin(), m_Animations.end(),
                                      [&name](const PPtr<AnimationClip>& reference) {
                                          AnimationClip* clip = reference.ResolveChecked();
                                          return clip != nullptr && clip->GetName() == name;
                                      }),
                       m_Animations.end());
    if (m_Animations.size() == before)
        return;
    DeleteStatesWhere(
        [](const AnimationState& state, const void* context) {
            // DeleteStatesWhere takes a plain function pointer, which cannot capture, so the name
            // travels through the context pointer and has to stay alive during the call.
            return state.GetName() == *static_cast<const std::string*>(context);
        },
        &name);
    m_DirtyFlags |= AnimationState::kRebindDirty;
}

void Animation::ReportNotFound(const std::string& name)
{
    ErrorStringObject(FormatString("The animation state %s could not be played because it couldn't be found!\n"
                                   "Please attach an animation clip with the name '%s' or call this function only "
                                   "for existing animations.",
                                   name.c_str(), name.c_str()),
                      GetInstanceID());
}

void Animation::ReportNotAttached(const AnimationState& state)
{
    ErrorStringObject(FormatString("The animation state %s could not be played because it is not attached to the "
                                   "animation component!\nYou have to provide an animation state that is attached "
                                   "to the same animation component.",
                                   state.GetName().c_str()),
                      GetInstanceID());
}

// True means that the state was found and started or queued. Starting uses a fade of length 0, so
// the switch is immediate, while kQueueBehind waits until the state's layer has finished.
bool Animation::Play(const std::string& name, int32_t playMode)
{
    if (playMode == kQueueBehind)
        return CrossFadeQueuedByName(name, 0.0f, kWaitForLayer, kReplaceLayer) != nullptr;
    AnimationState* state = GetState(name);
    if (state == nullptr)
    {
        ReportNotFound(name);
        return false;
    }
    CrossFade(*state, 0.0f, playMode, true);
    return true;
}

// The state is found by its clip, not by its name, and the first one playing the default clip is
// taken. Having no default clip is a silent false; a default clip without a state is logged.
bool Animation::PlayDefaultAnimation(int32_t playMode)
{
    AnimationClip* clip = GetClip();
    if (clip == nullptr)
        return false;
    BuildAnimationStates();
    for (AnimationState* state : m_AnimationStates)
    {
        if (state->GetClip() != clip)
            continue;
        if (playMode == kQueueBehind)
            QueueCrossFade(*state, 0.0f, kWaitForLayer, kReplaceLayer);
        else
            CrossFade(*state, 0.0f, playMode, true);
        return true;
    }
    QUARN_LOG_AT(kLogModeLog, "Default clip could not be found in attached animations list.", GetInstanceID());
    return false;
}

void Animation::CrossFade(const std::string& name, float fadeLength, int32_t playMode)
{
    AnimationState* state = GetState(name);
    if (state == nullptr)
    {
        ReportNotFound(name);
        return;
    }
    CrossFade(*state, fadeLength, playMode, true);
}

// Takes the target to weight 1 and the other states of its layer, or of every layer with
// kReplaceAll, to 0. A length of 0.3 is above the 0.001 limit and sets weight targets to be
// reached over time; a length of 0 sets the weights now and stops the others. UpdateAnimation
// passes false for clearQueue so that starting one queued entry does not drop the rest.
void Animation::CrossFade(AnimationState& target, float fadeLength, int32_t playMode, bool clearQueue)
{
    // A state of another component changes nothing here.
    if (!HasState(&target))
    {
        ReportNotAttached(target);
        return;
    }
    const bool all = (playMode & kReplaceAll) != 0;
    const bool fade = fadeLength > kImmediateFadeLength;
    for (AnimationState* state : m_AnimationStates)
    {
        if (!all && state->GetLayer() != target.GetLayer())
            continue;
        if (state == &target)
        {
            state->SetEnabled(true);
            if (fade)
                state->SetWeightTarget(1.0f, fadeLength, false);
            else
                state->SetWeightImmediate(1.0f, false);
            state->SetAutoFadeLength(fadeLength);
        }
        else if (fade)
        {
            state->SetWeightTarget(0.0f, fadeLength, true);
        }
        else
        {
            state->Stop();
            state->SetWeight(0.0f);
        }
    }
    if (!clearQueue)
        return;
    for (size_t i = 0; i < m_QueuedAnimations.size();)
    {
        AnimationState* clone = m_QueuedAnimations[i].state;
        if (all || clone->GetLayer() == target.GetLayer())
        {
            m_QueuedAnimations.erase(m_QueuedAnimations.begin() + static_cast<std::ptrdiff_t>(i));
            clone->Stop();
            // A clone dropped from the queue has no entry left to start it, so it is marked for
            // UpdateAnimation to delete. The index stays put because the erase has moved the next
            // entry into this place.
            clone->SetFlag(AnimationState::kDestroyPending, true);
        }
        else
        {
            ++i;
        }
    }
}

void Animation::Blend(const std::string& name, float targetWeight, float fadeLength)
{
    AnimationState* state = GetState(name);
    if (state == nullptr)
    {
        ReportNotFound(name);
        return;
    }
    Blend(*state, targetWeight, fadeLength);
}

// Unlike CrossFade, this leaves the other states and the queue as they are, so several states can
// be blended on one layer.
void Animation::Blend(AnimationState& state, float targetWeight, float fadeLength)
{
    if (!HasState(&state))
    {
        ReportNotAttached(state);
        return;
    }
    state.SetEnabled(true);
    state.SetWeightTarget(targetWeight, fadeLength, false);
    state.SetAutoFadeLength(fadeLength);
}

AnimationState* Animation::CrossFadeQueuedByName(const std::string& name, float fadeLength, int32_t queueMode,
                                                  int32_t playMode)
{
    AnimationState* state = GetState(name);
    if (state == nullptr)
    {
        ReportNotFound(name);
        return nullptr;
    }
    return QueueCrossFade(*state, fadeLength, queueMode, playMode);
}

// Queues a clone rather than the state itself, so a clip can be playing now and also be due again
// later. The returned clone belongs to this component and is marked to be destroyed when it stops,
// so callers must not count on it lasting. Any queue mode other than kWaitForLayer starts the
// clone at once.
AnimationState* Animation::QueueCrossFade(AnimationState& state, float fadeLength, int32_t queueMode,
                                          int32_t playMode)
{
    AnimationState* clone = CloneQueuedState(state);
    if (clone == nullptr)
    {
        ReportNotAttached(state);
        return nullptr;
    }
    clone->SetFlag(AnimationState::kDestroyWhenStopped, true);
    if (queueMode != kWaitForLayer)
        CrossFade(*clone, fadeLength, playMode, true);
    else
        m_QueuedAnimations.push_back(QueuedAnimation{playMode, fadeLength, clone});
    return clone;
}

AnimationState* Animation::CloneQueuedState(AnimationState& state)
{
    BuildAnimationStates();
    if (!HasState(&state))
        return nullptr;
    AnimationState* clone = new AnimationState();
    clone->Init(state.GetName() + kQueuedCloneSuffix, state.GetClip(), CurrentTime(), state.GetWrapMode(), true);
    // Stop and IsPlaying by name use the parent name to reach clones of the state they are asked
    // about.
    clone->SetParentName(state.GetName());
    clone->SetLayer(state.GetLayer());
    clone->ShareCurves(state);
    // UpdateAnimation merges each state's flags into the component's. Clearing those raised during
    // setup leaves kLayersDirty as the only change reported for a clone, which shares the curves
    // of its source.
    clone->SetDirtyFlags(0);
    m_AnimationStates.push_back(clone);
    m_DirtyFlags |= AnimationState::kLayersDirty;
    return clone;
}

void Animation::Stop()
{
    for (AnimationState* state : m_AnimationStates)
        state->Stop();
    // Clones whose entries are dropped never started: nothing would ever delete them otherwise.
    for (const QueuedAnimation& entry : m_QueuedAnimations)
        entry.state->SetFlag(AnimationState::kDestroyPending, true);
    m_QueuedAnimations.clear();
}

void Animation::Stop(const std::string& name)
{
    for (AnimationState* state : m_AnimationStates)
    {
        // Stopping "Walk" also stops its running clones, which are known by their parent name. The
        // second loop then drops its waiting entries.
        const std::string& compared = state->HasFlag(AnimationState::kIsClone) ? state->GetParentName() : state->GetName();
        if (compared == name)
            state->Stop();
    }
    for (size_t i = 0; i < m_QueuedAnimations.size();)
    {
        if (m_QueuedAnimations[i].state->GetParentName() == name)
        {
            m_QueuedAnimations[i].state->SetFlag(AnimationState::kDestroyPending, true);
            m_QueuedAnimations.erase(m_QueuedAnimations.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
        {
            ++i;
        }
    }
}

void Animation::Rewind()
{
    for (AnimationState* state : m_AnimationStates)
        state->SetTime(0.0f);
}

void Animation::Rewind(const std::string& name)
{
    // Without this check GetState would build all the states merely to rewind one to the start,
    // where new states have nothing to rewind.
    if (m_AnimationStates.empty())
        return;
    if (AnimationState* state = GetState(name))
        state->SetTime(0.0f);
}

bool Animation::IsPlaying()
{
    for (AnimationState* state : m_AnimationStates)
        if (state->GetEnabled())
            return true;
    return false;
}

// Also true when only a clone of the named state is running. The original is looked up first,
// which builds the states if needed.
bool Animation::IsPlaying(const std::string& name)
{
    if (AnimationState* state = GetState(name))
        if (state->GetEnabled())
            return true;
    for (AnimationState* state : m_AnimationStates)
        if (state->HasFlag(AnimationState::kIsClone) && state->GetParentName() == name && state->GetEnabled())
            return true;
    return false;
}

// Gives the enabled states of a layer one shared normalized time and speed, weighted by their
// weights. Take clip ends 1 and 2, weights 0.75 and 0.25, speeds 1 and times 0.5: the normalized
// times 0.5 and 0.25 average to 0.4375, the normalized speeds 1 and 0.5 to 0.875. The states are
// then set to times 0.4375 and 0.875 and speeds 0.875 and 1.75, so their cycles stay in step.
void Animation::SyncLayerTimes(int32_t layer)
{
    float weightSum = 0.0f, speedSum = 0.0f, timeSum = 0.0f;
    for (AnimationState* state : m_AnimationStates)
    {
        // A state with an empty range has no normalized time to share.
        const float length = state->GetClipEnd();
        if (!state->GetEnabled() || state->GetLayer() != layer || !(state->GetClipEnd() > state->GetClipStart()) ||
            length == 0.0f)
            continue;
        // Negative weights count as 0. The weights need not add up to 1, because the sums are
        // divided by their total.
        const float weight = std::max(state->GetWeight(), 0.0f);
        weightSum += weight;
        speedSum += weight * state->GetSpeed() / length;
        timeSum += weight * static_cast<float>(state->GetTime()) / length;
    }
    // Written as a negation so that a NaN sum also leaves the states untouched. It also avoids
    // dividing by a total near zero.
    if (!(weightSum > kAnimationWeightEpsilon))
        return;
    const float meanSpeed = speedSum / weightSum;
    const float meanTime = timeSum / weightSum;
    for (AnimationState* state : m_AnimationStates)
    {
        const float length = state->GetClipEnd();
        if (!state->GetEnabled() || state->GetLayer() != layer || !(state->GetClipEnd() > state->GetClipStart()) ||
            length == 0.0f)
            continue;
        // States of zero weight did not affect the mean but are still set to it, so they are in
        // step when they fade in.
        state->SetSyncedSpeed(length * meanSpeed);
        state->SetTime(length * meanTime);
    }
}

// Weight is not considered: an enabled state with weight 0 whose clip has events still counts.
bool Animation::MayFireEvents() const
{
    for (const AnimationState* state : m_AnimationStates)
    {
        const AnimationClip* clip = state->GetClip();
        if (state->GetEnabled() && clip != nullptr && !clip->GetEvents().empty())
            return true;
    }
    return false;
}

// The order matters: layers are synchronized before their states advance, states advance and are
// freed before the queue looks for layers that have finished, and sampling comes last so that it
// includes the states just started.
void Animation::UpdateAnimation(double time)
{
    for (int32_t layer : m_SyncedLayers)
        SyncLayerTimes(layer);

    bool sampleNeeded = false;
    std::vector<AnimationState*> stoppedThisFrame;
    // The walk uses an index and reads the size anew each time, since an event method may append
    // states, for example by queueing, and so reallocate the vector.
    for (size_t i = 0; i < m_AnimationStates.size();)
    {
        AnimationState* state = m_AnimationStates[i];
        if (state->GetEnabled())
        {
            // Set around the call so that DeleteState, if an event method deletes this state,
            // postpones the delete until the call has returned.
            m_FiringState = state;
            m_FiringStateDeleted = false;
            const bool stopped = state->UpdateAnimationState(time, this);
            m_FiringState = nullptr;
            if (m_FiringStateDeleted)
            {
                // Taken out of the list by an event method; the walk goes on where it stood.
                delete state;
                stoppedThisFrame.erase(std::remove(stoppedThisFrame.begin(), stoppedThisFrame.end(), state),
                                       stoppedThisFrame.end());
                m_DirtyFlags |= AnimationState::kLayersDirty;
                continue;
            }
            // A state about to be destroyed is left out, as it is freed below and could not take
            // part in the final sample.
            if (stopped && !state->HasFlag(AnimationState::kDestroyPending))
                stoppedThisFrame.push_back(state);
        }
        if (state->GetClip() != nullptr && state->GetEnabled() && state->GetWeight() > kAnimationWeightEpsilon)
            sampleNeeded = true;
        m_DirtyFlags |= state->GetDirtyFlags();
        // Cleared after the merge so that a change is reported once, not again on the next frame.
        state->SetDirtyFlags(0);
        if (state->HasFlag(AnimationState::kDestroyPending))
        {
            m_AnimationStates.erase(m_AnimationStates.begin() + static_cast<std::ptrdiff_t>(i));
            // Entries pointing at the state go before it is freed, as the queue loop below reads
            // each entry's state.
            m_QueuedAnimations.erase(std::remove_if(m_QueuedAnimations.begin(), m_QueuedAnimations.end(),
                                                    [state](const QueuedAnimation& entry) {
                                                        return entry.state == state;
                                                    }),
                                     m_QueuedAnimations.end());
            stoppedThisFrame.erase(std::remove(stoppedThisFrame.begin(), stoppedThisFrame.end(), state),
                                   stoppedThisFrame.end());
            delete state;
            m_DirtyFlags |= AnimationState::kLayersDirty;
            continue;
        }
        ++i;
    }

    for (size_t i = 0; i < m_QueuedAnimations.size();)
    {
        // A copy, because the entry is erased before CrossFade uses its fields.
        const QueuedAnimation entry = m_QueuedAnimations[i];
        bool wait = false;
        // An entry waits while a state on its layer is enabled, or on any layer with kReplaceAll.
        // The waiting clone is itself in this list, so it must stay disabled until its turn or it
        // would hold itself up. With two entries for one idle layer, the first starts now; the
        // second then sees it enabled and waits for it to finish.
        for (AnimationState* state : m_AnimationStates)
            if (state->GetEnabled() && (entry.playMode == kReplaceAll || state->GetLayer() == entry.state->GetLayer()))
                wait = true;
        if (wait)
        {
            ++i;
            continue;
        }
        m_QueuedAnimations.erase(m_QueuedAnimations.begin() + static_cast<std::ptrdiff_t>(i));
        CrossFade(*entry.state, entry.fadeLength, entry.playMode, false);
        // The walk above ran before this clone was enabled, so it could not have asked for the
        // sample.
        sampleNeeded = true;
    }

    if (!stoppedThisFrame.empty())
    {
        // States that stopped in this update are prepared for one last sample, taken together with
        // the states still playing. They must be restored right after it, from the same list.
        for (AnimationState* state : stoppedThisFrame)
            state->PrepareFinalSample();
        SampleInternal();
        for (AnimationState* state : stoppedThisFrame)
            state->RestoreAfterFinalSample();
    }
    else if (sampleNeeded)
    {
        // When nothing stopped, started or has enough weight, sampling is skipped for this frame.
        SampleInternal();
    }
}

