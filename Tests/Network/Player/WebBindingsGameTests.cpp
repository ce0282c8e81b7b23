// A script drives the WWW, Caching, log-writer and TextAsset bindings in the real player (batch
// mode) against the test's own loopback web server. The script of the test's assembly
// (Tests/Network/Managed/WebBindingsGame.cs) logs each failing row; the errors the rules log are
// looked for right after the marker lines it prints. The movie served and the text asset of the
// second level are made here.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Runtime/Serialize/TextAsset.h"

#include "Tests/Network/WebTestServer.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/TestSupport/PlayerGameTest.h"
#include "Tests/TestSupport/TestMovieWriter.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace
{
using playertest::Contains;

const char kMarker[] = "Web bindings: marker ";

// Above 2^32, so the 32-bit spaces differ from the 64-bit ones.
const uint64_t kCachedEntryBytes = 0x100001234ULL;

class WebBindingsGameTest : public playertest::PlayerGameTest
{
};

// The second level: a text asset whose text holds a NUL byte.
bool WriteNoteLevel(const std::string& path)
{
    TextAsset* note = static_cast<TextAsset*>(CreateObjectOfClass(ClassID::TextAsset));
    note->SetName("Note");
    note->SetScriptText(std::string("before\0after", 12));
    SerializedFileWriter file;
    const bool written = file.AddObject(*note, 1) && file.WriteToFile(path);
    DeleteObject(note);
    return written;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
} // namespace

// One run carries every row: each player start costs seconds.
TEST_F(WebBindingsGameTest, AScriptDownloadsUploadsAndReadsTheCacheThroughTheBindings)
{
    const std::string served = m_Root.Join("web");
    ASSERT_TRUE(std::filesystem::create_directories(served));
    webtest::WebTestServer server(served);
    ASSERT_NE(0, server.GetPort());

    // A movie with a sound track, served as a file; a streamed movie is parsed once its first
    // 16 KiB have arrived.
    TestMovieOptions movie = FlatColourMovie(32, 16, 32);
    movie.noisePictures = true;
    movie.audioChannels = 1;
    movie.audioSeconds = 2.0f;
    const std::vector<uint8_t> movieBytes = WriteTestMovie(movie);
    ASSERT_GT(movieBytes.size(), 16384u);
    ASSERT_TRUE(WriteFile(served + "/movie.ogv", movieBytes));
    // An entry of the player's download cache larger than 2^32 bytes (a sparse file).
    const std::string entry = m_Root.Join("data") + "/Quarn/WebPlayer/Cache/Shared/big";
    ASSERT_TRUE(std::filesystem::create_directories(entry));
    {
        std::ofstream(entry + "/data").put('x');
    }
    std::filesystem::resize_file(entry + "/data", kCachedEntryBytes);

    playertest::PlayerGame game;
    game.writeSecondLevel = &WriteNoteLevel;
    game.assemblyFile = QUARN_WEB_BINDINGS_GAME_ASSEMBLY_FILE;
    game.assemblyName = "WebBindingsGames.dll";
    game.productName = "Web Bindings";
    game.scripts = {"WebBindingsGames.WebBindingsDriver"};
    game.environment = {"QUARN_TEST_WEB_SERVER=" + server.URL(""), "QUARN_TEST_WEB_FOLDER=" + served,
                        "QUARN_TEST_CACHE_OCCUPIED=" + std::to_string(kCachedEntryBytes)};
    RunGame(game);

    EXPECT_TRUE(Contains(m_Log, "Web bindings: done, ")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "Web bindings: done, 43 checks, 0 failed")) << m_Log;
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
        {"cached media", "WWWCached data can only be accessed using the assetBundle property!"},
    };
    for (const LoggedCase& c : cases)
    {
        const std::string after = playertest::Between(m_Log, kMarker, c.marker);
        EXPECT_TRUE(Contains(after, c.error)) << c.marker << ":\n" << after;
    }
    EXPECT_TRUE(Contains(m_Log, "Cache expiration may not be higher then 12960000")) << m_Log;
}
