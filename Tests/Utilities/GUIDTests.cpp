/*
 * Checks the text form of a GUID and the bits Init must set. Each of the four words is written as
 * eight hex digits, lowest first, so 0x12345678 reads "87654321".
 */
#include "Runtime/Utilities/GUID.h"

#include <gtest/gtest.h>

#include <set>

TEST(GUIDTest, StringWritesEachWordsDigitsLeastSignificantFirst)
{
    GUID guid;
    EXPECT_EQ(GUIDToString(guid), "00000000000000000000000000000000");

    guid.data[0] = 0x12345678;
    guid.data[1] = 0x9ABCDEF0;
    guid.data[2] = 0x00000001;
    guid.data[3] = 0xFFFFFFFF;
    EXPECT_EQ(GUIDToString(guid), "87654321"
                                  "0fedcba9"
                                  "10000000"
                                  "ffffffff");
}

TEST(GUIDTest, InitMakesDistinctVersionFourGUIDs)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i)
    {
        GUID guid;
        guid.Init();
        // Byte 7 (top of data[1]) carries the version, byte 8 (bottom of data[2]) the variant.
        EXPECT_EQ(guid.data[1] >> 28, 4u);
        // The top two bits of that byte must be binary 10.
        EXPECT_EQ(guid.data[2] & 0xC0, 0x80u);

        std::string text = GUIDToString(guid);
        ASSERT_EQ(text.size(), 32u);
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
        // The top digit of data[1] is written last of its eight, at 8 + 7 = 15.
        EXPECT_EQ(text[15], '4') << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);
}
