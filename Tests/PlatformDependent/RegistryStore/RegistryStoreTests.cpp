/*
 * Checks a store that keeps each registry key as a folder and the key's values together in a
 * ".values" file inside it. The fixture creates one key under a temporary root; tests write
 * through that key and look at the outcome through it, through a second store over the same
 * folder, or directly in the files. Several tests write ".values" by hand and so depend on its
 * exact byte layout, which ValuesFile builds; DwordsOf turns a key's values back into a list that
 * can be compared in order. The captured log shows whether a failure was reported or a normal path
 * stayed quiet. The last test needs no store and checks only how the user's root folder is derived
 * from the environment.
 */
#include "PlatformDependent/RegistryStore/RegistryStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
namespace fs = std::filesystem;
using linuxtest::TemporaryFolder;

// A store rooted in a fresh folder, with the key "Software\Maker\Game" created.
class RegistryStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here makes googletest skip the test body, so no test runs on a key that
        // was not opened.
        ASSERT_FALSE(m_Folder.Path().empty());
        ASSERT_TRUE(m_Store.CreateKey("Software\\Maker\\Game", m_Key));
    }

    // Each backslash in a key path is one folder level below the root. This only joins the path,
    // so it says nothing about whether the key exists.
    std::string GameFolder() const { return m_Folder.Join("registry/Software/Maker/Game"); }

    // Has to stay ahead of m_Store: members are initialised in the order they are declared, and
    // the store's initialiser asks this folder for its path. It is also destroyed after the store
    // and the key.
    TemporaryFolder m_Folder;
    RegistryStore m_Store{m_Folder.Join("registry")};
    RegistryKey m_Key;
    LogCapture m_Log;
};

