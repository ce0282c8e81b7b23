#pragma once

// A keyframe curve: a time in seconds mapped to a value through keys sorted by time, joined by
// cubic Hermite segments (the left key's value and out-slope, the right key's value and in-slope)
// and extended before the first and after the last key by a wrap rule. One template over the three
// value types animation needs: float (script curves, audio roll-off, float properties), Vector3f
// (positions, scales) and Quaternionf (rotations). Only those three are instantiated.
//
// Two evaluations, each with a cache of the last segment's polynomial so that sampling at steadily
// advancing times costs a range test and a cubic:
//   Evaluate        wraps the time by the curve's pre- and post-wrap modes (script and audio curves)
//   EvaluateClamp   holds the end values outside the keys (clip sampling, whose times the animation
//                   state has wrapped already)
// Every change of the keys or of a wrap mode, and every read of the curve's data, empties both.
//
// Evaluation writes the caches: one curve must not be evaluated from two threads at once. There is
// no lock.

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"

// The wrap modes of scripts and the animation system (32-bit values in their serialized forms).
enum WrapMode : int32_t
{
    kWrapModeDefault = 0,
    kWrapModeOnce = 1,
    kWrapModeLoop = 2,
    kWrapModePingPong = 4,
    kWrapModeClampForever = 8,
};

// The curve's own codes for what lies beyond its keys, as it stores them.
enum CurveWrapMode : int32_t
{
    kCurveWrapPingPong = 0,
    kCurveWrapRepeat = 1,
    kCurveWrapClamp = 2,
};

// Loop repeats, PingPong ping-pongs, every other value (Default, Once, ClampForever and values no
// mode has) clamps.
CurveWrapMode WrapModeToCurveWrapMode(int32_t wrapMode);
// Repeat gives Loop, ping-pong PingPong, clamp and any code no mode has ClampForever.
WrapMode CurveWrapModeToWrapMode(int32_t curveWrapMode);

// A slope (component) of +infinity makes the segment next to it stepped.
inline bool IsStepSlope(float slope)
{
    return slope == std::numeric_limits<float>::infinity();
}
// A rotation steps as a whole when any of its slope components does.
inline bool HasStepSlope(const Quaternionf& slope)
{
    return IsStepSlope(slope.x) || IsStepSlope(slope.y) || IsStepSlope(slope.z) || IsStepSlope(slope.w);
}

// One key. A slope component of +infinity makes the segment next to it stepped: the segment holds
// the left key's value.
template<class T>
struct KeyframeTpl
{
    float time = 0.0f;
    T value = T();
    T inSlope = T();
    T outSlope = T();

    KeyframeTpl() = default;
    // Zero slopes.
    KeyframeTpl(float inTime, const T& inValue) : time(inTime), value(inValue) {}
};

typedef KeyframeTpl<float> Keyframe;
typedef KeyframeTpl<Vector3f> KeyframeVec3;
typedef KeyframeTpl<Quaternionf> KeyframeQuat;

// One segment's polynomial: ((a x + b) x + c) x + d with x = t - startTime, valid for
// startTime <= t < endTime. Invalid: segment 0, start +infinity, which no time reaches.
template<class T>
struct AnimationCurveCache
{
    int32_t index = 0;
    float startTime;
    float endTime;
    T coefficients[4];

    AnimationCurveCache() { Invalidate(); }
    void Invalidate();
    bool Holds(float t) const { return t >= startTime && t < endTime; }
    T Evaluate(float t) const;
};

template<class T>
class AnimationCurveTpl
{
public:
    typedef KeyframeTpl<T> KeyframeType;
    typedef std::vector<KeyframeType> KeyframeContainer;
    typedef AnimationCurveCache<T> Cache;

    static const char* GetTypeString() { return "AnimationCurve"; }
    // The curve's stored form: version 2, "m_Curve" (the keys), "m_PreInfinity" and
    // "m_PostInfinity" (CurveWrapMode codes). Reading invalidates the caches.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // No keys, clamp on both sides.
    AnimationCurveTpl() = default;

    // The value at t with the wrap modes applied: 0 without keys, the only key's value with one.
    T Evaluate(float t) const;
    // The value at t, holding the first and last key's values outside the keys; needs a key
    // (without one it gives zero). Quaternions come out component-wise, not normalised.
    T EvaluateClamp(float t) const;
    // Evaluate's extrapolation of ping-pong wraps, which no cache serves.
    T EvaluateWithoutCache(float t) const;

