/*
 * Runs a grab in a fixed order: take a texture from the render buffer pool, copy the camera's
 * rectangle into it, then publish it with a projective texture matrix. The only state kept between
 * grabs is an instance ID, through which the previous texture is found and handed back just before
 * the next is requested. Without a camera or a texture the grab stops before it touches the global
 * binding.
 */
#include "Runtime/Camera/GrabPass.h"

#include "External/korvex/Library/PropertySheet.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GLTextureSettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"

namespace
{
// By instance ID: the pool or a script may destroy the texture between grabs.
int s_GrabTexture = 0;

RenderTexture* AcquireGrabTexture(Camera& camera)
{
    int width;
    int height;
    if (RenderTexture* active = RenderTexture::GetActive())
    {
        width = active->GetWidth();
        height = active->GetHeight();
    }
    else
    {
        // With no active render texture the size is the viewport's, rounded to the nearest pixel:
        // a width of 639.5 gives 640.
        const Rectf rect = camera.GetScreenViewportRect();
        width = static_cast<int>(rect.width + 0.5f);
        height = static_cast<int>(rect.height + 0.5f);
    }
    RenderBufferManager& pool = GetRenderBufferManager();
    if (RenderTexture* previous = GetGrabTexture())
        pool.ReleaseTempBuffer(previous);
    RenderTexture* texture = pool.GetTempBuffer(width, height, kRenderTextureDepth24, kRTFormatARGB32, false, false);
    // Zero records a failed request, so the texture released above is not found and released again
    // by the next grab.
    s_GrabTexture = texture != nullptr ? texture->GetInstanceID() : 0;
    return texture;
}

void BindGrabTexture(RenderTexture& texture, const Camera& camera)
{
    texture.SetFilterMode(kTexFilterBilinear);
    texture.SetGlobalShaderProperty("_GrabTexture");
    PropertySheet* global = GetGlobalProperties();
    TexEnv* environment = global != nullptr ? global->FindTexEnv(FastPropertyName("_GrabTexture")) : nullptr;
    if (environment == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    // Clip space to texture space: x and z from [-1, 1] to [0, 1], y turned over where the
    // grabbed picture is stored top-down.
    const float y = device.UsesOpenGLConventions() || device.GetInvertProjectionMatrix() ? 0.5f : -0.5f;
    // The 0.5 offsets sit in the translation column and so are scaled by w: a clip x of -w gives
    // -0.5w + 0.5w = 0, and w gives w, which is 1 after the projective divide.
    Matrix4x4f bias;
    bias.SetIdentity();
    bias.Get(0, 0) = 0.5f;
    bias.Get(1, 1) = y;
    bias.Get(2, 2) = 0.5f;
    bias.Get(0, 3) = 0.5f;
    bias.Get(1, 3) = 0.5f;
    bias.Get(2, 3) = 0.5f;
    Matrix4x4f matrix;
    MatrixProduct4x4(bias, camera.GetProjectionMatrix(), matrix);
    environment->SetMatrix(matrix);
    environment->SetTexGen(kTexGenEyeLinear);
}
} // namespace

RenderTexture* GetGrabTexture()
{
    return s_GrabTexture != 0 ? PPtr<RenderTexture>(s_GrabTexture).ResolveChecked() : nullptr;
}

void ForgetGrabTexture()
{
    s_GrabTexture = 0;
}

void PerformGrabPass()
{
    RenderManager* manager = GetRenderManagerPointer();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    if (camera == nullptr)
        return;
    RenderTexture* texture = AcquireGrabTexture(*camera);
    if (texture == nullptr)
        return;
    int rect[4];
    RoundRectToInt(camera->GetCameraRect(), rect);
    texture->GrabPixels(rect[0], rect[1], rect[2], rect[3]);
    // The sign test leaves a texture alone whose texel height is already negative.
    if (!GetGfxDevice().UsesOpenGLConventions() && texture->GetTexelSizeY() > 0)
        texture->SetTexelHeightNegative(true);
    BindGrabTexture(*texture, *camera);
}
