// Parenting, change notifications, loading repairs and the class registration.

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Tests/Graphics/Transform/TransformTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace transformtest;

namespace
{
// Drives transform hierarchies through parent changes, pose changes and stored links, and checks
// the child lists, world poses, messages and logged errors that follow. An object made with a
// second string carries a recorder that turns each change message into text such as "c:2";
// TakeReceived returns the text and empties the record, so tests call it once the scene is built.
// The loading tests write instance IDs into each end of a link separately, which lets the ends
// disagree until CheckConsistency or a walk puts them right. ChildrenOf copies a list in order so
// that it can be compared whole.
std::vector<Transform*> ChildrenOf(const Transform& transform)
{
    std::vector<Transform*> children;
    for (int i = 0; i < transform.GetChildrenCount(); ++i)
        children.push_back(transform.GetChild(i));
    return children;
}
} // namespace

TEST_F(TransformTest, ReparentingKeepingTheWorldPoseReexpressesItAndNotifiesTheSubtree)
{
    Transform* oldParent = MakeTransform("OldParent");
    Transform* parent = MakeTransform("Parent");
    Transform* sibling = MakeTransform("Sibling");
    // Only this transform and the grandchild get a recorder, so the expected messages below name
    // just c and g, although other objects take part.
    Transform* child = MakeTransform("Child", "c");
    Transform* grandchild = MakeTransform("Grandchild", "g");
    Transform* after = MakeTransform("After");
    child->SetParent(oldParent, false);
    after->SetParent(oldParent, false);
    sibling->SetParent(parent, false);
    grandchild->SetParent(child, false);
    oldParent->SetLocalTRS(Vector3f(0, 3, 0), AxisAngleDegrees(Vector3f(0, 0, 1), 45), Vector3f(1, 1, 1));
    parent->SetLocalTRS(Vector3f(5, 0, 0), AxisAngleDegrees(Vector3f(0, 1, 0), 90), Vector3f(2, 2, 2));
    child->SetLocalTRS(Vector3f(1, 1, 1), AxisAngleDegrees(Vector3f(1, 0, 0), 30), Vector3f(1, 1, 1));
    grandchild->SetLocalPosition(Vector3f(0, 0, 2));
    // The world pose is read before the move, to have something to compare with afterwards; both
    // parents are turned and shifted, so the local values have to change for it to stay.
    const Vector3f position = child->GetPosition();
    const Quaternionf rotation = child->GetRotation();
    const Vector3f scale = child->GetWorldScaleLossy();
    const Vector3f grandchildPosition = grandchild->GetPosition();
    TakeReceived();

    ASSERT_TRUE(child->SetParent(parent, true));

    EXPECT_TRUE(VectorNear(position, child->GetPosition()));
    EXPECT_TRUE(QuaternionNear(rotation, child->GetRotation()));
    EXPECT_TRUE(VectorNear(scale, child->GetWorldScaleLossy()));
    // A world scale of 1 under a parent scaled by 2 needs a local scale of 0.5.
    EXPECT_TRUE(VectorNear(Vector3f(0.5f, 0.5f, 0.5f), child->GetLocalScale()));
    EXPECT_TRUE(VectorNear(grandchildPosition, grandchild->GetPosition()));
    // Asked for through the matrix as well as through GetPosition, since a matrix kept from the
    // old parent would show up only here.
    EXPECT_TRUE(VectorNear(grandchildPosition, grandchild->GetLocalToWorldMatrix().GetPosition()));
    EXPECT_EQ(parent, child->GetParent());
    // A new child goes to the end of the list, behind the sibling that was there already.
    EXPECT_EQ((std::vector<Transform*>{sibling, child}), ChildrenOf(*parent));
    EXPECT_EQ((std::vector<Transform*>{after}), ChildrenOf(*oldParent));
    // Four walks of the subtree, one after another: rotation (2), position (1), scale (11) and the
    // change of parent (32). The grandchild's mask has the position bit 1 added, so 2 becomes 3
    // and 32 becomes 33, while 1 and 11 contain it already.
    EXPECT_EQ((Strings{"c:2", "g:3", "c:1", "g:1", "c:11", "g:11", "c:32", "g:33"}), TakeReceived());
}

