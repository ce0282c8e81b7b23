/*
 * Registers a running game server in a master server's database and fetches the lists of other
 * hosts. Two peers carry the traffic: host rows and their removal go through the network manager's
 * peer, queries through a peer owned here, and most answers of both end in HandlePacket. A request
 * made before its connection exists leaves a pending flag; the accepted-connection packet then
 * runs it again from the stored names or query type. NetworkUpdate sends the periodic updates and
 * drains the own peer, while HandleManagerPacket takes what arrives on the manager's peer. Both
 * paths share m_Address, resolved on first need and replaced by a redirect.
 */
#include "Runtime/Network/MasterServerInterface.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "PlatformDependent/Sockets/LocalAddresses.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkPeriphery.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_OBJECT_CLASS(MasterServerInterface)

namespace
{
// The bytes handed to the database with every update and query.
const char kProtocolPrefix[3] = {2, 0, 0};
// Seconds since the last row sent, be it a registration or an update. RegisterHost returns without
// an event to scripts when called sooner.
const double kRegistrationInterval = 2.0;
// Seconds without a QueryHostList call after which NetworkUpdate closes the own peer, unless a
// host is registered or registering.
const double kIdleQueryPeerSeconds = 20.0;
const size_t kAddressSlotBytes = 16;

// The names serve both directions: they label the cells of m_HostRow and find the columns of a
// received table. If a name differs from the one in the table, a missing game name, address or
// port drops the host, and a missing number reads as 0.
const char* const kColumnNAT = "NAT";
const char* const kColumnGameName = "Game name";
const char* const kColumnConnectedPlayers = "Connected players";
const char* const kColumnPlayerLimit = "Player limit";
const char* const kColumnPasswordProtected = "Password protected";
const char* const kColumnIPAddress = "IP address";
const char* const kColumnPort = "Port";
const char* const kColumnComment = "Comment";

void SendMasterServerMessage(const MessageIdentifier& message, int value)
{
    SendMessageToAllActiveGameObjects(message, MessageArgument::Int(value));
}

std::string MasterIPText(const NetworkAddress& address)
{
    char text[16];
    snprintf(text, sizeof(text), "%u.%u.%u.%u", address.ip[0], address.ip[1], address.ip[2], address.ip[3]);
    return text;
}

bool IsMasterAddressUnset(const NetworkAddress& address)
{
    return address.ip[0] == 0 && address.ip[1] == 0 && address.ip[2] == 0 && address.ip[3] == 0;
}

// Zero means that the manager's peer is not running; RegisterHost relies on this to refuse a host
// without a server.
int ManagerListenPort(NetworkManager& manager)
{
    NetworkPeer& peer = manager.GetPeer();
    return peer.IsActive() ? peer.GetInternalAddress().port : 0;
}

// Null covers three cases: no such column, a column of another kind, an empty cell. The table
// comes from the network, so the kind is checked before a caller reads the number or the bytes.
// The row must have a cell for each column, and the pointer is good only as long as the row.
DatabaseCell* HostCellOf(const DatabaseTable& table, DatabaseRow& row, const char* column, uint8_t kind)
{
    int index = table.FindColumn(column);
    if (index < 0 || table.columns[index].kind != kind || row.cells[index].isEmpty)
        return nullptr;
    return &row.cells[index];
}

// A missing number cannot be told from a real 0. ReadHostList rejects a port of 0 for that reason
// and accepts 0 in the other number columns.
int32_t HostNumberOf(const DatabaseTable& table, DatabaseRow& row, const char* column)
{
    const DatabaseCell* cell = HostCellOf(table, row, column, kDatabaseNumber);
    return cell != nullptr ? cell->number : 0;
}

// The addresses of an "IP address" cell: 16-byte slots, each a NUL-terminated text, up to the
// first empty slot. Another length gives none.
std::vector<std::string> HostAddressesOf(const std::string& cell)
{
    std::vector<std::string> addresses;
    // A cell of 40 bytes leaves 40 % 16 = 8 and is refused; 48 bytes are three slots. An empty
    // cell passes and gives an empty list without an error.
    if (cell.size() % kAddressSlotBytes != 0)
    {
        NetworkError(0, "Malformed data inside IP information packet. Size was %d", (int)cell.size());
        return addresses;
    }
    for (size_t slot = 0; slot < cell.size(); slot += kAddressSlotBytes)
    {
        const char* text = cell.data() + slot;
        size_t length = strnlen(text, kAddressSlotBytes);
        if (length == 0)
            break;
        addresses.emplace_back(text, length);
    }
    return addresses;
}
} // namespace

