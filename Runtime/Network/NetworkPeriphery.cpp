/*
 * Gets a network peer connected where a direct connection may not work, by punching through NAT
 * with a facilitator's help or by relaying through a proxy, and runs a test of how reachable this
 * host is. Connect calls here only start a request. The outcome comes back as a packet through
 * HandlePacket, which checks the sender's address against the facilitator, tester or proxy before
 * acting on it. What has to survive that wait is kept in members: the proxy address and NAT target
 * here, the server's address and password in the manager. Outgoing traffic takes the reverse path
 * through RouteMessage, which wraps what must travel by the proxy and leaves the rest to the
 * caller.
 */
#include "Runtime/Network/NetworkPeriphery.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "PlatformDependent/Sockets/LocalAddresses.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const uint16_t kDefaultFacilitatorPort = 50005;
const uint16_t kDefaultTesterPort = 10737;
const uint16_t kDefaultProxyPort = 10746;
// One id byte, four IPv4 bytes and two port bytes. HandleRelayedMessage cuts the inner message out
// by this count and not by the stream's position, so it must stay equal to what reading the id and
// the address consumes.
const size_t kRelayPrefixBytes = 7; // 135 and the client's address

// Decimal, the form ConnectByGUID parses. The largest 64-bit value has 20 digits, so it fits the
// buffer with its terminator.
std::string GuidText(uint64_t guid)
{
    char text[32];
    snprintf(text, sizeof(text), "%llu", (unsigned long long)guid);
    return text;
}

void SendToAll(const MessageIdentifier& message, int value)
{
    SendMessageToAllActiveGameObjects(message, MessageArgument::Int(value));
}
} // namespace

// The hosts start with a default port and an environment variable name. Nothing is resolved or
// connected here, and the NAT plugin stays detached until SetUseNAT(true).
NetworkPeriphery::NetworkPeriphery(NetworkManager& manager)
    : m_Manager(manager), m_Facilitator("QUARN_FACILITATOR_HOST", kDefaultFacilitatorPort),
      m_TesterHost("QUARN_CONNECTION_TESTER_HOST", kDefaultTesterPort),
      m_ProxyHost("QUARN_RELAY_PROXY_HOST", kDefaultProxyPort), m_HasPublicAddress(&HavePublicAddress)
{
}

// The plugin is a member whose address was given to the peer, so it has to be detached before it
// is destroyed. m_UseNAT tells whether it is attached.
NetworkPeriphery::~NetworkPeriphery()
{
    if (m_UseNAT)
        m_Manager.GetPeer().DetachPlugin(&m_NATPlugin);
}

// A failed resolve is logged and the host's current text is still returned, so the caller gets no
// separate sign of failure.
std::string NetworkPeriphery::GetFacilitatorAddress(bool resolve)
{
    if (resolve && !m_Facilitator.IsResolved())
        ResolveFacilitator("Cannot resolve facilitator address, make sure you are connected to the internet before "
                           "attempting operations which require access to the facilitator (like connection testing) "
                           "or set the address to something accessible to you.");
    return m_Facilitator.GetIPText();
}

// Does the lookup only when no address is known yet, but passes the address to the plugin on each
// success, so the plugin also learns of a host that was resolved elsewhere.
bool NetworkPeriphery::ResolveFacilitator(const char* error)
{
    if (m_Facilitator.IsResolved() || m_Facilitator.Resolve())
    {
        m_NATPlugin.SetFacilitator(m_Facilitator.GetAddress());
        return true;
    }
    // The text goes in as an argument and not as the format, so a percent sign in it is printed as
    // it stands.
    NetworkError(0, "%s", error);
    return false;
}

void NetworkPeriphery::SetConnectionTesterAddress(const std::string& host)
{
    m_TesterHost.SetHost(host);
    if (m_Tester)
        m_Tester->SetAddress(m_TesterHost.GetAddress());
    // Without this, an unforced TestConnection would go on returning the answer obtained from the
    // old tester.
    m_LastTestAnswer = kConnectionTestUndetermined;
}

void NetworkPeriphery::SetConnectionTesterPort(int port)
{
    m_TesterHost.SetPort((uint16_t)port);
    if (m_Tester)
        m_Tester->SetAddress(m_TesterHost.GetAddress());
    m_LastTestAnswer = kConnectionTestUndetermined;
}

