/*
 * Checks two ways of referring to an object by instance ID: PPtr, which is just the ID and looks
 * the object up on use, and TaggedObjectPtr, which holds an ID until it is first resolved and an
 * address afterwards. The fixture installs a read hook that creates a game object for the IDs
 * listed in Loadable and counts its calls. The count lets a test tell whether a lookup was
 * answered by the live objects or went on to a file. The hook is a plain function, so the set and
 * the counter are shared statics that SetUp resets.
 */
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/TaggedObjectPtr.h"
#include "Tests/BaseClasses/ObjectTestSupport.h"

using namespace objecttest;

namespace
{
static_assert(sizeof(TaggedObjectPtr) == sizeof(void*), "the tagged word holds an address");
static_assert(sizeof(PPtr<GameObject>) == sizeof(int32_t), "a PPtr is its instance ID");

// IDs in `loadable` are "in a file": reading creates a game object under that ID.
std::set<int32_t>& Loadable()
{
    static std::set<int32_t> loadable;
    return loadable;
}
int& ReadCount()
{
    static int count = 0;
    return count;
}
Object* ReadFromFile(int32_t id)
{
    // Counted before the lookup, so failed attempts show up too: reading ID 200 while the set is
    // empty returns null and still leaves the count at 1.
    ++ReadCount();
    return Loadable().count(id) != 0 ? CreateObjectOfClass(ClassID::GameObject, id) : nullptr;
}

class PersistentReferenceTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        Loadable().clear();
        ReadCount() = 0;
        const PersistentManagerHooks hooks = {&ReadFromFile, nullptr, nullptr, nullptr};
        // Must follow the base SetUp, which sets these hooks to null.
        SetPersistentManagerHooks(&hooks);
    }
};

TEST_F(PersistentReferenceTest, PPtrResolvesThroughTheMap)
{
    GameObject* target = Create<GameObject>();
    PPtr<GameObject> reference(target);
    EXPECT_EQ(target->GetInstanceID(), reference.GetInstanceID());
    EXPECT_EQ(target, reference.Resolve());
    EXPECT_EQ(target, static_cast<GameObject*>(reference));
    EXPECT_EQ(ClassID::GameObject, reference->GetClassIDOfInstance());

    PPtr<GameObject> null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(nullptr, null.Resolve());
    // A typed null pointer is accepted as a target and stored as ID 0.
    null = static_cast<const GameObject*>(nullptr);
    EXPECT_EQ(0, null.GetInstanceID());

    DeleteObject(target);
    // A run-time ID whose object is gone is not looked for in files.
    EXPECT_EQ(nullptr, reference.Resolve());
    EXPECT_EQ(0, ReadCount());
}

TEST_F(PersistentReferenceTest, PPtrLoadsFileObjectsOnDemand)
{
    Loadable().insert(100);
    PPtr<GameObject> reference(100);
    GameObject* loaded = reference;
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(100, loaded->GetInstanceID());
    EXPECT_EQ(1, ReadCount());
    EXPECT_EQ(loaded, static_cast<GameObject*>(reference)); // now found in the map
    EXPECT_EQ(1, ReadCount());
    DeleteObject(loaded);

    // 102 was not inserted, so the read hook returns null and the reference resolves to null.
    PPtr<GameObject> missing(102);
    EXPECT_EQ(nullptr, missing.Resolve());
}

// Resolve returns whatever object has the ID, while ResolveChecked and the conversion to a pointer
// also compare classes. A GameObject passes as its bases EditorExtension and Object, but not as
// the unrelated Component.
TEST_F(PersistentReferenceTest, CheckedDereferenceRefusesOtherClasses)
{
    GameObject* gameObject = Create<GameObject>();
    // An ID naming a GameObject held as a reference to a component class.
    PPtr<Component> wrongClass(gameObject->GetInstanceID());
    EXPECT_EQ(gameObject, wrongClass.Resolve());
    EXPECT_EQ(nullptr, wrongClass.ResolveChecked());
    EXPECT_EQ(nullptr, static_cast<Component*>(wrongClass));
    PPtr<EditorExtension> base(gameObject->GetInstanceID());
    EXPECT_EQ(gameObject, base.ResolveChecked());
    PPtr<Object> any(gameObject->GetInstanceID());
    EXPECT_EQ(gameObject, any.ResolveChecked());
    DeleteObject(gameObject);
}

TEST_F(PersistentReferenceTest, PPtrTypeStringNamesTheClass)
{
    EXPECT_STREQ("PPtr<GameObject>", PPtr<GameObject>::GetTypeString());
    EXPECT_STREQ("PPtr<Component>", PPtr<Component>::GetTypeString());
    EXPECT_STREQ("PPtr<Object>", PPtr<Object>::GetTypeString());
    // On character pointers EXPECT_EQ compares addresses, unlike EXPECT_STREQ above, so both calls
    // have to return the same buffer.
    EXPECT_EQ(PPtr<GameObject>::GetTypeString(), PPtr<GameObject>::GetTypeString()); // built once
}

