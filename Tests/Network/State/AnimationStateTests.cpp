#include <gtest/gtest.h>

#include <vector>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/Network/NetworkStateSerializers.h"
#include "Runtime/Network/StateDeltaPacker.h"
#include "Tests/Animation/AnimationComponentTestSupport.h"

using namespace animationcomponenttest;

namespace
{
// One state message from a writing to a reading packer, each keeping its baseline as a view does.
struct AnimationStateLink
{
    std::vector<uint8_t> writerBaseline, readerBaseline;
    size_t bits = 0;
    bool readOk = false;

    bool Send(Animation& sender, Animation& receiver)
    {
        NetworkBitStream stream;
        StateDeltaPacker writer(stream, false, writerBaseline.data(), writerBaseline.size());
        bool changed = SerializeAnimationState(sender, writer);
        writerBaseline = writer.GetNewState();
        bits = stream.GetNumberOfBitsUsed();
        NetworkBitStream incoming(stream.GetData(), stream.GetNumberOfBytesUsed());
        StateDeltaPacker reader(incoming, true, readerBaseline.data(), readerBaseline.size());
        SerializeAnimationState(receiver, reader);
        readOk = reader.IsOk();
        readerBaseline = reader.GetNewState();
        return changed;
    }
};
} // namespace

class AnimationNetworkStateTest : public AnimationComponentTest
{
};

TEST_F(AnimationNetworkStateTest, AnimationStatesRoundTripAndSmallStepsWaitForTheThreshold)
{
    Animation* sender = MakeAnimation({MakeClip("Walk", kWrapModeLoop), MakeClip("Run", kWrapModeLoop)});
    // The receiver's states were never asked for: the serializer builds them.
    Animation* receiver = MakeAnimation({MakeClip("Walk", kWrapModeLoop), MakeClip("Run", kWrapModeLoop)});
    ASSERT_TRUE(sender->Play("Walk", Animation::kReplaceLayer));
    AnimationState* walk = sender->GetState("Walk");
    walk->SetWeight(0.7f);
    walk->SetTime(0.5f);

    AnimationStateLink link;
    EXPECT_TRUE(link.Send(*sender, *receiver));
    ASSERT_TRUE(link.readOk);
    EXPECT_EQ(link.writerBaseline, link.readerBaseline);
    ASSERT_EQ(2, receiver->GetStateCount());
    AnimationState* received = receiver->GetState("Walk");
    EXPECT_TRUE(received->GetEnabled());
    EXPECT_FLOAT_EQ(0.7f, received->GetWeight());
    EXPECT_FLOAT_EQ(0.5f, (float)received->GetTime());
    EXPECT_FALSE(receiver->GetState("Run")->GetEnabled());

    // Still: each state's enabled bit goes out as it is, weight and time one zero bit each.
    EXPECT_FALSE(link.Send(*sender, *receiver));
    EXPECT_EQ(6u, link.bits);

    struct Step
    {
        float time;
        bool sent;
        float receiverTime;
    };
    // Below the threshold of 0.01 against the last time sent nothing goes; the steps add up.
    const Step steps[] = {{0.505f, false, 0.5f}, {0.509f, false, 0.5f}, {0.511f, true, 0.511f}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.time);
        walk->SetTime(step.time);
        EXPECT_EQ(step.sent, link.Send(*sender, *receiver));
        EXPECT_FLOAT_EQ(step.receiverTime, (float)received->GetTime());
        EXPECT_EQ(link.writerBaseline, link.readerBaseline);
    }

    // A state switched off is news even without a changed bit.
    walk->SetEnabled(false);
    EXPECT_TRUE(link.Send(*sender, *receiver));
    EXPECT_FALSE(received->GetEnabled());
}

TEST_F(AnimationNetworkStateTest, AnimationWithoutStatesSendsNothingAndACutMessageChangesNothing)
{
    Animation* empty = MakeAnimation({});
    Animation* other = MakeAnimation({});
    AnimationStateLink link;
    EXPECT_FALSE(link.Send(*empty, *other));
    EXPECT_EQ(0u, link.bits);

    // A message cut short: the receiver's states keep their values.
    Animation* sender = MakeAnimation({MakeClip("Walk", kWrapModeLoop)});
    Animation* receiver = MakeAnimation({MakeClip("Walk", kWrapModeLoop)});
    ASSERT_TRUE(sender->Play("Walk", Animation::kReplaceLayer));
    sender->GetState("Walk")->SetTime(0.25f);
    NetworkBitStream stream;
    StateDeltaPacker writer(stream, false, nullptr, 0);
    SerializeAnimationState(*sender, writer);
    NetworkBitStream cut(stream.GetData(), 4);
    StateDeltaPacker reader(cut, true, nullptr, 0);
    SerializeAnimationState(*receiver, reader);
    EXPECT_FALSE(reader.IsOk());
    EXPECT_FALSE(receiver->GetState("Walk")->GetEnabled());
    EXPECT_EQ(0.0, receiver->GetState("Walk")->GetTime());
}
