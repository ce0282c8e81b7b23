/*
 * Computes repeatable 2D gradient noise from a constant table, with no mutable state. Noise
 * locates the lattice cell of a point, hashes its four corners through Permute, and lets Grad dot
 * each corner's gradient with the offset from that corner. The four values are then blended along
 * x and finally along y, with weights smoothed by Fade.
 */
#include "Runtime/Math/PerlinNoise.h"

#include <cmath>

namespace
{
// The reference permutation; indices run up to 511, so it is read modulo 256.
const unsigned char kPermutation[256] = {
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225,
    140, 36, 103, 30, 69, 142, 8, 99, 37, 240, 21, 10, 23, 190, 6, 148,
    247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32,
    57, 177, 33, 88, 237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175,
    74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231, 83, 111, 229, 122,
    60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54,
    65, 25, 63, 161, 1, 216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169,
    200, 196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186, 3, 64,
    52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212,
    207, 206, 59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, 213,
    119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9,
    129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104,
    218, 246, 97, 228, 251, 34, 242, 193, 238, 210, 144, 12, 191, 179, 162, 241,
    81, 51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, 181, 199, 106, 157,
    184, 84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254, 138, 236, 205, 93,
    222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180,
};

// The mask also closes the seam of the repeat: the right neighbour of cell 255 is 256, which reads
// entry 0 just as cell 0 does.
inline int Permute(int i)
{
    return kPermutation[i & 255];
}

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1, with zero first and second derivatives at both ends, so
// neighbouring cells join without visible creases.
inline float Fade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

inline float LerpNoise(float a, float b, float t)
{
    return a + t * (b - a);
}
} // namespace

// Only the low four bits of h matter: bit 0 negates the first term and bit 1 the second. For
// example, 0 gives u + v, 5 gives -u and 14 gives v - u.
float PerlinNoise::Grad(int h, float u, float v)
{
    const int g = h & 15;
    const float a = g < 8 ? u : v;
    const float b = g < 4 ? v : (g == 12 || g == 14 ? u : 0.0f);
    return ((g & 1) == 0 ? a : -a) + ((g & 2) == 0 ? b : -b);
}

float PerlinNoise::Noise(float x, float y)
{
    // NaN and the infinities name no cell; converting them to an integer would be undefined.
    if (!std::isfinite(x) || !std::isfinite(y))
        return 0.0f;
    x = std::fabs(x);
    y = std::fabs(y);
    const float floorX = std::floor(x);
    const float floorY = std::floor(y);
    // The lattice repeats every 256 cells; fmod keeps huge coordinates inside the integer range.
    const int cellX = static_cast<int>(std::fmod(floorX, 256.0f));
    const int cellY = static_cast<int>(std::fmod(floorY, 256.0f));
    // Taken from the unwrapped floor, so the fraction stays in [0, 1). From 2^23 upwards floats
    // have no fractional part and this is 0.
    const float fx = x - floorX;
    const float fy = y - floorY;

    // The digits name the corner's x and y step. Hashing x before adding y keeps cells with equal
    // coordinate sums from sharing a hash.
    const int h00 = Permute(Permute(cellX) + cellY);
    const int h01 = Permute(Permute(cellX) + cellY + 1);
    const int h10 = Permute(Permute(cellX + 1) + cellY);
    const int h11 = Permute(Permute(cellX + 1) + cellY + 1);

    const float s = Fade(fx);
    const float x1 = LerpNoise(Grad(h00, fx, fy), Grad(h10, fx - 1.0f, fy), s);
    const float x2 = LerpNoise(Grad(h01, fx, fy - 1.0f), Grad(h11, fx - 1.0f, fy - 1.0f), s);
    return LerpNoise(x1, x2, Fade(fy));
}
