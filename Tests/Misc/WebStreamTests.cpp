#include "Runtime/Misc/WebStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/WebStreamChunkPool.h"
#include "Runtime/Misc/WebStreamDecoder.h"
#include "Runtime/Misc/WebStreamMemoryDecoder.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Misc/WebStreamTestSupport.h"
#include "Tests/Serialize/StreamLoadedQuery.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"
#include "Tools/SerializedFileWriter/WebStreamPacker.h"

namespace
{
using namespace webstreamtest;

const char kHeaderError[] = "Invalid Quarn Web File (Can't parse header).";
const char kPropertiesError[] = "Invalid Quarn Web File (Couldn't Decode Properties).";
const char kDecompressionError[] = "Invalid Quarn Web File (Decompression Failure).";
const char kDirectoryError[] = "Invalid Quarn Web File (Can't read Directory).";
const char kBadFileLength[] = "Bad file length.";
const char kDeclaredSizeError[] = "Invalid Quarn Web File (Declared size too large).";

// The bytes of a file listed in a memory stream's directory.
std::vector<uint8_t> ReadFile(const WebStreamDecoder& decoder, const std::string& name)
{
    const auto found = decoder.GetDirectory().find(name);
    if (found == decoder.GetDirectory().end() || found->second.blocks == nullptr)
        return {};
    const WebStreamDirectoryEntry& entry = found->second;
    const std::vector<const uint8_t*> blocks = entry.blocks->GetBlocksUpTo(entry.end);
    std::vector<uint8_t> bytes;
    for (uint32_t position = entry.start; position < entry.end; ++position)
        bytes.push_back(blocks[position / WebStreamBlockList::kBlockSize][position % WebStreamBlockList::kBlockSize]);
    return bytes;
}

std::vector<std::string> ListedNames(const WebStreamDecoder& decoder)
{
    std::vector<std::string> names;
    for (const auto& file : decoder.GetDirectory())
        names.push_back(file.first);
    return names;
}

class WebStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        ResetPlayerLoopServices();
        m_UpdateCountAtStart = GetWebStreamUpdateCount();
    }
    void TearDown() override
    {
        ResetPlayerLoopServices();
        EXPECT_EQ(m_UpdateCountAtStart, GetWebStreamUpdateCount()) << "every stream was destroyed";
    }

    size_t m_UpdateCountAtStart = 0;
};

TEST_F(WebStreamTest, AStreamDecodesIntoMemoryWithItsDirectory)
{
    const std::vector<uint8_t> bundle = TextBytes(5000, "bundle data ");
    const std::vector<uint8_t> level = NoiseBytes(700, 3);
    for (bool endMarker : {true, false})
    {
        SCOPED_TRACE(endMarker ? "with end marker" : "without end marker");
        WebStreamPacker packer;
        packer.SetWriteEndMarker(endMarker);
        packer.AddFile("CustomAssetBundle-main", bundle);
        packer.AddFile("BuildPlayer-level0", level);
        const std::vector<uint8_t> bytes = Pack(packer);
        LogCapture log;
        WebStream* stream = DecodeInMemory(bytes);

        EXPECT_EQ(nullptr, stream->GetErrorText());
        EXPECT_TRUE(stream->IsReady());
        EXPECT_TRUE(stream->IsDecodeFinished());
        EXPECT_EQ(2, stream->GetCompletedParts());
        EXPECT_FALSE(stream->IsInUpdateList()) << "a stream whose parts are all decoded leaves the per-frame list";
        EXPECT_EQ(static_cast<int>(bytes.size() - GetHeaderSize(bytes)), stream->GetConsumedBytes());
        const WebStreamDecoder& decoder = *stream->GetDecoder();
        EXPECT_FALSE(decoder.WritesToCache());
        EXPECT_EQ(static_cast<int32_t>(packer.BuildDecodedData().size()), decoder.GetUnpackedSize());
        EXPECT_EQ(std::vector<std::string>({"BuildPlayer-level0", "CustomAssetBundle-main"}), ListedNames(decoder));
        EXPECT_EQ(bundle, ReadFile(decoder, "CustomAssetBundle-main"));
        EXPECT_EQ(level, ReadFile(decoder, "BuildPlayer-level0"));
        EXPECT_TRUE(log.IsEmpty()) << log.Dump();
        stream->Release();
    }
}

