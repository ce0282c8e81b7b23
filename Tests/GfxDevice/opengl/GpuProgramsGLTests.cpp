// The OpenGL GPU programs over Mesa, headless: what building ARB and GLSL programs accepts and
// reports, the parameters and vertex bindings a GLSL program reads from itself, the fog variants
// and their fall-back, the GLSL fog values, and what binding sends to OpenGL.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PlatformDependent/GLContext/GLContext.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/GpuProgramsGL.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"
#include "Tests/GfxDevice/opengl/GLCallLog.h"
#include "Tests/GfxDevice/opengl/GpuProgramTestTexts.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tests/TestSupport/LogCapture.h"

using gfxdevicetest::CaptureConsole;

namespace
{

// Property names as the shader layer would intern them: the index in this list.
std::vector<std::string> s_InternedNames;
// Returns the same ID for the same name, and gives a new name the next free index. SetUp installs
// it as the interning service, so the IDs in a program's parameters can be turned back into names
// with NameOf.
int InternName(const char* name)
{
    const std::vector<std::string>::iterator it = std::find(s_InternedNames.begin(), s_InternedNames.end(), name);
    if (it != s_InternedNames.end())
        return static_cast<int>(it - s_InternedNames.begin());
    s_InternedNames.push_back(name);
    return static_cast<int>(s_InternedNames.size()) - 1;
}
// The reverse of InternName. An ID that was never handed out gives "?", which shows up as a wrong
// name in a comparison instead of reading past the list.
std::string NameOf(int propertyID)
{
    return propertyID >= 0 && propertyID < static_cast<int>(s_InternedNames.size()) ? s_InternedNames[propertyID]
                                                                                   : "?";
}

// Tests run against the shared harness and change global state: the graphics caps, the property
// services and the shaders set on the device. SetUp and TearDown bracket each test so that none of
// this reaches the next one.
class GpuProgramsGLTest : public RenderTestSuite<16, 16>
{
protected:
    void SetUp() override
    {
        // A failure here skips the test body, but gtest still calls TearDown, which is why that
        // checks the harness for null again.
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        m_SavedCaps = gGraphicsCaps;
        s_Harness->ResetState();
        // IDs start at 0 again for each test, independent of the names earlier tests interned.
        s_InternedNames.clear();
        // Has to be in place before a test builds a GLSL program, because the names of its
        // uniforms are interned through it.
        GetShaderPropertyServices().internPropertyName = InternName;
    }
    void TearDown() override
    {
        // The programs and holders a test made as locals are already destroyed at this point, so
        // the device is set back to no shaders before the next test.
        if (s_Harness != nullptr)
            Device().SetShaders(nullptr, nullptr, nullptr);
        gGraphicsCaps = m_SavedCaps;
        ResetShaderPropertyServices();
        if (s_Harness != nullptr)
            s_Harness->ResetState();
    }

    static GLEntryPoints& GL() { return GetGLEntryPoints(); }
    template <typename Function>
    static Function Lookup(const char* name)
    {
        // The address comes without a type. Nothing checks that Function matches the real
        // signature, so the caller must name it exactly.
        return reinterpret_cast<Function>(GetGraphicsContextProcAddress(name));
    }

    // Programs made outside the program cache, so that each test builds its own.
    std::unique_ptr<ArbGpuProgramGL> MakeArb(const std::string& text, GpuProgramType type)
    {
        // The program works with the device's own binding record, the one SetShaders goes through,
        // so both agree on what is bound.
        return std::unique_ptr<ArbGpuProgramGL>(new ArbGpuProgramGL(text, type, Device().GetProgramBinding()));
    }
    // Problems found while building are added to the caller's list, which is not cleared first: a
    // list used for several programs collects the errors of all of them.
    std::unique_ptr<GlslGpuProgramGL> MakeGlsl(const std::string& text, ShaderErrors& errors)
    {
        return std::unique_ptr<GlslGpuProgramGL>(new GlslGpuProgramGL(text, errors));
    }

    // Sets the device's fog with a fixed colour whose components all differ, so that a test
    // reading one of them back can tell it from the others.
    void EnableFog(int mode, float start, float end, float density)
    {
        GfxFogParams fog;
        fog.mode = mode;
        fog.start = start;
        fog.end = end;
        fog.density = density;
        const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        std::copy(color, color + 4, fog.color);
        Device().EnableFog(fog);
    }

