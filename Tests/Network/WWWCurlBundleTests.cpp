// Bundles served over http by the tests' own server reach the engine through a real download:
// extracted from the download's web stream, and, for a cached download, written into the download
// cache and loaded from it.
#include "Runtime/Network/WWWCurl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleUtility.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/DownloadCache.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Misc/WWWCached.h"
#include "Runtime/Misc/WebStream.h"
#include "Tests/Misc/AssetBundleTestSupport.h"
#include "Tests/Network/WebTestServer.h"
#include "Tests/TestSupport/TemporaryFolder.h"

namespace
{
using namespace bundletest;

// Adds a web server over a temporary folder to the bundle fixture, which brings the m_Downloads
// list and the m_Log capture used below. A test puts a packed bundle in the folder with Serve and
// downloads it by the URL it gets back.
class WWWCurlBundleTest : public AssetBundleTest
{
protected:
    void SetUp() override
    {
        AssetBundleTest::SetUp();
        // Needed before any WWW::Create call in the tests, so that it makes real curl downloads.
        InstallWWWCurl();
        m_Served = testfolder::MakeTemporaryFolder("wwwbundle");
        m_Server.reset(new webtest::WebTestServer(m_Served));
        ASSERT_NE(0, m_Server->GetPort());
        // The cached downloads need the caching manager, which is not ready at once, so the tests
        // don't start before it is.
        ASSERT_TRUE(webstreamtest::WaitFor([]() { return GetCachingManager().GetReady(); }));
        SetPlayerLogSettingQuery([]() { return kPlayerLogOff; });
    }
    void TearDown() override
    {
        SetPlayerLogSettingQuery(nullptr);
        // The base fixture is torn down while the server still runs; the server then goes before
        // the folder it serves from.
        AssetBundleTest::TearDown();
        m_Server.reset();
        testfolder::RemoveFolder(m_Served);
    }

    // The unnamed file stream is destroyed at the end of its statement, so the bytes are flushed
    // and the file is closed before a caller can request the URL. A second call with the same name
    // overwrites the file.
    std::string Serve(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(m_Served + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return m_Server->URL("/files/" + name);
    }

    std::string m_Served;
    std::unique_ptr<webtest::WebTestServer> m_Server;
};

TEST_F(WWWCurlBundleTest, ABundleServedOverHttpLoadsFromTheDownloadAndThroughTheCache)
{
    const std::string plainURL = Serve("plain.quarn3d", PackBundle("plain"));
    WWW* download = WWW::Create(plainURL.c_str(), nullptr, 0, WWWHeaders(), false, 0);
    download->Retain();
    m_Downloads.push_back(download);
    download->WaitUntilDone();
    ASSERT_EQ(nullptr, download->GetError()) << download->GetError();
    AssetBundle* bundle = ExtractAssetBundle(*download);
    ASSERT_NE(nullptr, bundle);
    EXPECT_EQ(AssetText("Hero", "plain"), TextOf(bundle->LoadAsset("hero", ClassID::TextAsset)));
    EXPECT_EQ(AssetText("Level", "plain"), TextOf(bundle->LoadAsset("Level", ClassID::TextAsset)));

    const std::string cachedURL = Serve("cached.quarn3d", PackBundle("cached"));
    // The version is part of the cache key: the check at the end asks for the same URL and version
    // 4.
    WWWCached* cached = new WWWCached(cachedURL.c_str(), 4);
    cached->Retain();
    m_Downloads.push_back(cached);
    cached->WaitUntilDone();
    AssetBundle* cachedBundle = cached->GetAssetBundle();
    ASSERT_NE(nullptr, cachedBundle) << m_Log.Dump();
    // A bundle taken straight from the download would pass the text check too; only its cache
    // files show that it went through the cache.
    EXPECT_NE(nullptr, cachedBundle->GetCacheFiles()) << "loaded from the cache's files";
    EXPECT_EQ(AssetText("Weapon", "cached"), TextOf(cachedBundle->GetMainAsset()));
    EXPECT_TRUE(GetCachingManager().IsVersionCached(cachedURL, 4));
}

// A download of a bundle that fails, or that a script cancels, leaves its web stream unfinished
// with its error set, even when every byte of the stream had arrived: the download is done with its
// own error, no bundle comes out of it, and a cached download writes no cache entry.
TEST_F(WWWCurlBundleTest, AFailedOrCancelledDownloadLeavesItsStreamUnfinished)
{
    const std::vector<uint8_t> stream = PackBundle("broken");
    Serve("broken.quarn3d", stream);
    // Written into the server path to say where the transfer stops, and equal to the byte count
    // the cancelled case waits for.
    const std::string half = std::to_string(stream.size() / 2);
    struct Case
    {
        const char* name;
        std::string path;
        bool cancel;
        bool cached;
        const char* errorPart;
    };
    // The third row repeats the second through the cache. Its "?cached" gives it a URL of its own,
    // so the cache check at the end can't be answered by another row.
    const Case cases[] = {
        {"closed halfway", "/cut/" + half + "/broken.quarn3d", false, false, "transfer closed"},
        {"closed one byte short of the length, every stream byte in", "/cut/99999999/broken.quarn3d", false, false,
         "transfer closed"},
        {"the same, cached", "/cut/99999999/broken.quarn3d?cached", false, true, "transfer closed"},
        {"cancelled halfway", "/gated/" + half + "/broken.quarn3d", true, false, "WWW request was cancelled"},
    };
    int version = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string url = m_Server->URL(c.path);
        // The version goes up before each use, giving 11 to 14, so no two rows share a cache
        // entry.
        WWW* download = WWW::Create(url.c_str(), nullptr, 0, WWWHeaders(), c.cached, ++version);
        ASSERT_NE(nullptr, download);
        download->Retain();
        m_Downloads.push_back(download);
        if (c.cancel)
        {
            // Cancelling only once half the bytes are in makes sure that the web stream has
            // already been fed; an earlier cancel would test an empty download.
            ASSERT_TRUE(webstreamtest::WaitFor([&] { return download->GetPartialSize() >= stream.size() / 2; }));
            download->Cancel();
        }
        download->WaitUntilDone();
        EXPECT_TRUE(download->IsDone());
        ASSERT_NE(nullptr, download->GetError());
        EXPECT_NE(nullptr, strstr(download->GetError(), c.errorPart)) << download->GetError();
        WebStream* webStream = download->GetWebStream();
        ASSERT_NE(nullptr, webStream);
        // The stream holds its own fixed text, while the download keeps the reason, such as
        // "transfer closed".
        EXPECT_STREQ(kWebStreamDownloadFailed, webStream->GetErrorText());
        EXPECT_FALSE(webStream->IsDownloadComplete());
        EXPECT_FALSE(webStream->IsReady());
        m_Log.Clear();
        // Extraction has to give null here rather than wait for a stream that will never complete.
        EXPECT_EQ(nullptr, ExtractAssetBundle(*download));
        EXPECT_FALSE(GetCachingManager().IsVersionCached(url, version));
    }
}
} // namespace
