// The OpenGL vertex buffers over Mesa, headless: where the vertices and indices land in the buffer
// objects (read back from OpenGL), what a draw sends (the entry-point table is wrapped to log
// it), the streaming buffer's chunks, the map/unmap protocol, and a buffer whose upload could not
// be written.

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PlatformDependent/GLContext/GLContext.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/GfxDevice/opengl/DynamicVBOGL.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/VBOGL.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"
#include "Tests/GfxDevice/opengl/GLCallLog.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tests/TestSupport/LogCapture.h"

using gfxdevicetest::CaptureConsole;

namespace
{
// A quad of four positions (and colours), two triangles.
const float kPositions[12] = {0, 0, 0, 8, 0, 0, 8, 8, 0, 0, 8, 0};
// One colour for all four vertices, four bytes each, which makes a vertex with position and colour
// 12 + 4 = 16 bytes.
const uint8_t kColors[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
// Both triangles share the diagonal from vertex 0 to vertex 2.
const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};

VertexStreamData PositionStreams()
{
    // The stream record holds writable pointers because mapping a buffer fills the same record for
    // writing. Here they point at constants, so nothing may be written through them. The arrays
    // live as long as the program, which keeps a record lent out later valid.
    VertexStreamData streams;
    streams.channels[kVertexChannelVertex] = reinterpret_cast<uint8_t*>(const_cast<float*>(kPositions));
    streams.vertexCount = 4;
    return streams;
}

VertexStreamData PositionColorStreams()
{
    VertexStreamData streams = PositionStreams();
    streams.channels[kVertexChannelColor] = const_cast<uint8_t*>(kColors);
    return streams;
}

IndexBufferData QuadIndices()
{
    IndexBufferData indices;
    indices.indices = kIndices;
    indices.count = 6;
    // Bytes per index, matching uint16_t.
    indices.stride = 2;
    return indices;
}

ChannelBindings PositionBindings()
{
    ChannelBindings bindings;
    bindings.Bind(kVertexChannelVertex, kDrawTargetVertex);
    return bindings;
}

// While it lives, the driver refuses to map any buffer.
class FailingBufferMaps
{
public:
    // Only this one entry is saved and restored, so it can be combined with a log that wraps other
    // entries.
    FailingBufferMaps() : m_Saved(GetGLEntryPoints().glMapBufferARB)
    {
        // Null is how OpenGL reports a refused mapping. The lambda captures nothing and so
        // converts to the plain function pointer the table holds.
        GetGLEntryPoints().glMapBufferARB = [](GLenum, GLenum) -> void* { return nullptr; };
    }
    ~FailingBufferMaps() { GetGLEntryPoints().glMapBufferARB = m_Saved; }

private:
    PFNGLMAPBUFFERARBPROC m_Saved;
};

class VBOGLTest : public RenderTestSuite<16, 16>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        // Tests may change the capabilities; TearDown puts this copy back.
        m_SavedCaps = gGraphicsCaps;
        s_Harness->ResetState();
        // Draw counts are read from the frame statistics, so they are switched on and zeroed
        // before each test.
        Device().GetFrameStats().SetEnabled(true);
        Device().GetFrameStats().ResetFrame();
    }
    void TearDown() override
    {
        gGraphicsCaps = m_SavedCaps;
        // gtest runs TearDown even when the assertion in SetUp failed, so there may be no harness
        // to reset.
        if (s_Harness == nullptr)
            return;
        Device().GetFrameStats().SetEnabled(false);
        s_Harness->ResetState();
    }

    static GLEntryPoints& GL() { return GetGLEntryPoints(); }
    template <typename Function>
    static Function Lookup(const char* name)
    {
        // The cast checks nothing: the type given must match the real signature of the named
        // function.
        return reinterpret_cast<Function>(GetGraphicsContextProcAddress(name));
    }
    // The buffer bound to the target, read back through OpenGL.
    std::vector<uint8_t> ReadBoundBuffer(GLenum target, size_t offset, size_t size)
    {
        typedef void (*GetBufferSubData)(GLenum, GLintptr, GLsizeiptr, void*);
        std::vector<uint8_t> bytes(size);
        // Works on whatever buffer is bound to the target, so it relies on the upload or unmap
        // before it leaving its buffer bound. OpenGL refuses this read while the buffer is mapped.
        Lookup<GetBufferSubData>("glGetBufferSubDataARB")(target, static_cast<GLintptr>(offset),
                                                           static_cast<GLsizeiptr>(size), bytes.data());
        return bytes;
    }
    std::unique_ptr<VBO> MakeVBO() { return std::unique_ptr<VBO>(Device().CreateVBO()); }
    // Built directly instead of through the device, so the memory-backed kind is tested even where
    // buffer objects are available.
    std::unique_ptr<VBO> MakeSystemMemoryVBO() { return std::unique_ptr<VBO>(new SystemMemoryVBOGL(Device())); }
    int DrawCalls() const { return s_Harness->GetDevice().GetFrameStats().GetFrame().drawCalls; }

    GraphicsCaps m_SavedCaps;
};