TEST_F(TransformTest, ReparentingWithoutKeepingTheWorldPoseKeepsTheLocalPose)
{
    Transform* parent = MakeTransform("Parent");
    Transform* child = MakeTransform("Child", "c");
    Transform* grandchild = MakeTransform("Grandchild", "g");
    grandchild->SetParent(child, false);
    parent->SetLocalPosition(Vector3f(10, 0, 0));
    child->SetLocalPosition(Vector3f(1, 0, 0));
    TakeReceived();

    ASSERT_TRUE(child->SetParent(parent, false));
    EXPECT_TRUE(VectorNear(Vector3f(1, 0, 0), child->GetLocalPosition()));
    EXPECT_TRUE(VectorNear(Vector3f(11, 0, 0), child->GetPosition()));
    // A single walk this time. The mask is 32 for the new parent plus the 11 that a scale change
    // sends, 43 in all, because the world pose may differ in every part although no local value
    // was touched.
    EXPECT_EQ((Strings{"c:43", "g:43"}), TakeReceived());

    // Detaching: a root again.
    ASSERT_TRUE(child->SetParent(nullptr, false));
    EXPECT_EQ(nullptr, child->GetParent());
    EXPECT_EQ(0, parent->GetChildrenCount());
    // The local position was kept throughout, so the world position falls from 11 back to 1 once
    // the parent's 10 no longer counts.
    EXPECT_TRUE(VectorNear(Vector3f(1, 0, 0), child->GetPosition()));
}

TEST_F(TransformTest, ReparentingIntoTheOwnSubtreeFailsAndChangesNothing)
{
    Transform* root = MakeTransform("Root", "r");
    Transform* child = MakeTransform("Child", "c");
    Transform* grandchild = MakeTransform("Grandchild", "g");
    child->SetParent(root, false);
    grandchild->SetParent(child, false);
    TakeReceived();

    // The new parent is tried as a grandchild, a direct child and the transform itself, with the
    // world pose kept or not. The refusal has to come before any link or pose is changed, which
    // the empty record and the untouched lists below confirm.
    EXPECT_FALSE(root->SetParent(grandchild, true));
    EXPECT_FALSE(root->SetParent(child, false));
    EXPECT_FALSE(child->SetParent(child, true));
    EXPECT_EQ(Strings{}, TakeReceived());
    EXPECT_EQ(nullptr, root->GetParent());
    EXPECT_EQ(root, child->GetParent());
    EXPECT_EQ((std::vector<Transform*>{child}), ChildrenOf(*root));
}

TEST_F(TransformTest, PoseChangesReachEveryDescendantWithThePositionBitAdded)
{
    Transform* root = MakeTransform("Root", "r");
    Transform* child = MakeTransform("Child", "c");
    Transform* grandchild = MakeTransform("Grandchild", "g");
    // Sits in the hierarchy without a recorder: the walk has to pass it by without disturbing what
    // the others receive.
    Transform* silent = MakeTransform("NoHandler");
    child->SetParent(root, false);
    silent->SetParent(root, false);
    grandchild->SetParent(child, false);
    TakeReceived();

    struct Case
    {
        std::function<void()> change;
        Strings received;
    };
    // The transform that changes gets the mask as it was sent. Those below it also get the
    // position bit, because turning a parent moves its children: 2 becomes 3, and 18 becomes 19. A
    // change of the child does not travel up, so r is absent from the RotateAround case.
    const Case cases[] = {
        {[&] { root->SetLocalRotation(AxisAngleDegrees(Vector3f(0, 1, 0), 10)); }, {"r:2", "c:3", "g:3"}},
        {[&] { root->SetLocalPosition(Vector3f(1, 0, 0)); }, {"r:1", "c:1", "g:1"}},
        {[&] { root->SetLocalScale(Vector3f(2, 2, 2)); }, {"r:11", "c:11", "g:11"}},
        {[&] { root->SetPositionAndRotation(Vector3f(), Quaternionf::identity()); }, {"r:3", "c:3", "g:3"}},
        {[&] { root->SetLocalEulerAngles(Vector3f(0, 0, 5)); }, {"r:2", "c:3", "g:3"}},
        {[&] { child->RotateAround(Vector3f(1, 0, 0), 0.5f); }, {"c:2", "g:3"}},
        {[&] { root->SendTransformChanged(kAnimatePhysicsChanged | kRotationChanged); }, {"r:18", "c:19", "g:19"}},
    };
    for (const Case& c : cases)
    {
        c.change();
        // TakeReceived empties the record too, which keeps the messages of one case out of the
        // next; the cases run on the same objects.
        EXPECT_EQ(c.received, TakeReceived());
    }
}

TEST_F(TransformTest, HandlerThatDetachesChildrenStopsTheWalkAtTheShortenedList)
{
    Transform* root = MakeTransform("Root", "r");
    Transform* a = MakeTransform("A", "a");
    Transform* b = MakeTransform("B", "b");
    Transform* c = MakeTransform("C", "c");
    a->SetParent(root, false);
    b->SetParent(root, false);
    c->SetParent(root, false);
    bool detached = false;
    // The recorder notes a message before it calls onChange, so "r:1" stands ahead of the messages
    // that the detaching causes.
    RecorderOf(*root)->onChange = [&](int) {
        if (detached)
            return;
        detached = true;
        b->SetParent(nullptr, false);
        c->SetParent(nullptr, false);
    };
    TakeReceived();

    // The root's own handler runs before its children are visited. When the walk gets to them the
    // list holds only a, and it must go by that list and not by the three entries of before.
    root->SetLocalPosition(Vector3f(1, 0, 0));
    // b and c heard only of their own detaching.
    EXPECT_EQ((Strings{"r:1", "b:43", "c:43", "a:1"}), TakeReceived());
}