    // Inserts the key in time order and returns its index; -1 (nothing inserted) when a key has
    // exactly that time.
    int AddKey(const KeyframeType& key);
    // Removes the keys [first, last); indices outside the keys are ignored.
    void RemoveKeys(int first, int last);
    // Replaces all keys by the range, in the order given.
    void Assign(const KeyframeType* begin, const KeyframeType* end);
    // Sorts the keys by time. Unstable: keys of equal time keep no defined order.
    void Sort();

    // (time of the first key, time of the last key); (+infinity, -infinity) without keys.
    std::pair<float, float> GetRange() const;

    int GetKeyCount() const { return static_cast<int>(m_Curve.size()); }
    // The index must be below GetKeyCount.
    const KeyframeType& GetKey(int index) const { return m_Curve[static_cast<size_t>(index)]; }
    const KeyframeContainer& GetKeys() const { return m_Curve; }

    // Take and give WrapMode values; the curve stores its own codes.
    void SetPreInfinity(int32_t wrapMode);
    void SetPostInfinity(int32_t wrapMode);
    WrapMode GetPreInfinity() const { return CurveWrapModeToWrapMode(m_PreInfinity); }
    WrapMode GetPostInfinity() const { return CurveWrapModeToWrapMode(m_PostInfinity); }

    void InvalidateCache() const;

    // The wrap modes' effect on a time outside the keys (a time equal to the last key's stays).
    float WrapTime(float t) const;
    // The segment (lhs, rhs) whose left key is the last one at or before t, searched from the
    // cache's segment: up to three keys either way, then by halving. A time before the first key
    // gives the first segment (wrapped times can land a rounding step before it); rhs is lhs + 1
    // but never past the last key. Needs a key.
    void FindIndexForSampling(const Cache& cache, float t, int& lhs, int& rhs) const;
    // Fills the cache with the segment (lhs, rhs), shifted in time by timeOffset.
    void CalculateCacheData(Cache& cache, int lhs, int rhs, float timeOffset) const;

    // ---- Editing (AnimationCurveEditing.cpp) ----
    // Segment s runs from key s to key s + 1.

    // Both slopes of the key become one slope: for an end key the chord to its neighbour, for any
    // other the chords to both neighbours (zero over neighbours that share its time) mixed by the
    // weight: 0 averages them, 1 takes the left one, -1 the right one. An end key whose neighbour
    // shares its time gets slope zero. Nothing with fewer than two keys or an index outside them.
    void SmoothTangents(int index, float weight);
    // The same for a curve that loops, whose last key repeats the first: key 0's left neighbour is
    // the second-to-last key and the last key's right neighbour is key 1, the chords taken as the
    // times stand.
    void SmoothTangentsLooped(int index, float weight);
    // Adds the key (time, value) and smooths it and its neighbours with weight 0; its index, or -1
    // (nothing changed) when a key has that time.
    int AddKeySmoothed(float time, const T& value);
    // Replaces key `index` by the key, keeping the old time when the new one lies within 0.00001 s
    // of a neighbour. The key's new index, or -1 when a key already has the time it would take:
    // the curve is then left as it was.
    int MoveKey(int index, const KeyframeType& key);
    // The segment holding t when it lies strictly between the first and the last key, else -1.
    int FindSegmentIndex(float t) const;
    // A segment for t, searched from the caller's hint (the previous answer, or -1) for callers
    // that walk forward through times; outside the keys the first or last segment. Needs two keys.
    int FindSegmentIndexWithHint(float t, int hint) const;
    // A key at t that lies on the curve, with the curve's derivative there as both slopes. Outside
    // the keys it holds the end value with zero slopes; with one key, that key's value.
    KeyframeType KeyAtTime(float t) const;
    // The same on segment `segment`, which must exist: beyond either of its ends (by more than a
    // hundred-thousandth of its length) the end's value with zero slopes. A segment of zero length
    // gives its left value with zero slopes; one shorter than 1.745329237e-7 s the slope 5729578.
    KeyframeType KeyAtTime(int segment, float t) const;

    // ---- Frame ranges (AnimationCurveEditing.cpp) ----
    // A frame f at sample rate r lies at the time f / r; a key lies on the frame
    // RoundToInt(time * r).

