/*
 * Checks CompareImages on small RGBA buffers whose row 0 is the bottom one. Each test copies a
 * gradient, changes two pixels and compares the copy with the original under a tolerance.
 * Differences within it must match and leave no folder behind; larger ones must be counted,
 * located and written out as three pictures, which are read back with their top row first.
 */
#include "Tests/TestSupport/ImageComparison.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "Tests/TestSupport/PNGReader.h"
#include "Tests/TestSupport/TemporaryFolder.h"

namespace
{
// Width and height differ, so mixing them up would show.
const int kWidth = 4;
const int kHeight = 3;

std::vector<uint8_t> Gradient()
{
    // 48 bytes in steps of 5 end at 47 * 5 = 235, so no value wraps and all are distinct.
    std::vector<uint8_t> pixels(kWidth * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 5);
    return pixels;
}

// Row 0 at the bottom, as in the compared buffers.
template <typename Pixels>
auto PixelAt(Pixels& pixels, int x, int y) -> decltype(&pixels[0])
{
    // The result points to const bytes for a const vector and to writable ones otherwise. Pixel
    // (2, 1) starts at byte (1 * 4 + 2) * 4 = 24.
    return &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
}

class ImageComparisonTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_FALSE(m_Root.empty()); }
    void TearDown() override { testfolder::RemoveFolder(m_Root); }

    std::string m_Root = testfolder::MakeTemporaryFolder("image-comparison");
};

TEST_F(ImageComparisonTest, DifferencesWithinTheToleranceMatchAndWriteNothing)
{
    const std::vector<uint8_t> expected = Gradient();
    std::vector<uint8_t> actual = expected;
    // Both changes are exactly 3, one up and one down, so they sit on the limit: tolerance 3
    // accepts them and tolerance 2 below does not.
    PixelAt(actual, 1, 1)[2] += 3;
    PixelAt(actual, 3, 2)[3] -= 3;
    const std::string folder = m_Root + "/near";

    const ImageComparison result = CompareImages(actual.data(), expected.data(), kWidth, kHeight, 3, folder);
    EXPECT_TRUE(result.Matches()) << result.Describe();
    // -1 stands for no mismatch.
    EXPECT_EQ(-1, result.firstMismatchX);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(CompareImages(actual.data(), expected.data(), kWidth, kHeight, 2).Matches());
}

TEST_F(ImageComparisonTest, MismatchesAreCountedFromTheBottomRowAndLeftAsPictures)
{
    const std::vector<uint8_t> expected = Gradient();
    std::vector<uint8_t> actual = expected;
    // Alpha counts as much as colour.
    PixelAt(actual, 2, 1)[3] ^= 0x80;
    // Flipping the top bit changes a byte by exactly 128, far over the tolerance of 8.
    PixelAt(actual, 0, 2)[0] ^= 0x80;
    // Neither folder level exists yet, so the comparison has to create both.
    const std::string folder = m_Root + "/nested/far";

    const ImageComparison result = CompareImages(actual.data(), expected.data(), kWidth, kHeight, 8, folder);
    EXPECT_EQ(2, result.mismatchCount);
    // Row 1 is searched before row 2, so (2, 1) comes first although (0, 2) lies higher in the
    // picture.
    EXPECT_EQ(2, result.firstMismatchX);
    EXPECT_EQ(1, result.firstMismatchY);
    EXPECT_EQ(PixelAt(actual, 2, 1)[3], result.firstActual[3]);
    EXPECT_EQ(PixelAt(expected, 2, 1)[3], result.firstExpected[3]);
    EXPECT_EQ(folder, result.failureFolder);
    EXPECT_NE(std::string::npos, result.Describe().find("(2, 1)")) << result.Describe();

    // Each picture top row first; the difference marks exactly the two pixels in red.
    DecodedPNG decodedActual;
    DecodedPNG decodedExpected;
    DecodedPNG difference;
    std::string error;
    ASSERT_TRUE(ReadPNGFile(folder + "/actual.png", decodedActual, error)) << error;
    ASSERT_TRUE(ReadPNGFile(folder + "/expected.png", decodedExpected, error)) << error;
    ASSERT_TRUE(ReadPNGFile(folder + "/difference.png", difference, error)) << error;
    // Buffer row 2 is the top row of the picture, and buffer row 0 its last.
    EXPECT_EQ(0, std::memcmp(PixelAt(actual, 0, 2), decodedActual.PixelFromTop(0, 0), 4));
    EXPECT_EQ(0, std::memcmp(PixelAt(expected, 0, 0),
                             decodedExpected.PixelFromTop(0, kHeight - 1), 4));
    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            const bool marked = (x == 2 && y == 1) || (x == 0 && y == 2);
            // Turns the buffer row into a row from the top: y = 2 becomes 0.
            const uint8_t* pixel = difference.PixelFromTop(x, kHeight - 1 - y);
            const bool red = pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0;
            EXPECT_EQ(marked, red) << x << ", " << y;
        }
    }
}
} // namespace
