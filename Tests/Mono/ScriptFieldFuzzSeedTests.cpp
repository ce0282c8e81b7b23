// The seed corpus of FuzzScriptFields: serialized files the engine's file writer makes of script
// behaviours of the fuzz scripts (Fuzz/Managed/ScriptFuzzClasses.cs) with their script assets,
// game objects and a scriptable object, in either byte order, with and without type trees, and
// one whose stored layout is another script's. The test checks the files in Fuzz/corpus against
// what the writer makes now (QUARN_WRITE_FUZZ_SEEDS=1 rewrites them), and that each loads back, as
// the target loads it, into behaviours whose fields are the ones written.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Mono/MonoManagerTestSupport.h"
#include "Tests/Mono/ScriptBehaviourTestSupport.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace
{
using fuzzseedcorpus::Cut;
using fuzzseedcorpus::SeedList;

const char kFuzzNamespace[] = "QuarnFuzzScripts";
const char kStreamPath[] = "CustomAssetBundle-scriptfieldseeds";

// Local IDs of the seed files' objects.
enum
{
    kEveryKindScriptID = 1,
    kNestingScriptID,
    kLinksScriptID,
    kSelectionScriptID,
    kStoreScriptID,
    kGameObjectID,
    kTransformID,
    kEveryKindID,
    kNestingID,
    kLinksID,
    kSelectionID,
    kStoreID,
};

class ScriptFieldFuzzSeeds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        behaviourtest::SetUpEngineForBehaviours();
        m_Manager.reset(
            new monomanagertest::ScopedMonoManager({monomanagertest::kEngineAssembly, "", "QuarnFuzzScripts.dll"}));
        ASSERT_NE(nullptr, m_Manager->Get()->GetAssemblyImage(2));
    }
    void TearDown() override
    {
        for (auto made = m_Made.rbegin(); made != m_Made.rend(); ++made)
        {
            if (Object* object = FindObjectByInstanceID(*made))
                DestroyObjectImmediate(object);
        }
        m_Manager.reset();
    }

    MonoScript* Script(const char* className)
    {
        MonoClass* klass = monomanagertest::RequireClass((*m_Manager)->GetAssemblyImage(2), kFuzzNamespace, className);
        if (MonoScript* existing = (*m_Manager)->FindScriptByClass(klass))
            return existing;
        MonoScript* script = CreateMonoScriptForClass(klass);
        EXPECT_NE(nullptr, script);
        if (script != nullptr)
            m_Made.insert(m_Made.begin(), script->GetInstanceID());
        return script;
    }

    // A behaviour of the script on the game object, filled by its Fill method when it has one.
    MonoBehaviour* Add(GameObject& gameObject, const char* className)
    {
        std::string error;
        MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(
            AddComponent(gameObject, ClassID::MonoBehaviour, Script(className), &error));
        EXPECT_NE(nullptr, behaviour) << error;
        if (behaviour == nullptr)
            return nullptr;
        if (MonoMethod* fill = mono_class_get_method_from_name(behaviour->GetClass(), "Fill", 0))
        {
            MonoObject* exception = nullptr;
            mono_runtime_invoke(fill, behaviour->GetInstance(), nullptr, &exception);
            EXPECT_EQ(nullptr, exception) << className;
        }
        return behaviour;
    }

    void SetField(MonoBehaviour& behaviour, const char* field, Object* value)
    {
        MonoClassField* found = mono_class_get_field_from_name(behaviour.GetClass(), field);
        ASSERT_NE(nullptr, found) << field;
        // A script behaviour is its instance; any other object its wrapper.
        MonoBehaviour* script = DynamicObjectCast<MonoBehaviour>(value);
        mono_field_set_value(behaviour.GetInstance(), found,
                             script != nullptr ? script->GetInstance() : GetManagedWrapper(value));
    }

    // A game object with every fuzz script, the links between them set, and a scriptable object.
    void MakeLevel()
    {
        m_GameObject = CreateGameObject("Fuzz Holder", {"Transform"});
        ASSERT_NE(nullptr, m_GameObject);
        m_Made.push_back(m_GameObject->GetInstanceID());
        m_EveryKind = Add(*m_GameObject, "EveryKind");
        m_Nesting = Add(*m_GameObject, "Nesting");
        m_Links = Add(*m_GameObject, "Links");
        m_Selection = Add(*m_GameObject, "Selection");
        ASSERT_TRUE(m_EveryKind != nullptr && m_Nesting != nullptr && m_Links != nullptr && m_Selection != nullptr);
        m_Store = DynamicObjectCast<MonoBehaviour>(CreateObjectOfClass(ClassID::MonoBehaviour));
        ASSERT_NE(nullptr, m_Store);
        m_Made.push_back(m_Store->GetInstanceID());
        m_Store->AssignScript(Script("Store"));
        m_Store->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        SetField(*m_Links, "peer", m_EveryKind);
        SetField(*m_Links, "other", m_Links);
        SetField(*m_Links, "holder", m_GameObject);
        SetField(*m_Links, "place", m_GameObject->QueryComponent<Transform>());
        SetField(*m_Links, "anything", m_Selection);
        SetField(*m_Links, "store", m_Store);
    }

    struct FileOptions
    {
        bool bigEndian = false;
        bool typeTrees = false;
        // The every-kind behaviour's script reference names the selection script instead.
        bool readAsSelection = false;
    };

    std::vector<uint8_t> WriteLevel(const FileOptions& options)
    {
        SerializedFileWriter writer;
        writer.SetBigEndian(options.bigEndian);
        writer.SetWriteTypeTrees(options.typeTrees);
        // A file without the every-kind script names the selection script in its place.
        if (options.readAsSelection)
            writer.MapExternalObject(Script("EveryKind")->GetInstanceID(), 0, kSelectionScriptID);
        else
            EXPECT_TRUE(writer.AddObject(*Script("EveryKind"), kEveryKindScriptID));
        EXPECT_TRUE(writer.AddObject(*Script("Nesting"), kNestingScriptID));
        EXPECT_TRUE(writer.AddObject(*Script("Links"), kLinksScriptID));
        EXPECT_TRUE(writer.AddObject(*Script("Selection"), kSelectionScriptID));
        EXPECT_TRUE(writer.AddObject(*Script("Store"), kStoreScriptID));
        EXPECT_TRUE(writer.AddObject(*m_GameObject, kGameObjectID));
        EXPECT_TRUE(writer.AddObject(*m_GameObject->QueryComponent<Transform>(), kTransformID));
        EXPECT_TRUE(writer.AddObject(*m_EveryKind, kEveryKindID));
        EXPECT_TRUE(writer.AddObject(*m_Nesting, kNestingID));
        EXPECT_TRUE(writer.AddObject(*m_Links, kLinksID));
        EXPECT_TRUE(writer.AddObject(*m_Selection, kSelectionID));
        EXPECT_TRUE(writer.AddObject(*m_Store, kStoreID));
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    SeedList MakeSeeds()
    {
        FileOptions native;
        FileOptions bigEndian;
        bigEndian.bigEndian = true;
        FileOptions trees;
        trees.typeTrees = true;
        FileOptions bigEndianTrees = trees;
        bigEndianTrees.bigEndian = true;
        FileOptions readAsSelection = trees;
        readAsSelection.readAsSelection = true;
        const std::vector<uint8_t> whole = WriteLevel(native);
        return {
            {"level-native", whole},
            {"level-big-endian", WriteLevel(bigEndian)},
            {"level-type-trees", WriteLevel(trees)},
            {"level-big-endian-type-trees", WriteLevel(bigEndianTrees)},
            {"level-other-script-layout", WriteLevel(readAsSelection)},
            {"level-cut-in-objects", Cut(whole, whole.size() - whole.size() / 3)},
        };
    }

    std::unique_ptr<monomanagertest::ScopedMonoManager> m_Manager;
    std::vector<int32_t> m_Made;
    GameObject* m_GameObject = nullptr;
    MonoBehaviour* m_EveryKind = nullptr;
    MonoBehaviour* m_Nesting = nullptr;
    MonoBehaviour* m_Links = nullptr;
    MonoBehaviour* m_Selection = nullptr;
    MonoBehaviour* m_Store = nullptr;
};

