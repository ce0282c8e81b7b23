/*
 * Checks which lights are picked for a single object, in which role, and what then reaches the
 * shader parameters or the device. Lights made by the fixture are ranked for an object and written
 * to a byte buffer as a block: a main light, per-pixel lights and vertex lights, with fades for
 * the last ones. SetupForwardBaseLights turns such a block into built-in shader values, with
 * lights beyond the vertex slots folded into the harmonics. Vertex-lit drawing takes a shorter
 * path, from a list of lights straight to the fixed-function device lights.
 */
#include <gtest/gtest.h>

#include <vector>

#include "External/korvex/Library/ShaderKeywords.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightSelection.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tests/Camera/LightTestFixture.h"

using namespace lighttest;

namespace
{
// Holds one object at the origin and the buffers that the selection writes to. The block returned
// by Select lies inside m_Output, so a test has to finish with one block before it asks for the
// next.
class LightSelectionTest : public LightTestBase
{
protected:
    void SetUp() override
    {
        LightTestBase::SetUp();
        // The graphics caps are global and one test lowers the light limit, so they are saved here
        // and put back in TearDown.
        m_SavedCaps = gGraphicsCaps;
    }
    void TearDown() override
    {
        gGraphicsCaps = m_SavedCaps;
        LightTestBase::TearDown();
    }

    // Selects for the object and returns its block (valid until the next selection).
    const ForwardLightsBlock& Select(const LitObject& object, int maxPixelLights, bool lightmapped = false,
                                     bool vertexLitOnly = false)
    {
        // Clearing first makes the new block start at offset 0, where it is read below.
        m_Output.Clear();
        SelectLightsForObject(Settings().GetLightManager(), object.node, lightmapped, vertexLitOnly, maxPixelLights,
                              false, m_Ambient, m_Output, m_Scratch);
        // The selection must leave the scratch buffer empty, ready for the next object.
        EXPECT_EQ(0u, m_Scratch.GetSize());
        const ForwardLightsBlock& block = *m_Output.At<ForwardLightsBlock>(0);
        // The block's own size covers its header and the light pointers behind it, which together
        // fill the buffer.
        EXPECT_EQ(block.GetTotalSize(), m_Output.GetSize());
        return block;
    }
    std::vector<const Light*> PixelLights(const ForwardLightsBlock& block)
    {
        return std::vector<const Light*>(block.GetLights(), block.GetLights() + block.pixelLightCount);
    }
    std::vector<const Light*> VertexLights(const ForwardLightsBlock& block)
    {
        // Both kinds share one array behind the block: the pixel lights come first, so the vertex
        // lights start at pixelLightCount.
        const Light* const* first = block.GetLights() + block.pixelLightCount;
        return std::vector<const Light*>(first, first + block.vertexLightCount);
    }
    // Point lights along +x at distances 1, 2, ...: each less important than the one before.
    std::vector<Light*> MakePointLightRow(int count)
    {
        std::vector<Light*> lights;
        for (int i = 0; i < count; ++i)
        {
            Light& light = MakeLight(kLightTypePoint, Vector3f(1.0f + i, 0, 0));
            // A range of 100 lets every light of the row reach the object at the origin, so only
            // the distance decides their order.
            light.SetRange(100);
            lights.push_back(&light);
        }
        return lights;
    }
    const Vector4f& Builtin(int index) { return Device().GetBuiltinParamValues().GetVectorParam(index); }

    ColorRGBAf m_Ambient = ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f);
    GrowableByteBuffer m_Output;
    GrowableByteBuffer m_Scratch;
    LitObject m_Object = LitObject(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
    GraphicsCaps m_SavedCaps;
};
} // namespace

TEST_F(LightSelectionTest, NoLightsLeaveOnlyTheAmbientTerm)
{
    // Switched on beforehand, so that finding it off at the end proves that the set-up clears it.
    EnableShaderKeyword(kKeywordVertexLightOn);
    const ForwardLightsBlock& block = Select(m_Object, 4);
    EXPECT_EQ(nullptr, block.mainLight);
    EXPECT_EQ(0, block.pixelLightCount);
    EXPECT_EQ(0, block.vertexLightCount);
    SetupForwardBaseLights(block);
    // The w component is the constant term of the harmonics, which is the plain ambient colour
    // when no light adds to it.
    EXPECT_NEAR(m_Ambient.r, Builtin(kShaderVecSHAr).w, 1e-5f);
    EXPECT_NEAR(m_Ambient.g, Builtin(kShaderVecSHAg).w, 1e-5f);
    EXPECT_NEAR(m_Ambient.b, Builtin(kShaderVecSHAb).w, 1e-5f);
    EXPECT_EQ(Vector4f(0, 0, 0, 0), Builtin(kShaderVecLightColor0));
    EXPECT_FALSE(IsShaderKeywordEnabled(kKeywordVertexLightOn));
}

