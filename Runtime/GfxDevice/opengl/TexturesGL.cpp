/*
 * Sends whole 2D, cube and volume textures, or a rectangle of a 2D texture, from CPU memory to
 * OpenGL. A whole upload checks its input, picks an upload format, binds the texture to unit 0,
 * sets tight unpacking and walks the stored levels, passing each on as it is or through a scratch
 * vector that holds its decoded or converted pixels. The GL calls act on whatever is bound, so the
 * binding must hold until the last level and the level limit are set. The binding and an unpack
 * alignment of 1 remain in the context afterwards.
 */
#include "Runtime/GfxDevice/opengl/TexturesGL.h"

#include <algorithm>
#include <string>
#include <vector>

#include "External/prcore/BlitSurface.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/TextureUploadRules.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Indexed by TextureFormat 0..12; formats 0 and 6 have no row.
const GLTextureFormat kGLTextureFormats[13] = {
    {0, 0, 0, kTexFormatRGBA32},
    {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, kTexFormatAlpha8},
    {GL_RGBA, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, kTexFormatRGBA32},
    {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, kTexFormatRGB24},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, kTexFormatRGBA32},
    {GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, kTexFormatRGBA32},
    {0, 0, 0, kTexFormatRGBA32},
    {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, kTexFormatRGBA32},
    {GL_RGB, GL_BGR, GL_UNSIGNED_BYTE, kTexFormatRGB24},
    {GL_ALPHA16, GL_ALPHA, GL_UNSIGNED_SHORT, kTexFormatAlphaLum16},
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, kTexFormatDXT1},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, kTexFormatDXT3},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, kTexFormatDXT5},
};

// Every format the uploads take: a table row, or a compressed format decoded on the CPU.
bool CheckUploadFormat(int format)
{
    // The row is dropped, as just its existence counts here. PVRTC and ETC have none but pass,
    // because the uploads decode them to RGBA32.
    GLTextureFormat row;
    if (GetGLTextureFormat(format, row) || IsPVRTCOrETCFormat(format))
        return true;
    ErrorString("Texture upload: unsupported texture format " + std::to_string(format));
    return false;
}

void LogUndecodedLevel(TextureFormat format, bool& alreadyLogged)
{
    // The flag is a local of the calling upload, so a chain of ten undecodable levels logs one
    // message.
    if (alreadyLogged)
        return;
    alreadyLogged = true;
    ErrorString("Texture upload: texture format " + std::to_string(format) +
                " cannot be decompressed; uploading an opaque grey image instead");
}

// The blitter only reads through a surface, which has no const form.
prcore::PixelSurface MakeSurface(int width, int height, int rowBytes, TextureFormat format, const uint8_t* data)
{
    // The cast is there for source levels. Destinations are wrapped here too, but their memory
    // comes from vectors that may be written.
    prcore::PixelSurface surface;
    prcore::InitSurface(surface, width, height, rowBytes, GetPixelFormatForTextureFormat(format),
                        const_cast<uint8_t*>(data));
    return surface;
}

// The level converted into `buffer` in the upload format; the source is one level of `format`.
const uint8_t* ConvertLevel(const uint8_t* source, int width, int height, TextureFormat format,
                            TextureFormat uploadFormat, int usageMode, std::vector<uint8_t>& buffer,
                            std::vector<uint8_t>& scratch)
{
    // An earlier, larger level may have left the buffer bigger than this one needs, so the row
    // bytes describe the layout and the buffer's size does not.
    const int rowBytes = AllocConversionBuffer(width, height, uploadFormat, buffer);
    const prcore::PixelSurface from =
        MakeSurface(width, height, GetRowBytesFromWidthAndFormat(width, format), format, source);
    const prcore::PixelSurface to = MakeSurface(width, height, rowBytes, uploadFormat, buffer.data());
    // False means nothing was written because there is no RGBM to decode. The plain format
    // conversion still has to happen, or the buffer would go up with stale contents.
    if (!ConvertTextureImage(from, to, prcore::kBlitModeNoScale, uploadFormat, usageMode, scratch))
        prcore::BlitSurface(to, from, prcore::kBlitModeNoScale);
    // Points into `buffer`, so this level has to be sent before the next one is converted.
    return buffer.data();
}