    // Cuts the curve to the frames [firstFrame, lastFrame] (clamped to the keys' frames) and moves
    // it so that firstFrame (as asked, not as clamped) lies at time 0: every key inside, and at each
    // end the key on that frame or a key on the curve made there. False, with no keys left, when
    // fewer than two keys or an empty range remain.
    bool ClipToFrameRange(int firstFrame, int lastFrame, float sampleRate);
    // The first key on or after the frame (the last key when its frame qualifies), or -1.
    int FindKeyAtOrAfterFrame(int frame, float sampleRate) const;
    // The last key on or before the frame, in the same way, or -1.
    int FindKeyAtOrBeforeFrame(int frame, float sampleRate) const;
    // Closes the curve into a loop of frameCount frames: a copy of key 0 at frameCount / sampleRate
    // (unless a key is there already), both ends smoothed as a loop. Nothing with fewer than two keys.
    void AddLoopFrame(int frameCount, float sampleRate);
    // Rotation curves only. After a loop frame: the last key takes the hemisphere of the key
    // before it and is smoothed as a loop.
    void EnsureLoopContinuity();
    // Rotation curves only. Every key takes the hemisphere of the key before it (the first that of
    // the last), so no segment turns the long way round; then every key is smoothed.
    void EnsureQuaternionContinuity();

private:
    // The cache of a constant value over [startTime, endTime).
    static void SetConstantCache(Cache& cache, float startTime, float endTime, const T& value);
    // Evaluate's wrap beyond an end of the keys by the code of that side.
    T EvaluateBeyondKeys(float t, int32_t wrapCode, float first, float last) const;

    KeyframeContainer m_Curve;
    int32_t m_PreInfinity = kCurveWrapClamp;
    int32_t m_PostInfinity = kCurveWrapClamp;
    mutable Cache m_Cache;
    mutable Cache m_ClampCache;
};

typedef AnimationCurveTpl<float> AnimationCurve;
typedef AnimationCurveTpl<Vector3f> AnimationCurveVec3;
typedef AnimationCurveTpl<Quaternionf> AnimationCurveQuat;

// Writes the float curve into one component (0 x, 1 y, 2 z, 3 w) of a position, scale or rotation
// curve. The target gets a key wherever the source has one (on its own curve's shape) and then
// takes the component's values and slopes from the source at each of its keys; an empty target
// gets the source's keys with every other component 0. Component 0 also hands over the source's
// wrap modes. Defined for Vector3f and Quaternionf targets.
template<class T>
void MergeComponentCurve(const AnimationCurve& source, int component, AnimationCurveTpl<T>& target);

extern template class AnimationCurveTpl<float>;
extern template class AnimationCurveTpl<Vector3f>;
extern template class AnimationCurveTpl<Quaternionf>;

// A key is its floats in field order (time, value, inSlope, outSlope) with no padding: its memory
// is its stored form, so arrays of keys move as one block (and swap as 4-byte units).
template<class T>
struct SerializeTraits<KeyframeTpl<T>>
{
    static_assert(sizeof(KeyframeTpl<T>) == sizeof(float) + 3 * sizeof(T), "a key must be its floats alone");
    static const char* GetTypeString() { return "Keyframe"; }
    template<class TransferFunction>
    static void Transfer(KeyframeTpl<T>& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.time, "time");
        transfer.Transfer(data.value, "value");
        transfer.Transfer(data.inSlope, "inSlope");
        transfer.Transfer(data.outSlope, "outSlope");
    }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsMemoryImage = true;
    static constexpr size_t kSwapUnitSize = sizeof(float);
    static constexpr bool kMayHoldReferences = false;
    static constexpr size_t kMinimumSerializedSize = sizeof(KeyframeTpl<T>);
    static constexpr uint32_t kNodeMetaFlags = 0;
};

// A curve holds no references; its smallest stored form is an empty key array and the two modes.
template<class T>
struct SerializeTraits<AnimationCurveTpl<T>>
{
    static const char* GetTypeString() { return "AnimationCurve"; }
    template<class TransferFunction>
    static void Transfer(AnimationCurveTpl<T>& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsMemoryImage = false;
    static constexpr size_t kSwapUnitSize = 0;
    static constexpr bool kMayHoldReferences = false;
    static constexpr size_t kMinimumSerializedSize = 3 * sizeof(int32_t);
    static constexpr uint32_t kNodeMetaFlags = 0;
};
