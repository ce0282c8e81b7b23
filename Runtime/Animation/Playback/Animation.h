#pragma once

// Animation (class 111): plays animation clips on its game object and that object's hierarchy.
// It owns the list of attached clips, one AnimationState per clip (built lazily, on the first
// need), queued clone states and their queue, and the layers it keeps in step. Every frame (or
// fixed step, with m_AnimatePhysics) UpdateAnimation advances the enabled states, fires their clip
// events, starts queued plays whose layer became free and samples.
//
// Stored form (version 2), after the Behaviour part: "m_Animation" (default clip), "m_Animations"
// (attached clips, entries may be null), "m_WrapMode", "m_PlayAutomatically", "m_AnimatePhysics",
// "m_AnimateOnlyIfVisible", aligned to 4. Older files named the last two "m_PlayFixedFrameRate"
// and "m_AnimateIfVisible".
//
// Main thread only. Clip events run script code in the middle of the state walk; a state an event
// method deletes is freed only once the walk is past it.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Animation/Playback/AnimationBinding.h"
#include "Runtime/Animation/Playback/AnimationState.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AnimationBindingMap;
class AnimationClip;
class Renderer;
class Transform;

class Animation : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS(Animation, Behaviour)
    QUARN_DECLARE_TRANSFER()
public:
    enum PlayMode : int32_t
    {
        kReplaceLayer = 0,
        kQueueBehind = 1,
        kReplaceAll = 4,
    };
    enum QueueMode : int32_t
    {
        kWaitForLayer = 0,
        kStartImmediately = 1,
    };
    // AddClip without a frame range.
    static const int32_t kNoFirstFrame = INT32_MIN;
    static const int32_t kNoLastFrame = INT32_MAX;

    Animation(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~Animation() override;

    // Installs the clip-changed handler of the states and the two old field names.
    static void InitializeClass();

    void AwakeAfterLoad(int mode) override;
    void DeactivateComponent(int mode) override;
    void RegisterWithManager() override;
    void UnregisterFromManager() override;

    AnimationClip* GetClip() const;
    void SetClip(AnimationClip* clip);
    const std::vector<PPtr<AnimationClip>>& GetClips() const { return m_Animations; }
    void SetClips(const std::vector<PPtr<AnimationClip>>& clips) { m_Animations = clips; }
    int32_t GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int32_t wrapMode);
    bool GetPlayAutomatically() const { return m_PlayAutomatically; }
    void SetPlayAutomatically(bool play) { m_PlayAutomatically = play; }
    bool GetAnimatePhysics() const { return m_AnimatePhysics; }
    void SetAnimatePhysics(bool animatePhysics);
    bool GetAnimateOnlyIfVisible() const { return m_AnimateOnlyIfVisible; }
    // Stores it; when states exist the watched renderers are collected again.
    void SetAnimateOnlyIfVisible(bool value);

    // Entries of the clip list, null ones included.
    int GetClipCount() const { return static_cast<int>(m_Animations.size()); }
    // Builds the states first; clones included.
    int GetStateCount();
    // The first state of that exact name, or null.
    AnimationState* GetState(const std::string& name);
    AnimationState* GetStateAtIndex(int index);
    void BuildAnimationStates();
    void AddClip(AnimationClip* clip, const std::string& newName, int32_t firstFrame = kNoFirstFrame,
                 int32_t lastFrame = kNoLastFrame, bool addLoopFrame = false);
    void RemoveClip(AnimationClip* clip);
    void RemoveClip(const std::string& name);

    // False when no state has that name (the error is logged).
    bool Play(const std::string& name, int32_t playMode);
    bool PlayDefaultAnimation(int32_t playMode);
    void CrossFade(const std::string& name, float fadeLength, int32_t playMode);
    void CrossFade(AnimationState& state, float fadeLength, int32_t playMode, bool clearQueue);
    void Blend(const std::string& name, float targetWeight, float fadeLength);
    void Blend(AnimationState& state, float targetWeight, float fadeLength);
    AnimationState* CrossFadeQueuedByName(const std::string& name, float fadeLength, int32_t queueMode,
                                          int32_t playMode);
    AnimationState* QueueCrossFade(AnimationState& state, float fadeLength, int32_t queueMode, int32_t playMode);
    void Stop();
    void Stop(const std::string& name);
    void Rewind();
    void Rewind(const std::string& name);
    bool IsPlaying();
    bool IsPlaying(const std::string& name);
    void SyncLayer(int32_t layer) { m_SyncedLayers.insert(layer); }

    // The per-frame step at the time manager's active time.
    void UpdateAnimation(double time);
    // Whether the step may run script code: only the clip events of enabled states call scripts
    // (which may destroy this component). Without any, the step touches nothing but poses.
    bool MayFireEvents() const;

    // Script Sample: collects the states' dirty flags, samples when some state has weight.
    void Sample();
    // How many samples were taken.
    int GetSampleCount() const { return m_SampleCount; }

    // Curve binding (AnimationBinding.cpp).
    void RebuildBindings();
    // Drops every binding and marks them dirty; a destroyed bound component calls it.
    void ClearBindings();
    const std::vector<BoundCurve>& GetBoundCurves() const { return m_BoundCurves; }
    const std::vector<MaterialTarget>& GetMaterialTargets() const { return m_MaterialTargets; }
    const std::vector<Transform*>& GetAffectedTransforms() const { return m_AffectedTransforms; }
    int32_t GetTransformChangeMask() const { return m_TransformChangeMask; }
    const std::vector<AnimationState*>& GetStates() const { return m_AnimationStates; }

    // Visibility culling (AnimationCulling.cpp).
    void SetupCulling();
    void CheckRendererVisibility();
    void SetVisible(bool visible);
    void RemoveCullingRenderer(Renderer& renderer);
    bool IsVisible() const { return m_Visible; }
    const std::vector<Renderer*>& GetCullingRenderers() const { return m_CullingRenderers; }
    // Points the renderers' culling calls at the functions above.
    static void InstallCullingHooks();
    int32_t GetDirtyFlags() const { return m_DirtyFlags; }
    IntrusiveListElement<Animation>& GetManagerNode() { return m_ManagerNode; }