TEST_F(RegistryStoreTest, TypedValuesKeepTheirTypeSizeAndBytes)
{
    const uint8_t binary[] = {1, 2, 3};
    // Stored with the lowest byte first, so the raw bytes read back below are D4 C3 B2 A1.
    ASSERT_TRUE(m_Key.SetDword("count", 0xA1B2C3D4u));
    // SetString stores the terminator as well, so "Ada" takes four bytes. SetValue stores exactly
    // the bytes it is given, so the "x" below stays one byte with no zero after it.
    ASSERT_TRUE(m_Key.SetString("name", "Ada"));
    ASSERT_TRUE(m_Key.SetValue("blob", kRegistryBinary, binary, sizeof(binary)));
    ASSERT_TRUE(m_Key.SetValue("", kRegistryString, "x", 1)) << "the unnamed value is a value like any other";

    struct Case
    {
        const char* name;
        RegistryValueType type;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {"count", kRegistryDword, {0xD4, 0xC3, 0xB2, 0xA1}},
        {"name", kRegistryString, {'A', 'd', 'a', 0}},
        {"blob", kRegistryBinary, {1, 2, 3}},
        {"", kRegistryString, {'x'}},
    };
    for (const Case& c : cases)
    {
        RegistryValueType type;
        uint32_t size = 0;
        std::vector<uint8_t> data;
        ASSERT_TRUE(m_Key.QueryValue(c.name, type, size)) << c.name;
        EXPECT_EQ(c.type, type) << c.name;
        EXPECT_EQ(c.data.size(), size) << c.name;
        ASSERT_TRUE(m_Key.ReadValue(c.name, type, data)) << c.name;
        EXPECT_EQ(c.data, data) << c.name;
    }
    EXPECT_FALSE(m_Key.HasValue("missing"));
    EXPECT_TRUE(m_Key.HasValue("Count")) << "names ignore the case of letters";
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(RegistryStoreTest, ReplacingAndDeletingValues)
{
    ASSERT_TRUE(m_Key.SetDword("v", 1));
    // Replacing a value replaces its type too. ReadString refuses a DWORD, so the successful read
    // proves that the old type is gone.
    ASSERT_TRUE(m_Key.SetString("v", "now text"));
    std::string text;
    EXPECT_TRUE(m_Key.ReadString("v", text));
    EXPECT_EQ("now text", text);
    EXPECT_TRUE(m_Key.DeleteValue("v"));
    EXPECT_FALSE(m_Key.HasValue("v"));
    EXPECT_TRUE(m_Key.DeleteValue("v")) << "gone already is gone";
}

TEST_F(RegistryStoreTest, StringsAreReadUpToTheirFirstZeroAndNeverPastTheirEnd)
{
    struct Case
    {
        // Built with explicit lengths, since a plain literal would be cut at its first zero byte.
        std::string stored;
        const char* expected;
    };
    const Case cases[] = {
        {std::string("abc", 3), "abc"}, // no terminator: the text ends with the value
        {std::string("ab\0cd", 5), "ab"},
        {std::string("\0", 1), ""},
        {std::string(), ""},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(m_Key.SetValue("s", kRegistryString, c.stored.data(), static_cast<uint32_t>(c.stored.size())));
        // Starts with other content so that the rows expecting an empty text prove that ReadString
        // cleared it and did not just leave it alone.
        std::string text = "unchanged";
        EXPECT_TRUE(m_Key.ReadString("s", text));
        EXPECT_EQ(c.expected, text);
    }
    ASSERT_TRUE(m_Key.SetDword("d", 7));
    std::string text;
    EXPECT_FALSE(m_Key.ReadString("d", text)) << "a DWORD is not a string";
}

TEST_F(RegistryStoreTest, KeysOpenOnlyWhenTheyExistAndCreateTheirParents)
{
    RegistryKey key;
    EXPECT_FALSE(m_Store.OpenKey("Software\\Maker\\Other", key));
    EXPECT_FALSE(key.IsOpen());
    // This key was not created by name; it exists because SetUp created "Software\Maker\Game" and
    // its parents with it.
    EXPECT_TRUE(m_Store.OpenKey("Software\\Maker", key));
    EXPECT_TRUE(m_Store.OpenKey("", key)) << "the root";
    ASSERT_TRUE(m_Store.CreateKey("A\\B\\C", key));
    EXPECT_TRUE(fs::is_directory(m_Folder.Join("registry/A/B/C")));
    EXPECT_TRUE(m_Store.CreateKey("A\\B\\C", key)) << "creating an existing key opens it";
}

TEST_F(RegistryStoreTest, KeyPathsThatAreNotPlainFolderNamesNameNoKey)
{
    // The names that begin with a dot would reach a parent folder or the ".values" file itself, a
    // slash would add a level the key path does not show, and a leading, trailing or doubled
    // backslash leaves an empty part.
    const char* const paths[] = {"Software\\..", "..", ".hidden", "Software\\.values", "a/b", "Software\\",
                                 "\\Software", "Software\\\\Maker"};
    for (const char* path : paths)
    {
        RegistryKey key;
        EXPECT_FALSE(m_Store.CreateKey(path, key)) << path;
        EXPECT_FALSE(m_Store.OpenKey(path, key)) << path;
        EXPECT_FALSE(m_Store.DeleteKeyTree(path)) << path;
    }
    // The length 3 keeps the zero byte in the name; without it the string would end there and only
    // "a" would be checked.
    EXPECT_FALSE(RegistryStore::IsValidKeyName(std::string("a\0b", 3)));
    EXPECT_TRUE(RegistryStore::IsValidKeyName("My Game: Director's Cut!"));
    EXPECT_FALSE(fs::exists(m_Folder.Join("registry/a"))) << "nothing is made for a refused path";
    // Deleting by "Software\.." or ".." would have taken this folder along, so it is checked after
    // all the refusals.
    EXPECT_TRUE(fs::is_directory(GameFolder()));
}

TEST_F(RegistryStoreTest, DeletingAKeyTreeTakesItsValuesAndSubkeysAndNothingElse)
{
    RegistryKey sub;
    ASSERT_TRUE(m_Store.CreateKey("Software\\Maker\\Game\\Sub\\Deeper", sub));
    ASSERT_TRUE(sub.SetDword("x", 1));
    ASSERT_TRUE(m_Key.SetDword("y", 2));
    RegistryKey sibling;
    ASSERT_TRUE(m_Store.CreateKey("Software\\Maker\\Sibling", sibling));
    ASSERT_TRUE(sibling.SetDword("z", 3));

    EXPECT_TRUE(m_Store.DeleteKeyTree("Software\\Maker\\Game"));
    RegistryKey key;
    EXPECT_FALSE(m_Store.OpenKey("Software\\Maker\\Game", key));
    EXPECT_TRUE(m_Store.OpenKey("Software\\Maker\\Sibling", key));
    EXPECT_TRUE(key.HasValue("z"));
    EXPECT_FALSE(m_Store.DeleteKeyTree("Software\\Maker\\Game")) << "a missing key";
    EXPECT_FALSE(m_Store.DeleteKeyTree("")) << "the root is never deleted";
    // m_Key is still an open object although its folder is gone. The write has to fail rather than
    // bring the deleted key back.
    EXPECT_FALSE(m_Key.SetDword("y", 3)) << "a deleted key takes no values";
}

TEST_F(RegistryStoreTest, AnEmptySubkeyNameNeverDeletesTheKeyItself)
{
    RegistryKey maker;
    ASSERT_TRUE(m_Store.OpenKey("Software\\Maker", maker));
    ASSERT_TRUE(m_Key.SetDword("kept", 1));
    // An empty name joined to this key's path would be the path of "Software\Maker" itself, so
    // going ahead would delete the parent with everything below it.
    EXPECT_FALSE(maker.DeleteSubKeyTree(""));
    EXPECT_TRUE(m_Key.HasValue("kept"));
    EXPECT_TRUE(maker.DeleteSubKeyTree("Game"));
    EXPECT_FALSE(m_Key.HasValue("kept"));
    EXPECT_TRUE(fs::is_directory(m_Folder.Join("registry/Software/Maker")));
}

TEST_F(RegistryStoreTest, DeletingAKeyTreeRemovesLinksWithoutFollowingThem)
{
    TemporaryFolder outside;
    linuxtest::WriteFile(outside.Join("precious"), "keep me");
    // The link lies inside the key and points to a folder outside the store. A recursive deletion
    // that went through it would remove the file there.
    ASSERT_EQ(0, symlink(outside.Path().c_str(), (GameFolder() + "/Linked").c_str()));
    EXPECT_TRUE(m_Store.DeleteKeyTree("Software\\Maker\\Game"));
    EXPECT_EQ("keep me", linuxtest::ReadFile(outside.Join("precious")));
}

TEST_F(RegistryStoreTest, ValuesOutliveTheStoreThatWroteThem)
{
    ASSERT_TRUE(m_Key.SetString("saved", "across runs"));
    // The first store is still alive, but the two share only the folder, so the value has to come
    // from disk.
    const RegistryStore restarted(m_Folder.Join("registry"));
    RegistryKey key;
    ASSERT_TRUE(restarted.OpenKey("Software\\Maker\\Game", key));
    std::string text;
    EXPECT_TRUE(key.ReadString("saved", text));
    EXPECT_EQ("across runs", text);
}

void EndProcessBeforeReplace(const std::string&)
{
    // Ends the process without running destructors or exit handlers, as a crash would. Status 3
    // tells this apart from the 0 the child returns if the hook did not run.
    _exit(3);
}

TEST_F(RegistryStoreTest, ACrashBetweenWritingAndReplacingLeavesTheOldValues)
{
    ASSERT_TRUE(m_Key.SetDword("level", 1));
    const linuxtest::ChildResult child = linuxtest::RunInChildProcess([this]() {
        // Set inside the child, so the parent's own write further down is not stopped by it.
        RegistryKey::SetBeforeReplaceHookForTests(&EndProcessBeforeReplace);
        m_Key.SetDword("level", 2);
        _exit(0); // not reached when the hook ends the process
    });
    ASSERT_TRUE(child.exited);
    ASSERT_EQ(3, child.exitCode) << "the child must have died between writing and replacing";

    int leftovers = 0;
    // Finding the prefix at position 0 means "starts with". The dot at its end matters: it matches
    // the temporary file beside ".values" but not ".values" itself.
    for (const fs::directory_entry& entry : fs::directory_iterator(GameFolder()))
        leftovers += entry.path().filename().string().rfind(".values.", 0) == 0 ? 1 : 0;
    EXPECT_EQ(1, leftovers) << "the new file was written beside the old one";

    RegistryValueType type;
    std::vector<uint8_t> data;
    ASSERT_TRUE(m_Key.ReadValue("level", type, data));
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0}), data);
    ASSERT_TRUE(m_Key.SetDword("level", 3)) << "the leftover file does not stand in the way";
    ASSERT_TRUE(m_Key.ReadValue("level", type, data));
    EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 0}), data);
}

