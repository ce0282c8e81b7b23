/*
 * Turns the times and weights of an Animation's states into values on the animated objects. Sample
 * gathers the states' dirty flags and, if a state counts, SampleInternal rebuilds bindings, sorts
 * the states and blends each binding by the masked or the generic pass. Both passes get shares
 * from ComputeLayerWeights and hand them to WriteBinding. Additive states come next because they
 * build on the blended values, and change messages go out last. A state's curve array runs
 * parallel to the bound curves, so one index serves both. SampleAnimationOnGameObject poses from a
 * single clip without any of that state.
 */
#include "Runtime/Animation/Playback/AnimationSampling.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/Animation/Playback/AnimationBinding.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// A weight of this or less counts as nothing.
const float kSampleWeightEpsilon = 0.0001f;
// A bool value further from 0 than this is true.
const float kBoolThreshold = 0.001f;

// Per-pass scratch: on the stack below 2000 bytes, else on the heap.
template<class T>
class SampleScratch
{
public:
    // The storage starts out unset, so callers write an element before they read it. The limit is
    // strict: 249 pointers of 8 bytes take 1992 bytes and fit the stack, 250 take 2000 and go to
    // the heap.
    explicit SampleScratch(size_t count)
    {
        if (count * sizeof(T) < sizeof(m_Stack))
        {
            m_Data = reinterpret_cast<T*>(m_Stack);
        }
        else
        {
            m_Heap.reset(new T[count]);
            m_Data = m_Heap.get();
        }
    }
    T* Get() { return m_Data; }
    T& operator[](size_t index) { return m_Data[index]; }

private:
    alignas(16) unsigned char m_Stack[2000];
    std::unique_ptr<T[]> m_Heap;
    T* m_Data;
};

bool IsSampledState(const AnimationState& state)
{
    return state.GetClip() != nullptr && state.GetEnabled() && state.GetWeight() > kSampleWeightEpsilon;
}

bool IsBlendCandidate(const AnimationState& state)
{
    return IsSampledState(state) && state.GetBlendMode() == 0;
}

bool IsAdditiveState(const AnimationState& state)
{
    return IsSampledState(state) && state.GetBlendMode() == 1;
}

// One state's share of a binding.
struct Contribution
{
    // Untyped here: the binding's kind tells WriteBinding whether this is a quaternion, vector or
    // float curve, so the two must come from the same index.
    const void* curve;
    float time;
    float weight;
};

// Runs of float and bool writes on one object end with one refresh of that object. A refresh runs
// the object's code, which may destroy other objects: the one remembered is found again by its ID.
class FieldRefresh
{
public:
    void Wrote(Object* owner)
    {
        const int32_t instanceID = owner->GetInstanceID();
        if (instanceID == m_Remembered)
            return;
        // The former object is refreshed before the new one is remembered, so writes to A, A, B
        // cost one refresh of A now and one of B at the next change or at the final Flush.
        Flush();
        m_Remembered = instanceID;
    }
    void Flush()
    {
        if (Object* remembered = m_Remembered != 0 ? FindObjectByInstanceID(m_Remembered) : nullptr)
            remembered->AwakeAfterLoad(0);
        m_Remembered = 0;
    }

private:
    int32_t m_Remembered = 0;
};

void WriteMaterialValue(Renderer& renderer, int32_t materialIndex, uint32_t kindWord, int32_t propertyID, float value)
{
    if (materialIndex < 0 || materialIndex >= renderer.GetMaterialCount())
        return;
    Material* material = renderer.GetMaterialInstanceAt(materialIndex);
    if (material == nullptr)
        return;
    FastPropertyName name;
    name.index = propertyID;
    const int component = BoundCurveComponentOf(kindWord);
    switch (BoundCurveKindOf(kindWord))
    {
    case kBindMaterialFloat:
        material->SetFloat(name, value);
        break;
    case kBindMaterialVectorComponent:
        material->SetColorComponent(name, component, value);
        break;
    case kBindTextureRotation:
        material->SetTextureRotation(name, value);
        break;
    case kBindTextureScaleOffset:
        material->SetTextureTransformComponent(name, component, value);
        break;
    default:
        break;
    }
}

