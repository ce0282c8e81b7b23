// Materials end to end on the OpenGL device under Mesa: a shader, a material with its saved values
// and a texture are written by the project's serialized-file writer, loaded back through the
// persistent manager (the shader parses its text when it wakes), and a quad over the whole frame
// is drawn through Material::SetPass. Each expected picture is computed from the pass's own rule.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Rendering/RenderTestSuite.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace
{
// The side is even, so the four quadrants of the texture test meet on a pixel edge at kSize / 2 =
// 8.
const int kSize = 16;
// The colour of the frame before each draw. No whole-frame case expects plain blue, so a draw that
// never reached the frame shows up as a mismatch.
const float kBlue[4] = {0, 0, 1, 1};
// The three IDs must differ because the objects share one file. The material is later looked up in
// that file by kMaterialLocalID.
const int32_t kShaderLocalID = 1;
const int32_t kMaterialLocalID = 2;
const int32_t kTextureLocalID = 3;

// Row 0 at the bottom: four texels of different colours, alpha opaque.
const uint8_t kTexels[16] = {200, 40, 100, 255, 20, 180, 60, 255, 90, 90, 250, 255, 130, 10, 30, 255};

// Wraps a pass body in a complete one-pass shader. Both properties default to white, so a colour
// or texture other than white in the frame must come from the material's saved values.
std::string ColorShader(const std::string& name, const std::string& passBody)
{
    return "Shader \"" + name + "\" {\n"
           "Properties { _Color (\"Main\", Color) = (1, 1, 1, 1) _MainTex (\"Base\", 2D) = \"white\" {} }\n"
           "SubShader { Pass {\n" + passBody + "\n} }\n}\n";
}

// Builds one GLSL sub-program under a keyword. The colour is pasted as text between the brackets
// of vec4, so it must be four comma-separated GLSL numbers: "0.0, 1.0, 0.0, 1.0" gives opaque
// green. One source text serves both stages, each picking its part by VERTEX or FRAGMENT.
std::string GlslVariant(const char* keyword, const char* color)
{
    return std::string("      SubProgram \"opengl \" { Keywords { \"") + keyword + "\" } \"!!GLSL\n"
           "#ifdef VERTEX\nvoid main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n#endif\n"
           "#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(" + color + "); }\n#endif\n\" }\n";
}

// Rebuilds the class registry, shader layer, built-in textures and persistent manager around each
// test, while the device stays shared by the suite. What a test leaves in process-wide state
// therefore has to be undone in TearDown.
class MaterialRenderingTest : public RenderTestSuite<kSize, kSize>
{
protected:
    void SetUp() override
    {
        // A failed assertion here ends SetUp and googletest skips the test body, but TearDown
        // still runs.
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        // The registry belongs to the process, so it is emptied before this suite fills it. The
        // class implementations are provided first, then the engine classes are registered, and
        // the registry is built last.
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideGraphicsClasses());
        ASSERT_TRUE(ProvideShaderClasses());
        ASSERT_TRUE(ProvideMaterialClasses());
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        InstallShaderLayerServices();
        InitShaderGlobals();
        // The default environments show the built-in textures, as after graphics start-up.
        CreateBuiltinTextures();
        // Keywords are global and decide which variant a pass uses, so each test starts with none
        // enabled.
        SetGlobalShaderKeywords(0);
        m_Folder = testfolder::MakeTemporaryFolder("quarn-material-rendering");
        ASSERT_FALSE(m_Folder.empty());
        m_Manager.reset(new PathTablePersistentManager(2));
        // The device outlives each test, so the state left by the previous test's passes is
        // replaced before the first clear.
        s_Harness->ResetState();
        Device().Clear(kGfxClearAll, kBlue, 1.0f, 0);
    }

    void TearDown() override
    {
        // Without a harness SetUp stopped at its first check, so there is nothing to undo.
        if (s_Harness == nullptr)
            return;
        // Materials first: they leave their shaders' lists.
        for (int32_t classID : {ClassID::Material, ClassID::Shader, ClassID::Texture})
        {
            // The objects are gathered into a list first, so deleting them does not disturb the
            // collection they are found through.
            std::vector<Object*> objects;
            Object::CollectObjectsOfClass(classID, &objects);
            for (Object* object : objects)
                DeleteObject(object);
        }
        // The manager goes after the objects loaded through it, and before the folder that holds
        // its files.
        m_Manager.reset();
        ForgetBuiltinTextures();
        CleanupDefaultShader();
        RemoveShaderLayerServices();
        SetGlobalShaderKeywords(0);
        // SetUp pointed the default slots at the built-in textures. Zeroing the slot of each
        // dimension keeps the next test from seeing IDs of textures that belonged to this one.
        for (int dimension = 0; dimension < kTexDimCount; ++dimension)
            SetDefaultTextureID(dimension, 0);
        ResetClassRegistryForTests();
        testfolder::RemoveFolder(m_Folder);
    }

    // Writes the shader text, a material on it saving _Color (and _MainTex when textured) and the
    // texture into one file, destroys what was written, and loads the material back from the file.
    Material* WriteAndLoad(const std::string& shaderText, const ColorRGBAf& color, bool textured = false)
    {
        Shader* shader = static_cast<Shader*>(CreateObjectOfClass(ClassID::Shader));
        shader->SetScriptText(shaderText); // stored as text: parsed when loaded
        Material* material = static_cast<Material*>(CreateObjectOfClass(ClassID::Material));
        material->SetName("Drawn");
        // The material refers to the shader by pointer. Both are added to the same writer below,
        // so the reference can be found again within the one file.
        material->SetShaderPPtr(PPtr<Shader>(shader));
        material->GetSavedProperties().GetColors()[FastPropertyName("_Color")] = color;
        Texture2D* texture = nullptr;
        SerializedFileWriter writer;
        if (textured)
        {
            texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
            // EXPECT is used in this function because googletest's ASSERT macros return without a
            // value and would not compile in a function that returns a pointer.
            EXPECT_TRUE(texture->InitTexture(2, 2, kTexFormatRGBA32));
            // A 2 x 2 RGBA32 image takes 2 * 2 * 4 = 16 bytes, exactly the size of kTexels.
            std::copy(kTexels, kTexels + sizeof(kTexels), texture->GetRawImageData(0));
            // Nearest filtering keeps each quadrant of the frame one flat colour. Blending between
            // texels would make the expected picture wrong along the middle lines.
            texture->GetSettings().m_FilterMode = kTexFilterNearest;
            QuarnTexEnv env;
            env.m_Texture = PPtr<Texture>(texture);
            material->GetSavedProperties().GetTexEnvs()[FastPropertyName("_MainTex")] = env;
            writer.AddObject(*texture, kTextureLocalID);
        }
        writer.AddObject(*shader, kShaderLocalID);
        writer.AddObject(*material, kMaterialLocalID);
        // The counter gives each call its own file, assets0, then assets1 and so on, so a test
        // that loads several materials never writes over a file the manager has already read.
        const std::string path = m_Folder + "/assets" + std::to_string(m_Files++);
        EXPECT_TRUE(writer.WriteToFile(path));
        // The originals are destroyed before the load, so the material returned must have been
        // rebuilt from the file. As in TearDown, the material goes before its shader.
        DeleteObject(material);
        DeleteObject(shader);
        DeleteObject(texture);
        // Looking up the instance ID names the object by path and local ID, and resolving the
        // pointer then yields the loaded material. Callers check the result for null before
        // drawing.
        return PPtr<Material>(m_Manager->GetInstanceIDForLocalID(path, kMaterialLocalID)).ResolveChecked();
    }

    // A quad over the whole frame in the pass's state, its front face towards the camera (the
    // device's front faces wind clockwise); no vertex colour of its own, so the pass's colour is
    // the primary colour.
    void DrawThrough(Material& material)
    {
        // A failed assertion leaves only this helper, not the test that called it. The caller
        // still goes on to compare the frame.
        ASSERT_NE(nullptr, material.SetPass(0));
        GfxDeviceGL& device = Device();
        device.ImmediateBegin(kPrimitiveQuads);
        device.ImmediateNormal(0, 0, 1);
        // Each corner holds x, y, u, v. The order (0, 0), (0, 16), (16, 16), (16, 0) runs
        // clockwise on screen, which matters because the pass, not the harness, sets the culling
        // here.
        const float corners[4][4] = {{0, 0, 0, 0}, {0, kSize, 0, 1}, {kSize, kSize, 1, 1}, {kSize, 0, 1, 0}};
        for (const float* corner : corners)
        {
            // In immediate mode a vertex takes the attributes current when it is issued, so the
            // texture coordinate has to come before its vertex.
            device.ImmediateTexCoordAll(corner[2], corner[3], 0);
            device.ImmediateVertex(corner[0], corner[1], 0);
        }
        device.ImmediateEnd();
    }

    // Compares the frame with a picture of one flat colour. The tolerance counts byte steps per
    // channel, and the case name also names the place where the pictures of a mismatch are saved.
    void ExpectWholeFrame(const float color[4], int tolerance, const std::string& caseName)
    {
        ExpectedPicture expected(kSize, kSize, color);
        const ImageComparison comparison = Harness().CompareFrame(expected, tolerance, caseName);
        EXPECT_TRUE(comparison.Matches()) << caseName << ": " << comparison.Describe();
    }

    std::string m_Folder;
    std::unique_ptr<PathTablePersistentManager> m_Manager;
    // googletest builds a new fixture object for each test, so the numbering starts at 0 again, in
    // a fresh folder.
    int m_Files = 0;
};

