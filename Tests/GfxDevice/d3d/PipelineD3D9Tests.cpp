// The Direct3D 9 device drawing fixed-function passes on both paths (Direct3D's own pipeline and
// generated vertex shaders), combiner pixel shaders, and assembly programs with their fog
// variants, as the calls that reach the recording layer.

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderCombinerStage.h"
#include "Runtime/GfxDevice/d3d/GpuProgramsD3D9.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Tests/GfxDevice/d3d/D3D9TestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
// Drives a Direct3D 9 device whose calls are recorded as text, then compares the recorded strings.
// Tests set state on m_Device, call Draw to make the device flush it, and read the log through
// Calls, which can filter by name; ClearCalls cuts the log so that a later draw shows just what it
// sent itself. The path taken depends on the global gGraphicsCaps, so a cap is written before the
// device or program call that reads it. The helpers further down turn a recorded matrix write back
// into numbers, for comparison within a tolerance.
std::string Constant(int reg, float x, float y, float z, float w)
{
    char line[160];
    // %g prints six significant digits, so tiny float differences between test and device rarely
    // show. The closing 1 is the register count: a write that covers several registers at once
    // does not match.
    std::snprintf(line, sizeof line, "SetVertexShaderConstantF(%d,%g,%g,%g,%g,1)", reg, x, y, z, w);
    return line;
}

// Compares whole strings, so a call that differs in one argument does not count. Neither order nor
// repetition is checked; tests that care about those compare the filtered list instead.
bool Has(const std::vector<std::string>& calls, const std::string& call)
{
    for (const std::string& c : calls)
        if (c == call)
            return true;
    return false;
}

// Builds a white light whose range of 10 and quadratic attenuation of 0.5 can be recognised again
// in the constants. The angle matters for spot lights; other types leave it at -1.
GfxVertexLight Light(int type, float angle = -1)
{
    GfxVertexLight light;
    light.type = type;
    light.color[0] = light.color[1] = light.color[2] = light.color[3] = 1;
    // The w component tells a direction (0) from a point in space (1), so a directional light is
    // not moved by a translation.
    light.position[3] = type == kLightDirectional ? 0.0f : 1.0f;
    light.spotDirection[2] = 1;
    light.range = 10;
    light.quadAtten = 0.5f;
    light.spotAngle = angle;
    return light;
}

class PipelineD3D9Test : public D3D9DeviceTest
{
protected:
    // The base fixture has to be set up before the device is created. A failed assertion here is
    // fatal, so googletest skips the test body and no test runs with a null m_Device.
    void SetUp() override
    {
        D3D9DeviceTest::SetUp();
        ASSERT_TRUE(CreateDevice());
    }
    // Runs the state flush that precedes a draw, without issuing a draw. That is enough here,
    // because the tests look at state, shader and constant calls.
    void Draw(bool immediate = false)
    {
        m_Device->BeforeDrawCall(immediate);
    }
};

