/*
 * Chooses a Direct3D 9 storage format for each engine texture format, fills textures level by
 * level, and keeps them by ID together with their sampler settings. The three full uploads share
 * one path: check the input, settle the format entry, reuse or create the texture in the map slot,
 * then lock, write and unlock level after level. The slot owns one reference to its texture, so it
 * is released before the slot is overwritten or erased. SetTextureParams only records settings,
 * and SetTextureOnUnit sends them to the device. Parameters have to be set after the upload or
 * AddTexture, because an unknown ID is ignored and a newly made texture starts from default
 * settings.
 */
#include "Runtime/GfxDevice/d3d/TexturesD3D9.h"

#include <algorithm>
#include <cstring>

#include "External/Direct3D9/D3D9Interfaces.h"
#include "External/prcore/BlitSurface.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Runtime/GfxDevice/opengl/TextureUploadRules.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace D3D9;
using prcore::PixelFormat;

namespace
{
const uint32_t kInt = prcore::kPixelIntegerChannels;

// The pixel format's masks describe the stored pixels to BlitSurface. A byte count of 0 marks a
// block-compressed format, which has no per-pixel layout; Upload2D and Upload3D test for it before
// they write pixels.
D3D9TextureFormatEntry MakeEntry(uint32_t d3dFormat, int bytes, const PixelFormat& pixelFormat,
                                 TextureFormat engineFormat)
{
    D3D9TextureFormatEntry entry;
    entry.d3dFormat = d3dFormat;
    entry.bytesPerPixel = bytes;
    entry.pixelFormat = pixelFormat;
    entry.engineFormat = engineFormat;
    return entry;
}

D3D9TextureFormatEntry EntryA8R8G8B8()
{
    return MakeEntry(kFmtA8R8G8B8, 4, PixelFormat(32, 0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000, kInt),
                     kTexFormatARGB32);
}

// Same 32-bit layout as A8R8G8B8 but with an alpha mask of 0, so the top byte carries no channel.
// That is why the engine format can still be ARGB32.
D3D9TextureFormatEntry EntryX8R8G8B8()
{
    return MakeEntry(kFmtX8R8G8B8, 4, PixelFormat(32, 0x00ff0000, 0x0000ff00, 0x000000ff, 0, kInt), kTexFormatARGB32);
}

// Used for Alpha8 textures when the A8 format is not available. The low byte holds luminance and
// the high byte alpha.
D3D9TextureFormatEntry EntryA8L8()
{
    return MakeEntry(kFmtA8L8, 2, PixelFormat(16, 0x00ff, 0xff00, kInt), kTexFormatARGB4444);
}

D3D9TextureFormatEntry EntryL8()
{
    return MakeEntry(kFmtL8, 1, PixelFormat(8, 0xff, 0, kInt), kTexFormatAlpha8);
}

// The table by engine format; formats without a Direct3D format answer an empty entry.
D3D9TextureFormatEntry OwnEntry(TextureFormat format)
{
    switch (format)
    {
    case kTexFormatAlpha8:
        return MakeEntry(kFmtA8, 1, PixelFormat(8, 0, 0xff, kInt), kTexFormatAlpha8);
    case kTexFormatARGB4444:
        return MakeEntry(kFmtA4R4G4B4, 2, PixelFormat(16, 0x0f00, 0x00f0, 0x000f, 0xf000, kInt), kTexFormatARGB4444);
    // Formats without alpha widen to 32 bits. ETC has no block format here, so its pixels are
    // decoded into this layout.
    case kTexFormatRGB24:
    case kTexFormatBGR24:
    case kTexFormatETC_RGB4:
        return EntryX8R8G8B8();
    case kTexFormatRGBA32:
    case kTexFormatARGB32:
        return EntryA8R8G8B8();
    case kTexFormatRGB565:
        return MakeEntry(kFmtR5G6B5, 2, PixelFormat(16, 0xf800, 0x07e0, 0x001f, 0, kInt), kTexFormatRGB565);
    // The pixel format stays empty although a pixel has 2 bytes, so this entry cannot be the
    // target of a blit; ConvertLuminance writes it instead.
    case kTexFormatAlphaLum16:
        return MakeEntry(kFmtL16, 2, PixelFormat(), kTexFormatAlphaLum16);
    // The DXT entries have 0 bytes per pixel and an empty pixel format: their data is either
    // copied as whole blocks or decoded into another entry.
    case kTexFormatDXT1:
        return MakeEntry(kFmtDXT1, 0, PixelFormat(), kTexFormatDXT1);
    case kTexFormatDXT3:
        return MakeEntry(kFmtDXT3, 0, PixelFormat(), kTexFormatDXT3);
    case kTexFormatDXT5:
        return MakeEntry(kFmtDXT5, 0, PixelFormat(), kTexFormatDXT5);
    // An empty entry has a d3dFormat of 0, which callers test before they create anything.
    default:
        return D3D9TextureFormatEntry();
    }
}

bool IsDXT(TextureFormat format)
{
    return format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5;
}

// The surface takes a mutable pointer, so const is cast away to let one helper serve both sides of
// a blit. A surface made from source data must therefore be passed only as the blit's source.
prcore::PixelSurface MakeSurface(int width, int height, int pitch, const PixelFormat& format, const void* data)
{
    prcore::PixelSurface surface;
    prcore::InitSurface(surface, width, height, pitch, format, const_cast<void*>(data));
    return surface;
}

// 16-bit luminance rows into the stored format: a copy, the high byte, or grey with full alpha.
void ConvertLuminance(const uint8_t* source, int width, int height, uint8_t* destination, int pitch, uint32_t d3dFormat)
{
    // Source rows are packed at two bytes a pixel, while destination rows lie `pitch` bytes apart.
    // A value of 0xAB12 is stored unchanged in L16, as 0xAB in L8 and as 0xFFABABAB in A8R8G8B8;
    // for another format nothing is written.
    for (int y = 0; y < height; ++y)
    {
        const uint8_t* from = source + static_cast<size_t>(y) * width * 2;
        uint8_t* to = destination + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < width; ++x)
        {
            uint16_t value;
            // Copied through memcpy because the source bytes need not be aligned for a 16-bit
            // read.
            memcpy(&value, from + x * 2, 2);
            const uint8_t high = static_cast<uint8_t>(value >> 8);
            if (d3dFormat == kFmtL16)
            {
                memcpy(to + x * 2, &value, 2);
            }
            else if (d3dFormat == kFmtL8)
            {
                to[x] = high;
            }
            else if (d3dFormat == kFmtA8R8G8B8)
            {
                const uint32_t grey = 0xFF000000u | (high << 16) | (high << 8) | high;
                memcpy(to + x * 4, &grey, 4);
            }
        }
    }
}

