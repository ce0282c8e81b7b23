/*
 * Checks that preference stores keep, type, find and write values as the game expects. The fixture
 * registers the engine classes, puts a PlayerSettings object with known names in the manager table
 * and gives out a registry root in a temporary folder. One parameterised group sends the same
 * calls through PlayerPrefs to a memory store and to a registry store; the other tests use the
 * registry store and often open its key or values file directly. That store takes its key from the
 * current company and product names, so renaming the settings moves the same store object to
 * another key. Changes reach the values file when the frame's write or a save runs.
 */
#include "PlatformDependent/LinuxPlayer/RegistryPlayerPrefsStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/SettingsManagerClasses.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
namespace fs = std::filesystem;

// The engine's class list with a PlayerSettings manager in its slot, named "Maker" / "Game",
// and a registry root in a fresh folder.
class PreferencesTest : public ::testing::Test
{
protected:
    // The order matters: the registry is emptied, the classes are provided and registered, and the
    // class registry is built before CreateObjectOfClass can make the settings. A failed ASSERT
    // here skips the test body, but TearDown still runs, which is why m_Settings starts as null.
    void SetUp() override
    {
        ASSERT_FALSE(m_Folder.Path().empty());
        SetCurrentThreadAsMainThread();
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideSettingsManagerClasses());
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        m_Settings = static_cast<PlayerSettings*>(CreateObjectOfClass(PlayerSettings::kClassID));
        ASSERT_NE(nullptr, m_Settings);
        SetNames("Maker", "Game");
        GetGameManagerTable().managers[kPlayerSettingsSlot] = m_Settings;
        ASSERT_EQ(m_Settings, GetPlayerSettings());
    }
    // The parameterised fixture holds its store as a member, which outlives this call, so
    // PlayerPrefs lets go of that store before it is destroyed.
    void TearDown() override
    {
        PlayerPrefs::SetStore(nullptr);
        RemoveSettings();
    }

    void SetNames(const std::string& company, const std::string& product)
    {
        m_Settings->SetCompanyName(company);
        m_Settings->SetProductName(product);
    }
    // The slot is cleared before the object is deleted, so the manager table never points at a
    // dead object. The null check allows a second call: a test may remove the settings itself and
    // TearDown then calls this again.
    void RemoveSettings()
    {
        GetGameManagerTable().managers[kPlayerSettingsSlot] = nullptr;
        if (m_Settings != nullptr)
            DeleteObject(m_Settings);
        m_Settings = nullptr;
    }
    std::string Root() const { return m_Folder.Join("registry"); }
    // The product key of the settings' current names, straight from the store.
    RegistryKey ProductKey() const
    {
        std::string path;
        RegistryKey key;
        EXPECT_TRUE(RegistryPlayerPrefsStore::GetPreferencesKeyPath(path));
        // CreateKey also works when the key does not exist yet, which a test needs when it fills
        // the key before any store has been used.
        EXPECT_TRUE(RegistryStore(Root()).CreateKey(path, key));
        return key;
    }

    linuxtest::TemporaryFolder m_Folder;
    PlayerSettings* m_Settings = nullptr;
    LogCapture m_Log;
};

// ---- What every preference store answers alike ----

struct StoreKind
{
    const char* name;
    // Builds a fresh store for one test. The root is the registry folder; a store that keeps
    // nothing on disk may ignore it.
    std::function<std::unique_ptr<PlayerPrefsStore>(const std::string& root)> make;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// report would show the raw bytes of the struct.
void PrintTo(const StoreKind& kind, std::ostream* stream)
{
    *stream << kind.name;
}

// Runs each TEST_P once per store kind. The tests speak to PlayerPrefs and not to m_Store, so they
// cover the static front together with the store behind it.
class PlayerPrefsStoreContractTest : public PreferencesTest, public ::testing::WithParamInterface<StoreKind>
{
protected:
    void SetUp() override
    {
        PreferencesTest::SetUp();
        m_Store = GetParam().make(Root());
        PlayerPrefs::SetStore(m_Store.get());
    }