TEST_F(TransformTest, ChildrenAddedWhileTheChildrenAreNotifiedWaitForTheNextNotification)
{
    Transform* root = MakeTransform("Root", "r");
    Transform* a = MakeTransform("A", "a");
    Transform* late = MakeTransform("Late", "late");
    a->SetParent(root, false);
    bool added = false;
    // Here a child's handler changes the list that the walk is standing on, by attaching another
    // transform behind it.
    RecorderOf(*a)->onChange = [&](int) {
        if (added)
            return;
        added = true;
        late->SetParent(root, false);
    };
    TakeReceived();

    root->SetLocalPosition(Vector3f(1, 0, 0));
    // The newcomer hears of its own change of parent, 43, but gets no 1 from this walk, which does
    // not go past the children it began with.
    EXPECT_EQ((Strings{"r:1", "a:1", "late:43"}), TakeReceived());
    root->SetLocalPosition(Vector3f(2, 0, 0));
    // The second move finds it on the list from the start, so now it is notified like a.
    EXPECT_EQ((Strings{"r:1", "a:1", "late:1"}), TakeReceived());
}

TEST_F(TransformTest, NothingIsDispatchedToAGameObjectWithoutAHandler)
{
    Transform* withHandler = MakeTransform("With", "w");
    Transform* without = MakeTransform("Without");
    // The mask is 0 for an object without a recorder, and a loose transform reports 0 as well.
    EXPECT_EQ(kScaleChanged, withHandler->GetSupportedMessageMask());
    EXPECT_EQ(0, without->GetSupportedMessageMask());
    EXPECT_EQ(0, MakeLooseTransform()->GetSupportedMessageMask());

    without->SetParent(withHandler, false);
    TakeReceived();
    // Moves the child, which has no handler, and nothing is recorded: the change does not go up to
    // the parent either. The single "w:1" below therefore comes from the parent's own move.
    without->SetLocalPosition(Vector3f(1, 2, 3));
    withHandler->SetLocalPosition(Vector3f(1, 2, 3));
    EXPECT_EQ((Strings{"w:1"}), TakeReceived());
}

TEST_F(TransformTest, HierarchyQueries)
{
    Transform* root = MakeTransform("Root");
    Transform* a = MakeTransform("A");
    Transform* b = MakeTransform("B");
    Transform* c = MakeTransform("C");
    Transform* leaf = MakeTransform("Leaf");
    a->SetParent(root, false);
    b->SetParent(root, false);
    c->SetParent(root, false);
    leaf->SetParent(b, false);

    EXPECT_EQ(root, &leaf->GetRoot());
    EXPECT_EQ(root, &root->GetRoot());
    EXPECT_EQ(2, leaf->CountAncestors());
    EXPECT_EQ(0, root->CountAncestors());
    EXPECT_TRUE(IsTransformChildOf(leaf, root));
    // The question includes the transform itself, whereas a null child belongs to nothing.
    EXPECT_TRUE(IsTransformChildOf(leaf, leaf));
    EXPECT_FALSE(IsTransformChildOf(root, leaf));
    EXPECT_FALSE(IsTransformChildOf(leaf, a));
    EXPECT_FALSE(IsTransformChildOf(nullptr, root));
    // Three children have the indices 0 to 2. An index on either side gives null instead of a read
    // outside the list.
    EXPECT_EQ(nullptr, root->GetChild(3));
    EXPECT_EQ(nullptr, root->GetChild(-1));

    // The middle entry: found and erased, the others keep their order; the transform that left
    // is a root, its child still below it, and its world pose is its local one.
    root->SetLocalPosition(Vector3f(5, 0, 0));
    leaf->SetLocalPosition(Vector3f(0, 1, 0));
    // Asking for the matrix now matters for later: if one that includes the root's 5 were kept
    // after b leaves, the last check of the leaf's position would show it.
    EXPECT_TRUE(VectorNear(Vector3f(5, 1, 0), leaf->GetLocalToWorldMatrix().GetPosition()));
    b->RemoveFromParent();
    EXPECT_EQ((std::vector<Transform*>{a, c}), ChildrenOf(*root));
    EXPECT_EQ(nullptr, b->GetParent());
    EXPECT_EQ(b, leaf->GetParent());
    EXPECT_EQ(b, &leaf->GetRoot());
    EXPECT_FALSE(IsTransformChildOf(leaf, root));
    EXPECT_TRUE(VectorNear(Vector3f(0, 1, 0), leaf->GetLocalToWorldMatrix().GetPosition()));
    // The last entry.
    c->RemoveFromParent();
    EXPECT_EQ((std::vector<Transform*>{a}), ChildrenOf(*root));
    EXPECT_EQ(nullptr, c->GetParent());
    // A root has no parent to leave.
    root->RemoveFromParent();
    EXPECT_EQ((std::vector<Transform*>{a}), ChildrenOf(*root));
}