// Whole 4×4 blocks of a level, one block row after another through the destination's pitch.
void CopyBlocksWithPitch(TextureFormat format, const uint8_t* source, int width, int height, uint8_t* destination,
                         int pitch)
{
    const int blockBytes = format == kTexFormatDXT1 ? 8 : 16;
    // Sizes round up to whole blocks. A 10×6 DXT1 level has (10+3)/4 = 3 blocks of 8 bytes, so 24
    // bytes a row, and (6+3)/4 = 2 block rows; a 1×1 level still takes one full block.
    const int rowBytes = (width + 3) / 4 * blockBytes;
    const int rows = (height + 3) / 4;
    for (int row = 0; row < rows; ++row)
        memcpy(destination + static_cast<size_t>(row) * pitch, source + static_cast<size_t>(row) * rowBytes, rowBytes);
}

// Tells whether an existing texture can take an upload without being made anew. Size and format
// are read from level 0, and a texture with more levels than needed also matches.
bool MatchesLevel0(Texture* texture, int width, int height, uint32_t format, int levels)
{
    Surface* surface = nullptr;
    if (!Succeeded(texture->GetSurfaceLevel(0, &surface)) || surface == nullptr)
        return false;
    SurfaceDesc desc;
    const bool described = Succeeded(surface->GetDesc(desc));
    // GetSurfaceLevel hands out a reference of its own, which is given back here on both outcomes
    // of GetDesc.
    surface->Release();
    return described && desc.width == static_cast<uint32_t>(width) && desc.height == static_cast<uint32_t>(height) &&
           desc.format == format && texture->GetLevelCount() >= static_cast<uint32_t>(levels);
}
} // namespace

TexturesD3D9::~TexturesD3D9()
{
    Clear();
}

