// Texture uploads of the OpenGL device over Mesa's software rasteriser, headless: what OpenGL
// holds afterwards, level by level (read back with glGetTexImage), and what a textured draw shows.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/opengl/TextureUploadRules.h"
#include "Runtime/Graphics/ImageDecompression.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/GfxDevice/opengl/GLTextureTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
// Bytes that differ from texel to texel and from level to level.
std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed)
{
    // The same count and seed give the same bytes on every run, so a failing comparison repeats.
    // Tests that need two distinct pictures pass different seeds, such as 6 and 7 for a first and
    // a second upload.
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes)
    {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the overflow here is intended
        // and the same on every platform.
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator have very short periods:
        // the lowest one merely alternates, which would make neighbouring texels look alike.
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// A chain of hand-made blocks: every block its own texel pattern. In each, texels 2 and 3 of the
// first row differ from texels 0 and 1 of the second, so a 2 x 2 level read with 2-texel rows
// instead of the block's 4 shows.
std::vector<uint8_t> BlockChain(TextureFormat format, size_t bytes)
{
    std::vector<uint8_t> data(bytes);
    // Every format but DXT1 is laid out as DXT5 here, so callers may pass only these two.
    // FormatCase rows keep to that.
    const int blockBytes = format == kTexFormatDXT1 ? 8 : 16;
    uint16_t pattern = 0x1234;
    // Only whole blocks are written. A tail shorter than one block stays zero from the vector's
    // construction.
    for (size_t offset = 0; offset + blockBytes <= bytes; offset += blockBytes)
    {
        // Bit n selects the colour of texel n, counted row by row. Clearing bits 2 to 5 and
        // setting 2 and 3 forces the end of row one to differ from the start of row two. The first
        // round turns 0x1234 into 0x23453, then 0x2344f, and the cast keeps 0x344f.
        pattern = static_cast<uint16_t>(((pattern * 31 + 7) & ~0x003c) | 0x000c);
        if (format == kTexFormatDXT1)
            MakeDXT1Block(&data[offset], pattern);
        else
            MakeDXT5Block(&data[offset], 200, 40, static_cast<uint16_t>(~pattern), pattern);
    }
    return data;
}

// The RGBA32 texels of a width x height level of block data, rows packed.
std::vector<uint8_t> DecodeLevel(TextureFormat format, const uint8_t* level, int width, int height)
{
    // Rounds up to whole blocks: 1, 2 and 4 give 4, while 8 stays 8. The decoder is given a
    // destination of this padded size, so a 2 x 2 level is decoded into a 4 x 4 picture.
    const int blockWidth = (width + 3) / 4 * 4;
    const int blockHeight = (height + 3) / 4 * 4;
    std::vector<uint8_t> blocks(static_cast<size_t>(blockWidth) * blockHeight * 4);
    // EXPECT is used because a fatal ASSERT works only in functions returning void. After a failed
    // decode the texels are still returned, and the caller's comparison goes on.
    EXPECT_TRUE(DecompressBlockImage(format, width, height, level,
                                     static_cast<size_t>(CalculateImageSize(width, height, format)), blockWidth,
                                     blockHeight, blocks.data()));
    std::vector<uint8_t> texels;
    // Cuts the padding off. For a 2 x 2 level the rows lie 16 bytes apart in the decoded picture,
    // and the first 8 bytes of rows 0 and 1 are kept.
    for (int y = 0; y < height; ++y)
        texels.insert(texels.end(), blocks.begin() + y * blockWidth * 4, blocks.begin() + (y * blockWidth + width) * 4);
    return texels;
}

// How a format is read back and compared: its own table row, or RGBA32 against the decoder.
struct FormatCase
{
    const char* name;
    TextureFormat format;
    bool s3tc; // the driver takes DXT as it is, else the device decodes it
    // For uncompressed formats the read layout equals the stored layout, so the source bytes serve
    // as the expectation unchanged. Block formats are read as RGBA bytes, whichever way the device
    // stored them.
    GLenum readFormat;
    GLenum readType;
    // Must agree with readFormat and readType, for example 3 for GL_RGB in bytes and 4 for one
    // packed 32-bit pixel.
    int readBytesPerPixel;
};

// ARGB32 is read as a packed 32-bit pixel with blue in the highest byte and alpha in the lowest,
// which on a little-endian machine lies in memory as A, R, G, B. The DXT formats appear twice, so
// that the driver's decoding and the device's own are held to the same texels.
const FormatCase kFormatCases[] = {
    {"RGBA32", kTexFormatRGBA32, true, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {"RGB24", kTexFormatRGB24, true, GL_RGB, GL_UNSIGNED_BYTE, 3},
    {"Alpha8", kTexFormatAlpha8, true, GL_ALPHA, GL_UNSIGNED_BYTE, 1},
    {"ARGB32", kTexFormatARGB32, true, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, 4},
    {"DXT1", kTexFormatDXT1, true, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {"DXT5", kTexFormatDXT5, true, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {"DXT1 decoded", kTexFormatDXT1, false, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {"DXT5 decoded", kTexFormatDXT5, false, GL_RGBA, GL_UNSIGNED_BYTE, 4},
};

// The seed matters for uncompressed formats only. Block data depends on nothing but the format and
// the length, so two chains of one block format begin alike.
std::vector<uint8_t> SourceChain(const FormatCase& c, size_t bytes, uint32_t seed)
{
    return IsCompressedTextureFormat(c.format) ? BlockChain(c.format, bytes) : PatternBytes(bytes, seed);
}

// What OpenGL must hold of one stored level (of `depth` slices).
std::vector<uint8_t> ExpectedLevel(const FormatCase& c, const uint8_t* level, int width, int height, int depth)
{
    // Uncompressed slices follow each other without gaps, so the whole level is one run of bytes:
    // size of one slice times depth.
    if (!IsCompressedTextureFormat(c.format))
        return std::vector<uint8_t>(level, level + static_cast<size_t>(CalculateImageSize(width, height, c.format)) *
                                                       depth);
    std::vector<uint8_t> texels;
    // A block-compressed volume is stored as separate 2D slices, each with its own blocks. They
    // are decoded one at a time and joined, which gives the order in which glGetTexImage returns a
    // volume.
    for (int z = 0; z < depth; ++z)
    {
        const std::vector<uint8_t> slice =
            DecodeLevel(c.format, level + static_cast<size_t>(z) * CalculateImageSize(width, height, c.format), width,
                        height);
        texels.insert(texels.end(), slice.begin(), slice.end());
    }
    return texels;
}

class TexturesGLTest : public GLTextureTest
{
protected:
    // Call this before the upload it is meant for. Each turn of a format loop calls it again,
    // because the decoded rows switch the capability off and the setting would otherwise carry
    // over to the next row.
    void UseFormatCaps(const FormatCase& c) { gGraphicsCaps.hasS3TCCompression = c.s3tc; }
};

TEST_F(TexturesGLTest, TwoDimensionalLevelsReadBackAsTheirSource)
{
    const int size = 8;
    const int mipCount = 4; // down to 1 x 1: levels below one block included
    for (const FormatCase& c : kFormatCases)
    {
        UseFormatCaps(c);
        // For DXT1 the chain is 32 + 8 + 8 + 8 = 56 bytes: the 4 x 4, 2 x 2 and 1 x 1 levels take
        // one block each.
        const std::vector<uint8_t> data =
            SourceChain(c, static_cast<size_t>(CalculateImageMipMapSize(size, size, c.format, mipCount)), 2);
        const TextureID texture = NewTexture();
        Device().UploadTexture2D(texture, kTexDim2D, data.data(), size, size, c.format, mipCount, 1, 0, 0);

        // Walks the source chain in step with OpenGL's levels. The step comes from the engine's
        // own size function, so small block levels advance by a whole block and not by their texel
        // count.
        const uint8_t* level = data.data();
        for (int l = 0, side = size; l < mipCount; ++l, side /= 2)
        {
            EXPECT_EQ(ExpectedLevel(c, level, side, side, 1),
                      ReadLevel(texture, kTexDim2D, GL_TEXTURE_2D, l, c.readFormat, c.readType, c.readBytesPerPixel))
                << c.name << " level " << l;
            level += CalculateImageSize(side, side, c.format);
        }
        // Proves which path was taken, which the texels alone cannot: level 0 is stored compressed
        // only if the format is a block format and the driver takes it. For uncompressed rows the
        // s3tc flag makes no difference.
        EXPECT_EQ(c.s3tc && IsCompressedTextureFormat(c.format),
                  LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB) != 0)
            << c.name;
    }
}

TEST_F(TexturesGLTest, CubeFacesReadBackAsTheirSource)
{
    const int size = 4;
    const int mipCount = 3;
    for (const FormatCase& c : kFormatCases)
    {
        UseFormatCaps(c);
        // Faces a few bytes further apart than their chains: each is found by its stride.
        const int faceBytes = CalculateImageMipMapSize(size, size, c.format, mipCount) + 16;
        // The 16 bytes of padding are a whole number of 8-byte or 16-byte blocks, so every face
        // still starts on a block. In DXT1 a face is 24 + 16 = 40 bytes, or five blocks. The
        // padding holds pattern data as well, so reading faces back to back would show.
        const std::vector<uint8_t> data = SourceChain(c, static_cast<size_t>(faceBytes) * 6, 3);
        const TextureID texture = NewTexture();
        Device().UploadTextureCube(texture, data.data(), faceBytes, size, c.format, mipCount, 0);

        for (int face = 0; face < 6; ++face)
        {
            const uint8_t* level = data.data() + face * faceBytes;
            for (int l = 0, side = size; l < mipCount; ++l, side /= 2)
            {
                // The six face targets are consecutive values starting at positive X, so adding
                // the face index names them in the order +X, -X, +Y, -Y, +Z, -Z.
                EXPECT_EQ(ExpectedLevel(c, level, side, side, 1),
                          ReadLevel(texture, kTexDimCube, GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, l, c.readFormat,
                                    c.readType, c.readBytesPerPixel))
                    << c.name << " face " << face << " level " << l;
                level += CalculateImageSize(side, side, c.format);
            }
        }
    }
}

TEST_F(TexturesGLTest, VolumeLevelsHalveInDepthAndReadBackAsTheirSource)
{
    const int width = 8;
    const int height = 4;
    const int depth = 4;
    const int mipCount = 4; // 8x4x4, 4x2x2, 2x1x1, 1x1x1
    for (const FormatCase& c : kFormatCases)
    {
        UseFormatCaps(c);
        // The size is summed by hand because the 2D chain function knows no depth. RGBA32 needs
        // 512 + 64 + 8 + 4 = 588 bytes; DXT1 needs 64 + 16 + 8 + 8 = 96, as each slice takes at
        // least one block.
        size_t chainBytes = 0;
        for (int l = 0; l < mipCount; ++l)
            chainBytes += static_cast<size_t>(CalculateImageSize(std::max(width >> l, 1), std::max(height >> l, 1),
                                                                 c.format)) *
                          std::max(depth >> l, 1);
        // Exactly the chain: a read past it is a fault the address checker reports.
        const std::vector<uint8_t> data = SourceChain(c, chainBytes, 4);
        const TextureID texture = NewTexture();
        Device().UploadTexture3D(texture, data.data(), width, height, depth, c.format, mipCount, 0);

        const uint8_t* level = data.data();
        for (int l = 0; l < mipCount; ++l)
        {
            // Each side stops at 1 on its own. At level 3 the width is 8 >> 3 = 1, but height and
            // depth would be 4 >> 3 = 0 without the clamp.
            const int w = std::max(width >> l, 1);
            const int h = std::max(height >> l, 1);
            const int d = std::max(depth >> l, 1);
            // The depths expected are 4, 2, 1, 1. Keeping the full depth at each level, as an
            // array of slices would, makes the texture incomplete.
            EXPECT_EQ(d, LevelParameter(GL_TEXTURE_3D, l, GL_TEXTURE_DEPTH)) << c.name << " level " << l;
            EXPECT_EQ(ExpectedLevel(c, level, w, h, d),
                      ReadLevel(texture, kTexDim3D, GL_TEXTURE_3D, l, c.readFormat, c.readType, c.readBytesPerPixel))
                << c.name << " level " << l;
            level += static_cast<size_t>(CalculateImageSize(w, h, c.format)) * d;
        }
    }
}

// A mipmapped volume of three single-coloured levels, drawn into one pixel: the texture is
// minified four times, so a complete texture shows its smallest level.
TEST_F(TexturesGLTest, AMipmappedVolumeIsCompleteAndSamplesItsSmallLevels)
{
    // One colour per level tells which level was sampled: red for 4 x 4 x 4, green for 2 x 2 x 2,
    // blue for the single texel.
    const uint8_t levelColors[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    std::vector<uint8_t> data;
    for (int l = 0; l < 3; ++l)
    {
        const int side = 4 >> l;
        for (int texel = 0; texel < side * side * side; ++texel)
            data.insert(data.end(), levelColors[l], levelColors[l] + 4);
    }
    const TextureID texture = NewTexture();
    Device().UploadTexture3D(texture, data.data(), 4, 4, 4, kTexFormatRGBA32, 3, 0);
    Device().SetTextureParams(texture, kTexDim3D, 0, 0, 1, true);
    // Modulate multiplies the texel by the drawn colour. With white the texel comes through
    // unchanged.
    GL().glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    const float black[4] = {0, 0, 0, 1};
    const float white[4] = {1, 1, 1, 1};
    const float blue[4] = {0, 0, 1, 1};
    Device().Clear(kGfxClearAll, black, 1.0f, 0);
    // Four texels fall on one pixel along each side, and log2 of 4 picks level 2, the blue one. An
    // incomplete texture is drawn as if texturing were off, which would leave the pixel white.
    Harness().DrawRect(0, 0, 1, 1, white);
    Device().DisableTextureUnit(0);

    // The whole frame is compared, so besides the blue pixel the rest must still have the clear
    // colour.
    ExpectedPicture expected(kFrameSize, kFrameSize, black);
    expected.SetPixel(0, 0, blue);
    const ImageComparison comparison = Harness().CompareFrame(expected, 2, "VolumeMipLevels");
    EXPECT_TRUE(comparison.Matches()) << comparison.Describe();
}

TEST_F(TexturesGLTest, SmallDecodedLevelsAreReadWithTheirBlockRows)
{
    // Level 1 (2 x 2) is one block: bottom row red, second row blue. Read with a two-texel
    // stride, its second row would be texels 2 and 3 of the first: red.
    gGraphicsCaps.hasS3TCCompression = false;
    // Three levels of 4 x 4, 2 x 2 and 1 x 1, each one 8-byte DXT1 block.
    uint8_t chain[8 * 3];
    // A set bit selects blue, a clear one red. 0xffff is all blue, 0x0000 all red, and 0xfff0 has
    // only its first row red. Both neighbours of level 1 are single-coloured, so a level read from
    // the wrong block shows too.
    MakeDXT1Block(chain, 0xffff);
    MakeDXT1Block(chain + 8, 0xfff0);
    MakeDXT1Block(chain + 16, 0x0000);
    const TextureID texture = NewTexture();
    Device().UploadTexture2D(texture, kTexDim2D, chain, 4, 4, kTexFormatDXT1, 3, 1, 0, 0);

    // Texels 0 and 1 of the first block row, then 0 and 1 of the second: two red, two blue.
    const std::vector<uint8_t> expected = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    EXPECT_EQ(expected, ReadLevelRGBA(texture, kTexDim2D, GL_TEXTURE_2D, 1));
}

TEST_F(TexturesGLTest, TheMasterLimitAndTheLargestSizeChooseWhatGoesUp)
{
    // 1024 x 1024 with 11 levels under master limit 1: OpenGL's level 0 is the stored 512 x 512
    // level, and ten levels reach OpenGL.
    const std::vector<uint8_t> chain =
        PatternBytes(static_cast<size_t>(CalculateImageMipMapSize(1024, 1024, kTexFormatRGBA32, 11)), 5);
    const TextureID limited = NewTexture();
    // The last three arguments are the upload flags, the master limit and the usage, here 1, 1 and
    // 0.
    Device().UploadTexture2D(limited, kTexDim2D, chain.data(), 1024, 1024, kTexFormatRGBA32, 11, 1, 1, 0);
    // The level queries below name a target, not a texture, so they answer for whatever is bound
    // there.
    Device().BindTextureToUnit0(limited, kTexDim2D);
    EXPECT_EQ(512, LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH));
    // OpenGL's level 9 is the stored level 10: 512 >> 9 = 1. Level 10 was never defined, and an
    // undefined level reports width 0.
    EXPECT_EQ(1, LevelParameter(GL_TEXTURE_2D, 9, GL_TEXTURE_WIDTH));
    EXPECT_EQ(0, LevelParameter(GL_TEXTURE_2D, 10, GL_TEXTURE_WIDTH));
    // Level 1 starts right after level 0, at byte 1024 * 1024 * 4 = 4194304.
    const size_t level1 = static_cast<size_t>(CalculateImageSize(1024, 1024, kTexFormatRGBA32));
    EXPECT_TRUE(ReadLevelRGBA(limited, kTexDim2D, GL_TEXTURE_2D, 0) ==
                std::vector<uint8_t>(chain.begin() + level1, chain.begin() + level1 + 512 * 512 * 4));

    // One 16 x 16 level with the largest side 8: scaled to 8 x 8. Its 2 x 2 cells are one colour
    // each, so every nearest pick of a cell gives that colour.
    gGraphicsCaps.maxTextureSize = 8;
    // The size limit is lowered only after the 1024 x 1024 upload above, which relies on the
    // larger one.
    std::vector<uint8_t> cells(16 * 16 * 4);
    std::vector<uint8_t> expected;
    for (int y = 0; y < 16; ++y)
    {
        for (int x = 0; x < 16; ++x)
        {
            // The largest value is 15 / 2 * 30 = 210, so the products fit a byte and no two cells
            // share a colour.
            const uint8_t color[4] = {static_cast<uint8_t>(x / 2 * 30), static_cast<uint8_t>(y / 2 * 30), 77, 255};
            std::memcpy(&cells[(y * 16 + x) * 4], color, 4);
            // Takes the top-left texel of each cell as it is met in row order, which yields the 8
            // x 8 = 64 texels of the scaled picture.
            if (x % 2 == 0 && y % 2 == 0)
                expected.insert(expected.end(), color, color + 4);
        }
    }
    const TextureID scaled = NewTexture();
    Device().UploadTexture2D(scaled, kTexDim2D, cells.data(), 16, 16, kTexFormatRGBA32, 1, 1, 0, 0);
    EXPECT_EQ(expected, ReadLevelRGBA(scaled, kTexDim2D, GL_TEXTURE_2D, 0));
}

TEST_F(TexturesGLTest, ACompressedLevelTooLargeForTheLimitsIsDecodedAndScaled)
{
    // One 8 x 8 DXT1 level, the largest side 4: its blocks cannot go up as a 4 x 4 picture, so it
    // is decoded and scaled. Each block is one colour, so every nearest pick shows it.
    gGraphicsCaps.maxTextureSize = 4;
    // Two by two blocks, stored row by row. The selections make a checkerboard of red, blue, blue,
    // red, so swapped rows or columns of blocks can be told apart from a plain fill.
    uint8_t blocks[8 * 4];
    const uint16_t selections[4] = {0x0000, 0xffff, 0xffff, 0x0000};
    for (int block = 0; block < 4; ++block)
        MakeDXT1Block(blocks + block * 8, selections[block]);
    const TextureID texture = NewTexture();
    Device().UploadTexture2D(texture, kTexDim2D, blocks, 8, 8, kTexFormatDXT1, 1, 1, 0, 0);

    std::vector<uint8_t> expected;
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            // Halving 8 x 8 leaves 2 x 2 texels per block. Texel (3, 1) belongs to block (1 / 2) *
            // 2 + 3 / 2 = 1, which is blue.
            const bool blue = selections[(y / 2) * 2 + x / 2] != 0;
            const uint8_t texel[4] = {static_cast<uint8_t>(blue ? 0 : 255), 0, static_cast<uint8_t>(blue ? 255 : 0),
                                      255};
            expected.insert(expected.end(), texel, texel + 4);
        }
    }
    EXPECT_EQ(expected, ReadLevelRGBA(texture, kTexDim2D, GL_TEXTURE_2D, 0));
}

// Counts the two ways a level can reach OpenGL while it lives.
class TextureDefinitionCounter
{
public:
    // Counts and forwarding pointers are static because the entry-point table holds plain function
    // pointers, which carry no object. Hence only one counter may live at a time: a second would
    // take Define itself for the real function and recurse without end.
    TextureDefinitionCounter()
    {
        s_Defined = 0;
        s_Replaced = 0;
        // The table is copied before it is patched, and the forwarding pointers are taken from
        // that copy, so they lead to the driver's functions.
        m_Saved = GetGLEntryPoints();
        s_TexImage2D = m_Saved.glTexImage2D;
        s_TexSubImage2D = m_Saved.glTexSubImage2D;
        GetGLEntryPoints().glTexImage2D = &Define;
        GetGLEntryPoints().glTexSubImage2D = &Replace;
    }
    // Puts the whole table back, so any other entry changed during the counter's life is reverted
    // with it.
    ~TextureDefinitionCounter() { GetGLEntryPoints() = m_Saved; }

    static int Defined() { return s_Defined; }
    static int Replaced() { return s_Replaced; }

private:
    static void Define(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                       GLenum format, GLenum type, const void* pixels)
    {
        // Counts and then passes the call on, so the texture is really defined and can be read
        // back afterwards.
        ++s_Defined;
        s_TexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
    }
    static void Replace(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                        GLenum type, const void* pixels)
    {
        ++s_Replaced;
        s_TexSubImage2D(target, level, x, y, width, height, format, type, pixels);
    }

    GLEntryPoints m_Saved;
    static inline int s_Defined = 0;
    static inline int s_Replaced = 0;
    static inline decltype(GLEntryPoints::glTexImage2D) s_TexImage2D = nullptr;
    static inline decltype(GLEntryPoints::glTexSubImage2D) s_TexSubImage2D = nullptr;
};

TEST_F(TexturesGLTest, LevelsAreReplacedOnlyWhereOpenGLHoldsThemAlready)
{
    // Three levels of 64, 16 and 4 bytes, 84 in all.
    const std::vector<uint8_t> first = PatternBytes(4 * 4 * 4 + 2 * 2 * 4 + 4, 6);
    const std::vector<uint8_t> second = PatternBytes(first.size(), 7);
    struct Case
    {
        const char* name;
        bool uploadedBefore;
        bool boundBefore; // sampling set before the first upload binds the name
        uint32_t flags;
        int expectDefined;
        int expectReplaced;
    };
    // Only the low byte of the flags decides: 0x101 has 1 there, 0x100 has 0. Counts are per
    // level, so a full upload gives 3. In the last row a bind has created the texture object but
    // no level, and replacing texels of an undefined level is an OpenGL error, so the levels must
    // be defined even though the flags ask for replacing.
    const Case cases[] = {
        {"a new name is defined", false, false, 0, 3, 0},
        {"flags with a low byte define anew", true, false, 0x101, 3, 0},
        {"flags without a low byte replace", true, false, 0x100, 0, 3},
        {"a name only bound so far is defined", false, true, 0, 3, 0},
    };
    for (const Case& c : cases)
    {
        const TextureID texture = NewTexture();
        if (c.uploadedBefore)
            Device().UploadTexture2D(texture, kTexDim2D, first.data(), 4, 4, kTexFormatRGBA32, 3, 1, 0, 0);
        if (c.boundBefore)
            Device().SetTextureParams(texture, kTexDim2D, 1, 0, 1, true);
        {
            // Created after the preparing upload, so that one is not counted, and destroyed at the
            // brace, before the read-back.
            TextureDefinitionCounter counter;
            Device().UploadTexture2D(texture, kTexDim2D, second.data(), 4, 4, kTexFormatRGBA32, 3, c.flags, 0, 0);
            EXPECT_EQ(c.expectDefined, TextureDefinitionCounter::Defined()) << c.name;
            EXPECT_EQ(c.expectReplaced, TextureDefinitionCounter::Replaced()) << c.name;
        }
        // Level 1 occupies bytes 64 to 79 of the chain. Comparing with the second pattern shows
        // that the new data arrived and that the first did not stay.
        EXPECT_TRUE(ReadLevelRGBA(texture, kTexDim2D, GL_TEXTURE_2D, 1) ==
                    std::vector<uint8_t>(second.begin() + 64, second.begin() + 80))
            << c.name;
    }
}

TEST_F(TexturesGLTest, ARectangleReplacesOnlyItsTexels)
{
    const std::vector<uint8_t> whole = PatternBytes(8 * 8 * 4, 8);
    const std::vector<uint8_t> patch = PatternBytes(3 * 2 * 4, 9);
    const TextureID texture = NewTexture();
    Device().UploadTexture2D(texture, kTexDim2D, whole.data(), 8, 8, kTexFormatARGB32, 1, 1, 0, 0);
    // Level 0, corner (4, 5), 3 texels wide and 2 high: columns 4 to 6 of rows 5 and 6.
    Device().UploadTextureSubData2D(texture, patch.data(), 0, 4, 5, 3, 2, kTexFormatARGB32);

    std::vector<uint8_t> expected = whole;
    // The patch rows are packed at 12 bytes, the picture's rows at 32. Patch row 0 lands at byte
    // (5 * 8 + 4) * 4 = 176, row 1 at 208.
    for (int y = 0; y < 2; ++y)
        std::memcpy(&expected[((5 + y) * 8 + 4) * 4], &patch[y * 3 * 4], 3 * 4);
    EXPECT_EQ(expected,
              ReadLevel(texture, kTexDim2D, GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, 4));
}

TEST_F(TexturesGLTest, BelowOpenGL12BGRADataIsConvertedToItsFallback)
{
    gGraphicsCaps.gl.hasBGRAUpload = false;
    // Stored order is A, R, G, B. The expectation moves alpha to the end, so 255, 10, 20, 30
    // becomes 10, 20, 30, 255. Each texel has its own alpha, which exposes a conversion that drops
    // or fixes it.
    const uint8_t argb[4 * 4] = {255, 10, 20, 30, 128, 40, 50, 60, 0, 70, 80, 90, 64, 100, 110, 120};
    const TextureID texture = NewTexture();
    Device().UploadTexture2D(texture, kTexDim2D, argb, 2, 2, kTexFormatARGB32, 1, 1, 0, 0);
    const std::vector<uint8_t> expected = {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 0, 100, 110, 120, 64};
    EXPECT_EQ(expected, ReadLevelRGBA(texture, kTexDim2D, GL_TEXTURE_2D, 0));
}

TEST_F(TexturesGLTest, RGBMDataIsDecodedOnTheCPUWhereTheRenderCodeCannot)
{
    // With only two texture units the upload itself has to turn RGBM into plain colour.
    gGraphicsCaps.maxTexUnits = 2;
    uint8_t block[16];
    MakeDXT5Block(block, 32, 8, 0x0000, 0xff00); // red and, in the upper half, blue under alpha 32
    const TextureID texture = NewTexture();
    Device().UploadTexture2D(texture, kTexDim2D, block, 4, 4, kTexFormatDXT5, 1, 1, 0, kTexUsageLightmapRGBM);

    const std::vector<uint8_t> texels = ReadLevelRGBA(texture, kTexDim2D, GL_TEXTURE_2D, 0);
    ASSERT_EQ(64u, texels.size());
    // Colour times 8 times alpha / 255, then halved: 65280 / 510 = 128 exactly. The result is
    // stored with alpha 255, as the multiplier is already worked in.
    const uint8_t decoded = 255 * 8 * 32 / 510;
    const std::vector<uint8_t> bottomLeft(texels.begin(), texels.begin() + 4);
    // Rows are 16 bytes, so byte 48 starts the fourth row, where the selection bits 0xff00 choose
    // blue.
    const std::vector<uint8_t> topLeft(texels.begin() + 48, texels.begin() + 52);
    EXPECT_EQ((std::vector<uint8_t>{decoded, 0, 0, 255}), bottomLeft);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, decoded, 255}), topLeft);
    // The source is DXT5, but decoded texels went up, so the level must not be a compressed one.
    EXPECT_EQ(0, LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB));
}

