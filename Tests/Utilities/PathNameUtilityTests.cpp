/*
 * Checks the path helpers as pure string functions: joining, adding and removing extensions,
 * splitting off the last component, matching a folder prefix and converting separators. Most tests
 * run a table of inputs and expected results, and print the input on failure so the row can be
 * found. The paths are only literals; no file or folder needs to exist.
 */
#include "Runtime/Utilities/PathNameUtility.h"

#include <gtest/gtest.h>

namespace
{
struct BinaryCase
{
    const char* a;
    const char* b;
    const char* expected;
};

struct UnaryCase
{
    const char* path;
    const char* expected;
};
}

TEST(PathNameUtilityTest, JoinPathsPutsExactlyOneSlashBetweenNonEmptyParts)
{
    // An empty part adds no slash and leaves the other part as it is, so "a/" with "" keeps its
    // slash and "" with "/b" stays "/b". Two meeting slashes become one, even when both parts are
    // just "/".
    const BinaryCase cases[] = {
        {"a", "b", "a/b"},     {"a/", "b", "a/b"},   {"a", "/b", "a/b"},   {"a/", "/b", "a/b"},
        {"", "b", "b"},        {"a", "", "a"},       {"", "", ""},         {"a/", "", "a/"},
        {"", "/b", "/b"},      {"/", "/", "/"},      {"x/y", "z.txt", "x/y/z.txt"},
    };
    for (const BinaryCase& c : cases)
        EXPECT_EQ(JoinPaths(c.a, c.b), c.expected) << "'" << c.a << "' + '" << c.b << "'";
}

TEST(PathNameUtilityTest, AddPathExtensionAddsADotUnlessTheExtensionIsEmpty)
{
    EXPECT_EQ(AddPathExtension("a/b", "txt"), "a/b.txt");
    // Without this case the result would be "a/b." with a dangling dot.
    EXPECT_EQ(AddPathExtension("a/b", ""), "a/b");
    EXPECT_EQ(AddPathExtension("", "txt"), ".txt");
}

TEST(PathNameUtilityTest, ExtensionIsOnlyLookedForInTheLastComponent)
{
    struct Case
    {
        const char* path;
        const char* extension;
        const char* withoutExtension;
    };
    // The dot in "dir.old/file" lies before the last slash and does not count. "name." and "file"
    // both have an empty extension, but only "name." changes on removal, because its dot goes too.
    // A leading dot counts as well, so "a/.hidden" is cut down to "a/".
    const Case cases[] = {
        {"a/b.txt", "txt", "a/b"},
        {"dir.old/file", "", "dir.old/file"},
        {"dir.old/", "", "dir.old/"},
        {"file", "", "file"},
        {"archive.tar.gz", "gz", "archive.tar"},
        {"name.", "", "name"},
        {"a/.hidden", "hidden", "a/"},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetPathExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(RemovePathExtension(c.path), c.withoutExtension) << c.path;
    }
}

TEST(PathNameUtilityTest, LastComponentIsSplitAtTheLastSlash)
{
    // The slash at the cut is dropped, so "/root" gives the same empty result as "name", which has
    // no folder at all.
    const UnaryCase removeCases[] = {
        {"a/b/c", "a/b"}, {"name", ""}, {"a/b/", "a/b"}, {"/root", ""}, {"", ""},
    };
    for (const UnaryCase& c : removeCases)
        EXPECT_EQ(RemoveLastPathComponent(c.path), c.expected) << c.path;

    // A trailing slash means an empty last component: "a/b/" gives "", not "b".
    const UnaryCase getCases[] = {
        {"a/b/c", "c"}, {"name", "name"}, {"a/b/", ""}, {"/root", "root"}, {"", ""},
    };
    for (const UnaryCase& c : getCases)
        EXPECT_EQ(GetLastPathComponent(c.path), c.expected) << c.path;
}

TEST(PathNameUtilityTest, StartsWithPathMatchesWholeFoldersIgnoringCase)
{
    struct Case
    {
        const char* path;
        const char* folder;
        bool expected;
    };
    // A match has to end at a component boundary, so "a/b" does not contain "a/bc". The folder may
    // bring its own trailing slash, and an empty folder contains every path in the table, even the
    // empty one.
    const Case cases[] = {
        {"Textures/Wood", "textures", true},
        {"TexturesOld/x", "textures", false},
        {"Textures", "TEXTURES", true},
        {"Tex", "Textures", false},
        {"anything", "", true},
        {"", "", true},
        {"", "a", false},
        {"a/b/c", "A/B", true},
        {"a/bc", "a/b", false},
        {"Textures/Wood", "Textures/", true},
        {"Textures/", "Textures/", true},
        {"Assets/x", "Other", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StartsWithPath(c.path, c.folder), c.expected) << "'" << c.path << "' in '" << c.folder << "'";
}

TEST(PathNameUtilityTest, SeparatorConversionChangesEverySeparatorInPlace)
{
    std::string path = "C:\\Game\\Data\\\\level0";
    ConvertBackslashesToSlashes(path);
    EXPECT_EQ(path, "C:/Game/Data//level0");
    // The round trip restores the original only because it held no forward slashes; a path with
    // mixed separators would come back with backslashes alone. Doubled separators stay doubled
    // both ways.
    ConvertSlashesToBackslashes(path);
    EXPECT_EQ(path, "C:\\Game\\Data\\\\level0");
}
