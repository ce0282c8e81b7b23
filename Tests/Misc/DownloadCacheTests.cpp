/*
 * Checks the download cache against real folders on disk: the names and "__info" files of its
 * entries, the scan at opening, expiry, eviction, folder locks and the caching manager that owns
 * the current cache. The free functions build entry folders by hand, so a test can choose when an
 * entry was last used, and the fixture puts the cache root in a temporary folder of its own. From
 * there a test either drives one DownloadCache directly or goes through GetCachingManager(), then
 * compares what the cache reports with what is left on disk. Scans run beside the test, so a test
 * waits until the cache or manager is ready before it reads the results of a scan. The folder
 * locks exclude one another within a process as well as between processes, which lets a test play
 * the other writer itself.
 */
#include "Runtime/Misc/DownloadCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Runtime/Misc/CacheFolder.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/ChildWait.h"

namespace
{
namespace fs = std::filesystem;

// Seconds, the unit of time(nullptr) and of the times in "__info". The longest expiration delay is
// 150 of these days, so tests use 151 or 200 days for what must count as expired.
const int64_t kDay = 86400;
const char kInUseError[] = "Cannot delete cache folder, because it is in use.";

// Whole seconds, and the clock may tick during a call. Tests therefore take it before and after
// the call and check that the stored time lies between the two instead of expecting one value.
int64_t Now()
{
    return static_cast<int64_t>(time(nullptr));
}

// A file that is missing or can't be opened reads as an empty string, so a comparison with the
// expected text fails without a crash.
std::string ReadText(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Makes the folders above the file first and replaces what the file held. The stream is a
// temporary, closed at the end of its statement, so the text can be read back as soon as this
// returns.
void WriteText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// One value a line: a negative marker, the time of last use, the number of files, then that many
// names. The count 1 and the name match the single payload file that MakeEntryFolder writes.
std::string EntryInfoText(int64_t lastUsed)
{
    return "-1\n" + std::to_string(lastUsed) + "\n1\nCAB-data\n";
}

// An entry folder as a finished download leaves it: its file, and an "__info" saying when it was
// last used. Answers the folder's size.
uint64_t MakeEntryFolder(const std::string& folder, int64_t lastUsed, size_t payloadBytes = 64)
{
    WriteText(folder + "/CAB-data", std::string(payloadBytes, 'x'));
    WriteText(folder + "/__info", EntryInfoText(lastUsed));
    // Measured after both files are written, so the size takes in "__info" as well as the payload.
    // Many tests ignore it and report a round 100 to AddEntry instead, since the cache counts the
    // size it is told.
    return GetFolderContentSize(folder);
}

std::string Hash(const std::string& text)
{
    return GenerateHash(text.data(), text.size());
}

// Polls every millisecond and gives up after 20 seconds, so a scan that never ends fails the test
// instead of hanging it. The steady clock keeps the limit right when the system time is changed.
template<class Ready>
bool WaitFor(Ready ready)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool WaitUntilReady(const DownloadCache& cache)
{
    return WaitFor([&] { return cache.IsReady(); });
}

// Keeps the order of GetEntries(), oldest first, so comparing the whole list checks the order of
// eviction too.
std::vector<std::string> EntryNames(const DownloadCache& cache)
{
    std::vector<std::string> names;
    for (const CacheEntry& entry : cache.GetEntries())
        names.push_back(fs::path(entry.path).filename().string());
    return names;
}

// A cache root in a fresh temporary folder; the root itself does not exist until something
// creates it. No caching manager lives before or after a test.
class DownloadCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Base = testfolder::MakeTemporaryFolder("quarn-cache");
        ASSERT_FALSE(m_Base.empty());
        m_Root = m_Base + "/root";
        // The manager goes before the root is changed, so the next GetCachingManager() makes a new
        // one that looks in this test's root.
        DestroyCachingManager();
        SetCacheRootOverride(m_Root);
    }
    void TearDown() override
    {
        // First the manager, then its root: the folder must not be removed while a manager is
        // still working in it.
        DestroyCachingManager();
        SetCacheRootOverride(std::string());
        testfolder::RemoveFolder(m_Base);
    }

    std::string CacheFolder(const std::string& name) const { return m_Root + "/" + name; }
    std::string Entry(const std::string& cache, const std::string& entry) const { return CacheFolder(cache) + "/" + entry; }

    // A cache named "Shared" opened without a scan (its folder has no "__info"), with a limit.
    void OpenUnscanned(DownloadCache& cache, int64_t maximumBytes)
    {
        // With false, the cache's "__info" decides whether a scan runs. There is none here, so the
        // cache is ready at once and holds just the entries the test adds, at the sizes the test
        // names.
        ASSERT_TRUE(cache.Open("Shared", false));
        ASSERT_TRUE(cache.IsReady());
        cache.SetMaximumBytes(maximumBytes);
    }

    // The root lies one level below this folder, so a test can put files beside the root and check
    // that deleting caches never reaches them.
    std::string m_Base;
    std::string m_Root;
    // Not checked at teardown: a test that expects a message, or none, has to look for it itself.
    LogCapture m_Log;
};

TEST_F(DownloadCacheTest, ANewCacheHasTheDefaultsAndIsNotReadyUntilOpened)
{
    DownloadCache cache;
    EXPECT_TRUE(cache.GetAppendPlayerURL());
    // The largest signed 32-bit value, so a cache that was never opened does not count as expired.
    // The delay on the next line is 150 days: 150 * 86400 = 12960000 seconds.
    EXPECT_EQ(2147483647, cache.GetExpiration());
    EXPECT_EQ(12960000, cache.GetExpirationDelay());
    EXPECT_EQ(0, cache.GetUsedBytes());
    EXPECT_FALSE(cache.IsReady());
    EXPECT_FALSE(cache.WriteCacheInfo(true)) << "without a name it would write into the root";
    EXPECT_FALSE(fs::exists(m_Root));
}

// ---- Hashing and entry names ----

TEST(GenerateHashTest, GivesTheSha1OfTheBytesAsFortyLowercaseHexDigits)
{
    struct Case
    {
        std::string data;
        const char* sha1;
    };
    // The 56-byte text needs a second 64-byte block, because the padding byte and the 8-byte
    // length no longer fit: 56 + 1 + 8 = 65. The million letters run through many blocks. The last
    // case is built with its length, as the string would otherwise end at its zero byte.
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {std::string("\0\xff", 2), "aa3e5dcdd77b153f2e59bd0d8794fde33cb4e486"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.sha1, GenerateHash(c.data.data(), c.data.size())) << c.data.size() << " bytes";
}