TEST_F(TexturesGLTest, ETCIsDecodedAndPVRTCGoesUpAsOpaqueGrey)
{
    // ETC, in 2D and in a cube map, holds what the engine's decoder makes of it.
    const std::vector<uint8_t> etc =
        PatternBytes(static_cast<size_t>(CalculateImageSize(4, 4, kTexFormatETC_RGB4)), 10);
    const std::vector<uint8_t> etcTexels = DecodeLevel(kTexFormatETC_RGB4, etc.data(), 4, 4);
    const TextureID flat = NewTexture();
    Device().UploadTexture2D(flat, kTexDim2D, etc.data(), 4, 4, kTexFormatETC_RGB4, 1, 1, 0, 0);
    EXPECT_EQ(etcTexels, ReadLevelRGBA(flat, kTexDim2D, GL_TEXTURE_2D, 0));
    // All six faces repeat one block, so the cube upload below checks decoding and not the order
    // of faces, even though the last face is the one read.
    std::vector<uint8_t> faces;
    for (int face = 0; face < 6; ++face)
        faces.insert(faces.end(), etc.begin(), etc.end());
    const TextureID cube = NewTexture();
    Device().UploadTextureCube(cube, faces.data(), static_cast<int>(etc.size()), 4, kTexFormatETC_RGB4, 1, 0);
    EXPECT_EQ(etcTexels, ReadLevelRGBA(cube, kTexDimCube, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB, 0));

    // PVRTC: the decoder has no path for it. Every level goes up grey at its size, said once.
    const std::vector<uint8_t> pvrtc(
        static_cast<size_t>(CalculateImageMipMapSize(16, 16, kTexFormatPVRTC_RGBA4, 5)), 0x33);
    const TextureID grey = NewTexture();
    // Capturing starts after the ETC uploads, so the single entry expected belongs to the PVRTC
    // texture: one message for five levels.
    LogCapture log;
    Device().UploadTexture2D(grey, kTexDim2D, pvrtc.data(), 16, 16, kTexFormatPVRTC_RGBA4, 5, 1, 0, 0);
    EXPECT_EQ(1u, log.GetEntries().size()) << log.Dump();
    for (int l = 0, side = 16; l < 5; ++l, side /= 2)
    {
        const std::vector<uint8_t> texels = ReadLevelRGBA(grey, kTexDim2D, GL_TEXTURE_2D, l);
        // Fatal on a wrong size, because the loop below reads four bytes at a time.
        ASSERT_EQ(static_cast<size_t>(side * side * 4), texels.size()) << "level " << l;
        for (size_t i = 0; i < texels.size(); i += 4)
            ASSERT_TRUE(texels[i] == 128 && texels[i + 1] == 128 && texels[i + 2] == 128 && texels[i + 3] == 255)
                << "level " << l << " texel " << i / 4;
    }
}

