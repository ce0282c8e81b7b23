/*
 * Draws sub-meshes through the mesh's vertex buffer, either with the matrices the device already
 * has or at once with a given object matrix. The immediate path wraps the draw in a save and
 * restore of the view and world matrices and takes its view from the installed camera query. Both
 * paths meet in DrawMeshSubset, which asks the mesh for a buffer with the channels the bindings
 * read and skips the draw when there is none.
 */
#include "Runtime/GfxDevice/MeshDrawing.h"

#include <algorithm>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
CurrentCameraViewQuery s_CameraViewQuery = nullptr;

// Transform types of the object matrix: bits 1-2 the scale kind, bit 3 mirrored.
const int kNoScaleTransform = 1;
const int kUniformScaleTransform = 2;

void SetupObjectMatrix(GfxDevice& device, const Matrix4x4f& matrix, int transformType)
{
    device.SetWorldMatrix(matrix);
    // Type 1 passes scale kind 0 and type 2 passes 2; neither has bit 3, so both count as not
    // mirrored.
    device.SetNormalizationBackface(transformType & 6, (transformType & 8) != 0);
}

void DrawSubMeshes(const ChannelBindings& bindings, DrawableMesh& mesh, int subMeshIndex)
{
    // Only -1 means all sub-meshes; another negative index goes on to the clamp in
    // DrawMeshSubsetWithVBO and draws the first.
    if (subMeshIndex != -1)
    {
        DrawMeshSubset(bindings, mesh, subMeshIndex);
        return;
    }
    for (int i = 0; i < mesh.GetSubMeshCount(); ++i)
        DrawMeshSubset(bindings, mesh, i);
}

// Saves the view and world matrices, uses the camera's view, sets the object matrix, draws and
// restores: view first, since setting it resets the world matrix.
void DrawMeshNow(const ChannelBindings& bindings, DrawableMesh& mesh, const Matrix4x4f& objectMatrix,
                 int transformType, int subMeshIndex)
{
    GfxDevice& device = GetGfxDevice();
    // Held as copies, because the calls below change the device's own matrices.
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();

    Matrix4x4f cameraView;
    // Without a query, or when it answers false, the device's present view stays in use.
    if (s_CameraViewQuery != nullptr && s_CameraViewQuery(cameraView))
        device.SetViewMatrix(cameraView);
    SetupObjectMatrix(device, objectMatrix, transformType);
    DrawSubMeshes(bindings, mesh, subMeshIndex);

    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}
} // namespace

void DrawMeshSubsetWithVBO(VBO& vbo, const DrawableMesh& mesh, const ChannelBindings& bindings, int subMeshIndex,
                           uint32_t missingChannels, uint32_t availableChannels, int primitiveCount)
{
    const int count = mesh.GetSubMeshCount();
    if (count <= 0)
        return;
    // With three sub-meshes, index 7 becomes 2 and -2 becomes 0. The early return above keeps
    // count - 1 from being negative here.
    const SubMeshDrawRange& subMesh = mesh.GetSubMesh(std::min(std::max(subMeshIndex, 0), count - 1));
    const uint32_t triangles = primitiveCount == -1 ? subMesh.triangleCount : static_cast<uint32_t>(primitiveCount);
    vbo.DrawVBO(bindings, subMesh.firstIndexByte, subMesh.indexCount, subMesh.isStrip, triangles, subMesh.firstVertex,
                subMesh.vertexCount, missingChannels, availableChannels);
}

void DrawMeshSubset(const ChannelBindings& bindings, DrawableMesh& mesh, int subMeshIndex)
{
    uint32_t missing = 0;
    VBO* vbo = mesh.GetUpdatedVBO(bindings.GetSourceChannelMask(), missing);
    if (vbo == nullptr)
        return;
    DrawMeshSubsetWithVBO(*vbo, mesh, bindings, subMeshIndex, missing, mesh.GetChannelsInVBO());
}

void DrawMeshNowAtPositionRotation(const ChannelBindings& bindings, DrawableMesh& mesh, const Vector3f& position,
                                   const Quaternionf& rotation, int subMeshIndex)
{
    Matrix4x4f matrix;
    matrix.SetTR(position, rotation);
    DrawMeshNow(bindings, mesh, matrix, kNoScaleTransform, subMeshIndex);
}

void DrawMeshNowWithMatrix(const ChannelBindings& bindings, DrawableMesh& mesh, const Matrix4x4f& matrix,
                           int subMeshIndex)
{
    DrawMeshNow(bindings, mesh, matrix, kUniformScaleTransform, subMeshIndex);
}

void SetCurrentCameraViewQuery(CurrentCameraViewQuery query)
{
    s_CameraViewQuery = query;
}