TEST_F(DownloadCacheTest, EntryNameHashesTheWholeUrlUpToItsQueryThenTheVersion)
{
    DownloadCache cache;
    // Switched off so that the hashed text is the URL and version alone, which the table can spell
    // out.
    cache.SetAppendPlayerURL(false);
    const std::string url = "http://a.example/bundles/level.bundle";
    struct Case
    {
        std::string url;
        int version;
        std::string hashed;
    };
    // Version 0 adds no suffix, while any other number does, negative ones included. The URL is
    // cut at its first "?", so a slash or a second "?" inside the query changes nothing. With
    // "?only-a-query" and version 0 nothing is left to hash.
    const Case cases[] = {
        {url, 0, url},
        {url, 7, url + "@7"},
        {url, -3, url + "@-3"},
        {url + "?token=secret/x?y", 7, url + "@7"},
        {"?only-a-query", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hash(c.hashed), cache.GenerateEntryName(c.url, c.version)) << c.url << " " << c.version;

    EXPECT_NE(cache.GenerateEntryName("http://a.example/level.bundle", 1),
              cache.GenerateEntryName("http://b.example/level.bundle", 1))
        << "two hosts serving the same file name keep separate entries";
    EXPECT_NE(cache.GenerateEntryName(url, 1), cache.GenerateEntryName(url, 2));

    // Without a web host the player's absolute URL is empty: appending it changes nothing.
    cache.SetAppendPlayerURL(true);
    EXPECT_EQ(Hash(url + "@7"), cache.GenerateEntryName(url, 7));

    // The folder path is the root, the cache's name and the hash, so the cache needs a name before
    // it can be asked for one.
    ASSERT_TRUE(cache.SetName("Shared"));
    EXPECT_EQ(CacheFolder("Shared") + "/" + Hash(url + "@7"), cache.GetEntryFolderPath(url, 7));
}

// ---- "__info" files ----

TEST_F(DownloadCacheTest, EntryInfoRoundTripsItsFileList)
{
    const std::string folder = Entry("Shared", "entry");
    fs::create_directories(folder);
    const int64_t before = Now();
    const size_t written = WriteCacheEntryInfo(folder, {"CAB-a", "CAB-b"});
    const int64_t after = Now();

    // The answer is the number of bytes written, so 0 can stand for failure in the tests below.
    EXPECT_EQ(fs::file_size(folder + "/__info"), written);
    const std::string text = ReadText(folder + "/__info");
    EXPECT_EQ(0u, text.find("-1\n"));
    // The time before the count isn't known exactly, so this looks for the part after it: the
    // count 2, then the names in the order given.
    EXPECT_NE(std::string::npos, text.find("\n2\nCAB-a\nCAB-b\n"));

    int64_t lastUsed = 0;
    std::vector<std::string> names;
    ASSERT_TRUE(ReadCacheEntryInfo(folder, lastUsed, &names));
    EXPECT_EQ((std::vector<std::string>{"CAB-a", "CAB-b"}), names);
    EXPECT_GE(lastUsed, before);
    EXPECT_LE(lastUsed, after);
    std::vector<std::string> files;
    for (const fs::directory_entry& file : fs::directory_iterator(folder))
        files.push_back(file.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"__info"}, files) << "the file is replaced whole, leaving nothing beside it";
}

TEST_F(DownloadCacheTest, EntryInfoWriteRefusesNamesThatWouldShiftTheList)
{
    const std::string folder = Entry("Shared", "entry");
    fs::create_directories(folder);
    // The list has one name a line under its count. "two\nlines" would take two lines, so a count
    // of 2 would read back as "CAB-a" and "two". An empty name would vanish, because reading drops
    // empty lines, and the list would come out one short.
    EXPECT_EQ(0u, WriteCacheEntryInfo(folder, {"CAB-a", "two\nlines"}));
    EXPECT_EQ(0u, WriteCacheEntryInfo(folder, {""}));
    EXPECT_FALSE(fs::exists(folder + "/__info"));
    EXPECT_EQ(0u, WriteCacheEntryInfo(Entry("Shared", "missing"), {"CAB-a"}));
}

TEST_F(DownloadCacheTest, EntryInfoIsValidOnlyWithANegativeFirstLineAndItsWholeList)
{
    struct Case
    {
        const char* text;
        bool validWithoutList;
        bool validWithList;
        std::vector<std::string> names;
    };
    // Without the list, a file needs a negative first line, a numeric time and a third line. With
    // it, the count can't be negative, at least that many names must follow, and names past the
    // count are ignored. A count of 3 with two names is thus valid for the time alone. A count of
    // 0 still needs some line after it: "-1\n100\n0\n" fails where the same text with "extra"
    // passes.
    const Case cases[] = {
        {"-1\n100\n1\nCAB\n", true, true, {"CAB"}},
        {"\n-1\n\n100\n2\n\nCAB-a\n\nCAB-b\n\n", true, true, {"CAB-a", "CAB-b"}}, // empty lines dropped
        {"-1\n100\n1\nCAB\nextra\n", true, true, {"CAB"}},
        {"1\n100\n1\nCAB\n", false, false, {}},
        {"0\n100\n1\nCAB\n", false, false, {}},
        {"-1\n100\n", false, false, {}},
        {"-1\n100\n0\n", true, false, {}},
        {"-1\n100\n0\nextra\n", true, true, {}},
        {"-1\n100\n3\nCAB-a\nCAB-b\n", true, false, {}},
        {"-1\n100\n-2\nCAB\n", true, false, {}},
        {"-1\nyesterday\n1\nCAB\n", false, false, {}},
        {"", false, false, {}},
    };
    const std::string folder = Entry("Shared", "entry");
    for (const Case& c : cases)
    {
        WriteText(folder + "/__info", c.text);
        // A value no case contains. After a refused read it must still be -5, which shows that a
        // failed read leaves the caller's time alone; a good one gives 100.
        int64_t lastUsed = -5;
        EXPECT_EQ(c.validWithoutList, ReadCacheEntryInfo(folder, lastUsed, nullptr)) << c.text;
        EXPECT_EQ(c.validWithoutList ? 100 : -5, lastUsed) << c.text;
        std::vector<std::string> names;
        EXPECT_EQ(c.validWithList, ReadCacheEntryInfo(folder, lastUsed, &names)) << c.text;
        if (c.validWithList)
        {
            EXPECT_EQ(c.names, names) << c.text;
        }
    }
    int64_t lastUsed = 0;
    EXPECT_FALSE(ReadCacheEntryInfo(Entry("Shared", "missing"), lastUsed, nullptr));
}