std::string GetDefaultMasterServerHost()
{
    // getenv answers null for an unset variable, which must not reach the std::string constructor.
    // The text may carry a port after the host; Resolve and GetPort split it.
    const char* host = getenv("QUARN_MASTER_SERVER");
    return host != nullptr ? host : "";
}

MasterServerInterface* GetMasterServerInterfacePtr()
{
    return static_cast<MasterServerInterface*>(GetGameManager(kMasterServerInterfaceSlot));
}

MasterServerInterface::MasterServerInterface(ObjectAllocator& allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode), m_OwnPeer(new NetworkPeer()), m_RegistrationPeer(nullptr),
      m_RegistrationPending(false), m_QueryPending(false), m_UpdatePending(false), m_RowIdentifier(-1),
      m_Registered(false), m_LastUpdateTime(0.0), m_LastQueryTime(0.0), m_Prefix(kProtocolPrefix, 3),
      m_UpdateRate(kDefaultMasterServerUpdateRate), m_DedicatedServer(false)
{
    m_Address.port = kDefaultMasterServerPort;
    // Idle time of the own peer counts from construction until the first query.
    m_LastQueryTime = Now();
    // The order is a contract: FillHostRow writes its values by position, and the log line in
    // RegisterHost reads cells 0, 2, 3 and 4. A new column must be added to names, kinds and
    // FillHostRow at the same index, and the loops' count of 8 raised.
    const char* names[] = {kColumnNAT,          kColumnGameName,          kColumnConnectedPlayers,
                           kColumnPlayerLimit,  kColumnPasswordProtected, kColumnIPAddress,
                           kColumnPort,         kColumnComment};
    const uint8_t kinds[] = {kDatabaseNumber, kDatabaseText,   kDatabaseNumber, kDatabaseNumber,
                             kDatabaseNumber, kDatabaseBinary, kDatabaseNumber, kDatabaseText};
    for (int i = 0; i < 8; ++i)
    {
        DatabaseNamedCell cell;
        cell.column = names[i];
        cell.cell.kind = kinds[i];
        m_HostRow.push_back(cell);
    }
}

MasterServerInterface::~MasterServerInterface()
{
    // The stored pointer may have outlived the manager's peer, so it is compared with the current
    // peer and used only when they are the same.
    if (m_RegistrationPeer != nullptr)
    {
        if (NetworkManager* manager = GetNetworkManagerPtr())
            if (&manager->GetPeer() == m_RegistrationPeer)
                m_RegistrationPeer->DetachPlugin(&m_RegistrationClient);
    }
    m_OwnPeer->Shutdown(0);
    m_OwnPeer->DetachPlugin(&m_QueryClient);
}

// Adds nothing to the base class's data: address, names and registration state are not serialized
// here.
template<class TransferFunction>
void MasterServerInterface::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

QUARN_IMPLEMENT_TRANSFER(MasterServerInterface)

double MasterServerInterface::Now() const
{
    // A clock set from outside must count in seconds, as the intervals are compared with its
    // differences. The wall clock used otherwise moves in whole seconds.
    if (m_Clock)
        return m_Clock();
    return (double)time(nullptr);
}

std::string MasterServerInterface::AddressText() const
{
    return m_Address.ToString();
}

// Replaces the host but keeps a port that was set explicitly; without one the port returns to the
// default. It tells scripts nothing on failure, unlike Resolve.
void MasterServerInterface::SetAddress(const std::string& host)
{
    uint32_t address = 0;
    // The environment's port belongs to the environment's host.
    uint16_t port = m_PortSet ? m_Address.port : kDefaultMasterServerPort;
    // Clearing first means that a failed lookup leaves no stale host behind: the address counts as
    // unset, and the next Resolve falls back to the default host.
    m_Address = NetworkAddress();
    m_Address.port = port;
    if (!ResolveIPv4Address(host, address))
    {
        NetworkError(0, "Cannot resolve master server address, you must be connected to the internet before using "
                        "it or set the address to something accessible to you.");
        return;
    }
    // The four bytes are copied in memory order, so the resolver's result must already hold the
    // first octet first.
    memcpy(m_Address.ip, &address, 4);
}

// Answers what is known now and starts no lookup, so the text is empty until an address has been
// set or resolved.
std::string MasterServerInterface::GetAddress() const
{
    return IsMasterAddressUnset(m_Address) ? std::string() : MasterIPText(m_Address);
}

// The unset test comes first so that an all-zero sender cannot match before a master server is
// known. Both packet paths use this to decide whom to listen to.
bool MasterServerInterface::IsMasterServerAddress(const NetworkAddress& address) const
{
    return !IsMasterAddressUnset(m_Address) && address == m_Address;
}

