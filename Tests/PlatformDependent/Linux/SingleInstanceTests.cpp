/*
 * Sets SingleInstance objects against each other to check that one holds a lock while later ones
 * find it and hand it a text. A newcomer calls CheckForOtherInstance, which takes the lock or
 * reports a holder, then FindOtherInstanceWindow, then ActivateOtherInstance. The holder's
 * listener thread collects the texts, and TakeActivationRequests gives them out. Lock and socket
 * files are named after the given name and the display, in the folder of XDG_RUNTIME_DIR.
 * ConnectRaw and SendHeader go around the class to speak to that socket directly.
 */
#include "PlatformDependent/Linux/SingleInstance.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

using linuxtest::ScopedEnvironment;

namespace
{
// Every instance of a test lives in a runtime folder of its own, on no display.
class SingleInstanceTest : public ::testing::Test
{
protected:
    // With both display variables unset the mutex name ends in a bare dash, as in
    // "Game-SingleInstanceMutex-"; a developer's real display would change the file names that the
    // tests spell out.
    SingleInstanceTest()
        : m_Runtime("XDG_RUNTIME_DIR", m_Folder.Path().c_str())
        , m_Wayland("WAYLAND_DISPLAY", nullptr)
        , m_Display("DISPLAY", nullptr)
    {
    }

