// A script drives the WWW, Caching and log-writer bindings in the real player (batch mode) against
// the test's own loopback web server. The script of the test's assembly
// (Tests/Network/Managed/WebBindingsGame.cs) logs each failing row; the errors the rules log are
// looked for right after the marker lines it prints.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Tests/Network/WebTestServer.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/TestSupport/PlayerGameTest.h"

namespace
{
using playertest::Contains;

const char kMarker[] = "Web bindings: marker ";

class WebBindingsGameTest : public playertest::PlayerGameTest
{
};
} // namespace

// One run carries every row: each player start costs seconds.
TEST_F(WebBindingsGameTest, AScriptDownloadsUploadsAndReadsTheCacheThroughTheBindings)
{
    const std::string served = m_Root.Join("web");
    ASSERT_TRUE(std::filesystem::create_directories(served));
    webtest::WebTestServer server(served);
    ASSERT_NE(0, server.GetPort());

    playertest::PlayerGame game;
    game.assemblyFile = QUARN_WEB_BINDINGS_GAME_ASSEMBLY_FILE;
    game.assemblyName = "WebBindingsGames.dll";
    game.productName = "Web Bindings";
    game.scripts = {"WebBindingsGames.WebBindingsDriver"};
    game.environment = {"QUARN_TEST_WEB_SERVER=" + server.URL(""), "QUARN_TEST_WEB_FOLDER=" + served};
    RunGame(game);

    EXPECT_TRUE(Contains(m_Log, "Web bindings: done, ")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "Web bindings: done, 29 checks, 0 failed")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Web bindings: FAIL")) << m_Log;
    EXPECT_FALSE(Contains(m_Errors, "runtime error")) << m_Errors;
    EXPECT_FALSE(Contains(m_Errors, "AddressSanitizer")) << m_Errors;
    EXPECT_FALSE(Contains(m_Log, "Exception")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "Web bindings: written by the log writer")) << m_Log;

    struct LoggedCase
    {
        const char* marker;
        const char* error;
    } cases[] = {
        {"bytes too early", "You are trying to load data from a www stream which has not completed the download yet."},
        {"cached bytes", "WWWCached data can only be accessed using the assetBundle property!"},
    };
    for (const LoggedCase& c : cases)
    {
        const std::string after = playertest::Between(m_Log, kMarker, c.marker);
        EXPECT_TRUE(Contains(after, c.error)) << c.marker << ":\n" << after;
    }
    EXPECT_TRUE(Contains(m_Log, "Cache expiration may not be higher then 12960000")) << m_Log;
}
