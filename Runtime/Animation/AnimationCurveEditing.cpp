// Editing a curve beyond adding and removing keys: automatic slopes, moving keys, keys made on a
// segment; and the whole-curve conversions an animation clip applies: cutting to a frame range,
// closing a loop, rotation continuity and writing one component of a vector or rotation curve.

#include "Runtime/Animation/AnimationCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Animation/AnimationMath.h"

namespace
{
// Below this segment length KeyAtTime gives a fixed steep slope instead of dividing by it.
const float kShortestSlopeSegment = 1.745329237e-7f;
const float kShortSegmentSlope = 5729578.0f;
// A time this close to a neighbour's makes MoveKey keep the key's old time.
const float kMoveKeyTimeTolerance = 0.00001f;
// KeyAtTime holds the end value once the time lies this far (in segment lengths) beyond an end.
const float kSegmentOvershoot = 0.00001f;
// Merging components treats times this close as one key time.
const float kMergeTimeTolerance = 2e-6f;

int ValueComponentCount(float)
{
    return 1;
}
int ValueComponentCount(const Vector3f&)
{
    return 3;
}
int ValueComponentCount(const Quaternionf&)
{
    return 4;
}

float& ComponentOf(float& value, int)
{
    return value;
}
float& ComponentOf(Vector3f& value, int component)
{
    return value[component];
}
float& ComponentOf(Quaternionf& value, int component)
{
    return value[component];
}

// The dot product the rotation continuity tests; the other value types have one only so that every
// member of the curve template compiles (whether a compiler instantiates those members for them
// depends on where it puts the class's instantiation).
[[maybe_unused]] float ValueDot(float a, float b)
{
    return a * b;
}
[[maybe_unused]] float ValueDot(const Vector3f& a, const Vector3f& b)
{
    return Dot(a, b);
}
float ValueDot(const Quaternionf& a, const Quaternionf& b)
{
    return Dot(a, b);
}

// The slope of a value over a span of time, at the ends of a curve: keys that share a time give
// no slope rather than an infinite one.
template<class T>
T EndChord(const T& difference, float span)
{
    if (span == 0.0f)
        return T();
    return difference / span;
}

// KeyAtTime's treatment of a stepped segment: the slope becomes +infinity and the value the left
// key's, per component for floats and vectors; a rotation holds its whole left value when any
// slope component steps.
void ApplySteppedKey(KeyframeTpl<float>& key, const KeyframeTpl<float>& lhs, const KeyframeTpl<float>& rhs)
{
    if (IsStepSlope(lhs.outSlope) || IsStepSlope(rhs.inSlope))
    {
        key.value = lhs.value;
        key.inSlope = key.outSlope = std::numeric_limits<float>::infinity();
    }
}

void ApplySteppedKey(KeyframeTpl<Vector3f>& key, const KeyframeTpl<Vector3f>& lhs, const KeyframeTpl<Vector3f>& rhs)
{
    for (int c = 0; c < 3; ++c)
    {
        if (IsStepSlope(lhs.outSlope[c]) || IsStepSlope(rhs.inSlope[c]))
        {
            key.value[c] = lhs.value[c];
            key.inSlope[c] = key.outSlope[c] = std::numeric_limits<float>::infinity();
        }
    }
}

void ApplySteppedKey(KeyframeTpl<Quaternionf>& key, const KeyframeTpl<Quaternionf>& lhs,
                     const KeyframeTpl<Quaternionf>& rhs)
{
    for (int c = 0; c < 4; ++c)
    {
        if (IsStepSlope(lhs.outSlope[c]) || IsStepSlope(rhs.inSlope[c]))
            key.inSlope[c] = key.outSlope[c] = std::numeric_limits<float>::infinity();
    }
    if (HasStepSlope(lhs.outSlope) || HasStepSlope(rhs.inSlope))
        key.value = lhs.value;
}

template<class T>
bool EditKeyTimeLess(const KeyframeTpl<T>& key, float time)
{
    return key.time < time;
}

// The index of the first key whose time is not below t.
template<class T>
int LowerBoundIndex(const std::vector<KeyframeTpl<T>>& keys, float t)
{
    return static_cast<int>(std::lower_bound(keys.begin(), keys.end(), t, EditKeyTimeLess<T>) - keys.begin());
}

template<class T>
int KeyFrame(const KeyframeTpl<T>& key, float sampleRate)
{
    return RoundToInt(key.time, sampleRate);
}

// Of the keys around the frame's time (the first at or after it, else the one before it; the last
// key when the frame lies past them all), the one whose rounded frame qualifies, or -1. Keys a
// rounding apart can sit on either side of the time, so both neighbours are asked.
template<class T, class Qualifies>
int FindKeyByFrame(const std::vector<KeyframeTpl<T>>& keys, int frame, float sampleRate, Qualifies qualifies)
{
    const int count = static_cast<int>(keys.size());
    if (count == 0)
        return -1;
    const float t = static_cast<float>(frame) / sampleRate;
    const int k = LowerBoundIndex(keys, t);
    if (k == count)
        return qualifies(KeyFrame(keys.back(), sampleRate)) ? count - 1 : -1;
    if (qualifies(KeyFrame(keys[static_cast<size_t>(k)], sampleRate)))
        return k;
    const int j = std::max(k - 1, 0);
    return qualifies(KeyFrame(keys[static_cast<size_t>(j)], sampleRate)) ? j : -1;
}
} // namespace

