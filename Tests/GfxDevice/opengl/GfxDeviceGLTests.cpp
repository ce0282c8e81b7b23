// The OpenGL device over Mesa's software rasteriser, headless: which OpenGL calls its operations
// make (the entry-point table is wrapped to log them) and what OpenGL holds afterwards (read back
// with glGet).

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PlatformDependent/GLContext/GLContext.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderCombinerStage.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Tests/GfxDevice/opengl/GLCallLog.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
// Width and height of the frame. The rectangles of the read-back test are chosen against it: 10 +
// 8 = 18 and a width of 17 lie outside, 8 + 4 = 12 lies inside. A larger frame would make refused
// cases legal.
const int kFrameSize = 16;

// Every test starts from a device the harness has reset and from caps it may change freely,
// because the caps are copied before the body and written back after it. The OpenGL context itself
// is not made anew for each test, so what a test leaves in OpenGL has to be undone by ResetState.
class GfxDeviceGLTest : public RenderTestSuite<kFrameSize, kFrameSize>
{
protected:
    // The caps are copied once the harness is known to exist. A fatal failure here makes
    // googletest skip the test body.
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        m_SavedCaps = gGraphicsCaps;
        s_Harness->ResetState();
    }
    void TearDown() override
    {
        gGraphicsCaps = m_SavedCaps;
        // googletest runs TearDown even after a fatal failure in SetUp, so the harness can be null
        // here.
        if (s_Harness != nullptr)
            s_Harness->ResetState();
    }

    static GLEntryPoints& GL() { return GetGLEntryPoints(); }

    static GLint GetInteger(GLenum name)
    {
        // OpenGL leaves the output alone when it refuses a query, so a wrong enum comes back as
        // -1, which matches none of the values the tests expect.
        GLint value = -1;
        GL().glGetIntegerv(name, &value);
        return value;
    }
    static float GetFloat(GLenum name)
    {
        float value = -1;
        GL().glGetFloatv(name, &value);
        return value;
    }
    // A query the device never makes, looked up for the test alone.
    template <typename Function>
    static Function Lookup(const char* name)
    {
        // Nothing checks that the function type fits the name, so both must be spelled alike at
        // the call. A name the context does not know may give null, hence the ASSERT_NE after most
        // lookups.
        return reinterpret_cast<Function>(GetGraphicsContextProcAddress(name));
    }

    // Fields not set here keep the defaults of GfxBlendState, so two results with the same
    // arguments describe the same state. The pointer comes from the device and the tests never
    // free it.
    const DeviceBlendState* Blend(int src, int dst, int srcAlpha, int dstAlpha, int alphaTest = kFuncDisabled)
    {
        GfxBlendState state;
        state.srcBlend = src;
        state.dstBlend = dst;
        state.srcBlendAlpha = srcAlpha;
        state.dstBlendAlpha = dstAlpha;
        state.alphaTest = alphaTest;
        return Device().CreateBlendState(state);
    }

    // Tests switch single caps off and on (separate alpha blend, multisampling, mip bias) to reach
    // the fallback paths. Without this copy those changes would reach the following tests.
    GraphicsCaps m_SavedCaps;
};


// ---- The state cache ----

struct StateCall
{
    const char* name;
    // Builds its state object afresh on each run, so running it twice checks that an equal state
    // is filtered, and not merely that one stored pointer is recognised.
    std::function<void(GfxDeviceGL&)> apply;
};

// Every filtered operation, each with a value other than the harness's defaults.
std::vector<StateCall> FilteredStateCalls()
{
    // Static, so the lambdas can use the arrays without capturing them and the arrays still exist
    // when the lambdas run, after this function has returned.
    static const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    static const float black[4] = {0, 0, 0, 1};
    return {
        {"blend",
         [](GfxDeviceGL& d) {
             GfxBlendState state;
             state.srcBlend = kBlendSrcAlpha;
             state.dstBlend = kBlendOneMinusSrcAlpha;
             state.alphaTest = kFuncGreater;
             d.SetBlendState(d.CreateBlendState(state), 0.5f);
         }},
        {"depth",
         [](GfxDeviceGL& d) {
             GfxDepthState state;
             state.depthFunc = kFuncLEqual;
             d.SetDepthState(d.CreateDepthState(state));
         }},
        {"stencil",
         [](GfxDeviceGL& d) {
             GfxStencilState state;
             state.stencilEnable = 1;
             state.stencilPassOpFront = kStencilOpReplace;
             d.SetStencilState(d.CreateStencilState(state), 3);
         }},
        {"raster",
         [](GfxDeviceGL& d) {
             GfxRasterState state;
             state.cullMode = kCullFront;
             state.depthBias = -1;
             state.slopeScaledDepthBias = -1;
             d.SetRasterState(d.CreateRasterState(state));
         }},
        {"normalization and backface", [](GfxDeviceGL& d) { d.SetNormalizationBackface(4, true); }},
        {"user backface", [](GfxDeviceGL& d) { d.SetUserBackfaceMode(true); }},
        // Before lighting: colour material makes the colours it drives unknown on every set.
        {"material", [](GfxDeviceGL& d) { d.SetMaterial(color, color, black, black, 0.5f); }},
        {"lighting", [](GfxDeviceGL& d) { d.SetFFLighting(true, true, kColorMatEmission); }},
        {"ambient", [](GfxDeviceGL& d) { d.SetAmbient(color); }},
        {"scissor", [](GfxDeviceGL& d) { d.SetScissorEnabled(true); }},
        {"texture", [](GfxDeviceGL& d) { d.SetTexture(1, 9, kTexDim2D); }},
        {"texture bias", [](GfxDeviceGL& d) { d.SetTextureBias(0, 0.5f); }},
        {"fog",
         [](GfxDeviceGL& d) {
             GfxFogParams fog;
             fog.mode = kFogExp2;
             fog.density = 0.1f;
             std::memcpy(fog.color, color, sizeof(fog.color));
             d.EnableFog(fog);
         }},
    };
}