void WriteBinding(const BoundCurve& bound, const std::vector<MaterialTarget>& materialTargets,
                  const Contribution* contributions, int count, FieldRefresh& refresh)
{
    const uint32_t kind = BoundCurveKindOf(bound.kind);
    switch (kind)
    {
    case kBindLocalRotation:
    {
        // With q at 0.5 and -q at 0.5, the second dot product is negative and subtracting gives q;
        // plain adding would give zero, which has no direction. The first value meets a zero sum,
        // so its dot product is 0 and it is added as it stands.
        Quaternionf sum(0, 0, 0, 0);
        for (int i = 0; i < count; ++i)
        {
            const Quaternionf value =
                static_cast<const AnimationCurveQuat*>(contributions[i].curve)->EvaluateClamp(contributions[i].time);
            // q and -q are one orientation: mix on the hemisphere of what is summed so far.
            sum = Dot(sum, value) < 0.0f ? sum - value * contributions[i].weight : sum + value * contributions[i].weight;
        }
        *static_cast<Quaternionf*>(bound.target) = NormalizeQuaternionSafe(sum);
        return;
    }
    case kBindLocalPosition:
    case kBindLocalScale:
    {
        // No division follows, because the weights come in already adding up to about 1.
        Vector3f sum(0, 0, 0);
        for (int i = 0; i < count; ++i)
            sum += static_cast<const AnimationCurveVec3*>(contributions[i].curve)->EvaluateClamp(contributions[i].time) *
                   contributions[i].weight;
        *static_cast<Vector3f*>(bound.target) = sum;
        if (kind == kBindLocalScale)
            static_cast<Transform*>(bound.targetObject)->UpdateScaleType();
        return;
    }
    default:
        break;
    }
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += static_cast<const AnimationCurve*>(contributions[i].curve)->EvaluateClamp(contributions[i].time) *
               contributions[i].weight;
    if (kind == kBindFloat || kind == kBindBool)
    {
        void* address = GetBoundValueAddress(bound);
        if (address == nullptr)
            return;
        // A bool is mixed as a number: true at weight 0.3 and false at 0.7 add up to 0.3, above
        // the threshold, so the field becomes true.
        if (kind == kBindFloat)
            std::memcpy(address, &sum, sizeof(float));
        else
            *static_cast<uint8_t*>(address) = (sum > kBoolThreshold || sum < -kBoolThreshold) ? 1 : 0;
        refresh.Wrote(bound.targetObject);
        return;
    }
    if (IsMaterialBindingKind(kind) && bound.index >= 0 && static_cast<size_t>(bound.index) < materialTargets.size())
    {
        const MaterialTarget& target = materialTargets[static_cast<size_t>(bound.index)];
        WriteMaterialValue(*static_cast<Renderer*>(target.renderer), target.materialIndex, bound.kind, bound.propertyID,
                           sum);
    }
}
} // namespace

bool CompareAnimationStates(const AnimationState* a, const AnimationState* b)
{
    if (a->GetLayer() != b->GetLayer())
        return a->GetLayer() > b->GetLayer();
    return b->GetName() < a->GetName();
}

// Example: weight 0.5 on layer 1 and 1.0 on layer 0. The upper state gets 0.5 and leaves 0.5, the
// lower takes that 0.5, and the total is already 1. With 0.5 on both, the raw values are 0.5 and
// 0.25, and dividing by 0.75 gives 2/3 and 1/3. The states must be sorted by layer, or one layer
// would be split into several runs.
void ComputeLayerWeights(AnimationState* const* states, const bool* takesPart, int count, float* finalWeights)
{
    if (count == 1)
    {
        // One state, the common case: the sums below, worked out for it (its weight over the
        // layer's, then over the total, which is the same number).
        const float weight = takesPart[0] ? states[0]->GetWeight() : 0.0f;
        // Kept in step with the general path: weight 2 gives a share of 1, weight 0.5 a share of
        // 0.5, and either ends as 1.
        const float share = weight * (1.0f / std::max(weight, 1.0f));
        finalWeights[0] = share > kSampleWeightEpsilon ? share / share : 0.0f;
        return;
    }
    float remaining = 1.0f;
    int i = 0;
    while (i < count)
    {
        // One layer: the run of states with its number (the list is sorted by layer).
        const int32_t layer = states[i]->GetLayer();
        int end = i;
        float layerSum = 0.0f;
        while (end < count && states[end]->GetLayer() == layer)
        {
            if (takesPart[end])
                layerSum += states[end]->GetWeight();
            ++end;
        }
        // Weights summing to 1 or less are taken as they are; a larger sum is scaled to fill
        // exactly what is left, so 2 and 2 become a half each.
        const float scale = remaining / std::max(layerSum, 1.0f);
        for (int j = i; j < end; ++j)
            finalWeights[j] = takesPart[j] ? states[j]->GetWeight() * scale : 0.0f;
        remaining -= remaining * layerSum;
        // A layer sum above 1 drives the rest below zero, and NaN fails the test too; both leave
        // nothing for the layers below.
        if (!(remaining > 0.0f))
            remaining = 0.0f;
        i = end;
    }
    float total = 0.0f;
    for (int j = 0; j < count; ++j)
        total += finalWeights[j];
    for (int j = 0; j < count; ++j)
        finalWeights[j] = total > kSampleWeightEpsilon ? finalWeights[j] / total : 0.0f;
}

