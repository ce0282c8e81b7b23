#pragma once

// The input of FuzzClothMesh: a cloth mesh and its settings, or (mode 1) raw bytes handed to the
// cooked-mesh reader. Shared by the target and by the test that writes its seeds.
//
// Layout, little-endian: mode (1 byte), flags (4), stretching, bending, thickness, tear factor,
// pressure (4-byte floats), point count (2), triangle count (2), points (3 floats each),
// triangles (3 × 2-byte indices each). Mode 1: everything after the mode byte is a cooked stream.

#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/Math/Vector3.h"

struct FuzzClothMeshInput
{
    uint8_t mode = 0;
    uint32_t flags = 0;
    float stretching = 1.0f, bending = 1.0f, thickness = 0.01f, tearFactor = 1.5f, pressure = 1.0f;
    std::vector<Vector3f> points;
    std::vector<uint32_t> triangles;
    std::vector<uint8_t> cooked; // mode 1

    std::vector<uint8_t> Encode() const
    {
        std::vector<uint8_t> out(1, mode);
        const auto put = [&out](const void* data, size_t size) {
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            out.insert(out.end(), bytes, bytes + size);
        };
        if (mode == 1)
        {
            put(cooked.data(), cooked.size());
            return out;
        }
        put(&flags, 4);
        for (float value : {stretching, bending, thickness, tearFactor, pressure})
            put(&value, 4);
        const uint16_t pointCount = uint16_t(points.size()), triangleCount = uint16_t(triangles.size() / 3);
        put(&pointCount, 2);
        put(&triangleCount, 2);
        put(points.data(), points.size() * sizeof(Vector3f));
        for (uint32_t index : triangles)
        {
            const uint16_t narrow = uint16_t(index);
            put(&narrow, 2);
        }
        return out;
    }

    // False when the bytes end before the counts they announce.
    bool Decode(const uint8_t* data, size_t size)
    {
        size_t at = 0;
        const auto get = [&](void* destination, size_t count) {
            if (size - at < count)
                return false;
            // An empty mesh's arrays have no storage, and memcpy may not be handed a null pointer.
            if (count == 0)
                return true;
            std::memcpy(destination, data + at, count);
            at += count;
            return true;
        };
        if (!get(&mode, 1))
            return false;
        mode &= 1;
        if (mode == 1)
        {
            cooked.assign(data + at, data + size);
            return true;
        }
        float values[5];
        uint16_t pointCount = 0, triangleCount = 0;
        if (!get(&flags, 4) || !get(values, sizeof(values)) || !get(&pointCount, 2) || !get(&triangleCount, 2))
            return false;
        stretching = values[0];
        bending = values[1];
        thickness = values[2];
        tearFactor = values[3];
        pressure = values[4];
        points.resize(pointCount);
        if (!get(points.data(), size_t(pointCount) * sizeof(Vector3f)))
            return false;
        triangles.resize(size_t(triangleCount) * 3);
        for (uint32_t& index : triangles)
        {
            uint16_t narrow = 0;
            if (!get(&narrow, 2))
                return false;
            index = narrow;
        }
        return true;
    }
};
