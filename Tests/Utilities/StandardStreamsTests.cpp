/*
 * Checks the redirection of standard output and error by performing it in a forked child and
 * reading the resulting files from the parent. RunRedirectionInChild turns the child's end into a
 * number, and the tests expect 0 before they compare file contents. A failed expectation inside
 * the child would not reach the parent's test results, so child code reports through its exit code
 * or through what it writes.
 */
#include "PlatformDependent/Posix/StandardStreams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Tests/TestSupport/TemporaryFile.h"

namespace
{
using testfolder::TemporaryFile;

// Redirection changes the whole process's standard streams: it runs in a child, which leaves with
// _exit so that nothing is flushed on the way out. What reaches the files was written unbuffered.
int RunRedirectionInChild(const std::function<void()>& body)
{
    // The child gets a copy of the stdio buffers. Text still pending here could otherwise be
    // written a second time by the child, into the files under test.
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0)
    {
        body();
        _exit(0);
    }
    int status = 0;
    // -1 means the child could not be started or waited for; it cannot be mistaken for an exit
    // code.
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    // A child killed by a signal gives 128 plus the signal number, such as 134 for SIGABRT (6), so
    // a crash never looks like the expected 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Mixes stdio with direct writes, which bypass stdio's buffer. If stdout were still buffered,
// "raw-out " would land ahead of "out1 ", and the final "out2" would be lost at _exit. Each count
// of 8 covers the text with its trailing space, without the terminator.
void WriteToBothStreams()
{
    printf("out1 ");
    fprintf(stderr, "err1 ");
    write(STDOUT_FILENO, "raw-out ", 8);
    write(STDERR_FILENO, "raw-err ", 8);
    printf("out2");
}

TEST(StandardStreamsTest, AppendKeepsWhatTheFilesHeldAndWritesUnbuffered)
{
    TemporaryFile output("quarn-streams");
    TemporaryFile error("quarn-streams");
    output.Write("old output|");
    error.Write("old error|");
    EXPECT_EQ(RunRedirectionInChild([&] {
                  RedirectStandardStreams(output.CPath(), error.CPath(), true);
                  WriteToBothStreams();
              }),
              0);
    EXPECT_EQ(output.Read(), "old output|out1 raw-out out2");
    EXPECT_EQ(error.Read(), "old error|err1 raw-err ");
}

TEST(StandardStreamsTest, TruncateEmptiesTheFilesFirst)
{
    TemporaryFile output("quarn-streams");
    TemporaryFile error("quarn-streams");
    output.Write("old output|");
    error.Write("old error|");
    EXPECT_EQ(RunRedirectionInChild([&] {
                  RedirectStandardStreams(output.CPath(), error.CPath(), false);
                  WriteToBothStreams();
              }),
              0);
    EXPECT_EQ(output.Read(), "out1 raw-out out2");
    EXPECT_EQ(error.Read(), "err1 raw-err ");
}

TEST(StandardStreamsTest, BothStreamsOnOneFileInterleaveInWriteOrder)
{
    for (bool append : {true, false})
    {
        TemporaryFile shared("quarn-streams");
        shared.Write("previous|");
        EXPECT_EQ(RunRedirectionInChild([&] {
                      RedirectStandardStreams(shared.CPath(), shared.CPath(), append);
                      WriteToBothStreams();
                  }),
                  0);
        // This exact order needs both streams to share a file offset or to write at the end of the
        // file. With separate offsets they would overwrite each other's text.
        EXPECT_EQ(shared.Read(), std::string(append ? "previous|" : "") + "out1 err1 raw-out raw-err out2")
            << "append " << append;
    }
}

// Returns a path of exactly the given length below root; its last component is not created. Each
// step adds 200 characters while more than 201 are missing, so the file name gets 1 to 200. With a
// root of 40 and a length of 1040, four folders reach 840, then come a slash and 199 letters. The
// length must exceed the root's by at least 2, or the subtraction wraps or leaves no name.
std::string NestedPathOfLength(const std::string& root, size_t length)
{
    // Components stay well under the file-name limit; folders are created on the way.
    std::string path = root;
    while (path.size() + 1 + 200 < length)
    {
        path += "/" + std::string(199, 'd');
        // The result is ignored because a second call with the same root finds these folders
        // already there.
        mkdir(path.c_str(), 0700);
    }
    path += "/";
    path += std::string(length - path.size(), 'f');
    return path;
}

// Deletes the file, then climbs one slash at a time, removing each folder down to and including
// root. Failures are ignored: a folder still in use by the other nested path stays until that path
// is removed, and a file that was never created does no harm.
void RemoveNestedPath(const std::string& root, std::string path)
{
    unlink(path.c_str());
    while (path.size() > root.size())
    {
        path.resize(path.rfind('/'));
        rmdir(path.c_str());
    }
}

TEST(StandardStreamsTest, PathsUpToTheLimitAreAcceptedLongerOnesLeaveTheStreams)
{
    std::string root = testfolder::TemporaryBase() + "/quarn-streams-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    std::string longest = NestedPathOfLength(root, 1040);
    std::string tooLong = NestedPathOfLength(root, 1041);
    ASSERT_EQ(longest.size(), 1040u);

    TemporaryFile capture("quarn-streams");
    EXPECT_EQ(RunRedirectionInChild([&] {
                  RedirectStandardStreams(longest.c_str(), longest.c_str(), false);
                  printf("at the limit");
              }),
              0);
    FILE* file = fopen(longest.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Zero-filled and read one byte short, so the text is always terminated for the string
    // comparison.
    char contents[32] = {};
    fread(contents, 1, sizeof(contents) - 1, file);
    fclose(file);
    EXPECT_STREQ(contents, "at the limit");

    EXPECT_EQ(RunRedirectionInChild([&] {
                  int descriptor = open(capture.CPath(), O_WRONLY);
                  dup2(descriptor, STDOUT_FILENO);
                  close(descriptor);
                  // The redirection is expected to do nothing here, so the child must turn
                  // buffering off itself, or _exit would discard the text.
                  setvbuf(stdout, nullptr, _IONBF, 0);
                  RedirectStandardStreams(tooLong.c_str(), tooLong.c_str(), false);
                  printf("still here");
              }),
              0);
    EXPECT_EQ(capture.Read(), "still here");
    // The refused path must not leave a file behind either.
    EXPECT_NE(access(tooLong.c_str(), F_OK), 0);

    RemoveNestedPath(root, longest);
    RemoveNestedPath(root, tooLong);
    rmdir(root.c_str());
}

TEST(StandardStreamsTest, TheStandardErrorOfTheStartIsKeptForTheUser)
{
    TemporaryFile terminal("quarn-streams");
    TemporaryFile log("quarn-streams");
    TemporaryFile later("quarn-streams");
    EXPECT_EQ(RunRedirectionInChild([&] {
                  int descriptor = open(terminal.CPath(), O_WRONLY);
                  // The file stands in for the terminal the process was started from.
                  dup2(descriptor, STDERR_FILENO);
                  close(descriptor);
                  if (GetOriginalStandardError() != STDERR_FILENO)
                      _exit(1);
                  RedirectStandardStreams(log.CPath(), log.CPath(), true);
                  // A second redirection keeps the first original.
                  RedirectStandardStreams(later.CPath(), later.CPath(), true);
                  fprintf(stderr, "to the log");
                  // Descriptor 2 now leads to the later file, so this text reaches the terminal
                  // file only through the kept descriptor.
                  write(GetOriginalStandardError(), "to the user", 11);
                  // Not passed on to programs the process starts.
                  if ((fcntl(GetOriginalStandardError(), F_GETFD) & FD_CLOEXEC) == 0)
                      _exit(2);
              }),
              0);
    EXPECT_EQ(terminal.Read(), "to the user");
    EXPECT_EQ(later.Read(), "to the log");
}

TEST(StandardStreamsTest, UnopenablePathLeavesTheStreamUsable)
{
    TemporaryFile capture("quarn-streams");
    TemporaryFile error("quarn-streams");
    EXPECT_EQ(RunRedirectionInChild([&] {
                  int descriptor = open(capture.CPath(), O_WRONLY);
                  dup2(descriptor, STDOUT_FILENO);
                  close(descriptor);
                  setvbuf(stdout, nullptr, _IONBF, 0);
                  // The streams are handled independently: the output path cannot be opened, yet
                  // standard error must still move to its file.
                  RedirectStandardStreams("/nonexistent-folder/out.txt", error.CPath(), true);
                  printf("stdout as before");
                  fprintf(stderr, "stderr moved");
              }),
              0);
    EXPECT_EQ(capture.Read(), "stdout as before");
    EXPECT_EQ(error.Read(), "stderr moved");
}
} // namespace