// Keeps m_UseNAT in step with the plugin's attachment, which the destructor relies on.
void NetworkPeriphery::SetUseNAT(bool use)
{
    // Repeating the current setting must not attach or detach the plugin a second time.
    if (use == m_UseNAT)
        return;
    m_UseNAT = use;
    if (use)
        m_Manager.GetPeer().AttachPlugin(&m_NATPlugin);
    else
        m_Manager.GetPeer().DetachPlugin(&m_NATPlugin);
}

// An unresolved host has no meaningful address, so nothing matches it.
bool NetworkPeriphery::IsFacilitator(const NetworkAddress& address) const
{
    return m_Facilitator.IsResolved() && address == m_Facilitator.GetAddress();
}

// False until TestConnection has created the tester. A true result therefore also means that
// m_Tester may be dereferenced, as HandlePacket does.
bool NetworkPeriphery::IsTester(const NetworkAddress& address) const
{
    return m_Tester && address == m_Tester->GetAddress();
}

// The unassigned check keeps a sender without an address from matching while no proxy is in use.
// With the proxy setting off nothing matches, even if m_Proxy is still set.
bool NetworkPeriphery::IsProxy(const NetworkAddress& address) const
{
    return m_UseProxy && !m_Proxy.IsUnassigned() && address == m_Proxy;
}

// Leaves the output untouched when it returns false. On a server with the proxy on it succeeds
// even before the proxy has answered, and the port is then 0.
bool NetworkPeriphery::GetRelayPlayerPort(int player, int& port) const
{
    if (player != kNetworkRelayPlayer || !m_Manager.IsServer() || !m_UseProxy)
        return false;
    port = m_RelayPort;
    return true;
}

bool NetworkPeriphery::GetRelayPlayerIP(int player, std::string& ip) const
{
    if (player != kNetworkRelayPlayer || !m_Manager.IsServer() || !m_UseProxy)
        return false;
    ip = IPv4Text(m_Proxy);
    return true;
}

bool NetworkPeriphery::GetRelayPlayerGUID(int player, std::string& guid) const
{
    if (player != kNetworkRelayPlayer || !m_Manager.IsServer() || !m_UseProxy)
        return false;
    // Behind the relay, the GUID that stands for this server is the proxy's as the peer knows it,
    // not the server's own.
    guid = GuidText(m_Manager.m_Peer->GetGuidOf(m_Proxy));
    return true;
}

// The old address and connection state have to be taken before the connection is closed and the
// host overwritten. Afterwards neither could be found out.
void NetworkPeriphery::MoveFacilitator(const NetworkAddress& facilitator)
{
    NetworkPeer& peer = m_Manager.GetPeer();
    NetworkAddress previous = m_Facilitator.GetAddress();
    bool wasConnected = m_Facilitator.IsResolved() && peer.IsConnected(previous);
    if (m_Facilitator.IsResolved())
        peer.CloseConnection(previous, true);
    // HandleDisconnection compares against this, so that on a server a late notice about the old
    // connection is not taken for the loss of something in use.
    m_PreviousFacilitator = previous;
    m_Facilitator.SetAddress(facilitator);
    m_NATPlugin.SetFacilitator(facilitator);
    // A peer that had no facilitator connection only gets the new address and connects when an
    // operation needs it.
    if (wasConnected && !ConnectToFacilitator())
        NetworkError(0, "Internal problem connecting to new facilitator address");
}

// Needs a resolved address. True means only that the request was started; the facilitator's
// acceptance arrives later and goes to HandleFacilitatorAccepted.
bool NetworkPeriphery::ConnectToFacilitator()
{
    const NetworkAddress& address = m_Facilitator.GetAddress();
    return m_Manager.GetPeer().Connect(IPv4Text(address).c_str(), address.port, nullptr, 0, 12, 500);
}

void NetworkPeriphery::OnServerStarting(bool useNAT)
{
    SetUseNAT(useNAT);
}

