#include "Runtime/Animation/CompressedAnimationCurve.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/CacheWrapReader.h"

namespace
{
const int kSlopeBitSize = 6;
const int kQuatFloatCount = 4;

// (time - base) in hundredths of a second, truncated toward zero, in double precision. A time that
// already lies on a step as unpacking makes it (the float nearest step x 0.01 after the base) keeps
// that step: truncating would put 0.03 s (2.9999999 steps) on step 2, and a clip copied through
// its compressed form would lose a hundredth with every copy. Times past what 32 bits count (about
// 497 days) saturate rather than wrap.
uint32_t TimeStep(float time, float base)
{
    const double step = (static_cast<double>(time) - static_cast<double>(base)) * 100.0;
    if (!(step > 0.0))
        return 0;
    if (step >= 4294967295.0)
        return 0xFFFFFFFFu;
    const double nearest = std::floor(step + 0.5);
    if (static_cast<float>(static_cast<double>(base) + nearest * 0.01) == time)
        return static_cast<uint32_t>(nearest);
    return static_cast<uint32_t>(step);
}

bool SlopesAreShared(const AnimationCurveQuat::KeyframeContainer& keys)
{
    for (const KeyframeQuat& key : keys)
    {
        if (!(key.inSlope == key.outSlope))
            return false;
    }
    return true;
}

void SetKeyTimes(const PackedIntVector& times, std::vector<KeyframeQuat>& keys)
{
    std::vector<uint32_t> items(times.m_NumItems);
    times.UnpackInts(items.data());
    keys.resize(items.size());
    uint32_t sum = 0;
    for (size_t i = 0; i < items.size(); ++i)
    {
        sum += items[i];
        keys[i].time = static_cast<float>(static_cast<double>(sum) * 0.01);
    }
}
} // namespace

void CompressedAnimationCurve::PackTimes(const AnimationCurveQuat& curve)
{
    const AnimationCurveQuat::KeyframeContainer& keys = curve.GetKeys();
    float base = 0.0f;
    for (const KeyframeQuat& key : keys)
    {
        if (key.time < base)
            base = key.time;
    }
    std::vector<uint32_t> items(keys.size());
    uint32_t previous = 0;
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const uint32_t step = TimeStep(keys[i].time, base);
        items[i] = step - previous;
        previous = step;
    }
    m_Times.PackInts(items.data(), static_cast<int>(items.size()));
}

bool CompressedAnimationCurve::UnpackTimes(AnimationCurveQuat& out) const
{
    // Time items of 0 bits take no stored bytes, so their count alone would size the keys: such
    // times (every key on the first step) are unpacked for no more keys than the record stores
    // values for, four bytes each.
    if (!m_Times.IsConsistent() || m_Times.m_NumItems > kMaximumObjectReadAllocation / sizeof(KeyframeQuat))
        return false;
    if (m_Times.m_BitSize == 0 && (!m_Values.IsConsistent() || m_Times.m_NumItems > m_Values.m_NumItems))
        return false;
    std::vector<KeyframeQuat> keys(out.GetKeys());
    SetKeyTimes(m_Times, keys);
    out.Assign(keys.data(), keys.data() + keys.size());
    return true;
}

void CompressedAnimationCurve::CompressQuaternionCurve(const QuaternionCurve& curve)
{
    const AnimationCurveQuat::KeyframeContainer& keys = curve.curve.GetKeys();
    const size_t keyCount = keys.size();
    PackTimes(curve.curve);

    std::vector<Quaternionf> values(keyCount);
    for (size_t i = 0; i < keyCount; ++i)
        values[i] = keys[i].value;
    m_Values.PackQuats(values.data(), static_cast<int>(keyCount));

    std::vector<float> slopes(keyCount * kQuatFloatCount * 2);
    for (size_t i = 0; i < keyCount; ++i)
    {
        for (int c = 0; c < kQuatFloatCount; ++c)
        {
            slopes[i * kQuatFloatCount + c] = keys[i].inSlope[c];
            slopes[(keyCount + i) * kQuatFloatCount + c] = keys[i].outSlope[c];
        }
    }
    const size_t slopeCount = SlopesAreShared(keys) ? keyCount * kQuatFloatCount : slopes.size();
    m_Slopes.PackFloats(slopes.data(), static_cast<int>(slopeCount), kSlopeBitSize, false);

    m_PreInfinity = WrapModeToCurveWrapMode(curve.curve.GetPreInfinity());
    m_PostInfinity = WrapModeToCurveWrapMode(curve.curve.GetPostInfinity());
    m_Path = curve.path;
}

bool CompressedAnimationCurve::IsValid() const
{
    const uint64_t keyCount = m_Times.m_NumItems;
    const uint64_t slopeCount = m_Slopes.m_NumItems;
    return m_Times.IsConsistent() && m_Values.IsConsistent() && m_Slopes.IsConsistent() &&
           m_Values.m_NumItems == keyCount &&
           (slopeCount == keyCount * kQuatFloatCount || slopeCount == keyCount * kQuatFloatCount * 2);
}

bool CompressedAnimationCurve::DecompressQuaternionCurve(QuaternionCurve& out) const
{
    const bool valid = IsValid();
    std::vector<KeyframeQuat> keys;
    if (valid)
    {
        SetKeyTimes(m_Times, keys);
        const size_t keyCount = keys.size();

        std::vector<Quaternionf> values(keyCount);
        m_Values.UnpackQuats(values.data());

        std::vector<float> slopes(keyCount * kQuatFloatCount * 2);
        m_Slopes.UnpackFloats(slopes.data(), 0, -1);
        const bool separateOutSlopes = m_Slopes.m_NumItems == keyCount * kQuatFloatCount * 2;
        for (size_t i = 0; i < keyCount; ++i)
        {
            keys[i].value = values[i];
            const size_t outBase = separateOutSlopes ? (keyCount + i) * kQuatFloatCount : i * kQuatFloatCount;
            for (int c = 0; c < kQuatFloatCount; ++c)
            {
                keys[i].inSlope[c] = slopes[i * kQuatFloatCount + c];
                keys[i].outSlope[c] = slopes[outBase + c];
            }
        }
    }
    out.curve.Assign(keys.data(), keys.data() + keys.size());
    // Each setter empties the curve's evaluation caches.
    out.curve.SetPreInfinity(CurveWrapModeToWrapMode(m_PreInfinity));
    out.curve.SetPostInfinity(CurveWrapModeToWrapMode(m_PostInfinity));
    out.path = m_Path;
    return valid;
}
