#pragma once

// Large blocks of memory mapped on their own and asked to be backed by huge pages: one page fault
// per 2 MB touched instead of one per 4 KB, where the system grants them. For tables of a
// megabyte or more that are filled at once (the instance-ID map's, during a level load): on a
// virtual machine a first touch of each small page can cost more than filling it.
//
// A block spans whole huge pages, so a block of 1 MB takes 2 MB of address space (and of memory,
// once touched, where huge pages are granted). Thread-safe.

#include <cstddef>

// The size of the system's huge pages on x86-64.
const size_t kHugePageBytes = 2u * 1024u * 1024u;

// Zero-filled memory of at least `bytes`, aligned to the huge page; null when the system gave none.
void* AllocateHugePageBlock(size_t bytes);
// `block` and `bytes` as given to and by AllocateHugePageBlock.
void FreeHugePageBlock(void* block, size_t bytes);
