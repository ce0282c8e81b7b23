/*
 * Reads a rectangle of the current render target back to the CPU, or stretches it on the GPU into
 * a render texture. Both CPU paths go through LockedTargetCopy, which must be opened before it is
 * locked: Open finds a plain source surface and Lock copies it to system memory. The locked rows
 * are then decoded pixel by pixel into the caller's layout. Callers count rows from the lower edge
 * while Direct3D counts from the top, so the rectangles and the row order are flipped here.
 */
#include "Runtime/GfxDevice/d3d/ReadbackD3D9.h"

#include <cstring>

#include "External/Direct3D9/D3D9Interfaces.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/RenderTextureD3D.h"
#include "Runtime/GfxDevice/d3d/TexturesD3D9.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace D3D9;

namespace
{
// The current target's pixels in system memory, locked over the requested rows. Owns what it got.
class LockedTargetCopy
{
public:
    // Unlocks before releasing, since the lock belongs to m_Copy. m_Source is not released,
    // because it only aliases m_Target or m_Resolved.
    ~LockedTargetCopy()
    {
        if (m_Locked)
            m_Copy->UnlockRect();
        SafeRelease(m_Copy);
        SafeRelease(m_Resolved);
        SafeRelease(m_Target);
    }

    // Steps 1 and 2: the target and its description (resolved when multisampled).
    bool Open(SurfaceDesc& outDesc)
    {
        Device* device = GetD3D9Device();
        if (device == nullptr)
            return false;
        // GetRenderTarget adds a reference, which m_Target then owns.
        if (!Succeeded(device->GetRenderTarget(0, &m_Target)) || m_Target == nullptr)
            return false;
        if (!Succeeded(m_Target->GetDesc(outDesc)))
            return false;
        m_Source = m_Target;
        // GetRenderTargetData refuses a multisampled source, so the samples are first resolved
        // into a plain target of the same size and format.
        if (outDesc.multiSampleType != kMultiSampleNone)
        {
            if (!Succeeded(device->CreateRenderTarget(outDesc.width, outDesc.height, outDesc.format, kMultiSampleNone,
                                                      0, false, &m_Resolved)) ||
                m_Resolved == nullptr)
                return false;
            if (!Succeeded(device->StretchRect(m_Target, nullptr, m_Resolved, nullptr, kFilterNone)))
                return false;
            m_Source = m_Resolved;
        }
        m_Desc = outDesc;
        return true;
    }