// The download layer hands over whatever block sizes its transfer delivers; chunks of 131072
// bytes are decoded as they fill, and the result does not depend on how the bytes arrived.
TEST_F(WebStreamTest, HowTheBytesArriveDoesNotChangeWhatIsDecoded)
{
    WebStreamPacker packer;
    const std::vector<uint8_t> big = NoiseBytes(300000, 11);
    const std::vector<uint8_t> small = TextBytes(40000, "abc");
    packer.AddFile("CAB-big", big);
    packer.AddFile("CAB-small", small);
    const std::vector<uint8_t> bytes = Pack(packer);
    ASSERT_GT(bytes.size(), 2u * WebStream::kChunkSize);

    for (size_t blockSize : {size_t(4096), size_t(131071), size_t(131072), size_t(131073), bytes.size()})
    {
        SCOPED_TRACE(blockSize);
        WebStream* stream = new WebStream(nullptr, 0);
        stream->Retain();
        AppendInBlocks(*stream, bytes, blockSize, true);
        stream->WaitAndUpdate();
        ASSERT_EQ(nullptr, stream->GetErrorText());
        EXPECT_TRUE(stream->IsReady());
        EXPECT_EQ(big, ReadFile(*stream->GetDecoder(), "CAB-big"));
        EXPECT_EQ(small, ReadFile(*stream->GetDecoder(), "CAB-small"));
        stream->Release();
    }
}

TEST_F(WebStreamTest, ADownloadSmallerThanAChunkIsDecodedOnlyOnceComplete)
{
    const std::vector<uint8_t> bytes = PackOneFile("CAB-a", TextBytes(20000, "xyz"));
    ASSERT_LT(bytes.size(), size_t(WebStream::kChunkSize));
    WebStream* stream = new WebStream(nullptr, 0);
    stream->Retain();
    stream->AppendData(bytes.data(), bytes.size(), false);
    // Several passes of the decoder thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(160));
    EXPECT_FALSE(stream->IsHeaderParsed());
    EXPECT_EQ(0, stream->GetConsumedBytes());
    EXPECT_EQ(0, stream->GetDecoder()->GetDecodedBytes());

    stream->AppendData(nullptr, 0, true);
    stream->WaitAndUpdate();
    EXPECT_EQ(nullptr, stream->GetErrorText());
    EXPECT_TRUE(stream->IsReady());
    stream->Release();
}

// With the memory decoder a file is listed only once all its bytes are decoded; the parts of the
// header tell when the stream is ready.
TEST_F(WebStreamTest, FilesAreListedOnlyOnceCompletelyDecoded)
{
    const std::vector<uint8_t> first = TextBytes(1000, "first");
    const std::vector<uint8_t> second = NoiseBytes(400000, 5);
    WebStreamPacker packer;
    packer.AddFile("CAB-first", first);
    packer.AddFile("CAB-second", second);
    const std::vector<uint8_t> decoded = packer.BuildDecodedData();
    const uint32_t firstEnd = static_cast<uint32_t>(decoded.size() - second.size());
    packer.SetParts({{0, firstEnd}, {0, static_cast<uint32_t>(decoded.size())}}, 1);
    const std::vector<uint8_t> bytes = Pack(packer);

    WebStream* stream = new WebStream(nullptr, 0);
    stream->Retain();
    // One full chunk: decoded while the download goes on.
    stream->AppendData(bytes.data(), WebStream::kChunkSize, false);
    const WebStreamDecoder& decoder = *stream->GetDecoder();
    ASSERT_TRUE(WaitFor([&] { return stream->GetConsumedBytes() > 0; }));
    ASSERT_GE(decoder.GetDecodedBytes(), static_cast<int32_t>(firstEnd));
    ASSERT_LT(decoder.GetDecodedBytes(), static_cast<int32_t>(decoded.size()));

    UpdateAllWebStreams();
    EXPECT_EQ(1, stream->GetCompletedParts());
    EXPECT_TRUE(stream->IsReady()) << "one ready part is enough";
    EXPECT_TRUE(stream->IsInUpdateList());
    EXPECT_EQ(std::vector<std::string>({"CAB-first"}), ListedNames(decoder));
    EXPECT_EQ(first, ReadFile(decoder, "CAB-first"));

    std::vector<uint8_t> rest(bytes.begin() + WebStream::kChunkSize, bytes.end());
    AppendInBlocks(*stream, rest, 50000, true);
    stream->WaitAndUpdate();
    EXPECT_EQ(2, stream->GetCompletedParts());
    EXPECT_EQ(std::vector<std::string>({"CAB-first", "CAB-second"}), ListedNames(decoder));
    EXPECT_EQ(second, ReadFile(decoder, "CAB-second"));
    EXPECT_FALSE(stream->IsInUpdateList());
    stream->Release();
}