    // The caps as they were before the test. Tests may overwrite gGraphicsCaps freely, and some
    // rows put this copy back themselves.
    GraphicsCaps m_SavedCaps;
};


TEST_F(GpuProgramsGLTest, ArbProgramsNeedTheirKindAndTheShaderLevelOfTheirPrefix)
{
    // One build under given caps; shaderLevel and vertexPrograms replace the real values while the
    // row runs.
    struct Case
    {
        const char* name;
        std::string text;
        GpuProgramType type;
        int shaderLevel;
        bool vertexPrograms;
        bool supported;
    };
    // The prefix asks for shader level 30. The two rows using this text differ only in the level,
    // 30 or 20, so the level alone decides. Searching for "!!" finds position 4 here and 0 in the
    // unprefixed texts, which yields the expected source in both cases.
    const std::string shaderModel3 = std::string("3.0-") + kVertexProgram;
    const Case cases[] = {
        {"vertex program", kVertexProgram, kGpuProgramARBVertex, 20, true, true},
        {"fragment program", kFragmentProgram, kGpuProgramARBFragment, 20, true, true},
        {"3.0- at shader level 30", shaderModel3, kGpuProgramARBVertex, 30, true, true},
        {"3.0- at shader level 20", shaderModel3, kGpuProgramARBVertex, 20, true, false},
        {"no vertex programs", kVertexProgram, kGpuProgramARBVertex, 30, false, false},
    };
    for (const Case& c : cases)
    {
        // The changed caps stay in force through the build and all questions about the program,
        // and are restored at the end of the row.
        gGraphicsCaps.shaderCaps = c.shaderLevel;
        gGraphicsCaps.hasVertexPrograms = c.vertexPrograms;
        std::unique_ptr<ArbGpuProgramGL> program = MakeArb(c.text, c.type);
        EXPECT_EQ(c.supported, program->IsSupported()) << c.name;
        // An unsupported program has no OpenGL object, so even the variant without fog is 0.
        EXPECT_EQ(c.supported, program->GetArbProgramForFog(kFogDisabled) != 0) << c.name;
        // What was uploaded is the text without "3.0-".
        EXPECT_EQ(c.supported ? c.text.substr(c.text.find("!!")) : std::string(), program->GetSourceText()) << c.name;
        gGraphicsCaps = m_SavedCaps;
    }
}

TEST_F(GpuProgramsGLTest, ARejectedArbProgramIsReportedOnTheConsoleAndLeavesNoError)
{
    // The name "nothing" is declared nowhere, so OpenGL rejects the text when it is uploaded.
    const std::string text = "!!ARBfp1.0\nMOV result.color, nothing;\nEND\n";
    std::unique_ptr<ArbGpuProgramGL> program;
    // Only the build runs inside the capture. The program is declared outside so that it can still
    // be questioned afterwards.
    const std::string console = CaptureConsole([&] { program = MakeArb(text, kGpuProgramARBFragment); });
    EXPECT_FALSE(program->IsSupported());
    EXPECT_NE(std::string::npos, console.find("ARB shader compile error: ")) << console;
    EXPECT_NE(std::string::npos, console.find(" for " + text)) << console;
    // A rejected program string raises an OpenGL error, which stays pending until it is read.
    // Building has to consume it, or a later, unrelated check would report it.
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), GL().glGetError());
}

TEST_F(GpuProgramsGLTest, GlslCompileErrorsReachTheShaderErrorListWithTheirLine)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* prefix;
        int line;
    };
    const Case cases[] = {
        {"vertex", "#ifdef VERTEX\nvoid main() {\n  gl_Position = undefinedThing;\n}\n#endif\n"
                   "#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n",
         "GLSL Error in Vertex Shader: ", 3},
        {"fragment", "#ifdef VERTEX\nvoid main() { gl_Position = gl_Vertex; }\n#endif\n"
                     "#ifdef FRAGMENT\nvoid main() {\n\n  gl_FragColor = vec3(1.0);\n}\n#endif\n",
         "GLSL Error in Fragment Shader: ", 7},
    };
    for (const Case& c : cases)
    {
        ShaderErrors errors;
        std::unique_ptr<GlslGpuProgramGL> program = MakeGlsl(c.text, errors);
        EXPECT_FALSE(program->IsSupported()) << c.name;
        // Stops the test if the count is wrong, because the next line dereferences the first
        // entry.
        ASSERT_EQ(1u, errors.GetErrors().size()) << c.name;
        const ShaderErrors::ShaderError& error = *errors.GetErrors().begin();
        // Position 0 means that the message begins with the prefix, not merely that it contains
        // it.
        EXPECT_EQ(0u, error.message.find(c.prefix)) << error.message;
        EXPECT_EQ(c.line, error.line) << c.name << ": " << error.message;
    }

    // An empty text is unsupported yet adds no error. The same list then serves a good program and
    // must still be empty after both.
    ShaderErrors errors;
    EXPECT_FALSE(MakeGlsl("", errors)->IsSupported());
    EXPECT_TRUE(MakeGlsl(kGlslProgram, errors)->IsSupported());
    EXPECT_TRUE(errors.GetErrors().empty());
}

