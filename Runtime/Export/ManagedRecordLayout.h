#pragma once

// A value record the engine hands to scripts by its bytes (a joint spring, a view ID …): the
// managed struct's fields must sit where the engine's do, or the copy crosses garbled.

#include <cstddef>

#include "Runtime/Mono/MonoTypes.h"

struct ManagedRecordField
{
    const char* name;
    size_t offset;
};

// Checks the class `className` of `image` ("QuarnEngine" namespace) against the engine's record:
// each of `fields` (up to `fieldCount`, or the first with a null name) at its offset, and the
// whole struct `size` bytes. False, with an error naming the mismatch, when the class is missing
// or differs.
bool ManagedRecordLayoutMatches(MonoImage* image, const char* className, size_t size, const ManagedRecordField* fields,
                                size_t fieldCount);