// Decides the stored format in order of priority: a usage mode wins over everything, then come the
// special cases for Alpha8, DXT and ETC, then the device's support table, and last the fallback.
// The answer can still be empty when the table accepts a format that OwnEntry does not know, so
// callers check d3dFormat.
D3D9TextureFormatEntry TexturesD3D9::GetFormatEntry(TextureFormat format, bool usageMode)
{
    const GraphicsCapsD3D9& d3d = gGraphicsCaps.d3d;
    const int fallback = d3d.fallbackTextureFormat;
    // The fallback from the caps is used only if it has a Direct3D format itself; otherwise
    // A8R8G8B8 takes its place, so the fallback entry is not empty.
    const D3D9TextureFormatEntry fallbackEntry = OwnEntry(static_cast<TextureFormat>(fallback)).d3dFormat != 0
                                                     ? OwnEntry(static_cast<TextureFormat>(fallback))
                                                     : EntryA8R8G8B8();
    if (usageMode)
        return fallbackEntry;
    if (format == kTexFormatAlpha8)
    {
        // A8 needs both the format flag and the table entry. Without them A8L8 is tried, and then
        // the fallback.
        if (d3d.hasFormatA8 && d3d.hasTextureFormat[kTexFormatAlpha8])
            return OwnEntry(format);
        return d3d.hasFormatA8L8 ? EntryA8L8() : fallbackEntry;
    }
    if (IsDXT(format) && !gGraphicsCaps.hasS3TCCompression)
        return fallbackEntry;
    if (format == kTexFormatETC_RGB4)
        return EntryX8R8G8B8();
    // The range is checked before the table is indexed, since the format value may lie outside the
    // plain formats the table covers.
    if (format >= 0 && static_cast<int>(format) < static_cast<int>(GraphicsCapsD3D9::kPlainTextureFormatCount) &&
        d3d.hasTextureFormat[format])
        return OwnEntry(format);
    return fallbackEntry;
}

const TexturesD3D9::Entry* TexturesD3D9::FindEntry(TextureID texture) const
{
    auto found = m_Textures.find(texture);
    return found != m_Textures.end() ? &found->second : nullptr;
}

BaseTexture* TexturesD3D9::GetTexture(TextureID texture) const
{
    const Entry* entry = FindEntry(texture);
    return entry != nullptr ? entry->texture : nullptr;
}

// Creates a default entry for an unknown ID. References into a std::map stay valid when other
// entries are added, so uploads can hold the slot while they work.
TexturesD3D9::Entry& TexturesD3D9::GetOrAddEntry(TextureID texture)
{
    return m_Textures[texture];
}

void TexturesD3D9::AddTexture(TextureID texture, BaseTexture* d3dTexture)
{
    Entry& entry = GetOrAddEntry(texture);
    // Adding the pointer that is already stored must not release it, as that could destroy the
    // very texture being kept. A different texture loses the map's reference.
    if (entry.texture != nullptr && entry.texture != d3dTexture)
        entry.texture->Release();
    // Resets the sampler settings as well, so SetTextureParams has to be called again after this.
    entry = Entry();
    entry.texture = d3dTexture;
}

void TexturesD3D9::DeleteTexture(TextureID texture)
{
    auto found = m_Textures.find(texture);
    if (found == m_Textures.end())
        return;
    SafeRelease(found->second.texture);
    m_Textures.erase(found);
}

void TexturesD3D9::Clear()
{
    for (auto& entry : m_Textures)
        SafeRelease(entry.second.texture);
    m_Textures.clear();
}

bool TexturesD3D9::SetTextureOnUnit(Device& device, int unit, TextureID texture)
{
    const Entry* entry = FindEntry(texture);
    if (entry == nullptr)
        return false;
    // Units from 16 up map to the vertex samplers, which Direct3D numbers separately: unit 17
    // becomes kVertexTextureSampler0 + 1. Lower units are used as they are.
    const uint32_t sampler = unit >= 16 ? unit - 16 + kVertexTextureSampler0 : unit;
    // An entry whose texture could not be created holds null, so this unbinds the sampler and the
    // method still returns true.
    device.SetTexture(sampler, entry->texture);
    device.SetSamplerState(sampler, kSampAddressU, entry->address);
    device.SetSamplerState(sampler, kSampAddressV, entry->address);
    device.SetSamplerState(sampler, kSampAddressW, entry->address);
    device.SetSamplerState(sampler, kSampMinFilter, entry->minFilter);
    device.SetSamplerState(sampler, kSampMagFilter, entry->magFilter);
    device.SetSamplerState(sampler, kSampMipFilter, entry->mipFilter);
    device.SetSamplerState(sampler, kSampMaxAnisotropy, entry->maxAnisotropy);
    return true;
}