    std::unique_ptr<PlayerPrefsStore> m_Store;
};

TEST_P(PlayerPrefsStoreContractTest, ValuesReadBackAsStoredAndOtherKindsAnswerTheDefault)
{
    ASSERT_TRUE(PlayerPrefs::SetInt("int", -42));
    ASSERT_TRUE(PlayerPrefs::SetFloat("float", 2.5f));
    ASSERT_TRUE(PlayerPrefs::SetString("string", "text"));
    EXPECT_EQ(-42, PlayerPrefs::GetInt("int", 0));
    EXPECT_EQ(2.5f, PlayerPrefs::GetFloat("float", 0.0f));
    EXPECT_EQ("text", PlayerPrefs::GetString("string", "default"));

    // A value of the wrong type answers the caller's default and is not converted: "text" read as
    // an int gives 7, and -42 read as a string gives "default".
    EXPECT_EQ(7, PlayerPrefs::GetInt("string", 7)) << "a string is not an int";
    EXPECT_EQ(7.5f, PlayerPrefs::GetFloat("string", 7.5f));
    EXPECT_EQ("default", PlayerPrefs::GetString("int", "default")) << "an int is not a string";
    EXPECT_EQ(3, PlayerPrefs::GetInt("missing", 3));
    EXPECT_EQ("", PlayerPrefs::GetString("missing"));
}

TEST_P(PlayerPrefsStoreContractTest, IntsAndFloatsShareTheirBits)
{
    // The four bytes are reinterpreted, not converted. 1.0f has the bits 0x3F800000, which is
    // 1065353216 as an int; 1078530011 is 0x40490FDB, the float nearest to pi.
    ASSERT_TRUE(PlayerPrefs::SetFloat("f", 1.0f));
    EXPECT_EQ(1065353216, PlayerPrefs::GetInt("f", 0));
    ASSERT_TRUE(PlayerPrefs::SetInt("i", 1078530011));
    EXPECT_FLOAT_EQ(3.14159274f, PlayerPrefs::GetFloat("i", 0.0f));
}

TEST_P(PlayerPrefsStoreContractTest, TheEmptyStringIsAValue)
{
    // The default passed below differs from the stored value, so a store that took an empty string
    // for a missing key would answer "default" and fail.
    ASSERT_TRUE(PlayerPrefs::SetString("empty", ""));
    EXPECT_TRUE(PlayerPrefs::HasKey("empty"));
    EXPECT_EQ("", PlayerPrefs::GetString("empty", "default"));
}

TEST_P(PlayerPrefsStoreContractTest, DeletedKeysAreGone)
{
    ASSERT_TRUE(PlayerPrefs::SetInt("a", 1));
    ASSERT_TRUE(PlayerPrefs::SetString("b", "x"));
    EXPECT_TRUE(PlayerPrefs::HasKey("a"));
    PlayerPrefs::DeleteKey("a");
    EXPECT_FALSE(PlayerPrefs::HasKey("a"));
    EXPECT_EQ(9, PlayerPrefs::GetInt("a", 9));
    // Deleting an absent key must leave the others alone, which the check on "b" shows. The second
    // DeleteAll below likewise runs on a store that is already empty.
    PlayerPrefs::DeleteKey("never there");
    EXPECT_TRUE(PlayerPrefs::HasKey("b"));
    PlayerPrefs::DeleteAll();
    EXPECT_FALSE(PlayerPrefs::HasKey("b"));
    PlayerPrefs::DeleteAll();
    EXPECT_TRUE(PlayerPrefs::SetInt("after", 1)) << "storing again after everything went";
    EXPECT_EQ(1, PlayerPrefs::GetInt("after", 0));
}

TEST_P(PlayerPrefsStoreContractTest, KeyNamesIgnoreTheCaseOfLetters)
{
    ASSERT_TRUE(PlayerPrefs::SetInt("Volume", 7));
    EXPECT_EQ(7, PlayerPrefs::GetInt("volume", 0)) << "written as Volume, read as volume";
    EXPECT_TRUE(PlayerPrefs::HasKey("VOLUME"));
    ASSERT_TRUE(PlayerPrefs::SetString("VOLUME", "loud"));
    EXPECT_EQ("loud", PlayerPrefs::GetString("Volume", ""));
    // The string written as VOLUME replaced the int written as Volume, so reading an int under any
    // spelling now falls back to the default.
    EXPECT_EQ(-1, PlayerPrefs::GetInt("vOlUmE", -1)) << "one key: now a string";
    PlayerPrefs::DeleteKey("volume");
    EXPECT_FALSE(PlayerPrefs::HasKey("Volume"));

    // Only ASCII letters fold; other bytes must match as they are.
    ASSERT_TRUE(PlayerPrefs::SetInt("\xC3\x84rger", 1));
    // In UTF-8 the two names differ in their second byte, 0x84 against 0xA4, the capital and small
    // A with umlaut. Neither is an ASCII letter, so they stay different keys, while "rger" and
    // "RGER" on the next line fold together.
    EXPECT_FALSE(PlayerPrefs::HasKey("\xC3\xA4rger"));
    EXPECT_TRUE(PlayerPrefs::HasKey("\xC3\x84RGER"));
}

// The root is unused; the parameter is there so that both factories fit StoreKind::make.
std::unique_ptr<PlayerPrefsStore> MakeMemoryStore(const std::string&)
{
    return std::make_unique<MemoryPlayerPrefsStore>();
}

std::unique_ptr<PlayerPrefsStore> MakeRegistryStore(const std::string& root)
{
    return std::make_unique<RegistryPlayerPrefsStore>(root);
}

// The lambda makes the store's name the suffix of each test name, so a failure reads as .../Memory
// or .../Registry and not as an index. GoogleTest accepts only letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(Stores, PlayerPrefsStoreContractTest,
                         ::testing::Values(StoreKind{"Memory", &MakeMemoryStore},
                                           StoreKind{"Registry", &MakeRegistryStore}),
                         [](const ::testing::TestParamInfo<StoreKind>& info) { return std::string(info.param.name); });

