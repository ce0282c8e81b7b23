// The player on the Direct3D 11 device over the recording layer (RecordedD3D11PlayerMain.cpp), run
// with "-force-d3d11" as a process of its own on the demo game under a private Xvfb display: it
// logs the Direct3D 11 caps, makes the swap chain for the window at the first resolution switch,
// draws the courtyard's stones and ball with the default shader's programs (their fixed-function
// shaders cannot run without the fixed-function pipeline), clears and presents frame after frame,
// and exits with code 0 when the game quits.

#include <gtest/gtest.h>

#include <string>

#include "Tests/GfxDevice/player/RecordedPlayerTest.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tools/DefaultResources/PrimitiveMeshes.h"

namespace
{
using RecordedD3D11Player = playertest::RecordedPlayerTest;

TEST_F(RecordedD3D11Player, ForcedDirect3D11RunsFramesAndQuits)
{
    ASSERT_NO_FATAL_FAILURE(RunDemoGame({"-force-d3d11", "-no-dialogs"}, "QUARN_D3D11_RECORD_FILE"));

    playertest::ExpectLinesInOrder(m_Log, {"Forcing Direct3D 11 graphics device", "Direct3D:",
                                           "    Version:  Direct3D 11.0 [level 10.0 TODO.dll]",
                                           "    Renderer: Recorded Adapter", "    Vendor:   NVIDIA",
                                           "    VRAM:     512 MB", "Demo: "});
    EXPECT_EQ(std::string::npos, m_Log.find("D3D9")) << "no fallback";
    EXPECT_EQ(std::string::npos, m_Log.find("OpenGL:")) << "no fallback";

    EXPECT_EQ(0u, m_Calls[0].find("D3D11CreateDevice(null,1,0x1,null,0,7)"));
    ASSERT_GE(m_Calls.size(), 3u);
    EXPECT_EQ(0u, m_Calls[1].find("CreateSwapChain(sc#1,dev#1,")) << m_Calls[1];
    EXPECT_EQ("OMSetRenderTargets(1,rtv#1,dsv#1)", m_Calls[2]);
    // The demo quits after its 150 frames; every one of them is presented without waiting.
    EXPECT_GE(CountCalls("Present(0,0)"), 150) << m_Log;
    EXPECT_EQ(CountCalls("Present("), CountCalls("Present(0,0)"));
    EXPECT_GT(CountCalls("ClearRenderTargetView(rtv#1,"), 0);
    // The default shader's Direct3D 11 programs are built once and bound in the frames.
    EXPECT_EQ(1, CountCalls("CreateVertexShader(vs#1,"));
    EXPECT_EQ(1, CountCalls("CreatePixelShader(ps#1,"));
    EXPECT_GT(CountCalls("VSSetShader(vs#1)"), 0);
    EXPECT_GT(CountCalls("PSSetShader(ps#1)"), 0);

    // "Diffuse" and its fallback are fixed-function only: the stones and the ball fall to the
    // default shader and are drawn with its programs, not left out.
    EXPECT_NE(std::string::npos, m_Log.find("Unsupported: VertexLit")) << m_Log;
    // Every courtyard frame (the ones the camera clears) draws the sphere of each of the two balls
    // (one on the paving, one on the hill beyond it) and stones of the game's cube (six faces of
    // two triangles), each after the default programs were bound.
    const std::string cubeDraw = "DrawIndexed(36,0,0)";
    const std::string sphereDraw =
        "DrawIndexed(" + std::to_string(BuildPrimitiveMeshData(kPrimitiveMeshSphere).indices.size()) + ",0,0)";
    int courtyardFrames = 0;
    int frameStart = 0;
    for (int present = IndexOfCall("Present("); present >= 0; present = IndexOfCall("Present(", present + 1))
    {
        int clears = 0;
        int cubes = 0;
        int spheres = 0;
        bool programsBound = false;
        for (int i = frameStart; i < present; ++i)
        {
            const std::string& call = m_Calls[i];
            clears += call.compare(0, 22, "ClearRenderTargetView(") == 0 ? 1 : 0;
            programsBound = programsBound || call == "VSSetShader(vs#1)";
            const bool draw = call.compare(0, 12, "DrawIndexed(") == 0;
            EXPECT_TRUE(!draw || programsBound) << call << " at " << i << " before the programs were bound";
            cubes += call == cubeDraw ? 1 : 0;
            spheres += call == sphereDraw ? 1 : 0;
        }
        if (clears > 0)
        {
            ++courtyardFrames;
            EXPECT_GT(cubes, 0) << "frame ending at " << present;
            EXPECT_EQ(2, spheres) << "frame ending at " << present;
        }
        frameStart = present + 1;
    }
    EXPECT_GE(courtyardFrames, 90);
}
} // namespace
