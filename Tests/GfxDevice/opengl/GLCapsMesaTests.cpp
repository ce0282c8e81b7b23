/*
 * Fills the graphics caps from a real Mesa driver on a headless EGL context and holds them to what
 * the OpenGL device needs. The fixture chooses software GL and the backend once for the suite;
 * after each test it destroys the master context and puts the global caps back. Two tests go
 * through FillFromMesa, which creates and activates a context and resolves the entry points before
 * it asks the driver anything. The third leaves all of that to InitializeGfxDevice and checks
 * which device it ends on. Console text is captured because the summary lines are part of what is
 * checked.
 */
#include <gtest/gtest.h>

#include <string>

#include "PlatformDependent/GLContext/GLContext.h"
#include "Runtime/GfxDevice/GfxDeviceSelection.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"
#include "Runtime/GfxDevice/opengl/GLCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/SoftwareGL.h"

namespace
{
// Takes a plain function pointer, so the body cannot capture and gets its state through the
// context pointer. The log-setting query is process-wide; afterwards it goes back to null, not to
// a query that was installed before the call.
std::string CaptureConsoleText(void (*body)(void*), void* context)
{
    SetPlayerLogSettingQuery([]() { return kPlayerLogOff; });
    testing::internal::CaptureStdout();
    body(context);
    std::fflush(stdout);
    std::string text = testing::internal::GetCapturedStdout();
    SetPlayerLogSettingQuery(nullptr);
    return text;
}

// The caps of this machine's Mesa, filled as the device factory does, on a headless master.
class GLCapsMesaTest : public testing::Test
{
protected:
    // Runs once, before the first test creates a context, so that no context is made with another
    // backend.
    static void SetUpTestSuite()
    {
        UseSoftwareGL();
        SetGraphicsContextBackend(kGraphicsContextBackendEGL);
    }

    void SetUp() override { m_SavedCaps = gGraphicsCaps; }
    // The caps and the extension-string source are process-wide, so both are reset here along with
    // the context; otherwise the next test would start from this driver's answers.
    void TearDown() override
    {
        DestroyMasterGraphicsContext();
        gGraphicsCaps = m_SavedCaps;
        SetGLExtensionStringSource(nullptr);
    }

    // The order matters: entry points are looked up through the current context, and the fill
    // calls the driver through them. The checks are EXPECT because ASSERT can only be used in a
    // function that returns void.
    GraphicsCaps FillFromMesa(std::string* outConsole = nullptr)
    {
        EXPECT_TRUE(CreateMasterGraphicsContext());
        EXPECT_TRUE(ActivateMasterGraphicsContext());
        EXPECT_TRUE(LoadGLExtensionEntryPoints(GetGraphicsContextProcAddress));
        GraphicsCaps caps;
        const std::string text =
            CaptureConsoleText([](void* target) { FillGraphicsCapsGL(*static_cast<GraphicsCaps*>(target)); }, &caps);
        if (outConsole != nullptr)
            *outConsole = text;
        return caps;
    }

private:
    GraphicsCaps m_SavedCaps;
};

TEST_F(GLCapsMesaTest, MesaHasWhatTheOpenGLDeviceNeeds)
{
    std::string console;
    const GraphicsCaps caps = FillFromMesa(&console);
    // A find result of 0 means that the console text begins with the summary, so no message may
    // come before it.
    EXPECT_EQ(0u, console.find("OpenGL:\n    Version:  OpenGL ")) << console;
    EXPECT_NE(std::string::npos, console.find("    VRAM:     ")) << console;
    EXPECT_NE(std::string::npos, console.find("    WGL extensions: EGL_")) << console;

    EXPECT_TRUE(caps.hasVertexPrograms);
    EXPECT_TRUE(caps.hasFragmentPrograms);
    EXPECT_TRUE(caps.gl.hasGLSL);
    EXPECT_TRUE(caps.gl.hasVBO);
    EXPECT_TRUE(caps.hasRenderToTexture);
    EXPECT_TRUE(caps.hasRenderToCubemap);
    EXPECT_TRUE(caps.hasStencilInRenderTexture);
    EXPECT_TRUE(caps.hasS3TCCompression);
    EXPECT_TRUE(caps.hasCubeMaps);
    EXPECT_TRUE(caps.has3DTextures);
    EXPECT_TRUE(caps.hasMultitexture);
    EXPECT_TRUE(caps.hasMultiSample);
    EXPECT_TRUE(caps.gl.hasWGLPixelFormat);
    EXPECT_TRUE(caps.gl.hasTextureEnvDot3);
    EXPECT_TRUE(caps.hasTwoSidedStencil);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[0]);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[1]);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[7]);
    // The frame-buffer probe found the 16-bit formats renderable.
    EXPECT_TRUE(caps.supportsRenderTextureFormat[4]);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[5]);
    EXPECT_TRUE(caps.supportsRenderTextureFormat[6]);
    EXPECT_GE(caps.maxTexUnits, 4);
    EXPECT_EQ(2, caps.npotSupport);
    EXPECT_EQ(30, caps.shaderCaps);
    EXPECT_FALSE(caps.gl.unusable);

    // The probe left no frame buffer bound and no GL error behind.
    const GLEntryPoints& gl = GetGLEntryPoints();
    // Starts at -1 so that a query which writes nothing is not mistaken for the unbound state, 0.
    GLint framebuffer = -1;
    gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    EXPECT_EQ(0, framebuffer);
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), gl.glGetError());
}

