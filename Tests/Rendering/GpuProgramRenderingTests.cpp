// Frames drawn through the OpenGL device's GPU programs on Mesa's software rasteriser, compared
// with pictures the tests compute: the fog variants of ARB and GLSL programs against the
// fixed-function fog formulas (and the fixed-function picture itself), and the world matrix the
// device sends before each draw to the programs that read it.

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"
#include "Tests/GfxDevice/opengl/GpuProgramTestTexts.h"
#include "Tests/Rendering/BoundGpuProgram.h"
#include "Tests/Rendering/RenderTestFrame.h"
#include "Tests/Rendering/RenderTestSuite.h"

using rendertest::BoundProgram;
using rendertest::kBlack;
using rendertest::kFrameHeight;
using rendertest::kFrameWidth;
using rendertest::kRed;

namespace
{
const float kFogColor[4] = {0, 0, 1, 1};

class GpuProgramRenderingTest : public RenderTestSuite<kFrameWidth, kFrameHeight>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        s_Harness->ResetState();
        Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
    }
    void TearDown() override
    {
        if (s_Harness == nullptr)
            return;
        Device().SetShaders(nullptr, nullptr, nullptr);
        GetGLEntryPoints().glDisable(GL_DEPTH_CLAMP);
        ResetShaderPropertyServices();
        s_Harness->ResetState();
    }


    void ExpectFrame(const ExpectedPicture& expected, int tolerance, const std::string& suffix)
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const ImageComparison result = s_Harness->CompareFrame(expected, tolerance, name + "-" + suffix);
        EXPECT_TRUE(result.Matches()) << suffix << ": " << result.Describe();
    }

};


// The fixed-function fog factor (1: the object's own colour) at eye distance d.
float FogFactor(int mode, const GfxFogParams& fog, float d)
{
    float f = 1;
    if (mode == kFogLinear)
        f = (fog.end - d) / (fog.end - fog.start);
    else if (mode == kFogExp)
        f = std::exp(-fog.density * d);
    else if (mode == kFogExp2)
        f = std::exp(-(fog.density * d) * (fog.density * d));
    return std::min(std::max(f, 0.0f), 1.0f);
}

TEST_F(GpuProgramRenderingTest, ProgramFogVariantsMatchTheFixedFunctionFogPicture)
{
    // The vertex-side variants take the clip-space depth as the fog distance, which a
    // perspective projection makes close to the eye distance. Here the projection's depth row is
    // the eye distance itself, and depth clamping keeps the far quads from being clipped.
    ASSERT_TRUE(IsGLExtensionSupported("GL_ARB_depth_clamp"));
    enum Kind
    {
        kFixedFunction,
        kArbFragment,
        kArbVertex,
        kGlsl
    };
    const char* const kindNames[] = {"fixed", "arbfp", "arbvp", "glsl"};
    BoundProgram fragment(kFragmentProgram);
    BoundProgram vertex(kVertexProgram);
    BoundProgram glsl(std::string("!!GLSL\n") + kGlslProgram);
    ASSERT_TRUE(fragment.IsUsable() && vertex.IsUsable() && glsl.IsUsable());

    struct FogCase
    {
        const char* name;
        int mode;
        float start, end, density;
    };
    const FogCase fogs[] = {
        {"linear", kFogLinear, 20, 60, 0},
        {"exp", kFogExp, 0, 0, 0.03f},
        {"exp2", kFogExp2, 0, 0, 0.02f},
    };
    const float distances[4] = {10, 30, 50, 70};
    for (const FogCase& fogCase : fogs)
    {
        GfxFogParams fog;
        fog.mode = fogCase.mode;
        fog.start = fogCase.start;
        fog.end = fogCase.end;
        fog.density = fogCase.density;
        std::copy(kFogColor, kFogColor + 4, fog.color);

        ExpectedPicture expected(kFrameWidth, kFrameHeight, kBlack);
        for (int i = 0; i < 4; ++i)
        {
            const float f = FogFactor(fogCase.mode, fog, distances[i]);
            const float color[4] = {f * kRed[0] + (1 - f) * kFogColor[0], f * kRed[1] + (1 - f) * kFogColor[1],
                                    f * kRed[2] + (1 - f) * kFogColor[2], 1};
            expected.FillRect(i * 16, 0, i * 16 + 16, 64, color);
        }

        for (int kind = kFixedFunction; kind <= kGlsl; ++kind)
        {
            s_Harness->ResetState();
            Matrix4x4f projection = Device().GetProjectionMatrix();
            projection.Get(2, 2) = -1.0f;
            Device().SetProjectionMatrix(projection);
            GetGLEntryPoints().glEnable(GL_DEPTH_CLAMP);
            Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
            Device().EnableFog(fog);
            switch (kind)
            {
            case kArbFragment: Device().SetShaders(nullptr, &fragment.holder, nullptr); break;
            case kArbVertex: Device().SetShaders(&vertex.holder, nullptr, nullptr); break;
            case kGlsl: Device().SetShaders(&glsl.holder, nullptr, nullptr); break;
            default: Device().SetShaders(nullptr, nullptr, nullptr); break;
            }
            for (int i = 0; i < 4; ++i)
                Harness().DrawRect(i * 16.0f, 0, i * 16.0f + 16, 64, kRed, -distances[i]);
            ExpectFrame(expected, 3, std::string(fogCase.name) + "-" + kindNames[kind]);
            Device().SetShaders(nullptr, nullptr, nullptr);
        }
    }
}

