/*
 * Works as a relay between game servers and their clients, dispatching on the first byte of a
 * packet. Servers register first, which fills two maps that mirror each other, relay port to
 * server and server to relay port. A client then names a relay port and is bound to the server
 * behind it in a third map, which both relay directions consult to decide where a message may go.
 * A disconnection or lost connection removes the peer's entries, so the three maps describe just
 * the peers still registered.
 */
#include "Tools/NetworkServers/ProxyServerRole.h"

#include <cstdio>
#include <cstring>

#include "External/NetworkPeer/NetworkBitStream.h"

namespace
{
const uint8_t kRequestInit = 131;
const uint8_t kProxyInit = 132;
const uint8_t kProxyClientMessage = 133;
const uint8_t kProxyServerMessage = 134;
const uint8_t kProxyMessage = 135;
const uint8_t kProxyServerInit = 136;
const uint32_t kProxyVersion = 1;
// Four IPv4 bytes and a two-byte port.
const size_t kAddressBytes = 6;
} // namespace

// Packs an address into something std::map can order. The four IP bytes are copied as they lie in
// memory, so the number serves for comparison alone, and Forget gets the address back with the
// opposite memcpy.
ProxyServerRole::Key ProxyServerRole::KeyOf(const NetworkAddress& address)
{
    uint32_t ip = 0;
    memcpy(&ip, address.ip, 4);
    return Key(ip, address.port);
}

bool ProxyServerRole::Start(const NetworkServerOptions& options)
{
    long long first = 0, count = 0, connections = 0;
    if (!options.GetInt("relay-ports", 0, 65535, 0, first) || !options.GetInt("relay-count", 0, 65535, 100, count) ||
        !options.GetInt("connections", 1, 4000, 256, connections))
        return false;
    if (!StartPeer("proxy", options.port, (int)connections, options.Get("password")))
        return false;
    // The peer has to be started before this, because the default range begins one above
    // GetPort(). Listening on 5000 with the default count gives relay ports 5001 to 5100.
    m_FirstRelayPort = first != 0 ? (uint16_t)first : (uint16_t)(GetPort() + 1);
    m_RelayCount = (int)count;
    return true;
}

// Gives the sending server a relay port and answers with it. A server that registers again keeps
// the port it has, so clients already told that port can still use it.
void ProxyServerRole::RegisterServer(const NetworkPacket& packet)
{
    NetworkBitStream stream(packet.data.data(), packet.data.size());
    uint8_t id = 0;
    uint32_t version = 0;
    if (!stream.ReadUInt8(id) || !stream.ReadUInt32(version))
    {
        fprintf(stderr, "Malformed server registration from %s ignored\n", packet.sender.ToString().c_str());
        return;
    }
    uint16_t relayPort = 0;
    auto known = m_RelayPortOfServer.find(KeyOf(packet.sender));
    if (known != m_RelayPortOfServer.end())
        relayPort = known->second;
    // Takes the lowest free port of the range, and does not run at all for a known server. The
    // cast wraps past 65535: from 65530, i = 6 gives 0, which is skipped because 0 stands for no
    // port.
    for (int i = 0; relayPort == 0 && i < m_RelayCount; ++i)
    {
        uint16_t candidate = (uint16_t)(m_FirstRelayPort + i);
        if (candidate != 0 && m_ServersByRelayPort.count(candidate) == 0)
            relayPort = candidate;
    }
    if (relayPort != 0)
    {
        // Both maps change together, since Forget goes from the server to its port and then erases
        // the two entries.
        m_ServersByRelayPort[relayPort] = packet.sender;
        m_RelayPortOfServer[KeyOf(packet.sender)] = relayPort;
    }
    // The answer is sent even when no port was free; relayPort is then 0.
    NetworkBitStream answer;
    answer.WriteUInt8(kProxyServerInit);
    answer.WriteUInt32(kProxyVersion);
    answer.WriteUInt16(relayPort);
    m_Peer.Send(answer.GetData(), answer.GetNumberOfBytesUsed(), NetworkReliability::ReliableOrdered, packet.sender);
}

void ProxyServerRole::RegisterClient(const NetworkPacket& packet)
{
    // 132: UInt32 1, the server's address, bit has-password, [UInt32 length, the password], bit
    // use-NAT, UInt32 1. The password is the game server's: the server never tells it to the
    // proxy, so the proxy cannot check it and keeps it nowhere.
    NetworkBitStream stream(packet.data.data(), packet.data.size());
    uint8_t id = 0;
    uint32_t version = 0, length = 0;
    NetworkAddress server;
    bool hasPassword = false, useNat = false;
    bool ok = stream.ReadUInt8(id) && stream.ReadUInt32(version) && stream.ReadAddress(server) &&
              stream.ReadBit(hasPassword);
    if (ok && hasPassword)
    {
        // The length is checked before the loop, so a huge value in the packet cannot make it run
        // long. The bytes are read just to bring the stream to the bit that follows them.
        ok = stream.ReadUInt32(length) && length <= kMaxNetworkPasswordBytes;
        for (uint32_t i = 0; ok && i < length; ++i)
        {
            uint8_t skipped = 0;
            ok = stream.ReadUInt8(skipped);
        }
    }
    ok = ok && stream.ReadBit(useNat) && stream.ReadUInt32(version);
    if (!ok)
    {
        fprintf(stderr, "Malformed client registration from %s ignored\n", packet.sender.ToString().c_str());
        return;
    }
    // The port alone selects the server; the IP in the request appears only in the error message.
    // A server naming its own relay port is refused like an unknown one, so it never becomes its
    // own client.
    auto found = m_ServersByRelayPort.find(server.port);
    if (found == m_ServersByRelayPort.end() || found->second == packet.sender)
    {
        fprintf(stderr, "Client %s asked for an unknown server %s\n", packet.sender.ToString().c_str(),
                server.ToString().c_str());
        m_Peer.CloseConnection(packet.sender, true);
        return;
    }
    // Must be stored before RelayToServer, which looks the client up in this map and drops
    // messages from strangers. A client that registers again is moved to the newly named server.
    m_ServerOfClient[KeyOf(packet.sender)] = found->second;
    NetworkBitStream request;
    request.WriteUInt8(kRequestInit);
    request.WriteUInt32(kProxyVersion);
    request.WriteUInt32(1);
    RelayToServer(packet.sender, request.GetData(), request.GetNumberOfBytesUsed());
}

