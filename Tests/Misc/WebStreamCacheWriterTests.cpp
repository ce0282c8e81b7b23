#include "Runtime/Misc/WebStreamCacheWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Misc/CacheFolder.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/DownloadCache.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/WebStream.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Misc/WebStreamTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/WebStreamPacker.h"

namespace
{
namespace fs = std::filesystem;
using namespace webstreamtest;

const char kURL[] = "http://player:secret@example.com/bundles/level.quarn3d?session=42";
const char kScrubbedURL[] = "http://example.com/bundles/level.quarn3d";
const char kNotEnoughSpace[] = "Not enough space in cache to write file.";

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& item : fs::directory_iterator(folder, ignored))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A cache root in a fresh temporary folder, and no caching manager before or after a test.
class WebStreamCacheWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        m_Base = testfolder::MakeTemporaryFolder("quarn-wscache");
        ASSERT_FALSE(m_Base.empty());
        m_Root = m_Base + "/root";
        DestroyCachingManager();
        SetCacheRootOverride(m_Root);
    }
    void TearDown() override
    {
        ResetPlayerLoopServices();
        DestroyCachingManager();
        SetCacheRootOverride(std::string());
        testfolder::RemoveFolder(m_Base);
    }

    std::shared_ptr<DownloadCache> Cache() { return GetCachingManager().GetCurrentCache(); }

    // A cached stream for the URL and version, fed the whole download and decoded; one reference.
    WebStream* DecodeCached(const std::vector<uint8_t>& bytes, const std::string& url, int version)
    {
        WebStream* stream = new WebStream(url.c_str(), version);
        stream->Retain();
        AppendInBlocks(*stream, bytes, 100000, true);
        stream->WaitAndUpdate();
        return stream;
    }

    std::string m_Base;
    std::string m_Root;
};

TEST_F(WebStreamCacheWriterTest, AFinishedStreamBecomesACacheEntry)
{
    const std::vector<uint8_t> big = NoiseBytes(600000, 21);
    const std::vector<uint8_t> small = TextBytes(3000, "small");
    WebStreamPacker packer;
    packer.AddFile("CustomAssetBundle-1", big);
    packer.AddFile("CAB-empty", {});
    packer.AddFile("CAB-2", small);
    const std::vector<uint8_t> bytes = Pack(packer);
    ASSERT_TRUE(Cache()->IsReady() || WaitFor([&] { return Cache()->IsReady(); }));

    LogCapture log;
    SetPlayerLogSettingQuery([]() { return kPlayerLogOff; });
    testing::internal::CaptureStdout();
    WebStream* stream = DecodeCached(bytes, kURL, 3);
    std::fflush(stdout);
    const std::string console = testing::internal::GetCapturedStdout();
    SetPlayerLogSettingQuery(nullptr);

    ASSERT_EQ(nullptr, stream->GetErrorText());
    EXPECT_TRUE(stream->IsReady());
    EXPECT_EQ(3, stream->GetCompletedParts());
    const WebStreamCacheWriter& writer = *static_cast<WebStreamCacheWriter*>(stream->GetDecoder());
    const std::string entry = Cache()->GetEntryFolderPath(kURL, 3);
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(entry, writer.GetEntryFolder());
    EXPECT_EQ(big, ReadBytes(entry + "/CustomAssetBundle-1"));
    EXPECT_EQ(small, ReadBytes(entry + "/CAB-2"));
    EXPECT_TRUE(fs::is_regular_file(entry + "/CAB-empty"));
    EXPECT_EQ(std::vector<std::string>({"CAB-2", "CAB-empty", "CustomAssetBundle-1", "__info"}), FolderNames(entry));

    int64_t lastUsed = 0;
    std::vector<std::string> listed;
    ASSERT_TRUE(ReadCacheEntryInfo(entry, lastUsed, &listed));
    EXPECT_EQ(std::vector<std::string>({"CAB-2", "CAB-empty", "CustomAssetBundle-1"}), listed)
        << "the directory order";
    EXPECT_EQ(GetFolderContentSize(entry), writer.GetBytesWritten());
    ASSERT_EQ(1u, Cache()->GetEntries().size());
    EXPECT_EQ(entry, Cache()->GetEntries()[0].path);
    EXPECT_EQ(writer.GetBytesWritten(), Cache()->GetEntries()[0].size);

    EXPECT_FALSE(fs::exists(writer.GetTempFolder())) << "the entry was written in its own folder, then moved";
    EXPECT_NE(std::string::npos, console.find(std::string(kScrubbedURL) + " cached to " + entry + "\n")) << console;
    EXPECT_EQ(std::string::npos, console.find("secret"));
    EXPECT_EQ(std::string::npos, console.find("session"));
    EXPECT_TRUE(log.IsEmpty()) << log.Dump();

    EXPECT_TRUE(stream->GetDecoder()->WritesToCache());
    EXPECT_EQ(nullptr, stream->GetDecoder()->GetDirectory().at("CAB-2").blocks);
    stream->Release();
}