TEST_F(PipelineD3D9Test, GeneratedShaderPathBindsTheKeysShaderAndSendsItsConstants)
{
    gGraphicsCaps.d3d.fixedFunctionByVertexShaders = true;
    m_Device->SetFFLighting(true, false, kColorMatDisabled);
    m_Device->SetLight(0, Light(kLightSpot, 60));
    m_Device->SetLight(1, Light(kLightPoint));
    m_Device->SetLight(2, Light(kLightSpot, 60));
    // The argument is the first index to switch off, so lights 0 to 2 stay in use.
    m_Device->DisableLights(3);
    Draw();
    const std::vector<std::string> calls = Calls();
    EXPECT_TRUE(Has(calls, "CreateVertexShader(0xfffe0200)"));
    EXPECT_TRUE(Has(calls, "SetVertexShader(vs#1)"));
    // Two spot lights and one point light: the loop counts and the offsets of each group.
    EXPECT_TRUE(Has(calls, "SetVertexShaderConstantI(0,2,0,0,0,1)"));
    // No directional light was set, so the middle group has a loop count of 0 although the groups
    // on both sides of it are filled.
    EXPECT_TRUE(Has(calls, "SetVertexShaderConstantI(1,0,0,0,0,1)"));
    EXPECT_TRUE(Has(calls, "SetVertexShaderConstantI(2,1,0,0,0,1)"));
    // Offsets count registers, four per light: two spot lights fill 0 to 7, so the next group
    // starts at 8. The directional group is empty, so the point light starts at 8 as well.
    EXPECT_TRUE(Has(calls, Constant(48, 0, 8, 8, 0)));
    // A 60 degree spot light: 1 / (cos 15 - cos 30) and cos 30, range squared, attenuation.
    const float outer = std::cos(30.0f * 3.14159265358979f / 180.0f);
    const float inner = std::cos(15.0f * 3.14159265358979f / 180.0f);
    // With numbers: cos 15 is about 0.9659 and cos 30 about 0.8660, so the first value is 1 /
    // 0.0999, about 10.01. The third is the range of 10 squared.
    EXPECT_TRUE(Has(calls, Constant(63, 1.0f / (inner - outer), outer, 100, 0.5f)));
    // Not a light: c45 holds numbers that the generated texts read, such as z = 1 for a white
    // colour and w = 0.5 for centring sphere-map coordinates.
    EXPECT_TRUE(Has(calls, Constant(45, 0, 4, 1, 0.5f)));

    // The same state again: the shader stays bound, only c0-c7 go again.
    m_Recorder.ClearCalls();
    Draw();
    // The opening parenthesis in the filter matters: without it the name would also match
    // SetVertexShaderConstantF, which this draw is expected to call.
    EXPECT_TRUE(Calls({"SetVertexShader(", "CreateVertexShader"}).empty());
    EXPECT_EQ(8u, Calls({"SetVertexShaderConstantF"}).size());
}

// Comparing complete lists proves that nothing else was enabled, which a search for single calls
// could not. The second draw then shows that a light whose enabled state is unchanged gets no
// further LightEnable.
TEST_F(PipelineD3D9Test, DirectPathSetsLightsAndEnablesThemOnlyOnAChange)
{
    gGraphicsCaps.d3d.fixedFunctionByVertexShaders = false;
    m_Device->SetFFLighting(true, true, kColorMatDisabled);
    m_Device->SetLight(0, Light(kLightDirectional));
    m_Device->SetLight(1, Light(kLightPoint));
    m_Device->DisableLights(2);
    Draw();
    EXPECT_EQ(std::vector<std::string>({"LightEnable(0,1)", "LightEnable(1,1)"}), Calls({"LightEnable"}));
    EXPECT_EQ(2u, Calls({"SetLight("}).size());
    EXPECT_EQ(1u, Calls({"SetMaterial("}).size());
    EXPECT_TRUE(Has(Calls(), "SetRenderState(137,1)")); // lighting
    EXPECT_TRUE(Has(Calls(), "SetRenderState(29,1)"));  // specular
    EXPECT_TRUE(Has(Calls(), "SetVertexShader(null)"));
    EXPECT_TRUE(Calls({"CreateVertexShader"}).empty());

    m_Recorder.ClearCalls();
    // Light 1 drops out and light 0 stays. One LightEnable is expected for the light that changed,
    // while the parameters of the remaining light are still sent with one SetLight.
    m_Device->DisableLights(1);
    Draw();
    EXPECT_EQ(std::vector<std::string>({"LightEnable(1,0)"}), Calls({"LightEnable"}));
    EXPECT_EQ(1u, Calls({"SetLight("}).size());
}

// An immediate draw has to unbind the vertex shader even though the cap asks for generated ones.
// The normal draw after it must bind again, and the number 1 shows that no shader was created
// before.
TEST_F(PipelineD3D9Test, ImmediateDrawsTakeDirectPathEvenWithGeneratedShaders)
{
    gGraphicsCaps.d3d.fixedFunctionByVertexShaders = true;
    Draw(true);
    EXPECT_TRUE(Calls({"CreateVertexShader"}).empty());
    EXPECT_TRUE(Has(Calls(), "SetVertexShader(null)"));
    m_Recorder.ClearCalls();
    Draw(false);
    EXPECT_EQ(std::vector<std::string>({"SetVertexShader(vs#1)"}), Calls({"SetVertexShader("}));
}

