/*
 * Checks the life of the window object that stands in for a real window in batch mode: creation,
 * the icon's state, quitting by signal, and destruction. Creating it claims the quit signals; a
 * raised signal becomes a close message in the player's queue, and ExitBatchMode then asks the
 * quit callback. If the callback accepts, the window goes, the signals are given back and a quit
 * message is posted. Signal handlers and the fatal error text belong to the whole process, so the
 * fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "PlatformDependent/Linux/BoundedText.h"
#include "PlatformDependent/LinuxPlayer/BatchModeWindow.h"
#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "PlatformDependent/LinuxPlayer/PlayerMessageQueue.h"
#include "PlatformDependent/LinuxPlayer/QuitSignals.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
// The window is given a plain function to call, so the count and the answer it should give are
// kept outside the fixture.
int s_QuitRequests = 0;
bool s_AcceptQuit = true;

bool CountingQuitRequest()
{
    ++s_QuitRequests;
    return s_AcceptQuit;
}

class BatchModeWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_QuitRequests = 0;
        s_AcceptQuit = true;
        ResetFatalErrorStateForTests();
    }
    void TearDown() override
    {
        // A test that stops halfway could leave the handlers installed, and the next window could
        // then not claim the signals.
        RemoveQuitSignalHandlers();
        ResetFatalErrorStateForTests();
    }

    std::unique_ptr<BatchModeWindow> Create(const std::string& title)
    {
        return BatchModeWindow::Create(title, m_Queue, &CountingQuitRequest);
    }

    // Takes the waiting messages, in order, as their letters.
    std::string TakeAll()
    {
        // Each message is a single letter, so a whole queue can be compared as one string; an
        // empty string means that nothing was waiting.
        std::string taken;
        PlayerMessage message;
        while (m_Queue.Take(message, false))
            taken += static_cast<char>(message);
        return taken;
    }

    // What the message loop does with a close request.
    void DispatchCloseRequests(BatchModeWindow& window)
    {
        // The queue is emptied once, before any message is handled, so the quit that ExitBatchMode
        // posts stays in it for the test to find. Messages other than a close are dropped.
        for (char message : TakeAll())
        {
            if (message == kPlayerMessageClose)
                window.ExitBatchMode();
        }
    }

    LogCapture m_Log;
    // The windows are locals of the tests and so go before the fixture's members; the queue is
    // still there for the quit that a window posts as it is destroyed.
    PlayerMessageQueue m_Queue;
};

TEST_F(BatchModeWindowTest, CreatedWithTheTitleAsTipAndTheIconHidden)
{
    std::unique_ptr<BatchModeWindow> window = Create("Courtyard");
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(window->HasWindow());
    EXPECT_EQ("Courtyard", window->GetTip());
    EXPECT_TRUE(window->IsIconAdded());
    EXPECT_FALSE(window->IsIconShown());
    EXPECT_TRUE(AreQuitSignalHandlersInstalled());

    EXPECT_TRUE(window->ShowNotifyIcon(true));
    EXPECT_TRUE(window->IsIconShown());
    // Showing an icon that is already shown is a success, not an error.
    EXPECT_TRUE(window->ShowNotifyIcon(true));
    EXPECT_TRUE(window->ShowNotifyIcon(false));
    EXPECT_FALSE(window->IsIconShown());
    EXPECT_EQ("", TakeAll());
}

TEST_F(BatchModeWindowTest, ALongProductNameIsCutToTheTipInsteadOfFailing)
{
    struct Case
    {
        std::string title;
        std::string tip;
    };
    // The capacity includes a terminator, so 127 plain letters fit exactly and a 128th is cut.
    const std::string ascii127(127, 'a');
    // U+1F3F0 (castle) takes two UTF-16 units: 63 of them fill 126 units, a 64th would not fit.
    std::string castles;
    // Seventy castles are 280 bytes. The expected cut after 63 * 4 = 252 bytes leaves the 127th
    // unit unused rather than keeping half a character.
    for (int i = 0; i < 70; ++i)
        castles += "\xF0\x9F\x8F\xB0";
    const Case cases[] = {
        {ascii127, ascii127},
        {ascii127 + "b", ascii127},
        {std::string(600, 'x'), std::string(127, 'x')},
        {castles, castles.substr(0, 63 * 4)},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<BatchModeWindow> window = Create(c.title);
        ASSERT_NE(nullptr, window) << c.title.size() << " bytes";
        EXPECT_EQ(c.tip, window->GetTip()) << c.title.size() << " bytes";
        EXPECT_LE(CountUTF16Units(window->GetTip()), kBatchModeTipCapacity - 1);
        // Cutting the title is normal and must leave no error text behind.
        EXPECT_EQ("", GetErrorDetailText());
    }
}

TEST_F(BatchModeWindowTest, TerminationSignalsAskToQuitAndAnAcceptedQuitEndsTheLoop)
{
    for (int signalNumber : {SIGTERM, SIGINT})
    {
        // Built anew for each signal, because an accepted quit takes the handlers away with the
        // window.
        std::unique_ptr<BatchModeWindow> window = Create("Courtyard");
        ASSERT_NE(nullptr, window);
        // raise() returns only after the handler has run, so the close request can be taken right
        // away without waiting.
        ASSERT_EQ(0, raise(signalNumber));
        DispatchCloseRequests(*window);
        EXPECT_EQ(1, s_QuitRequests);
        EXPECT_FALSE(window->HasWindow());
        EXPECT_FALSE(window->IsIconAdded());
        EXPECT_EQ("", window->GetTip());
        // The signals are given back with the window.
        EXPECT_FALSE(AreQuitSignalHandlersInstalled());

        PlayerMessage message;
        // The quit was posted while the close request was being handled, after the queue had been
        // emptied.
        ASSERT_TRUE(m_Queue.Take(message, false));
        EXPECT_EQ(kPlayerMessageQuit, message);
        EXPECT_EQ(0, m_Queue.GetQuitExitCode());
        // Set back by hand, since SetUp does not run again for the second signal.
        s_QuitRequests = 0;
    }
}

TEST_F(BatchModeWindowTest, ARefusedQuitKeepsThePlayerRunning)
{
    std::unique_ptr<BatchModeWindow> window = Create("Courtyard");
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(window->ShowNotifyIcon(true));
    s_AcceptQuit = false;
    ASSERT_EQ(0, raise(SIGTERM));
    DispatchCloseRequests(*window);
    EXPECT_EQ(1, s_QuitRequests);
    EXPECT_TRUE(window->HasWindow());
    EXPECT_TRUE(window->IsIconShown());
    EXPECT_TRUE(AreQuitSignalHandlersInstalled());
    // No quit may be waiting, or the message loop would end in spite of the refusal.
    EXPECT_EQ("", TakeAll());

    // A later request, accepted, ends it.
    s_AcceptQuit = true;
    ASSERT_EQ(0, raise(SIGINT));
    DispatchCloseRequests(*window);
    // Two in all: the refused request and the accepted one.
    EXPECT_EQ(2, s_QuitRequests);
    EXPECT_FALSE(window->HasWindow());
}

TEST_F(BatchModeWindowTest, DestroyingTheWindowPostsTheQuitAndGivesTheSignalsBack)
{
    struct sigaction before = {};
    // Without a new action sigaction() only reports the present one, kept here for comparison
    // after the window is gone.
    ASSERT_EQ(0, sigaction(SIGTERM, nullptr, &before));
    {
        std::unique_ptr<BatchModeWindow> window = Create("Courtyard");
        ASSERT_NE(nullptr, window);
    }
    // Exactly one quit and nothing else; destruction does not ask the callback, so the player has
    // no chance to refuse.
    EXPECT_EQ(std::string(1, kPlayerMessageQuit), TakeAll());
    EXPECT_EQ(0, s_QuitRequests);
    struct sigaction after = {};
    ASSERT_EQ(0, sigaction(SIGTERM, nullptr, &after));
    EXPECT_EQ(before.sa_handler, after.sa_handler);
}

TEST_F(BatchModeWindowTest, ASecondWindowCannotTakeTheSignalsOver)
{
    std::unique_ptr<BatchModeWindow> first = Create("First");
    ASSERT_NE(nullptr, first);
    std::unique_ptr<BatchModeWindow> second = Create("Second");
    EXPECT_EQ(nullptr, second);
    // The failure is recorded at three levels, and each adds its own line: the icon, the
    // initialization and the creation.
    const std::string details = GetErrorDetailText();
    EXPECT_NE(std::string::npos, details.find("Failed to add notify icon: ")) << details;
    EXPECT_NE(std::string::npos, details.find("Failed to initialize batch mode window.")) << details;
    EXPECT_NE(std::string::npos, details.find("Failed to create batch mode window: ")) << details;
    // The first one still has them.
    EXPECT_TRUE(first->HasWindow());
    EXPECT_TRUE(AreQuitSignalHandlersInstalled());
}

TEST_F(BatchModeWindowTest, ShowingTheIconOfADestroyedWindowFails)
{
    std::unique_ptr<BatchModeWindow> window = Create("Courtyard");
    ASSERT_NE(nullptr, window);
    // The callback accepts by default, so the window goes while the object remains and can still
    // be called.
    window->ExitBatchMode();
    EXPECT_FALSE(window->HasWindow());
    EXPECT_FALSE(window->ShowNotifyIcon(true));
    // A failed call also records its reason in the shared error text.
    EXPECT_NE(std::string::npos, GetErrorDetailText().find("Failed to show notify icon: "));
}
} // namespace