// Facilitator trouble is logged and does not affect the return value, which depends on the proxy
// setting alone.
bool NetworkPeriphery::OnServerStarted()
{
    NetworkPeer& peer = m_Manager.GetPeer();
    // A facilitator connection that is still up is kept, so a second request is not sent over it.
    if (m_UseNAT && !(m_Facilitator.IsResolved() && peer.IsConnected(m_Facilitator.GetAddress())))
    {
        // The order of the two calls matters: connecting is tried only when resolving succeeded,
        // because it reads the resolved address.
        if (!ResolveFacilitator("Cannot resolve facilitator address, make sure you are connected to the internet "
                                "before attempting operations which require access to the facilitator (like "
                                "connection testing) or set the address to something accessible to you.") ||
            !ConnectToFacilitator())
            NetworkError(0, "Failed to connect to NAT facilitator\n");
    }
    if (!m_UseProxy)
        return false;
    if (!m_ProxyHost.Resolve())
    {
        NetworkError(0, "Cannot resolve proxy address, make sure you are connected to the internet before connecting "
                        "to a server.");
        return true;
    }
    // HandlePacket recognizes the proxy's acceptance by comparing the sender with this address.
    m_Proxy = m_ProxyHost.GetAddress();
    if (!peer.Connect(IPv4Text(m_Proxy).c_str(), m_Proxy.port, m_ProxyPassword.data(), m_ProxyPassword.size(), 12,
                      500))
    {
        NetworkError(0, "Failed to connect to proxy server at %s.", m_Proxy.ToString().c_str());
        // Clearing the address keeps RouteMessage and IsProxy from treating a proxy that was never
        // contacted as the one in use.
        m_Proxy = NetworkAddress();
    }
    return true;
}

// False leaves the direct connection to the caller and does not touch result. With the proxy on it
// returns true even on failure, and result tells how it went.
bool NetworkPeriphery::StartClient(const std::string& ip, int remotePort, const std::string& password, int& result)
{
    // An earlier ConnectByGUID may have left NAT on. A connection by address does not use
    // punch-through, and the init message sent to the proxy carries this flag.
    SetUseNAT(false);
    if (!m_UseProxy)
        return false;
    // Set ahead so that the early returns below report a failure; only a bad server address and
    // success replace it.
    result = kNetworkCreateSocketOrThreadFailure;
    if (!m_ProxyHost.Resolve())
    {
        NetworkError(0, "Cannot resolve proxy address, make sure you are connected to the internet before connecting "
                        "to a server.");
        return true;
    }
    NetworkAddress server;
    if (!ResolveIPv4(ip, server))
    {
        NetworkError(0, "Failed to connect. This is caused by an incorrect parameters, internal error or too many "
                        "existing connections.");
        result = kNetworkIncorrectParameters;
        return true;
    }
    server.port = (uint16_t)remotePort;
    m_Proxy = m_ProxyHost.GetAddress();
    if (!m_Manager.GetPeer().Connect(IPv4Text(m_Proxy).c_str(), m_Proxy.port, m_ProxyPassword.data(),
                                     m_ProxyPassword.size(), 12, 500))
    {
        NetworkError(0, "Failed to connect to proxy server at %s\n", m_Proxy.ToString().c_str());
        m_Proxy = NetworkAddress();
        return true;
    }
    NetworkInfo(0, "Sent connect request to proxy at %s\n", m_Proxy.ToString().c_str());
    // The connection goes to the proxy, so the real destination is stored here until
    // HandleProxyAccepted sends it on in the init message.
    m_Manager.m_ServerAddress = server;
    if (!password.empty())
        m_Manager.m_ServerPassword = password;
    result = kNetworkNoError;
    return true;
}

// Drops what belongs to one session. The settings, such as the use of the proxy, its password and
// the NAT flag, stay for the next one.
void NetworkPeriphery::OnDisconnect()
{
    m_RelayPort = 0;
    m_Proxy = NetworkAddress();
    // Zero means that no punch-through is wanted, so a later facilitator acceptance starts none.
    m_NATTarget = 0;
}

