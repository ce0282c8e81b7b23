#pragma once

// Where the player loop draws the development build's mark over every frame (games the project's
// writer makes are development builds), in pixels from the screen's top left: tests that compare
// a whole screen of a rendered game leave it out, or paint it (Tools/DefaultResources'
// ComputeBuiltinPicturePixel gives its pixels).

#include "Tools/DefaultResources/BuiltinPictures.h"

namespace testsupport
{
struct DevelopmentMarkArea
{
    int x, y, width, height;
    bool Contains(int column, int row) const
    {
        return column >= x && column < x + width && row >= y && row < y + height;
    }
};

inline DevelopmentMarkArea GetDevelopmentMarkArea(int screenWidth, int screenHeight)
{
    return {screenWidth - kBuildMarkWidth - 1, screenHeight - kBuildMarkHeight - 3, kBuildMarkWidth, kBuildMarkHeight};
}
} // namespace testsupport