// Each operation is applied twice in a row. The first run must send something, otherwise the
// silence of the second would prove nothing about the filter. There is no reset between entries,
// so every entry runs on top of the state the earlier ones left, and the order of the list
// matters.
TEST_F(GfxDeviceGLTest, ARepeatedStateChangeSendsNothingToOpenGL)
{
    for (const StateCall& call : FilteredStateCalls())
    {
        GLCallLog log;
        call.apply(Device());
        EXPECT_GT(log.GetCalls().size(), 0u) << call.name << ": the first change must reach OpenGL";
        // Drops the calls of the first run, so that the check below sees the second one alone.
        log.Clear();
        call.apply(Device());
        EXPECT_TRUE(log.GetCalls().empty()) << call.name << " sent again: " << log.Describe();
    }
}

// The first run puts the value into the device's cache, so only the invalidation can explain why
// the same value is sent again in the second.
TEST_F(GfxDeviceGLTest, InvalidateStateMakesTheNextChangeReachOpenGLAgain)
{
    for (const StateCall& call : FilteredStateCalls())
    {
        call.apply(Device());
        Device().InvalidateState();
        // The log starts after InvalidateState, so calls made by the invalidation itself cannot
        // pass for the resent change.
        GLCallLog log;
        call.apply(Device());
        EXPECT_GT(log.GetCalls().size(), 0u) << call.name << " was dropped after InvalidateState";
    }

    // What changed behind the device (another context, a plug-in) is put right by the next set.
    const DeviceBlendState* alphaBlend = Blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendSrcAlpha,
                                               kBlendOneMinusSrcAlpha);
    Device().SetBlendState(alphaBlend, 0);
    // These two calls go round the device: OpenGL now holds blending off with ONE, ONE, while the
    // cache still holds the alpha blend. Without the InvalidateState that follows, the next set
    // would look like a repeat and be dropped.
    GL().glDisable(GL_BLEND);
    GL().glBlendFunc(GL_ONE, GL_ONE);
    Device().InvalidateState();
    Device().SetBlendState(alphaBlend, 0);
    EXPECT_EQ(GL().glIsEnabled(GL_BLEND), GL_TRUE);
    EXPECT_EQ(GetInteger(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(GetInteger(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
}

TEST_F(GfxDeviceGLTest, AnotherStateObjectSendsOnlyTheFieldsThatDiffer)
{
    // Two blend states that differ only in their alpha test: the second sends the alpha test alone.
    Device().SetBlendState(Blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendZero), 0.5f);
    GLCallLog log;
    Device().SetBlendState(Blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendZero, kFuncGreater), 0.5f);
    // The exact list also shows what is absent: no blend function, since all four factors are
    // equal, and no call from creating the state, which happens while the log is running. The
    // reference value has to travel along because glAlphaFunc takes function and reference
    // together.
    EXPECT_EQ(log.GetCalls(), (std::vector<std::string>{"glAlphaFunc", "glEnable"})) << log.Describe();
    EXPECT_EQ(GetInteger(GL_ALPHA_TEST_FUNC), GL_GREATER);
    EXPECT_FLOAT_EQ(GetFloat(GL_ALPHA_TEST_REF), 0.5f);
}

TEST_F(GfxDeviceGLTest, BlendFactorsDecideWhetherBlendingIsOn)
{
    // Without separate factors the alpha pair of the first case could not be sent, and its checks
    // would mean nothing.
    ASSERT_TRUE(gGraphicsCaps.hasSeparateAlphaBlend);
    // The colour pair One, Zero alone would leave the source unchanged, but Zero, Zero for alpha
    // writes an alpha of 0. Blending must therefore be on, which a test of the colour pair alone
    // would miss.
    Device().SetBlendState(Blend(kBlendOne, kBlendZero, kBlendZero, kBlendZero), 0);
    EXPECT_EQ(GL().glIsEnabled(GL_BLEND), GL_TRUE);
    EXPECT_EQ(GetInteger(GL_BLEND_SRC_RGB), GL_ONE);
    EXPECT_EQ(GetInteger(GL_BLEND_DST_RGB), GL_ZERO);
    EXPECT_EQ(GetInteger(GL_BLEND_SRC_ALPHA), GL_ZERO);
    EXPECT_EQ(GetInteger(GL_BLEND_DST_ALPHA), GL_ZERO);

    // With One, Zero in both pairs the result is 1 * source + 0 * destination, the same as no
    // blending, so the device turns it off.
    Device().SetBlendState(Blend(kBlendOne, kBlendZero, kBlendOne, kBlendZero), 0);
    EXPECT_EQ(GL().glIsEnabled(GL_BLEND), GL_FALSE);

    // Without separate alpha factors only the colour pair can be sent.
    gGraphicsCaps.hasSeparateAlphaBlend = false;
    GLCallLog log;
    Device().SetBlendState(Blend(kBlendDstColor, kBlendZero, kBlendZero, kBlendZero), 0);
    EXPECT_EQ(log.CountOf("glBlendFunc"), 1) << log.Describe();
    EXPECT_EQ(log.CountOf("glBlendFuncSeparateEXT"), 0);
    EXPECT_EQ(GetInteger(GL_BLEND_SRC_RGB), GL_DST_COLOR);
}

TEST_F(GfxDeviceGLTest, AlphaToMaskTurnsCoverageOnOnlyWithMultisampling)
{
    GfxBlendState toMask;
    toMask.alphaToMask = 1;
    const DeviceBlendState* withMask = Device().CreateBlendState(toMask);
    const DeviceBlendState* withoutMask = Device().CreateBlendState(GfxBlendState());
    // Were both descriptions to share one object, the switches in the table below would be repeats
    // and the expected single calls would never come.
    ASSERT_NE(withMask, withoutMask);

    // Without multisampling there is nothing to cover: OpenGL is not asked.
    gGraphicsCaps.hasMultiSample = false;
    {
        GLCallLog log;
        Device().SetBlendState(withMask, 0);
        // Only glEnable is counted, because this first set may still send other fields of the
        // blend state, such as a glDisable.
        EXPECT_EQ(log.CountOf("glEnable"), 0) << log.Describe();
        EXPECT_EQ(GL().glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE), GL_FALSE);
    }

    // From here on the two states differ only in the flag: each change is one call.
    gGraphicsCaps.hasMultiSample = true;
    // Sets the starting point outside any log, with coverage off, so that the first step of the
    // table has exactly one thing to change.
    Device().SetBlendState(withoutMask, 0);
    const struct
    {
        const char* step;
        const DeviceBlendState* state;
        int calls;
        GLboolean enabled;
    } steps[] = {
        {"on", withMask, 1, GL_TRUE},
        {"on again (cached)", withMask, 0, GL_TRUE},
        {"off", withoutMask, 1, GL_FALSE},
        {"off again (cached)", withoutMask, 0, GL_FALSE},
    };
    for (const auto& step : steps)
    {
        GLCallLog log;
        Device().SetBlendState(step.state, 0);
        // Turning coverage on shows up as glEnable and turning it off as glDisable, so the sum
        // counts a change in either direction and stays 0 for a cached step.
        EXPECT_EQ(log.CountOf("glEnable") + log.CountOf("glDisable"), step.calls) << step.step << ": " << log.Describe();
        EXPECT_EQ(GL().glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE), step.enabled) << step.step;
    }
}