TEST_F(RegistryStoreTest, AFailedWriteIsReportedAndKeepsTheOldValues)
{
    ASSERT_TRUE(m_Key.SetDword("a", 1));
    // A folder where the values file is replaced: the rename over it fails.
    const std::string values = GameFolder() + "/.values";
    fs::remove(values);
    fs::create_directory(values);
    EXPECT_FALSE(m_Key.SetDword("b", 2));
    EXPECT_FALSE(m_Log.IsEmpty());
    EXPECT_FALSE(m_Key.HasValue("b"));
    // Removes an empty folder just as it does a file. With the obstacle gone the same write
    // succeeds, so the earlier failure left nothing behind in the key that blocks it.
    fs::remove(values);
    m_Log.Clear();
    EXPECT_TRUE(m_Key.SetDword("b", 2));
    EXPECT_TRUE(m_Key.HasValue("b"));
}

TEST_F(RegistryStoreTest, ADamagedValuesFileReadsAsEmptyIsReportedOnceAndIsReplacedByTheNextWrite)
{
    // The header is 12 bytes: "QREG", then the version and the number of values, four bytes each
    // with the lowest first. A value starts with the length of its name, here 0x7FFFFFFF. The last
    // entry has a valid header for no values and then eight bytes too many, 12 + 8 = 20. The
    // explicit lengths keep the zero bytes in the strings.
    const std::string damaged[] = {
        "garbage",
        std::string("QREG\x02\0\0\0\0\0\0\0", 12),                     // unknown version
        std::string("QREG\x01\0\0\0\x05\0\0\0", 12),                   // five values announced, none there
        std::string("QREG\x01\0\0\0\x01\0\0\0\xFF\xFF\xFF\x7F", 16), // a name longer than the file
        std::string("QREG\x01\0\0\0\0\0\0\0trailing", 20),
    };
    for (const std::string& content : damaged)
    {
        linuxtest::WriteFile(GameFolder() + "/.values", content);
        EXPECT_FALSE(m_Key.HasValue("x"));
        // The log is not cleared between rounds, so the count stays at one over all five contents:
        // the first is reported, and later damage to the same file adds nothing.
        EXPECT_EQ(1u, m_Log.GetEntries().size()) << "one report for the file, however often it is read\n"
                                                 << m_Log.Dump();
    }
    // The write starts from the damaged file as if it held no values and replaces it whole, after
    // which reading works again.
    ASSERT_TRUE(m_Key.SetDword("x", 5));
    EXPECT_TRUE(m_Key.HasValue("x"));
}