// Rows `rowLength` pixels apart, where that differs from the width (decoded block levels).
class UnpackRowLength
{
public:
    // OpenGL reads 0 as "use the size of the image", so 0 also serves as the mark for nothing to
    // set. A DXT level 2 pixels wide is decoded into rows of 4, which stores 4; a width of 8 with
    // rows of 8 stores 0. The defaulted heights are equal, so 2D uploads leave the image height
    // alone.
    UnpackRowLength(int rowLength, int width, int imageHeight = 0, int height = 0)
        : m_RowLength(rowLength != width ? rowLength : 0), m_ImageHeight(imageHeight != height ? imageHeight : 0)
    {
        GLEntryPoints& gl = GetGLEntryPoints();
        if (m_RowLength != 0)
            gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, m_RowLength);
        if (m_ImageHeight != 0)
            gl.glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, m_ImageHeight);
    }
    // Pixel store settings belong to the context, not to one call: a row length left behind would
    // skew the next upload of a different width.
    ~UnpackRowLength()
    {
        GLEntryPoints& gl = GetGLEntryPoints();
        if (m_RowLength != 0)
            gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (m_ImageHeight != 0)
            gl.glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    }
    // A copy's destructor would reset the settings while the original still relies on them.
    UnpackRowLength(const UnpackRowLength&) = delete;
    UnpackRowLength& operator=(const UnpackRowLength&) = delete;

private:
    int m_RowLength;
    int m_ImageHeight;
};

void SetTightUnpacking()
{
    GLEntryPoints& gl = GetGLEntryPoints();
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Three RGB24 pixels take 9 bytes, but OpenGL's default alignment of 4 would step 12 bytes to
    // the next row.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

// Levels past the last one sent would make OpenGL count the texture incomplete under a mip
// filter, and sample it as if untextured.
void LimitLevels(GLenum target, int levelCount)
{
    // One level gives a maximum of 0. The parameter goes to the texture bound to `target`, so
    // callers use this while their binding is in place.
    GetGLEntryPoints().glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, std::max(levelCount - 1, 0));
}

// Whether level 0 as OpenGL holds it can take the new first level in place.
bool CanReplaceLevels(GLenum target, int width, int height, bool compressed)
{
    // The queries read the bound texture, so the bind must come first. A level that was not
    // defined reports a width of 0, which cannot match the positive size of an upload, and the
    // caller then defines it.
    GLEntryPoints& gl = GetGLEntryPoints();
    GLint heldWidth = 0;
    GLint heldHeight = 0;
    GLint heldCompressed = 0;
    gl.glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &heldWidth);
    gl.glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &heldHeight);
    gl.glGetTexLevelParameteriv(target, 0, GL_TEXTURE_COMPRESSED_ARB, &heldCompressed);
    return heldWidth == width && heldHeight == height && (heldCompressed != 0) == compressed;
}
} // namespace

bool GetGLTextureFormat(int format, GLTextureFormat& out)
{
    // On failure `out` keeps its old contents. The uploads that ignore the result have established
    // beforehand that the format has a row.
    if (format < 0 || format >= 13 || kGLTextureFormats[format].internalFormat == 0)
        return false;
    out = kGLTextureFormats[format];
    return true;
}

