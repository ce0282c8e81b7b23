/*
 * Exercises game objects and their components: adding, finding and removing components,
 * activation, tags, layers, the supported-message mask, names, and the checking of entries that
 * came from a file. Test components and handlers write each call into the shared log behind
 * Events(), and a test reads it with TakeEvents(), which also empties it, so expected sequences
 * depend on where the earlier reads stand. Where a test needs a message handler, it registers it
 * and builds the message tables before the message is sent. Membership of the active lists is read
 * from the engine's own GetActiveGameObjectLists(). The second fixture adds a FakeLoader and
 * writes component entries directly, so that list and component can disagree as they may in a
 * corrupt file.
 */
#include "Tests/BaseClasses/GameObjectTestSupport.h"

using namespace gameobjecttest;

namespace
{
class GameObjectTest : public GameObjectTestBase
{
protected:
    // Copies the pointers out in list order, so a test can compare membership and order in one
    // step. The list itself holds the game objects intrusively and is not changed.
    static std::vector<GameObject*> ListContents(IntrusiveList& list)
    {
        std::vector<GameObject*> contents;
        for (GameObject& gameObject : list.Elements<GameObject>())
            contents.push_back(&gameObject);
        return contents;
    }
    static std::vector<GameObject*> Tagged() { return ListContents(GetActiveGameObjectLists().tagged); }
    static std::vector<GameObject*> Untagged() { return ListContents(GetActiveGameObjectLists().untagged); }
    // Returns what was recorded since the previous call and empties the log. Calls that ignore the
    // result throw away the events of the setup, so that the next comparison sees only the step
    // under test.
    static std::vector<std::string> TakeEvents()
    {
        std::vector<std::string> events = Events();
        Events().clear();
        return events;
    }
    // Reads the class IDs kept in the component list, which for loaded entries can differ from the
    // class of the object they refer to.
    static std::vector<int32_t> StoredClassIDs(const GameObject& gameObject)
    {
        std::vector<int32_t> classIDs;
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
            classIDs.push_back(gameObject.GetComponentClassIDAtIndex(i));
        return classIDs;
    }
};

TEST_F(GameObjectTest, NewGameObjectIsEmptyInactiveAndInNoList)
{
    // Created without MakeGameObject, so the fixture does not track it and the test has to delete
    // it itself.
    GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    EXPECT_EQ(0, gameObject->GetComponentCount());
    EXPECT_STREQ("", gameObject->GetName());
    EXPECT_EQ(0, gameObject->GetTag());
    EXPECT_EQ(0u, gameObject->GetLayer());
    EXPECT_FALSE(gameObject->IsActive());
    EXPECT_FALSE(gameObject->IsDestroying());
    // A fresh game object reports 0. The value -1, for a mask that has yet to be computed, appears
    // only once something has marked the mask dirty, as adding a component does.
    EXPECT_EQ(0, gameObject->GetSupportedMessages());
    EXPECT_EQ(ClassID::GameObject, gameObject->GetClassIDOfInstance());
    EXPECT_TRUE(Tagged().empty());
    EXPECT_TRUE(Untagged().empty());
    DeleteObject(gameObject);

    Component* component = static_cast<Component*>(CreateObjectOfClass(ClassID::Component));
    EXPECT_EQ(nullptr, component->GetGameObjectPtr());
    EXPECT_EQ(0, component->GetGameObjectInstanceID());
    EXPECT_FALSE(component->IsGameObjectActive());
    DeleteObject(component);
}

TEST_F(GameObjectTest, AddingAComponentAttachesWakesAndAnnouncesIt)
{
    // The handler writes two records per message: the type of the argument, then the label of the
    // object the argument carries. It is registered for RecordingComponent, and the derived class
    // receives it too, as the "second" records further down show.
    GetMessageHandler().RegisterMessageCallback(
        RecordingComponent::kClassID, kDidAddComponent,
        [](Object* receiver, int, const MessageArgument& argument) {
            RecordEvent(LabelOf(receiver), "added", argument.GetType());
            RecordEvent(LabelOf(receiver), LabelOf(argument.GetObject()).c_str(), 0);
        },
        0);
    BuildMessageTables();

    GameObject* gameObject = MakeGameObject();
    // Set before the component is added, so the 2 read back from the component shows that
    // attaching carries the game object's flags over.
    gameObject->SetHideFlags(2);
    RecordingComponent* first = Add<RecordingComponent>(*gameObject, "first");
    EXPECT_EQ(gameObject, first->GetGameObjectPtr());
    EXPECT_EQ(2, first->GetHideFlags());
    EXPECT_EQ(-1, gameObject->GetSupportedMessages()) << "an inactive game object's mask stays uncomputed";
    // Waking comes before the announcement. The mode is 0 because the game object is inactive; the
    // same addition to an active one gives 8. No "changed" record appears, since the mask was only
    // marked dirty.
    EXPECT_EQ((std::vector<std::string>{"first:awake:0", "first:added:2", "first:first:0"}), TakeEvents());

    gameObject->Activate();
    TakeEvents();
    // FakeTransform records nothing of its own and has no handler, so its addition shows up only
    // through "first", under its class name. The next addition leaves the mask at 0, so it brings
    // no second "changed" record.
    FakeTransform* transform = Add<FakeTransform>(*gameObject);
    RecordingComponent* second = Add<DerivedRecordingComponent>(*gameObject, "second");
    // Every component that handles the message hears of each addition, the new one included. The
    // first addition to the active game object computes its mask (0), which all are told.
    EXPECT_EQ((std::vector<std::string>{"first:added:2", "first:FakeTransform:0", "first:changed:0", "second:awake:8",
                                        "first:added:2", "first:second:0", "second:added:2", "second:second:0"}),
              TakeEvents());
    // The list stores the exact class of each component: the derived one is kept as 101, not as
    // the 100 it inherits from.
    EXPECT_EQ((std::vector<int32_t>{RecordingComponent::kClassID, FakeTransform::kClassID,
                                    DerivedRecordingComponent::kClassID}),
              StoredClassIDs(*gameObject));
    EXPECT_EQ(1, gameObject->GetComponentIndex(transform));
    EXPECT_EQ(2, gameObject->GetComponentIndex(second));
    EXPECT_EQ(0, gameObject->GetSupportedMessages()) << "an active game object's mask is recomputed";
}

// The list is built as transform (4), behaviour (102), derived (101), base (100). A query for 100
// therefore stops at the derived component at index 2, although an exact match follows, and the
// count for 100 is 2.
TEST_F(GameObjectTest, FindComponentOfClassReturnsTheFirstDerivedEntry)
{
    GameObject* gameObject = MakeGameObject();
    FakeTransform* transform = Add<FakeTransform>(*gameObject);
    TestBehaviour* behaviour = Add<TestBehaviour>(*gameObject);
    DerivedRecordingComponent* derived = Add<DerivedRecordingComponent>(*gameObject, "derived");
    Add<RecordingComponent>(*gameObject, "base");

    struct Case
    {
        int32_t classID;
        Component* expected;
        int count;
    };
    // The last four rows must find nothing: a class that is not a component, a component class
    // with no entry here, and two IDs that belong to none of the test classes. Such IDs give null
    // and a count of 0.
    const Case cases[] = {
        {ClassID::Component, transform, 4},
        {FakeBehaviour::kClassID, behaviour, 1}, // skips the leading transform
        {RecordingComponent::kClassID, derived, 2},
        {DerivedRecordingComponent::kClassID, derived, 1},
        {ClassID::GameObject, nullptr, 0},
        {ScriptLikeBehaviour::kClassID, nullptr, 0},
        {-1, nullptr, 0},
        {5000, nullptr, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, gameObject->FindComponentOfClass(c.classID)) << "class " << c.classID;
        EXPECT_EQ(c.count, gameObject->CountComponentsOfClass(c.classID)) << "class " << c.classID;
    }
    EXPECT_EQ(derived, gameObject->QueryComponent<RecordingComponent>());
    // Asked on a component, the query searches the whole game object, so it finds a sibling.
    EXPECT_EQ(behaviour, derived->QueryComponent<FakeBehaviour>());
}

// An entry whose class matches but whose object cannot be had gives null, even if a usable
// component of that class comes later. This differs from an entry stored under the wrong class,
// which the search passes over after repairing it.
TEST_F(GameObjectTest, FirstMatchThatResolvesToNothingEndsTheSearch)
{
    FakeLoader loader;
    loader.Install();
    GameObject* gameObject = MakeGameObject();
    // No object has ID 4242 and the loader has nothing for it, so entry 0 matches by class and
    // resolves to null.
    gameObject->AppendComponentAsLoaded(RecordingComponent::kClassID, 4242);
    RecordingComponent* present = Add<RecordingComponent>(*gameObject, "present");

    EXPECT_EQ(nullptr, gameObject->FindComponentOfClass(RecordingComponent::kClassID));
    // One read only: the search asked the loader for entry 0 and gave up there. The comparison
    // stands before the index look-ups so that it does not depend on whether they read again.
    EXPECT_EQ((std::vector<int32_t>{4242}), loader.reads);
    // The entry that does not resolve still takes up index 0. Index 2 equals the count and is the
    // first one out of range, where the object is null and the class ID is -1.
    EXPECT_EQ(1, gameObject->GetComponentIndex(present));
    EXPECT_EQ(nullptr, gameObject->GetComponentAtIndex(0));
    EXPECT_EQ(nullptr, gameObject->GetComponentAtIndex(2));
    EXPECT_EQ(nullptr, gameObject->GetComponentAtIndex(-1));
    EXPECT_EQ(-1, gameObject->GetComponentClassIDAtIndex(2));
}

TEST_F(GameObjectTest, RemovingAComponentKeepsTheOrderAndDetachesIt)
{
    GameObject* gameObject = MakeGameObject();
    RecordingComponent* a = Add<RecordingComponent>(*gameObject, "a");
    FakeTransform* b = Add<FakeTransform>(*gameObject);
    TestBehaviour* c = Add<TestBehaviour>(*gameObject);

    // Later entries move down by one: the transform goes from index 1 to 0 and the behaviour from
    // 2 to 1.
    gameObject->RemoveComponentAtIndex(0);
    EXPECT_EQ(2, gameObject->GetComponentCount());
    EXPECT_EQ(b, gameObject->GetComponentAtIndex(0));
    EXPECT_EQ(c, gameObject->GetComponentAtIndex(1));
    EXPECT_EQ((std::vector<int32_t>{FakeTransform::kClassID, TestBehaviour::kClassID}), StoredClassIDs(*gameObject));
    EXPECT_EQ(nullptr, a->GetGameObjectPtr());
    EXPECT_EQ(-1, gameObject->GetComponentIndex(a));
    EXPECT_EQ(a, FindObjectByInstanceID(a->GetInstanceID())) << "removal does not destroy";

    // With two components left, 2 is the first index past the end. Both bad indices are refused
    // with a log entry, and the list stays as it was.
    gameObject->RemoveComponentAtIndex(2);
    gameObject->RemoveComponentAtIndex(-1);
    EXPECT_EQ(2, gameObject->GetComponentCount());
    EXPECT_EQ(2, m_Log.CountOf("Can't remove the component at index 2 of game object 'Object', which has 2 components") +
                     m_Log.CountOf("Can't remove the component at index -1 of game object 'Object', which has 2 "
                                   "components"));
}

// A game object joins the untagged list when its tag is 0 and the tagged list otherwise.
// Activation wakes components with mode 8, and the mode given to Deactivate is handed on to each
// component, here 1.
TEST_F(GameObjectTest, ActivationWakesComponentsInOrderAndJoinsTheListOfItsTag)
{
    GameObject* untagged = MakeGameObject("untagged");
    Add<RecordingComponent>(*untagged, "a");
    Add<RecordingComponent>(*untagged, "b");
    GameObject* tagged = MakeGameObject("tagged");
    tagged->SetTag(5);
    TakeEvents();

    untagged->Activate();
    EXPECT_EQ((std::vector<std::string>{"a:awake:8", "b:awake:8"}), TakeEvents());
    untagged->Activate();
    EXPECT_TRUE(TakeEvents().empty()) << "activating an active game object does nothing";
    tagged->Activate();
    EXPECT_EQ((std::vector<GameObject*>{untagged}), Untagged());
    EXPECT_EQ((std::vector<GameObject*>{tagged}), Tagged());

    untagged->Deactivate(kWillUnloadLevelDeactivate);
    EXPECT_EQ((std::vector<std::string>{"a:deactivate:1", "b:deactivate:1"}), TakeEvents());
    EXPECT_FALSE(untagged->IsActive());
    EXPECT_TRUE(Untagged().empty());
    untagged->Deactivate(kNormalDeactivate);
    EXPECT_TRUE(TakeEvents().empty()) << "deactivating an inactive game object calls no component";
}

TEST_F(GameObjectTest, ComponentThatDeactivatesItsGameObjectWhileWokenLeavesItInNoList)
{
    GameObject* gameObject = MakeGameObject();
    RecordingComponent* first = Add<RecordingComponent>(*gameObject, "first");
    Add<RecordingComponent>(*gameObject, "second");
    // Installed after the component was added, because adding wakes it as well and the hook would
    // run too early.
    first->onAwake = [](RecordingComponent& self) { self.GetGameObjectPtr()->Deactivate(kNormalDeactivate); };
    TakeEvents();

    // Traced: "first" is woken with 8 and its hook deactivates both components, "second" before it
    // was ever woken by this activation. The outer loop then goes on and still wakes "second".
    // Activation must look at the active state again after the loop, or it would link an inactive
    // game object into a list.
    gameObject->Activate();
    EXPECT_FALSE(gameObject->IsActive());
    EXPECT_TRUE(Untagged().empty());
    EXPECT_TRUE(Tagged().empty());
    EXPECT_EQ((std::vector<std::string>{"first:awake:8", "first:deactivate:0", "second:deactivate:0",
                                        "second:awake:8"}),
              TakeEvents());
}

TEST_F(GameObjectTest, WillDestroyGameObjectDeactivatesThenPreparesEveryComponent)
{
    GameObject* gameObject = MakeGameObject();
    Add<RecordingComponent>(*gameObject, "a");
    Add<RecordingComponent>(*gameObject, "b");
    gameObject->Activate();
    TakeEvents();

    // Two full passes: every component is deactivated, with mode 3, before the first one is
    // prepared, so no component is prepared while a sibling is still active. The game object
    // itself still exists afterwards and can be queried.
    gameObject->WillDestroyGameObject();
    EXPECT_TRUE(gameObject->IsDestroying());
    EXPECT_FALSE(gameObject->IsActive());
    EXPECT_EQ((std::vector<std::string>{"a:deactivate:3", "b:deactivate:3", "a:prepare:0", "b:prepare:0"}),
              TakeEvents());
    EXPECT_TRUE(Untagged().empty());
}

TEST_F(GameObjectTest, TagDecidesWhichActiveListAGameObjectIsIn)
{
    GameObject* first = MakeGameObject("first");
    GameObject* second = MakeGameObject("second");
    first->Activate();
    second->Activate();
    EXPECT_EQ((std::vector<GameObject*>{first, second}), Untagged());

    first->SetTag(7);
    EXPECT_EQ((std::vector<GameObject*>{second}), Untagged());
    EXPECT_EQ((std::vector<GameObject*>{first}), Tagged());
    // Going from 7 back to 0 takes the game object out of the tagged list and puts it at the end
    // of the untagged one, so its earlier place before "second" is lost.
    first->SetTag(0);
    EXPECT_EQ((std::vector<GameObject*>{second, first}), Untagged()) << "joining a list appends";

    // An inactive game object changes tag without joining any list.
    GameObject* inactive = MakeGameObject("inactive");
    inactive->SetTag(3);
    EXPECT_EQ((std::vector<GameObject*>{}), Tagged());
    // The tag stored while inactive takes effect here: activation picks the list from the current
    // tag.
    inactive->Activate();
    EXPECT_EQ((std::vector<GameObject*>{inactive}), Tagged());
    EXPECT_EQ(3, inactive->GetTag());

    // Defaults put a tagged active game object back among the untagged ones.
    inactive->ResetToDefaults();
    EXPECT_TRUE(Tagged().empty());
    EXPECT_EQ(inactive, Untagged().back());
}

TEST_F(GameObjectTest, SetLayerAcceptsZeroToThirtyOneAndTellsTheComponents)
{
    GetMessageHandler().RegisterMessageCallback(RecordingComponent::kClassID, kLayersChanged, &RecordingHandler, 0);
    BuildMessageTables();
    GameObject* gameObject = MakeGameObject();
    Add<RecordingComponent>(*gameObject, "a");
    gameObject->SetLayer(4);
    TakeEvents();

    const char* const kRefusal = "A game object can only be in one layer. The layer needs to be in the range [0...32]";
    struct Case
    {
        int layer;
        uint32_t expected;
        bool accepted;
    };
    // The rows share one game object and run in order. The refused rows expect 0 because that is
    // what the accepted row before them left behind, not because a refusal resets the layer.
    const Case cases[] = {{31, 31, true}, {0, 0, true}, {32, 0, false}, {-1, 0, false}, {1000, 0, false}};
    for (const Case& c : cases)
    {
        // Cleared for each row, so the count of refusals below belongs to this row alone.
        m_Log.Clear();
        gameObject->SetLayer(c.layer);
        EXPECT_EQ(c.expected, gameObject->GetLayer()) << c.layer;
        EXPECT_EQ(c.accepted ? 0 : 1, m_Log.CountOf(kRefusal)) << c.layer;
        EXPECT_EQ(c.accepted ? std::vector<std::string>{"a:OnLayersChanged:0"} : std::vector<std::string>{},
                  TakeEvents())
            << c.layer;
    }
    // The highest layer uses the top bit: 1 shifted left by 31 is 0x80000000, which needs an
    // unsigned mask.
    gameObject->SetLayer(31);
    EXPECT_EQ(0x80000000u, gameObject->GetLayerMask());
    TakeEvents();

    // A change of tag sends the same message as a change of layer. The record of SetLayer(31) was
    // discarded just before, so this one comes from SetTag.
    gameObject->SetTag(2);
    EXPECT_EQ((std::vector<std::string>{"a:OnLayersChanged:0"}), TakeEvents());
}

TEST_F(GameObjectTest, SupportedMessagesAreRecomputedOnlyForActiveGameObjects)
{
    GameObject* gameObject = MakeGameObject();
    RecordingComponent* a = Add<RecordingComponent>(*gameObject, "a");
    RecordingComponent* b = Add<RecordingComponent>(*gameObject, "b");
    // The game object's mask is the bitwise OR of its components' masks: 1 and 8 give 9, and later
    // 1 and 2 give 3.
    a->supportedMask = 1;
    b->supportedMask = 8;
    TakeEvents();

    // For an inactive game object, marking dirty only stores -1. An explicit recompute is needed
    // to get a value, and it works without activation.
    gameObject->SetSupportedMessagesDirty();
    EXPECT_EQ(-1, gameObject->GetSupportedMessages());
    EXPECT_TRUE(TakeEvents().empty()) << "components of an inactive game object are not told";
    EXPECT_EQ(9, gameObject->RecomputeSupportedMessages());
    EXPECT_EQ(9, gameObject->GetSupportedMessages());

    gameObject->Activate();
    TakeEvents();
    // Changing a component's mask has no effect until the game object is marked dirty. Then 9
    // becomes 3 and both components are told the combined value, not their own share.
    b->supportedMask = 2;
    gameObject->SetSupportedMessagesDirty();
    EXPECT_EQ(3, gameObject->GetSupportedMessages());
    EXPECT_EQ((std::vector<std::string>{"a:changed:3", "b:changed:3"}), TakeEvents());
    gameObject->SetSupportedMessagesDirty();
    EXPECT_TRUE(TakeEvents().empty()) << "an unchanged mask is not announced";

    // Destruction has deactivated the game object, so marking it dirty again stores -1 and tells
    // no component.
    gameObject->WillDestroyGameObject();
    TakeEvents();
    gameObject->SetSupportedMessagesDirty();
    EXPECT_EQ(-1, gameObject->GetSupportedMessages());
    EXPECT_TRUE(TakeEvents().empty());
}

// A component has no name of its own. Attached, it reads and writes the name of its game object;
// loose, it answers with its class name and ignores SetName.
TEST_F(GameObjectTest, NamesAndHideFlagsAreSharedWithTheComponents)
{
    GameObject* gameObject = MakeGameObject("Crate");
    RecordingComponent* attached = Add<RecordingComponent>(*gameObject, "a");
    RecordingComponent* loose = MakeComponent<RecordingComponent>("loose");
    EXPECT_STREQ("Crate", attached->GetName());
    EXPECT_STREQ("RecordingComponent", loose->GetName());

    attached->SetName("Barrel");
    EXPECT_STREQ("Barrel", gameObject->GetName());
    loose->SetName("Ignored");
    EXPECT_STREQ("RecordingComponent", loose->GetName());
    gameObject->SetName(nullptr);
    EXPECT_STREQ("", gameObject->GetName());

    // Setting the flags reaches components that are already attached; the loose one stays at 0.
    gameObject->SetHideFlags(5);
    EXPECT_EQ(5, attached->GetHideFlags());
    EXPECT_EQ(0, loose->GetHideFlags());

    // Each side forgets its own half of the link. The component drops its flags and its owner, and
    // the game object drops its flags and its whole component list.
    attached->ResetAfterCopy();
    EXPECT_EQ(0, attached->GetHideFlags());
    EXPECT_EQ(nullptr, attached->GetGameObjectPtr());
    gameObject->ResetAfterCopy();
    EXPECT_EQ(0, gameObject->GetHideFlags());
    EXPECT_EQ(0, gameObject->GetComponentCount());
}

TEST_F(GameObjectTest, AwakeAfterLoadLinksAnActiveLoadedGameObject)
{
    GameObject* loaded = MakeGameObject("loaded");
    loaded->SetTag(6);
    // Sets the flag as a file would, without the work of Activate(), so the game object is marked
    // active but is in no list until AwakeAfterLoad.
    loaded->SetActiveFlagAsLoaded(true);
    GameObject* inactive = MakeGameObject("inactive");
    RecordingComponent* component = Add<RecordingComponent>(*loaded, "a");
    // Raised only after the component was added, and with the events so far discarded, so the
    // "changed" record with 4 can come only from AwakeAfterLoad.
    component->supportedMask = 4;
    TakeEvents();

    loaded->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    inactive->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    EXPECT_EQ((std::vector<GameObject*>{loaded}), Tagged());
    EXPECT_TRUE(Untagged().empty());
    EXPECT_EQ(4, loaded->GetSupportedMessages());
    // The loader wakes the components, not the game object.
    EXPECT_EQ((std::vector<std::string>{"a:changed:4"}), TakeEvents());
}

// A loaded game object: the components and the game object as a file would give them, with the
// component list holding instance IDs.
class GameObjectConsistencyTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        // Installed before any entry is appended, so every ID that is not in memory is answered by
        // this loader. It is a member so that it lives as long as the test body.
        m_Loader.Install();
        m_GameObject = MakeGameObject("Loaded");
    }
    // A component that names `owner` as its game object, listed under `storedClassID`.
    template <class T>
    T* AppendLoaded(GameObject* owner, int32_t storedClassID, const char* label = "")
    {
        T* component = MakeComponent<T>(label);
        // The component's owner and the list entry are written separately, without
        // AddComponentInternal: nothing is woken or announced, and the two may contradict each
        // other. The entry goes to m_GameObject whoever `owner` is; a null owner is stored as ID
        // 0.
        component->SetGameObjectInstanceIDAsLoaded(owner != nullptr ? owner->GetInstanceID() : 0);
        m_GameObject->AppendComponentAsLoaded(storedClassID, component->GetInstanceID());
        return component;
    }

    FakeLoader m_Loader;
    GameObject* m_GameObject = nullptr;
};