TEST_F(LightSelectionTest, SixPointLightsWithTwoPixelLightsFadeTheSecondIntoTheVertexLights)
{
    const std::vector<Light*> lights = MakePointLightRow(6);
    const ForwardLightsBlock& block = Select(m_Object, 2);
    EXPECT_EQ((std::vector<const Light*>{lights[0], lights[1]}), PixelLights(block));
    // The second pixel light also shows, faded, as the first vertex light; the weakest of the
    // four drops out.
    EXPECT_EQ((std::vector<const Light*>{lights[1], lights[2], lights[3], lights[4]}), VertexLights(block));
    // The second and third lights are close in importance and could swap places, so the last pixel
    // light is only partly faded.
    EXPECT_GT(block.lastPixelFade, 0.0f);
    EXPECT_LT(block.lastPixelFade, 1.0f);

    SetupForwardBaseLights(block);
    EXPECT_TRUE(IsShaderKeywordEnabled(kKeywordVertexLightOn));
    // The four vertex lights are packed by axis: this vector holds their x positions 2, 3, 4 and
    // 5, from lights[1] to lights[4].
    EXPECT_FLOAT_EQ(2.0f, Builtin(kShaderVec4LightPosX0).x);
    EXPECT_FLOAT_EQ(5.0f, Builtin(kShaderVec4LightPosX0).w);
    EXPECT_FLOAT_EQ(0.0025f, Builtin(kShaderVec4LightAtten0).x); // 25 / 100²
    // The duplicate carries what the pixel pass leaves out.
    EXPECT_NEAR(2.0f * (1.0f - block.lastPixelFade), Builtin(kShaderVecVertexLightColor0).x, 1e-5f);
}

TEST_F(LightSelectionTest, LightsPastFourVertexLightsGoIntoTheHarmonics)
{
    // Seven lights and no pixel budget: those at x = 1 to 4 fill the vertex slots, those at 5, 6
    // and 7 are left for the harmonics.
    const std::vector<Light*> lights = MakePointLightRow(7);
    const ForwardLightsBlock& block = Select(m_Object, 0);
    EXPECT_EQ(0, block.pixelLightCount);
    EXPECT_EQ((std::vector<const Light*>{lights[0], lights[1], lights[2], lights[3]}), VertexLights(block));
    // Lights 5 to 7 sit on +x of the object: the linear x term turns negative (−c·L3.x).
    SetupForwardBaseLights(block);
    EXPECT_LT(0.0f, Builtin(kShaderVecSHAr).x);
    // The folded lights also raise the constant term above the ambient colour.
    EXPECT_GT(Builtin(kShaderVecSHAr).w, m_Ambient.r);
}

TEST_F(LightSelectionTest, DirectionalLightsBecomeTheMainLightUnlessTheyHaveACookie)
{
    Light& sun = MakeLight(kLightTypeDirectional);
    const ForwardLightsBlock& plain = Select(m_Object, 4);
    EXPECT_EQ(&sun, plain.mainLight);
    // The main light is kept in its own field and is not counted among the pixel lights.
    EXPECT_EQ(0, plain.pixelLightCount);

    sun.SetCookie(&MakeTexture2D(32, 32));
    // This call overwrites the buffer that plain refers to, so plain must not be read from here
    // on.
    const ForwardLightsBlock& cookie = Select(m_Object, 4);
    EXPECT_EQ(nullptr, cookie.mainLight);
    EXPECT_EQ((std::vector<const Light*>{&sun}), PixelLights(cookie));
}

TEST_F(LightSelectionTest, ImportantLightsStayPerPixelWithoutAPixelBudget)
{
    const std::vector<Light*> lights = MakePointLightRow(2);
    // The farther light ranks behind the nearer one by distance; the render mode alone moves it to
    // the front, even with a budget of 0.
    lights[1]->SetRenderMode(kLightRenderModeImportant);
    const ForwardLightsBlock& block = Select(m_Object, 0);
    EXPECT_EQ((std::vector<const Light*>{lights[1]}), PixelLights(block));
    EXPECT_EQ((std::vector<const Light*>{lights[0]}), VertexLights(block));
    // Keys 1000 apart are not neighbours that could swap: nothing fades.
    EXPECT_FLOAT_EQ(1.0f, block.lastPixelFade);
    EXPECT_FLOAT_EQ(1.0f, block.lastVertexFade);
}

TEST_F(LightSelectionTest, CullingMaskAndLightmapsDecideWhichLightsCount)
{
    Light& sun = MakeLight(kLightTypeDirectional);
    // Clears only bit 9, so the sun skips objects on layer 9 and lights those on other layers.
    sun.SetCullingMask(~(1u << 9));
    LitObject onLayer9(Vector3f(0, 0, 0), Vector3f(1, 1, 1), 9);
    EXPECT_EQ(nullptr, Select(onLayer9, 4).mainLight);
    EXPECT_EQ(&sun, Select(m_Object, 4).mainLight);

    // A baked light no longer lights lightmapped objects; only-baked lights light none.
    const std::vector<Light*> points = MakePointLightRow(1);
    points[0]->SetActuallyLightmapped(true);
    GrowableByteBuffer scratch;
    // The sun and the point light. The lightmapped case below loses the point light, and once that
    // is baked-only, the plain object loses it too.
    EXPECT_EQ(2, CollectLightsForObject(Settings().GetLightManager(), m_Object.node, false, scratch));
    // The collected list stays in the buffer, so each count starts from a cleared one.
    scratch.Clear();
    EXPECT_EQ(1, CollectLightsForObject(Settings().GetLightManager(), m_Object.node, true, scratch));
    scratch.Clear();
    points[0]->SetLightmapping(kLightmappingBakedOnly);
    EXPECT_EQ(1, CollectLightsForObject(Settings().GetLightManager(), m_Object.node, false, scratch));
}

