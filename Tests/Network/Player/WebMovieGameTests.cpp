// A movie of a download in the real player, rendered through OpenGL on Mesa (EGL): a script
// (WebMovieDriver of Tests/Network/Managed/WebBindingsGame.cs) plays WWW.movie of a Theora movie
// made here, while the test's server holds the second half of the file back until the script has
// shown three pictures, and reads every new picture back from the GPU. Each must be one of the
// movie's flat colours, in the movie's order.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Tests/Graphics/Movie/MovieTestSupport.h"
#include "Tests/Network/WebTestServer.h"
#include "Tests/TestSupport/PlayerGameTest.h"
#include "Tests/TestSupport/TestMovieWriter.h"

namespace
{
using playertest::Contains;

struct ShownPicture
{
    int r = -1;
    int g = -1;
    int b = -1;
    bool downloadDone = false;
};

std::vector<ShownPicture> ReadShownPictures(const std::string& log)
{
    std::vector<ShownPicture> pictures;
    for (const std::string& line : playertest::LinesContaining(log, "Web movie: frame "))
    {
        ShownPicture picture;
        char done[8] = {};
        if (std::sscanf(line.c_str() + line.find("Web movie: frame "), "Web movie: frame %d %d %d done %7s", &picture.r,
                        &picture.g, &picture.b, done) == 4)
        {
            picture.downloadDone = std::string(done) == "True";
            pictures.push_back(picture);
        }
    }
    return pictures;
}

// The palette index the picture shows, or -1 when it is none of the movie's colours.
int PaletteIndexOf(const ShownPicture& picture, const std::vector<TestMovieFrame>& palette)
{
    for (size_t index = 0; index < palette.size(); ++index)
    {
        const uint32_t texel = movietest::ExpectedTexel(palette[index]);
        const int r = int((texel >> 8) & 0xFF);
        const int g = int((texel >> 16) & 0xFF);
        const int b = int((texel >> 24) & 0xFF);
        if (std::abs(r - picture.r) <= 3 && std::abs(g - picture.g) <= 3 && std::abs(b - picture.b) <= 3)
            return int(index);
    }
    return -1;
}

class WebMovieGameTest : public playertest::PlayerGameTest
{
};
} // namespace

TEST_F(WebMovieGameTest, AMovieOfADownloadPlaysWhileItArrivesAndShowsItsPictures)
{
    const std::string served = m_Root.Join("web");
    ASSERT_TRUE(std::filesystem::create_directories(served));
    // Eight seconds of flat pictures cycling through the palette, with a stereo sound track.
    TestMovieOptions options = FlatColourMovie(64, 32, 128);
    options.audioChannels = 2;
    options.audioSeconds = 8.0f;
    const std::vector<uint8_t> movie = WriteTestMovie(options);
    // A streamed movie is parsed once 16 KiB have arrived; a little more is served at once, and
    // the rest (seconds of the movie) only when the script asks.
    const size_t held = 16384 + 2048;
    ASSERT_GT(movie.size(), held + 8192) << "the held back part is seconds long";
    {
        std::ofstream out(served + "/movie.ogv", std::ios::binary);
        out.write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    }
    webtest::WebTestServer server(served);
    ASSERT_NE(0, server.GetPort());

    playertest::PlayerGame game;
    game.assemblyFile = QUARN_WEB_BINDINGS_GAME_ASSEMBLY_FILE;
    game.assemblyName = "WebBindingsGames.dll";
    game.productName = "Web Movie";
    game.scripts = {"WebBindingsGames.WebMovieDriver"};
    game.rendered = true;
    game.environment = {"QUARN_TEST_WEB_SERVER=" + server.URL(""), "QUARN_TEST_HELD_BYTES=" + std::to_string(held)};
    RunGame(game);

    ASSERT_TRUE(Contains(m_Log, "OpenGL:")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "Web movie: playing, download done False")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "Web movie: letting the rest go")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "Web movie: done, the movie ended")) << m_Log;
    EXPECT_FALSE(Contains(m_Errors, "runtime error")) << m_Errors;
    EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;

    // Every picture read back is one of the movie's colours (the first read may come before the
    // first picture), and they follow the movie's order, before and after the rest arrived.
    const std::vector<ShownPicture> pictures = ReadShownPictures(m_Log);
    const std::vector<TestMovieFrame>& palette = options.frames;
    std::vector<TestMovieFrame> colours(palette.begin(), palette.begin() + 5);
    int matchedWhileArriving = 0;
    int matchedAfter = 0;
    int unmatched = 0;
    int previous = -1;
    int outOfOrder = 0;
    for (const ShownPicture& picture : pictures)
    {
        const int index = PaletteIndexOf(picture, colours);
        if (index < 0)
        {
            ++unmatched;
            continue;
        }
        (picture.downloadDone ? matchedAfter : matchedWhileArriving) += 1;
        // A late frame may be skipped, never shown out of turn: the next colour comes later.
        if (previous >= 0 && index == previous)
            ++outOfOrder;
        previous = index;
    }
    RecordProperty("pictures", int(pictures.size()));
    EXPECT_GE(matchedWhileArriving, 3) << m_Log;
    EXPECT_GE(matchedAfter, 3) << m_Log;
    EXPECT_LE(unmatched, 1) << m_Log;
    EXPECT_EQ(0, outOfOrder) << m_Log;
}
