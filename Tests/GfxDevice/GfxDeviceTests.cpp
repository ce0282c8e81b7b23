/*
 * Drives a recording device and counts the calls that reach its backend, to pin down how the
 * device layer shares state objects, drops repeated sets and forgets what was overwritten. The
 * fixture makes its device the current one for the length of a test, so code that looks the device
 * up finds it. Tests then compare recorded calls, cached values and frame statistics with what the
 * sequence of sets should leave. The later groups check free functions for depth formats,
 * projection, antialiasing and resource recreation, some of which read process-wide caps or
 * services that each test has to put back.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceResources.h"
#include "Runtime/GfxDevice/GfxDeviceUtility.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
using gfxdevicetest::ScopedCaps;

class GfxDeviceTest : public ::testing::Test
{
protected:
    GfxDeviceTest() : m_Current(m_Device) {}

    const DeviceBlendState* Blend(int src, int dst)
    {
        GfxBlendState state;
        state.srcBlend = src;
        state.dstBlend = dst;
        return m_Device.CreateBlendState(state);
    }

    // The device is declared before the guard that makes it current, so it is built first and
    // destroyed last. In the other order the guard would be given a device that does not exist
    // yet.
    RecordingGfxDevice m_Device;
    ScopedCurrentGfxDevice m_Current;
};

// ---- State objects ----

TEST_F(GfxDeviceTest, EachDistinctDescriptorMakesOneStateObjectThatLivesWithTheDevice)
{
    // Each copy is taken before its one change, so the two descriptors of a pair differ in exactly
    // one field.
    GfxBlendState blend;
    GfxBlendState blendOtherMask = blend;
    blendOtherMask.renderTargetWriteMask = kColorWriteR;
    GfxDepthState depth;
    GfxDepthState depthNoWrite = depth;
    depthNoWrite.depthWrite = 0;
    GfxStencilState stencil;
    GfxStencilState stencilBackDiffers = stencil;
    stencilBackDiffers.stencilPassOpBack = kStencilOpIncrWrap;
    GfxRasterState raster;
    GfxRasterState rasterSlope = raster;
    rasterSlope.slopeScaledDepthBias = 0.5f;

    const DeviceBlendState* b = m_Device.CreateBlendState(blend);
    const DeviceDepthState* d = m_Device.CreateDepthState(depth);
    const DeviceStencilState* s = m_Device.CreateStencilState(stencil);
    const DeviceRasterState* r = m_Device.CreateRasterState(raster);
    // The count runs over all four kinds together: one object of each makes 4, and the four
    // variants below bring it to 8.
    EXPECT_EQ(4, m_Device.GetTranslatedStateCount());

    // The same descriptors again: the same objects, nothing new made.
    EXPECT_EQ(b, m_Device.CreateBlendState(blend));
    EXPECT_EQ(d, m_Device.CreateDepthState(depth));
    EXPECT_EQ(s, m_Device.CreateStencilState(stencil));
    EXPECT_EQ(r, m_Device.CreateRasterState(raster));
    EXPECT_EQ(4, m_Device.GetTranslatedStateCount());

    // A descriptor that differs in one late field is a state of its own.
    EXPECT_NE(b, m_Device.CreateBlendState(blendOtherMask));
    EXPECT_NE(d, m_Device.CreateDepthState(depthNoWrite));
    EXPECT_NE(s, m_Device.CreateStencilState(stencilBackDiffers));
    EXPECT_NE(r, m_Device.CreateRasterState(rasterSlope));
    EXPECT_EQ(8, m_Device.GetTranslatedStateCount());

    // Earlier objects stay where they were while the caches grow.
    for (int i = 0; i < 50; ++i)
        Blend(i % 11, (i / 11) % 11);
    // Fifty different source and destination pairs have been asked for by now, from (0, 0) up to i
    // = 49, which gives 49 % 11 = 5 and 49 / 11 = 4.
    EXPECT_EQ(b, m_Device.CreateBlendState(blend));
    // Reading through the pointer obtained at the start checks that the object's contents survived
    // too, not just its address.
    EXPECT_EQ(kColorWriteAll, b->sourceState.renderTargetWriteMask);
    EXPECT_EQ(0.5f, m_Device.CreateRasterState(rasterSlope)->apiSlopeScaledDepthBias);
}

TEST_F(GfxDeviceTest, ADefaultStencilDescriptorKeepsAndAlwaysPassesWithFullMasks)
{
    // With these defaults, switching on stencilEnable alone gives a test that passes everywhere
    // and leaves the stencil buffer as it is.
    const GfxStencilState state;
    EXPECT_EQ(0, state.stencilEnable);
    EXPECT_EQ(255, state.readMask);
    EXPECT_EQ(255, state.writeMask);
    EXPECT_EQ(kFuncAlways, state.stencilFuncFront);
    EXPECT_EQ(kFuncAlways, state.stencilFuncBack);
    for (int op : {state.stencilFailOpFront, state.depthFailOpFront, state.stencilPassOpFront, state.stencilFailOpBack,
                   state.depthFailOpBack, state.stencilPassOpBack})
        EXPECT_EQ(kStencilOpKeep, op);
}

// ---- Redundant-call filtering ----

struct FilterCase
{
    const char* name;
    // The backend call that the setter must cause; the test counts this kind only.
    GfxCall call;
    // Run several times in a row, so it has to pass the same arguments on each run.
    std::function<void(GfxDevice&)> set;
};

// Each setter goes through one sequence: three identical sets give one backend call, and the same
// set after an invalidation gives a second. A new filtered setter is covered by adding a row to
// the table.
TEST_F(GfxDeviceTest, ARepeatedSetReachesTheBackendOnceAndAgainAfterInvalidateState)
{
    GfxFogParams fog;
    fog.mode = kFogLinear;
    fog.end = 100;
    // The state objects are made once, outside the lambdas, so that each run passes the same
    // pointers.
    const DeviceBlendState* blend = Blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha);
    const DeviceDepthState* depth = m_Device.CreateDepthState(GfxDepthState());
    const DeviceStencilState* stencil = m_Device.CreateStencilState(GfxStencilState());
    const DeviceRasterState* raster = m_Device.CreateRasterState(GfxRasterState());

    const std::vector<FilterCase> cases = {
        {"blend", GfxCall::SetBlendState, [&](GfxDevice& d) { d.SetBlendState(blend, 0.5f); }},
        {"depth", GfxCall::SetDepthState, [&](GfxDevice& d) { d.SetDepthState(depth); }},
        {"stencil", GfxCall::SetStencilState, [&](GfxDevice& d) { d.SetStencilState(stencil, 3); }},
        {"raster", GfxCall::SetRasterState, [&](GfxDevice& d) { d.SetRasterState(raster); }},
        {"user backface", GfxCall::SetUserBackfaceMode, [](GfxDevice& d) { d.SetUserBackfaceMode(false); }},
        {"normalization", GfxCall::SetNormalizationBackface, [](GfxDevice& d) { d.SetNormalizationBackface(0, false); }},
        {"lighting", GfxCall::SetFFLighting, [](GfxDevice& d) { d.SetFFLighting(false, false, kColorMatDisabled); }},
        {"texture", GfxCall::SetTexture, [](GfxDevice& d) { d.SetTexture(3, 7, kTexDim2D); }},
        {"disable unit", GfxCall::DisableTextureUnit, [](GfxDevice& d) { d.DisableTextureUnit(5); }},
        {"fog", GfxCall::EnableFog, [&](GfxDevice& d) { d.EnableFog(fog); }},
    };
    for (const FilterCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Invalidating first makes the cached value unknown, so the first set goes through even if
        // it equals what an earlier case left behind. Clearing comes second, so that the record of
        // this invalidation is dropped as well.
        m_Device.InvalidateState();
        m_Device.ClearCalls();
        c.set(m_Device);
        c.set(m_Device);
        c.set(m_Device);
        EXPECT_EQ(1, m_Device.Count(c.call));
        m_Device.InvalidateState();
        // The record was cleared after the first invalidation, so only the second one is counted.
        EXPECT_EQ(1, m_Device.Count(GfxCall::InvalidateState));
        c.set(m_Device);
        EXPECT_EQ(2, m_Device.Count(c.call));
    }
}

TEST_F(GfxDeviceTest, AChangedValueOrReferenceGoesThrough)
{
    const DeviceBlendState* a = Blend(kBlendOne, kBlendOne);
    const DeviceBlendState* b = Blend(kBlendDstColor, kBlendZero);
    const DeviceStencilState* stencil = m_Device.CreateStencilState(GfxStencilState());

    m_Device.SetBlendState(a, 0.5f);
    m_Device.SetBlendState(a, 0.25f); // the alpha reference changed
    m_Device.SetBlendState(b, 0.25f);
    m_Device.SetBlendState(a, 0.25f);
    // Each of the four sets differs from the one just before it. Returning to the first state
    // counts as well, because the cache compares with the latest state only.
    EXPECT_EQ(4, m_Device.Count(GfxCall::SetBlendState));
    EXPECT_EQ(a, m_Device.Last(GfxCall::SetBlendState).pointer);
    EXPECT_EQ(0.25f, m_Device.Last(GfxCall::SetBlendState).floats[0]);

    m_Device.SetStencilState(stencil, 1);
    m_Device.SetStencilState(stencil, 2);
    m_Device.SetStencilState(stencil, 2);
    // References 1 and 2 go through on the same state object; the repeated 2 is dropped.
    EXPECT_EQ(2, m_Device.Count(GfxCall::SetStencilState));
    EXPECT_EQ(2, m_Device.Last(GfxCall::SetStencilState).ints[0]);

    m_Device.SetTexture(0, 4, kTexDim2D);
    m_Device.SetTexture(0, 4, kTexDimCube); // same name, other target
    m_Device.SetTexture(1, 4, kTexDimCube); // same binding on another unit
    // The cache is kept per unit and compares both name and target, so none of the three binds is
    // redundant.
    EXPECT_EQ(3, m_Device.Count(GfxCall::SetTexture));
    EXPECT_EQ(4, m_Device.GetBoundTexture(1));
}

TEST_F(GfxDeviceTest, ANullStateIsRecordedButNeverApplied)
{
    const DeviceBlendState* blend = Blend(kBlendOne, kBlendOne);
    const DeviceDepthState* depth = m_Device.CreateDepthState(GfxDepthState());

    m_Device.SetBlendState(nullptr, 0);
    m_Device.SetDepthState(nullptr);
    m_Device.SetRasterState(nullptr);
    m_Device.SetStencilState(nullptr, 0);
    // A null causes no backend call even on a device that has had no state set yet.
    EXPECT_TRUE(m_Device.GetCalls().empty());

    m_Device.SetBlendState(blend, 0);
    m_Device.SetDepthState(depth);
    m_Device.SetBlendState(nullptr, 0);
    m_Device.SetDepthState(nullptr);
    EXPECT_EQ(nullptr, m_Device.GetCurrentBlendState());
    // The real state again after the null: the cache no longer holds it, so it is applied.
    m_Device.SetBlendState(blend, 0);
    m_Device.SetDepthState(depth);
    // One call before the null and one after it; the nulls themselves add none.
    EXPECT_EQ(2, m_Device.Count(GfxCall::SetBlendState));
    EXPECT_EQ(2, m_Device.Count(GfxCall::SetDepthState));
}

TEST_F(GfxDeviceTest, WhatTheBackendOverwroteIsForgottenSoTheNextSetGoesThrough)
{
    const DeviceBlendState* blend = Blend(kBlendOne, kBlendOne);
    m_Device.SetBlendState(blend, 0);
    // A render-target switch forgets the blend state (its colour mask depends on the target).
    EXPECT_TRUE(m_Device.SetRenderTargets(RenderSurfaceHandle(), RenderSurfaceHandle(), 0));
    m_Device.SetBlendState(blend, 0);
    // One call on each side of the target switch, although state and reference are the same.
    EXPECT_EQ(2, m_Device.Count(GfxCall::SetBlendState));

    m_Device.SetTexture(2, 9, kTexDim2D);
    // Clears the cached binding of unit 2. Without this the second, identical bind would be
    // dropped.
    m_Device.ForgetTextureUnit(2);
    m_Device.SetTexture(2, 9, kTexDim2D);
    EXPECT_EQ(2, m_Device.Count(GfxCall::SetTexture));
}

TEST_F(GfxDeviceTest, DeletingATextureForgetsEveryUnitItWasBoundTo)
{
    m_Device.SetTexture(0, 5, kTexDim2D);
    m_Device.SetTexture(3, 5, kTexDim2D);
    m_Device.SetTexture(1, 6, kTexDim2D);
    m_Device.DeleteTexture(5);
    EXPECT_EQ(5, m_Device.Last(GfxCall::DeleteTexture).ints[0]);
    // Unit 0 held the deleted name, so its cache is back at 0. Had it kept 5, a new texture with
    // that name would never be bound there.
    EXPECT_EQ(0, m_Device.GetBoundTexture(0));

    // A new texture that reuses the name must be bound again; the other unit keeps its cache.
    m_Device.SetTexture(0, 5, kTexDim2D);
    m_Device.SetTexture(3, 5, kTexDim2D);
    m_Device.SetTexture(1, 6, kTexDim2D);
    // Three binds before the deletion, then units 0 and 3 again: 3 + 2 = 5. The repeat on unit 1
    // is dropped, because name 6 was not deleted.
    EXPECT_EQ(5, m_Device.Count(GfxCall::SetTexture));
}

TEST_F(GfxDeviceTest, DisablingAUnitIsFilteredAndABindAfterItGoesThrough)
{
    m_Device.SetTexture(2, 8, kTexDim2D);
    m_Device.DisableTextureUnit(2);
    m_Device.DisableTextureUnit(2);
    m_Device.SetTexture(2, 8, kTexDim2D);
    EXPECT_EQ(1, m_Device.Count(GfxCall::DisableTextureUnit));
    // Disabling replaces the cached binding, so the same texture goes out a second time
    // afterwards.
    EXPECT_EQ(2, m_Device.Count(GfxCall::SetTexture));
}

TEST_F(GfxDeviceTest, ATextureUnitBeyondTheCacheIsRefusedWithAnError)
{
    LogCapture log;
    m_Device.SetTexture(kMaxSupportedTextureUnits, 1, kTexDim2D);
    m_Device.SetTexture(-1, 1, kTexDim2D);
    m_Device.DisableTextureUnit(kMaxSupportedTextureUnits);
    EXPECT_TRUE(m_Device.GetCalls().empty());
    // One bind and one disable on the first unit past the end log the same message, hence two. The
    // text also fixes the limit at 16, so a change of kMaxSupportedTextureUnits must be made here
    // too.
    EXPECT_EQ(2, log.CountOf("Texture unit 16 out of range"));
    EXPECT_EQ(1, log.CountOf("Texture unit -1 out of range"));
    // A query for a unit out of range answers 0 and does not index the cache.
    EXPECT_EQ(0, m_Device.GetBoundTexture(kMaxSupportedTextureUnits));
}

TEST_F(GfxDeviceTest, FogIsSentOnlyWhenAFieldChangesAndSwitchedOffOnce)
{
    // Unknown rather than disabled: no fog has been sent yet, so the cache makes no claim about
    // the backend.
    EXPECT_EQ(kFogUnknown, m_Device.GetFogParams().mode);
    GfxFogParams fog;
    fog.mode = kFogExp2;
    fog.density = 0.25f;
    m_Device.EnableFog(fog);
    m_Device.EnableFog(fog);
    fog.color[2] = 1;
    m_Device.EnableFog(fog);
    // The second of three calls was identical and is dropped; one changed colour component is
    // enough for the third to go out. The assertion stops the test here if no call was recorded,
    // since the next check reads the last one.
    ASSERT_EQ(2, m_Device.Count(GfxCall::EnableFog));
    // The backend sees what it sent before, to send only the fields that changed.
    EXPECT_EQ(kFogExp2, m_Device.Last(GfxCall::EnableFog).ints[1]);

    m_Device.DisableFog();
    m_Device.DisableFog();
    EXPECT_EQ(1, m_Device.Count(GfxCall::DisableFog));
    EXPECT_EQ(kFogDisabled, m_Device.GetFogParams().mode);

    // The same fog after it was switched off goes out again.
    m_Device.EnableFog(fog);
    // Two sends from before plus this one. The values equal those last sent, but switching fog off
    // ended the match.
    EXPECT_EQ(3, m_Device.Count(GfxCall::EnableFog));
}

TEST_F(GfxDeviceTest, InvalidateStateLeavesFogOffAndEveryCacheUnknown)
{
    GfxFogParams fog;
    fog.mode = kFogLinear;
    m_Device.EnableFog(fog);
    m_Device.SetTexture(0, 3, kTexDim2D);
    m_Device.SetBlendState(Blend(kBlendOne, kBlendZero), 0);

    m_Device.InvalidateState();
    EXPECT_EQ(kFogDisabled, m_Device.GetFogParams().mode);
    EXPECT_EQ(0.0f, m_Device.GetFogParams().density);
    EXPECT_EQ(nullptr, m_Device.GetCurrentBlendState());
    EXPECT_EQ(0, m_Device.GetBoundTexture(0));
    // The backend switched fog off with the invalidation: switching it off again is redundant.
    m_Device.DisableFog();
    EXPECT_EQ(0, m_Device.Count(GfxCall::DisableFog));
}

TEST_F(GfxDeviceTest, StatisticsCountEffectiveAndRedundantChangesOnlyWhileGathering)
{
    const DeviceBlendState* blend = Blend(kBlendOne, kBlendZero);
    m_Device.SetBlendState(blend, 0);
    m_Device.SetBlendState(blend, 0);
    // One set was effective and one redundant, yet both counters stay at 0, because gathering is
    // off until SetEnabled(true).
    EXPECT_EQ(0, m_Device.GetFrameStats().GetFrame().stateChanges);
    EXPECT_EQ(0, m_Device.GetFrameStats().GetFrame().redundantStateChanges);

    m_Device.GetFrameStats().SetEnabled(true);
    // The blend state is still cached from before gathering began. Without the invalidation all
    // three sets below would be redundant and the count of effective changes would be 0.
    m_Device.InvalidateState();
    m_Device.SetBlendState(blend, 0);
    m_Device.SetBlendState(blend, 0);
    m_Device.SetBlendState(blend, 0);
    m_Device.SetTexture(0, 1, kTexDim2D);
    m_Device.SetTexture(0, 1, kTexDim2D);
    const GfxFrameStats& frame = m_Device.GetFrameStats().GetFrame();
    // Three sets of the same state split into one effective and two redundant changes; the
    // invalidation is not counted as a change. Textures have counters of their own.
    EXPECT_EQ(1, frame.stateChanges);
    EXPECT_EQ(2, frame.redundantStateChanges);
    EXPECT_EQ(1, frame.textureChanges);
    EXPECT_EQ(1, frame.redundantTextureChanges);

    m_Device.GetFrameStats().ResetFrame();
    EXPECT_EQ(0, m_Device.GetFrameStats().GetFrame().stateChanges);
}

// ---- Base state ----

TEST_F(GfxDeviceTest, RenderTextureSizesOverTheMaximumOnEitherSideAreRefused)
{
    // The caps are shared by the whole process. The guard puts the old limit back however the test
    // ends.
    ScopedCaps caps;
    gGraphicsCaps.maxRenderTextureSize = 256;
    struct Case
    {
        int width, height;
        bool supported;
    };
    // The limit itself is allowed and one more on either side is not. A small area does not help:
    // 4096 x 16 is refused for its width alone.
    const Case cases[] = {
        {256, 256, true}, {1, 1, true}, {257, 256, false}, {256, 257, false}, {4096, 16, false}, {512, 512, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.supported, m_Device.IsRenderTextureSizeSupported(c.width, c.height, kRTFormatARGB32,
                                                                     kDepthFormat24))
            << c.width << "x" << c.height;
    }
}

TEST_F(GfxDeviceTest, AFreshDeviceHasTheDefaultStatisticsAndNoBoundPrograms)
{
    const GfxMemoryStats& memory = m_Device.GetFrameStats().GetMemory();
    EXPECT_EQ(64, memory.backBufferWidth);
    EXPECT_EQ(64, memory.backBufferHeight);
    EXPECT_EQ(0, memory.antialiasingSamples);
    // 64 · 64 pixels at 12 bytes each make 49152, the same 12 bytes per pixel that the back-buffer
    // test below gets for 4 + 4 + 4 without multisampling.
    EXPECT_EQ(49152, memory.backBufferBytes);
    EXPECT_EQ(0, memory.renderSurfaceBytes);
    EXPECT_FALSE(m_Device.GetFrameStats().IsEnabled());
    EXPECT_EQ(-1, m_Device.GetMaxBufferedFrames());
    EXPECT_EQ(0, m_Device.GetTextureScaleOffsetBindingCount());

    const BuiltinMatrixParamBinding* table = m_Device.GetBuiltinMatrixParams();
    for (int i = 0; i < kBuiltinGpuMatrixParamCount; ++i)
    {
        // Location -1 marks a matrix that the bound program does not take; it comes with zero rows
        // and columns.
        EXPECT_EQ(-1, table[i].location);
        EXPECT_EQ(0, table[i].rowCount);
        EXPECT_EQ(0, table[i].columnCount);
    }
}

TEST_F(GfxDeviceTest, TheBuiltinMatrixTableFollowsTheBoundVertexProgram)
{
    GpuProgramParameters params;
    params.AddMatrixParam(4, "glstate_matrix_mvp", 4, 4);
    m_Device.SetBuiltinMatrixParams(params.GetBuiltinMatrixParams());
    EXPECT_EQ(4, m_Device.GetBuiltinMatrixParams()[kGpuMatrixMVP].location);
    m_Device.SetBuiltinMatrixParams(nullptr);
    // Passing null does not leave the caller without a table: it can still be indexed, and the
    // entry is back at -1.
    EXPECT_EQ(-1, m_Device.GetBuiltinMatrixParams()[kGpuMatrixMVP].location);
}

TEST_F(GfxDeviceTest, BackBufferBytesCountEverySampleOfColourAndDepthPlusTheFrontBuffer)
{
    m_Device.SetBackBufferStats(800, 600, 4, 4, 4, 4);
    const GfxMemoryStats& memory = m_Device.GetFrameStats().GetMemory();
    EXPECT_EQ(800, memory.backBufferWidth);
    EXPECT_EQ(600, memory.backBufferHeight);
    EXPECT_EQ(4, memory.antialiasingSamples);
    // Two of the buffers are stored once per sample and the third once per pixel: (4 + 4) · 4 + 4
    // = 36 bytes, times 800 · 600 = 480000 pixels, gives 17280000.
    EXPECT_EQ(800LL * ((4 + 4) * 4 + 4) * 600, memory.backBufferBytes);

    // No multisampling counts as one sample; a large mode does not overflow.
    m_Device.SetBackBufferStats(16384, 16384, 4, 4, 4, 0);
    // 16384 · 16384 · 12 = 3221225472, above the largest signed 32-bit value of 2147483647, so
    // both the expected value and the computation need 64 bits.
    EXPECT_EQ(16384LL * 16384 * 12, m_Device.GetFrameStats().GetMemory().backBufferBytes);
}

TEST_F(GfxDeviceTest, MaximumQueuedFramesAreClampedToMinusOneToTen)
{
    // Pairs of requested and resulting values. The limits -1 and 10 are themselves allowed; 25
    // drops to 10 and -7 rises to -1.
    const int cases[][2] = {{25, 10}, {-7, -1}, {3, 3}, {10, 10}, {-1, -1}, {0, 0}};
    for (const auto& c : cases)
    {
        m_Device.SetMaxBufferedFrames(c[0]);
        EXPECT_EQ(c[1], m_Device.GetMaxBufferedFrames()) << c[0];
    }
}

TEST_F(GfxDeviceTest, ScaleOffsetBindingsStopAtSixteenAndTakeValuesByTextureProperty)
{
    // Even locations belong to texture property 7 and odd ones to 8, so a value set for property 7
    // has to reach eight of the sixteen bindings.
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(m_Device.AddTextureScaleOffsetBinding(kGpuProgramARBVertex, i, i % 2 == 0 ? 7 : 8));
    // The table is full, so the seventeenth binding is refused and the count stays at 16.
    EXPECT_FALSE(m_Device.AddTextureScaleOffsetBinding(kGpuProgramARBVertex, 16, 7));
    EXPECT_EQ(16, m_Device.GetTextureScaleOffsetBindingCount());

    const float value[4] = {2, 3, 0.5f, 0.25f};
    m_Device.SetTextureScaleOffsetValue(7, value);
    // No binding here has property -1, so this call must change nothing.
    m_Device.SetTextureScaleOffsetValue(-1, value);
    for (int i = 0; i < 16; ++i)
    {
        const TextureScaleOffsetBinding& binding = m_Device.GetTextureScaleOffsetBinding(i);
        EXPECT_EQ(i, binding.location);
        // The even bindings took the new value. The odd ones keep their starting value, with 1 as
        // first and 0 as last component, because nothing was set for property 8.
        EXPECT_EQ(i % 2 == 0 ? 2.0f : 1.0f, binding.value[0]) << i;
        EXPECT_EQ(i % 2 == 0 ? 0.25f : 0.0f, binding.value[3]) << i;
    }

    m_Device.ClearTextureScaleOffsetBindings();
    EXPECT_EQ(0, m_Device.GetTextureScaleOffsetBindingCount());
}

// Plays the shader layer's name lookup: two known textures get fixed IDs and other names get 0.
int InternTextureName(const char* name)
{
    // Copied into a std::string so that == compares characters; on two char pointers it would
    // compare addresses.
    const std::string text = name;
    return text == "_MainTex" ? 100 : text == "_BumpMap" ? 200 : 0;
}

TEST_F(GfxDeviceTest, AProgramsScaleOffsetParametersBecomeBindingsOfItsType)
{
    // The services are process-wide, so they are cleared before the test installs its lookup and
    // again at its end. The lookup has to be in place before parameters are added, because the
    // stored parameters carry property IDs.
    ResetShaderPropertyServices();
    GetShaderPropertyServices().internPropertyName = InternTextureName;
    GpuProgramParameters params;
    params.AddVectorParam(2, 4, "_MainTex_ST");
    params.AddVectorParam(3, 3, "_BumpMap_ST"); // not a four-component vector: no binding
    params.AddVectorParam(5, 4, "_BumpMap_ST");
    m_Device.AddTextureScaleOffsetBindings(params, kGpuProgramD3D9Vertex);
    ASSERT_EQ(2, m_Device.GetTextureScaleOffsetBindingCount());
    EXPECT_EQ(2, m_Device.GetTextureScaleOffsetBinding(0).location);
    EXPECT_EQ(5, m_Device.GetTextureScaleOffsetBinding(1).location);
    EXPECT_EQ(kGpuProgramD3D9Vertex, m_Device.GetTextureScaleOffsetBinding(1).programType);
    // The ID is that of the texture, not of the vector: _MainTex_ST is looked up as _MainTex,
    // which gives 100.
    EXPECT_EQ(100, m_Device.GetTextureScaleOffsetBinding(0).texturePropertyID);
    EXPECT_EQ(200, m_Device.GetTextureScaleOffsetBinding(1).texturePropertyID);
    ResetShaderPropertyServices();
}

TEST_F(GfxDeviceTest, TheCurrentDeviceIsTheOneInstalled)
{
    EXPECT_EQ(&m_Device, GetGfxDevicePointer());
    EXPECT_EQ(&m_Device, &GetGfxDevice());
    {
        // The inner guard makes a second device current and puts the fixture's device back when
        // the block ends, so guards can be nested.
        RecordingGfxDevice other(kGfxRendererD3D9);
        ScopedCurrentGfxDevice current(other);
        EXPECT_EQ(kGfxRendererD3D9, GetGfxDevice().GetRenderer());
        EXPECT_TRUE(GetGfxDevice().UsesHalfTexelOffset());
        EXPECT_FALSE(GetGfxDevice().UsesOpenGLConventions());
    }
    EXPECT_EQ(&m_Device, GetGfxDevicePointer());
}

TEST_F(GfxDeviceTest, ImmediateDrawsCountTheirPrimitivesByType)
{
    struct Case
    {
        GfxPrimitiveType type;
        int vertices;
        int primitives;
    };
    // Leftover vertices are dropped and a quad counts as two triangles: 7 / 3 = 2 triangles, 5 - 2
    // = 3 in a strip, 6 / 4 = 1 quad or 2 triangles, 5 / 2 = 2 lines. A strip of two vertices
    // gives 0, not a negative count.
    const Case cases[] = {
        {kPrimitiveTriangles, 7, 2}, {kPrimitiveTriangleStrip, 5, 3}, {kPrimitiveTriangleStrip, 2, 0},
        {kPrimitiveQuads, 6, 2},     {kPrimitiveQuads, 8, 4},         {kPrimitiveLines, 5, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.primitives, CountImmediatePrimitives(c.type, c.vertices)) << c.type << " " << c.vertices;

    // Gathering is off on a fresh device, so without this the three counters below would stay at
    // 0.
    m_Device.GetFrameStats().SetEnabled(true);
    m_Device.ImmediateBegin(kPrimitiveQuads);
    for (int i = 0; i < 8; ++i)
        m_Device.ImmediateVertex(0, 0, 0);
    m_Device.ImmediateEnd();
    EXPECT_EQ(1, m_Device.GetFrameStats().GetFrame().drawCalls);
    // Eight vertices make two quads, which count as four triangles within a single draw call.
    EXPECT_EQ(4, m_Device.GetFrameStats().GetFrame().triangles);
    EXPECT_EQ(8, m_Device.GetFrameStats().GetFrame().vertices);
}

TEST_F(GfxDeviceTest, TextureNamesStartAtOneAndStayDistinctAcrossThreads)
{
    EXPECT_EQ(1, m_Device.CreateTextureID());
    EXPECT_EQ(2, m_Device.CreateTextureID());

    // The loading thread names textures while the main thread does.
    std::vector<TextureID> loading(500), main(500);
    // Each thread writes to its own vector, so the device's name counter is all they contend for.
    // An increment without synchronisation could hand both threads the same name.
    std::thread loader([&] {
        for (TextureID& id : loading)
            id = m_Device.CreateTextureID();
    });
    for (TextureID& id : main)
        id = m_Device.CreateTextureID();
    // The loader's vector may be read only once that thread has finished.
    loader.join();
    std::set<TextureID> names(loading.begin(), loading.end());
    names.insert(main.begin(), main.end());
    // A set drops duplicates, so 1000 entries mean that no name was given twice. With 1 and 2
    // already used, a range from 3 to 1002 also shows that none was skipped.
    EXPECT_EQ(1000u, names.size());
    EXPECT_EQ(3, *names.begin());
    EXPECT_EQ(1002, *names.rbegin());
}

// ---- Shared functions ----

TEST(GfxDeviceUtilityTest, DepthBitsChooseTheDepthFormat)
{
    // Zero and negative depths give no depth buffer, 1 to 16 bits the 16-bit format and anything
    // larger the 24-bit one, so 17 is rounded up while 32 is served with 24.
    const int cases[][2] = {{-8, kDepthFormatNone}, {0, kDepthFormatNone}, {1, kDepthFormat16},
                            {16, kDepthFormat16},   {17, kDepthFormat24},  {32, kDepthFormat24}};
    for (const auto& c : cases)
        EXPECT_EQ(c[1], DepthBitsToDepthFormat(c[0])) << c[0];
}

TEST(GfxDeviceUtilityTest, TheDeviceProjectionIsUnchangedWithOpenGLConventions)
{
    Matrix4x4f projection;
    projection.SetPerspective(60, 1.5f, 0.3f, 1000);
    Matrix4x4f device = projection;
    // The last argument asks for a vertical flip, as the next test shows. With OpenGL conventions
    // it has no effect.
    CalculateDeviceProjectionMatrix(device, true, true);
    EXPECT_TRUE(CompareApproximately(projection, device, 1e-6f));
}

TEST(GfxDeviceUtilityTest, TheDeviceProjectionMapsDepthToZeroToOneAndCanFlipY)
{
    const float nearPlane = 0.5f, farPlane = 200.0f;
    Matrix4x4f projection;
    projection.SetPerspective(60, 1.0f, nearPlane, farPlane);
    Matrix4x4f device = projection;
    CalculateDeviceProjectionMatrix(device, false, false);

    Vector3f onNear, onFar, glNear;
    // The view looks down the negative z axis, so a point on the near plane has z = -nearPlane.
    ASSERT_TRUE(device.PerspectiveMultiplyPoint3(Vector3f(0, 0, -nearPlane), onNear));
    ASSERT_TRUE(device.PerspectiveMultiplyPoint3(Vector3f(0, 0, -farPlane), onFar));
    ASSERT_TRUE(projection.PerspectiveMultiplyPoint3(Vector3f(0, 0, -nearPlane), glNear));
    // OpenGL depth runs from -1 to 1 and the device's from 0 to 1, which amounts to (z + 1) / 2:
    // -1 becomes 0 and 1 stays 1.
    EXPECT_NEAR(-1.0f, glNear.z, 1e-5f);
    EXPECT_NEAR(0.0f, onNear.z, 1e-5f);
    EXPECT_NEAR(1.0f, onFar.z, 1e-4f);

    Matrix4x4f flipped = projection;
    CalculateDeviceProjectionMatrix(flipped, false, true);
    Vector3f up, upFlipped;
    // The point lies off the axis so that its y is not zero and a change of sign can be seen.
    ASSERT_TRUE(device.PerspectiveMultiplyPoint3(Vector3f(0, 1, -2), up));
    ASSERT_TRUE(flipped.PerspectiveMultiplyPoint3(Vector3f(0, 1, -2), upFlipped));
    EXPECT_GT(up.y, 0.0f);
    EXPECT_FLOAT_EQ(-up.y, upFlipped.y);
    // The flip may touch y only; a change in z would alter depth testing.
    EXPECT_FLOAT_EQ(up.z, upFlipped.z);
}

TEST(GfxDeviceUtilityTest, AntialiasingIsHalvedUntilTheBackBufferFitsTheVideoMemory)
{
    ScopedCaps caps;
    gGraphicsCaps.hasMultiSample = true;
    gGraphicsCaps.videoMemoryMB = 64; // budget: min(65536 - 16384, 52428) = 49152 KB

    // 1024 × 768 at 8 samples needs 1024·768·(8·8 + 4) / 1024 = 52224 KB: too much; 4 samples fit.
    EXPECT_EQ(4, LimitAntialiasingToVideoMemory(1024, 768, 4, 4, 4, 8));
    // Four samples need 1024·768·(8·4 + 4) / 1024 = 27648 KB, under the budget, so a request that
    // fits is returned unchanged.
    EXPECT_EQ(4, LimitAntialiasingToVideoMemory(1024, 768, 4, 4, 4, 4));
    // Halving that ends at one sample means none.
    EXPECT_EQ(0, LimitAntialiasingToVideoMemory(4096, 4096, 4, 4, 4, 8));
    // A request for no antialiasing stays at 0, although this small buffer would have room for it.
    EXPECT_EQ(0, LimitAntialiasingToVideoMemory(640, 480, 4, 4, 4, 0));
    // A buffer far beyond any budget does not overflow the arithmetic.
    EXPECT_EQ(0, LimitAntialiasingToVideoMemory(65536, 65536, 16, 4, 16, 16));

    gGraphicsCaps.hasMultiSample = false;
    // The size is not the reason here: 640·480·36 / 1024 = 10800 KB would fit. Without multisample
    // support the answer is 0.
    EXPECT_EQ(0, LimitAntialiasingToVideoMemory(640, 480, 4, 4, 4, 4));
}

// The callbacks installed below capture nothing, so they report the order in which they ran
// through this shared list.
std::vector<std::string>& ResourceTrace()
{
    static std::vector<std::string> trace;
    return trace;
}

TEST(GfxDeviceResourcesTest, ResourcesAreRecreatedInTheirOrderAndClothAlways)
{
    ResetGfxResourceServices();
    GfxResourceServices& services = GetGfxResourceServices();
    services.reloadAllTextures = [] { ResourceTrace().push_back("textures"); };
    services.reloadAllShaders = [] { ResourceTrace().push_back("shaders"); };
    services.refreshClothRenderMeshes = [] { ResourceTrace().push_back("cloth"); };
    services.releaseAllRenderTextures = [] { ResourceTrace().push_back("render textures"); };

    struct Case
    {
        uint32_t flags;
        std::vector<std::string> trace;
    };
    // The order is fixed by the function and not by how the flags are combined: textures come
    // before shaders, cloth runs even for 0, and render textures go last. The value 7 brings all
    // three optional steps.
    const Case cases[] = {
        {0, {"cloth"}},
        {kGfxRecreateReleaseRenderTextures, {"cloth", "render textures"}},
        {kGfxRecreateReloadShaders | kGfxRecreateReloadTextures, {"textures", "shaders", "cloth"}},
        {7, {"textures", "shaders", "cloth", "render textures"}},
    };
    for (const Case& c : cases)
    {
        // The list outlives the test's cases, so it is emptied before each one.
        ResourceTrace().clear();
        RecreateGfxResources(c.flags);
        EXPECT_EQ(c.trace, ResourceTrace()) << c.flags;
    }

    // Subsystems that did not install their part are skipped.
    ResetGfxResourceServices();
    // There is nothing to compare: the test passes if no empty service is called.
    RecreateGfxResources(7);
}
} // namespace