    // Step 3: the copy in system memory, locked over the rectangle.
    bool Lock(const Rect& rect, LockedRect& outLocked)
    {
        // Needs a successful Open, which has checked the device and set m_Source and m_Desc. The
        // copy has the size of the whole target because GetRenderTargetData requires matching size
        // and format; only the lock is narrowed to the rectangle.
        Device* device = GetD3D9Device();
        if (!Succeeded(device->CreateOffscreenPlainSurface(m_Desc.width, m_Desc.height, m_Desc.format, kPoolSystemMem,
                                                           &m_Copy)) ||
            m_Copy == nullptr)
            return false;
        if (!Succeeded(device->GetRenderTargetData(m_Source, m_Copy)))
            return false;
        if (!Succeeded(m_Copy->LockRect(outLocked, &rect, 0)))
            return false;
        // Set only after LockRect succeeds, so the destructor never unlocks a surface that was not
        // locked.
        m_Locked = true;
        return true;
    }

private:
    Surface* m_Target = nullptr;
    Surface* m_Resolved = nullptr;
    // The surface to copy from: m_Resolved for a multisampled target, otherwise m_Target. Holds no
    // reference of its own.
    Surface* m_Source = nullptr;
    Surface* m_Copy = nullptr;
    SurfaceDesc m_Desc;
    bool m_Locked = false;
};

// Must be checked before DecodePixel and BytesPerPixel, which treat any format they do not name as
// a 16-bit one.
bool IsReadableFormat(uint32_t format)
{
    return format == kFmtA8R8G8B8 || format == kFmtX8R8G8B8 || format == kFmtR5G6B5 || format == kFmtX1R5G5B5 ||
           format == kFmtA1R5G5B5;
}

// One pixel of a readable format as R, G, B, A bytes.
void DecodePixel(uint32_t format, const uint8_t* pixel, uint8_t out[4])
{
    if (format == kFmtA8R8G8B8 || format == kFmtX8R8G8B8)
    {
        // These formats lie in memory as B, G, R, A, hence the swap of red and blue.
        out[0] = pixel[2];
        out[1] = pixel[1];
        out[2] = pixel[0];
        out[3] = pixel[3];
        return;
    }
    uint16_t value;
    // Copied rather than read through a cast pointer, which would break the aliasing rules.
    memcpy(&value, pixel, 2);
    if (format == kFmtR5G6B5)
    {
        // Each channel is shifted to the top of its byte and the low bits stay zero: 0xF800 gives
        // red 31 << 3 = 248 and no green or blue.
        out[0] = static_cast<uint8_t>(((value >> 11) & 0x1F) << 3);
        out[1] = static_cast<uint8_t>(((value >> 5) & 0x3F) << 2);
        out[2] = static_cast<uint8_t>((value & 0x1F) << 3);
        out[3] = 255;
        return;
    }
    out[0] = static_cast<uint8_t>(((value >> 10) & 0x1F) << 3);
    out[1] = static_cast<uint8_t>(((value >> 5) & 0x1F) << 3);
    out[2] = static_cast<uint8_t>((value & 0x1F) << 3);
    out[3] = (value & 0x8000) != 0 ? 128 : 0;
}

int BytesPerPixel(uint32_t format)
{
    return format == kFmtA8R8G8B8 || format == kFmtX8R8G8B8 ? 4 : 2;
}
} // namespace

bool CaptureScreenshotD3D9(int left, int bottom, int width, int height, uint8_t* rgba)
{
    if (rgba == nullptr || width <= 0 || height <= 0 || left < 0 || bottom < 0)
        return false;
    LockedTargetCopy target;
    SurfaceDesc desc;
    if (!target.Open(desc) || !IsReadableFormat(desc.format))
        return false;
    // Keeps the flipped rectangle inside the surface, as the lock and the row loop below rely on
    // it.
    if (left + width > static_cast<int>(desc.width) || bottom + height > static_cast<int>(desc.height))
        return false;
    Rect rect;
    rect.left = left;
    rect.right = left + width;
    // Turns the distance from the lower edge into rows from the top: on a target 600 high, bottom
    // 100 and height 50 give rows 450 up to, but not including, 500.
    rect.top = static_cast<int>(desc.height) - bottom - height;
    rect.bottom = static_cast<int>(desc.height) - bottom;
    LockedRect locked;
    if (!target.Lock(rect, locked))
        return false;
    const int bytes = BytesPerPixel(desc.format);
    for (int row = 0; row < height; ++row)
    {
        // The locked bits start at the rectangle's top left corner, so row and x count from 0.
        // Rows are stepped by pitch, which may be larger than the pixels of a row need.
        const uint8_t* from = static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(row) * locked.pitch;
        // The output is tightly packed with the bottom row first, so locked row 0, the top one,
        // goes to the last output row.
        uint8_t* to = rgba + static_cast<size_t>(height - 1 - row) * width * 4;
        for (int x = 0; x < width; ++x)
            DecodePixel(desc.format, from + x * bytes, to + x * 4);
    }
    return true;
}

