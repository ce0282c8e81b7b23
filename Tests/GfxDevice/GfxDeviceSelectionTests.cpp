/*
 * Tests how a graphics device is chosen: command-line flags become a request, the request decides
 * which creation functions are tried and in what order, and the first suitable device becomes the
 * current one. Most tests pass in fake factories that log their name to a shared list and then
 * succeed or fail by a per-renderer switch, so a test can compare the exact sequence of attempts,
 * the console text and the resulting device. The last two tests run the same selection over the
 * platform's real creation functions. The current device and the player loop services are global,
 * so the fixture resets the fakes before a test and clears the globals after it.
 */
#include "Runtime/GfxDevice/GfxDeviceSelection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace
{
using gfxdevicetest::CaptureConsole;
using gfxdevicetest::ScopedCaps;

// ---- Factories that succeed or fail as a case says, and note what was tried ----

std::vector<std::string> s_Attempts;
// Indexed directly by the renderer value, so a renderer used with the fakes must be below 5.
bool s_Available[5];
int s_Destroyed;

// Counts its own destruction, which lets a test see that a replaced or destroyed device was really
// deleted. It relies on being deleted through a base pointer, as the factories return it as
// GfxDevice*.
class SelectedDevice : public RecordingGfxDevice
{
public:
    explicit SelectedDevice(GfxDeviceRenderer renderer) : RecordingGfxDevice(renderer) {}
    ~SelectedDevice() override { ++s_Destroyed; }
};

// The name is logged before availability is checked, so a failed attempt shows up in s_Attempts
// too. Returning nullptr is how a factory reports failure.
GfxDevice* Attempt(const char* name, GfxDeviceRenderer renderer)
{
    s_Attempts.push_back(name);
    return s_Available[renderer] ? new SelectedDevice(renderer) : nullptr;
}

GfxDevice* CreateGL() { return Attempt("gl", kGfxRendererOpenGL); }
// Both variants share the D3D9 switch and report the same renderer, so only the logged name tells
// them apart. Marking D3D9 unavailable makes the reference device fail as well.
GfxDevice* CreateD3D9(bool reference) { return Attempt(reference ? "d3d9-ref" : "d3d9", kGfxRendererD3D9); }
GfxDevice* CreateD3D11() { return Attempt("d3d11", kGfxRendererD3D11); }
GfxDevice* CreateNull() { return Attempt("null", kGfxRendererNull); }

const GfxDeviceFactories kFakeFactories = [] {
    GfxDeviceFactories factories;
    factories.createGL = CreateGL;
    factories.createD3D9 = CreateD3D9;
    factories.createD3D11 = CreateD3D11;
    factories.createNull = CreateNull;
    return factories;
}();

class GfxDeviceSelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These are file-level variables that outlive the fixture object, so whatever an earlier
        // test left in them must be cleared here.
        s_Attempts.clear();
        s_Destroyed = 0;
        for (bool& available : s_Available)
            available = true;
    }
    void TearDown() override
    {
        // Some tests end with a device still alive. Without this, the next test's
        // InitializeGfxDevice would keep that device and try no factory.
        DestroyGfxDevice();
        SetGfxDevice(nullptr);
        ResetPlayerLoopServices();
    }
};

TEST_F(GfxDeviceSelectionTest, CommandLineOptionsBecomeARequest)
{
    struct Case
    {
        bool forceOpenGL, forceD3D11, forceReference, batchMode;
        // -1 means that no particular renderer was asked for.
        int renderer;
        bool reference;
    };
    const Case cases[] = {
        {false, false, false, false, -1, false},
        {true, false, false, false, kGfxRendererOpenGL, false},
        {false, true, false, false, kGfxRendererD3D11, false},
        {true, true, false, false, kGfxRendererD3D11, false}, // Direct3D 11 is tested last and wins
        {true, true, false, true, kGfxRendererNull, false},   // batch mode overrides both
        {false, false, true, false, -1, true},
        {false, false, true, true, kGfxRendererNull, true},
    };
    for (const Case& c : cases)
    {
        const GfxDeviceRequest request =
            MakeGfxDeviceRequest(c.forceOpenGL, c.forceD3D11, c.forceReference, c.batchMode);
        EXPECT_EQ(c.renderer, request.renderer);
        // The reference flag is carried independently of the renderer: batch mode plus reference
        // yields the null renderer with the flag still set, a combination that a later test runs
        // through the selection.
        EXPECT_EQ(c.reference, request.d3d9Reference);
    }
}