// Programs that read the object's world matrix get it before every draw, in their own form:
// four local parameters of an ARB program, a matrix uniform of a GLSL program.
TEST_F(GpuProgramRenderingTest, TheWorldMatrixReachesTheProgramsThatReadIt)
{
    BoundProgram arb("!!ARBvp1.0\n"
                     "PARAM world[4] = { program.local[0..3] };\n"
                     "TEMP w;\n"
                     "DP4 w.x, world[0], vertex.position;\n"
                     "DP4 w.y, world[1], vertex.position;\n"
                     "DP4 w.z, world[2], vertex.position;\n"
                     "DP4 w.w, world[3], vertex.position;\n"
                     "DP4 result.position.x, state.matrix.projection.row[0], w;\n"
                     "DP4 result.position.y, state.matrix.projection.row[1], w;\n"
                     "DP4 result.position.z, state.matrix.projection.row[2], w;\n"
                     "DP4 result.position.w, state.matrix.projection.row[3], w;\n"
                     "MOV result.color, vertex.color;\n"
                     "END\n");
    arb.holder.AddMatrixParam(0, "_Object2World", 4, 4);
    BoundProgram glsl("!!GLSL\n"
                      "#ifdef VERTEX\n"
                      "uniform mat4 _Object2World;\n"
                      "void main() {\n"
                      "  gl_Position = gl_ProjectionMatrix * (_Object2World * gl_Vertex);\n"
                      "  gl_FrontColor = gl_Color;\n"
                      "}\n"
                      "#endif\n"
                      "#ifdef FRAGMENT\n"
                      "void main() { gl_FragColor = gl_Color; }\n"
                      "#endif\n");
    ASSERT_TRUE(arb.IsUsable() && glsl.IsUsable());

    const struct
    {
        const char* name;
        BoundProgram* program;
    } cases[] = {{"arb", &arb}, {"glsl", &glsl}};
    for (const auto& c : cases)
    {
        Device().Clear(kGfxClearAll, kBlack, 1.0f, 0);
        Device().SetShaders(&c.program->holder, nullptr, nullptr);
        // Two quads drawn at the origin, each under its own world matrix.
        Matrix4x4f world;
        world.SetTranslate(Vector3f(8, 8, 0));
        Device().SetWorldMatrix(world);
        Harness().DrawRect(0, 0, 16, 16, kRed);
        world.SetTranslate(Vector3f(40, 24, 0));
        Device().SetWorldMatrix(world);
        const float green[4] = {0, 1, 0, 1};
        Harness().DrawRect(0, 0, 16, 32, green);

        ExpectedPicture expected(kFrameWidth, kFrameHeight, kBlack);
        expected.FillRect(8, 8, 24, 24, kRed);
        expected.FillRect(40, 24, 56, 56, green);
        ExpectFrame(expected, 1, c.name);
        Device().SetShaders(nullptr, nullptr, nullptr);
        Device().SetWorldMatrix(Matrix4x4f::identity);
    }
}
// The shader layer's part: "_Color" is property 1 and reads as this colour from any sheet.
const float kSheetColor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
int InternColorName(const char* name)
{
    return std::string(name) == "_Color" ? 1 : 2;
}
void GetSheetVector(const PropertySheet*, int propertyID, float out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = propertyID == 1 ? kSheetColor[i] : 0.0f;
}

// A vector parameter reaches an ARB program as a local parameter, and a GLSL program as the
// uniform it found in itself, both from the property sheet.
TEST_F(GpuProgramRenderingTest, PropertyValuesReachTheProgramsParameters)
{
    GetShaderPropertyServices().internPropertyName = InternColorName;
    GetShaderPropertyServices().getVector = GetSheetVector;
    BoundProgram arb("!!ARBfp1.0\nMOV result.color, program.local[3];\nEND\n");
    arb.holder.AddVectorParam(3, 4, "_Color");
    BoundProgram glsl("!!GLSL\n"
                      "#ifdef VERTEX\n"
                      "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n"
                      "#endif\n"
                      "#ifdef FRAGMENT\n"
                      "uniform vec4 _Color;\n"
                      "void main() { gl_FragColor = _Color; }\n"
                      "#endif\n");
    ASSERT_TRUE(arb.IsUsable() && glsl.IsUsable());

    Device().SetShaders(nullptr, &arb.holder, nullptr);
    Harness().DrawRect(0, 0, 32, 64, kRed);
    Device().SetShaders(&glsl.holder, nullptr, nullptr);
    Harness().DrawRect(32, 0, 64, 64, kRed);
    ExpectFrame(ExpectedPicture(kFrameWidth, kFrameHeight, kSheetColor), 1, "both");
}
} // namespace