TEST_F(DownloadCacheTest, CacheInfoLinesGiveTheExpirationAndDecideTheScanAtOpening)
{
    const int64_t now = Now();
    const std::string old = std::to_string(now - 200 * kDay);
    struct Case
    {
        std::string text;
        bool valid; // the expiration comes from the file
        bool scans;
    };
    // The lines are the expiration, a 1, and the oldest entry's time. Two lines are not enough,
    // and a 0 in the second makes the file invalid. A scan is worth its cost when something may
    // have expired: the oldest entry is 200 days old against a delay of 150, and the cache itself
    // has not expired.
    const Case cases[] = {
        {"4000000000\n", true, false}, // one line: the oldest entry counts as used now
        {"4000000000\n1\n", false, false},
        {"4000000000\n0\n" + old + "\n", false, false},
        {"4000000000\n1\n" + std::to_string(now) + "\n", true, false},
        {"4000000000\n1\n" + old + "\n", true, true},
        {"1000\n1\n" + old + "\n", true, false}, // an expired cache is not scanned
    };
    int index = 0;
    for (const Case& c : cases)
    {
        const std::string name = "Cache" + std::to_string(index++);
        WriteText(CacheFolder(name) + "/__info", c.text);
        // A fresh entry that no one reports to the cache. It can get into the list through a scan
        // alone, so one entry at the end means that a scan ran and none means that it did not.
        MakeEntryFolder(Entry(name, "entry"), now);

        DownloadCache cache;
        const int64_t before = Now();
        ASSERT_TRUE(cache.Open(name, false));
        if (c.valid)
        {
            // std::stoll stops at the first line break, so this compares with the file's first
            // line.
            EXPECT_EQ(std::stoll(c.text), cache.GetExpiration()) << c.text;
        }
        else
        {
            // An invalid file counts for nothing: the expiration starts again at the time of
            // opening plus the longest delay.
            EXPECT_GE(cache.GetExpiration(), before + DownloadCache::kMaximumExpirationDelay) << c.text;
            EXPECT_LE(cache.GetExpiration(), Now() + DownloadCache::kMaximumExpirationDelay) << c.text;
        }
        ASSERT_TRUE(WaitUntilReady(cache));
        EXPECT_EQ(c.scans ? 1u : 0u, cache.GetEntries().size()) << c.text;
    }
}

// ---- Scans and expiry ----

TEST_F(DownloadCacheTest, ScanAtOpeningDeletesExpiredEntriesAndRecordsTheRest)
{
    const int64_t now = Now();
    // The oldest entry is given as 200 days old so that opening the cache starts a scan; the
    // expiration in the first line lies far ahead.
    WriteText(CacheFolder("Shared") + "/__info", "4000000000\n1\n" + std::to_string(now - 200 * kDay) + "\n");
    // One day past the 150-day delay, while "fresh" was used a day ago.
    MakeEntryFolder(Entry("Shared", "expired"), now - 151 * kDay);
    const uint64_t freshSize = MakeEntryFolder(Entry("Shared", "fresh"), now - kDay);
    // Although a last use of 0 is older than any delay, the entry is kept: an unknown time makes
    // it the first to be evicted, not an expired one. Its five bytes are the 5 added to the
    // expected total below.
    WriteText(Entry("Shared", "unreadable") + "/CAB-data", "12345"); // no "__info": last used at 0
    WriteText(CacheFolder("Shared") + "/stray-file", "not a folder");

    DownloadCache cache;
    ASSERT_TRUE(cache.Open("Shared", false));
    ASSERT_TRUE(WaitUntilReady(cache));

    EXPECT_FALSE(fs::exists(Entry("Shared", "expired")));
    EXPECT_TRUE(fs::exists(Entry("Shared", "fresh")));
    EXPECT_TRUE(fs::exists(Entry("Shared", "unreadable")));
    EXPECT_EQ((std::vector<std::string>{"unreadable", "fresh"}), EntryNames(cache)) << "oldest first";
    EXPECT_EQ(static_cast<int64_t>(freshSize + 5), cache.GetUsedBytes());
    // The scan rewrites "__info" with the oldest entry's time, keeping the expiration.
    EXPECT_EQ("4000000000\n1\n0\n", ReadText(CacheFolder("Shared") + "/__info"));
}

TEST_F(DownloadCacheTest, AddingAnExpiredEntryDeletesItUnlessItIsInUse)
{
    DownloadCache cache;
    OpenUnscanned(cache, 1000);
    MakeEntryFolder(Entry("Shared", "expired"), Now() - 151 * kDay);
    // The expired folder is deleted while it is being added, so the 100 bytes never enter the
    // total.
    cache.AddEntry(Entry("Shared", "expired"), 100);
    EXPECT_FALSE(fs::exists(Entry("Shared", "expired")));
    EXPECT_TRUE(cache.GetEntries().empty());
    EXPECT_EQ(0, cache.GetUsedBytes());

    MakeEntryFolder(Entry("Shared", "expired-in-use"), Now() - 151 * kDay);
    // A lock held by this same process is enough to stop the deletion. The entry has expired just
    // the same, but its folder still takes up disk space and so has to be recorded.
    CacheFolderLock lock;
    ASSERT_TRUE(lock.Acquire(Entry("Shared", "expired-in-use")));
    cache.AddEntry(Entry("Shared", "expired-in-use"), 100);
    EXPECT_TRUE(fs::exists(Entry("Shared", "expired-in-use")));
    EXPECT_EQ(100, cache.GetUsedBytes()) << "a folder that stays on disk is counted";
}

