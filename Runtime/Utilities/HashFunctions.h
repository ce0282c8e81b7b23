#pragma once

#include <cstddef>

// Bucket count of the engine's open-addressing hash tables (load factor at most one half):
// the smallest 32 * 2^k that is at least minimumBuckets and whose half exceeds elementCount.
size_t ComputeHashBucketCount(size_t elementCount, size_t minimumBuckets);