TEST_F(GameObjectConsistencyTest, EntriesThatCannotBeLoadedAreRemoved)
{
    FakeTransform* kept = AppendLoaded<FakeTransform>(m_GameObject, FakeTransform::kClassID);
    m_GameObject->AppendComponentAsLoaded(RecordingComponent::kClassID, 5000); // not available anywhere
    m_GameObject->AppendComponentAsLoaded(TestBehaviour::kClassID, 5002);      // available, reads as nothing
    // Reported as available but with no object in `readable`, so 5002 passes the first check and
    // fails only when it is read.
    m_Loader.available.insert(5002);

    // Unavailable entries go first, then the rest are resolved. ID 5000 is dropped in the first
    // pass and never read; 5002 is read, gives null and is dropped in the second. The transform is
    // already in memory and needs no read. Both messages take the class name from the stored class
    // ID, as there is no object to ask.
    m_GameObject->CheckConsistency();
    EXPECT_EQ(1, m_GameObject->GetComponentCount());
    EXPECT_EQ(kept, m_GameObject->GetComponentAtIndex(0));
    EXPECT_EQ((std::vector<std::string>{
                  "Component RecordingComponent could not be loaded when loading game object. Cleaning up!",
                  "Failed to load component (TestBehaviour)! Removing it!"}),
              m_Log.GetMessages());
    EXPECT_EQ((std::vector<int32_t>{5002}), m_Loader.reads) << "the availability pass loads nothing";
    for (const LogCapture::Entry& entry : m_Log.GetEntries())
        EXPECT_EQ("Runtime/BaseClasses/GameObject.cpp", entry.file);
}

