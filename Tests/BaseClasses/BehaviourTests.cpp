/*
 * Drives behaviours through the update, fixed update and late update lists and checks who is
 * called, in which order and in which pass. A test behaviour owns one node per list and writes
 * each call, join and leave to one shared log, which the tests compare with expected strings. The
 * fixture registers that class, runs the class initialisers that create the lists, and deletes
 * what a test made before the lists go. The first tests add nodes to a list by hand; later ones
 * let game object activation and the enabled flag decide when a behaviour joins. Hooks run inside
 * Update change the lists while a pass is under way.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
// The one log that all test behaviours append to. It is a function-local static and outlives a
// test, so SetUp empties it, and tests clear it again after setup steps whose joins they do not
// want to compare.
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

// A behaviour that joins all three update lists under its order key and records its calls.
class ListedBehaviour : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(ListedBehaviour, Behaviour, 199)
public:
    // Each node is built with this behaviour, which ties a list entry to the object whose
    // operation the list calls.
    ListedBehaviour(ObjectAllocator& allocator, ObjectCreationMode mode)
        : Behaviour(allocator, mode), updateNode(this), fixedUpdateNode(this), lateUpdateNode(this)
    {
    }

    // The label is logged before the hook runs, so whatever the hook causes, such as another
    // behaviour's leave, comes after the caller's own entry. The entry is the bare label; the
    // other two operations add a suffix.
    void Update() override
    {
        Calls().push_back(label);
        if (onUpdate)
            onUpdate();
    }
    void FixedUpdate() override { Calls().push_back(label + ":fixed"); }
    void LateUpdate() override { Calls().push_back(label + ":late"); }

    // Joins all three lists with the key held at that moment, so orderKey must be set before the
    // behaviour is registered. The entry also records whether the added flag was already set: the
    // tests expect it set before a join and cleared before a leave.
    void RegisterWithManager() override
    {
        Calls().push_back(label + (IsAddedToManager() ? ":join(flag set)" : ":join(flag clear)"));
        GetUpdateBehaviourList().Add(updateNode, orderKey);
        GetFixedUpdateBehaviourList().Add(fixedUpdateNode, orderKey);
        GetLateUpdateBehaviourList().Add(lateUpdateNode, orderKey);
    }
    // Takes out each node that RegisterWithManager put in. Removing a node that is in no list does
    // nothing, so a test may have removed one by hand before.
    void UnregisterFromManager() override
    {
        Calls().push_back(label + (IsAddedToManager() ? ":leave(flag set)" : ":leave(flag clear)"));
        GetUpdateBehaviourList().Remove(updateNode);
        GetFixedUpdateBehaviourList().Remove(fixedUpdateNode);
        GetLateUpdateBehaviourList().Remove(lateUpdateNode);
    }

    // What a reader stores: the byte as it is in the file.
    void SetStoredEnabledByte(uint8_t value) { m_Enabled = value; }

    std::string label;
    int32_t orderKey = 0;
    // Optional hook called from within Update, and so in the middle of a pass. This is how the
    // tests change a list while it is running.
    std::function<void()> onUpdate;
    BehaviourListNode updateNode;
    BehaviourListNode fixedUpdateNode;
    BehaviourListNode lateUpdateNode;
};

QUARN_IMPLEMENT_OBJECT_CLASS(ListedBehaviour)

// The engine's class list plus the test behaviour, with the class initialisers run (which
// creates the update lists) and cleaned up again at the end.
class BehaviourTest : public ::testing::Test
{
protected:
    // The order matters: the registry is emptied, then filled with the engine's classes and the
    // test class, then built, and only then do the initialisers run. The test class has to be in
    // before the build so that MakeBehaviour can create it by its class ID.
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        ResetClassRegistryForTests();
        RegisterEngineClasses();
        Object::RegisterClassLifecycleCallbacks(ListedBehaviour::kClassID, &ListedBehaviour::RegisterClass, nullptr,
                                                nullptr);
        Object::BuildClassRegistry();
        Object::RunClassInitializers();
        Calls().clear();
        // Baseline for the leak check in TearDown, taken before the test has made any object of
        // its own.
        m_LiveAtStart = GetInstanceIDMap().GetLiveCount();
    }
    // Objects are deleted while the lists still exist, since a registered behaviour fetches the
    // lists to leave them. The class cleanups follow, and the live count is compared last, so an
    // object a test made and did not track fails the test here.
    void TearDown() override
    {
        for (int32_t instanceID : m_Created)
            DeleteObject(FindObjectByInstanceID(instanceID));
        Object::RunClassCleanups();
        EXPECT_EQ(m_LiveAtStart, GetInstanceIDMap().GetLiveCount());
    }

    // The new behaviour has no game object and is in no list. Tests either add its nodes by hand,
    // where the key passed to Add counts and orderKey is not read, or attach it to a game object.
    ListedBehaviour* MakeBehaviour(const char* label, int32_t orderKey = 0)
    {
        ListedBehaviour* behaviour = static_cast<ListedBehaviour*>(CreateObjectOfClass(ListedBehaviour::kClassID));
        m_Created.push_back(behaviour->GetInstanceID());
        behaviour->label = label;
        behaviour->orderKey = orderKey;
        return behaviour;
    }
    GameObject* MakeGameObject()
    {
        GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        m_Created.push_back(gameObject->GetInstanceID());
        return gameObject;
    }
    // A behaviour on an active game object: enabled, so it joined its lists.
    ListedBehaviour* MakeRunningBehaviour(const char* label, int32_t orderKey = 0)
    {
        // MakeBehaviour sets the label and key before Activate, because activation registers the
        // behaviour and RegisterWithManager reads both. The join entry stays in the log until the
        // test or RunUpdatePass clears it.
        GameObject* gameObject = MakeGameObject();
        ListedBehaviour* behaviour = MakeBehaviour(label, orderKey);
        gameObject->AddComponentInternal(behaviour);
        gameObject->Activate();
        return behaviour;
    }
    // The Update calls of one pass.
    std::vector<std::string> RunUpdatePass()
    {
        // Drops entries left by setup, such as joins. The result is copied before the second clear
        // and holds everything logged during the pass, so joins and leaves caused by a hook appear
        // among the Update calls.
        Calls().clear();
        GetUpdateBehaviourList().Run();
        std::vector<std::string> calls = Calls();
        Calls().clear();
        return calls;
    }
    // Deleting during a pass: forgotten so TearDown does not delete it again.
    void DeleteDuringTest(Object* object)
    {
        // The ID has to be read before the object is deleted. MakeBehaviour and MakeGameObject
        // store an ID once, so the element that erase shifts into slot i needs no second look.
        for (size_t i = 0; i < m_Created.size(); ++i)
        {
            if (m_Created[i] == object->GetInstanceID())
                m_Created.erase(m_Created.begin() + static_cast<std::ptrdiff_t>(i));
        }
        DeleteObject(object);
    }

    // Names the expected call lists. The parentheses around Strings{...} in the EXPECT_EQ calls
    // keep the preprocessor from splitting the list at its commas.
    typedef std::vector<std::string> Strings;

private:
    // IDs rather than pointers: TearDown looks each object up again before deleting it.
    std::vector<int32_t> m_Created;
    uint32_t m_LiveAtStart = 0;
};
} // namespace

// ---- Update lists ----

TEST_F(BehaviourTest, PassRunsKeysAscendingAndJoinOrderWithinAKey)
{
    BehaviourUpdateList& list = GetUpdateBehaviourList();
    ListedBehaviour* a = MakeBehaviour("a");
    ListedBehaviour* b = MakeBehaviour("b");
    ListedBehaviour* c = MakeBehaviour("c");
    ListedBehaviour* d = MakeBehaviour("d");
    // Joined as a(0), b(-1), c(0), d(5). The lowest key puts b first, a precedes c because it
    // joined key 0 earlier, and d comes last.
    list.Add(a->updateNode, 0);
    list.Add(b->updateNode, -1);
    list.Add(c->updateNode, 0);
    list.Add(d->updateNode, 5);

    EXPECT_EQ((Strings{"b", "a", "c", "d"}), RunUpdatePass());
    // The order holds from pass to pass: a pass puts every behaviour back where it was.
    EXPECT_EQ((Strings{"b", "a", "c", "d"}), RunUpdatePass());
    EXPECT_EQ(4u, list.Count());
}

TEST_F(BehaviourTest, BehaviourAddedDuringAPassFirstRunsInTheNextPassWhateverItsKey)
{
    BehaviourUpdateList& list = GetUpdateBehaviourList();
    ListedBehaviour* caller = MakeBehaviour("caller");
    ListedBehaviour* earlier = MakeBehaviour("earlier");
    ListedBehaviour* same = MakeBehaviour("same");
    ListedBehaviour* later = MakeBehaviour("later");
    ListedBehaviour* tail = MakeBehaviour("tail");
    list.Add(caller->updateNode, 0);
    list.Add(tail->updateNode, 0);
    // The closure keeps its own once flag, which mutable allows it to change. Without the flag the
    // second pass would add the three again and move them, and the order checked there would no
    // longer be that of the first join.
    caller->onUpdate = [&, once = true]() mutable {
        if (!once)
            return;
        once = false;
        list.Add(earlier->updateNode, -5);
        list.Add(same->updateNode, 0);
        list.Add(later->updateNode, 7);
    };

    // The later behaviour has key 7, which this pass has not reached when it joins, yet it must
    // still wait. In the next pass the keys -5, 0, 0, 0, 7 give the order, with same behind caller
    // and tail because it joined key 0 last.
    EXPECT_EQ((Strings{"caller", "tail"}), RunUpdatePass());
    EXPECT_EQ((Strings{"earlier", "caller", "tail", "same", "later"}), RunUpdatePass());
}

TEST_F(BehaviourTest, BehaviourRemovedBeforeItsTurnIsSkippedAndRemovingCalledOnesIsHarmless)
{
    BehaviourUpdateList& list = GetUpdateBehaviourList();
    ListedBehaviour* first = MakeBehaviour("first");
    ListedBehaviour* remover = MakeBehaviour("remover");
    ListedBehaviour* sameKey = MakeBehaviour("sameKey");
    ListedBehaviour* laterKey = MakeBehaviour("laterKey");
    ListedBehaviour* survivor = MakeBehaviour("survivor");
    list.Add(first->updateNode, 0);
    list.Add(remover->updateNode, 0);
    list.Add(sameKey->updateNode, 0);
    list.Add(laterKey->updateNode, 3);
    list.Add(survivor->updateNode, 3);
    remover->onUpdate = [&, once = true]() mutable {
        if (!once)
            return;
        once = false;
        list.Remove(first->updateNode);   // already called
        list.Remove(remover->updateNode); // the one being called
        list.Remove(sameKey->updateNode);
        list.Remove(laterKey->updateNode);
        list.Remove(laterKey->updateNode); // in no list any more: nothing happens
    };

    // The first behaviour had its turn before it was removed, and the remover finishes its own
    // call. Of the two with key 3, laterKey is gone when its turn comes, and the survivor behind
    // it must still be called.
    EXPECT_EQ((Strings{"first", "remover", "survivor"}), RunUpdatePass());
    EXPECT_EQ((Strings{"survivor"}), RunUpdatePass());
    EXPECT_FALSE(sameKey->updateNode.IsInList());
}

// A pass closes the holes of the last one: the behaviours behind a hole move up, those before it
// stay. Each must leave later from exactly its own place, whichever pass settled it, without
// taking a neighbour's turn with it.
TEST_F(BehaviourTest, BehaviourLeavesFromItsOwnPlaceAfterHolesBeforeItClosed)
{
    // One row: who leaves after b's hole has closed, and the three labels that must remain in
    // order.
    struct Case
    {
        const char* what;
        const char* leaver;
        Strings after;
    };
    const Case cases[] = {
        {"one that moved up leaves", "c", {"a", "d", "e"}},
        {"the last one, which moved up, leaves", "e", {"a", "c", "d"}},
        {"one before the hole, which stayed, leaves", "a", {"c", "d", "e"}},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.what);
        BehaviourUpdateList& list = GetUpdateBehaviourList();
        std::map<std::string, ListedBehaviour*> behaviours;
        for (const char* label : {"a", "b", "c", "d", "e"})
        {
            behaviours[label] = MakeBehaviour(label);
            list.Add(behaviours[label]->updateNode, 0);
        }
        EXPECT_EQ((Strings{"a", "b", "c", "d", "e"}), RunUpdatePass());
        list.Remove(behaviours["b"]->updateNode);
        // This pass closes b's hole; c, d and e move up one place.
        EXPECT_EQ((Strings{"a", "c", "d", "e"}), RunUpdatePass());
        // A pass with no hole to close leaves every place as it is.
        EXPECT_EQ((Strings{"a", "c", "d", "e"}), RunUpdatePass());

        // A node that moved up must know its new place. If c still pointed at its old one,
        // removing it would take out d, which by now stands there.
        list.Remove(behaviours[testCase.leaver]->updateNode);
        EXPECT_FALSE(behaviours[testCase.leaver]->updateNode.IsInList());
        EXPECT_EQ(testCase.after, RunUpdatePass());
        EXPECT_EQ(testCase.after, RunUpdatePass());
        // Five joined, b and the row's leaver are gone, so three remain.
        EXPECT_EQ(3u, list.Count());
        // Every row uses the same list, so all five are taken out, which does nothing for the two
        // that already left. Otherwise the next row's passes would call this row's behaviours too,
        // as they live until TearDown.
        for (std::pair<const std::string, ListedBehaviour*>& entry : behaviours)
            list.Remove(entry.second->updateNode);
        EXPECT_EQ(0u, list.Count());
    }
}

TEST_F(BehaviourTest, BehaviourReaddedBeforeItsTurnWaitsForTheNextPass)
{
    BehaviourUpdateList& list = GetUpdateBehaviourList();
    ListedBehaviour* a = MakeBehaviour("a");
    ListedBehaviour* b = MakeBehaviour("b");
    list.Add(a->updateNode, 0);
    list.Add(b->updateNode, 0);
    a->onUpdate = [&, once = true]() mutable {
        if (!once)
            return;
        once = false;
        // b is still listed under key 0 here. Adding a listed node moves it instead of listing it
        // twice: it loses its turn in this pass and comes first under key -1 in the next.
        list.Add(b->updateNode, -1);
    };

    EXPECT_EQ((Strings{"a"}), RunUpdatePass());
    EXPECT_EQ((Strings{"b", "a"}), RunUpdatePass());
}

TEST_F(BehaviourTest, BehaviourDestroyedBeforeItsTurnIsSkipped)
{
    BehaviourUpdateList& list = GetUpdateBehaviourList();
    ListedBehaviour* killer = MakeBehaviour("killer");
    ListedBehaviour* victim = MakeBehaviour("victim");
    ListedBehaviour* last = MakeBehaviour("last");
    list.Add(killer->updateNode, 0);
    list.Add(victim->updateNode, 0);
    list.Add(last->updateNode, 1);
    killer->onUpdate = [&, once = true]() mutable {
        if (!once)
            return;
        once = false;
        // The victim was added by hand and never registered through a game object, so no leave is
        // logged. Its node has to get out of the list as the behaviour is destroyed, or the pass
        // would go on to call a deleted object.
        DeleteDuringTest(victim);
    };

    EXPECT_EQ((Strings{"killer", "last"}), RunUpdatePass());
    EXPECT_EQ((Strings{"killer", "last"}), RunUpdatePass());
}

// Joining and leaving from inside a pass, case by case: "a" acts in its first Update; the
// behaviours "a", "b", "c" start listed under key 0 in that order, "x" starts in no list.
TEST_F(BehaviourTest, JoiningAndLeavingDuringAPassFollowTheSameRulesPassAfterPass)
{
    // One step of the caller's hook: the label names the behaviour to act on. The key is used only
    // for kAdd; in the kRemove rows it is a filler.
    struct Action
    {
        enum Kind
        {
            kAdd,
            kRemove
        } kind;
        const char* label;
        int32_t key;
    };
    // One row: the steps in the order the hook takes them, the calls of the pass they happen in,
    // the calls of the passes after it, and how many nodes are listed at the end.
    struct Case
    {
        const char* what;
        std::vector<Action> actions;
        Strings firstPass;
        Strings secondPass;
        size_t countAfter;
    };
    // In the row with three joins, x is added under 5, then 0, then -2. Each Add moves the one
    // node, so only -2 counts: x is absent from the first pass, leads the second, and the count is
    // 4 rather than 6.
    const Case cases[] = {
        {"the caller joins again after its call: it moves behind the others of its key",
         {{Action::kAdd, "a", 0}},
         {"a", "b", "c"},
         {"b", "c", "a"},
         3},
        {"the caller leaves and joins under a lower key: the next pass calls it first",
         {{Action::kRemove, "a", 0}, {Action::kAdd, "a", -1}},
         {"a", "b", "c"},
         {"a", "b", "c"},
         3},
        {"one not yet called leaves and joins again: it waits for the next pass, last of its key",
         {{Action::kRemove, "b", 0}, {Action::kAdd, "b", 0}},
         {"a", "c"},
         {"a", "c", "b"},
         3},
        {"one joins and leaves in the same pass: it never runs",
         {{Action::kAdd, "x", 0}, {Action::kRemove, "x", 0}},
         {"a", "b", "c"},
         {"a", "b", "c"},
         3},
        {"one joins three times in a pass: it runs once, at its last place",
         {{Action::kAdd, "x", 5}, {Action::kAdd, "x", 0}, {Action::kAdd, "x", -2}},
         {"a", "b", "c"},
         {"x", "a", "b", "c"},
         4},
        {"the hole a leaver leaves keeps the others' order",
         {{Action::kRemove, "b", 0}, {Action::kAdd, "x", 0}},
         {"a", "c"},
         {"a", "c", "x"},
         3},
        {"everyone leaves, the caller too",
         {{Action::kRemove, "c", 0}, {Action::kRemove, "b", 0}, {Action::kRemove, "a", 0}},
         {"a"},
         {},
         0},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.what);
        BehaviourUpdateList& list = GetUpdateBehaviourList();
        std::map<std::string, ListedBehaviour*> behaviours;
        for (const char* label : {"a", "b", "c", "x"})
            behaviours[label] = MakeBehaviour(label);
        for (const char* label : {"a", "b", "c"})
            list.Add(behaviours[label]->updateNode, 0);
        // Set after the three have joined but before the first pass, so the steps run while a is
        // being called and b and c still wait for their turn.
        behaviours["a"]->onUpdate = [&, once = true]() mutable {
            if (!once)
                return;
            once = false;
            for (const Action& action : testCase.actions)
            {
                // Looking up an unknown label in the map would insert a null pointer, so the rows
                // may name only a, b, c and x.
                BehaviourListNode& node = behaviours[action.label]->updateNode;
                if (action.kind == Action::kAdd)
                    list.Add(node, action.key);
                else
                    list.Remove(node);
            }
        };

        EXPECT_EQ(testCase.firstPass, RunUpdatePass());
        EXPECT_EQ(testCase.secondPass, RunUpdatePass());
        // A third pass with no changes must repeat the second, which shows that the new order has
        // settled.
        EXPECT_EQ(testCase.secondPass, RunUpdatePass());
        EXPECT_EQ(testCase.countAfter, list.Count());
        for (std::pair<const std::string, ListedBehaviour*>& entry : behaviours)
            list.Remove(entry.second->updateNode);
        EXPECT_EQ(0u, list.Count());
    }
}

TEST_F(BehaviourTest, EachListCallsItsOwnOperation)
{
    // Registration puts the behaviour in all three lists at once. The lists are then run in an
    // order the test picks, so each of the three distinct entries shows which operation its list
    // called.
    MakeRunningBehaviour("a");
    Calls().clear();
    GetFixedUpdateBehaviourList().Run();
    GetUpdateBehaviourList().Run();
    GetLateUpdateBehaviourList().Run();
    EXPECT_EQ((Strings{"a:fixed", "a", "a:late"}), Calls());
}

TEST_F(BehaviourTest, CleanupDetachesEveryNodeAndInitialisationStartsEmpty)
{
    ListedBehaviour* behaviour = MakeRunningBehaviour("a");
    GetUpdateBehaviourList().Run(); // pending -> active
    ASSERT_TRUE(behaviour->updateNode.IsInList());
    ASSERT_TRUE(behaviour->lateUpdateNode.IsInList());

    // The class is cleaned up while the behaviour is still registered. Its nodes must come out
    // detached, since they would otherwise refer to lists that are gone.
    Behaviour::CleanupClass();
    EXPECT_FALSE(behaviour->updateNode.IsInList());
    EXPECT_FALSE(behaviour->fixedUpdateNode.IsInList());
    EXPECT_FALSE(behaviour->lateUpdateNode.IsInList());

    // The new lists do not take the old behaviour back by themselves. They also have to exist
    // again for TearDown, because UnregisterFromManager fetches all three.
    Behaviour::InitializeClass();
    EXPECT_EQ(0u, GetUpdateBehaviourList().Count());
    EXPECT_EQ((Strings{}), RunUpdatePass());
}

// ---- Registration decision ----

TEST_F(BehaviourTest, EnablingOnAnInactiveGameObjectRegistersOnlyOnActivation)
{
    GameObject* gameObject = MakeGameObject();
    ListedBehaviour* behaviour = MakeBehaviour("a");
    // Disabled first, so that the later SetEnabled(true) is a real change and not a repeat of the
    // current value.
    behaviour->SetEnabled(false);
    gameObject->AddComponentInternal(behaviour);

    behaviour->SetEnabled(true);
    EXPECT_TRUE(behaviour->GetEnabled());
    EXPECT_FALSE(behaviour->IsAddedToManager());
    // The enabled value changed, but no join was logged, as the game object has not been
    // activated. Activate then takes the decision again and registers the behaviour.
    EXPECT_EQ((Strings{}), Calls());
    EXPECT_EQ((Strings{}), RunUpdatePass());

    gameObject->Activate();
    EXPECT_TRUE(behaviour->IsAddedToManager());
    EXPECT_EQ((Strings{"a:join(flag set)"}), Calls());
    EXPECT_EQ((Strings{"a"}), RunUpdatePass());
}

TEST_F(BehaviourTest, RegisteredExactlyWhileActiveAndEnabled)
{
    GameObject* gameObject = MakeGameObject();
    ListedBehaviour* behaviour = MakeBehaviour("a");
    gameObject->AddComponentInternal(behaviour);
    gameObject->Activate();
    ASSERT_TRUE(behaviour->IsAddedToManager());
    // Drops the join entry logged by Activate, so the next comparison sees the leave alone.
    Calls().clear();

    behaviour->SetEnabled(false);
    EXPECT_FALSE(behaviour->IsAddedToManager());
    // The flag is already clear when UnregisterFromManager runs, the reverse of a join, where it
    // is already set.
    EXPECT_EQ((Strings{"a:leave(flag clear)"}), Calls());
    EXPECT_EQ((Strings{}), RunUpdatePass());

    behaviour->SetEnabled(true);
    EXPECT_TRUE(behaviour->IsAddedToManager());
    Calls().clear();

    gameObject->Deactivate(kNormalDeactivate);
    EXPECT_FALSE(behaviour->IsAddedToManager());
    EXPECT_EQ((Strings{"a:leave(flag clear)"}), Calls());
    EXPECT_EQ((Strings{}), RunUpdatePass());

    // Deactivating a disabled behaviour's game object calls nothing: it is not registered.
    gameObject->Activate();
    // The leave happens here and is cleared from the log. Deactivate must not add a second one.
    behaviour->SetEnabled(false);
    Calls().clear();
    gameObject->Deactivate(kNormalDeactivate);
    EXPECT_EQ((Strings{}), Calls());
}

TEST_F(BehaviourTest, SettingTheCurrentValueDoesNothingEvenWhenRegistrationDisagrees)
{
    // Enabled but never woken on its active game object: enabled and not registered.
    GameObject* gameObject = MakeGameObject();
    // Activated before the behaviour is linked to it, so the activation cannot register the
    // behaviour. SetGameObjectInternal makes the link without waking it, unlike the
    // AddComponentInternal and Activate route of the other tests.
    gameObject->Activate();
    ListedBehaviour* behaviour = MakeBehaviour("a");
    behaviour->SetGameObjectInternal(gameObject);
    ASSERT_TRUE(behaviour->GetEnabled());

    // The value is already true, so the call ends without looking at the registration, although
    // the behaviour is on an active game object and in no list.
    behaviour->SetEnabled(true);
    EXPECT_FALSE(behaviour->IsAddedToManager());
    EXPECT_EQ((Strings{}), Calls());

    // Waking takes the decision.
    behaviour->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    EXPECT_TRUE(behaviour->IsAddedToManager());
}

TEST_F(BehaviourTest, StoredEnabledByteTwoCountsAsEnabled)
{
    GameObject* gameObject = MakeGameObject();
    gameObject->Activate();
    ListedBehaviour* behaviour = MakeBehaviour("a");
    behaviour->SetGameObjectInternal(gameObject);
    // Any byte but 0 has to read as enabled. If SetEnabled compared the raw byte 2 with true,
    // which is 1, it would see a change where there is none.
    behaviour->SetStoredEnabledByte(2);

    EXPECT_TRUE(behaviour->GetEnabled());
    behaviour->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    EXPECT_TRUE(behaviour->IsAddedToManager());
    Calls().clear();
    // Still the same value as a bool: nothing happens.
    behaviour->SetEnabled(true);
    EXPECT_EQ((Strings{}), Calls());
}

TEST_F(BehaviourTest, DisablingAnotherBeforeItsTurnPreventsItsCallAndEnablingRunsFromTheNextPass)
{
    ListedBehaviour* controller = MakeRunningBehaviour("controller", 0);
    ListedBehaviour* sameKey = MakeRunningBehaviour("sameKey", 0);
    ListedBehaviour* laterKey = MakeRunningBehaviour("laterKey", 4);
    ListedBehaviour* sleeper = MakeRunningBehaviour("sleeper", -3);
    // The sleeper had joined under key -3 on activation and leaves here, so the first pass runs
    // without it.
    sleeper->SetEnabled(false);
    EXPECT_EQ((Strings{"controller", "sameKey", "laterKey"}), RunUpdatePass());

    controller->onUpdate = [&, once = true]() mutable {
        if (!once)
            return;
        once = false;
        sameKey->SetEnabled(false);
        laterKey->SetEnabled(false);
        sleeper->SetEnabled(true);
    };
    // The log mixes calls and registration: the controller's own entry, then two leaves and a join
    // from its hook. Neither sameKey nor laterKey has an Update entry, and the sleeper's lower key
    // does not bring it into the running pass.
    std::vector<std::string> calls = RunUpdatePass();
    EXPECT_EQ((Strings{"controller", "sameKey:leave(flag clear)", "laterKey:leave(flag clear)",
                       "sleeper:join(flag set)"}),
              calls);
    // Only two are still enabled, and key -3 puts the sleeper before the controller.
    EXPECT_EQ((Strings{"sleeper", "controller"}), RunUpdatePass());
}

// ---- Class registration ----

TEST_F(BehaviourTest, ClassIsAnAbstractComponentWhoseInitialiserCreatesTheLists)
{
    const ClassRTTI* record = LookupClassRTTI(ClassID::Behaviour);
    ASSERT_NE(nullptr, record);
    EXPECT_STREQ("Behaviour", record->name);
    EXPECT_EQ(ClassID::Component, GetBaseClassID(ClassID::Behaviour));
    EXPECT_TRUE(record->isAbstract);
    EXPECT_TRUE(IsDerivedFrom(ListedBehaviour::kClassID, ClassID::Behaviour));
    {
        // The capture lasts only for the attempt to create the abstract class, which must give
        // null.
        LogCapture log;
        EXPECT_EQ(nullptr, CreateObjectOfClass(ClassID::Behaviour));
    }

    // The fixture's RunClassInitializers went through the class list's row: the lists exist.
    ListedBehaviour* behaviour = MakeBehaviour("a");
    // No pass has run since the join, so this also shows that Count includes a node still waiting
    // for its first pass.
    GetLateUpdateBehaviourList().Add(behaviour->lateUpdateNode, 0);
    EXPECT_EQ(1u, GetLateUpdateBehaviourList().Count());
}
