/*
 * Tests the file helpers on a small tree of real files: resolving paths against the base folder,
 * then creating, reading, writing, measuring, listing, deleting and lock-testing what lies there.
 * The base folder is state shared by the whole process. The fixture points it at its Data folder
 * before each test and sets it to an empty string afterwards, so a relative path in a test means
 * something below Data. The Outside folder beside it shows whether deletion or a size query
 * escapes through ".." or a symbolic link.
 */
#include "PlatformDependent/Linux/FileUtilities.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "PlatformDependent/Linux/File.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

namespace
{
namespace fs = std::filesystem;
using linuxtest::ReadFile;
using linuxtest::WriteFile;

TEST(PathTest, RootedPathsStayAndOthersJoinTheBaseFolder)
{
    struct Case
    {
        const char* path;
        bool absolute;
    };
    // A leading slash or backslash makes a path absolute, and so does a single letter with a
    // colon, even with no slash after it. "ab:c" has two letters before the colon and stays
    // relative.
    const Case cases[] = {
        {"/usr/x", true}, {"\\\\server\\x", true}, {"C:/Game", true}, {"C:", true}, {"d:rel", true},
        {"", false},      {"a", false},            {"ab:c", false},   {"Managed/x.dll", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.absolute, IsAbsolutePath(c.path)) << c.path;

    SetBaseFolder("C:/Game/Game_Data");
    EXPECT_EQ("C:/Game/Game_Data/Managed/x.dll", MakeAbsolutePath("Managed/x.dll"));
    EXPECT_EQ("C:/Game/Game_Data/ab:c", MakeAbsolutePath("ab:c"));
    for (const char* rooted : {"D:/other", "/rooted", "\\rooted", "C:"})
        EXPECT_EQ(rooted, MakeAbsolutePath(rooted));
    // The base folder would otherwise carry over into later tests of the same process.
    SetBaseFolder(std::string());
}

// A base folder "<temp>/Data" holding "Sub/File.bin" (10 bytes 0..9), and a folder "Outside" next
// to it holding "precious".
class FileUtilitiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Folder.Path().empty());
        m_Data = m_Folder.Join("Data");
        m_Outside = m_Folder.Join("Outside");
        fs::create_directories(m_Data + "/Sub");
        fs::create_directories(m_Outside);
        // The length is passed because the first byte is zero, where a plain literal would end.
        // Each byte equals its own offset, which lets a test see where a read began.
        WriteFile(m_Data + "/Sub/File.bin", std::string("\0\1\2\3\4\5\6\7\x8\x9", 10));
        WriteFile(m_Outside + "/precious", "keep me");
        SetBaseFolder(m_Data);
    }
    void TearDown() override { SetBaseFolder(std::string()); }

    linuxtest::TemporaryFolder m_Folder;
    std::string m_Data;
    std::string m_Outside;
};

TEST_F(FileUtilitiesTest, CreateDirectoryIfMissingMakesOneLevelBelowTheBaseFolder)
{
    EXPECT_TRUE(CreateDirectoryIfMissing("New"));
    EXPECT_TRUE(DirectoryExists("New"));
    EXPECT_TRUE(CreateDirectoryIfMissing("New")) << "already there";
    EXPECT_TRUE(CreateDirectoryIfMissing(m_Data + "/Sub"));
    EXPECT_FALSE(CreateDirectoryIfMissing("Sub/File.bin")) << "a file is there";
    EXPECT_FALSE(CreateDirectoryIfMissing("Missing/Child")) << "no parents are made";
    // The refused call must not leave the parent behind as a half-finished result.
    EXPECT_FALSE(DirectoryExists("Missing"));
}

TEST_F(FileUtilitiesTest, ReadFileRangeNeedsTheCountInTheFileAndAllOfItAtTheOffset)
{
    const std::string path = m_Data + "/Sub/File.bin";
    struct Case
    {
        uint64_t offset;
        size_t count;
        bool read;
    };
    // A range is readable when offset + count is at most 10: 6 + 4 just fits, 7 + 4 = 11 does not.
    // An empty range inside the file succeeds.
    const Case cases[] = {
        {0, 10, true}, {6, 4, true}, {3, 0, true},
        {7, 4, false},  // the file holds 10 >= 4 bytes, but only 3 are left at 7
        {0, 11, false}, // more than the file holds
        {20, 1, false},
    };
    for (const Case& c : cases)
    {
        unsigned char buffer[16] = {};
        EXPECT_EQ(c.read, ReadFileRange(path, buffer, c.offset, c.count)) << c.offset << "+" << c.count;
        // A read of zero bytes leaves nothing in the buffer to compare.
        if (c.read && c.count > 0)
        {
            // Bytes equal their offsets in this file, so the range at 6 must begin with the value
            // 6.
            EXPECT_EQ(c.offset, buffer[0]);
        }
    }
    unsigned char buffer[1];
    EXPECT_FALSE(ReadFileRange(m_Data + "/Missing", buffer, 0, 1));
}