TEST_F(GfxDeviceGLTest, FixedFunctionValuesReachOpenGLAsTheDeviceTranslatesThem)
{
    auto getLight = Lookup<decltype(&::glGetLightfv)>("glGetLightfv");
    auto getMaterial = Lookup<decltype(&::glGetMaterialfv)>("glGetMaterialfv");
    ASSERT_NE(getLight, nullptr);
    ASSERT_NE(getMaterial, nullptr);

    GfxVertexLight spot;
    spot.type = kLightSpot;
    spot.position[3] = 1;
    spot.spotDirection[2] = -1;
    // The angle is that of the whole cone, while OpenGL measures its cutoff from the axis to the
    // edge: 30 degrees must arrive as 15.
    spot.spotAngle = 30;
    Device().SetLight(2, spot);
    float value = 0;
    getLight(GL_LIGHT2, GL_SPOT_CUTOFF, &value);
    EXPECT_FLOAT_EQ(value, 15.0f);
    getLight(GL_LIGHT2, GL_SPOT_EXPONENT, &value);
    EXPECT_FLOAT_EQ(value, 15.0f);
    EXPECT_EQ(GL().glIsEnabled(GL_LIGHT2), GL_TRUE);
    Device().DisableLights(2);
    EXPECT_EQ(GL().glIsEnabled(GL_LIGHT2), GL_FALSE);

    const float black[4] = {0, 0, 0, 1};
    const struct
    {
        float shininess;
        // The device scales the range 0 to 1 up to OpenGL's 0 to 128 and clamps it: 0.5 gives 64,
        // 1.5 would give 192 and becomes 128, -0.2 would be negative and becomes 0. OpenGL refuses
        // values outside its range and would keep the previous shininess.
        float sent;
    } shininess[] = {{1.5f, 128.0f}, {-0.2f, 0.0f}, {0.5f, 64.0f}};
    for (const auto& test : shininess)
    {
        Device().SetMaterial(black, black, black, black, test.shininess);
        getMaterial(GL_FRONT, GL_SHININESS, &value);
        EXPECT_FLOAT_EQ(value, test.sent) << "shininess " << test.shininess;
    }

    // Front faces are clockwise unless exactly one of the two backface flags is set.
    const struct
    {
        bool backface;
        bool user;
        GLint frontFace;
    } winding[] = {{false, false, GL_CW}, {true, false, GL_CCW}, {false, true, GL_CCW}, {true, true, GL_CW}};
    for (const auto& test : winding)
    {
        // Both flags persist in the device, so each case sets both and reads the winding only
        // after the second call. Two set flags cancel each other out, which is why the last row is
        // clockwise again.
        Device().SetNormalizationBackface(0, test.backface);
        Device().SetUserBackfaceMode(test.user);
        EXPECT_EQ(GetInteger(GL_FRONT_FACE), test.frontFace) << test.backface << " " << test.user;
    }
}

