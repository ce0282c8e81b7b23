/*
 * Holds a grid of packed 32-bit samples and unpacks heights and materials from it. Loading
 * replaces the whole grid and measures its height range exactly; replacing a block writes in place
 * and can only widen that range. Both raise the generation count on success, which tells holders
 * of derived data to refresh it, and both check their input before changing anything.
 */
#include "External/PhysicsSDK/PhysicsHeightField.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Utilities/LogAssert.h"

bool PhysicsHeightFieldDesc::IsValid() const
{
    return rows >= 2 && columns >= 2 && rows <= kMaxSide && columns <= kMaxSide && samples != nullptr &&
           sampleStride >= 4 && format == kPhysicsHeightFieldS16TessellatedMaterials && std::isfinite(verticalExtent) &&
           std::isfinite(thickness) && std::isfinite(convexEdgeThreshold);
}

uint32_t PhysicsHeightField::GetSample(uint32_t row, uint32_t column) const
{
    // A sample outside the grid therefore also reads as height 0 and material 0.
    if (row >= m_Rows || column >= m_Columns)
        return 0;
    return m_Samples[static_cast<size_t>(row) * m_Columns + column];
}

uint16_t PhysicsHeightField::GetTriangleMaterial(uint32_t row, uint32_t column, int triangle) const
{
    const uint32_t sample = GetSample(row, column);
    // The mask drops the top bit of each byte, which is not part of the index: sample 0x05830010
    // gives 0x83 & 0x7F = 3 for triangle 0 and 5 for triangle 1.
    return static_cast<uint16_t>((triangle == 0 ? sample >> 16 : sample >> 24) & 0x7Fu);
}

bool PhysicsHeightField::LoadFromDesc(const PhysicsHeightFieldDesc& desc)
{
    if (!desc.IsValid())
    {
        ErrorString("Physics height field descriptor is not valid.");
        return false;
    }
    const size_t count = static_cast<size_t>(desc.rows) * desc.columns;
    // Filled aside and swapped in at the end, so the old grid stays whole until the new one is
    // complete. The bytes are copied with memcpy because the caller's stride need not keep samples
    // aligned.
    std::vector<uint32_t> samples(count);
    const unsigned char* bytes = static_cast<const unsigned char*>(desc.samples);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(&samples[i], bytes + i * desc.sampleStride, sizeof(uint32_t));
    m_Rows = desc.rows;
    m_Columns = desc.columns;
    m_Samples.swap(samples);
    RecomputeRange();
    ++m_Generation;
    return true;
}

bool PhysicsHeightField::ReplaceSamples(uint32_t firstRow, uint32_t firstColumn, uint32_t rowCount,
                                        uint32_t columnCount, uint32_t rowStride, const void* block)
{
    // Compared by subtraction, since firstRow + rowCount could wrap around; testing firstRow <=
    // m_Rows first keeps the subtraction from wrapping too. In a grid of 10 rows, a block from row
    // 8 may have 2 rows at most. The stride matters only when there is a second row to reach.
    const bool inside = block != nullptr && firstRow <= m_Rows && rowCount <= m_Rows - firstRow &&
                        firstColumn <= m_Columns && columnCount <= m_Columns - firstColumn &&
                        (rowCount <= 1 || rowStride >= columnCount * sizeof(uint32_t));
    if (!inside)
    {
        ErrorString("Physics height field samples to replace lie outside the field.");
        return false;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(block);
    for (uint32_t r = 0; r < rowCount; ++r)
        std::memcpy(&m_Samples[static_cast<size_t>(firstRow + r) * m_Columns + firstColumn],
                    bytes + static_cast<size_t>(r) * rowStride, columnCount * sizeof(uint32_t));
    ++m_Generation;
    // The range only ever widens here: a range wider than the heights costs nothing, and a brush
    // stroke must not walk the whole grid.
    for (uint32_t r = 0; r < rowCount; ++r)
    {
        for (uint32_t c = 0; c < columnCount; ++c)
        {
            const int16_t height = GetHeightValue(firstRow + r, firstColumn + c);
            // After lowering the only peak of 100 to 50 the maximum stays 100, so the range is a
            // bound on the heights until the next full load.
            m_MinHeight = std::min(m_MinHeight, height);
            m_MaxHeight = std::max(m_MaxHeight, height);
        }
    }
    return true;
}

void PhysicsHeightField::RecomputeRange()
{
    // The zeros stand only for an empty grid. Otherwise the range starts from the first sample, so
    // heights of 5 and 9 give 5 to 9, not 0 to 9.
    int16_t low = 0, high = 0;
    if (!m_Samples.empty())
        low = high = static_cast<int16_t>(m_Samples[0] & 0xFFFFu);
    for (uint32_t sample : m_Samples)
    {
        // The signed cast matters: low bits of 0xFFFF are a height of -1, not 65535.
        const int16_t height = static_cast<int16_t>(sample & 0xFFFFu);
        low = std::min(low, height);
        high = std::max(high, height);
    }
    m_MinHeight = low;
    m_MaxHeight = high;
}
