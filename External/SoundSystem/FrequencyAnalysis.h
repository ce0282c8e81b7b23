#pragma once

// Magnitude spectrum of a block of samples: a window, our own radix-2 FFT, magnitudes scaled so a
// full-scale sine reads 1.0 at its bin.

#include "External/SoundSystem/SoundSystemTypes.h"

// count a power of two from 64 to 16384; writes count bins, bin k at k * 48000 / count Hz (the
// second half mirrors the first).
bool ComputeSpectrum(const float* samples, int count, SoundFftWindow window, float* magnitudes);
