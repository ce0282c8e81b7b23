/*
 * Joins several meshes into one, as a single sub-mesh or as one sub-mesh per input. A first pass
 * checks the entries and sums up sizes and channels, so a refused call leaves the output as it
 * was. Then the output is cleared and sized, and a second pass appends each mesh, with running
 * offsets that shift its indices and bones to where its data landed. Strips survive only if every
 * input is a strip. Both passes must agree on the index count, since the second writes through a
 * raw pointer.
 */
#include "Runtime/Filters/Mesh/MeshCombiner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Stripify.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// What the checking pass gathers to size the output. A channel found in one mesh is given to the
// whole result, and meshes without it are filled with defaults. allStrips starts true and is
// cleared by the first list found.
struct CombineTotals
{
    size_t vertices = 0;
    size_t collisionIndices = 0;
    size_t bindPoses = 0;
    size_t indices = 0;
    bool normals = false;
    bool tangents = false;
    bool uv = false;
    bool uv1 = false;
    bool colors = false;
    bool skin = false;
    bool allStrips = true;
};

bool HasSkin(const Mesh& mesh)
{
    // Both are needed: influences without bind poses would have nothing for their bone indices to
    // point at.
    return !mesh.GetSkin().empty() && !mesh.GetBindposes().empty();
}

bool IsSubMeshIndexValid(const Mesh& mesh, int32_t index)
{
    return index >= 0 && index < mesh.GetSubMeshCount();
}

// The sub-mesh's indices when they lie inside the index buffer; none otherwise.
std::vector<uint32_t> ReadSubMeshIndices(const Mesh& mesh, int subMeshIndex)
{
    std::vector<uint32_t> indices;
    const SubMesh& subMesh = mesh.GetSubMeshData(subMeshIndex);
    const std::vector<uint8_t>& buffer = mesh.GetIndexBuffer();
    const size_t indexSize = static_cast<size_t>(mesh.GetIndexSize());
    // Subtracting and dividing avoids an overflowing product, and the first test keeps the
    // subtraction from going below zero. With 100 bytes, firstByte 40 and 2-byte indices, up to 30
    // indices are accepted.
    if (subMesh.firstByte > buffer.size() || subMesh.indexCount > (buffer.size() - subMesh.firstByte) / indexSize)
        return indices;
    indices.resize(subMesh.indexCount);
    for (uint32_t i = 0; i < subMesh.indexCount; ++i)
    {
        // Copied bytewise below, because firstByte need not be a multiple of the index size.
        const uint8_t* at = buffer.data() + subMesh.firstByte + i * indexSize;
        if (indexSize == 2)
        {
            uint16_t value;
            std::memcpy(&value, at, 2);
            indices[i] = value;
        }
        else
            std::memcpy(&indices[i], at, 4);
    }
    return indices;
}

// The upper-left 3x3 with every column scaled to unit length: the rotation that normals and
// tangents follow.
Matrix3x3f RotationPart(const Matrix4x4f& matrix)
{
    Matrix3x3f rotation(matrix);
    for (int column = 0; column < 3; ++column)
    {
        const float length = std::sqrt(rotation.Get(0, column) * rotation.Get(0, column) +
                                       rotation.Get(1, column) * rotation.Get(1, column) +
                                       rotation.Get(2, column) * rotation.Get(2, column));
        // A column (0, 2, 0) becomes (0, 1, 0). One scaled to zero has no direction and stays
        // zero, which avoids a division by zero.
        if (length > 0.0f)
        {
            for (int row = 0; row < 3; ++row)
                rotation.Get(row, column) /= length;
        }
    }
    return rotation;
}
} // namespace

