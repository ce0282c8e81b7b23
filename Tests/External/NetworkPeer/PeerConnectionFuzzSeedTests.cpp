// The seed corpus of FuzzPeerConnection: conversations of a far side with a peer, as operations of
// the target's far side (Fuzz/FuzzPeerConnectionHarness.h) whose messages the project's own
// handshake and message writers make: joins of a plain and a secured server, with the right and a
// wrong password, garbage in place of a handshake, clock pings, engine packets sealed and not (one
// in the clear on a secured connection ends it as tampered with), and a client that a far server
// offers, accepts (with packets that overtook its accept) or refuses.
// The test checks the files in Fuzz/corpus against what the writers make now
// (QUARN_WRITE_FUZZ_SEEDS=1 rewrites them) and runs each seed against a real peer: each ends as
// its conversation says.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "External/NetworkPeer/NetworkPeerHandshake.h"
#include "Fuzz/FuzzPeerConnectionHarness.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"

namespace
{
using namespace fuzzpeerconnection;
using fuzzseedcorpus::SeedList;

const uint8_t kReliable = 2;

// An engine packet as a peer's engine sends one (its id above the layer's, then a few bits).
std::vector<uint8_t> EnginePacket(uint8_t id, uint32_t value)
{
    NetworkBitStream stream;
    stream.WriteUInt8(id);
    stream.WriteUInt32(value);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

std::vector<uint8_t> OnChannel(int channel, bool reliable, const std::vector<uint8_t>& message)
{
    std::vector<uint8_t> bytes(1, static_cast<uint8_t>(channel | (reliable ? kReliable : 0)));
    bytes.insert(bytes.end(), message.begin(), message.end());
    return bytes;
}

std::vector<uint8_t> Text(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A clock ping (byte 0 bit 0) or pong with its times as the far side sends them.
std::vector<uint8_t> ClockMessage(bool ping, uint64_t echoed, uint64_t time)
{
    std::vector<uint8_t> bytes(1, ping ? 1 : 0);
    for (uint64_t value : {echoed, time})
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return bytes;
}

struct Conversation
{
    std::string name;
    uint8_t flags;
    std::vector<std::pair<Operation, std::vector<uint8_t>>> operations;
    // The ids the peer delivers, in order.
    std::vector<uint8_t> delivered;
};

std::vector<Conversation> MakeConversations()
{
    const std::vector<uint8_t> state = EnginePacket(127, 7);
    const std::vector<uint8_t> rpc = EnginePacket(130, 9);
    PeerHandshakeRequest plainRequest;
    plainRequest.guid = 42;
    plainRequest.serverSeenAs.ip[0] = 127;
    plainRequest.serverSeenAs.ip[3] = 1;
    std::vector<uint8_t> garbage(37);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>(i * 73 + 5);
    const uint8_t client = kPeerIsClient;
    return {
        {"server-plain-join-and-talk",
         0,
         {{kHandshake, {0}},
          {kRaw, OnChannel(0, true, state)},
          {kRaw, OnChannel(0, false, rpc)},
          {kClock, ClockMessage(true, 777, 0)},
          {kClock, ClockMessage(false, 1000000, 1000500)},
          {kAdvanceClock, {110, 0}},
          {kRaw, OnChannel(0, true, state)},
          {kClose, {1, 0}}},
         {kNetworkNewIncomingConnection, 127, 130, 127, kNetworkDisconnectionNotification}},
        {"server-password-right", kPassword, {{kHandshake, Text("xpw")}, {kRaw, OnChannel(0, true, rpc)}},
         {kNetworkNewIncomingConnection, 130}},
        {"server-password-wrong", kPassword, {{kHandshake, Text("xnope")}, {kRaw, OnChannel(0, true, rpc)}}, {}},
        {"server-packet-before-handshake", 0, {{kRaw, OnChannel(0, true, rpc)}, {kHandshake, {0}}},
         {kNetworkNewIncomingConnection}},
        {"server-garbage-handshake", 0, {{kRaw, OnChannel(1, true, garbage)}, {kRaw, OnChannel(0, true, rpc)}}, {}},
        {"server-secured-join",
         kSecured,
         {{kHandshake, {0}},
          {kSealed, OnChannel(0, true, state)},
          {kRaw, OnChannel(0, true, rpc)},
          {kSealed, OnChannel(1, true, ClockMessage(true, 5, 0))},
          {kSealed, OnChannel(0, false, rpc)},
          {kClose, {0, 1}}},
         // A packet in the clear on a secured connection was tampered with: the connection ends.
         {kNetworkNewIncomingConnection, 127, kNetworkModifiedPacket, kNetworkConnectionLost}},
        {"server-secured-plain-request", kSecured,
         {{kRaw, OnChannel(1, true, WritePeerHandshakeRequest(plainRequest))}}, {}},
        {"client-plain",
         client,
         {{kHandshake, {1}}, {kHandshake, {0}}, {kRaw, OnChannel(0, true, state)}, {kClock, ClockMessage(true, 9, 0)}},
         {kNetworkConnectionRequestAccepted, 127}},
        {"client-packets-before-accept",
         client,
         {{kHandshake, {1}}, {kRaw, OnChannel(0, true, state)}, {kRaw, OnChannel(0, true, rpc)}, {kHandshake, {0}}},
         {kNetworkConnectionRequestAccepted, 127, 130}},
        {"client-secured",
         client | kSecured,
         {{kHandshake, {1}}, {kHandshake, {0}}, {kSealed, OnChannel(0, true, rpc)}, {kRaw, OnChannel(0, true, state)}},
         {kNetworkConnectionRequestAccepted, 130, kNetworkModifiedPacket, kNetworkConnectionLost}},
        {"client-refused", client, {{kHandshake, {1}}, {kClose, {kNetworkInvalidPassword, 0}}},
         {kNetworkInvalidPassword}},
        {"client-garbage-offer", client, {{kRaw, OnChannel(1, true, garbage)}}, {kNetworkConnectionAttemptFailed}},
    };
}

std::vector<uint8_t> Encode(const Conversation& conversation)
{
    std::vector<uint8_t> input(1, conversation.flags);
    for (const auto& operation : conversation.operations)
        AddOperation(input, operation.first, operation.second);
    return input;
}

TEST(PeerConnectionFuzzSeeds, SeedsAreWhatTheWritersMake)
{
    SeedList seeds;
    for (const Conversation& conversation : MakeConversations())
        seeds.emplace_back(conversation.name, Encode(conversation));
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzPeerConnection", seeds);
}

// Each conversation ends as it says against a real peer: the fuzzer starts from every state of
// the connection, secured ones included.
TEST(PeerConnectionFuzzSeeds, EachConversationEndsAsItSays)
{
    for (const Conversation& conversation : MakeConversations())
    {
        SCOPED_TRACE(conversation.name);
        const std::vector<uint8_t> input = Encode(conversation);
        RunResult result;
        ASSERT_TRUE(RunInput(input.data(), input.size(), result));
        std::vector<uint8_t> ids;
        for (const NetworkPacket& packet : result.delivered)
        {
            ASSERT_FALSE(packet.data.empty());
            EXPECT_EQ(result.farAddress, packet.sender);
            ids.push_back(packet.data[0]);
        }
        EXPECT_EQ(conversation.delivered, ids);
    }
}
} // namespace
