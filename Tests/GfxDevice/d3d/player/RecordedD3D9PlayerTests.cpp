// The player on the Direct3D 9 device over the recording layer (RecordedD3D9PlayerMain.cpp), run
// as a process of its own on the demo game under a private Xvfb display: it starts on the device,
// draws frames, survives the scripted device loss (rendering skipped, then release, reset and
// invalidation, then frames again) and exits with code 0 when the game quits.

#include <gtest/gtest.h>

#include "Tests/GfxDevice/player/RecordedPlayerTest.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"

namespace
{
using RecordedD3D9Player = playertest::RecordedPlayerTest;

TEST_F(RecordedD3D9Player, RunsOnTheDeviceSurvivesADeviceLossAndQuits)
{
    ASSERT_NO_FATAL_FAILURE(RunDemoGame({"-no-dialogs"}, "QUARN_D3D9_RECORD_FILE"));

    playertest::ExpectLinesInOrder(
        m_Log, {"Direct3D:", "    Version:  Direct3D 9.0c [recorded.dll 0.0.0.0]", "    Renderer: Recorded Adapter",
                "Demo: ", "Skipped rendering frame because GfxDevice is in invalid state (device lost)"});
    EXPECT_EQ(0, IndexOfCall("CreateDevice(")) << "the first resolution switch creates the device";
    const int firstPresent = IndexOfCall("Present()");
    ASSERT_GT(firstPresent, 0);
    EXPECT_EQ("EndScene()", m_Calls[firstPresent - 1]);
    const int notReset = IndexOfCall("TestCooperativeLevel()");
    ASSERT_GT(notReset, 0);
    // Lost twice, then not reset: release, reset; the next begin frame finds the device working.
    EXPECT_EQ("TestCooperativeLevel()", m_Calls[notReset + 1]);
    EXPECT_EQ("TestCooperativeLevel()", m_Calls[notReset + 2]);
    const int reset = IndexOfCall("Reset(", notReset);
    ASSERT_GT(reset, notReset + 2);
    EXPECT_EQ("TestCooperativeLevel()", m_Calls[reset + 1]);
    EXPECT_EQ("BeginScene()", m_Calls[reset + 2]) << "rendering resumes";
    EXPECT_GT(IndexOfCall("Present()", reset), reset);
    // The adapter has vertex shaders 2.0: fixed-function passes draw through generated shaders.
    const int created = IndexOfCall("CreateVertexShader(0xfffe0200)");
    EXPECT_GE(created, 0);
    EXPECT_GT(IndexOfCall("SetVertexShader(vs#", created), created);
}
} // namespace
