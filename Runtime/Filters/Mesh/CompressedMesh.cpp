/*
 * Turns a mesh into bit-packed vectors and back, losing some precision on the way. Compress keeps
 * only x, y and the sign of z for normals and tangents, and cuts skin weights to 31sts whose
 * running sum marks where a vertex ends. Decompress takes the vertex count from the positions and
 * sizes the other vertex channels by it. FindInvalidChannels holds the stored counts against one
 * another and returns a mask that DropChannels empties, so data read from a file goes through
 * these two before Decompress, which repeats only part of the checks.
 */
#include "Runtime/Filters/Mesh/CompressedMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Serialize/TransferFunctions/CacheWrapReader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const int kPositionBits = 20;
const int kUVBits = 16;
const int kNormalBits = 8;
const int kTangentBits = 8;
// Skin weights are stored in steps of 1/31, and the weights of one vertex sum to 31.
const uint32_t kWeightSteps = 31;

// Items of 0 bits take no bytes, so the stream never bounds their count: decompressed channels are
// held to what one object's read may allocate. A vertex costs at most its position, normal,
// tangent, two UV sets and skin.
const uint64_t kDecompressedBytesPerVertex = 12 + 12 + 16 + 8 + 8 + 32;
// The sum above is 88 bytes; the skin's 32 are four weights and four bone indices of four bytes
// each.
const uint64_t kMaximumVertexCount = kMaximumObjectReadAllocation / kDecompressedBytesPerVertex;
// Counted at four bytes an index, the wider form, so the limit covers 16-bit meshes as well.
const uint64_t kMaximumIndexCount = kMaximumObjectReadAllocation / 4;
const uint64_t kMaximumBindPoseFloats = kMaximumObjectReadAllocation / 4;
// A vertex stores at most three weights and four bone indices.
const uint64_t kMaximumWeightsPerVertex = 3;
const uint64_t kMaximumBonesPerVertex = 4;
// A vector of 0-bit items is one value repeated, and its count is all the file holds of it. The
// channels held to the vertex count are bounded through it; positions (which make the vertex
// count), indices and bind poses answer to no other count, so a few bytes could make the loading
// thread fill and upload hundreds of megabytes of one value. They may hold this many such items
// (positions for more vertices than 16-bit indices address): more than a mesh gathered at one
// point, indices that all name vertex 0 or bind poses all alike ever need, and quick to decompress.
const uint64_t kMaximumRepeatedItems = uint64_t(1) << 18;

// Takes float and int vectors alike. With 0-bit items 262144 still pass and 262145 do not; for
// positions that is 87381 whole vertices.
template<class Vector>
bool RepeatsTooOften(const Vector& vector)
{
    return vector.m_BitSize == 0 && vector.m_NumItems > kMaximumRepeatedItems;
}

// Decompress passes the address of the first element's x and has the whole run written as
// consecutive floats, so padding inside these types would shift every later component.
static_assert(sizeof(Vector2f) == 2 * sizeof(float), "UVs are unpacked as floats");
static_assert(sizeof(Vector3f) == 3 * sizeof(float), "positions are unpacked as floats");
static_assert(sizeof(Matrix4x4f) == 16 * sizeof(float), "bind poses are unpacked as floats");

// Bits per stored float. Indices, signs, weights and bone indices have no entry, since PackInts is
// given no size.
struct BitSizes
{
    int position;
    int uv;
    int normal;
    int tangent;
};

// Levels 1, 2 and 3 share one set of sizes, so changing a constant above changes all three.
BitSizes BitSizesForLevel(int level)
{
    if (level >= 1 && level <= 3)
        return BitSizes{kPositionBits, kUVBits, kNormalBits, kTangentBits};
    return BitSizes{0, 0, 0, 0};
}

