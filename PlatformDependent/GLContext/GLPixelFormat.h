#pragma once

// The anti-aliasing part of choosing a window's pixel format: of the formats the window system
// offers for the fixed attribute list (whose request leaves the sample count open), the one whose
// sample count is nearest to the target.

#include <vector>

// The index of the format whose sample count is nearest to `targetSamples` (absolute difference;
// only a strictly smaller difference replaces the best so far, so the first of equals stays);
// -1 when the list is empty.
int ChooseNearestSampleFormat(const std::vector<int>& offeredSamples, int targetSamples);