// Sends each shader text through file, loader and draw, and expects one flat colour. The
// syntax-error case leaves a bracket open and expects magenta instead of its saved green, so text
// that does not parse must still give a material that draws.
TEST_F(MaterialRenderingTest, LoadedMaterialsDrawTheirShadersWithTheirSavedValues)
{
    const struct
    {
        const char* caseName;
        // In the program texts the number after Vector or Matrix is a parameter index: Vector 4
        // [_Color] fills program.local[4], which the vertex program reads as c[4] and passes on as
        // the colour.
        std::string text;
        // Stored as _Color. No case saves white, the property's default, so a white frame would
        // mean the saved value was lost.
        ColorRGBAf saved;
        float expected[4];
        // Zero where each channel is exactly 0 or 1. The blend case allows 1 because its results
        // fall between bytes: alpha is 0.25 * 0.25 + 0.75 * 1 = 0.8125, or 207.19 of 255.
        int tolerance;
    } cases[] = {
        {"saved-color", ColorShader("E2E/Color", "Color [_Color]"), ColorRGBAf(0, 1, 0, 1), {0, 1, 0, 1}, 0},
        {"syntax-error", "Shader \"E2E/Broken\" { SubShader { Pass { Color [_Color } } }", ColorRGBAf(0, 1, 0, 1),
         {1, 0, 1, 1}, 0},
        // 0.25 of red over 0.75 of the blue frame: (63.75, 0, 191.25); alpha blends alike.
        {"alpha-blend", ColorShader("E2E/Blend", "Blend SrcAlpha OneMinusSrcAlpha Color [_Color]"),
         ColorRGBAf(1, 0, 0, 0.25f), {0.25f, 0, 0.75f, 0.8125f}, 1},
        {"arb-program-pair",
         ColorShader("E2E/ARB", "Program \"vp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex "
                                "Vector 4 [_Color] \"!!ARBvp1.0\n"
                                "PARAM c[5] = { program.local[0..4] };\n"
                                "DP4 result.position.x, state.matrix.mvp.row[0], vertex.position;\n"
                                "DP4 result.position.y, state.matrix.mvp.row[1], vertex.position;\n"
                                "DP4 result.position.z, state.matrix.mvp.row[2], vertex.position;\n"
                                "DP4 result.position.w, state.matrix.mvp.row[3], vertex.position;\n"
                                "MOV result.color, c[4];\nEND\n\" } }\n"
                                "Program \"fp\" { SubProgram \"opengl \" { \"!!ARBfp1.0\n"
                                "MOV result.color, fragment.color;\nEND\n\" } }"),
         ColorRGBAf(1, 1, 0, 1), {1, 1, 0, 1}, 0},
        // The same pair with the model-view-projection matrix as the program's own parameter: the
        // device must fill program.local[0..3] with it before the draw, or the quad collapses.
        {"arb-program-reads-mvp-parameter",
         ColorShader("E2E/ARBMatrix", "Program \"vp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex "
                                      "Matrix 0 [glstate_matrix_mvp] Vector 4 [_Color] \"!!ARBvp1.0\n"
                                      "PARAM c[5] = { program.local[0..4] };\n"
                                      "DP4 result.position.x, c[0], vertex.position;\n"
                                      "DP4 result.position.y, c[1], vertex.position;\n"
                                      "DP4 result.position.z, c[2], vertex.position;\n"
                                      "DP4 result.position.w, c[3], vertex.position;\n"
                                      "MOV result.color, c[4];\nEND\n\" } }\n"
                                      "Program \"fp\" { SubProgram \"opengl \" { \"!!ARBfp1.0\n"
                                      "MOV result.color, fragment.color;\nEND\n\" } }"),
         ColorRGBAf(0, 1, 1, 1), {0, 1, 1, 1}, 0},
    };
    for (const auto& c : cases)
    {
        // Each case needs a clean blue frame. The blend case reads the colour beneath it, and an
        // earlier picture would change its result.
        Device().Clear(kGfxClearAll, kBlue, 1.0f, 0);
        Material* material = WriteAndLoad(c.text, c.saved);
        ASSERT_NE(nullptr, material) << c.caseName;
        DrawThrough(*material);
        ExpectWholeFrame(c.expected, c.tolerance, std::string("MaterialRendering/") + c.caseName);
    }
}

