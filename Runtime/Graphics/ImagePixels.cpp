/*
 * Turns pixels of a raw texture level into colours and back, for one pixel, a rectangle or a
 * blended sample. The functions that take raw memory check format, memory size and coordinates
 * before any address is computed: single pixels are wrapped into the level, rectangles outside it
 * are refused. Byte formats are read and written in place, while DXT levels are only read, by
 * decoding whole 4x4 blocks into a small RGBA buffer. The alpha-scaled decode at the end stands
 * apart and rewrites 32-bit pixels by the channel layout it is given.
 */
#include "Runtime/Graphics/ImagePixels.h"

#include <algorithm>
#include <string>

#include "External/prcore/PixelFormat.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageDecompression.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
const char* const kUnsupportedReadFormat =
    "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or DXT";
const char* const kUnsupportedWriteFormat = "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24 or Alpha8";
const ColorRGBA32 kWhite32(255, 255, 255, 255);
const ColorRGBAf kWhite(1.0f, 1.0f, 1.0f, 1.0f);

// The formats whose pixels are read and written byte by byte here.
bool IsByteColorFormat(int format)
{
    // ReadBytePixel and WriteBytePixel treat whatever is not one of the first three as ARGB32, so
    // a format added here needs its own case in both.
    return format == kTexFormatAlpha8 || format == kTexFormatRGB24 || format == kTexFormatRGBA32 ||
           format == kTexFormatARGB32;
}

// Whether the memory can be the level: positive sides and at least the bytes its blocks or rows
// take. Logs why not.
bool HoldsLevel(const uint8_t* data, size_t dataBytes, int width, int height, int format)
{
    if (width <= 0 || height <= 0)
    {
        ErrorString(FormatString("Image of size %dx%d has no pixels", width, height));
        return false;
    }
    // Kept in 64 bits: a 32768 x 32768 ARGB32 level takes 2^32 bytes, which 32 bits would turn
    // into 0.
    int64_t needed;
    // DXT sides round up to whole blocks: 5x5 pixels take 2 x 2 blocks, so 32 bytes at 8 bytes a
    // block.
    if (IsDXTFormat(format))
        needed = ((int64_t(width) + 3) / 4) * ((int64_t(height) + 3) / 4) * GetCompressedBlockBytes(format);
    else
        needed = int64_t(width) * height * GetBytesPerPixelOfImageFormat(static_cast<TextureFormat>(format));
    if (data == nullptr || static_cast<uint64_t>(needed) > dataBytes)
    {
        ErrorString(FormatString("Image data is too short: a %dx%d image of format %d needs %lld bytes, %llu given",
                                 width, height, format, static_cast<long long>(needed),
                                 static_cast<unsigned long long>(data == nullptr ? 0 : dataBytes)));
        return false;
    }
    return true;
}

// The pixel (x, y), inside the level, of a DXT level.
ColorRGBA32 ReadDXTPixel(const uint8_t* data, int width, int format, int x, int y)
{
    // Blocks per row round the width up: a 6-pixel row holds two blocks, not one.
    const int64_t blocksAcross = (int64_t(width) + 3) / 4;
    // At (5, 6) in a 6-pixel-wide level this is 1 * 2 + 1 = block 3; inside it the texel is (1,
    // 2), at byte 2 * 16 + 1 * 4 = 36.
    const int64_t block = (y / 4) * blocksAcross + x / 4;
    uint8_t texels[16 * 4];
    DecodeCompressedBlock(format, data + block * GetCompressedBlockBytes(format), texels, 16);
    const uint8_t* texel = texels + (y % 4) * 16 + (x % 4) * 4;
    return ColorRGBA32(texel[0], texel[1], texel[2], texel[3]);
}