int MasterServerInterface::GetPort() const
{
    // Once the port was set or the address resolved, m_Address holds the port in use. Before that
    // the port of the default host is looked up without storing it, so asking changes nothing.
    if (m_PortSet || !IsMasterAddressUnset(m_Address))
        return m_Address.port;
    std::string host;
    uint16_t port = 0;
    bool hasPort = false;
    if (SplitHostAndPort(GetDefaultMasterServerHost(), host, port, hasPort) && hasPort)
        return port;
    return m_Address.port;
}

// Makes sure m_Address has a host, taking the default one when none is set. A resolved address is
// kept and not looked up again. On failure the caller's code goes to scripts and the address stays
// unset, so a later call tries again.
bool MasterServerInterface::Resolve(int failure)
{
    if (!IsMasterAddressUnset(m_Address))
        return true;
    std::string host;
    uint16_t port = 0;
    bool hasPort = false;
    uint32_t address = 0;
    if (!SplitHostAndPort(GetDefaultMasterServerHost(), host, port, hasPort) || !ResolveIPv4Address(host, address))
    {
        NetworkError(0, "Cannot resolve master server address, you must be connected to the internet before using "
                        "it or set the address to something accessible to you.");
        SendMasterServerMessage(kFailedToConnectToMasterServer, failure);
        return false;
    }
    memcpy(m_Address.ip, &address, 4);
    // An explicitly set port wins over the one that came with the default host.
    if (hasPort && !m_PortSet)
        m_Address.port = port;
    return true;
}

// Starts the registration connection; success here means only that the attempt began. The outcome
// arrives later as a packet in HandleManagerPacket.
bool MasterServerInterface::ConnectManagerPeer(NetworkManager& manager)
{
    if (!manager.GetPeer().Connect(MasterIPText(m_Address).c_str(), m_Address.port, nullptr, 0, 12, 500))
    {
        NetworkError(0, "Internal error while attempting to connect to master server\n");
        SendMasterServerMessage(kFailedToConnectToMasterServer, kNetworkInternalDirectConnectFailed);
        return false;
    }
    NetworkInfo(0, "Attempting to connect to master server at %s:%d", MasterIPText(m_Address).c_str(), m_Address.port);
    // Makes HandlePacket repeat the registration once the connection is accepted, and holds back
    // RegisterHost and the periodic update until then.
    m_RegistrationPending = true;
    return true;
}

// True only when the manager's peer is connected already and a row can be sent at once. False
// covers both a failure and a connection just started, so callers simply return and leave the rest
// to the accepted packet.
bool MasterServerInterface::ConnectIfNeeded()
{
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager == nullptr || !Resolve(kNetworkInternalDirectConnectFailed))
        return false;
    if (manager->GetPeer().IsActive() && manager->GetPeer().IsConnected(m_Address))
        return true;
    ConnectManagerPeer(*manager);
    return false;
}

// Opens the connection for queries on the own peer, starting that peer if necessary. The query
// itself is sent when HandlePacket sees the connection accepted.
void MasterServerInterface::ConnectOwnPeer()
{
    if (!Resolve(kNetworkIncorrectParameters))
        return;
    if (!m_OwnPeer->IsActive() && !m_OwnPeer->Startup(1, 30, 0))
        SendMasterServerMessage(kFailedToConnectToMasterServer, kNetworkCreateSocketOrThreadFailure);
    m_OwnPeer->AttachPlugin(&m_QueryClient);
    if (!m_OwnPeer->Connect(MasterIPText(m_Address).c_str(), m_Address.port, nullptr, 0, 12, 500))
    {
        // With the peer full the error is only logged; scripts get the failure event in the other
        // case.
        if (m_OwnPeer->GetConnectionCount() >= m_OwnPeer->GetMaximumPeers())
            NetworkError(0, "Internal error while connecting to master server. Too many connected peers.");
        else
        {
            NetworkError(0, "Internal error while attempting to connect to master server.");
            SendMasterServerMessage(kFailedToConnectToMasterServer, kNetworkIncorrectParameters);
        }
    }
}

