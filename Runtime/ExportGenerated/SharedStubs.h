#pragma once

// The shared bodies of the internal calls that have no function in this player. Each one is
// registered under many managed names whatever their parameters: the runtime calls them with
// the managed arguments, which they ignore (the caller owns the argument registers and the
// stack), and reads the result register that its managed return type names.

#include <cstdint>

#include "Runtime/Export/BindingTypes.h"

// No result.
void DoNothing();
// An integer, pointer or reference 0: reads as 0, false or null.
intptr_t ReturnZero();
// 0.0 in the floating-point result register.
float ReturnZeroFloat();
// A 64-bit 0.
int64_t ReturnZeroInt64();
// false.
ScriptingBool ReturnFalse();
