/*
 * Runs the Direct3D 11 device tests over a recorder and puts the process's state back afterwards.
 * SetUp saves the caps, scripts the adapter and installs the recorder. The test then calls
 * CreateDevice itself, after any change to the script or caps. TearDown destroys the device while
 * the recorder is still installed, and restores the caps last.
 */
#include "Tests/GfxDevice/d3d11/D3D11TestSupport.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"

void ScriptD3D11Adapter(D3D11Recording::Script& script)
{
    script.featureLevel = D3D11::kFeatureLevel10_0;
    const char16_t name[] = u"Recorded Adapter";
    // The array size counts the terminating zero, so it is copied too.
    for (size_t i = 0; i < sizeof(name) / sizeof(name[0]); ++i)
        script.adapter.description[i] = name[i];
    script.adapter.vendorId = 0x10DE;
    script.adapter.dedicatedVideoMemory = 256ull << 20;
}

void D3D11DeviceTest::SetUp()
{
    m_SavedCaps = gGraphicsCaps;
    ScriptD3D11Adapter(m_Recorder.GetScript());
    m_Recorder.Install();
}

void D3D11DeviceTest::TearDown()
{
    DestroyDevice();
    m_Recorder.Uninstall();
    gGraphicsCaps = m_SavedCaps;
}

bool D3D11DeviceTest::CreateDevice(int width, int height)
{
    bool created = false;
    gfxdevicetest::CaptureConsole(
        [&]
        {
            GfxDevice* device = CreateGfxDeviceD3D11();
            if (device == nullptr)
                return;
            m_Device.reset(static_cast<GfxDeviceD3D11*>(device));
            SetGfxDevice(device);
            // Only its address is used, as a non-null window handle.
            static int s_Window;
            int backBytes, frontBytes, depthBytes, samples;
            created = CreateD3D11SwapChain(&s_Window, width, height, 60, false, false, 0, backBytes, frontBytes,
                                           depthBytes, samples);
        });
    m_Recorder.ClearCalls();
    return created;
}

void D3D11DeviceTest::DestroyDevice()
{
    if (!m_Device)
        return;
    // The device goes first, while it is still the current one.
    gfxdevicetest::CaptureConsole([&] { m_Device.reset(); });
    SetGfxDevice(nullptr);
}

std::vector<uint8_t> D3D11DeviceTest::Contents(const std::string& name) const
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(m_Recorder.GetContents(name, bytes)) << name;
    return bytes;
}
