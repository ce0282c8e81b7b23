#include "Runtime/Misc/WWW.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/DownloadCache.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/WebStream.h"
#include "Runtime/Misc/WebStreamDecoder.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Misc/WebStreamTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

namespace
{
using namespace webstreamtest;

const char kNotFinished[] = "You are trying to load data from a www stream which has not completed the download "
                            "yet.\nYou need to yield the download or wait until isDone returns true.";

class WWWTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        ResetPlayerLoopServices();
        m_Stream = Pack([] {
            WebStreamPacker packer;
            packer.AddFile("CustomAssetBundle-www", TextBytes(50000, "www"));
            packer.AddFile("CAB-noise", NoiseBytes(200000, 17));
            return packer;
        }());
    }
    void TearDown() override { ResetPlayerLoopServices(); }

    // Made and held the way scripts hold a download.
    MemoryWWW* Make(const std::string& url, bool cached = false, int version = 0)
    {
        MemoryWWW* download = new MemoryWWW(url, cached, version);
        download->Retain();
        return download;
    }

    std::vector<uint8_t> m_Stream;
};

TEST_F(WWWTest, APlainDownloadNeverGetsAStream)
{
    const std::string page = "<html>no web stream here</html>";
    MemoryWWW* download = Make("http://example.com/page.html");
    download->Deliver(std::vector<uint8_t>(page.begin(), page.end()), 5, true);
    EXPECT_EQ(nullptr, download->GetWebStream());
    EXPECT_TRUE(download->IsDone());
    LogCapture log;
    EXPECT_TRUE(download->CanAccessData());
    EXPECT_EQ(page.size(), download->GetSize());
    EXPECT_TRUE(log.IsEmpty());
    download->Release();

    // A download too short to tell stays plain once it ends.
    download = Make("http://example.com/short");
    download->Deliver({'Q', 'u', 'a'}, 1, true);
    EXPECT_EQ(nullptr, download->GetWebStream());
    EXPECT_TRUE(download->IsDone());
    download->Release();
}

// The header arrives a few bytes at a time; the stream is made once it is whole and gets every
// byte from the first one on.
TEST_F(WWWTest, AWebStreamDownloadHandsEveryByteToItsStream)
{
    MemoryWWW* download = Make("http://example.com/bundle.quarn3d");
    const uint32_t headerSize = GetHeaderSize(m_Stream);
    download->Deliver(std::vector<uint8_t>(m_Stream.begin(), m_Stream.begin() + headerSize - 1), 7, false);
    EXPECT_EQ(nullptr, download->GetWebStream()) << "the header is not whole yet";
    EXPECT_EQ(&UpdateAllWebStreams, GetPlayerLoopServices().updateWebStreams)
        << "making a download installs the web streams' frame step";

    download->Deliver(std::vector<uint8_t>(m_Stream.begin() + headerSize - 1, m_Stream.end()), 7000, true);
    WebStream* stream = download->GetWebStream();
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(1, stream->GetRefCount()) << "the download holds its stream";
    EXPECT_FALSE(stream->GetDecoder()->WritesToCache());
    EXPECT_FALSE(download->IsDone()) << "a download with a stream is done when the stream is, not when its transfer is";

    download->WaitUntilDone();
    EXPECT_TRUE(download->IsDone());
    EXPECT_TRUE(stream->IsReady());
    EXPECT_EQ(nullptr, download->GetError());
    EXPECT_EQ(static_cast<int>(m_Stream.size() - headerSize), stream->GetConsumedBytes());
    EXPECT_EQ(2u, stream->GetDecoder()->GetDirectory().size());

    // The stream lives as long as someone holds it; the download lets go of it when it goes.
    stream->Retain();
    download->Release();
    EXPECT_EQ(1, stream->GetRefCount());
    stream->Release();
}

TEST_F(WWWTest, ATransferThreadFeedsTheStreamWhileItDecodes)
{
    MemoryWWW* download = Make("http://example.com/bundle.quarn3d");
    download->StartTransfer(m_Stream, 16384);
    download->WaitUntilDone();
    ASSERT_NE(nullptr, download->GetWebStream());
    EXPECT_TRUE(download->IsDone());
    EXPECT_TRUE(download->GetWebStream()->IsReady());
    EXPECT_EQ(nullptr, download->GetError());
    download->Release();
}

