// The batch-mode player plays a game the test writes: in its second level a terrain (the asset and
// a game object with a terrain collider) and four unit boxes with bodies dropped above it. The
// stack game's script walks into that level, lets the boxes settle and logs their heights, which
// must be the terrain's height under each box plus half a box.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Tests/Dynamics/Player/PhysicsGameTest.h"
#include "Tests/Dynamics/Player/PhysicsLevelWriter.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"

namespace
{
using playertest::Contains;

const int kTerrainBoxCount = 4;
const Vector3f kTerrainPosition(-30.0f, 1.0f, -20.0f);
const Vector3f kTerrainSize(64.0f, 10.0f, 48.0f);
// Where the boxes fall, as fractions of the terrain.
const float kBoxU[kTerrainBoxCount] = {0.2f, 0.4f, 0.6f, 0.8f};
const float kBoxV[kTerrainBoxCount] = {0.3f, 0.7f, 0.5f, 0.25f};

// The rest height of each box's centre, worked out when the level is written.
std::vector<double>& ExpectedTerrainBoxHeights()
{
    static std::vector<double> s_Heights;
    return s_Heights;
}

// A gentle rise along x with low waves along z: boxes rest where they land.
bool WriteTerrainLevel(const std::string& path)
{
    PhysicsLevelWriter level;
    TerrainData& data = *static_cast<TerrainData*>(CreateObjectOfClass(ClassID::TerrainData));
    data.SetName("Meadow");
    data.m_Heightmap.SetResolution(65);
    data.m_Heightmap.SetSize(kTerrainSize);
    std::vector<float> heights(65 * 65);
    for (int y = 0; y < 65; y++)
        for (int x = 0; x < 65; x++)
            heights[y * 65 + x] = 0.2f + 0.1f * x / 64.0f + 0.02f * std::sin(y * 0.2f);
    data.m_Heightmap.SetHeights(0, 0, 65, 65, heights.data(), false);
    ExpectedTerrainBoxHeights().clear();
    for (int i = 0; i < kTerrainBoxCount; ++i)
        ExpectedTerrainBoxHeights().push_back(kTerrainPosition.y +
                                              data.m_Heightmap.GetInterpolatedHeight(kBoxU[i], kBoxV[i]) + 0.5);

    GameObject& terrain = level.AddGameObject("Terrain", kTerrainPosition);
    level.AddComponent<TerrainCollider>(terrain).SetTerrainData(&data);
    for (int i = 0; i < kTerrainBoxCount; ++i)
    {
        const Vector3f position(kTerrainPosition.x + kBoxU[i] * kTerrainSize.x, 20.0f,
                                kTerrainPosition.z + kBoxV[i] * kTerrainSize.z);
        level.AddBox("Box" + std::to_string(i), position, Vector3f(1.0f, 1.0f, 1.0f), true);
    }
    const bool written = level.WriteToFile(path, {&data});
    DeleteObject(&data);
    return written;
}

double LoggedTerrainBoxHeight(const std::string& log, int box)
{
    const std::string marker = "Stack game: Box" + std::to_string(box) + " height ";
    const size_t at = log.find(marker);
    if (at == std::string::npos)
        return std::nan("");
    return std::strtod(log.c_str() + at + marker.size(), nullptr);
}

using TerrainPlayerGameTest = PhysicsGameTest;

TEST_F(TerrainPlayerGameTest, BoxesDroppedOnATerrainSettleAtItsHeight)
{
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_STACK_GAME_ASSEMBLY_FILE;
    game.assemblyName = "StackGames.dll";
    game.productName = "Terrain";
    game.scripts = {"StackGames.StackDriver"};
    game.writeSecondLevel = &WriteTerrainLevel;
    RunGame(game);
    ASSERT_TRUE(Contains(m_Log, "Stack game: done")) << m_Log;
    ASSERT_EQ(ExpectedTerrainBoxHeights().size(), static_cast<size_t>(kTerrainBoxCount));
    for (int i = 0; i < kTerrainBoxCount; ++i)
        EXPECT_NEAR(ExpectedTerrainBoxHeights()[i], LoggedTerrainBoxHeight(m_Log, i), 0.1) << "Box" << i << "\n" << m_Log;
}
} // namespace
