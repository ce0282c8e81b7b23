/*
 * Exercises the registry that maps class IDs to records, the matrix that answers derivation
 * queries and the table of lifecycle callbacks. Callbacks are registered first, BuildClassRegistry
 * then turns them into records and a matrix sized by ms_MaxClassID, and only after that can
 * derivation be asked. All of this is global state, so tests that need a registry of their own
 * reset it before registering anything. Much of the rest pins down what bad input gives: unknown,
 * negative or huge IDs, duplicates and missing bases.
 */
#include <algorithm>
#include <climits>

#include "Tests/BaseClasses/ObjectTestSupport.h"

using namespace objecttest;

namespace
{
class ClassRegistryTest : public ObjectModelTest
{
};

TEST_F(ClassRegistryTest, EveryRegisteredClassDerivesFromItselfAndFromObject)
{
    std::vector<int32_t> all;
    Object::CollectDerivedClassIDs(ClassID::Object, all, false);
    ASSERT_FALSE(all.empty());
    for (int32_t classID : all)
    {
        // Derivation includes the class itself, so callers need no separate test for equality.
        EXPECT_TRUE(IsDerivedFrom(classID, classID)) << classID;
        EXPECT_TRUE(IsDerivedFrom(classID, ClassID::Object)) << classID;
    }
}

TEST_F(ClassRegistryTest, DerivedFromAnswersFromTheBaseChains)
{
    // The cases mix direct bases, distant ancestors, siblings and reversed pairs. Derivation runs
    // one way: Cubemap derives from Texture, but Texture does not derive from Cubemap.
    struct Case
    {
        int32_t classID;
        int32_t baseClassID;
        bool derived;
    };
    const Case cases[] = {
        {ClassID::Camera, ClassID::Behaviour, true},
        {ClassID::Camera, ClassID::Component, true},
        {ClassID::Camera, ClassID::EditorExtension, true},
        {ClassID::Camera, ClassID::Renderer, false},
        {ClassID::MeshRenderer, ClassID::Renderer, true},
        {ClassID::GameObject, ClassID::Component, false},
        {ClassID::Component, ClassID::GameObject, false},
        {ClassID::AudioSource, ClassID::AudioBehaviour, true},
        {ClassID::AudioReverbFilter, ClassID::AudioFilter, true},
        {ClassID::Cubemap, ClassID::Texture, true},
        {ClassID::Texture, ClassID::Cubemap, false},
        {ClassID::GUILayer, ClassID::RenderLayer, true},
        {ClassID::Scene, ClassID::LevelGameManager, true},
        {ClassID::Scene, ClassID::GlobalGameManager, false},
        {ClassID::TimeManager, ClassID::GameManager, true},
        {ClassID::TimeManager, ClassID::EditorExtension, false},
        {ClassID::MonoScript, ClassID::TextAsset, true},
        {ClassID::MonoScript, ClassID::NamedObject, true},
        {ClassID::InteractiveCloth, ClassID::Cloth, true},
        {ClassID::EllipsoidParticleEmitter, ClassID::ParticleEmitter, true},
        {TestComponent::kClassID, ClassID::Component, true},
        {ClassID::Component, TestComponent::kClassID, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.derived, IsDerivedFrom(c.classID, c.baseClassID)) << c.classID << " from " << c.baseClassID;
}

// Class IDs come from files: any value must answer "not derived" without reading past the
// matrix (AddressSanitizer watches the reads).
TEST_F(ClassRegistryTest, ClassIDsOutsideTheMatrixAreNotDerived)
{
    // The IDs below are chosen around this size: rows 0 to 199 exist, so 200 is the first one
    // outside. With another size they would no longer test the edge.
    ASSERT_EQ(200, Object::ms_MaxClassID);
    // INT_MIN and INT_MAX would overflow an int index computed before the range check, so the
    // check has to come first.
    const int32_t outside[] = {-1, -2, -200, 200, 201, 40000, INT_MAX, INT_MIN};
    for (int32_t id : outside)
    {
        EXPECT_FALSE(IsDerivedFrom(id, ClassID::Object)) << id;
        EXPECT_FALSE(IsDerivedFrom(ClassID::GameObject, id)) << id;
        // An early return for equal IDs would break this: an ID outside the matrix doesn't even
        // derive from itself.
        EXPECT_FALSE(IsDerivedFrom(id, id)) << id;
    }
    // Inside the matrix but not registered.
    EXPECT_FALSE(IsDerivedFrom(7, 7));
    // 199 is the last row and column of the matrix, tried once as the class and once as the base.
    EXPECT_FALSE(IsDerivedFrom(199, ClassID::Object));
    EXPECT_FALSE(IsDerivedFrom(ClassID::Object, 199));
}

TEST_F(ClassRegistryTest, NothingIsDerivedBeforeTheMatrixIsBuilt)
{
    ResetClassRegistryForTests();
    // In this state the size already says 200 while there is no matrix, so comparing an ID with
    // ms_MaxClassID alone is not enough to allow a read.
    RegisterEngineClasses(); // presets ms_MaxClassID to 200, builds nothing
    EXPECT_FALSE(IsDerivedFrom(ClassID::GameObject, ClassID::Object));
    EXPECT_FALSE(IsDerivedFrom(199, 199));
    Object::BuildClassRegistry();
    EXPECT_TRUE(IsDerivedFrom(ClassID::GameObject, ClassID::Object));
}

TEST_F(ClassRegistryTest, NamesMapToIDsExactly)
{
    EXPECT_EQ(4, ClassNameToID("Transform"));
    // Matching is exact: a difference in case or a trailing space gives -1 rather than the nearest
    // class.
    EXPECT_EQ(-1, ClassNameToID("transform"));
    EXPECT_EQ(-1, ClassNameToID("Transform "));
    EXPECT_EQ(-1, ClassNameToID(""));
    EXPECT_EQ(-1, ClassNameToID(nullptr));
    EXPECT_EQ(114, ClassNameToIDForString(std::string("MonoBehaviour")));
    // 0 is a real class ID, so callers must compare a failed lookup with -1 and not test for zero.
    EXPECT_EQ(0, ClassNameToID("Object"));
    EXPECT_STREQ("GameObject", GetClassNameForID(1));
    EXPECT_STREQ("TestComponent", GetClassNameForID(TestComponent::kClassID));
}

TEST_F(ClassRegistryTest, UnregisteredIDsGiveNullEmptyNameAndNoBase)
{
    const int32_t unregistered[] = {7, 199, -1, 200, INT_MAX, INT_MIN};
    for (int32_t id : unregistered)
    {
        EXPECT_EQ(nullptr, LookupClassRTTI(id)) << id;
        // The name is an empty string and not null, so it can be printed or compared without a
        // check; finding out whether the class exists takes LookupClassRTTI.
        const char* name = GetClassNameForID(id);
        ASSERT_NE(nullptr, name) << id;
        EXPECT_STREQ("", name) << id;
        EXPECT_EQ(-1, GetBaseClassID(id)) << id;
    }
    // Object reports 0, its own ID, as its base, although its record has no base. A loop climbing
    // with GetBaseClassID has to stop at 0, as it would never reach -1.
    EXPECT_EQ(0, GetBaseClassID(ClassID::Object));
    EXPECT_EQ(ClassID::Behaviour, GetBaseClassID(ClassID::Camera));
}

TEST_F(ClassRegistryTest, RegisteringAClassAgainKeepsOneRecord)
{
    const ClassRTTI* record = LookupClassRTTI(ClassID::NamedObject);
    ASSERT_NE(nullptr, record);
    NamedObject::RegisterClass();          // directly
    TestNamedAsset::RegisterClass();       // and as a base
    EXPECT_EQ(record, LookupClassRTTI(ClassID::NamedObject));
    // The first registration wins: the new name, base, size and flag are ignored and the existing
    // record comes back, so pointers to it held elsewhere stay valid.
    const ClassRTTI* again =
        Object::RegisterClassRTTI(ClassID::NamedObject, ClassID::Object, "Other", 1, nullptr, false);
    EXPECT_EQ(record, again);
    EXPECT_STREQ("NamedObject", again->name);
    EXPECT_EQ(ClassID::EditorExtension, again->base->classID);
}

TEST_F(ClassRegistryTest, RegisteringAClassRegistersItsBaseChainFirst)
{
    // With the registry emptied, the base records found below can only have come from
    // TestNamedAsset::RegisterClass itself.
    ResetClassRegistryForTests();
    TestNamedAsset::RegisterClass();
    const ClassRTTI* record = LookupClassRTTI(TestNamedAsset::kClassID);
    ASSERT_NE(nullptr, record);
    std::vector<int32_t> chain;
    // Following the base pointers gives 197, NamedObject, EditorExtension and Object, which shows
    // that each link was set when its class was registered, without a call to BuildClassRegistry.
    for (const ClassRTTI* r = record; r != nullptr; r = r->base)
        chain.push_back(r->classID);
    EXPECT_EQ((std::vector<int32_t>{197, ClassID::NamedObject, ClassID::EditorExtension, ClassID::Object}), chain);
    EXPECT_EQ(static_cast<int32_t>(sizeof(TestNamedAsset)), record->size);
    EXPECT_FALSE(record->isAbstract);
    // The abstract flag belongs to one record and isn't passed on: the base is abstract while the
    // class derived from it can be created.
    EXPECT_TRUE(LookupClassRTTI(ClassID::NamedObject)->isAbstract);
}

TEST_F(ClassRegistryTest, UnregisteredBaseGivesNullBase)
{
    // ID 7 has no record, yet the registration succeeds. The base pointer just stays null, so code
    // that walks up the chain can end at a class other than Object.
    const ClassRTTI* record = Object::RegisterClassRTTI(198, 7, "Orphan", 8, nullptr, false);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(nullptr, record->base);
    const ClassRTTI* rootless = Object::RegisterClassRTTI(199, -1, "Rootless", 8, nullptr, false);
    EXPECT_EQ(nullptr, rootless->base);
    // A record without a base answers 0, while an ID without a record answers -1. The result 0
    // therefore doesn't prove that the class derives from Object.
    EXPECT_EQ(0, GetBaseClassID(199));
}

// Records are found by ID through a table beside the map: it must cover the highest registrable
// ID, stop right after it, and forget every record when the registry is reset (a record left in
// it would point into a freed map node).
TEST_F(ClassRegistryTest, LookupCoversTheRegistrableRangeAndForgetsOnReset)
{
    // 4095 is the highest ID accepted, well above the 200 of the engine's matrix: records can be
    // looked up by ID without being covered by the matrix.
    const ClassRTTI* highest = Object::RegisterClassRTTI(4095, ClassID::Object, "Highest", 8, nullptr, false);
    ASSERT_NE(nullptr, highest);
    EXPECT_EQ(highest, LookupClassRTTI(4095));
    EXPECT_STREQ("Highest", GetClassNameForID(4095));
    {
        LogCapture log;
        EXPECT_EQ(nullptr, Object::RegisterClassRTTI(4096, ClassID::Object, "Beyond", 8, nullptr, false));
    }
    EXPECT_EQ(nullptr, LookupClassRTTI(4096));
    // The refused class must not be left reachable by name either, or a name lookup would return
    // an ID that has no record.
    EXPECT_EQ(-1, ClassNameToID("Beyond"));

    const ClassRTTI* transform = LookupClassRTTI(ClassID::Transform);
    ASSERT_NE(nullptr, transform);
    EXPECT_EQ(ClassID::Transform, transform->classID);

    ResetClassRegistryForTests();
    EXPECT_EQ(nullptr, LookupClassRTTI(4095));
    EXPECT_EQ(nullptr, LookupClassRTTI(ClassID::Transform));
    EXPECT_STREQ("", GetClassNameForID(ClassID::Object));
    // Registered again, a class gets a record of its own, found by ID once more.
    Object::RegisterClass();
    // The pointers taken before the reset must not be used from here on, because their records
    // were freed; a new lookup is needed.
    const ClassRTTI* object = LookupClassRTTI(ClassID::Object);
    ASSERT_NE(nullptr, object);
    EXPECT_STREQ("Object", object->name);
}

TEST_F(ClassRegistryTest, NegativeOrHugeClassIDsAreRefused)
{
    LogCapture log;
    // A refusal returns null and leaves no name behind, so callers that use the returned record
    // have to check it.
    EXPECT_EQ(nullptr, Object::RegisterClassRTTI(-5, 0, "Negative", 8, nullptr, false));
    EXPECT_EQ(nullptr, Object::RegisterClassRTTI(INT_MAX, 0, "Huge", 8, nullptr, false));
    // The callback table is indexed by class ID, so this entry point needs the same range check as
    // the one for records.
    Object::RegisterClassLifecycleCallbacks(-5, nullptr, nullptr, nullptr);
    EXPECT_TRUE(log.Contains("Class ID -5 is outside the supported range 0..4095"));
    EXPECT_EQ(-1, ClassNameToID("Negative"));
    EXPECT_EQ(-1, ClassNameToID("Huge"));
}

TEST_F(ClassRegistryTest, CollectDerivedClassIDsListsNonAbstractComponentsInOrder)
{
    std::vector<int32_t> components;
    // The last argument leaves out abstract classes. Component is not abstract, so it heads its
    // own list.
    Object::CollectDerivedClassIDs(ClassID::Component, components, true);
    ASSERT_FALSE(components.empty());
    EXPECT_EQ(ClassID::Component, components.front());
    EXPECT_TRUE(std::is_sorted(components.begin(), components.end()));
    // Searches the collected IDs, so the checks below don't depend on a class's position or on the
    // full set of components.
    auto has = [&](int32_t id) { return std::find(components.begin(), components.end(), id) != components.end(); };
    EXPECT_FALSE(has(ClassID::GameObject));
    EXPECT_FALSE(has(ClassID::Behaviour)); // abstract
    EXPECT_FALSE(has(ClassID::Renderer));  // abstract
    EXPECT_TRUE(has(ClassID::Transform));
    EXPECT_TRUE(has(ClassID::MonoBehaviour));
    EXPECT_TRUE(has(ClassID::AudioSource));
    EXPECT_TRUE(has(TestComponent::kClassID));
    for (int32_t id : components)
    {
        EXPECT_TRUE(IsDerivedFrom(id, ClassID::Component));
        EXPECT_FALSE(LookupClassRTTI(id)->isAbstract);
    }

    std::vector<int32_t> withAbstract(1, -7); // appends, keeps what is there
    Object::CollectDerivedClassIDs(ClassID::Renderer, withAbstract, false);
    // Order is by ID and not by depth: Renderer, the class asked for, comes after MeshRenderer
    // because its ID is higher. It is listed at all only because abstract classes were let in.
    EXPECT_EQ((std::vector<int32_t>{-7, ClassID::MeshRenderer, ClassID::Renderer, ClassID::ParticleRenderer,
                                    ClassID::TrailRenderer, ClassID::LineRenderer, ClassID::SkinnedMeshRenderer,
                                    ClassID::ClothRenderer}),
              withAbstract);
}

TEST_F(ClassRegistryTest, TooSmallPresetMaxClassIDIsLoggedAndWidened)
{
    ResetClassRegistryForTests();
    // Stands for a preset lower than the registered IDs need. TestComponent lies beyond 10, so a
    // matrix of that size would have no row for it.
    Object::ms_MaxClassID = 10;
    Object::RegisterClassLifecycleCallbacks(TestComponent::kClassID, &TestComponent::RegisterClass, nullptr, nullptr);
    LogCapture log;
    Object::BuildClassRegistry();
    EXPECT_TRUE(log.Contains("ms_MaxClassID < (--gRTTI.end ())->first + 1"));
    // The build carries on after logging and raises the size to the highest ID plus one, so the
    // queries below find a full matrix.
    EXPECT_EQ(TestComponent::kClassID + 1, Object::ms_MaxClassID);
    EXPECT_TRUE(IsDerivedFrom(TestComponent::kClassID, ClassID::Component));
    EXPECT_TRUE(IsDerivedFrom(TestComponent::kClassID, TestComponent::kClassID));
    // The first ID past the widened matrix has to be turned away just as 200 is with the engine's
    // list.
    EXPECT_FALSE(IsDerivedFrom(TestComponent::kClassID + 1, ClassID::Object));
}

TEST_F(ClassRegistryTest, UnsetMaxClassIDCoversTheHighestRegisteredClass)
{
    ResetClassRegistryForTests();
    // GameObject has ID 1, but registering it brings in EditorExtension with ID 18. The size is
    // taken from the records and not from the callback table, which makes it 19.
    Object::RegisterClassLifecycleCallbacks(ClassID::GameObject, &GameObject::RegisterClass, nullptr, nullptr);
    LogCapture log;
    Object::BuildClassRegistry();
    // An unset maximum is a normal case and is filled in silently; only a preset that is too small
    // gets logged.
    EXPECT_TRUE(log.GetMessages().empty());
    EXPECT_EQ(ClassID::EditorExtension + 1, Object::ms_MaxClassID);
    EXPECT_TRUE(IsDerivedFrom(ClassID::GameObject, ClassID::EditorExtension));
}

namespace
{
// The callbacks are plain function pointers that carry no context, so they report through this
// shared list. Tests clear it before they read it, because it outlives them.
std::vector<std::string>& CallOrder()
{
    static std::vector<std::string> order;
    return order;
}
void InitializeA() { CallOrder().push_back("init A"); }
void InitializeB() { CallOrder().push_back("init B"); }
void InitializeLow() { CallOrder().push_back("init low"); }
void CleanupLow() { CallOrder().push_back("cleanup low"); }
void CleanupHigh() { CallOrder().push_back("cleanup high"); }
} // namespace

TEST_F(ClassRegistryTest, LifecycleCallbacksRunInAscendingClassIDOrder)
{
    ResetClassRegistryForTests();
    CallOrder().clear();
    // The table grows to 151 entries; the entries between stay empty and are skipped.
    Object::RegisterClassLifecycleCallbacks(150, nullptr, &InitializeA, &CleanupHigh);
    // Registered second but run first: the ID decides the order, not the time of registration.
    Object::RegisterClassLifecycleCallbacks(20, nullptr, &InitializeLow, &CleanupLow);
    Object::RunClassInitializers();
    EXPECT_EQ((std::vector<std::string>{"init low", "init A"}), CallOrder());

    CallOrder().clear();
    // Clean-ups run in ascending order too, not in the reverse of initialisation, so class 20 is
    // cleaned up before class 150. A clean-up can't count on classes with lower IDs still being
    // initialised.
    Object::RunClassCleanups();
    EXPECT_EQ((std::vector<std::string>{"cleanup low", "cleanup high"}), CallOrder());

    // The clean-ups release the table: nothing runs any more, and registering again is no duplicate.
    CallOrder().clear();
    Object::RunClassInitializers();
    EXPECT_TRUE(CallOrder().empty());
    LogCapture log;
    // Uses the ID from before: had the old table survived, this call would log a duplicate.
    Object::RegisterClassLifecycleCallbacks(150, nullptr, &InitializeB, nullptr);
    EXPECT_TRUE(log.GetMessages().empty());
}

TEST_F(ClassRegistryTest, DuplicateLifecycleRegistrationIsFatalAndOverwrites)
{
    ResetClassRegistryForTests();
    CallOrder().clear();
    Object::RegisterClassLifecycleCallbacks(42, nullptr, &InitializeA, nullptr);
    LogCapture log;
    // Here the later registration wins, unlike in RegisterClassRTTI, which keeps the first record.
    // The message is logged, yet the old callback is replaced, so only B runs.
    Object::RegisterClassLifecycleCallbacks(42, nullptr, &InitializeB, nullptr);
    EXPECT_TRUE(log.Contains("ClassID: 42 is already registered. ClassID's have to be unique"));
    Object::RunClassInitializers();
    EXPECT_EQ((std::vector<std::string>{"init B"}), CallOrder());
}

TEST_F(ClassRegistryTest, ObjectHasNoBaseNoFactoryAndIsAbstract)
{
    const ClassRTTI* object = LookupClassRTTI(ClassID::Object);
    ASSERT_NE(nullptr, object);
    // The root is recognised by its null base pointer, which is what ends walks along the chain.
    EXPECT_EQ(nullptr, object->base);
    EXPECT_EQ(nullptr, object->factory);
    EXPECT_TRUE(object->isAbstract);
    EXPECT_STREQ("Object", object->name);
}

TEST_F(ClassRegistryTest, CoreClassesHaveTheirFactoriesAndFlags)
{
    struct Case
    {
        int32_t classID;
        const char* name;
        int32_t baseClassID;
        bool isAbstract;
        bool createsInstance;
    };
    const Case cases[] = {
        {18, "EditorExtension", 0, false, true}, {9, "GameManager", 0, true, false},
        {3, "LevelGameManager", 9, true, false}, {6, "GlobalGameManager", 9, true, false},
        {2, "Component", 18, false, true},       {1, "GameObject", 18, false, true},
        {130, "NamedObject", 18, true, false},
    };
    for (const Case& c : cases)
    {
        const ClassRTTI* record = LookupClassRTTI(c.classID);
        ASSERT_NE(nullptr, record) << c.name;
        EXPECT_STREQ(c.name, record->name);
        EXPECT_EQ(c.baseClassID, GetBaseClassID(c.classID)) << c.name;
        EXPECT_EQ(c.isAbstract, record->isAbstract) << c.name;
        // Even the abstract classes in this list have a factory, so a non-null factory doesn't
        // mean that an object can be created. CreateObjectOfClass has to look at isAbstract as
        // well.
        ASSERT_NE(nullptr, record->factory) << c.name;
        EXPECT_GT(record->size, 0) << c.name;

        Object* object = CreateObjectOfClass(c.classID);
        EXPECT_EQ(c.createsInstance, object != nullptr) << c.name;
        if (object != nullptr)
        {
            // The new object must know its own class: a factory registered under the wrong ID
            // would still return an object, but fail here.
            EXPECT_EQ(c.classID, object->GetClassIDOfInstance());
            EXPECT_STREQ(c.name, object->GetClassName());
            DeleteObject(object);
        }
    }
    // The size is that of the C++ type and is recorded for abstract classes too, as NamedObject
    // shows.
    EXPECT_EQ(static_cast<int32_t>(sizeof(GameObject)), LookupClassRTTI(ClassID::GameObject)->size);
    EXPECT_EQ(static_cast<int32_t>(sizeof(NamedObject)), LookupClassRTTI(ClassID::NamedObject)->size);
}

TEST_F(ClassRegistryTest, DynamicObjectCastFollowsTheMatrix)
{
    Object* gameObject = CreateObjectOfClass(ClassID::GameObject);
    Object* component = CreateObjectOfClass(TestComponent::kClassID);
    // GameObject and Component both derive from EditorExtension but not from each other, so a cast
    // between them gives null, while a cast up to the common base returns the same pointer.
    EXPECT_EQ(nullptr, DynamicObjectCast<Component>(gameObject));
    EXPECT_EQ(gameObject, DynamicObjectCast<EditorExtension>(gameObject));
    EXPECT_EQ(component, DynamicObjectCast<Component>(component));
    EXPECT_EQ(nullptr, DynamicObjectCast<Component>(nullptr));
    EXPECT_TRUE(component->InheritsFrom(ClassID::EditorExtension));
    EXPECT_FALSE(component->InheritsFrom(ClassID::GameObject));
    DeleteObject(gameObject);
    DeleteObject(component);
}
} // namespace