// Starts the first of several steps: facilitator request, its acceptance, punch-through, and then
// the connection to the server from HandleNATResult. A return of kNetworkNoError means only that
// the first step is under way.
int NetworkPeriphery::ConnectByGUID(const std::string& guidText, const std::string& password)
{
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would make
    // a good number look bad.
    errno = 0;
    unsigned long long guid = strtoull(guidText.c_str(), &end, 10);
    // An empty text converts to 0 without an error, "12ab" stops at the 'a', and "-1" would wrap
    // to 18446744073709551615. Each is refused here, as is a number too large for 64 bits, which
    // sets errno.
    if (guidText.empty() || errno != 0 || *end != '\0' || guidText[0] == '-')
    {
        NetworkError(0, "Invalid GUID '%s' given in Connect", guidText.c_str());
        return kNetworkIncorrectParameters;
    }
    SetUseNAT(true);
    m_Manager.Disconnect(200, true);
    m_Manager.m_ServerPassword = password;
    NetworkPeer& peer = m_Manager.GetPeer();
    if (!peer.Startup(2, 1, 0))
    {
        NetworkError(0, "Failed to initialize network connection before connecting.");
        return kNetworkCreateSocketOrThreadFailure;
    }
    if (!ResolveFacilitator("Cannot resolve facilitator address, make sure you are connected to the internet before "
                            "connecting to a server with NAT punchthrough enabled"))
        return kNetworkCreateSocketOrThreadFailure;
    if (!ConnectToFacilitator())
    {
        NetworkError(0, "Failed to connect to NAT facilitator at %s\n", m_Facilitator.GetAddress().ToString().c_str());
        return kNetworkCreateSocketOrThreadFailure;
    }
    NetworkInfo(0, "Sent connect request to facilitator at %s\n", m_Facilitator.GetAddress().ToString().c_str());
    // Recorded once the request is under way; HandleFacilitatorAccepted reads it when the
    // acceptance packet is handled.
    m_NATTarget = guid;
    return kNetworkNoError;
}

// The clock is kept as well as passed on, because the tester may not exist yet and TestConnection
// gives it the stored one.
void NetworkPeriphery::SetTestClock(std::function<int64_t()> clock)
{
    // This copy has to come before the move below, which may leave the parameter empty.
    m_TestClock = clock;
    if (m_Tester)
        m_Tester->SetClock(std::move(clock));
}

// Built anew for each start and poll, so the tester sees the current role, port and facilitator
// and not those from when the test began.
ConnectionTestContext NetworkPeriphery::MakeTestContext()
{
    ConnectionTestContext context;
    context.isServer = m_Manager.IsServer();
    // Port 0 stands for a peer that is not active.
    context.listenPort = m_Manager.GetPeer().IsActive() ? m_Manager.GetPeer().GetInternalAddress().port : 0;
    context.facilitator = m_Facilitator.GetAddress();
    // Calling an empty std::function throws, so a check that was cleared counts as having no
    // public address.
    context.hasPublicAddress = m_HasPublicAddress ? m_HasPublicAddress() : false;
    return context;
}

// Returns at once with whatever the tester reports on starting. While the answer is undetermined,
// the caller asks again and Update fetches progress in between.
int NetworkPeriphery::TestConnection(bool forceNAT, bool forceTest)
{
    if (m_LastTestAnswer != kConnectionTestUndetermined && !forceTest)
        return m_LastTestAnswer;
    if (!m_TesterHost.IsResolved() && !m_TesterHost.Resolve())
    {
        NetworkError(0, "Cannot resolve connection tester address, make sure you are connected to the internet "
                        "before attempting connection testing or set the address to something accessible to you.");
        // The failure is stored like any other answer, so an unforced call returns it without
        // another lookup until the answer is reset or replaced.
        m_LastTestAnswer = kConnectionTestError;
        return m_LastTestAnswer;
    }
    // The tester is created on first use. An existing one gets the address only if it differs, as
    // it can when the host was set as text and resolved just now.
    if (!m_Tester)
    {
        m_Tester.reset(new ConnectionTester(m_TesterHost.GetAddress()));
        m_Tester->SetClock(m_TestClock);
    }
    else if (m_Tester->GetAddress() != m_TesterHost.GetAddress())
        m_Tester->SetAddress(m_TesterHost.GetAddress());
    m_LastTestAnswer = m_Tester->Start(forceNAT, MakeTestContext());
    return m_LastTestAnswer;
}

// Once a tester exists, its answer replaces the stored one at each update, so a result found
// elsewhere has to be told to the tester too.
void NetworkPeriphery::Update()
{
    if (m_Tester)
        m_LastTestAnswer = m_Tester->Poll(MakeTestContext());
}

