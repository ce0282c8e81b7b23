#pragma once

// The copy of a mesh that a renderer with non-uniform scale draws: the scale is baked into its
// vertices (normals and tangents follow the inverse transpose), so the renderer can draw it with
// a world matrix of rotation and translation only and still light it correctly. A uniform scale
// needs no copy: the device normalises the normals. Owned by its renderer. Main thread only.

#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"

class Mesh;

class ScaledMeshCopy
{
public:
    ScaledMeshCopy() = default;
    ~ScaledMeshCopy() { Release(); }
    ScaledMeshCopy(const ScaledMeshCopy&) = delete;
    ScaledMeshCopy& operator=(const ScaledMeshCopy&) = delete;

    // The mesh to draw for `source` at the world scale matrix (rotation and translation divided
    // out) with the Transform's type bits: with non-uniform scale (bit 4) the copy, rebuilt when
    // the matrix moved by more than 0.00001 in some element or the source was modified; otherwise
    // the copy is destroyed and the source answered.
    Mesh* GetMeshForRendering(Mesh& source, const Matrix4x4f& worldScaleMatrix, uint32_t transformType,
                              bool sourceModified);
    // Null while there is no copy.
    Mesh* GetCopy() const { return m_Copy; }
    void Release();

private:
    Mesh* m_Copy = nullptr;
    Matrix4x4f m_Matrix;
};