// Publishes the game or, without a connection, stores its texts and starts connecting. In that
// case HandlePacket calls this again with the stored texts, so a registration usually passes
// through here twice.
void MasterServerInterface::RegisterHost(const std::string& gameType, const std::string& gameName,
                                         const std::string& comment)
{
    // A call that comes too soon is dropped, not queued. With a row sent at second 100, a call at
    // 101 returns here and one at 102 goes on.
    if (m_RegistrationPending || Now() - m_LastUpdateTime < kRegistrationInterval)
        return;
    NetworkManager* manager = GetNetworkManagerPtr();
    if (gameType.empty())
    {
        NetworkError(0, "Empty game type given during host registration, aborting");
        SendMasterServerMessage(kMasterServerEvent, kRegistrationFailedGameType);
        return;
    }
    if (gameName.empty())
    {
        NetworkError(0, "Empty game name given during host registration, aborting");
        SendMasterServerMessage(kMasterServerEvent, kRegistrationFailedGameName);
        return;
    }
    if (manager == nullptr || ManagerListenPort(*manager) == 0)
    {
        NetworkError(0, "It's not possible to register a host until it is running.");
        SendMasterServerMessage(kMasterServerEvent, kRegistrationFailedNoServer);
        return;
    }
    // Stored before the connection is tested, because the repeated call after the connection takes
    // its arguments from these members.
    m_GameType = gameType;
    m_GameName = gameName;
    m_Comment = comment;
    // Remembered so that the destructor can detach the client from this very peer.
    m_RegistrationPeer = &manager->GetPeer();
    m_RegistrationPeer->AttachPlugin(&m_RegistrationClient);
    if (!ConnectIfNeeded())
        return;

    // The result is not needed here: a registration is sent even if the row is unchanged, whereas
    // SendHostUpdate sends nothing then.
    FillHostRow(*manager);
    m_LastUpdateTime = Now();
    SendRow(*manager, false);
    NetworkLog(0,
               "Sent host registration to master server, registering a %sNAT assisted game as\n \"%s\", %d, %d, %s, "
               "\"%s\"",
               m_HostRow[0].cell.number != 0 ? "" : "non-", m_GameName.c_str(), m_HostRow[2].cell.number,
               m_HostRow[3].cell.number, m_HostRow[4].cell.number != 0 ? "password protected" : "not password protected",
               m_Comment.c_str());
    m_Registered = true;
}

// Rebuilds the row from the manager's current state and tells whether anything differs from the
// row held so far. The new values are stored at once, so a second call without a change answers
// false.
bool MasterServerInterface::FillHostRow(NetworkManager& manager)
{
    std::vector<std::string> addresses = GetLocalAddresses();
    if (addresses.empty())
        NetworkError(0, "Could not retreive internal IP address. Host registration failed.");
    // Every slot starts as zeros and at most 15 bytes are copied into it, so each text keeps its
    // terminating NUL, as HostAddressesOf expects.
    std::string slots(addresses.size() * kAddressSlotBytes, '\0');
    for (size_t i = 0; i < addresses.size(); ++i)
        memcpy(&slots[i * kAddressSlotBytes], addresses[i].data(),
               addresses[i].size() < kAddressSlotBytes - 1 ? addresses[i].size() : kAddressSlotBytes - 1);

    // A server that is not dedicated plays too, but is not among the manager's players. With 3
    // players and 8 connections allowed the row says 4 of 9; a dedicated server says 3 of 8.
    int extra = m_DedicatedServer ? 0 : 1;
    // Same order as the columns set up in the constructor.
    const DatabaseCell values[] = {
        DatabaseCell::Number(manager.GetPeriphery().GetUseNAT() ? 1 : 0),
        DatabaseCell::Text(m_GameName),
        DatabaseCell::Number((int32_t)manager.GetPlayers().size() + extra),
        DatabaseCell::Number(manager.GetMaxConnections() + extra),
        DatabaseCell::Number(manager.GetIncomingPassword().empty() ? 0 : 1),
        DatabaseCell::Binary(slots),
        DatabaseCell::Number(ManagerListenPort(manager)),
        DatabaseCell::Text(m_Comment),
    };
    // A cell that is still empty counts as a change, whatever its new value.
    bool changed = false;
    for (int i = 0; i < 8; ++i)
        changed |= m_HostRow[i].cell.isEmpty || m_HostRow[i].cell != values[i];
    if (changed)
        for (int i = 0; i < 8; ++i)
            m_HostRow[i].cell = values[i];
    return changed;
}

// Sends m_HostRow as it stands, so FillHostRow must have run before. The game type names the
// table.
void MasterServerInterface::SendRow(NetworkManager& manager, bool withIdentifier)
{
    DatabaseUpdateRequest request;
    request.table = m_GameType;
    request.password = m_Prefix;
    request.mode = kDatabaseUpdateOrAddRow;
    request.hasRowId = withIdentifier;
    // While no identifier is known this is -1 converted to unsigned; callers then pass
    // withIdentifier as false, which marks the field as not set.
    request.rowId = (uint32_t)m_RowIdentifier;
    request.cells = m_HostRow;
    manager.GetPeer().AttachPlugin(&m_RegistrationClient);
    m_RegistrationClient.UpdateRow(manager.GetPeer(), request, m_Address);
}

