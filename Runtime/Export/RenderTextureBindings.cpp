// The RenderTexture and MovieTexture members. A render texture's size, depth, format, cube and
// mip settings change only while its device surfaces do not exist; the texture itself refuses the
// others with its words. Depth travels as bits to scripts and as the device's depth formats here.

#include <cstdint>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/BindingTypes.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceUtility.h"
#include "Runtime/Graphics/Movie/MovieTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Mono/ManagedBridge.h"

namespace
{
// The cast is unchecked: the receiver must wrap a RenderTexture. The members below that take a
// receiver come through here, while those taking a texture as an argument use
// ResolveOptionalArgument with the class ID.
RenderTexture& UnwrapRenderTexture(MonoObject* self)
{
    return *static_cast<RenderTexture*>(UnwrapSelf(self));
}

MovieTexture& UnwrapMovie(MonoObject* self)
{
    return *static_cast<MovieTexture*>(UnwrapSelf(self));
}

// Turns the device's depth format into the bit count scripts see. Formats other than the 16 and 24
// bit ones, no depth included, read as 0.
int DepthFormatToBits(int format)
{
    switch (format)
    {
    case kDepthFormat16:
        return 16;
    case kDepthFormat24:
        return 24;
    default:
        return 0;
    }
}
} // namespace

// ---- RenderTexture ----

void RenderTexture_Internal_CreateRenderTexture(MonoObject* rt)
{
    RenderTexture* texture = static_cast<RenderTexture*>(CreateObjectOfClass(ClassID::RenderTexture));
    if (texture == nullptr)
        return;
    // The order matters: the object gets its default settings, is then tied to the script's
    // wrapper, and is woken last, when both are in place.
    texture->ResetToDefaults();
    LinkManagedWrapper(rt, texture);
    texture->AwakeAfterLoad(kAwakeCreatedAtRunTime);
}

// Takes a texture from the shared buffer pool instead of creating one. The depth arrives in bits
// and is translated first, while the format number is passed on as it is. A script gives the
// texture back through ReleaseTemporary.
MonoObject* RenderTexture_GetTemporary(int32_t width, int32_t height, int32_t depthBuffer, int32_t format)
{
    RenderTexture* texture = GetRenderBufferManager().GetTempBuffer(width, height, DepthBitsToDepthFormat(depthBuffer),
                                                                    format, false, false);
    return GetManagedWrapper(texture);
}

void RenderTexture_ReleaseTemporary(MonoObject* temp)
{
    RenderTexture* texture = static_cast<RenderTexture*>(ResolveOptionalArgument(temp, ClassID::RenderTexture));
    GetRenderBufferManager().ReleaseTempBuffer(texture);
}

int32_t RenderTexture_Internal_GetWidth(MonoObject* mono)
{
    return UnwrapRenderTexture(mono).GetWidth();
}

void RenderTexture_Internal_SetWidth(MonoObject* mono, int32_t width)
{
    UnwrapRenderTexture(mono).SetWidth(width);
}

int32_t RenderTexture_Internal_GetHeight(MonoObject* mono)
{
    return UnwrapRenderTexture(mono).GetHeight();
}

// The parameter named width carries the height.
void RenderTexture_Internal_SetHeight(MonoObject* mono, int32_t width)
{
    UnwrapRenderTexture(mono).SetHeight(width);
}

int32_t RenderTexture_get_depth(MonoObject* self)
{
    return DepthFormatToBits(UnwrapRenderTexture(self).GetDepthFormat());
}

void RenderTexture_set_depth(MonoObject* self, int32_t value)
{
    UnwrapRenderTexture(self).SetDepthFormat(DepthBitsToDepthFormat(value));
}

void RenderTexture_SetGlobalShaderProperty(MonoObject* self, MonoString* propertyName)
{
    RenderTexture& texture = UnwrapRenderTexture(self);
    // The converted name is a temporary that lives only to the end of this statement, so the
    // character pointer must not be kept beyond the call.
    texture.SetGlobalShaderProperty(ManagedStringToStdString(propertyName).c_str());
}

MonoObject* RenderTexture_get_active()
{
    return GetManagedWrapper(RenderTexture::GetActive());
}

void RenderTexture_set_active(MonoObject* value)
{
    RenderTexture* texture = static_cast<RenderTexture*>(ResolveOptionalArgument(value, ClassID::RenderTexture));
    // A null texture is passed on and not skipped, so assigning null from a script still reaches
    // SetActive.
    RenderTexture::SetActive(texture, -1, 0);
}

// Writes half a texel in each direction for devices that need that shift, and zero for the rest or
// when there is no device. A texel size of 0.25 gives an offset of 0.125.
void RenderTexture_Internal_GetTexelOffset(MonoObject* tex, Vector2f* output)
{
    GfxDevice* device = GetGfxDevicePointer();
    if (device == nullptr || !device->UsesHalfTexelOffset())
    {
        *output = Vector2f(0.0f, 0.0f);
        return;
    }
    // The receiver is unwrapped only on this path; the zero answer above does not look at it.
    const RenderTexture& texture = UnwrapRenderTexture(tex);
    *output = Vector2f(texture.GetTexelSizeX() * 0.5f, texture.GetTexelSizeY() * 0.5f);
}

// ---- MovieTexture ----

MonoObject* MovieTexture_get_audioClip(MonoObject* self)
{
    // The clip is held as a reference that has to be resolved to an object before it can be
    // wrapped.
    return GetManagedWrapper(UnwrapMovie(self).GetAudioClip().ResolveChecked());
}
