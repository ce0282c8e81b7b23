/*
 * Finds the offered sample count nearest a target by a linear search.
 */
#include "PlatformDependent/GLContext/GLPixelFormat.h"

#include <cstdlib>

int ChooseNearestSampleFormat(const std::vector<int>& offeredSamples, int targetSamples)
{
    int chosen = -1;
    int bestDistance = 65535;
    for (size_t i = 0; i < offeredSamples.size(); ++i)
    {
        // Offers {0, 2, 4} with target 3 give distances 3, 1, 1, so index 1 stays.
        const int distance = std::abs(offeredSamples[i] - targetSamples);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            chosen = static_cast<int>(i);
        }
    }
    return chosen;
}
