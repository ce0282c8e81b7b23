#include "PlatformDependent/Linux/BoundedText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// "a", "é" (2 bytes), "€" (3 bytes), "😀" (4 bytes, a surrogate pair in UTF-16).
const char kMixed[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
} // namespace

TEST(BoundedTextTest, CopyStopsBeforeASequenceThatWouldNotFit)
{
    const std::pair<size_t, const char*> cases[] = {
        {0, ""},
        {1, "a"},
        {2, "a"},
        {3, "a\xC3\xA9"},
        {5, "a\xC3\xA9"},
        {6, "a\xC3\xA9\xE2\x82\xAC"},
        {9, "a\xC3\xA9\xE2\x82\xAC"},
        {10, kMixed},
        {100, kMixed},
    };
    for (const auto& c : cases)
    {
        char buffer[16];
        memset(buffer, 'x', sizeof(buffer));
        const size_t copied = CopyTextBounded(buffer, c.first, kMixed);
        EXPECT_STREQ(c.second, buffer) << c.first;
        EXPECT_EQ(strlen(c.second), copied);
        EXPECT_EQ('x', buffer[copied + 1 < sizeof(buffer) ? copied + 1 : copied]) << "written past the terminator";
    }
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(0u, CopyTextBounded(buffer, 3, nullptr));
    EXPECT_EQ('\0', buffer[0]);
}

TEST(BoundedTextTest, Utf16LengthCountsSurrogatePairsAndStrayBytes)
{
    EXPECT_EQ(0u, CountUTF16Units(""));
    EXPECT_EQ(5u, CountUTF16Units(kMixed));
    // A stray continuation byte, an invalid lead and a sequence cut off at the end count one each.
    EXPECT_EQ(4u, CountUTF16Units("\x80" "b\xFF" "\xE2\x82"));
}

TEST(BoundedTextTest, TruncationKeepsWholeCharacters)
{
    const std::pair<size_t, std::string> cases[] = {
        {0, ""},
        {1, "a"},
        {3, "a\xC3\xA9\xE2\x82\xAC"},
        // The pair does not split: four units leave it out whole.
        {4, "a\xC3\xA9\xE2\x82\xAC"},
        {5, kMixed},
        {127, kMixed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, TruncateToUTF16Units(kMixed, c.first)) << c.first;

    // A product name far longer than a 127-character tip keeps its first 127 characters.
    const std::string longName(300, 'P');
    EXPECT_EQ(std::string(127, 'P'), TruncateToUTF16Units(longName, 127));
}
