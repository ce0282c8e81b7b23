/*
 * Checks that text put on the clipboard comes back unchanged within one process, on a second
 * thread too, and that unconvertible text leaves it empty.
 */
#include "PlatformDependent/Linux/Clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{
TEST(ClipboardTest, TextSetIsTheTextGotWithinTheProcess)
{
    for (const char* text : {"plain", "", "caf\xC3\xA9 \xF0\x9F\x98\x80", "two\nlines"})
    {
        SetClipboardText(text);
        EXPECT_EQ(text, GetClipboardText());
    }
    SetClipboardText("from the main thread");
    std::string seen;
    std::thread([&seen]() { seen = GetClipboardText(); }).join();
    EXPECT_EQ("from the main thread", seen);
}

TEST(ClipboardTest, TextThatDoesNotConvertEmptiesTheClipboard)
{
    SetClipboardText("before");
    // The byte FF never occurs in UTF-8, so converting this text fails.
    SetClipboardText("bad\xFF");
    EXPECT_EQ("", GetClipboardText());
}
} // namespace
