// The Direct3D 9 device's state cache, clears, frames and lost-device recovery, as the calls
// that reach the recording layer.

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/D3D9PipelineHooks.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Tests/GfxDevice/d3d/D3D9TestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace D3D9;

namespace
{
// Spells a call the way the recorder does, with both numbers in decimal, so values given in hex or
// as constants can be compared as text.
std::string RenderState(uint32_t state, uint32_t value)
{
    return "SetRenderState(" + std::to_string(state) + "," + std::to_string(value) + ")";
}

class GfxDeviceD3D9Test : public D3D9DeviceTest
{
protected:
    // A failed ASSERT in SetUp makes gtest skip the test body, so the tests can use m_Device
    // without checking it.
    void SetUp() override
    {
        D3D9DeviceTest::SetUp();
        ASSERT_TRUE(CreateDevice());
    }
    // Uses the same factors for colour and alpha, which is why the sequences below expect separate
    // alpha blending to be off.
    const DeviceBlendState* Blend(int source, int destination, int alphaTest = kFuncDisabled)
    {
        GfxBlendState state;
        state.srcBlend = state.srcBlendAlpha = source;
        state.dstBlend = state.dstBlendAlpha = destination;
        state.alphaTest = alphaTest;
        return m_Device->CreateBlendState(state);
    }
    const DeviceRasterState* Raster(int cull)
    {
        GfxRasterState state;
        state.cullMode = cull;
        return m_Device->CreateRasterState(state);
    }
    // A dynamic mesh of one triangle with its vertices uploaded: the kind of buffer a reset loses.
    VBO* MakeDynamicTriangle()
    {
        VBO* mesh = m_Device->CreateVBO();
        mesh->SetUsageHint(kVBOUsageDynamic);
        // Three vertices of three floats each. The positions can all be zero, as the tests look
        // only at whether the buffer exists. The caller gives the mesh back through DeleteVBO.
        float positions[3 * 3] = {};
        VertexStreamData streams;
        streams.channels[kVertexChannelVertex] = reinterpret_cast<uint8_t*>(positions);
        streams.vertexCount = 3;
        mesh->UpdateVertexData(streams);
        return mesh;
    }
};

TEST_F(GfxDeviceD3D9Test, BlendStateSequences)
{
    const DeviceBlendState* alpha = Blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha);
    // Nothing has been sent since the device was made and its cached state invalidated, so the
    // first blend state writes each value out in full. The later steps send only what differs from
    // this.
    m_Device->SetBlendState(alpha, 0);
    EXPECT_EQ((std::vector<std::string>{RenderState(kRsColorWriteEnable, 15), RenderState(kRsSrcBlend, 5),
                                        RenderState(kRsDestBlend, 6), RenderState(kRsSeparateAlphaBlendEnable, 0),
                                        RenderState(kRsSrcBlendAlpha, 5), RenderState(kRsDestBlendAlpha, 6),
                                        RenderState(kRsAlphaBlendEnable, 1), RenderState(kRsAlphaTestEnable, 0)}),
              Calls());

    m_Recorder.ClearCalls();
    m_Device->SetBlendState(alpha, 0);
    EXPECT_TRUE(Calls().empty()) << "the same blend twice sends nothing";

    m_Device->SetBlendState(Blend(kBlendOne, kBlendZero), 0);
    EXPECT_EQ((std::vector<std::string>{RenderState(kRsAlphaBlendEnable, 0)}), Calls())
        << "(One, Zero) switches blending off instead of sending factors";

    m_Recorder.ClearCalls();
    // Blending is already off, so just the alpha test is sent. The reference 0.5 becomes 127
    // because 0.5 * 255 = 127.5 is cut down and not rounded.
    m_Device->SetBlendState(Blend(kBlendOne, kBlendZero, kFuncGreater), 0.5f);
    EXPECT_EQ((std::vector<std::string>{RenderState(kRsAlphaTestEnable, 1), RenderState(kRsAlphaFunc, 5),
                                        RenderState(kRsAlphaRef, 127)}),
              Calls());

