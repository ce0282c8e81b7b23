#pragma once

// The quantised form in which a mesh with a non-zero m_MeshCompression stores its index buffer and
// vertex channels: positions in 20 bits, texture coordinates in 16 bits grown or shrunk with their
// range, normals and tangents as x and y in 8 bits plus the sign of z (and of w), skin weights in
// steps of 1/31. Colours, bounds and the collision data travel in the mesh's plain fields. A
// temporary of each transfer of a mesh: nothing keeps one.
//
// Decompression never writes past what it sizes, but a form read from a file is checked first
// (FindInvalidChannels) so that a vector that does not agree with the positions is dropped
// instead of giving channels of the wrong length.

#include <cstdint>

#include "Runtime/Serialize/TransferFunctions/PackedBitVector.h"

class Mesh;

// The parts FindInvalidChannels reports and DropChannels empties.
enum CompressedMeshChannel : uint32_t
{
    kCompressedPositions = 1 << 0,
    kCompressedIndices = 1 << 1,
    kCompressedUV = 1 << 2,
    kCompressedBindPoses = 1 << 3,
    kCompressedNormals = 1 << 4,
    kCompressedTangents = 1 << 5,
    kCompressedSkin = 1 << 6,
};

class CompressedMesh
{
public:
    static const char* GetTypeString() { return "CompressedMesh"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Vertices, "m_Vertices");
        transfer.Transfer(m_UV, "m_UV");
        transfer.Transfer(m_BindPoses, "m_BindPoses");
        transfer.Transfer(m_Normals, "m_Normals");
        transfer.Transfer(m_Tangents, "m_Tangents");
        transfer.Transfer(m_Weights, "m_Weights");
        transfer.Transfer(m_NormalSigns, "m_NormalSigns");
        transfer.Transfer(m_TangentSigns, "m_TangentSigns");
        transfer.Transfer(m_BoneIndices, "m_BoneIndices");
        transfer.Transfer(m_Triangles, "m_Triangles");
    }

    // Fills this (empty) form from the mesh's index buffer and channels. Levels 1 to 3 are the ones
    // files hold; any other level gives the float channels no bits (texture coordinates keep only
    // their range adjustment).
    void Compress(const Mesh& mesh, int level);
    // Rebuilds the mesh's index buffer and positions always, and its texture coordinates, bind
    // poses, normals, tangents and skin when their vectors hold items. The mesh's index size has
    // been read already and decides the width of the indices.
    void Decompress(Mesh& mesh) const;

    // The channels whose vectors cannot be unpacked, or whose counts do not agree with the
    // positions (n = position items / 3): normals and their signs 2n and n, UV 2n or 4n, tangents
    // and their signs 2n each, bind poses whole matrices, weights for at most n vertices with a
    // bone index for each weight they need. Counts whose channels would pass what one object's
    // read may allocate are refused too: items of 0 bits take no stored bytes. So are positions,
    // indices and bind poses of more than 2^18 items of 0 bits (one value repeated).
    uint32_t FindInvalidChannels() const;
    // Empties the vectors of the channels (a CompressedMeshChannel mask).
    void DropChannels(uint32_t channels);

    PackedFloatVector m_Vertices;
    PackedFloatVector m_UV;
    PackedFloatVector m_BindPoses;
    PackedFloatVector m_Normals;
    PackedFloatVector m_Tangents;
    PackedIntVector m_Weights;
    PackedIntVector m_NormalSigns;
    PackedIntVector m_TangentSigns;
    PackedIntVector m_BoneIndices;
    PackedIntVector m_Triangles;
};
