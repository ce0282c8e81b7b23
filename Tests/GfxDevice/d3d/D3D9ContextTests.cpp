// The Direct3D 9 context over the recording layer: loading and its failures, the adapter's
// combinations and the present parameters chosen among them, device creation and resets.

#include <cstring>

#include <gtest/gtest.h>

#include "External/Direct3D9/D3D9Library.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSelection.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/D3D9ModeEnumeration.h"
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/null/GfxDeviceFrameServices.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Tests/GfxDevice/d3d/D3D9TestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace D3D9;

namespace
{
// Adds nothing to the base fixture; the separate name groups the context tests.
class D3D9ContextTest : public D3D9DeviceTest
{
};

TEST(D3D9ProductLayer, LoadingFindsNoLibraryAndSelectionFallsBackToOpenGL)
{
    // This test uses no fixture, so the loader is cleared by hand and no recording layer answers.
    D3D9::SetLibraryLoader(nullptr);
    // The caps are global. They are put back afterwards so that nothing the attempt writes there
    // reaches another test.
    GraphicsCaps saved = gGraphicsCaps;
    std::string console = gfxdevicetest::CaptureConsole([] { EXPECT_EQ(nullptr, CreateGfxDeviceD3D9(false)); });
    EXPECT_EQ("d3d: no D3D9 installed\n", console);
    gGraphicsCaps = saved;
}

TEST_F(D3D9ContextTest, EachLoadingFailurePrintsItsLineAndLeavesNothingLoaded)
{
    struct Case
    {
        const char* name;
        std::function<void(D3D9Recording::Script&)> script;
        const char* line;
    };
    // The rows follow the order of loading: library, entry point, interface, device type, display
    // modes. Each row breaks one step and leaves those before it working, so its line shows how
    // far loading got.
    const Case cases[] = {
        {"no library", [](D3D9Recording::Script& s) { s.libraryPresent = false; }, "d3d: no D3D9 installed\n"},
        {"no entry", [](D3D9Recording::Script& s) { s.hasCreateEntry = false; }, "d3d: Direct3DCreate9 not found\n"},
        {"old runtime", [](D3D9Recording::Script& s) { s.createReturnsNull = true; }, "d3d: no 9.0c available\n"},
        {"device type",
         [](D3D9Recording::Script& s) {
             s.refusedDeviceTypes.insert({kFmtX8R8G8B8, kFmtX8R8G8B8, true});
         },
         "d3d: no support for this device type (accelerated/ref)\n"},
        {"no modes",
         [](D3D9Recording::Script& s)
         {
             s.modes.clear();
             s.multiSampleTypes.clear();
         },
         "d3d: no video modes available\n"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // The script is copied before the row changes it and put back at the end of the pass;
        // otherwise the missing library of the first row would hide all later failures.
        D3D9Recording::Script saved = m_Recorder.GetScript();
        test.script(m_Recorder.GetScript());
        // Starting from true means the check below fails if the load never ran.
        bool loaded = true;
        const std::string console = gfxdevicetest::CaptureConsole(
            [&]
            {
                loaded = LoadD3D9(kDeviceHAL);
                // Unloading follows even a failed load, so the pair must be allowed in that order.
                // The count of live objects is taken after both and shows that a half-finished
                // load leaves no interface behind.
                UnloadD3D9();
            });
        EXPECT_FALSE(loaded);
        EXPECT_NE(std::string::npos, console.find(test.line)) << console;
        EXPECT_EQ(0, m_Recorder.CountLiveObjects("d3d"));
        m_Recorder.GetScript() = saved;
    }
}

TEST_F(D3D9ContextTest, ProductFailureMakesSelectionUseOpenGL)
{
    m_Recorder.GetScript().libraryPresent = false;
    GfxDeviceFactories factories;
    factories.createD3D9 = &CreateGfxDeviceD3D9;
    // The null device stands in for OpenGL: only the order of the attempts matters here.
    factories.createGL = &CreateNullGfxDevice;
    bool initialized = false;
    const std::string console =
        gfxdevicetest::CaptureConsole([&] { initialized = InitializeGfxDevice(GfxDeviceRequest(), factories); });
    EXPECT_TRUE(initialized);
    // Both lines must open the output, in this order: the Direct3D attempt reports its own reason
    // before selection moves on.
    EXPECT_EQ(0u, console.find("d3d: no D3D9 installed\nD3D9 initialization failed, using OpenGL\n")) << console;
    EXPECT_EQ(kGfxRendererNull, GetGfxDevice().GetRenderer());
    // The device and the frame services are global, so both are removed here and the next test
    // starts without them.
    gfxdevicetest::CaptureConsole([] { DestroyGfxDevice(); });
    RemoveGfxDeviceFrameServices();
}

TEST_F(D3D9ContextTest, AdapterOrdinalPastTheAdaptersFallsBackToAdapterZero)
{
    m_Recorder.GetScript().adapterCount = 2;
    // With two adapters the valid ordinals are 0 and 1. Ordinal 1 is kept, 2 is the first past the
    // end, and 7 lies well beyond it; the last two both become 0.
    for (uint32_t requested : {1u, 2u, 7u})
    {
        SetD3D9Adapter(requested);
        gfxdevicetest::CaptureConsole(
            []
            {
                EXPECT_TRUE(LoadD3D9(kDeviceHAL));
                UnloadD3D9();
            });
        // The ordinal is read after unloading, so the corrected choice has to outlast the unload.
        EXPECT_EQ(requested < 2 ? requested : 0u, GetD3D9Adapter()) << requested;
    }
    // The chosen adapter is global state and would otherwise carry over to later tests.
    SetD3D9Adapter(0);
}

TEST_F(D3D9ContextTest, PerfHUDAdapterIsCreatedWithTheReferenceType)
{
    m_Recorder.GetScript().adapterCount = 2;
    m_Recorder.GetScript().identifiers.resize(2);
    // No adapter is requested here. Loading has to find the second one by its description.
    strcpy(m_Recorder.GetScript().identifiers[1].description, "NVIDIA PerfHUD");
    gfxdevicetest::CaptureConsole(
        [&]
        {
            // The HAL type is requested on purpose: the expected call shows that the special
            // adapter overrides it.
            ASSERT_TRUE(LoadD3D9(kDeviceHAL));
            int a, b, c, d;
            // Only the address matters, as a window handle that is not null. Static storage keeps
            // it valid after the lambda ends.
            static int window;
            EXPECT_TRUE(InitializeOrResetD3D9Device(&window, 640, 480, 0, false, false, 0, a, b, c, d));
            // The device goes before the unload, since it was created through the loaded
            // interface.
            DestroyD3D9Device();
            UnloadD3D9();
        });
    const std::vector<std::string> creations = Calls({"CreateDevice("});
    ASSERT_EQ(1u, creations.size());
    // The call must start with adapter 1 and device type 2, which is Direct3D's reference type.
    EXPECT_EQ(0u, creations[0].find("CreateDevice(1,2,")) << creations[0];
}

// Builds a combination that differs only in what a test names. The quality list gets one entry per
// multisample type, because the two lists are read side by side. Both presentation intervals are
// offered, so the choice between them depends on the request alone.
D3D9DeviceCombo Combo(uint32_t adapterFormat, uint32_t backBufferFormat, bool windowed,
                      std::vector<uint32_t> types = {0})
{
    D3D9DeviceCombo combo;
    combo.adapterFormat = adapterFormat;
    combo.backBufferFormat = backBufferFormat;
    combo.windowed = windowed;
    combo.depthFormats = {kFmtD24S8, kFmtD16};
    combo.multiSampleTypes = types;
    combo.multiSampleQualities.assign(types.size(), 1);
    combo.immediatePresentation = true;
    combo.oneIntervalPresentation = true;
    return combo;
}

TEST(D3D9ModeEnumeration, ScoringPrefersTheAlphaTwinAndKeepsWindowsOnTheDesktopFormat)
{
    struct Case
    {
        const char* name;
        std::vector<D3D9DeviceCombo> combos;
        bool windowed;
        uint32_t backBuffer;
    };
    // The display format is X8R8G8B8 throughout. In the second row the 32-bit back buffer loses
    // because its adapter format is not the desktop's, which matters for a window. In the third
    // the windowed combination does not count for full screen. In the last no combination is
    // usable, so the back buffer takes the display format itself.
    const Case cases[] = {
        {"A8R8G8B8 wins 3 to 1",
         {Combo(kFmtX8R8G8B8, kFmtX8R8G8B8, true), Combo(kFmtX8R8G8B8, kFmtA8R8G8B8, true)},
         true,
         kFmtA8R8G8B8},
        {"a window never takes another display format",
         {Combo(kFmtR5G6B5, kFmtA8R8G8B8, true), Combo(kFmtX8R8G8B8, kFmtR5G6B5, true)},
         true,
         kFmtR5G6B5},
        {"full screen may take another display format",
         {Combo(kFmtR5G6B5, kFmtA1R5G5B5, false), Combo(kFmtX8R8G8B8, kFmtX8R8G8B8, true)},
         false,
         kFmtA1R5G5B5},
        {"equal scores keep the earlier",
         {Combo(kFmtX8R8G8B8, kFmtA2R10G10B10, true), Combo(kFmtX8R8G8B8, kFmtA1R5G5B5, true)},
         true,
         kFmtA2R10G10B10},
        {"nothing qualifies: the display format and D16", {Combo(kFmtR5G6B5, kFmtR5G6B5, true)}, true, kFmtX8R8G8B8},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        D3D9ModeEnumeration modes;
        modes.SetCombos(test.combos);
        const D3D9PresentChoice choice = modes.ChoosePresentParameters(kFmtX8R8G8B8, test.windowed, false, 0);
        EXPECT_EQ(test.backBuffer, choice.backBufferFormat);
    }
    // With no combinations the request for vertical sync and four samples is dropped: the result
    // is D16, no multisampling and the default interval.
    D3D9ModeEnumeration none;
    const D3D9PresentChoice fallback = none.ChoosePresentParameters(kFmtX8R8G8B8, true, true, 4);
    EXPECT_EQ(static_cast<uint32_t>(kFmtD16), fallback.depthFormat);
    EXPECT_EQ(0u, fallback.multiSampleType);
    EXPECT_EQ(static_cast<uint32_t>(kPresentIntervalDefault), fallback.presentationInterval);
}

TEST(D3D9ModeEnumeration, MultisampleTypeIsTheLargestListedOneTheMemoryAllows)
{
    struct Case
    {
        int allowed;
        uint32_t type;
    };
    // The allowed count is an upper bound over the listed types 0, 2, 4 and 8. A bound of 3 falls
    // back to 2 because 3 is not listed, 16 ends at the largest, 8, and 1 leaves only type 0.
    const Case cases[] = {{4, 4}, {3, 2}, {8, 8}, {16, 8}, {1, 0}, {0, 0}};
    D3D9ModeEnumeration modes;
    modes.SetCombos({Combo(kFmtX8R8G8B8, kFmtA8R8G8B8, true, {0, 2, 4, 8})});
    for (const Case& test : cases)
        EXPECT_EQ(test.type, modes.ChoosePresentParameters(kFmtX8R8G8B8, true, false, test.allowed).multiSampleType)
            << test.allowed;
    // Here type 0 is missing, so nothing fits under a bound of 1. The first listed type, 2, is
    // used rather than one the combination does not offer.
    modes.SetCombos({Combo(kFmtX8R8G8B8, kFmtA8R8G8B8, true, {2, 4})});
    EXPECT_EQ(2u, modes.ChoosePresentParameters(kFmtX8R8G8B8, true, false, 1).multiSampleType);
    // Both intervals are available in the combination, so the sync argument alone decides between
    // one and immediate.
    EXPECT_EQ(static_cast<uint32_t>(kPresentIntervalOne),
              modes.ChoosePresentParameters(kFmtX8R8G8B8, true, true, 0).presentationInterval);
    EXPECT_EQ(static_cast<uint32_t>(kPresentIntervalImmediate),
              modes.ChoosePresentParameters(kFmtX8R8G8B8, true, false, 0).presentationInterval);
}

TEST_F(D3D9ContextTest, EnumerationKeepsLargeEnoughModesAndUsableDepthFormats)
{
    D3D9Recording::Script& script = m_Recorder.GetScript();
    // The 16-bit display format offers only this small mode, so none of its combinations may
    // appear in the list.
    script.modes[kFmtR5G6B5] = {{320, 240, 60, kFmtR5G6B5}};
    // D24S8 is refused as a match for the back buffers, which moves D24X8 to the front of the
    // depth formats.
    script.refusedDepthMatches = {kFmtD24S8};
    gfxdevicetest::CaptureConsole([] { ASSERT_TRUE(LoadD3D9(kDeviceHAL)); });
    // The enumeration belongs to the loaded state, so everything is read from it before the unload
    // at the end.
    const D3D9ModeEnumeration* modes = GetD3D9ModeEnumeration();
    ASSERT_NE(nullptr, modes);
    for (const D3D9DeviceCombo& combo : modes->GetCombos())
    {
        EXPECT_EQ(static_cast<uint32_t>(kFmtX8R8G8B8), combo.adapterFormat) << "320 x 240 is too small";
        EXPECT_EQ(static_cast<uint32_t>(kFmtD24X8), combo.depthFormats.front());
        EXPECT_EQ((std::vector<uint32_t>{0, 2, 4, 8}), combo.multiSampleTypes);
    }
    // The loop above would also pass over an empty list; this count rules that out. Six back
    // buffers times two display modes make 12.
    EXPECT_EQ(12u, modes->GetCombos().size()); // six back buffers, full screen and windowed
    EXPECT_EQ(static_cast<uint32_t>(kFmtX8R8G8B8), GetD3D9AdapterFormat());
    UnloadD3D9();
}

TEST_F(D3D9ContextTest, ResetResults)
{
    ASSERT_TRUE(CreateDevice());
    int a, b, c, d;
    static int window;
    struct Case
    {
        const char* name;
        Result result;
        bool initializeResult;
        bool resetResult;
        bool lost;
    };
    // A lost device is not an error for initialisation, which returns true and raises the lost
    // flag, while a plain reset returns false. Any other failure makes both return false and
    // leaves the flag down.
    const Case cases[] = {
        {"success", kOk, true, true, false},
        {"lost", kErrDeviceLost, true, false, true},
        {"failure", kErrInvalidCall, false, false, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A new capture in each pass starts the message count at zero.
        LogCapture log;
        // The flag is global and stays set after a loss, so it is cleared before each call to show
        // that call's own outcome.
        SetD3D9DeviceLost(false);
        m_Recorder.ScriptResults("Reset", {test.result});
        EXPECT_EQ(test.initializeResult,
                  InitializeOrResetD3D9Device(&window, 800, 600, 0, false, false, 0, a, b, c, d));
        EXPECT_EQ(test.lost, IsD3D9DeviceLost());
        SetD3D9DeviceLost(false);
        // The result is scripted again because each of the two calls issues its own Reset.
        m_Recorder.ScriptResults("Reset", {test.result});
        EXPECT_EQ(test.resetResult, ResetD3D9Device());
        // The count covers both calls: two messages for the invalid call, none for a lost device,
        // which is an expected state.
        EXPECT_EQ(test.result == kErrInvalidCall ? 2 : 0, log.CountOf("D3D device reset failed [invalid call]"));
    }
    SetD3D9DeviceLost(false);
}

TEST_F(D3D9ContextTest, ResetReopensTheSceneOnlyWhenItWasOpen)
{
    ASSERT_TRUE(CreateDevice());
    int a, b, c, d;
    static int window;
    ASSERT_TRUE(InitializeOrResetD3D9Device(&window, 800, 600, 0, false, false, 0, a, b, c, d));
    // The first reset happened with no scene open, so it must not open one.
    EXPECT_EQ(0, m_Recorder.CountCalls("BeginScene"));
    m_Device->BeginFrame();
    // Clearing the record drops the BeginScene of BeginFrame, so the one expected below can come
    // only from the reset.
    m_Recorder.ClearCalls();
    ASSERT_TRUE(InitializeOrResetD3D9Device(&window, 640, 480, 0, false, false, 0, a, b, c, d));
    // The scene is closed before the reset and opened again after it. Format 21 is A8R8G8B8 and
    // depth format 75 is D24S8.
    EXPECT_EQ((std::vector<std::string>{"EndScene()", "Reset(640x480,fmt=21,ds=75,ms=0,windowed=1)", "BeginScene()"}),
              Calls({"EndScene", "Reset", "BeginScene"}));
    EXPECT_TRUE(IsD3D9InScene());
    EXPECT_EQ(4, a);
}

TEST(D3D9Utils, FormatBitsAndStencilBits)
{
    struct Case
    {
        uint32_t format;
        int bits;
    };
    // Compressed formats count bits per pixel of a 4 x 4 block: DXT1 stores 64 bits for 16 pixels,
    // which is 4, and DXT5 stores 128, which is 8. R8G8B8 counts as 32 although its channels add
    // up to 24. The unknown and NULL formats take no memory and give 0.
    const Case cases[] = {{kFmtUnknown, 0}, {kFmtNULL, 0},    {kFmtDXT1, 4},           {kFmtA8, 8},
                          {kFmtDXT5, 8},    {kFmtR5G6B5, 16}, {kFmtDF16, 16},          {kFmtR8G8B8, 32},
                          {kFmtINTZ, 32},   {kFmtD24S8, 32},  {kFmtA16B16G16R16F, 64}, {kFmtA32B32G32R32F, 128}};
    for (const Case& test : cases)
        EXPECT_EQ(test.bits, GetD3D9FormatBits(test.format)) << test.format;
    EXPECT_EQ(8, GetD3D9StencilBits(kFmtD24S8));
    EXPECT_EQ(1, GetD3D9StencilBits(kFmtD15S1));
    EXPECT_EQ(4, GetD3D9StencilBits(kFmtD24X4S4));
    EXPECT_EQ(0, GetD3D9StencilBits(kFmtD16));

    LogCapture log;
    // A format the function does not know is counted as 32 bits and logged in hexadecimal; 12345
    // is 0x3039. The second call shows that the message is repeated, not held back after the first
    // time.
    EXPECT_EQ(32, GetD3D9FormatBits(12345));
    EXPECT_EQ(32, GetD3D9FormatBits(12345));
    EXPECT_EQ(2, log.CountOf("Unknown D3D format 3039"));
}

TEST(D3D9Utils, ErrorTexts)
{
    EXPECT_STREQ("device lost", GetD3D9ErrorString(kErrDeviceLost));
    EXPECT_STREQ("out of VRAM", GetD3D9ErrorString(kErrOutOfVideoMemory));
    EXPECT_STREQ("S_OK", GetD3D9ErrorString(kOk));
    // A code without a text of its own is printed with its eight hexadecimal digits in capitals.
    // The cast is needed because the value has its top bit set and is written as unsigned.
    EXPECT_STREQ("unknown error, code 0x8876ABCD", GetD3D9ErrorString(static_cast<Result>(0x8876ABCDu)));
}
} // namespace