void UploadTexture2DGL(GfxDeviceGL& device, TextureID texture, TextureDimension dimension, const uint8_t* data,
                       int width, int height, TextureFormat format, int mipCount, uint32_t uploadFlags,
                       int masterTextureLimit, int usageMode)
{
    if (dimension != kTexDim2D)
    {
        ErrorString("Incorrect texture dimension!");
        return;
    }
    if (!CheckUploadFormat(format) || data == nullptr || width <= 0 || height <= 0)
        return;
    const GraphicsCaps& caps = gGraphicsCaps;
    GLEntryPoints& gl = GetGLEntryPoints();
    // A count below 1 becomes 1, and a count beyond the full chain is cut: 8 x 8 has the levels 8,
    // 4, 2 and 1, so a request for 10 gives 4.
    mipCount = std::min(std::max(mipCount, 1), CalculateMipMapCount3D(width, height, 1));

    // A working copy, because DecideTextureUploadPath overwrites it with the decoding that is left
    // for the CPU.
    int usage = usageMode;
    bool isDXT = false;
    bool decompress = false;
    DecideTextureUploadPath(format, usage, isDXT, decompress);
    TextureFormat uploadFormat = kTexFormatRGBA32;
    bool compressed = false;
    if (!decompress)
    {
        GLTextureFormat row;
        // This finds a row: CheckUploadFormat accepted the format, and the ones it accepts without
        // a row have `decompress` set.
        GetGLTextureFormat(format, row);
        // Without BGRA uploads the table's fallback replaces formats stored in BGRA or BGR order.
        // The block formats name themselves as fallback, so DXT data is unaffected.
        uploadFormat = caps.gl.hasBGRAUpload ? format : row.fallback;
        compressed = IsCompressedTextureFormat(format);
    }

    TextureUploadLevels levels;
    levels.data = data;
    levels.width = width;
    levels.height = height;
    // Runs after the format is chosen, since the upload format sets the byte estimate and the
    // compressed flag sets how far the master limit may go.
    ComputeTextureUploadSize(masterTextureLimit, format, uploadFormat, mipCount, compressed,
                             device.GetFrameStats().GetMemory(), levels);
    if (compressed && (levels.uploadWidth != levels.width || levels.uploadHeight != levels.height))
    {
        // The limits want the last stored level smaller still: its blocks cannot be sent as a
        // smaller picture, so it is decoded and scaled like uncompressed data.
        decompress = true;
        compressed = false;
        uploadFormat = kTexFormatRGBA32;
    }
    GLTextureFormat uploadRow;
    GetGLTextureFormat(uploadFormat, uploadRow);

    // A name that was only bound so far (sampling set before the first upload, say) is a texture
    // without levels: replacing would drop the pixels, so only matching levels are replaced.
    bool defineAnew = (uploadFlags & 0xff) != 0 || gl.glIsTexture(static_cast<GLuint>(texture)) != GL_TRUE;
    // Binding creates the texture object, so the glIsTexture query above has to come before it;
    // afterwards a name without levels would also pass as a texture. Any of the low eight flag
    // bits forces a new definition whatever the query says.
    device.BindTextureToUnit0(texture, kTexDim2D);
    if (!defineAnew)
        defineAnew = !CanReplaceLevels(GL_TEXTURE_2D, levels.uploadWidth, levels.uploadHeight, compressed);
    // Kept apart because the loop may set defineAnew later for small compressed levels. The
    // maximum level is set when the whole chain is defined, not when just its tail is.
    const bool definesChain = defineAnew;
    SetTightUnpacking();

    // Scaling reads `converted` while it writes `scaled`, so they cannot be one buffer. They live
    // outside the loop so that the first and largest level's allocation serves the others.
    std::vector<uint8_t> converted;
    std::vector<uint8_t> scaled;
    std::vector<uint8_t> conversionScratch;
    bool loggedUndecoded = false;
    const uint8_t* source = levels.data;
    int levelWidth = levels.width;
    int levelHeight = levels.height;
    int uploadWidth = levels.uploadWidth;
    int uploadHeight = levels.uploadHeight;
    // OpenGL's level 0 is the stored level firstLevel: with firstLevel 2 and lastLevel 5, four
    // levels go up as 0 to 3.
    const int levelCount = levels.lastLevel - levels.firstLevel + 1;
    for (int level = 0; level < levelCount; ++level)
    {
        const uint8_t* pixels = source;
        int rowLength = levelWidth;
        if (decompress)
        {
            // Also applies RGBM and sets rowLength to the block-padded width. After a failure the
            // buffer holds the grey replacement, so the level is still sent.
            if (!DecompressTextureToRGBA32(levelWidth, levelHeight, format, source, usage, converted, rowLength))
                LogUndecodedLevel(format, loggedUndecoded);
            // Fetched after the call, because the resize inside it can move the vector's storage.
            pixels = converted.data();
        }
        else if (uploadFormat != format || usage != kTexUsageNone)
        {
            // Reached for a change of format and for RGBM data that keeps its format. The
            // converted rows are as wide as the level, so rowLength stays as it is.
            pixels = ConvertLevel(source, levelWidth, levelHeight, format, uploadFormat, usage, converted,
                                  conversionScratch);
        }

        // Once a side is below one block, this level and the smaller ones after it are specified
        // whole, as the flag is not cleared again. In a 16 x 8 chain, 16 x 8 and 8 x 4 can be
        // replaced in place, while 4 x 2 and below are defined anew.
        if (compressed && (uploadWidth < 4 || uploadHeight < 4))
            defineAnew = true;
        // The sizes differ when the limits ran out of stored levels, so scaling concerns an upload
        // of a single level.
        if (!compressed && (levelWidth != uploadWidth || levelHeight != uploadHeight))
        {
            const int bytesPerPixel = GetBytesPerPixel(uploadFormat);
            const int scaledRowBytes = AllocConversionBuffer(uploadWidth, uploadHeight, uploadFormat, scaled);
            // The source pitch comes from rowLength, not levelWidth: a decoded level 6 pixels wide
            // has rows of 8, which is 32 bytes in RGBA32, and a pitch of 24 would shear the
            // picture.
            prcore::BlitSurface(MakeSurface(uploadWidth, uploadHeight, scaledRowBytes, uploadFormat, scaled.data()),
                                MakeSurface(levelWidth, levelHeight, rowLength * bytesPerPixel, uploadFormat, pixels),
                                prcore::kBlitModeNearest);
            pixels = scaled.data();
            // The scaled image has no block padding, so the old row length must not reach the
            // unpack settings.
            rowLength = uploadWidth;
        }

        // Created after the last change to rowLength and alive until the end of this pass, so it
        // covers the upload call and is undone before the next level.
        const UnpackRowLength rows(rowLength, uploadWidth);
        // The TexImage calls create the level's storage and may change its size or format. The
        // SubImage calls write into existing storage and depend on the match found by
        // CanReplaceLevels. Compressed calls take a byte count in place of a pixel format and
        // type.
        if (defineAnew && compressed)
            gl.glCompressedTexImage2DARB(GL_TEXTURE_2D, level, uploadRow.internalFormat, uploadWidth, uploadHeight, 0,
                                         CalculateImageSize(uploadWidth, uploadHeight, format), pixels);
        else if (defineAnew)
            gl.glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(uploadRow.internalFormat), uploadWidth,
                            uploadHeight, 0, uploadRow.format, uploadRow.type, pixels);
        else if (compressed)
            gl.glCompressedTexSubImage2DARB(GL_TEXTURE_2D, level, 0, 0, uploadWidth, uploadHeight,
                                            uploadRow.internalFormat,
                                            CalculateImageSize(uploadWidth, uploadHeight, format), pixels);
        else
            gl.glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, uploadWidth, uploadHeight, uploadRow.format,
                               uploadRow.type, pixels);

        // The source moves by the level's stored size, even if larger RGBA32 pixels were sent for
        // it.
        AdvanceTextureMipLevel(format, source, levelWidth, levelHeight, uploadWidth, uploadHeight);
    }
    if (definesChain)
        LimitLevels(GL_TEXTURE_2D, levelCount);
}

