/*
 * Checks that cloning copies an asset alone, and a game object or component together with the
 * hierarchy below it, and that references between copied objects lead to the copies while others
 * keep their target. CloneAsset and CloneLink are test classes that transfer their fields and
 * record their wake-ups. CloneObjectTest creates objects, remembers their instance IDs and deletes
 * them at the end; CloneHierarchyTest adds three levels linked to each other, to an outside object
 * and to an asset. InstantiateObjectNoAwake leaves the waking to AwakeAndActivateClonedObjects,
 * and the CloneMap carries the copies from one to the other.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/CloneObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Misc/GameObjectUtilityTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

namespace clonetest
{
// A shared asset: clones of a hierarchy keep referring to it.
class CloneAsset : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(CloneAsset, NamedObject, 190)
    QUARN_DECLARE_TRANSFER()
public:
    CloneAsset(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
    void AwakeAfterLoad(int mode) override { awakeModes.push_back(mode); }

    int32_t m_Value = 0;
    // Not part of Transfer, so a clone starts with an empty list and shows its own wake-ups, not
    // those of its source.
    std::vector<int> awakeModes;
};

// A behaviour with references inside and outside its hierarchy.
class CloneLink : public goutiltest::StandInBehaviour
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(CloneLink, Behaviour, 191)
    QUARN_DECLARE_TRANSFER()
public:
    CloneLink(ObjectAllocator& allocator, ObjectCreationMode mode) : StandInBehaviour(allocator, mode) {}
    void AwakeAfterLoad(int mode) override
    {
        StandInBehaviour::AwakeAfterLoad(mode);
        awakeModes.push_back(mode);
    }

    int32_t m_Value = 0;
    // The three references cover what cloning must tell apart. A target inside the copied
    // hierarchy is replaced by its copy; a target outside it, and an asset, stay as they are.
    PPtr<Transform> m_Target;
    PPtr<GameObject> m_Friend;
    PPtr<CloneAsset> m_Asset;
    std::vector<int> awakeModes;
};

QUARN_IMPLEMENT_OBJECT_CLASS(CloneAsset)
template <class TransferFunction>
void CloneAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Value, "m_Value");
}
QUARN_IMPLEMENT_TRANSFER(CloneAsset)

QUARN_IMPLEMENT_OBJECT_CLASS(CloneLink)
template <class TransferFunction>
void CloneLink::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // A field must pass through here to reach a clone. One that is left out keeps its constructed
    // value in the copy, and a test that compares it would fail.
    transfer.Transfer(m_Value, "m_Value");
    transfer.Transfer(m_Target, "m_Target");
    transfer.Transfer(m_Friend, "m_Friend");
    transfer.Transfer(m_Asset, "m_Asset");
}
QUARN_IMPLEMENT_TRANSFER(CloneLink)

void RegisterCloneClasses()
{
    // Runs while SetUp builds the registry, so both classes are known before a test creates
    // objects of them by class ID or by name.
    Object::RegisterClassLifecycleCallbacks(CloneAsset::kClassID, &CloneAsset::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(CloneLink::kClassID, &CloneLink::RegisterClass, nullptr, nullptr);
}

namespace
{
// Wide enough for the float rounding of a quarter turn at coordinates around 10.
const float kEpsilon = 1e-4f;

void ExpectNear(const Vector3f& expected, const Vector3f& actual)
{
    EXPECT_NEAR(expected.x, actual.x, kEpsilon);
    EXPECT_NEAR(expected.y, actual.y, kEpsilon);
    EXPECT_NEAR(expected.z, actual.z, kEpsilon);
}

void ExpectNear(const Quaternionf& expected, const Quaternionf& actual)
{
    // Compares component by component, so q and -q count as different although they are the same
    // rotation. An expected value needs the sign that the code produces.
    EXPECT_NEAR(expected.x, actual.x, kEpsilon);
    EXPECT_NEAR(expected.y, actual.y, kEpsilon);
    EXPECT_NEAR(expected.z, actual.z, kEpsilon);
    EXPECT_NEAR(expected.w, actual.w, kEpsilon);
}

// Every object made by a test, sources and clones, is deleted without callbacks at the end.
class CloneObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        goutiltest::BuildRegistryWithStandIns(&RegisterCloneClasses);
        SetPersistentManagerHooks(nullptr);
        SetForbidImmediateDestroy(false);
        // Taken last, after the registry is built, so that objects made by the setup itself are
        // not mistaken for leaks.
        m_LiveAtStart = GetInstanceIDMap().GetLiveCount();
    }

    void TearDown() override
    {
        // IDs are kept instead of pointers because a test may already have destroyed an object.
        // Its lookup then gives null, which takes the else branch.
        for (int32_t instanceID : m_Created)
        {
            Object* object = FindObjectByInstanceID(instanceID);
            // Components go with their game object, so a hierarchy needs just its game objects
            // tracked. Assets and components without a game object are deleted by themselves.
            if (GameObject* gameObject = DynamicObjectCast<GameObject>(object))
                DestroyGameObjectAndComponentsLocked(*gameObject);
            else
                DeleteObject(object);
        }
        EXPECT_EQ(m_LiveAtStart, GetInstanceIDMap().GetLiveCount()) << "the test left objects alive";
    }

    // The default list gives two components, which the component counts further down rely on. A
    // list without Transform makes an object that stands outside any hierarchy.
    GameObject& Make(const char* name, std::initializer_list<const char*> components = {"Transform", "CloneLink"})
    {
        GameObject* gameObject = CreateGameObject(name, components);
        EXPECT_NE(nullptr, gameObject);
        Track(gameObject);
        return *gameObject;
    }
    // Accepts null, so a test can track a result before asserting on it and still clean up when
    // the assertion fails.
    void Track(Object* object)
    {
        if (object != nullptr)
            m_Created.push_back(object->GetInstanceID());
    }
    // A clone, with every game object of its hierarchy.
    void TrackCloneRoot(Object* clone)
    {
        if (clone == nullptr)
            return;
        GameObject* gameObject = DynamicObjectCast<GameObject>(clone);
        // For a component the hierarchy is that of its game object. If neither way leads to a game
        // object, the clone is an asset or a loose component and is tracked by itself.
        if (Component* component = DynamicObjectCast<Component>(clone))
            gameObject = component->GetGameObjectPtr();
        if (gameObject == nullptr)
        {
            Track(clone);
            return;
        }
        Transform* transform = gameObject->QueryComponent<Transform>();
        if (transform == nullptr)
            Track(gameObject);
        else
            TrackHierarchy(*transform);
    }
    // Children hang on the transform, not on the game object, so the walk goes through transforms
    // and records the game object of each.
    void TrackHierarchy(Transform& transform)
    {
        Track(transform.GetGameObjectPtr());
        for (int i = 0; i < transform.GetChildrenCount(); ++i)
            TrackHierarchy(*transform.GetChild(i));
    }
    CloneAsset& MakeAsset(const char* name, int32_t value)
    {
        // No wake-up is requested here, so awakeModes of a new asset stays empty. The hide flags
        // test relies on that for the shared asset.
        CloneAsset* asset = static_cast<CloneAsset*>(CreateObjectOfClass(CloneAsset::kClassID));
        asset->SetName(name);
        asset->m_Value = value;
        Track(asset);
        return *asset;
    }

    // The game object must have the component, since the query result is dereferenced directly.
    static Transform& TransformOf(GameObject& gameObject) { return *gameObject.QueryComponent<Transform>(); }
    static CloneLink& LinkOf(GameObject& gameObject) { return *gameObject.QueryComponent<CloneLink>(); }

    LogCapture m_Log;
    std::vector<int32_t> m_Created;
    uint32_t m_LiveAtStart = 0;
};

// Root R > child C > grandchild G, with references within the hierarchy, to an object outside it
// and to a shared asset.
struct Hierarchy
{
    GameObject* root;
    GameObject* child;
    GameObject* grandchild;
    GameObject* outside;
    CloneAsset* asset;
};

class CloneHierarchyTest : public CloneObjectTest
{
protected:
    void SetUp() override
    {
        CloneObjectTest::SetUp();
        h.root = &Make("Root");
        h.child = &Make("Child");
        h.grandchild = &Make("Grandchild");
        h.outside = &Make("Outside");
        h.asset = &MakeAsset("Shared", 5);
        // Parents are attached first and the local offsets set afterwards, so the offsets count
        // from the parent. With no rotation the child ends at (10, 2, 0) and the grandchild at
        // (11, 2, 0) in world space.
        TransformOf(*h.root).SetPosition(Vector3f(10.0f, 0.0f, 0.0f));
        TransformOf(*h.child).SetParent(&TransformOf(*h.root), false);
        TransformOf(*h.child).SetLocalPosition(Vector3f(0.0f, 2.0f, 0.0f));
        TransformOf(*h.grandchild).SetParent(&TransformOf(*h.child), false);
        TransformOf(*h.grandchild).SetLocalPosition(Vector3f(1.0f, 0.0f, 0.0f));

        // The links run in different directions: root refers down to child and grandchild, child
        // up to root and out to the outside object, grandchild up to child and to itself. Root and
        // grandchild share the asset; child leaves m_Asset empty.
        CloneLink& rootLink = LinkOf(*h.root);
        rootLink.m_Value = 1;
        rootLink.m_Target = &TransformOf(*h.grandchild);
        rootLink.m_Friend = h.child;
        rootLink.m_Asset = h.asset;
        CloneLink& childLink = LinkOf(*h.child);
        childLink.m_Value = 2;
        childLink.m_Target = &TransformOf(*h.root);
        childLink.m_Friend = h.outside;
        CloneLink& grandchildLink = LinkOf(*h.grandchild);
        grandchildLink.m_Value = 3;
        grandchildLink.m_Target = &TransformOf(*h.child);
        grandchildLink.m_Friend = h.grandchild;
        grandchildLink.m_Asset = h.asset;
    }

    Hierarchy h{};
};

TEST_F(CloneHierarchyTest, CopiesTheWholeHierarchyWithInnerReferencesRedirectedToTheCopies)
{
    GameObject* clone = DynamicObjectCast<GameObject>(CloneObject(h.root));
    TrackCloneRoot(clone);
    ASSERT_NE(nullptr, clone);
    ASSERT_NE(h.root, clone);

    EXPECT_STREQ("Root(Clone)", clone->GetName());
    EXPECT_STREQ("Root", h.root->GetName());
    Transform& rootTransform = TransformOf(*clone);
    EXPECT_EQ(nullptr, rootTransform.GetParent());
    ASSERT_EQ(1, rootTransform.GetChildrenCount());
    Transform* childTransform = rootTransform.GetChild(0);
    ASSERT_NE(nullptr, childTransform);
    ASSERT_NE(&TransformOf(*h.child), childTransform);
    EXPECT_EQ(&rootTransform, childTransform->GetParent());
    GameObject* child = childTransform->GetGameObjectPtr();
    ASSERT_NE(nullptr, child);
    EXPECT_STREQ("Child", child->GetName()) << "only the returned copy is renamed";
    ASSERT_EQ(1, childTransform->GetChildrenCount());
    Transform* grandchildTransform = childTransform->GetChild(0);
    ASSERT_NE(nullptr, grandchildTransform);
    GameObject* grandchild = grandchildTransform->GetGameObjectPtr();
    ASSERT_NE(nullptr, grandchild);
    EXPECT_NE(h.grandchild, grandchild);

    // Every component belongs to its copied game object.
    for (GameObject* gameObject : {clone, child, grandchild})
    {
        // The two are Transform and CloneLink. A copy whose components still named the source's
        // game object would pass the count and fail the loop.
        ASSERT_EQ(2, gameObject->GetComponentCount());
        for (int i = 0; i < gameObject->GetComponentCount(); ++i)
            EXPECT_EQ(gameObject, gameObject->GetComponentAtIndex(i)->GetGameObjectPtr());
        EXPECT_TRUE(gameObject->IsActive());
    }

    CloneLink& rootLink = LinkOf(*clone);
    EXPECT_EQ(1, rootLink.m_Value);
    // Points to an object two levels deeper, while childLink points back up to the root. Both come
    // out right only if the redirection knows the copies of objects above and below, whatever the
    // order of copying.
    EXPECT_EQ(grandchildTransform, static_cast<Transform*>(rootLink.m_Target));
    EXPECT_EQ(child, static_cast<GameObject*>(rootLink.m_Friend));
    EXPECT_EQ(h.asset, static_cast<CloneAsset*>(rootLink.m_Asset)) << "shared assets are not copied";
    CloneLink& childLink = LinkOf(*child);
    EXPECT_EQ(2, childLink.m_Value);
    EXPECT_EQ(&rootTransform, static_cast<Transform*>(childLink.m_Target));
    EXPECT_EQ(h.outside, static_cast<GameObject*>(childLink.m_Friend)) << "objects outside stay";
    CloneLink& grandchildLink = LinkOf(*grandchild);
    EXPECT_EQ(childTransform, static_cast<Transform*>(grandchildLink.m_Target));
    EXPECT_EQ(grandchild, static_cast<GameObject*>(grandchildLink.m_Friend));

    // The sources are untouched.
    EXPECT_EQ(&TransformOf(*h.grandchild), static_cast<Transform*>(LinkOf(*h.root).m_Target));
    EXPECT_EQ(h.child, static_cast<GameObject*>(LinkOf(*h.root).m_Friend));
    // A second child here would mean that a copied child was attached to the source root.
    EXPECT_EQ(1, TransformOf(*h.root).GetChildrenCount());

    // Unplaced: the copy keeps the source's local pose, which is now also its world pose.
    ExpectNear(Vector3f(10.0f, 0.0f, 0.0f), rootTransform.GetPosition());
    ExpectNear(Vector3f(10.0f, 2.0f, 0.0f), childTransform->GetPosition());
}

TEST_F(CloneHierarchyTest, CloningAChildCopiesItsSubtreeWithoutParentAtTheGivenWorldPose)
{
    // A quarter turn has a half angle of 45 degrees, whose sine goes into y and whose cosine goes
    // into w, both 0.70710678.
    const Quaternionf quarterTurnAboutY(0.0f, 0.70710678f, 0.0f, 0.70710678f);
    Transform& sourceChild = TransformOf(*h.child);
    // Through a component: the whole subtree of its game object is copied, the component's copy
    // is returned, and the new name goes to its game object.
    CloneLink* clone = DynamicObjectCast<CloneLink>(
        InstantiateObject(&LinkOf(*h.child), Vector3f(5.0f, 6.0f, 7.0f), quarterTurnAboutY));
    TrackCloneRoot(clone);
    ASSERT_NE(nullptr, clone);
    GameObject* child = clone->GetGameObjectPtr();
    ASSERT_NE(nullptr, child);
    EXPECT_NE(h.child, child);
    EXPECT_STREQ("Child(Clone)", child->GetName());

    Transform& childTransform = TransformOf(*child);
    EXPECT_EQ(nullptr, childTransform.GetParent());
    ExpectNear(Vector3f(5.0f, 6.0f, 7.0f), childTransform.GetPosition());
    // World and local position agree because the copy has no parent. Left under the source root at
    // (10, 0, 0), its local position would be (-5, 6, 7).
    ExpectNear(Vector3f(5.0f, 6.0f, 7.0f), childTransform.GetLocalPosition());
    ExpectNear(quarterTurnAboutY, childTransform.GetRotation());
    ASSERT_EQ(1, childTransform.GetChildrenCount());
    Transform* grandchildTransform = childTransform.GetChild(0);
    // The given pose goes to the top of the copied subtree alone. The grandchild keeps its local
    // offset of (1, 0, 0) and is carried along, so its world position is (5, 6, 7) plus the turned
    // offset.
    ASSERT_NE(nullptr, grandchildTransform);
    // (1,0,0) turned a quarter about Y is (0,0,-1).
    ExpectNear(Vector3f(5.0f, 6.0f, 6.0f), grandchildTransform->GetPosition());

    // The reference to the parent outside the subtree stays; the one inside goes to the copy.
    EXPECT_EQ(&TransformOf(*h.root), static_cast<Transform*>(clone->m_Target));
    EXPECT_EQ(h.outside, static_cast<GameObject*>(clone->m_Friend));
    CloneLink& grandchildLink = LinkOf(*grandchildTransform->GetGameObjectPtr());
    EXPECT_EQ(&childTransform, static_cast<Transform*>(grandchildLink.m_Target));

    // The source stays where it was, under its parent.
    EXPECT_EQ(&TransformOf(*h.root), sourceChild.GetParent());
    ExpectNear(Vector3f(10.0f, 2.0f, 0.0f), sourceChild.GetPosition());
}

TEST_F(CloneHierarchyTest, ClonesAreWokenAsCreatedAtRunTimeWithoutHideFlags)
{
    // Set on the source so that the zero checks below show the flags being left behind, instead of
    // passing because there were none.
    h.child->SetHideFlags(1);
    CloneLink& sourceLink = LinkOf(*h.child);
    // Drops what creation may have recorded, so the later check that the list is empty is about
    // wake-ups caused by cloning.
    sourceLink.awakeModes.clear();
    CloneLink* clone = DynamicObjectCast<CloneLink>(CloneObject(&sourceLink));
    TrackCloneRoot(clone);
    ASSERT_NE(nullptr, clone);
    // Equality with a list of one element also proves that the clone is woken exactly once.
    EXPECT_EQ(std::vector<int>{kAwakeCreatedAtRunTime}, clone->awakeModes);
    EXPECT_TRUE(sourceLink.awakeModes.empty());
    EXPECT_EQ(0, clone->GetHideFlags());
    EXPECT_EQ(0, clone->GetGameObjectPtr()->GetHideFlags());
    EXPECT_EQ(1, h.child->GetHideFlags());
    // The asset is within reach of this clone through the grandchild's link, which is part of the
    // copied subtree.
    EXPECT_TRUE(h.asset->awakeModes.empty()) << "shared assets are not woken again";
}

TEST_F(CloneHierarchyTest, WithoutAwakeTheClonesWaitForTheCallerAndAnInactiveSourceGivesAnActiveCopy)
{
    h.root->Deactivate(kAwakeAddedToInactiveGameObject);
    ASSERT_FALSE(h.root->IsActive());
    CloneMap cloneMap;
    GameObject* clone = DynamicObjectCast<GameObject>(
        InstantiateObjectNoAwake(h.root, Vector3f(1.0f, 2.0f, 3.0f), Quaternionf::identity(), cloneMap));
    TrackCloneRoot(clone);
    ASSERT_NE(nullptr, clone);
    EXPECT_STREQ("Root(Clone)", clone->GetName());
    // Holds before AwakeAndActivateClonedObjects runs, so the inactive state of the source is not
    // carried into the copy even for the time in between.
    EXPECT_TRUE(clone->IsActive());
    EXPECT_FALSE(h.root->IsActive());
    // Three game objects with a transform and a behaviour each, sorted by source.
    ASSERT_EQ(9u, cloneMap.size());
    // The order is strict, so no source appears twice in the map.
    for (size_t i = 1; i < cloneMap.size(); ++i)
        EXPECT_LT(cloneMap[i - 1].first, cloneMap[i].first);
    CloneLink& link = LinkOf(*clone);
    EXPECT_TRUE(link.awakeModes.empty());

    // The second half of an instantiation without waking. It takes the map filled above, so a
    // caller must keep that map until this call.
    AwakeAndActivateClonedObjects(cloneMap);
    EXPECT_EQ(std::vector<int>{kAwakeCreatedAtRunTime}, link.awakeModes);
    ExpectNear(Vector3f(1.0f, 2.0f, 3.0f), TransformOf(*clone).GetPosition());
}

TEST_F(CloneObjectTest, AnAssetIsCopiedAloneWithItsName)
{
    CloneAsset& asset = MakeAsset("Material", 42);
    asset.awakeModes.clear();
    CloneAsset* clone = DynamicObjectCast<CloneAsset>(CloneObject(&asset));
    Track(clone);
    ASSERT_NE(nullptr, clone);
    EXPECT_NE(&asset, clone);
    EXPECT_STREQ("Material(Clone)", clone->GetName());
    EXPECT_STREQ("Material", asset.GetName());
    EXPECT_EQ(42, clone->m_Value);
    EXPECT_EQ(std::vector<int>{kAwakeCreatedAtRunTime}, clone->awakeModes);
    EXPECT_TRUE(asset.awakeModes.empty());

    // An asset has no transform to place; instantiating it only copies and renames it.
    CloneAsset* placed = DynamicObjectCast<CloneAsset>(
        InstantiateObject(&asset, Vector3f(1.0f, 1.0f, 1.0f), Quaternionf::identity()));
    Track(placed);
    ASSERT_NE(nullptr, placed);
    EXPECT_STREQ("Material(Clone)", placed->GetName());
    EXPECT_TRUE(m_Log.GetMessages().empty());
}

// Without a Transform there is no hierarchy to walk: the game object is copied with its
// components, so no copied component is left pointing at the source's game object, and the copy
// outlives its source.
TEST_F(CloneObjectTest, AGameObjectWithoutTransformIsCopiedWholeAndOutlivesItsSource)
{
    // The three ways into cloning. The first returns the copied game object, the other two the
    // component's copy, yet each must copy the same two objects.
    enum Entry
    {
        kCloneGameObject,
        kCloneComponent,
        kInstantiateComponent,
    };
    for (Entry entry : {kCloneGameObject, kCloneComponent, kInstantiateComponent})
    {
        SCOPED_TRACE(entry);
        GameObject& source = Make("Loose", {"CloneLink"});
        CloneLink& sourceLink = LinkOf(source);
        // A reference to its own game object, which must lead to the copy. Left alone, it would no
        // longer resolve once the source is destroyed.
        sourceLink.m_Friend = &source;
        sourceLink.m_Value = 7;
        const int32_t sourceID = source.GetInstanceID();
        // Counted after the source exists, so the rise of 2 is made up of copies. A component
        // copied without its game object would give 1.
        const uint32_t liveBefore = GetInstanceIDMap().GetLiveCount();

        Object* clone = nullptr;
        if (entry == kCloneGameObject)
            clone = CloneObject(&source);
        else if (entry == kCloneComponent)
            clone = CloneObject(&sourceLink);
        else
            clone = InstantiateObject(&sourceLink, Vector3f(1.0f, 2.0f, 3.0f), Quaternionf::identity());
        TrackCloneRoot(clone);
        ASSERT_NE(nullptr, clone);
        EXPECT_EQ(liveBefore + 2, GetInstanceIDMap().GetLiveCount()) << "a game object and its one component";
        GameObject* gameObject = entry == kCloneGameObject ? DynamicObjectCast<GameObject>(clone)
                                                           : DynamicObjectCast<CloneLink>(clone)->GetGameObjectPtr();
        ASSERT_NE(nullptr, gameObject);
        EXPECT_NE(&source, gameObject);
        EXPECT_STREQ("Loose(Clone)", gameObject->GetName());
        EXPECT_TRUE(gameObject->IsActive());
        EXPECT_EQ(1, source.GetComponentCount()) << "no copy is attached to the source";

        // Nothing of the copy refers to the source once the source is gone.
        DestroyObjectImmediate(&source);
        // Confirms that the source is really gone; otherwise the checks below would prove nothing
        // about the copy's independence.
        ASSERT_EQ(nullptr, FindObjectByInstanceID(sourceID));
        ASSERT_EQ(1, gameObject->GetComponentCount());
        CloneLink& link = LinkOf(*gameObject);
        if (entry != kCloneGameObject)
        {
            EXPECT_EQ(clone, &link) << "the component's copy is returned";
        }
        EXPECT_EQ(gameObject, link.GetGameObjectPtr());
        EXPECT_EQ(gameObject, static_cast<GameObject*>(link.m_Friend));
        EXPECT_EQ(7, link.m_Value);
        EXPECT_EQ(std::vector<int>{kAwakeCreatedAtRunTime}, link.awakeModes);
    }
    EXPECT_TRUE(m_Log.GetMessages().empty());
}

// A component that names a game object whose list lacks it (data that says two different things)
// is not part of what that game object's walk copies: there is nothing to return, and the copies
// already made are not left behind.
TEST_F(CloneObjectTest, AComponentItsGameObjectDoesNotListIsDetachedAndCopiedAlone)
{
    GameObject& owner = Make("Owner");
    CloneLink* stray = static_cast<CloneLink*>(CreateObjectOfClass(CloneLink::kClassID));
    ASSERT_NE(nullptr, stray);
    Track(stray);
    // Sets the component's side of the link alone, by ID. The owner's component list stays as it
    // is, so the two sides contradict each other.
    stray->SetGameObjectInstanceIDAsLoaded(owner.GetInstanceID());

    // The claimed owner would never destroy it, so the component is not its: it is copied as a
    // component of no game object, and the owner gains nothing.
    CloneMap cloneMap;
    // The variant with a map is used so that the number of copies can be checked: 1 means that
    // nothing of Owner was copied.
    Object* copy = InstantiateObjectNoAwake(stray, Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity(), cloneMap);
    ASSERT_NE(nullptr, copy);
    Track(copy);
    EXPECT_EQ(1u, cloneMap.size());
    EXPECT_EQ(nullptr, static_cast<Component*>(copy)->GetGameObjectPtr());
    // Cloning detaches the source component as well, not just the copy.
    EXPECT_EQ(nullptr, stray->GetGameObjectPtr());
    EXPECT_EQ(2, owner.GetComponentCount());
    EXPECT_EQ(1, m_Log.CountOf("The reference 'm_GameObject' of CloneLink names game object 'Owner', which does not "
                               "list it as a component. The component is detached."))
        << m_Log.Dump();
}

// Objects larger than one stream block, and objects after a larger one, are copied whole.
TEST_F(CloneObjectTest, ObjectsOfManyStreamBlocksAreCopiedWhole)
{
    GameObject& root = Make("Root");
    const std::string longName(3000, 'n');
    GameObject& big = Make(longName.c_str());
    // Attached after the big one, so it comes second in the child list. Its name and value show
    // whether the data of an object that follows a large one is still read correctly.
    GameObject& small = Make("Small");
    TransformOf(big).SetParent(&TransformOf(root), false);
    TransformOf(small).SetParent(&TransformOf(root), false);
    LinkOf(small).m_Value = 11;

    GameObject* clone = DynamicObjectCast<GameObject>(CloneObject(&root));
    TrackCloneRoot(clone);
    ASSERT_NE(nullptr, clone);
    Transform& rootTransform = TransformOf(*clone);
    ASSERT_EQ(2, rootTransform.GetChildrenCount());
    // The expected side is a std::string, so the full 3000 characters are compared and not two
    // pointers.
    EXPECT_EQ(longName, rootTransform.GetChild(0)->GetGameObjectPtr()->GetName());
    GameObject* smallClone = rootTransform.GetChild(1)->GetGameObjectPtr();
    EXPECT_STREQ("Small", smallClone->GetName());
    EXPECT_EQ(11, LinkOf(*smallClone).m_Value);
    EXPECT_TRUE(m_Log.GetMessages().empty());
}

TEST_F(CloneObjectTest, ANullSourceIsRefused)
{
    CloneMap cloneMap;
    EXPECT_EQ(nullptr, CloneObject(nullptr));
    EXPECT_EQ(nullptr, InstantiateObject(nullptr, Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity()));
    EXPECT_EQ(nullptr, InstantiateObjectNoAwake(nullptr, Vector3f(0.0f, 0.0f, 0.0f), Quaternionf::identity(), cloneMap));
    // A refused source leaves the caller's map as empty as it was.
    EXPECT_TRUE(cloneMap.empty());
    EXPECT_EQ(3, m_Log.CountOf("The object to clone is null."));
}
} // namespace
} // namespace clonetest
