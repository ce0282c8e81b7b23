/*
 * Sends one transform's local state to a second transform through a bit stream, twice over. Each
 * side carries its own baseline from round to round: round 0 compares against nothing and sends
 * the values, round 1 compares against what round 0 left. The writer must run first, since the
 * reader consumes its bits.
 */
#include <gtest/gtest.h>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/Network/NetworkStateSerializers.h"
#include "Runtime/Network/StateDeltaPacker.h"
#include "Tests/Graphics/Transform/TransformTestSupport.h"

using namespace transformtest;

class TransformStateTest : public TransformTest
{
};

TEST_F(TransformStateTest, TransformStateRoundTripsAndAStillOneIsNotWorthSending)
{
    Transform* sender = MakeTransform("sender");
    Transform* receiver = MakeTransform("receiver");
    // The rotation is already of unit length (0.36 + 0.64 = 1), and the received floats are
    // compared exactly below.
    sender->SetLocalTRS(Vector3f(1, 2, 3), Quaternionf(0, 0.6f, 0, 0.8f), Vector3f(2, 2, 2));

    std::vector<uint8_t> writerBaseline, readerBaseline;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        NetworkBitStream stream;
        StateDeltaPacker writer(stream, false, writerBaseline.data(), writerBaseline.size());
        bool changed = SerializeTransformState(*sender, writer);
        writerBaseline = writer.GetNewState();
        NetworkBitStream incoming(stream.GetData(), stream.GetNumberOfBytesUsed());
        StateDeltaPacker reader(incoming, true, readerBaseline.data(), readerBaseline.size());
        SerializeTransformState(*receiver, reader);
        ASSERT_TRUE(reader.IsOk());
        readerBaseline = reader.GetNewState();
        // The next delta only decodes correctly if both sides hold the same bytes here.
        EXPECT_EQ(writerBaseline, readerBaseline);
        EXPECT_EQ(1.0f, receiver->GetLocalPosition().x);
        EXPECT_EQ(0.6f, receiver->GetLocalRotation().y);
        EXPECT_EQ(2.0f, receiver->GetLocalScale().z);
        if (round == 0)
        {
            EXPECT_TRUE(changed);
        }
        else
        {
            // Nothing moved: 3 + 4 + 3 zero bits and nothing worth sending.
            EXPECT_FALSE(changed);
            EXPECT_EQ(10u, stream.GetNumberOfBitsUsed());
        }
    }
}
