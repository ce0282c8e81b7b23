/*
 * Weights the samples with the chosen window, transforms them in place in double precision, and
 * writes scaled magnitudes. The window weights summed on the way in set the scale on the way out,
 * so peaks stay comparable between windows. A refused request leaves the output untouched.
 */
#include "External/SoundSystem/FrequencyAnalysis.h"

#include <cmath>
#include <complex>
#include <vector>

bool ComputeSpectrum(const float* samples, int bins, SoundFftWindow window, float* magnitudes)
{
    // The bit test accepts powers of two, which the radix-2 passes depend on: 64 & 63 is 0, while
    // 96 & 95 is 64 and is refused.
    if (bins < 32 || bins > 8192 || (bins & (bins - 1)) != 0 || window < 0 || window >= kSoundDspFftWindowMax)
        return false;
    // The upper half of a real signal's transform mirrors the lower: only the lower is given.
    const int count = bins * 2;
    const double pi = 3.14159265358979323846;
    std::vector<std::complex<double>> data(static_cast<size_t>(count));
    double windowSum = 0.0;
    for (int i = 0; i < count; ++i)
    {
        double x = static_cast<double>(i) / (count - 1);
        double w = 1.0;
        switch (window)
        {
        case kSoundDspFftWindowTriangle: w = 1.0 - std::fabs(2.0 * x - 1.0); break;
        case kSoundDspFftWindowHamming: w = 0.54 - 0.46 * std::cos(2 * pi * x); break;
        case kSoundDspFftWindowHanning: w = 0.5 - 0.5 * std::cos(2 * pi * x); break;
        case kSoundDspFftWindowBlackman: w = 0.42 - 0.5 * std::cos(2 * pi * x) + 0.08 * std::cos(4 * pi * x); break;
        case kSoundDspFftWindowBlackmanHarris:
            w = 0.35875 - 0.48829 * std::cos(2 * pi * x) + 0.14128 * std::cos(4 * pi * x) - 0.01168 * std::cos(6 * pi * x);
            break;
        default: break;
        }
        windowSum += w;
        data[i] = samples[i] * w;
    }
    // Iterative radix-2: bit-reversed order, then butterflies of doubling span.
    for (int i = 1, j = 0; i < count; ++i)
    {
        // Adds one to j from its top bit down, so j stays the bit reversal of i: for 64 points, i
        // = 1, 2, 3 give j = 32, 16, 48.
        int bit = count >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swaps each pair once; without the test the second visit would undo it.
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (int span = 2; span <= count; span <<= 1)
    {
        std::complex<double> step = std::polar(1.0, -2 * pi / span);
        for (int start = 0; start < count; start += span)
        {
            std::complex<double> twiddle = 1.0;
            for (int k = 0; k < span / 2; ++k)
            {
                std::complex<double> even = data[start + k];
                std::complex<double> odd = data[start + k + span / 2] * twiddle;
                data[start + k] = even + odd;
                data[start + k + span / 2] = even - odd;
                twiddle *= step;
            }
        }
    }
    // A full-scale sine splits between its bin and the mirrored one, half the window sum in each:
    // unweighted over 64 samples that is 32, and 32 x 2 / 64 = 1.
    double scale = windowSum > 0.0 ? 2.0 / windowSum : 0.0;
    for (int i = 0; i < bins; ++i)
        magnitudes[i] = static_cast<float>(std::abs(data[i]) * scale);
    return true;
}