TEST_F(GpuProgramsGLTest, GlslUniformsBecomeTheProgramsOwnParameters)
{
    // The arrays are indexed with a value known only at run time, so their elements all count as
    // used. The other uniforms and the samplers also take part in the outputs, which keeps the
    // linker from dropping them from the active list.
    const std::string text = "#ifdef VERTEX\n"
                             "uniform vec4 c[120];\n"
                             "uniform vec4 lights[4];\n"
                             "uniform float f;\n"
                             "uniform vec3 v3;\n"
                             "uniform mat4 m;\n"
                             "uniform mat4 _Object2World;\n"
                             "void main() {\n"
                             "  int i = int(gl_Vertex.w);\n"
                             "  gl_Position = m * _Object2World * gl_Vertex + c[i] + lights[i] * f + vec4(v3, 0.0);\n"
                             "}\n"
                             "#endif\n"
                             "#ifdef FRAGMENT\n"
                             "uniform sampler2D _MainTex;\n"
                             "uniform samplerCube _Cube;\n"
                             "void main() {\n"
                             "  gl_FragColor = texture2D(_MainTex, vec2(0.5)) + textureCube(_Cube, vec3(1.0));\n"
                             "}\n"
                             "#endif\n";
    // Must exist before the program is built, since the message about the array size is logged
    // during the build.
    LogCapture log;
    ShaderErrors errors;
    std::unique_ptr<GlslGpuProgramGL> program = MakeGlsl(text, errors);
    ASSERT_TRUE(program->IsSupported());
    // The message comes once for the array c, not once per element beyond the limit, and the four
    // lights do not cause it.
    EXPECT_EQ(1, log.CountOf("GLSL: array sizes larger than 99 not supported"));

    const GpuProgramParameters& params = *program->GetOwnParameters();
    std::map<std::string, int> vectors; // name → dimension
    std::map<std::string, int> locations;
    for (const GpuProgramParameters::VectorParam& param : params.GetVectorParams())
    {
        vectors[NameOf(param.propertyID)] = param.dimension;
        locations[NameOf(param.propertyID)] = param.location;
    }
    std::map<std::string, int> expected;
    // Of the 120 elements, c0 to c98 become parameters, 99 in all, and the remaining 21 are left
    // out.
    for (int i = 0; i <= 98; ++i)
        expected["c" + std::to_string(i)] = 4;
    for (int i = 0; i < 4; ++i)
        expected["lights" + std::to_string(i)] = 4;
    expected["f"] = 1;
    expected["v3"] = 3;
    // Whole maps are compared, so an unexpected extra entry fails too, such as c99 or a sampler
    // listed as a vector.
    EXPECT_EQ(expected, vectors);
    // Each element is a parameter of its own, at the array's location plus its index.
    EXPECT_EQ(locations["c0"] + 98, locations["c98"]);
    EXPECT_EQ(locations["lights0"] + 3, locations["lights3"]);

    // Two matrices are declared but one is listed: _Object2World must not appear as an ordinary
    // parameter as well.
    ASSERT_EQ(1u, params.GetMatrixParams().size());
    EXPECT_EQ("m", NameOf(params.GetMatrixParams()[0].propertyID));
    // A built-in matrix only fills its entry of the built-in table.
    EXPECT_NE(-1, params.GetBuiltinMatrixParams()[kGpuMatrixObject2World].location);

    std::map<std::string, int> textures;
    for (const GpuProgramParameters::TextureParam& param : params.GetTextureParams())
        textures[NameOf(param.propertyID)] = param.dimension;
    EXPECT_EQ((std::map<std::string, int>{{"_MainTex", kTexDim2D}, {"_Cube", kTexDimCube}}), textures);

    // More textures than the card's units: not supported.
    gGraphicsCaps.maxTexImageUnits = 1;
    // The text samples two textures against a limit of one. The lowered limit is undone by
    // TearDown.
    EXPECT_FALSE(MakeGlsl(text, errors)->IsSupported());
}

