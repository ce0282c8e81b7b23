#pragma once

// Scalar helpers and the single-precision constants every math routine uses. The constants are
// the float roundings the engine has always computed with; results depend on them bit for bit.

#include <cmath>
#include <cstdint>

const float kPI = 3.1415927f;
const float kTwoPI = 6.2831855f;
const float kHalfPI = 1.5707964f;
const float kOneOverSqrt2 = 0.70710677f;
const float kDeg2Rad = 0.017453292f;
const float kRad2Deg = 57.29578f;

// +infinity; a process-wide global so code that reads it sees one constructed object
// (its place in the start-up order is kStaticInitInfinity).
extern const float& kInfinity;

inline float Deg2Rad(float degrees)
{
    return degrees * kDeg2Rad;
}

inline float Rad2Deg(float radians)
{
    return radians * kRad2Deg;
}

inline float Clamp01(float x)
{
    if (x < 0.0f)
        return 0.0f;
    if (x > 1.0f)
        return 1.0f;
    return x;
}

inline float ClampFloat(float value, float min, float max)
{
    if (min > value)
        return min;
    if (max < value)
        return max;
    return value;
}

inline float Lerp(float from, float to, float t)
{
    return to * t + from * (1.0f - t);
}

// NaN maps to 0: converting NaN to an integer is undefined behaviour.
inline uint8_t NormalizedFloatToByte(float x)
{
    if (!(x == x))
        return 0;
    return static_cast<uint8_t>(static_cast<int>(Clamp01(x) * 255.0f + 0.5f));
}

inline float MoveTowardsFloat(float current, float target, float maxDelta)
{
    float delta = target - current;
    if (delta > 0.0f)
        return maxDelta < delta ? current + maxDelta : target;
    return -delta > maxDelta ? current - maxDelta : target;
}

// Index of the highest set bit (floor of log2), -1 for 0. Mip-level counting relies on it.
inline int HighestBit(uint32_t value)
{
    static const int kLowBits[16] = {-1, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
    int shift16 = 0;
    if (value > 0xFFFFu)
    {
        shift16 = 16;
        value >>= 16;
    }
    int shift8 = 0;
    if (value & 0xFF00u)
    {
        shift8 = 8;
        value >>= 8;
    }
    int shift4 = 0;
    if (value & 0xF0u)
    {
        shift4 = 4;
        value >>= 4;
    }
    return shift16 + shift8 + shift4 + kLowBits[value];
}

inline bool CompareApproximately(float a, float b, float epsilon = 0.000001f)
{
    return std::fabs(a - b) < epsilon;
}

// Wraps one Euler angle (radians) into [0, 2π), tolerating tiny negatives from rounding.
inline float WrapEulerAngle(float angle)
{
    if (angle < -0.0001f)
        return angle + kTwoPI;
    if (angle > 6.2830853f)
        return angle - kTwoPI;
    return angle;
}