// A weight in 31sts, truncated toward zero; weights outside 0..1 (scripts can set any) are held
// to that range, so no conversion leaves the integers.
uint32_t WeightSteps(float weight)
{
    // Truncation makes 0.5 into 15.5 and then 15, so two equal halves reach only 30; Compress
    // makes up the missing step.
    const float steps = weight * static_cast<float>(kWeightSteps);
    // Written as a negated comparison so that NaN also ends here as 0.
    if (!(steps > 0.0f))
        return 0;
    // Must come before the cast, because converting a float beyond the integer's range is
    // undefined.
    if (steps >= static_cast<float>(kWeightSteps))
        return kWeightSteps;
    return static_cast<uint32_t>(steps);
}

// z from x and y of a unit vector; when x and y already pass unit length, z is 0 and (x, y) is
// scaled back onto the unit circle.
Vector3f RebuildDirection(float x, float y, bool positiveZ)
{
    // For x = 0.6 and y = 0, q is 0.64 and z becomes 0.8.
    const float q = (1.0f - x * x) - y * y;
    Vector3f direction(x, y, 0.0f);
    if (q >= 0.0f)
    {
        direction.z = std::sqrt(q);
    }
    else
    {
        // A negative q means x * x + y * y is above 1, so the division cannot meet zero. Quantised
        // values of 0.8 and 0.8 give a length of about 1.131 and come back as 0.707 each.
        const float length = std::sqrt(x * x + y * y);
        direction = Vector3f(x / length, y / length, 0.0f);
    }
    if (!positiveZ)
        direction.z = -direction.z;
    return direction;
}

// The vertices and bone indices the weight items describe, walking them as Decompress does.
void CountSkinItems(const std::vector<uint32_t>& weights, uint64_t& outVertices, uint64_t& outBoneIndices)
{
    outVertices = 0;
    outBoneIndices = 0;
    int slot = 0;
    // Unpacked weights can be any 32-bit value; 64 bits keep the sum of three from wrapping round
    // to a small number.
    uint64_t sum = 0;
    for (uint32_t weight : weights)
    {
        // Counted at its first weight, so a vertex the stream breaks off in the middle counts too.
        // The weights 31, 10, 21, 10, 10, 5 describe three vertices, (31), (10, 21) and (10, 10,
        // 5), with 1 + 2 + 4 = 7 bone indices.
        if (slot == 0)
            ++outVertices;
        ++outBoneIndices;
        sum += weight;
        ++slot;
        if (sum >= kWeightSteps)
        {
            slot = 0;
            sum = 0;
        }
        else if (slot == 3)
        {
            // Three weights short of the whole imply a fourth, which is not stored but still has
            // its bone index.
            ++outBoneIndices;
            slot = 0;
            sum = 0;
        }
    }
}

// Allocates four bytes for each item the vector claims, whatever its bit size, so the count has to
// be bounded beforehand.
std::vector<uint32_t> UnpackAll(const PackedIntVector& vector)
{
    std::vector<uint32_t> items(vector.m_NumItems);
    vector.UnpackInts(items.data());
    return items;
}
} // namespace