// False means that the caller must send the message itself, and sent is then not written. A
// server's wrapped message is an id, the client's address and the payload; a client's is an id and
// the payload.
bool NetworkPeriphery::RouteMessage(const uint8_t* data, size_t length, NetworkReliability reliability,
                                    const NetworkAddress& address, bool state, bool& sent)
{
    if (!m_UseProxy || m_Proxy.IsUnassigned())
        return false;
    NetworkBitStream wrapped;
    if (m_Manager.IsServer())
    {
        const NetworkPlayerRecord* record = m_Manager.GetPlayerRecord(address);
        // Players connected directly, and addresses with no record, are not reached through the
        // proxy.
        if (record == nullptr || !record->proxied)
            return false;
        wrapped.WriteUInt8(kNetworkProxyServerMessage);
        if (state)
        {
            // State goes with the client's address raw: the IPv4 bytes as stored, the port least
            // significant byte first.
            wrapped.WriteBytes(address.ip, 4);
            // Port 10746 is 0x29FA, so the bytes written are 0xFA and then 0x29. A 5-byte state
            // message becomes 12 bytes in all: one for the id, six for the address and five of
            // payload.
            wrapped.WriteUInt8((uint8_t)(address.port & 0xFF));
            wrapped.WriteUInt8((uint8_t)(address.port >> 8));
        }
        else
            wrapped.WriteAddress(address);
    }
    else if (address == m_Proxy)
        wrapped.WriteUInt8(kNetworkProxyClientMessage);
    else
        return false;
    // An empty message still goes out as its header alone, and data is not read for it.
    if (length > 0)
        wrapped.WriteBytes(data, length);
    sent = m_Manager.GetPeer().Send(wrapped.GetData(), wrapped.GetNumberOfBytesUsed(), reliability, m_Proxy);
    return true;
}

// For a client this is the second step of ConnectByGUID. The outcome of the punch-through comes
// back as a packet for HandleNATResult.
void NetworkPeriphery::HandleFacilitatorAccepted(const NetworkPacket& packet)
{
    const std::string facilitator = packet.sender.ToString();
    NetworkInfo(0, "Connected to facilitator at %s\n", facilitator.c_str());
    // A server only stays connected so that clients can be introduced to it. A client without a
    // target has nothing to ask for.
    if (m_Manager.IsServer() || !m_UseNAT || m_NATTarget == 0)
        return;
    NetworkInfo(0, "Doing NAT punch through to %s using %s\n", GuidText(m_NATTarget).c_str(), facilitator.c_str());
    m_NATPlugin.OpenNAT(m_NATTarget, packet.sender);
}

// The proxy has accepted the connection but does not yet know what this peer wants. A server asks
// for a relay port and a client names the server it wants to reach.
void NetworkPeriphery::HandleProxyAccepted(const NetworkPacket& packet, bool& endUpdate)
{
    NetworkPeer& peer = m_Manager.GetPeer();
    NetworkBitStream stream;
    if (m_Manager.IsServer())
    {
        // The reply comes back as kNetworkProxyServerInit and is read by HandleProxyAnswer.
        WriteNetworkProxyServerInitRequest(stream);
        if (!peer.Send(stream.GetData(), stream.GetNumberOfBytesUsed(), NetworkReliability::ReliableOrdered,
                       packet.sender))
            NetworkError(0, "Failed to send server init to proxy server.");
        else
            NetworkInfo(0, "Sending init req. to proxy server at %s", packet.sender.ToString().c_str());
        return;
    }
    NetworkProxyInitMessage init;
    // The address that StartClient stored, not the proxy's own.
    init.server = m_Manager.m_ServerAddress;
    init.hasPassword = !m_Manager.m_ServerPassword.empty();
    init.password = m_Manager.m_ServerPassword;
    init.useNAT = m_UseNAT;
    WriteNetworkProxyInit(stream, init);
    if (!peer.Send(stream.GetData(), stream.GetNumberOfBytesUsed(), NetworkReliability::ReliableOrdered,
                   packet.sender))
        NetworkError(0, "Failed to send client init to server.");
    else
        NetworkInfo(0, "Sending init req. to %s, relayed through proxy", init.server.ToString().c_str());
}

