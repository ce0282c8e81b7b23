/*
 * Pins how view IDs are laid out on the wire and how the allocator deals out ID batches. The
 * layout tests turn streams into strings of 0 and 1, or such strings into streams, so any change
 * of layout shows as a differing bit. The allocator tests need no peer: they play the network
 * themselves by passing batch numbers from AllocateBatch, or made-up ones, to FeedServerBatch and
 * FeedClientBatch. With the batch size of 50 used here, batch n covers the IDs n * 50 to n * 50 +
 * 49, except that ID 0 is not handed out.
 */
#include <gtest/gtest.h>

#include <string>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Network/NetworkViewIDAllocator.h"
#include "Tests/Network/NetworkTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

TEST(NetworkViewIDTests, CompactFormsAreTheseBits)
{
    struct Case
    {
        NetworkViewID id;
        const char* bits;
        const char* text;
    };
    // Adjacent literals join into one string; the gaps only separate form bits, prefix and ID. The
    // short forms add up to 16 bits (2 + 4 + 8 + 2 or 2 + 8 + 6), the long ones to 32 (3 + 15 + 14
    // or 3 + 29).
    const Case cases[] = {
        // The low byte of the ID first, then its 2 high bits.
        {NetworkViewID::MakeSceneID(5, 0), "00" "0000" "00000101" "00", "SceneID: 5 Level Prefix: 0"},
        {NetworkViewID::MakeSceneID(1023, 15), "00" "1111" "11111111" "11", "SceneID: 1023 Level Prefix: 15"},
        // Prefix 16 no longer fits 4 bits: long scene form, prefix 0x0010 as 8 + 7 bits, ID 1 as 8 + 6.
        {NetworkViewID::MakeSceneID(1, 16), "100" "00010000" "0000000" "00000001" "000000", "SceneID: 1 Level Prefix: 16"},
        {NetworkViewID::MakeSceneID(16383, 32767), "100" "11111111" "1111111" "11111111" "111111", "SceneID: 16383 Level Prefix: 32767"},
        {NetworkViewID::MakeAllocatedID(1), "01" "00000001" "000000", "AllocatedID: 1"},
        {NetworkViewID::MakeAllocatedID(16383), "01" "11111111" "111111", "AllocatedID: 16383"},
        // 70000 = 0x11170 in 29 bits: the bytes 0x70, 0x11 and 0x01, then the 5 low bits of 0x00
        // (32 bits in all, as the long form always is).
        {NetworkViewID::MakeAllocatedID(70000), "101" "01110000" "00010001" "00000001" "00000", "AllocatedID: 70000"},
        {NetworkViewID::MakeAllocatedID(kMaxAllocatedViewID), "101" "11111111" "11111111" "11111111" "11111", "AllocatedID: 536870911"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, c.id.ToString());
        NetworkBitStream stream;
        ASSERT_TRUE(c.id.Write(stream));
        EXPECT_EQ(c.bits, NetworkStreamBits(stream));
        // Reading from whole bytes adds no padding, since each form fills 2 or 4 bytes exactly.
        NetworkBitStream reader(stream.GetData(), stream.GetNumberOfBytesUsed());
        NetworkViewID read;
        ASSERT_TRUE(read.Read(reader));
        EXPECT_EQ(c.id, read);
    }
}

TEST(NetworkViewIDTests, IDsOutsideTheCompactRangesAreNotWritten)
{
    // Each value is just outside or well past a limit: 14 bits for a scene ID (16383), 15 bits for
    // a prefix (32767), no negative prefix, 29 bits for an allocated ID.
    const NetworkViewID ids[] = {
        NetworkViewID::MakeSceneID(20000, 0),
        NetworkViewID::MakeSceneID(1, 32768),
        NetworkViewID::MakeSceneID(1, -1),
        NetworkViewID::MakeAllocatedID(kMaxAllocatedViewID + 1),
    };
    for (const NetworkViewID& id : ids)
    {
        // A new capture for each ID, so that the count of one entry below is this ID's own error.
        LogCapture log;
        NetworkBitStream stream;
        EXPECT_FALSE(id.Write(stream));
        // A refused ID leaves no bits behind; a partial one would shift whatever is written next.
        EXPECT_EQ(0u, stream.GetNumberOfBitsUsed());
        std::vector<LogCapture::Entry> entries = log.GetEntries();
        ASSERT_EQ(1u, entries.size()) << id.ToString();
        EXPECT_EQ(kLogModeError, entries[0].mode & kLogModeError);
        EXPECT_NE(std::string::npos, entries[0].message.find(id.ToString()));
    }
}

