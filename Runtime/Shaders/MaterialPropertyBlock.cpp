/*
 * Packs per-draw property overrides into a fixed byte buffer and replays them into a run-time
 * sheet. The typed adders all go through AddRecord, which appends a header and the raw floats;
 * ApplyTo walks the same layout from the start, so both sides take their sizes from ValueCount.
 */
#include "Runtime/Shaders/MaterialPropertyBlock.h"

#include <cstring>

#include "External/korvex/Library/PropertySheet.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

namespace
{
const size_t kHeaderSize = 2 * sizeof(int32_t);

// Zero marks an unknown type; AddRecord refuses on it and ApplyTo stops on it. No count may exceed
// 16, the size of the local array in ApplyTo.
size_t ValueCount(int32_t type)
{
    switch (type)
    {
    case MaterialPropertyBlock::kFloat: return 1;
    case MaterialPropertyBlock::kVector: return 4;
    case MaterialPropertyBlock::kMatrix: return 16;
    default: return 0;
    }
}
} // namespace

size_t MaterialPropertyBlock::RecordSize(RecordType type)
{
    const size_t count = ValueCount(type);
    return count == 0 ? 0 : kHeaderSize + count * sizeof(float);
}

bool MaterialPropertyBlock::AddRecord(FastPropertyName name, RecordType type, const float* values)
{
    const size_t size = RecordSize(type);
    // Filling the buffer exactly is allowed: two matrices and two vectors take 144 + 48 = 192
    // bytes. A third matrix after the first two would need 216 and is refused.
    if (size == 0 || values == nullptr || m_Used + size > kCapacity)
        return false;
    const int32_t header[2] = {name.index, static_cast<int32_t>(type)};
    std::memcpy(m_Buffer + m_Used, header, kHeaderSize);
    std::memcpy(m_Buffer + m_Used + kHeaderSize, values, size - kHeaderSize);
    m_Used += size;
    return true;
}

bool MaterialPropertyBlock::AddFloat(FastPropertyName name, float value)
{
    return AddRecord(name, kFloat, &value);
}

bool MaterialPropertyBlock::AddVector(FastPropertyName name, const Vector4f& value)
{
    const float values[4] = {value.x, value.y, value.z, value.w};
    return AddRecord(name, kVector, values);
}

bool MaterialPropertyBlock::AddMatrix(FastPropertyName name, const Matrix4x4f& value)
{
    return AddRecord(name, kMatrix, value.GetPtr());
}

void MaterialPropertyBlock::ApplyTo(PropertySheet& sheet) const
{
    size_t position = 0;
    while (position + kHeaderSize <= m_Used)
    {
        int32_t header[2];
        std::memcpy(header, m_Buffer + position, kHeaderSize);
        const size_t count = ValueCount(header[1]);
        // Without a known size the next record cannot be located, so the walk ends here; records
        // already applied stay applied.
        if (count == 0 || position + kHeaderSize + count * sizeof(float) > m_Used)
            return;
        float values[16];
        std::memcpy(values, m_Buffer + position + kHeaderSize, count * sizeof(float));
        FastPropertyName name;
        name.index = header[0];
        if (header[1] == kFloat)
            sheet.SetFloat(name, values[0]);
        else if (header[1] == kVector)
            sheet.SetVector(name, Vector4f(values[0], values[1], values[2], values[3]));
        else
        {
            Matrix4x4f matrix;
            std::memcpy(matrix.GetPtr(), values, sizeof(values));
            sheet.SetMatrix(name, matrix);
        }
        position += kHeaderSize + count * sizeof(float);
    }
}
