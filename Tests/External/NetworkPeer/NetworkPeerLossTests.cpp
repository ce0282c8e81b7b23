/*
 * Sends ten thousand numbered messages from a client to a server through a relay set to a loss of
 * 0.2, and checks that the server receives them whole and in sending order.
 */
#include <gtest/gtest.h>

#include "External/NetworkPeer/NetworkPeer.h"
#include "Tests/External/NetworkPeer/NetworkPeerTestSupport.h"

TEST(NetworkPeerLossTests, ReliableOrderedMessagesSurviveLossCompleteAndInOrder)
{
    NetworkPeer server, client;
    uint16_t port = StartPeerServer(server, 1, "");
    ASSERT_NE(0, port);
    LossyRelay relay(port, 0.2);
    ASSERT_TRUE(client.Startup(1, 1, 0));
    ASSERT_TRUE(client.Connect("127.0.0.1", relay.GetPort(), "", 0));
    ASSERT_TRUE(WaitForPacketId(client, kNetworkConnectionRequestAccepted, nullptr, 20000));
    ASSERT_TRUE(WaitForPacketId(server, kNetworkNewIncomingConnection, nullptr, 20000));
    // The client connected to the relay's port, so its sends must name that address and not the
    // server's.
    const NetworkAddress relayAddress = LoopbackAddress(relay.GetPort());
    const int count = 10000;
    for (int i = 0; i < count; ++i)
    {
        // Two bytes hold the index, high byte first: 9999 goes out as 39, 15 and reads back as 39
        // * 256 + 15.
        uint8_t message[3] = {200, (uint8_t)(i >> 8), (uint8_t)i};
        ASSERT_TRUE(client.Send(message, sizeof(message), NetworkReliability::ReliableOrdered, relayAddress));
    }
    for (int i = 0; i < count; ++i)
    {
        NetworkPacket packet;
        ASSERT_TRUE(server.WaitForPacket(packet, 20000)) << "message " << i << " never came";
        ASSERT_EQ(3u, packet.data.size());
        ASSERT_EQ(200, packet.data[0]);
        ASSERT_EQ(i, (packet.data[1] << 8) | packet.data[2]);
    }
}