// A pixel of an Alpha8, RGB24, RGBA32 or ARGB32 level.
ColorRGBA32 ReadBytePixel(const uint8_t* pixel, int format)
{
    switch (format)
    {
    case kTexFormatAlpha8:
        return ColorRGBA32(255, 255, 255, pixel[0]);
    case kTexFormatRGB24:
        return ColorRGBA32(pixel[0], pixel[1], pixel[2], 255);
    case kTexFormatRGBA32:
        return ColorRGBA32(pixel[0], pixel[1], pixel[2], pixel[3]);
    default: // ARGB32
        return ColorRGBA32(pixel[1], pixel[2], pixel[3], pixel[0]);
    }
}

// Assumes packed rows: (2, 3) in a 10-pixel-wide RGB24 level lies at byte (3 * 10 + 2) * 3 = 96.
// Callers must have brought x and y inside the level first.
const uint8_t* BytePixelAt(const uint8_t* data, int width, int format, int x, int y)
{
    const int64_t bytesPerPixel = GetBytesPerPixelOfImageFormat(static_cast<TextureFormat>(format));
    return data + (int64_t(y) * width + x) * bytesPerPixel;
}

// Dividing by 255 makes 255 exactly 1, and ToByte turns each result back into the byte it came
// from.
ColorRGBAf ToFloat(const ColorRGBA32& color)
{
    return ColorRGBAf(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
}

// clamp(channel, 0, 1) * 255 rounded; NaN counts as 0.
uint8_t ToByte(float channel)
{
    // The negated test also catches NaN, whose conversion to an integer would be undefined.
    if (!(channel > 0.0f))
        return 0;
    if (channel > 1.0f)
        channel = 1.0f;
    // Adding a half before truncation rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1 gives
    // 255.5, so 255.
    return static_cast<uint8_t>(static_cast<int>(channel * 255.0f + 0.5f));
}

// Channels the format lacks are dropped. The byte order must mirror ReadBytePixel, or a pixel
// written and read again would change colour.
void WriteBytePixel(uint8_t* pixel, int format, const ColorRGBAf& color)
{
    switch (format)
    {
    case kTexFormatAlpha8:
        pixel[0] = ToByte(color.a);
        break;
    case kTexFormatRGB24:
        pixel[0] = ToByte(color.r);
        pixel[1] = ToByte(color.g);
        pixel[2] = ToByte(color.b);
        break;
    case kTexFormatRGBA32:
        pixel[0] = ToByte(color.r);
        pixel[1] = ToByte(color.g);
        pixel[2] = ToByte(color.b);
        pixel[3] = ToByte(color.a);
        break;
    default: // ARGB32
        pixel[0] = ToByte(color.a);
        pixel[1] = ToByte(color.r);
        pixel[2] = ToByte(color.g);
        pixel[3] = ToByte(color.b);
        break;
    }
}

// The whole part of a sample position, rounding towards minus infinity. Positions beyond any
// real texture (and NaN) are pinned first, so the integer and the neighbour after it stay in
// range; the wrap mode then folds them into the level.
int SampleFloor(float position)
{
    const float kLimit = 1073741824.0f; // 2^30
    if (!(position > -kLimit))
        position = -kLimit;
    if (position > kLimit)
        position = kLimit;
    // The cast truncates towards zero, so a negative position is first moved down by just under
    // one: -0.25 becomes about -1.25 and gives -1, where a plain cast would give 0.
    return position >= 0.0f ? static_cast<int>(position) : static_cast<int>(position - 0.99999994f);
}
} // namespace

int WrapCoordinate(int coordinate, int size, bool clamp)
{
    if (size <= 0)
        return 0;
    if (clamp)
        return coordinate < 0 ? 0 : (coordinate < size ? coordinate : size - 1);
    int64_t c = coordinate;
    // The % of a negative value is negative or zero in C++, so c is first raised by enough whole
    // sizes. With size 4, -5 becomes -5 + 2 * 4 = 3, and -4 becomes 4, which the modulo folds to
    // 0.
    if (c < 0)
        c += (1 - c / size) * int64_t(size);
    return static_cast<int>(c % size);
}