// A transform about to be deleted outside the destroy path leaves the hierarchy as far as it is in
// memory: its parent's entry goes, and its children, whether they hold its address or only its
// instance ID, become roots whose world poses lose its part. Nothing is loaded on the way.
TEST_F(TransformTest, LeavingTheHierarchyInMemoryLeavesNoAddressBehind)
{
    Transform* root = MakeTransform("Root");
    Transform* loose = MakeLooseTransform();
    Transform* sibling = MakeTransform("Sibling");
    Transform* child = MakeTransform("Child");
    Transform* leaf = MakeTransform("Leaf");
    loose->SetParent(root, false);
    sibling->SetParent(root, false);
    child->SetParent(loose, false);
    leaf->SetParent(child, false);
    // Linked by instance ID as a loader links them; the child's reference is resolved by use, the
    // list entry is not. An entry naming a transform that is not in memory is passed over.
    Transform* read = MakeTransform("Read");
    read->SetFatherInstanceID(loose->GetInstanceID());
    loose->AppendChildInstanceID(read->GetInstanceID());
    loose->AppendChildInstanceID(123456);
    EXPECT_EQ(loose, read->GetParent());
    loose->SetLocalPosition(Vector3f(5, 0, 0));
    leaf->SetLocalPosition(Vector3f(0, 1, 0));
    read->SetLocalPosition(Vector3f(0, 0, 2));
    // The poses are read while loose still adds its 5, so that anything kept from this moment
    // would be noticed after it has left.
    EXPECT_TRUE(VectorNear(Vector3f(5, 1, 0), leaf->GetPosition()));
    EXPECT_TRUE(VectorNear(Vector3f(5, 0, 2), read->GetPosition()));

    // Has to come before DeleteObject. Otherwise the root's list and the links of child and read
    // would still lead to the deleted transform.
    loose->LeaveHierarchyInMemory();
    EXPECT_EQ(0, loose->GetChildrenCount());
    DeleteObject(loose);
    EXPECT_EQ((std::vector<Transform*>{sibling}), ChildrenOf(*root));
    EXPECT_EQ(nullptr, child->GetParent());
    EXPECT_EQ(child, leaf->GetParent());
    // The child stands at the origin, so without the 5 that loose added the leaf is at its own
    // local (0, 1, 0).
    EXPECT_TRUE(VectorNear(Vector3f(0, 1, 0), leaf->GetPosition()));
    EXPECT_EQ(nullptr, read->GetParent());
    EXPECT_TRUE(VectorNear(Vector3f(0, 0, 2), read->GetPosition()));
    // CheckConsistency reports an entry such as 123456 as an error; leaving the hierarchy must
    // pass it without a word.
    EXPECT_TRUE(m_Log.GetMessages().empty()) << m_Log.Dump();
}

TEST_F(TransformTest, BroadcastReachesTheSubtreeDepthFirstInChildOrder)
{
    Transform* root = MakeTransform("Root", "root");
    Transform* first = MakeTransform("First", "first");
    Transform* inner = MakeTransform("Inner", "inner");
    Transform* second = MakeTransform("Second", "second");
    first->SetParent(root, false);
    second->SetParent(root, false);
    inner->SetParent(first, false);
    TakeReceived();

    // Inner is attached last but received before second, because the whole subtree of one child is
    // finished before the next child is visited.
    BroadcastMessageToHierarchy(*root, kTransformChanged, MessageArgument::Int(77));
    EXPECT_EQ((Strings{"root:77", "first:77", "inner:77", "second:77"}), TakeReceived());
}

// ---- Loading ----

