#include "Runtime/Utilities/HashFunctions.h"

#include <cstdint>

size_t ComputeHashBucketCount(size_t elementCount, size_t minimumBuckets)
{
    const size_t kLargest = (SIZE_MAX >> 1) + 1;
    size_t buckets = 32;
    // Past the largest power of two no table could be allocated anyway; stop there rather than wrap.
    while ((buckets < minimumBuckets || buckets / 2 <= elementCount) && buckets < kLargest)
        buckets *= 2;
    return buckets;
}