TEST_F(VBOGLTest, APositionOnlyMeshLiesAtByte32AndItsIndicesAtByte8)
{
    std::unique_ptr<VBO> vbo = MakeVBO();
    // The device returns the base type. The cast yields null for any other kind, and the fatal
    // check below stops the test before the offsets are asked for.
    VBOGL* buffer = dynamic_cast<VBOGL*>(vbo.get());
    ASSERT_NE(nullptr, buffer) << "buffer objects are what Mesa offers";
    vbo->UpdateVertexData(PositionStreams());
    vbo->UpdateIndexData(QuadIndices());

    EXPECT_EQ(32u, buffer->GetChannelOffset(kVertexChannelVertex));
    EXPECT_EQ(12u, buffer->GetChannelStride(kVertexChannelVertex));
    // An absent channel reports offset 0, which cannot be mistaken for data, as the vertices begin
    // at 32.
    EXPECT_EQ(0u, buffer->GetChannelOffset(kVertexChannelNormal));
    EXPECT_EQ(8u, buffer->GetIndexDataOffset());
    // Both lead-ins count towards the size: 48 + 32 + 12 + 8 = 100 bytes.
    EXPECT_EQ(sizeof(kPositions) + 32 + sizeof(kIndices) + 8, vbo->GetRuntimeMemorySize());

    const std::vector<uint8_t> vertices = ReadBoundBuffer(GL_ARRAY_BUFFER_ARB, 32, sizeof(kPositions));
    EXPECT_EQ(0, std::memcmp(vertices.data(), kPositions, sizeof(kPositions)));
    const std::vector<uint8_t> indices = ReadBoundBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 8, sizeof(kIndices));
    EXPECT_EQ(0, std::memcmp(indices.data(), kIndices, sizeof(kIndices)));

    // Position, colour: the colour follows the position inside each 16-byte vertex.
    vbo->UpdateVertexData(PositionColorStreams());
    EXPECT_EQ(32u, buffer->GetChannelOffset(kVertexChannelVertex));
    // 32 for the lead-in plus 12 for the position; the stride grows from 12 to 16.
    EXPECT_EQ(44u, buffer->GetChannelOffset(kVertexChannelColor));
    EXPECT_EQ(16u, buffer->GetChannelStride(kVertexChannelColor));
}

TEST_F(VBOGLTest, AMeshWithoutIndicesDrawsNothingOnEitherKind)
{
    for (bool bufferObjects : {true, false})
    {
        std::unique_ptr<VBO> vbo = bufferObjects ? MakeVBO() : MakeSystemMemoryVBO();
        vbo->UpdateVertexData(PositionStreams());
        // An empty record, with no indices in it. The draw below still asks for six, and it must
        // be dropped before OpenGL or the statistics see it.
        vbo->UpdateIndexData(IndexBufferData());
        GLCallLog log;
        vbo->DrawVBO(PositionBindings(), 0, 6, false, 2, 0, 4, 0, 0);
        EXPECT_EQ(0, log.CountOf("glDrawElements")) << bufferObjects;
        EXPECT_EQ(0, DrawCalls()) << bufferObjects;
    }
}