TEST_F(DownloadCacheTest, AddEntryTakesTheVersionFromTheFolderNameAndCountsAFolderOnce)
{
    DownloadCache cache;
    OpenUnscanned(cache, 1000);
    const int64_t now = Now();
    MakeEntryFolder(Entry("Shared", "bundle@7"), now - 20);
    MakeEntryFolder(Entry("Shared", "plain"), now - 10);
    cache.AddEntry(Entry("Shared", "bundle@7"), 30);
    cache.AddEntry(Entry("Shared", "plain"), 50);
    // The second report replaces the first instead of adding to it: 30 + 70 = 100 used, and 1000 -
    // 100 = 900 free.
    cache.AddEntry(Entry("Shared", "plain"), 70); // the scan and the download both report it

    const std::vector<CacheEntry> entries = cache.GetEntries();
    ASSERT_EQ(2u, entries.size());
    // The number after "@" in the folder name; "plain" has none and gets 0. The time comes from
    // the entry's "__info", not from the moment it was added.
    EXPECT_EQ(7, entries[0].version);
    EXPECT_EQ(now - 20, entries[0].lastUsed);
    EXPECT_EQ(0, entries[1].version);
    EXPECT_EQ(70u, entries[1].size);
    EXPECT_EQ(100, cache.GetUsedBytes());
    EXPECT_EQ(900, cache.GetFreeBytes());
}

// ---- Making room ----

TEST_F(DownloadCacheTest, FreeSpaceEvictsOldestFirstSkippingLockedEntriesAndStopsWhenThereIsRoom)
{
    DownloadCache cache;
    OpenUnscanned(cache, 400);
    const int64_t now = Now();
    const char* names[] = {"a-locked", "b", "c", "d"};
    for (int i = 0; i < 4; ++i)
    {
        // Last used 40, 30, 20 and 10 seconds ago, so the locked entry is the oldest and would be
        // the first to go.
        MakeEntryFolder(Entry("Shared", names[i]), now - 40 + 10 * i);
        cache.AddEntry(Entry("Shared", names[i]), 100);
    }
    CacheFolderLock writer;
    ASSERT_TRUE(writer.Acquire(Entry("Shared", "a-locked")));

    EXPECT_TRUE(cache.FreeSpace(0)) << "nothing to do while the room is there";
    EXPECT_EQ(4u, cache.GetEntries().size());
    // Room for 150 under a limit of 400 means at most 250 in use. From 400, "a-locked" is passed
    // over, "b" brings it to 300 and "c" to 200, where eviction stops and "d" stays.
    EXPECT_TRUE(cache.FreeSpace(150));
    EXPECT_EQ((std::vector<std::string>{"a-locked", "d"}), EntryNames(cache));
    EXPECT_FALSE(fs::exists(Entry("Shared", "b")));
    EXPECT_FALSE(fs::exists(Entry("Shared", "c")));
    EXPECT_TRUE(fs::exists(Entry("Shared", "d")));
    EXPECT_EQ(200, cache.GetUsedBytes());

    // More than the limit: every entry that can go goes, and the answer is still no.
    EXPECT_FALSE(cache.FreeSpace(401));
    EXPECT_EQ((std::vector<std::string>{"a-locked"}), EntryNames(cache));
    EXPECT_TRUE(fs::exists(Entry("Shared", "a-locked")));
    EXPECT_EQ(100, cache.GetUsedBytes());

    writer.Release();
    // The whole limit is asked for, so the last entry has to go as well, which it can now that its
    // lock is released.
    EXPECT_TRUE(cache.FreeSpace(400));
    EXPECT_FALSE(fs::exists(Entry("Shared", "a-locked")));
    EXPECT_EQ(0, cache.GetUsedBytes());
}

TEST_F(DownloadCacheTest, FreeSpaceSkipsAnEntryAnotherProcessHoldsLocked)
{
    DownloadCache cache;
    OpenUnscanned(cache, 200);
    MakeEntryFolder(Entry("Shared", "old"), Now() - 20);
    MakeEntryFolder(Entry("Shared", "new"), Now() - 10);
    cache.AddEntry(Entry("Shared", "old"), 100);
    cache.AddEntry(Entry("Shared", "new"), 100);

    // One pipe tells the parent that the lock is taken, the other tells the child that it may
    // leave. Between the two the lock is certain to be held, with no sleeping or guessing.
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(0, pipe(toParent));
    ASSERT_EQ(0, pipe(toChild));
    // Built before the fork, so that the child has no memory to allocate.
    const std::string lockPath = Entry("Shared", "old") + "/__lock";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Only system calls here: the parent may run threads.
        int descriptor = open(lockPath.c_str(), O_RDWR | O_CREAT, 0644);
        // Reports "L" once the lock is held and "F" if the file could not be opened or locked, so
        // the parent does not go on to test a lock that isn't there.
        char signal = descriptor >= 0 && flock(descriptor, LOCK_EX) == 0 ? 'L' : 'F';
        if (write(toParent[1], &signal, 1) != 1 || read(toChild[0], &signal, 1) != 1)
            _exit(2);
        // _exit leaves without running the test program's exit handlers in the child. The system
        // drops the lock when the process ends.
        _exit(0);
    }
    char signal = 0;
    ASSERT_EQ(1, read(toParent[0], &signal, 1));
    ASSERT_EQ('L', signal);

    EXPECT_TRUE(IsFolderLocked(Entry("Shared", "old"), false));
    // Under a limit of 200 one entry of 100 has to go. "old" would be first but is locked, so the
    // newer one is evicted in its place.
    EXPECT_TRUE(cache.FreeSpace(100));
    EXPECT_TRUE(fs::exists(Entry("Shared", "old")));
    EXPECT_FALSE(fs::exists(Entry("Shared", "new")));

    // The byte's value does not matter; the child's read returns and it exits.
    ASSERT_EQ(1, write(toChild[1], &signal, 1));
    int status = 0;
    ASSERT_TRUE(testsupport::WaitForChild(child, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int descriptor : {toParent[0], toParent[1], toChild[0], toChild[1]})
        close(descriptor);

    // The child never removed its "__lock" file. A folder is locked while someone holds the lock
    // on that file, not because the file exists.
    EXPECT_FALSE(IsFolderLocked(Entry("Shared", "old"), false)) << "the lock ends with its process";
    EXPECT_TRUE(cache.FreeSpace(200));
    EXPECT_FALSE(fs::exists(Entry("Shared", "old")));
}