TEST_F(PipelineD3D9Test, AfterAVertexProgramTheGeneratedShaderIsBoundAgain)
{
    gGraphicsCaps.d3d.fixedFunctionByVertexShaders = true;
    // Drawing before the program exists gives the generated shader the number 1, so the last
    // expectation can tell it from the program's own shader.
    Draw();
    std::unique_ptr<VertexProgramD3D9> program(new VertexProgramD3D9("vs_2_0\ndcl_position v0\nmov oPos, v0\n"));
    ASSERT_TRUE(program->IsSupported());
    GpuProgramParameters params;
    params.SetProgram(program.get());
    m_Device->SetShaders(&params, nullptr, nullptr);
    Draw();
    // Null programs return the device to fixed function. The device must notice that the bound
    // shader is no longer the generated one, although the fixed-function state is the same as in
    // the first draw.
    m_Device->SetShaders(nullptr, nullptr, nullptr);
    m_Recorder.ClearCalls();
    Draw();
    EXPECT_EQ(std::vector<std::string>({"SetVertexShader(vs#1)"}), Calls({"SetVertexShader("}));
    EXPECT_TRUE(Calls({"CreateVertexShader"}).empty()) << "the key's shader is not built again";
}

// No draw is made: binding the combiners and setting the colour must send these calls themselves.
// The stage's constant goes to c0 and the pass colour to c4.
TEST_F(PipelineD3D9Test, CombinerShaderTakesStageConstantsAndThePassColour)
{
    ShaderCombinerStage stage;
    stage.rgbCombiner = stage.alphaCombiner = MakeCombinerWord(kCombinerModulate, kCombinerSrcConstant, kCombinerSrcPrevious);
    stage.constantColor[0] = 0.5f;
    TextureCombinersHandle combiners = m_Device->CreateTextureCombiners(1, &stage, nullptr, false, false);
    ASSERT_TRUE(combiners.IsValid());
    m_Device->SetTextureCombiners(combiners, nullptr);
    const float color[4] = {0.25f, 0, 0, 1};
    m_Device->SetColor(color);
    EXPECT_EQ(std::vector<std::string>({"SetPixelShader(ps#1)"}), Calls({"SetPixelShader("}));
    EXPECT_EQ(std::vector<std::string>({"SetPixelShaderConstantF(0,0.5,0,0,0,1)",
                                        "SetPixelShaderConstantF(4,0.25,0,0,1,1)"}),
              Calls({"SetPixelShaderConstantF"}));
    m_Device->DeleteTextureCombiners(combiners);
}

TEST_F(PipelineD3D9Test, CombinersWithoutPixelShadersUseStageStates)
{
    gGraphicsCaps.d3d.hasPixelShaders = false;
    // The combiner below has a scale of 2, which the stage states can express only through this
    // operation, so the cap is added before the combiners are created.
    gGraphicsCaps.d3d.caps.textureOpCaps |= 0x10; // MODULATE2X
    ShaderCombinerStage stage;
    stage.rgbCombiner = stage.alphaCombiner = MakeCombinerWord(kCombinerModulate, kCombinerSrcTexture, kCombinerSrcPrevious, 2);
    TextureCombinersHandle combiners = m_Device->CreateTextureCombiners(1, &stage, nullptr, true, false);
    ASSERT_TRUE(combiners.IsValid());
    m_Device->SetTextureCombiners(combiners, nullptr);
    EXPECT_TRUE(Calls({"SetPixelShader", "CreatePixelShader"}).empty());
    // The colour and alpha combiners are the same word, so stage 0 gets the values 5, 2, 1, 1
    // twice, first for colour and then for alpha. The single write to stage 1 ends the chain after
    // one stage.
    EXPECT_EQ(std::vector<std::string>({"SetTextureStageState(0,1,5)", "SetTextureStageState(0,2,2)",
                                        "SetTextureStageState(0,3,1)", "SetTextureStageState(0,26,1)",
                                        "SetTextureStageState(0,4,5)", "SetTextureStageState(0,5,2)",
                                        "SetTextureStageState(0,6,1)", "SetTextureStageState(0,27,1)",
                                        "SetTextureStageState(1,1,1)"}),
              Calls({"SetTextureStageState"}));
    m_Device->DeleteTextureCombiners(combiners);
}

// The smallest model 3 program that both declares an output position and writes it in one
// instruction, which gives the fog patch a line to work from.
const char kVertex3[] = "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n";

