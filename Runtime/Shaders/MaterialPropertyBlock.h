#pragma once

// Values that one draw overrides on a material: a fixed 192-byte buffer of records, each a
// property ID (int32), a type (int32: 0 float, 1 vector, 2 matrix) and its value (1, 4 or 16
// floats), so a record takes 12, 24 or 72 bytes. Applying the block writes the values into the
// material's run-time sheet in record order; they stay there after the draw.
//
// Main thread only.

#include <cstddef>
#include <cstdint>

#include "External/korvex/Library/FastPropertyName.h"

class PropertySheet;
struct Matrix4x4f;
struct Vector4f;

class MaterialPropertyBlock
{
public:
    enum RecordType : int32_t
    {
        kFloat = 0,
        kVector = 1,
        kMatrix = 2,
    };
    static const size_t kCapacity = 192;

    // Each refuses (false, nothing written) a record that would pass the capacity.
    bool AddFloat(FastPropertyName name, float value);
    bool AddVector(FastPropertyName name, const Vector4f& value);
    bool AddMatrix(FastPropertyName name, const Matrix4x4f& value);
    bool AddRecord(FastPropertyName name, RecordType type, const float* values);
    void Clear() { m_Used = 0; }

    size_t GetUsedBytes() const { return m_Used; }
    // Walks the records in order; a record of an unknown type ends the walk.
    void ApplyTo(PropertySheet& sheet) const;

    static size_t RecordSize(RecordType type);

private:
    // Records are copied in and out with memcpy: the buffer has no alignment of its own.
    uint8_t m_Buffer[kCapacity] = {};
    size_t m_Used = 0;
};
