/*
 * Checks how the graphics context layer picks its back-end and how its SDL back-end behaves on a
 * real X display. The first test only varies environment variables and reads the automatic choice
 * back, so it must run while SDL video is down. The fixture's tests share one Xvfb server; each
 * starts from the automatic back-end and makes its master context, directly or through the GL
 * device, before it asks for a window context. Environment, back-end setting and graphics caps are
 * process-wide, so what a test changes is put back for the tests that follow.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "PlatformDependent/GLContext/GLContext.h"
#include "PlatformDependent/NativeWindow/NativeVideo.h"
#include "PlatformDependent/NativeWindow/NativeWindow.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/SoftwareGL.h"
#include "Tests/TestSupport/XvfbDisplay.h"

namespace
{
// Gives an environment variable a value for one scope. A null value removes the variable, and the
// destructor brings back the earlier state.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const char* value) : m_Name(name)
    {
        const char* old = std::getenv(name);
        // Unset and empty are kept apart: a variable that was empty is set to empty again, while
        // one that did not exist is removed. The old text is copied because setenv may invalidate
        // the pointer from getenv.
        m_Had = old != nullptr;
        m_Old = m_Had ? old : "";
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_Had)
            setenv(m_Name.c_str(), m_Old.c_str(), 1);
        else
            unsetenv(m_Name.c_str());
    }

private:
    std::string m_Name;
    bool m_Had = false;
    std::string m_Old;
};

// Which back-end the automatic choice takes before any video runs.
TEST(GLContextBackendTest, AutomaticChoiceIsEGLWithoutADisplayOrOnAHeadlessDriver)
{
    // With video running, the choice would no longer rest on the variables alone.
    ASSERT_EQ(0u, SDL_WasInit(SDL_INIT_VIDEO));
    SetGraphicsContextBackend(kGraphicsContextBackendAutomatic);
    struct Case
    {
        const char* display;
        const char* driver;
        GraphicsContextBackend backend;
    };
    // An empty DISPLAY counts as no display, even with the x11 driver named, and driver names
    // match in any case: "DUMMY" on display :7 still gives EGL.
    const Case cases[] = {
        {":7", nullptr, kGraphicsContextBackendSDL}, {":7", "offscreen", kGraphicsContextBackendEGL},
        {":7", "DUMMY", kGraphicsContextBackendEGL}, {nullptr, nullptr, kGraphicsContextBackendEGL},
        {"", "x11", kGraphicsContextBackendEGL},
    };
    // Removed for the whole test, so that a Wayland session on the host cannot stand in for the
    // missing DISPLAY.
    ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
    for (const Case& test : cases)
    {
        // Both variables are restored at the end of each pass, so no case sees the values of the
        // one before.
        ScopedVariable display("DISPLAY", test.display);
        ScopedVariable driver("SDL_VIDEODRIVER", test.driver);
        EXPECT_EQ(test.backend, GetGraphicsContextBackend())
            << (test.display ? test.display : "no display") << " " << (test.driver ? test.driver : "");
    }
    SetGraphicsContextBackend(kGraphicsContextBackendEGL);
}

// Contexts on a display: a private Xvfb, SDL's X11 driver and Mesa's software GLX.
class GLContextSDLTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        UseSoftwareGL();
        s_Display = new testsupport::XvfbDisplay();
    }
    static void TearDownTestSuite()
    {
        delete s_Display;
        s_Display = nullptr;
    }

    void SetUp() override
    {
        // FAIL in SetUp makes gtest skip the test body, but TearDown still runs.
        if (!s_Display->IsRunning())
            FAIL() << "Xvfb could not be started: " << s_Display->GetError();
        // Set before the test starts video or makes a context, since the automatic choice depends
        // on both variables.
        setenv("DISPLAY", s_Display->GetName().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        SetGraphicsContextBackend(kGraphicsContextBackendAutomatic);
    }

    void TearDown() override
    {
        // The context goes before the video it lives on, and the variables go last.
        DestroyMasterGraphicsContext();
        StopNativeVideo();
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("DISPLAY");
        SetGraphicsContextBackend(kGraphicsContextBackendEGL);
    }

    // SDL's window with the title; null when there is none.
    static SDL_Window* FindWindowTitled(const char* title)
    {
        // SDL numbers its windows from 1 and gives null for an id not in use, so gaps left by
        // destroyed windows are passed over.
        for (Uint32 id = 1; id < 64; ++id)
        {
            SDL_Window* window = SDL_GetWindowFromID(id);
            if (window != nullptr && std::string(SDL_GetWindowTitle(window)) == title)
                return window;
        }
        return nullptr;
    }

    static testsupport::XvfbDisplay* s_Display;
};
testsupport::XvfbDisplay* GLContextSDLTest::s_Display = nullptr;

TEST_F(GLContextSDLTest, MasterLivesOnAHiddenWindowOfTheDisplay)
{
    ASSERT_TRUE(CreateMasterGraphicsContext());
    EXPECT_EQ(kGraphicsContextBackendSDL, GetGraphicsContextBackend());
    ASSERT_TRUE(ActivateMasterGraphicsContext());

    SDL_Window* hidden = FindWindowTitled("QuarnHiddenWindow");
    ASSERT_NE(nullptr, hidden);
    EXPECT_NE(0u, SDL_GetWindowFlags(hidden) & SDL_WINDOW_HIDDEN);
    int width = 0, height = 0;
    SDL_GetWindowSize(hidden, &width, &height);
    EXPECT_EQ(32, width);
    EXPECT_EQ(32, height);

    // Entry points are resolved only once the master is current.
    ASSERT_TRUE(LoadGLExtensionEntryPoints(GetGraphicsContextProcAddress));
    const GLEntryPoints& gl = GetGLEntryPoints();
    ASSERT_NE(nullptr, gl.glGetString(GL_VERSION));
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    EXPECT_EQ(GL_TRUE, gl.glIsTexture(texture));
    EXPECT_EQ(0, PresentGraphicsContext(GetMasterGraphicsContext()));

    DestroyMasterGraphicsContext();
    EXPECT_EQ(nullptr, FindWindowTitled("QuarnHiddenWindow"));
}

TEST_F(GLContextSDLTest, AWindowNotMadeForOpenGLGetsNoContextAndSaysWhy)
{
    ASSERT_TRUE(StartNativeVideo("QuarnTests")) << GetNativeWindowError();
    ASSERT_NE(0, RegisterNativeWindowClass("GLContextTestClass", &DefaultWindowProcedure, 0));
    NativeWindow* window = NativeWindow::Create("GLContextTestClass", "plain", 0, 64, 48);
    ASSERT_NE(nullptr, window) << GetNativeWindowError();

    ASSERT_TRUE(CreateMasterGraphicsContext());
    ASSERT_TRUE(ActivateMasterGraphicsContext());
    // The query is replaced only around the failing call, and the message is then read from
    // captured stdout.
    SetPlayerLogSettingQuery([]() { return kPlayerLogOff; });
    testing::internal::CaptureStdout();
    // Starts at -1, so the 0 expected below proves that the failing call wrote the count.
    int samples = -1;
    EXPECT_FALSE(CreateWindowGraphicsContext(window, 64, 48, 0, &samples).IsValid());
    std::fflush(stdout);
    const std::string console = testing::internal::GetCapturedStdout();
    SetPlayerLogSettingQuery(nullptr);
    EXPECT_EQ(0, samples);
    EXPECT_NE(std::string::npos, console.find("GLContext: failed to get DC for ")) << console;
    EXPECT_NE(std::string::npos, console.find(": the window was not made for OpenGL\n")) << console;
    // The master is untouched and still current.
    EXPECT_EQ(GetMasterGraphicsContext(), GetCurrentGraphicsContext());
    EXPECT_EQ(1u, GetGLContexts().size());

    // The window goes before the class it was made from.
    NativeWindow::Destroy(window);
    DestroyMasterGraphicsContext();
    UnregisterNativeWindowClass("GLContextTestClass");
}
TEST_F(GLContextSDLTest, AGameWindowIsMultisampledAsTheQualityLevelAsksWhenTheDriverOffersItAndTellsHowMuch)
{
    ASSERT_TRUE(StartNativeVideo("QuarnTests")) << GetNativeWindowError();
    ASSERT_NE(0, RegisterNativeWindowClass("GLContextTestClass", &DefaultWindowProcedure, 0));
    // Copied before the device is created, as the caps are global and the loop below overwrites
    // hasMultiSample.
    const GraphicsCaps savedCaps = gGraphicsCaps;
    std::unique_ptr<GfxDevice> device(CreateGfxDeviceGL());
    ASSERT_NE(nullptr, device);
    // Mesa's software GLX offers multisampled formats, which SDL makes windows of.
    EXPECT_TRUE(gGraphicsCaps.gl.hasWGLPixelFormat);
    EXPECT_TRUE(gGraphicsCaps.hasMultiSample);
    // Kept apart because each case overwrites the cap. In the third case false && true leaves it
    // off, so four requested samples must still give a window with none.
    const bool driverOffersMultisampling = gGraphicsCaps.hasMultiSample;

    struct Case
    {
        const char* name;
        int requested; // the quality level's anti-aliasing
        bool offered;  // the caps' multisampling
        bool multisampled;
    };
    const Case cases[] = {
        {"four samples asked for", 4, true, true},
        {"none asked for", 0, true, false},
        {"asked for where no multisampled format is offered", 4, false, false},
    };
    const GLEntryPoints& gl = GetGLEntryPoints();
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        gGraphicsCaps.hasMultiSample = test.offered && driverOffersMultisampling;
        // Comes before the window is created, because an X11 window's visual is fixed at creation.
        const int asked = PrepareOpenGLWindowFormat(test.requested);
        EXPECT_EQ(test.multisampled, asked > 0);
        // The switch is on for this one creation only; windows made later are plain again.
        NativeWindow::SetCreateOpenGLWindows(true);
        NativeWindow* window = NativeWindow::Create("GLContextTestClass", "game", 0, 64, 48);
        NativeWindow::SetCreateOpenGLWindows(false);
        ASSERT_NE(nullptr, window) << GetNativeWindowError();

        int samples = -1;
        ASSERT_TRUE(CreateWindowGraphicsContext(window, 64, 48, test.requested, &samples).IsValid());
        // What the window got, as OpenGL reads it, is what the screen manager is told.
        GLint glSamples = -1;
        gl.glGetIntegerv(GL_SAMPLES, &glSamples);
        EXPECT_EQ(glSamples, samples);
        EXPECT_EQ(test.multisampled, samples > 0) << samples;
        if (test.multisampled)
        {
            // The driver may give fewer samples than requested, but not none and not more.
            EXPECT_LE(samples, test.requested);
            EXPECT_EQ(GL_TRUE, gl.glIsEnabled(GL_MULTISAMPLE));
        }

        ReleaseWindowGraphicsContext();
        // A window keeps its first format, and a new one may reuse a freed address. Without this
        // call the second case, asking for 0 samples, could inherit the first case's multisampled
        // format.
        ForgetGraphicsContextWindow(window);
        NativeWindow::Destroy(window);
    }
    device.reset();
    gGraphicsCaps = savedCaps;
    UnregisterNativeWindowClass("GLContextTestClass");
}

} // namespace
