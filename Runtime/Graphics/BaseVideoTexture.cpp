/*
 * Owns the memory behind a video texture and the list through which all such textures are driven.
 * InitVideoMemory makes a CPU frame buffer and a larger device texture; after that a subclass's
 * UpdateVideoFrame writes texels and UploadTextureData sends them. The static methods walk the
 * shared list, which a texture joins in its constructor or when it wakes, and leaves in its
 * destructor. A frame buffer can exist without a device texture, so the upload checks for both.
 */
#include "Runtime/Graphics/BaseVideoTexture.h"

#include <algorithm>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Opaque black in ARGB32 (bytes 255, 0, 0, 0): the decoder never writes the alpha byte.
const uint32_t kOpaqueBlackARGB = 255;

// Built on the first call, so it exists whenever the first texture joins.
std::vector<BaseVideoTexture*>& VideoTextures()
{
    static std::vector<BaseVideoTexture*> textures;
    return textures;
}
} // namespace

BaseVideoTexture::BaseVideoTexture(ObjectAllocator& allocator, ObjectCreationMode mode) : Texture(allocator, mode)
{
    // The list belongs to the main thread, which walks it every frame: a texture the loading
    // thread reads joins it when the main thread wakes it.
    if (mode != kCreateObjectFromNonMainThread)
        JoinVideoTextureList();
}

BaseVideoTexture::~BaseVideoTexture()
{
    ReleaseVideoMemory();
    // One that never joined may be deleted by the loading thread: the list is not touched then.
    if (m_InVideoTextureList)
    {
        std::vector<BaseVideoTexture*>& textures = VideoTextures();
        textures.erase(std::remove(textures.begin(), textures.end(), this), textures.end());
    }
}

void BaseVideoTexture::AwakeAfterLoad(int mode)
{
    Texture::AwakeAfterLoad(mode);
    JoinVideoTextureList();
}

void BaseVideoTexture::JoinVideoTextureList()
{
    // A texture made on the main thread joins in its constructor and comes here again from
    // AwakeAfterLoad. A second entry would update it twice per frame.
    if (m_InVideoTextureList)
        return;
    VideoTextures().push_back(this);
    m_InVideoTextureList = true;
}

void BaseVideoTexture::ReleaseVideoMemory()
{
    // m_FrameBuffer points into this allocation, so both are cleared together. The device texture
    // is deleted only if it was created and the device still exists; the flag is cleared in either
    // case.
    m_Allocation.reset();
    m_FrameBuffer = nullptr;
    GfxDevice* device = GetGfxDevicePointer();
    if (device != nullptr && m_DeviceTextureCreated)
        device->DeleteTexture(GetTextureID());
    m_DeviceTextureCreated = false;
}

