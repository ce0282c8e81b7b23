// Channel bindings: whether every bound target reads its own channel, and merging one set into
// another as passes and their programs do.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/VertexChannels.h"

namespace
{
typedef std::vector<std::pair<int, int>> Pairs; // (source channel, target)

// Goes through Bind alone, so the first IsDefault check in each case tests the state that Bind
// maintains, before UpdateIsDefault recomputes it.
ChannelBindings Bound(const Pairs& pairs)
{
    ChannelBindings bindings;
    for (const auto& pair : pairs)
        bindings.Bind(pair.first, pair.second);
    return bindings;
}
} // namespace

TEST(ChannelBindingsTest, DefaultOnlyWhileEveryBoundTargetReadsItsOwnChannel)
{
    // Texture units are numbered upwards from kDrawTargetTexCoord0. By default unit 1 reads the
    // second UV set and unit 2 reads the tangents, which is why the tangent pair below counts as
    // default.
    const int texCoord1 = kDrawTargetTexCoord0 + 1;
    const int texCoord2 = kDrawTargetTexCoord0 + 2;
    const struct
    {
        const char* caseName;
        Pairs pairs;
        bool isDefault;
    } cases[] = {
        {"nothing bound", {}, true},
        {"all six default pairs",
         {{kVertexChannelVertex, kDrawTargetVertex},
          {kVertexChannelNormal, kDrawTargetNormal},
          {kVertexChannelColor, kDrawTargetColor},
          {kVertexChannelTexCoord0, kDrawTargetTexCoord0},
          {kVertexChannelTexCoord1, texCoord1},
          {kVertexChannelTangent, texCoord2}},
         true},
        {"second UV set on unit 0", {{kVertexChannelVertex, kDrawTargetVertex}, {kVertexChannelTexCoord1, kDrawTargetTexCoord0}}, false},
        {"unnumbered texture coordinate", {{kVertexChannelTexCoord0, kDrawTargetTexCoord}}, false},
        {"generic attribute", {{kVertexChannelVertex, kDrawTargetAttribute0}}, false},
        {"refused pair changes nothing", {{kVertexChannelVertex, kDrawTargetNone}}, true},
    };
    for (const auto& c : cases)
    {
        ChannelBindings bindings = Bound(c.pairs);
        EXPECT_EQ(c.isDefault, bindings.IsDefault()) << c.caseName;
        // Copying the slots in whole and recomputing gives the same answer.
        bindings.UpdateIsDefault();
        EXPECT_EQ(c.isDefault, bindings.IsDefault()) << c.caseName << " (recomputed)";
    }

    // Unbinding the one odd target makes the rest default again; Clear starts afresh.
    ChannelBindings odd = Bound({{kVertexChannelVertex, kDrawTargetVertex}, {kVertexChannelColor, kDrawTargetAttribute0}});
    EXPECT_FALSE(odd.IsDefault());
    // The answer has to come from the bindings that remain: once the attribute is gone, only
    // vertex to vertex is left. A flag that only ever turned false would fail here.
    odd.Unbind(kDrawTargetAttribute0);
    EXPECT_TRUE(odd.IsDefault());
    // Makes the set non-default again, normals feeding the position target, so that Clear has
    // something to undo.
    odd.Bind(kVertexChannelNormal, kDrawTargetVertex);
    odd.Clear();
    EXPECT_TRUE(odd.IsDefault());
}

TEST(ChannelBindingsTest, MergeBindsWhatTheOtherBindsAndKeepsTheRest)
{
    ChannelBindings target = Bound({{kVertexChannelVertex, kDrawTargetVertex}, {kVertexChannelTexCoord0, kDrawTargetTexCoord0}});
    const ChannelBindings other =
        Bound({{kVertexChannelTexCoord1, kDrawTargetTexCoord0}, {kVertexChannelNormal, kDrawTargetNormal}});
    // Unit 0 is bound on both sides and the argument wins: it changes from the first UV set to the
    // second. The position binding, which the argument lacks, stays, and the normal binding is
    // added.
    target.Merge(other);
    EXPECT_EQ(kVertexChannelVertex, target.GetSourceForTarget(kDrawTargetVertex));
    EXPECT_EQ(kVertexChannelTexCoord1, target.GetSourceForTarget(kDrawTargetTexCoord0));
    EXPECT_EQ(kVertexChannelNormal, target.GetSourceForTarget(kDrawTargetNormal));
    EXPECT_EQ((1u << kDrawTargetVertex) | (1u << kDrawTargetTexCoord0) | (1u << kDrawTargetNormal),
              target.GetTargetMask());
    // The first UV set must drop out of the source mask, because the only target that read it now
    // reads the second. A mask built by just or-ing both sides would keep its bit.
    EXPECT_EQ(kVertexChannelMaskVertex | (1u << kVertexChannelTexCoord1) | (1u << kVertexChannelNormal),
              target.GetSourceChannelMask());
    EXPECT_FALSE(target.IsDefault());

    // Merging an empty set changes nothing.
    const ChannelBindings before = target;
    target.Merge(ChannelBindings());
    EXPECT_TRUE(before == target);
}