// The position count n rules every vertex channel: longer ones are cut to it. A channel the mesh
// lacks leaves its packed vector as it was, so this expects a newly made object.
void CompressedMesh::Compress(const Mesh& mesh, int level)
{
    const BitSizes sizes = BitSizesForLevel(level);
    const std::vector<Vector3f>& vertices = mesh.GetVertices();
    const size_t n = vertices.size();

    // Element 0 of an empty vector may not be touched, hence the null pointer with a count of 0.
    m_Vertices.PackFloats(n > 0 ? &vertices[0].x : nullptr, static_cast<int>(n * 3), sizes.position, false);

    const std::vector<uint8_t>& indexBuffer = mesh.GetIndexBuffer();
    // The index width itself is not packed; Decompress asks the target mesh for it.
    if (mesh.Uses16BitIndices())
    {
        std::vector<uint16_t> indices(indexBuffer.size() / 2);
        if (!indices.empty())
            std::memcpy(indices.data(), indexBuffer.data(), indices.size() * 2);
        m_Triangles.PackInts(indices.data(), static_cast<int>(indices.size()));
    }
    else
    {
        std::vector<uint32_t> indices(indexBuffer.size() / 4);
        if (!indices.empty())
            std::memcpy(indices.data(), indexBuffer.data(), indices.size() * 4);
        m_Triangles.PackInts(indices.data(), static_cast<int>(indices.size()));
    }

    // Channels shorter than the positions (which a sound mesh never has) are packed with zeros.
    const std::vector<Vector2f>& uv = mesh.GetUV();
    const std::vector<Vector2f>& uv1 = mesh.GetUV1();
    if (!uv.empty())
    {
        const bool both = !uv1.empty();
        // UV1 follows the whole of UV0 instead of alternating with it. With n = 3, UV0 fills
        // floats 0 to 5 and UV1 floats 6 to 11, so a reader can take either set as one run.
        std::vector<float> floats(n * (both ? 4 : 2), 0.0f);
        for (size_t i = 0; i < n && i < uv.size(); ++i)
        {
            floats[i * 2] = uv[i].x;
            floats[i * 2 + 1] = uv[i].y;
        }
        for (size_t i = 0; both && i < n && i < uv1.size(); ++i)
        {
            floats[(n + i) * 2] = uv1[i].x;
            floats[(n + i) * 2 + 1] = uv1[i].y;
        }
        m_UV.PackFloats(floats.data(), static_cast<int>(floats.size()), sizes.uv, true);
    }
    else if (!uv1.empty())
    {
        // Only the count tells the layouts apart, 2n floats for UV0 and 4n for both, so a lone UV1
        // would be read back as UV0.
        ErrorString("Mesh compression doesn't work on Meshes wich only have a UV1 channel but no UV0 channel. UVs "
                    "will be dropped.");
    }

    const std::vector<Vector3f>& normals = mesh.GetNormals();
    if (!normals.empty())
    {
        // Dropping z relies on unit length: (0.6, 0, -0.8) is kept as 0.6, 0 and sign 0, while a
        // longer normal such as (0, 0, 2) comes back with length 1.
        std::vector<float> floats(n * 2, 0.0f);
        std::vector<uint32_t> signs(n, 0);
        for (size_t i = 0; i < n && i < normals.size(); ++i)
        {
            floats[i * 2] = normals[i].x;
            floats[i * 2 + 1] = normals[i].y;
            signs[i] = normals[i].z > 0.0f ? 1 : 0;
        }
        m_Normals.PackFloats(floats.data(), static_cast<int>(floats.size()), sizes.normal, false);
        m_NormalSigns.PackInts(signs.data(), static_cast<int>(signs.size()));
    }

    const std::vector<Vector4f>& tangents = mesh.GetTangents();
    if (!tangents.empty())
    {
        std::vector<float> floats(n * 2, 0.0f);
        // Two signs per vertex, z and then w. Of w nothing but the sign survives: it returns as 1
        // or -1, and a w of 0 returns as -1.
        std::vector<uint32_t> signs(n * 2, 0);
        for (size_t i = 0; i < n && i < tangents.size(); ++i)
        {
            floats[i * 2] = tangents[i].x;
            floats[i * 2 + 1] = tangents[i].y;
            signs[i * 2] = tangents[i].z > 0.0f ? 1 : 0;
            signs[i * 2 + 1] = tangents[i].w > 0.0f ? 1 : 0;
        }
        m_Tangents.PackFloats(floats.data(), static_cast<int>(floats.size()), sizes.tangent, false);
        m_TangentSigns.PackInts(signs.data(), static_cast<int>(signs.size()));
    }

    const std::vector<BoneInfluence>& skin = mesh.GetSkin();
    if (!skin.empty())
    {
        std::vector<uint32_t> weights;
        std::vector<uint32_t> bones;
        weights.reserve(std::min(skin.size(), n) * 3);
        bones.reserve(std::min(skin.size(), n) * 4);
        for (size_t v = 0; v < n && v < skin.size(); ++v)
        {
            const BoneInfluence& influence = skin[v];
            // Finds the last slot with a non-zero weight. Zero weights before it are still stored,
            // because the reader assigns slots purely by order.
            int last = 0;
            for (int m = 3; m >= 1; --m)
            {
                if (influence.weight[m] != 0.0f)
                {
                    last = m;
                    break;
                }
            }
            uint32_t sum = 0;
            int m = 0;
            // Stops once 31 is reached, since the reader ends the vertex there and would take any
            // further weight for the next one. The first pass always runs, so each vertex stores
            // at least one weight.
            for (; m < 3 && m <= last && sum < kWeightSteps; ++m)
            {
                const uint32_t w = WeightSteps(influence.weight[m]);
                weights.push_back(w);
                bones.push_back(static_cast<uint32_t>(influence.boneIndex[m]));
                sum += w;
            }
            // The fourth weight is left to the reader as the remainder: 0.4, 0.3, 0.2 and 0.1
            // store 12, 9 and 6, leaving 4 of 31. Its bone index must be written whenever three
            // weights fall short, or all later vertices would read the wrong indices.
            if (m == 3 && sum < kWeightSteps)
                bones.push_back(static_cast<uint32_t>(influence.boneIndex[3]));
            else if (sum < kWeightSteps)
                weights.back() += kWeightSteps - sum;
        }
        m_Weights.PackInts(weights.data(), static_cast<int>(weights.size()));
        m_BoneIndices.PackInts(bones.data(), static_cast<int>(bones.size()));
    }
}

