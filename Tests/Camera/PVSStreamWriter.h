#pragma once

// Writes potentially-visible sets in the level files' bit stream, for the tests, the fuzz seeds and
// the benchmarks: the header, the index tables, the visibility matrix as a quadtree block code
// over three prefix-code trees, the bounds and the two kd-trees. A bit writer is exposed too, so
// tests can write streams the encoder would never make.

#include <cstdint>
#include <vector>

#include "Runtime/Camera/PotentiallyVisibleSet.h"
#include "Runtime/Math/Vector3.h"

namespace cameratest
{
// Bits least significant first in each byte; values least significant bit first.
class BitWriter
{
public:
    void Write(uint32_t value, int bits);
    void WriteBit(bool bit) { Write(bit ? 1u : 0u, 1); }
    void WriteFloat(float value);
    const std::vector<uint8_t>& GetBytes() const { return m_Bytes; }
    uint64_t GetBitCount() const { return m_BitCount; }

private:
    std::vector<uint8_t> m_Bytes;
    uint64_t m_BitCount = 0;
};

struct PVSDescription
{
    int version = PotentiallyVisibleSet::kVersion;
    int columnCount = 0;
    int rowCount = 0;
    // -1 for "sees nothing" / "never visible".
    std::vector<int32_t> cellRow;
    std::vector<int32_t> objectColumn;
    std::vector<int32_t> objectRenderer;
    // rowCount x columnCount, row-major.
    std::vector<uint8_t> visible;
    Vector3f boundsMin;
    Vector3f boundsMax;
    std::vector<PotentiallyVisibleSet::KDNode> cellTree;
    std::vector<PotentiallyVisibleSet::KDNode> objectTree;

    // Writes a quadrant that lies outside the matrix as a block of its own (digit 2), which a
    // decoder must skip without reading; a plain encoder marks it empty.
    bool outsideQuadrantsAsBlocks = false;
    // Writes such a quadrant as full (digit 1), which a decoder must set nothing for.
    bool outsideQuadrantsFull = false;
    // Overrides of the header's counts, for streams that lie about them; -1 keeps the true count.
    int64_t claimedColumnCount = -1;
    int64_t claimedRowCount = -1;
    int64_t claimedRendererCount = -1;
    int64_t claimedCellNodeCount = -1;
    int64_t claimedObjectNodeCount = -1;

    void SetVisible(int column, int row, bool value = true) { visible[size_t(row) * columnCount + column] = value; }
    // Sizes the matrix to rowCount x columnCount, all invisible.
    void ResizeMatrix(int columns, int rows);
};

std::vector<uint8_t> EncodePVS(const PVSDescription& pvs);

// About 60 bytes whose header claims a side x side matrix over one cell and one object, and whose
// code trees are single leaves that split every block down to its cells at no cost in bits:
// decoded, it would take the time and memory of the whole matrix.
std::vector<uint8_t> FreeMatrixStream(uint32_t side);

PotentiallyVisibleSet::KDNode KDLeaf(uint32_t index);
PotentiallyVisibleSet::KDNode KDInner(int axis, float split, uint32_t childA, uint32_t childB);
} // namespace cameratest