template<class T>
void AnimationCurveTpl<T>::SmoothTangents(int index, float weight)
{
    const int count = GetKeyCount();
    if (count < 2 || index < 0 || index >= count)
        return;
    InvalidateCache();
    KeyframeType& key = m_Curve[static_cast<size_t>(index)];
    T slope;
    if (index == 0)
    {
        const KeyframeType& next = m_Curve[1];
        slope = EndChord(next.value - key.value, next.time - key.time);
    }
    else if (index == count - 1)
    {
        const KeyframeType& previous = m_Curve[static_cast<size_t>(index - 1)];
        slope = EndChord(key.value - previous.value, key.time - previous.time);
    }
    else
    {
        const KeyframeType& previous = m_Curve[static_cast<size_t>(index - 1)];
        const KeyframeType& next = m_Curve[static_cast<size_t>(index + 1)];
        const T left = SafeDivide(key.value - previous.value, key.time - previous.time);
        const T right = SafeDivide(next.value - key.value, next.time - key.time);
        slope = left * ((1.0f + weight) * 0.5f) + right * ((1.0f - weight) * 0.5f);
    }
    key.inSlope = slope;
    key.outSlope = slope;
}

template<class T>
void AnimationCurveTpl<T>::SmoothTangentsLooped(int index, float weight)
{
    const int count = GetKeyCount();
    if (count < 2 || index < 0 || index >= count)
        return;
    InvalidateCache();
    const int previousIndex = index == 0 ? count - 2 : index - 1;
    const int nextIndex = index == count - 1 ? 1 : index + 1;
    KeyframeType& key = m_Curve[static_cast<size_t>(index)];
    const KeyframeType& previous = m_Curve[static_cast<size_t>(previousIndex)];
    const KeyframeType& next = m_Curve[static_cast<size_t>(nextIndex)];
    const T left = SafeDivide(key.value - previous.value, key.time - previous.time);
    const T right = SafeDivide(next.value - key.value, next.time - key.time);
    const T slope = left * ((1.0f + weight) * 0.5f) + right * ((1.0f - weight) * 0.5f);
    key.inSlope = slope;
    key.outSlope = slope;
}

template<class T>
int AnimationCurveTpl<T>::AddKeySmoothed(float time, const T& value)
{
    const int index = AddKey(KeyframeType(time, value));
    if (index < 0)
        return -1;
    if (index > 0)
        SmoothTangents(index - 1, 0.0f);
    SmoothTangents(index, 0.0f);
    if (index + 1 < GetKeyCount())
        SmoothTangents(index + 1, 0.0f);
    return index;
}

template<class T>
int AnimationCurveTpl<T>::MoveKey(int index, const KeyframeType& key)
{
    if (index < 0 || index >= GetKeyCount())
        return -1;
    const KeyframeType old = m_Curve[static_cast<size_t>(index)];
    RemoveKeys(index, index + 1);

    KeyframeType moved = key;
    const int count = GetKeyCount();
    if (count > 0)
    {
        const int segment = FindSegmentIndex(moved.time);
        const int candidates[] = {segment - 1, segment, segment + 1, count - 1};
        for (int candidate : candidates)
        {
            const int clamped = std::min(std::max(candidate, 0), count - 1);
            if (std::fabs(m_Curve[static_cast<size_t>(clamped)].time - moved.time) < kMoveKeyTimeTolerance)
            {
                moved.time = old.time;
                break;
            }
        }
    }
    const int added = AddKey(moved);
    // A refused key goes back where it was rather than vanishing from the curve.
    if (added < 0)
    {
        m_Curve.insert(m_Curve.begin() + index, old);
        InvalidateCache();
    }
    return added;
}