// Expects the caller to have checked that the sender is the facilitator. A case that was handled
// returns; a case whose message cannot be read breaks out to the error at the end.
void NetworkPeriphery::HandleNATResult(const NetworkPacket& packet, int kind)
{
    const uint8_t* data = packet.data.data();
    size_t length = packet.data.size();
    const std::string from = packet.sender.ToString();
    switch (kind)
    {
    case kNetworkNatPunchthroughSucceeded:
    {
        NatPunchthroughSuccess success;
        if (!ReadNatPunchthroughSuccess(data, length, success))
            break;
        // The accepting side has nothing more to do, because the initiator is the one that opens
        // the connection.
        if (!success.initiator)
        {
            NetworkInfo(0, "Successfully accepted NAT punchthrough connection from %s\n",
                        success.other.ToString().c_str());
            return;
        }
        NetworkInfo(0, "Successfully performed NAT punchthrough to %s\n", success.other.ToString().c_str());
        // From here on the server is known by the address the punch-through opened, and the
        // password stored by ConnectByGUID goes along with the connect request.
        m_Manager.m_ServerAddress = success.other;
        const std::string& password = m_Manager.m_ServerPassword;
        if (!m_Manager.GetPeer().Connect(IPv4Text(success.other).c_str(), success.other.port, password.data(),
                                         password.size(), 12, 500))
            NetworkError(0, "Failed to connect. This is caused by an incorrect parameters, internal error or too many "
                            "existing connections.");
        return;
    }
    case kNetworkNatTargetNotConnected:
    case kNetworkNatConnectionToTargetLost:
    {
        uint64_t target = 0;
        if (!ReadNatTargetMessage(data, length, target))
            break;
        if (kind == kNetworkNatTargetNotConnected)
            NetworkError(0, "NAT target %s not connected to NAT facilitator %s\n", GuidText(target).c_str(),
                         from.c_str());
        else
            NetworkError(0, "Connection to target %s lost\n", GuidText(target).c_str());
        // The message kind itself is the argument, so receivers can tell a target that was not
        // connected from one that was lost.
        SendToAll(kFailedToConnect, kind);
        return;
    }
    case kNetworkNatPunchthroughFailed:
    {
        bool initiator = false;
        if (!ReadNatPunchthroughFailed(data, length, initiator))
            break;
        // Only the initiator was trying to connect, so only its game objects are told of the
        // failure. The other side just logs it.
        if (initiator)
        {
            NetworkError(0, "Initiating NAT punchthrough attempt to target %s failed\n", GuidText(packet.guid).c_str());
            SendToAll(kFailedToConnect, kind);
        }
        else
            NetworkError(0, "Receiving NAT punchthrough attempt from target %s failed\n", GuidText(packet.guid).c_str());
        return;
    }
    default:
        return;
    }
    NetworkError(0, "Malformed NAT punchthrough message %d from %s was ignored.", kind, from.c_str());
}

// Ends the wait that OnServerStarted announced by returning true: kServerInitialized is sent for
// success and for refusal, and its argument tells them apart.
void NetworkPeriphery::HandleProxyAnswer(const NetworkPacket& packet)
{
    NetworkBitStream stream(packet.data.data(), packet.data.size());
    uint32_t version = 0;
    uint16_t relayPort = 0;
    if (!ReadNetworkProxyServerInitAnswer(stream, version, relayPort))
    {
        NetworkError(0, "Malformed proxy server answer from %s was ignored.", packet.sender.ToString().c_str());
        return;
    }
    NetworkLog(0, "Proxy version %d", (int)version);
    // Port 0 is the proxy's way of saying that it had none to give. The server is then reported
    // with -1 in place of kNetworkRelayPlayer, which is -2.
    if (relayPort > 0)
    {
        m_RelayPort = relayPort;
        NetworkLog(0, "Successfully initialized relay service from proxy server. Using port %u.", (unsigned)relayPort);
        SendToAll(kServerInitialized, kNetworkRelayPlayer);
    }
    else
    {
        NetworkLog(0, "Failed to initialize relay service from proxy server. No available ports reported.");
        SendToAll(kServerInitialized, -1);
    }
}