    m_Recorder.ClearCalls();
    m_Device->SetBlendState(nullptr, 0);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(GfxDeviceD3D9Test, CullingFollowsTheParityOfTheFlips)
{
    Matrix4x4f projection;
    projection.SetPerspective(60, 1.5f, 0.3f, 100);
    m_Device->SetProjectionMatrix(projection);
    // Kept as a copy to compare with after the flips have been undone.
    const Matrix4x4f first = m_Device->GetDeviceProjectionMatrix();
    m_Device->SetRasterState(Raster(kCullBack));
    m_Recorder.ClearCalls();

    // Back faces are culled as CCW with no flip or with two, and as CW with one. The calls are
    // filtered here because inverting the projection may send more than render states; the
    // backface switch below is compared against the full list, so it must send the cull mode
    // alone.
    m_Device->SetInvertProjectionMatrix(true);
    EXPECT_EQ((std::vector<std::string>{RenderState(kRsCullMode, kCullCW)}), Calls({"SetRenderState"}));
    m_Recorder.ClearCalls();
    m_Device->SetUserBackfaceMode(true);
    EXPECT_EQ((std::vector<std::string>{RenderState(kRsCullMode, kCullCCW)}), Calls())
        << "inverted projection and user backface: two flips";
    // Both flips are taken back, and the device projection must then equal the first one exactly,
    // element by element: switching the inversion on and off may not leave a rounding error or a
    // lasting sign change.
    m_Device->SetUserBackfaceMode(false);
    m_Device->SetInvertProjectionMatrix(false);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(first[i], m_Device->GetDeviceProjectionMatrix()[i]) << i;
    m_Recorder.ClearCalls();
    // With no flips left, culling front faces gives CW, the same value that culling back faces
    // gave under one flip.
    m_Device->SetRasterState(Raster(kCullFront));
    EXPECT_EQ((std::vector<std::string>{RenderState(kRsCullMode, kCullCW)}), Calls());
}

TEST_F(GfxDeviceD3D9Test, ClearDropsStencilWithoutStencilBits)
{
    const float color[4] = {1, 0, 0, 1};
    // The flags are target 1, depth 2 and stencil 4, so clearing all gives 7. The colour goes in
    // as red, green, blue, alpha and comes out packed with alpha on top, 0xffff0000.
    m_Device->Clear(kGfxClearAll, color, 1.0f, 0);
    EXPECT_EQ((std::vector<std::string>{"Clear(7,0xffff0000,1,0)"}), Calls());

    DestroyDevice();
    // The script has to change while no device exists, since the depth format is settled when the
    // device is made. With these formats refused, the device ends up with a depth buffer that has
    // no stencil bits.
    m_Recorder.GetScript().refusedDepthMatches = {kFmtD24S8, kFmtD24X8, kFmtD24X4S4};
    ASSERT_TRUE(CreateDevice());
    m_Device->Clear(kGfxClearAll, color, 1.0f, 0);
    // This clear asks for stencil alone, so nothing is left once stencil is dropped and no call is
    // sent. That is why the list below holds one entry for two clears, with flags 1 + 2 = 3.
    m_Device->Clear(kGfxClearStencil, color, 1.0f, 0);
    EXPECT_EQ((std::vector<std::string>{"Clear(3,0xffff0000,1,0)"}), Calls());
}

TEST_F(GfxDeviceD3D9Test, QueuedFrameLimits)
{
    struct Case
    {
        int limit;
        std::vector<std::string> calls;
    };
    m_Device->SetMaxBufferedFrames(-1);
    m_Device->BeginFrame();
    m_Device->EndFrame();
    EXPECT_EQ(0, m_Recorder.CountCalls("CreateQuery")) << "-1 issues no queries";

    m_Device->SetMaxBufferedFrames(0);
    // Two polls answer that the query is not finished; after that the script has run out and the
    // third succeeds. EndFrame must therefore poll three times before it releases the query.
    m_Recorder.ScriptResults("GetData", {kFalse, kFalse});
    m_Device->BeginFrame();
    // Drops what BeginFrame recorded, so the list below shows EndFrame alone.
    m_Recorder.ClearCalls();
    m_Device->EndFrame();
    EXPECT_EQ((std::vector<std::string>{"EndScene()", "CreateQuery(8)", "Issue(query#1,1)", "GetData(query#1,1)",
                                        "GetData(query#1,1)", "GetData(query#1,1)", "Release(query#1)"}),
              Calls())
        << "0 waits for this frame's query";

    m_Device->SetMaxBufferedFrames(2);
    // One frame more than the limit, so that the queue has to let go of older queries; without
    // that, live query objects would pile up with each frame.
    for (int frame = 0; frame < 3; ++frame)
    {
        m_Device->BeginFrame();
        m_Device->EndFrame();
    }
    EXPECT_EQ(1, m_Recorder.CountLiveObjects("query")) << "two queued frames keep one query open";
}

// Recovery takes several frames. A refused Present marks the device invalid; while it stays lost,
// a frame only asks for its status; once it may be reset, one BeginFrame releases and resets
// without opening a scene; the BeginFrame after that makes the state valid and draws again.
TEST_F(GfxDeviceD3D9Test, LostDeviceSkipsFramesThenReleasesResetsAndResumes)
{
    VBO* dynamicMesh = MakeDynamicTriangle();
    ASSERT_FALSE(dynamicMesh->IsVertexBufferLost());

    m_Device->BeginFrame();
    m_Device->EndFrame();
    m_Recorder.ScriptResults("Present", {kErrDeviceLost});
    m_Device->PresentFrame();
    EXPECT_FALSE(m_Device->IsValidState());

    m_Recorder.ClearCalls();
    // One answer for each of the next two BeginFrame calls: still lost, then ready for a reset.
    // The third BeginFrame finds the script used up and gets success.
    m_Recorder.ScriptResults("TestCooperativeLevel", {kErrDeviceLost, kErrDeviceNotReset});
    m_Device->BeginFrame();
    m_Device->EndFrame();
    m_Device->PresentFrame();
    EXPECT_EQ((std::vector<std::string>{"TestCooperativeLevel()"}), Calls()) << "still lost: nothing is drawn";

    m_Recorder.ClearCalls();
    m_Device->BeginFrame();
    // The order matters: Direct3D 9 refuses a reset while default-pool buffers are alive, so the
    // vertex buffer goes first, and the screen's surfaces are fetched and made anew afterwards.
    // BeginScene is in the filter although it is not expected, which proves that this frame opens
    // no scene.
    EXPECT_EQ((std::vector<std::string>{"TestCooperativeLevel()", "Release(vb#1)",
                                        "Reset(640x480,fmt=21,ds=75,ms=0,windowed=1)", "GetRenderTarget(0)",
                                        "CreateDepthStencilSurface(640,480,75,0,0,1)"}),
              Calls({"TestCooperativeLevel", "Release(vb", "Reset", "GetRenderTarget", "CreateDepthStencilSurface",
                     "BeginScene"}));
    EXPECT_TRUE(dynamicMesh->IsVertexBufferLost()) << "a dynamic mesh loses its buffer at a reset";
    EXPECT_FALSE(m_Device->IsValidState());

    m_Recorder.ClearCalls();
    m_Device->BeginFrame();
    EXPECT_TRUE(m_Device->IsValidState());
    EXPECT_EQ((std::vector<std::string>{"TestCooperativeLevel()", "GetRenderTarget(0)", "BeginScene()"}),
              Calls({"TestCooperativeLevel", "GetRenderTarget", "BeginScene"}));
    m_Device->EndFrame();
    m_Device->PresentFrame();
    EXPECT_EQ(1, m_Recorder.CountCalls("Present()"));
    // The mesh object outlives its lost buffer, so it still has to be deleted.
    m_Device->DeleteVBO(dynamicMesh);
}

TEST_F(GfxDeviceD3D9Test, AResetWithALiveRenderSurfaceFailsAsOnDirect3DUntilItIsReleased)
{
    // A render texture's surface that nobody releases (here on purpose: no render texture is
    // registered to be released at the reset) keeps the device lost, as Direct3D 9 refuses the
    // reset; once it is gone the recovery goes through.
    int bytes = 0;
    RenderSurfaceHandle leaked =
        m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 64, 64, kRTFormatARGB32, true, false, false,
                                           bytes);
    ASSERT_TRUE(leaked.IsValid());
    VBO* dynamicMesh = MakeDynamicTriangle();