// Null meshes are passed over and get no sub-mesh. With no mesh at all the call still succeeds and
// leaves an empty output, with one empty sub-mesh when merging and none otherwise.
void CombineMeshes(const std::vector<CombineEntry>& entries, Mesh& output, bool mergeAll, bool applyTransforms)
{
    // Every check runs before the output is touched.
    CombineTotals totals;
    size_t stripLength = 0;
    size_t inputCount = 0;
    for (const CombineEntry& entry : entries)
    {
        if (entry.mesh == nullptr)
            continue;
        const Mesh& mesh = *entry.mesh;
        if (&mesh == &output)
        {
            ErrorString("Output mesh can't be the same as one of the input meshes!");
            return;
        }
        totals.normals |= !mesh.GetNormals().empty();
        totals.tangents |= !mesh.GetTangents().empty();
        totals.uv |= !mesh.GetUV().empty();
        totals.uv1 |= !mesh.GetUV1().empty();
        totals.colors |= !mesh.GetColors().empty();
        totals.skin |= HasSkin(mesh);
        totals.vertices += static_cast<size_t>(mesh.GetVertexCount());
        totals.collisionIndices += mesh.GetCollisionTriangles().size();
        totals.bindPoses += mesh.GetBindposes().size();
        ++inputCount;
        // After the first list the strip length no longer matters. The loop further down then
        // checks the sub-mesh index of every entry, so none reaches the write step unchecked.
        if (!totals.allStrips)
            continue;
        if (!IsSubMeshIndexValid(mesh, entry.subMeshIndex))
        {
            ErrorString(FormatString("Submesh index out of range: %d!", entry.subMeshIndex));
            return;
        }
        const SubMesh& subMesh = mesh.GetSubMeshData(entry.subMeshIndex);
        if (subMesh.isTriStrip == 0)
        {
            totals.allStrips = false;
            continue;
        }
        // Has to mirror the stitching of the write step: 2 extra indices after an even length, 3
        // after an odd one. Strips of 5 and 4 indices give 5 + 3 + 4 = 12, two strips of 4 give 4
        // + 2 + 4 = 10.
        if (subMesh.indexCount > 0)
            stripLength += (stripLength > 0 ? (stripLength % 2 == 1 ? 3 : 2) : 0) + subMesh.indexCount;
    }
    // Strips expanded into lists, kept for the index step (one slot per entry).
    std::vector<std::vector<int32_t>> expanded(entries.size());
    // The choice holds for the whole output, even without merging: one list among the inputs
    // expands every strip.
    if (!totals.allStrips)
    {
        for (size_t e = 0; e < entries.size(); ++e)
        {
            const Mesh* mesh = entries[e].mesh;
            if (mesh == nullptr)
                continue;
            if (!IsSubMeshIndexValid(*mesh, entries[e].subMeshIndex))
            {
                ErrorString("Submesh index out of range!");
                return;
            }
            const SubMesh& subMesh = mesh->GetSubMeshData(entries[e].subMeshIndex);
            // Both cases count the indices really obtained, not indexCount, so the total equals
            // what the write step puts down.
            if (subMesh.isTriStrip != 0)
            {
                mesh->GetSubMeshTriangles(expanded[e], entries[e].subMeshIndex);
                totals.indices += expanded[e].size();
            }
            else
                totals.indices += ReadSubMeshIndices(*mesh, entries[e].subMeshIndex).size();
        }
    }
    else
        totals.indices = stripLength;
    // 16-bit indices cannot address more: the combined mesh would draw the wrong vertices.
    if (totals.vertices > static_cast<size_t>(kMeshMaxVertexCount))
    {
        ErrorString(FormatString("Combined mesh would have %d vertices; a mesh may not have more than 65535 vertices.",
                           static_cast<int>(totals.vertices)));
        return;
    }

    // From here on the old contents are gone, so a new check that can refuse the call belongs
    // above this line.
    output.Clear();
    output.SetUse16BitIndices(true);
    std::vector<SubMesh>& subMeshes = output.GetSubMeshesForWriting();
    // Positions can differ from those in entries: for A, null, B the output has A at 0 and B at 1.
    subMeshes.assign(mergeAll ? 1 : inputCount, SubMesh());
    const size_t vertexTotal = totals.vertices;
    std::vector<Vector3f>& vertices = output.GetVerticesForWriting();
    vertices.resize(vertexTotal);
    std::vector<uint32_t>& collision = output.GetCollisionTrianglesForWriting();
    collision.clear();
    collision.reserve(totals.collisionIndices);
    if (totals.normals)
        output.GetNormalsForWriting().resize(vertexTotal);
    if (totals.tangents)
        output.GetTangentsForWriting().resize(vertexTotal);
    if (totals.uv)
        output.GetUVForWriting().resize(vertexTotal);
    if (totals.uv1)
        output.GetUV1ForWriting().resize(vertexTotal);
    if (totals.colors)
        output.GetColorsForWriting().resize(vertexTotal);
    std::vector<Matrix4x4f>& bindPoses = output.GetBindposesForWriting();
    bindPoses.clear();
    if (totals.skin)
    {
        output.GetSkinForWriting().resize(vertexTotal);
        bindPoses.reserve(totals.bindPoses);
    }
    if (mergeAll)
    {
        // Provisional, like the triangle count: both are set again at the end from what was
        // written.
        subMeshes[0].indexCount = static_cast<uint32_t>(totals.indices);
        subMeshes[0].isTriStrip = totals.allStrips ? 1 : 0;
        if (!totals.allStrips)
            subMeshes[0].triangleCount = static_cast<uint32_t>(totals.indices / 3);
    }
    std::vector<uint8_t>& indexBuffer = output.GetIndexBufferForWriting();
    indexBuffer.assign(totals.indices * 2, 0);
    // Points into indexBuffer, so the vector must not grow while this is in use. totals.indices is
    // the upper bound for written.
    uint16_t* indices = reinterpret_cast<uint16_t*>(indexBuffer.data());

    size_t offset = 0;
    size_t written = 0;
    size_t input = 0;
    size_t bindPoseOffset = 0;
    // Starting at -1 makes the collision vertex count 0 when no input has collision triangles.
    int32_t largestCollisionIndex = -1;
    for (size_t e = 0; e < entries.size(); ++e)
    {
        const Mesh* mesh = entries[e].mesh;
        if (mesh == nullptr)
            continue;
        // The whole vertex array is copied, whatever part the sub-mesh uses, so a mesh named by
        // two entries lands in the output twice.
        const size_t count = static_cast<size_t>(mesh->GetVertexCount());
        const Matrix4x4f& matrix = entries[e].transform;
        const Matrix3x3f rotation = RotationPart(matrix);

        // Positions take the full matrix, translation included; normals and tangents take only its
        // rotation.
        for (size_t v = 0; v < count; ++v)
            vertices[offset + v] = applyTransforms ? matrix.MultiplyPoint3(mesh->GetVertices()[v]) : mesh->GetVertices()[v];
        if (totals.normals)
        {
            std::vector<Vector3f>& normals = output.GetNormalsForWriting();
            for (size_t v = 0; v < count; ++v)
            {
                // Some other input has normals and this one does not. The default is written as it
                // stands, even when transforms are applied.
                if (mesh->GetNormals().empty())
                    normals[offset + v] = Vector3f(0.0f, 1.0f, 0.0f);
                else
                    normals[offset + v] = applyTransforms ? rotation.MultiplyVector3(mesh->GetNormals()[v])
                                                          : mesh->GetNormals()[v];
            }
        }
        if (totals.tangents)
        {
            std::vector<Vector4f>& tangents = output.GetTangentsForWriting();
            for (size_t v = 0; v < count; ++v)
            {
                if (mesh->GetTangents().empty())
                {
                    tangents[offset + v] = Vector4f(1.0f, 0.0f, 0.0f, 1.0f);
                    continue;
                }
                const Vector4f& source = mesh->GetTangents()[v];
                if (!applyTransforms)
                {
                    tangents[offset + v] = source;
                    continue;
                }
                const Vector3f direction = rotation.MultiplyVector3(Vector3f(source.x, source.y, source.z));
                // Only x, y and z form a direction to turn; w is carried over unchanged.
                tangents[offset + v] = Vector4f(direction.x, direction.y, direction.z, source.w);
            }
        }
        auto copyOrDefault = [offset, count](auto& target, const auto& source, const auto& fallback) {
            // An empty target means that no input has the channel. An empty source under a filled
            // target means that just this mesh lacks it and takes the fallback.
            if (target.empty())
                return;
            for (size_t v = 0; v < count; ++v)
                target[offset + v] = source.empty() ? fallback : source[v];
        };
        copyOrDefault(output.GetUVForWriting(), mesh->GetUV(), Vector2f(0.0f, 0.0f));
        copyOrDefault(output.GetUV1ForWriting(), mesh->GetUV1(), Vector2f(0.0f, 0.0f));
        copyOrDefault(output.GetColorsForWriting(), mesh->GetColors(), ColorRGBA32(255, 255, 255, 255));
        if (totals.skin)
        {
            std::vector<BoneInfluence>& skin = output.GetSkinForWriting();
            const bool hasSkin = HasSkin(*mesh);
            for (size_t v = 0; v < count; ++v)
            {
                skin[offset + v] = hasSkin ? mesh->GetSkin()[v] : BoneInfluence();
                if (hasSkin)
                {
                    // Bones index the joined bind poses: after a mesh with 20 of them, bone 3 of
                    // the next becomes 23.
                    for (int32_t& bone : skin[offset + v].boneIndex)
                        bone += static_cast<int32_t>(bindPoseOffset);
                }
            }
            bindPoses.insert(bindPoses.end(), mesh->GetBindposes().begin(), mesh->GetBindposes().end());
        }
        // Counts the bind poses of meshes without influences too, since those were inserted as
        // well. In a skinned output the offset thus stays equal to the size of bindPoses.
        bindPoseOffset += mesh->GetBindposes().size();

        const SubMesh& source = mesh->GetSubMeshData(entries[e].subMeshIndex);
        SubMesh* own = mergeAll ? nullptr : &subMeshes[input];
        if (totals.allStrips)
        {
            const std::vector<uint32_t> strip = ReadSubMeshIndices(*mesh, entries[e].subMeshIndex);
            // Nothing is joined before the first index or for an empty strip, which has no
            // strip[0] to repeat.
            if (written > 0 && !strip.empty())
            {
                // Degenerate triangles join the strips; an odd strip so far gets one more so the
                // next strip starts with its own winding.
                const bool odd = written % 2 == 1;
                const uint16_t last = indices[written - 1];
                // After 5 indices three are added and the next strip starts at position 8; after 4
                // two are added and it starts at 6. The start is even both times, which is what
                // preserves the winding.
                indices[written++] = last;
                indices[written++] = static_cast<uint16_t>(strip[0] + offset);
                if (odd)
                    indices[written++] = static_cast<uint16_t>(strip[0] + offset);
            }
            if (own != nullptr)
            {
                // Taken after the stitching, so a separate sub-mesh begins at its own first index.
                // For strips of 5 and 4 the second begins at index 8, which is byte 16.
                own->firstByte = static_cast<uint32_t>(written * 2);
                own->indexCount = static_cast<uint32_t>(strip.size());
                own->isTriStrip = 1;
                own->triangleCount = source.triangleCount;
                own->firstVertex = static_cast<uint32_t>(offset);
                own->vertexCount = static_cast<uint32_t>(count);
            }
            // The vertex limit checked earlier keeps the sum within 16 bits for an index inside
            // its mesh: offset 60000 and index 10 give 60010.
            for (uint32_t index : strip)
                indices[written++] = static_cast<uint16_t>(index + offset);
        }
        else
        {
            std::vector<int32_t> list;
            if (source.isTriStrip != 0)
                list = expanded[e];
            else
            {
                const std::vector<uint32_t> read = ReadSubMeshIndices(*mesh, entries[e].subMeshIndex);
                list.assign(read.begin(), read.end());
            }
            if (own != nullptr)
            {
                own->firstByte = static_cast<uint32_t>(written * 2);
                own->indexCount = static_cast<uint32_t>(list.size());
                own->isTriStrip = 0;
                own->triangleCount = static_cast<uint32_t>(list.size() / 3);
                // The range covers all vertices of the input mesh. The indices already include the
                // offset, so they count from the start of the output's vertices.
                own->firstVertex = static_cast<uint32_t>(offset);
                own->vertexCount = static_cast<uint32_t>(count);
            }
            for (int32_t index : list)
                indices[written++] = static_cast<uint16_t>(static_cast<size_t>(index) + offset);
        }
        // All collision triangles of the mesh come along, whichever sub-mesh the entry names.
        for (uint32_t index : mesh->GetCollisionTriangles())
        {
            const int32_t shifted = static_cast<int32_t>(index + offset);
            collision.push_back(static_cast<uint32_t>(shifted));
            largestCollisionIndex = std::max(largestCollisionIndex, shifted);
        }
        offset += count;
        ++input;
    }
    output.SetCollisionVertexCount(largestCollisionIndex + 1);
    // A source range outside its own index buffer gave no indices: the buffer keeps what was written.
    indexBuffer.resize(written * 2);
    if (mergeAll)
    {
        // For strips the earlier total came from indexCount, so written can be lower when a range
        // gave no indices.
        subMeshes[0].indexCount = static_cast<uint32_t>(written);
        if (!totals.allStrips)
            subMeshes[0].triangleCount = static_cast<uint32_t>(written / 3);
        subMeshes[0].firstVertex = 0;
        subMeshes[0].vertexCount = static_cast<uint32_t>(vertexTotal);
        // A strip's triangles can only be counted from the finished indices. The pointer is still
        // valid here, because the resize above never enlarges the vector and so does not move its
        // storage.
        if (totals.allStrips)
            subMeshes[0].triangleCount = static_cast<uint32_t>(CountStripTriangles(indices, written));
    }
    // Comes last, as the bounds have to be taken from the final vertices.
    output.SetChannelsDirty(true, true);
    output.RecalculateBounds();
}
