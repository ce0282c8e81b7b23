/*
 * Runs reference holders through RemapReferencesTransfer with a functor that logs each ID with its
 * flags and answers a different ID. Two tests fill an Outer by hand and call its Transfer: without
 * write-back they compare the log, with write-back they compare the fields afterwards. The last
 * test drives the flag stack directly, with no object involved.
 */
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"
#include "Tests/Serialize/TransferFunctions/TransferTestTypes.h"

using namespace transfertest;

namespace
{
// Records what it is offered and answers the ID plus 1.
class RecordingFunctor : public GenerateIDFunctor
{
public:
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) override
    {
        offered.push_back(std::make_pair(instanceID, metaFlags));
        return instanceID + 1;
    }
    std::vector<std::pair<int32_t, uint32_t>> offered;
};

struct Outer
{
    QUARN_DECLARE_SERIALIZE(Outer)
    Inner inner;
    std::vector<Reference> list;
    std::map<Reference, std::string> byReference;
    int32_t number = 5;
};
template<class TransferFunction>
void Outer::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(inner, "inner", kHideInEditorMask);
    transfer.Transfer(number, "number");
    transfer.Transfer(list, "list", kClearUnmappedReferenceMask);
    transfer.Transfer(byReference, "byReference");
}

TEST(RemapReferencesTransfer, OffersEveryReferenceWithTheInheritedMetaFlags)
{
    Outer outer;
    outer.inner.target.instanceID = 10;
    outer.list.resize(2);
    outer.list[0].instanceID = 20;
    // A zero ID is expected in the log as well, so null references must reach the functor too.
    outer.list[1].instanceID = 0;
    Reference key;
    key.instanceID = 30;
    outer.byReference[key] = "thirty";

    RecordingFunctor functor;
    RemapReferencesTransfer transfer(functor, 0, false);
    outer.Transfer(transfer);
    const std::vector<std::pair<int32_t, uint32_t>> expected = {
        {10, kCollectReferenceMask | kHideInEditorMask}, // 0x40 under a field flagged 0x1 is offered as 0x41
        {20, kClearUnmappedReferenceMask},
        {0, kClearUnmappedReferenceMask},
        {30, 0},
    };
    // The comparison is ordered, so it also fixes the visiting order: inner, then the list by
    // index, then the map keys.
    EXPECT_EQ(expected, functor.offered);
    // Without write-back nothing changes.
    EXPECT_EQ(10, outer.inner.target.instanceID);
    EXPECT_EQ(30, outer.byReference.begin()->first.instanceID);
}

TEST(RemapReferencesTransfer, WriteBackReplacesReferencesEvenInsideMapKeys)
{
    Outer outer;
    outer.inner.target.instanceID = 10;
    outer.list.resize(1);
    outer.list[0].instanceID = 20;
    Reference key;
    key.instanceID = 30;
    outer.byReference[key] = "thirty";

    RecordingFunctor functor;
    RemapReferencesTransfer transfer(functor, 0, true);
    outer.Transfer(transfer);
    EXPECT_EQ(11, outer.inner.target.instanceID);
    EXPECT_EQ(21, outer.list[0].instanceID);
    // Map keys are const, so a new ID means a new entry. The size check proves that key 30 was
    // replaced and did not stay beside 31.
    ASSERT_EQ(1u, outer.byReference.size());
    EXPECT_EQ(31, outer.byReference.begin()->first.instanceID);
    EXPECT_EQ("thirty", outer.byReference.begin()->second);
    // Plain integers are no references; had this one been offered, it would now be 6.
    EXPECT_EQ(5, outer.number);
}

TEST(RemapReferencesTransfer, MetaFlagStackOrsAndKeepsItsBottom)
{
    RecordingFunctor functor;
    RemapReferencesTransfer transfer(functor, 0, false);
    EXPECT_EQ(0u, transfer.GetMetaFlags());
    transfer.PushMetaFlags(0x1);
    transfer.PushMetaFlags(0x40);
    EXPECT_EQ(0x41u, transfer.GetMetaFlags());
    transfer.PopMetaFlags();
    transfer.PopMetaFlags();
    // This third pop has no matching push and must leave the bottom value 0 in place.
    transfer.PopMetaFlags();
    EXPECT_EQ(0u, transfer.GetMetaFlags());
}
} // namespace