TEST_F(VBOGLTest, IndexRangesBeyondTheIndicesAndIndicesBeyondTheVerticesAreRefused)
{
    for (bool bufferObjects : {true, false})
    {
        std::unique_ptr<VBO> vbo = bufferObjects ? MakeVBO() : MakeSystemMemoryVBO();
        vbo->UpdateVertexData(PositionStreams());
        vbo->UpdateIndexData(QuadIndices());
        LogCapture log;
        GLCallLog calls;
        // The first number is an offset in bytes, the second a count of indices. Byte 6 is index
        // 3, and 3 + 6 = 9 exceeds the six there are. With a count of 3, as below, the range ends
        // exactly at the sixth index and is drawn.
        vbo->DrawVBO(PositionBindings(), 6, 6, false, 2, 0, 4, 0, 0);
        EXPECT_EQ(0, calls.CountOf("glDrawElements")) << bufferObjects;
        EXPECT_TRUE(log.Contains("GL: mesh drawn with an index range beyond its indices")) << bufferObjects;
        vbo->DrawVBO(PositionBindings(), 6, 3, false, 1, 0, 4, 0, 0);
        EXPECT_EQ(1, calls.CountOf("glDrawElements")) << bufferObjects;

        // Indices naming a fifth vertex of a four-vertex mesh would read past its vertices.
        const uint16_t beyond[6] = {0, 1, 2, 0, 2, 4};
        IndexBufferData indices = QuadIndices();
        indices.indices = beyond;
        vbo->UpdateIndexData(indices);
        vbo->DrawVBO(PositionBindings(), 0, 6, false, 2, 0, 4, 0, 0);
        // The log is not cleared in between, so 1 is still the earlier valid draw, and the refused
        // one added nothing.
        EXPECT_EQ(1, calls.CountOf("glDrawElements")) << bufferObjects;
        EXPECT_TRUE(log.Contains("GL: mesh indices name vertices it does not have; it is not drawn")) << bufferObjects;
    }
}

