// The player built with the recording Direct3D 11 layer installed before start-up: with
// "-force-d3d11" it runs on the Direct3D 11 device over a scripted feature-level 10.0 adapter.
// At exit the device-level and frame-level calls go, one per line, to the file named by
// QUARN_D3D11_RECORD_FILE.

#include <cstdlib>

#include "External/Direct3D11/Recording/D3D11Recorder.h"
#include "PlatformDependent/LinuxPlayer/PlayerMain.h"

namespace
{
// Lives until the process ends: the player may leave through exit().
D3D11Recording::Recorder* s_Recorder = nullptr;

void WriteRecordedCalls()
{
    const char* path = getenv("QUARN_D3D11_RECORD_FILE");
    if (path == nullptr || s_Recorder == nullptr)
        return;
    s_Recorder->WriteCallsStartingWith(path, {"D3D11CreateDevice", "CreateSwapChain", "OMSetRenderTargets",
                                              "Present", "ClearRenderTargetView", "CreateVertexShader",
                                              "CreatePixelShader", "VSSetShader(vs", "PSSetShader(ps", "DrawIndexed"});
}
} // namespace

int main(int argc, char** argv)
{
    s_Recorder = new D3D11Recording::Recorder();
    D3D11Recording::Script& script = s_Recorder->GetScript();
    script.featureLevel = D3D11::kFeatureLevel10_0;
    const char16_t name[] = u"Recorded Adapter";
    for (size_t i = 0; i < sizeof(name) / sizeof(name[0]); ++i)
        script.adapter.description[i] = name[i];
    script.adapter.vendorId = 0x10DE;
    script.adapter.dedicatedVideoMemory = 512ull << 20;
    s_Recorder->Install();
    atexit(&WriteRecordedCalls);
    return PlayerMain(argc, argv);
}