TEST_F(PipelineD3D9Test, ShaderModel3ProgramsNeedShaderModel3Silently)
{
    LogCapture log;
    // Has to be set before the program is constructed, since that is where support is decided. A
    // model that is too high is an expected case, so it neither logs nor reaches the device.
    gGraphicsCaps.shaderCaps = 20;
    std::unique_ptr<VertexProgramD3D9> program(new VertexProgramD3D9(kVertex3));
    EXPECT_FALSE(program->IsSupported());
    EXPECT_TRUE(log.GetMessages().empty());
    EXPECT_TRUE(Calls({"CreateVertexShader"}).empty());
}

TEST_F(PipelineD3D9Test, EachFogVariantIsPatchedAndAssembledOnce)
{
    gGraphicsCaps.shaderCaps = 30;
    std::unique_ptr<VertexProgramD3D9> program(new VertexProgramD3D9(kVertex3));
    ASSERT_TRUE(program->IsSupported());
    D3D9::VertexShader* unfogged = program->GetVariantForFogMode(0);
    // Taken after the unfogged variant was fetched, so the difference further down covers just the
    // work for mode 2.
    const size_t assembled = GetD3D9AssembleCount();
    D3D9::VertexShader* exp = program->GetVariantForFogMode(2);
    EXPECT_NE(unfogged, exp);
    // The second request must return the stored pointer; the assemble count below would rise by
    // two if the variant were built again.
    EXPECT_EQ(exp, program->GetVariantForFogMode(2));
    EXPECT_EQ(assembled + 1, GetD3D9AssembleCount());
    EXPECT_EQ(2u, Calls({"CreateVertexShader"}).size());

    // A vs_2_0 program has fixed-function fog: one shader for every mode.
    std::unique_ptr<VertexProgramD3D9> model2(new VertexProgramD3D9("vs_2_0\ndcl_position v0\nmov oPos, v0\n"));
    for (int mode = 0; mode < 4; ++mode)
        EXPECT_EQ(model2->GetVariantForFogMode(0), model2->GetVariantForFogMode(mode));
}

TEST_F(PipelineD3D9Test, FogVariantThatCannotBePatchedDrawsUnfogged)
{
    LogCapture log;
    gGraphicsCaps.shaderCaps = 30;
    // Assembles, but never writes the position, so the fog patch has no line to copy.
    std::unique_ptr<VertexProgramD3D9> program(new VertexProgramD3D9("vs_3_0\ndcl_position v0\nmov r0, v0\n"));
    ASSERT_TRUE(program->IsSupported());
    // Mode 1 is asked for here and again on the next line, yet one message and one created shader
    // are expected. The failure is therefore remembered, and the unfogged shader stands in for
    // that mode.
    EXPECT_EQ(program->GetVariantForFogMode(0), program->GetVariantForFogMode(1));
    EXPECT_NE(nullptr, program->GetVariantForFogMode(1));
    EXPECT_EQ(1u, Calls({"CreateVertexShader"}).size());
    ASSERT_EQ(1u, log.GetMessages().size());
    EXPECT_EQ(0u, log.GetMessages()[0].find("D3D vertex shader fog patch failed for fog mode 1"));

    // The pixel counterpart writes r0 but no colour output, so its fog variant falls back too. It
    // comes after the message count, so anything it logs does not disturb that check.
    std::unique_ptr<PixelProgramD3D9> pixel(new PixelProgramD3D9("ps_3_0\nmov r0, c0\n"));
    ASSERT_TRUE(pixel->IsSupported());
    GpuProgramParameters params;
    EXPECT_EQ(pixel->GetVariantForFogMode(0, params), pixel->GetVariantForFogMode(3, params));
}

