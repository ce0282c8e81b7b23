// Seeds of the network fuzz targets for what a hostile peer sends the manager and the layer: the
// layer's own news forged as payloads (bare and behind the timestamp block), a flood of one bad
// message, and a call by an unknown name full of control and ill-formed bytes. Written by the
// engine's own message writers; run with QUARN_WRITE_FUZZ_SEEDS=1 to (re)write the files.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "External/NetworkPeer/NetworkPeer.h"
#include "External/NetworkPeer/NetworkRpcPacket.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"

namespace
{
typedef std::vector<uint8_t> Bytes;

// One FuzzNetworkDispatch record: the target (0 the server, 1 the client), the length (16 bits,
// least significant byte first) and the packet.
void AddRecord(Bytes& input, int target, const Bytes& packet)
{
    input.push_back((uint8_t)target);
    input.push_back((uint8_t)(packet.size() & 0xFF));
    input.push_back((uint8_t)(packet.size() >> 8));
    input.insert(input.end(), packet.begin(), packet.end());
}

Bytes Stamped(uint8_t id)
{
    NetworkBitStream stream;
    WriteNetworkTimestamp(stream, 0x0102030405060708ull);
    stream.WriteUInt8(id);
    stream.WriteUInt8(0);
    return Bytes(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

Bytes UnknownCall()
{
    const uint8_t bits[] = {0xA5};
    const uint64_t time = 42;
    return WriteNetworkRpcPacket("Evil\n\x1B[31m\xFF\xC0\xAF\\name", bits, 8, &time);
}
} // namespace

TEST(NetworkFuzzSeedTests, HostilePeerSeedsAreWhatTheWritersMake)
{
    Bytes forged;
    for (int target : {0, 1})
    {
        for (uint8_t id : {kNetworkInvalidPassword, kNetworkDisconnectionNotification, kNetworkConnectionLost,
                           kNetworkModifiedPacket, kNetworkConnectionRequestAccepted, kNetworkNewIncomingConnection,
                           kNetworkUnconnectedPong})
            AddRecord(forged, target, Bytes{id});
        AddRecord(forged, target, Stamped(kNetworkDisconnectionNotification));
        AddRecord(forged, target, Stamped(kNetworkInvalidPassword));
    }
    Bytes flood;
    for (int i = 0; i < 200; ++i)
        AddRecord(flood, i & 1, Bytes{140, (uint8_t)i});
    Bytes unknown;
    AddRecord(unknown, 0, UnknownCall());
    AddRecord(unknown, 1, UnknownCall());

    fuzzseedcorpus::SeedList dispatch;
    dispatch.emplace_back("forged-layer-news", forged);
    dispatch.emplace_back("flood-of-one-bad-message", flood);
    dispatch.emplace_back("unknown-call-with-control-bytes", unknown);
    fuzzseedcorpus::SeedList handshake;
    handshake.emplace_back("rpc-name-with-control-bytes", UnknownCall());
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzPeerHandshake", handshake);
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzNetworkDispatch", dispatch);
}
