// The player built with the recording Direct3D 9 layer installed before start-up: it runs on the
// Direct3D 9 device over a scripted adapter. The 40th present reports a lost device; the device
// then stays lost for two begin frames and asks for a reset on the third. At exit the frame-level
// calls go, one per line, to the file named by QUARN_D3D9_RECORD_FILE.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "External/Direct3D9/Recording/D3D9Recorder.h"
#include "PlatformDependent/LinuxPlayer/PlayerMain.h"

namespace
{
// Lives until the process ends: the player may leave through exit().
D3D9Recording::Recorder* s_Recorder = nullptr;

void WriteRecordedCalls()
{
    const char* path = getenv("QUARN_D3D9_RECORD_FILE");
    if (path == nullptr || s_Recorder == nullptr)
        return;
    s_Recorder->WriteCallsStartingWith(path, {"CreateDevice", "BeginScene", "EndScene", "Present",
                                              "TestCooperativeLevel", "Reset", "Release(vb", "Release(ib",
                                              "CreateVertexShader", "SetVertexShader(vs"});
}
} // namespace

int main(int argc, char** argv)
{
    s_Recorder = new D3D9Recording::Recorder();
    D3D9Recording::Script& script = s_Recorder->GetScript();
    script.desktopMode = {1024, 768, 60, D3D9::kFmtX8R8G8B8};
    script.modes[D3D9::kFmtX8R8G8B8] = {{640, 480, 60, D3D9::kFmtX8R8G8B8}, {1024, 768, 60, D3D9::kFmtX8R8G8B8}};
    D3D9::Caps& caps = script.caps;
    caps.devCaps = D3D9::kDevCapsHWTransformAndLight;
    caps.presentationIntervals = D3D9::kPresentIntervalImmediate | D3D9::kPresentIntervalOne;
    caps.vertexShaderVersion = 0xFFFE0200;
    caps.pixelShaderVersion = 0xFFFF0200;
    caps.textureCaps = D3D9::kTextureCapsMipMap | D3D9::kTextureCapsCubeMap | D3D9::kTextureCapsVolumeMap;
    caps.maxSimultaneousTextures = 8;
    caps.maxTextureWidth = caps.maxTextureHeight = 4096;
    caps.maxActiveLights = 8;
    caps.maxVertexIndex = 0xFFFFFF;
    caps.textureOpCaps = D3D9::kTextureOpCapsDotProduct3;
    caps.textureCaps |= D3D9::kTextureCapsProjected;
    D3D9::AdapterIdentifier& identifier = script.identifiers[0];
    snprintf(identifier.driver, sizeof(identifier.driver), "recorded.dll");
    snprintf(identifier.description, sizeof(identifier.description), "Recorded Adapter");
    identifier.vendorId = 0x1234;
    std::vector<D3D9::Result> presents(39, D3D9::kOk);
    presents.push_back(D3D9::kErrDeviceLost);
    s_Recorder->ScriptResults("Present", presents);
    s_Recorder->ScriptResults("TestCooperativeLevel",
                              {D3D9::kErrDeviceLost, D3D9::kErrDeviceLost, D3D9::kErrDeviceNotReset});
    s_Recorder->Install();
    atexit(&WriteRecordedCalls);
    return PlayerMain(argc, argv);
}
