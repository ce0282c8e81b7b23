#pragma once

// Magnitude spectrum of a block of samples: a window, our own radix-2 FFT, magnitudes scaled so a
// full-scale sine reads 1.0 at its bin.

#include "External/SoundSystem/SoundSystemTypes.h"

// One-sided: the FFT runs over 2 x bins samples (bins a power of two from 32 to 8192) and the bins
// cover 0 Hz up to the Nyquist frequency, bin k at k * 24000 / bins Hz at 48 kHz.
bool ComputeSpectrum(const float* samples, int bins, SoundFftWindow window, float* magnitudes);