    m_Device->BeginFrame();
    m_Device->EndFrame();
    m_Recorder.ScriptResults("Present", {kErrDeviceLost});
    m_Device->PresentFrame();
    // One answer for the attempt that fails and one for the retry after the surface is released.
    // The last BeginFrame then gets success and can resume.
    m_Recorder.ScriptResults("TestCooperativeLevel", {kErrDeviceNotReset, kErrDeviceNotReset});
    {
        LogCapture log;
        m_Recorder.ClearCalls();
        m_Device->BeginFrame();
        // The recorder writes this entry itself when a reset finds default-pool resources alive;
        // "tex#" shows that the leaked texture is what held it up, not the mesh.
        EXPECT_EQ(1, m_Recorder.CountCalls("Reset refused: default-pool resources alive: tex#"));
        EXPECT_EQ(1, log.CountOf("D3D device reset failed [invalid call]")) << log.Dump();
        EXPECT_FALSE(m_Device->IsValidState());
        // The device's own default-pool buffers went before the reset was tried.
        EXPECT_TRUE(dynamicMesh->IsVertexBufferLost());
    }
    // Removes the last thing that blocks the reset. Nothing else is needed: the next BeginFrame
    // tries again by itself.
    m_Device->DestroyRenderSurface(leaked, bytes);
    m_Recorder.ClearCalls();
    m_Device->BeginFrame();
    EXPECT_EQ(0, m_Recorder.CountCalls("Reset refused"));
    EXPECT_EQ(1, m_Recorder.CountCalls("Reset(640x480"));
    // The BeginFrame that resets leaves the state invalid, so a second one is needed before the
    // device counts as usable.
    m_Device->BeginFrame();
    EXPECT_TRUE(m_Device->IsValidState());
    m_Device->EndFrame();
    m_Device->DeleteVBO(dynamicMesh);
}

