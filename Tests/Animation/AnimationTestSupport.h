#pragma once

// Shared by the animation tests: keys and curves built in one expression.

#include <cstdint>
#include <vector>

#include "Runtime/Animation/AnimationCurve.h"

namespace animationtest
{
template<class T>
KeyframeTpl<T> Key(float time, const T& value, const T& inSlope = T(), const T& outSlope = T())
{
    KeyframeTpl<T> key(time, value);
    key.inSlope = inSlope;
    key.outSlope = outSlope;
    return key;
}

// Clamped before and after, as a new curve is.
template<class T>
AnimationCurveTpl<T> CurveOf(const std::vector<KeyframeTpl<T>>& keys)
{
    AnimationCurveTpl<T> curve;
    curve.Assign(keys.data(), keys.data() + keys.size());
    return curve;
}

template<class T>
AnimationCurveTpl<T> CurveOf(const std::vector<KeyframeTpl<T>>& keys, int32_t pre, int32_t post)
{
    AnimationCurveTpl<T> curve = CurveOf(keys);
    curve.SetPreInfinity(pre);
    curve.SetPostInfinity(post);
    return curve;
}
} // namespace animationtest
