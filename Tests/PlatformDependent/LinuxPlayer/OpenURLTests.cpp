/*
 * Runs OpenURL against a fake opener script and checks what is handed over and what is refused.
 * SetUp writes the script and points the environment at it, so a URL that is let through ends up
 * in a file that WaitForOpener polls for. Refusals are counted in the captured log instead, while
 * a failure to start the opener is read from the console file.
 */
#include "PlatformDependent/LinuxPlayer/OpenURL.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
using linuxtest::ReadFile;
using linuxtest::ScopedEnvironment;

const char kRefusal[] = "OpenURL refused the URL: only http, https and mailto URLs are opened";

// A stand-in "xdg-open" first on PATH that writes its argument count and each argument, one a
// line, to the file $QUARN_TEST_OPENER_OUTPUT (written aside and renamed, so it appears whole).
// The console is the file QUARN_LOG_FILE names, so printed lines can be read back.
class OpenURLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so nothing goes on without a
        // folder.
        ASSERT_FALSE(m_Folder.Path().empty());
        mkdir(m_Folder.Join("bin").c_str(), 0700);
        const std::string opener = m_Folder.Join("bin/xdg-open");
        linuxtest::WriteFile(opener, "#!/bin/sh\n"
                                     "{ echo \"$#\"; for argument in \"$@\"; do echo \"$argument\"; done; }"
                                     " > \"$QUARN_TEST_OPENER_OUTPUT.part\"\n"
                                     "mv \"$QUARN_TEST_OPENER_OUTPUT.part\" \"$QUARN_TEST_OPENER_OUTPUT\"\n");
        // The search along PATH can only start the script if it is executable.
        chmod(opener.c_str(), 0700);
        const char* path = std::getenv("PATH");
        // The old PATH stays behind the new folder because the script itself needs "mv". It is
        // copied into a string before the variable changes, as the pointer from getenv may not
        // outlive that.
        const std::string searchPath = m_Folder.Join("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin");
        m_Path.reset(new ScopedEnvironment("PATH", searchPath.c_str()));
        m_Output.reset(new ScopedEnvironment("QUARN_TEST_OPENER_OUTPUT", OutputPath().c_str()));
        m_LogFile.reset(new ScopedEnvironment("QUARN_LOG_FILE", m_Folder.Join("console.txt").c_str()));
        SetPlayerLogSettingQuery([]() { return kPlayerLogOn; });
    }

    std::string OutputPath() const { return m_Folder.Join("opened.txt"); }

    // What the opener was given, once it has run; empty after waiting in vain.
    std::string WaitForOpener() const
    {
        // The opener runs as a process of its own, so its file may appear after OpenURL returns.
        // 1000 tries of 10 ms give it about 10 seconds.
        for (int i = 0; i < 1000; ++i)
        {
            struct stat status;
            if (stat(OutputPath().c_str(), &status) == 0)
                return ReadFile(OutputPath());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::string();
    }

    LogCapture m_Log; // first: it resets logging, which the console set-up then follows
    linuxtest::TemporaryFolder m_Folder;
    // Held by pointer because the values depend on paths SetUp builds. Being declared after
    // m_Folder, these are destroyed, and the variables restored, before the folder goes.
    std::unique_ptr<ScopedEnvironment> m_Path;
    std::unique_ptr<ScopedEnvironment> m_Output;
    std::unique_ptr<ScopedEnvironment> m_LogFile;
};

TEST_F(OpenURLTest, TheOpenerGetsTheURLAsItsOneArgumentUntouchedByAnyShell)
{
    const std::string url = "https://example.com/a b?q=$(touch pwned)&x=`id`;echo 'hi' | cat > out";
    ASSERT_TRUE(OpenURL(url));
    // The leading 1 is the argument count: a shell splitting the URL at its spaces would change
    // it, and one expanding "$(...)" or the backquotes would change the text.
    EXPECT_EQ("1\n" + url + "\n", WaitForOpener());
    struct stat status;
    // Checked only after the opener has finished; "touch pwned" would have made the file in the
    // current folder.
    EXPECT_NE(0, stat("pwned", &status)) << "nothing in the URL ran";
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(OpenURLTest, OnlyWebAndMailURLsAreHandedOver)
{
    struct Case
    {
        std::string url;
        bool opened;
    };
    const Case cases[] = {
        {"http://example.com/", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"mailto:someone@example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"--help", false},
        {"httpx://example.com", false},
        {"http", false},
        {"", false},
        {"http://example.com/\nsecond line", false},
        {"http://example.com/\x7F", false},
        {"http://example.com/bad\xFF", false},
        {"http://example.com/" + std::string(2083 - 19, 'a'), true},  // 2083 characters
        {"http://example.com/" + std::string(2084 - 19, 'a'), false}, // too long for the URL buffer
    };
    for (const Case& c : cases)
    {
        // Without this, WaitForOpener would return at once with the file of an earlier case.
        std::remove(OutputPath().c_str());
        // The refusal count below must cover this case alone.
        m_Log.Clear();
        EXPECT_EQ(c.opened, OpenURL(c.url)) << c.url;
        if (c.opened)
        {
            EXPECT_EQ("1\n" + c.url + "\n", WaitForOpener()) << c.url;
        }
        else
        {
            EXPECT_EQ(1, m_Log.CountOf(kRefusal)) << c.url;
        }
    }
}

TEST_F(OpenURLTest, AnOpenerThatCannotStartIsPrintedWithTheErrorNumber)
{
    // Hides the PATH from SetUp until the test ends. The folder does not exist, so the lookup
    // fails with ENOENT, which is the 2 expected below.
    ScopedEnvironment emptyPath("PATH", m_Folder.Join("nothing-here").c_str());
    EXPECT_FALSE(OpenURL("http://example.com/"));
    EXPECT_NE(std::string::npos, ReadFile(m_Folder.Join("console.txt")).find("OpenURL failed with error 2\n"));
}
} // namespace
