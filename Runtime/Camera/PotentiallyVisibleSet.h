#pragma once

// A level's precomputed potentially-visible set: which objects can be seen from which cells of
// the level. Two kd-trees find the cell of a point and the objects a box overlaps; a bit matrix
// holds visibility, rows and columns shared between identical cells and objects through two
// index tables.
//
// The tables are decoded from a level file's bit stream (format in Decode); that stream is
// untrusted: every count is weighed against the stream's length before anything is allocated,
// every index is checked against the table it indexes, and a stream that fails any check is
// refused whole, so queries never see a half-decoded set.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Math/Vector3.h"

class PotentiallyVisibleSet
{
public:
    static const int kVersion = 5;

    // One node of a kd-tree. A leaf has both top bits of word0 set and its cell or object in
    // word1; an inner node keeps its axis in the top two bits of word0, child A in the low 30
    // bits and child B in word1. A point goes to child A when p[axis] + split <= 0. Index 0 is
    // the root, so a child index of 0 means the child is absent.
    struct KDNode
    {
        uint32_t word0;
        uint32_t word1;
        float split;

        bool IsLeaf() const { return (word0 >> 30) == 3u; }
        int GetAxis() const { return static_cast<int>(word0 >> 30); }
        uint32_t GetChildA() const { return word0 & 0x3FFFFFFFu; }
        uint32_t GetChildB() const { return word1; }
        uint32_t GetLeafIndex() const { return word1; }
    };

    enum DecodeResult
    {
        kDecoded,
        kWrongVersion,
        kMalformed,
    };

    // Decodes a stream; on failure the set is left empty. rendererArraySize is the number of
    // renderers the stream's object-to-renderer table may index.
    DecodeResult Decode(const uint8_t* data, size_t size, size_t rendererArraySize);
    void Clear();

    // -1 when the point lies outside the bounds (the bounds themselves are inside), there is no
    // cell tree, or the walk reaches an absent child.
    int FindPVSCell(const Vector3f& point) const;
    bool IsPVSObjectVisible(int object, int cell) const;
    // Over objects 0 .. rendererCount-1; a cell outside the set sees every object.
    int CountVisiblePVSObjects(int cell) const;
    // Appends the renderer index of every object visible from the cell; returns how many.
    int ListVisiblePVSObjects(int cell, int* outRendererIndices) const;
    // False only when the box lies inside the bounds and every object-tree leaf it reaches is
    // invisible from the cell.
    bool IsAABBPotentiallyVisible(int cell, const Vector3f& min, const Vector3f& max) const;

    int GetObjectCount() const { return m_ObjectCount; }
    int GetCellCount() const { return m_CellCount; }
    int GetColumnCount() const { return m_ColumnCount; }
    int GetRowCount() const { return m_RowCount; }
    int GetRendererCount() const { return static_cast<int>(m_ObjectRenderer.size()); }
    int GetObjectRenderer(int object) const { return m_ObjectRenderer[object]; }
    const Vector3f& GetBoundsMin() const { return m_BoundsMin; }
    const Vector3f& GetBoundsMax() const { return m_BoundsMax; }
    // The matrix, row-major, least significant bit first.
    const std::vector<uint8_t>& GetMatrixBytes() const { return m_Matrix; }

private:
    bool IsObjectVisibleInRow(int object, int row) const;

    int m_ObjectCount = 0;
    int m_CellCount = 0;
    int m_ColumnCount = 0;
    int m_RowCount = 0;
    Vector3f m_BoundsMin;
    Vector3f m_BoundsMax;
    std::vector<int32_t> m_CellRow;
    std::vector<int32_t> m_ObjectColumn;
    std::vector<int32_t> m_ObjectRenderer;
    std::vector<KDNode> m_CellNodes;
    std::vector<KDNode> m_ObjectNodes;
    std::vector<uint8_t> m_Matrix;
    // Scratch of the object-tree walk, reserved for every node when decoded.
    mutable std::vector<uint32_t> m_WalkStack;
};
