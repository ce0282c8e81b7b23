#pragma once

#include <cstddef>

// Walks over thousands of objects that lie scattered on the heap (every game object, every live
// object after a level load) ask for each one this many visits before they reach it, so that the
// walk does not wait for memory at every step. Only hints to the processor: they change nothing.
const size_t kFetchAheadDistance = 8;

// For a visit that only reads the object.
inline void FetchAheadToRead(const void* address)
{
    __builtin_prefetch(address, 0);
}

// For a visit that writes to it (marks, flags).
inline void FetchAheadToWrite(const void* address)
{
    __builtin_prefetch(address, 1);
}
