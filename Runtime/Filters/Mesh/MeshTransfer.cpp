// The mesh's stored form (class version 5): one routine for every transfer function. A mesh with
// a non-zero m_MeshCompression writes its index buffer and channels as a CompressedMesh and the
// plain arrays empty (bind poses excepted); reading decompresses them again. The converting
// reader also upgrades versions 1 to 4. Every read ends with the validator, so nothing after
// loading meets channels, ranges or indices that do not fit the vertices.

#include <type_traits>
#include <vector>

#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshDataValidator.h"
#include "Runtime/Filters/Mesh/MeshSerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

namespace
{
const int kMeshVersion = 5;

// The index bytes as a "vector" whose alignment point lies inside it, after its "Array" child.
struct AlignedIndexBytes
{
    static const char* GetTypeString() { return "vector"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(*bytes);
        transfer.AlignStream();
    }
    std::vector<uint8_t>* bytes;
};

// The layouts of version 1 and 2 files, read only by the converting reader.
struct LegacyFace
{
    static const char* GetTypeString() { return "Face"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(v1, "v1");
        transfer.Transfer(v2, "v2");
        transfer.Transfer(v3, "v3");
    }
    uint16_t v1 = 0;
    uint16_t v2 = 0;
    uint16_t v3 = 0;
};

struct LegacyMeshData
{
    static const char* GetTypeString() { return "MeshData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(faces, "faces");
        transfer.Transfer(strips, "strips");
        transfer.TransferWithTypeString(triangleCount, "triangleCount", "int");
    }
    std::vector<LegacyFace> faces;
    std::vector<uint16_t> strips;
    int32_t triangleCount = 0;
};

struct LegacyLOD
{
    static const char* GetTypeString() { return "LOD"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_MeshData, "m_MeshData");
    }
    std::vector<LegacyMeshData> m_MeshData;
};

struct LegacyTangent
{
    static const char* GetTypeString() { return "Tangent"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(normal, "normal");
        transfer.Transfer(tangent, "tangent");
        transfer.Transfer(handedness, "handedness");
    }
    Vector3f normal;
    Vector3f tangent;
    float handedness = 0.0f;
};

LegacyMeshLODList ToLegacyLODList(const std::vector<LegacyLOD>& lods)
{
    LegacyMeshLODList list(lods.size());
    for (size_t lod = 0; lod < lods.size(); ++lod)
    {
        for (const LegacyMeshData& data : lods[lod].m_MeshData)
        {
            LegacyMeshFaceData entry;
            entry.faces.reserve(data.faces.size() * 3);
            for (const LegacyFace& face : data.faces)
            {
                entry.faces.push_back(face.v1);
                entry.faces.push_back(face.v2);
                entry.faces.push_back(face.v3);
            }
            entry.strip = data.strips;
            list[lod].push_back(std::move(entry));
        }
    }
    return list;
}
} // namespace

template<class TransferFunction>
void SubMesh::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(firstByte, "firstByte");
    transfer.Transfer(indexCount, "indexCount");
    transfer.Transfer(isTriStrip, "isTriStrip");
    transfer.Transfer(triangleCount, "triangleCount");
    transfer.Transfer(firstVertex, "firstVertex");
    transfer.Transfer(vertexCount, "vertexCount");
    transfer.Transfer(localAABB, "localAABB");
}

template<class TransferFunction>
void BoneInfluence::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(weight[0], "weight[0]");
    transfer.Transfer(weight[1], "weight[1]");
    transfer.Transfer(weight[2], "weight[2]");
    transfer.Transfer(weight[3], "weight[3]");
    transfer.TransferWithTypeString(boneIndex[0], "boneIndex[0]", "int");
    transfer.TransferWithTypeString(boneIndex[1], "boneIndex[1]", "int");
    transfer.TransferWithTypeString(boneIndex[2], "boneIndex[2]", "int");
    transfer.TransferWithTypeString(boneIndex[3], "boneIndex[3]", "int");
}

