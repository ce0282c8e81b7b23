/*
 * Measures a mesh's channels, sub-meshes and collision data against the vertex count and the index
 * buffer, and empties, trims or rebuilds what does not fit. The name of each such part is appended
 * to m_Dropped, which ReportDropped turns into one message. CheckCompressedMesh works on the
 * packed form and has to run before decompression; CheckAll works on the unpacked mesh and needs
 * the vertex array in its final size. CheckAll goes from channels to index data to collision data,
 * because rebuilding the collision list relies on sub-meshes that already fit.
 */
#include "Runtime/Filters/Mesh/MeshDataValidator.h"

#include <cstring>
#include <vector>

#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
template<class Channel>
bool FitsVertices(const std::vector<Channel>& channel, size_t vertexCount)
{
    // An empty channel means the mesh does not have it, so it fits. With 4 vertices, sizes 0 and 4
    // pass while 3 and 5 fail.
    return channel.empty() || channel.size() == vertexCount;
}

template<class Channel>
void DropUnfitting(std::vector<Channel>& channel, size_t vertexCount, const char* name, std::vector<std::string>& dropped)
{
    if (FitsVertices(channel, vertexCount))
        return;
    channel.clear();
    // clear() alone keeps the capacity; this asks for the memory back as well.
    channel.shrink_to_fit();
    dropped.push_back(name);
}

// Copies the bytes out, so the offset needs no alignment in memory. A size other than 2 is read as
// 4 bytes, and the caller must have checked that they lie inside the buffer.
uint32_t ReadIndex(const std::vector<uint8_t>& buffer, size_t byteOffset, size_t indexSize)
{
    if (indexSize == 2)
    {
        uint16_t index;
        std::memcpy(&index, &buffer[byteOffset], 2);
        return index;
    }
    uint32_t index;
    std::memcpy(&index, &buffer[byteOffset], 4);
    return index;
}

// The byte range is tested before the loop reads through it, so ReadIndex stays inside the buffer.
// A sub-mesh without indices passes if its start is aligned and not past the end of the buffer.
bool SubMeshFits(const SubMesh& subMesh, const std::vector<uint8_t>& buffer, size_t indexSize, size_t vertexCount)
{
    if (subMesh.firstByte % indexSize != 0)
        return false;
    // Summed in 64 bits because the stored values may be huge: firstByte 4 with 0x80000000
    // two-byte indices gives 4294967300 here, where 32 bits would wrap to 4 and pass.
    const uint64_t end = uint64_t(subMesh.firstByte) + uint64_t(subMesh.indexCount) * indexSize;
    if (end > buffer.size())
        return false;
    for (uint32_t i = 0; i < subMesh.indexCount; ++i)
    {
        if (ReadIndex(buffer, subMesh.firstByte + size_t(i) * indexSize, indexSize) >= vertexCount)
            return false;
    }
    return true;
}

// The vertex range bounds what a device draw may touch.
bool VertexRangeFits(const SubMesh& subMesh, size_t vertexCount)
{
    // Widened before adding, so a firstVertex of 0xFFFFFFFF with 2 vertices does not wrap round to
    // 1. Without indices the stored range does not matter.
    return subMesh.indexCount == 0 || uint64_t(subMesh.firstVertex) + subMesh.vertexCount <= vertexCount;
}
} // namespace

void MeshDataValidator::Drop(const std::string& part)
{
    if (!m_Dropped.empty())
        m_Dropped += ", ";
    m_Dropped += part;
}

void MeshDataValidator::CheckCompressedMesh(CompressedMesh& compressed, Mesh& mesh)
{
    // A bit mask with one bit per packed channel, so several channels can be dropped in one call.
    const uint32_t invalid = compressed.FindInvalidChannels();
    if (invalid == 0)
        return;
    static const struct
    {
        uint32_t channel;
        const char* name;
    } kNames[] = {
        {kCompressedPositions, "compressed positions"}, {kCompressedIndices, "compressed indices"},
        {kCompressedUV, "compressed UVs"},              {kCompressedBindPoses, "compressed bind poses"},
        {kCompressedNormals, "compressed normals"},     {kCompressedTangents, "compressed tangents"},
        {kCompressedSkin, "compressed skin"},
    };
    for (const auto& entry : kNames)
    {
        if ((invalid & entry.channel) != 0)
            Drop(entry.name);
    }
    compressed.DropChannels(invalid);
    // Decompression leaves a channel without items as it was; a dropped one must not keep what
    // the mesh held before this read.
    if ((invalid & kCompressedUV) != 0)
    {
        // One packed channel stands for both UV sets, so both are emptied together.
        mesh.GetUVForWriting().clear();
        mesh.GetUV1ForWriting().clear();
    }
    if ((invalid & kCompressedNormals) != 0)
        mesh.GetNormalsForWriting().clear();
    if ((invalid & kCompressedTangents) != 0)
        mesh.GetTangentsForWriting().clear();
    if ((invalid & kCompressedSkin) != 0)
        mesh.GetSkinForWriting().clear();
    if ((invalid & kCompressedBindPoses) != 0)
        mesh.GetBindposesForWriting().clear();
}

