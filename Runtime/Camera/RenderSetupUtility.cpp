/*
 * Turns float rectangles into device viewports and projection matrices, passes object transforms
 * to the device, saves and restores its matrices, and answers whether a quality level lets a pass
 * draw. A viewport is rounded first, then flipped, then set. The matrix helpers depend on state
 * that is already on the device: the active render texture decides the direction of the vertical
 * half-texel shift, and the full-screen matrix also reads the current viewport. Bind the target
 * and set the viewport before calling them.
 */
#include "Runtime/Camera/RenderSetupUtility.h"

#include <cmath>

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/SubShader.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
int RoundCornerDown(float value)
{
    // For -2.2 the sum is -1.7; subtracting nearly 1 gives about -2.7, which truncates to -2.
    // Truncating -1.7 directly would give -1.
    const float shifted = value + 0.5f;
    // Truncation goes toward zero; a negative sum must go down instead.
    return static_cast<int>(shifted < 0.0f ? shifted - 0.99999994f : shifted);
}
} // namespace

void RoundRectToInt(const Rectf& rect, int outRect[4])
{
    outRect[0] = RoundCornerDown(rect.x);
    outRect[1] = RoundCornerDown(rect.y);
    // Sizes are rounded apart from the corners, so the far edge is not itself rounded: x 10.4 with
    // width 10.4 gives 10 + 10 = 20, although 20.8 would round to 21.
    outRect[2] = static_cast<int>(rect.width + 0.5f);
    outRect[3] = static_cast<int>(rect.height + 0.5f);
}

void FlipRectForDevice(const GfxDevice& device, int rect[4])
{
    // An OpenGL device with an inverted projection is still flipped; an active render texture
    // stops the flip on any device.
    if ((device.UsesOpenGLConventions() && !device.GetInvertProjectionMatrix()) || RenderTexture::GetActive() != nullptr)
        return;
    const ScreenManager* screen = GetScreenManagerPtr();
    const int windowHeight = screen != nullptr ? screen->GetHeight() : 0;
    if (rect[3] > 0)
    {
        // In a 600 pixel high window, y 100 with height 200 becomes 600 - 100 - 200 = 300.
        rect[1] = windowHeight - rect[1] - rect[3];
    }
    else
    {
        // With a negative height, y is already the opposite edge: y 300 with height -200 covers
        // the same rows as y 100 with height 200, and also ends as y 300, height 200.
        rect[1] = windowHeight - rect[1];
        rect[3] = -rect[3];
    }
}

void SetViewportFromRect(const Rectf& rect)
{
    GfxDevice& device = GetGfxDevice();
    int viewport[4];
    RoundRectToInt(rect, viewport);
    // Flipping after the rounding keeps it in exact integer arithmetic, so the height stays the
    // rounded one.
    FlipRectForDevice(device, viewport);
    device.SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void OrthoMatrixFromRect(const Rectf& rect, Matrix4x4f& outMatrix)
{
    outMatrix.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, 100.0f);
}

void ApplyHalfTexelOffset(bool flipY, Matrix4x4f& matrix)
{
    const GfxDevice* device = GetGfxDevicePointer();
    if (device == nullptr || !device->UsesHalfTexelOffset())
        return;
    const float bias = RenderTexture::GetActive() != nullptr ? 0.5f : -0.5f;
    // Taking half the scale term off the translation is the same as projecting x - 0.5, a shift of
    // half a unit of the rectangle whatever its width.
    matrix.Get(0, 3) -= matrix.Get(0, 0) * 0.5f;
    matrix.Get(1, 3) -= matrix.Get(1, 1) * (flipY ? -bias : bias);
}

void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setIdentityView, bool flipY)
{
    Matrix4x4f projection;
    OrthoMatrixFromRect(rect, projection);
    ApplyHalfTexelOffset(flipY, projection);
    device.SetProjectionMatrix(projection);
    // Without this the device keeps its present view matrix, which then applies on top of the
    // pixel projection.
    if (setIdentityView)
    {
        Matrix4x4f identity;
        identity.SetIdentity();
        device.SetViewMatrix(identity);
    }
}