// ---- The registry store ----

TEST_F(PreferencesTest, PreferencesAreTypedValuesOfTheCompanyAndProductKey)
{
    RegistryPlayerPrefsStore store(Root());
    ASSERT_TRUE(store.SetInt("Score", 300));
    ASSERT_TRUE(store.SetString("Name", "Ada"));
    ASSERT_TRUE(store.SetString("Empty", ""));
    ASSERT_TRUE(store.WriteChanges(kPlayerPrefsWriteDurably));
    EXPECT_TRUE(fs::is_directory(Root() + "/Software/Maker/Game"));

    struct Case
    {
        const char* name;
        RegistryValueType type;
        std::vector<uint8_t> data;
    };
    // The bytes as they lie in the key: 300 is 0x12C, stored low byte first as 2C 01 00 00, and
    // strings carry their terminating zero, so "Ada" takes four bytes.
    const Case cases[] = {
        {"Score", kRegistryDword, {0x2C, 0x01, 0, 0}},
        {"Name", kRegistryString, {'A', 'd', 'a', 0}},
        {"Empty", kRegistryString, {0}}, // one zero byte
    };
    const RegistryKey key = ProductKey();
    for (const Case& c : cases)
    {
        RegistryValueType type;
        std::vector<uint8_t> data;
        ASSERT_TRUE(key.ReadValue(c.name, type, data)) << c.name;
        EXPECT_EQ(c.type, type) << c.name;
        EXPECT_EQ(c.data, data) << c.name;
    }
}

TEST_F(PreferencesTest, ValuesWrittenByOthersAreReadByTheirTypeAndSize)
{
    // Filling the key directly gives shapes the store's own setters are not shown to write. An int
    // needs exactly the four bytes of its size, from a DWORD or a binary value alike; three bytes
    // answer the default.
    RegistryKey key = ProductKey();
    const uint8_t four[] = {1, 0, 0, 0};
    const uint8_t three[] = {1, 0, 0};
    ASSERT_TRUE(key.SetValue("binary4", kRegistryBinary, four, 4));
    ASSERT_TRUE(key.SetValue("binary3", kRegistryBinary, three, 3));
    ASSERT_TRUE(key.SetValue("dword3", kRegistryDword, three, 3));
    ASSERT_TRUE(key.SetValue("unterminated", kRegistryString, "abc", 3));
    // A string of no bytes at all counts as no value and answers the default, unlike the single
    // zero byte that stands for a stored empty string.
    ASSERT_TRUE(key.SetValue("zeroSize", kRegistryString, "", 0));
    // The size 5 is passed explicitly because the literal holds a zero. All five bytes are stored,
    // yet reading stops at the first zero and gives "ab".
    ASSERT_TRUE(key.SetValue("inner zero", kRegistryString, "ab\0cd", 5));

    RegistryPlayerPrefsStore store(Root());
    EXPECT_EQ(1, store.GetInt("binary4", -1));
    EXPECT_EQ(-1, store.GetInt("binary3", -1));
    EXPECT_EQ(-1, store.GetInt("dword3", -1));
    EXPECT_EQ("abc", store.GetString("unterminated", "default")) << "never read past the value's end";
    EXPECT_EQ("default", store.GetString("zeroSize", "default"));
    EXPECT_EQ("ab", store.GetString("inner zero", "default"));
    EXPECT_EQ("default", store.GetString("binary4", "default"));
    EXPECT_TRUE(store.HasKey("binary3")) << "a value of any type is a key";
}

