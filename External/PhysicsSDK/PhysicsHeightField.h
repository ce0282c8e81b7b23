#pragma once

// A height field: a grid of rows × columns 32-bit samples that height-field shapes
// (PhysicsShape.h) stand on. Each sample holds, from bit 0: the height (signed 16 bits), the
// material index of the cell's first triangle (7 bits), the tessellation flag (1 bit), the
// material index of its second triangle (7 bits) and a clear bit. Row r of the grid runs along the
// shape's local X and column c along its local Z; each cell is split along its diagonal from
// (r, c) to (r + 1, c + 1) whatever the tessellation flag says (the engine always sets it, and
// its heightmap interpolates along that diagonal). The first triangle of a cell is the one on the
// side of (r + 1, c), the second the one on the side of (r, c + 1).
//
// Made and released by the SDK (PhysicsSDK::CreateHeightField / ReleaseHeightField); a field must
// outlive the shapes that use it.

#include <cstdint>
#include <vector>

enum PhysicsHeightFieldFormat : int32_t
{
    kPhysicsHeightFieldS16TessellatedMaterials = 1,
};

struct PhysicsHeightFieldDesc
{
    uint32_t rows = 0;
    uint32_t columns = 0;
    PhysicsHeightFieldFormat format = kPhysicsHeightFieldS16TessellatedMaterials;
    // Bytes from one sample to the next; samples of a row follow each other, rows follow rows.
    uint32_t sampleStride = 4;
    // rows × columns samples, the caller's; read during the call only.
    const void* samples = nullptr;
    // Kept for the engine to read back; the simulation over Bullet does not act on them.
    float verticalExtent = 0.0f;
    float thickness = 0.0f;
    float convexEdgeThreshold = 0.0f;
    uint32_t flags = 0;

    static const uint32_t kMaxSide = 8193;

    // Refuses fewer than 2 or more than kMaxSide rows or columns, a missing sample block, a stride
    // below 4 bytes, an unknown format and values that are not finite.
    bool IsValid() const;
};

class PhysicsHeightField
{
public:
    uint32_t GetRows() const { return m_Rows; }
    uint32_t GetColumns() const { return m_Columns; }
    // The sample as stored; 0 outside the grid.
    uint32_t GetSample(uint32_t row, uint32_t column) const;
    int16_t GetHeightValue(uint32_t row, uint32_t column) const { return static_cast<int16_t>(GetSample(row, column) & 0xFFFFu); }
    // Material index of triangle 0 (first) or 1 (second) of cell (row, column).
    uint16_t GetTriangleMaterial(uint32_t row, uint32_t column, int triangle) const;
    // The lowest and highest height values.
    int16_t GetMinHeightValue() const { return m_MinHeight; }
    int16_t GetMaxHeightValue() const { return m_MaxHeight; }

    // Counts the changes of the samples, so that what is derived from them knows when it is stale.
    uint32_t GetGeneration() const { return m_Generation; }

    // Replaces every sample (the grid may change size: the shapes over the field must then be made
    // again). False, with an error, for a descriptor that is not valid; the field is left as it was.
    bool LoadFromDesc(const PhysicsHeightFieldDesc& desc);
    // Replaces rowCount × columnCount samples from (firstRow, firstColumn); `block` holds rowCount
    // rows of columnCount 32-bit samples, `rowStride` bytes apart. False, with an error, for a block
    // that does not lie inside the grid.
    bool ReplaceSamples(uint32_t firstRow, uint32_t firstColumn, uint32_t rowCount, uint32_t columnCount,
                        uint32_t rowStride, const void* block);

private:
    friend class PhysicsSDK;
    PhysicsHeightField() = default;
    void RecomputeRange();

    uint32_t m_Rows = 0;
    uint32_t m_Columns = 0;
    std::vector<uint32_t> m_Samples; // row × m_Columns + column
    int16_t m_MinHeight = 0;
    int16_t m_MaxHeight = 0;
    uint32_t m_Generation = 0;
};