TEST_F(GfxDeviceD3D9Test, DeletedTextureReachesDirect3DWhenBoundAgain)
{
    const uint8_t pixels[4 * 4 * 4] = {};
    const TextureID texture = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(texture, kTexDim2D, pixels, 4, 4, kTexFormatARGB32, 1, 0, 0, 0);
    m_Device->SetTexture(0, texture, kTexDim2D);
    // The same texture on the same unit is filtered out, so two calls here reach Direct3D once.
    m_Device->SetTexture(0, texture, kTexDim2D);
    EXPECT_EQ(1, m_Recorder.CountCalls("SetTexture(0,tex#"));
    m_Device->DeleteTexture(texture);
    // The id is used again but stands for a new Direct3D texture, tex#2. If deleting left the
    // unit's cached id in place, the bind below would look redundant and be dropped, and the unit
    // would miss the new texture.
    m_Device->UploadTexture2D(texture, kTexDim2D, pixels, 4, 4, kTexFormatARGB32, 1, 0, 0, 0);
    m_Recorder.ClearCalls();
    m_Device->SetTexture(0, texture, kTexDim2D);
    EXPECT_EQ(1, m_Recorder.CountCalls("SetTexture(0,tex#2)"));
}

TEST_F(GfxDeviceD3D9Test, ResolvingDepthWithRESZDrawsOnePointUnderTheResolveCommand)
{
    const uint8_t pixels[4 * 4 * 4] = {};
    const TextureID texture = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(texture, kTexDim2D, pixels, 4, 4, kTexFormatARGB32, 1, 0, 0, 0);
    // Without the format the driver would not know the command: nothing is sent.
    gGraphicsCaps.d3d.hasRESZ = false;
    m_Recorder.ClearCalls();
    m_Device->ResolveDepthWithRESZ(texture);
    EXPECT_TRUE(Calls({"SetRenderState(154", "SetTexture", "DrawPrimitiveUP"}).empty());

    gGraphicsCaps.d3d.hasRESZ = true;
    for (int resolve = 0; resolve < 2; ++resolve)
    {
        m_Recorder.ClearCalls();
        m_Device->ResolveDepthWithRESZ(texture);
        // One point from a vertex of 12 bytes, three floats. The point size is set to 0 before the
        // draw and to the command value after it, so each resolve really changes the state and the
        // cache cannot swallow the command.
        const std::vector<std::string> expected = {RenderState(kRsPointSize, 0), "SetTexture(0,tex#1)",
                                                   "DrawPrimitiveUP(1,1,12)", RenderState(kRsPointSize, 0x7FA05000)};
        // The second resolve binds nothing new but still sends the command.
        std::vector<std::string> wanted = expected;
        if (resolve == 1)
            wanted.erase(wanted.begin() + 1);
        EXPECT_EQ(wanted, Calls({"SetRenderState(154", "SetTexture", "DrawPrimitiveUP"})) << "resolve " << resolve;
    }
}

// Stands in for the shader hook: it ignores its arguments and sends nothing, but reports a
// fragment shader, which is enough for the device to treat a pixel shader as bound.
int BindPixelShader(GfxDeviceD3D9&, GpuProgramParameters*, GpuProgramParameters*, const PropertySheet*)
{
    return kShaderFragment;
}

TEST_F(GfxDeviceD3D9Test, ColorIsIgnoredWhileAPixelShaderIsBound)
{
    const float red[4] = {1, 0, 0, 1};
    GetD3D9PipelineHooks().setShaders = &BindPixelShader;
    m_Device->SetShaders(nullptr, nullptr, nullptr);
    m_Device->SetColor(red);
    // The hooks are global and TearDown does not restore them, so the stub has to be removed here,
    // before any check, or it would stay in place for later tests.
    GetD3D9PipelineHooks().setShaders = nullptr;
    EXPECT_TRUE(Calls({"SetRenderState"}).empty());
    m_Device->SetShaders(nullptr, nullptr, nullptr);
    // The same red as before must be sent now. Had the ignored call been remembered as the current
    // colour, this one would be filtered out and the texture factor would never be set.
    m_Device->SetColor(red);
    EXPECT_EQ((std::vector<std::string>{RenderState(kRsTextureFactor, 0xffff0000u)}), Calls({"SetRenderState"}));
}
} // namespace