void Animation::Sample()
{
    bool candidate = false;
    for (AnimationState* state : m_AnimationStates)
    {
        // Flags are taken from every state, enabled or not, and stay on the component until a pass
        // handles them, so a change made while nothing plays is not lost.
        m_DirtyFlags |= state->GetDirtyFlags();
        state->SetDirtyFlags(0);
        candidate |= IsSampledState(*state);
    }
    if (candidate)
        SampleInternal();
}

void Animation::SampleInternal()
{
    ++m_SampleCount;
    if (m_DirtyFlags & AnimationState::kRebindDirty)
        RebuildBindings();
    if (m_DirtyFlags & AnimationState::kLayersDirty)
    {
        std::sort(m_AnimationStates.begin(), m_AnimationStates.end(), &CompareAnimationStates);
        m_DirtyFlags &= ~AnimationState::kLayersDirty;
        // The masks are tied to slot order; a count of 0 makes RefreshBlendCache build them again
        // once it finds a candidate.
        m_BlendCacheCount = 0;
    }
    if (m_BoundCurves.empty())
        return;
    // False means the cache could not hold the states. True with a count of 0 means nothing but
    // additive states count this time, so no blend pass runs.
    if (!RefreshBlendCache())
        BlendAllCurves();
    else if (m_BlendCacheCount > 0)
        BlendMaskedCurves();
    BlendAdditive();
    SendAffectedTransformsChanged();
}

// Slots are filled in sorted order, which ComputeLayerWeights relies on. The masks are rebuilt
// only if a slot's state or the number of slots changed; weights and times are not cached and are
// read anew by the pass.
bool Animation::RefreshBlendCache()
{
    int filled = 0;
    bool changed = false;
    size_t next = 0;
    for (; next < m_AnimationStates.size() && filled < kBlendCacheSize; ++next)
    {
        AnimationState* state = m_AnimationStates[next];
        if (!IsBlendCandidate(*state))
            continue;
        changed |= m_BlendCache[filled] != state;
        m_BlendCache[filled++] = state;
    }
    // A full cache with states still to look at gives up without checking them, so 32 candidates
    // followed by one disabled state also take the generic pass.
    if (filled == kBlendCacheSize && next < m_AnimationStates.size())
    {
        m_BlendCacheCount = 0;
        return false;
    }
    if (!changed && filled == m_BlendCacheCount)
        return true;
    m_BlendCacheCount = filled;
    for (size_t binding = 0; binding < m_BoundCurves.size(); ++binding)
    {
        // Bit n stands for slot n: curves in slots 0 and 2 give 5. With 32 slots the mask uses
        // every bit, so a larger cache would need a wider type.
        uint32_t mask = 0;
        for (int slot = 0; slot < filled; ++slot)
            if (m_BlendCache[slot]->GetCurves()[binding] != nullptr)
                mask |= 1u << slot;
        m_BoundCurves[binding].stateMask = mask;
    }
    return true;
}

void Animation::BlendMaskedCurves()
{
    const int count = m_BlendCacheCount;
    bool takesPart[kBlendCacheSize];
    float weights[kBlendCacheSize];
    Contribution contributions[kBlendCacheSize];
    FieldRefresh refresh;
    // Bindings with mask 0 are skipped, so 0 never equals a mask that gets to the comparison and
    // the first one is always weighed.
    uint32_t weighedMask = 0;
    for (size_t binding = 0; binding < m_BoundCurves.size(); ++binding)
    {
        const BoundCurve& bound = m_BoundCurves[binding];
        const uint32_t mask = bound.stateMask;
        if (mask == 0)
            continue;
        // Shares depend only on which states take part, so neighbouring bindings with equal masks
        // reuse them.
        if (mask != weighedMask)
        {
            for (int slot = 0; slot < count; ++slot)
                takesPart[slot] = (mask >> slot) & 1u;
            ComputeLayerWeights(m_BlendCache, takesPart, count, weights);
            weighedMask = mask;
        }
        int contributing = 0;
        for (int slot = 0; slot < count; ++slot)
            if ((mask >> slot) & 1u)
                contributions[contributing++] = Contribution{m_BlendCache[slot]->GetCurves()[binding],
                                                             m_BlendCache[slot]->GetWrappedTime(), weights[slot]};
        WriteBinding(bound, m_MaterialTargets, contributions, contributing, refresh);
    }
    refresh.Flush();
}