// Turns the engine's settings into Direct3D sampler values and stores them in the entry. The
// device is not touched, so a texture that is already bound changes only at its next
// SetTextureOnUnit.
void TexturesD3D9::SetTextureParams(TextureID texture, TextureDimension dimension, int filter, int wrap, int anisoLevel,
                                    bool hasMipMap)
{
    auto found = m_Textures.find(texture);
    if (found == m_Textures.end())
        return;
    Entry& entry = found->second;
    const GraphicsCaps& caps = gGraphicsCaps;
    int anisotropy = 1;
    // The level is held between 1 and the device maximum: a request of 8 with a maximum of 4 gives
    // 4, and 0 gives 1, which means no anisotropy. 3D textures stay at 1.
    if (caps.hasAnisoFilter && dimension != kTexDim3D)
        anisotropy = std::max(1, std::min(caps.maxAnisoLevel, anisoLevel));
    entry.maxAnisotropy = static_cast<uint32_t>(anisotropy);
    entry.address = wrap == 0 ? kAddressWrap : kAddressClamp;
    // Filter 2 blends between mip levels, so without mipmaps it drops to 1. With mipmaps, 2 gives
    // linear minification, magnification and mip filtering, 1 keeps the mip filter at point, and 0
    // uses point for all three.
    if (filter == 2 && !hasMipMap)
        filter = 1;
    entry.minFilter = entry.magFilter = filter == 0 ? kFilterPoint : kFilterLinear;
    entry.mipFilter = filter == 2 ? kFilterLinear : kFilterPoint;
    if (anisotropy > 1)
    {
        // Replaces the filter chosen above, even a point filter. Magnification follows only if the
        // device reports support for it, since that is a separate capability.
        entry.minFilter = kFilterAnisotropic;
        if ((caps.d3d.caps.textureFilterCaps & kFilterCapsMagAnisotropic) != 0)
            entry.magFilter = kFilterAnisotropic;
    }
}