// Unwraps a client's message and handles it as if the client had sent it directly. The caller has
// already checked that it came from this server's proxy.
void NetworkPeriphery::HandleRelayedMessage(const NetworkPacket& packet)
{
    const std::string from = packet.sender.ToString();
    NetworkBitStream stream(packet.data.data(), packet.data.size());
    uint8_t id = 0;
    NetworkAddress client;
    // A packet of exactly 7 bytes has a prefix but no message in it, so at least 8 are needed.
    // This also ensures that the inner data below is not empty.
    if (packet.data.size() <= kRelayPrefixBytes || !stream.ReadUInt8(id) || !stream.ReadAddress(client))
    {
        NetworkError(0, "Truncated relayed message from %s was ignored.", from.c_str());
        return;
    }
    m_Proxy = packet.sender;
    NetworkPacket inner;
    // The handlers look players up by sender, so it has to be the client's address. The GUID stays
    // that of the relaying packet.
    inner.sender = client;
    inner.guid = packet.guid;
    inner.data.assign(packet.data.begin() + kRelayPrefixBytes, packet.data.end());
    int kind = GetNetworkMessageKind(inner.data.data(), inner.data.size());
    const std::string clientText = client.ToString();
    switch (kind)
    {
    case kNetworkRemoteProcedureCall:
    {
        std::string error = m_Manager.GetPeer().DispatchRpc(inner.data.data(), inner.data.size(), client);
        // An empty string means that the call was dispatched without an error.
        if (!error.empty())
            NetworkError(0, "Error receiving proxy RPC: %s", error.c_str());
        return;
    }
    case kNetworkDisconnectionNotification:
    {
        const NetworkPlayerRecord* record = m_Manager.GetPlayerRecord(client);
        // The record must be marked as proxied, so that a relayed notice cannot drop a player who
        // is connected directly.
        if (record == nullptr || !record->proxied)
        {
            NetworkError(0, "A client which was not in the connected player list disconnected. ???");
            return;
        }
        NetworkInfo(0, "A proxied client has disconnected from this server. Player ID %d, IP %s", record->playerID,
                    clientText.c_str());
        m_Manager.PlayerDisconnected(client);
        return;
    }
    case kNetworkStateUpdate:
    case kNetworkStateInitial:
    {
        const NetworkPlayerRecord* record = m_Manager.GetPlayerRecord(client);
        // The same rule as for disconnection: relayed state counts only for a player who joined
        // through the proxy.
        if (record == nullptr || !record->proxied)
        {
            NetworkError(0, "State update from %s, which is not a proxied player, was ignored.", clientText.c_str());
            return;
        }
        NetworkLog(0, "State update from client %s, through proxy", clientText.c_str());
        m_Manager.ReceiveStatePacket(inner);
        return;
    }
    case kNetworkRequestInit:
    {
        NetworkBitStream request(inner.data.data(), inner.data.size());
        uint8_t requestId = 0;
        uint32_t proxyVersion = 0;
        // The request needs its id, the proxy's version and the protocol version, 1 + 4 + 4 = 9
        // bytes. The size check covers the last field, which is not read here; removing the
        // proxy's version turns 9 bytes into 5.
        if (!request.ReadUInt8(requestId) || !request.ReadUInt32(proxyVersion) ||
            inner.data.size() < 1 + sizeof(uint32_t) * 2)
        {
            NetworkError(0, "Truncated relayed client initialization request from %s was ignored.", from.c_str());
            return;
        }
        NetworkLog(0, "Proxy version %d", (int)proxyVersion);
        // What is left is the plain request: its id, then the protocol version.
        inner.data.erase(inner.data.begin() + 1, inner.data.begin() + 1 + sizeof(uint32_t));
        m_Manager.RegisterClient(inner, true);
        return;
    }
    default:
        NetworkError(0, "Unhandled relayed message %d from %s", kind, clientText.c_str());
        return;
    }
}

// True means that the loss concerned one of the helper servers and is dealt with. False leaves it
// to the manager as the loss of a player or of the server itself.
bool NetworkPeriphery::HandleDisconnection(const NetworkPacket& packet, int kind, bool& endUpdate)
{
    const std::string from = packet.sender.ToString();
    // Losing the tester's connection does not affect the game session.
    if (IsTester(packet.sender))
        return true;
    // MoveFacilitator closed this connection itself, so there is nothing to reconnect.
    if (m_Manager.IsServer() && !m_PreviousFacilitator.IsUnassigned() && packet.sender == m_PreviousFacilitator)
        return true;
    if (IsFacilitator(packet.sender))
    {
        if (!m_Manager.IsServer())
        {
            // A client needs the facilitator only until it is introduced; losing it is no loss of the server.
            NetworkInfo(0, "Connection to NAT facilitator at %s closed", from.c_str());
            return true;
        }
        // A server must stay reachable for new clients, so it asks for a new connection at once.
        // If even the request fails, the current update is ended.
        if (ConnectToFacilitator())
            LogString("Connection lost to NAT facilitator, reconnecting.\n");
        else
        {
            NetworkError(0, "Failed to reconnect to NAT facilitator at %s\n", from.c_str());
            endUpdate = true;
        }
        return true;
    }
    if (m_UseProxy && !m_Proxy.IsUnassigned() && packet.sender == m_Proxy)
    {
        NetworkLog(0, "Lost connection to proxy server at %s", from.c_str());
        // For a client the proxy is the only way to the server, so losing it counts as losing the
        // server. A server logs it and keeps its own state.
        if (!m_Manager.IsServer())
        {
            // Read before the message goes out, so that whatever the receivers do cannot change
            // the decision below.
            bool wasConnected = m_Manager.IsClient();
            SendToAll(kDisconnectedFromServer, kind);
            if (wasConnected)
            {
                m_Manager.m_PeerType = kNetworkDisconnected;
                m_Manager.m_Players.clear();
            }
        }
        return true;
    }
    return false;
}

