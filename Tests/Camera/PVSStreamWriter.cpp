/*
 * Encodes a PVSDescription into the packed bit stream, without checking that the description makes
 * sense, so tests can produce malformed streams too. BitWriter appends the bits, small helpers
 * write tables, symbols and tree nodes, and MatrixEncoder walks the visibility matrix as a
 * quadtree. EncodePVS calls them in stream order, and since the fields carry no markers or
 * padding, that order and each width are the format. FreeMatrixStream writes the same layout by
 * hand for a tiny stream that claims a huge matrix.
 */
#include "Tests/Camera/PVSStreamWriter.h"

#include <cstring>

namespace cameratest
{
// Takes 0 to 32 bits; zero writes nothing. Fields are not byte aligned: a true bit followed by
// Write(5, 3) gives the bits 1, 1, 0, 1, which is the byte 0x0B.
void BitWriter::Write(uint32_t value, int bits)
{
    for (int i = 0; i < bits; ++i, ++m_BitCount)
    {
        // Starts a new zero byte at each multiple of eight bits, which also guarantees that back()
        // below has a byte to modify.
        if ((m_BitCount & 7) == 0)
            m_Bytes.push_back(0);
        if ((value >> i) & 1u)
            m_Bytes.back() |= uint8_t(1u << (m_BitCount & 7));
    }
}

void BitWriter::WriteFloat(float value)
{
    uint32_t bits;
    // Copies the bit pattern, since reading a float through an integer pointer would break the
    // aliasing rules.
    std::memcpy(&bits, &value, sizeof(bits));
    Write(bits, 32);
}

void PVSDescription::ResizeMatrix(int columns, int rows)
{
    columnCount = columns;
    rowCount = rows;
    visible.assign(size_t(columns) * rows, 0);
}

PotentiallyVisibleSet::KDNode KDLeaf(uint32_t index)
{
    // The value 3 in the top two bits marks a leaf; WriteNodes recognises leaves by it.
    return PotentiallyVisibleSet::KDNode{3u << 30, index, 0.0f};
}

PotentiallyVisibleSet::KDNode KDInner(int axis, float split, uint32_t childA, uint32_t childB)
{
    // The axis must be 0 to 2, as 3 would read as a leaf, and childA must fit the low 30 bits.
    // KDInner(1, 0, 3, 4) has 0x40000003 as its first word.
    return PotentiallyVisibleSet::KDNode{(uint32_t(axis) << 30) | childA, childB, split};
}

namespace
{
// Gives the bits needed to hold the value: 0 for 0, 3 for 4 to 7, 4 for 8. It stops at 32, the
// most that Write takes.
int WidthOf(uint64_t value)
{
    int width = 0;
    while (width < 32 && (value >> width) != 0)
        ++width;
    return width;
}

void WriteIndexTable(BitWriter& writer, const std::vector<int32_t>& table)
{
    // Starting at zero makes an empty or all-negative table use width 0. A positive int32_t needs
    // at most 31 bits, so the width always fits its five-bit field.
    int32_t largest = 0;
    for (int32_t value : table)
        largest = value > largest ? value : largest;
    const int width = WidthOf(uint32_t(largest));
    writer.Write(uint32_t(width), 5);
    for (int32_t value : table)
    {
        // A negative entry costs only this flag. {0, 1, 2, 1} has width 2, so each entry takes
        // three bits.
        writer.WriteBit(value >= 0);
        if (value >= 0)
            writer.Write(uint32_t(value), width);
    }
}

// Every symbol is its own eight bits, most significant first: bit 1 takes the first child.
void WriteFixedCodeTree(BitWriter& writer, int depth, uint32_t prefix)
{
    if (depth == 8)
    {
        writer.WriteBit(false);
        writer.Write(prefix, 8);
        return;
    }
    writer.WriteBit(true);
    WriteFixedCodeTree(writer, depth + 1, (prefix << 1) | 1u);
    WriteFixedCodeTree(writer, depth + 1, prefix << 1);
}

void WriteSymbol(BitWriter& writer, uint32_t symbol)
{
    // Goes from the top bit down to follow the tree's path from its root; Write would emit the low
    // bit first and lead to another leaf.
    for (int bit = 7; bit >= 0; --bit)
        writer.WriteBit((symbol >> bit) & 1u);
}

class MatrixEncoder
{
public:
    MatrixEncoder(BitWriter& writer, const PVSDescription& pvs) : m_Writer(writer), m_PVS(pvs) {}