TEST_F(TransformTest, CheckConsistencyZeroesNonFiniteValuesAndNormalisesTheRotation)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    Transform* transform = MakeLooseTransform();
    transform->SetLocalPosition(Vector3f(nan, 2, -infinity));
    transform->SetLocalScale(Vector3f(infinity, 1, 3));
    transform->SetRotationRaw(Quaternionf(nan, infinity, 0, -infinity));

    transform->CheckConsistency();
    // Each component is treated on its own: the NaN and the infinity become 0 and the finite 2
    // stays.
    EXPECT_EQ(Vector3f(0, 2, 0), transform->GetLocalPosition());
    EXPECT_EQ(Vector3f(0, 1, 3), transform->GetLocalScale());
    // The scale type is worked out again from the repaired scale (0, 1, 3). The components differ,
    // and the zero is enough to bring the odd negative flag too, although no component is below
    // zero.
    EXPECT_EQ(kNonUniformScaleTransform | kOddNegativeScaleTransform, transform->GetScaleType());
    EXPECT_EQ(Quaternionf::identity(), transform->GetLocalRotation());

    // A quaternion of zeros has no length to divide by, so it becomes the identity. The non-finite
    // rotation above ends the same way, since its only finite component is 0.
    transform->SetRotationRaw(Quaternionf(0, 0, 0, 0));
    transform->CheckConsistency();
    EXPECT_EQ(Quaternionf::identity(), transform->GetLocalRotation());
    // The length is 5, the root of 9 + 16, so normalising gives 0.6 and 0.8.
    transform->SetRotationRaw(Quaternionf(0, 0, 3, 4));
    transform->CheckConsistency();
    EXPECT_TRUE(QuaternionNear(Quaternionf(0, 0, 0.6f, 0.8f), transform->GetLocalRotation()));
}

TEST_F(TransformTest, CheckConsistencyRepairsTheLinksBetweenParentAndChildren)
{
    Transform* parent = MakeLooseTransform();
    Transform* listed = MakeLooseTransform();
    Transform* unlisted = MakeLooseTransform();
    Transform* elsewhere = MakeLooseTransform();
    Transform* otherParent = MakeLooseTransform();
    GameObject* notATransform = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    elsewhere->SetParent(otherParent, false);
    // Each end of a link is written alone. The entry for listed agrees with its parent link,
    // unlisted names the parent but is not in the list, elsewhere is in the list but belongs to
    // otherParent, and the two remaining entries give no transform.
    listed->SetFatherInstanceID(parent->GetInstanceID());
    unlisted->SetFatherInstanceID(parent->GetInstanceID());
    parent->AppendChildInstanceID(listed->GetInstanceID());
    parent->AppendChildInstanceID(123456);
    parent->AppendChildInstanceID(elsewhere->GetInstanceID());
    parent->AppendChildInstanceID(notATransform->GetInstanceID());

    parent->CheckConsistency();
    // Unlisted does not turn up yet: the parent's check goes through the list it has, and nothing
    // there names it.
    EXPECT_EQ((std::vector<Transform*>{listed}), ChildrenOf(*parent));
    // Two entries that give no transform, reported once for the list.
    EXPECT_TRUE(m_Log.ContainsError("CheckConsistency: Transform child can't be loaded", parent->GetInstanceID()));
    EXPECT_EQ(1, m_Log.CountOf("CheckConsistency: Transform child can't be loaded"));
    EXPECT_EQ(1, m_Log.CountOf("CheckConsistency: Transform child has another parent"));
    // Where list and child disagree, the child's own parent link decides. The entry goes from the
    // wrong list, and the right one is left alone.
    EXPECT_EQ((std::vector<Transform*>{elsewhere}), ChildrenOf(*otherParent));

    // A transform whose parent does not list it is appended there, once.
    unlisted->CheckConsistency();
    // The second run has to recognise the entry that the first one added, or the list would grow
    // with each check.
    unlisted->CheckConsistency();
    EXPECT_EQ((std::vector<Transform*>{listed, unlisted}), ChildrenOf(*parent));
    // Created directly and not through the fixture's helpers, so the test deletes it itself.
    DeleteObject(notATransform);
}

TEST_F(TransformTest, CheckConsistencyBreaksAParentChainThatLoopsBack)
{
    Transform* a = MakeLooseTransform();
    Transform* b = MakeLooseTransform();
    Transform* self = MakeLooseTransform();
    a->SetFatherInstanceID(b->GetInstanceID());
    b->SetFatherInstanceID(a->GetInstanceID());
    a->AppendChildInstanceID(b->GetInstanceID());
    b->AppendChildInstanceID(a->GetInstanceID());
    self->SetFatherInstanceID(self->GetInstanceID());
    self->AppendChildInstanceID(self->GetInstanceID());

    // The order decides which link goes: a is checked first and loses its parent b, while b keeps
    // a. Nothing is left to break when b is checked, so the pair costs one error and self the
    // second.
    a->CheckConsistency();
    b->CheckConsistency();
    self->CheckConsistency();
    EXPECT_EQ(2, m_Log.CountOf("CheckConsistency: Transform parent chain leads back to the transform itself"));
    EXPECT_EQ(nullptr, a->GetParent());
    EXPECT_EQ(a, b->GetParent());
    EXPECT_EQ((std::vector<Transform*>{b}), ChildrenOf(*a));
    // The list of b still named a, but a no longer has b as its parent, so that entry is dropped
    // as well.
    EXPECT_EQ(0, b->GetChildrenCount());
    EXPECT_EQ(nullptr, self->GetParent());
    EXPECT_EQ(0, self->GetChildrenCount());
    // World queries end.
    EXPECT_EQ(1, b->CountAncestors());
    EXPECT_TRUE(VectorNear(Vector3f(), b->GetLocalToWorldMatrix().GetPosition()));
}

