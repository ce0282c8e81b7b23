#pragma once

// The frame most rendering suites draw into, and the opaque colours they clear and draw with
// (RGBA, each channel 0 to 1).

namespace rendertest
{
const int kFrameWidth = 64;
const int kFrameHeight = 64;

const float kBlack[4] = {0, 0, 0, 1};
const float kWhite[4] = {1, 1, 1, 1};
const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};
const float kBlue[4] = {0, 0, 1, 1};
} // namespace rendertest