TEST_F(GfxDeviceSelectionTest, EachRequestTriesItsDevicesInOrder)
{
    struct Case
    {
        const char* name;
        int renderer;
        bool reference;
        // Renderers whose fake factory returns nullptr in this case; the others succeed.
        std::vector<int> unavailable;
        std::vector<std::string> attempts;
        int chosen; // -1: no device
        std::string console;
    };
    // In "d3d11 failing like d3d9", d3d11 and d3d9 both return nullptr and gl succeeds, giving
    // three attempts. The console names the forced choice and the step from D3D9 to OpenGL, but
    // the step from D3D11 to D3D9 prints nothing. The reference cases stop after one attempt, even
    // though gl is available.
    const Case cases[] = {
        {"no request", -1, false, {}, {"d3d9"}, kGfxRendererD3D9, ""},
        {"no request without d3d9",
         -1,
         false,
         {kGfxRendererD3D9},
         {"d3d9", "gl"},
         kGfxRendererOpenGL,
         "D3D9 initialization failed, using OpenGL\n"},
        {"opengl", kGfxRendererOpenGL, false, {}, {"gl"}, kGfxRendererOpenGL, "Forcing OpenGL graphics device\n"},
        {"opengl failing",
         kGfxRendererOpenGL,
         false,
         {kGfxRendererOpenGL},
         {"gl", "d3d9"},
         kGfxRendererD3D9,
         "Forcing OpenGL graphics device\n"},
        {"d3d11", kGfxRendererD3D11, false, {}, {"d3d11"}, kGfxRendererD3D11, "Forcing Direct3D 11 graphics device\n"},
        {"d3d11 failing like d3d9",
         kGfxRendererD3D11,
         false,
         {kGfxRendererD3D11, kGfxRendererD3D9},
         {"d3d11", "d3d9", "gl"},
         kGfxRendererOpenGL,
         "Forcing Direct3D 11 graphics device\nD3D9 initialization failed, using OpenGL\n"},
        {"batch mode", kGfxRendererNull, false, {}, {"null"}, kGfxRendererNull, "Forcing null graphics device\n"},
        {"every device failing",
         -1,
         false,
         {kGfxRendererD3D9, kGfxRendererOpenGL},
         {"d3d9", "gl"},
         -1,
         "D3D9 initialization failed, using OpenGL\n"},
        {"reference device", -1, true, {}, {"d3d9-ref"}, kGfxRendererD3D9, ""},
        {"reference without fallback", -1, true, {kGfxRendererD3D9}, {"d3d9-ref"}, -1, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The framework calls SetUp once for the whole test, so it is repeated here to clear the
        // attempts and make every renderer available again for the next case.
        SetUp();
        for (int renderer : c.unavailable)
            s_Available[renderer] = false;
        GfxDeviceRequest request;
        request.renderer = c.renderer;
        request.d3d9Reference = c.reference;

        bool created = false;
        // Starts non-empty so that the check below proves a successful call clears the text, not
        // merely that it left an empty string alone.
        std::string detail = "stale";
        const std::string console =
            CaptureConsole([&] { created = InitializeGfxDevice(request, kFakeFactories, &detail); });

        EXPECT_EQ(c.attempts, s_Attempts);
        EXPECT_EQ(c.console, console);
        EXPECT_EQ(c.chosen != -1, created);
        EXPECT_EQ(created, IsGfxDeviceCreated());
        if (created)
        {
            EXPECT_EQ(c.chosen, GetGfxDevice().GetRenderer());
            EXPECT_EQ("", detail);
        }
        // Has to happen before the next case, because initialization with a device already present
        // would make no attempts.
        DestroyGfxDevice();
        EXPECT_FALSE(IsGfxDeviceCreated());
    }
}

TEST_F(GfxDeviceSelectionTest, BatchModeWithTheReferenceDeviceGetsTheReferenceDeviceInstead)
{
    // Batch mode asks for the null renderer while the reference flag stays set, so the null device
    // is created first and then replaced by the reference device.
    const GfxDeviceRequest request = MakeGfxDeviceRequest(false, false, true, true);
    const std::string console = CaptureConsole([&] { EXPECT_TRUE(InitializeGfxDevice(request, kFakeFactories)); });
    EXPECT_EQ((std::vector<std::string>{"null", "d3d9-ref"}), s_Attempts);
    EXPECT_EQ(kGfxRendererD3D9, GetGfxDevice().GetRenderer());
    // The null device it replaced did not outlive the choice.
    EXPECT_EQ(1, s_Destroyed);
    // The replacement itself prints nothing; the console still mentions just the null device.
    EXPECT_EQ("Forcing null graphics device\n", console);
}

TEST_F(GfxDeviceSelectionTest, AMissingReferenceDeviceFailsWithItsDetailAndNoFallback)
{
    // OpenGL stays available, so the failure below shows that a reference request does not fall
    // back to it.
    s_Available[kGfxRendererD3D9] = false;
    GfxDeviceRequest request;
    request.d3d9Reference = true;
    std::string detail;
    CaptureConsole([&] { EXPECT_FALSE(InitializeGfxDevice(request, kFakeFactories, &detail)); });
    EXPECT_EQ("Failed to initialize Direct3D 9 REF device.\r\nMake sure you have DX9 SDK installed.", detail);
    EXPECT_STREQ("Failed to initialize graphics", kGfxDeviceInitFailedMessage);
    EXPECT_FALSE(IsGfxDeviceCreated());
    EXPECT_EQ(nullptr, GetGfxDevicePointer());
}

TEST_F(GfxDeviceSelectionTest, OneDeviceLivesUntilDestroyedAndASecondDestroyDoesNothing)
{
    CaptureConsole([&] { EXPECT_TRUE(InitializeGfxDevice(GfxDeviceRequest(), kFakeFactories)); });
    GfxDevice* first = GetGfxDevicePointer();
    // Asking again makes no second device.
    CaptureConsole([&] { EXPECT_TRUE(InitializeGfxDevice(MakeGfxDeviceRequest(true, false, false, false), kFakeFactories)); });
    EXPECT_EQ(first, GetGfxDevicePointer());
    // The second request forced OpenGL, yet "gl" was not logged: the call returned true without
    // trying a factory. The count also rules out a new device that happened to reuse the old
    // address.
    EXPECT_EQ(1u, s_Attempts.size());

    DestroyGfxDevice();
    EXPECT_EQ(1, s_Destroyed);
    EXPECT_FALSE(IsGfxDeviceCreated());
    // The count staying at 1 shows that the first call also dropped the global pointer, so the
    // device is not deleted twice.
    DestroyGfxDevice();
    EXPECT_EQ(1, s_Destroyed);
}

// ---- The creation entries of this platform ----

GfxDeviceFactories PlatformFactories()
{
    // Same shape as the fake set, but with the real creation functions, so the device and the
    // console text come from the platform's own code.
    GfxDeviceFactories factories;
    factories.createGL = CreateGfxDeviceGL;
    factories.createD3D9 = CreateGfxDeviceD3D9;
    factories.createD3D11 = CreateGfxDeviceD3D11;
    factories.createNull = CreateNullGfxDevice;
    return factories;
}

// The requests that end on the OpenGL device, which needs the driver, are tried with it in
// Tests/GfxDevice/opengl (GLCapsMesaTests.cpp).
TEST_F(GfxDeviceSelectionTest, OnThisPlatformTheReferenceDeviceIsMissing)
{
    ScopedCaps caps;
    // Starts as the opposite of the expected result, so the check can pass only if the call
    // assigned it.
    bool created = true;
    const std::string console = CaptureConsole(
        [&] { created = InitializeGfxDevice(MakeGfxDeviceRequest(false, false, true, false), PlatformFactories()); });
    EXPECT_FALSE(created);
    // The exact match also shows that no switch to OpenGL was announced, in line with the
    // reference request having no fallback.
    EXPECT_EQ("d3d: no D3D9 installed\n", console);
    EXPECT_FALSE(IsGfxDeviceCreated());
}

TEST_F(GfxDeviceSelectionTest, OnThisPlatformBatchModeRunsOnTheNullDevice)
{
    ScopedCaps caps;
    bool created = false;
    // OpenGL and Direct3D 11 are both forced as well, so this also shows batch mode overriding
    // them with the real factories.
    const std::string console = CaptureConsole(
        [&] { created = InitializeGfxDevice(MakeGfxDeviceRequest(true, true, false, true), PlatformFactories()); });
    // Stops the test here on failure, since the checks that follow need a current device.
    ASSERT_TRUE(created);
    EXPECT_EQ(kGfxRendererNull, GetGfxDevice().GetRenderer());
    // Position 0 means the output must begin with these two lines; whatever the null device prints
    // after them is left open.
    EXPECT_EQ(0, console.find("Forcing null graphics device\nNullGfxDevice:\n")) << console;
    // The null device put its frame into the player loop; destroying it takes the frame away.
    EXPECT_NE(nullptr, GetPlayerLoopServices().beginFrame);
    DestroyGfxDevice();
    EXPECT_EQ(nullptr, GetPlayerLoopServices().beginFrame);
}
} // namespace