TEST_F(GpuProgramsGLTest, GlslAttributesBindTheVertexChannels)
{
    const std::string text = "#ifdef VERTEX\n"
                             "attribute vec4 Tangent;\n"
                             "attribute vec4 Unrelated;\n"
                             "void main() {\n"
                             "  gl_Position = gl_Vertex + Tangent + Unrelated;\n"
                             "  gl_FrontColor = gl_Color + vec4(gl_Normal, 0.0) + gl_MultiTexCoord0 + gl_MultiTexCoord1;\n"
                             "}\n"
                             "#endif\n"
                             "#ifdef FRAGMENT\n"
                             "void main() { gl_FragColor = gl_Color; }\n"
                             "#endif\n";
    // Generic attributes feed targets 13 to 28.
    ASSERT_GE(gGraphicsCaps.gl.maxVertexAttribs, 16);
    ShaderErrors errors;
    std::unique_ptr<GlslGpuProgramGL> program = MakeGlsl(text, errors);
    ASSERT_TRUE(program->IsSupported());
    const ChannelBindings& bindings = *program->GetChannelBindings();
    // The vertex inputs built into GLSL, such as gl_Vertex and gl_Color, are recognised by use;
    // the text declares none of them.
    EXPECT_EQ(kVertexChannelVertex, bindings.GetSourceForTarget(kDrawTargetVertex));
    EXPECT_EQ(kVertexChannelColor, bindings.GetSourceForTarget(kDrawTargetColor));
    EXPECT_EQ(kVertexChannelNormal, bindings.GetSourceForTarget(kDrawTargetNormal));
    EXPECT_EQ(kVertexChannelTexCoord0, bindings.GetSourceForTarget(kDrawTargetTexCoord0));
    EXPECT_EQ(kVertexChannelTexCoord1, bindings.GetSourceForTarget(kDrawTargetTexCoord0 + 1));

    // A generic attribute named after a channel feeds from it at its own location; one named
    // after none is bound to nothing.
    const GLint tangent = GL().glGetAttribLocationARB(program->GetProgramObject(0), "Tangent");
    // A location of -1 would mean that the attribute is not active, and adding it to the first
    // attribute target would point at the wrong target.
    ASSERT_GE(tangent, 0);
    EXPECT_EQ(kVertexChannelTangent, bindings.GetSourceForTarget(kDrawTargetAttribute0 + tangent));
    // Counts the generic targets that have a source, where -1 stands for none. Tangent gives the
    // one expected; a second would mean that Unrelated had been bound.
    int generic = 0;
    for (int target = kDrawTargetAttribute0; target < kDrawTargetCount; ++target)
        generic += bindings.GetSourceForTarget(target) != -1 ? 1 : 0;
    EXPECT_EQ(1, generic);
}

