/*
 * Checks error-code messages both as a returned string and written into a caller's buffer,
 * including unknown codes and buffers too small for the text.
 */
#include "PlatformDependent/LinuxPlayer/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>

TEST(SystemErrorTest, KnownCodesGiveTheSystemsText)
{
    EXPECT_EQ("No such file or directory", FormatSystemError(ENOENT));
    EXPECT_EQ("Permission denied", FormatSystemError(EACCES));
}

TEST(SystemErrorTest, CodesWithoutTextAreNamedByNumber)
{
    EXPECT_EQ("Unknown error [123456789]", FormatSystemError(123456789));
    EXPECT_EQ("Unknown error [-1]", FormatSystemError(-1));
    // INT_MIN has no positive counterpart in int, so negating it to print digits would overflow.
    EXPECT_EQ("Unknown error [-2147483648]", FormatSystemError(INT_MIN));
}

TEST(SystemErrorTest, BufferFormIsCutToFit)
{
    char buffer[8];
    // Non-zero filler exposes a missing terminator: 8 bytes hold the 7 characters of "No such"
    // plus the null.
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_STREQ("No such", FormatSystemErrorInto(ENOENT, buffer, sizeof(buffer)));
    EXPECT_STREQ("Unknown", FormatSystemErrorInto(123456789, buffer, sizeof(buffer)));
    char one[1] = {'x'};
    EXPECT_STREQ("", FormatSystemErrorInto(ENOENT, one, 1));
    EXPECT_EQ(nullptr, FormatSystemErrorInto(ENOENT, nullptr, 8));
}
