// References among script fields: the order and flags in which the remapper offers them, what it
// writes back, the objects every walk creates, the class check on every reference stored into a
// field, and the GUIStyle step after the readers' levels.

#include <string>
#include <utility>
#include <vector>

#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Tests/Mono/ScriptFieldTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace fieldtest;
using namespace managertransfertest;

namespace
{
// Walks managed instances with the reference remapper, the binary readers and the converting
// reader, and checks which references are offered and what ends up in the fields. FillReferences
// creates the engine objects and stores their wrappers through the managed method Fill;
// TransformID and GameObjectID give the expected IDs and so need FillReferences first.
// FlagRecordingFunctor plays the remapper: it records each offer and answers from its table, and
// the last argument of RemapReferencesTransfer decides whether those answers reach the fields.
class ScriptFieldReferences : public ScriptFieldTest
{
protected:
    // Three game objects with Transforms; References.Fill(t0, g1, t1, t2) on the instance.
    void FillReferences(MonoObject* instance)
    {
        for (int i = 0; i < 3; ++i)
        {
            m_GameObjects[i] = NewGameObject("Referenced");
            ASSERT_NE(nullptr, m_GameObjects[i]);
            m_Transforms[i] = m_GameObjects[i]->QueryComponent<Transform>();
        }
        // Reference-type arguments go to mono_runtime_invoke as the objects themselves, not as
        // pointers to them. Of game objects 0 and 2 only the Transforms are stored, so the tests
        // can use those two game object IDs as ones that no field holds yet.
        void* arguments[] = {GetManagedWrapper(m_Transforms[0]), GetManagedWrapper(m_GameObjects[1]),
                             GetManagedWrapper(m_Transforms[1]), GetManagedWrapper(m_Transforms[2])};
        MonoMethod* fill = mono_class_get_method_from_name(Class("References"), "Fill", 4);
        ASSERT_NE(nullptr, fill);
        MonoObject* exception = nullptr;
        mono_runtime_invoke(fill, instance, arguments, &exception);
        ASSERT_EQ(nullptr, exception);
    }

    int32_t TransformID(int i) const { return m_Transforms[i]->GetInstanceID(); }
    int32_t GameObjectID(int i) const { return m_GameObjects[i]->GetInstanceID(); }