// Checks the source rectangle before the formats, so an out-of-bounds request is reported whatever
// the image format. An image that is neither ARGB32 nor RGB24 then counts as success without being
// written.
bool ReadbackImageD3D9(ImageReference& image, int left, int bottom, int width, int height, int destX, int destY)
{
    LockedTargetCopy target;
    SurfaceDesc desc;
    if (!target.Open(desc))
        return false;
    if (width <= 0 || height <= 0 || left < 0 || bottom < 0 || left + width > static_cast<int>(desc.width) ||
        bottom + height > static_cast<int>(desc.height))
    {
        ErrorString("Trying to read pixel out of bounds");
        return false;
    }
    if (!IsReadableFormat(desc.format))
        return false;
    const TextureFormat format = image.GetFormat();
    if (format != kTexFormatARGB32 && format != kTexFormatRGB24)
        return true;
    // The destination rectangle must lie inside the image.
    if (destX < 0 || destY < 0 || destX + width > image.GetWidth() || destY + height > image.GetHeight() ||
        image.GetImageData() == nullptr)
    {
        ErrorString("Trying to read pixel out of bounds");
        return false;
    }
    Rect rect;
    rect.left = left;
    rect.right = left + width;
    rect.top = static_cast<int>(desc.height) - bottom - height;
    rect.bottom = static_cast<int>(desc.height) - bottom;
    LockedRect locked;
    if (!target.Lock(rect, locked))
        return false;
    const int bytes = BytesPerPixel(desc.format);
    for (int row = 0; row < height; ++row)
    {
        const uint8_t* from = static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(row) * locked.pitch;
        // Mirrors the rows within the destination rectangle: with destY 10 and height 4, locked
        // row 0 lands in image row 13 and locked row 3 in row 10.
        uint8_t* to = image.GetRowPtr(destY + height - 1 - row);
        for (int x = 0; x < width; ++x)
        {
            uint8_t pixel[4];
            DecodePixel(desc.format, from + x * bytes, pixel);
            if (format == kTexFormatARGB32)
            {
                // ARGB32 images store alpha first, while DecodePixel delivers it last.
                uint8_t* out = to + (destX + x) * 4;
                out[0] = pixel[3];
                out[1] = pixel[0];
                out[2] = pixel[1];
                out[3] = pixel[2];
            }
            else
            {
                uint8_t* out = to + (destX + x) * 3;
                out[0] = pixel[0];
                out[1] = pixel[1];
                out[2] = pixel[2];
            }
        }
    }
    return true;
}

// Stays on the GPU and needs no readable format. Without a color record, a device or a plain 2D
// texture behind the record's ID, nothing is copied.
void GrabIntoRenderTextureD3D9(const TexturesD3D9& textures, RenderSurfaceHandle color, int x, int y, int width,
                               int height)
{
    const RenderSurfaceD3D9* record = static_cast<const RenderSurfaceD3D9*>(color.object);
    Device* device = GetD3D9Device();
    if (record == nullptr || device == nullptr)
        return;
    Surface* target = nullptr;
    if (!Succeeded(device->GetRenderTarget(0, &target)) || target == nullptr)
        return;
    SurfaceDesc desc;
    BaseTexture* texture = textures.GetTexture(record->textureID);
    Surface* level = nullptr;
    // The type check makes the cast to Texture valid, as a cube texture has no GetSurfaceLevel.
    // The order matters too: level is obtained only once everything before it has succeeded.
    if (Succeeded(target->GetDesc(desc)) && texture != nullptr && texture->GetType() == kResourceTexture &&
        Succeeded(static_cast<Texture*>(texture)->GetSurfaceLevel(0, &level)) && level != nullptr)
    {
        Rect source;
        source.left = x;
        source.right = x + width;
        source.top = static_cast<int>(desc.height) - y - height;
        source.bottom = static_cast<int>(desc.height) - y;
        // The null destination rectangle means the whole of level 0, so a source of another size
        // is scaled to it.
        device->StretchRect(target, &source, level, nullptr, kFilterNone);
    }
    // Both getters added a reference, so these releases are reached whether or not the copy took
    // place.
    SafeRelease(level);
    SafeRelease(target);
}
