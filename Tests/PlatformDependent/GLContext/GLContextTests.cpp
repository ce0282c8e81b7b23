#include <gtest/gtest.h>

#include <vector>

#include "PlatformDependent/GLContext/GLContext.h"
#include "PlatformDependent/GLContext/GLPixelFormat.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSelection.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/SoftwareGL.h"

namespace
{
// Headless contexts over Mesa's software rasteriser; every test starts and ends without contexts
// and with the process's caps as they were.
class GLContextTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        UseSoftwareGL();
        SetGraphicsContextBackend(kGraphicsContextBackendEGL);
    }

    void SetUp() override { m_SavedCaps = gGraphicsCaps; }

    void TearDown() override
    {
        DestroyMasterGraphicsContext();
        gGraphicsCaps = m_SavedCaps;
        // The device factory renames the hidden window's class.
        SetMasterContextClassName("QuarnMasterCtxClass");
    }

    // The master made and current, and the table resolved through it, as the device factory does.
    static void MakeMaster()
    {
        ASSERT_TRUE(CreateMasterGraphicsContext());
        ASSERT_TRUE(ActivateMasterGraphicsContext());
        ASSERT_TRUE(LoadGLExtensionEntryPoints(GetGraphicsContextProcAddress));
    }

    // Caps that let the pixel-format rule pick formats by their samples, with room for them.
    static void AllowMultisampling()
    {
        gGraphicsCaps.gl.hasWGLPixelFormat = true;
        gGraphicsCaps.hasMultiSample = true;
        gGraphicsCaps.videoMemoryMB = 256.0f;
    }

    static GLint GetInteger(GLenum name)
    {
        GLint value = -1;
        GetGLEntryPoints().glGetIntegerv(name, &value);
        return value;
    }

    // The colour of the pixel at (x, y) of the current drawable, as RGBA bytes.
    static std::vector<unsigned char> ReadPixel(int x, int y)
    {
        std::vector<unsigned char> pixel(4, 0);
        GetGLEntryPoints().glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        return pixel;
    }

    // A texture name made in the master context.
    static GLuint MakeMasterTexture()
    {
        const GLEntryPoints& gl = GetGLEntryPoints();
        GLuint texture = 0;
        gl.glGenTextures(1, &texture);
        gl.glBindTexture(GL_TEXTURE_2D, texture);
        const unsigned char white[4] = {255, 255, 255, 255};
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        return texture;
    }

    // Distinct windows for the once-per-window rule; the headless contexts only compare them.
    NativeWindow* FakeWindow(int index) { return reinterpret_cast<NativeWindow*>(&m_WindowTokens[index]); }

private:
    GraphicsCaps m_SavedCaps;
    int m_WindowTokens[2] = {};
};

TEST_F(GLContextTest, MasterWithoutSurfaceRunsGLThroughTheTable)
{
    MakeMaster();
    EXPECT_EQ(GetMasterGraphicsContext(), GetCurrentGraphicsContext());
    EXPECT_EQ(1u, GetGLContexts().size());
    EXPECT_EQ(kGraphicsContextBackendEGL, GetGraphicsContextBackend());

    const GLEntryPoints& gl = GetGLEntryPoints();
    const char* version = reinterpret_cast<const char*>(gl.glGetString(GL_VERSION));
    ASSERT_NE(nullptr, version);
    EXPECT_NE(0u, MakeMasterTexture());
    EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), gl.glGetError());
}

TEST_F(GLContextTest, WindowContextRendersIntoADrawableOfTheWindowSize)
{
    MakeMaster();
    int samples = -1;
    const GraphicsContextHandle window = CreateWindowGraphicsContext(nullptr, 64, 32, 0, &samples);
    ASSERT_TRUE(window.IsValid());
    EXPECT_EQ(0, samples);
    EXPECT_EQ(window, GetCurrentGraphicsContext());
    EXPECT_EQ(2u, GetGLContexts().size());

    // A new context's viewport is its drawable's size.
    GLint viewport[4] = {};
    const GLEntryPoints& gl = GetGLEntryPoints();
    gl.glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(64, viewport[2]);
    EXPECT_EQ(32, viewport[3]);

    gl.glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(0, PresentGraphicsContext(window));
    EXPECT_EQ((std::vector<unsigned char>{255, 0, 0, 255}), ReadPixel(63, 31));
}

TEST_F(GLContextTest, WindowContextSharesTheMastersObjectsUnlessTheCapsForbidIt)
{
    struct Case
    {
        bool noFullscreenToggle;
        bool shared;
    };
    const Case cases[] = {{false, true}, {true, false}};
    MakeMaster();
    const GLuint texture = MakeMasterTexture();
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.noFullscreenToggle ? "no fullscreen toggle" : "plain");
        gGraphicsCaps.gl.noFullscreenToggle = test.noFullscreenToggle;
        ASSERT_TRUE(CreateWindowGraphicsContext(nullptr, 16, 16, 0, nullptr).IsValid());
        EXPECT_EQ(test.shared, GetGLEntryPoints().glIsTexture(texture) == GL_TRUE);
        ReleaseWindowGraphicsContext();
    }
}

