/*
 * Pins down what the null device answers when nothing is rendered, and how the player loop drives
 * a device through its frame services. The first fixture creates the device through its factory,
 * keeps the console text of that creation and makes the device current. Its tests then cover
 * capabilities, state objects, matrices, scratch memory and vertex buffers, often seeding an
 * output with a value the device would not return so that a write can be told from no write. The
 * second fixture installs the frame services over a counting device and runs whole frames, so
 * those services and the current device are global state that both fixtures set up and undo.
 */
#include "Runtime/GfxDevice/null/NullGfxDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/GfxDevice/null/GfxDeviceFrameServices.h"
#include "Runtime/GfxDevice/null/NullVBO.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace
{
using gfxdevicetest::CaptureConsole;
using gfxdevicetest::ScopedCaps;

class NullGfxDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetPlayerLoopServices();
        // Creation itself logs the capability summary, so it has to run inside the capture for a
        // test to inspect the text later.
        std::string console = CaptureConsole([this] { m_Device.reset(CreateNullGfxDevice()); });
        m_Console = console;
        SetGfxDevice(m_Device.get());
    }
    void TearDown() override
    {
        m_Device.reset();
        SetGfxDevice(nullptr);
        ResetPlayerLoopServices();
    }

    ScopedCaps m_Caps;
    std::unique_ptr<GfxDevice> m_Device;
    std::string m_Console;
};

TEST_F(NullGfxDeviceTest, CreationFillsTheNullCapsAndLogsTheirSummary)
{
    EXPECT_EQ(kGfxRendererNull, m_Device->GetRenderer());
    EXPECT_FALSE(m_Device->UsesOpenGLConventions());
    EXPECT_EQ(-1, m_Device->GetMaxBufferedFrames());

    EXPECT_EQ("Null Device", gGraphicsCaps.rendererString);
    EXPECT_EQ("NULL 1.0 [1.0]", gGraphicsCaps.fixedVersionString);
    EXPECT_EQ("1.0", gGraphicsCaps.driverVersionString);
    EXPECT_EQ("(null)", gGraphicsCaps.driverLibraryString);
    EXPECT_EQ(64.0f, gGraphicsCaps.videoMemoryMB);
    EXPECT_EQ(2, gGraphicsCaps.maxTexUnits);
    EXPECT_EQ(2, gGraphicsCaps.maxTexCoords);
    EXPECT_EQ(2, gGraphicsCaps.maxTexImageUnits);
    EXPECT_EQ(1024, gGraphicsCaps.maxTextureSize);
    EXPECT_EQ(0, gGraphicsCaps.maxRenderTextureSize);
    EXPECT_EQ(0, gGraphicsCaps.maxCubeMapSize);
    EXPECT_EQ(0, gGraphicsCaps.maxAnisoLevel);
    EXPECT_EQ(5, gGraphicsCaps.shaderCaps);
    EXPECT_TRUE(gGraphicsCaps.hasMultitexture);
    EXPECT_FALSE(gGraphicsCaps.hasThreeUnitPath);
    EXPECT_FALSE(gGraphicsCaps.hasRenderToTexture);
    EXPECT_FALSE(gGraphicsCaps.hasVertexPrograms);
    // The array has one flag per render texture format, and none may be set on a device that
    // cannot render to textures.
    for (bool supported : gGraphicsCaps.supportsRenderTextureFormat)
        EXPECT_FALSE(supported);

    const std::string expected = "NullGfxDevice:\n    Version:  NULL 1.0 [1.0]\n    Renderer: Null Device\n"
                                 "    Vendor:   " +
                                 gGraphicsCaps.vendorString + "\n";
    // Searches for the block instead of comparing the whole text, since other lines may be logged
    // around it. The vendor is taken from the capabilities and so is not fixed by this test.
    EXPECT_NE(std::string::npos, m_Console.find(expected)) << m_Console;
}

TEST_F(NullGfxDeviceTest, TheDeviceNamesNoTexturesAndAcceptsNoRenderTexture)
{
    EXPECT_EQ(0, m_Device->CreateTextureID());
    EXPECT_EQ(0, m_Device->CreateTextureID());
    EXPECT_FALSE(m_Device->HasTexture(0));
    EXPECT_FALSE(m_Device->IsRenderTextureSizeSupported(1, 1, kRTFormatARGB32, kDepthFormatNone));

    // Starts at -1, so reading 0 afterwards proves that the refused creation still wrote its size
    // output.
    int size = -1;
    EXPECT_FALSE(m_Device->CreateRenderColorSurface(0, 64, 64, kRTFormatARGB32, true, false, false, size).IsValid());
    EXPECT_EQ(0, size);
    size = -1;
    EXPECT_FALSE(m_Device->CreateRenderDepthSurface(0, 64, 64, kDepthFormat24, true, false, size).IsValid());
    EXPECT_EQ(0, size);
    // Setting targets succeeds even with invalid handles, and the active colour surface stays
    // invalid.
    EXPECT_TRUE(m_Device->SetRenderTargets(RenderSurfaceHandle(), RenderSurfaceHandle(), 0));
    EXPECT_FALSE(m_Device->GetActiveRenderColorSurface().IsValid());
}