void UploadTextureSubData2DGL(GfxDeviceGL& device, TextureID texture, const uint8_t* data, int mipLevel, int x, int y,
                              int width, int height, TextureFormat format)
{
    GLTextureFormat row;
    // PVRTC and ETC fail the first test for lack of a row; DXT has a row and is caught by the
    // second.
    if (!GetGLTextureFormat(format, row) || IsCompressedTextureFormat(format))
    {
        ErrorString("Texture upload: rectangles of texture format " + std::to_string(format) +
                    " cannot be replaced");
        return;
    }
    if (data == nullptr || width <= 0 || height <= 0)
        return;
    device.BindTextureToUnit0(texture, kTexDim2D);

    // The same choice UploadTexture2DGL makes for uncompressed data. mipLevel, x and y go to
    // OpenGL unchanged, so they count in the levels it holds.
    const TextureFormat uploadFormat = gGraphicsCaps.gl.hasBGRAUpload ? format : row.fallback;
    GLTextureFormat uploadRow;
    GetGLTextureFormat(uploadFormat, uploadRow);
    const uint8_t* pixels = data;
    // Declared outside the branch because `pixels` may point into it until the upload call below.
    Image converted;
    if (uploadFormat != format)
    {
        converted.AllocateImage(width, height, uploadFormat);
        const ImageReference source(width, height, GetRowBytesFromWidthAndFormat(width, format), format,
                                    const_cast<uint8_t*>(data));
        converted.BlitImage(source, kImageBlitCopy);
        pixels = converted.GetImageData();
        // Without image data there is nothing to send, and glTexSubImage2D must not be given a
        // null pointer.
        if (pixels == nullptr)
            return;
    }
    SetTightUnpacking();
    GetGLEntryPoints().glTexSubImage2D(GL_TEXTURE_2D, mipLevel, x, y, width, height, uploadRow.format, uploadRow.type,
                                       pixels);
}