TEST_F(GfxDeviceGLTest, FogValuesAreSentAgainAfterInvalidateState)
{
    // OpenGL keeps the fog start of an earlier frame across InvalidateState; a request of the
    // value the base's cache happens to start from must still be sent.
    GfxFogParams fog;
    fog.mode = kFogLinear;
    fog.start = 5;
    fog.end = 50;
    Device().EnableFog(fog);
    EXPECT_FLOAT_EQ(GetFloat(GL_FOG_START), 5.0f);

    Device().InvalidateState();
    // OpenGL still holds 5 at this point. If the invalidated cache treated its own starting value
    // as already sent, this 0 would be dropped and the fog would go on starting at 5.
    fog.start = 0;
    Device().EnableFog(fog);
    EXPECT_FLOAT_EQ(GetFloat(GL_FOG_START), 0.0f);
    EXPECT_EQ(GL().glIsEnabled(GL_FOG), GL_TRUE);
    EXPECT_EQ(GetInteger(GL_FOG_MODE), GL_LINEAR);

    Device().DisableFog();
    EXPECT_EQ(GL().glIsEnabled(GL_FOG), GL_FALSE);
    // A new OpenGL context starts with a density of 1, so reading 0 shows that a value was really
    // sent.
    EXPECT_FLOAT_EQ(GetFloat(GL_FOG_DENSITY), 0.0f);
}

TEST_F(GfxDeviceGLTest, ProjectionMatrixIsReadBackIntoOneBuffer)
{
    Matrix4x4f first;
    first.SetIdentity();
    first.Get(0, 0) = 2;
    Device().SetProjectionMatrix(first);
    // Kept as a reference on purpose: the checks below look at the same memory after the next
    // projection has been set.
    const Matrix4x4f& readBack = Device().GetProjectionMatrix();
    EXPECT_FLOAT_EQ(readBack.Get(0, 0), 2.0f);

    Matrix4x4f second;
    second.SetIdentity();
    second.Get(0, 0) = 3;
    Device().SetProjectionMatrix(second);
    // This call also refreshes the buffer, which the next check relies on. A caller that needs an
    // earlier projection after a later call has to copy it, since its old reference now reads 3 in
    // place of 2.
    EXPECT_EQ(&Device().GetProjectionMatrix(), &readBack);
    EXPECT_FLOAT_EQ(readBack.Get(0, 0), 3.0f);

    Matrix4x4f view;
    view.SetIdentity();
    view.Get(0, 3) = 7;
    Device().SetViewMatrix(view);
    // The view's translation of 7 must not turn up in the world matrix, which is kept apart even
    // though OpenGL itself has one combined model-view matrix.
    EXPECT_FLOAT_EQ(Device().GetWorldMatrix().Get(0, 3), 0.0f);
    Matrix4x4f world;
    world.SetIdentity();
    world.Get(1, 3) = 4;
    Device().SetWorldMatrix(world);
    Matrix4x4f worldView;
    Device().GetWorldViewMatrix(worldView);
    // View and world each move along a different axis, so the product must show both: 7 in x from
    // the view, 4 in y from the world. Pure translations commute, so this does not test the order
    // of the multiplication.
    EXPECT_FLOAT_EQ(worldView.Get(0, 3), 7.0f);
    EXPECT_FLOAT_EQ(worldView.Get(1, 3), 4.0f);
}

