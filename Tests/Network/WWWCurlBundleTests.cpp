// Bundles served over http by the tests' own server reach the engine through a real download:
// extracted from the download's web stream, and, for a cached download, written into the download
// cache and loaded from it.
#include "Runtime/Network/WWWCurl.h"

#include <gtest/gtest.h>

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
#include "Tests/Misc/AssetBundleTestSupport.h"
#include "Tests/Network/WebTestServer.h"
#include "Tests/TestSupport/TemporaryFolder.h"

namespace
{
using namespace bundletest;

class WWWCurlBundleTest : public AssetBundleTest
{
protected:
    void SetUp() override
    {
        AssetBundleTest::SetUp();
        InstallWWWCurl();
        m_Served = testfolder::MakeTemporaryFolder("wwwbundle");
        m_Server.reset(new webtest::WebTestServer(m_Served));
        ASSERT_NE(0, m_Server->GetPort());
        ASSERT_TRUE(webstreamtest::WaitFor([]() { return GetCachingManager().GetReady(); }));
        SetPlayerLogSettingQuery([]() { return kPlayerLogOff; });
    }
    void TearDown() override
    {
        SetPlayerLogSettingQuery(nullptr);
        AssetBundleTest::TearDown();
        m_Server.reset();
        testfolder::RemoveFolder(m_Served);
    }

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
    WWWCached* cached = new WWWCached(cachedURL.c_str(), 4);
    cached->Retain();
    m_Downloads.push_back(cached);
    cached->WaitUntilDone();
    AssetBundle* cachedBundle = cached->GetAssetBundle();
    ASSERT_NE(nullptr, cachedBundle) << m_Log.Dump();
    EXPECT_NE(nullptr, cachedBundle->GetCacheFiles()) << "loaded from the cache's files";
    EXPECT_EQ(AssetText("Weapon", "cached"), TextOf(cachedBundle->GetMainAsset()));
    EXPECT_TRUE(GetCachingManager().IsVersionCached(cachedURL, 4));
}
} // namespace
