#pragma once

// The allocator every class factory receives and every object keeps to free itself. Objects are
// constructed in memory from Allocate and given back through Free once destroyed, so a loader
// can place objects in memory of its own.

#include <cstddef>

class ObjectAllocator
{
public:
    virtual ~ObjectAllocator() {}

    // Returns null when no memory is left. Blocks are aligned for any fundamental type.
    virtual void* Allocate(size_t size) = 0;
    virtual void Free(void* block) = 0;
    // Asked before each allocation of an object's containers: true sends that allocation to
    // the default allocator instead (LabelAllocator).
    virtual bool UsesFallback() const = 0;
    virtual bool Owns(const void* block) const = 0;
};

// The process-wide allocator on the general heap; a factory called without an allocator uses it.
// It never uses the fallback and owns every heap block.
ObjectAllocator& GetDefaultObjectAllocator();