TEST_F(FileUtilitiesTest, WholeFilesAreWrittenAndReadBack)
{
    const std::string path = m_Data + "/whole.txt";
    std::string bytes;
    EXPECT_FALSE(ReadFileToString(bytes, path));
    ASSERT_TRUE(WriteBytesToFile("first, longer text", 18, path));
    // The second text is shorter on purpose: without emptying, the file would now hold "second
    // longer text".
    ASSERT_TRUE(WriteBytesToFile("second", 6, path));
    EXPECT_TRUE(ReadFileToString(bytes, path));
    EXPECT_EQ("second", bytes) << "the file was emptied first";
    ASSERT_TRUE(WriteBytesToFile("", 0, path));
    // Old text in the string shows that reading an empty file clears it and does not merely
    // succeed.
    bytes = "old";
    EXPECT_TRUE(ReadFileToString(bytes, path));
    EXPECT_EQ("", bytes);
    EXPECT_FALSE(WriteBytesToFile("x", 1, m_Data + "/Missing/x.txt"));

    File holder;
    ASSERT_TRUE(holder.Open(path, kFileWrite));
    EXPECT_FALSE(ReadFileToString(bytes, path)) << "held by a writer";
    EXPECT_TRUE(bytes.empty());
}

TEST_F(FileUtilitiesTest, FileFlagsHaveNothingToChangeButTheFileMustExist)
{
    const std::string path = m_Data + "/Sub/File.bin";
    // Which flags are named makes no difference here; the result turns on whether the file exists.
    EXPECT_TRUE(SetFileFlags(path, 0, kFileFlagTemporary | kFileFlagNotContentIndexed));
    EXPECT_TRUE(SetFileFlags(path, kFileFlagTemporary, 0));
    EXPECT_FALSE(SetFileFlags(m_Data + "/Missing", 0, kFileFlagTemporary));
    EXPECT_EQ(10u, GetFileSizeByPath(path)) << "the file is untouched";
}

TEST_F(FileUtilitiesTest, DeletePathRecursivelyTakesFoldersWithReadOnlyFilesAndSingleFiles)
{
    fs::create_directories(m_Data + "/Tree/A/B");
    WriteFile(m_Data + "/Tree/A/B/leaf", "x");
    WriteFile(m_Data + "/Tree/readonly", "x");
    // Removing a file on Linux takes write permission on its folder, not on the file, so a
    // read-only file must not stop the deletion.
    chmod((m_Data + "/Tree/readonly").c_str(), 0444);
    EXPECT_TRUE(DeletePathRecursively("Tree"));
    EXPECT_FALSE(fs::exists(m_Data + "/Tree"));
    EXPECT_TRUE(DeletePathRecursively(m_Data + "/Sub/File.bin"));
    EXPECT_FALSE(fs::exists(m_Data + "/Sub/File.bin"));
    // A path that is already gone is reported as a failure, so callers cannot read false as "still
    // there".
    EXPECT_FALSE(DeletePathRecursively("Tree")) << "nothing there";
}

TEST_F(FileUtilitiesTest, DeletePathRecursivelyRefusesPathsThatLeaveOrAreTheBaseFolder)
{
    // "Sub/.." comes back to the base folder itself, and "Sub/../../Outside" climbs one level
    // above it, so looking only for a leading ".." would miss both.
    const char* const refused[] = {"", ".", "Sub/..", "../Outside", "Sub/../../Outside"};
    for (const char* path : refused)
        EXPECT_FALSE(DeletePathRecursively(path)) << path;
    EXPECT_FALSE(DeletePathRecursively(m_Data));
    // The trailing slash must not make the base folder look like something below it.
    EXPECT_FALSE(DeletePathRecursively(m_Data + "/"));
    EXPECT_TRUE(fs::exists(m_Outside + "/precious"));
    EXPECT_TRUE(fs::exists(m_Data + "/Sub/File.bin"));
}

TEST_F(FileUtilitiesTest, DeletionNeverFollowsALinkOutOfTheBaseFolder)
{
    // A link as the path itself, a link inside the deleted tree, and a link on the way to the path.
    ASSERT_EQ(0, symlink(m_Outside.c_str(), (m_Data + "/LinkToOutside").c_str()));
    fs::create_directories(m_Data + "/Tree");
    ASSERT_EQ(0, symlink(m_Outside.c_str(), (m_Data + "/Tree/Inner").c_str()));
    ASSERT_EQ(0, symlink((m_Outside + "/precious").c_str(), (m_Data + "/Tree/file-link").c_str()));

    EXPECT_FALSE(DeletePathRecursively("LinkToOutside/precious")) << "the way leads through a link";
    // Both links inside the tree are removed as links, without touching what they point to.
    EXPECT_TRUE(DeletePathRecursively("Tree"));
    EXPECT_TRUE(DeletePathRecursively("LinkToOutside")) << "the link itself goes";
    // symlink_status looks at the link itself. A plain exists would follow it, find the Outside
    // folder and report that the link is still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_Data + "/LinkToOutside")));
    // Checked last, so it covers all three deletions above.
    EXPECT_EQ("keep me", ReadFile(m_Outside + "/precious"));
}