    void EncodeBlock(int x, int y, int side)
    {
        // Reached for an outside quadrant marked as a block: its parent carries digit 2, but no
        // symbol follows for it.
        if (x >= m_PVS.columnCount || y >= m_PVS.rowCount)
            return;
        if (side == 2)
        {
            // Bits 0 and 1 are the cells at y, bits 2 and 3 those at y + 1. Cells past the matrix
            // edge count as unset.
            uint32_t symbol = 0;
            for (int bit = 0; bit < 4; ++bit)
                symbol |= IsSet(x + (bit & 1), y + (bit >> 1)) ? (1u << bit) : 0u;
            WriteSymbol(m_Writer, symbol);
            return;
        }
        const int h = side / 2;
        // Quadrant 0 is the one at the higher x and y, quadrant 3 the one at the block's own
        // origin. Digits and child blocks both use this numbering.
        const int quadrantX[4] = {x + h, x, x + h, x};
        const int quadrantY[4] = {y + h, y + h, y, y};
        int digits[4];
        uint32_t symbol = 0;
        // Counting down leaves quadrant 0 as the lowest base-3 digit: digits 2, 1, 0, 0 for
        // quadrants 0 to 3 give 2 + 3 = 5. The largest symbol, 2222, is 80 and fits the eight
        // bits.
        for (int quadrant = 3; quadrant >= 0; --quadrant)
        {
            digits[quadrant] = Classify(quadrantX[quadrant], quadrantY[quadrant], h);
            symbol = symbol * 3 + uint32_t(digits[quadrant]);
        }
        WriteSymbol(m_Writer, symbol);
        // Mixed quadrants follow their parent's symbol depth first; full and empty ones need no
        // more bits.
        for (int quadrant = 0; quadrant < 4; ++quadrant)
        {
            if (digits[quadrant] == 2)
                EncodeBlock(quadrantX[quadrant], quadrantY[quadrant], h);
        }
    }

private:
    bool IsSet(int column, int row) const
    {
        return column < m_PVS.columnCount && row < m_PVS.rowCount &&
               m_PVS.visible[size_t(row) * m_PVS.columnCount + column] != 0;
    }
    // 0 nothing set, 1 every cell inside the matrix set, 2 mixed.
    int Classify(int x, int y, int side) const
    {
        // When both flags are set, the block flag wins.
        if (x >= m_PVS.columnCount || y >= m_PVS.rowCount)
            return m_PVS.outsideQuadrantsAsBlocks ? 2 : m_PVS.outsideQuadrantsFull ? 1 : 0;
        int set = 0, inside = 0;
        for (int row = y; row < y + side && row < m_PVS.rowCount; ++row)
        {
            for (int column = x; column < x + side && column < m_PVS.columnCount; ++column)
            {
                ++inside;
                set += IsSet(column, row) ? 1 : 0;
            }
        }
        // Compares with the cells inside the matrix only, so a quadrant cut by the edge is still
        // full when all its real cells are set.
        return set == 0 ? 0 : set == inside ? 1 : 2;
    }

