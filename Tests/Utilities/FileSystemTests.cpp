/*
 * Tests path resolution, existence checks, sizes and exact reads against a real temporary folder.
 * The fixture builds the folder and makes its Data folder the base, so the relative paths in the
 * tests resolve there. The base folder is shared state outside the fixture: a test may change it,
 * and TearDown clears it before the files are removed.
 */
#include "PlatformDependent/Posix/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
// A folder with "Data/Sub/File.bin" (10 bytes 0..9), the base folder while the test runs.
class FileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* temp = std::getenv("TMPDIR");
        std::string pattern = std::string(temp != nullptr && temp[0] != '\0' ? temp : "/tmp") + "/quarn-fs-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        m_Root = pattern;
        std::filesystem::create_directories(m_Root + "/Data/Sub");
        std::ofstream file(m_Root + "/Data/Sub/File.bin", std::ios::binary);
        for (char byte = 0; byte < 10; ++byte)
            file.put(byte);
        // Flushes the ten bytes to disk before a test reads them.
        file.close();
        SetBaseFolder(m_Root + "/Data");
    }
    void TearDown() override
    {
        SetBaseFolder(std::string());
        std::filesystem::remove_all(m_Root);
    }

    std::string m_Root;
};

TEST_F(FileSystemTest, RelativePathsResolveAgainstTheBaseFolderAndRootedOnesStay)
{
    EXPECT_EQ(m_Root + "/Data/Sub/File.bin", MakeAbsolutePath("Sub/File.bin"));
    EXPECT_EQ("/etc/hosts", MakeAbsolutePath("/etc/hosts"));
    EXPECT_EQ("\\share\\x", MakeAbsolutePath("\\share\\x"));
    EXPECT_EQ("C:/Game/x", MakeAbsolutePath("C:/Game/x"));
    // Backslashes become slashes, and the trailing one is kept without being doubled when a path
    // is joined on.
    SetBaseFolder("C:\\Game\\Data\\");
    EXPECT_EQ("C:/Game/Data/", GetBaseFolder());
    EXPECT_EQ("C:/Game/Data/x", MakeAbsolutePath("x"));
    SetBaseFolder(std::string());
    EXPECT_EQ("x", MakeAbsolutePath("x"));
}

TEST_F(FileSystemTest, ExistenceTellsFilesFromFolders)
{
    EXPECT_TRUE(FileExists("Sub/File.bin"));
    EXPECT_FALSE(FileExists("Sub"));
    EXPECT_TRUE(DirectoryExists("Sub"));
    EXPECT_FALSE(DirectoryExists("Sub/File.bin"));
    EXPECT_FALSE(FileExists("Sub/Missing"));
    EXPECT_FALSE(FileExists("sub/file.BIN"));
    EXPECT_TRUE(FileExistsIgnoringCase("sub/file.BIN"));
    EXPECT_TRUE(FileExistsIgnoringCase(m_Root + "/DATA/SUB/file.bin"));
    EXPECT_FALSE(FileExistsIgnoringCase("sub"));
    EXPECT_FALSE(FileExistsIgnoringCase("sub/other.bin"));
}

TEST_F(FileSystemTest, SizesAndExactReads)
{
    EXPECT_EQ(10u, GetFileSizeByPath("Sub/File.bin"));
    EXPECT_EQ(0u, GetFileSizeByPath("Sub/Missing"));
    // Zero stands for a missing file and for a folder alike, so it does not prove that an empty
    // file exists.
    EXPECT_EQ(0u, GetFileSizeByPath("Sub"));

    unsigned char buffer[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Offset 6 plus 4 bytes ends exactly at the file's size of 10.
    EXPECT_TRUE(ReadFromFile("Sub/File.bin", buffer, 6, 4));
    EXPECT_EQ(6, buffer[0]);
    EXPECT_EQ(9, buffer[3]);
    EXPECT_FALSE(ReadFromFile("Sub/File.bin", buffer, 7, 4)) << "fewer bytes than asked";
    // Even an empty read fails beyond the end, while offset 10, the end itself, is accepted.
    EXPECT_FALSE(ReadFromFile("Sub/File.bin", buffer, 11, 0));
    EXPECT_TRUE(ReadFromFile("Sub/File.bin", buffer, 10, 0));
    EXPECT_FALSE(ReadFromFile("Sub/Missing", buffer, 0, 1));
}
} // namespace