TEST_F(RegistryStoreTest, WritersOfOneKeyTakeTurnsAndLoseNothing)
{
    const int kWriters = 4;
    const int kValuesEach = 8;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer)
    {
        // Each thread opens its own key object, so they meet only in the store and the file. A
        // write replaces the whole file, so two writers working from the same old content would
        // lose one of the values; all 4 * 8 = 32 have to survive. The writer number is captured by
        // value because the loop goes on changing it.
        writers.emplace_back([this, writer]() {
            RegistryKey key;
            // A failed open is not reported here; the names this thread did not write then fail
            // the checks after the join.
            if (!m_Store.OpenKey("Software\\Maker\\Game", key))
                return;
            for (int i = 0; i < kValuesEach; ++i)
                key.SetDword("w" + std::to_string(writer) + "-" + std::to_string(i), static_cast<uint32_t>(i));
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    for (int writer = 0; writer < kWriters; ++writer)
    {
        for (int i = 0; i < kValuesEach; ++i)
            EXPECT_TRUE(m_Key.HasValue("w" + std::to_string(writer) + "-" + std::to_string(i)));
    }
}

// The values file as the store writes it, value by value: what a store written while names were
// compared exactly may hold.
std::string ValuesFile(const std::vector<std::pair<std::string, uint32_t>>& dwords)
{
    // Shifts out the bytes from the lowest up, so the result does not depend on the byte order of
    // the machine: 9 becomes 09 00 00 00.
    auto number = [](uint32_t value) {
        return std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 24)};
    };
    std::string file = "QREG" + number(1) + number(static_cast<uint32_t>(dwords.size()));
    // One value is name length, name, type, data size and data. {"Speed", 1} takes 4 + 5 + 4 + 4 +
    // 4 = 21 bytes after the 12-byte header.
    for (const std::pair<std::string, uint32_t>& dword : dwords)
        file += number(static_cast<uint32_t>(dword.first.size())) + dword.first + number(kRegistryDword) + number(4) +
                number(dword.second);
    return file;
}

