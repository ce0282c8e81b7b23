#pragma once

// The textures of the Direct3D 9 device: the map from engine texture IDs to Direct3D textures
// with their sampler settings, the Direct3D format chosen for each engine texture format, and the
// uploads of 2D, cube and 3D textures level by level into the managed pool (they survive device
// resets without a new upload). Render textures enter their textures into the same map.
//
// Pixel data comes from files and bundles: an upload reads only the levels the upload rules
// compute, and writes each level through the pitch its lock gives.

#include <cstdint>
#include <map>
#include <vector>

#include "External/prcore/PixelFormat.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

namespace D3D9
{
class BaseTexture;
class Device;
} // namespace D3D9

struct D3D9TextureFormatEntry
{
    uint32_t d3dFormat = 0;
    int bytesPerPixel = 0;
    prcore::PixelFormat pixelFormat;
    TextureFormat engineFormat = kTexFormatARGB32; // the layout the entry's pixels have
};

class TexturesD3D9
{
public:
    TexturesD3D9() = default;
    ~TexturesD3D9();
    TexturesD3D9(const TexturesD3D9&) = delete;
    TexturesD3D9& operator=(const TexturesD3D9&) = delete;

    // The format a texture of that engine format is stored in (a non-zero usage mode stores the
    // fallback format, whose pixels the usage decoding writes).
    static D3D9TextureFormatEntry GetFormatEntry(TextureFormat format, bool usageMode);

    // Binds the texture to the sampler of the unit (units 16..19 are the vertex samplers) with its
    // sampler states; false when the ID has no entry.
    bool SetTextureOnUnit(D3D9::Device& device, int unit, TextureID texture);
    void SetTextureParams(TextureID texture, TextureDimension dimension, int filter, int wrap, int anisoLevel,
                          bool hasMipMap);

    void Upload2D(D3D9::Device& device, TextureID texture, TextureDimension dimension, const uint8_t* data, int width,
                  int height, TextureFormat format, int mipCount, uint32_t uploadFlags, int masterTextureLimit,
                  int usageMode, const struct GfxMemoryStats& memory);
    void UploadSubData2D(D3D9::Device& device, TextureID texture, const uint8_t* data, int mipLevel, int x, int y,
                         int width, int height, TextureFormat format);
    // A DXT cube map on hardware without compressed textures is decoded into the fallback format,
    // as 2D textures are.
    void UploadCube(D3D9::Device& device, TextureID texture, const uint8_t* data, int faceDataSize, int size,
                    TextureFormat format, int mipCount, uint32_t uploadFlags);
    void Upload3D(D3D9::Device& device, TextureID texture, const uint8_t* data, int width, int height, int depth,
                  TextureFormat format, int mipCount, uint32_t uploadFlags);

    bool HasTexture(TextureID texture) const { return m_Textures.count(texture) != 0; }
    D3D9::BaseTexture* GetTexture(TextureID texture) const;
    // Takes over one reference of the texture (render textures).
    void AddTexture(TextureID texture, D3D9::BaseTexture* d3dTexture);
    // Releases the texture and forgets the ID.
    void DeleteTexture(TextureID texture);
    void Clear();

    struct Entry
    {
        D3D9::BaseTexture* texture = nullptr;
        uint32_t address = 3; // clamp
        uint32_t minFilter = 1;
        uint32_t magFilter = 1;
        uint32_t mipFilter = 0;
        uint32_t maxAnisotropy = 1;
        bool is3D = false;
    };
    const Entry* FindEntry(TextureID texture) const;

private:
    Entry& GetOrAddEntry(TextureID texture);

    std::map<TextureID, Entry> m_Textures;
    std::vector<uint8_t> m_Scratch;
    std::vector<uint8_t> m_ConversionScratch;
};