    BitWriter& m_Writer;
    const PVSDescription& m_PVS;
};

void WriteNodes(BitWriter& writer, const std::vector<PotentiallyVisibleSet::KDNode>& nodes)
{
    for (const PotentiallyVisibleSet::KDNode& node : nodes)
    {
        const bool leaf = (node.word0 >> 30) == 3u;
        writer.WriteBit(leaf);
        if (leaf)
        {
            writer.Write(node.word1, 32);
            continue;
        }
        // The packed first word is split up again: childA without its axis bits, then childB, then
        // the axis in two bits. An inner node takes 99 bits, a leaf 33.
        writer.Write(node.word0 & 0x3FFFFFFFu, 32);
        writer.Write(node.word1, 32);
        writer.Write(node.word0 >> 30, 2);
        writer.WriteFloat(node.split);
    }
}

uint32_t CountOr(int64_t claimed, size_t actual)
{
    return claimed >= 0 ? uint32_t(claimed) : uint32_t(actual);
}
} // namespace

std::vector<uint8_t> EncodePVS(const PVSDescription& pvs)
{
    BitWriter writer;
    writer.Write(0xC0FFEEu, 32);
    writer.Write(uint32_t(pvs.version), 16);
    const uint64_t counts[4] = {CountOr(pvs.claimedColumnCount, size_t(pvs.columnCount)),
                                CountOr(pvs.claimedRowCount, size_t(pvs.rowCount)), pvs.objectColumn.size(),
                                pvs.cellRow.size()};
    int countWidth = 0;
    // The four counts share the width of the largest: 5, 3, 8 and 4 are written with four bits
    // each.
    for (uint64_t count : counts)
        countWidth = WidthOf(count) > countWidth ? WidthOf(count) : countWidth;
    writer.Write(uint32_t(countWidth), 5);
    for (uint64_t count : counts)
        writer.Write(uint32_t(count), countWidth);
    writer.Write(CountOr(pvs.claimedRendererCount, pvs.objectRenderer.size()), 32);
    writer.Write(CountOr(pvs.claimedCellNodeCount, pvs.cellTree.size()), 32);
    writer.Write(0, 32);
    writer.Write(CountOr(pvs.claimedObjectNodeCount, pvs.objectTree.size()), 32);

    WriteIndexTable(writer, pvs.cellRow);
    WriteIndexTable(writer, pvs.objectColumn);
    int32_t largest = 0;
    for (int32_t value : pvs.objectRenderer)
        largest = value > largest ? value : largest;
    // Unlike the index tables, this one has a six-bit width field and no presence flag per entry.
    const int rendererWidth = WidthOf(uint32_t(largest));
    writer.Write(uint32_t(rendererWidth), 6);
    for (int32_t value : pvs.objectRenderer)
        writer.Write(uint32_t(value), rendererWidth);

    // An empty matrix writes neither code trees nor blocks. The test uses the real sizes, so a
    // claimed size changes the header alone.
    if (pvs.rowCount > 0 && pvs.columnCount > 0)
    {
        // All three trees hold the same fixed code, so WriteSymbol needs no choice of tree by
        // block size.
        for (int tree = 0; tree < 3; ++tree)
        {
            writer.WriteBit(true);
            WriteFixedCodeTree(writer, 0, 0);
        }
        // The root block is the smallest power of two, at least 2, that covers both dimensions: 8
        // for a 5 x 3 matrix.
        int side = 2;
        while (side < pvs.columnCount || side < pvs.rowCount)
            side *= 2;
        MatrixEncoder(writer, pvs).EncodeBlock(0, 0, side);
    }

    for (const Vector3f* corner : {&pvs.boundsMin, &pvs.boundsMax})
    {
        writer.WriteFloat(corner->x);
        writer.WriteFloat(corner->y);
        writer.WriteFloat(corner->z);
    }
    WriteNodes(writer, pvs.cellTree);
    WriteNodes(writer, pvs.objectTree);
    return writer.GetBytes();
}

std::vector<uint8_t> FreeMatrixStream(uint32_t side)
{
    BitWriter writer;
    writer.Write(0, 32);
    writer.Write(uint32_t(PotentiallyVisibleSet::kVersion), 16);
    const int width = WidthOf(side);
    writer.Write(uint32_t(width), 5);
    for (uint32_t count : {side, side, 1u, 1u})
        writer.Write(count, width);
    // Zero renderer and node counts, so no tree nodes have to follow the bounds.
    for (int word = 0; word < 4; ++word)
        writer.Write(0, 32);
    // One cell on row 0, one object on column 0, no renderers.
    for (int table = 0; table < 2; ++table)
    {
        writer.Write(1, 5);
        writer.WriteBit(true);
        writer.Write(0, 1);
    }
    writer.Write(0, 6);
    // Side 2: every cell set; larger sides: every quadrant a block of its own (digits 2222).
    for (uint32_t symbol : {15u, 80u, 80u})
    {
        // The first bit precedes each tree as in EncodePVS; the second makes the root itself a
        // leaf. Reading a symbol then consumes nothing, which is why no matrix bits come after the
        // trees.
        writer.WriteBit(true);
        writer.WriteBit(false);
        writer.Write(symbol, 8);
    }
    for (int corner = 0; corner < 6; ++corner)
        writer.WriteFloat(corner < 3 ? -1.0f : 1.0f);
    return writer.GetBytes();
}
} // namespace cameratest
