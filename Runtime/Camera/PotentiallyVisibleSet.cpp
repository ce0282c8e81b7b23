#include "Runtime/Camera/PotentiallyVisibleSet.h"

#include <algorithm>
#include <cstring>

namespace
{
// The matrix a stream may describe. Its block code fills whole quadrants with one symbol, so its
// bits alone do not bound the matrix (its cells and objects do, below); this keeps even a long
// stream from asking for more than 16384 x 16384 cells (32 MB).
const uint64_t kMaxMatrixBits = uint64_t(1) << 28;
// Bits every kd-tree node takes at least: the leaf flag and the leaf's index.
const uint64_t kMinNodeBits = 33;
const int kMaxCodeTreeNodes = 511;

// Bits least significant first from each byte; every multi-bit value least significant bit first.
// Reading past the end fails the reader for good, so callers check once at the end of a section.
class BitReader
{
public:
    BitReader(const uint8_t* data, size_t size) : m_Data(data), m_BitCount(uint64_t(size) * 8) {}

    // At most 32 bits.
    uint32_t Read(int bits)
    {
        if (uint64_t(bits) > m_BitCount - m_Position)
        {
            m_Failed = true;
            m_Position = m_BitCount;
            return 0;
        }
        if (bits == 0)
            return 0;
        // The bits span at most five bytes; gather them, then shift the start away.
        const size_t first = static_cast<size_t>(m_Position >> 3);
        const size_t last = static_cast<size_t>((m_Position + bits - 1) >> 3);
        uint64_t window = 0;
        for (size_t byte = first; byte <= last; ++byte)
            window |= uint64_t(m_Data[byte]) << (8 * (byte - first));
        window >>= (m_Position & 7);
        m_Position += bits;
        return static_cast<uint32_t>(window & ((uint64_t(1) << bits) - 1));
    }
    bool ReadBit() { return Read(1) != 0; }
    float ReadFloat()
    {
        uint32_t bits = Read(32);
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }

    uint64_t GetRemainingBits() const { return m_BitCount - m_Position; }
    bool HasFailed() const { return m_Failed; }

private:
    const uint8_t* m_Data;
    uint64_t m_BitCount;
    uint64_t m_Position = 0;
    bool m_Failed = false;
};

// A prefix-code tree of the matrix's block code, as an array of nodes: an inner node keeps its two
// children, a leaf its symbol.
class CodeTree
{
public:
    bool IsPresent() const { return !m_Nodes.empty(); }

    // Depth-first: 1 = inner node (first child, then second), 0 = leaf and its 8-bit symbol.
    bool Read(BitReader& reader)
    {
        m_Nodes.clear();
        if (!reader.ReadBit())
            return true;
        // Nodes whose children are still to be read, innermost last.
        int pending[kMaxCodeTreeNodes + 1];
        int pendingCount = 0;
        for (;;)
        {
            if (static_cast<int>(m_Nodes.size()) >= kMaxCodeTreeNodes || reader.HasFailed())
                return false;
            const int index = static_cast<int>(m_Nodes.size());
            Node node = {};
            node.isLeaf = !reader.ReadBit();
            if (node.isLeaf)
                node.symbol = static_cast<uint8_t>(reader.Read(8));
            m_Nodes.push_back(node);
            // Hook the node into its parent: the first free child of the innermost open parent.
            if (pendingCount > 0)
            {
                Node& parent = m_Nodes[pending[pendingCount - 1]];
                if (parent.first == 0)
                    parent.first = index;
                else
                {
                    parent.second = index;
                    --pendingCount;
                }
            }
            if (!node.isLeaf)
                pending[pendingCount++] = index;
            if (pendingCount == 0)
                return !reader.HasFailed();
        }
    }

    // Bit 1 takes the first child, 0 the second.
    uint8_t Decode(BitReader& reader) const
    {
        int index = 0;
        while (!m_Nodes[index].isLeaf && !reader.HasFailed())
            index = reader.ReadBit() ? m_Nodes[index].first : m_Nodes[index].second;
        return m_Nodes[index].symbol;
    }

private:
    struct Node
    {
        int first;
        int second;
        uint8_t symbol;
        bool isLeaf;
    };
    std::vector<Node> m_Nodes;
};

class MatrixDecoder
{
public:
    MatrixDecoder(BitReader& reader, uint8_t* matrix, int columnCount, int rowCount)
        : m_Reader(reader), m_Matrix(matrix), m_ColumnCount(columnCount), m_RowCount(rowCount)
    {
    }

    bool ReadTrees()
    {
        for (CodeTree& tree : m_Trees)
        {
            if (!tree.Read(m_Reader))
                return false;
        }
        return true;
    }