// Slower pass without a limit on states: it weighs anew for each binding and drops shares of
// 0.0001 or less before evaluating their curves.
void Animation::BlendAllCurves()
{
    const size_t count = m_AnimationStates.size();
    SampleScratch<bool> takesPart(count);
    SampleScratch<float> weights(count);
    SampleScratch<Contribution> contributions(count);
    SampleScratch<bool> candidates(count);
    for (size_t i = 0; i < count; ++i)
        candidates[i] = IsBlendCandidate(*m_AnimationStates[i]);
    FieldRefresh refresh;
    for (size_t binding = 0; binding < m_BoundCurves.size(); ++binding)
    {
        for (size_t i = 0; i < count; ++i)
            takesPart[i] = candidates[i] && m_AnimationStates[i]->GetCurves()[binding] != nullptr;
        ComputeLayerWeights(m_AnimationStates.data(), takesPart.Get(), static_cast<int>(count), weights.Get());
        int contributing = 0;
        for (size_t i = 0; i < count; ++i)
            if (takesPart[i] && weights[i] > kSampleWeightEpsilon)
                contributions[static_cast<size_t>(contributing++)] = Contribution{
                    m_AnimationStates[i]->GetCurves()[binding], m_AnimationStates[i]->GetWrappedTime(), weights[i]};
        // With no contribution the sum would be zero, so the target keeps its value instead.
        if (contributing > 0)
            WriteBinding(m_BoundCurves[binding], m_MaterialTargets, contributions.Get(), contributing, refresh);
    }
    refresh.Flush();
}

void Animation::BlendAdditive()
{
    const size_t stateCount = m_AnimationStates.size();
    SampleScratch<AnimationState*> additive(stateCount);
    size_t additiveCount = 0;
    for (AnimationState* state : m_AnimationStates)
        if (IsAdditiveState(*state))
            additive[additiveCount++] = state;
    if (additiveCount == 0)
        return;
    for (size_t binding = 0; binding < m_BoundCurves.size(); ++binding)
    {
        const BoundCurve& bound = m_BoundCurves[binding];
        const uint32_t kind = BoundCurveKindOf(bound.kind);
        if (!IsTransformBindingKind(kind))
            continue;
        bool contributed = false;
        if (kind == kBindLocalRotation)
        {
            // Starts from what the target holds now, which is the blended result if a blend pass
            // wrote it.
            Quaternionf value = *static_cast<Quaternionf*>(bound.target);
            for (size_t i = 0; i < additiveCount; ++i)
            {
                const AnimationCurveQuat* curve = static_cast<const AnimationCurveQuat*>(additive[i]->GetCurves()[binding]);
                if (curve == nullptr)
                    continue;
                // Blend weights above 1 are scaled down by their layer; here no such scaling
                // happens, so the weight is held to 0..1.
                const float weight = std::min(std::max(additive[i]->GetWeight(), 0.0f), 1.0f);
                const Quaternionf reference = curve->GetKey(0).value;
                // The movement since the first key, in the rotation's own frame: a first key at 10
                // degrees and a current 30 about one axis give 20, and weight 0.5 adds 10 of them.
                // The unit length is restored once after the last state.
                const Quaternionf delta =
                    QuaternionMultiply(Conjugate(reference), curve->EvaluateClamp(additive[i]->GetWrappedTime()));
                value = QuaternionMultiply(value, LerpQuaternion(Quaternionf::identity(), delta, weight));
                contributed = true;
            }
            if (contributed)
                *static_cast<Quaternionf*>(bound.target) = NormalizeQuaternionSafe(value);
            continue;
        }
        Vector3f value = *static_cast<Vector3f*>(bound.target);
        for (size_t i = 0; i < additiveCount; ++i)
        {
            const AnimationCurveVec3* curve = static_cast<const AnimationCurveVec3*>(additive[i]->GetCurves()[binding]);
            if (curve == nullptr)
                continue;
            const float weight = std::min(std::max(additive[i]->GetWeight(), 0.0f), 1.0f);
            // First key 1, current value 3 and weight 0.5 add 1.
            value += (curve->EvaluateClamp(additive[i]->GetWrappedTime()) - curve->GetKey(0).value) * weight;
            contributed = true;
        }
        if (!contributed)
            continue;
        *static_cast<Vector3f*>(bound.target) = value;
        if (kind == kBindLocalScale)
            static_cast<Transform*>(bound.targetObject)->UpdateScaleType();
    }
}