private:
    struct QueuedAnimation
    {
        int32_t playMode;
        float fadeLength;
        AnimationState* state;
    };

    enum
    {
        kBlendCacheSize = 32
    };

    // Sampling and blending (AnimationSampling.cpp).
    void SampleInternal();
    // False when the candidates do not fit the cache; true with the masks valid otherwise.
    bool RefreshBlendCache();
    void BlendMaskedCurves();
    void BlendAllCurves();
    void BlendAdditive();
    void SendAffectedTransformsChanged();

    void ResolveBindings(AnimationBindingMap& map, Transform& root);

    void CollectCullingRenderers(Transform& root);
    void ClearCullingRenderers();
    // Lists the component again and, when that put it back in a list, poses it at once.
    void ReregisterForVisibility();
    void SyncLayerTimes(int32_t layer);
    AnimationState* CloneQueuedState(AnimationState& state);
    bool HasState(const AnimationState* state) const;
    AnimationState* NewState(AnimationClip* clip, const std::string& name, double time);
    // Frees the state now, or once the state walk of the update has passed it.
    void DeleteState(AnimationState* state);
    void DeleteStatesWhere(bool (*match)(const AnimationState&, const void*), const void* context);
    void ReportNotFound(const std::string& name);
    void ReportNotAttached(const AnimationState& state);
    static double CurrentTime();

    PPtr<AnimationClip> m_Animation;
    std::vector<PPtr<AnimationClip>> m_Animations;
    int32_t m_WrapMode = 0;
    bool m_PlayAutomatically = true;
    bool m_AnimatePhysics = false;
    bool m_AnimateOnlyIfVisible = false;

    std::vector<AnimationState*> m_AnimationStates;
    std::vector<QueuedAnimation> m_QueuedAnimations;
    std::set<int32_t> m_SyncedLayers;
    int32_t m_DirtyFlags = 0;
    bool m_Visible = false;
    // The state whose events are firing; its deletion waits for the end of its firing.
    AnimationState* m_FiringState = nullptr;
    bool m_FiringStateDeleted = false;
    int m_SampleCount = 0;
    std::vector<BoundCurve> m_BoundCurves;
    std::vector<MaterialTarget> m_MaterialTargets;
    std::vector<Transform*> m_AffectedTransforms;
    int32_t m_TransformChangeMask = 0;
    AnimationState* m_BlendCache[kBlendCacheSize] = {};
    int m_BlendCacheCount = 0;
    std::vector<Renderer*> m_CullingRenderers;
    IntrusiveListElement<Animation> m_ManagerNode;
};

// Hands class 111 to the engine's class list (before RegisterEngineClasses).
bool ProvideAnimationComponentClass();