TEST_F(GpuProgramsGLTest, FogVariantsAreBuiltOnceAndFailuresFallBackToTheProgramAsWritten)
{
    std::unique_ptr<ArbGpuProgramGL> fragment = MakeArb(kFragmentProgram, kGpuProgramARBFragment);
    // Mode kFogDisabled gives the program as written, the object the variants are compared with.
    const GLuint written = fragment->GetArbProgramForFog(kFogDisabled);
    const GLuint linear = fragment->GetArbProgramForFog(kFogLinear);
    EXPECT_NE(0u, linear);
    EXPECT_NE(written, linear);
    // Asking again returns the same object, so the variant was kept and not built a second time.
    EXPECT_EQ(linear, fragment->GetArbProgramForFog(kFogLinear));

    // A program that states its own fog is never patched: every mode gives the program as written.
    std::unique_ptr<ArbGpuProgramGL> stated =
        MakeArb("!!ARBfp1.0\nOPTION ARB_fog_exp2;\nMOV result.color, fragment.color;\nEND\n", kGpuProgramARBFragment);
    ASSERT_TRUE(stated->IsSupported());
    // Relies on the fog modes being consecutive from kFogLinear to kFogExp2.
    for (int mode = kFogLinear; mode <= kFogExp2; ++mode)
    {
        // Falling back means returning the unpatched object, not 0, so a draw with fog on still
        // has a program to bind.
        EXPECT_EQ(stated->GetArbProgramForFog(kFogDisabled), stated->GetArbProgramForFog(mode)) << mode;
        EXPECT_TRUE(stated->IsVariantFailed(mode)) << mode;
    }

    // The vertex program gains the fog coordinate in every mode.
    std::unique_ptr<ArbGpuProgramGL> vertex = MakeArb(kVertexProgram, kGpuProgramARBVertex);
    for (int mode = kFogLinear; mode <= kFogExp2; ++mode)
        EXPECT_NE(vertex->GetArbProgramForFog(kFogDisabled), vertex->GetArbProgramForFog(mode)) << mode;

    // A GLSL text without a colour output in its fragment part has no variants.
    ShaderErrors errors;
    std::string noOutput = kGlslProgram;
    // Replaces the 23 characters of the assignment and keeps its semicolon, leaving "discard;".
    // The text compiles, but the fog patcher finds no colour output in it.
    noOutput.replace(noOutput.find("gl_FragColor = gl_Color"), 23, "discard");
    std::unique_ptr<GlslGpuProgramGL> glsl = MakeGlsl(noOutput, errors);
    ASSERT_TRUE(glsl->IsSupported());
    for (int mode = kFogLinear; mode <= kFogExp2; ++mode)
    {
        // For GLSL the fall-back is expressed as variant 0, the program as written, which is also
        // the index GetProgramObject takes.
        EXPECT_EQ(0, glsl->GetVariantForFog(mode)) << mode;
        EXPECT_TRUE(glsl->IsVariantFailed(mode)) << mode;
    }
    std::unique_ptr<GlslGpuProgramGL> fogged = MakeGlsl(kGlslProgram, errors);
    // When patching succeeds the variant number is the fog mode itself.
    EXPECT_EQ(kFogExp, fogged->GetVariantForFog(kFogExp));
    EXPECT_NE(fogged->GetProgramObject(0), fogged->GetProgramObject(kFogExp));
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), GL().glGetError());
}

// The fog values a GLSL variant receives when it is bound.
TEST_F(GpuProgramsGLTest, GlslFogParametersFollowTheDevicesFog)
{
    typedef void (*GetUniformfv)(GLhandleARB, GLint, GLfloat*);
    // This entry point is looked up by name because the test needs it to read uniforms back from
    // the program object.
    const GetUniformfv getUniform = Lookup<GetUniformfv>("glGetUniformfvARB");
    ASSERT_NE(nullptr, getUniform);
    ShaderErrors errors;
    std::unique_ptr<GlslGpuProgramGL> program = MakeGlsl(kGlslProgram, errors);
    // SetShaders takes parameter holders rather than programs, so the program is wrapped in one to
    // be bound.
    GpuProgramParameters holder;
    holder.SetProgram(program.get());

    struct Case
    {
        const char* name;
        int mode;
        float start, end, density;
        float expected[4];
    };
    // The components are x and y for exp2 and exp, then z and w for linear. With start 20 and end
    // 60, z is -1/40 and w is 60/40. If start equals end, both are 0 instead of a division by
    // zero, which makes the linear factor 0 at every depth. The density terms are filled in all
    // modes.
    const Case cases[] = {
        {"linear", kFogLinear, 20, 60, 0.5f, {0.5f * 1.2011224f, 0.5f * 1.442695f, -1.0f / 40, 60.0f / 40}},
        {"linear, start = end", kFogLinear, 10, 10, 0.5f, {0.5f * 1.2011224f, 0.5f * 1.442695f, 0, 0}},
        {"exp", kFogExp, 20, 60, 0.25f, {0.25f * 1.2011224f, 0.25f * 1.442695f, 0, 0}},
        {"exp2", kFogExp2, 20, 60, 0.125f, {0.125f * 1.2011224f, 0.125f * 1.442695f, 0, 0}},
    };
    for (const Case& c : cases)
    {
        // The fog is set before the shaders, because the mode selects the variant and the values
        // are sent when it is bound.
        EnableFog(c.mode, c.start, c.end, c.density);
        Device().SetShaders(&holder, nullptr, nullptr);
        const GLhandleARB object = program->GetProgramObject(c.mode);
        ASSERT_NE(0u, object) << c.name;
        EXPECT_EQ(static_cast<int64_t>(object), Device().GetProgramBinding().GetBoundHandle(1)) << c.name;
        // No row expects -9, so a query that writes nothing, for instance for a location of -1,
        // cannot pass.
        float params[4] = {-9, -9, -9, -9};
        getUniform(object, program->GetFogParamsLocation(c.mode), params);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(c.expected[i], params[i]) << c.name << " component " << i;
        float color[4] = {};
        getUniform(object, program->GetFogColorLocation(c.mode), color);
        // Component 2 is the 0.75 set by EnableFog; the array starts at zero, so an unsent colour
        // fails.
        EXPECT_FLOAT_EQ(0.75f, color[2]) << c.name;
    }
}