template<class T>
int AnimationCurveTpl<T>::FindSegmentIndex(float t) const
{
    const int count = GetKeyCount();
    if (count < 2 || !(m_Curve.front().time < t && t < m_Curve.back().time))
        return -1;
    return std::min(std::max(LowerBoundIndex(m_Curve, t) - 1, 0), count - 2);
}

template<class T>
int AnimationCurveTpl<T>::FindSegmentIndexWithHint(float t, int hint) const
{
    const int count = GetKeyCount();
    if (count < 2)
        return -1;
    if (hint >= 0 && hint < count)
    {
        if (m_Curve[static_cast<size_t>(hint)].time < t)
        {
            if (hint + 3 < count)
            {
                for (int next = hint + 1; next <= hint + 3; ++next)
                {
                    if (m_Curve[static_cast<size_t>(next)].time > t)
                        return next - 1;
                }
            }
        }
        else if (hint - 3 >= 0)
        {
            for (int previous = hint - 1; previous >= hint - 3; --previous)
            {
                if (m_Curve[static_cast<size_t>(previous)].time < t)
                    return previous;
            }
        }
    }
    return std::min(std::max(LowerBoundIndex(m_Curve, t) - 1, 0), count - 2);
}

template<class T>
typename AnimationCurveTpl<T>::KeyframeType AnimationCurveTpl<T>::KeyAtTime(float t) const
{
    const int count = GetKeyCount();
    if (count == 0)
        return KeyframeType(t, T());
    if (count == 1)
        return KeyframeType(t, m_Curve.front().value);
    return KeyAtTime(FindSegmentIndexWithHint(t, -1), t);
}

template<class T>
typename AnimationCurveTpl<T>::KeyframeType AnimationCurveTpl<T>::KeyAtTime(int segment, float t) const
{
    const KeyframeType& lhs = m_Curve[static_cast<size_t>(segment)];
    const KeyframeType& rhs = m_Curve[static_cast<size_t>(segment + 1)];
    const float dx = rhs.time - lhs.time;
    // Keys that share a time have no segment between them to lie on: the left value, flat.
    if (dx == 0.0f)
        return KeyframeType(t, lhs.value);
    const float u = (t - lhs.time) / dx;
    if (u < -kSegmentOvershoot)
        return KeyframeType(t, lhs.value);
    if (u > 1.0f + kSegmentOvershoot)
        return KeyframeType(t, rhs.value);

    const T m0 = lhs.outSlope * dx;
    const T m1 = rhs.inSlope * dx;
    KeyframeType key(t, HermiteInterpolate(u, lhs.value, m0, m1, rhs.value));
    T slope = T();
    if (dx > kShortestSlopeSegment)
    {
        slope = HermiteDerivative(u, lhs.value, m0, m1, rhs.value) / dx;
    }
    else
    {
        for (int c = 0; c < ValueComponentCount(slope); ++c)
            ComponentOf(slope, c) = kShortSegmentSlope;
    }
    key.inSlope = slope;
    key.outSlope = slope;
    ApplySteppedKey(key, lhs, rhs);
    return key;
}

template<class T>
int AnimationCurveTpl<T>::FindKeyAtOrAfterFrame(int frame, float sampleRate) const
{
    return FindKeyByFrame(m_Curve, frame, sampleRate, [frame](int keyFrame) { return keyFrame >= frame; });
}

template<class T>
int AnimationCurveTpl<T>::FindKeyAtOrBeforeFrame(int frame, float sampleRate) const
{
    return FindKeyByFrame(m_Curve, frame, sampleRate, [frame](int keyFrame) { return keyFrame <= frame; });
}