// Checks a fixed-function stage that multiplies texture by primary colour, doubles the product and
// limits it to 1. The expected picture applies the same rule to each texel on the CPU.
TEST_F(MaterialRenderingTest, DoubledTextureTimesPrimaryColourIsClamped)
{
    // With the doubling, 0.5 keeps red as it is, 1.0 doubles green and 0.25 halves blue. The first
    // texel (200, 40, 100) becomes (200, 80, 50), while the second texel's green, 180, would reach
    // 360 and is held at 255.
    const ColorRGBAf color(0.5f, 1.0f, 0.25f, 1.0f);
    Material* material = WriteAndLoad(
        ColorShader("E2E/Combine", "Color [_Color] SetTexture [_MainTex] { Combine texture * primary Double }"), color,
        true);
    ASSERT_NE(nullptr, material);
    DrawThrough(*material);

    // Point sampling: each texel covers one quadrant of the frame.
    ExpectedPicture expected(kSize, kSize, kBlue);
    const float primary[3] = {color.r, color.g, color.b};
    for (int row = 0; row < 2; ++row)
    {
        for (int column = 0; column < 2; ++column)
        {
            // Texels are four bytes each and two to a row, so row 1, column 0 starts at byte 8.
            const uint8_t* texel = &kTexels[(row * 2 + column) * 4];
            // Alpha stays 1: texel and primary alpha are both 1, and their doubled product is
            // clamped back to 1.
            float value[4] = {0, 0, 0, 1};
            for (int channel = 0; channel < 3; ++channel)
                value[channel] = std::min(1.0f, 2.0f * (texel[channel] / 255.0f) * primary[channel]);
            // Multiplying before dividing gives whole pixel edges: column 1 covers x from 8 up to,
            // but not including, 16.
            expected.FillRect(column * kSize / 2, row * kSize / 2, (column + 1) * kSize / 2, (row + 1) * kSize / 2,
                              value);
        }
    }
    const ImageComparison comparison = Harness().CompareFrame(expected, 1, "MaterialRendering/combine-double");
    EXPECT_TRUE(comparison.Matches()) << comparison.Describe();
}