TEST_F(VBOGLTest, RepeatedDrawsFromTheSameBufferBindAndEnableNothing)
{
    std::unique_ptr<VBO> vbo = MakeVBO();
    vbo->UpdateVertexData(PositionColorStreams());
    vbo->UpdateIndexData(QuadIndices());
    ChannelBindings bindings = PositionBindings();
    bindings.Bind(kVertexChannelColor, kDrawTargetColor);

    GLCallLog log;
    vbo->DrawVBO(bindings, 0, 6, false, 2, 0, 4, 0, 0);
    // One enable for the position and one for the colour. OpenGL is then asked directly, so the
    // check does not rest on the log alone.
    EXPECT_EQ(2, log.CountOf("glEnableClientState")) << log.Describe();
    EXPECT_TRUE(GL().glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_TRUE(GL().glIsEnabled(GL_COLOR_ARRAY));
    log.Clear();
    vbo->DrawVBO(bindings, 0, 6, false, 2, 0, 4, 0, 0);
    EXPECT_EQ(1, log.CountOf("glDrawElements")) << log.Describe();
    // The device remembers what is bound and enabled, so a second identical draw sends the draw
    // call without any of the set-up. A draw that changed this state behind its back would break
    // the saving.
    EXPECT_EQ(0, log.CountOf("glBindBufferARB") + log.CountOf("glEnableClientState") +
                     log.CountOf("glDisableClientState"))
        << log.Describe();
    EXPECT_EQ(2, DrawCalls());
    // Two draws of two triangles.
    EXPECT_EQ(4, Device().GetFrameStats().GetFrame().triangles);

    // A draw without the colour switches only the colour array off.
    log.Clear();
    vbo->DrawVBO(PositionBindings(), 0, 6, false, 2, 0, 4, 0, 0);
    EXPECT_EQ(1, log.CountOf("glDisableClientState")) << log.Describe();
    EXPECT_FALSE(GL().glIsEnabled(GL_COLOR_ARRAY));

    // Immediate mode draws from no array and no buffer.
    const float white[4] = {1, 1, 1, 1};
    s_Harness->DrawRect(0, 0, 4, 4, white);
    EXPECT_FALSE(GL().glIsEnabled(GL_VERTEX_ARRAY));
    // Starts at a value the query cannot give, so a query that writes nothing fails the check
    // instead of passing it.
    GLint bound = -1;
    GL().glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
    EXPECT_EQ(0, bound);
}

TEST_F(VBOGLTest, AnUnspecifiedTexCoordTargetWarnsAndEnablesNothing)
{
    std::unique_ptr<VBO> vbo = MakeVBO();
    VertexStreamData streams = PositionStreams();
    const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    streams.channels[kVertexChannelTexCoord0] = reinterpret_cast<uint8_t*>(const_cast<float*>(uvs));
    vbo->UpdateVertexData(streams);
    vbo->UpdateIndexData(QuadIndices());
    ChannelBindings bindings = PositionBindings();
    // The target names no texture unit, so there is no unit to which the coordinates could be
    // sent.
    bindings.Bind(kVertexChannelTexCoord0, kDrawTargetTexCoord);

    GLCallLog log;
    const std::string console = CaptureConsole([&] { vbo->DrawVBO(bindings, 0, 6, false, 2, 0, 4, 0, 0); });
    EXPECT_NE(std::string::npos, console.find("Warning: unspecified texcoord bound\n")) << console;
    // The one array enabled is the position. The mesh is still drawn, only without texture
    // coordinates.
    EXPECT_EQ(1, log.CountOf("glEnableClientState")) << log.Describe();
    EXPECT_EQ(0, log.CountOf("glTexCoordPointer")) << log.Describe();
    EXPECT_EQ(1, log.CountOf("glDrawElements"));
}

TEST_F(VBOGLTest, MapAndUnmapLeaveTheBufferBoundAndUnmappedAndALentStreamIsNotUnmapped)
{
    typedef void (*GetBufferParameteriv)(GLenum, GLenum, GLint*);
    const GetBufferParameteriv getParameter = Lookup<GetBufferParameteriv>("glGetBufferParameterivARB");
    std::unique_ptr<VBO> vbo = MakeVBO();
    vbo->UpdateVertexData(PositionStreams());

    VertexStreamData mapped;
    ASSERT_TRUE(vbo->MapVertexStream(mapped));
    EXPECT_TRUE(vbo->IsVertexStreamMapped());
    // The pointer already leads to the first position, past the 32 bytes at the start of the
    // buffer. Vertex n lies 12 * n bytes further on.
    ASSERT_NE(nullptr, mapped.channels[kVertexChannelVertex]);
    EXPECT_EQ(12, mapped.channelStrides[kVertexChannelVertex]);
    EXPECT_EQ(4u, mapped.vertexCount);
    // Write new positions through the mapping: every x doubled.
    for (int vertex = 0; vertex < 4; ++vertex)
    {
        float position[3] = {kPositions[vertex * 3] * 2, kPositions[vertex * 3 + 1], kPositions[vertex * 3 + 2]};
        std::memcpy(mapped.channels[kVertexChannelVertex] + vertex * 12, position, sizeof(position));
    }
    // Created after the mapping, so it records the unmap alone.
    GLCallLog log;
    vbo->UnmapVertexStream();
    EXPECT_EQ(1, log.CountOf("glUnmapBufferARB"));
    EXPECT_FALSE(vbo->IsVertexStreamMapped());
    GLint bound = 0;
    GL().glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
    EXPECT_NE(0, bound);
    GLint isMapped = -1;
    getParameter(GL_ARRAY_BUFFER_ARB, GL_BUFFER_MAPPED_ARB, &isMapped);
    EXPECT_EQ(GL_FALSE, isMapped);
    // The x of vertex 1, after the lead-in and one 12-byte vertex. It was 8 and must now be 16,
    // which a float holds exactly. Reading is possible only because the buffer is unmapped by now.
    const std::vector<uint8_t> written = ReadBoundBuffer(GL_ARRAY_BUFFER_ARB, 32 + 12, 4);
    float x = 0;
    std::memcpy(&x, written.data(), 4);
    EXPECT_EQ(16.0f, x);

    // The stream record of the upload is only lent: its unmap unmaps no buffer.
    log.Clear();
    VertexStreamData lent;
    ASSERT_TRUE(vbo->GetVertexStreamData(lent));
    // The lent record points at the caller's own array, not at the buffer, so it still shows the
    // positions as uploaded, without the doubling written through the mapping. It counts as mapped
    // all the same and needs its matching unmap.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(kPositions), lent.channels[kVertexChannelVertex]);
    EXPECT_TRUE(vbo->IsVertexStreamMapped());
    vbo->UnmapVertexStream();
    EXPECT_FALSE(vbo->IsVertexStreamMapped());
    EXPECT_EQ(0, log.CountOf("glUnmapBufferARB")) << log.Describe();
    // Unmapping a buffer that is not mapped is an OpenGL error, which would show up here.
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), GL().glGetError());
}

