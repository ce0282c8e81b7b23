/*
 * Samples keyed curves of floats, vectors and quaternions, and edits their keys. Evaluate and
 * EvaluateClamp first try a cached cubic segment; on a miss within the keys, FindIndexForSampling
 * picks the two keys around the time and CalculateCacheData turns them into a new one. Outside the
 * keys Evaluate follows the wrap modes, while EvaluateClamp holds the end values and uses a
 * separate cache. Changes to keys or wrap modes must invalidate both caches, or samples would come
 * from old data. Sampling writes the caches even though it is const, so two threads must not
 * sample one curve at once.
 */
#include "Runtime/Animation/AnimationCurve.h"

#include <algorithm>
#include <limits>

#include "Runtime/Animation/AnimationMath.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

namespace
{
// Serves as the open end of a clamped stretch and, as both bounds, marks a cache that holds
// nothing.
const float kInfinityTime = std::numeric_limits<float>::infinity();
// Keys closer than this are treated as this far apart when a segment's polynomial is built, so
// the coefficients stay finite.
const float kMinimumSegmentLength = 0.0001f;
// A clamped stretch before the first key is cached this far back from the time that filled it.
const float kClampCacheLookBack = 1000.0f;

// A stepped segment holds the left key's value: per component for vectors, whole for rotations
// (a quaternion that held some components and moved others would be no rotation between the two).
void ApplyStepped(AnimationCurveCache<float>& cache, const KeyframeTpl<float>& lhs, const KeyframeTpl<float>& rhs)
{
    if (IsStepSlope(lhs.outSlope) || IsStepSlope(rhs.inSlope))
    {
        cache.coefficients[0] = 0.0f;
        cache.coefficients[1] = 0.0f;
        cache.coefficients[2] = 0.0f;
        // With the three higher coefficients at zero the polynomial is this constant over the
        // whole segment.
        cache.coefficients[3] = lhs.value;
    }
}

void ApplyStepped(AnimationCurveCache<Vector3f>& cache, const KeyframeTpl<Vector3f>& lhs,
                  const KeyframeTpl<Vector3f>& rhs)
{
    // Each component is decided alone: a step slope in x freezes x at the left key while y and z
    // keep their cubic.
    for (int component = 0; component < 3; ++component)
    {
        if (IsStepSlope(lhs.outSlope[component]) || IsStepSlope(rhs.inSlope[component]))
        {
            cache.coefficients[0][component] = 0.0f;
            cache.coefficients[1][component] = 0.0f;
            cache.coefficients[2][component] = 0.0f;
            cache.coefficients[3][component] = lhs.value[component];
        }
    }
}

void ApplyStepped(AnimationCurveCache<Quaternionf>& cache, const KeyframeTpl<Quaternionf>& lhs,
                  const KeyframeTpl<Quaternionf>& rhs)
{
    // One stepped component on either side is enough to hold the whole rotation.
    if (HasStepSlope(lhs.outSlope) || HasStepSlope(rhs.inSlope))
    {
        cache.coefficients[0] = Quaternionf();
        cache.coefficients[1] = Quaternionf();
        cache.coefficients[2] = Quaternionf();
        cache.coefficients[3] = lhs.value;
    }
}

// Whether a segment evaluated without cache holds its left value.
bool IsSteppedSegment(const KeyframeTpl<float>& lhs, const KeyframeTpl<float>& rhs)
{
    return IsStepSlope(lhs.outSlope) || IsStepSlope(rhs.inSlope);
}

bool IsSteppedSegment(const KeyframeTpl<Vector3f>& lhs, const KeyframeTpl<Vector3f>& rhs)
{
    for (int component = 0; component < 3; ++component)
    {
        if (IsStepSlope(lhs.outSlope[component]) || IsStepSlope(rhs.inSlope[component]))
            return true;
    }
    return false;
}

bool IsSteppedSegment(const KeyframeTpl<Quaternionf>& lhs, const KeyframeTpl<Quaternionf>& rhs)
{
    return HasStepSlope(lhs.outSlope) || HasStepSlope(rhs.inSlope);
}

template<class T>
bool KeyTimeLess(const KeyframeTpl<T>& a, const KeyframeTpl<T>& b)
{
    return a.time < b.time;
}
} // namespace