// A material made from shader text with nothing assigned samples the texture its property
// declares as default, both in a fixed-function stage and in a GLSL program. The suite's device is
// made before the shader layer is installed, so the built-in textures must still find its slots.
TEST_F(MaterialRenderingTest, AnUnassignedTextureShowsTheDeclaredDefault)
{
    // The varying is declared outside both #ifdef blocks because the two stages must agree on it.
    // The sampler carries the property's name, _Tex, which is the only link between them in this
    // text.
    const char* const kGlslSampler = "Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
                                     "varying vec2 uv;\n"
                                     "#ifdef VERTEX\n"
                                     "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; "
                                     "uv = gl_MultiTexCoord0.xy; }\n"
                                     "#endif\n"
                                     "#ifdef FRAGMENT\n"
                                     "uniform sampler2D _Tex;\n"
                                     "void main() { gl_FragColor = texture2D(_Tex, uv); }\n"
                                     "#endif\n"
                                     "\" } }";
    // Alpha is compared too, and it is 0 for black and red. The passes set no blending, so the
    // texture's alpha is expected in the frame as it stands.
    const struct
    {
        const char* defaultName;
        float expected[4];
    } defaults[] = {
        {"white", {1, 1, 1, 1}},
        {"black", {0, 0, 0, 0}},
        {"red", {1, 0, 0, 0}},
        {"bump", {127 / 255.0f, 127 / 255.0f, 1, 127 / 255.0f}},
    };
    const struct
    {
        const char* caseName;
        std::string pass;
    } passes[] = {
        {"combiner", "SetTexture [_Tex] { Combine texture }"},
        {"glsl", kGlslSampler},
    };
    for (const auto& d : defaults)
    {
        for (const auto& p : passes)
        {
            const std::string caseName = std::string("MaterialRendering/default-") + d.defaultName + "-" + p.caseName;
            const std::string text = std::string("Shader \"E2E/Default\" {\n"
                                                 "Properties { _Tex (\"Base\", 2D) = \"") +
                                     d.defaultName + "\" {} }\nSubShader { Pass {\n" + p.pass + "\n} }\n}\n";
            Device().Clear(kGfxClearAll, kBlue, 1.0f, 0);
            // This material is built straight from the text, without a file or saved values, so
            // only the declared default can supply _Tex. TearDown deletes it with the others.
            Material* material = Material::CreateMaterialFromText(text, 0);
            ASSERT_NE(nullptr, material) << caseName;
            DrawThrough(*material);
            ExpectWholeFrame(d.expected, 1, caseName);
        }
    }
}

