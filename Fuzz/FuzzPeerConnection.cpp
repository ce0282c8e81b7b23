// A peer's connection state machine fed by a hostile far side, message by message, over real
// ENet on loopback: the far side is a bare ENet host that speaks whatever the input says on the
// peer's two channels, in order, as a real peer's datagrams arrive: handshake messages (well
// formed, sealed under the keys the two sides agree, or garbage), clock pings and pongs, engine
// packets before and after the handshake, sealed or not, and a close with any reason. The peer is
// a server the far side joins or a client that joins the far side, plain or secured, with or
// without a password, on a clock the input moves.
//
// Each message is followed by a barrier: an unconnected ping from the far side's socket, answered
// by the peer's service thread, after which its service round is waited out, so every message has
// been handled before the next is sent and an input runs the same way every time.
//
// Checked: everything the peer delivers comes from the far side; a server delivers nothing before
// announcing the connection (17), a client nothing before the outcome of its attempt.
//
// Input and far side: FuzzPeerConnectionHarness.h. Seeds: Tests/External/NetworkPeer/
// PeerConnectionFuzzSeedTests.cpp, from the project's handshake writers.

#include <cstdint>
#include <cstdlib>

#include "Fuzz/FuzzPeerConnectionHarness.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzpeerconnection::RunResult result;
    if (!fuzzpeerconnection::RunInput(data, size, result))
        return 0;
    const bool peerIsClient = (data[0] & fuzzpeerconnection::kPeerIsClient) != 0;
    for (size_t i = 0; i < result.delivered.size(); ++i)
    {
        const NetworkPacket& packet = result.delivered[i];
        Check(!packet.data.empty());
        Check(packet.sender == result.farAddress);
        if (i == 0)
            Check(peerIsClient ? fuzzpeerconnection::IsAttemptOutcome(packet.data[0])
                               : packet.data[0] == kNetworkNewIncomingConnection);
    }
    return 0;
}