TEST_F(PreferencesTest, PreferencesSurviveARestart)
{
    {
        // The inner scope ends this store's life with no call to WriteChanges, so the values must
        // reach the next store without one.
        RegistryPlayerPrefsStore first(Root());
        ASSERT_TRUE(first.SetInt("level", 4));
        ASSERT_TRUE(first.SetFloat("volume", 0.75f));
        ASSERT_TRUE(first.SetString("player", "Grace"));
    }
    RegistryPlayerPrefsStore restarted(Root());
    EXPECT_EQ(4, restarted.GetInt("level", 0));
    EXPECT_EQ(0.75f, restarted.GetFloat("volume", 0.0f));
    EXPECT_EQ("Grace", restarted.GetString("player", ""));
}

TEST_F(PreferencesTest, WithoutPlayerSettingsNothingOpens)
{
    RegistryPlayerPrefsStore store(Root());
    // The store has already worked once when the settings go, so the refusals below show that it
    // does not carry on with the key it used before.
    ASSERT_TRUE(store.SetInt("kept", 1));
    RemoveSettings();
    EXPECT_FALSE(store.SetInt("x", 1));
    EXPECT_FALSE(store.SetFloat("x", 1.0f));
    EXPECT_FALSE(store.SetString("x", "y"));
    EXPECT_EQ(5, store.GetInt("kept", 5));
    EXPECT_EQ(5.0f, store.GetFloat("kept", 5.0f));
    EXPECT_EQ("d", store.GetString("kept", "d"));
    EXPECT_FALSE(store.HasKey("kept"));
    // Neither delete may reach the old key; the check on "kept" at the end proves that both did
    // nothing.
    store.DeleteKey("kept");
    store.DeleteAll();
    std::string path;
    EXPECT_FALSE(RegistryPlayerPrefsStore::GetPreferencesKeyPath(path));
    RegistryKey key;
    // The path is spelled out because ProductKey derives it from the settings, which no longer
    // exist here.
    ASSERT_TRUE(RegistryStore(Root()).OpenKey("Software\\Maker\\Game", key));
    EXPECT_TRUE(key.HasValue("kept"));
}

TEST_F(PreferencesTest, AWriteThatFailsIsReportedOnceAndThenTheSettersAnswerFalse)
{
    RegistryPlayerPrefsStore store(Root());
    PlayerPrefs::SetStore(&store);
    ASSERT_TRUE(PlayerPrefs::SetInt("a", 1));
    ASSERT_TRUE(PlayerPrefs::Save());
    // A folder where the values file must be replaced: the write cannot land.
    const std::string values = Root() + "/Software/Maker/Game/.values";
    // The file has to go first, since a directory cannot be created under a name that is in use.
    fs::remove(values);
    fs::create_directory(values);
    EXPECT_TRUE(PlayerPrefs::SetInt("b", 2)) << "kept in memory until the frame ends";
    PlayerPrefs::WriteFrameChanges();
    EXPECT_FALSE(m_Log.IsEmpty()) << "the store says why";
    // After a failed write the setters refuse new values, so the game learns of the trouble from
    // their result. The 2 accepted earlier stays readable from memory although it never reached
    // the disk.
    EXPECT_FALSE(PlayerPrefs::SetInt("b", 3));
    EXPECT_FALSE(PlayerPrefs::SetFloat("b", 3.0f));
    EXPECT_FALSE(PlayerPrefs::SetString("b", "three"));
    EXPECT_EQ(2, PlayerPrefs::GetInt("b", 0)) << "a refused value is not stored";

    // The frames do not retry (nor fill the log); a save does, and the store works again.
    const size_t reports = m_Log.GetEntries().size();
    PlayerPrefs::WriteFrameChanges();
    PlayerPrefs::WriteFrameChanges();
    EXPECT_EQ(reports, m_Log.GetEntries().size()) << m_Log.Dump();
    // A save tries the write again even after a failure, and fails while the folder is in the way.
    // The folder is empty, so fs::remove can delete it and the next save succeeds.
    EXPECT_FALSE(PlayerPrefs::Save());
    fs::remove(values);
    EXPECT_TRUE(PlayerPrefs::Save());
    EXPECT_TRUE(PlayerPrefs::SetInt("c", 4));
    PlayerPrefs::WriteFrameChanges();
    const RegistryKey key = ProductKey();
    // "b" was set before the failed write, so finding it here shows that pending changes are kept
    // through failures and written by the first save that works.
    EXPECT_TRUE(key.HasValue("b"));
    EXPECT_TRUE(key.HasValue("c"));
}

