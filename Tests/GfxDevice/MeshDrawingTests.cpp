#include "Runtime/GfxDevice/MeshDrawing.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace meshdrawingtest
{
// A mesh of three sub-meshes whose buffer holds position and normal.
class StandInMesh : public DrawableMesh
{
public:
    // Each range covers six 16-bit indices, which is 12 bytes, and four vertices of its own. Range
    // 1 therefore starts at index byte 12 and vertex 4. The last range is a strip, where six
    // indices make 6 - 2 = 4 triangles instead of the 6 / 3 = 2 of a list.
    explicit StandInMesh(RecordingGfxDevice& device) : m_VBO(device.CreateVBO())
    {
        for (uint32_t i = 0; i < 3; ++i)
        {
            SubMeshDrawRange range;
            range.firstIndexByte = i * 12;
            range.indexCount = 6;
            range.isStrip = i == 2;
            range.triangleCount = i == 2 ? 4 : 2;
            range.firstVertex = i * 4;
            range.vertexCount = 4;
            subMeshes.push_back(range);
        }
    }

    VBO* GetUpdatedVBO(uint32_t requestedChannels, uint32_t& outMissingChannels) override
    {
        ++bufferRequests;
        lastRequestedChannels = requestedChannels;
        // Keeps the requested channels the buffer lacks: position and texture coordinate 0 asked
        // of position and normal leaves texture coordinate 0. This is set even when no buffer is
        // returned.
        outMissingChannels = requestedChannels & ~GetChannelsInVBO();
        return hasBuffer ? m_VBO.get() : nullptr;
    }
    uint32_t GetChannelsInVBO() const override { return kVertexChannelMaskVertex | kVertexChannelMaskNormal; }
    int GetSubMeshCount() const override { return static_cast<int>(subMeshes.size()); }
    const SubMeshDrawRange& GetSubMesh(int index) const override { return subMeshes[index]; }

    VBO* GetVBO() const { return m_VBO.get(); }

    std::vector<SubMeshDrawRange> subMeshes;
    bool hasBuffer = true;
    int bufferRequests = 0;
    uint32_t lastRequestedChannels = 0;

private:
    std::unique_ptr<VBO> m_VBO;
};

class MeshDrawingTest : public ::testing::Test
{
protected:
    MeshDrawingTest() : m_Current(m_Device), m_Mesh(m_Device)
    {
        // Position and the first texture coordinate, the second of which the mesh lacks.
        m_Bindings.Bind(kVertexChannelVertex, kDrawTargetVertex);
        m_Bindings.Bind(kVertexChannelTexCoord0, kDrawTargetTexCoord0);
    }
    // The query is global, so one set by a test would otherwise still supply a view to the next.
    ~MeshDrawingTest() override { SetCurrentCameraViewQuery(nullptr); }

    // The DrawVBO arguments: first index byte, index count, strip, triangles, first vertex,
    // vertex count, missing channels, available channels.
    std::vector<int32_t> DrawArguments(const RecordedGfxCall& call) { return {call.ints, call.ints + 8}; }

    // Must be declared before m_Current and m_Mesh, which are built from it, so that it is
    // constructed first and destroyed last.
    RecordingGfxDevice m_Device;
    ScopedCurrentGfxDevice m_Current;
    StandInMesh m_Mesh;
    ChannelBindings m_Bindings;
};

const uint32_t kAvailable = kVertexChannelMaskVertex | kVertexChannelMaskNormal;

TEST_F(MeshDrawingTest, ASubMeshIsDrawnWithItsRangeAndTheChannelMasks)
{
    DrawMeshSubset(m_Bindings, m_Mesh, 1);
    EXPECT_EQ(kVertexChannelMaskVertex | kVertexChannelMaskTexCoord0, m_Mesh.lastRequestedChannels);
    ASSERT_EQ(1, m_Device.Count(GfxCall::DrawVBO));
    EXPECT_EQ(m_Mesh.GetVBO(), m_Device.Last(GfxCall::DrawVBO).pointer);
    // Sub-mesh 1 starts at byte 12 and vertex 4, with 6 indices, 2 triangles and 4 vertices as a
    // list. The missing mask holds the texture coordinate, while the available mask also lists the
    // normal that the bindings never asked for.
    EXPECT_EQ((std::vector<int32_t>{12, 6, 0, 2, 4, 4, kVertexChannelMaskTexCoord0, kAvailable}),
              DrawArguments(m_Device.Last(GfxCall::DrawVBO)));
}

TEST_F(MeshDrawingTest, ASubMeshIndexBeyondTheLastDrawsTheLast)
{
    for (int index : {3, 100})
    {
        m_Device.ClearCalls();
        DrawMeshSubset(m_Bindings, m_Mesh, index);
        ASSERT_EQ(1, m_Device.Count(GfxCall::DrawVBO));
        // Both indices fall back to sub-mesh 2, whose first index byte is 2 * 12 = 24.
        EXPECT_EQ(24, m_Device.Last(GfxCall::DrawVBO).ints[0]);
        EXPECT_EQ(1, m_Device.Last(GfxCall::DrawVBO).ints[2]); // the last sub-mesh is the strip
        EXPECT_EQ(4, m_Device.Last(GfxCall::DrawVBO).ints[3]);
    }
}

TEST_F(MeshDrawingTest, APrimitiveCountOverridesTheSubMeshesOwn)
{
    // The masks 1 and 2 are arbitrary and reach the draw unchanged. The count 7 replaces only the
    // triangle count, so the index count stays 6; a count of -1 keeps the sub-mesh's own 2.
    DrawMeshSubsetWithVBO(*m_Mesh.GetVBO(), m_Mesh, m_Bindings, 0, 1, 2, 7);
    EXPECT_EQ((std::vector<int32_t>{0, 6, 0, 7, 0, 4, 1, 2}), DrawArguments(m_Device.Last(GfxCall::DrawVBO)));
    DrawMeshSubsetWithVBO(*m_Mesh.GetVBO(), m_Mesh, m_Bindings, 0, 1, 2, -1);
    EXPECT_EQ(2, m_Device.Last(GfxCall::DrawVBO).ints[3]);
}

TEST_F(MeshDrawingTest, AMeshWithoutBufferOrSubMeshesDrawsNothing)
{
    m_Mesh.hasBuffer = false;
    DrawMeshSubset(m_Bindings, m_Mesh, 0);
    m_Mesh.hasBuffer = true;
    m_Mesh.subMeshes.clear();
    DrawMeshSubset(m_Bindings, m_Mesh, 0);
    DrawMeshNowWithMatrix(m_Bindings, m_Mesh, Matrix4x4f::identity, -1);
    EXPECT_EQ(0, m_Device.Count(GfxCall::DrawVBO));
}

TEST_F(MeshDrawingTest, DrawingNowWithoutACameraKeepsTheViewAndRestoresTheMatrices)
{
    Matrix4x4f view, world, object;
    view.SetTranslate(Vector3f(0, 0, -10));
    world.SetTranslate(Vector3f(1, 1, 1));
    object.SetScale(Vector3f(2, 2, 2));
    m_Device.SetViewMatrix(view);
    m_Device.SetWorldMatrix(world);
    // Drops the set-up calls, so that index 0 below is the first call made by the drawing itself.
    m_Device.ClearCalls();

    DrawMeshNowWithMatrix(m_Bindings, m_Mesh, object, 1);

    const std::vector<RecordedGfxCall>& calls = m_Device.GetCalls();
    // With no camera query set, no view call precedes the draw. The view is still written back
    // afterwards, followed by the world matrix.
    ASSERT_EQ(5u, calls.size());
    EXPECT_EQ(GfxCall::SetWorldMatrix, calls[0].call);
    EXPECT_TRUE(CompareApproximately(object, calls[0].matrix, 1e-6f));
    // Uniform scale: normals are rescaled, nothing is mirrored.
    EXPECT_EQ(GfxCall::SetNormalizationBackface, calls[1].call);
    EXPECT_EQ(2, calls[1].ints[0]);
    EXPECT_EQ(0, calls[1].ints[1]);
    EXPECT_EQ(GfxCall::DrawVBO, calls[2].call);
    EXPECT_EQ(GfxCall::SetViewMatrix, calls[3].call);
    EXPECT_EQ(GfxCall::SetWorldMatrix, calls[4].call);

    EXPECT_TRUE(CompareApproximately(view, m_Device.GetViewMatrix(), 1e-6f));
    EXPECT_TRUE(CompareApproximately(world, m_Device.GetWorldMatrix(), 1e-6f));
}

// Offsets y by -3, whereas the view set on the device offsets z by -10, so a recorded view shows
// which of the two it came from.
bool QueryCamera(Matrix4x4f& outView)
{
    outView.SetTranslate(Vector3f(0, -3, 0));
    return true;
}

TEST_F(MeshDrawingTest, DrawingNowAtAPoseUsesTheCameraAndDrawsEverySubMesh)
{
    SetCurrentCameraViewQuery(QueryCamera);
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0, 0, -10));
    m_Device.SetViewMatrix(view);
    m_Device.ClearCalls();

    const Vector3f position(4, 5, 6);
    const Quaternionf rotation = AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.5f);
    DrawMeshNowAtPositionRotation(m_Bindings, m_Mesh, position, rotation, -1);

    const std::vector<RecordedGfxCall>& calls = m_Device.GetCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(GfxCall::SetViewMatrix, calls[0].call);
    // The camera's view has to be in place before the world matrix is set and anything is drawn.
    EXPECT_EQ(-3.0f, calls[0].matrix.GetPosition().y);
    Matrix4x4f pose;
    pose.SetTR(position, rotation);
    EXPECT_EQ(GfxCall::SetWorldMatrix, calls[1].call);
    EXPECT_TRUE(CompareApproximately(pose, calls[1].matrix, 1e-6f));
    // No scale: no normalisation.
    EXPECT_EQ(0, m_Device.Last(GfxCall::SetNormalizationBackface).ints[0]);

    // Every sub-mesh in order, each through the mesh's buffer.
    ASSERT_EQ(3, m_Device.Count(GfxCall::DrawVBO));
    // The buffer is requested again for each sub-mesh, so three draws make three requests.
    EXPECT_EQ(3, m_Mesh.bufferRequests);
    std::vector<int32_t> firstIndices;
    for (const RecordedGfxCall& call : calls)
    {
        if (call.call == GfxCall::DrawVBO)
            firstIndices.push_back(call.ints[0]);
    }
    EXPECT_EQ((std::vector<int32_t>{0, 12, 24}), firstIndices);
    EXPECT_TRUE(CompareApproximately(view, m_Device.GetViewMatrix(), 1e-6f));
    // This test never set a world matrix, so the one restored is the identity the device started
    // with.
    EXPECT_TRUE(m_Device.GetWorldMatrix().IsIdentity());
}
} // namespace meshdrawingtest
