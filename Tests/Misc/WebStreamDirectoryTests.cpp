#include "Runtime/Misc/WebStreamDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Misc/URLUtility.h"
#include "Tools/SerializedFileWriter/WebStreamPacker.h"

namespace
{
// A directory spelled out entry by entry, followed by filler up to the data size.
struct RawEntry
{
    std::string name;
    uint32_t offset;
    uint32_t size;
};

std::vector<uint8_t> BuildDirectory(const std::vector<RawEntry>& entries, size_t dataSize, uint32_t count = ~0u)
{
    std::vector<uint8_t> bytes;
    auto word = [&bytes](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(value >> shift));
    };
    word(count != ~0u ? count : static_cast<uint32_t>(entries.size()));
    for (const RawEntry& entry : entries)
    {
        bytes.insert(bytes.end(), entry.name.begin(), entry.name.end());
        bytes.push_back(0);
        word(entry.offset);
        word(entry.size);
    }
    if (bytes.size() < dataSize)
        bytes.resize(dataSize, 0x55);
    return bytes;
}

bool Parse(const std::vector<uint8_t>& data, std::vector<WebStreamFileRange>& files)
{
    return ParseWebStreamDirectory(data.data(), data.size(), data.size(), files);
}

TEST(WebStreamDirectory, ThePackersDirectoryListsEveryFileInStoredOrder)
{
    WebStreamPacker packer;
    packer.AddFile("CustomAssetBundle-1", std::vector<uint8_t>(300, 1));
    packer.AddFile("BuildPlayer-level0", std::vector<uint8_t>(0));
    packer.AddFile("CAB-2", std::vector<uint8_t>(5, 2));
    const std::vector<uint8_t> data = packer.BuildDecodedData();
    std::vector<WebStreamFileRange> files;
    ASSERT_TRUE(Parse(data, files));
    ASSERT_EQ(3u, files.size());
    const uint32_t directoryEnd = 4 + (19 + 9) + (18 + 9) + (5 + 9);
    EXPECT_EQ("CustomAssetBundle-1", files[0].name);
    EXPECT_EQ(directoryEnd, files[0].start);
    EXPECT_EQ(directoryEnd + 300, files[0].end);
    EXPECT_EQ("BuildPlayer-level0", files[1].name);
    EXPECT_EQ(files[1].start, files[1].end);
    EXPECT_EQ(directoryEnd + 305, files[2].end);
    EXPECT_EQ(data.size(), files[2].end);
}

TEST(WebStreamDirectory, AnEmptyDirectoryIsValid)
{
    std::vector<WebStreamFileRange> files = {WebStreamFileRange()};
    EXPECT_TRUE(Parse(BuildDirectory({}, 4), files));
    EXPECT_TRUE(files.empty());
}

