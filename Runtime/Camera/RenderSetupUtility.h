#pragma once

// Device set-up that cameras, render loops, the GUI and image filters share: integer viewports
// (rounded, and turned over for devices whose window origin is at the top), pixel and full-screen
// orthographic matrices with Direct3D 9's half-texel shift, saved device matrices, and the
// per-object world matrix with its normal-scaling mode; and the two quality queries of the render
// loops.
//
// Main thread only; every function works on the current device.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"

class GfxDevice;
class Material;
class Transform;

// x and y: the float plus 0.5 rounded down; width and height: the float plus 0.5 truncated
// toward zero. (-0.6, 0.5, 10.4, 10.5) gives (-1, 1, 10, 11).
void RoundRectToInt(const Rectf& rect, int outRect[4]);
// For devices whose window origin is at the top (not OpenGL), or whose projection is inverted,
// turns a window rectangle over; render textures are left alone. Never leaves a negative height.
void FlipRectForDevice(const GfxDevice& device, int rect[4]);
// Rounds, flips for the device and sets the device viewport.
void SetViewportFromRect(const Rectf& rect);
// Left x, right x + width, bottom y, top y + height, near -1, far 100.
void OrthoMatrixFromRect(const Rectf& rect, Matrix4x4f& outMatrix);
// Direct3D 9 samples pixel centres half a texel off; OpenGL needs nothing.
void ApplyHalfTexelOffset(bool flipY, Matrix4x4f& matrix);
// A pixel projection of the rectangle on the device, optionally with an identity view.
void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setIdentityView, bool flipY);
// A projection of the unit square with identity view (image filters, full-screen passes).
void LoadFullScreenOrthoMatrix(float nearPlane, float farPlane, bool noHalfTexelOffset);
// The device's world matrix and the normal mode of its transform type (bits 2 and 4: uniform and
// non-uniform scale; bit 8: mirrored).
void SetupObjectMatrix(const Matrix4x4f& world, int transformType);
void SetupObjectMatrixFromTransform(const Transform& transform);

// The current quality level's soft-vegetation flag; false while no quality settings are loaded.
bool IsSoftVegetationOn();
// Whether the current quality level lets the pass draw: the pass of the material's shader (first
// subshader) requires no options, or requires only soft vegetation and that is on. A pass that
// requires an option this player does not know is refused, as is a material without a shader or a
// pass index outside the first subshader (the latter two with an error).
bool IsPassAllowedByQuality(int passIndex, const Material& material);

// The device's world, view and projection matrices, saved and put back (view, world, projection).
struct DeviceMatrixState
{
    Matrix4x4f world;
    Matrix4x4f view;
    Matrix4x4f projection;

    void Save();
    void Restore() const;
};

// View and projection only.
struct ViewProjectionState
{
    Matrix4x4f view;
    Matrix4x4f projection;

    void Save();
    void Restore() const;
};