// Sends the row again if it changed. Without a connection it starts one and returns; the accepted
// packet then goes through RegisterHost, which sends the full row.
void MasterServerInterface::SendHostUpdate()
{
    if (m_UpdatePending)
    {
        NetworkInfo(0, "Still waiting for a master server reponse to another host update, ignoring this update.");
        return;
    }
    if (!ConnectIfNeeded())
        return;
    NetworkManager* manager = GetNetworkManagerPtr();
    // An unchanged row leaves m_LastUpdateTime alone. Once the interval has passed, NetworkUpdate
    // therefore checks again on each call, and the next change goes out without waiting for
    // another interval.
    if (!FillHostRow(*manager))
        return;
    m_LastUpdateTime = Now();
    // -1 means that the master server has not answered with a row identifier yet, so the row goes
    // out without one.
    if (m_RowIdentifier == -1)
    {
        SendRow(*manager, false);
        NetworkInfo(0, "Sent new host update to master server");
    }
    else
    {
        SendRow(*manager, true);
        NetworkInfo(0, "Sent host update to master server with identifier %d", m_RowIdentifier);
    }
    m_Registered = true;
}

// Asks for the hosts of one game type. With a connection the query leaves at once; otherwise the
// type is kept in m_QueryType and the query follows when the connection is accepted.
void MasterServerInterface::QueryHostList(const std::string& gameType)
{
    // Set before any early return, so even a call dropped because a query is pending keeps the own
    // peer from being closed as idle.
    m_LastQueryTime = Now();
    if (m_QueryPending)
        return;
    if (gameType.empty())
    {
        NetworkError(0, "Empty game type given in QueryHostList(), aborting query.");
        return;
    }
    m_QueryType = gameType;
    if (!Resolve(kNetworkIncorrectParameters))
        return;
    if (m_OwnPeer->IsActive() && m_OwnPeer->IsConnected(m_Address))
    {
        DatabaseQueryRequest request;
        request.table = m_QueryType;
        request.password = m_Prefix;
        m_QueryClient.QueryTable(*m_OwnPeer, request, m_Address);
        return;
    }
    ConnectOwnPeer();
    m_QueryPending = true;
}

// Asks for the row's removal where that is possible and then forgets the host in any case. The
// request comes first because it needs the game type and the identifier that are cleared below.
void MasterServerInterface::UnregisterHost()
{
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager != nullptr)
    {
        NetworkPeer& peer = manager->GetPeer();
        // Without a known address, a live connection or an identifier there is no row that could
        // be named to the master server, so only the local state is cleared.
        if (!IsMasterAddressUnset(m_Address) && peer.IsActive() && peer.IsConnected(m_Address) && m_RowIdentifier != -1)
        {
            DatabaseRemoveRequest request;
            request.table = m_GameType;
            request.password = m_Prefix;
            request.rowId = (uint32_t)m_RowIdentifier;
            m_RegistrationClient.RemoveRow(peer, request, m_Address);
        }
        if (manager->IsServer())
        {
            peer.DetachPlugin(&m_RegistrationClient);
            m_RegistrationPeer = nullptr;
        }
    }
    m_RowIdentifier = -1;
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_Registered = false;
}

// For a lost or failed manager connection: clears what waited on it. The names and the row
// identifier stay, so the host can be announced again. Queries have a peer of their own and are
// not touched.
void MasterServerInterface::ResetPendingRequests()
{
    m_RegistrationPending = false;
    m_UpdatePending = false;
    m_Registered = false;
}

// Called regularly: sends a due host update on the manager's peer, closes an idle own peer, then
// handles what that peer has received.
void MasterServerInterface::NetworkUpdate()
{
    if (!m_OwnPeer)
        return;
    double now = Now();
    // An update rate of 0 or less turns periodic updates off. The comparison is strict: with a
    // rate of 60 and a row sent at second 100, nothing is due at 160 yet. A pending registration
    // will send the row itself.
    if (m_UpdateRate > 0 && m_Registered && now - m_LastUpdateTime > m_UpdateRate && m_GameName.size() > 1 &&
        !m_RegistrationPending)
        SendHostUpdate();
    if (!m_OwnPeer->IsActive())
        return;
    if (!m_Registered && !m_RegistrationPending && now - m_LastQueryTime > kIdleQueryPeerSeconds)
        m_OwnPeer->Shutdown(50);
    NetworkPacket packet;
    while (m_OwnPeer->Receive(packet))
    {
        int kind = GetNetworkMessageKind(packet.data.data(), packet.data.size());
        // Only the master server speaks on this peer; anything else that reached it is dropped.
        if (!IsMasterServerAddress(packet.sender))
        {
            NetworkError(0, "Message %d from %s, which is not the master server, was ignored.", kind,
                         packet.sender.ToString().c_str());
            continue;
        }
        HandlePacket(packet, kind, true);
    }
}