TEST_F(FileUtilitiesTest, SizeQueriesNeverFollowALinkOutOfTheBaseFolder)
{
    ASSERT_EQ(0, symlink(m_Outside.c_str(), (m_Data + "/LinkToOutside").c_str()));
    ASSERT_EQ(0, symlink((m_Outside + "/precious").c_str(), (m_Data + "/file-link").c_str()));
    EXPECT_EQ(10u, GetFileSizeByPath("Sub/File.bin"));
    EXPECT_EQ(10u, GetFileSizeByPath(m_Data + "/Sub/File.bin"));
    // The link may stand on the way to the file or, as in the next check, be the last part of the
    // path; both answer 0.
    EXPECT_EQ(0u, GetFileSizeByPath("LinkToOutside/precious"));
    EXPECT_EQ(0u, GetFileSizeByPath("file-link"));
    EXPECT_EQ(0u, GetFileSizeByPath("../Outside/precious"));
    EXPECT_EQ(0u, GetFileSizeByPath("Sub"));
    // An absolute path outside the base folder is measured as given, 7 bytes for "keep me", while
    // the relative path to the same file answers 0.
    EXPECT_EQ(7u, GetFileSizeByPath(m_Outside + "/precious")) << "a file named outside is the caller's choice";
}

TEST_F(FileUtilitiesTest, ListDirectorySkipsHiddenVersionControlBackupAndTemporaryNames)
{
    const std::string folder = m_Data + "/List";
    fs::create_directories(folder + "/CVS");
    fs::create_directories(folder + "/.svn");
    fs::create_directories(folder + "/Folder/Deeper");
    // The ending ".tmp" counts in either case but only at the end of the name, so "C.TMP" is
    // skipped while "x.tmp.txt" and the bare "tmp" stay. "cvs.txt" stays too, as it merely begins
    // like the CVS folder.
    for (const char* name : {"a.txt", "b.tmp", "C.TMP", "d~", ".hidden", "cvs.txt", "tmp", "x.tmp.txt"})
        WriteFile(folder + "/" + name, "x");

    // An entry put in beforehand shows that listing adds to the set and does not replace it.
    std::set<std::string> entries = {"kept/from/before"};
    ASSERT_TRUE(ListDirectory(folder, entries));
    // "Folder" is listed but not "Folder/Deeper": only one level is read.
    const std::set<std::string> expected = {"kept/from/before", folder + "/a.txt", folder + "/cvs.txt",
                                            folder + "/tmp", folder + "/x.tmp.txt", folder + "/Folder"};
    EXPECT_EQ(expected, entries);

    std::set<std::string> none;
    EXPECT_FALSE(ListDirectory(m_Data + "/Missing", none));
    EXPECT_FALSE(ListDirectory(m_Data + "/Sub/File.bin", none));
    EXPECT_TRUE(none.empty());
}

TEST_F(FileUtilitiesTest, ListDirectoryWritesFullPathsWithSlashes)
{
    std::set<std::string> entries;
    // The slash at the end of the folder must not be doubled in the entries.
    ASSERT_TRUE(ListDirectory(m_Data + "/Sub/", entries));
    EXPECT_EQ(std::set<std::string>{m_Data + "/Sub/File.bin"}, entries);
}

TEST_F(FileUtilitiesTest, APathIsLockedWhenAFileAtOrBelowItIsHeld)
{
    fs::create_directories(m_Data + "/Tree/Deeper");
    WriteFile(m_Data + "/Tree/Deeper/held", "x");
    // This link leads back up to Tree, so a walk that followed links would go round through
    // Deeper/loop again and again.
    ASSERT_EQ(0, symlink((m_Data + "/Tree").c_str(), (m_Data + "/Tree/Deeper/loop").c_str()));
    EXPECT_FALSE(IsPathLocked(m_Data + "/Tree"));
    EXPECT_FALSE(IsPathLocked(m_Data + "/Tree/Deeper/held"));
    // A missing path counts as not locked and is not an error.
    EXPECT_FALSE(IsPathLocked(m_Data + "/Missing"));
    {
        File holder;
        ASSERT_TRUE(holder.Open(m_Data + "/Tree/Deeper/held", kFileRead));
        EXPECT_TRUE(IsPathLocked(m_Data + "/Tree/Deeper/held")) << "a reader keeps writers out";
        EXPECT_TRUE(IsPathLocked(m_Data + "/Tree"));
    }
    // The holder was closed at the end of the block above, which must free the whole tree again.
    EXPECT_FALSE(IsPathLocked(m_Data + "/Tree"));
    EXPECT_EQ("x", ReadFile(m_Data + "/Tree/Deeper/held")) << "testing changes nothing";
}
} // namespace
