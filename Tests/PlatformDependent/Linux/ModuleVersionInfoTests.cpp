/*
 * Tests the version information that is looked up for a file by its path. Files that carry none
 * give an object that is not valid, with all-zero versions and cleared buffers, while the running
 * executable answers with its built-in numbers and names. Buffers are filled with 'x' before a
 * getter runs, so the tests can tell bytes it wrote from bytes it left alone.
 */
#include "PlatformDependent/Linux/ModuleVersionInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PlatformDependent/Linux/KnownFolders.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

namespace
{
// Pointers to the getters let one loop put all three through the same checks.
typedef bool (ModuleVersionInfo::*StringGetter)(char*, size_t) const;
const StringGetter kGetters[] = {&ModuleVersionInfo::GetCompanyName, &ModuleVersionInfo::GetFileDescription,
                                 &ModuleVersionInfo::GetProductName};

bool IsZeroVersion(const ModuleVersion& version)
{
    return version.major == 0 && version.minor == 0 && version.build == 0 && version.revision == 0;
}
} // namespace

TEST(ModuleVersionInfoTest, FilesWithoutVersionAreNotValidAndAnswerNothing)
{
    linuxtest::TemporaryFolder folder;
    const std::string library = folder.Join("libplugin.so");
    // The literal is split because E is a hex digit and would otherwise become part of the escape.
    linuxtest::WriteFile(library, "\x7F" "ELF not really");
    // With the slash this is one character more than kMaxPathUnits, even before a terminator.
    const std::string longPath = "/" + std::string(ModuleVersionInfo::kMaxPathUnits, 'p');

    const char* const paths[] = {library.c_str(), "/no/such/file", "", nullptr, longPath.c_str()};
    for (const char* path : paths)
    {
        ModuleVersionInfo info(path);
        EXPECT_FALSE(info.IsValid());
        EXPECT_TRUE(IsZeroVersion(info.GetFileVersion()));
        EXPECT_TRUE(IsZeroVersion(info.GetProductVersion()));
        for (StringGetter getter : kGetters)
        {
            char buffer[16];
            memset(buffer, 'x', sizeof(buffer));
            EXPECT_FALSE((info.*getter)(buffer, sizeof(buffer)));
            // Both strings are built with an explicit length, so all 16 zeros are compared and not
            // just the first.
            EXPECT_EQ(std::string(sizeof(buffer), '\0'), std::string(buffer, sizeof(buffer)));
        }
    }
    // A path too long to keep is not cut down to some other file's name.
    EXPECT_EQ("", ModuleVersionInfo(longPath.c_str()).GetPath());
    EXPECT_EQ(library, ModuleVersionInfo(library.c_str()).GetPath());
}

TEST(ModuleVersionInfoTest, ThePlayersOwnExecutableAnswersWithItsBuiltInVersion)
{
    ModuleVersionInfo info(GetExecutablePath().c_str());
    ASSERT_TRUE(info.IsValid());
    const ModuleVersion file = info.GetFileVersion();
    EXPECT_EQ(3, file.major);
    EXPECT_EQ(3, file.minor);
    EXPECT_EQ(0, file.build);
    EXPECT_EQ(63135, file.revision);
    const ModuleVersion product = info.GetProductVersion();
    // The product version must match the file version in all its bytes.
    EXPECT_EQ(0, memcmp(&file, &product, sizeof(file)));

    char name[64];
    EXPECT_TRUE(info.GetProductName(name, sizeof(name)));
    EXPECT_STREQ("Quarn Player", name);
    EXPECT_TRUE(info.GetFileDescription(name, sizeof(name)));
    EXPECT_STREQ("Quarn Player", name);
    // An absent string is empty, and still an answer.
    memset(name, 'x', sizeof(name));
    EXPECT_TRUE(info.GetCompanyName(name, sizeof(name)));
    EXPECT_EQ(std::string(sizeof(name), '\0'), std::string(name, sizeof(name)));
}

TEST(ModuleVersionInfoTest, GettersStayInsideTheCallersBuffer)
{
    ModuleVersionInfo info(GetExecutablePath().c_str());
    ASSERT_TRUE(info.IsValid());
    // size - 2 characters and the terminator; the rest of the buffer zeroed.
    const std::pair<size_t, std::string> cases[] = {{1, ""}, {2, ""}, {3, "Q"}, {7, "Quarn"}, {14, "Quarn Player"}};
    for (const auto& c : cases)
    {
        // Larger than the largest size passed, 14, so the byte just behind the stated size can be
        // inspected.
        char buffer[32];
        memset(buffer, 'x', sizeof(buffer));
        EXPECT_TRUE(info.GetProductName(buffer, c.first)) << c.first;
        EXPECT_EQ(c.second, std::string(buffer));
        // For size 7, bytes 5 and 6 must be zero and byte 7 must still be 'x'.
        EXPECT_EQ(std::string(c.first - c.second.size(), '\0'), std::string(buffer + c.second.size(), c.first - c.second.size()));
        EXPECT_EQ('x', buffer[c.first]) << "written past the buffer of " << c.first;
    }
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // No buffer or no room is a failure, unlike a cut name, and nothing is written.
    EXPECT_FALSE(info.GetProductName(nullptr, 8));
    EXPECT_FALSE(info.GetProductName(buffer, 0));
    EXPECT_EQ('x', buffer[0]);
}