// Settles how the data travels (copied blocks, decoded pixels, 16-bit luminance or converted
// pixels) together with the stored format, since each constrains the other. Only then are the
// upload size computed, the texture reused or made, and the levels written.
void TexturesD3D9::Upload2D(Device& device, TextureID texture, TextureDimension dimension, const uint8_t* data,
                            int width, int height, TextureFormat format, int mipCount, uint32_t uploadFlags,
                            int masterTextureLimit, int usageMode, const GfxMemoryStats& memory)
{
    if (dimension != kTexDim2D)
    {
        ErrorString("Incorrect texture dimension!");
        return;
    }
    if (width <= 0 || height <= 0 || data == nullptr)
        return;
    // Rejects formats without a known size. 16-bit luminance passes regardless, because
    // ConvertLuminance works out its rows itself at two bytes a pixel.
    if (CalculateImageSize(width, height, format) <= 0 && format != kTexFormatAlphaLum16)
        return;
    // A count of 0 or less becomes 1, and a count larger than the picture allows is cut to the
    // full chain.
    mipCount = std::min(std::max(mipCount, 1), CalculateMipMapCount3D(width, height, 1));

    // The local value, not the parameter, is what the format choice and the decoding read from
    // here on, so it has to be the one passed to DecideTextureUploadPath.
    int usage = usageMode;
    bool compressed = false;
    bool decompress = false;
    DecideTextureUploadPath(format, usage, compressed, decompress);
    if (compressed && !gGraphicsCaps.hasS3TCCompression)
        decompress = true;
    // Copying blocks and decoding exclude each other, and decoding wins. Later steps rely on at
    // most one of the two being set.
    if (decompress)
        compressed = false;

    D3D9TextureFormatEntry entry = GetFormatEntry(format, usage != 0);
    // Blocks go up only into their own format; a texture stored in another one gets decoded pixels.
    if (compressed && entry.d3dFormat != OwnEntry(format).d3dFormat)
    {
        compressed = false;
        decompress = true;
    }
    // Decoded pixels cannot be blitted into a block format, whose entry has no channel masks. A
    // DXT5 texture that must be decoded on hardware with DXT support would get the DXT5 entry
    // above, and is moved to the fallback here.
    if (decompress && entry.d3dFormat != 0 && entry.bytesPerPixel == 0)
        entry = GetFormatEntry(static_cast<TextureFormat>(gGraphicsCaps.d3d.fallbackTextureFormat), false);
    // 16-bit luminance has no usage decoding and no other conversion: only these three layouts take it.
    if (format == kTexFormatAlphaLum16)
        entry = gGraphicsCaps.d3d.hasFormatL16 ? OwnEntry(format)
                : gGraphicsCaps.d3d.hasFormatL8 ? EntryL8()
                                                : EntryA8R8G8B8();
    if (entry.d3dFormat == 0)
        return;

    // Filled with the full picture first; ComputeTextureUploadSize then works on it with the
    // stored layout, so the entry has to be settled before the call. The level loop starts from
    // the data pointer and sizes found in it afterwards.
    TextureUploadLevels levels;
    levels.data = data;
    levels.width = width;
    levels.height = height;
    ComputeTextureUploadSize(masterTextureLimit, format, entry.engineFormat, mipCount, compressed, memory, levels);
    if (compressed && (levels.uploadWidth != levels.width || levels.uploadHeight != levels.height))
    {
        // Blocks cannot be sent as a smaller picture: the level is decoded and scaled instead of
        // leaving the level unwritten.
        compressed = false;
        decompress = true;
        entry = GetFormatEntry(static_cast<TextureFormat>(gGraphicsCaps.d3d.fallbackTextureFormat), false);
    }
    // Both ends are included: first level 1 and last level 4 make four levels.
    int levelCount = levels.lastLevel - levels.firstLevel + 1;
    if ((gGraphicsCaps.d3d.caps.textureCaps & kTextureCapsMipMap) == 0)
        levelCount = 1;
    if (levelCount < 1)
        return;

    Entry& slot = GetOrAddEntry(texture);
    Texture* d3dTexture = nullptr;
    // The type is checked before the cast, because the slot may hold a cube or volume texture
    // under the same ID. Reusing a texture also keeps its sampler settings.
    if (slot.texture != nullptr && slot.texture->GetType() == kResourceTexture &&
        MatchesLevel0(static_cast<Texture*>(slot.texture), levels.uploadWidth, levels.uploadHeight, entry.d3dFormat,
                      levelCount))
    {
        d3dTexture = static_cast<Texture*>(slot.texture);
    }
    else
    {
        // A texture of another size or format cannot take these levels: it is made anew.
        SafeRelease(slot.texture);
        slot = Entry();
        const Result result = device.CreateTexture(levels.uploadWidth, levels.uploadHeight, levelCount, 0,
                                                   entry.d3dFormat, kPoolManaged, &d3dTexture);
        if (!Succeeded(result) || d3dTexture == nullptr)
        {
            // The slot stays in the map with a null texture, so the ID still counts as known and a
            // later upload can try again.
            PrintToConsole("d3d: failed to create 2D texture id=%i w=%i h=%i mips=%i d3dfmt=%i [%s]\n", texture,
                           levels.uploadWidth, levels.uploadHeight, levelCount, entry.d3dFormat,
                           GetD3D9ErrorString(result));
            return;
        }
        slot.texture = d3dTexture;
    }

    // Two sizes run side by side: levelWidth and levelHeight describe the source data, uploadWidth
    // and uploadHeight the level in the texture. They differ when the picture is stored smaller
    // than it was supplied.
    const uint8_t* source = levels.data;
    int levelWidth = levels.width;
    int levelHeight = levels.height;
    int uploadWidth = levels.uploadWidth;
    int uploadHeight = levels.uploadHeight;
    const prcore::PixelFormat sourceFormat = GetPixelFormatForTextureFormat(format);
    for (int level = 0; level < levelCount; ++level)
    {
        LockedRect locked;
        const Result result = d3dTexture->LockRect(level, locked, nullptr, 0);
        if (!Succeeded(result))
        {
            PrintToConsole("d3d: failed to lock level %i of texture %i [%s]\n", level, texture,
                           GetD3D9ErrorString(result));
            // Leaves the loop instead of returning, so the scratch memory is still given back
            // below. Levels already written stay in the texture.
            break;
        }
        uint8_t* bits = static_cast<uint8_t*>(locked.bits);
        // Scaling is decided for each level: a 2048-wide source going into a 1024-wide level uses
        // nearest sampling, and equal sizes are copied one to one.
        const int scaleMode = levelWidth != uploadWidth || levelHeight != uploadHeight ? prcore::kBlitModeNearest
                                                                                       : prcore::kBlitModeNoScale;
        const prcore::PixelSurface destination =
            MakeSurface(uploadWidth, uploadHeight, locked.pitch, entry.pixelFormat, bits);
        if (decompress)
        {
            // Counted in pixels, not bytes. The decoder receives it and the source pitch is taken
            // from it after the call, at 4 bytes for each RGBA32 pixel.
            int rowLength = levelWidth;
            DecompressTextureToRGBA32(levelWidth, levelHeight, format, source, usage, m_Scratch, rowLength);
            const prcore::PixelFormat rgba = GetPixelFormatForTextureFormat(kTexFormatRGBA32);
            prcore::BlitSurface(destination,
                                MakeSurface(levelWidth, levelHeight, rowLength * 4, rgba, m_Scratch.data()), scaleMode);
        }
        else if (format == kTexFormatAlphaLum16)
        {
            if (levelWidth == uploadWidth && levelHeight == uploadHeight)
                ConvertLuminance(source, levelWidth, levelHeight, bits, locked.pitch, entry.d3dFormat);
        }
        else if (compressed)
        {
            // Needs no scaling: blocks whose upload size differs from the source were switched to
            // decoding before the texture was chosen.
            CopyBlocksWithPitch(format, source, levelWidth, levelHeight, bits, locked.pitch);
        }
        else
        {
            const prcore::PixelSurface from = MakeSurface(
                levelWidth, levelHeight, GetRowBytesFromWidthAndFormat(levelWidth, format), sourceFormat, source);
            // ConvertTextureImage gets the first try because it knows the usage mode and the
            // engine layout; when it answers false, the plain blit does the work.
            if (!ConvertTextureImage(from, destination, scaleMode, entry.engineFormat, usage, m_ConversionScratch))
                prcore::BlitSurface(destination, from, scaleMode);
        }
        d3dTexture->UnlockRect(level);
        // Moves the source pointer and both pairs of sizes to the next level together, so it must
        // come after the last use of this level's values.
        AdvanceTextureMipLevel(format, source, levelWidth, levelHeight, uploadWidth, uploadHeight);
    }
    // Decoded pictures can be large, so the memory is offered back after the upload instead of
    // being kept for the next one.
    m_Scratch.clear();
    m_Scratch.shrink_to_fit();
}