std::vector<std::pair<std::string, uint32_t>> DwordsOf(const RegistryKey& key)
{
    std::vector<RegistryValue> values;
    // EXPECT and not ASSERT, because googletest's fatal checks can only be used in functions that
    // return void. After a failed read the list is built from whatever the call left in values.
    EXPECT_TRUE(key.ReadAllValues(values));
    std::vector<std::pair<std::string, uint32_t>> dwords;
    for (const RegistryValue& value : values)
    {
        // Stays 0 for a value that is not a four-byte DWORD, so such a value still shows up in the
        // list under its name.
        uint32_t number = 0;
        if (value.type == kRegistryDword && value.data.size() == 4)
            std::memcpy(&number, value.data.data(), 4);
        dwords.emplace_back(value.name, number);
    }
    return dwords;
}

typedef std::vector<std::pair<std::string, uint32_t>> Dwords;

TEST_F(RegistryStoreTest, ValueNamesIgnoreTheCaseOfLettersAndKeepTheSpellingFirstWritten)
{
    ASSERT_TRUE(m_Key.SetDword("Volume", 1));
    ASSERT_TRUE(m_Key.SetDword("VOLUME", 2));
    uint32_t size = 0;
    RegistryValueType type;
    EXPECT_TRUE(m_Key.QueryValue("volume", type, size));
    EXPECT_EQ((Dwords{{"Volume", 2}}), DwordsOf(m_Key)) << "one value, spelled as first written";

    // Only the ASCII letters fold: other bytes are compared as they are.
    ASSERT_TRUE(m_Key.SetDword("\xC3\x84rger", 3)); // capital A with diaeresis
    // The two spellings differ only in their second byte, 0x84 against 0xA4. That is the same 0x20
    // that separates "A" from "a", so folding every byte that way would wrongly match them.
    EXPECT_FALSE(m_Key.HasValue("\xC3\xA4rger"));
    EXPECT_TRUE(m_Key.HasValue("\xC3\x84RGER"));

    ASSERT_TRUE(m_Key.DeleteValue("vOlUmE"));
    EXPECT_FALSE(m_Key.HasValue("Volume"));
}