// Curves know only three behaviours, so modes other than loop and ping-pong become clamp. The way
// back is therefore not exact: kWrapModeOnce turns into clamp and returns as
// kWrapModeClampForever.
CurveWrapMode WrapModeToCurveWrapMode(int32_t wrapMode)
{
    switch (wrapMode)
    {
    case kWrapModeLoop:
        return kCurveWrapRepeat;
    case kWrapModePingPong:
        return kCurveWrapPingPong;
    default:
        return kCurveWrapClamp;
    }
}

WrapMode CurveWrapModeToWrapMode(int32_t curveWrapMode)
{
    switch (curveWrapMode)
    {
    case kCurveWrapRepeat:
        return kWrapModeLoop;
    case kCurveWrapPingPong:
        return kWrapModePingPong;
    default:
        return kWrapModeClampForever;
    }
}

template<class T>
void AnimationCurveCache<T>::Invalidate()
{
    // Index 0 is a usable search hint for a curve with keys, so the next lookup simply starts at
    // the first key.
    index = 0;
    // With both bounds at infinity no finite time lies inside the stretch, which forces the next
    // sample to look up its keys.
    startTime = kInfinityTime;
    endTime = kInfinityTime;
    for (T& coefficient : coefficients)
        coefficient = T();
}

template<class T>
T AnimationCurveCache<T>::Evaluate(float t) const
{
    // The coefficients are relative to the start of the segment, not to time 0, so x stays small
    // even far along the curve. The nested form evaluates the cubic without computing powers.
    const float x = t - startTime;
    return ((coefficients[0] * x + coefficients[1]) * x + coefficients[2]) * x + coefficients[3];
}

template<class T>
template<class TransferFunction>
void AnimationCurveTpl<T>::Transfer(TransferFunction& transfer)
{
    transfer.SetFieldVersion(2);
    transfer.Transfer(m_Curve, "m_Curve", kHideInEditorMask);
    transfer.TransferWithTypeString(m_PreInfinity, "m_PreInfinity", "int", kHideInEditorMask);
    transfer.TransferWithTypeString(m_PostInfinity, "m_PostInfinity", "int", kHideInEditorMask);
    // A curve read anew must never answer from a segment of its previous keys.
    if (transfer.IsReading())
        InvalidateCache();
}

// Both caches are dropped together because both are built from the same keys.
template<class T>
void AnimationCurveTpl<T>::InvalidateCache() const
{
    m_Cache.Invalidate();
    m_ClampCache.Invalidate();
}

// Caches a stretch of constant value. The index stays as it was and goes on serving as the hint
// for the next search.
template<class T>
void AnimationCurveTpl<T>::SetConstantCache(Cache& cache, float startTime, float endTime, const T& value)
{
    cache.startTime = startTime;
    cache.endTime = endTime;
    cache.coefficients[0] = T();
    cache.coefficients[1] = T();
    cache.coefficients[2] = T();
    cache.coefficients[3] = value;
}

// Writes the Hermite curve between two keys as a cubic in seconds since the left key. Keys (0,
// value 0) and (2, value 4) with zero slopes give dx 2 and dv 4, hence coefficients -1, 3, 0, 0:
// at x = 1 the value is -1 + 3 = 2, at x = 2 it is -8 + 12 = 4.
template<class T>
void AnimationCurveTpl<T>::CalculateCacheData(Cache& cache, int lhs, int rhs, float timeOffset) const
{
    const KeyframeType& left = m_Curve[static_cast<size_t>(lhs)];
    const KeyframeType& right = m_Curve[static_cast<size_t>(rhs)];
    cache.index = lhs;
    // The offset moves the segment to where it is being sampled; EvaluateBeyondKeys uses it to
    // place a repeated segment outside the keys.
    cache.startTime = left.time + timeOffset;
    cache.endTime = right.time + timeOffset;

    // lhs and rhs may be the same key when the time is at or after the last one. The length is
    // then 0, and the minimum keeps the divisions below finite.
    float dx = right.time - left.time;
    if (dx < kMinimumSegmentLength)
        dx = kMinimumSegmentLength;
    const T dv = right.value - left.value;
    const float oneOverLengthSquared = 1.0f / (dx * dx);
    // Slopes are per second; multiplied by the length they become the tangents of the Hermite form
    // over the whole segment.
    const T m1 = left.outSlope * dx;
    const T m2 = right.inSlope * dx;

    cache.coefficients[0] = (m1 + m2 - dv - dv) * oneOverLengthSquared / dx;
    cache.coefficients[1] = (dv + dv + dv - m1 - m1 - m2) * oneOverLengthSquared;
    cache.coefficients[2] = left.outSlope;
    cache.coefficients[3] = left.value;
    // Must come last, since it overwrites the coefficients that step slopes made useless.
    ApplyStepped(cache, left, right);
}

