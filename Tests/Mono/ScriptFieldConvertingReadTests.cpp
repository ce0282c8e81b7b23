// Script fields through the converting reader: data stored by an older layout of the script, the
// arrays and lists it keeps or replaces, references stored with other types, and stored counts.

#include <string>
#include <vector>

#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Tests/Mono/ScriptFieldTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace fieldtest;
using namespace managertransfertest;

namespace
{
class ScriptFieldConvertingRead : public ScriptFieldTest
{
protected:
    void SetUp() override
    {
        ScriptFieldTest::SetUp();
        RegisterStandardTransferConversions();
    }
};

// Item as an older script declared it: no "label" yet.
struct StoredOldItem
{
    static const char* GetTypeString() { return "Item"; }
    int32_t id = 21;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferWithTypeString(id, "id", "int", kScriptFieldMetaFlags);
    }
};

// Evolving as an older script declared it: "removed" and "renamedOld" went away, "widened" was a
// float, "narrowed" a short, "mismatched" a string, "added" and the collections did not exist.
struct StoredOldEvolving : StoredEnvelope
{
    int32_t kept = 10;
    int32_t removed = 11;
    int32_t renamedOld = 12;
    float widened = 2.5f;
    int16_t narrowed = -3;
    std::string mismatched = "six";
    StoredOldItem item;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnvelope(transfer);
        transfer.TransferWithTypeString(kept, "kept", "int", kScriptFieldMetaFlags);
        transfer.TransferWithTypeString(removed, "removed", "int", kScriptFieldMetaFlags);
        transfer.TransferWithTypeString(renamedOld, "renamedOld", "int", kScriptFieldMetaFlags);
        transfer.TransferWithTypeString(widened, "widened", "float", kScriptFieldMetaFlags);
        transfer.TransferWithTypeString(narrowed, "narrowed", "SInt16", kScriptFieldMetaFlags);
        transfer.TransferWithTypeString(mismatched, "mismatched", "string", kScriptFieldMetaFlags);
        transfer.Transfer(item, "item", kScriptFieldMetaFlags);
    }
};

// A reference field stored with the type name the engine's own classes write.
struct StoredReference : StoredEnvelope
{
    const char* typeName = "";
    int32_t target = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnvelope(transfer);
        TransferPPtr(transfer, target, "target", typeName, kScriptFieldMetaFlags);
    }
};

TEST_F(ScriptFieldConvertingRead, AnOlderLayoutIsReadByNameAndTheRestKeepsItsDefaults)
{
    MonoBehaviour* behaviour = NewBehaviour("Evolving");
    ASSERT_NE(nullptr, behaviour);
    StoredOldEvolving stored;
    stored.script = behaviour->GetScriptInstanceID();
    LogCapture log;
    SafeReadStored(*behaviour, stored);

    // kept read; added and renamedNew keep their defaults; the float widens and the short widens
    // through the reader's converters; a string for an int has no converter and leaves the default;
    // the nested object keeps its new field's default; a null string, array and lists absent from
    // the data end up empty; an array of nested objects absent from the data stays as it was.
    EXPECT_EQ("10 2 3 2500 -3 6 21:item  [] [] [] null", Call(behaviour->GetInstance(), "Describe"));
    EXPECT_TRUE(log.IsEmpty()) << log.Dump();
}

