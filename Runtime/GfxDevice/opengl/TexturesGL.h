#pragma once

// The OpenGL device's texture uploads: whole 2D textures with their mip chain, rectangles of a 2D
// level, cube maps and 3D textures, from engine pixel data (TextureFormat). The decisions before
// a level reaches OpenGL (decompression, skipped levels, RGBM) are TextureUploadRules.h. Each
// upload binds its texture on unit 0 through the device, so the device's unit cache stays true,
// and sends rows tightly packed (unpack alignment 1).
//
// A texture defined here is complete: the levels sent are exactly the ones OpenGL holds
// (GL_TEXTURE_MAX_LEVEL says how many), whatever the filter set later.
//
// Data layouts read (the texture layer stores them; each level CalculateImageSize bytes):
// - 2D: the levels one after another, largest first.
// - Cube: six faces of `faceDataSize` bytes each, in the order +X, -X, +Y, -Y, +Z, -Z, each the
//   2D chain of a square of side `size`.
// - 3D: the levels one after another, largest first; level l is max(width >> l, 1) x
//   max(height >> l, 1) x max(depth >> l, 1), its slices one after another. A texture layer
//   buffer sized depth x the 2D chain holds this chain.
//
// Main thread only.

#include <cstdint>

#include <GL/gl.h>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDeviceGL;

// One row of the OpenGL texture-format table.
struct GLTextureFormat
{
    GLenum internalFormat = 0;
    GLenum format = 0; // 0 for compressed formats
    GLenum type = 0;
    // What is uploaded instead below OpenGL 1.2, which cannot take BGRA rows.
    TextureFormat fallback = kTexFormatRGBA32;
};

// False for formats without a row: 0, ARGBFloat, PVRTC, ETC and unknown codes (the compressed
// formats other than DXT reach OpenGL only decoded).
bool GetGLTextureFormat(int format, GLTextureFormat& out);

void UploadTexture2DGL(GfxDeviceGL& device, TextureID texture, TextureDimension dimension, const uint8_t* data,
                       int width, int height, TextureFormat format, int mipCount, uint32_t uploadFlags,
                       int masterTextureLimit, int usageMode);
// Uncompressed formats only.
void UploadTextureSubData2DGL(GfxDeviceGL& device, TextureID texture, const uint8_t* data, int mipLevel, int x, int y,
                              int width, int height, TextureFormat format);
void UploadTextureCubeGL(GfxDeviceGL& device, TextureID texture, const uint8_t* data, int faceDataSize, int size,
                         TextureFormat format, int mipCount);
void UploadTexture3DGL(GfxDeviceGL& device, TextureID texture, const uint8_t* data, int width, int height, int depth,
                       TextureFormat format, int mipCount);