// Finds the key at or before t and its successor, trying a few keys near the cached index before a
// binary search, as consecutive samples tend to lie close together. Needs at least one key, which
// callers check first.
template<class T>
void AnimationCurveTpl<T>::FindIndexForSampling(const Cache& cache, float t, int& lhs, int& rhs) const
{
    const int count = GetKeyCount();
    // The hint comes from a cache that may predate the keys it is used with.
    const int hint = cache.index >= 0 && cache.index < count ? cache.index : 0;
    // -2 means "not found nearby"; -1 is kept apart because the binary search yields it for a time
    // before the first key.
    int found = -2;
    if (m_Curve[static_cast<size_t>(hint)].time < t)
    {
        // Looks up to three keys ahead for the first one later than t. With keys at 0, 1, 2, 3 and
        // 4, hint 1 and t = 2.5, key 2 isn't later but key 3 is, so the left key is 2.
        for (int next = hint + 1; next <= hint + 3 && next < count; ++next)
        {
            if (m_Curve[static_cast<size_t>(next)].time > t)
            {
                found = next - 1;
                break;
            }
        }
    }
    else
    {
        // Looks at the hint and up to two keys before it for one that is not later than t.
        for (int previous = hint; previous >= hint - 2 && previous >= 0; --previous)
        {
            if (m_Curve[static_cast<size_t>(previous)].time <= t)
            {
                found = previous;
                break;
            }
        }
    }
    if (found == -2)
    {
        // The first key later than t; written out rather than std::upper_bound so that keys given
        // out of order (Assign keeps their order) still never lead outside the array.
        int low = 0;
        int high = count;
        while (low < high)
        {
            const int middle = low + (high - low) / 2;
            if (t < m_Curve[static_cast<size_t>(middle)].time)
                high = middle;
            else
                low = middle + 1;
        }
        // low now counts the keys up to t, so the left key is the one before it. A NaN time fails
        // each comparison and ends at the last key, still inside the array.
        found = low - 1;
    }
    // Before the first key the first segment is used; at the last key both indices name that key.
    lhs = found < 0 ? 0 : found;
    rhs = std::min(lhs + 1, count - 1);
}

// Maps a time outside the keys back onto them, by the mode of the side it lies on. Times from the
// first to the last key, both included, pass unchanged.
template<class T>
float AnimationCurveTpl<T>::WrapTime(float t) const
{
    if (m_Curve.empty())
        return t;
    const float first = m_Curve.front().time;
    const float last = m_Curve.back().time;
    if (t < first)
    {
        if (m_PreInfinity == kCurveWrapClamp)
            return first;
        if (m_PreInfinity == kCurveWrapPingPong)
            return PingPongTime(t, first, last);
        return RepeatTime(t, first, last);
    }
    if (t > last)
    {
        if (m_PostInfinity == kCurveWrapClamp)
            return last;
        if (m_PostInfinity == kCurveWrapPingPong)
            return PingPongTime(t, first, last);
        return RepeatTime(t, first, last);
    }
    return t;
}

// Computes the value straight from the keys and writes no cache; m_Cache lends only its index as a
// starting point for the search.
template<class T>
T AnimationCurveTpl<T>::EvaluateWithoutCache(float t) const
{
    if (m_Curve.empty())
        return T();
    // Keys that all share one time have no span to wrap into.
    if (!(m_Curve.back().time > m_Curve.front().time))
        return m_Curve.front().value;
    const float wrapped = WrapTime(t);
    int lhs = 0;
    int rhs = 0;
    FindIndexForSampling(m_Cache, wrapped, lhs, rhs);
    const KeyframeType& left = m_Curve[static_cast<size_t>(lhs)];
    const KeyframeType& right = m_Curve[static_cast<size_t>(rhs)];
    if (IsSteppedSegment(left, right))
        return left.value;
    const float dx = right.time - left.time;
    float u = 0.0f;
    T m0 = T();
    T m1 = T();
    // With no length between the keys, u and both tangents stay zero, so the interpolation starts
    // and stays at the left key.
    if (dx != 0.0f)
    {
        u = (wrapped - left.time) / dx;
        m0 = left.outSlope * dx;
        m1 = right.inSlope * dx;
    }
    return HermiteInterpolate(u, left.value, m0, m1, right.value);
}