// Writes a rectangle of one level in a 2D texture that already exists; nothing is created or
// scaled. Compressed source formats are refused, since a pixel rectangle need not fall on block
// borders.
void TexturesD3D9::UploadSubData2D(Device& device, TextureID texture, const uint8_t* data, int mipLevel, int x, int y,
                                   int width, int height, TextureFormat format)
{
    if (data == nullptr || width <= 0 || height <= 0 || x < 0 || y < 0)
        return;
    // Without mipmap support Upload2D makes a single level, so there is no other level to write.
    if (mipLevel != 0 && (gGraphicsCaps.d3d.caps.textureCaps & kTextureCapsMipMap) == 0)
        return;
    const Entry* slot = FindEntry(texture);
    if (slot == nullptr || slot->texture == nullptr || slot->texture->GetType() != kResourceTexture ||
        IsCompressedTextureFormat(format))
        return;
    Texture* d3dTexture = static_cast<Texture*>(slot->texture);
    // The stored layout is worked out from `format` and not read from the texture, so the call
    // relies on the texture having been stored by the same rule.
    const D3D9TextureFormatEntry entry = GetFormatEntry(format, false);
    Rect rect;
    rect.left = x;
    rect.top = y;
    // Right and bottom are exclusive: x = 16 with width 32 covers columns 16 to 47 and gives right
    // = 48.
    rect.right = x + width;
    rect.bottom = y + height;
    LockedRect locked;
    const Result result = d3dTexture->LockRect(mipLevel, locked, &rect, 0);
    if (!Succeeded(result))
    {
        PrintToConsole("d3d: failed to lock sub level %i of texture %i [%s]\n", mipLevel, texture,
                       GetD3D9ErrorString(result));
        return;
    }
    // The locked pointer already addresses the rectangle's top left corner, so the destination
    // surface has the rectangle's size and starts at 0,0. The pitch is still that of the whole
    // level.
    prcore::BlitSurface(MakeSurface(width, height, locked.pitch, entry.pixelFormat, locked.bits),
                        MakeSurface(width, height, GetRowBytesFromWidthAndFormat(width, format),
                                    GetPixelFormatForTextureFormat(format), data),
                        prcore::kBlitModeNoScale);
    d3dTexture->UnlockRect(mipLevel);
}