void LoadFullScreenOrthoMatrix(float nearPlane, float farPlane, bool noHalfTexelOffset)
{
    GfxDevice& device = GetGfxDevice();
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    if (!noHalfTexelOffset && device.UsesHalfTexelOffset())
    {
        int viewport[4];
        // The shift is worked out from the viewport set at this moment, so changing the viewport
        // later calls for loading the matrix again. A width of 800 gives 0.5 / 800 = 0.000625.
        device.GetViewport(viewport);
        // A zero-size viewport has no texel to shift by.
        offsetX = viewport[2] != 0 ? 0.5f / static_cast<float>(viewport[2]) : 0.0f;
        offsetY = viewport[3] != 0 ? 0.5f / static_cast<float>(viewport[3]) : 0.0f;
        if (RenderTexture::GetActive() == nullptr)
            offsetY = -offsetY;
    }
    Matrix4x4f projection;
    // Both edges of each axis move by the same offset, so the visible area stays exactly one unit
    // wide and high.
    projection.SetOrtho(offsetX, offsetX + 1.0f, offsetY, offsetY + 1.0f, nearPlane, farPlane);
    device.SetProjectionMatrix(projection);
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetViewMatrix(identity);
}

void SetupObjectMatrix(const Matrix4x4f& world, int transformType)
{
    GfxDevice& device = GetGfxDevice();
    device.SetWorldMatrix(world);
    // The scale bits and the mirror bit travel separately: type 12 passes 4 and true, type 2
    // passes 2 and false.
    device.SetNormalizationBackface(transformType & 6, (transformType & 8) != 0);
}

void SetupObjectMatrixFromTransform(const Transform& transform)
{
    Matrix4x4f world;
    float uniformScale = 1.0f;
    // The scale is an output the call requires; only the matrix and the type are used here.
    const int transformType = transform.GetTransformMatrixAndType(world, uniformScale);
    SetupObjectMatrix(world, transformType);
}

bool IsSoftVegetationOn()
{
    const QualitySettings* settings = GetQualitySettings();
    return settings != nullptr && settings->GetCurrent().softVegetation;
}

bool IsPassAllowedByQuality(int passIndex, const Material& material)
{
    // A shader whose runtime form was dropped for a reload is parsed again by the lookup.
    Shader* shader = material.GetShader();
    const IntShader* intShader = shader != nullptr ? &shader->GetIntShaderForLookup() : nullptr;
    if (intShader == nullptr || intShader->GetSubShaderCount() == 0)
    {
        ErrorString("Quality check of a pass of a material without a shader");
        return false;
    }
    const SubShader& subShader = intShader->GetSubShader(0);
    // The index is checked against the first subshader before GetPass uses it, as passes of other
    // subshaders are not considered.
    if (passIndex < 0 || passIndex >= subShader.GetTotalPassCount())
    {
        ErrorString("Quality check of a pass the material's shader does not have");
        return false;
    }
    const int options = subShader.GetPass(passIndex).GetOptions();
    if (options == 0)
        return true;
    // This compares for equality instead of testing a bit, so a pass that needs soft vegetation
    // together with another option is refused even when soft vegetation is on.
    return options == kPassOptionSoftVegetation && IsSoftVegetationOn();
}

// The matrices are held in the struct, so saves can be nested by using one instance for each
// level. Restore needs an earlier Save on the same instance.
void DeviceMatrixState::Save()
{
    const GfxDevice& device = GetGfxDevice();
    world = device.GetWorldMatrix();
    view = device.GetViewMatrix();
    projection = device.GetProjectionMatrix();
}

void DeviceMatrixState::Restore() const
{
    GfxDevice& device = GetGfxDevice();
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    device.SetProjectionMatrix(projection);
}

void ViewProjectionState::Save()
{
    const GfxDevice& device = GetGfxDevice();
    view = device.GetViewMatrix();
    projection = device.GetProjectionMatrix();
}

// The world matrix stays as the code between Save and Restore left it.
void ViewProjectionState::Restore() const
{
    GfxDevice& device = GetGfxDevice();
    device.SetViewMatrix(view);
    device.SetProjectionMatrix(projection);
}