// Data the repair has not seen yet (or never will) may loop: every walk, up or down, still ends,
// and a loop costs one error naming the transform where it is broken, whatever asks first.
TEST_F(TransformTest, EveryWalkEndsOnALoopingParentChainWithOneErrorPerLoop)
{
    struct Query
    {
        const char* name;
        std::function<void(Transform&)> ask;
    };
    // Down a hierarchy, as the walks outside the class do it, with a bound that turns a walk that
    // would not end into a failure.
    auto countBelow = [](Transform& top) {
        // A plain count is enough here; no transform is marked as seen, so a loop left standing
        // would run into the bound of 100.
        int visited = 0;
        std::vector<Transform*> pending{&top};
        while (!pending.empty() && visited < 100)
        {
            Transform* current = pending.back();
            pending.pop_back();
            ++visited;
            for (int i = 0; i < current->GetChildrenCount(); ++i)
            {
                if (Transform* child = current->GetChild(i))
                    pending.push_back(child);
            }
        }
        EXPECT_LT(visited, 100);
    };
    // The lambdas throw their results away. What matters is that each call comes back, and what it
    // logs on the way.
    const Query queries[] = {
        {"position", [](Transform& t) { t.GetPosition(); }},
        {"rotation", [](Transform& t) { t.GetRotation(); }},
        {"TransformPoint", [](Transform& t) { t.TransformPoint(Vector3f(1, 2, 3)); }},
        {"InverseTransformPoint", [](Transform& t) { t.InverseTransformPoint(Vector3f(1, 2, 3)); }},
        {"world matrix", [](Transform& t) { t.GetLocalToWorldMatrix(); }},
        {"inverse matrix", [](Transform& t) { t.GetWorldToLocalMatrix(); }},
        {"lossy scale", [](Transform& t) { t.GetWorldScaleLossy(); }},
        {"root", [](Transform& t) { t.GetRoot(); }},
        {"ancestors", [](Transform& t) { t.CountAncestors(); }},
        {"child of", [](Transform& t) { IsTransformChildOf(&t, nullptr); }},
        {"parent walk", [](Transform& t) {
             // Uses nothing but GetParent, so the loop has to be broken there and not in some
             // longer walk of the class.
             int steps = 0;
             for (Transform* up = t.GetParent(); up != nullptr && steps < 100; up = up->GetParent())
                 ++steps;
             EXPECT_LT(steps, 100);
         }},
        {"notification", [](Transform& t) { t.SetLocalPosition(Vector3f(1, 0, 0)); }},
        {"broadcast", [](Transform& t) { BroadcastMessageToHierarchy(t, kTransformChanged, MessageArgument::Int(1)); }},
        {"children", countBelow},
        {"reparenting", [this](Transform& t) { t.SetParent(MakeLooseTransform(), true); }},
    };
    enum Shape
    {
        kOwnParent,  // its own parent and child
        kPair,       // two transforms each the other's parent and child
        kLoopAbove,  // a transform below such a pair, listed by neither
    };
    for (Shape shape : {kOwnParent, kPair, kLoopAbove})
    {
        // New transforms are made for each pairing of query and shape, because the first question
        // breaks the loop for good and the next query would find nothing.
        for (const Query& query : queries)
        {
            SCOPED_TRACE(std::string(query.name) + " of shape " + std::to_string(shape));
            Transform* a = MakeTransform("A", "a");
            Transform* asked = a;
            if (shape == kOwnParent)
            {
                // Parent and child links are both set, so that walks up and walks down each have a
                // loop to run into.
                a->SetFatherInstanceID(a->GetInstanceID());
                a->AppendChildInstanceID(a->GetInstanceID());
            }
            else
            {
                Transform* b = MakeTransform("B", "b");
                a->SetFatherInstanceID(b->GetInstanceID());
                b->SetFatherInstanceID(a->GetInstanceID());
                a->AppendChildInstanceID(b->GetInstanceID());
                b->AppendChildInstanceID(a->GetInstanceID());
                if (shape == kLoopAbove)
                {
                    asked = MakeTransform("C", "c");
                    // A walk up from C enters the pair at A. That makes A the place of the break
                    // here too, as in the other shapes, where A itself is asked, and one
                    // expectation serves all three.
                    asked->SetFatherInstanceID(a->GetInstanceID());
                }
            }
            // From here on the log holds only what the query causes, which lets the checks below
            // compare its full size.
            m_Log.Clear();
            query.ask(*asked);
            // The loop is broken where the walk first entered it. A walk down from below a loop
            // never meets it.
            const bool meetsLoop = shape != kLoopAbove || std::string(query.name) != "children";
            if (meetsLoop)
            {
                EXPECT_TRUE(m_Log.ContainsError(
                    "CheckConsistency: Transform parent chain leads back to the transform itself", a->GetInstanceID()));
            }
            EXPECT_EQ(meetsLoop ? 1u : 0u, m_Log.GetMessages().size()) << m_Log.Dump();
            // Asks the same thing again: the break must last, so the number of messages may not
            // grow.
            query.ask(*asked);
            EXPECT_EQ(meetsLoop ? 1u : 0u, m_Log.GetMessages().size()) << m_Log.Dump();
            if (meetsLoop)
            {
                Transform* parent = a->GetParent();
                // The loop is gone if a has no parent, or if its parent is no longer below it. The
                // second case covers the reparenting query, which gives a transform a new parent.
                EXPECT_TRUE(parent == nullptr || !IsTransformChildOf(parent, a));
            }
            // Drops the messages that the notifying queries recorded, so that they do not pile up
            // over the rounds.
            TakeReceived();
        }
    }
}