    // The texts handed over to first, waiting a little for its listener thread.
    static std::vector<std::string> WaitForTexts(SingleInstance& first, size_t count)
    {
        // Up to 500 tries with pauses of 2 ms give the listener about a second. On a timeout the
        // texts so far are returned, so the caller's comparison fails instead of the test hanging.
        std::vector<std::string> all;
        std::vector<std::string> texts;
        for (int attempt = 0; attempt < 500 && all.size() < count; ++attempt)
        {
            if (first.TakeActivationRequests(texts))
                all.insert(all.end(), texts.begin(), texts.end());
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return all;
    }

    // A raw connection to the first instance's socket, as an instance that speaks the protocol
    // badly would make.
    int ConnectRaw(const std::string& mutexName)
    {
        // The socket lies in the runtime folder under the full mutex name, so callers pass
        // "Game-SingleInstanceMutex-" and not just "Game".
        const std::string path = m_Folder.Join(mutexName + ".socket");
        sockaddr_un address;
        memset(&address, 0, sizeof(address));
        address.sun_family = AF_UNIX;
        // The structure was zeroed and one byte is held back, so the path stays terminated even
        // when it is cut.
        strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        {
            close(descriptor);
            return -1;
        }
        // The caller owns the descriptor and closes it; -1 means that nobody accepted the
        // connection.
        return descriptor;
    }

    // A message starts with three 32-bit words, each sent least significant byte first whatever
    // the host's order: 0x004A goes out as 4A 00 00 00. A payload of the stated size follows
    // separately.
    static void SendHeader(int descriptor, uint32_t message, uint32_t parameter, uint32_t size)
    {
        unsigned char header[12];
        const uint32_t words[3] = {message, parameter, size};
        for (int word = 0; word < 3; ++word)
            for (int byte = 0; byte < 4; ++byte)
                header[word * 4 + byte] = static_cast<unsigned char>(words[word] >> (8 * byte));
        // MSG_NOSIGNAL turns a connection closed by the other side into an error here; SIGPIPE
        // would end the whole test program.
        ASSERT_EQ(12, send(descriptor, header, 12, MSG_NOSIGNAL));
    }

    // Declared before the overrides because m_Runtime takes its path while it is being built.
    linuxtest::TemporaryFolder m_Folder;
    ScopedEnvironment m_Runtime;
    ScopedEnvironment m_Wayland;
    ScopedEnvironment m_Display;
};
} // namespace

TEST_F(SingleInstanceTest, SecondInstanceFindsTheFirstAndHandsItsTextOver)
{
    SingleInstance first("C--Games-My-Game-exe");
    // The check is what claims the lock, so the first instance has to make it before the second is
    // asked.
    EXPECT_FALSE(first.CheckForOtherInstance());
    EXPECT_FALSE(first.IsAnotherInstanceRunning());
    EXPECT_EQ("C--Games-My-Game-exe-SingleInstanceMutex-", first.GetMutexName());

    SingleInstance second("C--Games-My-Game-exe");
    EXPECT_TRUE(second.CheckForOtherInstance());
    EXPECT_TRUE(second.IsAnotherInstanceRunning());
    // Activation needs the instance found here, so a failure ends the test at this point.
    ASSERT_TRUE(second.FindOtherInstanceWindow());
    EXPECT_TRUE(second.ActivateOtherInstance("dummy"));

    EXPECT_EQ(std::vector<std::string>{"dummy"}, WaitForTexts(first, 1));
    std::vector<std::string> texts;
    EXPECT_FALSE(first.TakeActivationRequests(texts)) << "each text is taken once";
    EXPECT_TRUE(texts.empty());
}

TEST_F(SingleInstanceTest, IdentityIsTheSameNumberForTheSameNameInEveryInstance)
{
    SingleInstance a("Game");
    SingleInstance b("Game");
    SingleInstance other("OtherGame");
    EXPECT_EQ(a.GetIdentityMessage(), b.GetIdentityMessage());
    EXPECT_NE(a.GetIdentityMessage(), other.GetIdentityMessage());
    // Identity numbers stay within 0xC000 to 0xFFFF, so 0x004A, the number under which the raw
    // test below sends texts, can never be one. Any number but the instance's own is answered with
    // 0.
    EXPECT_GE(a.GetIdentityMessage(), 0xC000u);
    EXPECT_LE(a.GetIdentityMessage(), 0xFFFFu);
    EXPECT_EQ(a.GetIdentityMessage(), a.AnswerIdentityMessage(a.GetIdentityMessage()));
    EXPECT_EQ(0u, a.AnswerIdentityMessage(other.GetIdentityMessage()));
    EXPECT_EQ(0u, a.AnswerIdentityMessage(0x004A));
}

TEST_F(SingleInstanceTest, OtherNamesAndOtherDisplaysDoNotMeet)
{
    ScopedEnvironment display("DISPLAY", ":0");
    // Each instance is built and checked while the display it should see is set; the overrides
    // below nest and are undone in reverse order at the end of the test.
    SingleInstance first("Game");
    ASSERT_FALSE(first.CheckForOtherInstance());
    EXPECT_EQ("Game-SingleInstanceMutex-:0", first.GetMutexName());

    SingleInstance otherName("Game2");
    EXPECT_FALSE(otherName.CheckForOtherInstance());
    EXPECT_FALSE(otherName.FindOtherInstanceWindow()) << "nothing to look for without another instance";

    ScopedEnvironment otherDisplay("DISPLAY", ":1");
    SingleInstance onOtherDisplay("Game");
    EXPECT_FALSE(onOtherDisplay.CheckForOtherInstance());
    {
        // Wayland's display name goes first when both are set.
        ScopedEnvironment wayland("WAYLAND_DISPLAY", "wayland-0");
        SingleInstance onWayland("Game");
        EXPECT_FALSE(onWayland.CheckForOtherInstance());
        EXPECT_EQ("Game-SingleInstanceMutex-wayland-0", onWayland.GetMutexName());
    }
    // Back to ":0" while first still holds its lock: the same name on the same display meets
    // again.
    ScopedEnvironment sameDisplay("DISPLAY", ":0");
    SingleInstance onSameDisplay("Game");
    EXPECT_TRUE(onSameDisplay.CheckForOtherInstance());
    EXPECT_TRUE(onSameDisplay.FindOtherInstanceWindow());
}

TEST_F(SingleInstanceTest, LockGoesWithTheFirstInstanceAndAStaleSocketIsReplaced)
{
    {
        // The inner scope ends this instance and so frees the lock before the next one asks for
        // it.
        SingleInstance first("Game");
        ASSERT_FALSE(first.CheckForOtherInstance());
        // Asking again does not make the holder its own rival.
        EXPECT_FALSE(first.CheckForOtherInstance());
    }
    // A socket file left behind by an instance that died without cleaning up.
    linuxtest::WriteFile(m_Folder.Join("Game-SingleInstanceMutex-.socket"), "stale");

    // Binding a socket to a path that already exists fails, so the new holder has to clear the
    // stale file before a later instance can reach it.
    SingleInstance next("Game");
    EXPECT_FALSE(next.CheckForOtherInstance());
    SingleInstance later("Game");
    ASSERT_TRUE(later.CheckForOtherInstance());
    ASSERT_TRUE(later.FindOtherInstanceWindow());
    EXPECT_TRUE(later.ActivateOtherInstance("from later"));
    EXPECT_EQ(std::vector<std::string>{"from later"}, WaitForTexts(next, 1));
}

TEST_F(SingleInstanceTest, ASecondProcessHandsOverAndTheFirstReceives)
{
    // The first two pipes carry bytes from the child to the parent. The third carries none:
    // closing its write end is the signal.
    int ready[2];
    int received[2];
    // The first instance has the text as soon as its listener took it, a moment before the
    // listener answers: it stays until the second has its answer (or is gone).
    int answered[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(received));
    ASSERT_EQ(0, pipe(answered));
    // Output still in the stdio buffers would be copied into the child and could be printed twice.
    fflush(nullptr);
    // The parent forks before it makes an instance of its own, since threads such as the listener
    // do not survive into a forked child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The first instance runs in the child; it reports what it was handed.
        SingleInstance first("Game");
        // The answer travels as one letter, 'y' for being the first instance and 'n' for having
        // found another.
        const bool other = first.CheckForOtherInstance();
        const char state = other ? 'n' : 'y';
        if (write(ready[1], &state, 1) != 1)
            _exit(2);
        const std::vector<std::string> texts = WaitForTexts(first, 1);
        const std::string text = texts.size() == 1 ? texts[0] : std::string("<none>");
        if (write(received[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            _exit(3);
        // The child inherited this write end as well; while it stayed open, the read below would
        // never see the end of the pipe.
        close(answered[1]);
        char done = 0;
        // Returns 0 once the parent closes its end or dies; only an interrupted call is repeated.
        while (read(answered[0], &done, 1) < 0 && errno == EINTR)
        {
        }
        // Leaves without destructors or further tests, so the temporary folder the parent still
        // uses is not removed. The lock therefore has to come free through the end of the process
        // alone.
        _exit(0);
    }
    // Without its own copies of the write ends the parent reads an end of file, instead of waiting
    // forever, if the child dies early.
    close(ready[1]);
    close(received[1]);
    close(answered[0]);
    char state = 0;
    // Blocks until the child has made its check; otherwise the parent could take the lock and
    // become the first instance itself.
    ASSERT_EQ(1, read(ready[0], &state, 1));
    EXPECT_EQ('y', state);

    SingleInstance second("Game");
    EXPECT_TRUE(second.CheckForOtherInstance());
    EXPECT_TRUE(second.FindOtherInstanceWindow());
    EXPECT_TRUE(second.ActivateOtherInstance("dummy"));
    // Lets the child go, and may happen only after the hand-over has returned with its answer.
    close(answered[1]);

    char text[64] = {};
    const ssize_t got = read(received[0], text, sizeof(text) - 1);
    EXPECT_EQ("dummy", std::string(text, got > 0 ? static_cast<size_t>(got) : 0));
    int status = 0;
    // The child must be gone before the last check asks for its lock.
    ASSERT_TRUE(testsupport::WaitForChild(child, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(ready[0]);
    close(received[0]);

    // With the first instance gone, its lock is free again.
    SingleInstance afterwards("Game");
    EXPECT_FALSE(afterwards.CheckForOtherInstance());
}

TEST_F(SingleInstanceTest, LongNamesFitTheSocketAddressAndStayApart)
{
    // Longer than a socket address holds (108 bytes on Linux), and the two names differ only in
    // their last letter, so merely cutting them would make them one.
    const std::string common(300, 'n');
    SingleInstance first(common + "A");
    ASSERT_FALSE(first.CheckForOtherInstance());
    SingleInstance different(common + "B");
    EXPECT_FALSE(different.CheckForOtherInstance()) << "names alike up to the cut are still different names";

    SingleInstance second(common + "A");
    ASSERT_TRUE(second.CheckForOtherInstance());
    ASSERT_TRUE(second.FindOtherInstanceWindow());
    // The limit applies to names, not to texts: all 1000 characters have to arrive.
    EXPECT_TRUE(second.ActivateOtherInstance(std::string(1000, 't')));
    EXPECT_EQ(std::vector<std::string>{std::string(1000, 't')}, WaitForTexts(first, 1));
}

TEST_F(SingleInstanceTest, NamesNeverLeaveTheLockFolder)
{
    SingleInstance first("../../escape/Game");
    ASSERT_FALSE(first.CheckForOtherInstance());
    // Dots and slashes each become a dash: "../../" turns into six of them, and the files stay
    // directly inside the runtime folder.
    EXPECT_TRUE(std::filesystem::exists(m_Folder.Join("------escape-Game-SingleInstanceMutex-.lock")));
    SingleInstance second("../../escape/Game");
    EXPECT_TRUE(second.CheckForOtherInstance());
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderAPrivateFolderInTmpServes)
{
    ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", nullptr);
    // The folder in /tmp is shared by all of the user's processes, so the process number keeps
    // parallel test runs apart.
    const std::string name = "QuarnTest-" + std::to_string(getpid());
    SingleInstance first(name);
    ASSERT_FALSE(first.CheckForOtherInstance());
    SingleInstance second(name);
    EXPECT_TRUE(second.CheckForOtherInstance());
    EXPECT_TRUE(second.FindOtherInstanceWindow());
    const std::string folder = "/tmp/quarn-" + std::to_string(getuid());
    // Only the permission bits are compared: the owner has full access, group and others none.
    EXPECT_EQ(0700u, static_cast<unsigned>(std::filesystem::status(folder).permissions()) & 0777u);
}

TEST_F(SingleInstanceTest, BadlySpokenMessagesAreSurvived)
{
    SingleInstance first("Game");
    ASSERT_FALSE(first.CheckForOtherInstance());
    const std::string socketName = "Game-SingleInstanceMutex-";

    // A text sent without its terminating zero is taken as far as it was sent.
    int raw = ConnectRaw(socketName);
    ASSERT_GE(raw, 0);
    // The stated size is 3, so the listener must end the text itself and not count on a zero in
    // the payload.
    SendHeader(raw, 0x004A, 0, 3);
    ASSERT_EQ(3, send(raw, "abc", 3, MSG_NOSIGNAL));
    unsigned char answer[4] = {};
    ASSERT_EQ(4, recv(raw, answer, 4, MSG_WAITALL));
    EXPECT_EQ(1, answer[0]);
    // A message nobody handles is answered with 0.
    SendHeader(raw, 0x1234, 0, 0);
    // Asked over the same connection, which shows that the listener keeps it open after a handled
    // message.
    ASSERT_EQ(4, recv(raw, answer, 4, MSG_WAITALL));
    EXPECT_EQ(0, answer[0] | answer[1] | answer[2] | answer[3]);
    close(raw);
    EXPECT_EQ(std::vector<std::string>{"abc"}, WaitForTexts(first, 1));

    // A payload far beyond any command line ends that connection, not the listener.
    raw = ConnectRaw(socketName);
    ASSERT_GE(raw, 0);
    // Announces nearly 2 GiB and sends none of it, so the listener has to refuse by the header
    // alone. A recv() of 0 is an orderly close by the other side.
    SendHeader(raw, 0x004A, 0, 0x7FFFFFFF);
    EXPECT_EQ(0, recv(raw, answer, 4, MSG_WAITALL)) << "the first instance hangs up";
    close(raw);

    // An ordinary hand-over proves that the listener still accepts new connections after the
    // refusal.
    SingleInstance second("Game");
    ASSERT_TRUE(second.CheckForOtherInstance());
    ASSERT_TRUE(second.FindOtherInstanceWindow());
    EXPECT_TRUE(second.ActivateOtherInstance("still listening"));
    EXPECT_EQ(std::vector<std::string>{"still listening"}, WaitForTexts(first, 1));
}

TEST_F(SingleInstanceTest, NoHandOverWithoutAFoundInstance)
{
    // Neither checked nor searched, so there is nobody to hand a text to and no text waiting.
    SingleInstance lonely("Game");
    EXPECT_FALSE(lonely.ActivateOtherInstance("dummy"));
    // Filled beforehand to show that the list is cleared even when nothing is taken.
    std::vector<std::string> texts{"old"};
    EXPECT_FALSE(lonely.TakeActivationRequests(texts));
    EXPECT_TRUE(texts.empty());
}