// Face data lies one after another, `faceDataSize` bytes apart, each face holding its own mip
// chain from the largest level down.
void TexturesD3D9::UploadCube(Device& device, TextureID texture, const uint8_t* data, int faceDataSize, int size,
                              TextureFormat format, int mipCount, uint32_t uploadFlags)
{
    if (!gGraphicsCaps.hasCubeMaps || data == nullptr || size <= 0 || faceDataSize <= 0)
        return;
    mipCount = std::min(std::max(mipCount, 1), CalculateMipMapCount3D(size, size, 1));
    if ((gGraphicsCaps.d3d.caps.textureCaps & kTextureCapsMipCubeMap) == 0)
        mipCount = 1;
    // The levels must lie inside each face's data.
    while (mipCount > 1 && CalculateImageMipMapSize(size, size, format, mipCount) > faceDataSize)
        --mipCount;
    // Reached with one level, or with a chain that fits. For a 4×4 face of 4-byte pixels three
    // levels need 64+16+4 = 84 bytes; with 80 bytes the loop settles on two levels. If even the
    // first level does not fit, nothing is uploaded.
    if (CalculateImageMipMapSize(size, size, format, mipCount) > faceDataSize)
        return;

    const D3D9TextureFormatEntry entry = GetFormatEntry(format, false);
    // Blocks are copied only when the texture is stored in their own format. Other DXT data, and
    // ETC in every case, is decoded to RGBA32 and blitted.
    const bool compressed = IsDXT(format) && entry.d3dFormat == OwnEntry(format).d3dFormat;
    const bool decompress = (IsDXT(format) || format == kTexFormatETC_RGB4) && !compressed;
    // Cube maps have no luminance conversion, and the L16 entry has no channel masks for a blit,
    // so 16-bit luminance is turned away before a slot is made.
    if (entry.d3dFormat == 0 || (!compressed && !decompress && format == kTexFormatAlphaLum16))
        return;

    Entry& slot = GetOrAddEntry(texture);
    if (slot.texture == nullptr || slot.texture->GetType() != kResourceCubeTexture)
    {
        SafeRelease(slot.texture);
        slot = Entry();
        CubeTexture* created = nullptr;
        const Result result = device.CreateCubeTexture(size, mipCount, 0, entry.d3dFormat, kPoolManaged, &created);
        if (!Succeeded(result) || created == nullptr)
        {
            PrintToConsole("d3d: failed to create cubemap id=%i size=%i mips=%i d3dfmt=%i [%s]\n", texture, size,
                           mipCount, entry.d3dFormat, GetD3D9ErrorString(result));
            return;
        }
        slot.texture = created;
    }
    CubeTexture* cube = static_cast<CubeTexture*>(slot.texture);
    // A cube map that is already there may have fewer levels than the data, and only levels it has
    // can be locked.
    const int levelCount = std::min<int>(mipCount, static_cast<int>(cube->GetLevelCount()));
    const prcore::PixelFormat sourceFormat = GetPixelFormatForTextureFormat(format);
    const prcore::PixelFormat rgba = GetPixelFormatForTextureFormat(kTexFormatRGBA32);
    // The index goes straight to Direct3D as the cube face, so the data must be in its order: +X,
    // -X, +Y, -Y, +Z, -Z.
    for (int face = 0; face < 6; ++face)
    {
        // Each face starts from its own offset, not from where the previous one ended, so levels
        // left out at the end of a face do not shift the next.
        const uint8_t* source = data + static_cast<size_t>(face) * faceDataSize;
        int levelSize = size;
        for (int level = 0; level < levelCount; ++level)
        {
            LockedRect locked;
            const Result result = cube->LockRect(face, level, locked, nullptr, 0);
            if (!Succeeded(result))
            {
                PrintToConsole("d3d: failed to lock level %i of face %i of cubemap %i [%s]\n", level, face, texture,
                               GetD3D9ErrorString(result));
                return;
            }
            const prcore::PixelSurface destination =
                MakeSurface(levelSize, levelSize, locked.pitch, entry.pixelFormat, locked.bits);
            if (compressed)
            {
                CopyBlocksWithPitch(format, source, levelSize, levelSize, static_cast<uint8_t*>(locked.bits),
                                    locked.pitch);
            }
            else if (decompress)
            {
                int rowLength = levelSize;
                DecompressTextureToRGBA32(levelSize, levelSize, format, source, 0, m_Scratch, rowLength);
                prcore::BlitSurface(destination,
                                    MakeSurface(levelSize, levelSize, rowLength * 4, rgba, m_Scratch.data()),
                                    prcore::kBlitModeNoScale);
            }
            else
            {
                prcore::BlitSurface(destination,
                                    MakeSurface(levelSize, levelSize, GetRowBytesFromWidthAndFormat(levelSize, format),
                                                sourceFormat, source),
                                    prcore::kBlitModeNoScale);
            }
            cube->UnlockRect(face, level);
            // The size must be taken before levelSize is halved, as it is the length of the level
            // just written.
            source += CalculateImageSize(levelSize, levelSize, format);
            levelSize = std::max(1, levelSize / 2);
        }
    }
    // Empties the buffer but keeps its memory, unlike Upload2D.
    m_Scratch.clear();
}