    // Null until FillReferences runs. The pointers do not own: NewGameObject notes each ID in
    // m_Made, and TearDown destroys the objects through that list.
    GameObject* m_GameObjects[3] = {};
    Transform* m_Transforms[3] = {};
};

std::vector<int32_t> OfferedIDs(const FlagRecordingFunctor& functor)
{
    std::vector<int32_t> ids;
    for (const std::pair<int32_t, uint32_t>& offered : functor.offered)
        ids.push_back(offered.first);
    return ids;
}

// A managed array is also a managed object, hence the cast. The array must not be null and the
// index must be below its length.
MonoObject* Element(MonoObject* array, size_t index)
{
    return GetManagedArrayData<MonoObject*>(reinterpret_cast<MonoArray*>(array))[index];
}

TEST_F(ScriptFieldReferences, TheRemapperSeesTheEnvelopeThenTheFieldsReferencesInWalkOrder)
{
    MonoBehaviour* behaviour = NewBehaviour("References");
    ASSERT_NE(nullptr, behaviour);
    FillReferences(behaviour->GetInstance());

    FlagRecordingFunctor functor;
    RemapReferencesTransfer transfer(functor, kNoTransferOptions, false);
    behaviour->TransferRemapReferences(transfer);

    // m_GameObject, m_Script; target, owner, peer, asset; targets (the null one as 0); owners;
    // holder.inner.
    const std::vector<int32_t> expected = {0, behaviour->GetScriptInstanceID(), TransformID(0), GameObjectID(1), 0, 0,
                                           TransformID(1), 0, GameObjectID(1), TransformID(2)};
    // Offers are neither merged nor filtered: the null peer and asset give 0 each, and game object
    // 1 appears twice, once for owner and once for the element of owners. A wrong count must stop
    // the test here, because the next line reads offered[1].
    ASSERT_EQ(expected, OfferedIDs(functor));
    EXPECT_EQ(kScriptReferenceMetaFlags, functor.offered[1].second & kScriptReferenceMetaFlags);
    // The first two offers belong to the envelope, so the script field flags are expected from
    // index 2 on; one common bit is enough.
    for (size_t i = 2; i < functor.offered.size(); ++i)
        EXPECT_NE(0u, functor.offered[i].second & kScriptFieldMetaFlags) << i;
}

TEST_F(ScriptFieldReferences, ARemapperThatDoesNotWriteBackChangesNoReferenceButCreatesObjects)
{
    MonoObject* instance = NewInstance("References");
    MonoObject* collections = NewInstance("Collections");
    MonoArray* items = mono_array_new(mono_domain_get(), Class("Item"), 2);
    mono_field_set_value(collections, mono_class_get_field_from_name(Class("Collections"), "items"), items);
    GameObject* gameObject = NewGameObject("Referenced");
    ASSERT_NE(nullptr, gameObject);
    MonoObject* wrapper = GetManagedWrapper(gameObject);
    mono_field_set_value(instance, mono_class_get_field_from_name(Class("References"), "owner"), wrapper);

    // The table answers 0 for the owner, so the field would become null if the answer were stored;
    // the unchanged wrapper below shows that it is dropped.
    FlagRecordingFunctor functor({{gameObject->GetInstanceID(), 0}});
    for (MonoObject* object : {instance, collections})
    {
        RemapReferencesTransfer transfer(functor, kNoTransferOptions, false);
        ScriptFieldContext context = ContextOf(object);
        TransferScriptInstance(context, transfer);
    }
    EXPECT_EQ(wrapper, Field(instance, "owner"));
    EXPECT_NE(nullptr, Field(instance, "item"));
    EXPECT_NE(nullptr, Field(instance, "owners"));
    MonoObject* holder = Field(instance, "holder");
    ASSERT_NE(nullptr, holder);
    EXPECT_EQ(nullptr, Field(holder, "inner"));
    // Read through the array made above, not through the field, so the elements must have been
    // created in that same array.
    EXPECT_NE(nullptr, GetManagedArrayData<MonoObject*>(items)[0]);
    EXPECT_NE(nullptr, GetManagedArrayData<MonoObject*>(items)[1]);
}

TEST_F(ScriptFieldReferences, ARemapperThatWritesBackStoresTheWrappersOfItsAnswers)
{
    MonoObject* instance = NewInstance("References");
    FillReferences(instance);
    // target to nothing, the array element to another Transform, holder.inner to a GameObject,
    // which a Transform field cannot hold.
    FlagRecordingFunctor functor(
        {{TransformID(0), 0}, {TransformID(1), TransformID(2)}, {TransformID(2), GameObjectID(0)}});
    LogCapture log;
    RemapReferencesTransfer transfer(functor, kNoTransferOptions, true);
    ScriptFieldContext context = ContextOf(instance);
    TransferScriptInstance(context, transfer);

    EXPECT_EQ(nullptr, Field(instance, "target"));
    EXPECT_EQ(GetManagedWrapper(m_GameObjects[1]), Field(instance, "owner"));
    MonoObject* targets = Field(instance, "targets");
    // Each ID is looked up once: Transform 1 becomes Transform 2 and stays so, although the table
    // also has an entry for Transform 2.
    EXPECT_EQ(GetManagedWrapper(m_Transforms[2]), Element(targets, 0));
    EXPECT_EQ(nullptr, Element(targets, 1));
    EXPECT_EQ(nullptr, Field(Field(instance, "holder"), "inner"));
    EXPECT_TRUE(log.Contains("Script field 'inner' of type Transform cannot hold the referenced object of class "
                             "GameObject; it is set to null"))
        << log.Dump();
    // A null reference array becomes an empty array.
    MonoObject* fresh = NewInstance("References");
    ScriptFieldContext freshContext = ContextOf(fresh);
    TransferScriptInstance(freshContext, transfer);
    ASSERT_NE(nullptr, Field(fresh, "targets"));
    EXPECT_EQ(0u, GetManagedArrayLength(reinterpret_cast<MonoArray*>(Field(fresh, "targets"))));
}

// The binary readers resolve stored IDs with the same class check.
TEST_F(ScriptFieldReferences, AStoredReferenceToAnObjectOfAnotherClassReadsAsNull)
{
    MonoObject* source = NewInstance("References");
    FillReferences(source);
    std::vector<uint8_t> bytes = WriteFields(ContextOf(source));
    // target is the first field; the first element of targets follows the four single
    // references and the array's count.
    ASSERT_EQ(TransformID(0), transfertest::ReadInt32At(bytes, 0));
    // A stored reference takes 8 bytes, with the ID in the first 4. Four references make 32 and
    // the count adds 4, so the first element's ID is at 36. Checking both offsets first makes sure
    // that the patches below hit these two references.
    ASSERT_EQ(TransformID(1), transfertest::ReadInt32At(bytes, 4 * 8 + 4));
    const int32_t gameObjectID = GameObjectID(2);
    std::memcpy(&bytes[0], &gameObjectID, 4);
    std::memcpy(&bytes[4 * 8 + 4], &gameObjectID, 4);

    LogCapture log;
    MonoObject* target = NewInstance("References");
    ReadFields<BinaryReadTransfer>(ContextOf(target), bytes);
    EXPECT_EQ(nullptr, Field(target, "target"));
    EXPECT_EQ(nullptr, Element(Field(target, "targets"), 0));
    // The bytes of owner were not patched, so this also shows that a rejected target does not
    // disturb the reading of the fields after it.
    EXPECT_EQ(GetManagedWrapper(m_GameObjects[1]), Field(target, "owner"));
    for (const char* field : {"target", "targets"})
        EXPECT_EQ(1, log.CountOf(std::string("Script field '") + field +
                                 "' of type Transform cannot hold the referenced object of class GameObject; it is "
                                 "set to null"))
            << log.Dump();
}

// A level of the managed GUIStyle ends with its "Apply" after every read, after remapping that
// writes back, and never after building a tree or writing. StyleLike stands in for the class.
TEST_F(ScriptFieldReferences, StylesApplyAfterReadsAndAfterRemappingThatWritesBack)
{
    // A copy, so that the replaced guiStyle stays local to this test. The contexts below hold a
    // pointer to it, so it must outlive each walk.
    CommonManagedClasses common = Common();
    common.guiStyle = Class("StyleLike");
    auto contextOf = [&common](MonoObject* instance) {
        return ScriptFieldContext{instance, common.guiStyle, false, &common, 0};
    };
    auto applied = [](MonoObject* instance) { return bridgetest::ReadValueField<int32_t>(instance, "applied"); };

    MonoObject* style = NewInstance("StyleLike");
    const std::vector<uint8_t> bytes = WriteFields(contextOf(style));
    TypeTree tree;
    {
        TypeTreeBuildTransfer builder(tree, kNoTransferOptions, nullptr, 0);
        builder.BeginField("Base", "StyleLike", nullptr, 0);
        ScriptFieldContext context = contextOf(style);
        TransferScriptInstance(context, builder);
        builder.EndField();
    }
    // The same instance went through the writer and the tree builder, so 0 covers both.
    EXPECT_EQ(0, applied(style));

    MonoObject* native = NewInstance("StyleLike");
    ReadFields<BinaryReadTransfer>(contextOf(native), bytes);
    EXPECT_EQ(1, applied(native));
    MonoObject* swapped = NewInstance("StyleLike");
    ReadFields<SwappedBinaryReadTransfer>(contextOf(swapped), transfertest::MakeBigEndian(tree, bytes), kSwapEndianess);
    EXPECT_EQ(1, applied(swapped));
    MonoObject* converted = NewInstance("StyleLike");
    SafeReadFields(contextOf(converted), tree, bytes);
    EXPECT_EQ(1, applied(converted));

    FlagRecordingFunctor functor;
    // The functor's table is empty, so every ID comes back unchanged and only the write-back flag
    // decides whether the step runs. A new instance per pass keeps the first result out of the
    // second.
    for (bool writeBack : {false, true})
    {
        MonoObject* remapped = NewInstance("StyleLike");
        RemapReferencesTransfer transfer(functor, kNoTransferOptions, writeBack);
        ScriptFieldContext context = contextOf(remapped);
        TransferScriptInstance(context, transfer);
        EXPECT_EQ(writeBack ? 1 : 0, applied(remapped)) << writeBack;
    }
}
} // namespace