TEST_F(PipelineD3D9Test, PixelFogConstantsFollowTheProgramsOwnRegisters)
{
    gGraphicsCaps.shaderCaps = 30;
    std::unique_ptr<PixelProgramD3D9> program(
        new PixelProgramD3D9("ps_3_0\ndef c7, 1, 0, 0, 1\nmul r0, c3, c7\nmov oC0, r0\n"));
    ASSERT_TRUE(program->IsSupported());
    GpuProgramParameters params;
    params.AddVectorParam(3, 4, "_Color");
    ASSERT_NE(nullptr, program->GetVariantForFogMode(1, params));
    // The fog constants start one past the highest register in use. That is c7 from the def, not
    // c3 from the parameter, so 7 + 1 = 8; starting at 4 would run into the def.
    EXPECT_EQ(8, program->GetFogRegister(1));

    // Linear fog with start = end: no division by the empty range.
    GfxFogParams fog;
    fog.mode = kFogLinear;
    fog.start = fog.end = 5;
    fog.density = 1;
    fog.color[1] = 1;
    // ApplyGpuProgram takes no device argument, so the test's device is made the global one for
    // the call and taken out again at the end, before the fixture destroys it.
    SetGfxDevice(m_Device.get());
    m_Device->EnableFog(fog);
    m_Recorder.ClearCalls();
    std::vector<uint8_t> values(static_cast<size_t>(params.GetValuesSize()) + 16, 0);
    program->ApplyGpuProgram(params, values.data());
    const std::vector<std::string> calls = Calls({"SetPixelShaderConstantF"});
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ("SetPixelShaderConstantF(8,0,1,0,0,1)", calls[1]);
    // The density of 1 gives 1 / sqrt(ln 2) = 1.20112 and 1 / ln 2 = 1.4427. The other two values
    // belong to linear fog and are 0 because the range is empty. The fog colour sits one register
    // earlier, in c8.
    EXPECT_EQ("SetPixelShaderConstantF(9,1.20112,1.4427,0,0,1)", calls[2]);
    SetGfxDevice(nullptr);
}
} // namespace

namespace
{
// The sixteen values of the four-register constant write at `reg`, rows in register order;
// empty when there is none.
std::vector<float> MatrixConstant(const std::vector<std::string>& calls, int reg)
{
    // The trailing comma is part of the prefix so that register 1 does not match 16 or 12.
    const std::string prefix = "SetVertexShaderConstantF(" + std::to_string(reg) + ",";
    for (const std::string& call : calls)
    {
        if (call.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::vector<float> values;
        size_t at = prefix.size();
        while (at < call.size())
        {
            size_t end = call.find_first_of(",)", at);
            values.push_back(std::stof(call.substr(at, end - at)));
            // Steps over the separator. After the last number that is the closing parenthesis, so
            // the position reaches the end of the string and the loop stops.
            at = end + 1;
        }
        // Sixteen floats plus the register count make 17 values. A single-register write to the
        // same register gives five and is passed over, and the search goes on.
        if (values.size() == 17 && values.back() == 4)
        {
            values.pop_back();
            return values;
        }
    }
    return {};
}

// Row r of a matrix stored by columns.
std::vector<float> Rows(const Matrix4x4f& m)
{
    std::vector<float> rows;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            rows.push_back(m.Get(r, c));
    return rows;
}

// The size is asserted first, so an empty result from MatrixConstant fails with a message instead
// of being indexed. The tolerance grows with the value, 0.0001 at 0 and 0.0003 at 2, since the
// recorded text is rounded.
void ExpectMatrix(const std::vector<float>& expected, const std::vector<float>& sent, const char* what)
{
    ASSERT_EQ(16u, sent.size()) << what << " was not sent as four registers";
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expected[i], sent[i], 1e-4f * (1.0f + std::fabs(expected[i]))) << what << " row " << i / 4
                                                                                     << " column " << i % 4;
}
} // namespace