template<class T>
bool AnimationCurveTpl<T>::ClipToFrameRange(int firstFrame, int lastFrame, float sampleRate)
{
    const int count = GetKeyCount();
    if (count < 2)
    {
        m_Curve.clear();
        InvalidateCache();
        return false;
    }
    const int beginFrame = KeyFrame(m_Curve.front(), sampleRate);
    const int endFrame = KeyFrame(m_Curve.back(), sampleRate);
    const int first = std::min(std::max(firstFrame, beginFrame), endFrame);
    const int last = std::min(std::max(lastFrame, beginFrame), endFrame);
    if (first == last)
    {
        m_Curve.clear();
        InvalidateCache();
        return false;
    }

    const int startIndex = FindKeyAtOrAfterFrame(first, sampleRate);
    const int endIndex = FindKeyAtOrBeforeFrame(last, sampleRate);
    KeyframeContainer keys;
    keys.reserve(static_cast<size_t>(std::max(endIndex - startIndex, 0)) + 3);
    // Each end is the key on that frame, or a key made on the curve there. Every key between the
    // two frames stays, also the first and last found when they lie inside rather than on the
    // frames: leaving them out would reshape the cut curve. Keys out of order can leave no key
    // found; the curve's own first key stands in then.
    int insideBegin = startIndex;
    if (startIndex <= 0 || KeyFrame(m_Curve[static_cast<size_t>(startIndex)], sampleRate) == first)
    {
        keys.push_back(m_Curve[static_cast<size_t>(std::max(startIndex, 0))]);
        insideBegin = std::max(startIndex, 0) + 1;
    }
    else
    {
        keys.push_back(KeyAtTime(static_cast<float>(first) / sampleRate));
    }
    const bool endOnKey = endIndex >= 0 && KeyFrame(m_Curve[static_cast<size_t>(endIndex)], sampleRate) == last;
    const int insideEnd = endOnKey ? endIndex : endIndex + 1;
    for (int i = insideBegin; i < insideEnd; ++i)
        keys.push_back(m_Curve[static_cast<size_t>(i)]);
    if (endOnKey)
        keys.push_back(m_Curve[static_cast<size_t>(endIndex)]);
    else
        keys.push_back(KeyAtTime(static_cast<float>(last) / sampleRate));

    // The requested first frame, not the clamped one, lies at time 0: a range that starts before
    // the keys leaves the first key after 0.
    const float offset = static_cast<float>(firstFrame) / sampleRate;
    for (KeyframeType& key : keys)
        key.time -= offset;
    m_Curve.swap(keys);
    InvalidateCache();
    return true;
}

template<class T>
void AnimationCurveTpl<T>::AddLoopFrame(int frameCount, float sampleRate)
{
    if (GetKeyCount() < 2)
        return;
    const KeyframeType& first = m_Curve.front();
    KeyframeType loopKey(static_cast<float>(frameCount) / sampleRate, first.value);
    loopKey.inSlope = first.outSlope;
    loopKey.outSlope = first.outSlope;
    // A key already on the loop frame closes the loop as it is.
    AddKey(loopKey);
    SmoothTangentsLooped(0, 0.0f);
    SmoothTangentsLooped(GetKeyCount() - 1, 0.0f);
}

template<class T>
void AnimationCurveTpl<T>::EnsureLoopContinuity()
{
    const int count = GetKeyCount();
    if (count < 2)
        return;
    KeyframeType& last = m_Curve[static_cast<size_t>(count - 1)];
    if (ValueDot(last.value, m_Curve[static_cast<size_t>(count - 2)].value) < 0.0f)
        last.value = -last.value;
    SmoothTangentsLooped(count - 1, 0.0f);
}

template<class T>
void AnimationCurveTpl<T>::EnsureQuaternionContinuity()
{
    const int count = GetKeyCount();
    if (count < 2)
        return;
    InvalidateCache();
    T previous = m_Curve.back().value;
    for (KeyframeType& key : m_Curve)
    {
        if (ValueDot(previous, key.value) < 0.0f)
            key.value = -key.value;
        previous = key.value;
    }
    for (int i = 0; i < count; ++i)
        SmoothTangents(i, 0.0f);
}