TEST_F(WebStreamTest, TheFrameStepUpdatesEveryOpenStream)
{
    EXPECT_EQ(nullptr, GetPlayerLoopServices().updateWebStreams);
    const std::vector<uint8_t> bytes = PackOneFile("CAB-a", TextBytes(3000, "frame"));
    WebStream* stream = new WebStream(nullptr, 0);
    stream->Retain();
    ASSERT_EQ(&UpdateAllWebStreams, GetPlayerLoopServices().updateWebStreams)
        << "a stream made on the main thread installs the frame step";
    EXPECT_EQ(m_UpdateCountAtStart + 1, GetWebStreamUpdateCount());
    stream->AppendData(bytes.data(), bytes.size(), true);
    ASSERT_TRUE(WaitFor([&] { return stream->IsDecodeFinished(); }));
    EXPECT_FALSE(stream->IsReady()) << "progress is brought up to date by the frame step only";

    GetPlayerLoopServices().updateWebStreams();
    EXPECT_TRUE(stream->IsReady());
    EXPECT_EQ(m_UpdateCountAtStart, GetWebStreamUpdateCount());
    stream->Release();
}

TEST_F(WebStreamTest, TheLastReleaseDestroysTheStreamEvenWhileItDecodes)
{
    const std::vector<uint8_t> bytes = PackOneFile("CAB-a", NoiseBytes(600000, 9));
    WebStream* stream = new WebStream(nullptr, 0);
    stream->Retain();
    stream->Retain();
    EXPECT_EQ(2, stream->GetRefCount());
    // Half the download: the decoder thread waits for more that never comes.
    stream->AppendData(bytes.data(), bytes.size() / 2, false);
    stream->Release();
    EXPECT_EQ(1, stream->GetRefCount());
    EXPECT_EQ(m_UpdateCountAtStart + 1, GetWebStreamUpdateCount());
    stream->Release();
    EXPECT_EQ(m_UpdateCountAtStart, GetWebStreamUpdateCount());
}

// Truncated and damaged downloads end in an error that the download reports, logged once;
// never in a crash or a stream that waits forever.
TEST_F(WebStreamTest, DamagedDownloadsEndWithTheirError)
{
    const std::vector<uint8_t> good = PackOneFile("CAB-a", TextBytes(20000, "damage"));
    const uint32_t headerSize = GetHeaderSize(good);
    ASSERT_GT(headerSize, 0u);
    auto withByte = [&good](size_t position, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[position] = value;
        return bytes;
    };
    auto withUnpackedSize = [&good, headerSize](uint32_t size) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[headerSize + 5 + i] = static_cast<uint8_t>(size >> (8 * i));
        return bytes;
    };
    const uint32_t unpackedSize = good[headerSize + 5] | (good[headerSize + 6] << 8) | (good[headerSize + 7] << 16);

    WebStreamPacker escaping;
    escaping.AddFile("../outside", {1, 2, 3});
    WebStreamPacker partPastData;
    partPastData.AddFile("CAB-a", {1, 2, 3});
    partPastData.SetParts({{0, 1000000}}, 1);
    WebStreamPacker hugeHeader;
    hugeHeader.AddFile("CAB-a", {1, 2, 3});
    hugeHeader.SetHeaderPadding(WebStream::kChunkSize + 100);
    WebStreamPacker noDirectory;
    noDirectory.SetDecodedData({0, 0});
    const std::string notAStream = "<html>not a web stream</html>";

    struct Case
    {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {"cut inside the compressed data", std::vector<uint8_t>(good.begin(), good.end() - 40), kBadFileLength},
        {"cut right after the header", std::vector<uint8_t>(good.begin(), good.begin() + headerSize), kPropertiesError},
        {"twelve LZMA bytes", std::vector<uint8_t>(good.begin(), good.begin() + headerSize + 12), kPropertiesError},
        {"invalid properties byte", withByte(headerSize, 0xff), kPropertiesError},
        {"unpacked size beyond 2 GiB", withUnpackedSize(0x80000000u), kPropertiesError},
        {"damaged compressed data", withByte(headerSize + 13, 0x01), kDecompressionError},
        {"unpacked size larger than the data", withUnpackedSize(unpackedSize + 1000), kDecompressionError},
        // The decoder checks that the data ends where the stored size says.
        {"unpacked size smaller than the data", withUnpackedSize(unpackedSize - 1000), kDecompressionError},
        {"a part past the data", Pack(partPastData), kHeaderError},
        {"header longer than a chunk", Pack(hugeHeader), kHeaderError},
        {"no header at all", std::vector<uint8_t>(notAStream.begin(), notAStream.end()), kHeaderError},
        {"no bytes", {}, kHeaderError},
        {"a name that escapes", Pack(escaping), kDirectoryError},
        {"no room for a directory", Pack(noDirectory), kDirectoryError},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        LogCapture log;
        WebStream* stream = DecodeInMemory(c.bytes);
        ASSERT_NE(nullptr, stream->GetErrorText());
        EXPECT_STREQ(c.error, stream->GetErrorText());
        EXPECT_FALSE(stream->IsReady());
        EXPECT_TRUE(stream->GetDecoder()->GetDirectory().empty());
        EXPECT_EQ(1, log.CountOf(c.error)) << log.Dump();
        EXPECT_TRUE(log.ContainsError(c.error, 0));
        UpdateAllWebStreams();
        EXPECT_STREQ(c.error, stream->GetErrorText()) << "the first error stays";
        stream->Release();
    }
}