// Wraps a message with the client's address and sends it to the server that client is bound to. A
// client packet of 133, 7, 9 arrives here as 7, 9 and leaves as 135, the address, 7, 9.
void ProxyServerRole::RelayToServer(const NetworkAddress& client, const uint8_t* message, size_t length)
{
    auto server = m_ServerOfClient.find(KeyOf(client));
    if (server == m_ServerOfClient.end())
    {
        fprintf(stderr, "Message from %s, which is no client of a server here, ignored\n", client.ToString().c_str());
        return;
    }
    NetworkBitStream relayed;
    relayed.WriteUInt8(kProxyMessage);
    relayed.WriteAddress(client);
    relayed.WriteBytes(message, length);
    m_Peer.Send(relayed.GetData(), relayed.GetNumberOfBytesUsed(), NetworkReliability::ReliableOrdered, server->second);
}

void ProxyServerRole::RelayToClient(const NetworkPacket& packet)
{
    // 134 names the client by an address in the bit stream's form (bits inverted) or, for state,
    // raw (the IPv4 bytes as stored, the port least significant byte first). Only a client of the
    // sending server matches, so the two forms cannot be confused for another peer.
    if (packet.data.size() < 1 + kAddressBytes)
    {
        fprintf(stderr, "Truncated relay message from %s ignored\n", packet.sender.ToString().c_str());
        return;
    }
    NetworkAddress inverted, raw;
    NetworkBitStream stream(packet.data.data() + 1, kAddressBytes);
    stream.ReadAddress(inverted);
    memcpy(raw.ip, packet.data.data() + 1, 4);
    // Port 8080 is 0x1F90, so its raw bytes are 0x90 and 0x1F, and 0x90 | (0x1F << 8) gives 8080
    // again.
    raw.port = (uint16_t)(packet.data[5] | (packet.data[6] << 8));
    // The inverted reading is tried first, and the first one that names a client of the sender
    // ends the search, so the message is sent once at most.
    for (const NetworkAddress& client : {inverted, raw})
    {
        auto server = m_ServerOfClient.find(KeyOf(client));
        if (server == m_ServerOfClient.end() || server->second != packet.sender)
            continue;
        m_Peer.Send(packet.data.data() + 1 + kAddressBytes, packet.data.size() - 1 - kAddressBytes,
                    NetworkReliability::ReliableOrdered, client);
        return;
    }
    fprintf(stderr, "Relay message from %s for a client that is not its own ignored\n", packet.sender.ToString().c_str());
}

// Removes a departed peer, first looking for it as a client and then as a server. An address in
// neither map is ignored.
void ProxyServerRole::Forget(const NetworkAddress& address)
{
    auto client = m_ServerOfClient.find(KeyOf(address));
    if (client != m_ServerOfClient.end())
    {
        const uint8_t gone = kNetworkDisconnectionNotification;
        // Has to come before the erase, because RelayToServer finds the server through this very
        // entry.
        RelayToServer(address, &gone, 1);
        m_ServerOfClient.erase(client);
        return;
    }
    auto server = m_RelayPortOfServer.find(KeyOf(address));
    if (server == m_RelayPortOfServer.end())
        return;
    // The relay port is read through the iterator, so this erase comes before the one that
    // invalidates it. The port is then free for another server.
    m_ServersByRelayPort.erase(server->second);
    m_RelayPortOfServer.erase(server);
    for (auto it = m_ServerOfClient.begin(); it != m_ServerOfClient.end();)
    {
        if (it->second != address)
        {
            ++it;
            continue;
        }
        // The address is rebuilt from the key before the entry goes. With the entry erased, a
        // later notice from this client no longer finds a server to relay to.
        NetworkAddress orphan;
        memcpy(orphan.ip, &it->first.first, 4);
        orphan.port = it->first.second;
        m_Peer.CloseConnection(orphan, true);
        it = m_ServerOfClient.erase(it);
    }
}

void ProxyServerRole::HandlePacket(const NetworkPacket& packet)
{
    // Besides protecting data[0], this keeps size() - 1 below from wrapping around.
    if (packet.data.empty())
        return;
    switch (packet.data[0])
    {
    case kProxyServerInit:
        RegisterServer(packet);
        break;
    case kProxyInit:
        RegisterClient(packet);
        break;
    case kProxyClientMessage:
        // The leading 133 is dropped here, whereas RelayToClient gets the whole packet and skips
        // its own header.
        RelayToServer(packet.sender, packet.data.data() + 1, packet.data.size() - 1);
        break;
    case kProxyServerMessage:
        RelayToClient(packet);
        break;
    case kNetworkDisconnectionNotification:
    case kNetworkConnectionLost:
        Forget(packet.sender);
        break;
    default:
        break;
    }
}
