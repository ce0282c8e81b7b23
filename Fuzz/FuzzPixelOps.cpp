// Pixel operations on a level of random format, size and bytes, as files, downloads and scripts
// hand them over: block decoding, rectangle, pixel and bilinear reads, rectangle writes, blits in
// all three modes and flips. Every buffer is one heap block of exactly its bytes, so the
// sanitizers see any access outside it. Promises checked: readers never write the level, a
// refused write leaves it as it was, and flipping twice restores it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Fuzz/FuzzPixelOpsInput.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageDecompression.h"
#include "Runtime/Graphics/ImagePixels.h"

using namespace fuzzpixelops;

namespace
{
// Past this an output buffer is not worth a fuzz iteration.
const int64_t kMaxOutputBytes = int64_t(1) << 20;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// A heap block of exactly `bytes` bytes (one when there are none, so the pointer is valid).
std::unique_ptr<uint8_t[]> ExactCopy(const std::vector<uint8_t>& bytes)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

bool Unchanged(const uint8_t* data, const std::vector<uint8_t>& before)
{
    return before.empty() || std::memcmp(data, before.data(), before.size()) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input;
    if (!ParseInput(data, size, input))
        return 0;
    const std::unique_ptr<uint8_t[]> level = ExactCopy(input.level);
    const size_t levelBytes = input.level.size();

    // Block decoding into a destination of the given size.
    const int64_t decodedBytes = int64_t(input.destinationWidth) * input.destinationHeight * 4;
    if (input.destinationWidth >= 0 && input.destinationHeight >= 0 && decodedBytes <= kMaxOutputBytes)
    {
        std::unique_ptr<uint8_t[]> decoded(new uint8_t[decodedBytes == 0 ? 1 : decodedBytes]);
        DecompressNativeTextureFormat(input.format, input.width, input.height, level.get(), levelBytes,
                                      input.destinationWidth, input.destinationHeight, decoded.get());
    }

    // Reads.
    GetImagePixel(level.get(), levelBytes, input.width, input.height, input.format, input.wrapMode, input.x, input.y);
    GetImagePixelBilinear(level.get(), levelBytes, input.width, input.height, input.format, input.wrapMode, input.u,
                          input.v);
    const int64_t rectanglePixels = int64_t(input.rectangleWidth) * input.rectangleHeight;
    if (rectanglePixels * int64_t(sizeof(ColorRGBAf)) <= kMaxOutputBytes)
    {
        std::vector<ColorRGBAf> colors(rectanglePixels > 0 ? static_cast<size_t>(rectanglePixels) : 1);
        GetImagePixels(level.get(), levelBytes, input.width, input.height, input.format, input.x, input.y,
                       input.rectangleWidth, input.rectangleHeight, colors.data());
        Check(Unchanged(level.get(), input.level));

        // A write of the colours just read; a refused one changes nothing.
        const bool written = SetImagePixels(level.get(), levelBytes, input.width, input.height, input.format, input.x,
                                            input.y, input.rectangleWidth, input.rectangleHeight,
                                            static_cast<int>(colors.size()), colors.data());
        if (!written)
            Check(Unchanged(level.get(), input.level));
        else if (levelBytes != 0)
            std::memcpy(level.get(), input.level.data(), levelBytes);
    }
    Check(Unchanged(level.get(), input.level));

    // Blits and flips of the level as an image: its view holds pixels only when the level has the
    // bytes of its rows (a view promises that its memory holds them). The enumeration holds the
    // codes 0..63 only; the free functions above took the raw code.
    const TextureFormat format = static_cast<TextureFormat>(input.format & 63);
    const int64_t rowBytes = int64_t(input.width) * GetBytesPerPixelOfImageFormat(format);
    if (rowBytes > 0 && input.height > 0 && rowBytes * input.height <= int64_t(levelBytes))
    {
        ImageReference source(input.width, input.height, static_cast<int>(rowBytes), format, level.get());
        const TextureFormat destinationFormat = static_cast<TextureFormat>(input.destinationFormat & 63);
        const int64_t destinationBytes =
            int64_t(input.destinationWidth) * input.destinationHeight * GetBytesPerPixelOfImageFormat(destinationFormat);
        if (destinationBytes <= kMaxOutputBytes)
        {
            for (int mode = kImageBlitCopy; mode <= kImageBlitFiltered; ++mode)
            {
                Image destination(input.destinationWidth, input.destinationHeight, destinationFormat);
                destination.BlitImage(source, mode);
                Check(Unchanged(level.get(), input.level));
            }
        }
        source.FlipImageY();
        source.FlipImageY();
        Check(Unchanged(level.get(), input.level));
    }
    return 0;
}