TEST_F(GLCapsMesaTest, MesaResolvesEveryEntryPointOfTheTable)
{
    FillFromMesa();
    // The table holds only function pointers: a member the resolve list forgot stays null.
    static_assert(sizeof(GLEntryPoints) % sizeof(void*) == 0, "only pointers");
    // Reads the table as an array of pointers, which the size check above permits. A failure
    // prints the index of the member in declaration order.
    const GLEntryPoints& table = GetGLEntryPoints();
    const void* const* members = reinterpret_cast<const void* const*>(&table);
    for (size_t i = 0; i < sizeof(GLEntryPoints) / sizeof(void*); ++i)
        EXPECT_NE(nullptr, members[i]) << "member " << i;
}

// Every request but batch mode and the reference device ends on OpenGL here: Direct3D is missing
// on Linux. The caps summary follows the selection's own lines.
TEST_F(GLCapsMesaTest, DeviceSelectionEndsOnOpenGLWithItsCapsSummary)
{
    GfxDeviceFactories factories;
    factories.createGL = CreateGfxDeviceGL;
    factories.createD3D9 = CreateGfxDeviceD3D9;
    factories.createD3D11 = CreateGfxDeviceD3D11;
    struct Case
    {
        GfxDeviceRequest request;
        const char* before;
    };
    // The text is what the selection prints before the caps summary. The second case shows the
    // whole chain: Direct3D 11 is tried, then Direct3D 9, then OpenGL.
    const Case cases[] = {
        {MakeGfxDeviceRequest(false, false, false, false),
         "d3d: no D3D9 installed\nD3D9 initialization failed, using OpenGL\n"},
        {MakeGfxDeviceRequest(false, true, false, false),
         "Forcing Direct3D 11 graphics device\nd3d: no D3D11 installed\nd3d: no D3D9 installed\n"
         "D3D9 initialization failed, using OpenGL\n"},
        {MakeGfxDeviceRequest(true, false, false, false), "Forcing OpenGL graphics device\n"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.before);
        bool created = false;
        struct Context
        {
            // Carries the inputs and the result slot through the single void pointer that
            // CaptureConsoleText passes on.
            const GfxDeviceRequest* request;
            const GfxDeviceFactories* factories;
            bool* created;
        } context{&test.request, &factories, &created};
        const std::string console = CaptureConsoleText(
            [](void* raw)
            {
                Context& c = *static_cast<Context*>(raw);
                *c.created = InitializeGfxDevice(*c.request, *c.factories);
            },
            &context);
        // Stops here on failure, because the checks below use the created device.
        ASSERT_TRUE(created) << console;
        EXPECT_EQ(kGfxRendererOpenGL, GetGfxDevice().GetRenderer());
        EXPECT_EQ(0u, console.find(std::string(test.before) + "OpenGL:\n    Version:  OpenGL ")) << console;
        EXPECT_TRUE(GetMasterGraphicsContext().IsValid());
        EXPECT_STREQ("WindowGLClassName", GetMasterContextClassName());
        // Destroying the device must also take down the master context, so each case starts
        // without one.
        DestroyGfxDevice();
        EXPECT_FALSE(GetMasterGraphicsContext().IsValid());
    }
    // The class name outlives the device: the selection left a different one, as checked above,
    // and it is process-wide.
    SetMasterContextClassName("QuarnMasterCtxClass");
}

} // namespace
