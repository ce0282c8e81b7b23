// Finding transforms by name and path.

#include <string>

#include "Tests/Graphics/Transform/TransformTestSupport.h"

using namespace transformtest;

namespace
{
// Builds small hierarchies and checks two lookups: FindChildByPath walks a path from a given
// transform, and FindActiveTransformWithPath starts from the active objects of the scene. Slashes
// separate the names, which must match in full, and a lookup that finds nothing gives null. A
// leading slash restricts the start to roots, also when the path is given to a transform.
// MakeChild supplies the children, whose order decides between equal names.
class TransformFindTest : public TransformTest
{
protected:
    // Makes a root first and then attaches it with its local pose kept. Children are listed in the
    // order of these calls, which the tests with equal names rely on.
    Transform* MakeChild(Transform* parent, const char* name, bool active = true)
    {
        Transform* child = MakeTransform(name, nullptr, active);
        child->SetParent(parent, false);
        return child;
    }
};
} // namespace

TEST_F(TransformFindTest, RelativePathsWalkSegmentsAndParents)
{
    Transform* root = MakeTransform("Root");
    Transform* a = MakeChild(root, "A");
    Transform* b = MakeChild(a, "B");
    Transform* sibling = MakeChild(root, "Sibling");
    Transform* dotted = MakeChild(root, "..x");

    struct Case
    {
        Transform* from;
        const char* path;
        Transform* expected;
    };
    // Only a segment that is exactly ".." climbs: "../..x" goes from A to the root and then down
    // to the child named "..x". Climbing above a root gives null. A trailing slash asks for a
    // child with an empty name, and none exists here.
    const Case cases[] = {
        {root, "A", a},
        {root, "A/B", b},
        {a, "B", b},
        {a, "../Sibling", sibling},
        {a, "..", root},
        {b, "../..", root},
        {a, "../..x", dotted},
        {a, "B/..", a},
        {root, "..", nullptr},
        {root, "../A", nullptr},
        {root, "Missing", nullptr},
        {root, "A/Missing", nullptr},
        {root, "a", nullptr},
        {root, "A/", nullptr},
        {root, "", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, c.from->FindChildByPath(c.path)) << c.path;
}

TEST_F(TransformFindTest, TwoSlashesInARowLookForAChildWithAnEmptyName)
{
    Transform* root = MakeTransform("Root");
    Transform* a = MakeChild(root, "A");
    Transform* unnamed = MakeChild(a, "");
    Transform* b = MakeChild(unnamed, "B");
    MakeTransform("B"); // a root of that name must not answer

    EXPECT_EQ(b, root->FindChildByPath("A//B"));
    // With an unnamed child present the trailing slash finds it, where the same path gives null
    // without one.
    EXPECT_EQ(unnamed, root->FindChildByPath("A/"));
}

TEST_F(TransformFindTest, TheFirstChildOfAMatchingNameDecides)
{
    Transform* root = MakeTransform("Root");
    MakeChild(root, "Twin");
    Transform* second = MakeChild(root, "Twin");
    Transform* target = MakeChild(second, "Target");

    // There is no backtracking: the first Twin has no Target, and the search does not try the
    // second one.
    EXPECT_EQ(nullptr, root->FindChildByPath("Twin/Target"));
    EXPECT_EQ(target, second->FindChildByPath("Target"));
}

TEST_F(TransformFindTest, SearchesNestedDeeperThan2000LevelsGiveNull)
{
    Transform* root = MakeTransform("Root");
    Transform* a = MakeChild(root, "A");

    // Every segment nests one level deeper, also when it climbs back up.
    std::string path = "A";
    // Index 1999 is odd, so the path has 2000 segments and ends with "/..", back on the root. One
    // more makes 2001 and crosses the limit.
    for (int segments = 1; segments < 2000; ++segments)
        path += segments % 2 == 1 ? "/.." : "/A";
    EXPECT_EQ(root, root->FindChildByPath(path.c_str()));
    EXPECT_EQ(nullptr, root->FindChildByPath((path + "/A").c_str()));
    // The depth counter is back at zero afterwards.
    EXPECT_EQ(a, root->FindChildByPath("A"));
}

TEST_F(TransformFindTest, RootedPathFromATransformSearchesTheActiveRoots)
{
    Transform* root = MakeTransform("Root");
    Transform* a = MakeChild(root, "A");
    Transform* other = MakeTransform("Other");
    Transform* inner = MakeChild(other, "Inner");

    EXPECT_EQ(other, a->FindChildByPath("/Other"));
    EXPECT_EQ(inner, a->FindChildByPath("/Other/Inner"));
    // Inner is active but not a root, so a leading slash hides it.
    EXPECT_EQ(nullptr, a->FindChildByPath("/Inner"));
}

TEST_F(TransformFindTest, ObjectNameMustBeTheWholeFirstSegment)
{
    Transform* cube = MakeTransform("Cube");
    Transform* master = MakeChild(cube, "Master");
    Transform* x = MakeChild(cube, "X");

    EXPECT_EQ(master, FindActiveTransformWithPath("Cube/Master"));
    EXPECT_EQ(cube, FindActiveTransformWithPath("Cube"));
    // A trailing slash yields the object itself here, unlike in FindChildByPath, which looks for
    // an unnamed child.
    EXPECT_EQ(cube, FindActiveTransformWithPath("Cube/"));
    // Cube starts this path, but neither a slash nor the end follows it, so "Master" must not be
    // taken as the rest.
    EXPECT_EQ(nullptr, FindActiveTransformWithPath("CubeMaster"));
    EXPECT_EQ(nullptr, FindActiveTransformWithPath("CubeX"));
    EXPECT_EQ(nullptr, FindActiveTransformWithPath("Cub"));

    Transform* cubeMaster = MakeTransform("CubeMaster");
    EXPECT_EQ(cubeMaster, FindActiveTransformWithPath("CubeMaster"));
    EXPECT_EQ(x, FindActiveTransformWithPath("/Cube/X"));
}

TEST_F(TransformFindTest, NamesContainingSlashesStillMatchWhole)
{
    Transform* slashed = MakeTransform("Left/Right");
    Transform* leaf = MakeChild(slashed, "Leaf");
    // The object's whole name is compared with the start of the path, so a slash inside the name
    // does not split it.
    EXPECT_EQ(slashed, FindActiveTransformWithPath("Left/Right"));
    EXPECT_EQ(leaf, FindActiveTransformWithPath("Left/Right/Leaf"));
}

TEST_F(TransformFindTest, RootedPathsMatchOnlyRootsAndEmptyPathsNothing)
{
    Transform* root = MakeTransform("Root");
    Transform* inner = MakeChild(root, "Inner");

    // Without a leading slash a child can start the path as well as a root.
    EXPECT_EQ(inner, FindActiveTransformWithPath("Inner"));
    EXPECT_EQ(nullptr, FindActiveTransformWithPath("/Inner"));
    EXPECT_EQ(root, FindActiveTransformWithPath("/Root"));
    EXPECT_EQ(nullptr, FindActiveTransformWithPath(""));
    EXPECT_EQ(nullptr, FindActiveTransformWithPath("/"));
    EXPECT_EQ(nullptr, FindActiveTransformWithPath(nullptr));
}

TEST_F(TransformFindTest, OnlyActiveGameObjectsAreFound)
{
    Transform* root = MakeTransform("Root");
    MakeChild(root, "Hidden", false);
    MakeTransform("Asleep", nullptr, false);
    Transform* later = MakeTransform("Hidden");

    EXPECT_EQ(nullptr, FindActiveTransformWithPath("Root/Hidden"));
    EXPECT_EQ(nullptr, FindActiveTransformWithPath("Asleep"));
    // The inactive child makes the root yield nothing; the search goes on to the next object.
    EXPECT_EQ(later, FindActiveTransformWithPath("Hidden"));
}

TEST_F(TransformFindTest, TaggedObjectsAreTriedFirst)
{
    Transform* untagged = MakeTransform("Twin");
    Transform* tagged = MakeTransform("Twin");
    // Between two untagged objects the first one made answers. The tag moves the second ahead
    // although the creation order stays the same.
    EXPECT_EQ(untagged, FindActiveTransformWithPath("Twin"));
    tagged->GetGameObjectPtr()->SetTag(5);
    EXPECT_EQ(tagged, FindActiveTransformWithPath("Twin"));
}
