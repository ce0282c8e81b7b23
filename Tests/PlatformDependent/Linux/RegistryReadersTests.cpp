/*
 * Checks how registry-style values are read back from a user store and a machine store that live
 * in ordinary folders. The fixture points XDG_CONFIG_HOME and XDG_CONFIG_DIRS into a temporary
 * folder, and the tests write values through RegistryStore and RegistryKey. ReadRegistryDWORD and
 * ReadRegistryString then read from one root and report success, while GetRegistryDWORD and
 * GetRegistryString try the user, then the machine, then a default. The environment has to be
 * redirected before a root folder is asked for, because the root paths follow from it.
 */
#include "PlatformDependent/Linux/RegistryReaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PlatformDependent/RegistryStore/RegistryStore.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"

using linuxtest::ScopedEnvironment;

namespace
{
const char kSubKey[] = "Software\\Quarn\\Player";

// The user's and the machine's stores in folders of the test's own.
class RegistryReadersTest : public ::testing::Test
{
protected:
    // The machine variable is a colon-separated list; the test's folder stands before /etc/xdg
    // because the first entry is the one expected as the machine root.
    RegistryReadersTest()
        : m_ConfigHome("XDG_CONFIG_HOME", m_Folder.Join("user").c_str())
        , m_ConfigDirs("XDG_CONFIG_DIRS", (m_Folder.Join("machine") + ":/etc/xdg").c_str())
    {
    }

    RegistryKey CreateKey(RegistryRoot root)
    {
        RegistryKey key;
        // EXPECT rather than ASSERT: a fatal gtest assertion returns without a value, which a
        // function returning a key cannot do.
        EXPECT_TRUE(RegistryStore(GetRegistryRootFolder(root)).CreateKey(kSubKey, key));
        return key;
    }

    // Must stay the first member: members are built in declaration order, and both environment
    // overrides take their paths from this folder.
    linuxtest::TemporaryFolder m_Folder;
    ScopedEnvironment m_ConfigHome;
    ScopedEnvironment m_ConfigDirs;
};
} // namespace

TEST_F(RegistryReadersTest, RootsAreTheUsersAndTheMachinesStores)
{
    EXPECT_EQ(m_Folder.Join("user") + "/quarn/registry", GetRegistryRootFolder(kRegistryCurrentUser));
    EXPECT_EQ(m_Folder.Join("machine") + "/quarn/registry", GetRegistryRootFolder(kRegistryLocalMachine));
    // A root with no store behind it yields an empty path, not a fallback folder.
    EXPECT_EQ("", GetRegistryRootFolder(kRegistryClassesRoot));
    // Hides the fixture's own setting until the end of the test, so that the default search folder
    // shows.
    ScopedEnvironment noDirs("XDG_CONFIG_DIRS", nullptr);
    EXPECT_EQ("/etc/xdg/quarn/registry", GetRegistryRootFolder(kRegistryLocalMachine));
}