void SetImagePixel(ImageReference& image, int x, int y, int wrapMode, const ColorRGBAf& color)
{
    if (image.IsEmpty())
        return;
    const int format = image.GetFormat();
    if (!IsByteColorFormat(format))
    {
        ErrorString(kUnsupportedWriteFormat);
        return;
    }
    if (x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight())
    {
        const bool clamp = wrapMode == kImageWrapClamp;
        x = WrapCoordinate(x, image.GetWidth(), clamp);
        y = WrapCoordinate(y, image.GetHeight(), clamp);
    }
    // The row address comes from the view itself, so its rows need not be packed as those of the
    // raw levels are.
    WriteBytePixel(image.GetRowPtr(y) + int64_t(x) * GetBytesPerPixelOfImageFormat(image.GetFormat()), format, color);
}

ColorRGBA32 GetImagePixel(const uint8_t* data, size_t dataBytes, int width, int height, int format, int wrapMode,
                          int x, int y)
{
    if (!IsDXTFormat(format) && !IsByteColorFormat(format))
    {
        ErrorString(kUnsupportedReadFormat);
        return kWhite32;
    }
    if (!HoldsLevel(data, dataBytes, width, height, format))
        return kWhite32;
    if (x < 0 || y < 0 || x >= width || y >= height)
    {
        const bool clamp = wrapMode == kImageWrapClamp;
        x = WrapCoordinate(x, width, clamp);
        y = WrapCoordinate(y, height, clamp);
    }
    if (IsDXTFormat(format))
        return ReadDXTPixel(data, width, format, x, y);
    return ReadBytePixel(BytePixelAt(data, width, format, x, y), format);
}

bool GetImagePixels(const uint8_t* data, size_t dataBytes, int width, int height, int format, int x, int y,
                    int blockWidth, int blockHeight, ColorRGBAf* out)
{
    if (blockWidth < 1 || blockHeight < 1)
    {
        ErrorString("Width and height must be positive");
        return false;
    }
    // Each failing side replaces the message of the one before; the far edges are summed in 64
    // bits, so one beyond the int range is out of bounds like any other.
    std::string message;
    if (x < 0)
        message = FormatString("Texture rectangle is out of bounds (%d < 0)", x);
    if (y < 0)
        message = FormatString("Texture rectangle is out of bounds (%d < 0)", y);
    if (int64_t(x) + blockWidth > width)
        message = FormatString("Texture rectangle is out of bounds (%d + %d > %d)", x, blockWidth, width);
    if (int64_t(y) + blockHeight > height)
        message = FormatString("Texture rectangle is out of bounds (%d + %d > %d)", y, blockHeight, height);
    if (!message.empty())
    {
        ErrorString(message);
        return false;
    }
    if (!IsDXTFormat(format) && !IsByteColorFormat(format))
    {
        ErrorString(kUnsupportedReadFormat);
        return false;
    }
    // The rectangle was tested against the stated size only; this ties that size to the memory
    // given.
    if (!HoldsLevel(data, dataBytes, width, height, format))
        return false;

    if (IsDXTFormat(format))
    {
        // Only the blocks that cover the rectangle are decoded, one at a time.
        const int64_t blocksAcross = (int64_t(width) + 3) / 4;
        const int blockBytes = GetCompressedBlockBytes(format);
        uint8_t texels[16 * 4];
        // First and last block row touched, both included: y = 3 with 4 rows ends at row 6, so
        // block rows 0 and 1 are decoded.
        for (int by = y / 4; by <= (y + blockHeight - 1) / 4; ++by)
        {
            for (int bx = x / 4; bx <= (x + blockWidth - 1) / 4; ++bx)
            {
                DecodeCompressedBlock(format, data + (by * blocksAcross + bx) * blockBytes, texels, 16);
                // Cuts the block to the rectangle, which also skips the padding texels of a level
                // whose sides are no multiple of 4.
                const int top = std::min(y + blockHeight, by * 4 + 4);
                const int right = std::min(x + blockWidth, bx * 4 + 4);
                for (int py = std::max(y, by * 4); py < top; ++py)
                {
                    for (int px = std::max(x, bx * 4); px < right; ++px)
                    {
                        const uint8_t* texel = texels + (py - by * 4) * 16 + (px - bx * 4) * 4;
                        // Blocks do not arrive in row order, so each place in out is computed from
                        // the rectangle's corner: pixel (5, 4) of a 4-wide rectangle at (3, 3)
                        // goes to 1 * 4 + 2 = 6.
                        out[int64_t(py - y) * blockWidth + (px - x)] =
                            ToFloat(ColorRGBA32(texel[0], texel[1], texel[2], texel[3]));
                    }
                }
            }
        }
        return true;
    }

    for (int row = 0; row < blockHeight; ++row)
    {
        for (int column = 0; column < blockWidth; ++column)
            *out++ = ToFloat(ReadBytePixel(BytePixelAt(data, width, format, x + column, y + row), format));
    }
    return true;
}