TEST_F(NullGfxDeviceTest, EveryDescriptorGivesTheOneFixedStateOfItsKind)
{
    GfxBlendState additive;
    additive.srcBlend = kBlendOne;
    additive.dstBlend = kBlendOne;
    const DeviceBlendState* blend = m_Device->CreateBlendState(GfxBlendState());
    // Two different descriptors must return the same pointer. The shared object holds the fixed
    // values One and Zero, not the One and One asked for here, so callers cannot read their own
    // request back from sourceState.
    EXPECT_EQ(blend, m_Device->CreateBlendState(additive));
    EXPECT_EQ(kBlendOne, blend->sourceState.srcBlend);
    EXPECT_EQ(kBlendZero, blend->sourceState.dstBlend);
    EXPECT_EQ(kColorWriteAll, blend->sourceState.renderTargetWriteMask);

    GfxDepthState always;
    always.depthFunc = kFuncAlways;
    const DeviceDepthState* depth = m_Device->CreateDepthState(always);
    EXPECT_EQ(depth, m_Device->CreateDepthState(GfxDepthState()));
    // The request was kFuncAlways, but the fixed state answers kFuncLess.
    EXPECT_EQ(kFuncLess, depth->sourceState.depthFunc);
    EXPECT_EQ(1, depth->sourceState.depthWrite);

    GfxStencilState on;
    on.stencilEnable = 1;
    const DeviceStencilState* stencil = m_Device->CreateStencilState(on);
    // Stencil was requested as enabled, yet the state reports it disabled with a full read mask of
    // 255.
    EXPECT_EQ(0, stencil->sourceState.stencilEnable);
    EXPECT_EQ(255, stencil->sourceState.readMask);

    GfxRasterState front;
    front.cullMode = kCullFront;
    front.depthBias = 3;
    const DeviceRasterState* raster = m_Device->CreateRasterState(front);
    // Front culling with a bias of 3 was requested; back culling without bias comes back.
    EXPECT_EQ(kCullBack, raster->sourceState.cullMode);
    EXPECT_EQ(0, raster->sourceState.depthBias);

    // Setting them is harmless.
    m_Device->SetBlendState(blend, 0.5f);
    m_Device->SetDepthState(depth);
    m_Device->SetStencilState(stencil, 1);
    m_Device->SetRasterState(raster);
    m_Device->InvalidateState();
}

TEST_F(NullGfxDeviceTest, WhatTheEngineReadsBackIsHarmless)
{
    Matrix4x4f world;
    world.SetTranslate(Vector3f(1, 2, 3));
    // The setters drop their argument: after a translation by (1, 2, 3) each getter still gives a
    // matrix equal to a default-constructed one.
    m_Device->SetWorldMatrix(world);
    m_Device->SetViewMatrix(world);
    m_Device->SetProjectionMatrix(world);
    const Matrix4x4f zero;
    EXPECT_TRUE(CompareApproximately(zero, m_Device->GetWorldMatrix(), 1e-6f));
    EXPECT_TRUE(CompareApproximately(zero, m_Device->GetViewMatrix(), 1e-6f));
    EXPECT_TRUE(CompareApproximately(zero, m_Device->GetProjectionMatrix(), 1e-6f));
    EXPECT_EQ(&m_Device->GetProjectionMatrix(), &m_Device->GetDeviceProjectionMatrix());
    // Starts as the translation, so the comparison fails if the call leaves its output untouched.
    Matrix4x4f worldView = world;
    m_Device->GetWorldViewMatrix(worldView);
    EXPECT_TRUE(CompareApproximately(zero, worldView, 1e-6f));

    // The nines show that the getter fills the array. The viewport set next is ignored: x reads 0
    // instead of 10, and the last element reads 1 instead of 400.
    int rect[4] = {9, 9, 9, 9};
    m_Device->SetViewport(10, 20, 300, 400);
    m_Device->GetViewport(rect);
    EXPECT_EQ(0, rect[0]);
    EXPECT_EQ(1, rect[3]);
    m_Device->SetScissorEnabled(true);
    EXPECT_FALSE(m_Device->IsScissorEnabled());
    m_Device->GetScissorRect(rect);
    EXPECT_EQ(1, rect[2]);

    EXPECT_FALSE(m_Device->IsShaderActive(kShaderVertex));
    EXPECT_FALSE(m_Device->GetInvertProjectionMatrix());
    EXPECT_FALSE(m_Device->IsOutsideFrame());
    EXPECT_TRUE(m_Device->IsValidState());
    EXPECT_EQ(kRTFormatARGB32, m_Device->GetDefaultRenderTextureFormat());

    // A 2 by 2 capture at 4 bytes a pixel needs 16 bytes. The call reports success but leaves the
    // buffer as it was, so a caller sees its own earlier contents.
    uint8_t pixels[16];
    std::memset(pixels, 0xAB, sizeof(pixels));
    EXPECT_TRUE(m_Device->CaptureScreenshot(0, 0, 2, 2, pixels));
    for (uint8_t pixel : pixels)
        EXPECT_EQ(0xAB, pixel);
}