// A buffer object re-specified for an upload holds undefined data until the upload lands. When
// the driver refuses the mapping, drawing it would show whatever the memory held at the old
// offsets: it draws nothing (and says so) until an upload succeeds.
TEST_F(VBOGLTest, ABufferWhoseMapFailedDrawsNothingUntilItsNextUpload)
{
    struct Case
    {
        const char* name;
        // The step that runs while mapping is refused. It is given a mesh that has been uploaded
        // successfully before.
        std::function<void(VBO&)> failingStep;
        const char* logged;
        // Without vertices nothing draws; without indices, indices from memory still can.
        bool verticesLost;
    };
    const Case cases[] = {
        {"vertex upload",
         [](VBO& vbo) { vbo.UpdateVertexData(PositionStreams()); },
         "GL: could not map the vertex buffer to upload a mesh; it is not drawn until its next upload", true},
        {"index upload",
         [](VBO& vbo) { vbo.UpdateIndexData(QuadIndices()); },
         "GL: could not map the index buffer to upload a mesh; it is not drawn until its next upload", false},
        {"map for writing",
         [](VBO& vbo) {
             // A failed map must return false and leave the stream unmapped, so the caller has
             // nothing to unmap.
             VertexStreamData mapped;
             EXPECT_FALSE(vbo.MapVertexStream(mapped));
             EXPECT_FALSE(vbo.IsVertexStreamMapped());
         },
         "GL: could not map a mesh's vertex buffer for writing; it is not drawn until its next upload", true},
    };
    for (const Case& c : cases)
    {
        // Every case starts from a fresh, complete mesh, so a draw after the failure would have
        // old offsets and counts to go by.
        std::unique_ptr<VBO> vbo = MakeVBO();
        vbo->UpdateVertexData(PositionStreams());
        vbo->UpdateIndexData(QuadIndices());
        {
            LogCapture log;
            // Ends with the block, so the uploads further down can map again.
            FailingBufferMaps failing;
            c.failingStep(*vbo);
            EXPECT_TRUE(log.Contains(c.logged)) << c.name;
        }
        Device().GetFrameStats().ResetFrame();
        GLCallLog calls;
        vbo->DrawVBO(PositionBindings(), 0, 6, false, 2, 0, 4, 0, 0);
        EXPECT_EQ(0, calls.CountOf("glDrawElements")) << c.name << ": " << calls.Describe();
        EXPECT_EQ(0, DrawCalls()) << c.name;
        // This draw brings its indices from memory and needs only the vertices from the buffer. It
        // therefore tells a lost vertex buffer, which draws nothing, from a lost index buffer,
        // which still draws once.
        vbo->DrawCustomIndexed(PositionBindings(), kIndices, 6, false, 2, 0, 4, 4);
        const int customDraws = c.verticesLost ? 0 : 1;
        EXPECT_EQ(customDraws, calls.CountOf("glDrawElements")) << c.name << ": " << calls.Describe();

        // The next upload that lands draws again.
        vbo->UpdateVertexData(PositionStreams());
        vbo->UpdateIndexData(QuadIndices());
        vbo->DrawVBO(PositionBindings(), 0, 6, false, 2, 0, 4, 0, 0);
        // Both counters run on from the custom draw, so the recovered mesh adds exactly one to
        // either.
        EXPECT_EQ(customDraws + 1, calls.CountOf("glDrawElements")) << c.name;
        EXPECT_EQ(customDraws + 1, DrawCalls()) << c.name;
    }
}