// For 320x240 the device texture is 512x256, the stride 321 and the rows 241. The allocation holds
// 242 rows of 321 texels, 77682 in all, and the UV scale is (0.625, 0.9375). The old memory is
// released first, so a failed call leaves no frame buffer.
bool BaseVideoTexture::InitVideoMemory(int width, int height)
{
    ReleaseVideoMemory();
    m_VideoWidth = std::max(width, 0);
    m_VideoHeight = std::max(height, 0);
    m_Stride = 0;
    m_Rows = 0;
    // Sound without pictures: a padded size of 0 would make the UV scale 0 / 0.
    if (m_VideoWidth == 0 || m_VideoHeight == 0)
    {
        m_PaddedWidth = 0;
        m_PaddedHeight = 0;
        SetUVScale(1.0f, 1.0f);
        return false;
    }
    if (m_VideoWidth > gGraphicsCaps.maxTextureSize || m_VideoHeight > gGraphicsCaps.maxTextureSize)
    {
        ErrorStringObject(
            FormatString("Movie frames of %dx%d are larger than the largest texture the device takes (%d)",
                         m_VideoWidth, m_VideoHeight, gGraphicsCaps.maxTextureSize),
            GetInstanceID());
        m_PaddedWidth = 0;
        m_PaddedHeight = 0;
        SetUVScale(1.0f, 1.0f);
        return false;
    }

    m_PaddedWidth = NextPowerOfTwo(m_VideoWidth);
    m_PaddedHeight = NextPowerOfTwo(m_VideoHeight);
    // The extra column and row exist only where the padded size has room: 320 gives 321, but a
    // width of 256 is its own power of two and stays 256.
    const int stride = std::min(m_VideoWidth + 1, m_PaddedWidth);
    const int rows = std::min(m_VideoHeight + 1, m_PaddedHeight);
    int allocatedRows = 0;
    int texels = 0;
    int bytes = 0;
    if (__builtin_add_overflow(rows, 1, &allocatedRows))
    {
        ErrorString("integer overflow in addition");
        return false;
    }
    // The byte count serves only as a check: it keeps the whole allocation within an int. A
    // failure here leaves stride and rows at 0.
    if (__builtin_mul_overflow(allocatedRows, stride, &texels) || __builtin_mul_overflow(texels, 4, &bytes))
    {
        ErrorString("integer overflow in multiplication");
        return false;
    }
    m_Stride = stride;
    m_Rows = rows;
    m_Allocation.reset(new uint32_t[static_cast<size_t>(texels)]);
    // One whole row lies in front of the frame buffer. The fill below covers the rows from here
    // on, not that leading row.
    m_FrameBuffer = m_Allocation.get() + stride;
    std::fill(m_FrameBuffer, m_FrameBuffer + static_cast<size_t>(rows) * stride, kOpaqueBlackARGB);

    GfxDevice* device = GetGfxDevicePointer();
    if (device != nullptr)
    {
        // The contents do not matter: every frame upload overwrites the part that is sampled.
        std::vector<uint8_t> padded(static_cast<size_t>(m_PaddedWidth) * m_PaddedHeight * 4, 0);
        // Gives the device texture its full padded size once. UploadTextureData later replaces
        // just the corner of m_Stride x m_Rows texels.
        device->UploadTexture2D(GetTextureID(), kTexDim2D, padded.data(), m_PaddedWidth, m_PaddedHeight,
                                kTexFormatARGB32, 1, 1u, 0, 0);
        device->SetTextureParams(GetTextureID(), kTexDim2D, 1, 1, 1, false);
        m_DeviceTextureCreated = true;
    }
    SetUVScale(static_cast<float>(m_VideoWidth) / static_cast<float>(m_PaddedWidth),
               static_cast<float>(m_VideoHeight) / static_cast<float>(m_PaddedHeight));
    // Also reached without a device: the frame buffer can then be filled and read by ExtractImage,
    // while UploadTextureData does nothing.
    return true;
}

void BaseVideoTexture::UploadTextureData()
{
    GfxDevice* device = GetGfxDevicePointer();
    if (m_FrameBuffer == nullptr || device == nullptr || !m_DeviceTextureCreated)
        return;
    // The upload is m_Stride texels wide, the full row length in memory, so the rows follow each
    // other without gaps and the border column and row go along.
    device->UploadTextureSubData2D(GetTextureID(), reinterpret_cast<const uint8_t*>(m_FrameBuffer), 0, 0, 0, m_Stride,
                                   m_Rows, kTexFormatARGB32);
}

bool BaseVideoTexture::ExtractImage(ImageReference& destination, int imageIndex) const
{
    (void)imageIndex;
    if (m_FrameBuffer == nullptr)
        return false;
    // Wraps the frame buffer without copying it. The width is the frame's own and the pitch is the
    // stride in bytes, so the border column is stepped over. The const_cast is there for the
    // constructor's pointer type; the wrapper is only the source of the blit.
    ImageReference frame(m_VideoWidth, m_VideoHeight, m_Stride * 4, kTexFormatARGB32,
                         reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(m_FrameBuffer)));
    destination.BlitImage(frame, kImageBlitCopy);
    return true;
}

void BaseVideoTexture::UpdateVideoTextures()
{
    // By index: a texture's update may create or destroy other textures.
    std::vector<BaseVideoTexture*>& textures = VideoTextures();
    // The size is read again on each turn, so a texture that joins during an update is reached in
    // the same pass, and an index survives the vector moving its storage.
    for (size_t i = 0; i < textures.size(); ++i)
    {
        if (textures[i]->IsPlaying())
            textures[i]->UpdateVideoFrame();
    }
}

void BaseVideoTexture::PauseVideoTextures()
{
    std::vector<BaseVideoTexture*>& textures = VideoTextures();
    // Paused textures stay in the list; UpdateVideoTextures passes over them for as long as
    // IsPlaying is false.
    for (size_t i = 0; i < textures.size(); ++i)
        textures[i]->Pause();
}

void BaseVideoTexture::StopVideoTextures()
{
    std::vector<BaseVideoTexture*>& textures = VideoTextures();
    // Like pausing, this removes nothing from the list; a texture leaves it only when destroyed.
    for (size_t i = 0; i < textures.size(); ++i)
        textures[i]->Stop();
}

size_t BaseVideoTexture::GetVideoTextureCount()
{
    return VideoTextures().size();
}
