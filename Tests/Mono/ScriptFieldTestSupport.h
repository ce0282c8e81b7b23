#pragma once

// Shared by the script-field serialization tests: script behaviours of the classes in
// Tests/Mono/Managed/FieldTestClasses.cs (namespace QuarnFieldTests) made in a BehaviourWorld, the
// walk run directly on a managed instance, and a remap functor that records the flags it sees.
//
// Managed objects are held in test locals only: the runtime's collector pins what thread stacks
// reach, not what heap memory (a fixture member) holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedMethodCalls.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/TransferScriptInstance.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Tests/Mono/BridgeTestSupport.h"
#include "Tests/Mono/ScriptBehaviourTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

namespace fieldtest
{
class ScriptFieldTest : public ::testing::Test
{
protected:
    void SetUp() override { m_World.reset(new behaviourtest::BehaviourWorld()); }
    void TearDown() override
    {
        // Behaviours before their scripts: a script's destruction releases its behaviours' instances.
        for (auto made = m_Made.rbegin(); made != m_Made.rend(); ++made)
        {
            if (Object* object = FindObjectByInstanceID(*made))
                DestroyObjectImmediate(object);
        }
        m_World.reset();
    }

    MonoClass* Class(const char* className)
    {
        return monomanagertest::RequireClass(m_World->TestImage(), "QuarnFieldTests", className);
    }

    MonoScript* Script(const char* className) { return m_World->ScriptForClass(Class(className)); }

    // A behaviour bound to the script, with its instance made by the script class's constructor.
    MonoBehaviour* NewBehaviour(const char* className)
    {
        MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(CreateObjectOfClass(ClassID::MonoBehaviour));
        EXPECT_NE(nullptr, behaviour);
        if (behaviour == nullptr)
            return nullptr;
        m_Made.push_back(behaviour->GetInstanceID());
        behaviour->AssignScript(Script(className));
        EXPECT_NE(nullptr, behaviour->GetInstance()) << className;
        return behaviour;
    }

    // A behaviour without a script.
    MonoBehaviour* NewEmptyBehaviour()
    {
        MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(CreateObjectOfClass(ClassID::MonoBehaviour));
        EXPECT_NE(nullptr, behaviour);
        if (behaviour != nullptr)
            m_Made.push_back(behaviour->GetInstanceID());
        return behaviour;
    }

    // An active game object with a Transform.
    GameObject* NewGameObject(const char* name)
    {
        GameObject* gameObject = CreateGameObject(name, {"Transform"});
        EXPECT_NE(nullptr, gameObject);
        if (gameObject != nullptr)
            m_Made.push_back(gameObject->GetInstanceID());
        return gameObject;
    }

    // Calls a parameterless method of the instance's class; its string result, "" for none. A
    // managed exception fails the test.
    static std::string Call(MonoObject* instance, const char* method)
    {
        MonoMethod* found = mono_class_get_method_from_name(mono_object_get_class(instance), method, 0);
        EXPECT_NE(nullptr, found) << method;
        if (found == nullptr)
            return std::string();
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(found, instance, nullptr, &exception);
        EXPECT_EQ(nullptr, exception) << method;
        return monomanagertest::ToStdString(result);
    }

    // Calls a method of the instance's class that takes one int; a managed exception fails the test.
    static void CallWithInt(MonoObject* instance, const char* method, int32_t value)
    {
        MonoMethod* found = mono_class_get_method_from_name(mono_object_get_class(instance), method, 1);
        ASSERT_NE(nullptr, found) << method;
        void* arguments[] = {&value};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(found, instance, arguments, &exception);
        EXPECT_EQ(nullptr, exception) << method;
    }

    // The walk's entry for a bare managed instance of its own class, at depth 0.
    ScriptFieldContext ContextOf(MonoObject* instance)
    {
        MonoClass* klass = mono_object_get_class(instance);
        const CommonManagedClasses& common = m_World->Manager().GetCommonClasses();
        return ScriptFieldContext{instance, klass, HasSerializePrivateVariables(klass, common), &common, 0};
    }

