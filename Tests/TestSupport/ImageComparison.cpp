/*
 * Scans both pictures once, counting the pixels beyond the tolerance and keeping the position and
 * colours of the first. Matching pictures, or a call without a folder, end there; otherwise the
 * actual, expected and marked pictures are written as PNG files. The count and the marked picture
 * use the same per-pixel test, so the red pixels are exactly the counted ones.
 */
#include "Tests/TestSupport/ImageComparison.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageConversion.h"

namespace
{
const int kChannels = 4;

// The tolerance is inclusive. The bytes are promoted to int before subtracting, so 10 against 12
// gives -2, not a wrapped value: it passes with tolerance 2 and differs with 1.
bool PixelDiffers(const uint8_t* actual, const uint8_t* expected, int tolerance)
{
    for (int channel = 0; channel < kChannels; ++channel)
    {
        if (std::abs(actual[channel] - expected[channel]) > tolerance)
            return true;
    }
    return false;
}

bool WritePicture(const uint8_t* rgba, int width, int height, const std::string& path)
{
    const ImageReference picture(width, height, width * kChannels, kTexFormatRGBA32, const_cast<uint8_t*>(rgba));
    return ConvertImageToPNGFile(picture, path);
}

std::vector<uint8_t> MarkDifferences(const uint8_t* actual, const uint8_t* expected, int width, int height,
                                     int tolerance)
{
    std::vector<uint8_t> marked(static_cast<size_t>(width) * height * kChannels);
    for (size_t pixel = 0; pixel < marked.size(); pixel += kChannels)
    {
        const bool differs = PixelDiffers(actual + pixel, expected + pixel, tolerance);
        // An expected 200 becomes 50. Darkened channels reach at most 255 / 4 = 63, so even a pure
        // red area of the expected picture cannot be mistaken for a mark.
        for (int channel = 0; channel < 3; ++channel)
            marked[pixel + channel] = differs ? (channel == 0 ? 255 : 0) : expected[pixel + channel] / 4;
        // Opaque whatever the source alpha, so marks on transparent pixels stay visible.
        marked[pixel + 3] = 255;
    }
    return marked;
}

std::string DescribeColor(const uint8_t* rgba)
{
    std::ostringstream text;
    // Without the casts the stream would print the bytes as characters.
    text << "(" << int(rgba[0]) << ", " << int(rgba[1]) << ", " << int(rgba[2]) << ", " << int(rgba[3]) << ")";
    return text.str();
}
} // namespace

std::string ImageComparison::Describe() const
{
    if (Matches())
        return "the pictures match";
    std::ostringstream text;
    text << mismatchCount << " pixel(s) differ; the first at (" << firstMismatchX << ", " << firstMismatchY
         << ") from the bottom left: actual " << DescribeColor(firstActual) << ", expected "
         << DescribeColor(firstExpected);
    if (!failureFolder.empty())
        text << "; pictures in " << failureFolder;
    return text.str();
}

ImageComparison CompareImages(const uint8_t* actualRGBA, const uint8_t* expectedRGBA, int width, int height,
                              int tolerancePerChannel, const std::string& failureFolder)
{
    ImageComparison result;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Widened before multiplying, so large pictures do not overflow int. With width 10,
            // pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92.
            const size_t offset = (static_cast<size_t>(y) * width + x) * kChannels;
            if (!PixelDiffers(actualRGBA + offset, expectedRGBA + offset, tolerancePerChannel))
                continue;
            // The old count is tested, so only the first mismatch fills these fields; later ones
            // just raise the count.
            if (result.mismatchCount++ == 0)
            {
                result.firstMismatchX = x;
                result.firstMismatchY = y;
                for (int channel = 0; channel < kChannels; ++channel)
                {
                    result.firstActual[channel] = actualRGBA[offset + channel];
                    result.firstExpected[channel] = expectedRGBA[offset + channel];
                }
            }
        }
    }
    if (result.Matches() || failureFolder.empty())
        return result;

    // A folder that cannot be created does not throw; the comparison result is still returned.
    std::error_code ignored;
    std::filesystem::create_directories(failureFolder, ignored);
    const std::vector<uint8_t> difference =
        MarkDifferences(actualRGBA, expectedRGBA, width, height, tolerancePerChannel);
    // Stops at the first failed write; the folder is named in the result only once all three files
    // are written.
    const bool written = WritePicture(actualRGBA, width, height, failureFolder + "/actual.png") &&
                         WritePicture(expectedRGBA, width, height, failureFolder + "/expected.png") &&
                         WritePicture(difference.data(), width, height, failureFolder + "/difference.png");
    if (written)
        result.failureFolder = failureFolder;
    return result;
}