void MeshDataValidator::CheckIndexData(Mesh& mesh)
{
    std::vector<uint8_t>& buffer = mesh.GetIndexBufferForWriting();
    const size_t indexSize = static_cast<size_t>(mesh.GetIndexSize());
    // Trimmed first, so that the sub-mesh ranges below are measured against whole indices: 7 bytes
    // of two-byte indices become 6.
    if (buffer.size() % indexSize != 0)
    {
        buffer.resize(buffer.size() - buffer.size() % indexSize);
        Drop("a partial index");
    }
    const size_t vertexCount = mesh.GetVertices().size();
    std::vector<SubMesh>& subMeshes = mesh.GetSubMeshesForWriting();
    for (size_t i = 0; i < subMeshes.size(); ++i)
    {
        SubMesh& subMesh = subMeshes[i];
        if (SubMeshFits(subMesh, buffer, indexSize, vertexCount))
        {
            if (!VertexRangeFits(subMesh, vertexCount))
            {
                // Its indices are sound, so the range they span replaces the stored one.
                mesh.UpdateSubMeshVertexRange(static_cast<int>(i));
                Drop("vertex range of submesh " + std::to_string(i));
            }
            continue;
        }
        // Emptied rather than erased, so later sub-meshes keep their materials.
        subMesh.firstByte = 0;
        // A zeroed sub-mesh passes both range tests, so a second CheckIndexData neither changes
        // nor reports it again.
        subMesh.indexCount = 0;
        subMesh.triangleCount = 0;
        subMesh.firstVertex = 0;
        subMesh.vertexCount = 0;
        subMesh.localAABB = AABB();
        Drop("submesh " + std::to_string(i));
    }
}

void MeshDataValidator::CheckAll(Mesh& mesh)
{
    const size_t vertexCount = mesh.GetVertices().size();
    // DropUnfitting is a free function and cannot call the private Drop, so the names are gathered
    // here and handed over afterwards.
    std::vector<std::string> dropped;
    DropUnfitting(mesh.GetNormalsForWriting(), vertexCount, "normals", dropped);
    DropUnfitting(mesh.GetTangentsForWriting(), vertexCount, "tangents", dropped);
    DropUnfitting(mesh.GetUVForWriting(), vertexCount, "UVs", dropped);
    DropUnfitting(mesh.GetUV1ForWriting(), vertexCount, "second UVs", dropped);
    DropUnfitting(mesh.GetColorsForWriting(), vertexCount, "colors", dropped);
    DropUnfitting(mesh.GetSkinForWriting(), vertexCount, "skin", dropped);
    for (const std::string& part : dropped)
        Drop(part);

    CheckIndexData(mesh);

    const std::vector<uint32_t>& collision = mesh.GetCollisionTriangles();
    const int32_t collisionVertexCount = mesh.GetCollisionVertexCount();
    // The sign is tested first, because the count is cast to unsigned here and in the loop below.
    // Three indices make a triangle, so any other remainder means a broken list.
    bool collisionFits = collisionVertexCount >= 0 && static_cast<size_t>(collisionVertexCount) <= vertexCount &&
                         collision.size() % 3 == 0;
    // Stops at the first index that does not fit. The limit is the collision vertex count, which
    // may be smaller than the mesh's vertex count.
    for (size_t i = 0; collisionFits && i < collision.size(); ++i)
        collisionFits = collision[i] < static_cast<uint32_t>(collisionVertexCount);
    if (!collisionFits)
    {
        // The sub-meshes fit by now, so their triangles are sound collision data.
        mesh.RebuildCollisionTriangles();
        Drop("collision data");
    }
}

// Does not clear m_Dropped, so a second call logs the same list again. Two dropped parts read as
// "dropped: normals, submesh 2."
void MeshDataValidator::ReportDropped(const Mesh& mesh) const
{
    if (m_Dropped.empty())
        return;
    const std::string message = std::string("Mesh '") + mesh.GetName() + "' holds data that does not fit its vertices or its " +
                                "stored form; dropped: " + m_Dropped + ".";
    ErrorStringObject(message.c_str(), mesh.GetInstanceID());
}