// A forged dictionary size is never allocated: matches reach back only into decoded data.
TEST_F(WebStreamTest, AForgedDictionarySizeStillDecodes)
{
    const std::vector<uint8_t> file = TextBytes(30000, "dictionary");
    std::vector<uint8_t> bytes = PackOneFile("CAB-a", file);
    const uint32_t headerSize = GetHeaderSize(bytes);
    for (int i = 1; i <= 4; ++i)
        bytes[headerSize + i] = 0xff;
    WebStream* stream = DecodeInMemory(bytes);
    EXPECT_EQ(nullptr, stream->GetErrorText());
    EXPECT_EQ(file, ReadFile(*stream->GetDecoder(), "CAB-a"));
    stream->Release();
}

// The size a stream declares decides what decoding allocates. One over what a stream in memory
// may hold is refused before the first allocation, instead of being found out after it.
TEST_F(WebStreamTest, ADeclaredSizeOverWhatAStreamInMemoryHoldsIsRefusedBeforeDecoding)
{
    const std::vector<uint8_t> good = PackOneFile("CAB-a", TextBytes(20000, "declared"));
    const uint32_t headerSize = GetHeaderSize(good);
    ASSERT_GT(headerSize, 0u);
    auto declaring = [&good, headerSize](uint32_t size) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[headerSize + 5 + i] = static_cast<uint8_t>(size >> (8 * i));
        return bytes;
    };
    const uint32_t most = WebStreamMemoryDecoder::kMaximumUnpackedSize;

    struct Case
    {
        const char* label;
        uint32_t declared;
        const char* error;
        bool accepted;
    };
    const Case cases[] = {
        // Accepted: the decoder is made, then the data ends long before the size it declared.
        {"the most a stream in memory holds", most, kDecompressionError, true},
        {"one byte more", most + 1, kDeclaredSizeError, false},
        {"512 MiB more", most + (512u << 20), kDeclaredSizeError, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        LogCapture log;
        WebStream* stream = DecodeInMemory(declaring(c.declared));
        EXPECT_STREQ(c.error, stream->GetErrorText());
        EXPECT_EQ(1, log.CountOf(c.error)) << log.Dump();
        EXPECT_TRUE(log.ContainsError(c.error, 0));
        const WebStreamMemoryDecoder& decoder = *static_cast<WebStreamMemoryDecoder*>(stream->GetDecoder());
        EXPECT_EQ(c.accepted, decoder.HasDecodedProperties()) << "the decoder's state is made only for a size it holds";
        if (!c.accepted)
        {
            EXPECT_EQ(-1, decoder.GetUnpackedSize());
            EXPECT_EQ(0, decoder.GetDecodedBytes());
            EXPECT_FALSE(decoder.GetBlocks().IsReserved());
        }
        stream->Release();
    }
}