// ---- Texture stages ----

TEST_F(GfxDeviceGLTest, TextureStageCallsReachTheUnitTheyNameAfterAFilteredBind)
{
    // The test reads the texture matrix of unit 1, so at least two coordinate sets are needed.
    ASSERT_GE(gGraphicsCaps.maxTexCoords, 2);
    // Purely diagonal, so the arrays mean the same whether read by rows or by columns, and element
    // 0 alone tells the two units apart.
    const float scale2[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float scale3[16] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Device().SetTexture(0, 4, kTexDim2D);
    Device().SetTexture(1, 5, kTexDim2D);
    // The bind of unit 0 repeats and is dropped: unit 1 stays selected in OpenGL.
    Device().SetTexture(0, 4, kTexDim2D);
    // The transform has to select unit 0 itself. If it relied on the bind before it, which was
    // dropped, the scale of 2 would land on unit 1 and unit 0 would keep its old matrix.
    Device().SetTextureTransform(0, kTexDim2D, kTexGenDisabled, false, scale2);
    Device().SetTexture(1, 5, kTexDim2D);
    Device().SetTextureTransform(1, kTexDim2D, kTexGenSphereMap, false, scale3);

    float matrix[16];
    // Matrix and enable queries answer for the active unit, so the unit is selected directly
    // before each group of reads.
    GL().glActiveTextureARB(GL_TEXTURE0_ARB);
    GL().glGetFloatv(GL_TEXTURE_MATRIX, matrix);
    EXPECT_FLOAT_EQ(matrix[0], 2.0f);
    EXPECT_EQ(GL().glIsEnabled(GL_TEXTURE_GEN_S), GL_FALSE);
    GL().glActiveTextureARB(GL_TEXTURE1_ARB);
    GL().glGetFloatv(GL_TEXTURE_MATRIX, matrix);
    EXPECT_FLOAT_EQ(matrix[0], 3.0f);
    EXPECT_EQ(GL().glIsEnabled(GL_TEXTURE_GEN_S), GL_TRUE);
    EXPECT_EQ(GL().glIsEnabled(GL_TEXTURE_2D), GL_TRUE);
    // The device's idea of the selected unit is gone now.
    Device().InvalidateState();
}

TEST_F(GfxDeviceGLTest, SamplingParametersAndBias)
{
    auto getParameter = Lookup<decltype(&::glGetTexParameteriv)>("glGetTexParameteriv");
    ASSERT_NE(getParameter, nullptr);
    const TextureID texture = Device().CreateTextureID();
    const uint8_t texel[4] = {255, 255, 255, 255};
    Device().SetTexture(0, texture, kTexDim2D);
    // Sent directly to OpenGL, this fills whichever texture is bound on the active unit, so it
    // depends on the SetTexture just before it.
    GL().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);

    // Trilinear without mip maps is bilinear.
    Device().SetTextureParams(texture, kTexDim2D, 2, 1, 1, false);
    GLint value = 0;
    getParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    getParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    getParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    // The filter setting is still 2, but with mip maps present it now means true trilinear
    // minification.
    Device().SetTextureParams(texture, kTexDim2D, 2, 0, 1, true);
    getParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR_MIPMAP_LINEAR);

    // Without mip-bias support a bias only updates the cache.
    gGraphicsCaps.hasMipLevelBias = false;
    {
        GLCallLog log;
        Device().SetTextureBias(0, 1.5f);
        EXPECT_TRUE(log.GetCalls().empty()) << log.Describe();
    }
    gGraphicsCaps.hasMipLevelBias = true;
    {
        GLCallLog log;
        // The value must differ from the 1.5 used above: that one is already in the cache and
        // would be dropped as a repeat even though the cap is back on.
        Device().SetTextureBias(0, 2.5f);
        EXPECT_EQ(log.CountOf("glTexEnvf"), 1) << log.Describe();
    }

    // A deleted name forgets the unit's binding: binding the name again reaches OpenGL.
    EXPECT_TRUE(Device().HasTexture(texture));
    // OpenGL unbinds a deleted texture from the current context's units. If the device still
    // remembered the name on unit 0, the SetTexture below would be dropped and the unit would be
    // left without its texture.
    Device().DeleteTexture(texture);
    EXPECT_FALSE(Device().HasTexture(texture));
    GLCallLog log;
    Device().SetTexture(0, texture, kTexDim2D);
    EXPECT_EQ(log.CountOf("glBindTexture"), 1) << log.Describe();
    Device().DisableTextureUnit(0);
}

