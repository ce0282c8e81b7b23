#pragma once

// Shared by the mesh tests: a class registry of its own (game objects, components, Mesh,
// MeshFilter and a component that uses meshes and records what it hears), the engine's messages
// numbered, and a recording graphics device made current. Meshes and game objects a test makes
// are deleted at its end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/TestSupport/LogCapture.h"

namespace meshtest
{
// "label:message" for every mesh message a user heard, in order.
std::vector<std::string>& Events();

// A renderer or collider as the mesh sees it: a component that links itself as a user. It takes
// the mesh renderer's class ID, so a mesh filter finds it on its game object.
class RecordingMeshUser : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(RecordingMeshUser, Component, ClassID::MeshRenderer)
public:
    RecordingMeshUser(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode), node(this) {}

    std::string label;
    IntrusiveListElement<Object> node;
    int32_t meshInstanceID = 0;
};

// A recording buffer that also counts its uploads and keeps the channels of the last one.
class CountingVBO : public RecordingVBO
{
public:
    explicit CountingVBO(RecordingGfxDevice& device) : RecordingVBO(device) {}
    void UpdateVertexData(const VertexStreamData& data) override;
    void UpdateIndexData(const IndexBufferData& data) override;

    int vertexUploads = 0;
    int indexUploads = 0;
    uint32_t lastVertexChannels = 0;
    std::vector<uint8_t> lastColorBytes;
};

class CountingGfxDevice : public RecordingGfxDevice
{
public:
    VBO* CreateVBO() override { return new CountingVBO(*this); }
    void DeleteVBO(VBO* vbo) override { delete vbo; }
};

class MeshTestBase : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    Mesh* MakeMesh(const char* name = "Mesh");
    GameObject* MakeGameObject(const char* name = "Object");
    RecordingMeshUser* MakeUser(Mesh& mesh, const char* label);
    // Forgets an object the test deleted itself.
    void Forget(Object* object);
    void Track(Object* object);

    CountingGfxDevice m_Device;
    LogCapture m_Log;

private:
    std::vector<int32_t> m_Created;
    ScopedCurrentGfxDevice* m_CurrentDevice = nullptr;
};

// Positions of a grid of count vertices (count need not fill a row).
std::vector<Vector3f> MakePositions(int count);
// A mesh of `vertexCount` vertices with one list sub-mesh of the given indices.
void FillMesh(Mesh& mesh, int vertexCount, const std::vector<int32_t>& indices, bool strip = false);
} // namespace meshtest
