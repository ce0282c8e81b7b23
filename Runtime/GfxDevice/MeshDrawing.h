#pragma once

// Drawing a mesh's sub-meshes through its vertex buffer with the channel bindings of the current
// pass, and drawing a mesh at once (Graphics.DrawMeshNow) with the device's matrices saved and
// restored around it. Main thread only.

#include <cstdint>

class Matrix4x4f;
class VBO;
struct ChannelBindings;
struct Quaternionf;
struct Vector3f;

// One sub-mesh as the draw reads it.
struct SubMeshDrawRange
{
    uint32_t firstIndexByte = 0; // byte offset into the mesh's index buffer
    uint32_t indexCount = 0;
    bool isStrip = false;
    uint32_t triangleCount = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
};

// What the helpers read of a mesh; the mesh class provides it.
class DrawableMesh
{
public:
    virtual ~DrawableMesh() = default;

    // The mesh's buffer for the requested channels after re-uploading what changed, or null;
    // outMissingChannels receives the requested channels the mesh has no data for (position is
    // never missing). Left untouched when there is no buffer.
    virtual VBO* GetUpdatedVBO(uint32_t requestedChannels, uint32_t& outMissingChannels) = 0;
    // Every channel the buffer holds, which may be more than one request asked for; a mesh that
    // keeps no such record answers 0.
    virtual uint32_t GetChannelsInVBO() const { return 0; }
    virtual int GetSubMeshCount() const = 0;
    virtual const SubMeshDrawRange& GetSubMesh(int index) const = 0;
};

// Draws one sub-mesh (an index beyond the last draws the last; a mesh without sub-meshes draws
// nothing) with VBO::DrawVBO. The two channel masks are passed through; a primitive count of -1
// stands for the sub-mesh's own triangle count.
void DrawMeshSubsetWithVBO(VBO& vbo, const DrawableMesh& mesh, const ChannelBindings& bindings, int subMeshIndex,
                           uint32_t missingChannels, uint32_t availableChannels, int primitiveCount = -1);

// Gets the mesh's buffer for the channels the bindings read and, when there is one, draws the
// sub-mesh with it.
void DrawMeshSubset(const ChannelBindings& bindings, DrawableMesh& mesh, int subMeshIndex);

// Draws the mesh now at the position and rotation (no scale), in the current camera's view when
// there is one; -1 draws every sub-mesh. The device's view and world matrices are as before
// afterwards.
void DrawMeshNowAtPositionRotation(const ChannelBindings& bindings, DrawableMesh& mesh, const Vector3f& position,
                                   const Quaternionf& rotation, int subMeshIndex);
// The same with an object matrix of uniform scale.
void DrawMeshNowWithMatrix(const ChannelBindings& bindings, DrawableMesh& mesh, const Matrix4x4f& matrix,
                           int subMeshIndex);

// The rendering pipeline installs how the current camera's world-to-camera matrix is found; the
// query answers false while there is no current camera. Null (the default) means never a camera.
typedef bool (*CurrentCameraViewQuery)(Matrix4x4f& outWorldToCamera);
void SetCurrentCameraViewQuery(CurrentCameraViewQuery query);