// Later copies of a child listed more than once go, the order of the first ones kept, with one
// error against the list's transform however many copies there were; a foreign child listed many
// times is reported once too.
TEST_F(TransformTest, CheckConsistencyDropsRepeatedChildrenReportingOnce)
{
    struct Case
    {
        const char* name;
        int repeats;
    };
    // With 30000 repeats the list has 2 + 60000 + 1 = 60003 entries, of which two stay. A check
    // that compared every pair of entries would take about 1.8 billion steps.
    for (const Case& c : {Case{"twice", 1}, Case{"thirty thousand times", 30000}})
    {
        SCOPED_TRACE(c.name);
        m_Log.Clear();
        Transform* parent = MakeLooseTransform();
        Transform* child = MakeLooseTransform();
        Transform* other = MakeLooseTransform();
        Transform* foreign = MakeLooseTransform();
        Transform* foreignParent = MakeLooseTransform();
        foreign->SetParent(foreignParent, false);
        child->SetFatherInstanceID(parent->GetInstanceID());
        other->SetFatherInstanceID(parent->GetInstanceID());
        parent->AppendChildInstanceID(child->GetInstanceID());
        parent->AppendChildInstanceID(other->GetInstanceID());
        for (int i = 0; i < c.repeats; ++i)
        {
            parent->AppendChildInstanceID(child->GetInstanceID());
            parent->AppendChildInstanceID(foreign->GetInstanceID());
        }
        // A second child is repeated as well, to show that the one error covers the whole list and
        // not one child each.
        parent->AppendChildInstanceID(other->GetInstanceID());

        parent->CheckConsistency();
        // What stays are the entries at index 0 and 1, the first copy of each child.
        EXPECT_EQ((std::vector<Transform*>{child, other}), ChildrenOf(*parent));
        EXPECT_TRUE(
            m_Log.ContainsError("CheckConsistency: Transform child is listed more than once", parent->GetInstanceID()));
        // This error names the foreign child, while the one for repeated entries names the parent
        // that holds the list.
        EXPECT_TRUE(m_Log.ContainsError("CheckConsistency: Transform child has another parent", foreign->GetInstanceID()));
        EXPECT_EQ(2u, m_Log.GetMessages().size()) << m_Log.Dump();
        // Dropping the foreign entries, however many, does not touch the list of the parent that
        // the child really has.
        EXPECT_EQ((std::vector<Transform*>{foreign}), ChildrenOf(*foreignParent));
        // Taking the child out leaves no entry behind.
        child->RemoveFromParent();
        // A copy left over by the check would still be found here after the child has gone.
        EXPECT_EQ((std::vector<Transform*>{other}), ChildrenOf(*parent));
    }
}

