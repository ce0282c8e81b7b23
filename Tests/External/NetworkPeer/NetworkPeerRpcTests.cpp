/*
 * Runs remote procedure calls, timestamps and plug-ins through connected peers, and feeds
 * hand-made call packets straight to the dispatcher. A received call is an ordinary packet until
 * the test passes it to DispatchRpc, which finds the handler by name and returns an empty string
 * on success or an error text. RecordRpcCall is the handler used throughout, and it stores what it
 * was given in a RecordedRpcCalls passed as user data. The timestamp test needs measured clock
 * offsets on both sides before it sends anything.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "External/NetworkPeer/NetworkPeer.h"
#include "External/NetworkPeer/NetworkRpcPacket.h"
#include "Tests/External/NetworkPeer/NetworkPeerTestSupport.h"

namespace
{
// The two vectors grow together, so bits[i] is a copy of the bytes behind calls[i]. Tests compare
// the copy, because call.bits is a bare pointer that need not outlive the handler.
struct RecordedRpcCalls
{
    std::vector<NetworkRpcCall> calls;
    std::vector<std::vector<uint8_t>> bits;
};

void RecordRpcCall(const NetworkRpcCall& call, void* userData)
{
    RecordedRpcCalls& recorded = *(RecordedRpcCalls*)userData;
    recorded.calls.push_back(call);
    // Rounds up to whole bytes, so a call of 10 bits copies (10 + 7) / 8 = 2 bytes.
    recorded.bits.emplace_back(call.bits, call.bits + (call.bitCount + 7) / 8);
}

// Waits until the layer's clock pings have measured the far clock on both sides.
bool WaitForClockOffsets(PeerPair& peers)
{
    uint64_t end = NetworkPeer::GetTime() + (uint64_t)kPeerTestDeadlineMs;
    int64_t offset = 0;
    int roundTrip = 0;
    // Both sides must answer in the same pass. The measured values are dropped here, and a test
    // that needs them asks again for its own direction.
    while (!peers.server.GetClockOffset(peers.clientAddress, offset, roundTrip) ||
           !peers.client.GetClockOffset(peers.serverAddress, offset, roundTrip))
    {
        if (NetworkPeer::GetTime() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Reads eight bytes, most significant first. There is no bounds check, so the caller makes sure
// that offset + 8 lies within data.
uint64_t ReadTimestampAt(const std::vector<uint8_t>& data, size_t offset)
{
    uint64_t time = 0;
    for (size_t i = 0; i < 8; ++i)
        time = (time << 8) | data[offset + i];
    return time;
}

// Claims packets whose first byte equals claimedId and keeps a copy of each. Returning true from
// OnReceive withholds the packet from the engine, while false lets it pass on.
class CountingPlugin : public NetworkPeerPlugin
{
public:
    void OnAttach(NetworkPeer&) override { ++attached; }
    void OnDetach(NetworkPeer&) override { ++detached; }
    void Update(NetworkPeer&) override { ++updates; }
    bool OnReceive(NetworkPeer&, const NetworkPacket& packet) override
    {
        if (packet.data[0] != claimedId)
            return false;
        taken.push_back(packet.data);
        return true;
    }
    uint8_t claimedId = 0;
    int attached = 0, detached = 0, updates = 0;
    std::vector<std::vector<uint8_t>> taken;
};
} // namespace

TEST(NetworkPeerRpcTests, RpcByNameReachesItsRegisteredHandler)
{
    PeerPair peers;
    ASSERT_TRUE(peers.Connect(2, ""));
    RecordedRpcCalls recorded;
    ASSERT_TRUE(peers.server.RegisterRpc("Greet", RecordRpcCall, &recorded));
    EXPECT_FALSE(peers.server.RegisterRpc("", RecordRpcCall, &recorded));
    EXPECT_FALSE(peers.server.RegisterRpc(std::string(4097, 'x').c_str(), RecordRpcCall, &recorded));

    NetworkBitStream parameters;
    parameters.WriteSInt32(74);
    parameters.WriteCompressedString("hello");
    parameters.WriteBit(true);
    parameters.WriteBit(false);
    parameters.WriteBit(true);
    ASSERT_TRUE(peers.client.SendRpc("Greet", parameters, NetworkReliability::ReliableOrdered, peers.serverAddress, nullptr));
    // Sending succeeds although no such name is registered on the server: names are resolved only
    // when the receiver dispatches.
    ASSERT_TRUE(peers.client.SendRpc("Unknown", parameters, NetworkReliability::ReliableOrdered, peers.serverAddress, nullptr));

    NetworkPacket packet;
    ASSERT_TRUE(WaitForPacketId(peers.server, kNetworkRemoteProcedureCall, &packet));
    EXPECT_EQ("", peers.server.DispatchRpc(packet.data.data(), packet.data.size(), packet.sender));
    ASSERT_EQ(1u, recorded.calls.size());
    EXPECT_EQ("Greet", recorded.calls[0].name);
    EXPECT_EQ(peers.clientAddress, recorded.calls[0].sender);
    EXPECT_FALSE(recorded.calls[0].hasTimestamp);
    // The count is compared in bits, so padding in the last byte may not be passed off as
    // parameters.
    ASSERT_EQ(parameters.GetNumberOfBitsUsed(), recorded.calls[0].bitCount);
    EXPECT_EQ(std::vector<uint8_t>(parameters.GetData(), parameters.GetData() + parameters.GetNumberOfBytesUsed()),
              recorded.bits[0]);
    NetworkBitStream received(recorded.bits[0].data(), recorded.bits[0].size());
    int32_t number = 0;
    std::string text;
    ASSERT_TRUE(received.ReadSInt32(number) && received.ReadCompressedString(text));
    EXPECT_EQ(74, number);
    EXPECT_EQ("hello", text);

    ASSERT_TRUE(WaitForPacketId(peers.server, kNetworkRemoteProcedureCall, &packet));
    std::string error = peers.server.DispatchRpc(packet.data.data(), packet.data.size(), packet.sender);
    EXPECT_NE(std::string::npos, error.find("Unknown")) << error;
    peers.server.UnregisterRpc("Greet");
    EXPECT_NE("", peers.server.DispatchRpc(packet.data.data(), packet.data.size(), packet.sender));
    EXPECT_EQ(1u, recorded.calls.size()) << "no handler ran for a name without one";
}

TEST(NetworkPeerRpcTests, MalformedRpcPacketsAreRefusedBeforeAnyHandler)
{
    NetworkPeer peer;
    RecordedRpcCalls recorded;
    ASSERT_TRUE(peer.RegisterRpc("Greet", RecordRpcCall, &recorded));
    const uint8_t bits[2] = {0xAB, 0xC0};
    const uint64_t time = 0x0102030405060708ull;
    const std::vector<uint8_t> valid = WriteNetworkRpcPacket("Greet", bits, 10, &time);
    // id, name length (2), "Greet", flags, time (8), bit count (4), 2 bytes of bits
    ASSERT_EQ(1u + 2 + 5 + 1 + 8 + 4 + 2, valid.size());
    // The time starts behind the id, the length, the name and the flags: 1 + 2 + 5 + 1 = 9.
    EXPECT_EQ(9u, FindNetworkRpcTimestamp(valid.data(), valid.size()));

    // Changes one byte in a copy of the valid packet. The offsets used below are 0 for the id, 1
    // for the high byte of the name length, 8 for the flags, and 17 to 20 for the bit count, high
    // byte first.
    auto with = [&valid](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = valid;
        bytes[at] = value;
        return bytes;
    };
    // 0x10, 0x01 is a name length of 4097, and the packet really holds that many name bytes,
    // unlike the case whose name runs past the end.
    std::vector<uint8_t> longName = {kNetworkRemoteProcedureCall, 0x10, 0x01};
    longName.resize(3 + 4097 + 5, 'x');
    longName[3 + 4097] = 0;
    std::vector<uint8_t> extraByte = valid;
    extraByte.push_back(0);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The bit count must match the two bytes that follow it exactly: 17 bits would need a third
    // byte, and 8 bits would leave the second one over. The cut at 12 bytes leaves three of the
    // timestamp's eight.
    const Case cases[] = {
        {"empty", {}},
        {"id only", {kNetworkRemoteProcedureCall}},
        {"another id", with(0, 12)},
        {"name longer than the packet", with(1, 0xFF)},
        {"name above the compressor's limit", longName},
        {"unknown flag", with(8, 3)},
        {"timestamp cut", std::vector<uint8_t>(valid.begin(), valid.begin() + 12)},
        {"bit count past the end", with(20, 17)},
        {"bit count far past the end", with(17, 0xFF)},
        {"bit count short of the bytes", with(20, 8)},
        {"a byte beyond the bits", extraByte},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NE("", peer.DispatchRpc(c.bytes.data(), c.bytes.size(), NetworkAddress()));
    }
    EXPECT_TRUE(recorded.calls.empty());
    // The unchanged packet still gets through, so the refusals above come from the altered bytes
    // and not from the handler or the peer.
    EXPECT_EQ("", peer.DispatchRpc(valid.data(), valid.size(), NetworkAddress()));
    ASSERT_EQ(1u, recorded.calls.size());
    EXPECT_EQ(10u, recorded.calls[0].bitCount);
    EXPECT_TRUE(recorded.calls[0].hasTimestamp);
    EXPECT_EQ(time, recorded.calls[0].timestamp) << "dispatch itself leaves the time as it stands";
}

TEST(NetworkPeerRpcTests, TimestampsArriveInTheReceiversClock)
{
    // The server's clock runs 10 s ahead of the client's: a timestamp taken as it is would be 10 s
    // off on the other side.
    const uint64_t skew = 10000;
    PeerPair peers;
    // Set before connecting, so that no clock ping is measured against the unskewed clock.
    peers.server.SetClock([skew] { return NetworkPeer::GetTime() + skew; });
    ASSERT_TRUE(peers.Connect(2, ""));
    ASSERT_TRUE(WaitForClockOffsets(peers));

    struct Direction
    {
        const char* name;
        NetworkPeer& sender;
        NetworkPeer& receiver;
        NetworkAddress to;
        NetworkAddress from;
    };
    Direction directions[] = {
        {"server to client", peers.server, peers.client, peers.clientAddress, peers.serverAddress},
        {"client to server", peers.client, peers.server, peers.serverAddress, peers.clientAddress},
    };
    for (Direction& d : directions)
    {
        SCOPED_TRACE(d.name);
        int64_t offset = 0;
        int roundTrip = 0;
        // Asked of the receiver, whose own measurement sets the tolerance for the checks below.
        ASSERT_TRUE(d.receiver.GetClockOffset(d.from, offset, roundTrip));
        // The true send time, in the receiver's clock, lies between these two readings; the
        // offset's error is at most half the round trip that measured it (plus rounding).
        uint64_t before = d.receiver.Now();
        uint64_t sentAt = d.sender.Now();
        NetworkBitStream parameters;
        parameters.WriteSInt32(1);
        ASSERT_TRUE(d.sender.SendRpc("Stamped", parameters, NetworkReliability::ReliableOrdered, d.to, &sentAt));
        NetworkBitStream block;
        block.WriteUInt8(kNetworkTimestamp);
        block.WriteUInt64(sentAt);
        block.WriteUInt8(200);
        ASSERT_TRUE(d.sender.Send(block.GetData(), block.GetNumberOfBytesUsed(), NetworkReliability::ReliableOrdered, d.to));

        NetworkPacket rpc, stamped;
        ASSERT_TRUE(WaitForPacketId(d.receiver, kNetworkRemoteProcedureCall, &rpc));
        ASSERT_TRUE(WaitForPacketId(d.receiver, kNetworkTimestamp, &stamped));
        uint64_t after = d.receiver.Now();
        size_t at = FindNetworkRpcTimestamp(rpc.data.data(), rpc.data.size());
        // Byte 0 of a call is its id, so 0 cannot be the place of a timestamp.
        ASSERT_NE(0u, at);
        ASSERT_EQ(10u, stamped.data.size());
        for (uint64_t arrived : {ReadTimestampAt(rpc.data, at), ReadTimestampAt(stamped.data, 1)})
        {
            // Client to server, with before at 15000 and a round trip of 2, the lower bound is
            // 14997; an unconverted time would be near 5000 and fail. In the other direction it
            // would be about 10000 too high and break the upper bound.
            EXPECT_GE((int64_t)arrived, (int64_t)before - roundTrip - 1);
            EXPECT_LE((int64_t)arrived, (int64_t)after + roundTrip + 1);
        }
        EXPECT_EQ(200, stamped.data[9]) << "the message behind the block is untouched";
    }
}

TEST(NetworkPeerRpcTests, PluginsTakeTheirPacketsBeforeTheEngine)
{
    PeerPair peers;
    ASSERT_TRUE(peers.Connect(2, ""));
    CountingPlugin plugin;
    plugin.claimedId = 201;
    peers.server.AttachPlugin(&plugin);
    peers.server.AttachPlugin(&plugin);
    EXPECT_EQ(1, plugin.attached) << "attached once";

    // Delivery is ordered, so once 202 has come out, both 201s sent before it have been through
    // the plug-in and the count of two is final.
    for (uint8_t id : {201, 200, 201, 202})
    {
        uint8_t message[2] = {id, 7};
        ASSERT_TRUE(peers.client.Send(message, sizeof(message), NetworkReliability::ReliableOrdered, peers.serverAddress));
    }
    NetworkPacket packet;
    ASSERT_TRUE(WaitForPacketId(peers.server, 200, &packet));
    ASSERT_TRUE(WaitForPacketId(peers.server, 202, &packet));
    EXPECT_EQ(2u, plugin.taken.size()) << "both 201s went to the plug-in, not the engine";
    EXPECT_GT(plugin.updates, 0);

    peers.server.DetachPlugin(&plugin);
    EXPECT_EQ(1, plugin.detached);
    // With the plug-in detached, the id it used to claim reaches the engine, and its list stays at
    // two.
    uint8_t message[2] = {201, 8};
    ASSERT_TRUE(peers.client.Send(message, sizeof(message), NetworkReliability::ReliableOrdered, peers.serverAddress));
    ASSERT_TRUE(WaitForPacketId(peers.server, 201, &packet));
    EXPECT_EQ(2u, plugin.taken.size());
}
