// The crash message box: its layout and drawing without a display, its answers to keys and clicks,
// and the program itself on a private X display, dismissed the way a user would.

#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PlatformDependent/ConfigDialog/DialogFont.h"
#include "PlatformDependent/CrashMessageBox/CrashMessageBox.h"
#include "Tests/TestSupport/XvfbDisplay.h"

extern char** environ;

namespace
{
const char* const kMessage = "The game crashed.\nThe crash report folder named \"Crash_2011-03-05_142206\" next to "
                             "game executable.\nIt would be great if you'd send it to the developer of the game!";

uint32_t PixelAt(SDL_Surface* surface, int x, int y)
{
    return static_cast<const uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x] & 0xFFFFFF;
}

// How many pixels of the rectangle are darker than the box's face.
int DarkPixels(SDL_Surface* surface, const DialogRect& rect)
{
    int count = 0;
    for (int y = rect.top; y < rect.top + rect.height; ++y)
        for (int x = rect.left; x < rect.left + rect.width; ++x)
            count += (PixelAt(surface, x, y) & 0xFF) < 0x80;
    return count;
}

class CrashMessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Font = DialogFont::Create(15);
        ASSERT_NE(nullptr, m_Font);
    }
    std::unique_ptr<DialogFont> m_Font;
};

TEST_F(CrashMessageBoxTest, EveryLineIsDrawnInsideTheBoxAboveTheButton)
{
    CrashMessageBox box(*m_Font, kMessage);
    ASSERT_EQ(3u, box.GetLines().size());
    EXPECT_EQ("It would be great if you'd send it to the developer of the game!", box.GetLines()[2]);

    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, box.GetWidth(), box.GetHeight(), 32,
                                                          SDL_PIXELFORMAT_XRGB8888);
    ASSERT_NE(nullptr, surface);
    box.Draw(surface);
    int bottom = 0;
    for (size_t i = 0; i < box.GetLines().size(); ++i)
    {
        const DialogRect& line = box.GetLineRect(i);
        EXPECT_GE(line.left, 0);
        EXPECT_LE(line.left + line.width, box.GetWidth()) << "line " << i << " is cut";
        EXPECT_GT(DarkPixels(surface, line), 20) << "line " << i << " was not drawn";
        EXPECT_GE(line.top, bottom) << "lines overlap";
        bottom = line.top + line.height;
    }
    const DialogRect& button = box.GetButtonRect();
    EXPECT_GE(button.top, bottom);
    EXPECT_LE(button.left + button.width, box.GetWidth());
    EXPECT_LE(button.top + button.height, box.GetHeight());
    // The face around the text is the box's colour, and the button carries its caption.
    EXPECT_EQ(0xF0F0F0u, PixelAt(surface, 1, 1));
    EXPECT_GT(DarkPixels(surface, {button.left + 2, button.top + 2, button.width - 4, button.height - 4}), 5);
    SDL_FreeSurface(surface);
}

TEST_F(CrashMessageBoxTest, OnlyTheButtonAndTheClosingKeysCloseIt)
{
    CrashMessageBox box(*m_Font, "one line");
    const DialogRect& button = box.GetButtonRect();
    struct Click
    {
        int32_t x, y;
        CrashMessageBox::Action action;
    };
    const Click clicks[] = {
        {button.left + button.width / 2, button.top + button.height / 2, CrashMessageBox::kClose},
        {button.left, button.top, CrashMessageBox::kClose},
        {button.left - 1, button.top, CrashMessageBox::kNothing},
        {button.left + button.width, button.top, CrashMessageBox::kNothing},
        {2, 2, CrashMessageBox::kNothing},
    };
    for (const Click& click : clicks)
        EXPECT_EQ(click.action, box.OnMouseDown(click.x, click.y)) << click.x << ", " << click.y;

    struct Key
    {
        int32_t code;
        CrashMessageBox::Action action;
    };
    const Key keys[] = {{SDLK_RETURN, CrashMessageBox::kClose}, {SDLK_KP_ENTER, CrashMessageBox::kClose},
                        {SDLK_ESCAPE, CrashMessageBox::kClose}, {SDLK_SPACE, CrashMessageBox::kClose},
                        {SDLK_a, CrashMessageBox::kNothing},     {SDLK_TAB, CrashMessageBox::kNothing}};
    for (const Key& key : keys)
        EXPECT_EQ(key.action, box.OnKeyDown(key.code)) << SDL_GetKeyName(key.code);
}

// The program with DISPLAY set as given; its process id.
pid_t StartMessageProgram(const std::string& display)
{
    // The window system's libraries keep buffers for the life of the process, which the
    // sanitized build's leak check would turn into a failing exit status.
    std::vector<std::string> variables = {"DISPLAY=" + display, "ASAN_OPTIONS=detect_leaks=0"};
    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string text = *variable;
        if (text.compare(0, 8, "DISPLAY=") != 0 && text.compare(0, 13, "ASAN_OPTIONS=") != 0)
            variables.push_back(text);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(&variable[0]);
    envp.push_back(nullptr);
    std::string program = QUARN_CRASH_MESSAGE_EXECUTABLE;
    std::string title = "Oops!";
    std::string text = kMessage;
    char* argv[] = {&program[0], &title[0], &text[0], nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    return pid;
}

// The exit status once the process ended within the time, -1 when it did not (it is killed).
int WaitFor(pid_t pid, std::chrono::seconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST(CrashMessageProgramTest, ShowsTheBoxUntilTheUserDismissesIt)
{
    testsupport::XvfbDisplay display;
    ASSERT_TRUE(display.IsRunning()) << display.GetError();
    const pid_t pid = StartMessageProgram(display.GetName());
    ASSERT_GT(pid, 0);
    // Polled until the box is there or the program ended without one (no font, no display).
    std::string window;
    int status = 0;
    pid_t ended = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (window.empty() && ended == 0 && std::chrono::steady_clock::now() < end)
    {
        window = testsupport::FindVisibleWindowTitled(display.GetName(), "Oops!");
        ended = waitpid(pid, &status, WNOHANG);
        if (window.empty() && ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (window.empty() && ended == 0)
        WaitFor(pid, std::chrono::seconds(0)); // out of time: it is killed
    ASSERT_EQ(0, ended) << "the program ended with status " << status << " before a box titled \"Oops!\" appeared";
    ASSERT_FALSE(window.empty()) << "no box titled \"Oops!\" appeared";
    // Still waiting for the user.
    EXPECT_EQ(0, waitpid(pid, &status, WNOHANG));
    testsupport::RunWithDisplay(display.GetName(), "xdotool key --window " + window + " Return");
    EXPECT_EQ(0, WaitFor(pid, std::chrono::seconds(60)));
}

TEST(CrashMessageProgramTest, WithoutADisplayItSaysSoAndEnds)
{
    const pid_t pid = StartMessageProgram("");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(1, WaitFor(pid, std::chrono::seconds(60)));
}
} // namespace