TEST_F(NullGfxDeviceTest, CombinersAreAValidHandleThatDeletingClears)
{
    TextureCombinersHandle combiners = m_Device->CreateTextureCombiners(2, nullptr, nullptr, true, false);
    EXPECT_TRUE(combiners.IsValid());
    m_Device->SetTextureCombiners(combiners, nullptr);
    // The handle is passed by reference and invalidated, so the caller's variable cannot be used
    // as a valid handle afterwards.
    m_Device->DeleteTextureCombiners(combiners);
    EXPECT_FALSE(combiners.IsValid());
}

// Each successful GetChunk is paired with a ReleaseChunk, whose counts decide whether there is
// something to draw. The scratch memory is kept between chunks, so its capacity never drops in
// this sequence.
TEST_F(NullGfxDeviceTest, TheDynamicBufferLendsScratchThatOnlyGrows)
{
    DynamicVBO& vbo = m_Device->GetDynamicVBO();
    EXPECT_EQ(&vbo, &m_Device->GetDynamicVBO());
    const NullDynamicVBO& scratch = static_cast<const NullDynamicVBO&>(vbo);
    const uint32_t mask = kVertexChannelMaskVertex | kVertexChannelMaskColor; // 16 bytes a vertex

    // Quads are not indexed: room for vertices only; the index output is left alone.
    void* vertices = nullptr;
    // Pointing the index output at a local variable makes an unwanted write to the pointer
    // visible.
    uint16_t sentinel = 0;
    uint16_t* indices = &sentinel;
    ASSERT_TRUE(vbo.GetChunk(mask, 4, 6, DynamicVBO::kDrawQuads, &vertices, &indices));
    EXPECT_NE(nullptr, vertices);
    EXPECT_EQ(&sentinel, indices);
    EXPECT_EQ(0u, scratch.GetIndexScratchCapacity());
    // Four vertices and no indices are enough here, because quads do not use indices.
    vbo.ReleaseChunk(4, 0);
    EXPECT_TRUE(vbo.HasChunkToDraw());

    // No vertices asked for still lends room for 8.
    ASSERT_TRUE(vbo.GetChunk(mask, 0, 0, DynamicVBO::kDrawTriangleStrip, &vertices, &indices));
    EXPECT_GE(scratch.GetVertexScratchCapacity(), 8u * 16u);
    // Writes all 8 * 16 = 128 bytes, so a memory checker would notice if the lent block were
    // smaller than its reported capacity.
    std::memset(vertices, 0, 8 * 16);
    // No vertices were used, so nothing is left to draw although the chunk was lent.
    vbo.ReleaseChunk(0, 0);
    EXPECT_FALSE(vbo.HasChunkToDraw());

    // Both indexed modes lend index room, so a strip caller has somewhere to write.
    for (DynamicVBO::RenderMode mode : {DynamicVBO::kDrawIndexedTriangles, DynamicVBO::kDrawIndexedTriangleStrip})
    {
        // Cleared on each pass, since a pointer left from the previous chunk would satisfy the
        // null check below without a new one being lent.
        indices = nullptr;
        ASSERT_TRUE(vbo.GetChunk(mask, 3, 6, mode, &vertices, &indices));
        ASSERT_NE(nullptr, indices);
        // Gives 0, 1, 2, 0, 1, 2, which stays within the three vertices requested.
        for (uint16_t i = 0; i < 6; ++i)
            indices[i] = i % 3;
        vbo.ReleaseChunk(3, 0); // an indexed chunk without indices draws nothing
        EXPECT_FALSE(vbo.HasChunkToDraw());
        EXPECT_EQ(0u, vbo.GetLastChunkChannels());
    }
    const size_t grown = scratch.GetVertexScratchCapacity();
    ASSERT_TRUE(vbo.GetChunk(mask, 2, 3, DynamicVBO::kDrawIndexedTriangles, &vertices, &indices));
    vbo.ReleaseChunk(2, 3);
    // Two vertices need 2 * 16 = 32 bytes, which fits in the 128 or more already held, so the
    // block must neither grow nor shrink.
    EXPECT_EQ(grown, scratch.GetVertexScratchCapacity());
    vbo.DrawChunk(ChannelBindings(), 1);
}