TEST_F(TexturesGLTest, UploadsThatCannotBeMadeLeaveNoTexture)
{
    // More than any case could need: six 4 x 4 RGBA32 faces are 384 bytes. A refusal therefore
    // does not depend on running out of data.
    const std::vector<uint8_t> data(4096, 0x7f);
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas below capture nothing and get the device, the
        // name and the data as arguments.
        void (*upload)(GfxDeviceGL& device, TextureID texture, const uint8_t* data);
        // Whether a message is expected. Missing hardware support and null pixels are passed over
        // silently; wrong arguments are reported.
        bool logs;
    };
    const Case cases[] = {
        {"a volume without volume textures",
         [](GfxDeviceGL& device, TextureID texture, const uint8_t* data) {
             gGraphicsCaps.has3DTextures = false;
             device.UploadTexture3D(texture, data, 4, 4, 4, kTexFormatRGBA32, 1, 0);
         },
         false},
        {"a cube map without cube maps",
         [](GfxDeviceGL& device, TextureID texture, const uint8_t* data) {
             gGraphicsCaps.hasCubeMaps = false;
             device.UploadTextureCube(texture, data, 64, 4, kTexFormatRGBA32, 1, 0);
         },
         false},
        {"cube faces shorter than their chain",
         [](GfxDeviceGL& device, TextureID texture, const uint8_t* data) {
             // Three levels need 64 + 16 + 4 = 84 bytes per face, but the stride gives 64, so each
             // face would run into the next.
             device.UploadTextureCube(texture, data, 64, 4, kTexFormatRGBA32, 3, 0);
         },
         true},
        {"a 2D upload of another dimension",
         [](GfxDeviceGL& device, TextureID texture, const uint8_t* data) {
             device.UploadTexture2D(texture, kTexDimCube, data, 4, 4, kTexFormatRGBA32, 1, 1, 0, 0);
         },
         true},
        {"a format without a table row",
         [](GfxDeviceGL& device, TextureID texture, const uint8_t* data) {
             device.UploadTexture2D(texture, kTexDim2D, data, 4, 4, kTexFormatARGBFloat, 1, 1, 0, 0);
         },
         true},
        {"no pixels",
         [](GfxDeviceGL& device, TextureID texture, const uint8_t* data) {
             device.UploadTexture2D(texture, kTexDim2D, nullptr, 4, 4, kTexFormatRGBA32, 1, 1, 0, 0);
         },
         false},
    };
    for (const Case& c : cases)
    {
        // Two cases switch a capability off. The copy is put back right after the upload, so the
        // following cases fail for their own reason.
        const GraphicsCaps caps = gGraphicsCaps;
        const TextureID texture = NewTexture();
        LogCapture log;
        c.upload(Device(), texture, data.data());
        gGraphicsCaps = caps;
        // A generated name counts as a texture only once it has been bound, so this also catches
        // an upload that binds the name before giving up.
        EXPECT_NE(GL().glIsTexture(static_cast<GLuint>(texture)), GL_TRUE) << c.name;
        EXPECT_EQ(c.logs, !log.IsEmpty()) << c.name << ": " << log.Dump();
    }
}

TEST_F(TexturesGLTest, AMipCountBeyondTheChainReadsOnlyTheChain)
{
    // Exactly the 4 x 4 chain (three levels) on the heap: a fourth level would be read past it.
    const std::vector<uint8_t> chain =
        PatternBytes(static_cast<size_t>(CalculateImageSizeWithMipChain(4, 4, kTexFormatRGBA32)), 11);
    const TextureID texture = NewTexture();
    Device().UploadTexture2D(texture, kTexDim2D, chain.data(), 4, 4, kTexFormatRGBA32, 12, 1, 0, 0);
    Device().BindTextureToUnit0(texture, kTexDim2D);
    EXPECT_EQ(1, LevelParameter(GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH));
    // The index of the last level that exists, not 12 - 1. OpenGL then asks for no further level
    // when it judges the texture complete.
    EXPECT_EQ(2, TexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL));
}
} // namespace
