#include "Runtime/Animation/AnimationMath.h"

#include <limits>

float RepeatTime(float t, float begin, float end)
{
    const float length = end - begin;
    if (length == 0.0f)
        return begin;
    const float offset = t - begin;
    return begin + (offset - length * std::floor(offset / length));
}

double RepeatTimeDouble(double t, double begin, double end)
{
    const double length = end - begin;
    if (length == 0.0)
        return begin;
    const double offset = t - begin;
    return begin + (offset - length * std::floor(offset / length));
}

float PingPongTime(float t, float begin, float end)
{
    const float length = end - begin;
    if (length == 0.0f)
        return begin;
    const float offset = t - begin;
    const float doubleLength = length + length;
    const float repeated = offset - doubleLength * std::floor(offset / doubleLength);
    return begin + (length - std::fabs(repeated - length));
}

int32_t FloorToInt(float x)
{
    // The floor itself: lowering a negative x by 0.99999994 and truncating is off by one in
    // single precision for every whole negative number (-1 - 0.99999994 rounds to -2) and for
    // negatives just below zero. 2^31 is exact in float.
    const float kIntLimit = 2147483648.0f;
    if (!(x == x))
        return 0;
    const float floored = std::floor(x);
    if (floored >= kIntLimit)
        return std::numeric_limits<int32_t>::max();
    if (floored < -kIntLimit)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(floored);
}

int32_t RoundToInt(float x)
{
    return FloorToInt(x + 0.5f);
}

int32_t RoundToInt(float a, float b)
{
    // volatile keeps the product a float even where the compiler would widen intermediates.
    volatile float product = a * b;
    return RoundToInt(product);
}
