// The Direct3D 11 device over the recording layer: initialisation and its failures, the caps by
// feature level, the swap chain and what a failing call in it leaves, state objects, clears and the
// viewport, vertex buffers (uploads, mapping, draws), programs and the built-in matrices.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "External/Direct3D11/D3D11Interfaces.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDeviceSelection.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"
#include "Runtime/GfxDevice/d3d11/GpuProgramsD3D11.h"
#include "Runtime/GfxDevice/d3d11/ProgramTextD3D11.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/GfxDevice/d3d11/D3D11TestSupport.h"

namespace
{
using D3D11::Result;

// Drives the device through its public interface and compares what reaches the recorder, both as
// text lines and as the bytes held by recorded objects. Names such as buf#3 count up per kind over
// the life of a test, so an expected name depends on all objects of that kind made before it,
// staging buffers included. The fixture's CreateDevice leaves an empty call list and a first swap
// chain behind. Failures are scripted by call name, and console output is captured for comparison.
// Tests that check a later step clear the calls just before it.
const Result kFail = D3D11::kErrFail;

// Four vertices of position and one UV set, two triangles.
struct Quad
{
    float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};

    // The streams point into this object, so it has to outlive their use. A test can change
    // positions or uvs and call this again to upload the new values. The two arrays stay separate
    // here; the device is expected to interleave them.
    VertexStreamData Streams()
    {
        VertexStreamData streams;
        streams.channels[kVertexChannelVertex] = reinterpret_cast<uint8_t*>(positions);
        streams.channels[kVertexChannelTexCoord0] = reinterpret_cast<uint8_t*>(uvs);
        streams.vertexCount = 4;
        return streams;
    }
    IndexBufferData Indices()
    {
        IndexBufferData data;
        data.indices = indices;
        data.count = 6;
        // Bytes per index. Six indices of 2 bytes give the 12-byte index buffer the tests expect.
        data.stride = 2;
        return data;
    }
    // The interleaved bytes: position then UV per vertex.
    std::vector<uint8_t> Interleaved() const
    {
        std::vector<uint8_t> bytes;
        // Each vertex gives 12 bytes of position and 8 of UV, a stride of 20 and 80 bytes for all
        // four. This is built independently of the device and serves as the expected content of
        // its vertex buffer.
        for (int v = 0; v < 4; ++v)
        {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(positions[v]);
            const uint8_t* t = reinterpret_cast<const uint8_t*>(uvs[v]);
            bytes.insert(bytes.end(), p, p + 12);
            bytes.insert(bytes.end(), t, t + 8);
        }
        return bytes;
    }
};

// Copies raw memory into a vector, so that a mismatch is compared by length and content and
// printed by the test framework. The caller must pass a size that lies within the data.
std::vector<uint8_t> Bytes(const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// ---- Program text ----

TEST(ProgramTextD3D11Test, LettersPairIntoBytesAndNothingIsReadPastTheText)
{
    // The first seven characters are the kind and are skipped whatever they are. After them a
    // lowercase letter opens a pair worth (first - 'a') * 16 + (second - 'a'), cut to one byte:
    // "pa" is 15 * 16 + 0 = 0xF0, and "zz" is 425, which wraps to 169. Only the opening letter is
    // searched for. In "a b" the space is taken as the partner, giving 32 - 97 = -65, which wraps
    // to 191, and the remaining b has no partner.
    const struct
    {
        const char* caseName;
        std::string text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"one byte after a line break", "vs_dx11ab\n", {0x01}},
        {"high and low nibble", "ps_dx11pa\nap", {0xF0, 0x0F}},
        {"skipped characters between pairs", "vs_dx11 12 AB ab\t\"", {0x01}},
        {"the partner is the very next character", "vs_dx11a b", {static_cast<uint8_t>((0 * 16) + (32 - 97))}},
        {"letters past p wrap modulo 256", "vs_dx11zz", {static_cast<uint8_t>(25 * 16 + 25)}},
        {"a lone trailing letter is dropped", "vs_dx11abc", {0x01}},
        {"a lone trailing letter after skipped text", "vs_dx11ab\n  c", {0x01}},
        {"only the kind", "vs_dx11", {}},
        {"kind characters are never decoded", "pppppppab", {0x01}},
    };
    for (const auto& c : cases)
    {
        // A copy exactly as long as the text, so a read past it is caught by the sanitizer.
        std::vector<char> exact(c.text.begin(), c.text.end());
        // Starts with a byte no case expects, so a decoder that appended to the output or left it
        // untouched would fail, also in the case whose result is empty.
        std::vector<uint8_t> bytes = {0xEE};
        EXPECT_TRUE(DecodeD3D11ProgramBytecode(exact.data(), exact.size(), bytes)) << c.caseName;
        EXPECT_EQ(c.bytes, bytes) << c.caseName;
    }
}

