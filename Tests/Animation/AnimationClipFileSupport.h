#pragma once

// A clip of every form the stored clip has, and the comparison of a loaded clip with its source:
// shared by the file tests on the engine libraries and by the player game that loads such clips.

#include <cstdint>

#include "Runtime/Animation/AnimationClip.h"

namespace cliptest
{
// Two rotation curves (one with separate in- and out-slopes, one looping), a position curve with a
// stepped segment, a scale curve, a float curve and a script curve on `script`, and two events,
// one referring to `script`. Sample rate 30, wrap mode Loop.
void FillClipOfEveryForm(AnimationClip& clip, int32_t script);

// The loaded clip holds what the source held: every key exactly, except rotation keys of a
// compressed clip, which come back within a hundredth of a second (never later), within the
// value codec's step and within one 6-bit slope step. References to sourceScript must read as
// loadedScript.
void ExpectClipMatchesSource(AnimationClip& source, AnimationClip& loaded, int32_t sourceScript, int32_t loadedScript);
} // namespace cliptest
