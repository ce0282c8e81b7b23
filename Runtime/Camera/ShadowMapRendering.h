#pragma once

// Draws one light's shadow map for one camera: a perspective depth map for a spot light, a cube
// map with one face per axis for a point light, and for a directional light one texture holding
// its 1, 2 or 4 cascades (side by side, then a 2 × 2 grid). The casters are culled once per map
// and skipped per face or cascade with a flag, never copied. The map comes from the temporary
// pool; the caller samples it through the returned matrices and gives it back to the pool.
//
// Main thread only.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Plane.h"

class Light;
class MinMaxBounds;
class RenderTexture;
struct ShadowCameraData;

// The shadow map of the light, or null when the light is to be drawn unshadowed: no receivers, no
// casters, a point light on a device without cube render targets, a memory budget that leaves
// 4 texels or less, or a texture that cannot be created. outMatrices gets world-to-shadow-texture
// matrices per cascade (zero for cascades not used).
RenderTexture* RenderShadowMap(ShadowCameraData& cameraData, const MinMaxBounds& receiverBounds, const Light& light,
                               Matrix4x4f outMatrices[4]);

// The view and projection of cube face `face` (0..5, +x, −x, +y, −y, +z, −z) of a point light, set
// on the device; outCullPlanes gets the face's frustum planes.
void SetupPointShadowCubeFace(const Light& light, int face, Plane outCullPlanes[6]);

// The view and projection of a spot light's map, set on the device; returns the world-to-texture
// matrix.
Matrix4x4f SetupSpotShadowCamera(const Light& light);

// The light camera of cascade `index` of a directional light fitted to the part of the view it
// covers, its casters and its receivers, snapped to whole texels of a cell of cellWidth ×
// cellHeight, and set on the device. False (and an identity matrix) when the cascade sees no
// receiver; else outMatrix is the world-to-cell-texture matrix and outCullPlanes the planes of the
// light camera's box.
bool SetupDirectionalShadowCamera(const ShadowCameraData& cameraData, const Light& light, int index, int cellWidth,
                                  int cellHeight, const MinMaxBounds& casterBounds, const MinMaxBounds& receiverBounds,
                                  Matrix4x4f& outMatrix, Plane outCullPlanes[6]);

// What a receiver of one shadow map reads: the map as "_ShadowMapTexture", its matrix as
// `_World2Shadow`, the fade values (`_LightShadowData` without the distance fade when
// noDistanceFade) and the four half-texel offsets of the filtered lookups.
void SetupShadowReceiverParams(RenderTexture& shadowTexture, const Matrix4x4f& shadowMatrix, float shadowDistance,
                               float shadowStrength, bool noDistanceFade);
// The receiver values of a cascaded map plus the other cascades' matrices and the split distances
// the collector pass picks a cascade by.
void SetupShadowCollectorParams(RenderTexture& shadowMap, const Matrix4x4f matrices[4], const float splitDistances[5],
                                float shadowDistance, float shadowStrength, bool dualLightmaps);

// Softens a collected screen-space shadow texture with eight Poisson taps of
// "Hidden/Shadow-ScreenBlur", wider on bigger windows and by `softness`, fading the blur with depth
// by `softnessFade`. Returns a new temporary texture of the camera's size and gives the input back
// to the pool; without the blur shader the input comes back unchanged.
RenderTexture* BlurScreenSpaceShadows(RenderTexture* collected, float farPlane, float softness, float softnessFade);
