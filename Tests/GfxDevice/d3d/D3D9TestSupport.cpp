/*
 * Builds and tears down the recorded Direct3D 9 device that the device tests run on. SetUp saves
 * the global caps, fills the recorder's script with a capable adapter and installs the recorder,
 * but makes no device; a test may therefore still change the script before it calls CreateDevice.
 * CreateDevice initialises the device and then clears the recording, so the calls a test reads
 * begin after creation. TearDown undoes these steps, with the device destroyed while the recorder
 * is still installed.
 */
#include "Tests/GfxDevice/d3d/D3D9TestSupport.h"

#include <cstring>

#include "PlatformDependent/Linux/VideoMemory.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"

using namespace D3D9;

namespace
{
uint64_t VideoMemory256MB()
{
    return 256ull * 1024 * 1024;
}
} // namespace

void ScriptCapableAdapter(D3D9Recording::Script& script)
{
    script.desktopMode = {1024, 768, 60, kFmtX8R8G8B8};
    script.modes[kFmtX8R8G8B8] = {{640, 480, 60, kFmtX8R8G8B8}, {1024, 768, 60, kFmtX8R8G8B8}};
    script.multiSampleTypes = {0, 2, 4, 8};
    Caps& caps = script.caps;
    caps.devCaps = kDevCapsHWTransformAndLight;
    caps.presentationIntervals = kPresentIntervalImmediate | kPresentIntervalOne;
    caps.vertexShaderVersion = 0xFFFE0200;
    caps.pixelShaderVersion = 0xFFFF0200;
    caps.textureCaps = kTextureCapsMipMap | kTextureCapsCubeMap | kTextureCapsVolumeMap | kTextureCapsMipCubeMap |
                       kTextureCapsProjected | kTextureCapsAlpha;
    caps.rasterCaps = kRasterCapsDepthBias | kRasterCapsSlopeScaleDepthBias | kRasterCapsScissorTest |
                      kRasterCapsAnisotropy | kRasterCapsMipMapLodBias;
    caps.primitiveMiscCaps = kMiscCapsSeparateAlphaBlend;
    caps.textureAddressCaps = kAddressCapsClamp;
    caps.textureOpCaps = kTextureOpCapsDotProduct3;
    caps.stencilCaps = kStencilCapsTwoSided;
    caps.caps2 = kCaps2CanAutoGenMipMap;
    caps.maxAnisotropy = 8;
    caps.maxSimultaneousTextures = 8;
    caps.maxActiveLights = 8;
    caps.maxVertexIndex = 0xFFFFFF;
    caps.maxTextureWidth = 4096;
    caps.maxTextureHeight = 4096;
    // Grows the list only when it is empty, so further adapters already scripted are kept; the
    // first entry's names and ids are overwritten either way.
    if (script.identifiers.empty())
        script.identifiers.resize(1);
    AdapterIdentifier& identifier = script.identifiers[0];
    strcpy(identifier.driver, "recorded.dll");
    strcpy(identifier.description, "Recorded Adapter");
    identifier.vendorId = 0x1234;
    identifier.deviceId = 0x42;
}

// The caps must be saved first, since making a device changes the global that TearDown puts back.
void D3D9DeviceTest::SetUp()
{
    m_SavedCaps = gGraphicsCaps;
    SetVideoMemoryQuery(&VideoMemory256MB);
    ScriptCapableAdapter(m_Recorder.GetScript());
    m_Recorder.Install();
    SetD3D9Adapter(0);
}

void D3D9DeviceTest::TearDown()
{
    DestroyDevice();
    m_Recorder.Uninstall();
    SetVideoMemoryQuery(nullptr);
    gGraphicsCaps = m_SavedCaps;
}

bool D3D9DeviceTest::CreateDevice(int width, int height, bool fullScreen, int antiAliasing)
{
    bool created = false;
    gfxdevicetest::CaptureConsole(
        [&]
        {
            GfxDevice* device = CreateGfxDeviceD3D9(false);
            if (device == nullptr)
                return;
            // The fixture owns the device from here on, even if the initialisation below fails;
            // DestroyDevice then still frees it.
            m_Device.reset(static_cast<GfxDeviceD3D9*>(device));
            int backBytes, frontBytes, depthBytes, samples;
            static int s_Window;
            created = InitializeOrResetD3D9Device(&s_Window, width, height, 60, fullScreen, false, antiAliasing,
                                                  backBytes, frontBytes, depthBytes, samples);
            if (created)
                m_Device->InvalidateState();
        });
    m_Recorder.ClearCalls();
    return created;
}

// Does nothing without a device, so TearDown can follow a test that already destroyed its own.
void D3D9DeviceTest::DestroyDevice()
{
    if (m_Device)
        gfxdevicetest::CaptureConsole([&] { m_Device.reset(); });
}