TEST_F(GfxDeviceGLTest, CombinerStagesTranslateToTheTextureEnvironment)
{
    auto getEnvironment = Lookup<decltype(&::glGetTexEnviv)>("glGetTexEnviv");
    ASSERT_NE(getEnvironment, nullptr);
    ASSERT_TRUE(gGraphicsCaps.gl.hasTextureEnvDot3);
    const uint32_t replaceAlpha = MakeCombinerWord(kCombinerReplace, kCombinerSrcPrimary, kCombinerSrcPrimary);
    const uint32_t modulateAlpha = MakeCombinerWord(kCombinerModulate, kCombinerSrcTexture, kCombinerSrcPrevious);
    // The steps after the loop pick rows by index, cases[0] for the scale and cases[2] for the dot
    // product into alpha, so new rows belong at the end.
    const struct
    {
        const char* name;
        uint32_t rgb;
        GLint combineRGB;
        GLint combineAlpha; // what the unit holds after modulate alpha was there before
    } cases[] = {
        {"modulate, scale 2", MakeCombinerWord(kCombinerModulate, kCombinerSrcTexture, kCombinerSrcPrimary, 2),
         GL_MODULATE, GL_REPLACE},
        // A dot product into colour only still needs the stage's own alpha.
        {"dot3 RGB", MakeCombinerWord(kCombinerDot3, kCombinerSrcTexture, kCombinerSrcPrimary), GL_DOT3_RGB_ARB,
         GL_REPLACE},
        // One into alpha as well leaves the alpha combiner as it was.
        {"dot3 RGBA", MakeCombinerWord(kCombinerDot3RGBA, kCombinerSrcTexture, kCombinerSrcPrimary),
         GL_DOT3_RGBA_ARB, GL_MODULATE},
        {"lerp", MakeCombinerWord3(kCombinerModeLerp, kCombinerSrcTexture, kCombinerSrcPrevious, kCombinerSrcConstant,
                                   false),
         GL_INTERPOLATE_ARB, GL_REPLACE},
    };
    for (const auto& test : cases)
    {
        // Start every case from a unit whose alpha modulates.
        ShaderCombinerStage previous;
        // The alpha combiner starts as modulate while every case asks for replace. Reading
        // GL_MODULATE afterwards therefore means the stage's alpha word was not sent, and
        // GL_REPLACE means it was.
        previous.alphaCombiner = modulateAlpha;
        TextureCombinersHandle before = Device().CreateTextureCombiners(1, &previous, nullptr, false, false);
        Device().SetTextureCombiners(before, nullptr);
        Device().DeleteTextureCombiners(before);

        ShaderCombinerStage stage;
        stage.rgbCombiner = test.rgb;
        stage.alphaCombiner = replaceAlpha;
        TextureCombinersHandle combiners = Device().CreateTextureCombiners(1, &stage, nullptr, false, false);
        ASSERT_TRUE(combiners.IsValid()) << test.name;
        Device().SetTextureCombiners(combiners, nullptr);
        Device().DeleteTextureCombiners(combiners);
        // Deleting takes the handle by reference and clears it, so the variable cannot be used
        // again by mistake.
        EXPECT_FALSE(combiners.IsValid());

        GL().glActiveTextureARB(GL_TEXTURE0_ARB);
        GLint value = 0;
        getEnvironment(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &value);
        EXPECT_EQ(value, GL_COMBINE_ARB) << test.name;
        getEnvironment(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, &value);
        EXPECT_EQ(value, test.combineRGB) << test.name;
        getEnvironment(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, &value);
        EXPECT_EQ(value, test.combineAlpha) << test.name;
    }
    // After a dot product into alpha, a stage with the alpha word that went unused must send it.
    auto applyStage = [this](uint32_t rgb, uint32_t alpha) {
        ShaderCombinerStage stage;
        stage.rgbCombiner = rgb;
        stage.alphaCombiner = alpha;
        TextureCombinersHandle combiners = Device().CreateTextureCombiners(1, &stage, nullptr, false, false);
        Device().SetTextureCombiners(combiners, nullptr);
        Device().DeleteTextureCombiners(combiners);
    };
    const uint32_t modulateRGB = MakeCombinerWord(kCombinerModulate, kCombinerSrcTexture, kCombinerSrcPrevious);
    applyStage(modulateRGB, modulateAlpha);
    // GL_DOT3_RGBA_ARB writes alpha itself, so replaceAlpha is not sent and OpenGL keeps the
    // modulate of the call before.
    applyStage(cases[2].rgb, replaceAlpha);
    // Asks for the same alpha word as the previous stage. A cache that had noted it as sent would
    // skip it here, and OpenGL would still modulate alpha instead of replacing it.
    applyStage(modulateRGB, replaceAlpha);
    GLint alphaCombine = 0;
    getEnvironment(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, &alphaCombine);
    EXPECT_EQ(alphaCombine, GL_REPLACE);

    float scale = 0;
    auto getEnvironmentFloat = Lookup<decltype(&::glGetTexEnvfv)>("glGetTexEnvfv");
    ShaderCombinerStage scaled;
    scaled.rgbCombiner = cases[0].rgb;
    TextureCombinersHandle combiners = Device().CreateTextureCombiners(1, &scaled, nullptr, false, false);
    Device().SetTextureCombiners(combiners, nullptr);
    Device().DeleteTextureCombiners(combiners);
    getEnvironmentFloat(GL_TEXTURE_ENV, GL_RGB_SCALE_ARB, &scale);
    EXPECT_FLOAT_EQ(scale, 2.0f);
    // More stages than texture units cannot be expressed.
    std::vector<ShaderCombinerStage> tooMany(gGraphicsCaps.maxTexUnits + 1);
    // One stage more than there are units must give an invalid handle, not a list cut short: with
    // 8 units, 9 stages are refused.
    EXPECT_FALSE(Device().CreateTextureCombiners(static_cast<int>(tooMany.size()), tooMany.data(), nullptr, false,
                                                 false)
                     .IsValid());
}