TEST_F(DownloadCacheTest, FreeSpaceForgetsVanishedEntriesAndEvictsEqualTimesInTheOrderAdded)
{
    DownloadCache cache;
    OpenUnscanned(cache, 300);
    const int64_t sameTime = Now() - 10;
    for (const char* name : {"first", "second", "third"})
    {
        MakeEntryFolder(Entry("Shared", name), sameTime);
        cache.AddEntry(Entry("Shared", name), 100);
    }
    // Removed behind the cache's back, so the cache still counts its 100 bytes until it next makes
    // room.
    fs::remove_all(Entry("Shared", "first"));

    // Used space must fall from 300 to 100. Forgetting "first" gives 200, and of the two entries
    // with equal times the one added earlier, "second", is deleted for the rest.
    EXPECT_TRUE(cache.FreeSpace(200));
    EXPECT_EQ((std::vector<std::string>{"third"}), EntryNames(cache));
    EXPECT_FALSE(fs::exists(Entry("Shared", "second")));
    EXPECT_EQ(100, cache.GetUsedBytes());
}

// ---- Settings of a cache ----

TEST_F(DownloadCacheTest, ExpirationDelayIsCappedAtOneHundredFiftyDaysAndRefreshesTheExpiration)
{
    DownloadCache cache;
    OpenUnscanned(cache, 1000);

    // Above the limit the call still takes effect, with the highest allowed value and one logged
    // message. The log is cleared afterwards to show that a value in range is silent.
    cache.SetExpirationDelay(20000000);
    EXPECT_EQ(1, m_Log.CountOf("Cache expiration may not be higher then 12960000")) << m_Log.Dump();
    EXPECT_EQ(12960000, cache.GetExpirationDelay());

    m_Log.Clear();
    const int64_t before = Now();
    cache.SetExpirationDelay(60);
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
    EXPECT_EQ(60, cache.GetExpirationDelay());
    EXPECT_GE(cache.GetExpiration(), before + 60);
    EXPECT_LE(cache.GetExpiration(), Now() + 60);
    // Setting the delay also writes the cache's "__info" at once. With no entries recorded, the
    // line for the oldest time is 0.
    EXPECT_EQ(std::to_string(cache.GetExpiration()) + "\n1\n0\n", ReadText(CacheFolder("Shared") + "/__info"));
}

TEST_F(DownloadCacheTest, CleanDeletesTheFolderAndEmptiesTheCache)
{
    DownloadCache cache;
    OpenUnscanned(cache, 1000);
    MakeEntryFolder(Entry("Shared", "entry"), Now());
    cache.AddEntry(Entry("Shared", "entry"), 100);

    EXPECT_TRUE(cache.Clean());
    // The cache's own folder goes too, not just the entries inside it.
    EXPECT_FALSE(fs::exists(CacheFolder("Shared")));
    EXPECT_TRUE(cache.GetEntries().empty());
    EXPECT_EQ(0, cache.GetUsedBytes());
}

// The index made for scripts opens every cache again, with a scan of its own; a scan still running
// while a script cleaned the same cache wrote its "__info" into the folder being deleted (or made the
// folder again afterwards), so cleaning failed now and then without saying why. The race is met
// afresh a number of times, both ways of cleaning each time.
TEST_F(DownloadCacheTest, CleaningWhileTheIndexStillScansTheCacheDeletesItForGood)
{
    struct Case
    {
        const char* name;
        bool (*clean)(CachingManager&);
        const char* folder;
    } cases[] = {
        {"CleanCache", [](CachingManager& manager) { return manager.CleanCache(); }, "Shared"},
        {"DeleteCacheFolder", [](CachingManager& manager) { return manager.DeleteCacheFolder("Other"); }, "Other"},
    };
    for (int round = 0; round < 20; ++round)
    {
        // Twenty entries in each cache give the scans enough to do that cleaning has a chance to
        // overlap them.
        for (int index = 0; index < 20; ++index)
        {
            MakeEntryFolder(Entry("Shared", "entry" + std::to_string(index)), Now());
            MakeEntryFolder(Entry("Other", "entry" + std::to_string(index)), Now());
        }
        // A new manager in each round, so that the index is built and its scans are started again.
        DestroyCachingManager();
        CachingManager& manager = GetCachingManager();
        ASSERT_TRUE(WaitFor([&] { return manager.GetReady(); }));
        // Asking for the index is what opens both caches and starts their scans. Cleaning follows
        // straight away, with no wait in between, because the overlap is the thing under test.
        ASSERT_EQ(2u, manager.GetCacheIndex().size());
        for (const Case& c : cases)
        {
            ASSERT_TRUE(c.clean(manager)) << c.name << ", round " << round << "\n" << m_Log.Dump();
            // Every scan runs to its end (stopping them would hide one that outlived the cleaning).
            for (const std::unique_ptr<DownloadCache>& cache : manager.GetCacheIndex())
                ASSERT_TRUE(WaitUntilReady(*cache));
            ASSERT_FALSE(fs::exists(CacheFolder(c.folder)))
                << c.name << ", round " << round << ": a scan ending later made it again";
        }
        EXPECT_EQ(0, manager.GetSpaceOccupied64());
    }
}

TEST_F(DownloadCacheTest, CacheNamesOutsideOneFolderBelowTheRootAreRefused)
{
    // The last name is built with its length; as a plain literal it would end at the zero byte and
    // become "a", a valid name.
    for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("../x"),
                                    std::string("a/b"), std::string("a\\b"), std::string("a\0b", 3)})
    {
        EXPECT_FALSE(IsValidCacheName(name)) << name;
        DownloadCache cache;
        EXPECT_FALSE(cache.Open(name, false)) << name;
    }
    EXPECT_TRUE(IsValidCacheName("Shared"));
    // Leading dots alone are no reason to refuse: "." and ".." are refused as whole names, since
    // they mean a folder other than one below the root.
    EXPECT_TRUE(IsValidCacheName("..hidden"));
}

// ---- The caching manager ----