// Drops connection, host list and names, and puts address, port and update rate back to their
// defaults, so that the next use resolves the master server anew.
void MasterServerInterface::NetworkShutdown()
{
    m_OwnPeer->Shutdown(100);
    m_HostList.clear();
    m_Address = NetworkAddress();
    m_Address.port = kDefaultMasterServerPort;
    m_PortSet = false;
    m_PreviousAddress = NetworkAddress();
    m_GameType.clear();
    m_GameName.clear();
    m_Comment.clear();
    m_QueryType.clear();
    m_RegistrationPending = false;
    m_QueryPending = false;
    m_UpdatePending = false;
    m_Registered = false;
    m_DedicatedServer = false;
    m_RowIdentifier = -1;
    m_UpdateRate = kDefaultMasterServerUpdateRate;
}

// Sorts out the master server's packets among all that the manager's peer receives. True means the
// packet is dealt with; false leaves it to the caller, as with a connection accepted by some other
// address.
bool MasterServerInterface::HandleManagerPacket(const NetworkPacket& packet, int kind)
{
    bool fromMaster = IsMasterServerAddress(packet.sender);
    NetworkManager* manager = GetNetworkManagerPtr();
    switch (kind)
    {
    case kNetworkConnectionRequestAccepted:
        if (!fromMaster)
            return false;
        HandlePacket(packet, kind, false);
        return true;
    case kNetworkConnectionAttemptFailed:
        // On a peer that is not a server the failure is left to the caller, even if it came from
        // the master server's address.
        if (!fromMaster || manager == nullptr || !manager->IsServer())
            return false;
        NetworkError(0, "The connection request to master server at %s failed. Are you sure it can be connected to?",
                     packet.sender.ToString().c_str());
        ResetPendingRequests();
        SendMasterServerMessage(kFailedToConnectToMasterServer, kind);
        return true;
    case kNetworkDisconnectionNotification:
    case kNetworkConnectionLost:
        if (fromMaster)
        {
            NetworkInfo(0, "Lost connection to master server, reconnecting and resending host info");
            // The flags are cleared before the update, because a set m_UpdatePending would make
            // SendHostUpdate return at once.
            ResetPendingRequests();
            SendHostUpdate();
            return true;
        }
        // The master server this host was moved away from says goodbye: nothing is lost.
        if (!IsMasterAddressUnset(m_PreviousAddress) && packet.sender == m_PreviousAddress && manager != nullptr &&
            manager->IsServer())
            return true;
        return false;
    case kDatabaseQueryResult:
    case kDatabaseUnknownTable:
    case kDatabaseIncorrectPassword:
    case kNetworkMasterServerRegistered:
    case kNetworkMasterServerRedirect:
    case kNetworkMasterServerMessage:
        // Anyone else could otherwise fill the host list or move this host's master server.
        if (!fromMaster)
        {
            NetworkError(0, "Message %d from %s, which is not the master server, was ignored.", kind,
                         packet.sender.ToString().c_str());
            return true;
        }
        // Redirects go directly to ReceiveRedirect with ownPeer false: this moves the host
        // registration, while one on the own peer moves the queries.
        if (kind == kNetworkMasterServerRedirect)
            ReceiveRedirect(packet, false);
        else
            HandlePacket(packet, kind, false);
        return true;
    default:
        return false;
    }
}