TEST_F(ScriptFieldFuzzSeeds, SeedsAreWhatTheFileWriterMakes)
{
    ASSERT_NO_FATAL_FAILURE(MakeLevel());
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzScriptFields", MakeSeeds());
}

// Every whole seed loads, as the target loads it, into behaviours that write what the originals
// write: the fuzzer starts from files whose every field is read.
TEST_F(ScriptFieldFuzzSeeds, WholeSeedsLoadBackTheFieldsWritten)
{
    ASSERT_NO_FATAL_FAILURE(MakeLevel());
    const int32_t localIDs[] = {kEveryKindID, kNestingID, kSelectionID};
    const MonoBehaviour* originals[] = {m_EveryKind, m_Nesting, m_Selection};
    for (const auto& seed : MakeSeeds())
    {
        if (seed.first == "level-cut-in-objects" || seed.first == "level-other-script-layout")
            continue;
        SCOPED_TRACE(seed.first);
        LogCapture log;
        std::vector<const uint8_t*> blocks;
        for (size_t start = 0; start < seed.second.size(); start += MemoryCacher::kBlockSize)
            blocks.push_back(seed.second.data() + start);
        PathTablePersistentManager manager(2);
        ASSERT_TRUE(manager.LoadStreamFromMemory(kStreamPath, blocks, 0, seed.second.size()));
        for (size_t i = 0; i < 3; ++i)
        {
            MonoBehaviour* loaded = DynamicObjectCast<MonoBehaviour>(
                LoadObjectForInstanceID(manager.GetInstanceIDForLocalID(kStreamPath, localIDs[i])));
            ASSERT_NE(nullptr, loaded);
            ASSERT_NE(nullptr, loaded->GetInstance());
            EXPECT_EQ(originals[i]->GetClass(), loaded->GetClass());
            std::vector<uint8_t> expected, got;
            WriteObjectToVector(const_cast<MonoBehaviour&>(*originals[i]), expected);
            WriteObjectToVector(*loaded, got);
            // The envelope differs (the game object's instance ID); the fields after it do not.
            const size_t envelope = 16;
            ASSERT_GT(expected.size(), envelope);
            EXPECT_EQ(std::vector<uint8_t>(expected.begin() + envelope, expected.end()),
                      std::vector<uint8_t>(got.begin() + envelope, got.end()));
        }
        MonoBehaviour* links = DynamicObjectCast<MonoBehaviour>(
            LoadObjectForInstanceID(manager.GetInstanceIDForLocalID(kStreamPath, kLinksID)));
        ASSERT_NE(nullptr, links);
        MonoClassField* peer = mono_class_get_field_from_name(links->GetClass(), "peer");
        MonoObject* peerValue = nullptr;
        mono_field_get_value(links->GetInstance(), peer, &peerValue);
        EXPECT_NE(nullptr, peerValue) << "references between the file's behaviours resolve";
        // The selection script's short enums are the only fields refused.
        for (const LogCapture::Entry& entry : log.GetEntries())
            EXPECT_EQ(0u, entry.message.find("Unsupported enum type: shortEnum")) << entry.message;
        std::set<int32_t> loaded;
        manager.CollectLoadedInstanceIDsOfFile(kStreamPath, loaded);
        for (int32_t instanceID : loaded)
            if (DynamicObjectCast<MonoBehaviour>(FindObjectByInstanceID(instanceID)) != nullptr)
                UnloadObjectByInstanceID(instanceID);
        for (int32_t instanceID : loaded)
            UnloadObjectByInstanceID(instanceID);
        manager.UnloadStream(kStreamPath);
    }
}
} // namespace