TEST_F(PreferencesTest, DeleteAllTakesOnlyThisProduct)
{
    RegistryPlayerPrefsStore store(Root());
    store.DeleteAll(); // nothing there yet: nothing happens
    // Deleting from a product that has no key must not create the company's key as a side effect.
    EXPECT_FALSE(fs::exists(Root() + "/Software/Maker"));

    SetNames("Maker", "Other Game");
    ASSERT_TRUE(store.SetInt("other", 1));
    SetNames("Maker", "Game");
    ASSERT_TRUE(store.SetInt("mine", 1));
    store.DeleteAll();
    EXPECT_FALSE(store.HasKey("mine"));
    // This second call runs when the product's preferences are already gone, and must not reach up
    // to the company key that holds the other product.
    store.DeleteAll();
    SetNames("Maker", "Other Game");
    EXPECT_TRUE(store.HasKey("other"));
}

TEST_F(PreferencesTest, DeleteAllWithAnEmptyProductNameKeepsTheCompanysOtherProducts)
{
    RegistryPlayerPrefsStore store(Root());
    SetNames("Maker", "Other Game");
    ASSERT_TRUE(store.SetInt("other", 1));
    // An empty product name becomes the key name "_", so these preferences live below Maker. Were
    // the name simply dropped, the path would end at Maker and DeleteAll would take "Other Game"
    // with it.
    SetNames("Maker", "");
    ASSERT_TRUE(store.SetInt("unnamed", 1));
    EXPECT_TRUE(store.HasKey("unnamed"));
    store.DeleteAll();
    EXPECT_FALSE(store.HasKey("unnamed"));
    SetNames("Maker", "Other Game");
    EXPECT_TRUE(store.HasKey("other"));
}

TEST_F(PreferencesTest, NamesFromTheGameDataBecomeSafeKeyNames)
{
    struct Case
    {
        std::string name;
        std::string expected;
    };
    // Only a dot at the start is replaced, while slashes, backslashes and control characters are
    // replaced wherever they stand: "../../etc" becomes "_", ".", "_", "..", "_", "etc". The last
    // name is built with its length, 15, because it contains a zero byte.
    const Case cases[] = {
        {"My Game: Director's Cut", "My Game: Director's Cut"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"", "_"},
        {".", "_"},
        {"..", "_."},
        {".hidden", "_hidden"},
        {"../../etc", "_._.._etc"},
        {"a/b\\c", "a_b_c"},
        {std::string("tab\there\nnul\0x\x7F", 15), "tab_here_nul_x_"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, RegistryPlayerPrefsStore::SanitizeKeyName(c.name)) << c.name;
        EXPECT_TRUE(RegistryStore::IsValidKeyName(RegistryPlayerPrefsStore::SanitizeKeyName(c.name))) << c.name;
    }
    // Names are cut at 255 bytes without splitting a UTF-8 character. The euro sign takes three
    // bytes, so 85 of them fill 255 exactly. With an "x" in front, 84 signs end at byte 253 and
    // another would need 256, so the cut falls at 253, leaving 252 bytes after the "x".
    std::string euros;
    for (int i = 0; i < 100; ++i)
        euros += "\xE2\x82\xAC";
    EXPECT_EQ(std::string(255, 'x'), RegistryPlayerPrefsStore::SanitizeKeyName(std::string(300, 'x')));
    EXPECT_EQ(euros.substr(0, 255), RegistryPlayerPrefsStore::SanitizeKeyName(euros)) << "85 whole characters";
    EXPECT_EQ(euros.substr(0, 252), RegistryPlayerPrefsStore::SanitizeKeyName("x" + euros).substr(1))
        << "cut before a character that does not fit whole";
}