// Position takes 12 bytes and colour 4, so the interleaved stride is 16 and colour starts 12 bytes
// after position. Channels absent from the upload keep a null pointer and a zero stride.
TEST_F(NullGfxDeviceTest, AVertexBufferWithItsOwnCopyInterleavesAndPointsIntoIt)
{
    const float positions[] = {1, 2, 3, 4, 5, 6};
    const uint8_t colors[] = {10, 20, 30, 40, 50, 60, 70, 80};
    VertexStreamData streams;
    // The channel pointers are not const, hence the casts on constant arrays.
    streams.channels[kVertexChannelVertex] = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(positions));
    streams.channels[kVertexChannelColor] = const_cast<uint8_t*>(colors);
    streams.vertexCount = 2;

    VBO* vbo = m_Device->CreateVBO();
    NullVBO& nullVBO = static_cast<NullVBO&>(*vbo);
    // Has to be set before the upload, which is the step that decides between copying the vertices
    // and keeping the caller's pointers.
    vbo->SetHoldsOwnCopy(true);
    vbo->UpdateVertexData(streams);

    const VertexStreamData& kept = nullVBO.GetVertexData();
    EXPECT_EQ(2u, kept.vertexCount);
    ASSERT_NE(nullptr, kept.channels[kVertexChannelVertex]);
    EXPECT_NE(streams.channels[kVertexChannelVertex], kept.channels[kVertexChannelVertex]);
    EXPECT_EQ(kept.channels[kVertexChannelVertex] + 12, kept.channels[kVertexChannelColor]);
    EXPECT_EQ(16, kept.channelStrides[kVertexChannelVertex]);
    EXPECT_EQ(16, kept.channelStrides[kVertexChannelColor]);
    EXPECT_EQ(nullptr, kept.channels[kVertexChannelNormal]);
    EXPECT_EQ(0, kept.channelStrides[kVertexChannelNormal]);
    float second[3];
    // The second vertex starts one stride in, at byte 16. Its x is 4, the fourth float of the
    // source, and its first colour byte is 50, the fifth source byte.
    std::memcpy(second, kept.channels[kVertexChannelVertex] + 16, sizeof(second));
    EXPECT_EQ(4.0f, second[0]);
    EXPECT_EQ(50, kept.channels[kVertexChannelColor][16]);

    // Mapping hands out the kept description; the stream data of the last upload is not lent.
    VertexStreamData mapped;
    EXPECT_TRUE(vbo->MapVertexStream(mapped));
    EXPECT_TRUE(vbo->IsVertexStreamMapped());
    EXPECT_EQ(kept.channels[kVertexChannelColor], mapped.channels[kVertexChannelColor]);
    vbo->UnmapVertexStream();
    EXPECT_FALSE(vbo->IsVertexStreamMapped());
    // Starts as a filled description, so the null pointer and zero count below prove that a
    // refused request clears its output.
    VertexStreamData lent = mapped;
    EXPECT_FALSE(vbo->GetVertexStreamData(lent));
    EXPECT_EQ(nullptr, lent.channels[kVertexChannelVertex]);
    EXPECT_EQ(0u, lent.vertexCount);
    EXPECT_EQ(0u, vbo->GetRuntimeMemorySize());

    // Without its own copy only the description is kept.
    VBO* plain = m_Device->CreateVBO();
    // The buffer now refers to the caller's arrays, so they must stay alive for as long as the
    // kept description is read.
    plain->UpdateVertexData(streams);
    EXPECT_EQ(streams.channels[kVertexChannelVertex],
              static_cast<NullVBO*>(plain)->GetVertexData().channels[kVertexChannelVertex]);

    const uint16_t indices[] = {0, 1, 0};
    IndexBufferData indexData;
    indexData.indices = indices;
    indexData.count = 3;
    indexData.stride = 2;
    plain->UpdateIndexData(indexData);
    EXPECT_EQ(3u, static_cast<NullVBO*>(plain)->GetIndexDataRecord().count);
    // Filled beforehand for the same reason as the vertex description: the refusal must reset it
    // to null.
    IndexBufferData lentIndices = indexData;
    EXPECT_FALSE(plain->GetIndexData(lentIndices));
    EXPECT_EQ(nullptr, lentIndices.indices);

    m_Device->DeleteVBO(vbo);
    m_Device->DeleteVBO(plain);
    // Deleting null is allowed and must do nothing.
    m_Device->DeleteVBO(nullptr);
}