TEST_F(GameObjectConsistencyTest, ComponentOfAnotherGameObjectIsRemovedAndHidden)
{
    GameObject* other = MakeGameObject("Other");
    // Listed by "Loaded" while naming "Other" as its owner.
    RecordingComponent* foreign = AppendLoaded<RecordingComponent>(other, RecordingComponent::kClassID, "foreign");
    RecordingComponent* own = AppendLoaded<RecordingComponent>(m_GameObject, RecordingComponent::kClassID, "own");

    m_GameObject->CheckConsistency();
    EXPECT_EQ(1, m_GameObject->GetComponentCount());
    EXPECT_EQ(own, m_GameObject->GetComponentAtIndex(0));
    // Only the component that was thrown out gets its hide flags changed; the one that stays keeps
    // 0.
    EXPECT_EQ(13, foreign->GetHideFlags());
    EXPECT_EQ(0, own->GetHideFlags());
    // "Other" does not list the component either, so it belongs to no game object.
    EXPECT_EQ(nullptr, foreign->GetGameObjectPtr());
    EXPECT_EQ((std::vector<std::string>{"The reference 'm_GameObject' of RecordingComponent names game object "
                                        "'Other', which does not list it as a component. The component is detached.",
                                        "Failed to load component (RecordingComponent)! Removing it!"}),
              m_Log.GetMessages());
}