TEST_F(RegistryStoreTest, AFileHoldingANameInTwoSpellingsIsReadUnchangedAndTheFirstAnswers)
{
    // Written when names were compared exactly, in the byte order that store wrote them.
    const std::string old = ValuesFile({{"Speed", 1}, {"speed", 2}, {"other", 9}});
    linuxtest::WriteFile(GameFolder() + "/.values", old);
    std::vector<uint8_t> data;
    RegistryValueType type;
    ASSERT_TRUE(m_Key.ReadValue("SPEED", type, data));
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0}), data);
    // Both spellings are still listed, in file order, although a lookup by name reaches only the
    // first.
    EXPECT_EQ((Dwords{{"Speed", 1}, {"speed", 2}, {"other", 9}}), DwordsOf(m_Key));
    EXPECT_EQ(old, linuxtest::ReadFile(GameFolder() + "/.values")) << "reading changes nothing";

    // A change goes to the first spelling and leaves the other as it was; a deletion takes both.
    ASSERT_TRUE(m_Key.SetDword("sPeEd", 5));
    EXPECT_EQ((Dwords{{"Speed", 5}, {"speed", 2}, {"other", 9}}), DwordsOf(m_Key));
    ASSERT_TRUE(m_Key.DeleteValue("speed"));
    EXPECT_EQ((Dwords{{"other", 9}}), DwordsOf(m_Key));
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(RegistryStoreTest, ChangesApplyInOneRewriteOverWhatTheFileHoldsThen)
{
    ASSERT_TRUE(m_Key.SetDword("kept", 1));
    ASSERT_TRUE(m_Key.SetDword("gone", 2));
    ASSERT_TRUE(m_Key.SetDword("Changed", 3));
    struct stat before;
    ASSERT_EQ(0, stat((GameFolder() + "/.values").c_str(), &before));

    RegistryValueChanges changes;
    // Deletions ignore the case of letters as well, so "GONE" removes "gone". A name that is not
    // there does not make the change fail.
    changes.deleted = {"GONE", "never there"};
    RegistryValue changed;
    changed.name = "changed";
    changed.type = kRegistryDword;
    changed.data = {4, 0, 0, 0};
    // Copied from the finished value, so both carry the type and the bytes of 4 and differ only in
    // name.
    RegistryValue added = changed;
    added.name = "added";
    changes.set = {changed, added};
    ASSERT_TRUE(m_Key.ApplyChanges(changes, kRegistryWriteUnsynced));
    // "changed" found the existing "Changed", which keeps its spelling and its place; the new
    // value goes to the end.
    EXPECT_EQ((Dwords{{"kept", 1}, {"Changed", 4}, {"added", 4}}), DwordsOf(m_Key));
    struct stat after;
    ASSERT_EQ(0, stat((GameFolder() + "/.values").c_str(), &after));
    // The old file still existed while the new one was written, so the two could not share an
    // inode number. Equal numbers would mean that the file was overwritten in place.
    EXPECT_NE(before.st_ino, after.st_ino) << "replaced as a whole, not written over";
    EXPECT_TRUE(m_Key.SyncToDisk());

    RegistryValueChanges clearing;
    clearing.deleteAllValues = true;
    // The clearing applies before the values are set, so "added" survives although it was in the
    // file too.
    clearing.set = {added};
    ASSERT_TRUE(m_Key.ApplyChanges(clearing, kRegistryWriteSynced));
    EXPECT_EQ((Dwords{{"added", 4}}), DwordsOf(m_Key));

    // Nothing to change writes nothing.
    ASSERT_EQ(0, stat((GameFolder() + "/.values").c_str(), &before));
    ASSERT_TRUE(m_Key.ApplyChanges(RegistryValueChanges(), kRegistryWriteSynced));
    ASSERT_EQ(0, stat((GameFolder() + "/.values").c_str(), &after));
    // The same inode shows that the empty change set skipped the rewrite, even though a synced
    // write was asked for.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(RegistryStoreRootTest, TheUserRootFollowsTheConfigurationFolderOfTheEnvironment)
{
    {
        // Each case has its own block, so its variables are put back before the next one begins.
        // The folders need not exist, since only the path is compared.
        linuxtest::ScopedEnvironment config("XDG_CONFIG_HOME", "/somewhere/config");
        EXPECT_EQ("/somewhere/config/quarn/registry", RegistryStore::GetUserRootFolder());
    }
    {
        // A relative path counts as if the variable were unset, so the result falls back to
        // ".config" under HOME, the same as in the case below.
        linuxtest::ScopedEnvironment config("XDG_CONFIG_HOME", "relative/is/ignored");
        linuxtest::ScopedEnvironment home("HOME", "/home/player");
        EXPECT_EQ("/home/player/.config/quarn/registry", RegistryStore::GetUserRootFolder());
    }
    {
        linuxtest::ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
        linuxtest::ScopedEnvironment home("HOME", "/home/player");
        EXPECT_EQ("/home/player/.config/quarn/registry", RegistryStore::GetUserRootFolder());
    }
}
} // namespace
