/*
 * Checks the serialized form of MonoManager against plain structs that spell out its stored
 * layouts. A test fills such a struct, has it written and read into a real manager, and compares
 * names and script IDs. The version 2 struct must match the manager's own type tree, while the
 * version 1 struct exercises the conversion of older data. The managers are made by the fixture,
 * are not put into the manager table and load no assemblies.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/MonoManager.h"
#include "Tests/Mono/MonoManagerTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace managertransfertest;
using namespace monomanagertest;

namespace
{
// The manager's stored layout, field by field, as version 2 writes it.
struct StoredMonoManager
{
    // Must be the manager's own type name, since the whole type trees are compared.
    static const char* GetTypeString() { return "MonoManager"; }
    std::set<MonoScriptReference> scripts;
    std::vector<std::string> assemblyNames;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Marks the data as version 2. The older struct below makes no such call, and that is how
        // the reader tells the two layouts apart.
        transfer.SetFieldVersion(2);
        transfer.Transfer(scripts, "m_Scripts");
        transfer.Transfer(assemblyNames, "m_AssemblyNames");
    }
};

// Version 1: other names at 0 and 1, and the game's assemblies in a set of their own.
struct StoredMonoManagerVersion1
{
    static const char* GetTypeString() { return "MonoManager"; }
    std::set<MonoScriptReference> scripts;
    std::vector<std::string> assemblyNames;
    std::set<std::string> customDlls;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(scripts, "m_Scripts");
        transfer.Transfer(assemblyNames, "m_AssemblyNames");
        transfer.Transfer(customDlls, "m_CustomDlls");
    }
};

class MonoManagerTransfer : public ::testing::Test
{
protected:
    void SetUp() override { SetUpEngineForScripting(); }
    void TearDown() override
    {
        // New() may be called several times in a test, so the managers are deleted together here
        // and the references it returned stay valid until then.
        for (MonoManager* manager : m_Made)
            DeleteObject(manager);
    }
    // Not woken: nothing is loaded.
    MonoManager& New()
    {
        MonoManager* manager = DynamicObjectCast<MonoManager>(CreateObjectOfClass(ClassID::MonoManager));
        // An EXPECT is used because the ASSERT macros return without a value, which a function
        // returning a reference cannot do.
        EXPECT_NE(nullptr, manager);
        m_Made.push_back(manager);
        return *manager;
    }
    std::vector<MonoManager*> m_Made;
};

std::vector<int32_t> ScriptIDs(const MonoManager& manager)
{
    std::vector<int32_t> ids;
    // Follows the set's order, which is ascending by ID, so the expected lists must be sorted the
    // same way.
    for (const MonoScriptReference& script : manager.GetScripts())
        ids.push_back(script.instanceID);
    return ids;
}

TEST_F(MonoManagerTransfer, TheTypeTreeIsASetOfScriptReferencesAndAVectorOfNames)
{
    MonoManager& manager = New();
    const TypeTree tree = TypeTreeOf(manager);
    const std::vector<std::string> expected = {
        "Base MonoManager 0",
        "  m_Scripts set 0",
        "    Array Array 0",
        "      size SInt32 0",
        "      data PPtr<MonoScript> 0",
        "        m_FileID SInt32 1",
        "        m_PathID SInt32 1",
        "  m_AssemblyNames vector 0",
        "    Array Array 0",
        "      size SInt32 0",
        "      data string 0",
    };
    EXPECT_EQ(expected, Outline(tree));
    EXPECT_EQ(2, tree.m_Version);
    StoredMonoManager stored;
    // This match justifies the other tests, which use the struct to produce data for the manager.
    EXPECT_TRUE(TypeTreesEqual(transfertest::BuildTypeTree(stored), tree));
}

TEST_F(MonoManagerTransfer, ScriptsAndNamesRoundTripThroughEveryReader)
{
    StoredMonoManager stored;
    // The negative ID and the empty name are deliberate: the sign must survive, and the empty
    // entry must keep its place, because positions in the list matter.
    stored.scripts = {MonoScriptReference{-40}, MonoScriptReference{12}, MonoScriptReference{30}};
    stored.assemblyNames = {"QuarnEngine.dll", "", "Assembly - CSharp.dll", "Assembly - Plugins.dll"};
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        // Each reader gets a new manager, so values left by the previous reader cannot hide a
        // failure.
        MonoManager& manager = New();
        ReadStored(reader, manager, stored);
        EXPECT_EQ((std::vector<int32_t>{-40, 12, 30}), ScriptIDs(manager));
        EXPECT_EQ(stored.assemblyNames, manager.GetAssemblyNames());
    }

    // The manager writes what it read.
    MonoManager& manager = New();
    ReadStored(kNativeRead, manager, stored);
    // Compares the written data itself, so a change of field order or layout shows even if the
    // values still read back.
    EXPECT_EQ(transfertest::WriteValue(stored), Write(manager));
    EXPECT_EQ((std::vector<int32_t>{-40, 12, 30}), RemapReferences(manager));
}

TEST_F(MonoManagerTransfer, RemappedScriptReferencesAreWrittenBack)
{
    StoredMonoManager stored;
    stored.scripts = {MonoScriptReference{4}, MonoScriptReference{8}};
    MonoManager& manager = New();
    ReadStored(kNativeRead, manager, stored);
    // 4 becomes -100 and 8 becomes 0. The reference that turned into 0 stays in the set as an
    // entry and is not dropped.
    RemapReferences(manager, {{4, -100}, {8, 0}});
    EXPECT_EQ((std::vector<int32_t>{-100, 0}), ScriptIDs(manager));
}

TEST_F(MonoManagerTransfer, VersionOneNamesTheEngineAssemblyAndAppendsTheGamesOwn)
{
    struct Case
    {
        std::vector<std::string> names;
        std::set<std::string> customDlls;
        std::vector<std::string> expected;
    };
    // The first two names are replaced before the custom names are compared with the list. In the
    // first case "Game.dll" at entry 1 has become empty by then, so it is appended again. In the
    // second "B.dll" is still at entry 2 and is skipped, while "A.dll" and "C.dll" follow.
    const Case cases[] = {
        // Two names, the custom set holding the second name and one new one: four names.
        {{"Quarn Engine Special.dll", "Game.dll"},
         {"Game.dll", "Plugins.dll"},
         {"QuarnEngine.dll", "", "Game.dll", "Plugins.dll"}},
        // Custom names already listed are not repeated; the rest follow in set order.
        {{"Engine.dll", "Editor.dll", "B.dll"}, {"C.dll", "A.dll", "B.dll"}, {"QuarnEngine.dll", "", "B.dll", "A.dll", "C.dll"}},
        // Fewer than two names are not renamed.
        {{"Only.dll"}, {"Game.dll"}, {"Only.dll", "Game.dll"}},
        {{}, {}, {}},
    };
    for (const Case& c : cases)
    {
        StoredMonoManagerVersion1 stored;
        stored.scripts = {MonoScriptReference{6}};
        stored.assemblyNames = c.names;
        stored.customDlls = c.customDlls;
        MonoManager& manager = New();
        // Version 1 data goes through the converting reader, as its layout differs from the
        // manager's current one.
        SafeReadStored(manager, stored);
        EXPECT_EQ(c.expected, manager.GetAssemblyNames());
        EXPECT_EQ(std::vector<int32_t>{6}, ScriptIDs(manager));
    }
}

TEST_F(MonoManagerTransfer, VersionTwoDataIsReadAsStoredByTheConvertingReader)
{
    StoredMonoManager stored;
    stored.assemblyNames = {"First.dll", "Second.dll"};
    MonoManager& manager = New();
    SafeReadStored(manager, stored);
    // The first two names stay as they are, so the renaming depends on the stored version and not
    // on which reader is used.
    EXPECT_EQ(stored.assemblyNames, manager.GetAssemblyNames());
}
} // namespace
