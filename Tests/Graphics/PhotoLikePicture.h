#pragma once

// A picture with what photographs have and smooth test ramps lack: soft light across the frame,
// overlapping objects with hard edges, fine texture at several scales and a little sensor noise.
// Block compressors differ most on such pictures, so the tests and benchmarks of compression
// quality measure on it. Deterministic: the same size always gives the same texels.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace photolike
{
// Value noise: a lattice of random values every `cell` texels, smoothly interpolated.
inline float LatticeValue(int x, int y, uint32_t seed)
{
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffff) / 65535.0f;
}

inline float ValueNoise(float x, float y, uint32_t seed)
{
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float top = LatticeValue(x0, y0, seed) * (1 - sx) + LatticeValue(x0 + 1, y0, seed) * sx;
    const float bottom = LatticeValue(x0, y0 + 1, seed) * (1 - sx) + LatticeValue(x0 + 1, y0 + 1, seed) * sx;
    return top * (1 - sy) + bottom * sy;
}

// width x height RGBA32 texels (alpha varies too, for DXT5), rows packed, row 0 first.
inline std::vector<uint8_t> MakePicture(int width, int height)
{
    struct Disc
    {
        float x, y, radius, r, g, b;
    };
    const Disc discs[] = {{0.3f, 0.4f, 0.22f, 0.8f, 0.25f, 0.2f},
                          {0.65f, 0.55f, 0.28f, 0.2f, 0.5f, 0.75f},
                          {0.5f, 0.2f, 0.15f, 0.9f, 0.8f, 0.3f},
                          {0.8f, 0.85f, 0.12f, 0.3f, 0.7f, 0.35f}};
    std::vector<uint8_t> texels(static_cast<size_t>(width) * height * 4);
    uint32_t sensor = 12345u;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
            // Sky-to-ground light, a little warmer to the right.
            float colour[3] = {0.45f + 0.25f * v + 0.1f * u, 0.5f + 0.2f * v, 0.6f + 0.15f * v - 0.1f * u};
            for (const Disc& disc : discs)
            {
                const float dx = u - disc.x, dy = v - disc.y;
                const float distance = std::sqrt(dx * dx + dy * dy);
                if (distance < disc.radius)
                {
                    // Shaded like a ball lit from the upper left.
                    const float shade = 0.6f + 0.4f * (1.0f - distance / disc.radius) - 0.3f * (dx + dy);
                    colour[0] = disc.r * shade;
                    colour[1] = disc.g * shade;
                    colour[2] = disc.b * shade;
                }
            }
            // Surface texture at three scales, and grain.
            const float detail = 0.12f * (ValueNoise(x / 23.0f, y / 23.0f, 1) - 0.5f) +
                                 0.08f * (ValueNoise(x / 7.0f, y / 7.0f, 2) - 0.5f) +
                                 0.05f * (ValueNoise(x / 2.0f, y / 2.0f, 3) - 0.5f);
            uint8_t* texel = &texels[(static_cast<size_t>(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c)
            {
                sensor = sensor * 1664525u + 1013904223u;
                const float grain = ((sensor >> 24) / 255.0f - 0.5f) * 0.03f;
                const float value = colour[c] * (1.0f + detail) + grain;
                texel[c] = static_cast<uint8_t>(std::min(std::max(value, 0.0f), 1.0f) * 255.0f + 0.5f);
            }
            texel[3] = static_cast<uint8_t>(std::min(std::max(0.5f + ValueNoise(x / 11.0f, y / 11.0f, 4) * 0.5f +
                                                                  (u - 0.5f) * 0.3f,
                                                              0.0f),
                                                     1.0f) *
                                                255.0f);
        }
    }
    return texels;
}
} // namespace photolike