TEST_F(DownloadCacheTest, ManagerOpensTheSharedCacheAndDeletesExpiredCachesNotInUse)
{
    const int64_t now = Now();
    // Both this cache and "OldInUse" expired ten seconds ago. They differ in the lock taken on an
    // entry below, which must save the whole cache folder around it.
    WriteText(CacheFolder("Old") + "/__info", std::to_string(now - 10) + "\n1\n" + std::to_string(now - 10) + "\n");
    MakeEntryFolder(Entry("Old", "entry"), now - 10);
    WriteText(CacheFolder("OldInUse") + "/__info", std::to_string(now - 10) + "\n");
    MakeEntryFolder(Entry("OldInUse", "entry"), now - 10);
    CacheFolderLock reader;
    ASSERT_TRUE(reader.Acquire(Entry("OldInUse", "entry")));
    WriteText(CacheFolder("Kept") + "/__info", "4000000000\n1\n" + std::to_string(now) + "\n");
    // "Temp" is never a cache, whatever it holds.
    WriteText(CacheFolder("Temp") + "/__info", std::to_string(now - 10) + "\n");

    // Creating the manager is what deletes expired caches, so the folders above have to be in
    // place before this line, and their fate can be checked right after it without waiting.
    CachingManager& manager = GetCachingManager();
    EXPECT_TRUE(manager.GetEnabled());
    std::shared_ptr<DownloadCache> current = manager.GetCurrentCache();
    ASSERT_NE(nullptr, current);
    EXPECT_EQ("Shared", current->GetName());
    // 50 * 1024 * 1024 bytes.
    EXPECT_EQ(52428800, current->GetMaximumBytes());
    EXPECT_TRUE(current->GetAppendPlayerURL());
    EXPECT_FALSE(fs::exists(CacheFolder("Old")));
    EXPECT_TRUE(fs::exists(Entry("OldInUse", "entry")));
    EXPECT_TRUE(fs::exists(CacheFolder("Kept")));
    EXPECT_TRUE(fs::exists(CacheFolder("Temp") + "/__info"));

    ASSERT_TRUE(WaitFor([&] { return manager.GetReady(); }));
    std::vector<std::string> names;
    for (const std::unique_ptr<DownloadCache>& cache : manager.GetCacheIndex())
        names.push_back(cache->GetName());
    // "OldInUse" is still on disk but is not offered as a cache, since it has expired; "Temp" is
    // left out for its name.
    EXPECT_EQ((std::vector<std::string>{"Kept", "Shared"}), names);
    EXPECT_EQ(&manager.GetCacheIndex(), &manager.GetCacheIndex()) << "found once and kept";
    EXPECT_EQ(4000000000, manager.GetCacheIndex()[0]->GetExpiration());
}

TEST_F(DownloadCacheTest, ManagerDeletesTempFoldersNoWriterHoldsAndMakesNewOnes)
{
    fs::create_directories(CacheFolder("Temp") + "/abandoned");
    // A "__lock" file that no one holds, as a writer leaves it when it dies. It must not protect
    // the folder, unlike the lock really held on "writing".
    WriteText(CacheFolder("Temp") + "/crashed/__lock", "");
    WriteText(CacheFolder("Temp") + "/crashed/CAB-data", "partial");
    fs::create_directories(CacheFolder("Temp") + "/writing");
    CacheFolderLock writer;
    ASSERT_TRUE(writer.Acquire(CacheFolder("Temp") + "/writing"));

    CachingManager& manager = GetCachingManager();
    EXPECT_FALSE(fs::exists(CacheFolder("Temp") + "/abandoned"));
    EXPECT_FALSE(fs::exists(CacheFolder("Temp") + "/crashed"));
    EXPECT_TRUE(fs::exists(CacheFolder("Temp") + "/writing/__lock"));

    const std::string first = manager.MakeTempFolder();
    const std::string second = manager.MakeTempFolder();
    for (const std::string& folder : {first, second})
    {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
        // The name is 32 lowercase hex digits and differs between calls, so two writers don't end
        // up in the same folder.
        const std::string name = fs::path(folder).filename().string();
        EXPECT_EQ(CacheFolder("Temp") + "/" + name, folder);
        EXPECT_EQ(32u, name.size());
        EXPECT_EQ(std::string::npos, name.find_first_not_of("0123456789abcdef")) << name;
    }
    EXPECT_NE(first, second);
}

TEST_F(DownloadCacheTest, IsVersionCachedNeedsAReadableInfoWithItsFileList)
{
    CachingManager& manager = GetCachingManager();
    std::shared_ptr<DownloadCache> cache = manager.GetCurrentCache();
    const std::string url = "http://a.example/level.bundle?session=1";
    const std::string folder = cache->GetEntryFolderPath(url, 5);
    ASSERT_FALSE(folder.empty());
    EXPECT_FALSE(manager.IsVersionCached(url, 5));

    fs::create_directories(folder);
    ASSERT_NE(0u, WriteCacheEntryInfo(folder, {"CAB-level"}));
    EXPECT_TRUE(manager.IsVersionCached(url, 5));
    EXPECT_TRUE(manager.IsVersionCached("http://a.example/level.bundle", 5)) << "the query takes no part";
    EXPECT_FALSE(manager.IsVersionCached(url, 6));
    EXPECT_FALSE(manager.IsVersionCached("http://b.example/level.bundle", 5));

    // The marker and the time are still readable, but the count says 2 and one name follows, so
    // the entry can't be trusted to be whole.
    WriteText(folder + "/__info", "-1\n100\n2\nCAB-level\n");
    EXPECT_FALSE(manager.IsVersionCached(url, 5)) << "the list is shorter than its count";
}

