/*
 * Exercises the peer layer's sealed mode, partly over real loopback sockets and partly on a bare
 * pair of sealers. A capturing relay shows what an onlooker can read, a hand-driven ENet client
 * sends altered packets, and connections with preset keys check which server is accepted. The
 * hand-driven client has to connect, then do its handshake, and only then seal, because its sealer
 * is built from the session keys the handshake derives. Waits for a given packet id throw away
 * whatever they skip, so the tests wait in the order in which packets are due.
 */
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "External/NetworkPeer/NetworkPeer.h"
#include "External/NetworkPeer/NetworkPeerHandshake.h"
#include "External/NetworkPeer/NetworkPeerSecurity.h"
#include "Tests/External/NetworkPeer/NetworkPeerTestSupport.h"

namespace
{
// A hostile client speaking ENet to a secured server: it does the key exchange itself with the
// layer's own primitives, so that it holds real session keys and can then replay, flip, cut and
// forge sealed packets at will.
class SealingRawClient
{
public:
    // One peer is enough, and two channels are needed: engine packets go on 0 and the handshake on
    // 1. The null address makes a host that only connects out, and the zeros leave bandwidth
    // unlimited.
    SealingRawClient() { m_Host = enet_host_create(nullptr, 1, 2, 0, 0); }
    ~SealingRawClient()
    {
        // The peer lives inside the host, so it is reset before the host is destroyed. A reset
        // sends nothing to the far side.
        if (m_Peer != nullptr)
            enet_peer_reset(m_Peer);
        enet_host_destroy(m_Host);
    }

    bool Connect(uint16_t port)
    {
        ENetAddress address;
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        m_Peer = enet_host_connect(m_Host, &address, 2, 0);
        ENetEvent event;
        // Connecting only starts the attempt; the exchange itself runs while WaitFor services the
        // host.
        return m_Peer != nullptr && WaitFor(ENET_EVENT_TYPE_CONNECT, event);
    }

    // Takes the server's offer, answers with a sealed request and opens the sealed accept.
    bool Handshake(const std::string& password)
    {
        ENetEvent event;
        // The server speaks first: its offer is the first packet after the connection is up.
        if (!WaitFor(ENET_EVENT_TYPE_RECEIVE, event))
            return false;
        PeerHandshakeOffer offer;
        // The result is kept in a flag so that the packet is freed on both paths. An offer that
        // parses but is not secured counts as a failure here.
        bool offered = ReadPeerHandshakeOffer(event.packet->data, event.packet->dataLength, offer) && offer.secured;
        enet_packet_destroy(event.packet);
        PeerKeyPair oneOff;
        PeerSessionKeys keys;
        if (!offered || !GeneratePeerKeyPair(oneOff) || !DerivePeerClientSessionKeys(oneOff, offer.publicKey, keys))
            return false;
        // The sealer must exist before the request goes out, since the request itself is sealed
        // with it.
        m_Sealer.reset(new PeerPacketSealer(keys));
        PeerHandshakeRequest request;
        request.guid = 0x1234;
        request.password = password;
        std::vector<uint8_t> plain = WritePeerHandshakeRequest(request);
        // The one-off public key travels beside the sealed request, because the server needs it to
        // derive the matching keys before it can open the rest.
        Send(1, WritePeerSecureRequest(oneOff.publicKey, m_Sealer->Seal(1, plain.data(), plain.size())));
        if (!WaitFor(ENET_EVENT_TYPE_RECEIVE, event))
            return false;
        std::vector<uint8_t> acceptBytes;
        PeerHandshakeAccept accept;
        // Parsing runs only if opening succeeded, so bytes that failed the seal are never read as
        // an accept.
        bool accepted = m_Sealer->Open(1, event.packet->data, event.packet->dataLength, acceptBytes) &&
                        ReadPeerHandshakeAccept(acceptBytes.data(), acceptBytes.size(), accept);
        enet_packet_destroy(event.packet);
        return accepted;
    }

    // Needs a handshake that got as far as deriving keys; before that m_Sealer is null. It only
    // seals, so a test can alter the bytes before passing them to Send.
    std::vector<uint8_t> Seal(int channel, const std::vector<uint8_t>& plain)
    {
        return m_Sealer->Seal((uint8_t)channel, plain.data(), plain.size());
    }