// Loads one material and draws it twice with different keywords. The variant therefore has to be
// chosen when the pass is set, not fixed at load time.
TEST_F(MaterialRenderingTest, EnabledKeywordPicksItsGlslVariant)
{
    const std::string text = ColorShader("E2E/Variants", "Program \"vp\" {\n" +
                                                              GlslVariant("SHADOWS_OFF", "0.0, 1.0, 0.0, 1.0") +
                                                              GlslVariant("SHADOWS_SCREEN", "1.0, 1.0, 0.0, 1.0") + "}");
    Material* material = WriteAndLoad(text, ColorRGBAf(1, 1, 1, 1));
    ASSERT_NE(nullptr, material);
    const struct
    {
        const char* enabled;
        const char* disabled;
        float expected[4];
    } cases[] = {
        {"SHADOWS_OFF", "SHADOWS_SCREEN", {0, 1, 0, 1}},
        {"SHADOWS_SCREEN", "SHADOWS_OFF", {1, 1, 0, 1}},
    };
    for (const auto& c : cases)
    {
        // Both calls are needed: the second round starts with the first round's keyword still
        // enabled, and exactly one of the two may be on for the choice to be clear.
        EnableShaderKeyword(c.enabled);
        DisableShaderKeyword(c.disabled);
        Device().Clear(kGfxClearAll, kBlue, 1.0f, 0);
        DrawThrough(*material);
        ExpectWholeFrame(c.expected, 0, std::string("MaterialRendering/variant-") + c.enabled);
    }
}
} // namespace