TEST_F(PreferencesTest, HostileNamesStayInsideTheStore)
{
    RegistryPlayerPrefsStore store(Root());
    // Taken literally, this company name would climb from registry/Software to an Escaped folder
    // beside the registry root, which is the first place checked for it below.
    SetNames("../../Escaped", "..");
    ASSERT_TRUE(store.SetInt("x", 1));
    EXPECT_EQ(1, store.GetInt("x", 0));
    ASSERT_TRUE(store.WriteChanges(kPlayerPrefsWriteDurably));
    EXPECT_TRUE(fs::is_directory(Root() + "/Software/_._.._Escaped/_."));
    EXPECT_FALSE(fs::exists(m_Folder.Join("Escaped")));
    EXPECT_FALSE(fs::exists(Root() + "/Escaped"));

    // 400 bytes would exceed the 255 that common Linux file systems allow for one name, so
    // creating the key's folder would fail if the name were not shortened.
    SetNames("Maker", std::string(400, 'p'));
    EXPECT_TRUE(store.SetString("long", "product names are cut, not refused"));
    EXPECT_EQ("product names are cut, not refused", store.GetString("long", ""));
    EXPECT_TRUE(store.WriteChanges(kPlayerPrefsWriteDurably));
}

// ---- Writing once a frame ----