void CompressedMesh::Decompress(Mesh& mesh) const
{
    std::vector<uint8_t>& indexBuffer = mesh.GetIndexBufferForWriting();
    // The target mesh must already be set to the right index width, as nothing in the packed data
    // records it.
    if (mesh.Uses16BitIndices())
    {
        std::vector<uint16_t> indices(m_Triangles.m_NumItems, 0);
        m_Triangles.UnpackInts(indices.data());
        indexBuffer.resize(indices.size() * 2);
        if (!indices.empty())
            std::memcpy(indexBuffer.data(), indices.data(), indexBuffer.size());
    }
    else
    {
        std::vector<uint32_t> indices(m_Triangles.m_NumItems, 0);
        m_Triangles.UnpackInts(indices.data());
        indexBuffer.resize(indices.size() * 4);
        if (!indices.empty())
            std::memcpy(indexBuffer.data(), indices.data(), indexBuffer.size());
    }

    // With the positions dropped n is 0, and the other vertex channels come out empty too.
    const size_t n = m_Vertices.m_NumItems / 3;
    std::vector<Vector3f>& vertices = mesh.GetVerticesForWriting();
    vertices.assign(n, Vector3f(0.0f, 0.0f, 0.0f));
    if (n > 0)
        m_Vertices.UnpackFloats(&vertices[0].x, 0, static_cast<int>(n * 3));

    if (m_UV.m_NumItems > 0 && m_UV.m_NumItems >= n * 2)
    {
        std::vector<Vector2f>& uv = mesh.GetUVForWriting();
        uv.assign(n, Vector2f(0.0f, 0.0f));
        if (n > 0)
            m_UV.UnpackFloats(&uv[0].x, 0, static_cast<int>(n * 2));
        // Exactly 4n floats mean that a second set is present; it starts at float 2n, where
        // Compress put it.
        if (m_UV.m_NumItems == n * 4)
        {
            std::vector<Vector2f>& uv1 = mesh.GetUV1ForWriting();
            uv1.assign(n, Vector2f(0.0f, 0.0f));
            if (n > 0)
                m_UV.UnpackFloats(&uv1[0].x, static_cast<int>(n * 2), static_cast<int>(n * 2));
        }
    }

    if (m_BindPoses.m_NumItems > 0)
    {
        std::vector<Matrix4x4f>& bindPoses = mesh.GetBindposesForWriting();
        // Sixteen floats make one matrix, copied in the order in which the matrix stores them.
        const size_t count = m_BindPoses.m_NumItems / 16;
        bindPoses.resize(count);
        std::vector<float> floats(count * 16, 0.0f);
        if (count > 0)
            m_BindPoses.UnpackFloats(floats.data(), 0, static_cast<int>(floats.size()));
        for (size_t i = 0; i < count; ++i)
            std::memcpy(bindPoses[i].GetPtr(), &floats[i * 16], 16 * sizeof(float));
    }

    if (m_Normals.m_NumItems > 0)
    {
        std::vector<float> floats(n * 2, 0.0f);
        std::vector<uint32_t> signs(n, 0);
        // The buffers are sized from n, so only matching counts may be unpacked into them.
        // Otherwise the zeros stay and every normal becomes (0, 0, -1).
        if (m_Normals.m_NumItems == n * 2 && m_NormalSigns.m_NumItems == n)
        {
            m_Normals.UnpackFloats(floats.data(), 0, -1);
            m_NormalSigns.UnpackInts(signs.data());
        }
        std::vector<Vector3f>& normals = mesh.GetNormalsForWriting();
        normals.resize(n);
        for (size_t i = 0; i < n; ++i)
            normals[i] = RebuildDirection(floats[i * 2], floats[i * 2 + 1], signs[i] != 0);
    }

    if (m_Tangents.m_NumItems > 0)
    {
        std::vector<float> floats(n * 2, 0.0f);
        std::vector<uint32_t> signs(n * 2, 0);
        // The same rule as for normals, but with two signs per vertex; on a mismatch every tangent
        // becomes (0, 0, -1, -1).
        if (m_Tangents.m_NumItems == n * 2 && m_TangentSigns.m_NumItems == n * 2)
        {
            m_Tangents.UnpackFloats(floats.data(), 0, -1);
            m_TangentSigns.UnpackInts(signs.data());
        }
        std::vector<Vector4f>& tangents = mesh.GetTangentsForWriting();
        tangents.resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            const Vector3f direction = RebuildDirection(floats[i * 2], floats[i * 2 + 1], signs[i * 2] != 0);
            tangents[i] = Vector4f(direction.x, direction.y, direction.z, signs[i * 2 + 1] != 0 ? 1.0f : -1.0f);
        }
    }

    if (m_Weights.m_NumItems > 0)
    {
        const std::vector<uint32_t> weights = UnpackAll(m_Weights);
        const std::vector<uint32_t> bones = UnpackAll(m_BoneIndices);
        std::vector<BoneInfluence>& skin = mesh.GetSkinForWriting();
        // Sized to n up front, so vertices the weight stream does not reach keep a default
        // influence.
        skin.assign(n, BoneInfluence());
        size_t vertex = 0;
        size_t bone = 0;
        int slot = 0;
        uint64_t sum = 0;
        // Stops at the last vertex or bone index whatever the weights claim.
        for (size_t i = 0; i < weights.size() && vertex < n && bone < bones.size(); ++i)
        {
            BoneInfluence& influence = skin[vertex];
            influence.weight[slot] = static_cast<float>(weights[i]) / static_cast<float>(kWeightSteps);
            influence.boneIndex[slot] = static_cast<int32_t>(bones[bone++]);
            sum += weights[i];
            ++slot;
            if (sum >= kWeightSteps)
            {
                // Slots past the whole keep their zero weight and bone index.
            }
            else if (slot == 3)
            {
                // The sum is below 31 in this branch, so the unsigned subtraction cannot wrap.
                // Stored weights 12, 9 and 6 leave 4/31 here.
                influence.weight[3] = static_cast<float>(kWeightSteps - sum) / static_cast<float>(kWeightSteps);
                influence.boneIndex[3] = bone < bones.size() ? static_cast<int32_t>(bones[bone++]) : 0;
            }
            else
            {
                // The vertex is still open; skipping the lines below keeps its slot and running
                // sum for the next weight.
                continue;
            }
            ++vertex;
            slot = 0;
            sum = 0;
        }
    }
}

