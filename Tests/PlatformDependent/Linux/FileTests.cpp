/*
 * Tests File against real files in a private temporary folder: what each open mode does to
 * existing contents, how the position moves, and how open files shut each other out. Every test
 * gets a new fixture, whose SetUp derives the path to open. Results on disk are checked through
 * ReadFile, which goes around File. The locking tests hold the file from the same thread, hand the
 * release to a second thread, or fork a child as the holder.
 */
#include "PlatformDependent/Linux/File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
using linuxtest::ReadFile;
using linuxtest::WriteFile;

class FileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to open
        // "/file.bin" in the root folder.
        ASSERT_FALSE(m_Folder.Path().empty());
        m_Path = m_Folder.Join("file.bin");
    }

    // Turns a failed or short read into a marker that no test expects, so one comparison checks
    // both the count and the bytes.
    std::string ReadAt(File& file, int64_t position, size_t count)
    {
        std::string bytes(count, '\0');
        if (file.Read(position, &bytes[0], count) != count)
            return "<failed>";
        return bytes;
    }

    // Outlives the File objects local to a test body, so those are closed before the folder is
    // removed.
    linuxtest::TemporaryFolder m_Folder;
    std::string m_Path;
    LogCapture m_Log;
};

TEST_F(FileTest, EachModeTreatsAnExistingFileItsOwnWay)
{
    struct Case
    {
        FileOpenMode mode;
        int64_t firstPosition;
        const char* afterWritingXY;
    };
    const Case cases[] = {
        {kFileCreate, 0, "XY"},          // emptied
        {kFileWrite, 0, "XYcdef"},       // kept, written from the start
        {kFileAppend, 6, "abcdefXY"},    // kept, written at the end
    };
    for (const Case& c : cases)
    {
        WriteFile(m_Path, "abcdef");
        File file;
        ASSERT_TRUE(file.Open(m_Path, c.mode)) << c.mode;
        // Append must report the end of the existing six bytes as soon as it opens, before
        // anything is written.
        EXPECT_EQ(c.firstPosition, file.GetPosition()) << c.mode;
        EXPECT_TRUE(file.Write("XY", 2)) << c.mode;
        EXPECT_EQ(c.firstPosition + 2, file.GetPosition()) << c.mode;
        file.Close();
        EXPECT_EQ(c.afterWritingXY, ReadFile(m_Path)) << c.mode;
    }
}

