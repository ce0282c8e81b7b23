// Scripts drive the animation bindings in the real player in batch mode. One game
// (Tests/Export/Managed/AnimationBindingsGame.cs) runs the curve, clip, event, component and state
// edge cases and bad input as tables and logs each failing row; the errors some calls must log
// are looked for right after the marker lines the script prints before them.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/PlayerGameTest.h"

namespace
{
using playertest::Contains;
using playertest::CountOf;

const char kAnimationMarker[] = "Animation bindings: marker ";

// One frame's line of the play game: each state's time and weight (weight 0 for a state not there
// yet), the cube's x and red.
struct PlayFrame
{
    int frame = 0;
    float time[3] = {};
    float weight[3] = {};
    float x = 0.0f;
    float red = 0.0f;
};

float ReadStateField(const std::string& text)
{
    return text == "-" ? 0.0f : std::stof(text);
}

bool ParsePlayFrame(const std::string& line, PlayFrame& out)
{
    std::istringstream words(line.substr(line.find("Play: frame ") + 12));
    std::string name[3], time[3], weight[3], xWord, redWord;
    words >> out.frame >> name[0] >> time[0] >> weight[0] >> name[1] >> time[1] >> weight[1] >> name[2] >> time[2] >>
        weight[2] >> xWord >> out.x >> redWord >> out.red;
    if (!words || xWord != "x" || redWord != "r")
        return false;
    for (int i = 0; i < 3; ++i)
    {
        out.time[i] = ReadStateField(time[i]);
        out.weight[i] = ReadStateField(weight[i]);
    }
    return true;
}

float ClampToClipTime(float t)
{
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

class AnimationBindingsGameTest : public playertest::PlayerGameTest
{
protected:
    void Run(const std::vector<std::string>& scripts)
    {
        playertest::PlayerGame game;
        game.assemblyFile = QUARN_ANIMATION_BINDINGS_GAME_ASSEMBLY_FILE;
        game.assemblyName = "AnimationBindingsGames.dll";
        game.productName = "Animation Bindings";
        game.scripts = scripts;
        RunGame(game);
        EXPECT_FALSE(Contains(m_Errors, "runtime error")) << m_Errors;
        EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;
    }
};
} // namespace

// One run carries every table: each player start costs seconds.
TEST_F(AnimationBindingsGameTest, AScriptGetsEveryRuleOfTheAnimationClassesAndBadInputIsRefused)
{
    Run({"AnimationBindingsGames.AnimationBindingsDriver", "AnimationBindingsGames.EventCatcher"});
    EXPECT_TRUE(Contains(m_Log, "Animation bindings: done, ")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, " checks, 0 failed")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Animation bindings: FAIL")) << m_Log;

    struct LoggedCase
    {
        const char* marker;
        const char* error;
    };
    const LoggedCase cases[] = {
        {"Play unknown", "The animation state run could not be played because it couldn't be found!"},
        {"unlisted script", "The script class couldn't be found"},
    };
    for (const LoggedCase& c : cases)
    {
        SCOPED_TRACE(c.marker);
        const std::string part = playertest::Between(m_Log, kAnimationMarker, c.marker);
        ASSERT_FALSE(part.empty()) << m_Log;
        EXPECT_EQ(1u, CountOf(part, c.error)) << part;
    }
}

// The cube's x follows the weighted curves of the playing states at their times: the slide (and
// its queued copy) x = 10 t, the way back x = 10 - 10 t, both held past their end; the red follows
// the slide alone while the way back has no weight. The events come as the state passes their times.
TEST_F(AnimationBindingsGameTest, AClipAScriptBuildsPlaysCrossFadesAndQueuesAlongItsCurves)
{
    Run({"AnimationPlayGames.AnimationPlayDriver", "AnimationPlayGames.EventLogger"});
    ASSERT_TRUE(Contains(m_Log, "Play: done")) << m_Log;
    // 30 frames at 60 per second, closed by one more frame.
    EXPECT_TRUE(Contains(m_Log, "Play: frame rate 60.00000 slide length 1.00000 part length 0.51667")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "Play: sampled 0.25000 x 2.50000 r 0.25000")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "Play: sampled 0.75000 x 7.50000 r 0.75000")) << m_Log;

    // Each frame line, and the events between them in log order.
    std::vector<PlayFrame> frames;
    std::vector<std::pair<std::string, size_t>> events; // text, frames logged before it
    for (const std::string& line : playertest::LinesContaining(m_Log, "Play: "))
    {
        if (Contains(line, "Play: frame ") && !Contains(line, "Play: frame rate"))
        {
            PlayFrame frame;
            ASSERT_TRUE(ParsePlayFrame(line, frame)) << line;
            frames.push_back(frame);
        }
        else if (Contains(line, "Play: event "))
        {
            const size_t at = line.find("Play: event ") + 12;
            events.emplace_back(line.substr(at, line.find(' ', at) - at), frames.size());
        }
    }
    ASSERT_EQ(70u, frames.size()) << m_Log;

    bool blended = false;
    for (const PlayFrame& f : frames)
    {
        SCOPED_TRACE("frame " + std::to_string(f.frame));
        const float values[3] = {10.0f * ClampToClipTime(f.time[0]), 10.0f - 10.0f * ClampToClipTime(f.time[1]),
                                 10.0f * ClampToClipTime(f.time[2])};
        const float total = f.weight[0] + f.weight[1] + f.weight[2];
        if (total <= 0.0f)
            continue;
        const float expected = (f.weight[0] * values[0] + f.weight[1] * values[1] + f.weight[2] * values[2]) / total;
        EXPECT_NEAR(expected, f.x, 1e-3f);
        if (f.weight[1] == 0.0f)
        {
            EXPECT_NEAR(ClampToClipTime(f.weight[0] > 0.0f ? f.time[0] : f.time[2]), f.red, 1e-4f);
        }
        blended = blended || (f.weight[0] > 0.0f && f.weight[1] > 0.0f);
    }
    EXPECT_TRUE(blended) << "no frame mixed the slide and the way back";
    // The queued slide played to its end after the way back.
    EXPECT_EQ(1.0f, frames.back().weight[2]);
    EXPECT_NEAR(10.0f, frames.back().x, 1e-4f);

    // Half of the slide, a quarter of the way back, half of the queued slide; each between the frame
    // before its time and the frame at or past it.
    const std::vector<std::string> order = {"half", "quarter", "half"};
    ASSERT_EQ(order.size(), events.size()) << m_Log;
    const int sender[] = {0, 1, 2};
    const float eventTime[] = {0.5f, 0.25f, 0.5f};
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(order[i], events[i].first);
        const size_t before = events[i].second;
        ASSERT_GT(before, 0u);
        ASSERT_LT(before, frames.size());
        EXPECT_LT(frames[before - 1].time[sender[i]], eventTime[i]);
        EXPECT_GE(frames[before].time[sender[i]] + 1e-4f, eventTime[i]);
    }
}