    MonoObject* NewInstance(const char* className)
    {
        MonoObject* instance = CreateManagedObject(Class(className));
        InvokeDefaultConstructor(instance);
        return instance;
    }

    const CommonManagedClasses& Common() { return m_World->Manager().GetCommonClasses(); }

    std::unique_ptr<behaviourtest::BehaviourWorld> m_World;
    std::vector<int32_t> m_Made;
};

// The bytes the writer gives for the script fields of the context alone.
inline std::vector<uint8_t> WriteFields(ScriptFieldContext context)
{
    std::vector<uint8_t> bytes;
    MemoryStreamCacher cacher(bytes);
    BinaryWriteTransfer transfer(kNoTransferOptions);
    transfer.GetCache().Init(cacher);
    TransferScriptInstance(context, transfer);
    EXPECT_TRUE(transfer.GetCache().CompleteWriting());
    return bytes;
}

// Reads script fields alone; returns the reader's final position.
template<class Reader>
size_t ReadFields(ScriptFieldContext context, const std::vector<uint8_t>& bytes, uint32_t options = kNoTransferOptions)
{
    MemoryStreamCacher cacher(bytes);
    Reader transfer(options);
    transfer.GetCache().Init(cacher, 0, bytes.size());
    TransferScriptInstance(context, transfer);
    return transfer.GetCache().End();
}

// The type tree of the context's fields alone, under a root "Base" named after its class.
inline TypeTree BuildFieldsTree(ScriptFieldContext context)
{
    TypeTree tree;
    TypeTreeBuildTransfer transfer(tree, kNoTransferOptions, nullptr, 0);
    transfer.BeginField("Base", mono_class_get_name(context.klass), nullptr, 0);
    TransferScriptInstance(context, transfer);
    transfer.EndField();
    return tree;
}

// A converting read of fields alone, stored with `tree` (BuildFieldsTree's form).
inline void SafeReadFields(ScriptFieldContext context, const TypeTree& tree, const std::vector<uint8_t>& bytes)
{
    MemoryStreamCacher cacher(bytes);
    SafeBinaryRead transfer(tree, 0, bytes.size(), kNoTransferOptions);
    transfer.Init(cacher);
    transfer.BeginField("Base", mono_class_get_name(context.klass), nullptr);
    TransferScriptInstance(context, transfer);
    transfer.EndField();
}

// Every reference offered, with the meta flags in force; the answer comes from the table (IDs it
// does not hold stay).
class FlagRecordingFunctor : public GenerateIDFunctor
{
public:
    explicit FlagRecordingFunctor(std::vector<std::pair<int32_t, int32_t>> remap = {}) : m_Remap(std::move(remap)) {}
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) override
    {
        offered.push_back(std::make_pair(instanceID, metaFlags));
        for (const std::pair<int32_t, int32_t>& entry : m_Remap)
        {
            if (entry.first == instanceID)
                return entry.second;
        }
        return instanceID;
    }
    std::vector<std::pair<int32_t, uint32_t>> offered;

private:
    std::vector<std::pair<int32_t, int32_t>> m_Remap;
};

// The envelope of a stored script behaviour (the Behaviour part, "m_Script", "m_Name"), for
// stored layouts written from plain structs.
struct StoredEnvelope
{
    static const char* GetTypeString() { return "MonoBehaviour"; }
    int32_t gameObject = 0;
    uint8_t enabled = 1;
    int32_t script = 0;
    std::string name;

    template<class TransferFunction>
    void TransferEnvelope(TransferFunction& transfer)
    {
        TransferPPtr(transfer, gameObject, "m_GameObject", "PPtr<GameObject>");
        transfer.Transfer(enabled, "m_Enabled");
        transfer.AlignStream();
        TransferPPtr(transfer, script, "m_Script", "PPtr<MonoScript>", 0x22);
        transfer.Transfer(name, "m_Name", kHideInEditorMask);
    }
};

// The instance's field of a managed reference type.
inline MonoObject* Field(MonoObject* instance, const char* name)
{
    return bridgetest::ReadObjectField(instance, name);
}
} // namespace fieldtest