TEST_F(DownloadCacheTest, DeleteCacheFolderRefusesFoldersInUseAndNamesOutsideTheRoot)
{
    CachingManager& manager = GetCachingManager();
    ASSERT_TRUE(WaitFor([&] { return manager.GetReady(); }));
    MakeEntryFolder(Entry("Other", "entry"), Now());
    MakeEntryFolder(Entry("Busy", "entry"), Now());
    // Beside the root, where "../outside" would lead if the name were simply appended to it.
    WriteText(m_Base + "/outside/keep", "must survive");

    EXPECT_TRUE(manager.DeleteCacheFolder("Other"));
    EXPECT_FALSE(fs::exists(CacheFolder("Other")));

    {
        // Held for this block alone. The lock must be gone before the end of the test, where
        // deleting the whole root has to succeed.
        CacheFolderLock writer;
        ASSERT_TRUE(writer.Acquire(Entry("Busy", "entry")));
        EXPECT_FALSE(manager.DeleteCacheFolder("Busy"));
        EXPECT_EQ(1, m_Log.CountOf(kInUseError)) << m_Log.Dump();
        EXPECT_TRUE(fs::exists(Entry("Busy", "entry")));
        EXPECT_FALSE(manager.DeleteCacheFolder("")) << "the root holds a folder in use";
        EXPECT_TRUE(fs::exists(m_Root));
    }

    // "Busy/entry" exists and lies inside the root, yet it is refused as well: a cache name is a
    // single folder directly below the root. The log is cleared for each name so that the count of
    // 1 belongs to that name.
    for (const char* name : {"..", "../outside", "Busy/entry"})
    {
        m_Log.Clear();
        EXPECT_FALSE(manager.DeleteCacheFolder(name)) << name;
        EXPECT_EQ(1, m_Log.CountOf(std::string("Invalid cache name: ") + name)) << m_Log.Dump();
    }
    EXPECT_TRUE(fs::exists(m_Base + "/outside/keep"));
    EXPECT_TRUE(fs::exists(Entry("Busy", "entry")));

    // An empty name stands for the root with every cache in it. This worked above as a refusal
    // because one entry was locked; now nothing is.
    EXPECT_TRUE(manager.DeleteCacheFolder(""));
    EXPECT_FALSE(fs::exists(m_Root));
    EXPECT_TRUE(fs::exists(m_Base + "/outside/keep"));
}

TEST_F(DownloadCacheTest, OpenCacheReplacesTheCurrentCacheWhileHoldersKeepTheOldOne)
{
    CachingManager& manager = GetCachingManager();
    std::shared_ptr<DownloadCache> shared = manager.GetCurrentCache();
    const int64_t now = Now();
    // Written after the manager was created, because a starting manager deletes expired caches and
    // an expiration of 100 is long past. Opening the cache by name refreshes the expiration
    // instead.
    WriteText(CacheFolder("Mine") + "/__info", "100\n1\n" + std::to_string(now) + "\n");
    const uint64_t entrySize = MakeEntryFolder(Entry("Mine", "entry"), now);

    const int64_t before = Now();
    ASSERT_TRUE(manager.OpenCache("Mine", 1000, false));
    std::shared_ptr<DownloadCache> mine = manager.GetCurrentCache();
    EXPECT_EQ("Mine", mine->GetName());
    EXPECT_EQ(1000, mine->GetMaximumBytes());
    EXPECT_FALSE(mine->GetAppendPlayerURL());
    EXPECT_GE(mine->GetExpiration(), before + DownloadCache::kMaximumExpirationDelay) << "refreshed at opening";
    ASSERT_TRUE(WaitFor([&] { return manager.GetReady(); }));
    EXPECT_EQ(static_cast<int64_t>(entrySize), mine->GetUsedBytes()) << "scanned at opening";

    // A writer that took the previous cache still finishes into it.
    EXPECT_EQ("Shared", shared->GetName());
    // The manager now has another current cache, but the shared pointer keeps this one alive and
    // able to take entries.
    MakeEntryFolder(Entry("Shared", "late"), now);
    shared->AddEntry(Entry("Shared", "late"), 10);
    EXPECT_EQ(10, shared->GetUsedBytes());

    // "Temp" is reserved for unfinished downloads and the other two are not valid names. A refused
    // call must leave the current cache as it was.
    for (const char* name : {"Temp", "../Mine", ""})
    {
        EXPECT_FALSE(manager.OpenCache(name, 1000, true)) << name;
        EXPECT_EQ(mine, manager.GetCurrentCache()) << name;
    }
}

TEST_F(DownloadCacheTest, ScriptValuesReadTheCurrentCacheAndCutToThirtyTwoBits)
{
    CachingManager& manager = GetCachingManager();
    // 0x100000005 is 2^32 + 5, so the 64-bit value is exact while the 32-bit one keeps the low
    // half, 5.
    ASSERT_TRUE(manager.OpenCache("Big", 0x100000005LL, true));
    ASSERT_TRUE(WaitFor([&] { return manager.GetReady(); }));
    EXPECT_EQ(0x100000005LL, manager.GetSpaceFree64());
    EXPECT_EQ(5, manager.GetSpaceFree());
    EXPECT_EQ(0, manager.GetSpaceOccupied64());

    MakeEntryFolder(Entry("Big", "huge"), Now());
    // Used space is now 2^32 + 3: the 32-bit value gives 3, and 2^32 + 5 less 2^32 + 3 leaves 2
    // bytes free. No such amount is on disk; the cache counts the size it is told.
    manager.GetCurrentCache()->AddEntry(Entry("Big", "huge"), 0x100000003ULL);
    EXPECT_EQ(0x100000003LL, manager.GetSpaceOccupied64());
    EXPECT_EQ(3, manager.GetSpaceOccupied());
    EXPECT_EQ(2, manager.GetSpaceFree64());

    EXPECT_EQ(12960000, manager.GetExpirationDelay());
    manager.SetExpirationDelay(3600);
    EXPECT_EQ(3600, manager.GetExpirationDelay());
    manager.SetEnabled(false);
    EXPECT_FALSE(manager.GetEnabled());
}

TEST_F(DownloadCacheTest, WaitForCachingThreadIsTheShutdownHookAndEndsRunningScans)
{
    ResetEngineServices();
    InstallCachingEngineServices();
    EXPECT_EQ(&WaitForCachingThread, GetEngineServices().waitForCachingThread);

    WaitForCachingThread();
    EXPECT_FALSE(fs::exists(m_Root)) << "no manager is created for shut-down";

    for (int i = 0; i < 50; ++i)
        MakeEntryFolder(Entry("Shared", "entry" + std::to_string(i)), Now());
    CachingManager& manager = GetCachingManager();
    // Called through the hook, as at shut-down, right after the manager is made and may still be
    // scanning 50 entries. The manager must be ready when the call returns, hence no wait before
    // the check.
    GetEngineServices().waitForCachingThread();
    EXPECT_TRUE(manager.GetReady());
    // Takes the hook out again so that later tests don't start with it installed.
    ResetEngineServices();
}

// ---- Two threads ----