TEST_F(PipelineD3D9Test, AVertexProgramGetsTheBuiltInMatricesItBindsBeforeEachDraw)
{
    // An object at (1, 2, 3) scaled by 2, a camera 5 units back, a perspective projection and a
    // texture matrix: every built-in the program binds arrives in its registers, rows first.
    std::unique_ptr<VertexProgramD3D9> program(new VertexProgramD3D9("vs_2_0\ndcl_position v0\nmov oPos, v0\n"));
    ASSERT_TRUE(program->IsSupported());
    GpuProgramParameters params;
    params.SetProgram(program.get());
    // Built-in n starts at register 4n + 8, so number 0 lands in c8 and number 14 in c64. The
    // expectations below rely on this spacing and on the order of the built-ins.
    for (int builtin = 0; builtin < kBuiltinGpuMatrixParamCount; ++builtin)
        params.AddMatrixParam(4 * builtin + 8, GetBuiltinGpuMatrixParamName(builtin), 4, 4);

    Matrix4x4f world, view, projection;
    world.SetTRS(Vector3f(1, 2, 3), Quaternionf::identity(), Vector3f(2, 2, 2));
    view.SetTranslate(Vector3f(0, 0, -5));
    projection.SetPerspective(60.0f, 1.5f, 0.5f, 100.0f);
    m_Device->SetViewMatrix(view); // resets the world matrix
    m_Device->SetWorldMatrix(world);
    m_Device->SetProjectionMatrix(projection);
    const float texture[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0.25f, 0.5f, 0.75f, 1};
    m_Device->SetTextureTransform(0, kTexDimCube, kTexGenDisabled, false, texture);
    m_Device->SetShaders(&params, nullptr, nullptr);
    m_Recorder.ClearCalls();
    Draw();
    std::vector<std::string> calls = Calls({"SetVertexShaderConstantF"});

    // The expected products, worked out element by element.
    const Matrix4x4f& p = m_Device->GetDeviceProjectionMatrix();
    Matrix4x4f worldView, mvp;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float sum = 0;
            // For example, row 2, column 3 is 1 * 3 + (-5) * 1 = -2: the object's depth of 3 seen
            // from a camera 5 units back.
            for (int k = 0; k < 4; ++k)
                sum += view.Get(r, k) * world.Get(k, c);
            worldView.Get(r, c) = sum;
        }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += p.Get(r, k) * worldView.Get(k, c);
            mvp.Get(r, c) = sum;
        }
    Matrix4x4f textureMatrix;
    std::copy(texture, texture + 16, textureMatrix.GetPtr());
    const std::vector<float> object2World = {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1};
    // Undoing the scale halves the translation too: -(1, 2, 3) / 2 gives the last column.
    const std::vector<float> world2Object = {0.5f, 0, 0, -0.5f, 0, 0.5f, 0, -1, 0, 0, 0.5f, -1.5f, 0, 0, 0, 1};
    // World-view is (2, 2, 2) scale and (1, 2, -2) translation: its inverse transposed, as stored.
    const std::vector<float> invTransModelView = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -0.5f, -1, 1, 1};
    ExpectMatrix(Rows(mvp), MatrixConstant(calls, 8), "glstate_matrix_mvp");
    ExpectMatrix(Rows(worldView), MatrixConstant(calls, 12), "glstate_matrix_modelview0");
    ExpectMatrix(object2World, MatrixConstant(calls, 16), "_Object2World");
    ExpectMatrix(Rows(p), MatrixConstant(calls, 20), "glstate_matrix_projection");
    ExpectMatrix(world2Object, MatrixConstant(calls, 24), "_World2Object");
    // Storage runs by columns, so reading it straight through and taking it as rows yields the
    // transpose.
    std::vector<float> columns(worldView.GetPtr(), worldView.GetPtr() + 16);
    ExpectMatrix(columns, MatrixConstant(calls, 28), "glstate_matrix_transpose_modelview0");
    ExpectMatrix(invTransModelView, MatrixConstant(calls, 32), "glstate_matrix_invtrans_modelview0");
    ExpectMatrix(Rows(textureMatrix), MatrixConstant(calls, 36), "glstate_matrix_texture0");
    // Unit 7 was given no texture transform and must still receive a matrix, the identity.
    ExpectMatrix(Rows(Matrix4x4f::identity), MatrixConstant(calls, 64), "glstate_matrix_texture7");

    // Every draw sends them again, with the world of that draw; a uniformly scaled object left
    // unnormalised gets its scale back in _World2Object.
    world.SetTranslate(Vector3f(-1, 0, 0));
    m_Device->SetWorldMatrix(world);
    m_Device->SetNormalizationBackface(2, false);
    m_Device->GetBuiltinParamValues().SetVectorParam(kShaderVecScale, Vector4f(1, 1, 1, 0.5f));
    m_Recorder.ClearCalls();
    Draw();
    calls = Calls({"SetVertexShaderConstantF"});
    ExpectMatrix({1, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, MatrixConstant(calls, 16), "_Object2World again");
    // The plain inverse has 1 on the diagonal and a translation of 1. Dividing its first three
    // rows by the scale of 0.5 doubles both, while the last row stays as it is.
    ExpectMatrix({2, 0, 0, 2, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, MatrixConstant(calls, 24),
                 "_World2Object of a scale of 0.5");

    // Without a program nothing of this goes.
    m_Device->SetShaders(nullptr, nullptr, nullptr);
    m_Recorder.ClearCalls();
    // Generated shaders would send constants of their own, so the direct path is chosen to make an
    // empty list the right answer.
    gGraphicsCaps.d3d.fixedFunctionByVertexShaders = false;
    Draw();
    EXPECT_TRUE(Calls({"SetVertexShaderConstantF"}).empty());
}