// Reading new links into a transform that walks up the hierarchy have been through (a reload
// over an object in memory) is a change those walks see: a parent read into the root of a checked
// chain that makes it come back on itself is broken, with one error, the next time the chain is
// walked. Reading a transform no walk has reached changes nothing checked.
TEST_F(TransformTest, AParentReadIntoAWalkedTransformIsCheckedAgain)
{
    Transform* top = MakeLooseTransform();
    Transform* below = MakeLooseTransform();
    // A stored form of the top whose parent is the transform below it.
    Transform* stored = MakeLooseTransform();
    stored->SetFatherInstanceID(below->GetInstanceID());
    stored->AppendChildInstanceID(below->GetInstanceID());
    // Serves only to produce the bytes. It is an object of its own, so the links it names mean
    // nothing for top until the bytes are read into it.
    const std::vector<uint8_t> bytes = managertransfertest::Write(*stored);
    Transform* fresh = MakeLooseTransform();

    below->SetParent(top, false);
    // These two questions send walks over below and top, so both count as checked when the new
    // parent link arrives.
    EXPECT_EQ(top, below->GetParent());
    EXPECT_EQ(nullptr, top->GetParent());
    // The same bytes go into a transform outside the chain. It gets below as its parent, but
    // nothing leads from there back to it, so no loop arises and nothing is logged.
    managertransfertest::Read(*fresh, bytes);
    EXPECT_EQ(top, below->GetParent());
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();

    // Now top names below as its parent while below still names top, and the walks before had
    // found both in order.
    managertransfertest::Read(*top, bytes);
    Transform* belowParent = below->GetParent();
    Transform* topParent = top->GetParent();
    // Which of the two links is cut depends on where the walk enters, so the test accepts either,
    // as long as they do not both stand.
    EXPECT_FALSE(belowParent == top && topParent == below) << "the loop stands";
    EXPECT_EQ(1, m_Log.CountOf("CheckConsistency: Transform parent chain leads back to the transform itself"))
        << m_Log.Dump();
}

TEST_F(TransformTest, WakingAfterLoadInvalidatesMatricesAndNotifiesUnlessLoadedOnTheMainThread)
{
    Transform* parent = MakeTransform("Parent", "p");
    Transform* child = MakeTransform("Child", "c");
    child->SetParent(parent, false);
    parent->SetLocalPosition(Vector3f(std::numeric_limits<float>::quiet_NaN(), 1, 0));
    // Asking for the matrix makes the child compute one from the NaN. The steps below have to get
    // rid of it, although the child itself is never touched.
    EXPECT_TRUE(std::isnan(child->GetLocalToWorldMatrix().GetPosition().x));
    TakeReceived();

    // Repairing the pose does not notify; waking makes the whole subtree recompute.
    parent->CheckConsistency();
    parent->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    EXPECT_EQ(Strings{}, TakeReceived());
    EXPECT_TRUE(VectorNear(Vector3f(0, 1, 0), child->GetLocalToWorldMatrix().GetPosition()));

    // Activation notifies with 11, the same mask as a scale change. It contains the position bit
    // already, so parent and child receive the same number.
    parent->AwakeAfterLoad(kAwakeActivation);
    EXPECT_EQ((Strings{"p:11", "c:11"}), TakeReceived());
    // Integration after a loading thread is silent too, so of the three modes tried here only
    // activation sends messages.
    parent->AwakeAfterLoad(kAwakeLoadedOnLoadingThreadAndIntegrated);
    EXPECT_EQ(Strings{}, TakeReceived());
}

// ---- Registration ----

TEST_F(TransformTest, ProvidedClassIsRegisteredWithItsFactory)
{
    const ClassRTTI* record = LookupClassRTTI(ClassID::Transform);
    ASSERT_NE(nullptr, record);
    EXPECT_STREQ("Transform", record->name);
    EXPECT_EQ(ClassID::Component, GetBaseClassID(ClassID::Transform));
    EXPECT_FALSE(record->isAbstract);
    // The record keeps the size as a 32-bit signed number, hence the cast before comparing.
    EXPECT_EQ(static_cast<int32_t>(sizeof(Transform)), record->size);

    Transform* transform = MakeLooseTransform();
    EXPECT_EQ(ClassID::Transform, transform->GetClassIDOfInstance());
    EXPECT_EQ(1, transform->GetScaleType());
    EXPECT_EQ(0, transform->GetChildrenCount());
    EXPECT_EQ(nullptr, transform->GetParent());

    // Only rows of classes implemented above the object model take a provided implementation.
    EXPECT_FALSE(ProvideEngineClassImplementation(ClassID::GameObject, &Transform::RegisterClass, nullptr, nullptr));
    EXPECT_FALSE(ProvideEngineClassImplementation(7, &Transform::RegisterClass, nullptr, nullptr));
    // Transform's row does take an implementation, so what is refused here is the null register
    // function.
    EXPECT_FALSE(ProvideEngineClassImplementation(ClassID::Transform, nullptr, nullptr, nullptr));
    // Each refusal logs the class ID it was asked for. GameObject is 1 and Transform is 4, so
    // together with 7 the three counts add up to 3.
    EXPECT_EQ(3, m_Log.CountOf("The engine class list takes no provided implementation for ClassID: 1") +
                     m_Log.CountOf("The engine class list takes no provided implementation for ClassID: 7") +
                     m_Log.CountOf("The engine class list takes no provided implementation for ClassID: 4"));
}