// Records what the decoder thread sees of a stop while it decodes one large chunk: on its first
// run of output it waits (bounded) for the stop, then notes whether anyone held the global stream
// lock meanwhile; every run after the stop counts.
struct StopInsideChunkProbe
{
    std::atomic<int> runs{0};
    std::atomic<bool> firstRunDone{false};
    std::atomic<bool> sawStop{false};
    std::atomic<bool> globalLockHeldWhileStopping{false};
    std::atomic<int> runsAfterStop{0};
};

StopInsideChunkProbe& GetStopProbe()
{
    static StopInsideChunkProbe s_Probe;
    return s_Probe;
}

void WaitForStopOnFirstRun(const WebStreamDecoder& decoder)
{
    StopInsideChunkProbe& probe = GetStopProbe();
    if (probe.runs.fetch_add(1) != 0)
    {
        if (decoder.IsStopRequested())
            ++probe.runsAfterStop;
        return;
    }
    probe.firstRunDone = true;
    for (int wait = 0; wait < 20000 && !decoder.IsStopRequested(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    probe.sawStop = decoder.IsStopRequested();
    // The releasing thread is waiting for this thread to end by now.
    probe.globalLockHeldWhileStopping = IsWebStreamLockHeldByOtherThread();
}

// A small download can unpack to hundreds of megabytes within one chunk. Its last release stops
// the decoder inside that chunk, and waits for it without the global stream lock, which every
// other stream's references and the frame's update need meanwhile.
TEST_F(WebStreamTest, TheLastReleaseStopsTheDecoderInsideAChunkWithoutHoldingTheGlobalLock)
{
    const std::vector<uint8_t> file = TextBytes(32u << 20, "quarn ");
    const std::vector<uint8_t> bytes = PackOneFile("CAB-large", file);
    ASSERT_LT(bytes.size(), size_t(WebStream::kChunkSize)) << "one chunk";
    const int runsOfTheChunk = static_cast<int>(file.size() / WebStreamDecoder::kOutputBufferSize);

    StopInsideChunkProbe& probe = GetStopProbe();
    probe.runs = 0;
    probe.firstRunDone = false;
    probe.sawStop = false;
    probe.globalLockHeldWhileStopping = false;
    probe.runsAfterStop = 0;
    WebStreamDecoder::SetStepHookForTests(&WaitForStopOnFirstRun);

    WebStream* stream = new WebStream(nullptr, 0);
    stream->Retain();
    stream->AppendData(bytes.data(), bytes.size(), true);
    const bool started = WaitFor([&probe] { return probe.firstRunDone.load(); });
    stream->Release();
    WebStreamDecoder::SetStepHookForTests(nullptr);

    ASSERT_TRUE(started);
    EXPECT_TRUE(probe.sawStop) << "the release asks the decoder itself to stop";
    EXPECT_EQ(0, probe.runsAfterStop.load()) << "the decoder stops inside the chunk";
    EXPECT_LT(probe.runs.load(), runsOfTheChunk);
    EXPECT_FALSE(probe.globalLockHeldWhileStopping) << "the release waits without the global lock";
}

TEST_F(WebStreamTest, AnEmptyDirectoryIsAValidStream)
{
    WebStreamPacker packer;
    WebStream* stream = DecodeInMemory(Pack(packer));
    EXPECT_EQ(nullptr, stream->GetErrorText());
    EXPECT_TRUE(stream->IsReady());
    EXPECT_TRUE(stream->GetDecoder()->GetDirectory().empty());
    stream->Release();
}

TEST(WebStreamChunkPool, KeepsAtMostFourChunksLastInFirstOut)
{
    WebStreamChunkPool pool;
    std::vector<uint8_t*> chunks;
    for (int i = 0; i < 6; ++i)
        chunks.push_back(pool.Take());
    EXPECT_EQ(0u, pool.GetPooledCount());
    for (uint8_t* chunk : chunks)
        pool.GiveBack(chunk);
    EXPECT_EQ(size_t(WebStreamChunkPool::kMaximumPooled), pool.GetPooledCount());
    uint8_t* last = pool.Take();
    uint8_t* beforeLast = pool.Take();
    EXPECT_EQ(chunks[3], last);
    EXPECT_EQ(chunks[2], beforeLast);
    EXPECT_EQ(2u, pool.GetPooledCount());
    pool.GiveBack(last);
    pool.GiveBack(beforeLast);
}

// ---- Registration of a memory stream's files with the persistent manager ----

class WebStreamRegistrationTest : public WebStreamTest
{
protected:
    void SetUp() override
    {
        WebStreamTest::SetUp();
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::TextAsset, &TextAsset::RegisterClass, nullptr, nullptr));
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        RegisterStandardTransferConversions();
        m_DataFolder = testfolder::MakeTemporaryFolder("quarn-ws");
        ASSERT_FALSE(m_DataFolder.empty());
        SetBaseFolder(m_DataFolder);
        m_Manager.reset(new PathTablePersistentManager(2));
    }
    void TearDown() override
    {
        m_Manager.reset();
        std::vector<Object*> objects;
        Object::CollectObjectsOfClass(ClassID::Object, &objects);
        for (Object* object : objects)
            DeleteObject(object);
        SetBaseFolder(std::string());
        testfolder::RemoveFolder(m_DataFolder);
        WebStreamTest::TearDown();
    }

    // A serialized file of one text asset (local ID 1).
    static std::vector<uint8_t> TextAssetFile(const std::string& text)
    {
        TextAsset* asset = static_cast<TextAsset*>(CreateObjectOfClass(ClassID::TextAsset));
        asset->SetName(text.c_str());
        asset->SetScriptText(text);
        SerializedFileWriter writer;
        writer.AddObject(*asset, 1);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        DeleteObject(asset);
        return bytes;
    }

    bool IsLoaded(const std::string& path) { return persistenttest::IsStreamLoadedLocked(*m_Manager, path); }

    std::string m_DataFolder;
    std::unique_ptr<PersistentManager> m_Manager;
};