// ---- Headless frames ----

// Counts the frame calls that reach the current device.
class CountingNullGfxDevice : public NullGfxDevice
{
public:
    // The overrides do not call the base class, so the counters show only which calls arrived and
    // how often.
    void BeginFrame() override { ++begun; }
    void EndFrame() override { ++ended; }
    void PresentFrame() override { ++presented; }

    int begun = 0;
    int ended = 0;
    int presented = 0;
};

class NullDeviceFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetPlayerLoopServices();
        Behaviour::InitializeClass();
        SetGfxDevice(&m_Device);
        // The services find the device through the current pointer when they run, so a test may
        // swap devices without installing them again.
        InstallGfxDeviceFrameServices();
    }
    void TearDown() override
    {
        // The device is a member and is destroyed after this method, so the global pointer to it
        // has to be cleared first.
        SetGfxDevice(nullptr);
        ResetPlayerLoopServices();
        Behaviour::CleanupClass();
    }

    CountingNullGfxDevice m_Device;
};

TEST_F(NullDeviceFrameTest, HeadlessFramesBeginAndEndOnTheDeviceWithoutPresenting)
{
    const PlayerLoopServices& services = GetPlayerLoopServices();
    ASSERT_NE(nullptr, services.beginFrame);
    ASSERT_NE(nullptr, services.endFrame);
    ASSERT_NE(nullptr, services.presentFrame);
    ASSERT_NE(nullptr, services.isDeviceValid);

    // The first argument selects batch mode. Three such frames give three begins and three ends
    // but no present.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(PlayerLoop(true, true));
    EXPECT_EQ(3, m_Device.begun);
    EXPECT_EQ(3, m_Device.ended);
    // Batch mode shows nothing.
    EXPECT_EQ(0, m_Device.presented);

    // A frame outside batch mode presents what it rendered.
    EXPECT_TRUE(PlayerLoop(false, true));
    // The counters run on from the batch frames, so one more frame makes four begins, while the
    // present count is 1 for this frame alone.
    EXPECT_EQ(4, m_Device.begun);
    EXPECT_EQ(1, m_Device.presented);
}

TEST_F(NullDeviceFrameTest, TheFrameReachesWhicheverDeviceIsCurrent)
{
    // This device is local to the test, so another must be made current before it goes out of
    // scope; the switch to null further down does that.
    RecordingGfxDevice recording;
    SetGfxDevice(&recording);
    recording.SetValidState(false);
    EXPECT_FALSE(GetPlayerLoopServices().isDeviceValid());
    // An invalid device does not stop the frame: begin, end and present each still arrive once, on
    // this device and not on the fixture's.
    EXPECT_TRUE(PlayerLoop(false, true));
    EXPECT_EQ(1, recording.Count(GfxCall::BeginFrame));
    EXPECT_EQ(1, recording.Count(GfxCall::EndFrame));
    EXPECT_EQ(1, recording.Count(GfxCall::PresentFrame));
    EXPECT_EQ(0, m_Device.begun);

    // Without a device the frame still runs, and counts as valid.
    SetGfxDevice(nullptr);
    EXPECT_TRUE(GetPlayerLoopServices().isDeviceValid());
    EXPECT_TRUE(PlayerLoop(true, true));
}

TEST_F(NullDeviceFrameTest, RemovingTheFrameServicesLeavesOthersInPlace)
{
    // A lambda without captures converts to the plain function pointer that the service slot
    // holds.
    void (*other)() = [] {};
    RemoveGfxDeviceFrameServices();
    EXPECT_EQ(nullptr, GetPlayerLoopServices().beginFrame);
    EXPECT_EQ(nullptr, GetPlayerLoopServices().isDeviceValid);

    GetPlayerLoopServices().beginFrame = other;
    // The second removal finds a beginFrame it did not install and must leave it, so that removing
    // these services cannot disconnect someone else's.
    RemoveGfxDeviceFrameServices();
    EXPECT_EQ(other, GetPlayerLoopServices().beginFrame);
}
} // namespace