void UploadTextureCubeGL(GfxDeviceGL& device, TextureID texture, const uint8_t* data, int faceDataSize, int size,
                         TextureFormat format, int mipCount)
{
    const GraphicsCaps& caps = gGraphicsCaps;
    // The caps test comes first, so without cube map support the call ends quietly, whatever the
    // format.
    if (!caps.hasCubeMaps || !CheckUploadFormat(format) || data == nullptr || size <= 0)
        return;
    // Has to precede the stride check, which measures a face's chain with this count; an excessive
    // count would demand more bytes than the levels take.
    mipCount = std::min(std::max(mipCount, 1), CalculateMipMapCount3D(size, size, 1));
    // Faces are found by their stride: a stride shorter than a face's chain would make each face
    // read the next one, and the last read past the data.
    if (faceDataSize < CalculateImageMipMapSize(size, size, format, mipCount))
    {
        ErrorString("Texture upload: cube map faces of " + std::to_string(faceDataSize) +
                    " bytes cannot hold their mip chain");
        return;
    }
    GLEntryPoints& gl = GetGLEntryPoints();

    // Cube maps have no usage mode, so DXT is unpacked for lack of S3TC alone.
    const bool decompress = (IsDXTFormat(format) && !caps.hasS3TCCompression) || IsPVRTCOrETCFormat(format);
    TextureFormat uploadFormat = kTexFormatRGBA32;
    bool compressed = false;
    if (!decompress)
    {
        GLTextureFormat row;
        GetGLTextureFormat(format, row);
        uploadFormat = caps.gl.hasBGRAUpload ? format : row.fallback;
        compressed = IsDXTFormat(format);
    }
    GLTextureFormat uploadRow;
    GetGLTextureFormat(uploadFormat, uploadRow);

    device.BindTextureToUnit0(texture, kTexDimCube);
    SetTightUnpacking();
    std::vector<uint8_t> converted;
    std::vector<uint8_t> conversionScratch;
    bool loggedUndecoded = false;
    for (int face = 0; face < 6; ++face)
    {
        // The six face targets are consecutive enums in the order +X, -X, +Y, -Y, +Z, -Z, and the
        // data must hold its faces in that order.
        const GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face;
        // Starts from the stride for each face, so spare bytes behind a face's chain are skipped.
        // The product is widened first: face 5 at 500,000,000 bytes per face is 2.5 billion,
        // beyond a 32-bit int.
        const uint8_t* source = data + static_cast<size_t>(face) * faceDataSize;
        int side = size;
        for (int level = 0; level < mipCount; ++level)
        {
            const uint8_t* pixels = source;
            int rowLength = side;
            if (decompress)
            {
                if (!DecompressTextureToRGBA32(side, side, format, source, kTexUsageNone, converted, rowLength))
                    LogUndecodedLevel(format, loggedUndecoded);
                pixels = converted.data();
            }
            else if (uploadFormat != format)
            {
                pixels = ConvertLevel(source, side, side, format, uploadFormat, kTexUsageNone, converted,
                                      conversionScratch);
            }

            // A 2 x 2 DXT level decoded on the CPU arrives as 4 x 4 pixels; with a row length of 4
            // OpenGL picks the two wanted pixels out of each of the first two rows.
            const UnpackRowLength rows(rowLength, side);
            // Faces are defined anew on every upload, with no replacing in place. A complete cube
            // needs equal size and format across its faces, which the shared uploadRow and side
            // provide.
            if (compressed)
                gl.glCompressedTexImage2DARB(target, level, uploadRow.internalFormat, side, side, 0,
                                             CalculateImageSize(side, side, format), pixels);
            else
                gl.glTexImage2D(target, level, static_cast<GLint>(uploadRow.internalFormat), side, side, 0,
                                uploadRow.format, uploadRow.type, pixels);
            // Advances by the stored format's size, before `side` is halved.
            source += CalculateImageSize(side, side, format);
            side = HalveSide(side);
        }
    }
    // The maximum level belongs to the cube as a whole: glTexParameteri takes the cube map target
    // and rejects the targets of single faces.
    LimitLevels(GL_TEXTURE_CUBE_MAP_ARB, mipCount);
}