    bool DecodeBlock(int x, int y, int side)
    {
        if (x >= m_ColumnCount || y >= m_RowCount)
            return true;
        const CodeTree& tree = m_Trees[side == 2 ? 0 : side == 4 ? 1 : 2];
        // A valid stream never uses a tree it marked absent.
        if (!tree.IsPresent())
            return false;
        const uint32_t symbol = tree.Decode(m_Reader);
        if (m_Reader.HasFailed())
            return false;
        if (side == 2)
        {
            for (int bit = 0; bit < 4; ++bit)
            {
                if (symbol & (1u << bit))
                    Set(x + (bit & 1), y + (bit >> 1));
            }
            return true;
        }
        const int h = side / 2;
        const int quadrantX[4] = {x + h, x, x + h, x};
        const int quadrantY[4] = {y + h, y + h, y, y};
        uint32_t digits = symbol;
        for (int quadrant = 0; quadrant < 4; ++quadrant, digits /= 3)
        {
            const uint32_t digit = digits % 3;
            if (digit == 1)
                Fill(quadrantX[quadrant], quadrantY[quadrant], h);
            else if (digit == 2 && !DecodeBlock(quadrantX[quadrant], quadrantY[quadrant], h))
                return false;
        }
        return true;
    }

private:
    void Set(int column, int row)
    {
        if (column >= m_ColumnCount || row >= m_RowCount)
            return;
        const uint64_t bit = uint64_t(row) * uint64_t(m_ColumnCount) + uint64_t(column);
        m_Matrix[bit >> 3] |= uint8_t(1u << (bit & 7));
    }
    void Fill(int x, int y, int side)
    {
        // A stream may mark a quadrant past the last column full; it holds no cell to set.
        if (x >= m_ColumnCount || y >= m_RowCount)
            return;
        const int endX = static_cast<int>(std::min<int64_t>(int64_t(x) + side, m_ColumnCount));
        const int endY = static_cast<int>(std::min<int64_t>(int64_t(y) + side, m_RowCount));
        for (int row = y; row < endY; ++row)
            SetRun(uint64_t(row) * uint64_t(m_ColumnCount) + uint64_t(x), uint64_t(endX - x));
    }
    // Large quadrants are filled a byte at a time.
    void SetRun(uint64_t bit, uint64_t count)
    {
        while (count > 0 && (bit & 7) != 0)
        {
            m_Matrix[bit >> 3] |= uint8_t(1u << (bit & 7));
            ++bit;
            --count;
        }
        if (count >= 8)
        {
            std::memset(m_Matrix + (bit >> 3), 0xFF, static_cast<size_t>(count >> 3));
            bit += count & ~uint64_t(7);
            count &= 7;
        }
        for (; count > 0; ++bit, --count)
            m_Matrix[bit >> 3] |= uint8_t(1u << (bit & 7));
    }

    BitReader& m_Reader;
    uint8_t* m_Matrix;
    int m_ColumnCount;
    int m_RowCount;
    CodeTree m_Trees[3];
};

// An index table: a 5-bit width, then per entry a presence bit and, when set, the value; absent
// entries are -1. Every value must lie below limit.
bool ReadIndexTable(BitReader& reader, uint32_t count, int64_t limit, std::vector<int32_t>& out)
{
    const int width = static_cast<int>(reader.Read(5));
    // Each entry takes at least its presence bit.
    if (reader.HasFailed() || count > reader.GetRemainingBits())
        return false;
    out.resize(count);
    for (int32_t& entry : out)
    {
        entry = reader.ReadBit() ? static_cast<int32_t>(reader.Read(width)) : -1;
        if (entry >= limit)
            return false;
    }
    return !reader.HasFailed();
}

bool ReadNodes(BitReader& reader, uint32_t count, std::vector<PotentiallyVisibleSet::KDNode>& out)
{
    if (uint64_t(count) > reader.GetRemainingBits() / kMinNodeBits)
        return false;
    out.resize(count);
    for (PotentiallyVisibleSet::KDNode& node : out)
    {
        if (reader.ReadBit())
        {
            node.word0 = 3u << 30;
            node.word1 = reader.Read(32);
            node.split = 0.0f;
        }
        else
        {
            const uint32_t childA = reader.Read(32) & 0x3FFFFFFFu;
            node.word1 = reader.Read(32);
            const uint32_t axis = reader.Read(2);
            // Axis bits 3 mark a leaf; an inner node claiming them could not be told apart.
            if (axis > 2)
                return false;
            node.word0 = (axis << 30) | childA;
            node.split = reader.ReadFloat();
        }
    }
    return !reader.HasFailed();
}

// A walk from the root must meet every node at most once, so no walk can loop or revisit shared
// subtrees; children must exist (0 is "absent") and leaves must name an entry of their table, and
// an inner node's axis is one of x, y, z (axis 3 marks leaves).
bool IsSoundTree(const std::vector<PotentiallyVisibleSet::KDNode>& nodes, uint32_t leafLimit)
{
    if (nodes.empty())
        return true;
    std::vector<uint8_t> reached(nodes.size(), 0);
    std::vector<uint32_t> pending(1, 0);
    reached[0] = 1;
    while (!pending.empty())
    {
        const PotentiallyVisibleSet::KDNode& node = nodes[pending.back()];
        pending.pop_back();
        if (node.IsLeaf())
        {
            if (node.GetLeafIndex() >= leafLimit)
                return false;
            continue;
        }
        for (uint32_t child : {node.GetChildA(), node.GetChildB()})
        {
            if (child == 0)
                continue;
            if (child >= nodes.size() || reached[child])
                return false;
            reached[child] = 1;
            pending.push_back(child);
        }
    }
    return true;
}
} // namespace