// "CAB-2" registers first (directory order); "CAB-noise" is no serialized file and is refused,
// which takes "CAB-2" back: a bundle is registered whole or not at all.
TEST_F(WebStreamRegistrationTest, ARefusedFileTakesBackTheFilesRegisteredBeforeIt)
{
    WebStreamPacker packer;
    packer.SetFileAlignment(4);
    packer.AddFile("CAB-noise", NoiseBytes(2000, 2));
    packer.AddFile("CustomAssetBundle-1", TextAssetFile("first text"));
    packer.AddFile("CAB-2", TextAssetFile("second text"));
    WebStream* stream = DecodeInMemory(Pack(packer));
    ASSERT_EQ(nullptr, stream->GetErrorText());
    {
        LogCapture log;
        EXPECT_EQ(kWebStreamFileRefused, RegisterWebStreamFiles(*stream, *m_Manager));
    }
    for (const char* path : {"CAB-2", "CAB-noise", "CustomAssetBundle-1"})
    {
        EXPECT_FALSE(IsLoaded(path)) << path;
        EXPECT_FALSE(m_Manager->IsMemoryOrExternalStream(path)) << path;
    }
    stream->Release();
}

TEST_F(WebStreamRegistrationTest, EveryFileIsReadFromTheStreamsBlocks)
{
    // The first file spans three blocks of decoded data, and the others start in the third. Files
    // start at multiples of 4 in the decoded data.
    const std::string bigText(250000, 'b');
    WebStreamPacker bundle;
    bundle.SetFileAlignment(4);
    bundle.AddFile("CAB-big", TextAssetFile(bigText));
    bundle.AddFile("CustomAssetBundle-1", TextAssetFile("first text"));
    bundle.AddFile("CAB-2", TextAssetFile("second text"));
    WebStream* stream = DecodeInMemory(Pack(bundle));
    ASSERT_EQ(kWebStreamFilesRegistered, RegisterWebStreamFiles(*stream, *m_Manager));
    const std::pair<const char*, std::string> expected[] = {
        {"CAB-big", bigText}, {"CustomAssetBundle-1", "first text"}, {"CAB-2", "second text"}};
    for (const auto& file : expected)
    {
        EXPECT_TRUE(m_Manager->IsMemoryOrExternalStream(file.first));
        const int32_t instanceID = m_Manager->GetInstanceIDForLocalID(file.first, 1);
        TextAsset* asset = dynamic_cast<TextAsset*>(m_Manager->ReadObject(instanceID));
        ASSERT_NE(nullptr, asset) << file.first;
        EXPECT_EQ(file.second, std::string(asset->GetScript().c_str())) << file.first;
    }
    // Registered already: a second registration registers nothing.
    EXPECT_EQ(kWebStreamFileAlreadyLoaded, RegisterWebStreamFiles(*stream, *m_Manager));

    for (const auto& file : expected)
        m_Manager->UnloadStream(file.first);
    stream->Release();
}
} // namespace