TEST_F(RegistryReadersTest, DwordsAreFourBytesOfNumberOrBinary)
{
    RegistryKey key = CreateKey(kRegistryCurrentUser);
    // Least significant byte first: 78 56 34 12 has to read as 0x12345678.
    const uint8_t fourBytes[4] = {0x78, 0x56, 0x34, 0x12};
    // The first four bytes alone would read as 1; the value is still refused because its size is
    // not exactly four.
    const uint8_t eightBytes[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(key.SetDword("number", 0xDEADBEEF));
    ASSERT_TRUE(key.SetValue("binary4", kRegistryBinary, fourBytes, 4));
    ASSERT_TRUE(key.SetValue("binary8", kRegistryBinary, eightBytes, 8));
    ASSERT_TRUE(key.SetString("text", "1234"));

    struct Case
    {
        const char* name;
        bool found;
        uint32_t value;
    };
    const Case cases[] = {
        {"number", true, 0xDEADBEEF}, {"binary4", true, 0x12345678}, {"binary8", false, 0},
        {"text", false, 0},           {"missing", false, 0},
    };
    for (const Case& c : cases)
    {
        // A marker that no case stores: a failed read must leave the caller's variable at 7.
        uint32_t value = 7;
        EXPECT_EQ(c.found, ReadRegistryDWORD(kRegistryCurrentUser, kSubKey, c.name, value)) << c.name;
        EXPECT_EQ(c.found ? c.value : 7u, value) << c.name;
    }
    uint32_t value;
    EXPECT_FALSE(ReadRegistryDWORD(kRegistryCurrentUser, "Software\\Nobody", "number", value));
}

TEST_F(RegistryReadersTest, StringsEndAtTheirFirstZeroAndFitTheOldBuffer)
{
    RegistryKey key = CreateKey(kRegistryCurrentUser);
    // The array holds 14 bytes: both words, the two written zeros and the literal's own. Only
    // "first" may come back.
    const char multi[] = "first\0second\0";
    ASSERT_TRUE(key.SetValue("multi", kRegistryString, multi, sizeof(multi)));
    ASSERT_TRUE(key.SetValue("unterminated", kRegistryString, "abc", 3));
    // Zero bytes of data count as not found, while the single zero byte below is a found, empty
    // string.
    ASSERT_TRUE(key.SetValue("empty", kRegistryString, "", 0));
    ASSERT_TRUE(key.SetValue("terminator only", kRegistryString, "", 1));
    // With its terminator this makes 2048 bytes, the most that is accepted; one character more
    // fails as a whole instead of being cut.
    ASSERT_TRUE(key.SetString("longest", std::string(2047, 'L')));
    ASSERT_TRUE(key.SetString("too long", std::string(2048, 'L')));
    ASSERT_TRUE(key.SetDword("number", 5));

    struct Case
    {
        const char* name;
        bool found;
        std::string text;
    };
    const Case cases[] = {
        {"multi", true, "first"},
        {"unterminated", true, "abc"},
        {"empty", false, ""},
        {"terminator only", true, ""},
        {"longest", true, std::string(2047, 'L')},
        {"too long", false, ""},
        {"number", false, ""},
        {"missing", false, ""},
    };
    for (const Case& c : cases)
    {
        std::string text = "unchanged";
        EXPECT_EQ(c.found, ReadRegistryString(kRegistryCurrentUser, kSubKey, c.name, text)) << c.name;
        EXPECT_EQ(c.found ? c.text : std::string("unchanged"), text) << c.name;
    }
}

TEST_F(RegistryReadersTest, TheUsersValueWinsOverTheMachinesAndDefaultsCloseTheChain)
{
    RegistryKey user = CreateKey(kRegistryCurrentUser);
    RegistryKey machine = CreateKey(kRegistryLocalMachine);
    ASSERT_TRUE(user.SetDword("both", 1));
    ASSERT_TRUE(machine.SetDword("both", 2));
    ASSERT_TRUE(machine.SetDword("machine only", 3));
    ASSERT_TRUE(user.SetString("Input", "DirectInput"));
    ASSERT_TRUE(machine.SetString("Input", "RawInput"));
    ASSERT_TRUE(machine.SetString("Backend", "RawInput"));
    // A value of the wrong kind in the user's store does not hide the machine's.
    ASSERT_TRUE(user.SetString("machine only", "not a number"));

    // Both stores hold "both": the user's 1 hides the machine's 2, and the default 9 is not
    // reached.
    EXPECT_EQ(1u, GetRegistryDWORD(kSubKey, "both", 9));
    EXPECT_EQ(3u, GetRegistryDWORD(kSubKey, "machine only", 9));
    EXPECT_EQ(9u, GetRegistryDWORD(kSubKey, "nowhere", 9));
    EXPECT_EQ("DirectInput", GetRegistryString(kSubKey, "Input", "RawInput;DirectInput"));
    EXPECT_EQ("RawInput", GetRegistryString(kSubKey, "Backend", "default"));
    EXPECT_EQ("RawInput;DirectInput", GetRegistryString(kSubKey, "Missing", "RawInput;DirectInput"));
    // A path with a ".." part finds nothing, so the default is returned.
    EXPECT_EQ("default", GetRegistryString("Software\\..\\Escape", "Input", "default"));
}