PotentiallyVisibleSet::DecodeResult PotentiallyVisibleSet::Decode(const uint8_t* data, size_t size,
                                                                  size_t rendererArraySize)
{
    Clear();
    BitReader reader(data, size);
    reader.Read(32);
    const uint32_t version = reader.Read(16);
    if (reader.HasFailed())
        return kMalformed;
    if (version != uint32_t(kVersion))
        return kWrongVersion;

    const int countWidth = static_cast<int>(reader.Read(5));
    const uint32_t columnCount = reader.Read(countWidth);
    const uint32_t rowCount = reader.Read(countWidth);
    const uint32_t objectCount = reader.Read(countWidth);
    const uint32_t cellCount = reader.Read(countWidth);
    const uint32_t rendererCount = reader.Read(32);
    const uint32_t cellNodeCount = reader.Read(32);
    reader.Read(32);
    const uint32_t objectNodeCount = reader.Read(32);
    // Widths are at most 31 bits, so every count fits an int.
    if (reader.HasFailed() || uint64_t(columnCount) * rowCount > kMaxMatrixBits)
        return kMalformed;
    // Rows are shared between identical cells and columns between identical objects, so a stream
    // never holds more rows than cells or more columns than objects. Every cell and object costs
    // the stream at least its presence bit, which ties the matrix, and the time its block code
    // takes (symbols of a one-leaf code tree cost no bits), to the stream's length.
    if (rowCount > cellCount || columnCount > objectCount)
        return kMalformed;

    m_ColumnCount = static_cast<int>(columnCount);
    m_RowCount = static_cast<int>(rowCount);
    m_ObjectCount = static_cast<int>(objectCount);
    m_CellCount = static_cast<int>(cellCount);
    bool sound = ReadIndexTable(reader, cellCount, rowCount, m_CellRow) &&
                 ReadIndexTable(reader, objectCount, columnCount, m_ObjectColumn);

    if (sound)
    {
        const int width = static_cast<int>(reader.Read(6));
        // Renderer entries of width 0 take no bits; bounding them by the bits left still ties the
        // table to the stream's length.
        sound = !reader.HasFailed() && width <= 32 && rendererCount <= reader.GetRemainingBits() &&
                uint64_t(rendererCount) * uint64_t(width) <= reader.GetRemainingBits();
        if (sound)
        {
            m_ObjectRenderer.resize(rendererCount);
            for (int32_t& entry : m_ObjectRenderer)
            {
                const uint32_t value = reader.Read(width);
                sound = sound && value < rendererArraySize;
                entry = static_cast<int32_t>(value);
            }
            sound = sound && !reader.HasFailed();
        }
    }

    if (sound && uint64_t(rowCount) * columnCount > 0)
    {
        m_Matrix.assign(static_cast<size_t>((uint64_t(rowCount) * columnCount + 7) / 8), 0);
        MatrixDecoder decoder(reader, m_Matrix.data(), m_ColumnCount, m_RowCount);
        int side = 2;
        while (side < m_ColumnCount || side < m_RowCount)
            side *= 2;
        sound = decoder.ReadTrees() && decoder.DecodeBlock(0, 0, side);
    }

    if (sound)
    {
        m_BoundsMin.x = reader.ReadFloat();
        m_BoundsMin.y = reader.ReadFloat();
        m_BoundsMin.z = reader.ReadFloat();
        m_BoundsMax.x = reader.ReadFloat();
        m_BoundsMax.y = reader.ReadFloat();
        m_BoundsMax.z = reader.ReadFloat();
        sound = !reader.HasFailed() && ReadNodes(reader, cellNodeCount, m_CellNodes) &&
                ReadNodes(reader, objectNodeCount, m_ObjectNodes) && IsSoundTree(m_CellNodes, cellCount) &&
                IsSoundTree(m_ObjectNodes, objectCount);
    }

    if (!sound)
    {
        Clear();
        return kMalformed;
    }
    m_WalkStack.reserve(m_ObjectNodes.size());
    return kDecoded;
}

