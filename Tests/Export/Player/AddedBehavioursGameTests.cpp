// A script behaviour added by class name is the same behaviour as one added by type: the player,
// rendering through OpenGL on Mesa (the headless video driver), runs a game whose script adds a
// probe each way to a camera's game object (Tests/Export/Managed/AddedBehavioursGame.cs); each
// probe logs every kind of callback it gets, and both must get every one.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/PlayerGameTest.h"

namespace
{
using playertest::Contains;

const char kPrefix[] = "Added behaviours: ";

// The callbacks the probe added the given way logged, each once.
std::set<std::string> CallbacksOf(const std::string& log, const std::string& way)
{
    std::set<std::string> callbacks;
    const std::string start = kPrefix + way + " ";
    for (const std::string& line : playertest::LinesContaining(log, start))
    {
        const size_t at = line.find(start);
        std::string callback = line.substr(at + start.size());
        const size_t file = callback.find(" (Filename:");
        if (file != std::string::npos)
            callback.erase(file);
        callbacks.insert(callback);
    }
    return callbacks;
}

class AddedBehavioursGameTest : public playertest::PlayerGameTest
{
};
} // namespace

TEST_F(AddedBehavioursGameTest, ABehaviourAddedByClassNameGetsEveryCallbackOneAddedByTypeGets)
{
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_ADDED_BEHAVIOURS_GAME_ASSEMBLY_FILE;
    game.assemblyName = "AddedBehavioursGames.dll";
    game.productName = "Added Behaviours";
    game.scripts = {"AddedBehavioursGames.AddedBehavioursDriver", "AddedBehavioursGames.CallbackProbe"};
    game.rendered = true;
    RunGame(game);
    ASSERT_TRUE(Contains(m_Log, "OpenGL:")) << m_Log;
    EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;

    const std::set<std::string> expected = {
        "gave CallbackProbe", "Awake",        "OnEnable",       "Start",         "Update",
        "LateUpdate",         "FixedUpdate",  "OnPreCull",      "OnPreRender",   "OnPostRender",
        "OnRenderObject",     "OnRenderImage", "Ping 7",        "OnApplicationQuit", "OnDisable",
        "OnDestroy"};
    for (const char* way : {"by name", "by type"})
        EXPECT_EQ(expected, CallbacksOf(m_Log, way)) << way << "\n" << m_Log;
}