// Parts count only once the entry is in place: until then its files cannot be loaded.
TEST_F(WebStreamCacheWriterTest, PartsCountOnlyOnceTheEntryIsInPlace)
{
    WebStreamPacker packer;
    packer.AddFile("CAB-first", TextBytes(500, "p"));
    packer.AddFile("CAB-second", NoiseBytes(400000, 4));
    const std::vector<uint8_t> bytes = Pack(packer);
    WebStream* stream = new WebStream(kURL, 0);
    stream->Retain();
    stream->AppendData(bytes.data(), WebStream::kChunkSize, false);
    ASSERT_TRUE(WaitFor([&] { return stream->GetConsumedBytes() > 0; }));
    UpdateAllWebStreams();
    EXPECT_EQ(0, stream->GetCompletedParts());
    EXPECT_FALSE(stream->IsReady());

    AppendInBlocks(*stream, std::vector<uint8_t>(bytes.begin() + WebStream::kChunkSize, bytes.end()), 65536, true);
    stream->WaitAndUpdate();
    EXPECT_EQ(nullptr, stream->GetErrorText());
    EXPECT_EQ(2, stream->GetCompletedParts());
    EXPECT_TRUE(stream->IsReady());
    stream->Release();
}

TEST_F(WebStreamCacheWriterTest, AStreamTheCacheCannotHoldLeavesNoEntryAndEvictsNothingInVain)
{
    ASSERT_TRUE(GetCachingManager().OpenCache("Small", 200000, false));
    ASSERT_TRUE(WaitFor([&] { return Cache()->IsReady(); }));
    LogCapture log;

    // An entry that fits.
    WebStream* first = DecodeCached(PackOneFile("CAB-first", NoiseBytes(60000, 1)), "http://example.com/first", 0);
    ASSERT_EQ(nullptr, first->GetErrorText());
    first->Release();
    const std::string firstEntry = Cache()->GetEntryFolderPath("http://example.com/first", 0);
    ASSERT_TRUE(fs::exists(firstEntry));

    // Larger than the whole cache: refused without evicting the entry that is there.
    WebStream* huge = DecodeCached(PackOneFile("CAB-huge", NoiseBytes(250000, 2)), "http://example.com/huge", 0);
    EXPECT_STREQ(kNotEnoughSpace, huge->GetErrorText());
    EXPECT_EQ(0, huge->GetDecoder()->GetDecodedBytes()) << "refused by its declared size, before decoding";
    EXPECT_FALSE(huge->IsReady());
    EXPECT_TRUE(huge->GetDecoder()->GetDirectory().empty());
    const std::string hugeTemp = static_cast<WebStreamCacheWriter*>(huge->GetDecoder())->GetTempFolder();
    huge->Release();
    EXPECT_FALSE(fs::exists(hugeTemp)) << "a failed entry's folder goes with its stream";
    EXPECT_FALSE(fs::exists(Cache()->GetEntryFolderPath("http://example.com/huge", 0)));
    EXPECT_TRUE(fs::exists(firstEntry));
    EXPECT_TRUE(log.ContainsError(std::string(kNotEnoughSpace) + " (http://example.com/huge)", 0)) << log.Dump();

    // Fits once the older entry is evicted.
    WebStream* second = DecodeCached(PackOneFile("CAB-second", NoiseBytes(170000, 3)), "http://example.com/second", 0);
    EXPECT_EQ(nullptr, second->GetErrorText());
    second->Release();
    EXPECT_FALSE(fs::exists(firstEntry));
    EXPECT_TRUE(fs::exists(Cache()->GetEntryFolderPath("http://example.com/second", 0)));
    EXPECT_EQ(std::vector<std::string>({}), FolderNames(m_Root + "/Temp"));
}