template<class T>
T AnimationCurveTpl<T>::EvaluateBeyondKeys(float t, int32_t wrapCode, float first, float last) const
{
    // Repeat and ping-pong over keys that share one time would divide by the zero span.
    if (!(last > first))
        return m_Curve.front().value;
    // A repeated segment is a plain shift in time and can be cached with an offset. Ping-pong also
    // runs segments backwards, which an offset can't express, so it is computed afresh for each
    // sample.
    if (wrapCode != kCurveWrapRepeat)
        return EvaluateWithoutCache(t);
    const float wrapped = RepeatTime(t, first, last);
    int lhs = 0;
    int rhs = 0;
    FindIndexForSampling(m_Cache, wrapped, lhs, rhs);
    // The offset is the distance from the wrapped time to the real one. With keys at 0 and 2, t =
    // 5 and a wrapped time of 1, the offset is 4 and the segment is cached for 4 to 6, ready for
    // the next samples there.
    CalculateCacheData(m_Cache, lhs, rhs, t - wrapped);
    return m_Cache.Evaluate(t);
}

template<class T>
T AnimationCurveTpl<T>::Evaluate(float t) const
{
    if (m_Cache.Holds(t))
        return m_Cache.Evaluate(t);
    const size_t count = m_Curve.size();
    if (count == 0)
        return T();
    // A single key has no span to wrap or interpolate over, so its value holds at all times
    // whatever the wrap modes are.
    if (count == 1)
        return m_Curve.front().value;

    const float first = m_Curve.front().time;
    const float last = m_Curve.back().time;
    if (t >= last)
    {
        if (m_PostInfinity != kCurveWrapClamp)
            return EvaluateBeyondKeys(t, m_PostInfinity, first, last);
        // Good for all later times too: a clamped curve that has ended is answered from the cache
        // until it changes or is sampled earlier.
        SetConstantCache(m_Cache, last, kInfinityTime, m_Curve.back().value);
    }
    else if (t < first)
    {
        if (m_PreInfinity != kCurveWrapClamp)
            return EvaluateBeyondKeys(t, m_PreInfinity, first, last);
        // The stretch needs a finite start because evaluation subtracts it from t. A first key at
        // 0 sampled at -5 caches -1005 to 0.
        SetConstantCache(m_Cache, t - kClampCacheLookBack, first, m_Curve.front().value);
    }
    else
    {
        int lhs = 0;
        int rhs = 0;
        FindIndexForSampling(m_Cache, t, lhs, rhs);
        CalculateCacheData(m_Cache, lhs, rhs, 0.0f);
    }
    return m_Cache.Evaluate(t);
}

// Ignores the wrap modes and keeps its own cache, so mixing it with Evaluate on one curve doesn't
// make the two evict each other's segment.
template<class T>
T AnimationCurveTpl<T>::EvaluateClamp(float t) const
{
    if (m_ClampCache.Holds(t))
        return m_ClampCache.Evaluate(t);
    if (m_Curve.empty())
        return T();
    const float first = m_Curve.front().time;
    const float last = m_Curve.back().time;
    if (t > last)
    {
        SetConstantCache(m_ClampCache, last, kInfinityTime, m_Curve.back().value);
    }
    else if (t < first)
    {
        SetConstantCache(m_ClampCache, t - kClampCacheLookBack, first, m_Curve.front().value);
    }
    else
    {
        int lhs = 0;
        int rhs = 0;
        FindIndexForSampling(m_ClampCache, t, lhs, rhs);
        CalculateCacheData(m_ClampCache, lhs, rhs, 0.0f);
    }
    return m_ClampCache.Evaluate(t);
}