ino_t ValuesFileIdentity(const std::string& path)
{
    // The inode number tells whether the file was replaced: a new file moved over the old one has
    // a different number, even if its contents are equal. 0 means there is no file.
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST_F(PreferencesTest, SettingValuesTouchesTheDiskOnlyWhenTheFrameEnds)
{
    RegistryPlayerPrefsStore store(Root());
    PlayerPrefs::SetStore(&store);
    const std::string values = Root() + "/Software/Maker/Game/.values";
    for (int key = 0; key < 1000; ++key)
        ASSERT_TRUE(PlayerPrefs::SetInt("key" + std::to_string(key), key));
    EXPECT_FALSE(fs::exists(values)) << "nothing written before the frame ends";
    PlayerPrefs::WriteFrameChanges();
    const ino_t first = ValuesFileIdentity(values);
    ASSERT_NE(0u, first);

    // A save routine that stores a value every frame, several times a frame: one replacement of
    // the file per frame, none in a frame that changed nothing.
    ino_t previous = first;
    for (int frame = 0; frame < 3; ++frame)
    {
        // Each of the 50 changes is followed by a look at the file, so a write slipping out in the
        // middle of a frame is caught at the change that caused it.
        for (int i = 0; i < 50; ++i)
        {
            ASSERT_TRUE(PlayerPrefs::SetInt("score", frame * 100 + i));
            EXPECT_EQ(previous, ValuesFileIdentity(values)) << "frame " << frame << ", change " << i;
        }
        PlayerPrefs::WriteFrameChanges();
        const ino_t written = ValuesFileIdentity(values);
        EXPECT_NE(previous, written) << "frame " << frame;
        previous = written;
    }
    PlayerPrefs::WriteFrameChanges();
    EXPECT_EQ(previous, ValuesFileIdentity(values)) << "a frame without changes writes nothing";

    RegistryPlayerPrefsStore restarted(Root());
    // The last frame is 2 and its last change 49, so the final score is 2 * 100 + 49 = 249.
    EXPECT_EQ(249, restarted.GetInt("score", 0));
    EXPECT_EQ(999, restarted.GetInt("key999", 0));
}

// Runs as the hook just before the values file is replaced. _exit skips destructors and exit
// handlers, so nothing gets a chance to finish the write on the way out.
void EndProcessMidWrite(const std::string&)
{
    _exit(3);
}

TEST_F(PreferencesTest, AProcessThatDiesLosesAtMostTheFrameItWasWritingAndNeverTearsTheStore)
{
    struct Case
    {
        const char* name;
        // After the first frame's write, in the second frame: how the process dies.
        std::function<void()> die;
        // The level a restarted store must find: 1 when only the first frame reached the disk, 2
        // when the second did too.
        int expected;
    };
    const Case cases[] = {
        {"killed before the frame ends", [] { raise(SIGKILL); }, 1},
        {"dying while the frame's write replaces the file",
         [] {
             RegistryKey::SetBeforeReplaceHookForTests(&EndProcessMidWrite);
             PlayerPrefs::WriteFrameChanges();
         },
         1},
        {"killed right after a save", [] {
             PlayerPrefs::Save();
             raise(SIGKILL);
         },
         2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts without a store, so values left by the case before cannot satisfy the
        // checks.
        fs::remove_all(Root());
        const linuxtest::ChildResult child = linuxtest::RunInChildProcess([this, &c]() {
            RegistryPlayerPrefsStore store(Root());
            PlayerPrefs::SetStore(&store);
            PlayerPrefs::SetInt("level", 1);
            PlayerPrefs::SetString("name", "first frame");
            PlayerPrefs::WriteFrameChanges();
            PlayerPrefs::SetInt("level", 2);
            PlayerPrefs::SetString("name", "second frame");
            c.die();
            // Reached only if die() returned; the exit code 0 then tells the parent that the
            // process did not die as planned. The hook's death gives code 3 and SIGKILL gives no
            // normal exit.
            _exit(0);
        });
        EXPECT_FALSE(child.exited && child.exitCode == 0) << "the child must have died";
        RegistryPlayerPrefsStore restarted(Root());
        EXPECT_EQ(c.expected, restarted.GetInt("level", 0));
        // Level and name were set in the same frame, so they must come back from the same frame. A
        // mixture, such as level 2 with "first frame", would mean a torn store.
        EXPECT_EQ(c.expected == 1 ? "first frame" : "second frame", restarted.GetString("name", ""));
        EXPECT_TRUE(m_Log.IsEmpty()) << "the store is whole: " << m_Log.Dump();
    }
}

TEST_F(PreferencesTest, KeysKeepTheSpellingFirstWrittenAndOldStoresAreReadUnchanged)
{
    RegistryPlayerPrefsStore store(Root());
    ASSERT_TRUE(store.SetInt("Volume", 1));
    ASSERT_TRUE(store.SetInt("VOLUME", 2));
    ASSERT_TRUE(store.WriteChanges(kPlayerPrefsWriteDurably));
    RegistryKey key = ProductKey();
    std::vector<RegistryValue> stored;
    ASSERT_TRUE(key.ReadAllValues(stored));
    ASSERT_EQ(1u, stored.size());
    // The second write changed the data to 2 but left one value under its first spelling.
    EXPECT_EQ("Volume", stored[0].name);
    EXPECT_EQ((std::vector<uint8_t>{2, 0, 0, 0}), stored[0].data);

    // A store written while names were compared exactly: both spellings, the first one answers,
    // and what the game does not touch stays as it was.
    ASSERT_TRUE(key.DeleteValue("volume"));
    const uint8_t first[] = {1, 0, 0, 0};
    const uint8_t second[] = {2, 0, 0, 0};
    RegistryValueChanges old;
    // One value written through the key gives a well-formed values file, which is then edited as
    // bytes, since the key itself would treat "speed" as the existing "Speed".
    old.set = {RegistryValue{"Speed", kRegistryDword, {first, first + 4}}};
    ASSERT_TRUE(key.ApplyChanges(old, kRegistryWriteSynced));
    const std::string values = Root() + "/Software/Maker/Game/.values";
    std::string file = linuxtest::ReadFile(values);
    // The second spelling appended by hand, as the old store could hold it.
    const std::string lower = std::string("\x05\0\0\0speed\x04\0\0\0\x04\0\0\0", 17) +
                              std::string(reinterpret_cast<const char*>(second), 4);
    file[8] = 2;
    file += lower;
    linuxtest::WriteFile(values, file);

    RegistryPlayerPrefsStore restarted(Root());
    // The name asked for matches the second value letter for letter, yet the first one that
    // matches without regard to case answers.
    EXPECT_EQ(1, restarted.GetInt("speed", 0));
    EXPECT_EQ(file, linuxtest::ReadFile(values)) << "reading changes nothing";
    // The write goes to the value that reading answers from, so "Speed" becomes 5 and keeps its
    // spelling, while "speed" keeps its 2.
    ASSERT_TRUE(restarted.SetInt("SPEED", 5));
    ASSERT_TRUE(restarted.WriteChanges(kPlayerPrefsWriteDurably));
    ASSERT_TRUE(key.ReadAllValues(stored));
    ASSERT_EQ(2u, stored.size());
    EXPECT_EQ("Speed", stored[0].name);
    EXPECT_EQ((std::vector<uint8_t>{5, 0, 0, 0}), stored[0].data);
    EXPECT_EQ("speed", stored[1].name);
    EXPECT_EQ((std::vector<uint8_t>{2, 0, 0, 0}), stored[1].data);
}
} // namespace
