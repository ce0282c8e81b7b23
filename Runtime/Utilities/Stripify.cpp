#include "Runtime/Utilities/Stripify.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace
{
// A link names the neighbour across one edge: its triangle index in the low 30 bits and the
// neighbour's own edge number (0 to 2) in the top 2 bits.
const uint32_t kNoLink = 0xFFFFFFFFu;
const uint32_t kLinkTriangleMask = 0x3FFFFFFFu;
const int kLinkEdgeShift = 30;
// Triangle indices must fit the link's 30 bits.
const size_t kMaxTriangles = size_t(kLinkTriangleMask) + 1;

// One input triangle: vertices A, B, C in list order and the links of its edges in the order
// edge 0 = (A, B), edge 1 = (A, C), edge 2 = (B, C).
struct AdjacentTriangle
{
    uint32_t vertices[3];
    uint32_t links[3];
};

// 32-bit values appended to a chain of blocks, the first of 4096 bytes and each further one twice
// the size of the previous: appending never moves what is stored, and a run's strips grow
// without knowing their total size in advance.
class ChainedIndexArray
{
public:
    void PushBack(uint32_t value)
    {
        if (m_UsedInLastBlock == m_LastBlockCapacity)
            AddBlock();
        m_Blocks.back()[m_UsedInLastBlock++] = value;
        ++m_Size;
    }

    size_t Size() const { return m_Size; }

    std::vector<uint32_t> ToContiguous() const
    {
        std::vector<uint32_t> result;
        result.reserve(m_Size);
        size_t remaining = m_Size;
        size_t blockCapacity = kFirstBlockBytes / sizeof(uint32_t);
        for (const std::unique_ptr<uint32_t[]>& block : m_Blocks)
        {
            size_t used = std::min(remaining, blockCapacity);
            result.insert(result.end(), block.get(), block.get() + used);
            remaining -= used;
            blockCapacity *= 2;
        }
        return result;
    }

private:
    static const size_t kFirstBlockBytes = 4096;

    void AddBlock()
    {
        m_LastBlockCapacity = m_Blocks.empty() ? kFirstBlockBytes / sizeof(uint32_t) : m_LastBlockCapacity * 2;
        m_Blocks.emplace_back(new uint32_t[m_LastBlockCapacity]);
        m_UsedInLastBlock = 0;
    }

    std::vector<std::unique_ptr<uint32_t[]>> m_Blocks;
    size_t m_LastBlockCapacity = 0;
    size_t m_UsedInLastBlock = 0;
    size_t m_Size = 0;
};

// Stable least-significant-digit radix sort of 32-bit signed keys in four 8-bit passes; it
// answers ranks (the key indices in sorted order). Each call starts from the order the previous
// call on the same sorter left, so sorting by one key after another sorts by the last key, then
// the one before, and so on. A pass whose digit all keys share is skipped, and keys already in
// order leave the ranks untouched.
class RadixSorter
{
public:
    const uint32_t* Sort(const uint32_t* keys, size_t count)
    {
        if (count != m_Ranks.size())
        {
            m_Ranks.resize(count);
            m_Scratch.resize(count);
            for (size_t i = 0; i < count; ++i)
                m_Ranks[i] = uint32_t(i);
        }
        if (count == 0)
            return m_Ranks.data();

        uint32_t histograms[4][256] = {};
        bool inOrder = true;
        int32_t previous = int32_t(keys[m_Ranks[0]]);
        for (size_t i = 0; i < count; ++i)
        {
            uint32_t key = keys[m_Ranks[i]];
            for (int pass = 0; pass < 4; ++pass)
                ++histograms[pass][(key >> (pass * 8)) & 0xFF];
            if (int32_t(key) < previous)
                inOrder = false;
            previous = int32_t(key);
        }
        if (inOrder)
            return m_Ranks.data();

        for (int pass = 0; pass < 4; ++pass)
        {
            const uint32_t* histogram = histograms[pass];
            int shift = pass * 8;
            if (histogram[(keys[m_Ranks[0]] >> shift) & 0xFF] == count)
                continue;

            size_t offsets[256];
            if (pass < 3)
            {
                offsets[0] = 0;
                for (int digit = 1; digit < 256; ++digit)
                    offsets[digit] = offsets[digit - 1] + histogram[digit - 1];
            }
            else
            {
                // The top digit carries the sign: digits 128..255 are the negative keys and go first.
                size_t negatives = 0;
                for (int digit = 128; digit < 256; ++digit)
                    negatives += histogram[digit];
                offsets[0] = negatives;
                for (int digit = 1; digit < 128; ++digit)
                    offsets[digit] = offsets[digit - 1] + histogram[digit - 1];
                offsets[128] = 0;
                for (int digit = 129; digit < 256; ++digit)
                    offsets[digit] = offsets[digit - 1] + histogram[digit - 1];
            }
            for (size_t i = 0; i < count; ++i)
            {
                uint32_t rank = m_Ranks[i];
                m_Scratch[offsets[(keys[rank] >> shift) & 0xFF]++] = rank;
            }
            m_Ranks.swap(m_Scratch);
        }
        return m_Ranks.data();
    }

private:
    std::vector<uint32_t> m_Ranks;
    std::vector<uint32_t> m_Scratch;
};

// Links the triangles that share an edge. Each triangle's three edges become records (smaller
// vertex, larger vertex); sorted by larger vertex, then smaller, then triangle, the records of
// one edge are neighbours. False when an edge belongs to more than two triangles.
bool BuildAdjacency(const std::vector<uint32_t>& triangleIndices, std::vector<AdjacentTriangle>& triangles)
{
    size_t triangleCount = triangleIndices.size() / 3;
    size_t edgeCount = triangleCount * 3;
    triangles.resize(triangleCount);
    std::vector<uint32_t> smaller(edgeCount), larger(edgeCount), owner(edgeCount);
    // Whether the triangle walks the edge from its smaller to its larger vertex. Two triangles
    // are linked only when they walk their shared edge in opposite directions: a strip passes
    // from one triangle to the next with alternating winding, so across an edge walked the same
    // way the neighbour would come out facing the other way.
    std::vector<uint8_t> ascending(edgeCount);
    for (size_t t = 0; t < triangleCount; ++t)
    {
        uint32_t a = triangleIndices[t * 3], b = triangleIndices[t * 3 + 1], c = triangleIndices[t * 3 + 2];
        AdjacentTriangle& triangle = triangles[t];
        triangle.vertices[0] = a;
        triangle.vertices[1] = b;
        triangle.vertices[2] = c;
        // Edge 0 is walked a → b, edge 1 c → a, edge 2 b → c.
        const uint32_t edges[3][2] = {{a, b}, {c, a}, {b, c}};
        for (int e = 0; e < 3; ++e)
        {
            size_t record = t * 3 + e;
            triangle.links[e] = kNoLink;
            smaller[record] = std::min(edges[e][0], edges[e][1]);
            larger[record] = std::max(edges[e][0], edges[e][1]);
            owner[record] = uint32_t(t);
            ascending[record] = edges[e][0] < edges[e][1];
        }
    }

    RadixSorter sorter;
    sorter.Sort(owner.data(), edgeCount);
    sorter.Sort(smaller.data(), edgeCount);
    const uint32_t* order = sorter.Sort(larger.data(), edgeCount);

    for (size_t first = 0; first < edgeCount;)
    {
        uint32_t record = order[first];
        size_t end = first + 1;
        while (end < edgeCount && smaller[order[end]] == smaller[record] && larger[order[end]] == larger[record])
            ++end;
        if (end - first > 2)
            return false;
        if (end - first == 2)
        {
            uint32_t other = order[first + 1];
            if (ascending[record] != ascending[other])
            {
                triangles[record / 3].links[record % 3] = (other / 3) | ((other % 3) << kLinkEdgeShift);
                triangles[other / 3].links[other % 3] = (record / 3) | ((record % 3) << kLinkEdgeShift);
            }
        }
        first = end;
    }
    return true;
}

// The vertex of the triangle that is neither p nor q.
uint32_t ThirdVertex(const AdjacentTriangle& triangle, uint32_t p, uint32_t q)
{
    for (uint32_t v : triangle.vertices)
        if (v != p && v != q)
            return v;
    return triangle.vertices[2];
}

// The triangle's edge number for the vertex pair, or -1 when the pair is not an edge of it.
int EdgeNumber(const AdjacentTriangle& triangle, uint32_t p, uint32_t q)
{
    const uint32_t* v = triangle.vertices;
    if ((v[0] == p && v[1] == q) || (v[0] == q && v[1] == p))
        return 0;
    if ((v[0] == p && v[2] == q) || (v[0] == q && v[2] == p))
        return 1;
    if ((v[1] == p && v[2] == q) || (v[1] == q && v[2] == p))
        return 2;
    return -1;
}

// Grows strips over the linked triangles of one run.
class StripBuilder
{
public:
    explicit StripBuilder(const std::vector<AdjacentTriangle>& triangles)
        : m_Triangles(triangles), m_Tags(triangles.size(), 0), m_TryStamps(triangles.size(), 0)
    {
        for (int i = 0; i < 3; ++i)
        {
            m_TryVertices[i].resize(triangles.size() + 5);
            m_TryTriangles[i].resize(triangles.size() + 2);
        }
    }

    bool IsTagged(uint32_t triangle) const { return m_Tags[triangle] != 0; }

    // The best strip from the start triangle, appended to the run's strips; its triangles are
    // tagged. Answers its triangle count.
    size_t AddBestStrip(uint32_t start, ChainedIndexArray& stripIndices, ChainedIndexArray& stripLengths)
    {
        const uint32_t* v = m_Triangles[start].vertices;
        // Each start edge in the triangle's own winding, so the start triangle's window keeps it.
        const uint32_t startEdges[3][2] = {{v[0], v[1]}, {v[2], v[0]}, {v[1], v[2]}};
        size_t bestLength = 0, bestForward = 0;
        int best = 0;
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            // A fresh copy of the tags: the real tags plus the triangles stamped by this attempt.
            ++m_Stamp;
            uint32_t* vertices = m_TryVertices[attempt].data();
            uint32_t* triangles = m_TryTriangles[attempt].data();
            size_t forward = Track(start, startEdges[attempt][0], startEdges[attempt][1], vertices, triangles);
            std::reverse(vertices, vertices + forward);
            std::reverse(triangles, triangles + forward - 2);
            // Extend backwards: from the start triangle again, now on the reversed strip's end.
            size_t backward = Track(start, vertices[forward - 3], vertices[forward - 2], vertices + forward - 3,
                                    triangles + forward - 3);
            size_t length = backward + forward - 3;
            if (length > bestLength)
            {
                bestLength = length;
                bestForward = forward;
                best = attempt;
            }
        }

        size_t triangleCount = bestLength - 2;
        for (size_t i = 0; i < triangleCount; ++i)
            m_Tags[m_TryTriangles[best][i]] = 1;

        // Reversing the forward part flipped every window when it had an odd length.
        uint32_t* strip = m_TryVertices[best].data();
        size_t finalLength = bestLength;
        if (bestForward % 2 == 1)
        {
            if (bestLength == 3 || bestLength == 4)
            {
                std::swap(strip[1], strip[2]);
            }
            else
            {
                // Reversing an odd-length strip flips its windows; otherwise one repeated vertex
                // in front shifts them by one position.
                std::reverse(strip, strip + bestLength);
                if ((bestLength - bestForward) % 2 == 1)
                {
                    stripIndices.PushBack(strip[0]);
                    ++finalLength;
                }
            }
        }
        for (size_t i = 0; i < bestLength; ++i)
            stripIndices.PushBack(strip[i]);
        stripLengths.PushBack(uint32_t(finalLength));
        return triangleCount;
    }

private:
    bool IsTaggedInAttempt(uint32_t triangle) const
    {
        return m_Tags[triangle] != 0 || m_TryStamps[triangle] == m_Stamp;
    }

    // Walks from the triangle over the edge (p, q): appends each triangle's third vertex and moves
    // on across the edge formed by the last two vertices, until there is no neighbour there or it
    // is tagged. Answers the number of vertices written (triangles + 2).
    size_t Track(uint32_t triangle, uint32_t p, uint32_t q, uint32_t* vertices, uint32_t* triangles)
    {
        vertices[0] = p;
        vertices[1] = q;
        size_t length = 2;
        for (;;)
        {
            const AdjacentTriangle& current = m_Triangles[triangle];
            uint32_t r = ThirdVertex(current, p, q);
            vertices[length] = r;
            triangles[length - 2] = triangle;
            ++length;
            m_TryStamps[triangle] = m_Stamp;

            int edge = EdgeNumber(current, q, r);
            if (edge < 0 || current.links[edge] == kNoLink)
                break;
            uint32_t next = current.links[edge] & kLinkTriangleMask;
            if (IsTaggedInAttempt(next))
                break;
            triangle = next;
            p = q;
            q = r;
        }
        return length;
    }

    const std::vector<AdjacentTriangle>& m_Triangles;
    std::vector<uint8_t> m_Tags;
    std::vector<uint32_t> m_TryStamps;
    uint32_t m_Stamp = 0;
    std::vector<uint32_t> m_TryVertices[3];
    std::vector<uint32_t> m_TryTriangles[3];
};