template<class T>
void MergeComponentCurve(const AnimationCurve& source, int component, AnimationCurveTpl<T>& target)
{
    typedef KeyframeTpl<T> TargetKey;
    if (component == 0)
    {
        // Through WrapMode values: repeat and ping-pong stay, anything else clamps.
        target.SetPreInfinity(source.GetPreInfinity());
        target.SetPostInfinity(source.GetPostInfinity());
    }
    const int sourceCount = source.GetKeyCount();
    if (target.GetKeyCount() == 0)
    {
        std::vector<TargetKey> keys(static_cast<size_t>(sourceCount));
        for (int i = 0; i < sourceCount; ++i)
        {
            const Keyframe& from = source.GetKey(i);
            TargetKey& to = keys[static_cast<size_t>(i)];
            to.time = from.time;
            ComponentOf(to.value, component) = from.value;
            ComponentOf(to.inSlope, component) = from.inSlope;
            ComponentOf(to.outSlope, component) = from.outSlope;
        }
        target.Assign(keys.data(), keys.data() + keys.size());
        return;
    }

    // A key in the target wherever the source has one, on the target's own shape.
    int hint = -1;
    for (int i = 0; i < sourceCount; ++i)
    {
        const float t = source.GetKey(i).time;
        if (target.GetKeyCount() < 2)
        {
            TargetKey copy = target.GetKey(0);
            copy.time = t;
            target.AddKey(copy);
            continue;
        }
        const int segment = target.FindSegmentIndexWithHint(t, hint);
        hint = segment;
        if (std::fabs(t - target.GetKey(segment).time) < kMergeTimeTolerance ||
            std::fabs(t - target.GetKey(segment + 1).time) < kMergeTimeTolerance)
            continue;
        if (target.AddKey(target.KeyAtTime(segment, t)) >= 0)
            hint = -1;
    }

    // Then the component from the source at every target key.
    std::vector<TargetKey> keys(target.GetKeys());
    int sourceHint = -1;
    for (TargetKey& key : keys)
    {
        float value = 0.0f;
        float inSlope = 0.0f;
        float outSlope = 0.0f;
        if (sourceCount == 1)
        {
            value = source.GetKey(0).value;
        }
        else if (sourceCount > 1)
        {
            const int segment = source.FindSegmentIndexWithHint(key.time, sourceHint);
            sourceHint = segment;
            Keyframe from;
            if (std::fabs(source.GetKey(segment).time - key.time) < kMergeTimeTolerance)
                from = source.GetKey(segment);
            else if (std::fabs(source.GetKey(segment + 1).time - key.time) < kMergeTimeTolerance)
                from = source.GetKey(segment + 1);
            else
                from = source.KeyAtTime(segment, key.time);
            value = from.value;
            inSlope = from.inSlope;
            outSlope = from.outSlope;
        }
        ComponentOf(key.value, component) = value;
        ComponentOf(key.inSlope, component) = inSlope;
        ComponentOf(key.outSlope, component) = outSlope;
    }
    target.Assign(keys.data(), keys.data() + keys.size());
}

// The class itself is instantiated with the curve's core; its editing members here.
#define QUARN_INSTANTIATE_CURVE_EDITING(valueType)                                                          \
    template void AnimationCurveTpl<valueType>::SmoothTangents(int, float);                                 \
    template void AnimationCurveTpl<valueType>::SmoothTangentsLooped(int, float);                           \
    template int AnimationCurveTpl<valueType>::AddKeySmoothed(float, const valueType&);                     \
    template int AnimationCurveTpl<valueType>::MoveKey(int, const KeyframeTpl<valueType>&);                 \
    template int AnimationCurveTpl<valueType>::FindSegmentIndex(float) const;                               \
    template int AnimationCurveTpl<valueType>::FindSegmentIndexWithHint(float, int) const;                  \
    template KeyframeTpl<valueType> AnimationCurveTpl<valueType>::KeyAtTime(float) const;                   \
    template KeyframeTpl<valueType> AnimationCurveTpl<valueType>::KeyAtTime(int, float) const;              \
    template bool AnimationCurveTpl<valueType>::ClipToFrameRange(int, int, float);                          \
    template int AnimationCurveTpl<valueType>::FindKeyAtOrAfterFrame(int, float) const;                     \
    template int AnimationCurveTpl<valueType>::FindKeyAtOrBeforeFrame(int, float) const;                    \
    template void AnimationCurveTpl<valueType>::AddLoopFrame(int, float);

QUARN_INSTANTIATE_CURVE_EDITING(float)
QUARN_INSTANTIATE_CURVE_EDITING(Vector3f)
QUARN_INSTANTIATE_CURVE_EDITING(Quaternionf)

#undef QUARN_INSTANTIATE_CURVE_EDITING

template void AnimationCurveTpl<Quaternionf>::EnsureLoopContinuity();
template void AnimationCurveTpl<Quaternionf>::EnsureQuaternionContinuity();

template void MergeComponentCurve(const AnimationCurve&, int, AnimationCurveTpl<Vector3f>&);
template void MergeComponentCurve(const AnimationCurve&, int, AnimationCurveTpl<Quaternionf>&);
