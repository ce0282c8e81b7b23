// The batch-mode player plays a game the test writes: four unit boxes with bodies dropped one
// above the other onto a floor in the second level. A script of the test's own assembly walks into
// that level, lets the boxes settle and logs their heights, which must be the rest heights of a
// stack: 0.5, 1.5, 2.5, 3.5.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "Tests/Dynamics/Player/PhysicsGameTest.h"
#include "Tests/Dynamics/Player/PhysicsLevelWriter.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"

namespace
{
using playertest::Contains;

const int kBoxCount = 4;

// The second level: a static floor whose top is at y = 0 and the boxes above it, 1.5 apart.
bool WriteStackLevel(const std::string& path)
{
    PhysicsLevelWriter level;
    level.AddBox("Floor", Vector3f(0.0f, -0.5f, 0.0f), Vector3f(20.0f, 1.0f, 20.0f), false);
    for (int i = 0; i < kBoxCount; ++i)
        level.AddBox("Box" + std::to_string(i), Vector3f(0.0f, 1.0f + 1.5f * i, 0.0f), Vector3f(1.0f, 1.0f, 1.0f), true);
    return level.WriteToFile(path);
}

// The height the script logged for the box, or NaN when it logged none.
double LoggedHeight(const std::string& log, int box)
{
    const std::string marker = "Stack game: Box" + std::to_string(box) + " height ";
    const size_t at = log.find(marker);
    if (at == std::string::npos)
        return std::nan("");
    return std::strtod(log.c_str() + at + marker.size(), nullptr);
}

using StackPlayerGameTest = PhysicsGameTest;

TEST_F(StackPlayerGameTest, BoxesDroppedOnAFloorSettleIntoAStack)
{
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_STACK_GAME_ASSEMBLY_FILE;
    game.assemblyName = "StackGames.dll";
    game.productName = "Stack";
    game.scripts = {"StackGames.StackDriver"};
    game.writeSecondLevel = &WriteStackLevel;
    RunGame(game);
    ASSERT_TRUE(Contains(m_Log, "Stack game: done")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Couldn't load physics")) << m_Log;
    for (int i = 0; i < kBoxCount; ++i)
    {
        const double height = LoggedHeight(m_Log, i);
        EXPECT_NEAR(0.5 + i, height, 0.1) << "Box" << i << "\n" << m_Log;
    }
}
} // namespace
