/*
 * Checks how the OpenGL caps are worked out, without a real driver. The first tests cover version
 * parsing, driver-version packing and the environment switch; the next run the workaround table on
 * hand-made driver descriptions, starting from caps with everything on. The fill tests then run
 * the whole of FillGraphicsCapsGL against a function table whose entries answer from s_Driver, so
 * the driver description must be copied there before the fill starts. The last test resolves the
 * entry-point table through a loader of its own. Environment variables and s_Driver are shared by
 * the process, and scoped objects or the fixture restore them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLCaps.h"
#include "Runtime/GfxDevice/opengl/GLDriverWorkarounds.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"

using gfxdevicetest::CaptureConsole;

namespace
{
// Sets or unsets one environment variable for the length of a scope. Nested objects for the same
// name unwind correctly because each restores what it found, the innermost first.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value) : m_Name(name)
    {
        // The old value is copied into a string before the variable changes, since setenv and
        // unsetenv may invalidate the pointer that getenv returned.
        const char* old = std::getenv(name);
        // Kept apart from the text so that a variable which was set but empty is restored as empty
        // and not removed.
        m_HadValue = old != nullptr;
        m_OldValue = old != nullptr ? old : "";
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_HadValue)
            setenv(m_Name.c_str(), m_OldValue.c_str(), 1);
        else
            unsetenv(m_Name.c_str());
    }

private:
    std::string m_Name;
    bool m_HadValue = false;
    std::string m_OldValue;
};

// The number is the major version times ten plus the first digit of the minor: "2.1.2" gives 21
// and "10.2" gives 102. A text that does not start with a digit, an empty one and null all give 0.
TEST(GLCapsTest, VersionParse)
{
    struct Case
    {
        const char* text;
        int number;
        int major;
        int minor;
    };
    const Case cases[] = {
        {"2.1.2", 21, 2, 1},     {"1.5", 15, 1, 5},
        {"10.2", 102, 10, 2},    {"4.5 (Compatibility Profile) Mesa 22.3.6", 45, 4, 5},
        {"1.57", 15, 1, 5}, // only one digit of the minor
        {"3", 30, 3, 0},         {"", 0, 0, 0},
        {"OpenGL 2.1", 0, 0, 0}, {nullptr, 0, 0, 0},
    };
    for (const Case& test : cases)
    {
        // Both start at -1 to prove that the parser writes them even when it can read nothing,
        // where 0 is expected.
        int major = -1, minor = -1;
        EXPECT_EQ(test.number, ParseGLVersion(test.text, &major, &minor)) << (test.text ? test.text : "null");
        EXPECT_EQ(test.major, major);
        EXPECT_EQ(test.minor, minor);
    }
    // Endless digits stay a finite number.
    EXPECT_GT(ParseGLVersion("99999999999999999999999.1", nullptr, nullptr), 0);
}

// Each of the four parts takes 16 bits, two to a word. For 6.14.10.6517 the high word is 6 and 14,
// 0x0006000E, and the low word is 10 and 6517, 0x000A1975. The second check puts the largest low
// word under the smaller high word, so a comparison that looked at the low word first would fail.
TEST(GLCapsTest, DriverVersionsCompareHighWordFirst)
{
    EXPECT_TRUE(PackDriverVersion(6, 13, 10, 3081) < PackDriverVersion(6, 13, 10, 3082));
    EXPECT_TRUE(PackDriverVersion(6, 12, 65535, 65535) < PackDriverVersion(6, 13, 0, 0));
    EXPECT_FALSE(PackDriverVersion(7, 0, 0, 0) < PackDriverVersion(6, 14, 10, 6599));
    EXPECT_TRUE(PackDriverVersion(6, 14, 10, 6517) <= PackDriverVersion(6, 14, 10, 6517));
    EXPECT_EQ(0x0006000Eu, PackDriverVersion(6, 14, 10, 6517).high);
    EXPECT_EQ(0x000A1975u, PackDriverVersion(6, 14, 10, 6517).low);
}

// Only the complete word "yes" turns the workarounds off. "yess", "1", an empty value and an unset
// variable all leave them on.
TEST(GLCapsTest, WorkaroundSwitchIsYesInAnyLetterCase)
{
    struct Case
    {
        const char* value;
        bool disabled;
    };
    const Case cases[] = {{"yes", true},   {"YES", true}, {"yEs", true}, {"no", false},
                          {"yess", false}, {"", false},   {"1", false},  {nullptr, false}};
    for (const Case& test : cases)
    {
        // Lives for one iteration, so each value is set on the original environment and not on top
        // of the previous case.
        ScopedEnvironment variable("QUARN_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS", test.value);
        EXPECT_EQ(test.disabled, AreGraphicsDriverWorkaroundsDisabled()) << (test.value ? test.value : "unset");
    }
}

// ---- The workaround table on scripted drivers ----

// A card that has everything the rows can take away.
GraphicsCaps FullCaps()
{
    GraphicsCaps caps;
    caps.has3DTextures = true;
    caps.hasVertexPrograms = true;
    caps.hasFragmentPrograms = true;
    caps.hasRenderToTexture = true;
    caps.hasRenderToCubemap = true;
    caps.hasAutoMipMapGeneration = true;
    caps.npotSupport = 2;
    caps.gl.hasVBO = true;
    // Lies above both memory floors that the table applies, 32 and 8 MB, so the memory rows stay
    // silent unless a case lowers it.
    caps.videoMemoryMB = 256.0f;
    for (bool& supported : caps.supportsRenderTextureFormat)
        supported = true;
    caps.gl.forceWindowed = true; // stale flags the table clears first
    caps.d3d.noRenderToCubemap = true;
    return caps;
}

// Render textures count as off only when both flags and every single format are off; a row that
// cleared the flags but left a format on would fail.
bool RenderTexturesOff(const GraphicsCaps& caps)
{
    bool anyFormat = false;
    for (bool supported : caps.supportsRenderTextureFormat)
        anyFormat = anyFormat || supported;
    return !caps.hasRenderToTexture && !caps.hasRenderToCubemap && !anyFormat;
}

// The version number is passed by hand and not parsed from the text, so a case must keep the two
// in step, for example "1.5.1" with 15.
GLDriverDescription Driver(const char* vendor, const char* renderer, const char* version, int versionNumber)
{
    GLDriverDescription driver;
    driver.vendor = vendor;
    driver.renderer = renderer;
    driver.version = version;
    driver.versionNumber = versionNumber;
    return driver;
}

// Works on its own copy of the description and adds the window system's display driver to it.
// Without this call the rows that compare display-driver versions have nothing to go by, as the
// case "13c needs the display driver" checks.
GLDriverDescription WithDisplayDriver(GLDriverDescription driver, const char* name, int a, int b, int c, int d)
{
    driver.displayDriverKnown = true;
    driver.displayDriverName = name;
    driver.displayDriverVersion = PackDriverVersion(a, b, c, d);
    return driver;
}

// One scripted driver with the result expected of it. The check looks only at the caps that matter
// to its row, because other rows may apply to the same driver as well.
struct WorkaroundCase
{
    const char* name;
    GLDriverDescription driver;
    // Changes the full caps before the table runs.
    void (*prepare)(GraphicsCaps&);
    // Whether the caps afterwards are what the row must leave.
    bool (*check)(const GraphicsCaps&);
    // The row's message ("" for a row that prints none, null when no row may apply).
    const char* message;
};

void Nothing(GraphicsCaps&) {}
// Used where a row asks for a card without fragment programs, and in some Intel cases to keep row
// 10, which is about Intel chips with fragment programs, from changing the caps too.
void NoFragmentPrograms(GraphicsCaps& caps)
{
    caps.hasFragmentPrograms = false;
}
// Lets case 13b reach the row for a Radeon that has no vertex programs, which takes away vertex
// buffer objects.
void NoVertexPrograms(GraphicsCaps& caps)
{
    caps.hasVertexPrograms = false;
}

TEST(GLCapsTest, WorkaroundRows)
{
    // The number in a name is that of the row under test. Several cases come in pairs around a
    // limit: display driver 6.13.10.3081 loses render textures and 3082 keeps them; Intel build
    // 3690 is forced into a window and 3691 is not. Rows add up on one driver: cases 3 and 4 use
    // the same Intel 845G and each looks for a different message in its output.
    const WorkaroundCase cases[] = {
        {"1 Radeon 7500", Driver("Some Vendor", "ATI Radeon 7500 OpenGL Engine", "1.3", 13), Nothing,
         [](const GraphicsCaps& caps) { return !caps.has3DTextures; },
         "GL: disabling 3D textures due to Radeon7x00 quirkiness\n"},
        {"2 old NVIDIA", Driver("NVIDIA Corporation", "GeForce2", "1.5.1", 15), NoFragmentPrograms,
         [](const GraphicsCaps& caps) { return !caps.has3DTextures && !caps.hasVertexPrograms; },
         "GL: Disabling software vertex programs\n"},
        {"2 NVIDIA with texture shaders keeps them",
         []
         {
             // Built in place because Driver takes no extension list. GL_NV_texture_shader is what
             // keeps this card, of the same version as the case before, from being treated as old.
             GLDriverDescription driver = Driver("NVIDIA Corporation", "GeForce3", "1.5.1", 15);
             driver.extensions = "GL_ARB_multitexture GL_NV_texture_shader";
             return driver;
         }(),
         Nothing, [](const GraphicsCaps& caps) { return caps.has3DTextures && caps.hasVertexPrograms; }, nullptr},
        {"2 NVIDIA with an unreadable version is not old", Driver("NVIDIA Corporation", "GeForce", "", 0), Nothing,
         [](const GraphicsCaps& caps) { return caps.has3DTextures && caps.hasVertexPrograms; }, nullptr},
        {"3 Intel 8xx", Driver("Intel", "Intel 845G", "1.3.0", 13), NoFragmentPrograms,
         [](const GraphicsCaps& caps) { return !caps.has3DTextures && !caps.hasVertexPrograms; },
         "GL: disabling 3D textures on Intel 8xx or earlier\n"},
        {"4 Intel software vertex programs", Driver("Intel", "Intel 845G", "1.3.0", 13), NoFragmentPrograms,
         [](const GraphicsCaps& caps) { return !caps.hasVertexPrograms; }, "GL: Disabling software vertex programs\n"},
        {"6 old NVIDIA driver",
         WithDisplayDriver(Driver("NVIDIA Corporation", "GeForce FX", "2.0.1", 20), "nv4_disp", 6, 13, 10, 3081),
         Nothing, RenderTexturesOff, "GL: Disabling render textures (nvidia driver older than 30.82)\n"},
        {"6 NVIDIA driver 30.82",
         WithDisplayDriver(Driver("NVIDIA Corporation", "GeForce FX", "2.0.1", 20), "nv4_disp", 6, 13, 10, 3082),
         Nothing, [](const GraphicsCaps& caps) { return caps.hasRenderToTexture; }, nullptr},
        {"6 generic vga driver",
         WithDisplayDriver(Driver("NVIDIA Corporation", "GeForce FX", "2.0.1", 20), "vga", 1, 0, 0, 0), Nothing,
         [](const GraphicsCaps& caps) { return caps.hasRenderToTexture; }, nullptr},
        {"7 S3 Savage", Driver("S3 Graphics", "SavageIX", "1.1", 11), Nothing,
         [](const GraphicsCaps& caps) { return caps.gl.noFullscreenToggle && RenderTexturesOff(caps); },
         "GL: Disabling fullscreen toggle due to S3 Savage crashes\n"},
        {"8 Intel build 4.14.10.3690", Driver("Intel", "Intel 915G", "1.4.0 - Build 4.14.10.3690", 14), Nothing,
         [](const GraphicsCaps& caps) { return caps.gl.forceWindowed && RenderTexturesOff(caps); },
         "GL: Disabling fullscreen and render textures due to old Intel driver\n"},
        {"8 Intel build 4.14.10.3691", Driver("Intel", "Intel 915G", "1.4.0 - Build 4.14.10.3691", 14),
         NoFragmentPrograms, [](const GraphicsCaps& caps) { return !caps.gl.forceWindowed && caps.hasRenderToTexture; },
         ""},
        {"8 Intel build of huge numbers",
         Driver("Intel", "Intel 915G", "1.4.0 - Build 2147483647.2147483647.2147483647.2147483647", 14),
         NoFragmentPrograms, [](const GraphicsCaps& caps) { return !caps.gl.forceWindowed; }, ""},
        {"9 Intel 965", Driver("Intel", "Intel 965/963 Graphics Media Accelerator", "2.0.0 - Build 7.14.10.4906", 20),
         NoFragmentPrograms,
         [](const GraphicsCaps& caps) { return RenderTexturesOff(caps) && !caps.hasAutoMipMapGeneration; },
         "GL: Disabling render to texture on Intel card (buggy)\n"},
        {"10 Intel with fragment programs", Driver("Intel", "Intel 945G", "1.4.0 - Build 7.14.10.4906", 14), Nothing,
         [](const GraphicsCaps& caps)
         {
             // Format 1 is the one this row's message calls shadows. Format 0 must survive, which
             // shows that the row removes a single format and not render textures as a whole.
             return !caps.supportsRenderTextureFormat[1] && caps.supportsRenderTextureFormat[0] &&
                    !caps.hasRenderToCubemap && !caps.hasAutoMipMapGeneration;
         },
         "GL: disabling shadows on Intel 9xx (buggy)\n"},
        {"10 Mesa's name of a 965",
         Driver("Intel Open Source Technology Center", "Mesa DRI Intel(R) 965GM", "2.1 Mesa 10.1.3", 21), Nothing,
         [](const GraphicsCaps& caps) { return !caps.supportsRenderTextureFormat[1]; },
         "GL: disabling shadows on Intel 9xx (buggy)\n"},
        {"10 a later Intel chip keeps its shadows",
         Driver("Intel", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "4.6 (Compatibility Profile) Mesa 22.3.6", 46),
         Nothing,
         [](const GraphicsCaps& caps)
         {
             // The renderer contains the three-digit number 620, which must not be taken for a 9xx
             // chip; all three features stay on.
             return caps.supportsRenderTextureFormat[1] && caps.hasRenderToCubemap && caps.hasAutoMipMapGeneration;
         },
         nullptr},
        {"10 four digits are no 9xx chip",
         Driver("Intel", "Mesa DRI Intel(R) HD Graphics 4000 (IVB GT2)", "3.0 Mesa 22.3.6", 30), Nothing,
         [](const GraphicsCaps& caps) { return caps.supportsRenderTextureFormat[1]; }, nullptr},
        {"11 S3 without 3D textures", Driver("S3 Graphics", "Chrome", "2.0", 20), Nothing,
         [](const GraphicsCaps& caps) { return !caps.has3DTextures; },
         "GL: Disabling 3D textures because the card does not actually have them\n"},
        {"12 SiS Mirage", Driver("SiS", "Mirage Graphics", "1.4", 14), Nothing,
         [](const GraphicsCaps& caps) { return caps.gl.unusable; }, "GL: SiS Mirage, broken OpenGL\n"},
        {"13a FireGL", Driver("ATI Technologies Inc.", "FireGL V3100", "2.0.5284 WinXP Release", 20), Nothing,
         RenderTexturesOff, "GL: disabling render textures due to FireGL driver bugs\n"},
        {"13b Radeon without vertex programs", Driver("ATI Technologies Inc.", "RADEON 7000", "1.3.4000", 13),
         NoVertexPrograms, [](const GraphicsCaps& caps) { return !caps.gl.hasVBO; },
         "GL: disabling VBOs due to Radeon driver bugs\n"},
        {"13c old Radeon driver",
         WithDisplayDriver(Driver("ATI Technologies Inc.", "RADEON 9600", "2.0.4955", 20), "ati2dvag", 6, 14, 10, 6517),
         Nothing, [](const GraphicsCaps& caps) { return !caps.hasVertexPrograms && caps.npotSupport == 0; },
         "GL: disabling vertex programs due to Radeon driver bugs\n"},
        {"13c needs the display driver", Driver("ATI Technologies Inc.", "RADEON 9600", "2.0.4955", 20), Nothing,
         [](const GraphicsCaps& caps) { return caps.hasVertexPrograms && caps.npotSupport == 2; },
         "GL: disabling render-to-cubemap due to Radeon driver bugs\n"},
        {"13d Radeon NPOT",
         WithDisplayDriver(Driver("ATI Technologies Inc.", "RADEON X800", "2.0.6000", 20), "ati2dvag", 6, 14, 10, 6598),
         Nothing, [](const GraphicsCaps& caps) { return caps.npotSupport == 0 && caps.hasVertexPrograms; },
         "GL: disabling NPOT render textures due to Radeon driver bugs\n"},
        {"13e any Radeon", Driver("ATI Technologies Inc.", "Radeon X1600", "2.1.7000", 21), Nothing,
         [](const GraphicsCaps& caps) { return !caps.hasRenderToCubemap && caps.hasRenderToTexture; },
         "GL: disabling render-to-cubemap due to Radeon driver bugs\n"},
        {"13 needs ATI and a space", Driver("ATIX", "Radeon X1600", "2.1.7000", 21), Nothing,
         [](const GraphicsCaps& caps) { return caps.hasRenderToCubemap; }, nullptr},
        {"13f Radeon HD", Driver("ATI Technologies Inc.", "ATI Radeon HD 4800", "2.1.8000", 21), Nothing,
         [](const GraphicsCaps& caps) { return !caps.hasAutoMipMapGeneration; },
         "GL: disabling mipmapped render textures due to Radeon driver bugs\n"},
        {"14 fragment-program card with little memory", Driver("Vendor", "Card", "2.0", 20),
         [](GraphicsCaps& caps) { caps.videoMemoryMB = 16.0f; },
         [](const GraphicsCaps& caps) { return caps.videoMemoryMB == 32.0f; },
         "D3D: VRAM amount suspiciously low (less than 32MB for fragment program card)\n"},
        {"15 older card with little memory", Driver("Vendor", "Card", "1.3", 13),
         [](GraphicsCaps& caps)
         {
             // Without fragment programs the lower floor applies, so 4 MB becomes 8. The case
             // before keeps them and is raised from 16 to 32 MB.
             caps.hasFragmentPrograms = false;
             caps.videoMemoryMB = 4.0f;
         },
         [](const GraphicsCaps& caps) { return caps.videoMemoryMB == 8.0f; },
         "D3D: VRAM amount suspiciously low (less than 8MB)\n"},
        {"none applies",
         Driver("Mesa/X.org", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6", 45),
         Nothing,
         [](const GraphicsCaps& caps)
         {
             // No row matches, yet the two flags that FullCaps set beforehand must be off:
             // clearing them does not depend on any row applying.
             return caps.has3DTextures && caps.hasVertexPrograms && caps.hasRenderToCubemap && !caps.gl.forceWindowed &&
                    !caps.d3d.noRenderToCubemap && caps.videoMemoryMB == 256.0f;
         },
         nullptr},
    };
    // Keeps a switch set in the surrounding shell from influencing the rows.
    ScopedEnvironment workarounds("QUARN_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS", nullptr);
    for (const WorkaroundCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Starts afresh for each case, since the table changes the caps in place and one row's
        // losses would leak into the next.
        GraphicsCaps caps = FullCaps();
        test.prepare(caps);
        // The caps are changed through the reference capture while the output is collected, so
        // both can be checked after the call.
        const std::string output = CaptureConsole([&] { ApplyGLDriverWorkarounds(caps, test.driver); });
        EXPECT_TRUE(test.check(caps)) << output;
        // Null demands complete silence. Any other message only has to occur somewhere in the
        // output, so further rows may print theirs; an empty one is found in any output, which
        // leaves such a case to its check alone.
        if (test.message == nullptr)
            EXPECT_EQ("", output);
        else
            EXPECT_NE(std::string::npos, output.find(test.message)) << output;
    }
}

// Uses a SiS Mirage with 4 MB, which would otherwise be marked unusable by row 12 and have its
// memory raised. With the workarounds disabled, one line is printed and only the stale flags
// change.
TEST(GLCapsTest, DisabledWorkaroundsSkipEveryRowAndTheMemoryFloor)
{
    GraphicsCaps caps = FullCaps();
    caps.videoMemoryMB = 4.0f;
    GLDriverDescription driver = Driver("SiS", "Mirage Graphics", "1.4", 14);
    driver.workaroundsDisabled = true;
    const std::string output = CaptureConsole([&] { ApplyGLDriverWorkarounds(caps, driver); });
    EXPECT_EQ("GL: disabling graphics workarounds\n", output);
    EXPECT_FALSE(caps.gl.unusable);
    EXPECT_FALSE(caps.gl.forceWindowed); // the stale flag is still cleared
    EXPECT_EQ(4.0f, caps.videoMemoryMB);

    // The version correction works on the caller's variables: for this SiS chip a claimed 2.0 (20)
    // becomes 1.1 (11). Its message is captured only to keep it out of the test output.
    int version = 20, major = 2, minor = 0;
    CaptureConsole([&] { ApplyGLVersionWorkaround(Driver("SiS", "SiS 630/730", "2.0", 20), version, major, minor); });
    EXPECT_EQ(11, version);
    GLDriverDescription disabled = Driver("SiS", "SiS 630/730", "2.0", 20);
    disabled.workaroundsDisabled = true;
    // Put back to 20 because the call above lowered it to 11; otherwise the last check could not
    // tell whether the disabled call left it alone.
    version = 20;
    ApplyGLVersionWorkaround(disabled, version, major, minor);
    EXPECT_EQ(20, version);
}

// ---- The whole fill on a scripted driver ----

// What the scripted driver answers; plain functions read it, as the table holds plain pointers.
struct ScriptedDriver
{
    std::string vendor;
    std::string renderer;
    std::string version;
    std::string extensions;
    // A name that is missing here leaves the caller's variable untouched, so the value seen is
    // whatever the caller had put there.
    std::map<GLenum, GLint> integers;
    std::vector<GLint> compressedFormats;
    // The default makes the frame-buffer probe fail; a driver that should have renderable formats
    // must set the complete status itself.
    GLenum framebufferStatus = GL_FRAMEBUFFER_UNSUPPORTED_EXT;
};
// Lives at namespace scope because the table's entries are plain function pointers and have
// nowhere to carry state. One driver can be scripted at a time.
ScriptedDriver s_Driver;

// The returned pointer refers to the text inside s_Driver and is valid only until that string
// changes, so the driver must not be replaced during a fill. Other names give null.
const GLubyte* APIENTRY ScriptedGetString(GLenum name)
{
    const std::string* text = name == GL_VENDOR       ? &s_Driver.vendor
                              : name == GL_RENDERER   ? &s_Driver.renderer
                              : name == GL_VERSION    ? &s_Driver.version
                              : name == GL_EXTENSIONS ? &s_Driver.extensions
                                                      : nullptr;
    return text != nullptr ? reinterpret_cast<const GLubyte*>(text->c_str()) : nullptr;
}

// The count query and the list query read the same vector, so a buffer sized from the first always
// fits the second. For other names the count test comes before the lookup, because operator[] on a
// missing key would insert a 0 and report that as the driver's answer.
void APIENTRY ScriptedGetIntegerv(GLenum name, GLint* value)
{
    if (name == GL_NUM_COMPRESSED_TEXTURE_FORMATS)
        *value = static_cast<GLint>(s_Driver.compressedFormats.size());
    else if (name == GL_COMPRESSED_TEXTURE_FORMATS)
        std::copy(s_Driver.compressedFormats.begin(), s_Driver.compressedFormats.end(), value);
    else if (s_Driver.integers.count(name) != 0)
        *value = s_Driver.integers[name];
}

// Ignores the target, so vertex and fragment programs share one set of limits.
void APIENTRY ScriptedGetProgramiv(GLenum target, GLenum name, GLint* value)
{
    ScriptedGetIntegerv(name, value);
}

// A table that answers from the scripted driver and accepts every other call the fill makes.
GLEntryPoints ScriptedTable()
{
    // Members not assigned below stay null, so a new GL call in the fill also needs an entry here,
    // or the call goes through a null pointer.
    GLEntryPoints gl = {};
    gl.glGetString = ScriptedGetString;
    gl.glGetIntegerv = ScriptedGetIntegerv;
    gl.glGetProgramivARB = ScriptedGetProgramiv;
    gl.glEnable = [](GLenum) {};
    gl.glDisable = [](GLenum) {};
    gl.glBindTexture = [](GLenum, GLuint) {};
    // Hands out the name 1 for every object. The names need not differ, because nothing in this
    // table keeps track of objects, but 0 would mean "no texture" in OpenGL.
    gl.glGenTextures = [](GLsizei count, GLuint* names) { std::fill(names, names + count, 1u); };
    gl.glDeleteTextures = [](GLsizei, const GLuint*) {};
    gl.glTexParameteri = [](GLenum, GLenum, GLint) {};
    gl.glTexImage2D = [](GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) {};
    gl.glGenFramebuffersEXT = [](GLsizei count, GLuint* names) { std::fill(names, names + count, 1u); };
    gl.glBindFramebufferEXT = [](GLenum, GLuint) {};
    gl.glGenRenderbuffersEXT = [](GLsizei count, GLuint* names) { std::fill(names, names + count, 1u); };
    gl.glBindRenderbufferEXT = [](GLenum, GLuint) {};
    gl.glRenderbufferStorageEXT = [](GLenum, GLenum, GLsizei, GLsizei) {};
    gl.glFramebufferRenderbufferEXT = [](GLenum, GLenum, GLenum, GLuint) {};
    gl.glFramebufferTexture2DEXT = [](GLenum, GLenum, GLenum, GLuint, GLint) {};
    // Gives the same status whatever is attached, so all the probed formats succeed or fail
    // together.
    gl.glCheckFramebufferStatusEXT = [](GLenum) { return s_Driver.framebufferStatus; };
    gl.glDeleteFramebuffersEXT = [](GLsizei, const GLuint*) {};
    gl.glDeleteRenderbuffersEXT = [](GLsizei, const GLuint*) {};
    return gl;
}

// A shader-model-2 era card with everything the caps ask for by extension.
ScriptedDriver CapableDriver()
{
    ScriptedDriver driver;
    driver.vendor = "Vendor";
    driver.renderer = "Card";
    driver.version = "2.1.2";
    driver.extensions = "GL_ARB_multitexture GL_ARB_texture_cube_map GL_ARB_texture_env_dot3 GL_ARB_vertex_program "
                        "GL_ARB_fragment_program GL_EXT_texture3D GL_EXT_framebuffer_object GL_ARB_multisample "
                        "GL_EXT_texture_compression_s3tc GL_ARB_vertex_buffer_object GL_EXT_packed_depth_stencil";
    // Several limits are chosen to be corrected by the fill: 12 lights and 12 texture coordinates
    // come out as 8, 32 attributes as 16, and 0 image units as the 4 texture units. The 96
    // instructions are the smallest number that still gives shader level 20; ShaderLevels tries 95
    // as well.
    driver.integers = {{GL_MAX_LIGHTS, 12},
                       {GL_MAX_TEXTURE_SIZE, 4096},
                       {GL_MAX_CUBE_MAP_TEXTURE_SIZE_ARB, 2048},
                       {GL_MAX_TEXTURE_UNITS_ARB, 4},
                       {GL_MAX_TEXTURE_IMAGE_UNITS_ARB, 0},
                       {GL_MAX_TEXTURE_COORDS_ARB, 12},
                       {GL_MAX_PROGRAM_ATTRIBS_ARB, 32},
                       {GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, 96},
                       {GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB, 32},
                       {GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB, 64},
                       {GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB, 16}};
    driver.compressedFormats = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
                                GL_COMPRESSED_RGBA_S3TC_DXT5_EXT};
    driver.framebufferStatus = GL_FRAMEBUFFER_COMPLETE_EXT;
    return driver;
}

// The display driver is left unknown and no renderer memory is given, so the 128 MB here is the
// fallback, used when the driver has no answer of its own.
GLPlatformInfo CapablePlatform()
{
    GLPlatformInfo platform;
    platform.extensionString = "EGL_KHR_surfaceless_context EGL_KHR_create_context";
    platform.hasSampleQuery = true;
    platform.hasMultisampleFormats = true;
    platform.hasSwapControl = true;
    platform.videoMemoryMB = 128;
    return platform;
}

// Runs the fill on scripted drivers and needs no GL context. The scripted driver and the
// environment switch are put back after each test.
class GLCapsFillTest : public testing::Test
{
protected:
    void SetUp() override { m_Saved = s_Driver; }
    void TearDown() override
    {
        s_Driver = m_Saved;
        SetGLExtensionStringSource(nullptr);
    }

    // Fills fresh caps from the scripted driver; the console summary goes to `outConsole`.
    GraphicsCaps Fill(const ScriptedDriver& driver, const GLPlatformInfo& platform, std::string* outConsole = nullptr)
    {
        // Must come before the fill, since the table's functions read s_Driver when they are
        // called, not when the table is made.
        s_Driver = driver;
        GraphicsCaps caps;
        const GLEntryPoints table = ScriptedTable();
        const std::string text = CaptureConsole([&] { FillGraphicsCapsGL(caps, table, platform); });
        if (outConsole != nullptr)
            *outConsole = text;
        return caps;
    }

private:
    ScriptedDriver m_Saved;
    // Set up with the fixture object, before SetUp and the test body, so the tests run with the
    // workarounds on. A test that wants them off nests another object in its own scope.
    ScopedEnvironment m_Workarounds{"QUARN_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS", nullptr};
};

TEST_F(GLCapsFillTest, CapableCardFillsEveryRowInOrder)
{
    GLPlatformInfo platform = CapablePlatform();
    platform.displayDriverKnown = true;
    platform.displayDriverName = "driver";
    // Packed here and expected back as "6.14.10.6599" in the driver line and in the library
    // string, which checks the unpacking of all four parts.
    platform.displayDriverVersion = PackDriverVersion(6, 14, 10, 6599);
    std::string console;
    const GraphicsCaps caps = Fill(CapableDriver(), platform, &console);

    // Compares the whole console text, so the order of the lines is fixed and an unexpected
    // workaround message would fail the test.
    EXPECT_EQ("OpenGL:\n"
              "    Version:  OpenGL 2.1 [2.1.2]\n"
              "    Renderer: Card\n"
              "    Vendor:   Vendor\n"
              "    Driver:   driver 6.14.10.6599\n"
              "    VRAM:     128 MB\n"
              "    Extensions: " +
                  CapableDriver().extensions +
                  "\n"
                  "    WGL extensions: EGL_KHR_surfaceless_context EGL_KHR_create_context\n",
              console);
    EXPECT_EQ("2.1.2", caps.driverVersionString);
    EXPECT_EQ("driver 6.14.10.6599", caps.driverLibraryString);
    EXPECT_EQ(128.0f, caps.videoMemoryMB);
    // The driver claims 12 lights; the caps stop at 8. Texture coordinates and vertex attributes
    // below are limited in the same way.
    EXPECT_EQ(8, caps.maxLights);
    EXPECT_EQ(4096, caps.maxTextureSize);
    EXPECT_EQ(4096, caps.maxRenderTextureSize);
    EXPECT_EQ(2048, caps.maxCubeMapSize);
    EXPECT_EQ(4, caps.maxTexUnits);
    EXPECT_EQ(4, caps.maxTexImageUnits); // 0 image units means the unit count
    EXPECT_EQ(8, caps.maxTexCoords);
    EXPECT_EQ(16, caps.gl.maxVertexAttribs);
    EXPECT_TRUE(caps.hasS3TCCompression);
    EXPECT_TRUE(caps.hasMultiSample);
    EXPECT_TRUE(caps.gl.hasWGLPixelFormat);
    EXPECT_TRUE(caps.gl.hasWGLSwapControl);
    EXPECT_TRUE(caps.hasRenderToCubemap);
    EXPECT_TRUE(caps.hasStencilInRenderTexture);
    EXPECT_TRUE(caps.hasTwoSidedStencil);
    EXPECT_TRUE(caps.hasTextureEdgeClamp);
    EXPECT_TRUE(caps.hasMipLevelBias);
    EXPECT_TRUE(caps.hasAutoMipMapGeneration);
    // Indexed by render-texture format: 0 and 4 to 7 are expected on, 1 to 3 off.
    const bool expectedFormats[kCapsRenderTextureFormatCount] = {true, false, false, false, true, true, true, true};
    for (int format = 0; format < kCapsRenderTextureFormatCount; ++format)
        EXPECT_EQ(expectedFormats[format], caps.supportsRenderTextureFormat[format]) << "format " << format;
    EXPECT_EQ(20, caps.shaderCaps);
}

TEST_F(GLCapsFillTest, S3TCNeedsAllThreeFormats)
{
    struct Case
    {
        std::vector<GLint> formats;
        bool supported;
    };
    // The second case lists the formats in another order with an unrelated one among them, so
    // support must come from looking for each format and not from its position or the length of
    // the list.
    const Case cases[] = {
        {{GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT}, false},
        {{GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0x8C4C, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
         true},
        {{}, false},
    };
    for (const Case& test : cases)
    {
        ScriptedDriver driver = CapableDriver();
        driver.compressedFormats = test.formats;
        EXPECT_EQ(test.supported, Fill(driver, CapablePlatform()).hasS3TCCompression) << test.formats.size();
    }
    // All three formats are still listed here; without the extension they do not count.
    ScriptedDriver withoutExtension = CapableDriver();
    withoutExtension.extensions = "GL_ARB_multitexture";
    EXPECT_FALSE(Fill(withoutExtension, CapablePlatform()).hasS3TCCompression);
}

// The extension list is cut down to multitexture so that the features checked below could come
// only from the version. A version taken as 2.0 would switch them on; 1.1 must not.
TEST_F(GLCapsFillTest, SiSClaimingGL2IsTreatedAsGL11)
{
    ScriptedDriver driver = CapableDriver();
    driver.vendor = "SiS";
    driver.renderer = "SiS 630/730";
    driver.version = "2.0.1";
    driver.extensions = "GL_ARB_multitexture";
    std::string console;
    const GraphicsCaps caps = Fill(driver, CapablePlatform(), &console);
    EXPECT_NE(std::string::npos, console.find("GL: Wrong GL version reported, treating as GL 1.1\n")) << console;
    // The corrected version leads and the driver's own text stays in the brackets, so the log
    // still shows what was reported.
    EXPECT_EQ("OpenGL 1.1 [2.0.1]", caps.fixedVersionString);
    EXPECT_FALSE(caps.hasTextureEdgeClamp);
    EXPECT_FALSE(caps.has3DTextures);
    EXPECT_FALSE(caps.gl.hasRescaleNormal);
    EXPECT_FALSE(caps.gl.hasSeparateSpecular);
    EXPECT_FALSE(caps.gl.hasBGRAUpload);
    EXPECT_FALSE(caps.hasMipLevelBias);
    EXPECT_FALSE(caps.hasTwoSidedStencil);
}

// An empty version parses as 0, which is lower than any real one. The number must count as unknown
// and not as old: vertex programs survive on this NVIDIA card, while features granted by version
// stay off.
TEST_F(GLCapsFillTest, UnreadableVersionTurnsOnNoVersionRow)
{
    ScriptedDriver driver = CapableDriver();
    driver.vendor = "NVIDIA Corporation";
    driver.version = "";
    driver.extensions = "GL_ARB_multitexture GL_ARB_vertex_program";
    const GraphicsCaps caps = Fill(driver, CapablePlatform());
    EXPECT_EQ("OpenGL 0.0 []", caps.fixedVersionString);
    EXPECT_TRUE(caps.hasVertexPrograms); // not taken for an old NVIDIA driver
    EXPECT_FALSE(caps.has3DTextures);    // no extension, and no version to grant them
    EXPECT_FALSE(caps.hasTextureEdgeClamp);
}

// Starts from a card that reaches level 20 and takes one thing away at a time. The first three
// cases still have fragment programs and 96 instructions, yet end at 5, 6 and 7, so too few
// texture units or a missing dot3 decide the level before programs are considered.
TEST_F(GLCapsFillTest, ShaderLevels)
{
    struct Case
    {
        const char* name;
        const char* removedExtension;
        int textureUnits;
        int fragmentInstructions;
        int level;
    };
    const Case cases[] = {
        {"one unit", "", 1, 96, 5},
        {"no dot3", "GL_ARB_texture_env_dot3", 4, 96, 6},
        {"three units", "", 3, 96, 7},
        {"no fragment programs", "GL_ARB_fragment_program", 4, 96, 10},
        {"below shader model 2", "", 4, 95, 10},
        {"shader model 2", "", 4, 96, 20},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ScriptedDriver driver = CapableDriver();
        // A name given here must occur in CapableDriver's extension list; otherwise find returns
        // npos and replace throws std::out_of_range. Putting an unknown name in its place keeps
        // the list well formed.
        const std::string removed = test.removedExtension;
        if (!removed.empty())
            driver.extensions.replace(driver.extensions.find(removed), removed.size(), "GL_X_removed");
        driver.integers[GL_MAX_TEXTURE_UNITS_ARB] = test.textureUnits;
        driver.integers[GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB] = test.fragmentInstructions;
        EXPECT_EQ(test.level, Fill(driver, CapablePlatform()).shaderCaps);
    }
}

// The driver still lists GL_ARB_multisample and the platform still has multisample formats, so the
// missing sample query alone must turn multisampling off. A null extension string is printed as
// "none!".
TEST_F(GLCapsFillTest, PlatformWithoutSampleQueryHasNoMultisampling)
{
    GLPlatformInfo platform = CapablePlatform();
    platform.hasSampleQuery = false;
    platform.extensionString = nullptr;
    std::string console;
    const GraphicsCaps caps = Fill(CapableDriver(), platform, &console);
    EXPECT_FALSE(caps.hasMultiSample);
    EXPECT_FALSE(caps.gl.hasWGLPixelFormat);
    EXPECT_NE(std::string::npos, console.find("    WGL extensions: none!\n"));
    EXPECT_NE(std::string::npos,
              console.find("GL: disabling multisample because WGL_ARB_pixel_format not fully supported\n"));
}

// The sources are tried in a fixed order: the window system's renderer query, NVIDIA's dedicated
// memory, ATI's free texture memory, then the platform's value.
TEST_F(GLCapsFillTest, VideoMemoryIsTheDriversOwnAnswerBeforeThePlatformsFallback)
{
    const GLenum kDedicatedVideoMemory = 0x9047; // GL_NVX_gpu_memory_info, kilobytes
    const GLenum kTextureFreeMemory = 0x87FC;    // GL_ATI_meminfo, kilobytes
    struct Case
    {
        const char* name;
        int rendererMB;         // the window system's renderer query, 0: none
        const char* extensions; // the driver's memory-information extensions
        GLint dedicatedKB;
        GLint freeKB;
        int expectedMB;
    };
    // The driver answers in kilobytes: 4194304 / 1024 gives 4096 MB and 1048576 / 1024 gives 1024
    // MB. An answer of 0 falls through to the platform's 128 MB. In the last case the driver would
    // answer, but without the extensions its numbers must not be used.
    const Case cases[] = {
        {"the renderer query first", 2048, "GL_NVX_gpu_memory_info GL_ATI_meminfo", 4194304, 1048576, 2048},
        {"NVIDIA's dedicated memory", 0, "GL_NVX_gpu_memory_info GL_ATI_meminfo", 4194304, 1048576, 4096},
        {"ATI's free texture memory", 0, "GL_ATI_meminfo", 0, 1048576, 1024},
        {"an extension that answers nothing", 0, "GL_NVX_gpu_memory_info", 0, 0, 128},
        {"the platform's fallback", 0, "", 4194304, 1048576, 128},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ScriptedDriver driver = CapableDriver();
        // The space separates the addition from the last extension of the capable driver; without
        // it the two names would run together.
        driver.extensions += std::string(" ") + test.extensions;
        driver.integers[kDedicatedVideoMemory] = test.dedicatedKB;
        driver.integers[kTextureFreeMemory] = test.freeKB;
        GLPlatformInfo platform = CapablePlatform();
        platform.rendererVideoMemoryMB = test.rendererMB;
        std::string console;
        const GraphicsCaps caps = Fill(driver, platform, &console);
        // Checks both the stored value and the printed line, as the summary must show the amount
        // finally chosen.
        EXPECT_EQ(static_cast<float>(test.expectedMB), caps.videoMemoryMB);
        EXPECT_NE(std::string::npos, console.find("    VRAM:     " + std::to_string(test.expectedMB) + " MB\n"))
            << console;
    }
}

// Frame-buffer objects are listed and their status is complete, so detection alone would allow
// render textures. The test holds that the Savage workaround has the last word over what was
// detected.
TEST_F(GLCapsFillTest, SavageLosesRenderTexturesThoughItHasFramebufferObjects)
{
    ScriptedDriver driver = CapableDriver();
    driver.vendor = "S3 Graphics";
    driver.renderer = "SavageIX";
    driver.version = "1.1.0";
    driver.extensions += " GL_ARB_depth_texture";
    const GraphicsCaps caps = Fill(driver, CapablePlatform());
    EXPECT_TRUE(caps.gl.noFullscreenToggle);
    EXPECT_TRUE(RenderTexturesOff(caps));
}

TEST_F(GLCapsFillTest, WorkaroundSwitchInCapitalsKeepsTheDriverAndItsMemory)
{
    // Overrides the fixture's unset variable for this test. It is destroyed first, so the
    // fixture's object then restores the original environment.
    ScopedEnvironment workarounds("QUARN_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS", "YES");
    ScriptedDriver driver = CapableDriver();
    driver.vendor = "SiS";
    driver.renderer = "Mirage 3";
    GLPlatformInfo platform = CapablePlatform();
    // Below the 32 MB floor for a card with fragment programs; it must stay 4 because the switch
    // skips the memory correction too.
    platform.videoMemoryMB = 4;
    std::string console;
    const GraphicsCaps caps = Fill(driver, platform, &console);
    EXPECT_FALSE(caps.gl.unusable);
    EXPECT_EQ(4.0f, caps.videoMemoryMB);
    EXPECT_NE(std::string::npos, console.find("GL: disabling graphics workarounds\n"));
}

// ---- The entry-point table ----

TEST(GLEntryPointsTest, LoaderDecidesWhatIsResolvedWithTheTwoFallbacks)
{
    // Static so that the loader below can return its address without capturing, which lets the
    // lambda be used as a plain function pointer. The address is only compared and never called.
    static int s_Marker;
    GLEntryPoints table;
    // Only the extension spellings of the two fallbacks are known.
    EXPECT_FALSE(LoadGLExtensionEntryPoints(table,
                                            [](const char* name) -> void*
                                            {
                                                const std::string text = name;
                                                return text == "glBlendColorEXT" || text == "glTexImage3DEXT"
                                                           ? &s_Marker
                                                           : nullptr;
                                            }));
    // The core names are unknown to this loader, so these two members can only have been filled
    // through the EXT spellings. The casts bring the function pointers to a common type for the
    // comparison.
    EXPECT_EQ(reinterpret_cast<void*>(&s_Marker), reinterpret_cast<void*>(table.glBlendColor));
    EXPECT_EQ(reinterpret_cast<void*>(&s_Marker), reinterpret_cast<void*>(table.glTexImage3D));
    EXPECT_EQ(nullptr, table.glClear);
    EXPECT_EQ(nullptr, table.glBindBufferARB);
    // A null loader reports failure and also clears members resolved earlier: glBlendColor held
    // the marker before this call and must be null afterwards, so no entry of an earlier context
    // remains.
    EXPECT_FALSE(LoadGLExtensionEntryPoints(table, nullptr));
    EXPECT_EQ(nullptr, table.glBlendColor);
}
} // namespace