// A transfer that fails, however much of the stream arrived before (all of it included), leaves
// its stream unfinished and failed: the download is done with its own error, the stream never
// counted the download complete and decoded nothing to its end, and a cached download leaves no
// entry. Only reading the data logs.
TEST_F(WWWTest, AFailedTransferAbandonsItsStream)
{
    const std::string pattern = testfolder::MakeTemporaryFolder("quarn-www-failed");
    ASSERT_FALSE(pattern.empty());
    DestroyCachingManager();
    SetCacheRootOverride(pattern);
    struct Case
    {
        const char* name;
        size_t delivered;
        bool cached;
    };
    const Case cases[] = {
        {"half, into memory", m_Stream.size() / 2, false},
        {"every byte, into memory", m_Stream.size(), false},
        {"half, cached", m_Stream.size() / 2, true},
        {"every byte, cached", m_Stream.size(), true},
    };
    int version = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string url = "http://example.com/failed.quarn3d";
        MemoryWWW* download = Make(url, c.cached, ++version);
        download->Deliver(std::vector<uint8_t>(m_Stream.begin(), m_Stream.begin() + c.delivered), 4096, false);
        WebStream* stream = download->GetWebStream();
        ASSERT_NE(nullptr, stream);
        LogCapture log;
        download->Fail("Connection reset");
        download->WaitUntilDone();
        EXPECT_TRUE(download->IsDone());
        EXPECT_STREQ(kWebStreamDownloadFailed, stream->GetErrorText());
        EXPECT_FALSE(stream->IsDownloadComplete());
        EXPECT_FALSE(stream->IsDecodeFinished());
        EXPECT_FALSE(stream->IsReady());
        EXPECT_STREQ("Connection reset", download->GetError());
        EXPECT_TRUE(log.IsEmpty()) << log.Dump();
        EXPECT_FALSE(download->CanAccessData());
        EXPECT_TRUE(log.ContainsError("You are trying to load data from a www stream which had the following error when "
                                      "downloading.\nConnection reset",
                                      0))
            << log.Dump();
        download->Release();
        if (c.cached)
        {
            EXPECT_FALSE(std::filesystem::exists(GetCachingManager().GetCurrentCache()->GetEntryFolderPath(url, version)));
        }
    }
    DestroyCachingManager();
    SetCacheRootOverride(std::string());
    testfolder::RemoveFolder(pattern);
}

TEST_F(WWWTest, UnfinishedDataMayBeReadOnlyFromLocalFiles)
{
    LogCapture log;
    MemoryWWW* remote = Make("http://example.com/bundle.quarn3d");
    remote->Deliver(std::vector<uint8_t>(m_Stream.begin(), m_Stream.begin() + 10), 10, false);
    EXPECT_FALSE(remote->CanAccessData());
    EXPECT_EQ(1, log.CountOf(kNotFinished));
    remote->Release();

    log.Clear();
    MemoryWWW* local = Make("file:///data/bundle.quarn3d");
    local->Deliver(std::vector<uint8_t>(m_Stream.begin(), m_Stream.begin() + 10), 10, false);
    EXPECT_TRUE(local->CanAccessData()) << "a local file finishes without waiting for the network";
    EXPECT_TRUE(log.IsEmpty()) << log.Dump();
    local->Release();
}

TEST_F(WWWTest, ACachedDownloadsStreamWritesToTheCache)
{
    const std::string pattern = testfolder::MakeTemporaryFolder("quarn-www");
    ASSERT_FALSE(pattern.empty());
    DestroyCachingManager();
    SetCacheRootOverride(pattern);

    MemoryWWW* download = Make("http://example.com/cached.quarn3d", true, 7);
    EXPECT_TRUE(download->GetCacheFlag());
    download->Deliver(m_Stream, 50000, true);
    download->WaitUntilDone();
    WebStream* stream = download->GetWebStream();
    ASSERT_NE(nullptr, stream);
    EXPECT_TRUE(stream->GetDecoder()->WritesToCache());
    EXPECT_EQ("http://example.com/cached.quarn3d", stream->GetURL());
    EXPECT_EQ(nullptr, download->GetError());
    EXPECT_TRUE(std::filesystem::exists(
        GetCachingManager().GetCurrentCache()->GetEntryFolderPath("http://example.com/cached.quarn3d", 7) +
        "/CAB-noise"));
    download->Release();

    DestroyCachingManager();
    SetCacheRootOverride(std::string());
    testfolder::RemoveFolder(pattern);
}

TEST_F(WWWTest, CreateMakesTheInstalledKindOfDownload)
{
    LogCapture log;
    EXPECT_EQ(nullptr, WWW::Create("http://example.com/x", nullptr, 0, WWWHeaders(), false, 0));
    EXPECT_EQ(1u, log.GetMessages().size());

    WWW::SetFactory([](const char* url, const void*, size_t, const WWWHeaders&, bool cached, int version) -> WWW* {
        return new MemoryWWW(url, cached, version);
    });
    WWW* download = WWW::Create("http://example.com/x", nullptr, 0, WWWHeaders(), true, 4);
    WWW::SetFactory(nullptr);
    ASSERT_NE(nullptr, download);
    EXPECT_STREQ("http://example.com/x", download->GetURL());
    EXPECT_TRUE(download->GetCacheFlag());
    EXPECT_EQ(4, download->GetCacheVersion());
    EXPECT_EQ(WWW::kWWWOrdinary, download->GetKind());
    EXPECT_EQ(1, download->CheckCrossDomain());
    download->Retain();
    download->Retain();
    download->Release();
    EXPECT_EQ(1, download->GetRefCount());
    download->Release();
}
} // namespace