template<class TransferFunction>
void Mesh::Transfer(TransferFunction& transfer)
{
    // A mesh holds no references.
    if constexpr (std::is_same<TransferFunction, RemapReferencesTransfer>::value)
        return;

    Super::Transfer(transfer);
    transfer.SetFieldVersion(kMeshVersion);
    transfer.TransferWithTypeString(m_Use16BitIndices, "m_Use16BitIndices", "int", kHideInEditorMask);
    transfer.Transfer(m_SubMeshes, "m_SubMeshes", kHideInEditorMask);
    // Files before version 4 knew no compression, whatever their tree holds under the name.
    if (transfer.IsStoredVersionAtMost(3))
        m_MeshCompression = 0;
    else
        transfer.Transfer(m_MeshCompression, "m_MeshCompression");
    transfer.AlignStream();

    const bool compressed = m_MeshCompression != 0;
    MeshDataValidator validator;
    if (!compressed)
    {
        AlignedIndexBytes indexBytes{&m_IndexBuffer};
        // Indices are stored as bytes in the file's order. A write bound for a big-endian file is
        // swapped afterwards by its type tree, which sees bytes only here: the indices go out
        // reversed already, from a copy.
        std::vector<uint8_t> swappedIndices;
        if (transfer.IsWriting() && transfer.ConvertEndianess())
        {
            swappedIndices = m_IndexBuffer;
            const size_t indexSize = static_cast<size_t>(GetIndexSize());
            SwapEndianSpan(swappedIndices.data(), swappedIndices.size() / indexSize * indexSize, indexSize);
            indexBytes.bytes = &swappedIndices;
        }
        transfer.TransferWithTypeString(indexBytes, "m_IndexBuffer", "vector", kHideInEditorMask);
        if (transfer.IsReading() && transfer.ConvertEndianess())
            SwapIndexBytes();
        transfer.Transfer(m_Vertices, "m_Vertices", kHideInEditorMask);
        transfer.Transfer(m_Skin, "m_Skin", kHideInEditorMask);
        transfer.Transfer(m_BindPose, "m_BindPose", kHideInEditorMask);
        transfer.Transfer(m_UV, "m_UV", kHideInEditorMask);
        transfer.Transfer(m_UV1, "m_UV1", kHideInEditorMask);
        transfer.Transfer(m_Tangents, "m_Tangents", kHideInEditorMask);
        transfer.Transfer(m_Normals, "m_Normals", kHideInEditorMask);
    }
    else
    {
        // The plain arrays travel empty; only the bind poses are never compressed.
        std::vector<uint8_t> indexBuffer;
        std::vector<Vector3f> vertices;
        std::vector<BoneInfluence> skin;
        std::vector<Vector2f> uv;
        std::vector<Vector2f> uv1;
        std::vector<Vector4f> tangents;
        std::vector<Vector3f> normals;
        AlignedIndexBytes indexBytes{&indexBuffer};
        transfer.TransferWithTypeString(indexBytes, "m_IndexBuffer", "vector", kHideInEditorMask);
        transfer.Transfer(vertices, "m_Vertices", kHideInEditorMask);
        transfer.Transfer(skin, "m_Skin", kHideInEditorMask);
        transfer.Transfer(m_BindPose, "m_BindPose", kHideInEditorMask);
        transfer.Transfer(uv, "m_UV", kHideInEditorMask);
        transfer.Transfer(uv1, "m_UV1", kHideInEditorMask);
        transfer.Transfer(tangents, "m_Tangents", kHideInEditorMask);
        transfer.Transfer(normals, "m_Normals", kHideInEditorMask);
    }
    transfer.AlignStream();

    CompressedMesh compressedMesh;
    // The converting reader compresses too; a stored m_CompressedMesh replaces what it makes.
    if (compressed && (transfer.IsWriting() || std::is_same<TransferFunction, SafeBinaryRead>::value))
        compressedMesh.Compress(*this, m_MeshCompression);
    transfer.Transfer(compressedMesh, "m_CompressedMesh", kHideInEditorMask);
    if (compressed && transfer.IsReading())
    {
        validator.CheckCompressedMesh(compressedMesh, *this);
        compressedMesh.Decompress(*this);
    }

    transfer.Transfer(m_LocalAABB, "m_LocalAABB", kHideInEditorMask);
    // Colour bytes keep their order in either byte order, but arrays of them are written as one
    // span, past the colour's own transfer: for a big-endian file they go out reversed already.
    std::vector<ColorRGBA32> swappedColors;
    std::vector<ColorRGBA32>* colors = &m_Colors;
    if (transfer.IsWriting() && transfer.ConvertEndianess())
    {
        swappedColors = m_Colors;
        SwapEndianSpan(swappedColors.data(), swappedColors.size() * sizeof(ColorRGBA32), sizeof(ColorRGBA32));
        colors = &swappedColors;
    }
    transfer.Transfer(*colors, "m_Colors", kHideInEditorMask);
    transfer.Transfer(m_CollisionTriangles, "m_CollisionTriangles", kHideInEditorMask);
    transfer.TransferWithTypeString(m_CollisionVertexCount, "m_CollisionVertexCount", "int", kHideInEditorMask);
    transfer.TransferWithTypeString(m_MeshUsageFlags, "m_MeshUsageFlags", "int", kHideInEditorMask);

    // Version 1 kept per-LOD face and strip lists; the first LOD becomes the mesh's sub-meshes.
    if (transfer.IsStoredVersion(1))
    {
        std::vector<LegacyLOD> lods;
        transfer.Transfer(lods, "m_LODData");
        BuildFromLegacyMeshData(ToLegacyLODList(lods));
    }
    // Before version 5 sub-meshes had no vertex ranges or bounds: computed from their indices,
    // which must be checked before they are walked.
    if (transfer.IsStoredVersionAtMost(4))
    {
        validator.CheckIndexData(*this);
        for (int i = 0; i < GetSubMeshCount(); ++i)
        {
            UpdateSubMeshVertexRange(i);
            RecalculateSubMeshBounds(i);
        }
    }
    // Versions 1 and 2 stored normals and tangents together.
    if (transfer.IsStoredVersionAtMost(2))
    {
        std::vector<LegacyTangent> tangentSpace;
        transfer.Transfer(tangentSpace, "m_TangentSpace");
        m_Normals.resize(tangentSpace.size());
        m_Tangents.resize(tangentSpace.size());
        for (size_t i = 0; i < tangentSpace.size(); ++i)
        {
            const LegacyTangent& record = tangentSpace[i];
            m_Normals[i] = record.normal;
            m_Tangents[i] = Vector4f(record.tangent.x, record.tangent.y, record.tangent.z, record.handedness);
        }
    }

    if (transfer.IsReading())
    {
        validator.CheckAll(*this);
        validator.ReportDropped(*this);
    }
}

QUARN_IMPLEMENT_TRANSFER(Mesh)