void UploadTexture3DGL(GfxDeviceGL& device, TextureID texture, const uint8_t* data, int width, int height, int depth,
                       TextureFormat format, int mipCount)
{
    if (!gGraphicsCaps.has3DTextures || !CheckUploadFormat(format) || data == nullptr || width <= 0 || height <= 0 ||
        depth <= 0)
        return;
    GLEntryPoints& gl = GetGLEntryPoints();
    mipCount = std::min(std::max(mipCount, 1), CalculateMipMapCount3D(width, height, depth));

    // OpenGL has no compressed volume formats: block data is decoded slice by slice.
    const bool decompress = IsCompressedTextureFormat(format);
    GLTextureFormat uploadRow;
    // A row exists either way, since the accepted formats without one are compressed and take the
    // RGBA32 choice.
    GetGLTextureFormat(decompress ? kTexFormatRGBA32 : format, uploadRow);

    device.BindTextureToUnit0(texture, kTexDim3D);
    SetTightUnpacking();
    std::vector<uint8_t> slice;
    std::vector<uint8_t> decoded;
    bool loggedUndecoded = false;
    const uint8_t* source = data;
    for (int level = 0; level < mipCount; ++level)
    {
        // Every side halves: a level at full depth would leave the texture incomplete.
        const int levelWidth = std::max(width >> level, 1);
        // Shifting the full side gives the same result as halving step by step: a 16 x 16 x 4
        // volume is 2 x 2 x 1 at level 3.
        const int levelHeight = std::max(height >> level, 1);
        const int levelDepth = std::max(depth >> level, 1);
        // The stored size of one slice, which is also the distance between slices in the source.
        const int sliceBytes = CalculateImageSize(levelWidth, levelHeight, format);
        const uint8_t* pixels = source;
        int rowLength = levelWidth;
        int imageHeight = levelHeight;
        if (decompress)
        {
            // The decoder handles one 2D image at a time, so slices pass through `slice` and are
            // gathered in `decoded` for a single upload call.
            for (int z = 0; z < levelDepth; ++z)
            {
                if (!DecompressTextureToRGBA32(levelWidth, levelHeight, format,
                                               source + static_cast<size_t>(z) * sliceBytes, kTexUsageNone, slice,
                                               rowLength))
                    LogUndecodedLevel(format, loggedUndecoded);
                // The padded slice size is known once the first slice is decoded. The slices of a
                // level are equally large, so one resize makes room for them together.
                if (z == 0)
                    decoded.resize(slice.size() * levelDepth);
                std::copy(slice.begin(), slice.end(), decoded.begin() + static_cast<ptrdiff_t>(z * slice.size()));
            }
            // A 6 x 6 slice decodes to 8 x 8 pixels: 256 bytes / 4 / 8 = 8 rows. This relies on
            // DecompressTextureToRGBA32 sizing its buffer exactly.
            imageHeight = static_cast<int>(slice.size() / 4 / rowLength);
            pixels = decoded.data();
        }

        // For that 6 x 6 slice both row length and image height become 8. Without the image height
        // OpenGL would look for the second slice after 6 rows, in the padding of the first.
        const UnpackRowLength rows(rowLength, levelWidth, imageHeight, levelHeight);
        gl.glTexImage3D(GL_TEXTURE_3D, level, static_cast<GLint>(uploadRow.internalFormat), levelWidth, levelHeight,
                        levelDepth, 0, uploadRow.format, uploadRow.type, pixels);
        // Skips the level's slices at their stored size, independent of how large they became when
        // decoded.
        source += static_cast<size_t>(sliceBytes) * levelDepth;
    }
    LimitLevels(GL_TEXTURE_3D, mipCount);
}
