#include "Runtime/BaseClasses/ObjectAllocator.h"

#include <cstdlib>

namespace
{
class HeapObjectAllocator : public ObjectAllocator
{
public:
    constexpr HeapObjectAllocator() {}
    void* Allocate(size_t size) override { return std::malloc(size != 0 ? size : 1); }
    void Free(void* block) override { std::free(block); }
    bool UsesFallback() const override { return false; }
    bool Owns(const void*) const override { return true; }
};

// Constant-initialised, so it is usable by any static constructor and does no work before main.
HeapObjectAllocator s_DefaultAllocator;
} // namespace

ObjectAllocator& GetDefaultObjectAllocator()
{
    return s_DefaultAllocator;
}
