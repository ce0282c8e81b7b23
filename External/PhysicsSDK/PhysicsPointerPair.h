#pragma once

// Inside the physics layer only: an ordered pair of object addresses as a hash-map key.

#include <cstddef>
#include <functional>

struct PhysicsPointerPair
{
    const void* first;
    const void* second;
    bool operator==(const PhysicsPointerPair& other) const { return first == other.first && second == other.second; }
};

struct PhysicsPointerPairHash
{
    size_t operator()(const PhysicsPointerPair& pair) const
    {
        const size_t a = std::hash<const void*>()(pair.first);
        const size_t b = std::hash<const void*>()(pair.second);
        return a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
    }
};
