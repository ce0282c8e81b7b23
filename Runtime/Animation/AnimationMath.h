#pragma once

// The arithmetic keyframe curves and animation times share: wrapping a time into a range by
// repetition or ping-pong, rounding times to frames, and the cubic Hermite segment. All single
// precision unless the name says otherwise; results depend on the exact float steps written here.

#include <cmath>
#include <cstdint>

// begin + ((t - begin) - L * floor((t - begin) / L)) with L = end - begin. An empty range (L = 0)
// gives begin: there is nothing to repeat, and the division would give NaN.
float RepeatTime(float t, float begin, float end);
double RepeatTimeDouble(double t, double begin, double end);

// begin + P(t - begin, L), P(u, L) = L - |r - L| with r = u - 2L * floor(u / 2L). An empty range
// gives begin.
float PingPongTime(float t, float begin, float end);

// The largest int not above x. Values beyond the int range give the nearest int and NaN gives 0:
// converting them is undefined in C++.
int32_t FloorToInt(float x);
// FloorToInt(x + 0.5).
int32_t RoundToInt(float x);
// The product rounded to float first, then RoundToInt (a time times a frame rate).
int32_t RoundToInt(float a, float b);

// The cubic Hermite segment at u in [0, 1] from p0 to p1 with the scaled tangents m0 and m1, and
// its derivative by u. Component by component for vectors and quaternions.
template<class T>
inline T HermiteInterpolate(float u, const T& p0, const T& m0, const T& m1, const T& p1)
{
    const float u2 = u * u;
    const float u3 = u2 * u;
    const float a = 2.0f * u3 - 3.0f * u2 + 1.0f;
    const float b = u3 - 2.0f * u2 + u;
    const float c = u3 - u2;
    const float d = -2.0f * u3 + 3.0f * u2;
    return a * p0 + b * m0 + c * m1 + d * p1;
}

template<class T>
inline T HermiteDerivative(float u, const T& p0, const T& m0, const T& m1, const T& p1)
{
    const float u2 = u * u;
    const float a = 6.0f * u2 - 6.0f * u;
    const float b = 3.0f * u2 - 4.0f * u + 1.0f;
    const float c = 3.0f * u2 - 2.0f * u;
    const float d = 6.0f * u - 6.0f * u2;
    return a * p0 + b * m0 + c * m1 + d * p1;
}

// a / b when |b| > 0.00001, else zero: slopes over keys that (nearly) share a time stay finite.
template<class T>
inline T SafeDivide(const T& a, float b)
{
    if (std::fabs(b) > 0.00001f)
        return a / b;
    return T();
}