TEST_F(VBOGLTest, StreamingChunksGetTheMemoryTheirModeNeeds)
{
    DynamicVBOGL& chunks = static_cast<DynamicVBOGL&>(Device().GetDynamicVBO());
    // Position and colour make 12 + 4 = 16 bytes per vertex, the factor in the capacities below.
    const uint32_t mask = kVertexChannelMaskVertex | kVertexChannelMaskColor;
    // Its address marks an index pointer that GetChunk has not touched.
    uint16_t sentinel = 0;
    void* vertices = nullptr;
    uint16_t* indices = &sentinel;

    // Quads are not indexed: no index memory, whatever the maximum.
    ASSERT_TRUE(chunks.GetChunk(mask, 4, 600, DynamicVBO::kDrawQuads, &vertices, &indices));
    EXPECT_NE(nullptr, vertices);
    EXPECT_EQ(&sentinel, indices);
    // Stays 0 although 600 indices were named as the maximum.
    EXPECT_EQ(0u, chunks.GetIndexCapacity());
    EXPECT_EQ(4u * 16, chunks.GetVertexCapacity());
    // Each chunk is released before the next is asked for, with the numbers of vertices and
    // indices really used.
    chunks.ReleaseChunk(4, 0);

    // No vertices asked for: room for 8. Indexed: room for the indices.
    ASSERT_TRUE(chunks.GetChunk(mask, 0, 6, DynamicVBO::kDrawIndexedTriangles, &vertices, &indices));
    EXPECT_EQ(8u * 16, chunks.GetVertexCapacity());
    EXPECT_NE(&sentinel, indices);
    // Six indices of two bytes. The capacities are in bytes, not in elements.
    EXPECT_EQ(12u, chunks.GetIndexCapacity());
    // Released with nothing used, which is what makes the chunk empty for the draw below, whatever
    // room it had.
    chunks.ReleaseChunk(0, 0);
    GLCallLog log;
    chunks.DrawChunk(PositionBindings(), 2);
    EXPECT_EQ(0, log.CountOf("glDrawElements") + log.CountOf("glDrawArrays")) << "an empty chunk draws nothing";

    // Smaller chunks reuse the memory.
    ASSERT_TRUE(chunks.GetChunk(mask, 2, 3, DynamicVBO::kDrawIndexedTriangles, &vertices, &indices));
    // Two vertices and three indices need only 32 and 6 bytes. The capacities stay at 128 and 12,
    // so the memory does not shrink.
    EXPECT_EQ(8u * 16, chunks.GetVertexCapacity());
    EXPECT_EQ(12u, chunks.GetIndexCapacity());
    chunks.ReleaseChunk(0, 0);
}
} // namespace