TEST_F(WebStreamCacheWriterTest, AStreamDestroyedWhileWritingLeavesNothingBehind)
{
    const std::vector<uint8_t> bytes = PackOneFile("CAB-a", NoiseBytes(500000, 8));
    WebStream* stream = new WebStream(kURL, 1);
    stream->Retain();
    const std::string temp = static_cast<WebStreamCacheWriter*>(stream->GetDecoder())->GetTempFolder();
    ASSERT_FALSE(temp.empty());
    EXPECT_TRUE(IsFolderLocked(temp, false)) << "a folder being written is locked against clean-ups";
    stream->AppendData(bytes.data(), 2 * WebStream::kChunkSize, false);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(temp + "/CAB-a"); }));

    stream->Release();
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(Cache()->GetEntryFolderPath(kURL, 1)));
    EXPECT_TRUE(Cache()->GetEntries().empty());
}

TEST_F(WebStreamCacheWriterTest, ANewDownloadReplacesTheEntryUnlessItIsInUse)
{
    const std::vector<uint8_t> oldFile = TextBytes(2000, "old");
    const std::vector<uint8_t> newFile = TextBytes(3000, "new");
    WebStream* stream = DecodeCached(PackOneFile("CAB-a", oldFile), kURL, 2);
    ASSERT_EQ(nullptr, stream->GetErrorText());
    stream->Release();
    const std::string entry = Cache()->GetEntryFolderPath(kURL, 2);

    stream = DecodeCached(PackOneFile("CAB-a", newFile), kURL, 2);
    ASSERT_EQ(nullptr, stream->GetErrorText());
    stream->Release();
    EXPECT_EQ(newFile, ReadBytes(entry + "/CAB-a"));

    // A reader holds the entry: it stays as it is, and the new download fails.
    CacheFolderLock reader;
    ASSERT_TRUE(reader.Acquire(entry));
    LogCapture log;
    stream = DecodeCached(PackOneFile("CAB-a", oldFile), kURL, 2);
    EXPECT_STREQ("Couldn't remove existing cached file.", stream->GetErrorText());
    stream->Release();
    EXPECT_EQ(newFile, ReadBytes(entry + "/CAB-a"));
    EXPECT_EQ(1, log.CountOf(std::string("Couldn't remove existing cached file. (") + kScrubbedURL + ")"));
}

// Names from the download never reach outside the entry's folder: the stream is refused.
TEST_F(WebStreamCacheWriterTest, AnEscapingNameWritesNothing)
{
    for (const char* name : {"../../escaped", "/tmp/escaped", "..\\escaped", "__lock"})
    {
        SCOPED_TRACE(name);
        LogCapture log;
        WebStreamPacker packer;
        packer.AddFile("CAB-ok", {1, 2, 3});
        packer.AddFile(name, {4, 5, 6});
        WebStream* stream = DecodeCached(Pack(packer), kURL, 0);
        EXPECT_STREQ("Invalid Quarn Web File (Can't read Directory).", stream->GetErrorText());
        stream->Release();
        EXPECT_FALSE(fs::exists(m_Base + "/escaped"));
        EXPECT_FALSE(fs::exists(m_Root + "/escaped"));
        EXPECT_FALSE(fs::exists("/tmp/escaped"));
        EXPECT_EQ(std::vector<std::string>({}), FolderNames(m_Root + "/Temp"));
        EXPECT_FALSE(fs::exists(Cache()->GetEntryFolderPath(kURL, 0)));
    }
}
} // namespace