void PotentiallyVisibleSet::Clear()
{
    m_ObjectCount = m_CellCount = m_ColumnCount = m_RowCount = 0;
    m_BoundsMin = m_BoundsMax = Vector3f();
    m_CellRow.clear();
    m_ObjectColumn.clear();
    m_ObjectRenderer.clear();
    m_CellNodes.clear();
    m_ObjectNodes.clear();
    m_Matrix.clear();
    m_WalkStack.clear();
}

int PotentiallyVisibleSet::FindPVSCell(const Vector3f& point) const
{
    if (m_CellNodes.empty())
        return -1;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (!(point[axis] >= m_BoundsMin[axis] && point[axis] <= m_BoundsMax[axis]))
            return -1;
    }
    uint32_t index = 0;
    // The tree was checked to be one when decoded; the bound keeps the walk finite regardless.
    for (size_t step = 0; step < m_CellNodes.size(); ++step)
    {
        const KDNode& node = m_CellNodes[index];
        if (node.IsLeaf())
            return static_cast<int>(node.GetLeafIndex());
        index = point[node.GetAxis()] + node.split <= 0.0f ? node.GetChildA() : node.GetChildB();
        if (index == 0)
            return -1;
    }
    return -1;
}

bool PotentiallyVisibleSet::IsObjectVisibleInRow(int object, int row) const
{
    const int column = m_ObjectColumn[object];
    if (column < 0 || row < 0)
        return false;
    const uint64_t bit = uint64_t(row) * uint64_t(m_ColumnCount) + uint64_t(column);
    return (m_Matrix[bit >> 3] >> (bit & 7)) & 1u;
}

bool PotentiallyVisibleSet::IsPVSObjectVisible(int object, int cell) const
{
    if (object < 0 || object >= m_ObjectCount || cell < 0 || cell >= m_CellCount)
        return false;
    return IsObjectVisibleInRow(object, m_CellRow[cell]);
}

int PotentiallyVisibleSet::CountVisiblePVSObjects(int cell) const
{
    const int rendererCount = GetRendererCount();
    if (cell < 0 || cell >= m_CellCount)
        return rendererCount;
    int count = 0;
    for (int object = 0; object < rendererCount; ++object)
        count += IsPVSObjectVisible(object, cell) ? 1 : 0;
    return count;
}

int PotentiallyVisibleSet::ListVisiblePVSObjects(int cell, int* outRendererIndices) const
{
    const int rendererCount = GetRendererCount();
    const bool everyObject = cell < 0 || cell >= m_CellCount;
    int count = 0;
    for (int object = 0; object < rendererCount; ++object)
    {
        if (everyObject || IsPVSObjectVisible(object, cell))
            outRendererIndices[count++] = m_ObjectRenderer[object];
    }
    return count;
}

bool PotentiallyVisibleSet::IsAABBPotentiallyVisible(int cell, const Vector3f& min, const Vector3f& max) const
{
    if (cell < 0 || cell >= m_CellCount || m_CellNodes.empty() || m_ObjectNodes.empty())
        return true;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (min[axis] < m_BoundsMin[axis] || max[axis] > m_BoundsMax[axis])
            return true;
    }
    const Vector3f center = (min + max) * 0.5f;
    const Vector3f extent = (max - min) * 0.5f;
    // The decoded tree is a tree, so the walk meets each node at most once and the stack, reserved
    // for every node when decoding, never allocates here.
    std::vector<uint32_t>& stack = m_WalkStack;
    stack.clear();
    stack.push_back(0);
    bool visible = false;
    while (!stack.empty() && !visible)
    {
        const KDNode& node = m_ObjectNodes[stack.back()];
        stack.pop_back();
        if (node.IsLeaf())
        {
            visible = IsPVSObjectVisible(static_cast<int>(node.GetLeafIndex()), cell);
            continue;
        }
        const int axis = node.GetAxis();
        const float v = center[axis] + node.split;
        if (-extent[axis] < v && node.GetChildB() != 0)
            stack.push_back(node.GetChildB());
        if (extent[axis] > v && node.GetChildA() != 0)
            stack.push_back(node.GetChildA());
    }
    stack.clear();
    return visible;
}