// ---- Read-back ----

TEST_F(GfxDeviceGLTest, ReadbackImageReadsOnlyRectanglesInsideTheFrameAndTheImage)
{
    // Red, green and blue differ, so swapped colour channels are noticed. In bytes they are 255,
    // 128 (from 127.5) and 64 (from 63.75). The whole frame has one colour, so the test shows
    // which image pixels were written, not which frame pixels were read.
    const float clear[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    Device().Clear(kGfxClearColor, clear, 1, 0);

    const int kImageSize = 8;
    // Differs from 255, 128 and 64, the bytes a read can produce, so an untouched byte cannot be
    // confused with a written one.
    const uint8_t kGuard = 0xCD;
    struct Case
    {
        const char* name;
        int left, bottom, width, height, destX, destY;
        bool reads;
    };
    // The refused rows overstep by little: 1 + 8 and 5 + 4 give 9 in an image of 8, and 10 + 8
    // gives 18 in a frame of 16. The empty rectangle at 8, 8 touches the corner and is still
    // accepted. The 17 wide one exceeds the image as well as the frame.
    const Case cases[] = {
        {"whole image", 0, 0, 8, 8, 0, 0, true},
        {"at an offset", 8, 8, 4, 4, 4, 4, true},
        {"empty", 0, 0, 0, 0, 8, 8, true},
        {"past the image's right edge", 0, 0, 8, 8, 1, 0, false},
        {"past the image's top", 0, 0, 4, 4, 0, 5, false},
        {"negative destination", 0, 0, 4, 4, -1, 0, false},
        {"past the frame's right edge", 10, 0, 8, 8, 0, 0, false},
        {"below the frame", 0, -1, 4, 4, 0, 0, false},
        {"larger than the frame", 0, 0, 17, 1, 0, 0, false},
    };
    const TextureFormat formats[] = {kTexFormatRGB24, kTexFormatARGB32};
    for (TextureFormat format : formats)
    {
        const int bytesPerPixel = format == kTexFormatRGB24 ? 3 : 4;
        for (const Case& test : cases)
        {
            // The image sits inside a larger block whose guard bytes must survive.
            const size_t imageBytes = static_cast<size_t>(kImageSize) * kImageSize * bytesPerPixel;
            std::vector<uint8_t> block(imageBytes + 64, kGuard);
            ImageReference image(kImageSize, kImageSize, kImageSize * bytesPerPixel, format, block.data());

            // A fresh capture for each case, so that the message of an earlier refusal cannot
            // count for a later case.
            LogCapture logs;
            const bool read =
                Device().ReadbackImage(image, test.left, test.bottom, test.width, test.height, test.destX, test.destY);
            EXPECT_EQ(read, test.reads) << test.name << ", format " << format;
            EXPECT_EQ(logs.Contains("Trying to read pixel out of bounds"), !test.reads) << test.name;
            // The 64 extra bytes are two rows of ARGB32 (8 * 4 = 32 bytes each), enough to catch a
            // read that starts a row or two too high.
            for (size_t i = imageBytes; i < block.size(); ++i)
                ASSERT_EQ(block[i], kGuard) << test.name << ": written past the image at byte " << i;

            for (int y = 0; y < kImageSize; ++y)
            {
                for (int x = 0; x < kImageSize; ++x)
                {
                    const uint8_t* pixel = block.data() + (static_cast<size_t>(y) * kImageSize + x) * bytesPerPixel;
                    // For a refused read this is false everywhere, so the whole image must be
                    // untouched and a partial, clipped read fails the test. For the offset case it
                    // covers x and y from 4 to 7.
                    const bool inside = test.reads && x >= test.destX && x < test.destX + test.width &&
                                        y >= test.destY && y < test.destY + test.height;
                    if (!inside)
                    {
                        // The first byte is enough: it is red or alpha, both 255 in the cleared
                        // frame, so any pixel written here would differ from the guard.
                        EXPECT_EQ(pixel[0], kGuard) << test.name << " wrote pixel " << x << "," << y;
                        continue;
                    }
                    // RGB24 is r, g, b; ARGB32 is a, r, g, b.
                    const uint8_t expected[4] = {255, 255, 128, 64};
                    const uint8_t* want = format == kTexFormatRGB24 ? expected + 1 : expected;
                    EXPECT_EQ(0, std::memcmp(pixel, want, bytesPerPixel)) << test.name << " pixel " << x << "," << y;
                }
            }
        }
    }

    // Formats the read-back does not fill are refused.
    std::vector<uint8_t> pixels(kImageSize * kImageSize * 4);
    // The rectangle fits both frame and image and the pixel size equals that of ARGB32, so only
    // the format can be the reason for the refusal.
    ImageReference rgba(kImageSize, kImageSize, kImageSize * 4, kTexFormatRGBA32, pixels.data());
    EXPECT_FALSE(Device().ReadbackImage(rgba, 0, 0, 4, 4, 0, 0));
}

// ---- Frames ----

// What a player frame asked of the device's frame services and of the steps around them, in order.
std::vector<std::string>& FrameTrace()
{
    // The traced services are free functions and lambdas without captures, so they cannot reach a
    // member of the test and share this list instead.
    static std::vector<std::string> s_Trace;
    return s_Trace;
}

// The frame services the device installed, which the traced ones forward to.
PlayerLoopServices s_DeviceFrameServices;

// Notes the step before forwarding it, so the trace shows the order in which steps are entered.
// The forwarding keeps the device's real frame running, and it needs s_DeviceFrameServices to be
// filled first.
void TraceBeginFrame()
{
    FrameTrace().push_back("begin");
    s_DeviceFrameServices.beginFrame();
}
void TraceEndFrame()
{
    FrameTrace().push_back("end");
    s_DeviceFrameServices.endFrame();
}
void TracePresentFrame()
{
    FrameTrace().push_back("present");
    s_DeviceFrameServices.presentFrame();
}

TEST_F(GfxDeviceGLTest, EveryPlayerFrameBeginsEndsAndPresentsOnTheDeviceOnceInOrder)
{
    // Made by the factory, the device put its frame into the player loop's table.
    PlayerLoopServices& services = GetPlayerLoopServices();
    ASSERT_NE(nullptr, services.beginFrame);
    ASSERT_NE(nullptr, services.endFrame);
    ASSERT_NE(nullptr, services.presentFrame);
    ASSERT_NE(nullptr, services.isDeviceValid);
    EXPECT_TRUE(services.isDeviceValid());

    // The table is shared by the whole process and has to be put back at the end. From here on
    // only EXPECT checks are used, since a failed ASSERT would leave the test before the restore.
    const PlayerLoopServices saved = services;
    // Must be copied before the entries are replaced. Taken afterwards, it would hold the traced
    // functions, and each would call itself without end.
    s_DeviceFrameServices = services;
    FrameTrace().clear();
    services.beginFrame = &TraceBeginFrame;
    services.endFrame = &TraceEndFrame;
    services.presentFrame = &TracePresentFrame;
    // Unlike the three above, these steps are replaced and not forwarded: they only leave a mark,
    // so no cameras, screenshot files or screen changes are involved.
    services.renderCameras = [] { FrameTrace().push_back("render"); };
    services.captureScreenshotIfPending = [] { FrameTrace().push_back("screenshot"); };
    services.applyPendingScreenChanges = [] { FrameTrace().push_back("screen changes"); };
    Behaviour::InitializeClass();

    // Two frames in a row show that the second begins only after the first has been presented and
    // its screen changes applied.
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_TRUE(PlayerLoop(false, true));
    // Batch mode renders and shows nothing, but its frames begin and end on the device too.
    EXPECT_TRUE(PlayerLoop(true, true));

    Behaviour::CleanupClass();
    services = saved;
    const std::vector<std::string> shown = {"begin", "render", "screenshot", "end", "present", "screen changes"};
    std::vector<std::string> expected = shown;
    expected.insert(expected.end(), shown.begin(), shown.end());
    // The batch frame lacks \"render\" and \"present\" but keeps the other four steps, which makes
    // 6 + 6 + 4 = 16 entries in all.
    expected.insert(expected.end(), {"begin", "screenshot", "end", "screen changes"});
    EXPECT_EQ(expected, FrameTrace());
}

} // namespace