// Packets that are refused here also return true, so the manager does not go on to interpret them.
// False is for kinds and senders that are not this class's concern.
bool NetworkPeriphery::HandlePacket(const NetworkPacket& packet, int kind, bool& endUpdate)
{
    const std::string from = packet.sender.ToString();
    switch (kind)
    {
    case kNetworkConnectionRequestAccepted:
        if (IsFacilitator(packet.sender))
        {
            HandleFacilitatorAccepted(packet);
            return true;
        }
        // IsProxy is not used because it is false while the proxy setting is off, and that is the
        // very case reported next.
        if (!m_Proxy.IsUnassigned() && packet.sender == m_Proxy)
        {
            if (!m_UseProxy)
            {
                NetworkError(0, "Connected to proxy server but proxy support not enabled.");
                endUpdate = true;
                return true;
            }
            HandleProxyAccepted(packet, endUpdate);
            return true;
        }
        // Neither helper accepted, so this is an ordinary connection for the manager to handle.
        return false;
    case kNetworkNewIncomingConnection:
        if (!IsTester(packet.sender))
            return false;
        // The tester's connect-back means something only while this side asked for one.
        if (!m_Tester->IsPublicAddressTestRunning())
        {
            NetworkError(0, "Connection from the connection tester at %s without a running test was ignored.",
                         from.c_str());
            m_Manager.GetPeer().CloseConnection(packet.sender, true);
            return true;
        }
        // The tester is told as well, because Update overwrites this answer with the tester's own
        // at its next poll.
        m_LastTestAnswer = kConnectionTestPublicIPIsConnectable;
        m_Tester->ReachedFromTester();
        endUpdate = true;
        return true;
    case kNetworkDisconnectionNotification:
    case kNetworkConnectionLost:
        return HandleDisconnection(packet, kind, endUpdate);
    case kNetworkInvalidPassword:
        // A refusal from anyone else is about the game server's password and is left to the
        // manager.
        if (!IsProxy(packet.sender))
            return false;
        NetworkError(0, "The proxy server is using a password and has refused our connection because we did not set "
                        "it correctly.");
        SendToAll(kFailedToConnect, kind);
        return true;
    case kNetworkNatTargetNotConnected:
    case kNetworkNatConnectionToTargetLost:
    case kNetworkNatPunchthroughFailed:
    case kNetworkNatPunchthroughSucceeded:
        // A success message decides which address this peer connects to next, so it counts only
        // when it comes from the facilitator.
        if (!IsFacilitator(packet.sender))
        {
            NetworkError(0, "NAT punchthrough message %d from %s, which is not the facilitator, was ignored.", kind,
                         from.c_str());
            return true;
        }
        HandleNATResult(packet, kind);
        return true;
    case kNetworkProxyMessage:
    case kNetworkProxyServerInit:
        // Relayed messages act in the name of the client address they carry, so they are accepted
        // only by a server and only from its own proxy.
        if (!m_Manager.IsServer() || !IsProxy(packet.sender))
        {
            NetworkError(0, "Proxy message %d from %s, which is not this server's proxy, was ignored.", kind,
                         from.c_str());
            return true;
        }
        if (kind == kNetworkProxyServerInit)
            HandleProxyAnswer(packet);
        else
            HandleRelayedMessage(packet);
        return true;
    default:
        return false;
    }
}
