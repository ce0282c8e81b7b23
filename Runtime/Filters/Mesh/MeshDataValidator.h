#pragma once

// Checks a mesh just read from untrusted data before anything uses it. Counts in a file are taken
// as stored, so every part that could send a later reader past the vertices or the index buffer is
// checked against them: channel lengths, sub-mesh ranges and their indices, the collision data,
// and, before decompressing, the item counts of the compressed form. A part that does not fit is
// dropped alone (a channel emptied, a sub-mesh left without indices, the collision list rebuilt
// from the triangles); whatever was dropped is reported in one error naming the mesh.

#include <string>

class CompressedMesh;
class Mesh;

class MeshDataValidator
{
public:
    // Drops the packed vectors that cannot be decompressed soundly, and the mesh's channels they
    // stand for.
    void CheckCompressedMesh(CompressedMesh& compressed, Mesh& mesh);
    // Whole indices, and sub-meshes whose ranges lie in the index buffer and whose indices address
    // vertices. Runs before anything walks the sub-meshes' indices.
    void CheckIndexData(Mesh& mesh);
    // Per-vertex channels of the vertex count, collision data within the vertices; then the index
    // data again (it may have been rebuilt since).
    void CheckAll(Mesh& mesh);
    // One error naming the mesh, when anything was dropped.
    void ReportDropped(const Mesh& mesh) const;

    bool HasDropped() const { return !m_Dropped.empty(); }

private:
    void Drop(const std::string& part);

    std::string m_Dropped;
};