TEST(NetworkViewIDTests, ShortOrSixtyFourBitFormsRead)
{
    struct Case
    {
        const char* bits;
        bool ok;
        NetworkViewID expected;
    };
    const Case cases[] = {
        {"01" "0000000", false, {}},                     // fewer than 16 bits
        {"101" "0000000000000", false, {}},              // long form, fewer than 30 bits after two
        {"111" "00000000000000000000000000000", true, NetworkViewID::MakeAllocatedID(0)}, // 64-bit form: no ID bits
        {"110" "00000000000000000000000000000", true, NetworkViewID::MakeSceneID(0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bits);
        NetworkBitStream stream = NetworkStreamFromBits(c.bits);
        // Starts from an ID that no case expects, so a Read that returns true without setting the
        // ID is noticed.
        NetworkViewID id = NetworkViewID::MakeAllocatedID(77);
        EXPECT_EQ(c.ok, id.Read(stream));
        if (c.ok)
        {
            EXPECT_EQ(c.expected, id);
        }
    }
}

TEST(NetworkViewIDAllocatorTests, ServerFeedsBatchesAndAnswersInOrder)
{
    NetworkViewIDAllocator allocator;
    allocator.Initialize(50, 100, 0, 0);
    allocator.FeedServerBatch(allocator.AllocateBatch(0)); // starting the server: IDs 1...49
    EXPECT_EQ(2, allocator.BatchesNeeded());                // 49 available, 100 wanted
    // These are batches 1 and 2, so the server now owns IDs 1 to 149 and the next batch number is
    // 3.
    for (int i = 0; i < 2; ++i)
        allocator.FeedServerBatch(allocator.AllocateBatch(0));
    EXPECT_EQ(NetworkViewID::MakeAllocatedID(1), allocator.AllocateViewID());
    EXPECT_EQ(NetworkViewID::MakeAllocatedID(2), allocator.AllocateViewID());
    // A client's batch belongs to that client on the server.
    uint32_t clientBatch = allocator.AllocateBatch(3);
    EXPECT_EQ(3u, clientBatch);
    // ID 157 lies in batch 3 (150 to 199), which went to player 3; batch and player number are
    // equal here only by coincidence.
    EXPECT_EQ(3, allocator.FindOwner(NetworkViewID::MakeAllocatedID(3 * 50 + 7)));
    EXPECT_EQ(0, allocator.FindOwner(NetworkViewID::MakeAllocatedID(60)));
    // ID 200 would open batch 4, which nobody has been given, so it has no owner.
    EXPECT_EQ(-1, allocator.FindOwner(NetworkViewID::MakeAllocatedID(4 * 50)));
    EXPECT_EQ(0, allocator.FindOwner(NetworkViewID::MakeSceneID(9)));
}

TEST(NetworkViewIDAllocatorTests, ClientCountsOutstandingBatchesAndKnowsOnlyItsOwn)
{
    NetworkViewIDAllocator client;
    client.Initialize(50, 100, 0, 2);
    EXPECT_EQ(NetworkViewID::GetUnassigned(), client.AllocateViewID());
    client.FeedClientBatch(4);
    // Batch 4 holds 200 to 249; this uses up 200 to 229, so 230 is next.
    for (int i = 0; i < 30; ++i)
        client.AllocateViewID();
    client.AddOutstandingBatches(1);
    EXPECT_EQ(1, client.BatchesNeeded()); // 20 left + 50 outstanding < 100
    EXPECT_EQ(NetworkViewID::MakeAllocatedID(230), client.AllocateViewID());
    EXPECT_EQ(2, client.FindOwner(NetworkViewID::MakeAllocatedID(4 * 50 + 1)));
    // Unlike the server, a client answers 0 and not -1 for an allocated ID outside its own
    // batches.
    EXPECT_EQ(0, client.FindOwner(NetworkViewID::MakeAllocatedID(3 * 50 + 1))); // another client's batch
    EXPECT_EQ(0, client.FindOwner(NetworkViewID::MakeSceneID(1)));
}

TEST(NetworkViewIDAllocatorTests, NeverHandsOutAnIDPastTheCompactRange)
{
    NetworkViewIDAllocator client;
    client.Initialize(50, 100, 0, 1);
    // A batch straddling 2^29 - 1 is cut there; one past it adds nothing.
    client.FeedClientBatch(kMaxAllocatedViewID / 50);
    // Times 50 this number no longer fits 32 bits, so a wrapped product must not bring back low
    // IDs.
    client.FeedClientBatch(0xFFFFFFFFu);
    uint32_t last = 0;
    int count = 0;
    for (NetworkViewID id = client.AllocateViewID(); id != NetworkViewID::GetUnassigned(); id = client.AllocateViewID())
    {
        last = id.GetIndex();
        ++count;
    }
    EXPECT_EQ(kMaxAllocatedViewID, last);
    // The remainder is 11, and the batch's first ID counts too: 12 IDs.
    EXPECT_EQ((int)(kMaxAllocatedViewID % 50 + 1), count);
}
