#pragma once

// Where scaling samples the source along one axis, as 16.16 fixed point: shared by the integer
// and the float scalers so both pick the same source pixels.

#include <algorithm>
#include <cstdint>

namespace prcore
{
// 16.16 start and step of one axis.
struct AxisSteps
{
    int32_t start;
    int32_t step;
};

inline AxisSteps NearestSteps(int source, int destination)
{
    const int32_t step = (source << 16) / destination;
    return AxisSteps{step / 2, step};
}

inline AxisSteps FilteredSteps(int source, int destination)
{
    if (destination < source)
    {
        // Sample the centre of the source pixels each output pixel covers.
        const int32_t step = (source << 16) / destination;
        return AxisSteps{step / 2 - 0x8000, step};
    }
    // Enlarging: the end pixels map onto the end pixels.
    return AxisSteps{0, ((source << 16) - 0x10000) / std::max(destination - 1, 1)};
}
} // namespace prcore