TEST_F(GLContextTest, NearestSampleCountWins)
{
    struct Case
    {
        std::vector<int> offered;
        int target;
        int chosen;
    };
    const Case cases[] = {
        {{0, 2, 8}, 4, 1}, // distance 2 beats the 4 of the others
        {{0, 2, 8}, 0, 0}, // no multisampling: the first 0-sample format
        {{2, 0, 0}, 0, 1}, // ... wherever it is
        {{0, 4}, 2, 0},    // equal distances: the first stays
        {{4, 4, 0}, 8, 0}, {{}, 4, -1},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.chosen, ChooseNearestSampleFormat(test.offered, test.target)) << "target " << test.target;
}

TEST_F(GLContextTest, RequestedSamplesPickTheNearestOfferedFormat)
{
    // Mesa offers formats with 0 and 4 samples.
    struct Case
    {
        bool multisampleCaps;
        int requested;
        int actual;
    };
    const Case cases[] = {{true, 4, 4}, {true, 8, 4}, {true, 0, 0}, {true, 2, 0}, {false, 4, 0}};
    MakeMaster();
    AllowMultisampling();
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << "requested " << test.requested << " caps " << test.multisampleCaps);
        gGraphicsCaps.hasMultiSample = test.multisampleCaps;
        int samples = -1;
        ASSERT_TRUE(CreateWindowGraphicsContext(nullptr, 32, 32, test.requested, &samples).IsValid());
        EXPECT_EQ(test.actual, samples);
        EXPECT_EQ(test.actual, GetInteger(GL_SAMPLES));
        ReleaseWindowGraphicsContext();
    }
}

TEST_F(GLContextTest, TooLittleVideoMemoryFallsBackToNoMultisampling)
{
    MakeMaster();
    AllowMultisampling();
    gGraphicsCaps.videoMemoryMB = 20.0f;
    int samples = -1;
    // 1024 x 1024 with 4 samples needs about 36 MB.
    ASSERT_TRUE(CreateWindowGraphicsContext(nullptr, 1024, 1024, 4, &samples).IsValid());
    EXPECT_EQ(0, samples);
}

TEST_F(GLContextTest, AWindowKeepsItsFirstFormatAndReportsItsRealSamples)
{
    MakeMaster();
    AllowMultisampling();
    int samples = -1;
    ASSERT_TRUE(CreateWindowGraphicsContext(FakeWindow(0), 32, 32, 4, &samples).IsValid());
    EXPECT_EQ(4, samples);

    // A mode change: a new context for the same window with another request keeps the format,
    // and the caller learns the samples the window really has.
    ReleaseWindowGraphicsContext();
    ASSERT_TRUE(ActivateMasterGraphicsContext());
    ASSERT_TRUE(CreateWindowGraphicsContext(FakeWindow(0), 48, 48, 0, &samples).IsValid());
    EXPECT_EQ(4, samples);
    EXPECT_EQ(4, GetInteger(GL_SAMPLES));

    // Another window chooses afresh.
    ReleaseWindowGraphicsContext();
    ASSERT_TRUE(CreateWindowGraphicsContext(FakeWindow(1), 32, 32, 0, &samples).IsValid());
    EXPECT_EQ(0, samples);

    // A window the window layer destroyed and forgot may reappear at the same address.
    ReleaseWindowGraphicsContext();
    ForgetGraphicsContextWindow(FakeWindow(0));
    ASSERT_TRUE(CreateWindowGraphicsContext(FakeWindow(0), 32, 32, 0, &samples).IsValid());
    EXPECT_EQ(0, samples);
}

TEST_F(GLContextTest, ReleasingTheWindowContextReturnsToTheMasterAlone)
{
    MakeMaster();
    const GraphicsContextHandle master = GetMasterGraphicsContext();

    // With only the master alive nothing happens.
    ReleaseWindowGraphicsContext();
    EXPECT_EQ(master, GetCurrentGraphicsContext());
    EXPECT_EQ(1u, GetGLContexts().size());

    const GLuint texture = MakeMasterTexture();
    ASSERT_TRUE(CreateWindowGraphicsContext(nullptr, 16, 16, 0, nullptr).IsValid());
    ReleaseWindowGraphicsContext();
    EXPECT_EQ(master, GetCurrentGraphicsContext());
    EXPECT_EQ(1u, GetGLContexts().size());
    // The master is current again and its objects are alive.
    EXPECT_EQ(GL_TRUE, GetGLEntryPoints().glIsTexture(texture));
}