TEST(ProgramTextD3D11Test, ATextShorterThanItsKindIsRefused)
{
    std::vector<uint8_t> bytes = {1, 2};
    // Six characters are one short of the kind's seven. The output held two bytes before the call,
    // so finding it empty shows that a refusal clears it.
    EXPECT_FALSE(DecodeD3D11ProgramBytecode("vs_dx1", 6, bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(DecodeD3D11ProgramBytecode(nullptr, 0, bytes));
}

// ---- Initialisation and caps ----

class D3D11InitTest : public D3D11DeviceTest
{
};

TEST_F(D3D11InitTest, FailuresPrintTheirLineReleaseEverythingAndMakeNoDevice)
{
    const struct
    {
        const char* caseName;
        bool libraryPresent;
        bool hasEntry;
        // Name of the API call scripted to fail, or null where one of the two flags above already
        // causes the failure.
        const char* failing;
        const char* line;
    } cases[] = {
        {"no library", false, true, nullptr, "d3d: no D3D11 installed\n"},
        {"no creation entry", true, false, nullptr, "d3d: D3D11CreateDevice not found\n"},
        {"creation fails", true, true, "D3D11CreateDevice", "d3d: no d3d11 available\n"},
        {"no DXGI device", true, true, "QueryDXGIDevice", "d3d: no d3d11 available\n"},
        {"no factory", true, true, "GetParentFactory", "d3d: no d3d11 available\n"},
    };
    for (const auto& c : cases)
    {
        // Both flags are written in each round, because the script outlives the round and a false
        // from the case before would otherwise stop the later cases too early.
        m_Recorder.GetScript().libraryPresent = c.libraryPresent;
        m_Recorder.GetScript().hasCreateDeviceEntry = c.hasEntry;
        if (c.failing != nullptr)
            m_Recorder.ScriptResults(c.failing, {kFail});
        GfxDevice* device = nullptr;
        const std::string console = gfxdevicetest::CaptureConsole([&] { device = CreateGfxDeviceD3D11(); });
        EXPECT_EQ(nullptr, device) << c.caseName;
        EXPECT_EQ(c.line, console) << c.caseName;
        // The last three cases print the same line, so the text cannot show how far creation got.
        // The live counts check that whatever had been made before the failing call was given
        // back.
        for (const char* kind : {"dev", "ctx", "dxgidev", "adapter", "factory"})
            EXPECT_EQ(0, m_Recorder.CountLiveObjects(kind)) << c.caseName << ": " << kind;
    }
}

TEST_F(D3D11InitTest, CreatesAHardwareSingleThreadedDeviceAndLogsTheAdapter)
{
    const char16_t name[] = u"Grafikkarte \u00c4\u20ac";
    // The description is a fixed array of 16-bit units. It is zeroed first so nothing of the
    // default text remains, and sizeof(name) then copies the terminator as well. The two
    // characters outside ASCII check the conversion to UTF-8: U+00C4 becomes C3 84 and U+20AC
    // becomes E2 82 AC in the log.
    std::memset(m_Recorder.GetScript().adapter.description, 0, sizeof(m_Recorder.GetScript().adapter.description));
    std::memcpy(m_Recorder.GetScript().adapter.description, name, sizeof(name));
    GfxDevice* device = nullptr;
    const std::string console = gfxdevicetest::CaptureConsole([&] { device = CreateGfxDeviceD3D11(); });
    ASSERT_NE(nullptr, device);
    // The fixture takes ownership here, since this test calls the creation function directly and
    // DestroyDevice below works on m_Device.
    m_Device.reset(static_cast<GfxDeviceD3D11*>(device));
    EXPECT_EQ(kGfxRendererD3D11, device->GetRenderer());
    EXPECT_FALSE(device->UsesOpenGLConventions());
    EXPECT_EQ(-1, device->GetMaxBufferedFrames());
    // In Direct3D 11's terms: default adapter, driver type 1 for hardware, flag 0x1 for
    // single-threaded use, no list of feature levels, and SDK version 7.
    EXPECT_EQ("D3D11CreateDevice(null,1,0x1,null,0,7)", m_Recorder.GetCalls().at(0));
    EXPECT_EQ("Direct3D:\n"
              "    Version:  Direct3D 11.0 [level 10.0 TODO.dll]\n"
              "    Renderer: Grafikkarte \xc3\x84\xe2\x82\xac\n"
              "    Vendor:   NVIDIA\n"
              "    VRAM:     256 MB\n",
              console);
    // The intermediate DXGI objects are given back; the factory stays.
    EXPECT_EQ(0, m_Recorder.CountLiveObjects("dxgidev"));
    EXPECT_EQ(0, m_Recorder.CountLiveObjects("adapter"));
    EXPECT_EQ(1, m_Recorder.CountLiveObjects("factory"));
    DestroyDevice();
    for (const char* kind : {"dev", "ctx", "factory"})
        EXPECT_EQ(0, m_Recorder.CountLiveObjects(kind)) << kind;
}

TEST_F(D3D11InitTest, CapsFollowTheFeatureLevel)
{
    // The version text follows the digits of the level value, so 0xC000 reads as 12.0, while the
    // limits come from a choice among known levels. An unknown level therefore reports its own
    // number but gets the limits of 9.1.
    const struct
    {
        uint32_t level;
        const char* version;
        int maxTextureSize, shaderCaps, maxAnisoLevel;
    } cases[] = {
        {D3D11::kFeatureLevel9_1, "Direct3D 11.0 [level 9.1 TODO.dll]", 2048, 20, 2},
        {D3D11::kFeatureLevel9_2, "Direct3D 11.0 [level 9.2 TODO.dll]", 2048, 20, 16},
        {D3D11::kFeatureLevel9_3, "Direct3D 11.0 [level 9.3 TODO.dll]", 4096, 30, 16},
        {D3D11::kFeatureLevel10_0, "Direct3D 11.0 [level 10.0 TODO.dll]", 8192, 30, 16},
        {D3D11::kFeatureLevel10_1, "Direct3D 11.0 [level 10.1 TODO.dll]", 8192, 30, 16},
        {D3D11::kFeatureLevel11_0, "Direct3D 11.0 [level 11.0 TODO.dll]", 16384, 30, 16},
        {0xC000, "Direct3D 11.0 [level 12.0 TODO.dll]", 2048, 20, 2}, // unknown: as 9.1
    };
    for (const auto& c : cases)
    {
        // The caps are global and survive the device. Without a reset, a limit the device failed
        // to set could pass on the value left by the round before, for example between levels 10.0
        // and 10.1, which share theirs.
        gGraphicsCaps = GraphicsCaps();
        m_Recorder.GetScript().featureLevel = c.level;
        m_Recorder.GetScript().adapter.vendorId = 0xABCD;
        ASSERT_TRUE(CreateDevice()) << c.version;
        EXPECT_EQ(c.version, gGraphicsCaps.fixedVersionString);
        EXPECT_EQ(c.maxTextureSize, gGraphicsCaps.maxTextureSize) << c.version;
        EXPECT_EQ(c.maxTextureSize, gGraphicsCaps.maxRenderTextureSize) << c.version;
        EXPECT_EQ(c.shaderCaps, gGraphicsCaps.shaderCaps) << c.version;
        EXPECT_EQ(c.maxAnisoLevel, gGraphicsCaps.maxAnisoLevel) << c.version;
        EXPECT_EQ("Unknown (ID=abcd)", gGraphicsCaps.vendorString);
        EXPECT_FALSE(gGraphicsCaps.hasFixedFunctionCombiners);
        EXPECT_TRUE(gGraphicsCaps.hasVertexPrograms && gGraphicsCaps.hasFragmentPrograms);
        EXPECT_TRUE(gGraphicsCaps.supportsRenderTextureFormat[2]);
        EXPECT_FALSE(gGraphicsCaps.supportsRenderTextureFormat[3]);
        EXPECT_EQ(2, gGraphicsCaps.npotSupport);
        DestroyDevice();
    }
}

TEST_F(D3D11InitTest, ForcingDirect3D11WithoutTheLayerFallsBackToDirect3D9ThenOpenGL)
{
    // Both factories print a line and return null, so the console text alone shows which were
    // tried and in what order.
    struct Fallback
    {
        static GfxDevice* NoD3D9(bool)
        {
            PrintToConsole("d3d: no D3D9 installed\n");
            return nullptr;
        }
        static GfxDevice* OpenGL()
        {
            PrintToConsole("gl\n");
            return nullptr;
        }
    };
    GfxDeviceFactories factories;
    factories.createD3D11 = &CreateGfxDeviceD3D11;
    factories.createD3D9 = &Fallback::NoD3D9;
    factories.createGL = &Fallback::OpenGL;
    const GfxDeviceRequest request = MakeGfxDeviceRequest(false, true, false, false);

    // With the layer: Direct3D 11.
    std::string console = gfxdevicetest::CaptureConsole([&] { EXPECT_TRUE(InitializeGfxDevice(request, factories, nullptr)); });
    EXPECT_EQ(1, m_Recorder.CountCalls("D3D11CreateDevice"));
    // A search rather than an exact match, since the adapter's details follow these lines. The
    // Direct3D 9 factory prints its name when called, so the absence of "D3D9" shows it was not
    // reached.
    EXPECT_NE(std::string::npos, console.find("Forcing Direct3D 11 graphics device\nDirect3D:\n")) << console;
    EXPECT_EQ(std::string::npos, console.find("D3D9")) << console;
    // The first device has to go before the second initialisation, which must start without one.
    // Its output is captured to keep it out of the test log.
    gfxdevicetest::CaptureConsole([] { DestroyGfxDevice(); });

    // Without it: Direct3D 9 is tried, then OpenGL.
    m_Recorder.GetScript().libraryPresent = false;
    console = gfxdevicetest::CaptureConsole([&] { InitializeGfxDevice(request, factories, nullptr); });
    EXPECT_EQ("Forcing Direct3D 11 graphics device\nd3d: no D3D11 installed\nd3d: no D3D9 installed\n"
              "D3D9 initialization failed, using OpenGL\ngl\n",
              console);
    gfxdevicetest::CaptureConsole([] { DestroyGfxDevice(); });
}

// ---- Swap chain ----

TEST_F(D3D11DeviceTest, TheSwapChainBindsItsBackBufferAndADepthBufferOfItsSize)
{
    ASSERT_TRUE(CreateDevice());
    // The outputs start at values the call must not leave: samples begins at -1 so that the
    // expected 0 can only have been written. The 4 passed in front of the outputs does not reach
    // the descriptions, which both say samples=1/0.
    int back = 0, front = 0, depth = 0, samples = -1;
    static int s_Window;
    ASSERT_TRUE(CreateD3D11SwapChain(&s_Window, 800, 600, 75, true, true, 4, back, front, depth, samples));
    EXPECT_EQ(4, back);
    EXPECT_EQ(4, front);
    EXPECT_EQ(4, depth);
    EXPECT_EQ(0, samples);
    // The old chain goes first, and its targets are unbound before anything is released, because a
    // context holds references to what is bound to it. Then the new objects are made, each from
    // the one before: back buffer tex#3, its view, a depth texture of the same 800x600, its view.
    // Binding comes last, when both views exist. Comparing the whole list also fixes the order.
    const std::vector<std::string> expected = {
        "OMSetRenderTargets(0,null)",
        "Release(dsv#1)",
        "Release(tex#2)",
        "Release(rtv#1)",
        "Release(sc#1)",
        "Release(tex#1)",
        "CreateSwapChain(sc#2,dev#1,800x600,75/1,fmt=28,samples=1/0,usage=0x20,buffers=1,windowed=0,swap=0,flags=0)",
        "GetBuffer(sc#2,0)",
        "CreateRenderTargetView(rtv#2,tex#3)",
        "CreateTexture2D(tex#4,800x600,mips=1,array=1,fmt=45,samples=1/0,usage=0,bind=0x40)",
        "CreateDepthStencilView(dsv#2,tex#4,fmt=45,dim=3)",
        "OMSetRenderTargets(1,rtv#2,dsv#2)",
    };
    EXPECT_EQ(expected, Calls());
}

TEST_F(D3D11DeviceTest, AFailingCallInTheSwapChainAnswersFalseAndLeavesNothingBehind)
{
    ASSERT_TRUE(CreateDevice());
    // The calls are listed in the order the swap chain makes them, so each round fails one step
    // later and leaves one more object to be released.
    for (const char* failing :
         {"CreateSwapChain", "GetBuffer", "CreateRenderTargetView", "CreateTexture2D", "CreateDepthStencilView"})
    {
        // A scripted result is used up by one call. That is why the second creation in the same
        // round succeeds without the script being changed.
        m_Recorder.ScriptResults(failing, {kFail});
        int back, front, depth, samples;
        static int s_Window;
        bool created = true;
        gfxdevicetest::CaptureConsole([&] {
            created = CreateD3D11SwapChain(&s_Window, 1024, 768, 60, false, false, 0, back, front, depth, samples);
        });
        EXPECT_FALSE(created) << failing;
        EXPECT_EQ(nullptr, GetD3D11SwapChain()) << failing;
        EXPECT_EQ(nullptr, GetD3D11BackBufferView()) << failing;
        EXPECT_EQ(nullptr, GetD3D11DepthStencilView()) << failing;
        // These counts cover the working swap chain of the previous round as well as the
        // half-built one: a failed change of mode leaves neither.
        for (const char* kind : {"sc", "rtv", "tex", "dsv"})
            EXPECT_EQ(0, m_Recorder.CountLiveObjects(kind)) << failing << ": " << kind;
        // Counting goes by the start of the line, so this finds a binding of one target and not
        // the unbinding, which begins with "OMSetRenderTargets(0". The ClearCalls below keeps this
        // round's successful binding out of the next round's count.
        EXPECT_EQ(0, m_Recorder.CountCalls("OMSetRenderTargets(1")) << failing;
        // The next mode works again, and clears and presents reach it.
        ASSERT_TRUE(CreateD3D11SwapChain(&s_Window, 800, 600, 60, false, false, 0, back, front, depth, samples));
        m_Recorder.ClearCalls();
        const float color[4] = {0, 0, 0, 1};
        m_Device->Clear(kGfxClearAll, color, 1.0f, 0);
        m_Device->PresentFrame();
        // Clearing everything takes two calls, one for the colour view and one for the
        // depth-stencil view, and presenting is the third. With a null view left over, fewer would
        // arrive.
        EXPECT_EQ(3u, Calls().size()) << failing;
    }
}

// ---- State objects, clears, viewport ----

TEST_F(D3D11DeviceTest, BlendStatesTranslateFactorsAndWriteMaskAndAreMadeOncePerDescriptor)
{
    ASSERT_TRUE(CreateDevice());
    // Direct3D 11 does not accept colour factors in the alpha slots, so the alpha equation gets
    // the matching alpha factor: destination colour 9 becomes destination alpha 7, and source
    // colour 3 becomes source alpha 5. One with zero would leave the source unchanged, and
    // blending is turned off for it.
    const struct
    {
        const char* caseName;
        int src, dst;
        uint8_t mask;
        const char* line;
    } cases[] = {
        {"one/zero is no blending", kBlendOne, kBlendZero, kColorWriteR,
         "enable=0,src=2,dst=1,op=1,srcA=2,dstA=1,opA=1,mask=0x1"},
        {"alpha blending", kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kColorWriteAll,
         "enable=1,src=5,dst=6,op=1,srcA=5,dstA=6,opA=1,mask=0xF"},
        {"colour factors become alpha ones", kBlendDstColor, kBlendSrcColor, kColorWriteG | kColorWriteA,
         "enable=1,src=9,dst=3,op=1,srcA=7,dstA=5,opA=1,mask=0xA"},
        {"one minus colours", kBlendOneMinusDstColor, kBlendOneMinusSrcColor, kColorWriteB,
         "enable=1,src=10,dst=4,op=1,srcA=8,dstA=6,opA=1,mask=0x4"},
        {"saturate and destination alpha", kBlendSrcAlphaSaturate, kBlendOneMinusDstAlpha, 0,
         "enable=1,src=11,dst=8,op=1,srcA=11,dstA=8,opA=1,mask=0x0"},
    };
    for (const auto& c : cases)
    {
        m_Recorder.ClearCalls();
        GfxBlendState state;
        state.srcBlend = c.src;
        state.dstBlend = c.dst;
        // The separate alpha factors are not used.
        state.srcBlendAlpha = kBlendZero;
        // Zero and one are the reverse of what the first case expects in srcA and dstA, so a
        // device that read these fields would show it there.
        state.dstBlendAlpha = kBlendOne;
        state.renderTargetWriteMask = c.mask;
        const DeviceBlendState* first = m_Device->CreateBlendState(state);
        const DeviceBlendState* second = m_Device->CreateBlendState(state);
        // Equal descriptors give the same pointer, so callers may compare states by address. The
        // single recorded call confirms that the second request was answered without a new API
        // object.
        EXPECT_EQ(first, second) << c.caseName;
        ASSERT_EQ(1u, Calls().size()) << c.caseName;
        const std::string line = Calls()[0];
        // The line begins with the object's name, whose number grows with each case. Everything up
        // to the first comma is cut off, which leaves the descriptor for comparison.
        EXPECT_EQ("a2c=0,independent=0," + std::string(c.line) + ")", line.substr(line.find(',') + 1)) << c.caseName;
        EXPECT_NE(nullptr, GfxDeviceD3D11::GetAPIObject(*first));
    }
    // Setting a blend or raster state sends nothing.
    m_Recorder.ClearCalls();
    m_Device->SetBlendState(m_Device->CreateBlendState(GfxBlendState()), 0.5f);
    m_Device->SetRasterState(m_Device->CreateRasterState(GfxRasterState()));
    // Only binding calls are counted. Creating the two default states may well be recorded, so an
    // empty call list would be the wrong thing to expect.
    EXPECT_EQ(0, m_Recorder.CountCalls("OM"));
    EXPECT_EQ(0, m_Recorder.CountCalls("RS"));
}

TEST_F(D3D11DeviceTest, DepthAndRasterStatesTranslateAndOnlyDepthIsApplied)
{
    ASSERT_TRUE(CreateDevice());
    GfxDepthState depth;
    depth.depthWrite = 0;
    // A disabled test is expressed as enable=1 with func=8, which passes always. In Direct3D 11,
    // enable=0 would switch off depth writes too, so the write flag could no longer act on its
    // own.
    depth.depthFunc = kFuncDisabled;
    const DeviceDepthState* depthState = m_Device->CreateDepthState(depth);
    GfxDepthState lessEqual;
    lessEqual.depthFunc = kFuncLEqual;
    m_Device->CreateDepthState(lessEqual);
    GfxRasterState raster;
    raster.cullMode = kCullFront;
    raster.depthBias = -2;
    raster.slopeScaledDepthBias = 1.5f;
    m_Device->CreateRasterState(raster);
    raster.cullMode = kCullOff;
    m_Device->CreateRasterState(raster);
    // Stencil states have no object behind them here: the answer is null, and the expected list
    // below holds no call for it.
    EXPECT_EQ(nullptr, m_Device->CreateStencilState(GfxStencilState()));
    m_Device->SetDepthState(depthState);
    const std::vector<std::string> expected = {
        "CreateDepthStencilState(dss#1,enable=1,write=0,func=8,stencil=0)",
        "CreateDepthStencilState(dss#2,enable=1,write=1,func=4,stencil=0)",
        "CreateRasterizerState(rs#1,fill=3,cull=2,ccw=0,bias=-2,clamp=0,slope=1.5,clip=0,scissor=0,msaa=0,aa=0)",
        "CreateRasterizerState(rs#2,fill=3,cull=1,ccw=0,bias=-2,clamp=0,slope=1.5,clip=0,scissor=0,msaa=0,aa=0)",
        "OMSetDepthStencilState(dss#1,255)",
    };
    EXPECT_EQ(expected, Calls());
}

TEST_F(D3D11DeviceTest, ClearsTheTargetsTheFlagsNameAndKeepsTheViewportItSet)
{
    ASSERT_TRUE(CreateDevice());
    const float color[4] = {1, 0.5f, 0, 1};
    // Depth 0.25 and stencil 7 are passed in each case, and the second argument of
    // ClearDepthStencilView says which of them counts: 1 for depth, 2 for stencil, 3 for both. One
    // call thus serves both parts when everything is cleared.
    const struct
    {
        uint32_t flags;
        std::vector<std::string> calls;
    } cases[] = {
        {kGfxClearColor, {"ClearRenderTargetView(rtv#1,1,0.5,0,1)"}},
        {kGfxClearDepth, {"ClearDepthStencilView(dsv#1,1,0.25,7)"}},
        {kGfxClearStencil, {"ClearDepthStencilView(dsv#1,2,0.25,7)"}},
        {kGfxClearAll, {"ClearRenderTargetView(rtv#1,1,0.5,0,1)", "ClearDepthStencilView(dsv#1,3,0.25,7)"}},
    };
    for (const auto& c : cases)
    {
        m_Recorder.ClearCalls();
        m_Device->Clear(c.flags, color, 0.25f, 7);
        EXPECT_EQ(c.calls, Calls()) << c.flags;
    }

    m_Recorder.ClearCalls();
    // Filled with -1 so that the zeros reported before the first SetViewport are seen to be
    // written. The device answers from its own record: the two queries leave no call, and the list
    // below holds just the one that set the viewport.
    int rect[4] = {-1, -1, -1, -1};
    m_Device->GetViewport(rect);
    EXPECT_EQ(std::vector<int>({0, 0, 0, 0}), std::vector<int>(rect, rect + 4));
    m_Device->SetViewport(10, 20, 300, 200);
    m_Device->GetViewport(rect);
    EXPECT_EQ(std::vector<int>({10, 20, 300, 200}), std::vector<int>(rect, rect + 4));
    EXPECT_EQ(std::vector<std::string>({"RSSetViewports(10,20,300,200,0,1)"}), Calls());

    // Render textures do nothing here; switching to the back buffer succeeds.
    EXPECT_TRUE(m_Device->SetRenderTargets(RenderSurfaceHandle(), RenderSurfaceHandle(), 0));
}

// ---- Vertex buffers ----

TEST_F(D3D11DeviceTest, StaticBuffersFillThroughStagingAndKeepTheirBufferForTheSameSize)
{
    ASSERT_TRUE(CreateDevice());
    Quad quad;
    VBO* vbo = m_Device->CreateVBO();
    vbo->UpdateVertexData(quad.Streams());
    vbo->UpdateIndexData(quad.Indices());
    // A buffer of usage 0 cannot be mapped by the CPU, so each upload goes through a staging
    // buffer (usage 3) of the same size that is written, copied over and released. It takes a
    // number too, which is why the index buffer is buf#3. The sizes are 4 * 20 = 80 and 6 * 2 = 12
    // bytes, and their sum is the 92 reported below.
    const std::vector<std::string> expected = {
        "CreateBuffer(buf#1,80,usage=0,bind=0x1,cpu=0x0)",
        "CreateBuffer(buf#2,80,usage=3,bind=0x0,cpu=0x10000)",
        "Map(buf#2,0,2)",
        "Unmap(buf#2,0)",
        "CopyResource(buf#1,buf#2)",
        "Release(buf#2)",
        "CreateBuffer(buf#3,12,usage=0,bind=0x2,cpu=0x0)",
        "CreateBuffer(buf#4,12,usage=3,bind=0x0,cpu=0x10000)",
        "Map(buf#4,0,2)",
        "Unmap(buf#4,0)",
        "CopyResource(buf#3,buf#4)",
        "Release(buf#4)",
    };
    EXPECT_EQ(expected, Calls());
    EXPECT_EQ(quad.Interleaved(), Contents("buf#1"));
    EXPECT_EQ(Bytes(quad.indices, sizeof(quad.indices)), Contents("buf#3"));
    EXPECT_EQ(92u, vbo->GetRuntimeMemorySize());

    // The same size again: the buffer stays and receives the new vertices.
    m_Recorder.ClearCalls();
    quad.positions[2][0] = 5;
    vbo->UpdateVertexData(quad.Streams());
    // The name buf#5 does appear in this upload, as its staging buffer. The pattern therefore
    // includes usage=0, which would match only a new vertex buffer.
    EXPECT_EQ(0, m_Recorder.CountCalls("CreateBuffer(buf#5,80,usage=0"));
    EXPECT_EQ(0, m_Recorder.CountCalls("Release(buf#1)"));
    EXPECT_EQ(1, m_Recorder.CountCalls("CopyResource(buf#1,"));
    EXPECT_EQ(quad.Interleaved(), Contents("buf#1"));

    // Another size: the buffer is made anew.
    m_Recorder.ClearCalls();
    VertexStreamData three = quad.Streams();
    three.vertexCount = 3;
    vbo->UpdateVertexData(three);
    // The old buffer is released before its successor of 3 * 20 = 60 bytes is made, so the two
    // never exist side by side.
    EXPECT_EQ("Release(buf#1)", Calls().at(0));
    EXPECT_EQ("CreateBuffer(buf#6,60,usage=0,bind=0x1,cpu=0x0)", Calls().at(1));
    m_Device->DeleteVBO(vbo);
    EXPECT_EQ(0, m_Recorder.CountLiveObjects("buf"));
    EXPECT_TRUE(m_Recorder.AreGuardsIntact());
}

TEST_F(D3D11DeviceTest, DynamicBuffersAreMappedWithDiscard)
{
    ASSERT_TRUE(CreateDevice());
    Quad quad;
    VBO* vbo = m_Device->CreateVBO();
    // The hint has to come before the first upload, because the buffer's usage is fixed when it is
    // created.
    vbo->SetUsageHint(kVBOUsageDynamic);
    vbo->UpdateVertexData(quad.Streams());
    vbo->UpdateVertexData(quad.Streams());
    // A dynamic buffer (usage 2) is written directly, with no staging copy. Map type 4 discards
    // the old contents, so the second upload reuses the buffer but must write all 80 bytes again.
    const std::vector<std::string> expected = {
        "CreateBuffer(buf#1,80,usage=2,bind=0x1,cpu=0x10000)", "Map(buf#1,0,4)", "Unmap(buf#1,0)",
        "Map(buf#1,0,4)", "Unmap(buf#1,0)",
    };
    EXPECT_EQ(expected, Calls());
    EXPECT_EQ(quad.Interleaved(), Contents("buf#1"));
    m_Device->DeleteVBO(vbo);
}

TEST_F(D3D11DeviceTest, AMappedVertexStreamWritesIntoACopyThatIsUploadedAtUnmap)
{
    ASSERT_TRUE(CreateDevice());
    for (VBOUsage usage : {kVBOUsageStatic, kVBOUsageDynamic})
    {
        Quad quad;
        VBO* vbo = m_Device->CreateVBO();
        vbo->SetUsageHint(usage);
        vbo->UpdateVertexData(quad.Streams());
        // The vertex buffer is the first one made.
        const std::string made = Calls({"CreateBuffer("}).front();
        // "CreateBuffer(" is 13 characters long, so the name runs from there to the first comma.
        // It is read from the call because the numbering continues into the second round, where
        // the buffer is no longer buf#1.
        const std::string bufferName = made.substr(13, made.find(',') - 13);
        m_Recorder.ClearCalls();

        VertexStreamData mapped;
        ASSERT_TRUE(vbo->MapVertexStream(mapped)) << usage;
        EXPECT_TRUE(vbo->IsVertexStreamMapped());
        ASSERT_NE(nullptr, mapped.channels[kVertexChannelVertex]) << usage;
        EXPECT_EQ(nullptr, mapped.channels[kVertexChannelNormal]);
        // The stride is that of the interleaved vertex, 12 + 8 bytes, so a writer has to step by
        // it and not by the size of a position.
        EXPECT_EQ(20u, mapped.GetChannelStride(kVertexChannelVertex));
        // Only the positions are written; the UVs must survive.
        for (int v = 0; v < 4; ++v)
        {
            float moved[3] = {static_cast<float>(v) * 2, 7, 8};
            std::memcpy(mapped.channels[kVertexChannelVertex] + v * 20, moved, sizeof(moved));
            // The expected data follows the same change, so Interleaved() below combines the moved
            // positions with the original UVs. In the dynamic case the upload discards the buffer,
            // and the UVs survive only because the mapped copy held the complete vertices.
            std::memcpy(quad.positions[v], moved, sizeof(moved));
        }
        EXPECT_EQ(0u, Calls().size()) << "nothing is sent while mapped";
        vbo->UnmapVertexStream();
        EXPECT_FALSE(vbo->IsVertexStreamMapped());
        EXPECT_EQ(quad.Interleaved(), Contents(bufferName)) << usage;
        m_Device->DeleteVBO(vbo);
        m_Recorder.ClearCalls();
    }
    // A buffer that never received vertices has nothing to map: the call prints its line and
    // answers false, and the buffer counts as lost.
    VBO* empty = m_Device->CreateVBO();
    VertexStreamData mapped;
    const std::string console = gfxdevicetest::CaptureConsole([&] { EXPECT_FALSE(empty->MapVertexStream(mapped)); });
    EXPECT_EQ("d3d: attempt to map null vertex buffer\n", console);
    EXPECT_TRUE(empty->IsVertexBufferLost());
    m_Device->DeleteVBO(empty);
}

// 32-bit indices (a mesh past 65,535 vertices) bind as such and start at their own size.
TEST_F(D3D11DeviceTest, ThirtyTwoBitIndicesBindInTheirFormat)
{
    ASSERT_TRUE(CreateDevice());
    EXPECT_TRUE(gGraphicsCaps.has32BitIndices);
    Quad quad;
    VBO* vbo = m_Device->CreateVBO();
    ChannelBindings bindings;
    const uint32_t wide[6] = {0, 1, 2, 0, 2, 3};
    IndexBufferData data;
    data.indices = wide;
    data.count = 6;
    data.stride = 4;
    vbo->UpdateVertexData(quad.Streams());
    vbo->UpdateIndexData(data);
    m_Recorder.ClearCalls();
    // The second argument is an offset in bytes. At 4 bytes per index, 12 means index 3, hence
    // DrawIndexed(3,3,0); dividing by the 16-bit size would give 6. Format 42 is the 32-bit index
    // format, where 16-bit indices bind as 57.
    vbo->DrawVBO(bindings, 12, 3, false, 1, 0, 4, 0, 0);
    EXPECT_EQ(1, m_Recorder.CountCalls("IASetIndexBuffer(buf#3,42,0)")) << testing::PrintToString(Calls());
    EXPECT_EQ(1, m_Recorder.CountCalls("DrawIndexed(3,3,0)")) << testing::PrintToString(Calls());
    m_Device->DeleteVBO(vbo);
}

TEST_F(D3D11DeviceTest, ADrawBindsBuffersLayoutAndMatricesThenDrawsIndexed)
{
    ASSERT_TRUE(CreateDevice());
    Quad quad;
    VBO* vbo = m_Device->CreateVBO();
    ChannelBindings bindings;

    // Without indices nothing draws; without a vertex buffer the draw is refused.
    std::string console = gfxdevicetest::CaptureConsole([&] { vbo->DrawVBO(bindings, 0, 6, false, 2, 0, 4, 0, 0); });
    EXPECT_EQ("", console);
    vbo->UpdateIndexData(quad.Indices());
    console = gfxdevicetest::CaptureConsole([&] { vbo->DrawVBO(bindings, 0, 6, false, 2, 0, 4, 0, 0); });
    EXPECT_EQ("d3d: VB or IB is null\n", console);
    EXPECT_EQ(0, m_Recorder.CountCalls("DrawIndexed"));

    // A vertex program reading the matrix at byte 64 of the buffer.
    static int s_Bytecode;
    // An input layout needs some vertex bytecode to be made against. Here its address and size are
    // set directly instead of through a bound program, so the test has to take them back at its
    // end.
    SetD3D11VertexBytecode(&s_Bytecode, sizeof(s_Bytecode));
    vbo->UpdateVertexData(quad.Streams());
    BuiltinMatrixParamBinding table[kBuiltinGpuMatrixParamCount];
    // Locations are byte offsets into the constant buffer, and a matrix takes 64 bytes: this one
    // fills bytes 64 to 127. The entry at 1000 would end at 1064, past the 1024 bytes of the
    // buffer.
    table[kGpuMatrixMVP].location = 64;
    table[kGpuMatrixModelView].location = 128;
    table[kGpuMatrixProjection].location = 192;
    table[kGpuMatrixTransposeModelView].location = 1000; // past the buffer: not written
    m_Device->SetBuiltinMatrixParams(table);
    Matrix4x4f view, world, projection;
    view.SetIdentity();
    world.SetIdentity();
    projection.SetIdentity();
    // Different axes for the two translations let the checks below tell view and world apart: the
    // product must carry 2 in x and 3 in y.
    view.Get(0, 3) = 2;
    world.Get(1, 3) = 3;
    projection.Get(0, 0) = 0.5f;
    m_Device->SetViewMatrix(view);
    m_Device->SetWorldMatrix(world);
    m_Device->SetProjectionMatrix(projection);
    m_Device->GetFrameStats().SetEnabled(true);
    m_Device->GetFrameStats().ResetFrame();
    m_Recorder.ClearCalls();

    // Two bytes at 2 bytes per index skip one index, so the draw starts at index 1. The next draw
    // passes true, which selects the strip topology 5 in place of the list topology 4.
    vbo->DrawVBO(bindings, 2, 3, false, 1, 0, 4, 0, 0);
    vbo->DrawVBO(bindings, 0, 6, true, 4, 0, 4, 0, 0);
    // The first draw makes the input layout and the constant buffer; the second finds both and
    // only maps and binds them again. The numbers follow the order of uploads: indices in buf#1,
    // vertices in buf#3, and their staging buffers in between.
    const std::vector<std::string> expected = {
        "IASetVertexBuffers(0,buf#3,20,0)",
        "CreateInputLayout(il#1,POSITION0:RGB32F@0/slot0/class0,TEXCOORD0:RG32F@12/slot0/class0)",
        "IASetInputLayout(il#1)",
        "CreateBuffer(buf#5,1024,usage=2,bind=0x4,cpu=0x10000)",
        "Map(buf#5,0,4)",
        "Unmap(buf#5,0)",
        "VSSetConstantBuffers(0,buf#5)",
        "IASetIndexBuffer(buf#1,57,0)",
        "IASetPrimitiveTopology(4)",
        "DrawIndexed(3,1,0)",
        "IASetVertexBuffers(0,buf#3,20,0)",
        "IASetInputLayout(il#1)",
        "Map(buf#5,0,4)",
        "Unmap(buf#5,0)",
        "VSSetConstantBuffers(0,buf#5)",
        "IASetIndexBuffer(buf#1,57,0)",
        "IASetPrimitiveTopology(5)",
        "DrawIndexed(6,0,0)",
    };
    EXPECT_EQ(expected, Calls());
    EXPECT_EQ(2, m_Device->GetFrameStats().GetFrame().drawCalls);

    Matrix4x4f worldView, mvp, transposedWorldView, transposedProjection;
    m_Device->GetWorldViewMatrix(worldView);
    EXPECT_EQ(2.0f, worldView.Get(0, 3));
    EXPECT_EQ(3.0f, worldView.Get(1, 3));
    // Uses the projection as the device holds it, not the one passed in, because the device
    // changes its depth range.
    MatrixProduct4x4(m_Device->GetDeviceProjectionMatrix(), worldView, mvp);
    TransposeMatrix4x4(worldView, transposedWorldView);
    TransposeMatrix4x4(m_Device->GetDeviceProjectionMatrix(), transposedProjection);
    const std::vector<uint8_t> constants = Contents("buf#5");
    ASSERT_EQ(1024u, constants.size());
    // The combined matrix is stored as the product holds it, while the model-view and projection
    // entries are stored transposed. Code that fills or reads the buffer has to keep the two
    // apart.
    EXPECT_EQ(Bytes(mvp.GetPtr(), 64), std::vector<uint8_t>(constants.begin() + 64, constants.begin() + 128));
    EXPECT_EQ(Bytes(transposedWorldView.GetPtr(), 64),
              std::vector<uint8_t>(constants.begin() + 128, constants.begin() + 192));
    EXPECT_EQ(Bytes(transposedProjection.GetPtr(), 64),
              std::vector<uint8_t>(constants.begin() + 192, constants.begin() + 256));
    EXPECT_TRUE(m_Recorder.AreGuardsIntact());
    // The table lives on this function's stack and the bytecode pointer is shared state, so both
    // are taken back before the test ends.
    m_Device->SetBuiltinMatrixParams(nullptr);
    SetD3D11VertexBytecode(nullptr, 0);
    m_Device->DeleteVBO(vbo);
}

TEST_F(D3D11DeviceTest, TheStreamingBufferLendsNothing)
{
    ASSERT_TRUE(CreateDevice());
    DynamicVBO& dynamic = m_Device->GetDynamicVBO();
    // The address serves only as a value other than null and is never read through. Finding null
    // afterwards shows that a refused request clears both outputs.
    void* vertices = &dynamic;
    uint16_t* indices = reinterpret_cast<uint16_t*>(&dynamic);
    EXPECT_FALSE(dynamic.GetChunk(kVertexChannelMaskVertex, 4, 6, DynamicVBO::kDrawIndexedTriangles, &vertices,
                                  &indices));
    EXPECT_EQ(nullptr, vertices);
    EXPECT_EQ(nullptr, indices);
    EXPECT_EQ(&dynamic, &m_Device->GetDynamicVBO());
}

// ---- Programs ----

TEST_F(D3D11DeviceTest, ProgramsDecodeTheirTextAndAFailedCreationIsReportedAndUnsupported)
{
    ASSERT_TRUE(CreateDevice());
    ShaderErrors errors;
    GpuProgram* vertex = m_Device->CreateGpuProgram("vs_dx11ab\n", errors);
    ASSERT_NE(nullptr, vertex);
    EXPECT_EQ(kGpuProgramD3D11Vertex, vertex->GetType());
    EXPECT_TRUE(vertex->IsSupported());
    EXPECT_EQ(std::vector<uint8_t>({0x01}), Contents("vs#1"));

    // The line break after the kind is skipped, ab gives 0x01, cd gives 2 * 16 + 3 = 0x23, and the
    // final p has no partner and is dropped.
    GpuProgram* fragment = m_Device->CreateGpuProgram("ps_dx11\nabcdp", errors);
    ASSERT_NE(nullptr, fragment);
    EXPECT_EQ(kGpuProgramD3D11Pixel, fragment->GetType());
    EXPECT_EQ(std::vector<uint8_t>({0x01, 0x23}), Contents("ps#1"));

    m_Recorder.ScriptResults("CreatePixelShader", {kFail});
    GpuProgram* failed = nullptr;
    const std::string console =
        gfxdevicetest::CaptureConsole([&] { failed = m_Device->CreateGpuProgram("ps_dx11 abab", errors); });
    // A failed creation still returns an object, so callers must ask IsSupported. Null is kept for
    // text whose kind the device does not know, as the next creation shows.
    ASSERT_NE(nullptr, failed);
    EXPECT_FALSE(failed->IsSupported());
    EXPECT_EQ("D3D shader create error for shader ps_dx11 abab\n", console);
    EXPECT_EQ(nullptr, m_Device->CreateGpuProgram("!!ARBvp1.0", errors));

    // Binding: the shaders, then null for a missing or foreign program.
    GpuProgramParameters vertexParams, fragmentParams;
    vertexParams.SetProgram(vertex);
    fragmentParams.SetProgram(fragment);
    m_Recorder.ClearCalls();
    m_Device->SetShaders(&vertexParams, &fragmentParams, nullptr);
    EXPECT_EQ(static_cast<GpuProgramD3D11Vertex*>(vertex)->GetBytecode().data(), GetD3D11VertexBytecode());
    // The vertex program is handed over in the fragment slot on purpose: its type does not fit, so
    // null is bound there instead of a shader of the wrong kind.
    m_Device->SetShaders(nullptr, &vertexParams, nullptr);
    EXPECT_EQ(std::vector<std::string>({"VSSetShader(vs#1)", "PSSetShader(ps#1)", "VSSetShader(null)",
                                        "PSSetShader(null)"}),
              Calls());

    // A vertex program that goes takes its bytecode and its input layouts with it.
    m_Device->GetInputLayout(kVertexChannelMaskVertex);
    EXPECT_EQ(1, m_Recorder.CountLiveObjects("il"));
    delete vertex;
    EXPECT_EQ(nullptr, GetD3D11VertexBytecode());
    EXPECT_EQ(0, m_Recorder.CountLiveObjects("il"));
    EXPECT_EQ(0, m_Recorder.CountLiveObjects("vs"));
    delete fragment;
    delete failed;
}
} // namespace