// Inserts the key at its place in time and returns its index, or -1 without a change when a key
// has exactly that time. With keys at 0, 1 and 2, a key at 1.5 gets index 2 and one at 1 is
// refused. The keys must already be in time order for the search to work.
template<class T>
int AnimationCurveTpl<T>::AddKey(const KeyframeType& key)
{
    InvalidateCache();
    const typename KeyframeContainer::iterator at =
        std::lower_bound(m_Curve.begin(), m_Curve.end(), key, KeyTimeLess<T>);
    if (at != m_Curve.end() && !(key.time < at->time))
        return -1;
    const ptrdiff_t index = at - m_Curve.begin();
    m_Curve.insert(at, key);
    return static_cast<int>(index);
}

// Removes the keys from first up to but not including last. Bounds outside the curve are pulled
// in, so -1 and 2 remove keys 0 and 1, and an empty or reversed span removes nothing.
template<class T>
void AnimationCurveTpl<T>::RemoveKeys(int first, int last)
{
    InvalidateCache();
    const int count = GetKeyCount();
    first = std::max(first, 0);
    last = std::min(last, count);
    if (first >= last)
        return;
    m_Curve.erase(m_Curve.begin() + first, m_Curve.begin() + last);
}

// Replaces all keys in the order given, without sorting; a caller with unordered keys has to sort
// them. The pointers must not lead into this curve's own keys, which the vector's assign does not
// allow.
template<class T>
void AnimationCurveTpl<T>::Assign(const KeyframeType* begin, const KeyframeType* end)
{
    m_Curve.assign(begin, end);
    InvalidateCache();
}

template<class T>
void AnimationCurveTpl<T>::Sort()
{
    // std::sort is not stable, so keys that share a time may change places.
    std::sort(m_Curve.begin(), m_Curve.end(), KeyTimeLess<T>);
    InvalidateCache();
}

template<class T>
std::pair<float, float> AnimationCurveTpl<T>::GetRange() const
{
    // The inverted range of a curve without keys drops out when ranges are merged with min and
    // max, as AnimationClip::GetRange does.
    if (m_Curve.empty())
        return std::make_pair(kInfinityTime, -kInfinityTime);
    return std::make_pair(m_Curve.front().time, m_Curve.back().time);
}

// Takes a WrapMode and stores the matching curve mode. The caches go because a clamped or repeated
// stretch outside the keys was built under the old mode.
template<class T>
void AnimationCurveTpl<T>::SetPreInfinity(int32_t wrapMode)
{
    m_PreInfinity = WrapModeToCurveWrapMode(wrapMode);
    InvalidateCache();
}

template<class T>
void AnimationCurveTpl<T>::SetPostInfinity(int32_t wrapMode)
{
    m_PostInfinity = WrapModeToCurveWrapMode(wrapMode);
    InvalidateCache();
}

// The member templates are defined in this source file, so other files can link only against the
// value types instantiated here. A new value type needs a line in both groups and in the transfer
// list below.
template struct AnimationCurveCache<float>;
template struct AnimationCurveCache<Vector3f>;
template struct AnimationCurveCache<Quaternionf>;

template class AnimationCurveTpl<float>;
template class AnimationCurveTpl<Vector3f>;
template class AnimationCurveTpl<Quaternionf>;

// Transfer is a template of its own inside the class template, and instantiating the class does
// not instantiate it. Each pair of value type and transfer class used elsewhere must therefore be
// listed.
#define QUARN_INSTANTIATE_CURVE_TRANSFER(valueType)                                                     \
    template void AnimationCurveTpl<valueType>::Transfer(RemapReferencesTransfer& transfer);          \
    template void AnimationCurveTpl<valueType>::Transfer(BinaryReadTransfer& transfer);               \
    template void AnimationCurveTpl<valueType>::Transfer(SwappedBinaryReadTransfer& transfer);        \
    template void AnimationCurveTpl<valueType>::Transfer(BinaryWriteTransfer& transfer);              \
    template void AnimationCurveTpl<valueType>::Transfer(SafeBinaryRead& transfer);                   \
    template void AnimationCurveTpl<valueType>::Transfer(TypeTreeBuildTransfer& transfer);

QUARN_INSTANTIATE_CURVE_TRANSFER(float)
QUARN_INSTANTIATE_CURVE_TRANSFER(Vector3f)
QUARN_INSTANTIATE_CURVE_TRANSFER(Quaternionf)

#undef QUARN_INSTANTIATE_CURVE_TRANSFER