bool SetImagePixels(uint8_t* data, size_t dataBytes, int width, int height, int format, int x, int y, int blockWidth,
                    int blockHeight, int count, const ColorRGBAf* colors)
{
    if (IsDXTFormat(format) || (format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatETC_RGB4))
    {
        ErrorString(kUnsupportedWriteFormat);
        return false;
    }
    if (blockWidth <= 0 || blockHeight <= 0)
    {
        ErrorString("Width and height must be positive");
        return false;
    }
    // A 65536 x 65536 block would give 0 in 32 bits and pass the count test with any array.
    const int64_t pixelCount = int64_t(blockWidth) * blockHeight;
    if (pixelCount > INT32_MAX || count < pixelCount || colors == nullptr)
    {
        ErrorString("Array size must be at least width*height");
        return false;
    }
    if (x < 0 || y < 0 || int64_t(x) + blockWidth > width || int64_t(y) + blockHeight > height)
    {
        ErrorString("Texture rectangle is out of bounds");
        return false;
    }
    if (!IsByteColorFormat(format))
    {
        ErrorString(kUnsupportedWriteFormat);
        return false;
    }
    // The last check before writing: a refused call leaves the level untouched.
    if (!HoldsLevel(data, dataBytes, width, height, format))
        return false;

    const int bytesPerPixel = GetBytesPerPixelOfImageFormat(static_cast<TextureFormat>(format));
    for (int row = 0; row < blockHeight; ++row)
    {
        uint8_t* pixel = data + (int64_t(y + row) * width + x) * bytesPerPixel;
        for (int column = 0; column < blockWidth; ++column, pixel += bytesPerPixel)
            WriteBytePixel(pixel, format, *colors++);
    }
    return true;
}

ColorRGBAf GetImagePixelBilinear(const uint8_t* data, size_t dataBytes, int width, int height, int format,
                                 int wrapMode, float u, float v)
{
    if (!IsDXTFormat(format) && !IsByteColorFormat(format))
    {
        ErrorString(kUnsupportedReadFormat);
        return kWhite;
    }
    if (!HoldsLevel(data, dataBytes, width, height, format))
        return kWhite;

    // Pixel n is sampled exactly at n / width, without a half-pixel offset: with width 4, u =
    // 0.375 gives 1.5, an even blend of pixels 1 and 2.
    const float fx = width * u;
    const float fy = height * v;
    const int ix = SampleFloor(fx);
    const int iy = SampleFloor(fy);
    // Positions that were pinned or NaN give no meaningful fraction: weight the first sample.
    float tx = fx - static_cast<float>(ix);
    float ty = fy - static_cast<float>(iy);
    // Negated so that NaN lands here too. Exactly 1 is kept and gives the sample after ix the
    // whole weight.
    if (!(tx >= 0.0f && tx <= 1.0f))
        tx = 0.0f;
    if (!(ty >= 0.0f && ty <= 1.0f))
        ty = 0.0f;

    ColorRGBAf samples[4];
    const bool inside = ix >= 0 && iy >= 0 && ix + 1 < width && iy + 1 < height;
    if (IsDXTFormat(format) && inside)
    {
        // Reading the four as one rectangle decodes each block once, where the path below decodes
        // one for every sample. The result can be ignored, since format, size and bounds are
        // already checked.
        GetImagePixels(data, dataBytes, width, height, format, ix, iy, 2, 2, samples);
    }
    else
    {
        const bool clamp = wrapMode == kImageWrapClamp;
        for (int i = 0; i < 4; ++i)
        {
            // Bit 0 of i steps along x and bit 1 along y, the same order GetImagePixels fills: 0
            // and 1 on row iy, 2 and 3 on the next.
            int sx = ix + (i & 1);
            int sy = iy + (i >> 1);
            if (IsDXTFormat(format))
            {
                samples[i] = ToFloat(GetImagePixel(data, dataBytes, width, height, format, wrapMode, sx, sy));
                continue;
            }
            // With width 4 and u = 1, ix is 4: repeat reads pixels 0 and 1, clamp reads pixel 3
            // twice.
            if (sx < 0 || sx >= width)
                sx = WrapCoordinate(sx, width, clamp);
            if (sy < 0 || sy >= height)
                sy = WrapCoordinate(sy, height, clamp);
            samples[i] = ToFloat(ReadBytePixel(BytePixelAt(data, width, format, sx, sy), format));
        }
    }
    return LerpColor(LerpColor(samples[0], samples[1], tx), LerpColor(samples[2], samples[3], tx), ty);
}