// Writes a volume slice by slice, treating each slice as a 2D picture. Source slices follow one
// another without gaps, and each smaller level follows the last slice of the one before.
void TexturesD3D9::Upload3D(Device& device, TextureID texture, const uint8_t* data, int width, int height, int depth,
                            TextureFormat format, int mipCount, uint32_t uploadFlags)
{
    if (!gGraphicsCaps.has3DTextures || data == nullptr || width <= 0 || height <= 0 || depth <= 0)
        return;
    if (IsCompressedTextureFormat(format))
        return; // volume textures hold uncompressed pixels only
    mipCount = std::min(std::max(mipCount, 1), CalculateMipMapCount3D(width, height, depth));
    if ((gGraphicsCaps.d3d.caps.textureCaps & kTextureCapsVolumeMap) == 0)
        mipCount = 1;

    D3D9TextureFormatEntry entry = GetFormatEntry(format, false);
    if (format == kTexFormatAlphaLum16)
        entry = gGraphicsCaps.d3d.hasFormatL16 || !gGraphicsCaps.d3d.hasFormatL8 ? EntryA8R8G8B8() : EntryL8();
    // Slices are written as pixels, so an entry without a pixel size is as unusable as an empty
    // one.
    if (entry.d3dFormat == 0 || entry.bytesPerPixel == 0)
        return;

    Entry& slot = GetOrAddEntry(texture);
    if (slot.texture == nullptr || slot.texture->GetType() != kResourceVolumeTexture)
    {
        SafeRelease(slot.texture);
        slot = Entry();
        VolumeTexture* created = nullptr;
        const Result result =
            device.CreateVolumeTexture(width, height, depth, mipCount, 0, entry.d3dFormat, kPoolManaged, &created);
        if (!Succeeded(result) || created == nullptr)
        {
            PrintToConsole("d3d: failed to create 3D texture id=%i w=%i h=%i d=%i mips=%i d3dfmt=%i [%s]\n", texture,
                           width, height, depth, mipCount, entry.d3dFormat, GetD3D9ErrorString(result));
            return;
        }
        slot.texture = created;
    }
    // Set after the slot may have been reset, which would clear the flag again.
    slot.is3D = true;
    VolumeTexture* volume = static_cast<VolumeTexture*>(slot.texture);
    // Limits the loop to levels that a reused volume really has.
    const int levelCount = std::min<int>(mipCount, static_cast<int>(volume->GetLevelCount()));
    const prcore::PixelFormat sourceFormat = GetPixelFormatForTextureFormat(format);
    const uint8_t* source = data;
    for (int level = 0; level < levelCount; ++level)
    {
        LockedBox locked;
        const Result result = volume->LockBox(level, locked, 0);
        if (!Succeeded(result))
        {
            PrintToConsole("d3d: failed to lock level %i of 3D texture %i [%s]\n", level, texture,
                           GetD3D9ErrorString(result));
            return;
        }
        const int sliceBytes = CalculateImageSize(width, height, format);
        for (int slice = 0; slice < depth; ++slice)
        {
            // A locked volume has two pitches: slicePitch leads from slice to slice and rowPitch
            // from row to row. Both come from the lock and can be larger than the pixel data.
            uint8_t* bits = static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(slice) * locked.slicePitch;
            if (format == kTexFormatAlphaLum16)
                ConvertLuminance(source, width, height, bits, locked.rowPitch, entry.d3dFormat);
            else
                prcore::BlitSurface(
                    MakeSurface(width, height, locked.rowPitch, entry.pixelFormat, bits),
                    MakeSurface(width, height, GetRowBytesFromWidthAndFormat(width, format), sourceFormat, source),
                    prcore::kBlitModeNoScale);
            source += sliceBytes;
        }
        volume->UnlockBox(level);
        // All three sizes halve down to 1, depth included: 8×4×2 is followed by 4×2×1 and then
        // 2×1×1. The next level therefore reads fewer slices as well as smaller ones.
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
        depth = std::max(1, depth / 2);
    }
}