TEST_F(ScriptFieldConvertingRead, ArraysAreKeptOrReplacedByTheirCounts)
{
    MonoBehaviour* source = NewBehaviour("Evolving");
    ASSERT_NE(nullptr, source);
    Call(source->GetInstance(), "FillSource");
    const std::vector<uint8_t> bytes = Write(*source);
    const TypeTree tree = TypeTreeOf(*source);

    struct Case
    {
        int targetLength;
        bool keepsInts;
        bool keepsItems;
    };
    // The source stores 3 ints and 2 items.
    const Case cases[] = {{3, true, false}, {2, false, true}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.targetLength);
        MonoBehaviour* target = NewBehaviour("Evolving");
        ASSERT_NE(nullptr, target);
        MonoObject* instance = target->GetInstance();
        CallWithInt(instance, "FillTarget", test.targetLength);
        MonoObject* ints = Field(instance, "ints");
        MonoObject* items = Field(instance, "items");
        MonoObject* firstItem = GetManagedArrayData<MonoObject*>(reinterpret_cast<MonoArray*>(items))[0];
        MonoObject* namesBacking = Field(Field(instance, "names"), "_items");
        MonoObject* numbersBacking = Field(Field(instance, "numbers"), "_items");

        SafeRead(*target, tree, bytes);
        EXPECT_EQ(Call(source->GetInstance(), "Describe"), Call(instance, "Describe"));
        EXPECT_EQ(test.keepsInts, ints == Field(instance, "ints"));
        MonoObject* readItems = Field(instance, "items");
        EXPECT_EQ(test.keepsItems, items == readItems);
        MonoObject* readFirstItem = GetManagedArrayData<MonoObject*>(reinterpret_cast<MonoArray*>(readItems))[0];
        EXPECT_EQ(test.keepsItems, firstItem == readFirstItem);
        // A list of strings of the stored count keeps its longer backing array; a list of ints gets
        // one of exactly the stored count.
        EXPECT_EQ(namesBacking, Field(Field(instance, "names"), "_items"));
        MonoObject* readNumbersBacking = Field(Field(instance, "numbers"), "_items");
        EXPECT_NE(numbersBacking, readNumbersBacking);
        EXPECT_EQ(2u, GetManagedArrayLength(reinterpret_cast<MonoArray*>(readNumbersBacking)));
    }
}

// Any stored reference satisfies a script's reference field; what the field receives must still
// fit its class.
TEST_F(ScriptFieldConvertingRead, AStoredReferenceIsStoredOnlyWhenItsObjectFitsTheField)
{
    GameObject* gameObject = NewGameObject("Target");
    ASSERT_NE(nullptr, gameObject);
    Transform* transform = gameObject->QueryComponent<Transform>();
    MonoBehaviour* behaviour = NewBehaviour("References");
    ASSERT_TRUE(transform != nullptr && behaviour != nullptr);

    struct Case
    {
        const char* typeName;
        Object* target;
        bool fits;
    };
    const Case cases[] = {
        {"PPtr<Transform>", transform, true},
        {"PPtr<Component>", transform, true},
        {"PPtr<GameObject>", gameObject, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.typeName);
        StoredReference stored;
        stored.script = behaviour->GetScriptInstanceID();
        stored.typeName = test.typeName;
        stored.target = test.target->GetInstanceID();
        LogCapture log;
        SafeReadStored(*behaviour, stored);
        MonoObject* field = Field(behaviour->GetInstance(), "target");
        if (test.fits)
        {
            EXPECT_EQ(GetManagedWrapper(test.target), field);
            EXPECT_TRUE(log.IsEmpty()) << log.Dump();
        }
        else
        {
            EXPECT_EQ(nullptr, field);
            EXPECT_TRUE(log.Contains("Script field 'target' of type Transform cannot hold the referenced object of "
                                     "class GameObject; it is set to null"))
                << log.Dump();
        }
    }
}

TEST_F(ScriptFieldConvertingRead, AnImpossibleStoredCountReadsAsEmpty)
{
    MonoObject* source = NewInstance("Collections");
    Call(source, "Fill");
    const TypeTree tree = BuildFieldsTree(ContextOf(source));
    std::vector<uint8_t> bytes = WriteFields(ContextOf(source));
    ASSERT_EQ(3, transfertest::ReadInt32At(bytes, 0));

    for (int32_t count : {-1, 1 << 28})
    {
        SCOPED_TRACE(count);
        std::memcpy(&bytes[0], &count, 4);
        MonoObject* target = NewInstance("Collections");
        Call(target, "Fill");
        LogCapture log;
        SafeReadFields(ContextOf(target), tree, bytes);
        EXPECT_EQ(0u, GetManagedArrayLength(reinterpret_cast<MonoArray*>(Field(target, "ints"))));
        EXPECT_TRUE(log.Contains(transfertest::CorruptionMessage())) << log.Dump();
    }
}
} // namespace
