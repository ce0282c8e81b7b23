#pragma once

// Compares a rendered picture with the one a test expects, pixel by pixel with a tolerance per
// channel, and leaves PNG files to look at when they differ. Both pictures are RGBA32, rows
// packed (width * 4 bytes), row 0 at the bottom: the layout GfxDevice::CaptureScreenshot reads
// back. Coordinates in the results count the same way (y = 0 is the bottom row).

#include <cstdint>
#include <string>

struct ImageComparison
{
    // Pixels with at least one channel (alpha included) further than the tolerance from the
    // expected value.
    int mismatchCount = 0;
    // The first such pixel in row order from the bottom row; -1 when none.
    int firstMismatchX = -1;
    int firstMismatchY = -1;
    uint8_t firstActual[4] = {0, 0, 0, 0};
    uint8_t firstExpected[4] = {0, 0, 0, 0};
    // Where the PNG files went; empty when none were written.
    std::string failureFolder;

    bool Matches() const { return mismatchCount == 0; }
    // One line for a test's failure message: the count, the first mismatch with both colours,
    // and the folder of the files.
    std::string Describe() const;
};

// With a non-empty `failureFolder` and at least one mismatch, the folder is created (with its
// parents) and gets "actual.png", "expected.png" and "difference.png", each top row first as a
// viewer shows the screen. The difference marks every mismatching pixel in pure red over the
// expected picture darkened to a quarter, so the places stand out.
ImageComparison CompareImages(const uint8_t* actualRGBA, const uint8_t* expectedRGBA, int width, int height,
                              int tolerancePerChannel, const std::string& failureFolder = std::string());
