#pragma once

// The checks every audio binding makes on what a script hands over before it reaches the sound
// system: a value that is not a number would spread through the mix (NaN never becomes sound
// again), a sample buffer must be a length the sound system can be asked for, and an FFT window
// must be one it knows. A refusal logs an error naming the member and leaves everything as it was.

#include <cstdint>

#include "Runtime/Mono/MonoTypes.h"

// True for a finite value; otherwise logs "<member>: NaN is not a valid value" (or Infinity,
// -Infinity).
bool AcceptAudioValue(const char* member, float value);

// True with the element count for a non-null array of at most INT32_MAX elements; a null array is
// refused silently (nothing to fill), a larger one with an error.
bool AcceptSampleBuffer(MonoArray* samples, int& count);

// True for the windows from rectangular (0) to Blackman-Harris (5); otherwise logs an error.
bool AcceptFFTWindow(int32_t window);
