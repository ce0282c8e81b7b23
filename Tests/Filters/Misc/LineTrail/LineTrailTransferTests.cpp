// Stored lines and trails: every reader gets back what the writer wrote (the swapped reader from
// big-endian data, colours keeping their byte order), the type trees name the stored fields, and
// a line stored under the old name "m_WorldSpace" loads its space.

#include <gtest/gtest.h>

#include "Tests/Filters/Misc/LineTrail/LineTrailTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

namespace
{
class LineTrailTransferTest : public LineTrailTest
{
protected:
    // className names the object and also picks the component to add, so it must be the class name
    // of T: the query result is dereferenced unchecked.
    template<class T>
    T& Make(const char* className)
    {
        GameObject& object = MakeGameObject(className, {"Transform", className});
        return *object.template QueryComponent<T>();
    }

    // Names of the top level only, in stored order; the fields inside a child such as m_Parameters
    // are not listed.
    static std::vector<std::string> FieldNames(const TypeTree& tree)
    {
        std::vector<std::string> names;
        for (const TypeTree& child : tree.m_Children)
            names.push_back(child.m_Name);
        return names;
    }
};

// A big-endian file: written for it (colour words reversed ahead), then every value swapped by the
// tree, so the four bytes of a colour keep their stored order.
std::vector<uint8_t> BigEndianFile(Object& object, const TypeTree& tree)
{
    return transfertest::MakeBigEndian(tree, managertransfertest::Write(object, kSwapEndianess));
}

// Compares just the tail, so fields stored ahead of a class's own do not matter to the caller.
bool EndsWith(const std::vector<std::string>& names, const std::vector<std::string>& tail)
{
    // The size test must come first: with fewer names than tail entries, names.end() - tail.size()
    // would point before the beginning.
    return names.size() >= tail.size() && std::equal(tail.begin(), tail.end(), names.end() - tail.size());
}
} // namespace

// One source line is written once in native order and once as big-endian data, then loaded by the
// plain, the swapped and the converting reader in turn.
TEST_F(LineTrailTransferTest, LinesRoundTripThroughEveryReader)
{
    LineRenderer& source = Make<LineRenderer>("LineRenderer");
    // Three points rather than the two a new line has, so the count itself must come from the
    // data. Points 0 and 1 stay as they are.
    source.SetVertexCount(3);
    source.SetPosition(2, Vector3f(1.5f, -2.0f, 3.25f));
    source.SetWidth(0.25f, 4.0f);
    source.SetColors(ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f), ColorRGBAf(0.0f, 0.2f, 1.0f, 0.5f));
    source.SetUseWorldSpace(false);
    const TypeTree tree = managertransfertest::TypeTreeOf(source);
    EXPECT_TRUE(EndsWith(FieldNames(tree), {"m_Positions", "m_Parameters", "m_UseWorldSpace"}));
    const std::vector<uint8_t> bytes = managertransfertest::Write(source);
    for (int reader = 0; reader < 3; ++reader)
    {
        // A new line for each reader, so no value can be left over from the pass before.
        LineRenderer& copy = Make<LineRenderer>("LineRenderer");
        if (reader == 0)
            managertransfertest::Read(copy, bytes);
        else if (reader == 1)
            managertransfertest::ReadSwapped(copy, BigEndianFile(source, tree));
        else
            managertransfertest::SafeRead(copy, tree, bytes);
        EXPECT_EQ(source.GetPositions(), copy.GetPositions()) << reader;
        EXPECT_EQ(0.25f, copy.GetParameters().startWidth) << reader;
        EXPECT_EQ(4.0f, copy.GetParameters().endWidth) << reader;
        EXPECT_EQ(ColorRGBA32(255, 0, 0, 255), copy.GetParameters().startColor) << reader;
        // 0.2 × 255 = 51, and 0.5 × 255 = 127.5 rounds to 128. The four bytes are not symmetric,
        // so a reversed colour word would show up here.
        EXPECT_EQ(ColorRGBA32(0, 51, 255, 128), copy.GetParameters().endColor) << reader;
        EXPECT_FALSE(copy.GetUseWorldSpace()) << reader;
    }

    // Stored under the old name: the converting reader still finds the line's space.
    TypeTree old = tree;
    // Only the tree is renamed; the bytes stay those written above, so the reader must match the
    // field by its old name.
    for (TypeTree& child : old.m_Children)
        if (child.m_Name == "m_UseWorldSpace")
            child.m_Name = "m_WorldSpace";
    LineRenderer& renamed = Make<LineRenderer>("LineRenderer");
    // A new line starts in world space. Without this check the last expectation could pass
    // although nothing was read.
    ASSERT_TRUE(renamed.GetUseWorldSpace());
    managertransfertest::SafeRead(renamed, old, bytes);
    EXPECT_FALSE(renamed.GetUseWorldSpace());
}

TEST_F(LineTrailTransferTest, TrailsRoundTripThroughEveryReader)
{
    TrailRenderer& source = Make<TrailRenderer>("TrailRenderer");
    source.SetTime(2.5f);
    source.SetStartWidth(0.5f);
    source.SetEndWidth(0.125f);
    source.SetMinVertexDistance(0.75f);
    source.SetAutodestruct(true);
    // Four different bytes in one entry: a reader that reversed the word would give (4, 3, 2, 1).
    source.GetColors().m_Color[2] = ColorRGBA32(1, 2, 3, 4);
    const TypeTree tree = managertransfertest::TypeTreeOf(source);
    EXPECT_TRUE(EndsWith(FieldNames(tree),
                         {"m_Time", "m_StartWidth", "m_EndWidth", "m_Colors", "m_MinVertexDistance", "m_Autodestruct"}));
    const std::vector<uint8_t> bytes = managertransfertest::Write(source);
    for (int reader = 0; reader < 3; ++reader)
    {
        TrailRenderer& copy = Make<TrailRenderer>("TrailRenderer");
        if (reader == 0)
            managertransfertest::Read(copy, bytes);
        else if (reader == 1)
            managertransfertest::ReadSwapped(copy, BigEndianFile(source, tree));
        else
            managertransfertest::SafeRead(copy, tree, bytes);
        EXPECT_EQ(2.5f, copy.GetTime()) << reader;
        EXPECT_EQ(0.5f, copy.GetStartWidth()) << reader;
        EXPECT_EQ(0.125f, copy.GetEndWidth()) << reader;
        EXPECT_EQ(0.75f, copy.GetMinVertexDistance()) << reader;
        // The flag set by SetAutodestruct(true) is read back as a state, so the copy must come out
        // of loading as kAutodestructOn.
        EXPECT_EQ(TrailRenderer::kAutodestructOn, copy.GetAutodestructState()) << reader;
        EXPECT_EQ(ColorRGBA32(1, 2, 3, 4), copy.GetColors().m_Color[2]) << reader;
        // The source never changed entry 4, so this is the default, white with alpha 0; it shows
        // that setting entry 2 and loading the array leave the last colour intact.
        EXPECT_EQ(ColorRGBA32(255, 255, 255, 0), copy.GetColors().m_Color[4]) << reader;
    }
}