// The low bit marks a word that still holds an ID. For ID 0 the word is 0 | 1 = 1, and resolving
// changes it to 0, the resolved null, without calling the read hook.
TEST_F(PersistentReferenceTest, TaggedPointerOfIDZeroIsTheUnresolvedNull)
{
    TaggedObjectPtr reference;
    reference.SetInstanceID(0);
    EXPECT_EQ(1u, reference.GetWord());
    EXPECT_FALSE(reference.IsResolved());
    EXPECT_EQ(0, reference.GetInstanceID());
    EXPECT_EQ(nullptr, reference.Resolve());
    EXPECT_EQ(0u, reference.GetWord());
    EXPECT_EQ(0, ReadCount());
}

TEST_F(PersistentReferenceTest, TaggedPointerResolvesOnceToTheAddress)
{
    GameObject* target = Create<GameObject>();
    TaggedObjectPtr reference;
    reference.SetInstanceID(target->GetInstanceID());
    // The tag takes the place of the ID's lowest bit, so only even IDs survive: 200 is stored as
    // 201, and so would 201 be. The step through uint32_t keeps the sign of a negative ID out of
    // the upper half of a 64-bit word.
    EXPECT_EQ(static_cast<uintptr_t>(static_cast<uint32_t>(target->GetInstanceID())) | 1u, reference.GetWord());
    EXPECT_EQ(target->GetInstanceID(), reference.GetInstanceID()); // without resolving
    EXPECT_FALSE(reference.IsResolved());

    EXPECT_EQ(target, reference.Resolve());
    EXPECT_TRUE(reference.IsResolved());
    // Objects are aligned to more than one byte, so the low bit of an address is clear and the
    // plain address already reads as resolved.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(target), reference.GetWord());
    EXPECT_EQ(target->GetInstanceID(), reference.GetInstanceID());

    TaggedObjectPtr direct;
    direct.SetObject(target);
    EXPECT_TRUE(direct.IsResolved());
    EXPECT_EQ(target, direct.Resolve());
    direct.SetObject(nullptr);
    EXPECT_EQ(0, direct.GetInstanceID());
    EXPECT_TRUE(direct.IsNull());
    DeleteObject(target);
}

// The first Resolve finds no live object, asks the read hook once and stores the null as a final
// answer. Later calls see a resolved word and look nowhere, even when ID 200 is in use again.
TEST_F(PersistentReferenceTest, TaggedPointerWhoseTargetWasDestroyedFirstStaysNull)
{
    GameObject* target = Create<GameObject>(200);
    TaggedObjectPtr reference;
    reference.SetInstanceID(200);
    DeleteObject(target);

    EXPECT_EQ(nullptr, reference.Resolve());
    EXPECT_TRUE(reference.IsNull());
    EXPECT_EQ(0, reference.GetInstanceID());
    EXPECT_EQ(1, ReadCount()); // one attempt to load it from its file

    // The object comes back later (loaded again under the same ID): the reference stays null.
    Loadable().insert(200);
    // Create makes the object directly and not through the read hook, so the count below stays at
    // 1.
    GameObject* reloaded = Create<GameObject>(200);
    EXPECT_EQ(nullptr, reference.Resolve());
    EXPECT_EQ(1, ReadCount());
    DeleteObject(reloaded);
}

TEST_F(PersistentReferenceTest, TaggedPointerKeepsNegativeIDs)
{
    TaggedObjectPtr reference;
    reference.SetInstanceID(-10002);
    EXPECT_EQ(-10002, reference.GetInstanceID());
    // As 32 bits this is 0x80000002, close to the lowest possible ID; its sign has to come back
    // when it is read from a wider word.
    reference.SetInstanceID(-2147483646);
    EXPECT_EQ(-2147483646, reference.GetInstanceID());
    EXPECT_EQ(nullptr, reference.Resolve());
    EXPECT_EQ(0, ReadCount()); // run-time IDs are never read from files
}

TEST_F(PersistentReferenceTest, TaggedPointerLoadsFileObjectsOnFirstUse)
{
    Loadable().insert(300);
    TaggedObjectPtr reference;
    reference.SetInstanceID(300);
    Object* loaded = reference.Resolve();
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(300, loaded->GetInstanceID());
    // The second call takes the stored address, so the count stays at 1.
    EXPECT_EQ(loaded, reference.Resolve());
    EXPECT_EQ(1, ReadCount());
    DeleteObject(loaded);
}
} // namespace
