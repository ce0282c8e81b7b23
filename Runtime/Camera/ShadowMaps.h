#pragma once

// The parts of shadow-map rendering that decide before anything is drawn: whether the device can
// draw shadows at all, the receiver keywords of a light, the fade values receivers read, the
// number of directional cascades and the size of a light's map from its screen coverage, the
// quality level and the device's video memory.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class BaseRenderer;
class Camera;
class Light;

// What shadow rendering needs of the camera it renders for.
struct ShadowCameraData
{
    Matrix4x4f clipToWorld; // inverse of (projection with the near plane × world-to-camera)
    Matrix4x4f worldToClip;
    Vector3f position;
    Vector3f viewDir;
    const std::vector<BaseRenderer*>* intermediateRenderers = nullptr;
    Camera* camera = nullptr;
    Plane frustum[6]; // left, right, bottom, top, near, far
    // Per layer: 0 without a cull distance, else that distance minus the camera's far plane.
    float layerFarOffsets[32] = {};
    float farPlaneDistance = 0.0f;
    float nearClip = 0.0f;
    float farClip = 0.0f;
    float shadowDistance = 0.0f;
    int splitCount = 1;
    float splitDistances[5] = {};
    float splitFractions[5] = {};
    float viewportWidth = 0.0f;
    float viewportHeight = 0.0f;
    int resolutionShift = 0;
    uint32_t casterLayerMask = ~0u;
    // Lightmapped renderers cast no real-time shadows.
    bool skipLightmappedCasters = false;
};

// Fills the camera's part from the camera and the quality level's shadow distance.
void InitShadowCameraData(Camera& camera, const Vector3f& cameraPosition, bool skipLightmappedCasters,
                          ShadowCameraData& out);

// The device renders to textures with shader level 20 or more, into depth render textures, cube
// maps and non-power-of-two sizes.
bool ShadowsSupported();

// "SHADOWS_OFF" on, the other five shadow keywords off.
void SetNoShadowKeywords();
// The receiver variant of a light: screen-space (directional lights after collection), cube (point
// lights) or depth (the rest, "SHADOWS_NATIVE" too on devices with native shadow maps); soft only
// for soft shadows where allowed.
void SetShadowKeywords(int lightType, int shadowType, bool screenSpace, bool softAllowed);

// x = 1 − strength; y = scale / distance; z·d + w goes from 0 at 0.8 of the shadow distance to 1
// at it. A distance of 0 or less gives (1 − strength, +infinity, 0, 1): never fading.
Vector4f ComputeShadowFadeParams(float scale, float shadowDistance, float strength);

// The quality settings make 1, 2 or 4 cascades; any other count takes the next lower of these, so
// a stray 3 or 8 still gets a grid the map layout knows.
int GetShadowCascadeCount(int requested);

// 2 − the light's resolution level (the quality level's when the light says −1).
int GetShadowResolutionShift(const Light& light);

// The map size of a light of the type whose volume covers `screenRect` (viewport units) of a
// viewport of the given pixel size: the smallest power of two above the coverage (×0.5 for point
// lights, ×1.9 of the larger viewport side for directional ones), shifted down by resolutionShift,
// within the type's minimum and the device's limits. Devices with 480 MB of video memory or more
// allow twice the maximum.
int CalculateShadowMapSize(int lightType, const Rectf& screenRect, float viewportWidth, float viewportHeight,
                           int resolutionShift);

// The part of the viewport (0..1 units) the light's volume covers as the camera sees it: a spot
// light's pyramid of its range, a point light's cube of its range, clipped at the near plane; the
// whole viewport for a directional light, none (zero size) when nothing lies in front.
Rectf CalculateLightScreenRect(const Light& light, const ShadowCameraData& camera);

// The light's cascades for the camera: 1, 2 or 4 for a directional light seen by a perspective
// camera (the quality level's count, fractions 1/3 or 1/15, 3/15, 7/15 of the shadow distance),
// else one from the near plane to the shadow distance; unused entries continue at 1.1 × the one
// before. Also sets the resolution shift and the caster layer mask. Matrices of cascades not used
// are zeroed.
void CalculateShadowSplits(ShadowCameraData& camera, const Light& light, bool orthographicCamera,
                           Matrix4x4f outMatrices[4]);

// Where cascades go in a map: side by side in one row for 2, a 2 × 2 grid for 4. A directional
// map for 2 cascades is half as high as it is wide.
struct ShadowMapLayout
{
    int width = 0;
    int height = 0;
    int columns = 1;
    int rows = 1;
};
ShadowMapLayout GetShadowMapLayout(int lightType, int splitCount, int size);
// The viewport of cascade `index` (row by row): its cell, inset by one texel on every side when
// the map holds a single cascade, so that clamped lookups beyond it read the cleared border.
Rectf GetCascadeViewport(const ShadowMapLayout& layout, int index);

// Halves the map until its estimated size, (colour bytes per texel × width × height, six times
// for a cube map) + a 16-bit depth buffer, fits 30% of the video memory the device does not hold
// yet. False when that takes the width to 4 texels or less, or leaves the height there.
bool FitShadowMapToMemory(int& width, int& height, int colorBytesPerTexel, bool cube, float videoMemoryMB,
                          int64_t deviceHeldBytes);