TEST_F(GLContextTest, MisuseIsRefusedWithoutTouchingFreedContexts)
{
    LogCapture log;
    // No master: activating it reports the error and fails instead of activating nothing.
    EXPECT_FALSE(ActivateMasterGraphicsContext());
    EXPECT_TRUE(log.Contains("!ctx.IsValid()")) << log.Dump();
    EXPECT_FALSE(ActivateCurrentGraphicsContext());
    EXPECT_FALSE(CreateWindowGraphicsContext(nullptr, 16, 16, 0, nullptr).IsValid());

    // The master cannot be destroyed as a window context: it stays alive and usable.
    MakeMaster();
    GraphicsContextHandle master = GetMasterGraphicsContext();
    // A second master request keeps the live one instead of leaking it.
    EXPECT_TRUE(CreateMasterGraphicsContext());
    EXPECT_EQ(master, GetMasterGraphicsContext());
    EXPECT_EQ(1u, GetGLContexts().size());
    EXPECT_FALSE(ActivateGraphicsContext(GraphicsContextHandle()));
    DestroyGraphicsContext(master);
    EXPECT_TRUE(log.Contains("GetMasterGraphicsContext () == contextHandle")) << log.Dump();
    EXPECT_TRUE(GetMasterGraphicsContext().IsValid());
    EXPECT_TRUE(ActivateMasterGraphicsContext());
    EXPECT_NE(0u, MakeMasterTexture());

    // Destroying the master with a window context alive takes both down; no handle dangles.
    ASSERT_TRUE(CreateWindowGraphicsContext(nullptr, 16, 16, 0, nullptr).IsValid());
    DestroyMasterGraphicsContext();
    EXPECT_TRUE(GetGLContexts().empty());
    EXPECT_FALSE(GetMasterGraphicsContext().IsValid());
    EXPECT_FALSE(GetCurrentGraphicsContext().IsValid());
    EXPECT_FALSE(ActivateCurrentGraphicsContext());
    EXPECT_EQ(0, PresentGraphicsContext(GraphicsContextHandle()));

    // A new master can be made after that.
    MakeMaster();
}

// A context switch leaves the device's cache forgetting what it sent: a texture the device bound
// in the old context is bound again in the new one, not skipped as already bound.
TEST_F(GLContextTest, SwitchingContextsMakesTheDeviceSendItsStateAgain)
{
    GfxDeviceFactories factories;
    factories.createGL = CreateGfxDeviceGL;
    factories.createD3D9 = [](bool) -> GfxDevice* { return nullptr; };
    ASSERT_TRUE(InitializeGfxDevice(MakeGfxDeviceRequest(true, false, false, false), factories));
    GfxDevice& device = GetGfxDevice();
    const GLEntryPoints& gl = GetGLEntryPoints();

    const GLuint texture = MakeMasterTexture();
    device.SetTexture(0, texture, kTexDim2D);
    EXPECT_EQ(static_cast<GLint>(texture), GetInteger(GL_TEXTURE_BINDING_2D));

    ASSERT_TRUE(CreateWindowGraphicsContext(nullptr, 16, 16, 0, nullptr).IsValid());
    EXPECT_EQ(0, GetInteger(GL_TEXTURE_BINDING_2D));
    device.SetTexture(0, texture, kTexDim2D);
    EXPECT_EQ(static_cast<GLint>(texture), GetInteger(GL_TEXTURE_BINDING_2D));
    EXPECT_EQ(GL_TRUE, gl.glIsEnabled(GL_TEXTURE_2D));

    // The window context binds another texture; back on the master, which still has the first
    // one bound, binding the second must reach the master too.
    const GLuint second = MakeMasterTexture();
    device.SetTexture(0, second, kTexDim2D);
    ReleaseWindowGraphicsContext();
    EXPECT_EQ(static_cast<GLint>(texture), GetInteger(GL_TEXTURE_BINDING_2D));
    device.SetTexture(0, second, kTexDim2D);
    EXPECT_EQ(static_cast<GLint>(second), GetInteger(GL_TEXTURE_BINDING_2D));

    DestroyGfxDevice();
    EXPECT_FALSE(GetMasterGraphicsContext().IsValid());
}

TEST_F(GLContextTest, PlatformAbilitiesForTheCaps)
{
    MakeMaster();
    EXPECT_TRUE(HasGraphicsContextSampleQuery());
    EXPECT_TRUE(HasGraphicsContextMultisampleFormats());
    EXPECT_TRUE(HasGraphicsContextSwapControl());
    ASSERT_NE(nullptr, GetGraphicsContextExtensionString());
    EXPECT_TRUE(IsWordInSpaceSeparatedList(GetGraphicsContextExtensionString(), "EGL_KHR_surfaceless_context"));
    EXPECT_STREQ("QuarnMasterCtxClass", GetMasterContextClassName());
}
} // namespace