TEST(WebStreamDirectory, DamagedOrUnsafeDirectoriesAreRefused)
{
    struct Case
    {
        const char* label;
        std::vector<uint8_t> data;
        uint64_t unpackedSize; // 0: the data's size
    };
    std::vector<uint8_t> nameWithoutEnd = BuildDirectory({}, 0, 1);
    nameWithoutEnd.insert(nameWithoutEnd.end(), {'a', 'b', 'c'});
    std::vector<uint8_t> sizeMissing = BuildDirectory({{"CAB-a", 30, 5}}, 0);
    sizeMissing.resize(sizeMissing.size() - 2);
    // The whole directory lies beyond the first 102400 bytes: 4000 names of 30 bytes.
    std::vector<RawEntry> many;
    for (int i = 0; i < 4000; ++i)
        many.push_back({"CAB-" + std::string(20, 'a') + std::to_string(100000 + i), 200000, 0});

    const Case cases[] = {
        {"three bytes", {0, 0, 0}, 0},
        {"a name without its end", nameWithoutEnd, 0},
        {"a size cut off", sizeMissing, 0},
        {"more files than entries", BuildDirectory({{"CAB-a", 40, 5}}, 64, 2), 0},
        {"parent folder", BuildDirectory({{"..", 40, 5}}, 64), 0},
        {"escape with slashes", BuildDirectory({{"../../etc/passwd", 40, 5}}, 64), 0},
        {"escape with backslashes", BuildDirectory({{"..\\..\\secret", 40, 5}}, 64), 0},
        {"absolute path", BuildDirectory({{"/tmp/x", 40, 5}}, 64), 0},
        {"sub-folder", BuildDirectory({{"a/b", 40, 5}}, 64), 0},
        {"drive", BuildDirectory({{"C:evil", 40, 5}}, 64), 0},
        {"empty name", BuildDirectory({{"", 40, 5}}, 64), 0},
        {"line break", BuildDirectory({{"a\nb", 40, 5}}, 64), 0},
        {"the cache's lock", BuildDirectory({{"__LOCK", 40, 5}}, 64), 0},
        {"the cache's info", BuildDirectory({{"__info", 40, 5}}, 64), 0},
        {"same name twice", BuildDirectory({{"CAB-a", 40, 5}, {"CAB-a", 45, 5}}, 64), 0},
        {"same name in other case", BuildDirectory({{"CAB-a", 40, 5}, {"cab-A", 45, 5}}, 64), 0},
        {"past the unpacked size", BuildDirectory({{"CAB-a", 40, 30}}, 64), 64},
        {"offset and size wrap", BuildDirectory({{"CAB-a", 40, 0xfffffff0u}}, 64), 0x200000000ull},
        {"over the directory", BuildDirectory({{"CAB-a", 10, 5}}, 64), 0},
        {"files overlap", BuildDirectory({{"CAB-a", 40, 10}, {"CAB-b", 45, 10}}, 64), 0},
        {"beyond the first 102400 bytes", BuildDirectory(many, 200000), 0},
    };
    for (const Case& c : cases)
    {
        std::vector<WebStreamFileRange> files;
        const uint64_t unpackedSize = c.unpackedSize != 0 ? c.unpackedSize : c.data.size();
        EXPECT_FALSE(ParseWebStreamDirectory(c.data.data(), c.data.size(), unpackedSize, files)) << c.label;
        EXPECT_TRUE(files.empty()) << c.label;
    }
}

// What is not decoded yet cannot be read: the same bytes parse once enough of them are there.
TEST(WebStreamDirectory, OnlyTheDecodedBytesAreRead)
{
    const std::vector<uint8_t> data = BuildDirectory({{"CAB-a", 40, 5}, {"CAB-b", 45, 0}}, 64);
    std::vector<WebStreamFileRange> files;
    EXPECT_FALSE(ParseWebStreamDirectory(data.data(), 30, data.size(), files));
    EXPECT_TRUE(ParseWebStreamDirectory(data.data(), 40, data.size(), files));
    EXPECT_EQ(2u, files.size());
    EXPECT_FALSE(ParseWebStreamDirectory(nullptr, 0, 0, files));
}

TEST(WebStreamDirectory, FileNamesAreOnePlainComponent)
{
    const char* valid[] = {"CAB-4f2a9c", "BuildPlayer-level1", "CustomAssetBundle-x.sharedAssets", "a..b", "...",
                           "__infos", "name with spaces"};
    for (const char* name : valid)
        EXPECT_TRUE(IsValidWebStreamFileName(name)) << name;
    const char* invalid[] = {"", ".", "..", "a/b", "/a", "a\\b", "c:", "tab\there", "__info", "__Lock", "del\x7f"};
    for (const char* name : invalid)
        EXPECT_FALSE(IsValidWebStreamFileName(name)) << name;
}

TEST(URLUtility, LoggedURLsLoseCredentialsQueryAndFragment)
{
    struct Case
    {
        const char* url;
        const char* logged;
    };
    const Case cases[] = {
        {"http://example.com/bundles/a.quarn3d", "http://example.com/bundles/a.quarn3d"},
        {"https://user:secret@example.com:8080/a.quarn3d?token=abc#frag", "https://example.com:8080/a.quarn3d"},
        {"http://user@example.com", "http://example.com"},
        {"http://us@er:p@ss@example.com/x", "http://example.com/x"},
        {"http://example.com/path/with@sign/file", "http://example.com/path/with@sign/file"},
        {"http://example.com?key=1", "http://example.com"},
        {"http://example.com#access_token=1", "http://example.com"},
        {"http://a:b@example.com?x=@y", "http://example.com"},
        {"file:///home/user/a.quarn3d?x", "file:///home/user/a.quarn3d"},
        {"relative/name?query", "relative/name"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.logged, ScrubURLForLog(c.url)) << c.url;
}
} // namespace
