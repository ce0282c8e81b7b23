/*
 * Checks how program texts are matched to devices, how the process-wide cache shares and releases
 * programs, and how a parameter set gathers property values and hands them to its program.
 * ProgramDevice records each text it is asked to build, TestProgram keeps the bytes it is given,
 * and a global counter tells when programs are destroyed. Programs are built by the current
 * device, so fixtures install one before creating any. The parameter tests replace the shader
 * layer with free functions that read a sheet owned by the fixture, and have to remove them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace gpuprogramtest
{
using ConsoleCapture = gfxdevicetest::ConsoleFileCapture;

// ---- Test programs and a device that makes them ----

int s_ProgramsDeleted = 0;

// Keeps what the device handed it to upload.
class TestProgram : public GpuProgram
{
public:
    TestProgram(GpuProgramType type, bool buildFailed)
    {
        m_Type = type;
        // Marks the program as unsupported for good, whatever the caps say.
        if (buildFailed)
            SetNotSupported();
    }
    // Lets a test see at which release the program really went away.
    ~TestProgram() override { ++s_ProgramsDeleted; }

    void ApplyGpuProgram(const GpuProgramParameters& params, const uint8_t* values) override
    {
        // The parameter set is kept by address, only to be compared. The values are copied,
        // because the buffer belongs to the caller and need not outlive the call.
        appliedParams = &params;
        appliedValues.assign(values, values + params.GetValuesSize());
    }

    const GpuProgramParameters* appliedParams = nullptr;
    std::vector<uint8_t> appliedValues;
};

// The smallest OpenGL program, used to see what its base class does on destruction. Applying it
// does nothing, as no test uploads through it.
class TestGLProgram : public GpuProgramGL
{
public:
    TestGLProgram(GpuProgramType type, const std::string& source) : GpuProgramGL(source) { m_Type = type; }
    ~TestGLProgram() override { ++s_ProgramsDeleted; }
    void ApplyGpuProgram(const GpuProgramParameters&, const uint8_t*) override {}
};

// Builds a test program for every text it is asked for, unless told to fail.
class ProgramDevice : public RecordingGfxDevice
{
public:
    explicit ProgramDevice(GfxDeviceRenderer renderer) : RecordingGfxDevice(renderer) {}

    GpuProgram* CreateGpuProgram(const std::string& text, ShaderErrors& errors) override
    {
        // Recorded before either failure is looked at, so a request that yields nothing still
        // counts as one.
        requests.push_back(text);
        if (giveNoProgram)
            return nullptr;
        // A failed build differs from no program at all: it adds an error and still returns a
        // program, which is marked unsupported.
        if (failBuilding)
            errors.AddError("could not build", 3, false);
        return new TestProgram(GetGpuProgramTypeFromText(text), failBuilding);
    }

    std::vector<std::string> requests;
    bool giveNoProgram = false;
    bool failBuilding = false;
};

// The program cache lives as long as the process and never forgets a text, so each test asks
// for texts of its own.
std::string TextOfThisTest(const std::string& prefix, int variant = 0)
{
    // The prefix stays at the front because the program kind is read from the start of the text;
    // the names of suite and test make the rest unique. The test info is null when no test is
    // running, so this may be called only from within one.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return prefix + " # " + test->test_suite_name() + "." + test->name() + " " + std::to_string(variant);
}

std::vector<std::string> MessagesOf(const ShaderErrors& errors)
{
    std::vector<std::string> messages;
    for (const ShaderErrors::ShaderError& error : errors.GetErrors())
        messages.push_back(error.message);
    return messages;
}

// ---- Program texts and their devices ----

TEST(GpuProgramTextTest, PrefixesNameTheProgramKindAndItsRenderer)
{
    // A value that must match none of the renderers tried below, so that the expected answer comes
    // out false for each.
    const int kNoDevice = -1;
    struct Case
    {
        const char* text;
        GpuProgramType type;
        int renderer; // whose device takes it; kNoDevice: none
    };
    // The last five rows are recognised as programs of other platforms: they have no type and no
    // device takes them. Unrecognised text has no type either, but every device takes it, as the
    // next test shows.
    const Case cases[] = {
        {"!!ARBvp1.0\nMOV result.position, vertex.position;", kGpuProgramARBVertex, kGfxRendererOpenGL},
        {"3.0-!!ARBvp1.0\nEND", kGpuProgramARBVertex, kGfxRendererOpenGL},
        {"!!ARBfp1.0\nEND", kGpuProgramARBFragment, kGfxRendererOpenGL},
        {"3.0-!!ARBfp1.0\nEND", kGpuProgramARBFragment, kGfxRendererOpenGL},
        {"!!GLSL\nvoid main() {}", kGpuProgramGLSL, kGfxRendererOpenGL},
        {"vs_1_1\ndcl_position v0", kGpuProgramD3D9Vertex, kGfxRendererD3D9},
        {"vs_2_0\n", kGpuProgramD3D9Vertex, kGfxRendererD3D9},
        {"vs_3_0\n", kGpuProgramD3D9Vertex, kGfxRendererD3D9},
        {"ps_2_0\n", kGpuProgramD3D9Pixel, kGfxRendererD3D9},
        {"ps_3_0\n", kGpuProgramD3D9Pixel, kGfxRendererD3D9},
        {"vs_dx11 0123", kGpuProgramD3D11Vertex, kGfxRendererD3D11},
        {"ps_dx11 0123", kGpuProgramD3D11Pixel, kGfxRendererD3D11},
        {"!!GLES\nvoid main() {}", kGpuProgramNone, kNoDevice},
        {"vs_360\n", kGpuProgramNone, kNoDevice},
        {"ps_360\n", kGpuProgramNone, kNoDevice},
        {"sce_vp_rsx\n", kGpuProgramNone, kNoDevice},
        {"sce_fp_rsx\n", kGpuProgramNone, kNoDevice},
    };
    const GfxDeviceRenderer renderers[] = {kGfxRendererOpenGL, kGfxRendererD3D9, kGfxRendererD3D11,
                                           kGfxRendererNull};
    for (GfxDeviceRenderer renderer : renderers)
    {
        RecordingGfxDevice device(renderer);
        ScopedCurrentGfxDevice current(device);
        for (const Case& c : cases)
        {
            // The type depends on the text alone, so it must be the same whichever device is
            // current.
            EXPECT_EQ(c.type, GetGpuProgramTypeFromText(c.text)) << c.text;
            // Each text is accepted under one renderer at most, and under the null renderer none
            // of them is.
            EXPECT_EQ(c.renderer == renderer, IsGpuProgramTextForThisDevice(c.text))
                << c.text << " on renderer " << renderer;
        }
    }
}

// Several of these are near misses of known prefixes: another version number, a leading space,
// lower case, a prefix cut short. They show that matching is exact and starts at the first
// character.
TEST(GpuProgramTextTest, TextOfNoKnownKindBelongsToEveryDevice)
{
    // The factory reports these; they are not another device's programs.
    const char* const texts[] = {"", "!!error", "hello", "ps_1_1\n", "!!ARBvp1.1\n", " !!ARBvp1.0\n",
                                 "!!arbvp1.0\n", "vs_2_x\n", "!!GL", "vs_dx10"};
    const GfxDeviceRenderer renderers[] = {kGfxRendererOpenGL, kGfxRendererD3D9, kGfxRendererD3D11,
                                           kGfxRendererNull};
    for (GfxDeviceRenderer renderer : renderers)
    {
        RecordingGfxDevice device(renderer);
        ScopedCurrentGfxDevice current(device);
        for (const char* text : texts)
        {
            EXPECT_EQ(kGpuProgramNone, GetGpuProgramTypeFromText(text)) << text;
            EXPECT_TRUE(IsGpuProgramTextForThisDevice(text)) << text << " on renderer " << renderer;
        }
    }
}

TEST(GpuProgramTextTest, WithoutADeviceOnlyTextOfNoKnownKindBelongs)
{
    // Checks the premise: a device left installed by another test would answer the calls below.
    ASSERT_EQ(nullptr, GetGfxDevicePointer());
    EXPECT_FALSE(IsGpuProgramTextForThisDevice("!!ARBvp1.0\n"));
    EXPECT_FALSE(IsGpuProgramTextForThisDevice("ps_2_0\n"));
    EXPECT_TRUE(IsGpuProgramTextForThisDevice("hello"));
}

TEST(GpuProgramTextTest, ATIFragmentShadersBelongToNoDeviceAndSaySo)
{
    RecordingGfxDevice device(kGfxRendererOpenGL);
    ScopedCurrentGfxDevice current(device);
    // Has to exist before the calls that print, because it redirects the console text to the file
    // that Text() reads.
    ConsoleCapture console;
    EXPECT_FALSE(IsGpuProgramTextForThisDevice("!!ATIfs1.0\nStartConstants;"));
    EXPECT_EQ(kGpuProgramNone, GetGpuProgramTypeFromText("!!ATIfs1.0\n"));
    // The message appears once although two functions were given such a text, so only one of them
    // prints it.
    EXPECT_EQ("@TODO: found ATIfs1.0 shader; those are not supported anymore\n", console.Text());
}

// ---- The shared, reference-counted cache ----

class GpuProgramCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The counter is shared by the whole process, so each test starts it at 0.
        s_ProgramsDeleted = 0;
    }

    // The caller owns one reference to a program returned here and has to release it.
    GpuProgram* Create(const std::string& text) { return CreateGpuProgram(text, m_Errors); }

    // Members are built in this order and destroyed in reverse, so the device exists before it
    // becomes current and stays alive until the guard is gone.
    ProgramDevice m_Device{kGfxRendererOpenGL};
    ScopedCurrentGfxDevice m_Current{m_Device};
    ShaderErrors m_Errors;
    // Lets a test change the global caps without affecting the ones after it.
    gfxdevicetest::ScopedCaps m_Caps;
};

TEST_F(GpuProgramCacheTest, TheSameTextIsOneProgramUntilItsLastRelease)
{
    const std::string text = TextOfThisTest("!!ARBvp1.0");
    // The statistics run on for the whole process, so tests compare differences and not totals.
    const GpuProgramCacheStats before = GetGpuProgramCacheStats();

    GpuProgram* first = Create(text);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1, first->GetReferenceCount());
    EXPECT_EQ(kGpuProgramARBVertex, first->GetType());
    GpuProgram* second = Create(text);
    EXPECT_EQ(first, second);
    // The second request returned the same object with one more reference, so two releases are now
    // owed.
    EXPECT_EQ(2, first->GetReferenceCount());
    EXPECT_EQ(std::vector<std::string>{text}, m_Device.requests) << "built once";
    EXPECT_EQ(before.programsCreated + 1, GetGpuProgramCacheStats().programsCreated);
    EXPECT_EQ(before.cacheHits + 1, GetGpuProgramCacheStats().cacheHits);

    // Takes the count from 2 to 1, which must keep the program alive for the other holder.
    first->Release();
    EXPECT_EQ(0, s_ProgramsDeleted);
    EXPECT_EQ(1, second->GetReferenceCount());
    // Both pointers name one object, so from here on neither may be used.
    second->Release();
    EXPECT_EQ(1, s_ProgramsDeleted);

    // Gone from the cache: the next request builds the text anew.
    GpuProgram* third = Create(text);
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(1, third->GetReferenceCount());
    // One build at the start and one after the last release; the shared request in between added
    // none.
    EXPECT_EQ(2u, m_Device.requests.size());
    third->Release();
    EXPECT_TRUE(m_Errors.GetErrors().empty());
}

TEST_F(GpuProgramCacheTest, DifferentTextsAreDifferentPrograms)
{
    GpuProgram* vertex = Create(TextOfThisTest("!!ARBvp1.0"));
    GpuProgram* fragment = Create(TextOfThisTest("!!ARBfp1.0"));
    // Only the number at the end differs from the first text, so this shows that the whole text is
    // the key, not the prefix.
    GpuProgram* otherVertex = Create(TextOfThisTest("!!ARBvp1.0", 1));
    EXPECT_NE(vertex, fragment);
    EXPECT_NE(vertex, otherVertex);
    EXPECT_EQ(kGpuProgramARBFragment, fragment->GetType());
    EXPECT_EQ(3u, m_Device.requests.size());
    vertex->Release();
    fragment->Release();
    otherVertex->Release();
    EXPECT_EQ(3, s_ProgramsDeleted);
}

TEST_F(GpuProgramCacheTest, AnotherRenderersTextGivesNothingAndIsRememberedAsNothing)
{
    const std::string text = TextOfThisTest("ps_2_0");
    EXPECT_FALSE(IsGpuProgramTextForThisDevice(text));
    // Taken before the first request, so that the differences cover both of them.
    const GpuProgramCacheStats before = GetGpuProgramCacheStats();

    EXPECT_EQ(nullptr, Create(text));
    EXPECT_EQ(nullptr, Create(text));
    EXPECT_TRUE(m_Device.requests.empty()) << "the OpenGL device is never asked for a Direct3D program";
    EXPECT_TRUE(m_Errors.GetErrors().empty());
    const GpuProgramCacheStats after = GetGpuProgramCacheStats();
    // The first request counts as created although it gave null. The second adds to neither
    // counter.
    EXPECT_EQ(before.programsCreated + 1, after.programsCreated) << "the second answer came from the cache";
    EXPECT_EQ(before.cacheHits, after.cacheHits) << "a remembered failure is no cache hit";
}

TEST_F(GpuProgramCacheTest, ATextThatGaveNoProgramIsNeverBuiltAgain)
{
    const std::string text = TextOfThisTest("!!GLSL");
    m_Device.giveNoProgram = true;
    EXPECT_EQ(nullptr, Create(text));
    // The device would now build the text, but the cache remembers the null and does not ask
    // again, so the first request stays the only one.
    m_Device.giveNoProgram = false;
    EXPECT_EQ(nullptr, Create(text));
    EXPECT_EQ(nullptr, Create(text));
    EXPECT_EQ(1u, m_Device.requests.size());
}

TEST_F(GpuProgramCacheTest, AProgramThatFailedToBuildIsKeptAndSharedButNotSupported)
{
    const std::string text = TextOfThisTest("!!ARBfp1.0");
    // An OpenGL fragment program needs this cap. With it on, the failed build is the one reason
    // left for IsSupported() to be false.
    gGraphicsCaps.hasFragmentPrograms = true;
    m_Device.failBuilding = true;
    GpuProgram* program = Create(text);
    ASSERT_NE(nullptr, program);
    EXPECT_FALSE(program->IsSupported());
    EXPECT_EQ(std::vector<std::string>{"could not build"}, MessagesOf(m_Errors));
    // The failed program is shared like a good one: this adds a reference, so it takes two
    // releases to delete it.
    EXPECT_EQ(program, Create(text));
    EXPECT_EQ(1u, m_Device.requests.size());
    program->Release();
    program->Release();
    EXPECT_EQ(1, s_ProgramsDeleted);
}

TEST_F(GpuProgramCacheTest, TextsOfOtherPlatformsGiveNothingWithoutAsking)
{
    const char* const prefixes[] = {"!!GLES", "vs_360", "ps_360", "sce_vp_rsx", "sce_fp_rsx"};
    for (const char* prefix : prefixes)
        EXPECT_EQ(nullptr, Create(TextOfThisTest(prefix))) << prefix;
    // The prefixes are known, so nothing is reported; unknown text, by contrast, gives an error.
    // In both cases the device is not asked.
    EXPECT_TRUE(m_Device.requests.empty());
    EXPECT_TRUE(m_Errors.GetErrors().empty());
}

TEST_F(GpuProgramCacheTest, ATIFragmentShadersGiveNothingAndSaySo)
{
    ConsoleCapture console;
    EXPECT_EQ(nullptr, Create(TextOfThisTest("!!ATIfs1.0")));
    EXPECT_EQ("@TODO: found ATIfs1.0 shader; those are not supported anymore\n", console.Text());
    EXPECT_TRUE(m_Device.requests.empty());
    EXPECT_TRUE(m_Errors.GetErrors().empty());
}

TEST_F(GpuProgramCacheTest, TextOfNoKnownKindIsReportedWithItsFirstTenCharacters)
{
    const std::string text = TextOfThisTest("unknown program text");
    EXPECT_EQ(nullptr, Create(text));
    // Stops the test if the list is empty, since the next line dereferences its first element.
    ASSERT_EQ(1u, m_Errors.GetErrors().size());
    const ShaderErrors::ShaderError& error = *m_Errors.GetErrors().begin();
    // The text begins with unknown program text. Seven letters, the space and two more letters
    // make the ten characters shown.
    EXPECT_EQ("Unrecognized program string: unknown pr ...", error.message);
    // The error concerns the text as a whole and no line within it, which is what -1 stands for
    // here.
    EXPECT_EQ(-1, error.line);
    EXPECT_FALSE(error.isWarning);

    // Reported once: afterwards the cache answers.
    ShaderErrors later;
    EXPECT_EQ(nullptr, CreateGpuProgram(text, later));
    EXPECT_TRUE(later.GetErrors().empty());
    EXPECT_TRUE(m_Device.requests.empty());
}

TEST_F(GpuProgramCacheTest, ShortUnknownTextIsReportedWhole)
{
    // A literal, because the test's name appended to it would make the text longer than ten
    // characters. No other test may ask for the same text: the cache would then answer one of them
    // without an error.
    EXPECT_EQ(nullptr, Create("abc"));
    EXPECT_EQ(std::vector<std::string>{"Unrecognized program string: abc ..."}, MessagesOf(m_Errors));
}

TEST_F(GpuProgramCacheTest, EmptyTextIsReported)
{
    EXPECT_EQ(nullptr, Create(""));
    ASSERT_EQ(1u, m_Errors.GetErrors().size());
    EXPECT_EQ("Empty program string", m_Errors.GetErrors().begin()->message);
    EXPECT_EQ(-1, m_Errors.GetErrors().begin()->line);
}

TEST_F(GpuProgramCacheTest, TheErrorMarkerDisablesTheSubshaderWithoutAnError)
{
    ConsoleCapture console;
    // Asked for without a suffix of the test's own, because the marker counts only when it is the
    // entire text.
    EXPECT_EQ(nullptr, Create("!!error"));
    EXPECT_EQ("Shader had programs with errors, disabling subshader\n", console.Text());
    EXPECT_TRUE(m_Errors.GetErrors().empty());
    EXPECT_TRUE(m_Device.requests.empty());
}

TEST_F(GpuProgramCacheTest, TheErrorMarkerIsMatchedExactly)
{
    EXPECT_EQ(nullptr, Create("!!error "));
    // One trailing space turns the marker into unknown text. All eight characters are shown, the
    // space included, which is why two spaces stand before the dots.
    EXPECT_EQ(std::vector<std::string>{"Unrecognized program string: !!error  ..."}, MessagesOf(m_Errors));
}

TEST_F(GpuProgramCacheTest, AProgramDeletedDirectlyLeavesNoEntryBehind)
{
    const std::string text = TextOfThisTest("!!ARBvp1.0");
    // This bypasses Release(), so the destruction itself has to take the entry out of the cache.
    // Otherwise the next request would return a pointer to the deleted program.
    delete Create(text);
    GpuProgram* again = Create(text);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(1, again->GetReferenceCount());
    // The second build shows that the text was looked up anew, even if the allocator hands out the
    // same address again.
    EXPECT_EQ(2u, m_Device.requests.size());
    again->Release();
}

TEST(GpuProgramCacheWithoutDeviceTest, ARecognisedTextGivesNothing)
{
    // Without this check a device left over from another test could build the text and hide the
    // case.
    ASSERT_EQ(nullptr, GetGfxDevicePointer());
    ShaderErrors errors;
    EXPECT_EQ(nullptr, CreateGpuProgram(TextOfThisTest("!!ARBvp1.0"), errors));
    EXPECT_TRUE(errors.GetErrors().empty());
}

TEST(GpuProgramCacheOtherDeviceTest, EachDeviceBuildsOnlyItsOwnTexts)
{
    struct Case
    {
        GfxDeviceRenderer renderer;
        const char* ownPrefix;
        const char* foreignPrefix;
        GpuProgramType type;
    };
    const Case cases[] = {
        {kGfxRendererD3D9, "vs_3_0", "vs_dx11", kGpuProgramD3D9Vertex},
        {kGfxRendererD3D9, "ps_3_0", "!!ARBfp1.0", kGpuProgramD3D9Pixel},
        {kGfxRendererD3D11, "vs_dx11", "vs_2_0", kGpuProgramD3D11Vertex},
        {kGfxRendererD3D11, "ps_dx11", "!!GLSL", kGpuProgramD3D11Pixel},
        {kGfxRendererNull, "!!ARBvp1.0", "vs_2_0", kGpuProgramNone},
    };
    for (const Case& c : cases)
    {
        ProgramDevice device(c.renderer);
        ScopedCurrentGfxDevice current(device);
        ShaderErrors errors;
        // The renderer is part of the text because vs_2_0 is tried as a foreign prefix on two
        // devices. Without it the second would get the null remembered from the first and the row
        // would prove nothing.
        const std::string own = TextOfThisTest(c.ownPrefix, c.renderer);
        GpuProgram* program = CreateGpuProgram(own, errors);
        if (c.renderer == kGfxRendererNull)
        {
            EXPECT_EQ(nullptr, program) << "the null device runs no programs";
        }
        else
        {
            ASSERT_NE(nullptr, program) << own;
            EXPECT_EQ(c.type, program->GetType());
            EXPECT_TRUE(program->IsSupported()) << "only OpenGL programs depend on the caps";
            // Released within the loop, while the device that built it is still alive and current.
            program->Release();
        }
        EXPECT_EQ(nullptr, CreateGpuProgram(TextOfThisTest(c.foreignPrefix, c.renderer), errors));
        // A real device is asked once, for its own text. The foreign text is turned down before it
        // gets there, and the null device is asked for neither.
        EXPECT_EQ(c.renderer == kGfxRendererNull ? 0u : 1u, device.requests.size()) << c.ownPrefix;
    }
}

// ---- Support ----

class GpuProgramSupportTest : public ::testing::Test
{
protected:
    gfxdevicetest::ScopedCaps m_Caps;
};

TEST_F(GpuProgramSupportTest, OpenGLProgramsNeedTheirKindInTheCaps)
{
    struct Case
    {
        GpuProgramType type;
        bool vertexPrograms, fragmentPrograms, glsl;
        bool supported;
    };
    // In the OpenGL rows only the matching cap decides: each unsupported row has the other two
    // switched on. The Direct3D rows have all three off and are supported all the same.
    const Case cases[] = {
        {kGpuProgramARBVertex, true, false, false, true},
        {kGpuProgramARBVertex, false, true, true, false},
        {kGpuProgramARBFragment, false, true, false, true},
        {kGpuProgramARBFragment, true, false, true, false},
        {kGpuProgramGLSL, false, false, true, true},
        {kGpuProgramGLSL, true, true, false, false},
        {kGpuProgramD3D9Vertex, false, false, false, true},
        {kGpuProgramD3D9Pixel, false, false, false, true},
        {kGpuProgramD3D11Vertex, false, false, false, true},
        {kGpuProgramD3D11Pixel, false, false, false, true},
    };
    for (const Case& c : cases)
    {
        // All three caps are set in each round, so nothing carries over from the row before; the
        // fixture restores them at the end.
        gGraphicsCaps.hasVertexPrograms = c.vertexPrograms;
        gGraphicsCaps.hasFragmentPrograms = c.fragmentPrograms;
        gGraphicsCaps.gl.hasGLSL = c.glsl;
        TestProgram program(c.type, false);
        EXPECT_EQ(c.supported, program.IsSupported()) << "type " << c.type;
        TestProgram failed(c.type, true);
        // A failed build outweighs the caps, also in the rows where they would be enough.
        EXPECT_FALSE(failed.IsSupported()) << "type " << c.type;
    }
}

TEST_F(GpuProgramSupportTest, MoreTexturesThanImageUnitsMakeAProgramUnsupported)
{
    gGraphicsCaps.maxTexImageUnits = 4;
    TestProgram fits(kGpuProgramD3D9Pixel, false);
    // As many textures as units still fit; one more does not.
    fits.CheckTextureImageUnits(4);
    EXPECT_TRUE(fits.IsSupported());
    TestProgram tooMany(kGpuProgramD3D9Pixel, false);
    tooMany.CheckTextureImageUnits(5);
    EXPECT_FALSE(tooMany.IsSupported());
}

TEST(GpuProgramGLTest, AnOpenGLProgramTellsTheDeviceWhenItGoes)
{
    RecordingGfxDevice device(kGfxRendererOpenGL);
    ScopedCurrentGfxDevice current(device);
    // Made directly and not through the cache. It starts with one reference, so the single release
    // below deletes it.
    TestGLProgram* program = new TestGLProgram(kGpuProgramARBVertex, "!!ARBvp1.0\nEND");
    EXPECT_EQ("!!ARBvp1.0\nEND", program->GetSourceText());
    EXPECT_EQ(0, device.Count(GfxCall::ForgetGpuProgram));
    // Saved beforehand because the program may not be used after the release. The recorded pointer
    // is compared and never dereferenced.
    const void* address = program;
    program->Release();
    ASSERT_EQ(1, device.Count(GfxCall::ForgetGpuProgram));
    EXPECT_EQ(address, device.Last(GfxCall::ForgetGpuProgram).pointer);
}

// ---- Parameters ----

// A property sheet of the test's own: the shader layer's services read it.
struct TestSheet
{
    // All three maps are keyed by the IDs that InternName gives out, so one name can have a float,
    // a vector and a matrix at once.
    std::map<int, float> floats;
    std::map<int, Vector4f> vectors;
    std::map<int, Matrix4x4f> matrices;
};

std::map<std::string, int> s_PropertyIDs;

int InternName(const char* name)
{
    std::map<std::string, int>::iterator it = s_PropertyIDs.find(name);
    if (it != s_PropertyIDs.end())
        return it->second;
    // IDs follow the order of first use: the first name gets 100, the next 101. The size is read
    // before the insertion below, and a name keeps its ID until the map is cleared.
    const int id = static_cast<int>(s_PropertyIDs.size()) + 100;
    s_PropertyIDs[name] = id;
    return id;
}

const TestSheet& SheetOf(const PropertySheet* sheet)
{
    // The pointer really refers to a TestSheet: the fixture cast its own sheet to the other type,
    // and this casts it back. The functions below may therefore be given only the fixture's sheet.
    return *reinterpret_cast<const TestSheet*>(sheet);
}

float SheetFloat(const PropertySheet* sheet, int id)
{
    const TestSheet& values = SheetOf(sheet);
    // A property that was never set reads as 0. The check comes first because at() throws for a
    // missing key.
    return values.floats.count(id) != 0 ? values.floats.at(id) : 0.0f;
}

void SheetVector(const PropertySheet* sheet, int id, float out[4])
{
    const TestSheet& values = SheetOf(sheet);
    const Vector4f value = values.vectors.count(id) != 0 ? values.vectors.at(id) : Vector4f();
    for (int i = 0; i < 4; ++i)
        out[i] = value[i];
}

void SheetMatrix(const PropertySheet* sheet, int id, float out[16])
{
    const TestSheet& values = SheetOf(sheet);
    const Matrix4x4f value = values.matrices.count(id) != 0 ? values.matrices.at(id) : Matrix4x4f();
    // Copies the sixteen floats in the matrix's own storage order, without transposing.
    std::memcpy(out, value.GetPtr(), sizeof(float) * 16);
}

// Derives the record from the ID so that a test can tell which property it came from: ID 103 gives
// texture 1030 and matrix values 103 to 118. The sheet is not read.
void SheetTextureStage(const PropertySheet* sheet, int id, int dimension, TextureStageData& out)
{
    for (int i = 0; i < 16; ++i)
        out.matrix[i] = static_cast<float>(id + i);
    out.scaleOffset[0] = 2;
    out.scaleOffset[1] = 3;
    out.scaleOffset[2] = 0.5f;
    out.scaleOffset[3] = 0.25f;
    out.textureID = id * 10;
    out.propertyID = id;
    out.mipBias = -1;
    // Passes the dimension on in a field that the tests can read, to show that the argument
    // arrived.
    out.flags = static_cast<uint32_t>(dimension);
}

class GpuProgramParametersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clearing the names makes the IDs start at 100 again, so they do not depend on which
        // tests ran before.
        s_PropertyIDs.clear();
        ResetShaderPropertyServices();
        ShaderPropertyServices& services = GetShaderPropertyServices();
        // Installed before a test adds parameters, because these are stored with the IDs that this
        // lookup returns.
        services.internPropertyName = InternName;
        services.getFloat = SheetFloat;
        services.getVector = SheetVector;
        services.getMatrix = SheetMatrix;
        services.prepareTextureStage = SheetTextureStage;
    }
    // Without this the process-wide services would go on calling this file's functions in tests of
    // other suites.
    void TearDown() override { ResetShaderPropertyServices(); }

    const PropertySheet* Sheet() const { return reinterpret_cast<const PropertySheet*>(&m_Sheet); }

    TestSheet m_Sheet;
    GpuProgramParameters m_Params;
};

TEST_F(GpuProgramParametersTest, AFourComponentScaleOffsetVectorAlsoNamesItsTexture)
{
    m_Params.AddVectorParam(3, 4, "_MainTex_ST");
    ASSERT_EQ(1u, m_Params.GetVectorParams().size());
    EXPECT_EQ(3, m_Params.GetVectorParams()[0].location);
    EXPECT_EQ(InternName("_MainTex_ST"), m_Params.GetVectorParams()[0].propertyID);
    EXPECT_EQ(4, m_Params.GetVectorParams()[0].dimension);
    ASSERT_EQ(1u, m_Params.GetScaleOffsetParams().size());
    EXPECT_EQ(3, m_Params.GetScaleOffsetParams()[0].location);
    // The texture's name is the vector's without its _ST ending; both names get an ID of their
    // own.
    EXPECT_EQ(InternName("_MainTex"), m_Params.GetScaleOffsetParams()[0].texturePropertyID);
    // Only the vector takes space, four floats or 16 bytes. The scale-offset entry adds nothing to
    // the buffer.
    EXPECT_EQ(16, m_Params.GetValuesSize());
}

TEST_F(GpuProgramParametersTest, OtherVectorsAreOnlyVectors)
{
    struct Case
    {
        const char* name;
        int dimension;
    };
    const Case cases[] = {
        {"_MainTex_ST", 3}, // not four components
        {"_MainTex_ST", 1},
        {"_ST", 4},         // nothing before the suffix
        {"_MainTex_st", 4}, // the suffix is case-sensitive
        {"_MainTex_STx", 4},
        {"_Color", 4},
    };
    for (const Case& c : cases)
    {
        GpuProgramParameters params;
        params.AddVectorParam(0, c.dimension, c.name);
        EXPECT_EQ(1u, params.GetVectorParams().size()) << c.name;
        EXPECT_TRUE(params.GetScaleOffsetParams().empty()) << c.name << " " << c.dimension;
        // A vector takes a full 16 bytes whatever its dimension, even with a single component.
        EXPECT_EQ(16, params.GetValuesSize());
    }
}

TEST_F(GpuProgramParametersTest, BuiltInProgramMatricesFillTheirTableEntryOnly)
{
    for (int i = 0; i < kBuiltinGpuMatrixParamCount; ++i)
    {
        GpuProgramParameters params;
        // Row and column counts differ so that a mix-up of the two would show. The location 20 + i
        // tells the entries apart.
        params.AddMatrixParam(20 + i, GetBuiltinGpuMatrixParamName(i), 4, 3);
        for (int entry = 0; entry < kBuiltinGpuMatrixParamCount; ++entry)
        {
            // The whole table is checked each time: entry i is filled and the others must still be
            // empty.
            const BuiltinMatrixParamBinding& binding = params.GetBuiltinMatrixParams()[entry];
            EXPECT_EQ(entry == i ? 20 + i : -1, binding.location) << GetBuiltinGpuMatrixParamName(i);
            EXPECT_EQ(entry == i ? 4 : 0, binding.rowCount);
            EXPECT_EQ(entry == i ? 3 : 0, binding.columnCount);
        }
        EXPECT_TRUE(params.GetMatrixParams().empty());
        EXPECT_EQ(0, params.GetValuesSize()) << "the device computes these itself";
    }
    EXPECT_TRUE(s_PropertyIDs.empty()) << "built-in program matrices are not property names";
}

TEST_F(GpuProgramParametersTest, OtherMatricesAreReadFromProperties)
{
    // A built-in matrix property is a property like any other here.
    m_Params.AddMatrixParam(8, "_World2Shadow", 4, 4);
    m_Params.AddMatrixParam(12, "_MyMatrix", 3, 4);
    ASSERT_EQ(2u, m_Params.GetMatrixParams().size());
    const GpuProgramParameters::MatrixParam& mine = m_Params.GetMatrixParams()[1];
    EXPECT_EQ(12, mine.location);
    EXPECT_EQ(InternName("_MyMatrix"), mine.propertyID);
    EXPECT_EQ(3, mine.rowCount);
    EXPECT_EQ(4, mine.columnCount);
    // Two matrices of 64 bytes each. The 3 x 4 one takes room for sixteen floats as well.
    EXPECT_EQ(128, m_Params.GetValuesSize());
    for (int entry = 0; entry < kBuiltinGpuMatrixParamCount; ++entry)
        EXPECT_EQ(-1, m_Params.GetBuiltinMatrixParams()[entry].location);
}

TEST_F(GpuProgramParametersTest, TexturesTakeATextureStageRecordEach)
{
    m_Params.AddTextureParam(1, "_BumpMap", 2);
    ASSERT_EQ(1u, m_Params.GetTextureParams().size());
    EXPECT_EQ(1, m_Params.GetTextureParams()[0].location);
    EXPECT_EQ(InternName("_BumpMap"), m_Params.GetTextureParams()[0].propertyID);
    EXPECT_EQ(2, m_Params.GetTextureParams()[0].dimension);
    // Each texture takes 96 bytes: 64 for the matrix, 16 for scale and offset, and 16 for the rest
    // of the record.
    EXPECT_EQ(96, m_Params.GetValuesSize());
}

TEST_F(GpuProgramParametersTest, ValuesAreGatheredVectorsFirstThenMatricesThenTextures)
{
    // Added out of buffer order on purpose.
    m_Params.AddTextureParam(0, "_MainTex", 2);
    m_Params.AddMatrixParam(4, "_MyMatrix", 4, 4);
    m_Params.AddVectorParam(1, 1, "_Shininess");
    m_Params.AddVectorParam(2, 4, "_Color");
    // The layout is the first vector at byte 0, the second at 16, the matrix at 32 and the texture
    // record at 96, ending at 192.
    ASSERT_EQ(16 + 16 + 64 + 96, m_Params.GetValuesSize());

    m_Sheet.floats[InternName("_Shininess")] = 0.75f;
    // A float parameter reads the float, never the vector of the same name.
    m_Sheet.vectors[InternName("_Shininess")] = Vector4f(9, 9, 9, 9);
    m_Sheet.vectors[InternName("_Color")] = Vector4f(0.1f, 0.2f, 0.3f, 0.4f);
    Matrix4x4f matrix;
    for (int i = 0; i < 16; ++i)
        matrix[i] = static_cast<float>(i) * 0.5f;
    m_Sheet.matrices[InternName("_MyMatrix")] = matrix;

    // Sixteen spare bytes with a known fill value stand behind the values, so that a write past
    // the end can be noticed.
    std::vector<uint8_t> buffer(m_Params.GetValuesSize() + 16, 0xCD);
    uint8_t* end = m_Params.PrepareValues(Sheet(), buffer.data());
    EXPECT_EQ(buffer.data() + m_Params.GetValuesSize(), end);
    EXPECT_EQ(0xCD, buffer[m_Params.GetValuesSize()]) << "nothing written past the values";

    float floats[4 + 4 + 16];
    // Copied out instead of read through a cast pointer, since the bytes do not hold float objects
    // that could be accessed directly.
    std::memcpy(floats, buffer.data(), sizeof(floats));
    // The one-component parameter fills the first float of its slot and the other three are set to
    // 0; the 9s of the vector with the same name must not appear.
    const float expectedVectors[8] = {0.75f, 0, 0, 0, 0.1f, 0.2f, 0.3f, 0.4f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(expectedVectors[i], floats[i]) << i;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(matrix[i], floats[8 + i]) << i;

    TextureStageData stage;
    std::memcpy(&stage, buffer.data() + 32 + 64, sizeof(stage));
    EXPECT_EQ(InternName("_MainTex"), stage.propertyID);
    EXPECT_EQ(InternName("_MainTex") * 10, stage.textureID);
    EXPECT_EQ(2u, stage.flags);
    EXPECT_EQ(static_cast<float>(InternName("_MainTex") + 15), stage.matrix[15]);
    EXPECT_EQ(0.25f, stage.scaleOffset[3]);
}

TEST_F(GpuProgramParametersTest, WithoutTheShaderLayerValuesAreZero)
{
    // Undoes what SetUp installed. It comes before any parameter is added, so that no name can be
    // resolved and the IDs stay at -1.
    ResetShaderPropertyServices();
    m_Params.AddVectorParam(0, 4, "_Color_ST");
    m_Params.AddMatrixParam(1, "_MyMatrix", 4, 4);
    m_Params.AddTextureParam(0, "_MainTex", 2);
    EXPECT_EQ(-1, m_Params.GetVectorParams()[0].propertyID);
    EXPECT_EQ(-1, m_Params.GetScaleOffsetParams()[0].texturePropertyID);

    // The buffer starts with a nonzero fill, so zeros show that each of the 16 + 64 + 96 = 176
    // bytes was written and none was skipped.
    std::vector<uint8_t> buffer(m_Params.GetValuesSize(), 0xCD);
    EXPECT_EQ(buffer.data() + buffer.size(), m_Params.PrepareValues(Sheet(), buffer.data()));
    for (size_t i = 0; i < buffer.size(); ++i)
        ASSERT_EQ(0, buffer[i]) << "byte " << i;
}

class GpuProgramApplyTest : public GpuProgramParametersTest
{
protected:
    RecordingGfxDevice m_Device{kGfxRendererD3D9};
    ScopedCurrentGfxDevice m_Current{m_Device};
    // A member and not a heap object, so no test may release its last reference: that would delete
    // it.
    TestProgram m_Program{kGpuProgramD3D9Pixel, false};
};

TEST_F(GpuProgramApplyTest, ApplyingRegistersScaleOffsetsAndUploadsTheGatheredValues)
{
    // The link has to be made before the values are applied, since a set without a program applies
    // nothing.
    m_Params.SetProgram(&m_Program);
    m_Params.AddVectorParam(5, 4, "_MainTex_ST");
    m_Params.AddVectorParam(6, 4, "_BumpMap_ST");
    m_Params.AddTextureParam(0, "_MainTex", 2);
    m_Sheet.vectors[InternName("_MainTex_ST")] = Vector4f(1, 2, 3, 4);

    m_Params.ApplyValues(Sheet());

    // Applying registers one binding for each scale-offset vector, in the order in which they were
    // added.
    ASSERT_EQ(2, m_Device.GetTextureScaleOffsetBindingCount());
    const TextureScaleOffsetBinding& first = m_Device.GetTextureScaleOffsetBinding(0);
    EXPECT_EQ(kGpuProgramD3D9Pixel, first.programType);
    EXPECT_EQ(5, first.location);
    EXPECT_EQ(InternName("_MainTex"), first.texturePropertyID);
    EXPECT_EQ(InternName("_BumpMap"), m_Device.GetTextureScaleOffsetBinding(1).texturePropertyID);

    EXPECT_EQ(&m_Params, m_Program.appliedParams);
    // Gathered a second time by the function tested above, so this check does not depend on the
    // layout. It covers 16 + 16 + 96 = 128 bytes.
    std::vector<uint8_t> expected(m_Params.GetValuesSize());
    m_Params.PrepareValues(Sheet(), expected.data());
    EXPECT_EQ(expected, m_Program.appliedValues);
}

TEST_F(GpuProgramApplyTest, LargeParameterSetsAreGatheredWhole)
{
    m_Params.SetProgram(&m_Program);
    // Twenty-five texture records of 96 bytes make 2400 bytes.
    for (int unit = 0; unit < 25; ++unit)
        m_Params.AddTextureParam(unit, ("_Texture" + std::to_string(unit)).c_str(), 2);
    // Ensures that the set is larger than the stack buffer. If kStackValuesSize is raised above
    // this, the loop needs more textures, or the test would no longer cover the large case.
    ASSERT_GT(m_Params.GetValuesSize(), GpuProgramParameters::kStackValuesSize);

    m_Params.ApplyValues(Sheet());

    ASSERT_EQ(static_cast<size_t>(m_Params.GetValuesSize()), m_Program.appliedValues.size());
    TextureStageData last;
    // The last record starts at 24 · 96 = 2304 of 2400 bytes, so reading it shows that the end of
    // the set was gathered too.
    std::memcpy(&last, m_Program.appliedValues.data() + 24 * sizeof(TextureStageData), sizeof(last));
    EXPECT_EQ(InternName("_Texture24"), last.propertyID);
}

TEST_F(GpuProgramApplyTest, ParametersWithoutAProgramApplyNothing)
{
    m_Params.AddVectorParam(5, 4, "_MainTex_ST");
    // SetProgram() was not called, so this returns without registering even the scale-offset
    // binding. The fixture's program exists but is not linked to the set, and must stay untouched.
    m_Params.ApplyValues(Sheet());
    EXPECT_EQ(0, m_Device.GetTextureScaleOffsetBindingCount());
    EXPECT_EQ(nullptr, m_Program.appliedParams);
}
} // namespace gpuprogramtest