// Handles packets of both peers; callers have checked that the sender is the master server.
// Connection failures and losses reach it from the own peer, as HandleManagerPacket deals with the
// manager's itself, so those cases reset only the query.
void MasterServerInterface::HandlePacket(const NetworkPacket& packet, int kind, bool ownPeer)
{
    const std::string from = packet.sender.ToString();
    switch (kind)
    {
    case kNetworkConnectionRequestAccepted:
        NetworkInfo(0, "Connected to master server at %s", from.c_str());
        // Each flag is cleared before its request is repeated: RegisterHost, QueryHostList and
        // SendHostUpdate all return early while their own flag is set, and the request would be
        // lost.
        if (m_RegistrationPending)
        {
            m_RegistrationPending = false;
            // Copies, because RegisterHost takes references and assigns to these same members.
            std::string type = m_GameType, name = m_GameName, comment = m_Comment;
            RegisterHost(type, name, comment);
        }
        if (m_QueryPending)
        {
            m_QueryPending = false;
            QueryHostList(m_QueryType);
        }
        if (m_UpdatePending)
        {
            m_UpdatePending = false;
            SendHostUpdate();
        }
        break;
    case kNetworkConnectionAttemptFailed:
        NetworkError(0, "Failed to connect to master server at %s", from.c_str());
        SendMasterServerMessage(kFailedToConnectToMasterServer, kind);
        m_QueryPending = false;
        break;
    case kNetworkDisconnectionNotification:
        NetworkInfo(0, "Disconnected from master server");
        SendMasterServerMessage(kDisconnectedFromMasterServer, kind);
        m_QueryPending = false;
        break;
    case kNetworkConnectionLost:
        NetworkError(0, "Connection with master server lost");
        SendMasterServerMessage(kDisconnectedFromMasterServer, kind);
        m_QueryPending = false;
        break;
    case kNetworkConnectionBanned:
        NetworkError(0, "Temporarily banned from the master server");
        SendMasterServerMessage(kFailedToConnectToMasterServer, kind);
        break;
    case kDatabaseQueryResult:
        ReceiveHostList(packet);
        break;
    case kDatabaseUnknownTable:
        NetworkError(0, "Unkown game type");
        break;
    case kDatabaseIncorrectPassword:
        NetworkError(0, "Incorrect master server password");
        break;
    case kNetworkMasterServerRegistered:
    {
        NetworkBitStream stream(packet.data.data(), packet.data.size());
        uint32_t identifier;
        if (!ReadNetworkMasterServerRegistered(stream, identifier))
        {
            NetworkError(0, "Received a malformed registration answer from the master server, ignored.");
            break;
        }
        NetworkInfo(0, "Received identifier %u from master server", identifier);
        SendMasterServerMessage(kMasterServerEvent, kRegistrationSucceeded);
        // From now on updates and the removal name this row.
        m_RowIdentifier = (int)identifier;
        break;
    }
    case kNetworkMasterServerRedirect:
        ReceiveRedirect(packet, ownPeer);
        break;
    case kNetworkMasterServerMessage:
        ReceiveMessage(packet);
        break;
    default:
        NetworkError(0, "Unknown message from master server (%s) %d", from.c_str(), kind);
        break;
    }
}

// Turns a query answer into hosts appended to the given list. False means that the table itself
// could not be read; a single bad row is logged and skipped, and the others are still taken.
bool ReadHostList(const uint8_t* data, size_t length, const std::string& gameType, std::vector<HostData>& hosts)
{
    NetworkBitStream stream(data, length);
    DatabaseTable table;
    if (!ReadDatabaseTable(stream, table))
    {
        NetworkError(0, "Received malformed data in the host list from the master server\n");
        return false;
    }
    int commentColumn = table.FindColumn(kColumnComment);
    // The GUID column is found by its place right after the comment, not by name: a comment at
    // index 7 puts it at 8. Without a comment column no row has a GUID and all are skipped.
    int guidColumn = commentColumn >= 0 ? commentColumn + 1 : -1;
    hosts.reserve(hosts.size() + table.rows.size());
    // The table is ours: its texts move into the hosts.
    for (DatabaseRow& row : table.rows)
    {
        DatabaseCell* name = HostCellOf(table, row, kColumnGameName, kDatabaseText);
        const DatabaseCell* addresses = HostCellOf(table, row, kColumnIPAddress, kDatabaseBinary);
        int32_t port = HostNumberOf(table, row, kColumnPort);
        bool hasGuid = guidColumn >= 0 && guidColumn < (int)table.columns.size() &&
                       table.columns[guidColumn].kind == kDatabaseText && !row.cells[guidColumn].isEmpty;
        // A host needs a name, an address cell, a port and a GUID to be listed. The comment may be
        // missing and then stays empty.
        if (name == nullptr || addresses == nullptr || addresses->bytes.empty() || port == 0 || !hasGuid)
        {
            NetworkError(0, "Received malformed data in the host list from the master server\n");
            continue;
        }
        HostData host;
        host.useNat = HostNumberOf(table, row, kColumnNAT);
        // The table does not supply the game type; it is the one the caller asked for.
        host.gameType = gameType;
        host.gameName = std::move(name->bytes);
        host.connectedPlayers = HostNumberOf(table, row, kColumnConnectedPlayers);
        host.playerLimit = HostNumberOf(table, row, kColumnPlayerLimit);
        host.IP = HostAddressesOf(addresses->bytes);
        host.port = port;
        host.passwordProtected = HostNumberOf(table, row, kColumnPasswordProtected) != 0 ? 1 : 0;
        if (DatabaseCell* comment = HostCellOf(table, row, kColumnComment, kDatabaseText))
            host.comment = std::move(comment->bytes);
        host.guid = std::move(row.cells[guidColumn].bytes);
        hosts.push_back(std::move(host));
    }
    return true;
}

