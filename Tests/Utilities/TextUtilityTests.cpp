/*
 * Checks the text helpers by value, mostly with tables of inputs and expected results whose input
 * is printed when a row fails. The expectations fix the edges callers can rely on: bytes above
 * 0x7F, empty strings, overflow, and the lengths at which formatted text is cut. The tests share
 * no state, so they can run in any order.
 */
#include "Runtime/Utilities/TextUtility.h"

#include <gtest/gtest.h>

#include <climits>

TEST(TextUtilityTest, OnlyAsciiLettersChangeCase)
{
    for (int byte = 0; byte < 256; ++byte)
    {
        // Where char is signed, bytes 128 to 255 become negative here, so this also checks that
        // negative characters come back unchanged.
        char c = static_cast<char>(byte);
        char lower = (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte + 32) : c;
        char upper = (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 32) : c;
        EXPECT_EQ(ToLowerASCIIChar(c), lower) << "byte " << byte;
        EXPECT_EQ(ToUpperASCIIChar(c), upper) << "byte " << byte;
    }
    // 0xC3 0x96 is one non-ASCII capital in UTF-8, whose bytes must survive both conversions. The
    // characters [ ` { @ sit directly beside the letter ranges and would change if a range check
    // were off by one.
    const std::string mixed = "Hello, W\xC3\x96rld_09[`{@";
    EXPECT_EQ(ToLowerCopy(mixed), "hello, w\xC3\x96rld_09[`{@");
    EXPECT_EQ(ToUpperCopy(mixed), "HELLO, W\xC3\x96RLD_09[`{@");
    std::string inPlace = mixed;
    ToUpperInPlace(inPlace);
    EXPECT_EQ(inPlace, ToUpperCopy(mixed));
}

TEST(TextUtilityTest, CompareCaseInsensitiveReturnsTheSignedDifferenceOfTheFirstMismatch)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    // The terminating zero takes part in the comparison: "ab" against "abc" gives 0 - 'c' = -99.
    // The "[" row fixes folding to lower case: 91 - 97 = -6, where folding to upper case would
    // give 91 - 65 = 26.
    const Case cases[] = {
        {"ABC", "abc", 0},
        {"", "", 0},
        {"abc", "abd", 'c' - 'd'},
        {"ABD", "abc", 'd' - 'c'},
        {"ab", "abc", -'c'},
        {"abc", "AB", 'c'},
        // Bytes of 0x80 and above are negative as signed bytes: they sort before every letter.
        {"\x80", "a", -128 - 'a'},
        {"z", "\xFF", 'z' + 1},
        {"[", "a", '[' - 'a'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareCaseInsensitive(c.a, c.b), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
}

TEST(TextUtilityTest, BeginsWithIsCaseSensitive)
{
    EXPECT_TRUE(BeginsWith("mainData", "main"));
    EXPECT_TRUE(BeginsWith("main", "main"));
    EXPECT_TRUE(BeginsWith("anything", ""));
    EXPECT_FALSE(BeginsWith("mainData", "Main"));
    EXPECT_FALSE(BeginsWith("ma", "main"));
    EXPECT_TRUE(BeginsWith(std::string("level1"), "level"));
    EXPECT_FALSE(BeginsWith(std::string("lev"), "level"));
    EXPECT_FALSE(BeginsWith(std::string("Level1"), "level"));
}

TEST(TextUtilityTest, IsNumberAcceptsDigitsWithAtMostOneDecimalSeparator)
{
    struct Case
    {
        const char* text;
        bool expected;
    };
    // At least one digit is required, on either side of the separator. Signs, spaces and exponents
    // are refused.
    const Case cases[] = {
        {"1.5", true}, {"1,5", true},    {"42", true},  {"0", true},     {".5", true},  {"5.", true},
        {"1.5.2", false}, {"1.5,2", false}, {"-1", false}, {".", false}, {"", false},   {" 1", false},
        {"1 ", false},   {"+1", false},    {"1e5", false}, {",", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNumber(c.text), c.expected) << "'" << c.text << "'";
}

TEST(TextUtilityTest, ParseIntFromStringReadsTheLeadingIntegerAndClampsOverflow)
{
    struct Case
    {
        const char* text;
        int expected;
    };
    // The 20-digit value overflows 64 bits as well, while -99999999999 overflows only 32, so
    // clamping has to work in both cases.
    const Case cases[] = {
        {"123", 123},           {"-45", -45},          {"  7", 7},   {"12abc", 12},
        {"abc", 0},             {"", 0},               {"+9", 9},    {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN}, {"99999999999999999999", INT_MAX}, {"-99999999999", INT_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseIntFromString(c.text), c.expected) << "'" << c.text << "'";
}

TEST(TextUtilityTest, SplitStringDropsEmptyPieces)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {",a,,b,", {"a", "b"}},
        {"a,b", {"a", "b"}},
        {"abc", {"abc"}},
        {"", {}},
        {",,,", {}},
        {"x,", {"x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitString(c.text, ','), c.expected) << "'" << c.text << "'";
}

TEST(TextUtilityTest, ConcatAndFormatBuildStrings)
{
    EXPECT_EQ(ConcatCStrings("level", "0"), "level0");
    EXPECT_EQ(ConcatCStrings("", ""), "");
    EXPECT_EQ(FormatInt(42, "level%d"), "level42");
    // The width of 4 includes the sign, which leaves room for two padding zeros.
    EXPECT_EQ(FormatInt(-7, "%04d"), "-007");
    EXPECT_EQ(FormatString("%s%d.assets", "sharedassets", 3), "sharedassets3.assets");
}

TEST(TextUtilityTest, FormattedTextIsCutAtItsBufferSize)
{
    // FormatInt keeps 254 characters, FormatString 10,239.
    EXPECT_EQ(FormatInt(5, "%0300d"), std::string(254, '0'));
    // The 300-wide text above loses its final 5 to the cut, while this one has exactly 254
    // characters and keeps it.
    EXPECT_EQ(FormatInt(5, "%0254d"), std::string(253, '0') + "5");

    EXPECT_EQ(FormatString("%s", std::string(10239, 'x').c_str()), std::string(10239, 'x'));
    EXPECT_EQ(FormatString("%s", std::string(20000, 'y').c_str()), std::string(10239, 'y'));
    EXPECT_EQ(FormatString("%s!", std::string(10238, 'z').c_str()), std::string(10238, 'z') + "!");
}