TEST_F(GpuProgramsGLTest, BindingTheSameProgramsAgainSendsNothing)
{
    std::unique_ptr<ArbGpuProgramGL> vertex = MakeArb(kVertexProgram, kGpuProgramARBVertex);
    std::unique_ptr<ArbGpuProgramGL> fragment = MakeArb(kFragmentProgram, kGpuProgramARBFragment);
    ShaderErrors errors;
    std::unique_ptr<GlslGpuProgramGL> glsl = MakeGlsl(kGlslProgram, errors);
    GpuProgramParameters vertexHolder, fragmentHolder, glslHolder;
    vertexHolder.SetProgram(vertex.get());
    fragmentHolder.SetProgram(fragment.get());
    glslHolder.SetProgram(glsl.get());

    // Created after the programs, because uploading an ARB program binds it as well and those
    // calls would be counted.
    GLCallLog log;
    Device().SetShaders(&vertexHolder, &fragmentHolder, nullptr);
    // One call for the vertex target and one for the fragment target.
    EXPECT_EQ(2, log.CountOf("glBindProgramARB")) << log.Describe();
    EXPECT_TRUE(Device().IsShaderActive(kShaderVertex));
    EXPECT_TRUE(Device().IsShaderActive(kShaderFragment));
    log.Clear();
    Device().SetShaders(&vertexHolder, &fragmentHolder, nullptr);
    // The counts are summed, so a single redundant call of any of these kinds makes the check
    // fail.
    EXPECT_EQ(0, log.CountOf("glBindProgramARB") + log.CountOf("glEnable") + log.CountOf("glDisable") +
                     log.CountOf("glUseProgramObjectARB"))
        << log.Describe();

    // From ARB to GLSL: the vertex target goes off, the GLSL program is used; again, nothing.
    log.Clear();
    Device().SetShaders(&glslHolder, nullptr, nullptr);
    EXPECT_EQ(1, log.CountOf("glUseProgramObjectARB")) << log.Describe();
    log.Clear();
    Device().SetShaders(&glslHolder, nullptr, nullptr);
    EXPECT_EQ(0, log.CountOf("glUseProgramObjectARB")) << log.Describe();

    // A program going away forgets its binding: the next bind of anything reaches OpenGL.
    Device().ForgetGpuProgram(glsl.get());
    // The slot is inactive as soon as the program is forgotten, before any further SetShaders.
    EXPECT_FALSE(Device().IsShaderActive(kShaderVertex));
    log.Clear();
    Device().SetShaders(nullptr, nullptr, nullptr);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), GL().glGetError());
    // Starts at -1 so that a query that writes nothing is not mistaken for 0, the value for no
    // program in use.
    GLint current = -1;
    GL().glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(0, current);
    EXPECT_FALSE(GL().glIsEnabled(GL_VERTEX_PROGRAM_ARB));
    EXPECT_FALSE(GL().glIsEnabled(GL_FRAGMENT_PROGRAM_ARB));
}

TEST_F(GpuProgramsGLTest, TheCacheMakesOneProgramPerTextOnThisDevice)
{
    ShaderErrors errors;
    // The "!!GLSL" mark tells CreateGpuProgram which kind to make; the program texts themselves
    // start with "#ifdef".
    const std::string text = std::string("!!GLSL") + kGlslProgram;
    GpuProgram* first = CreateGpuProgram(text, errors);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(kGpuProgramGLSL, first->GetType());
    EXPECT_TRUE(first->IsSupported());
    GpuProgram* second = CreateGpuProgram(text, errors);
    EXPECT_EQ(first, second);
    // Both pointers name the same program, but each CreateGpuProgram call is matched by its own
    // Release.
    second->Release();
    first->Release();

    // The kind is recognised behind the "3.0-" prefix. Support is not checked here, as it depends
    // on the shader level of the machine.
    GpuProgram* arb = CreateGpuProgram("3.0-" + std::string(kFragmentProgram), errors);
    ASSERT_NE(nullptr, arb);
    EXPECT_EQ(kGpuProgramARBFragment, arb->GetType());
    arb->Release();
}
} // namespace