TEST_F(DownloadCacheTest, AWriterThreadAndTheMainThreadShareTheCache)
{
    DownloadCache cache;
    OpenUnscanned(cache, 2000);
    const int kEntries = 150;
    std::atomic<bool> written(false);
    std::thread writer([&] {
        for (int i = 0; i < kEntries; ++i)
        {
            const std::string folder = Entry("Shared", "w" + std::to_string(i));
            // Times rise with the index, so entries written earlier are evicted first. In all 150
            // * 100 = 15000 bytes are added under a limit of 2000, so the main thread has to evict
            // while the writer adds.
            MakeEntryFolder(folder, Now() - kEntries + i, 8);
            cache.AddEntry(folder, 100);
        }
        written.store(true);
    });
    while (!written.load())
    {
        cache.FreeSpace(500);
        cache.GetEntries();
    }
    writer.join();

    // The writer may have added entries after the loop's last call, so room is made once more with
    // no one else at work. That leaves at most 2000 - 500 = 1500 bytes in use.
    EXPECT_TRUE(cache.FreeSpace(500));
    int64_t recorded = 0;
    for (const CacheEntry& entry : cache.GetEntries())
    {
        recorded += static_cast<int64_t>(entry.size);
        EXPECT_TRUE(fs::exists(entry.path)) << entry.path;
    }
    // An entry counted twice, or evicted without being subtracted, would make the running total
    // differ from the sum of the entries.
    EXPECT_EQ(recorded, cache.GetUsedBytes());
    EXPECT_LE(cache.GetUsedBytes(), 1500);
}

TEST_F(DownloadCacheTest, EntriesReportedByTheScanAndByDownloadsAtOnceAreCountedOnce)
{
    const int kEntries = 60;
    uint64_t entrySize = 0;
    for (int i = 0; i < kEntries; ++i)
        entrySize = MakeEntryFolder(Entry("Shared", "e" + std::to_string(1000 + i)), Now() - 100);

    DownloadCache cache;
    // Far more than the entries need, so nothing is evicted and the final count is exact.
    cache.SetMaximumBytes(1 << 30);
    // Passing true starts a scan even though the cache has no "__info".
    ASSERT_TRUE(cache.Open("Shared", true));
    // Reported in reverse while the scan is at work, so that the two come upon the same folders at
    // different moments. One size fits all, since each folder holds the same payload and an
    // "__info" of equal length.
    for (int i = kEntries - 1; i >= 0; --i)
        cache.AddEntry(Entry("Shared", "e" + std::to_string(1000 + i)), entrySize);
    ASSERT_TRUE(WaitUntilReady(cache));

    EXPECT_EQ(static_cast<size_t>(kEntries), cache.GetEntries().size());
    EXPECT_EQ(static_cast<int64_t>(kEntries * entrySize), cache.GetUsedBytes());
}

// ---- Root and folders ----

TEST_F(DownloadCacheTest, RootIsBelowTheUserFolderOrTheOverride)
{
    EXPECT_EQ(m_Root, GetCacheRoot());
    const std::string user = m_Base + "/user";
    EXPECT_EQ(user + "/Quarn/WebPlayer/Cache", GetCacheRootInUserFolder(user));
    // The name with a space is a fallback: it is used when it exists and the other does not. If
    // both or neither exist, "WebPlayer" wins.
    fs::create_directories(user + "/Quarn/Web Player/Cache");
    EXPECT_EQ(user + "/Quarn/Web Player/Cache", GetCacheRootInUserFolder(user)) << "only the older folder exists";
    fs::create_directories(user + "/Quarn/WebPlayer/Cache");
    EXPECT_EQ(user + "/Quarn/WebPlayer/Cache", GetCacheRootInUserFolder(user));
    EXPECT_EQ("", GetCacheRootInUserFolder(""));

    // An empty override means none, so the root goes back to the usual place. It is set again
    // right away to keep the rest of the test inside the temporary folder.
    SetCacheRootOverride(std::string());
    EXPECT_NE(m_Root, GetCacheRoot());
    SetCacheRootOverride(m_Root);
}

TEST_F(DownloadCacheTest, AFolderLockIsHeldUntilReleasedAndCoversTheFoldersAbove)
{
    const std::string folder = CacheFolder("Temp") + "/writing";
    EXPECT_FALSE(CacheFolderLock().Acquire(folder)) << "the folder must exist";
    fs::create_directories(folder);

    CacheFolderLock writer;
    ASSERT_TRUE(writer.Acquire(folder));
    EXPECT_TRUE(writer.IsHeld());
    EXPECT_TRUE(IsFolderLocked(folder, false));
    // With true the search goes into the folders below, so a lock anywhere under the root counts;
    // with false it looks at the folder's own lock.
    EXPECT_TRUE(IsFolderLocked(m_Root, true));
    EXPECT_FALSE(IsFolderLocked(m_Root, false));
    EXPECT_FALSE(CacheFolderLock().Acquire(folder)) << "one writer per folder; the second does not wait";
    EXPECT_EQ(kFolderLocked, DeleteFolderUnlessLocked(folder));
    EXPECT_TRUE(fs::exists(folder + "/__lock"));

    writer.Release();
    // Releasing removes the lock file too, so a finished folder does not carry it along.
    EXPECT_FALSE(fs::exists(folder + "/__lock"));
    EXPECT_FALSE(IsFolderLocked(m_Root, true));
    EXPECT_EQ(kFolderDeleted, DeleteFolderUnlessLocked(folder));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(kFolderDeleted, DeleteFolderUnlessLocked(folder)) << "nothing left to delete";
}

TEST_F(DownloadCacheTest, MovingAFolderNeverReplacesAnother)
{
    const std::string from = CacheFolder("Temp") + "/new";
    const std::string to = Entry("Shared", "entry");
    WriteText(from + "/CAB-data", "new");
    WriteText(to + "/CAB-data", "old");

    // The target exists, so the move is refused and the old content stays. A caller that wants to
    // replace an entry has to delete it first, as the next step does.
    EXPECT_FALSE(MoveFolderWithWriteThrough(from, to));
    EXPECT_EQ("old", ReadText(to + "/CAB-data"));
    ASSERT_TRUE(DeleteFolderRecursively(to));
    EXPECT_TRUE(MoveFolderWithWriteThrough(from, to));
    EXPECT_EQ("new", ReadText(to + "/CAB-data"));
    EXPECT_FALSE(fs::exists(from));
}
}
