/*
 * Tests the conversions between UTF-8 and 16-bit units, for plain text and for paths, whose
 * slashes become backslashes in the wide form and turn back on return. Results are complete or
 * empty, never cut short. Ill-formed UTF-8 makes a conversion fail, whereas a lone surrogate going
 * the other way is replaced. The last tests pin the length limits, which count bytes for UTF-8
 * results and units for wide ones.
 */
#include "PlatformDependent/Linux/PathConversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A braced list with commas cannot be passed to a test macro directly, so expected units go
// through this call.
std::vector<uint16_t> Units(std::initializer_list<uint16_t> units)
{
    return std::vector<uint16_t>(units);
}

TEST(PathConversionTest, Utf8ToWideWritesTheUnitsAndTheTerminatorOrNothing)
{
    struct Case
    {
        const char* utf8;
        int capacity;
        std::vector<uint16_t> expected; // terminator included; empty for a failure
    };
    const Case cases[] = {
        {"abc", 8, Units({'a', 'b', 'c', 0})},
        {"", 1, Units({0})},
        {"\xC3\xA9\xE2\x82\xAC", 8, Units({0xE9, 0x20AC, 0})},  // é €
        {"\xF0\x9F\x98\x80", 8, Units({0xD83D, 0xDE00, 0})},     // one character, a surrogate pair
        {"abc", 4, Units({'a', 'b', 'c', 0})},                   // exactly fits
        {"abcd", 4, Units({})},                                  // the terminator does not fit
        {"\xF0\x9F\x98\x80", 2, Units({})},                      // half a pair never fits
        {"a\xFF" "b", 8, Units({})},                             // ill-formed
        {"a\xC3", 8, Units({})},                                 // cut inside a character
    };
    for (const Case& c : cases)
    {
        // The filler is not zero, so a zero found in the first unit must have been written by the
        // call.
        std::vector<uint16_t> buffer(static_cast<size_t>(c.capacity), 0x7777);
        const int written = Utf8ToWide(c.utf8, buffer.data(), c.capacity);
        // The count includes the terminator: "abc" gives 4 and empty text gives 1, which leaves 0
        // to mean failure.
        EXPECT_EQ(static_cast<int>(c.expected.size()), written) << c.utf8;
        if (c.expected.empty())
        {
            EXPECT_EQ(0, buffer[0]) << "a failure leaves the empty string: " << c.utf8;
        }
        else
        {
            EXPECT_EQ(c.expected, std::vector<uint16_t>(buffer.begin(), buffer.begin() + written)) << c.utf8;
        }
    }
    EXPECT_EQ(0, Utf8ToWide("a", nullptr, 4));
    uint16_t one = 0x7777;
    // Null text converts like empty text, to a lone terminator.
    EXPECT_EQ(1, Utf8ToWide(nullptr, &one, 1));
    EXPECT_EQ(0, one);
}

TEST(PathConversionTest, PathsTurnTheirSeparatorsBothWays)
{
    uint16_t wide[16];
    // Five characters and the terminator make 6.
    ASSERT_EQ(6, Utf8ToWidePath("a/b/c", wide, 16));
    EXPECT_EQ(Units({'a', '\\', 'b', '\\', 'c', 0}), std::vector<uint16_t>(wide, wide + 6));

    std::string utf8 = "old";
    EXPECT_TRUE(WidePathToUtf8(wide, utf8));
    EXPECT_EQ("a/b/c", utf8);
    EXPECT_TRUE(WideStringPathToUtf8(Units({'C', ':', '\\', 0xE9, 0}), utf8));
    EXPECT_EQ("C:/\xC3\xA9", utf8);
    EXPECT_TRUE(WideStringPathToUtf8(Units({'x', '\\', 'y'}), utf8)) << "owned text may end without a zero";
    EXPECT_EQ("x/y", utf8);
    // 0xD800 needs a low surrogate after it, and 'a' is none, so it becomes U+FFFD, the bytes EF
    // BF BD.
    EXPECT_TRUE(WideStringPathToUtf8(Units({0xD800, 'a', 0}), utf8)) << "a lone surrogate is replaced";
    EXPECT_EQ("\xEF\xBF\xBD" "a", utf8);
}

TEST(PathConversionTest, WideStringFromUtf8HoldsExactlyTheUnitsAndItsTerminator)
{
    EXPECT_EQ(Units({'h', 0xE9, 0}), WideStringFromUtf8("h\xC3\xA9"));
    EXPECT_EQ(Units({0}), WideStringFromUtf8(""));
    // A failure gives no units at all, which sets it apart from empty text with its single
    // terminator.
    EXPECT_TRUE(WideStringFromUtf8("bad\xFF").empty());
}

TEST(PathConversionTest, UTF8PathsAreLimitedToTheBufferSizeInBytes)
{
    // 1039 bytes and the terminator fill the 1040-byte buffer; one more byte does not fit.
    std::vector<uint16_t> wide(1040, 'a');
    wide[1039] = 0;
    std::string utf8;
    EXPECT_TRUE(WideStringPathToUtf8(wide, utf8));
    EXPECT_EQ(1039u, utf8.size());
    wide.assign(1041, 'a');
    wide[1040] = 0;
    EXPECT_FALSE(WideStringPathToUtf8(wide, utf8));
    EXPECT_TRUE(utf8.empty());
    // 519 two-byte characters take 1038 bytes; a 520th does not fit.
    wide.assign(520, 0xE9);
    wide[519] = 0;
    EXPECT_TRUE(WideStringPathToUtf8(wide, utf8));
    // 520 characters of two bytes take 1040 bytes and leave no room for the terminator.
    wide.assign(521, 0xE9);
    wide[520] = 0;
    EXPECT_FALSE(WideStringPathToUtf8(wide, utf8));
}

TEST(PathConversionTest, APathFitsWhenItsWideFormAndTerminatorFitTheBuffer)
{
    EXPECT_TRUE(FitsWidePathBuffer(std::string(1039, 'a')));
    EXPECT_FALSE(FitsWidePathBuffer(std::string(1040, 'a')));
    // Characters count, not bytes: 1039 three-byte characters still fit.
    std::string euros;
    for (int i = 0; i < 1039; ++i)
        euros += "\xE2\x82\xAC";
    // These are 3117 bytes of UTF-8 but only 1039 units, or 1040 with the terminator.
    EXPECT_TRUE(FitsWidePathBuffer(euros));
    EXPECT_FALSE(FitsWidePathBuffer("bad\xFF"));
    // A zero inside the path would end it early, at "a", so such a path does not fit however short
    // it is.
    EXPECT_FALSE(FitsWidePathBuffer(std::string("a\0b", 3)));
}
} // namespace