TEST_F(FileTest, WritingModesCreateAMissingFileAndReadingDoesNot)
{
    File file;
    EXPECT_FALSE(file.Open(m_Path, kFileRead));
    EXPECT_FALSE(file.IsOpen());
    for (FileOpenMode mode : {kFileCreate, kFileWrite, kFileAppend})
    {
        // Removes the file the previous mode made, so that each mode meets a missing one. On the
        // first pass there is nothing to remove and the failure does not matter.
        unlink(m_Path.c_str());
        ASSERT_TRUE(file.Open(m_Path, mode)) << mode;
        EXPECT_EQ(0, file.GetPosition());
        EXPECT_EQ(m_Path, file.GetPath());
        file.Close();
        EXPECT_TRUE(FileExists(m_Path)) << mode;
    }
    EXPECT_FALSE(file.Open(m_Path, static_cast<FileOpenMode>(4))) << "no such mode";
    EXPECT_FALSE(file.Open(m_Folder.Path(), kFileRead)) << "a folder is not a file";
    EXPECT_FALSE(file.Open(m_Folder.Join(std::string(1040, 'n')), kFileCreate)) << "too long a path";
    // None of the failed opens above may log anything; the caller learns of them from the result
    // alone.
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(FileTest, ReadsAndWritesFollowAndSetThePosition)
{
    File file;
    ASSERT_TRUE(file.Open(m_Path, kFileWrite));
    EXPECT_TRUE(file.Write(0, "0123456789", 10));
    EXPECT_EQ(10, file.GetPosition());
    EXPECT_EQ("345", ReadAt(file, 3, 3));
    EXPECT_EQ(6, file.GetPosition());
    EXPECT_EQ("67", ReadAt(file, 6, 2)) << "reading on from where the last read ended";
    EXPECT_TRUE(file.Write(2, "ab", 2));
    EXPECT_EQ(4, file.GetPosition());
    // Without an offset the write goes on at 4. "ab" has replaced bytes 2 and 3, "cd" now replaces
    // 4 and 5, which gives "01abcd6789".
    EXPECT_TRUE(file.Write("cd", 2)) << "at the current position";
    EXPECT_EQ("01abcd6789", ReadAt(file, 0, 10));

    char buffer[4];
    // A read is all or nothing: bytes 8 to 11 are wanted from a file of 10, so the count is 0 and
    // the position becomes -1.
    EXPECT_EQ(0u, file.Read(8, buffer, 4)) << "only two bytes are left";
    EXPECT_EQ(-1, file.GetPosition());
    EXPECT_EQ(0u, file.Read(-5, buffer, 1)) << "no such position";
    EXPECT_EQ(-1, file.GetPosition());
    EXPECT_EQ("89", ReadAt(file, 8, 2)) << "a positioned call recovers";
    EXPECT_EQ(10, file.GetPosition());
    EXPECT_FALSE(file.Write(-1, "x", 1));
    EXPECT_EQ(-1, file.GetPosition());
    // The last good read ended at 10 and the refused write did not move the file, so Z becomes the
    // eleventh byte.
    EXPECT_TRUE(file.Write("Z", 1)) << "after a failure the write lands where the file stands";
    EXPECT_EQ(11, file.GetPosition());
    file.Close();
    EXPECT_EQ("01abcd6789Z", ReadFile(m_Path));
}

TEST_F(FileTest, ReadingAFileOpenedForReadingOnlyFailsToWrite)
{
    WriteFile(m_Path, "data");
    File file;
    ASSERT_TRUE(file.Open(m_Path, kFileRead));
    EXPECT_FALSE(file.Write(0, "x", 1));
    // A refused write marks the position as unknown just as a failed read does, yet the file stays
    // open for positioned reads.
    EXPECT_EQ(-1, file.GetPosition());
    EXPECT_EQ("data", ReadAt(file, 0, 4));
    EXPECT_EQ(4, file.GetSize());
}

TEST_F(FileTest, AClosedFileLogsReadsAndWrites)
{
    File file;
    char buffer[1];
    EXPECT_EQ(0u, file.Read(0, buffer, 1));
    EXPECT_FALSE(file.Write(0, "x", 1));
    EXPECT_FALSE(file.Write("x", 1));
    // Closing a file that was never opened counts as success and adds no message to the counts
    // below.
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(1, m_Log.CountOf("Reading failed because the file was not opened"));
    EXPECT_EQ(2, m_Log.CountOf("Writing failed because the file was not opened"));
    EXPECT_EQ(-1, file.GetSize());
}

TEST_F(FileTest, ReadersShareAFileAndAWriterHoldsItAlone)
{
    WriteFile(m_Path, "contents");
    File reader;
    File secondReader;
    File writer;
    ASSERT_TRUE(reader.Open(m_Path, kFileRead));
    EXPECT_TRUE(secondReader.Open(m_Path, kFileRead));
    for (FileOpenMode mode : {kFileCreate, kFileWrite, kFileAppend})
        EXPECT_FALSE(writer.Open(m_Path, mode)) << "busy while read: " << mode;
    // Emptying has to wait until the file is held alone. Emptying it as part of the open call
    // would destroy what the readers are using.
    EXPECT_EQ("contents", ReadFile(m_Path)) << "a create that found the file busy did not empty it";
    reader.Close();
    secondReader.Close();

    ASSERT_TRUE(writer.Open(m_Path, kFileAppend));
    EXPECT_FALSE(reader.Open(m_Path, kFileRead));
    // Exclusion also holds between File objects of one process, which a lock owned by the process
    // as a whole would not give.
    EXPECT_FALSE(File().Open(m_Path, kFileCreate));
    EXPECT_TRUE(IsPathLocked(m_Path));
    writer.Close();
    EXPECT_TRUE(reader.Open(m_Path, kFileRead));
}

TEST_F(FileTest, DestroyingAnOpenFileReleasesIt)
{
    {
        File file;
        // No Close follows: leaving the scope must let go of the file, or the open below would
        // find it busy.
        ASSERT_TRUE(file.Open(m_Path, kFileCreate));
    }
    File again;
    EXPECT_TRUE(again.Open(m_Path, kFileCreate));
}

TEST_F(FileTest, RetryingWaitsForAHolderThatLetsGo)
{
    File holder;
    ASSERT_TRUE(holder.Open(m_Path, kFileCreate));
    File file;
    EXPECT_FALSE(file.Open(m_Path, kFileWrite)) << "without the option: at once";

    // The holder lets go well within the retries' 0.8 s.
    std::thread release([&holder]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        holder.Close();
    });
    // This is EXPECT and not ASSERT because returning before the join would destroy a joinable
    // thread, which terminates the process.
    EXPECT_TRUE(file.Open(m_Path, kFileWrite, kFileOpenRetryWhileBusy));
    release.join();
}

TEST_F(FileTest, RetryingGivesUpWhileTheHolderKeepsTheFile)
{
    File holder;
    ASSERT_TRUE(holder.Open(m_Path, kFileCreate));
    File file;
    EXPECT_FALSE(file.Open(m_Path, kFileRead, kFileOpenRetryWhileBusy));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(File().Open(m_Folder.Join("missing"), kFileRead, kFileOpenRetryWhileBusy))
        << "a missing file is not busy";
}

TEST_F(FileTest, AFileHeldByAnotherProcessIsBusy)
{
    // Two pipes keep the steps in order: the child writes to ready once it has tried to take the
    // file, then waits on done until the checks here are over.
    int ready[2];
    int done[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(done));
    const std::string path = m_Path;
    // RunInChildProcess returns only after the child has ended, so it needs its own thread while
    // this one checks the held file.
    std::thread child([&]() {
        linuxtest::RunInChildProcess([&]() {
            File holder;
            char byte = holder.Open(path, kFileCreate) ? 'y' : 'n';
            if (write(ready[1], &byte, 1) != 1 || read(done[0], &byte, 1) != 1)
                _exit(1);
        });
    });
    char answer = 0;
    ASSERT_EQ(1, read(ready[0], &answer, 1));
    EXPECT_EQ('y', answer);
    EXPECT_TRUE(IsPathLocked(path));
    EXPECT_FALSE(File().Open(path, kFileRead));
    const char release = 'x';
    EXPECT_EQ(1, write(done[1], &release, 1));
    child.join();
    // The join means that the child is gone, and its hold on the file with it.
    EXPECT_FALSE(IsPathLocked(path));
    for (int descriptor : {ready[0], ready[1], done[0], done[1]})
        close(descriptor);
}
} // namespace
