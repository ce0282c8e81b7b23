/*
 * Sends one rigidbody's state through a bit stream to a second body, with a packer writing and
 * another reading, then compares position, velocity and spin on both sides.
 */
#include <gtest/gtest.h>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/Network/NetworkStateSerializers.h"
#include "Runtime/Network/StateDeltaPacker.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"

using namespace dynamicstest;

class RigidbodyStateTest : public DynamicsTest
{
};

TEST_F(RigidbodyStateTest, FallingBodyStateReachesTheReceivingBody)
{
    // Both boxes start at height 10; only x (0 against 5) and the spin given to the sender below
    // tell them apart, so those two values show that the message was applied.
    GameObject& sent = MakeFallingBox("sent", Vector3f(0, 10, 0));
    GameObject& received = MakeFallingBox("received", Vector3f(5, 10, 0));
    Rigidbody* sender = sent.QueryComponent<Rigidbody>();
    Rigidbody* receiver = received.QueryComponent<Rigidbody>();
    ASSERT_NE(nullptr, sender);
    ASSERT_NE(nullptr, receiver);
    sender->SetAngularVelocity(Vector3f(0, 1, 0));
    Step(10);

    NetworkBitStream stream;
    StateDeltaPacker writer(stream, false);
    ASSERT_TRUE(SerializeRigidbodyState(*sender, writer));
    EXPECT_EQ(13u * 32u, stream.GetNumberOfBitsUsed()); // 3 + 4 + 3 + 3 floats without delta
    // 13 floats of 32 bits make 416 bits, exactly 52 bytes, so the byte count passes on no padding
    // bits.
    NetworkBitStream incoming(stream.GetData(), stream.GetNumberOfBytesUsed());
    StateDeltaPacker reader(incoming, true);
    SerializeRigidbodyState(*receiver, reader);
    ASSERT_TRUE(reader.IsOk());
    EXPECT_EQ(sender->GetPosition().y, receiver->GetPosition().y);
    EXPECT_EQ(sender->GetPosition().x, receiver->GetPosition().x);
    EXPECT_LT(receiver->GetVelocity().y, 0.0f) << "the received body falls with the sender's speed";
    EXPECT_NEAR(sender->GetVelocity().y, receiver->GetVelocity().y, 1e-5f);
    // The bound rules out a match of two bodies that both stand still.
    EXPECT_GT(receiver->GetAngularVelocity().y, 0.5f);
    EXPECT_NEAR(sender->GetAngularVelocity().y, receiver->GetAngularVelocity().y, 1e-5f);
}
