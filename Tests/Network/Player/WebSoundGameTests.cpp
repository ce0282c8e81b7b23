// Sounds of downloads in the real player (batch mode): a script (WebSoundDriver of
// Tests/Network/Managed/WebBindingsGame.cs) plays a low tone streamed from a download through
// WWW.GetAudioClip, then a high one decoded from a finished download through WWW.oggVorbis, each
// for a second, on the source of the second level. Both Ogg files are encoded here and served by
// the test's own loopback server; SDL's disk driver writes what the player mixed.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Audio/Player/AudioGameTest.h"
#include "Tests/Network/WebTestServer.h"

namespace
{
using playertest::Contains;

const float kLowTone = 500.0f;
const float kHighTone = 2000.0f;
// A tenth of a second of the 48 kHz mix.
const size_t kWindowFrames = 4800;

// Power of one frequency in one window of the left channel (Goertzel).
double TonePower(const std::vector<float>& stereo, size_t firstFrame, float frequency)
{
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / audiotest::kGameRate);
    double previous = 0.0;
    double beforePrevious = 0.0;
    for (size_t frame = firstFrame; frame < firstFrame + kWindowFrames; ++frame)
    {
        const double current = stereo[frame * 2] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return power / (kWindowFrames * kWindowFrames);
}

bool ServeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

class WebSoundGameTest : public audiotest::AudioGameTest
{
};
} // namespace

TEST_F(WebSoundGameTest, SoundsOfDownloadsPlayStreamedAndDecoded)
{
    const std::string served = m_Root.Join("web");
    ASSERT_TRUE(std::filesystem::create_directories(served));
    const int frames = audiotest::kGameRate * 3 / 2;
    ASSERT_TRUE(ServeFile(served + "/low.ogg",
                          audiotest::EncodeOggVorbis(audiotest::MakeTone(kLowTone, audiotest::kGameRate, 1, frames),
                                                     audiotest::kGameRate, 1)));
    ASSERT_TRUE(ServeFile(served + "/high.ogg",
                          audiotest::EncodeOggVorbis(audiotest::MakeTone(kHighTone, audiotest::kGameRate, 1, frames),
                                                     audiotest::kGameRate, 1)));
    webtest::WebTestServer server(served);
    ASSERT_NE(0, server.GetPort());

    audiotest::SoundLevel level;
    level.playOnAwake = false;
    level.distance = 1.0f;
    const std::string output = m_Root.Join("mixed.raw");
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_WEB_BINDINGS_GAME_ASSEMBLY_FILE;
    game.assemblyName = "WebBindingsGames.dll";
    game.productName = "Web Sound";
    game.scripts = {"WebBindingsGames.WebSoundDriver"};
    game.writeSecondLevel = [&level](const std::string& path) { return audiotest::WriteSoundLevel(path, level); };
    game.environment = {"QUARN_TEST_WEB_SERVER=" + server.URL(""), "SDL_AUDIODRIVER=disk",
                        "SDL_DISKAUDIOFILE=" + output};
    playertest::PlayerGameTest::RunGame(game);

    EXPECT_TRUE(Contains(m_Log, "Web sound: done, ")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Web sound: FAIL")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, " 0 failed")) << m_Log;
    EXPECT_FALSE(Contains(m_Errors, "runtime error")) << m_Errors;
    EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;
    EXPECT_TRUE(Contains(playertest::Between(m_Log, "Web sound: marker ", "stalled ogg"),
                         "You are trying to load data from a www stream which has not completed the download yet."))
        << m_Log;
    EXPECT_TRUE(Contains(playertest::Between(m_Log, "Web sound: marker ", "no extension"),
                         "Streaming of '' on this platform is not supported"))
        << m_Log;

    // Window by window, which tone the mixer wrote: the low one (streamed) for about a second, then
    // the high one (decoded) for about a second.
    const std::vector<float> mixed = audiotest::ReadFloats(output);
    int lowWindows = 0;
    int highWindows = 0;
    size_t lastLow = 0;
    size_t firstHigh = mixed.size();
    for (size_t first = 0; (first + kWindowFrames) * 2 <= mixed.size(); first += kWindowFrames)
    {
        const double low = TonePower(mixed, first, kLowTone);
        const double high = TonePower(mixed, first, kHighTone);
        // A half-amplitude tone at 1 m has a power near 0.01 in one ear; silence has none.
        if (low > 1e-4 && low > 100.0 * high)
        {
            ++lowWindows;
            lastLow = first;
        }
        if (high > 1e-4 && high > 100.0 * low)
        {
            ++highWindows;
            firstHigh = std::min(firstHigh, first);
        }
    }
    RecordProperty("low_windows", lowWindows);
    RecordProperty("high_windows", highWindows);
    EXPECT_GE(lowWindows, 7) << "the streamed tone";
    EXPECT_GE(highWindows, 7) << "the decoded tone";
    EXPECT_LT(lastLow, firstHigh) << "the streamed tone played first";
}