// Replaces the host list with the answer to the last query. The old list goes first, so a
// malformed or empty answer leaves it empty.
void MasterServerInterface::ReceiveHostList(const NetworkPacket& packet)
{
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager != nullptr && manager->GetDebugLevel() > 0)
        LogString("Incoming host list query response from master server.");
    m_HostList.clear();
    // Read completely into a local list before any event is sent. An answer with three hosts sends
    // three events, with the list holding 1, 2 and then 3 hosts; one without hosts sends none.
    std::vector<HostData> hosts;
    ReadHostList(packet.data.data(), packet.data.size(), m_QueryType, hosts);
    // A script hearing of one host may already look at the list.
    for (HostData& host : hosts)
    {
        m_HostList.push_back(std::move(host));
        SendMasterServerMessage(kMasterServerEvent, kHostListReceived);
    }
}

// Moves this host to another master server and facilitator. The new address applies to both peers,
// but only the side that got the redirect reconnects here: the own peer repeats its query, the
// manager's peer announces the host again.
void MasterServerInterface::ReceiveRedirect(const NetworkPacket& packet, bool ownPeer)
{
    NetworkBitStream stream(packet.data.data(), packet.data.size());
    NetworkAddress master, facilitator;
    // Both addresses are read before anything changes, so a malformed packet leaves the current
    // master server in place.
    if (!ReadNetworkMasterServerRedirect(stream, master, facilitator))
    {
        NetworkError(0, "Received a malformed redirect from the master server, ignored.");
        return;
    }
    if (m_FacilitatorMoveHandler)
        m_FacilitatorMoveHandler(facilitator);
    else if (NetworkManager* manager = GetNetworkManagerPtr())
        manager->GetPeriphery().MoveFacilitator(facilitator);
    // Kept for two uses after m_Address changes: closing the old connection below, and recognizing
    // the old server's disconnect notice in HandleManagerPacket.
    NetworkAddress previous = m_Address;
    m_PreviousAddress = previous;
    m_Address = master;
    // These belong to the old server. ConnectManagerPeer sets the registration flag again when it
    // starts the new connection.
    m_RegistrationPending = false;
    m_UpdatePending = false;
    m_Registered = false;
    if (ownPeer)
    {
        NetworkInfo(0, "Redirecting master server host list queries to %s", master.ToString().c_str());
        NetworkInfo(0, "Changing facilitator location to %s", facilitator.ToString().c_str());
        // The peer is closed and the flag cleared before the query, since QueryHostList returns
        // early while a query is pending. It then finds no connection, connects to the new address
        // and sends the query once accepted.
        m_OwnPeer->Shutdown(0);
        m_QueryPending = false;
        QueryHostList(m_QueryType);
        return;
    }
    NetworkInfo(0, "Redirecting master server host updates to %s", master.ToString().c_str());
    NetworkInfo(0, "Changing facilitator location to %s", facilitator.ToString().c_str());
    if (NetworkManager* manager = GetNetworkManagerPtr())
        manager->GetPeer().CloseConnection(previous, true);
    // The new master server has not seen this host yet: registering there is no repeat of the
    // registration the old one had just taken (a master server redirects as a peer connects, so
    // the two-second rule would otherwise always drop it and leave the host unlisted).
    m_LastUpdateTime = Now() - kRegistrationInterval;
    // Not connected to the new server yet, this normally starts the connection, and RegisterHost
    // follows when it is accepted. With the time set back from 100 to 98, the difference is at
    // least 2 and passes the interval check.
    SendHostUpdate();
}

void MasterServerInterface::ReceiveMessage(const NetworkPacket& packet)
{
    NetworkBitStream stream(packet.data.data(), packet.data.size());
    std::string text;
    if (!ReadNetworkMasterServerMessage(stream, text))
    {
        NetworkError(0, "Received a malformed text message from the master server, ignored.");
        return;
    }
    if (text.empty())
        return;
    // Cuts the text at its first NUL, so the std::string holds no more than a C string would show:
    // "abc", NUL, "def" becomes "abc".
    text.resize(strnlen(text.data(), text.size()));
    std::string line = "Message from master server: " + text;
    LogString(line.c_str());
}