// An empty channel counts as absent and not as invalid. For normals and tangents that is decided
// by the floats alone, so their signs are looked at only when floats exist.
uint32_t CompressedMesh::FindInvalidChannels() const
{
    uint32_t invalid = 0;
    if (!m_Vertices.IsConsistent() || m_Vertices.m_NumItems % 3 != 0 ||
        m_Vertices.m_NumItems / 3 > kMaximumVertexCount || RepeatsTooOften(m_Vertices))
        invalid |= kCompressedPositions;
    // Invalid positions count as none, because DropChannels will empty them; any vertex channel
    // that still holds items is then flagged along with them.
    const uint64_t n = (invalid & kCompressedPositions) != 0 ? 0 : m_Vertices.m_NumItems / 3;
    if (!m_Triangles.IsConsistent() || m_Triangles.m_NumItems > kMaximumIndexCount || RepeatsTooOften(m_Triangles))
        invalid |= kCompressedIndices;
    if (m_UV.m_NumItems > 0 && (!m_UV.IsConsistent() || (m_UV.m_NumItems != n * 2 && m_UV.m_NumItems != n * 4)))
        invalid |= kCompressedUV;
    if (m_BindPoses.m_NumItems > 0 && (!m_BindPoses.IsConsistent() || m_BindPoses.m_NumItems % 16 != 0 ||
                                       m_BindPoses.m_NumItems > kMaximumBindPoseFloats || RepeatsTooOften(m_BindPoses)))
        invalid |= kCompressedBindPoses;
    if (m_Normals.m_NumItems > 0 && (!m_Normals.IsConsistent() || !m_NormalSigns.IsConsistent() ||
                                     m_Normals.m_NumItems != n * 2 || m_NormalSigns.m_NumItems != n))
        invalid |= kCompressedNormals;
    if (m_Tangents.m_NumItems > 0 && (!m_Tangents.IsConsistent() || !m_TangentSigns.IsConsistent() ||
                                      m_Tangents.m_NumItems != n * 2 || m_TangentSigns.m_NumItems != n * 2))
        invalid |= kCompressedTangents;
    if (m_Weights.m_NumItems > 0)
    {
        // The counts are bounded before anything is unpacked to count the vertices they describe.
        if (!m_Weights.IsConsistent() || !m_BoneIndices.IsConsistent() ||
            m_Weights.m_NumItems > n * kMaximumWeightsPerVertex || m_BoneIndices.m_NumItems > n * kMaximumBonesPerVertex)
        {
            invalid |= kCompressedSkin;
        }
        else
        {
            uint64_t vertices = 0;
            uint64_t boneIndices = 0;
            // The weights carry no vertex count, so it takes a walk through them to learn it. For
            // n = 2 the weights 31, 10, 10, 5 describe two vertices and need five bone indices;
            // four would flag the skin.
            CountSkinItems(UnpackAll(m_Weights), vertices, boneIndices);
            // Only an excess is refused. Fewer vertices than n or spare bone indices pass, and
            // Decompress copes with both.
            if (vertices > n || boneIndices > m_BoneIndices.m_NumItems)
                invalid |= kCompressedSkin;
        }
    }
    return invalid;
}

// Takes the mask of FindInvalidChannels. An emptied vector has no items, which Decompress treats
// as a missing channel; vectors that are read together are emptied together, so no signs or bone
// indices stay behind without their partner.
void CompressedMesh::DropChannels(uint32_t channels)
{
    if ((channels & kCompressedPositions) != 0)
        m_Vertices = PackedFloatVector();
    if ((channels & kCompressedIndices) != 0)
        m_Triangles = PackedIntVector();
    if ((channels & kCompressedUV) != 0)
        m_UV = PackedFloatVector();
    if ((channels & kCompressedBindPoses) != 0)
        m_BindPoses = PackedFloatVector();
    if ((channels & kCompressedNormals) != 0)
    {
        m_Normals = PackedFloatVector();
        m_NormalSigns = PackedIntVector();
    }
    if ((channels & kCompressedTangents) != 0)
    {
        m_Tangents = PackedFloatVector();
        m_TangentSigns = PackedIntVector();
    }
    if ((channels & kCompressedSkin) != 0)
    {
        m_Weights = PackedIntVector();
        m_BoneIndices = PackedIntVector();
    }
}