    void Send(int channel, const std::vector<uint8_t>& bytes)
    {
        // ENet copies the bytes into the packet. Being reliable, it is resent if lost and keeps
        // its order within the channel, which the tampering cases count on.
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        enet_peer_send(m_Peer, (enet_uint8)channel, packet);
        // Sends at once instead of at the next service call, which may not come before the test
        // starts waiting on the server.
        enet_host_flush(m_Host);
    }

    // Services the host in 5 ms slices until an event of the wanted type comes or the deadline
    // passes. Other events are dropped, and received packets among them freed, so waiting for a
    // disconnect also discards whatever the server sent before it. A caller that asked for a
    // received packet owns it and must destroy it.
    bool WaitFor(ENetEventType type, ENetEvent& event)
    {
        uint64_t end = NetworkPeer::GetTime() + (uint64_t)kPeerTestDeadlineMs;
        while (NetworkPeer::GetTime() < end)
        {
            if (enet_host_service(m_Host, &event, 5) <= 0)
                continue;
            if (event.type == type)
                return true;
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
        return false;
    }

private:
    ENetHost* m_Host = nullptr;
    ENetPeer* m_Peer = nullptr;
    // Null until Handshake has derived the session keys.
    std::unique_ptr<PeerPacketSealer> m_Sealer;
};

// A server with a password, a client through a capturing relay, and an RPC and a message each
// way; answers whether everything arrived.
bool ExchangeThroughRelay(NetworkPeer& server, NetworkPeer& client, LossyRelay& relay, const char* password,
                          const std::string& rpcName, const std::string& payload)
{
    // The client is given the relay's port in place of the server's, so its datagrams pass through
    // the capture.
    if (!client.Startup(1, 1, 0) || !client.Connect("127.0.0.1", relay.GetPort(), password, std::strlen(password)))
        return false;
    if (!WaitForPacketId(client, kNetworkConnectionRequestAccepted))
        return false;
    // The server may still hold news of earlier clients: the one wanted comes through the relay.
    NetworkPacket incoming;
    // The relay forwards from its own socket, so the server knows this client by the relay's port;
    // an announcement with another port belongs to an earlier client.
    do
    {
        if (!WaitForPacketId(server, kNetworkNewIncomingConnection, &incoming))
            return false;
    } while (incoming.sender != LoopbackAddress(relay.GetPort()));
    NetworkBitStream parameters;
    parameters.WriteSInt32(74);
    parameters.WriteCompressedString(payload);
    uint64_t now = client.Now();
    // The payload is also sent raw behind the id byte 200, so a plain run puts its text on the
    // wire whatever form the compressed string takes.
    std::vector<uint8_t> message(payload.begin(), payload.end());
    message.insert(message.begin(), 200);
    const NetworkAddress serverAddress = LoopbackAddress(relay.GetPort());
    if (!client.SendRpc(rpcName.c_str(), parameters, NetworkReliability::ReliableOrdered, serverAddress, &now) ||
        !server.SendRpc(rpcName.c_str(), parameters, NetworkReliability::ReliableOrdered, incoming.sender, nullptr) ||
        !client.Send(message.data(), message.size(), NetworkReliability::Reliable, serverAddress) ||
        !server.Send(message.data(), message.size(), NetworkReliability::UnreliableSequenced, incoming.sender))
        return false;
    // On each side the RPC is awaited before the message, in sending order. The other way round,
    // the wait for 200 would discard the RPC and the next wait would run to its deadline.
    return WaitForPacketId(server, kNetworkRemoteProcedureCall) && WaitForPacketId(server, 200) &&
           WaitForPacketId(client, kNetworkRemoteProcedureCall) && WaitForPacketId(client, 200);
}
} // namespace

TEST(NetworkPeerSecurityTests, SecuredTrafficShowsNeitherPasswordNorRpcNameOnTheWire)
{
    const char* password = "correct horse battery staple";
    const std::string rpcName = "TransferTheSecretCrown";
    const std::string payload = "the crown is under the third stone";
    // Without security the same capture does show them: the relay sees what goes over the wire.
    for (bool secured : {true, false})
    {
        SCOPED_TRACE(secured ? "secured" : "plain");
        NetworkPeer server, client;
        if (secured)
        {
            ASSERT_TRUE(server.InitializeSecurity());
        }
        uint16_t port = StartPeerServer(server, 2, password);
        ASSERT_NE(0, port);
        // A drop share of 0.0 keeps the relay from discarding datagrams, so the capture holds the
        // whole exchange.
        LossyRelay relay(port, 0.0, true);
        ASSERT_TRUE(ExchangeThroughRelay(server, client, relay, password, rpcName, payload));
        // An empty capture contains no text at all and would let the secured checks below pass
        // without proving anything.
        EXPECT_FALSE(relay.GetCaptured().empty());
        // The expectation flips with the mode: absent when secured, present when plain. The plain
        // run shows that the search does find these texts when they are there.
        EXPECT_EQ(!secured, relay.CapturedContains(password));
        EXPECT_EQ(!secured, relay.CapturedContains(rpcName));
        EXPECT_EQ(!secured, relay.CapturedContains(payload));
    }
}

// ENet acknowledges a packet before the layer opens it, so a sealed packet that does not open is
// lost for good: the engine hears of it (26), then of the connection's end (20), because a reliable
// stream must not go on with a hole in it. Nothing after it is delivered, and the far side sees its
// connection go.
TEST(NetworkPeerSecurityTests, TamperedSealedPacketRaises26AndEndsTheConnection)
{
    NetworkPeer server;
    ASSERT_TRUE(server.InitializeSecurity());
    uint16_t port = StartPeerServer(server, 4, "pw");
    ASSERT_NE(0, port);

    // A plain request to a secured server makes no connection.
    {
        // Handshake is not called for this client, so it has no sealer and uses Send with raw
        // bytes only. The server's offer is dropped while it waits for the disconnect.
        SealingRawClient plain;
        ASSERT_TRUE(plain.Connect(port));
        PeerHandshakeRequest request;
        request.password = "pw";
        plain.Send(1, WritePeerHandshakeRequest(request));
        ENetEvent event;
        EXPECT_TRUE(plain.WaitFor(ENET_EVENT_TYPE_DISCONNECT, event));
        EXPECT_EQ(0, server.GetConnectionCount());
    }

    // Two key pairs unrelated to the server give session keys that work but that the server does
    // not share, so the forger's packets are well formed and fail only on the key.
    PeerKeyPair otherKeys, otherServer;
    PeerSessionKeys forgedKeys;
    ASSERT_TRUE(GeneratePeerKeyPair(otherKeys) && GeneratePeerKeyPair(otherServer));
    ASSERT_TRUE(DerivePeerClientSessionKeys(otherKeys, otherServer.publicKey, forgedKeys));
    PeerPacketSealer forger(forgedKeys);

    // Each case gets the hostile client and the genuine packet it has just sent, and makes the
    // bytes that follow it on the channel.
    typedef std::vector<uint8_t> Bytes;
    struct Case
    {
        const char* name;
        int channel;
        std::function<Bytes(SealingRawClient&, const Bytes&)> make;
    };
    // The channel is where the bytes are sent, which need not be the one they were sealed for: one
    // case seals for 1 and sends on 0, so a seal has to be bound to its channel.
    const Case cases[] = {
        {"replayed", 0, [](SealingRawClient&, const Bytes& genuine) { return genuine; }},
        {"bit flipped in the body", 0,
         [](SealingRawClient& client, const Bytes&) {
             Bytes bytes = client.Seal(0, {200, 2});
             // The body follows the counter, so this is its second byte, the one that holds the 2.
             bytes[kPeerSealedCounterBytes + 1] ^= 0x04;
             return bytes;
         }},
        {"bit flipped in the tag", 0,
         [](SealingRawClient& client, const Bytes&) {
             Bytes bytes = client.Seal(0, {200, 3});
             bytes.back() ^= 0x80;
             return bytes;
         }},
        {"counter changed", 0,
         [](SealingRawClient& client, const Bytes&) {
             Bytes bytes = client.Seal(0, {200, 4});
             bytes[7] ^= 0x01;
             return bytes;
         }},
        {"cut by a byte", 0,
         [](SealingRawClient& client, const Bytes&) {
             Bytes bytes = client.Seal(0, {200, 5, 5, 5});
             bytes.pop_back();
             return bytes;
         }},
        {"cut to the counter", 0,
         [](SealingRawClient&, const Bytes& genuine) {
             // Leaves the counter alone, with neither body nor tag behind it.
             return Bytes(genuine.begin(), genuine.begin() + kPeerSealedCounterBytes);
         }},
        {"empty body, short of the tag", 0,
         [](SealingRawClient&, const Bytes& genuine) {
             // One byte less than the overhead a seal adds, so not even an empty message fits and
             // the length alone must rule it out.
             return Bytes(genuine.begin(), genuine.begin() + kPeerSealOverhead - 1);
         }},
        {"sealed under other keys", 0,
         [&forger](SealingRawClient&, const Bytes&) {
             const uint8_t plain[] = {200, 6};
             return forger.Seal(0, plain, sizeof(plain));
         }},
        {"sealed for the internal channel", 0,
         [](SealingRawClient& client, const Bytes&) { return client.Seal(1, {200, 7}); }},
        {"plain", 0, [](SealingRawClient&, const Bytes&) { return Bytes{200, 8}; }},
        {"forged on the internal channel", 1,
         [&forger](SealingRawClient&, const Bytes&) {
             const uint8_t plain[] = {1, 2, 3};
             // The content does not matter, because it must fail to open before anything reads it.
             return forger.Seal(1, plain, sizeof(plain));
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SealingRawClient hostile;
        ASSERT_TRUE(hostile.Connect(port));
        ASSERT_TRUE(hostile.Handshake("pw"));
        NetworkPacket incoming;
        ASSERT_TRUE(WaitForPacketId(server, kNetworkNewIncomingConnection, &incoming));
        const Bytes genuine = hostile.Seal(0, {200, 1});
        hostile.Send(0, genuine);
        hostile.Send(c.channel, c.make(hostile, genuine));
        // A properly sealed packet sent after the bad one. It must not reach the engine, although
        // it would open on its own.
        hostile.Send(0, hostile.Seal(0, {200, 9}));

        // The queue is compared packet by packet, without skipping, so an extra or misplaced
        // packet fails the case as well as a missing one.
        const std::vector<Bytes> expected = {{200, 1}, {kNetworkModifiedPacket}, {kNetworkConnectionLost}};
        for (const Bytes& bytes : expected)
        {
            NetworkPacket packet;
            ASSERT_TRUE(server.WaitForPacket(packet, kPeerTestDeadlineMs));
            EXPECT_EQ(bytes, packet.data);
            EXPECT_EQ(incoming.sender, packet.sender);
        }
        ENetEvent event;
        EXPECT_TRUE(hostile.WaitFor(ENET_EVENT_TYPE_DISCONNECT, event)) << "the far side sees its connection end";
        NetworkPacket packet;
        // Receive does not wait, so this is asked only after the far side has seen its connection
        // end.
        EXPECT_FALSE(server.Receive(packet)) << "a packet after the tampered one was delivered";
        EXPECT_EQ(0, server.GetConnectionCount());
    }
}

TEST(NetworkPeerSecurityTests, ServerKeyGivenInAdvanceMustBeTheServers)
{
    NetworkPeer secured;
    ASSERT_TRUE(secured.InitializeSecurity());
    uint16_t securedPort = StartPeerServer(secured, 8, "pw");
    uint8_t realKey[kPeerPublicKeyBytes];
    ASSERT_TRUE(secured.GetPublicKey(realKey));
    uint8_t otherKey[kPeerPublicKeyBytes];
    std::memcpy(otherKey, realKey, sizeof(otherKey));
    // One flipped bit gives a key of the right length that is still not the server's.
    otherKey[31] ^= 1;
    NetworkPeer plain;
    uint16_t plainPort = StartPeerServer(plain, 8, "pw");
    uint8_t unused[kPeerPublicKeyBytes];
    EXPECT_FALSE(plain.GetPublicKey(unused));

    struct Case
    {
        const char* name;
        uint16_t port;
        const char* password;
        const uint8_t* presetKey;
        uint8_t outcome;
    };
    // A wrong password gets its usual answer even inside the seal. A key given for a plain server
    // has to be refused too: falling back to plain would make giving the key pointless.
    const Case cases[] = {
        {"the server's key", securedPort, "pw", realKey, kNetworkConnectionRequestAccepted},
        {"no key given", securedPort, "pw", nullptr, kNetworkConnectionRequestAccepted},
        {"wrong password inside the seal", securedPort, "pW", nullptr, kNetworkInvalidPassword},
        {"another key", securedPort, "pw", otherKey, kNetworkPublicKeyMismatch},
        {"a key, but a plain server", plainPort, "pw", realKey, kNetworkPublicKeyMismatch},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NetworkPeer client;
        ASSERT_TRUE(client.Startup(1, 1, 0));
        ASSERT_TRUE(client.Connect("127.0.0.1", c.port, c.password, std::strlen(c.password), 12, 500, c.presetKey));
        NetworkPacket outcome;
        ASSERT_TRUE(client.WaitForPacket(outcome, kPeerTestDeadlineMs));
        EXPECT_EQ(std::vector<uint8_t>({c.outcome}), outcome.data);
    }

    // Disabled, the next connection is plain again; the connections made secured stay sealed.
    secured.DisableSecurity();
    EXPECT_FALSE(secured.IsSecurityEnabled());
    LossyRelay relay(securedPort, 0.0, true);
    NetworkPeer later;
    // The server's queue still holds the announcements of the two clients accepted above; the
    // helper passes over them by their sender.
    ASSERT_TRUE(ExchangeThroughRelay(secured, later, relay, "pw", "PlainAgainAfterTheReset", "in the clear"));
    EXPECT_TRUE(relay.CapturedContains("PlainAgainAfterTheReset"));
}

TEST(NetworkPeerSecurityTests, SealerWindowIsPerChannelAndRefusesReflectionsAndOldCounters)
{
    PeerKeyPair serverKeys, clientKeys;
    PeerSessionKeys clientSession, serverSession;
    ASSERT_TRUE(GeneratePeerKeyPair(serverKeys) && GeneratePeerKeyPair(clientKeys));
    // Each side combines its own pair with the other's public key, and the results must match
    // crosswise: what one seals with, the other opens with.
    ASSERT_TRUE(DerivePeerClientSessionKeys(clientKeys, serverKeys.publicKey, clientSession));
    ASSERT_TRUE(DerivePeerServerSessionKeys(serverKeys, clientKeys.publicKey, serverSession));
    PeerPacketSealer client(clientSession), server(serverSession);
    const uint8_t message[] = {200, 42};
    std::vector<uint8_t> plain;

    // A clock ping on the internal channel overtaken by a hundred engine packets still opens.
    const std::vector<uint8_t> ping = client.Seal(1, message, sizeof(message));
    for (int i = 0; i < 100; ++i)
    {
        std::vector<uint8_t> packet = client.Seal(0, message, sizeof(message));
        ASSERT_TRUE(server.Open(0, packet.data(), packet.size(), plain));
    }
    EXPECT_TRUE(server.Open(1, ping.data(), ping.size(), plain));
    EXPECT_EQ(std::vector<uint8_t>(message, message + sizeof(message)), plain);

    // Within the window, late packets open once each; past it, never.
    std::vector<std::vector<uint8_t>> sealed;
    for (int i = 0; i < 70; ++i)
        sealed.push_back(client.Seal(0, message, sizeof(message)));
    struct Step
    {
        int index;
        bool opens;
    };
    // Packets 2, 0 and 1 open out of order, and 1 is refused the second time. Opening 69 moves the
    // window on: 5 is then 64 behind and refused, while 6 is 63 behind and still opens, once.
    const Step steps[] = {{2, true}, {0, true}, {1, true}, {1, false}, {69, true}, {5, false}, {6, true}, {6, false}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.index);
        const std::vector<uint8_t>& packet = sealed[(size_t)step.index];
        EXPECT_EQ(step.opens, server.Open(0, packet.data(), packet.size(), plain));
    }

    // A packet sent back to its sealer, or onto a channel the peer does not have, never opens.
    const std::vector<uint8_t> own = server.Seal(0, message, sizeof(message));
    EXPECT_FALSE(server.Open(0, own.data(), own.size(), plain));
    EXPECT_TRUE(client.Seal(2, message, sizeof(message)).empty());
    EXPECT_FALSE(server.Open(2, ping.data(), ping.size(), plain));
    // A refused Open leaves the output empty, so bytes from an earlier success cannot be mistaken
    // for a message.
    EXPECT_TRUE(plain.empty());
}
