// Scripts drive the screen-space GUI members (Tests/Export/Managed/GUIElementBindingsGame.cs): in
// the batch-mode player the element, texture, text and font members' edge cases and bad input as
// tables; with a window, the GUI layer's hit test after its camera has drawn.

#include <gtest/gtest.h>

#include <string>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/PlayerGameTest.h"

namespace
{
using playertest::Contains;

class GUIElementBindingsGameTest : public playertest::PlayerGameTest
{
protected:
    void ExpectAllRowsPassed(const std::string& prefix)
    {
        const size_t done = m_Log.find(prefix + "done, ");
        ASSERT_NE(std::string::npos, done) << m_Log;
        const std::string summary = m_Log.substr(done, m_Log.find('\n', done) - done);
        RecordProperty("summary", summary);
        EXPECT_TRUE(Contains(summary, " checks, 0 failed")) << m_Log;
        EXPECT_FALSE(Contains(m_Log, prefix + "FAIL")) << m_Log;
        EXPECT_FALSE(Contains(m_Errors, "runtime error")) << m_Errors;
        EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;
    }
};
} // namespace

TEST_F(GUIElementBindingsGameTest, AScriptGetsEveryRuleOfTheElementTextureTextAndFontMembers)
{
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_GUI_ELEMENT_BINDINGS_GAME_ASSEMBLY_FILE;
    game.assemblyName = "GUIElementBindingsGames.dll";
    game.productName = "GUI Element Bindings";
    game.scripts = {"GUIElementBindingsGames.GUIElementBindingsDriver"};
    RunGame(game);
    ExpectAllRowsPassed("GUI elements: ");
    const std::string marker = "GUI elements: marker ";
    const std::string pushed = playertest::Between(m_Log, marker, "push on empty");
    EXPECT_EQ(1u, playertest::LinesContaining(pushed, "GUIClip pushing empty stack not allowed.").size()) << pushed;
    const std::string popped = playertest::Between(m_Log, marker, "pop the root");
    EXPECT_EQ(1u, playertest::LinesContaining(popped, "Invalid GUIClip stack popping").size()) << popped;
    // GUIClip.End reads the event Begin was given: balanced is silent, an unbalanced stack under a
    // live event is reported with its type, a used event is not, and an End without a Begin is.
    const std::string imbalance = "GUI Error: You are ";
    EXPECT_TRUE(playertest::LinesContaining(playertest::Between(m_Log, marker, "balanced end"), imbalance).empty());
    const std::string unbalanced = playertest::Between(m_Log, marker, "unbalanced end");
    const std::string pushing = "pushing more GUIClips than you are popping. Make sure they are balanced (type:3)";
    EXPECT_EQ(1u, playertest::LinesContaining(unbalanced, pushing).size()) << unbalanced;
    EXPECT_TRUE(playertest::LinesContaining(playertest::Between(m_Log, marker, "used end"), imbalance).empty());
    const std::string withoutBegin = playertest::Between(m_Log, marker, "end without begin");
    EXPECT_EQ(1u, playertest::LinesContaining(withoutBegin, "popping more GUIClips than you are pushing").size())
        << withoutBegin;
}

TEST_F(GUIElementBindingsGameTest, TheGUILayerHitsTheFrontElementItsCameraDrew)
{
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_GUI_ELEMENT_BINDINGS_GAME_ASSEMBLY_FILE;
    game.assemblyName = "GUIElementBindingsGames.dll";
    game.productName = "GUI Layer Hits";
    game.scripts = {"GUIElementBindingsGames.GUILayerHitDriver"};
    game.rendered = true;
    RunGame(game);
    ASSERT_TRUE(Contains(m_Log, "OpenGL:")) << m_Log;
    ExpectAllRowsPassed("GUI layer: ");
}