TEST_F(LightSelectionTest, SpotLightsReachOnlyWhatTheirConeHolds)
{
    Light& spot = MakeLight(kLightTypeSpot, Vector3f(0, 0, 0), Vector3f(0, 0, 1));
    spot.SetRange(20);
    struct Case
    {
        Vector3f center;
        int expected;
    };
    // At (8, 0, 10) the centre is about 39° off the axis, too far for the box of half-size 0.5 to
    // touch the cone. At z = 40 the near side is at 39.5, well past the range of 20.
    const Case cases[] = {
        {Vector3f(0, 0, 10), 1},  // ahead, inside the 30° cone
        {Vector3f(0, 0, -10), 0}, // behind
        {Vector3f(8, 0, 10), 0},  // ahead, outside the cone
        {Vector3f(0, 0, 40), 0},  // past the range
    };
    for (const Case& c : cases)
    {
        LitObject object(c.center, Vector3f(0.5f, 0.5f, 0.5f));
        GrowableByteBuffer scratch;
        EXPECT_EQ(c.expected, CollectLightsForObject(Settings().GetLightManager(), object.node, false, scratch))
            << c.center.x << ", " << c.center.z;
    }
}

TEST_F(LightSelectionTest, VertexLitDrawingKeepsTheMostImportantLightsTheDeviceHolds)
{
    gGraphicsCaps.maxLights = 4;
    const std::vector<Light*> lights = MakePointLightRow(6);
    // Vertex-lit selection ignores the pixel budget of 4: everything goes into the vertex lights,
    // cut to the device's limit, so the lights at x = 5 and 6 drop out.
    const ForwardLightsBlock& block = Select(m_Object, 4, false, true);
    EXPECT_EQ((std::vector<const Light*>{lights[0], lights[1], lights[2], lights[3]}), VertexLights(block));

    // Blocks of several objects follow each other in one buffer.
    GrowableByteBuffer buffer;
    // The farthest light sits at x = 6 and reaches to x = 106, so none gets to this object.
    LitObject unlit(Vector3f(500, 0, 0), Vector3f(1, 1, 1));
    CollectVertexLitLights(Settings().GetLightManager(), unlit.node, false, buffer, m_Scratch);
    // An object without lights still leaves a block, whose count reads 0.
    EXPECT_EQ(0, GetVertexLitLightCount(buffer, 0));
    // The offset is taken before the next block is appended, because it is the only way to find
    // that block later.
    const size_t offset = buffer.GetSize();
    CollectVertexLitLights(Settings().GetLightManager(), m_Object.node, false, buffer, m_Scratch);
    ASSERT_EQ(4, GetVertexLitLightCount(buffer, offset));
    EXPECT_EQ(lights[0], GetVertexLitLights(buffer, offset)[0]);
    EXPECT_EQ(lights[3], GetVertexLitLights(buffer, offset)[3]);

    Device().ClearCalls();
    SetupObjectDeviceLights(GetVertexLitLightCount(buffer, offset), GetVertexLitLights(buffer, offset));
    EXPECT_EQ(4, Device().Count(GfxCall::SetLight));
    // Device lights are numbered from 0, so the fourth is 3, and switching off starts at index 4.
    EXPECT_EQ(3, Device().Last(GfxCall::SetLight).ints[0]);
    EXPECT_EQ(4, Device().Last(GfxCall::DisableLights).ints[0]);
}

TEST_F(LightSelectionTest, VertexLightsPutAmbientAndEveryGivenLightOnTheDevice)
{
    const std::vector<Light*> lights = MakePointLightRow(2);
    Settings().SetAmbientLight(ColorRGBAf(0.4f, 0.2f, 0.8f, 0.6f));
    // The gap in the middle is skipped and the lights close up: two are set, and switching off
    // starts at index 2.
    Light* const list[] = {lights[0], nullptr, lights[1]};
    Device().ClearCalls();
    SetupVertexLights(list, 3);
    const RecordedGfxCall& ambient = Device().Last(GfxCall::SetAmbient);
    // The colour channels are halved on the way to the device: 0.4 becomes 0.2 and 0.8 becomes
    // 0.4.
    EXPECT_FLOAT_EQ(0.2f, ambient.floats[0]);
    EXPECT_FLOAT_EQ(0.4f, ambient.floats[2]);
    EXPECT_FLOAT_EQ(0.6f, ambient.floats[3]); // alpha unchanged
    EXPECT_EQ(2, Device().Count(GfxCall::SetLight));
    EXPECT_EQ(2, Device().Last(GfxCall::DisableLights).ints[0]);
}