void Animation::SendAffectedTransformsChanged()
{
    const int mask = m_TransformChangeMask | (m_AnimatePhysics ? kAnimatePhysicsChanged : 0);
    // A handler may destroy a transform: its binding's observer then empties the list, which is
    // therefore read afresh at every step.
    for (size_t i = 0; i < m_AffectedTransforms.size(); ++i)
        m_AffectedTransforms[i]->SendTransformChanged(mask);
}

void SampleAnimationOnGameObject(GameObject& gameObject, AnimationClip& clip, float time, int32_t wrapMode)
{
    const std::pair<float, float> range = clip.GetRange();
    const float wrapped = WrapStateTime(time, range.first, range.second, wrapMode);
    Transform* root = gameObject.QueryComponent<Transform>();
    if (root == nullptr)
        return;
    // Entry 0 serves the rotations; entries 1 and 2 must stay in the order of vectorLists, since
    // the loop takes list + 1.
    static const std::string kChannels[3] = {"m_LocalRotation", "m_LocalPosition", "m_LocalScale"};
    AnimationClip::Vector3Curves* vectorLists[2] = {&clip.GetPositionCurves(), &clip.GetScaleCurves()};
    BoundCurve bound;
    for (QuaternionCurve& record : clip.GetRotationCurves())
    {
        BindingKey key;
        key.path = &record.path;
        key.classID = ClassID::Transform;
        key.attribute = &kChannels[0];
        // Curves with fewer than two keys are passed over, and bound holds a usable target only
        // after a successful bind.
        if (record.curve.GetKeyCount() < 2 || !BindCurveTarget(key, *root, bound))
            continue;
        *static_cast<Quaternionf*>(bound.target) = NormalizeQuaternionSafe(record.curve.EvaluateClamp(wrapped));
        bound.targetObject->AwakeAfterLoad(0);
    }
    for (int list = 0; list < 2; ++list)
        for (Vector3Curve& record : *vectorLists[list])
        {
            BindingKey key;
            key.path = &record.path;
            key.classID = ClassID::Transform;
            key.attribute = &kChannels[list + 1];
            if (record.curve.GetKeyCount() < 2 || !BindCurveTarget(key, *root, bound))
                continue;
            *static_cast<Vector3f*>(bound.target) = record.curve.EvaluateClamp(wrapped);
            bound.targetObject->AwakeAfterLoad(0);
        }
    for (FloatCurve& record : clip.GetFloatCurves())
    {
        BindingKey key;
        key.path = &record.path;
        key.classID = record.classID;
        key.attribute = &record.attribute;
        key.script = record.script != 0 ? PPtr<Object>(record.script).ResolveChecked() : nullptr;
        if (record.curve.GetKeyCount() < 2 || !BindCurveTarget(key, *root, bound))
            continue;
        const float value = record.curve.EvaluateClamp(wrapped);
        const uint32_t kind = BoundCurveKindOf(bound.kind);
        if (IsMaterialBindingKind(kind))
        {
            // Here index is the renderer's material index itself; in WriteBinding it picks an
            // entry of the material targets.
            WriteMaterialValue(*static_cast<Renderer*>(bound.targetObject), bound.index, bound.kind, bound.propertyID,
                               value);
            continue;
        }
        // A Transform channel reached through its fields is a float like any other.
        void* address = GetBoundValueAddress(bound);
        if (address == nullptr)
            continue;
        if (kind == kBindFloat)
            std::memcpy(address, &value, sizeof(float));
        else if (kind == kBindBool)
            *static_cast<uint8_t*>(address) = (value > kBoolThreshold || value < -kBoolThreshold) ? 1 : 0;
        else
            continue;
        bound.targetObject->AwakeAfterLoad(0);
    }
}