void DecodeAlphaScaledImage(int width, int height, uint8_t* pixels, int rowBytes, const prcore::PixelFormat& format)
{
    using prcore::PixelChannel;
    const PixelChannel channels[4] = {prcore::kChannelRed, prcore::kChannelGreen, prcore::kChannelBlue,
                                      prcore::kChannelAlpha};
    bool eightBitChannels = format.IsInteger() && format.IsRGB() && format.GetBits() == 32;
    for (PixelChannel channel : channels)
        eightBitChannels = eightBitChannels && format.GetChannelSize(channel) == 8;
    if (!eightBitChannels)
    {
        ErrorString("Cannot decode alpha-scaled pixels: they need four 8-bit channels in 32 bits");
        return;
    }
    if (width <= 0 || height <= 0 || pixels == nullptr)
        return;
    // Bytes beyond width * 4 in a row are padding and stay untouched.
    if (rowBytes < int64_t(width) * 4)
    {
        ErrorString("Cannot decode alpha-scaled pixels whose rows overlap");
        return;
    }
    int shifts[4];
    // Position of the channel's lowest bit: top bit 23 with size 8 gives 23 - 8 + 1 = 16.
    for (int i = 0; i < 4; ++i)
        shifts[i] = format.GetChannelTopBit(channels[i]) - format.GetChannelSize(channels[i]) + 1;
    for (int y = 0; y < height; ++y)
    {
        uint8_t* pixel = pixels + int64_t(y) * rowBytes;
        for (int x = 0; x < width; ++x, pixel += 4)
        {
            // Built byte by byte, so the shifts mean the same on any byte order and the pixels
            // need no alignment.
            const uint32_t value = uint32_t(pixel[0]) | (uint32_t(pixel[1]) << 8) | (uint32_t(pixel[2]) << 16) |
                                   (uint32_t(pixel[3]) << 24);
            const uint32_t alpha = (value >> shifts[3]) & 0xff;
            // Alpha becomes 255 because the multiplier is used up. A second pass over the same
            // pixels would brighten them fourfold, so decode an image only once.
            uint32_t result = 0xffu << shifts[3];
            for (int i = 0; i < 3; ++i)
            {
                // The largest product, 255 * 255 * 4 = 260100, fits easily. With alpha 128,
                // channel 100 gives 51200 / 255 = 200, while 200 gives 401 and is held at 255;
                // uncapped it would spill into other bits of the word.
                const uint32_t scaled = ((value >> shifts[i]) & 0xff) * alpha * 4 / 255;
                result |= (scaled > 255 ? 255 : scaled) << shifts[i];
            }
            pixel[0] = static_cast<uint8_t>(result);
            pixel[1] = static_cast<uint8_t>(result >> 8);
            pixel[2] = static_cast<uint8_t>(result >> 16);
            pixel[3] = static_cast<uint8_t>(result >> 24);
        }
    }
}
