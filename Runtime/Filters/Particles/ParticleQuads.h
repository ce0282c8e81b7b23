#pragma once

// Particle quad generation: every particle becomes four view-space corners (top-left, top-right,
// bottom-right, bottom-left of its texture frame) shaped by the render mode, clamped so that no
// particle covers more than a share of the viewport width, with its texture frame chosen by its
// remaining life. Kept apart from the device so the corner arithmetic can be checked alone.

#include <cstdint>
#include <vector>

#include "Runtime/Filters/Particles/ParticleStruct.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"

enum ParticleRenderMode
{
    kParticleBillboard = 0,
    kParticleStretchedForward = 1,
    kParticleSortedBillboard = 2,
    kParticleStretched = 3,
    kParticleHorizontalBillboard = 4,
    kParticleVerticalBillboard = 5,
};

// 36 bytes: position, normal, colour, texture coordinate 0 (channel mask 0xF).
struct ParticleQuadVertex
{
    Vector3f position;
    Vector3f normal;
    ColorRGBA32 color;
    float u, v;
};
static_assert(sizeof(ParticleQuadVertex) == 36, "particle vertices are 36 bytes");

struct ParticleQuadSettings
{
    // Particle space to view space.
    Matrix4x4f toView;
    // The camera's velocity in particle space.
    Vector3f cameraVelocity = Vector3f(0, 0, 0);
    // Drawn size limit at view depth z: sizeLimitBase + sizeLimitSlope × z.
    float sizeLimitBase = 0.0f;
    float sizeLimitSlope = 0.0f;
    // Fixed axes of the horizontal and vertical modes, in particle space.
    Vector3f axisA = Vector3f(1, 0, 0);
    Vector3f axisB = Vector3f(0, 0, 1);
    int mode = kParticleBillboard;
    float lengthScale = 2.0f;
    float velocityScale = 0.0f;
    float cameraVelocityScale = 0.0f;
    const Rectf* uvTiles = nullptr;
    int uvTileCount = 0;
    float cycles = 1.0f;
    bool bgraColors = false;
};

// L(z) = K0 + K1 × z for the camera: orthographic K0 = W × share, K1 = 0; perspective K0 = 0,
// K1 = −W × share / far (W = the viewport's world width at the far plane).
void ParticleSizeLimitConstants(bool orthographic, float farPlaneWorldWidth, float farClip, float maxParticleSize,
                                float& outBase, float& outSlope);

// Sorts the particles back to front (ascending view depth key; a key that is not a number after
// every other) in place and stable: each particle moves at most once, within the array the emitter
// owns, which keeps its reserve. The scratch array holds a key and an index per particle; it only
// grows, so a draw that sorts as many particles as an earlier one allocates nothing. An array
// already in order costs one pass over the keys.
void SortParticlesByDepth(ParticleArray& particles, const Matrix4x4f& toView, std::vector<uint64_t>& scratch);

// Writes 4 × particles.size() vertices.
void GenerateParticleQuads(const ParticleQuadSettings& settings, const ParticleArray& particles,
                           ParticleQuadVertex* out);