// Strips one after another, each joined to the previous by repeating the previous strip's last
// index and this strip's first, so the windows across the joint are degenerate. A strip that
// would start at an odd position gets its first index once more, or loses a leading repeat, so
// that its windows keep their winding.
std::vector<uint32_t> JoinStrips(const std::vector<uint32_t>& indices, const std::vector<uint32_t>& lengths)
{
    std::vector<uint32_t> joined;
    joined.reserve(indices.size() + 3 * lengths.size());
    size_t offset = 0;
    for (size_t s = 0; s < lengths.size(); ++s)
    {
        const uint32_t* strip = indices.data() + offset;
        size_t length = lengths[s];
        size_t begin = 0;
        if (s > 0)
        {
            joined.push_back(indices[offset - 1]);
            joined.push_back(strip[0]);
            if (joined.size() % 2 == 1)
            {
                if (strip[0] == strip[1])
                    begin = 1;
                else
                    joined.push_back(strip[0]);
            }
        }
        joined.insert(joined.end(), strip + begin, strip + length);
        offset += length;
    }
    return joined;
}

template <class IndexType>
bool StripifyTriangles(const IndexType* input, size_t indexCount, std::vector<uint32_t>& strip)
{
    // Degenerate triangles draw nothing, and their doubled edge would count twice against the
    // neighbour limit.
    std::vector<uint32_t> triangleIndices;
    triangleIndices.reserve(indexCount / 3 * 3);
    for (size_t i = 0; i + 3 <= indexCount; i += 3)
    {
        uint32_t a = input[i], b = input[i + 1], c = input[i + 2];
        if (a == b || a == c || b == c)
            continue;
        triangleIndices.push_back(a);
        triangleIndices.push_back(b);
        triangleIndices.push_back(c);
    }
    size_t triangleCount = triangleIndices.size() / 3;
    if (triangleCount > kMaxTriangles)
        return false;

    std::vector<AdjacentTriangle> triangles;
    if (!BuildAdjacency(triangleIndices, triangles))
        return false;

    // Start with the least connected triangles: strips grown from the mesh's borders inwards
    // leave fewer stranded triangles.
    std::vector<uint32_t> neighbourCounts(triangleCount);
    for (size_t t = 0; t < triangleCount; ++t)
        for (uint32_t link : triangles[t].links)
            neighbourCounts[t] += link != kNoLink;
    RadixSorter sorter;
    const uint32_t* order = sorter.Sort(neighbourCounts.data(), triangleCount);

    StripBuilder builder(triangles);
    ChainedIndexArray stripIndices, stripLengths;
    size_t stripped = 0;
    for (size_t i = 0; i < triangleCount && stripped < triangleCount; ++i)
        if (!builder.IsTagged(order[i]))
            stripped += builder.AddBestStrip(order[i], stripIndices, stripLengths);

    std::vector<uint32_t> joined = JoinStrips(stripIndices.ToContiguous(), stripLengths.ToContiguous());
    // A copy so the capacity is exactly the length.
    std::vector<uint32_t>(joined.begin(), joined.end()).swap(strip);
    return true;
}