// A component that names a game object which does not list it keeps no reference to it: the game
// object's destruction does not reach the component, so the reference would outlive its target.
TEST_F(GameObjectConsistencyTest, AnOwnerThatDoesNotListTheComponentIsNotItsOwner)
{
    GameObject* claimed = MakeGameObject("Claimed");
    RecordingComponent* stray = MakeComponent<RecordingComponent>("stray");
    stray->SetGameObjectInstanceIDAsLoaded(claimed->GetInstanceID());
    // Asking for the owner is what detects the mismatch: the claimed game object's list is
    // searched, the component is not in it, and the reference is cleared.
    EXPECT_EQ(nullptr, stray->GetGameObjectPtr());
    EXPECT_FALSE(stray->IsGameObjectActive());
    DeleteObject(claimed);
    EXPECT_EQ(nullptr, stray->GetGameObjectPtr());
    EXPECT_STREQ("RecordingComponent", stray->GetName());
    // One message for several questions about the owner: the first clears the reference, so later
    // ones find nothing to report.
    EXPECT_EQ((std::vector<std::string>{"The reference 'm_GameObject' of RecordingComponent names game object "
                                        "'Claimed', which does not list it as a component. The component is "
                                        "detached."}),
              m_Log.GetMessages());
}

// A corrupt file may store a class ID that is not its component's class: dispatch and queries
// trust the stored ID, so it is repaired before it is used.
TEST_F(GameObjectConsistencyTest, WrongStoredClassIDIsRepairedAndNonComponentsDropped)
{
    RecordingComponent* mislabelled = AppendLoaded<RecordingComponent>(m_GameObject, FakeTransform::kClassID, "m");
    GameObject* notAComponent = MakeGameObject("NotAComponent");
    m_GameObject->AppendComponentAsLoaded(TestBehaviour::kClassID, notAComponent->GetInstanceID());

    m_GameObject->CheckConsistency();
    // Fatal on failure, because the checks below need an entry at index 0.
    ASSERT_EQ(1, m_GameObject->GetComponentCount());
    EXPECT_EQ(RecordingComponent::kClassID, m_GameObject->GetComponentClassIDAtIndex(0));
    EXPECT_EQ(mislabelled, m_GameObject->FindComponentOfClass(RecordingComponent::kClassID));
    // After the repair the entry counts only under its real class, so the old ID 4 finds nothing.
    EXPECT_EQ(nullptr, m_GameObject->FindComponentOfClass(FakeTransform::kClassID));
    EXPECT_EQ((std::vector<std::string>{
                  "The component list of game object 'Loaded' stores class ID 4 for a component of class "
                  "RecordingComponent (100). The entry is repaired.",
                  "The reference 'm_Component' of GameObject 'Loaded' refers to an object of class GameObject, which "
                  "is not a Component. The reference is dropped.",
                  "Failed to load component (TestBehaviour)! Removing it!"}),
              m_Log.GetMessages());
}

TEST_F(GameObjectConsistencyTest, QueriesCheckEntriesThatWereNeverRepaired)
{
    // Without CheckConsistency the first query meets the wrong entry: it is repaired on the spot
    // and the query goes on under the real class.
    RecordingComponent* mislabelled = AppendLoaded<RecordingComponent>(m_GameObject, FakeTransform::kClassID, "m");
    FakeTransform* transform = AppendLoaded<FakeTransform>(m_GameObject, FakeTransform::kClassID);

    // Both entries are stored under 4. The first resolves to a RecordingComponent, is relabelled
    // 100 and no longer matches, so the search moves on to the real transform.
    EXPECT_EQ(transform, m_GameObject->FindComponentOfClass(FakeTransform::kClassID));
    EXPECT_EQ(mislabelled, m_GameObject->FindComponentOfClass(RecordingComponent::kClassID));
    EXPECT_EQ(1, m_GameObject->CountComponentsOfClass(FakeTransform::kClassID));
    // The repair is written back to the list, so the two queries after the first find a correct
    // entry and log nothing more.
    EXPECT_EQ(1, static_cast<int>(m_Log.GetMessages().size()));
}
} // namespace