template <class IndexType>
size_t CountStripTrianglesImpl(const IndexType* strip, size_t count)
{
    if (count < 3)
        return 0;
    size_t triangles = 0;
    for (size_t i = 0; i + 2 < count; ++i)
        if (strip[i] != strip[i + 1] && strip[i] != strip[i + 2] && strip[i + 1] != strip[i + 2])
            ++triangles;
    return triangles;
}
} // namespace

size_t CountStripTriangles(const uint16_t* strip, size_t count)
{
    return CountStripTrianglesImpl(strip, count);
}

size_t CountStripTriangles(const uint32_t* strip, size_t count)
{
    return CountStripTrianglesImpl(strip, count);
}

void StripToTriangleList(const uint16_t* strip, size_t count, std::vector<uint32_t>& triangles)
{
    if (count < 3)
        return;
    triangles.reserve(triangles.size() + count * 3);
    for (size_t i = 0; i + 2 < count; ++i)
    {
        uint32_t a = strip[i], b = strip[i + 1], c = strip[i + 2];
        if (a == b || a == c || b == c)
            continue;
        if (i % 2 == 1)
            std::swap(a, b);
        triangles.push_back(a);
        triangles.push_back(b);
        triangles.push_back(c);
    }
}

bool Stripify(const uint32_t* triangles, size_t indexCount, std::vector<uint32_t>& strip)
{
    return StripifyTriangles(triangles, indexCount, strip);
}

bool Stripify(const uint16_t* triangles, size_t indexCount, std::vector<uint32_t>& strip)
{
    return StripifyTriangles(triangles, indexCount, strip);
}
