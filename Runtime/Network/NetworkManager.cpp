/*
 * Runs a game's networking over one peer: it starts servers and client connections, keeps the
 * player table, and moves RPCs, view states and view ID batches between players. NetworkUpdate
 * takes packets from the peer and passes them through DispatchPacket to HandlePacket, which offers
 * them to the master-server interface and the periphery before its own switch. Registered RPCs
 * come back through thunks to the Receive methods, which check the sender before acting. A client
 * counts as disconnected until ReceiveClientInit has filled in its player ID and the server's
 * record. The server relays and buffers calls, and RegisterClient replays the buffer to a new
 * player.
 */
#include "Runtime/Network/NetworkManager.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "External/NetworkPeer/NetworkRpcPacket.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/ObjectInUseScope.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkPeriphery.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(NetworkManager)

namespace
{
// The number of view IDs in one batch on a server. Clients do not use this constant once
// connected: RegisterClient sends them the server's size and ReceiveClientInit sets up their
// allocator with it.
const int kViewIDBatchSize = 50;
const int kDefaultMinimumViewIDs = 100;
const int kDefaultMaxBufferedCallsPerPlayer = 1000;
const size_t kDefaultMaxBufferedBytesPerPlayer = 1000000;
// How long one frame may spend on arriving packets.
const int kPacketBudgetMs = 10;

// Null until SetNetworkRPCInvoker is called; InvokeRPC then logs an error instead of calling a
// script method.
NetworkRPCInvoker s_RPCInvoker = nullptr;

// A function-local static is built on first use, so names can be added before a manager exists.
// The set also outlives a manager, and the constructor registers its names with the new peer.
std::set<std::string>& ScriptRPCNames()
{
    static std::set<std::string> names;
    return names;
}

void ReceiveScriptRPCThunk(const NetworkRpcCall& call, void* userData)
{
    static_cast<NetworkManager*>(userData)->ReceiveScriptRPC(call);
}

void ReceiveNetworkDestroyThunk(const NetworkRpcCall& call, void* userData)
{
    static_cast<NetworkManager*>(userData)->ReceiveNetworkDestroy(call);
}

const char* const kNetworkDestroyRPC = "__RPCNetworkDestroy";
const char* const kRequestViewIDBatchRPC = "__RPCRequestViewIDBatch";
const char* const kReceiveViewIDBatchRPC = "__RPCReceiveViewIDBatch";
// Counts the batches handed out at the handshake as well as later requests. With the default batch
// size of 50, a player can hold 1000 * 50 = 50000 view IDs.
const int kDefaultMaxBatchesPerPlayer = 1000;

void ReceiveViewIDBatchRequestThunk(const NetworkRpcCall& call, void* userData)
{
    static_cast<NetworkManager*>(userData)->ReceiveViewIDBatchRequest(call);
}

void ReceiveViewIDBatchThunk(const NetworkRpcCall& call, void* userData)
{
    static_cast<NetworkManager*>(userData)->ReceiveViewIDBatch(call);
}

// The level grows with detail: errors ask for 0, NetworkInfo for 1 and NetworkLog for 2. At debug
// level 1 the first two are printed and NetworkLog lines are dropped. Without a manager the level
// counts as 0.
void LogNetworkLine(int minimumLevel, bool error, int32_t context, const char* format, va_list arguments)
{
    NetworkManager* manager = GetNetworkManagerPtr();
    int level = manager != nullptr ? manager->GetDebugLevel() : 0;
    if (level < minimumLevel)
        return;
    // A longer line is cut, not overrun: vsnprintf writes at most 2047 characters and the
    // terminator.
    char text[2048];
    vsnprintf(text, sizeof(text), format, arguments);
    // Errors go through the manager, which knows whether a packet is being handled and can hold
    // back a flood from one sender. The format goes along with the finished text, for the limiter.
    if (error && manager != nullptr)
        manager->LogError(format, text, context);
    else if (error)
        ErrorStringObject(text, context);
    else
        QUARN_LOG_AT(kLogModeLog, text, context);
}

void SendToAllGameObjects(const MessageIdentifier& message, int value)
{
    SendMessageToAllActiveGameObjects(message, MessageArgument::Int(value));
}

template <typename T>
void EraseValue(std::vector<T*>& list, T* value)
{
    // std::remove keeps the order of the remaining views and the erase drops the tail. A value
    // that is not in the list leaves it unchanged.
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}
} // namespace

// The call's bits are stored from the most significant bit of each byte.
NetworkBitStream NetworkStreamOfBits(const uint8_t* bits, size_t bitCount)
{
    NetworkBitStream stream;
    if (bitCount / 8 > 0)
        stream.WriteBytes(bits, bitCount / 8);
    // The bits after the last whole byte are written one at a time, so that no padding gets into
    // the stream. For 11 bits, one byte is copied above, then i = 8, 9 and 10 read bits[1] shifted
    // right by 7, 6 and 5.
    for (size_t i = bitCount / 8 * 8; i < bitCount; ++i)
        stream.WriteBit(((bits[i / 8] >> (7 - i % 8)) & 1) != 0);
    return stream;
}

void NetworkError(int32_t context, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    LogNetworkLine(0, true, context, format, arguments);
    va_end(arguments);
}

void NetworkInfo(int32_t context, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    LogNetworkLine(1, false, context, format, arguments);
    va_end(arguments);
}

void NetworkLog(int32_t context, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    LogNetworkLine(2, false, context, format, arguments);
    va_end(arguments);
}

NetworkManager* GetNetworkManagerPtr()
{
    return static_cast<NetworkManager*>(GetGameManager(kNetworkManagerSlot));
}

NetworkManager::NetworkManager(ObjectAllocator& allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode), m_DebugLevel(0), m_SendRate(15.0f), m_PeerType(kNetworkDisconnected),
      m_MessageQueueRunning(true), m_LastSendTime(-1.0), m_PlayerID(-1), m_LastPlayerID(0),
      m_MinimumViewIDs(kDefaultMinimumViewIDs), m_LevelPrefix(0), m_Peer(new NetworkPeer()), m_SendMask(0),
      m_MaxConnections(0), m_MaxBatchesPerPlayer(kDefaultMaxBatchesPerPlayer), m_MultiConnectPending(false),
      m_MultiConnectStart(0.0), m_MaxBufferedCallsPerPlayer(kDefaultMaxBufferedCallsPerPlayer),
      m_MaxBufferedBytesPerPlayer(kDefaultMaxBufferedBytesPerPlayer), m_Dispatching(false), m_WalkDepth(0),
      m_Periphery(new NetworkPeriphery(*this))
{
    // Set up as a server's allocator with player ID 0; InitializeServer and ReceiveClientInit
    // initialize it anew for the role the peer then takes.
    m_Allocator.Initialize(kViewIDBatchSize, m_MinimumViewIDs, 0, -1);
    RegisterNetworkInstantiate();
    m_Peer->RegisterRpc(kNetworkDestroyRPC, &ReceiveNetworkDestroyThunk, this);
    m_Peer->RegisterRpc(kRequestViewIDBatchRPC, &ReceiveViewIDBatchRequestThunk, this);
    m_Peer->RegisterRpc(kReceiveViewIDBatchRPC, &ReceiveViewIDBatchThunk, this);
    // Covers the names scripts added before this manager existed. Names added later reach the peer
    // through AddScriptRPCName.
    for (const std::string& name : ScriptRPCNames())
        RegisterScriptRPC(name);
    ResetState();
}

NetworkManager::~NetworkManager()
{
    m_Peer->Shutdown(0);
    for (NetworkView* view : m_LoadedViews)
        view->ResetNetworkState();
}

template<class TransferFunction>
void NetworkManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.TransferWithTypeString(m_DebugLevel, "m_DebugLevel", "int");
    // The transferred name is spelled "m_Sendrate", unlike the member. It is the serialized name,
    // so it must not be changed to match.
    transfer.Transfer(m_SendRate, "m_Sendrate");
    transfer.Transfer(m_AssetToPrefab, "m_AssetToPrefab");
}

template<class TransferFunction>
void NetworkPrefabGUID::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(data[0], "data[0]");
    transfer.Transfer(data[1], "data[1]");
    transfer.Transfer(data[2], "data[2]");
    transfer.Transfer(data[3], "data[3]");
}

QUARN_IMPLEMENT_TRANSFER(NetworkManager)

double NetworkManager::GetRealtime() const
{
    // A clock that was set comes first, then the time manager, then the steady clock. Callers here
    // use only differences between two readings, so the differing start points do not matter as
    // long as the source stays the same.
    if (m_RealtimeClock)
        return m_RealtimeClock();
    if (TimeManager* time = GetTimeManager())
        return time->GetRealtimeSinceStartup();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double NetworkManager::GetNetworkTime() const
{
    return (double)m_Peer->Now() / 1000.0;
}

void NetworkManager::ResetState()
{
    // Brings the session state back to a disconnected peer. The view ID allocator, the connection
    // limit and the peer itself are not touched, so callers must shut down the peer and a new
    // start must initialize the allocator.
    m_Players.clear();
    m_PeerType = kNetworkDisconnected;
    m_MessageQueueRunning = true;
    m_SendMask = 0;
    m_LevelPrefix = 0;
    m_ServerAddress = NetworkAddress();
    m_ServerPassword.clear();
    // Below any clock reading from zero up, so that the first state send is not held back: at rate
    // 15 and time 0, the test 0 > -1 + 0.067 already holds.
    m_LastSendTime = -1.0;
    m_LastPlayerID = 0;
    m_PlayerID = -1;
    m_ScopeSlots.clear();
    m_RPCBuffer.clear();
    m_MultiConnectPending = false;
    for (NetworkView* view : m_LoadedViews)
        view->ResetNetworkState();
}

void NetworkManager::Disconnect(int blockMilliseconds, bool resetSecurity)
{
    // Scripts are told before anything is torn down, so in their handlers the player table and the
    // peer type still describe the ending session.
    if (m_PeerType != kNetworkDisconnected)
        SendToAllGameObjects(kDisconnectedFromServer, kNetworkDisconnected19);
    if (MasterServerInterface* master = GetMasterServerInterfacePtr())
    {
        // Must come before the manager's peer is shut down below, because the host's registration
        // runs over that peer. The interface's own peer, used for host lists, is closed
        // separately.
        master->UnregisterHost();
        master->GetOwnPeer().Shutdown(0);
    }
    m_Peer->Shutdown(blockMilliseconds);
    m_Periphery->OnDisconnect();
    // InitializeServer passes false, so that security and an incoming password set up before the
    // start are kept. Connect and the quit path pass true and clear both.
    if (resetSecurity)
    {
        m_Peer->DisableSecurity();
        m_Peer->SetIncomingPassword("", 0);
    }
    ResetState();
}

void NetworkManager::InitializeSecurity()
{
    if (m_Peer->IsActive())
    {
        NetworkError(0, "You may not be connected when initializing security layer.");
        return;
    }
    m_Peer->InitializeSecurity();
}

void NetworkManager::LogError(const char* format, const char* text, int32_t context)
{
    // Outside packet handling an error is this game's own and is logged at once, without a limit.
    if (!m_Dispatching)
    {
        ErrorStringObject(text, context);
        return;
    }
    // An error a peer's packet caused: one peer's flood of bad messages must not flood the log.
    for (const std::string& line : m_ErrorLimiter.Admit(m_DispatchSender, format, text, NetworkPeer::GetTime()))
        ErrorStringObject(line, context);
}

void NetworkManager::NetworkShutdown()
{
    // Only on the way out: a script may still cancel the quit.
    InputManager* input = GetInputManager();
    if (input == nullptr || !input->GetQuitRequested())
        return;
    // The quit path gives the peer 100 ms for its shutdown and also clears security, since no
    // later start will need it.
    Disconnect(100, true);
    m_PingWorker.Stop();
    SetMinimumAllocatableViewIDs(kDefaultMinimumViewIDs);
    m_MaxConnections = 0;
}

int NetworkManager::InitializeServer(int connections, int listenPort, bool useNAT)
{
    Disconnect(200, false);
    m_MaxConnections = connections;
    m_Periphery->OnServerStarting(useNAT);
    // The peer starts with two more connections than players are allowed, while incoming ones are
    // limited to the player count below. For 32 players that makes 34 connections in total and 32
    // incoming.
    if (!m_Peer->Startup(connections + 2, 1, (uint16_t)listenPort))
    {
        NetworkError(0, "Failed to initialize network interface. Is the listen port already in use?");
        return kNetworkCreateSocketOrThreadFailure;
    }
    m_Peer->SetMaximumIncomingConnections(connections);
    // The server is player 0 and clients count up from 1, since RegisterClient increments
    // m_LastPlayerID before using it. SendRPCToPlayer relies on this when it looks up player 0 to
    // reach the server.
    m_PlayerID = 0;
    m_LastPlayerID = 0;
    m_SendMask = 0xFFFFFFFFu;
    m_Allocator.Initialize(kViewIDBatchSize, m_MinimumViewIDs, 0, -1);
    // The server draws its own view IDs from batches like any player. It takes the first one here
    // and more in AllocateViewID when they run low.
    m_Allocator.FeedServerBatch(m_Allocator.AllocateBatch(0));
    m_PeerType = kNetworkServer;
    NetworkInfo(0, "Running as server. Player ID is 0.");
    // Behind the proxy, "OnServerInitialized" waits for the proxy's relay port.
    if (!m_Periphery->OnServerStarted())
        SendToAllGameObjects(kServerInitialized, 0);
    return kNetworkNoError;
}

int NetworkManager::StartClientConnection(const std::string& ip, int remotePort, const std::string& password)
{
    // Success means only that the request is on its way. The peer type stays disconnected until
    // the server has accepted the connection and its client initialization has been read.
    if (!m_Peer->Connect(ip.c_str(), (uint16_t)remotePort, password.data(), password.size()))
    {
        NetworkError(0, "Failed to connect. This is caused by an incorrect parameters, internal error or too many "
                        "existing connections.");
        return kNetworkIncorrectParameters;
    }
    NetworkInfo(0, "Running as client. No player ID set yet.");
    return kNetworkNoError;
}

int NetworkManager::Connect(const std::string& ip, int remotePort, int localPort, const std::string& password)
{
    Disconnect(200, true);
    if (!m_Peer->Startup(2, 1, (uint16_t)localPort))
    {
        NetworkError(0, "Failed to initialize network connection before connecting.");
        return kNetworkCreateSocketOrThreadFailure;
    }
    int proxied = kNetworkNoError;
    // True means that the periphery has taken over the connection, with its result in `proxied`; a
    // failure there is returned as it is and no direct attempt follows.
    if (m_Periphery->StartClient(ip, remotePort, password, proxied))
    {
        // Through the proxy too this peer is now a client waiting for its player ID.
        if (proxied == kNetworkNoError)
            NetworkInfo(0, "Running as client. No player ID set yet.");
        return proxied;
    }
    return StartClientConnection(ip, remotePort, password);
}

int NetworkManager::Connect(const std::string& guid, const std::string& password)
{
    return m_Periphery->ConnectByGUID(guid, password);
}

bool NetworkManager::SendMessageTo(const uint8_t* data, size_t length, NetworkReliability reliability,
                                   const NetworkAddress& address, bool state)
{
    bool sent = false;
    // The return value tells whether the periphery took the message, and `sent` whether it got
    // out. A message that was taken but failed must not go to the peer as a second attempt.
    if (m_Periphery->RouteMessage(data, length, reliability, address, state, sent))
        return sent;
    return m_Peer->Send(data, length, reliability, address);
}

int NetworkManager::Connect(const std::vector<std::string>& ips, int remotePort, int localPort,
                            const std::string& password)
{
    if (ips.empty())
    {
        NetworkError(0, "Empty host IP list given in Connect\n");
        return kNetworkEmptyConnectTarget;
    }
    if (ips.size() == 1)
        return Connect(ips[0], remotePort, localPort, password);
    // The password is kept because the connection is made later: the addresses are only pinged
    // here, and HandlePacket connects to the first one that answers. Without an answer
    // NetworkUpdate gives up after five seconds.
    m_ServerPassword = password;
    for (const std::string& ip : ips)
    {
        if (ip.empty())
            continue;
        // The peer is started once, at the first address that is not empty; for the following
        // addresses it is already active.
        if (!m_Peer->IsActive() && !m_Peer->Startup(2, 1, (uint16_t)localPort))
        {
            NetworkError(0, "Failed to initialize network connection before connecting.");
            return kNetworkCreateSocketOrThreadFailure;
        }
        m_Peer->Ping(ip.c_str(), (uint16_t)remotePort);
    }
    m_MultiConnectPending = true;
    m_MultiConnectStart = GetRealtime();
    return kNetworkNoError;
}

void NetworkManager::SetMaxConnections(int connections)
{
    // -1 takes the number of connections open now as the new limit, in place of a number from the
    // caller.
    if (connections == -1)
    {
        int current = m_Peer->GetConnectionCount();
        m_Peer->SetMaximumIncomingConnections(current);
        m_MaxConnections = current - 2;
    }
    else
    {
        m_Peer->SetMaximumIncomingConnections(connections + 2);
        m_MaxConnections = connections;
    }
}

void NetworkManager::SetIncomingPassword(const std::string& password)
{
    m_Peer->SetIncomingPassword(password.data(), password.size());
}

std::string NetworkManager::GetIncomingPassword() const
{
    return m_Peer->GetIncomingPassword();
}

void NetworkManager::SetMinimumAllocatableViewIDs(int count)
{
    m_MinimumViewIDs = count;
    m_Allocator.SetMinimumAvailable(count);
}

// -1 stands for an address without a record. Callers pass it on as the sender in message
// information, so scripts can see it.
int NetworkManager::GetPlayerIDForAddress(const NetworkAddress& address) const
{
    for (const NetworkPlayerRecord& record : m_Players)
        if (record.address == address)
            return record.playerID;
    return -1;
}

NetworkAddress NetworkManager::GetAddressForPlayer(int player) const
{
    for (const NetworkPlayerRecord& record : m_Players)
        if (record.playerID == player)
            return record.address;
    return NetworkAddress();
}

// The pointer goes into the m_Players vector and is stale once a player is added or removed. Code
// that runs scripts in between has to look the record up again or copy what it needs.
NetworkPlayerRecord* NetworkManager::GetPlayerRecord(const NetworkAddress& address)
{
    for (NetworkPlayerRecord& record : m_Players)
        if (record.address == address)
            return &record;
    return nullptr;
}

NetworkPlayerRecord* NetworkManager::GetPlayerRecordByID(int player)
{
    for (NetworkPlayerRecord& record : m_Players)
        if (record.playerID == player)
            return &record;
    return nullptr;
}

std::vector<int> NetworkManager::GetConnectedPlayers() const
{
    std::vector<int> players;
    for (const NetworkPlayerRecord& record : m_Players)
        players.push_back(record.playerID);
    return players;
}

void NetworkManager::SetReceivingEnabled(int player, int group, bool enabled)
{
    NetworkPlayerRecord* record = GetPlayerRecordByID(player);
    if (record == nullptr || group < 0 || group > 31)
    {
        NetworkError(0, "SetReceivingEnabled failed because the player is not connected.");
        return;
    }
    // One bit per group: for group 3 the mask is 1u << 3 = 8. With the bit cleared, state updates,
    // script RPCs and instantiations from this player in that group are dropped on arrival.
    if (enabled)
        record->receiveMask |= 1u << group;
    else
        record->receiveMask &= ~(1u << group);
}

// Governs what goes to one player: BroadcastRPC and SendRPCToPlayer test this mask.
// SetSendingGlobal, by contrast, works on the mask that CanSendRPC and SendStates test before any
// player is considered.
void NetworkManager::SetSendingEnabled(int player, int group, bool enabled)
{
    NetworkPlayerRecord* record = GetPlayerRecordByID(player);
    if (record == nullptr || group < 0 || group > 31)
    {
        NetworkError(0, "SetSendingEnabled failed because the player is not connected.");
        return;
    }
    if (enabled)
    {
        NetworkInfo(0, "Enabling sending group %d for player %d", group, player);
        record->sendMask |= 1u << group;
    }
    else
    {
        NetworkInfo(0, "Disabling sending group %d for player %d", group, player);
        record->sendMask &= ~(1u << group);
    }
}

void NetworkManager::SetSendingGlobal(int group, bool enabled)
{
    if (group < 0 || group > 31)
        return;
    if (enabled)
        m_SendMask |= 1u << group;
    else
        m_SendMask &= ~(1u << group);
}

void NetworkManager::CloseConnection(int player, bool notify)
{
    NetworkPlayerRecord* record = GetPlayerRecordByID(player);
    if (record == nullptr)
    {
        NetworkError(0, "Couldn't close connection because the player is not connected.");
        return;
    }
    // The record stays in the table for now; PlayerDisconnected removes it, after scripts have
    // been told.
    m_Peer->CloseConnection(record->address, notify);
}

// Searches the synchronised views and then the plain ones. A view that is merely loaded and in
// neither list is not found. The failure is logged here, ahead of whatever the caller adds.
NetworkView* NetworkManager::FindView(const NetworkViewID& id)
{
    for (NetworkView* view : m_SyncedViews)
        if (view->GetViewID() == id)
            return view;
    for (NetworkView* view : m_PlainViews)
        if (view->GetViewID() == id)
            return view;
    NetworkError(0, "View ID %s not found during lookup. Strange behaviour may occur", id.ToString().c_str());
    return nullptr;
}

void NetworkManager::AddLoadedView(NetworkView& view)
{
    if (std::find(m_LoadedViews.begin(), m_LoadedViews.end(), &view) == m_LoadedViews.end())
        m_LoadedViews.push_back(&view);
}

void NetworkManager::RemoveLoadedView(NetworkView& view)
{
    EraseValue(m_LoadedViews, &view);
    // SendStates may be walking a copy of the list that still holds this pointer. Noting it lets
    // the walk skip the view; the noted pointer is only compared, not followed.
    if (m_WalkDepth > 0)
        m_LeftDuringWalk.push_back(&view);
}

void NetworkManager::AddView(NetworkView& view, bool synchronised)
{
    // Taking the view out first keeps it in one list and without duplicates, also when it changes
    // between synchronised and plain. During a walk this marks the view as gone too, so its state
    // is skipped for the rest of that walk.
    RemoveView(view);
    (synchronised ? m_SyncedViews : m_PlainViews).push_back(&view);
}

void NetworkManager::RemoveView(NetworkView& view)
{
    EraseValue(m_SyncedViews, &view);
    EraseValue(m_PlainViews, &view);
    if (m_WalkDepth > 0)
        m_LeftDuringWalk.push_back(&view);
}

bool NetworkManager::LeftDuringWalk(const NetworkView* view) const
{
    return !m_LeftDuringWalk.empty() &&
           std::find(m_LeftDuringWalk.begin(), m_LeftDuringWalk.end(), view) != m_LeftDuringWalk.end();
}

int NetworkManager::TakeScopeSlot()
{
    // The lowest free slot is reused before the table grows: with slots taken, free, taken the
    // answer is 1, and with both of two taken it is 2.
    size_t slot = 0;
    while (slot < m_ScopeSlots.size() && m_ScopeSlots[slot])
        ++slot;
    if (slot == m_ScopeSlots.size())
        m_ScopeSlots.push_back(true);
    else
        m_ScopeSlots[slot] = true;
    // The slot may have belonged to a player who has left, so the loaded views are told that it
    // has a new holder.
    for (NetworkView* view : m_LoadedViews)
        view->OnScopeSlotTaken((int)slot);
    return (int)slot;
}

void NetworkManager::NetworkUpdate()
{
    m_Periphery->Update();
    // Ends a connection attempt to a list of addresses that got no pong within five seconds. A
    // pong clears the flag, so a connection already being made is not reported as failed here.
    if (m_MultiConnectPending && GetRealtime() - m_MultiConnectStart > 5.0)
    {
        NetworkError(0, "Unable to connect internally to NAT target(s), no response.");
        m_MultiConnectPending = false;
        SendToAllGameObjects(kFailedToConnect, kNetworkInternalDirectConnectFailed);
    }
    m_PingWorker.Update();
    for (const std::string& report : m_ErrorLimiter.TakeReports(NetworkPeer::GetTime()))
        ErrorString(report);
    // However many packets wait, the frame goes on and the state below goes out: past the budget
    // the rest wait in the peer for the next frame.
    const auto budgetEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPacketBudgetMs);
    NetworkPacket packet;
    // The flag is read again before each packet, so a script that stops the message queue in its
    // handler takes effect at the next one. Packets not received stay in the peer.
    while (m_MessageQueueRunning && m_Peer->Receive(packet))
    {
        // A true result ends the whole update, including the sending of states below. HandlePacket
        // asks for this after closing an incoming connection on a peer that is not a server.
        if (DispatchPacket(packet))
            return;
        // Checked after the packet, so at least one is handled per frame even when a single packet
        // takes longer than the budget.
        if (std::chrono::steady_clock::now() >= budgetEnd)
            break;
    }

    if (!m_Peer->IsActive())
        return;
    double now = GetRealtime();
    // At the default rate of 15 the states go out at most about every 0.067 seconds. A rate of
    // zero or below turns sending off, and the test for it comes first, ahead of the division.
    if (m_SendRate > 0.0f && now > m_LastSendTime + 1.0 / m_SendRate && !m_Players.empty())
    {
        SendStates();
        // Set to the current time rather than advanced by one interval, so after a long frame the
        // missed sends are not made up in a burst.
        m_LastSendTime = now;
    }
    std::this_thread::yield();
}

bool NetworkManager::DispatchPacket(const NetworkPacket& packet)
{
    // What goes wrong while the packet is handled is the sender's doing (see LogError).
    bool wasDispatching = m_Dispatching;
    // The previous sender is saved and put back together with the flag. Should handling this
    // packet lead to another dispatch, errors after the inner one are still counted against the
    // outer sender.
    NetworkAddress previousSender = m_DispatchSender;
    m_Dispatching = true;
    m_DispatchSender = packet.sender;
    bool endUpdate = false;
    HandlePacket(packet, GetNetworkMessageKind(packet.data.data(), packet.data.size()), endUpdate);
    m_Dispatching = wasDispatching;
    m_DispatchSender = previousSender;
    return endUpdate;
}

void NetworkManager::SendStates()
{
    // Over a copy: a script serializing one view may disable or destroy others (they are skipped)
    // or its own (its send completes).
    std::vector<NetworkView*> views = m_SyncedViews;
    NetworkAddress own = m_Peer->GetInternalAddress();
    // A depth rather than a flag, because a script may start another walk from inside this one.
    // The list of views that left is cleared when the outermost walk ends, as that walk still
    // needs it.
    ++m_WalkDepth;
    for (NetworkView* view : views)
    {
        // The check for views that left must come first: such a view may already be destroyed, and
        // GetGroup would then read freed memory.
        if (LeftDuringWalk(view) || (m_SendMask & (1u << view->GetGroup())) == 0)
            continue;
        ObjectInUseScope inUse(*view);
        // The server sends every view that passes the test above, whoever owns it, since it
        // carries states between clients. A client sends only the views whose owner address is its
        // own.
        if (IsServer())
            view->SendState(view->GetOwnerAddress(), true);
        else if (IsClient() && view->GetOwnerAddress() == own)
            view->SendState(m_ServerAddress, false);
    }
    if (--m_WalkDepth == 0)
        m_LeftDuringWalk.clear();
}

void NetworkManager::HandlePacket(const NetworkPacket& packet, int kind, bool& endUpdate)
{
    // The master server's answers and its connection's events belong to the master-server interface.
    if (MasterServerInterface* master = GetMasterServerInterfacePtr())
        if (master->HandleManagerPacket(packet, kind))
            return;
    // The periphery sees the packet before the switch and may claim it or end the update. Only
    // packets that neither it nor the master-server interface takes are treated as game traffic.
    if (m_Periphery->HandlePacket(packet, kind, endUpdate))
        return;
    const std::string from = packet.sender.ToString();
    switch (kind)
    {
    case kNetworkUnconnectedPing:
        break;
    case kNetworkRemoteProcedureCall:
    {
        // The peer finds the function registered under the call's name and runs it; the thunks
        // above lead back into this class. An empty text means that nothing went wrong.
        std::string error = m_Peer->DispatchRpc(packet.data.data(), packet.data.size(), packet.sender);
        if (!error.empty())
            NetworkError(0, "%s", error.c_str());
        break;
    }
    case kNetworkRemoveRPCs:
        ReceiveRemoveRPCs(packet);
        break;
    case kNetworkConnectionRequestAccepted:
    {
        if (m_PeerType == kNetworkServer)
        {
            NetworkError(0, "Unhandled message %d from %s", kind, from.c_str());
            break;
        }
        m_Stream.Reset();
        WriteNetworkRequestInit(m_Stream);
        // Recorded before the server has confirmed anything, because ReceiveClientInit compares
        // the sender of the answer with this address. The peer type is still disconnected at this
        // point.
        m_ServerAddress = packet.sender;
        if (!m_Peer->Send(m_Stream.GetData(), m_Stream.GetNumberOfBytesUsed(), NetworkReliability::ReliableOrdered,
                          packet.sender))
            NetworkError(0, "Failed to send client init to server.");
        NetworkInfo(0, "Connected to %s\n", from.c_str());
        break;
    }
    case kNetworkConnectionAttemptFailed:
        NetworkError(0, "The connection request to %s failed. Are you sure the server can be connected to?",
                     from.c_str());
        SendToAllGameObjects(kFailedToConnect, kind);
        break;
    case kNetworkNewIncomingConnection:
        // On a server a new connection is just logged. It becomes a player when its initialization
        // request arrives, in RegisterClient.
        if (IsServer())
        {
            NetworkInfo(0, "New connection established (%s)", from.c_str());
            break;
        }
        m_Peer->CloseConnection(packet.sender, true);
        NetworkError(0, "New incoming connection but not a server.");
        endUpdate = true;
        break;
    case kNetworkNoFreeIncomingConnections:
        NetworkError(0, "The system we attempted to connect to is not accepting new connections.");
        SendToAllGameObjects(kFailedToConnect, kind);
        break;
    case kNetworkDisconnectionNotification:
    case kNetworkConnectionLost:
        HandleDisconnection(packet, kind);
        break;
    case kNetworkPublicKeyMismatch:
        NetworkError(0, "We preset an RSA public key which does not match what the system we connected to is using.");
        SendToAllGameObjects(kFailedToConnect, kind);
        break;
    case kNetworkConnectionBanned:
        NetworkError(0, "We are banned from the system we attempted to connect to.");
        SendToAllGameObjects(kFailedToConnect, kind);
        break;
    case kNetworkInvalidPassword:
        NetworkError(0, "The remote system is using a password and has refused our connection because we did not "
                        "set the correct password.");
        SendToAllGameObjects(kFailedToConnect, kind);
        break;
    case kNetworkModifiedPacket:
        NetworkError(0, "A packet has been tampered with in transit.");
        break;
    case kNetworkUnconnectedPong:
        NetworkLog(0, "Received pong from %s", from.c_str());
        if (m_MultiConnectPending)
        {
            // The first address to answer wins. With the flag cleared, pongs from the other
            // addresses are logged and start no second connection.
            m_MultiConnectPending = false;
            char ip[16];
            snprintf(ip, sizeof(ip), "%u.%u.%u.%u", packet.sender.ip[0], packet.sender.ip[1], packet.sender.ip[2],
                     packet.sender.ip[3]);
            StartClientConnection(ip, packet.sender.port, m_ServerPassword);
        }
        break;
    case kNetworkStateUpdate:
    case kNetworkStateInitial:
        ReceiveStatePacket(packet);
        break;
    case kNetworkClientInit:
        ReceiveClientInit(packet);
        break;
    case kNetworkRequestInit:
        RegisterClient(packet);
        break;
    default:
        NetworkError(0, "Unhandled message %d from %s", kind, from.c_str());
        break;
    }
}

void NetworkManager::HandleDisconnection(const NetworkPacket& packet, int kind)
{
    if (IsServer())
    {
        NetworkInfo(0, "A client has disconnected from this server. Player ID %d, IP %s",
                    GetPlayerIDForAddress(packet.sender), packet.sender.ToString().c_str());
        PlayerDisconnected(packet.sender);
        return;
    }
    if (IsClient())
    {
        LogString("The server has disconnected from the client. Most likely the server has shut down.");
        // The message goes out while the peer still counts as a client with its server in the
        // table, so handlers can read the ending session's state.
        SendToAllGameObjects(kDisconnectedFromServer, kind);
        m_PeerType = kNetworkDisconnected;
        m_Players.clear();
    }
}

void NetworkManager::PlayerDisconnected(const NetworkAddress& address)
{
    NetworkPlayerRecord* record = GetPlayerRecord(address);
    if (record == nullptr)
    {
        NetworkError(0, "A client which was not in the connected player list disconnected. ???");
        return;
    }
    // Set before scripts hear of it: an RPC they broadcast in their handler skips this player,
    // while the record can still be looked up by its ID.
    record->disconnected = true;
    int player = record->playerID;
    SendToAllGameObjects(kPlayerDisconnected, player);
    // The message may have changed the table.
    record = GetPlayerRecordByID(player);
    if (record == nullptr)
        return;
    // The slot is given back only after the message, so a newcomer cannot take it while the
    // leaving player's record still refers to it.
    if (record->scopeSlot >= 0 && record->scopeSlot < (int)m_ScopeSlots.size())
        m_ScopeSlots[record->scopeSlot] = false;
    // The difference between the pointer and the start of the data is the record's index, which
    // turns it into an iterator for the erase.
    m_Players.erase(m_Players.begin() + (record - m_Players.data()));
}

void NetworkManager::RegisterClient(const NetworkPacket& packet, bool proxied)
{
    if (!IsServer())
    {
        NetworkError(0, "Unhandled message %d from %s", kNetworkRequestInit, packet.sender.ToString().c_str());
        return;
    }
    // One handshake per connection: a second one would make a second player of the same peer.
    if (GetPlayerRecord(packet.sender) != nullptr)
    {
        NetworkError(0, "Client initialization request from %s, which is already a player, was ignored.",
                     packet.sender.ToString().c_str());
        return;
    }
    NetworkBitStream stream(packet.data.data(), packet.data.size());
    uint32_t version = 0;
    if (!ReadNetworkRequestInit(stream, version))
    {
        NetworkError(0, "Malformed client initialization request from %s was ignored.",
                     packet.sender.ToString().c_str());
        return;
    }
    NetworkLog(0, "Network protocol version %d connected", (int)version);

    NetworkPlayerRecord record;
    // Counts up from 0 and is not lowered when players leave, so within a session an ID is not
    // given to a second player: if player 1 of two leaves, the next to join is player 3.
    record.playerID = ++m_LastPlayerID;
    record.scopeSlot = TakeScopeSlot();
    record.address = packet.sender;
    record.proxied = proxied;
    if (proxied)
        NetworkInfo(0, "Registering new proxied client %s", packet.sender.ToString().c_str());
    char guid[32];
    // A 64-bit number has at most 20 decimal digits, so with its terminator it fits the 32
    // characters.
    snprintf(guid, sizeof(guid), "%llu", (unsigned long long)packet.guid);
    record.guid = guid;
    m_Players.push_back(record);

    NetworkClientInitMessage init;
    init.serverPlayer = (uint32_t)m_PlayerID;
    init.newPlayer = (uint32_t)record.playerID;
    init.batchSize = (uint32_t)m_Allocator.GetBatchSize();
    // At least one batch, so a newcomer can allocate view IDs even if the computed count is 0; the
    // next line then keeps the number within the per-player limit.
    int batches = std::max(1, InitialViewIDBatchCount(m_MinimumViewIDs, m_Allocator.GetBatchSize()));
    batches = std::min(batches, m_MaxBatchesPerPlayer);
    for (int i = 0; i < batches; ++i)
        init.batches.push_back(m_Allocator.AllocateBatch(record.playerID));
    // The table holds a copy of the record made before the batches were counted, so the number has
    // to be written to that copy. ReceiveViewIDBatchRequest goes on counting from it.
    if (NetworkPlayerRecord* added = GetPlayerRecordByID(record.playerID))
        added->batches = batches;
    // m_Stream is a shared scratch buffer. Without the reset this message would follow whatever
    // was written to it before.
    m_Stream.Reset();
    WriteNetworkClientInit(m_Stream, init);
    if (!SendMessageTo(m_Stream.GetData(), m_Stream.GetNumberOfBytesUsed(), NetworkReliability::ReliableOrdered,
                       packet.sender))
        NetworkError(0, "Failed to send initialization message to new client");
    else
        NetworkInfo(0, "Sent initalization to player %d", record.playerID);
    NetworkLog(0, "Allocated %d batches of size %d for player %d", batches, (int)init.batchSize, record.playerID);
    // The order matters: the client refuses RPCs until its initialization has been read, so the
    // buffered calls follow that message. Scripts hear of the player last, so what they send in
    // their handler comes after the replayed calls.
    SendBufferedRPCs(packet.sender);
    SendToAllGameObjects(kPlayerConnected, record.playerID);
}

void NetworkManager::ReceiveClientInit(const NetworkPacket& packet)
{
    // Only a client that is still waiting for its server's answer, and only from that server.
    // Through the proxy the answer comes from the proxy, which stands for the server from then on.
    bool fromServer = packet.sender == m_ServerAddress || m_Periphery->IsProxy(packet.sender);
    // An active peer whose type is still disconnected is one waiting for this answer. On success
    // the type becomes client, so a second initialization is refused and cannot replace the player
    // ID or the view IDs.
    if (m_PeerType != kNetworkDisconnected || !m_Peer->IsActive() || !fromServer)
    {
        NetworkError(0, "Client initialization from %s was not expected and was ignored.",
                     packet.sender.ToString().c_str());
        return;
    }
    NetworkBitStream stream(packet.data.data(), packet.data.size());
    NetworkClientInitMessage init;
    // The batch size is checked before it is converted to int and reaches the allocator: zero and
    // anything above the largest view ID are refused.
    if (!ReadNetworkClientInit(stream, init) || init.batchSize == 0 ||
        init.batchSize > (uint32_t)kMaxAllocatedViewID)
    {
        NetworkError(0, "Malformed client initialization from %s was ignored.", packet.sender.ToString().c_str());
        return;
    }
    // Both sides must use the same batch size, since a batch travels as a bare number. The
    // allocator is therefore initialized with the server's size before the received batches are
    // fed to it.
    m_Allocator.Initialize((int)init.batchSize, m_MinimumViewIDs, (int)init.serverPlayer, (int)init.newPlayer);
    for (uint32_t batch : init.batches)
        m_Allocator.FeedClientBatch(batch);
    m_PlayerID = (int)init.newPlayer;
    // A client's table ends up with one record, the server's. That is why calls to other players
    // do not find their target here and are relayed through the server.
    m_Players.clear();
    m_ScopeSlots.clear();
    NetworkPlayerRecord server;
    server.playerID = (int)init.serverPlayer;
    server.scopeSlot = TakeScopeSlot();
    server.address = packet.sender;
    char guid[32];
    snprintf(guid, sizeof(guid), "%llu", (unsigned long long)packet.guid);
    server.guid = guid;
    m_Players.push_back(server);
    m_ServerAddress = packet.sender;
    // Set before the message below, so that scripts can already send RPCs from their handler;
    // CanSendRPC would otherwise refuse them as not connected.
    m_PeerType = kNetworkClient;
    m_SendMask = 0xFFFFFFFFu;
    SendMessageToAllActiveGameObjects(kConnectedToServer);
    NetworkInfo(0, "Set player ID to %d\n", m_PlayerID);
}

void NetworkManager::ReceiveStatePacket(const NetworkPacket& packet)
{
    NetworkBitStream stream(packet.data.data(), packet.data.size());
    double messageTime = -1.0;
    // The timestamp is optional and, when present, comes before the message's own ID byte. 12500
    // milliseconds become 12.5; without a timestamp the view is given -1.
    if (!packet.data.empty() && packet.data[0] == kNetworkTimestampId)
    {
        uint64_t milliseconds = 0;
        if (!ReadNetworkTimestamp(stream, milliseconds))
            return;
        messageTime = (double)milliseconds / 1000.0;
    }
    uint8_t id = 0;
    NetworkViewID viewID;
    if (!ReadNetworkStateHeader(stream, id, viewID))
    {
        NetworkError(0, "Malformed state update from %s was ignored.", packet.sender.ToString().c_str());
        return;
    }
    NetworkPlayerRecord* sender = GetPlayerRecord(packet.sender);
    if (sender == nullptr)
    {
        NetworkError(0, "State update from %s, which is not a connected player, was ignored.",
                     packet.sender.ToString().c_str());
        return;
    }
    NetworkView* view = FindView(viewID);
    if (view == nullptr)
    {
        NetworkError(0, "Received state update for view id' %s' but the NetworkView doesn't exist",
                     viewID.ToString().c_str());
        return;
    }
    if ((sender->receiveMask & (1u << view->GetGroup())) == 0)
    {
        NetworkInfo(0, "Received state update for view '%s' and ignored it because the channel %d is disabled.\n",
                    viewID.ToString().c_str(), view->GetGroup());
        return;
    }
    if (IsClient())
    {
        // On a client an assigned owner address marks a view of its own. The client is the source
        // of that view's state, so an update from outside would overwrite newer values with older
        // ones.
        if (!view->GetOwnerAddress().IsUnassigned())
        {
            NetworkError(0, "State update for an object this players owns has been received. Packet was ignored.");
            return;
        }
        if (packet.sender != m_ServerAddress)
        {
            NetworkError(0, "State update was received from someone else than the server. Packet was ignored. "
                            "Sender was %s",
                         packet.sender.ToString().c_str());
            return;
        }
    }
    else if (IsServer() && m_Allocator.FindOwner(viewID) != sender->playerID)
    {
        // Only the owner speaks for a view; the server then passes its state on to the others.
        NetworkError(0, "State update for view %s from player %d, who does not own it, was ignored.",
                     viewID.ToString().c_str(), sender->playerID);
        return;
    }
    else if (!IsServer())
        return;
    // The observed script may destroy the view while it reads.
    ObjectInUseScope inUse(*view);
    // The ID byte goes along so that the view can tell an initial state from a regular update;
    // both kinds of packet come through this method.
    view->ReceiveState(stream, messageTime, id);
}

void SetNetworkRPCInvoker(NetworkRPCInvoker invoker)
{
    s_RPCInvoker = invoker;
}

void AddScriptRPCName(const std::string& name)
{
    // A name that is already known is not registered again. If there is no manager yet, the name
    // waits in the set for the constructor.
    if (!ScriptRPCNames().insert(name).second)
        return;
    if (NetworkManager* manager = GetNetworkManagerPtr())
        manager->RegisterScriptRPC(name);
}

void NetworkManager::SetRPCBufferLimits(int callsPerPlayer, size_t bytesPerPlayer)
{
    m_MaxBufferedCallsPerPlayer = callsPerPlayer;
    m_MaxBufferedBytesPerPlayer = bytesPerPlayer;
}

void NetworkManager::RegisterScriptRPC(const std::string& name)
{
    // Script RPCs share one thunk. Which one is meant is told by call.name when the call arrives.
    m_Peer->RegisterRpc(name.c_str(), &ReceiveScriptRPCThunk, this);
}

void NetworkManager::InvokeRPC(NetworkView& view, const std::string& name, NetworkBitStream& arguments,
                               const NetworkMessageInfo& info)
{
    if (s_RPCInvoker == nullptr)
    {
        NetworkError(view.GetInstanceID(), "RPC call failed because the function '%s' does not exist in any script "
                                           "attached to'%s'",
                     name.c_str(), view.GetGameObjectPtr() != nullptr ? view.GetGameObjectPtr()->GetName() : "");
        return;
    }
    // The arguments must be positioned at the first script argument. ReceiveScriptRPC has read the
    // view ID and mode by then, and SendRPC passes a copy that never held them.
    s_RPCInvoker(view, name, arguments, info);
}

bool NetworkManager::SendRPCTo(const std::string& name, const NetworkBitStream& parameters,
                               const NetworkAddress& address, uint64_t timestamp)
{
    const NetworkPlayerRecord* record = IsServer() ? GetPlayerRecord(address) : nullptr;
    // The server knows from the player's record whether the player came through the proxy; a
    // client compares the address with the proxy's. Such calls are packed here and sent as plain
    // messages, so that SendMessageTo can route them.
    bool throughProxy = (record != nullptr && record->proxied) || (!IsServer() && m_Periphery->IsProxy(address));
    if (!throughProxy)
        return m_Peer->SendRpc(name.c_str(), parameters, NetworkReliability::ReliableOrdered, address, &timestamp);
    std::vector<uint8_t> call =
        WriteNetworkRpcPacket(name, parameters.GetData(), parameters.GetNumberOfBitsUsed(), &timestamp);
    return SendMessageTo(call.data(), call.size(), NetworkReliability::ReliableOrdered, address);
}

void NetworkManager::BroadcastRPC(const std::string& name, const NetworkBitStream& parameters, int group,
                                  const NetworkAddress& excluded, uint64_t timestamp)
{
    // The loop runs over a copy, so a change to the player table while sending cannot invalidate
    // it.
    std::vector<NetworkPlayerRecord> players = m_Players;
    for (const NetworkPlayerRecord& record : players)
    {
        // `excluded` is the player a relayed call came from. Calls that start on the server pass a
        // default address here, so as to leave nobody out.
        if (record.address == excluded)
            continue;
        if ((record.sendMask & (1u << group)) == 0 || record.disconnected)
            continue;
        if (!SendRPCTo(name, parameters, record.address, timestamp))
            NetworkError(0, "Couldn't send RPC function '%s'\n", name.c_str());
    }
}

void NetworkManager::AddBufferedRPC(const std::string& name, const NetworkViewID& viewID, int sender, int group,
                                    const NetworkBitStream& parameters)
{
    // One player may not grow the buffer without end: every later joiner would get all of it.
    int calls = 0;
    size_t bytes = 0;
    for (const BufferedRPC& call : m_RPCBuffer)
        if (call.sender == sender)
        {
            ++calls;
            bytes += call.parameters.GetNumberOfBytesUsed() + call.name.size();
        }
    // The new call is counted before it is added. With the default limit of 1000, the 1000th call
    // is still accepted and the next refused; the bytes of a call are its parameters plus its
    // name. A refused call has still been sent to the players connected now.
    if (calls + 1 > m_MaxBufferedCallsPerPlayer ||
        bytes + parameters.GetNumberOfBytesUsed() + name.size() > m_MaxBufferedBytesPerPlayer)
    {
        NetworkError(0, "RPC '%s' of player %d was not added to the RPC buffer because the player's buffered calls "
                        "reached their limit.",
                     name.c_str(), sender);
        return;
    }
    BufferedRPC call;
    call.name = name;
    call.viewID = viewID;
    call.sender = sender;
    call.group = group;
    call.parameters = parameters;
    // The stored copy is rewound, so a later reader starts at the first bit wherever the original
    // had been read to.
    call.parameters.ResetReadPosition();
    m_RPCBuffer.push_back(call);
    NetworkInfo(0, "Added RPC '%s' to buffer.", name.c_str());
}

void NetworkManager::SendBufferedRPCs(const NetworkAddress& address)
{
    uint64_t now = m_Peer->Now();
    // Replayed in the order of buffering, so an instantiation reaches the newcomer before later
    // calls on the views it creates. The calls carry the time of the replay, not that of the
    // original call.
    for (const BufferedRPC& call : m_RPCBuffer)
        if (!SendRPCTo(call.name, call.parameters, address, now))
            NetworkError(0, "Couldn't send buffered RPCs to client");
}

bool NetworkManager::CanSendRPC(NetworkView& view, const std::string& name)
{
    if (m_PeerType == kNetworkDisconnected)
    {
        NetworkError(view.GetInstanceID(), "Can't send RPC function since no connection was started.");
        return false;
    }
    // A disabled group is a setting of the game and not an error, so it is reported at the
    // information level only.
    if ((m_SendMask & (1u << view.GetGroup())) == 0)
    {
        NetworkInfo(view.GetInstanceID(), "RPC %s is ignored since the group of its network view is disabled.",
                    name.c_str());
        return false;
    }
    return true;
}

void NetworkManager::SendRPC(NetworkView& view, const std::string& name, int mode, const NetworkBitStream& arguments)
{
    if (!CanSendRPC(view, name))
        return;
    // Taken before the local call: its method may destroy the view, and the call still goes out.
    const NetworkViewID viewID = view.GetViewID();
    const int group = view.GetGroup();
    const int32_t viewInstanceID = view.GetInstanceID();
    NetworkBitStream parameters;
    if (!viewID.Write(parameters))
        return;
    // Three bits hold the target kind, which is read back with mode & 3, and the buffered flag.
    // The cast reads the first byte of the int, which holds these bits on a little-endian machine.
    parameters.WriteBitField((const uint8_t*)&mode, 3);
    // The arguments are const and needed again for the local call, so a rewound copy is used up
    // here. On the wire they follow the view ID and the mode.
    NetworkBitStream copy = arguments;
    copy.ResetReadPosition();
    parameters.WriteUnreadBitsOf(copy);

    uint64_t now = m_Peer->Now();
    if ((mode & 3) == kNetworkRPCAll)
    {
        NetworkBitStream local = arguments;
        local.ResetReadPosition();
        NetworkMessageInfo info;
        info.timestamp = (double)now / 1000.0;
        info.sender = GetPlayerIDForAddress(m_Peer->GetInternalAddress());
        info.viewID = viewID;
        ObjectInUseScope inUse(view);
        InvokeRPC(view, name, local, info);
    }
    // A client sends to the server alone. The mode travels in the message, so the server can relay
    // and buffer the call on the client's behalf.
    if (IsClient())
    {
        if (!SendRPCTo(name, parameters, m_ServerAddress, now))
            NetworkError(viewInstanceID, "Couldn't send RPC function '%s' to server\n", name.c_str());
        return;
    }
    // The local method may also have disconnected.
    if (!IsServer())
        return;
    BroadcastRPC(name, parameters, group, NetworkAddress(), now);
    NetworkInfo(viewInstanceID, "Sent RPC call '%s' to all connected clients\n", name.c_str());
    // The mode bits sent to players are unchanged, but the buffer is kept on the server only. The
    // call is stored under the server's own ID, so RemoveRPCs for that player finds it.
    if (mode & kNetworkRPCBuffered)
        AddBufferedRPC(name, viewID, m_PlayerID, group, parameters);
}

void NetworkManager::SendRPCToPlayer(NetworkView& view, const std::string& name, int target,
                                     const NetworkBitStream& arguments)
{
    if (!CanSendRPC(view, name))
        return;
    NetworkBitStream parameters;
    if (!view.GetViewID().Write(parameters))
        return;
    int mode = kNetworkRPCTarget;
    parameters.WriteBitField((const uint8_t*)&mode, 3);
    NetworkPlayerRecord* record = GetPlayerRecordByID(target);
    // One bit after the mode tells whether the call must be passed on. False means that the
    // receiver is the target. If client 2 calls player 3, it writes true and 3 to the server,
    // which forwards the call to player 3 with the bit false.
    if (record != nullptr)
        parameters.WriteBit(false);
    else if (IsServer())
    {
        NetworkError(view.GetInstanceID(), "Can't send RPC function because the target is not connected to the server.");
        return;
    }
    else
    {
        parameters.WriteBit(true);
        parameters.WriteUInt32((uint32_t)target);
        // The server is player 0 and stands in as the receiver, so the group mask tested below is
        // the one kept for the server.
        record = GetPlayerRecordByID(0);
        if (record == nullptr)
            return;
    }
    NetworkBitStream copy = arguments;
    copy.ResetReadPosition();
    parameters.WriteUnreadBitsOf(copy);
    if ((record->sendMask & (1u << view.GetGroup())) == 0)
        return;
    if (!SendRPCTo(name, parameters, record->address, m_Peer->Now()))
        NetworkError(view.GetInstanceID(), "Couldn't send RPC function '%s'\n", name.c_str());
}

void NetworkManager::ReceiveScriptRPC(const NetworkRpcCall& call)
{
    const std::string from = call.sender.ToString();
    NetworkPlayerRecord* sender = AcceptedRPCSender(call);
    if (sender == nullptr)
        return;
    NetworkBitStream parameters = NetworkStreamOfBits(call.bits, call.bitCount);
    NetworkViewID viewID;
    uint8_t mode = 0;
    if (!viewID.Read(parameters) || !parameters.ReadBitField(&mode, 3))
    {
        NetworkError(0, "Malformed RPC '%s' from %s was ignored.", call.name.c_str(), from.c_str());
        return;
    }
    NetworkLog(0, "Received RPC '%s'- mode %d - sender %s", call.name.c_str(), mode & 3, from.c_str());
    uint64_t timestamp = call.hasTimestamp ? call.timestamp : m_Peer->Now();

    if ((mode & 3) == kNetworkRPCTarget)
    {
        bool relay = false;
        if (!parameters.ReadBit(relay))
        {
            NetworkError(0, "Malformed RPC '%s' from %s was ignored.", call.name.c_str(), from.c_str());
            return;
        }
        if (relay)
        {
            uint32_t target = 0;
            // Only a server can pass a call on, so a client that gets one with the relay bit set
            // treats it as malformed.
            if (!IsServer() || !parameters.ReadUInt32(target))
            {
                NetworkError(0, "Malformed RPC '%s' from %s was ignored.", call.name.c_str(), from.c_str());
                return;
            }
            NetworkLog(0, "Relay RPC to specifc target - player ID %s", std::to_string(target).c_str());
            NetworkPlayerRecord* record = GetPlayerRecordByID((int)target);
            if (record == nullptr)
            {
                NetworkError(0, "Couldn't relay RPC call '%s' because the player %d is not connected",
                             call.name.c_str(), (int)target);
                return;
            }
            // The header is written anew with the relay bit false and without the target ID.
            // `parameters` has been read up to the first argument, so its unread bits are the
            // arguments alone. To the target the call comes from the server.
            NetworkBitStream relayed;
            viewID.Write(relayed);
            uint8_t targetMode = kNetworkRPCTarget;
            relayed.WriteBitField(&targetMode, 3);
            relayed.WriteBit(false);
            relayed.WriteUnreadBitsOf(parameters);
            if (!SendRPCTo(call.name, relayed, record->address, timestamp))
                NetworkError(0, "Couldn't relay RPC call '%s'", call.name.c_str());
            return;
        }
    }

    NetworkView* view = FindView(viewID);
    if (view == nullptr)
    {
        NetworkError(0, "Could't invoke RPC function '%s' because the networkView '%s' doesn't exist",
                     call.name.c_str(), viewID.ToString().c_str());
        return;
    }
    if ((sender->receiveMask & (1u << view->GetGroup())) == 0)
    {
        NetworkInfo(0, "RPC %s is ignored since the group of the network view is disabled.", call.name.c_str());
        return;
    }
    int senderID = sender->playerID;
    if (IsServer())
    {
        NetworkLog(0, "Relay RPC - name: %s - mode %d - sender %s", call.name.c_str(), mode & 3, from.c_str());
        // A fresh stream of the whole call is needed, since `parameters` has already been read
        // past the header. The receivers parse the same view ID and mode as this server did.
        NetworkBitStream unchanged = NetworkStreamOfBits(call.bits, call.bitCount);
        // The sender is left out: for the "all" mode it has already run the method itself, and for
        // "others" it does not want it. In both cases the server runs the method too, at the end.
        if ((mode & 3) == kNetworkRPCOthers || (mode & 3) == kNetworkRPCAll)
            BroadcastRPC(call.name, unchanged, view->GetGroup(), call.sender, timestamp);
        if (mode & kNetworkRPCBuffered)
            AddBufferedRPC(call.name, viewID, senderID, view->GetGroup(), unchanged);
    }
    NetworkMessageInfo info;
    info.timestamp = (double)timestamp / 1000.0;
    info.sender = senderID;
    info.viewID = viewID;
    ObjectInUseScope inUse(*view);
    InvokeRPC(*view, call.name, parameters, info);
}

void NetworkManager::RemoveRPCs(int player, const NetworkViewID& viewID, uint32_t groupMask)
{
    // The buffer lives on the server, so a client sends a request and changes nothing here.
    if (IsClient())
    {
        NetworkRemoveRPCsMessage message;
        message.player = player;
        message.view = viewID;
        message.groupMask = groupMask;
        m_Stream.Reset();
        if (!WriteNetworkRemoveRPCs(m_Stream, message) ||
            !SendMessageTo(m_Stream.GetData(), m_Stream.GetNumberOfBytesUsed(), NetworkReliability::ReliableOrdered,
                          m_ServerAddress))
            NetworkError(0, "Failed to send remove RPCs command to network");
        else
            NetworkInfo(0, "Sent remove RPCs player command to server");
        return;
    }
    // The requester -1 stands for the server itself, which may remove any player's calls.
    RemoveBufferedRPCs(player, viewID, groupMask, -1);
}

void NetworkManager::RemoveBufferedRPCs(int player, const NetworkViewID& viewID, uint32_t groupMask, int requester)
{
    int removed = 0;
    for (size_t i = 0; i < m_RPCBuffer.size();)
    {
        const BufferedRPC& call = m_RPCBuffer[i];
        // The three conditions must hold together. A groupMask of 4 selects group 2 only, an
        // unassigned view ID matches any view, and player -1 matches any sender.
        bool matches = (groupMask & (1u << call.group)) != 0 &&
                       (viewID == NetworkViewID::GetUnassigned() || call.viewID == viewID) &&
                       (player == -1 || call.sender == player);
        // A player asking removes only its own calls and calls on views it owns.
        if (matches && requester != -1)
            matches = call.sender == requester || m_Allocator.FindOwner(call.viewID) == requester;
        if (!matches)
        {
            ++i;
            continue;
        }
        NetworkInfo(0, "RPC %s with %s, player ID %d and group %d, removed from RPC buffer.", call.name.c_str(),
                    call.viewID.ToString().c_str(), call.sender, call.group);
        // The index stays where it is after an erase, because the next call has moved into this
        // place; advancing it would skip that call.
        m_RPCBuffer.erase(m_RPCBuffer.begin() + i);
        ++removed;
    }
    NetworkInfo(0, "%d RPC function were removed with RemoveRPC", removed);
}

void NetworkManager::ReceiveRemoveRPCs(const NetworkPacket& packet)
{
    NetworkPlayerRecord* sender = GetPlayerRecord(packet.sender);
    if (!IsServer() || sender == nullptr)
    {
        NetworkError(0, "Remove RPCs request from %s, which is not a connected player, was ignored.",
                     packet.sender.ToString().c_str());
        return;
    }
    NetworkBitStream stream(packet.data.data(), packet.data.size());
    NetworkRemoveRPCsMessage message;
    if (!ReadNetworkRemoveRPCs(stream, message))
    {
        NetworkError(0, "Malformed remove RPCs request from %s was ignored.", packet.sender.ToString().c_str());
        return;
    }
    // The requester comes from the connection and not from the message. message.player merely
    // narrows the selection, so naming another player there gives no right to that player's calls.
    RemoveBufferedRPCs(message.player, message.view, message.groupMask, sender->playerID);
}

NetworkPlayerRecord* NetworkManager::AcceptedRPCSender(const NetworkRpcCall& call)
{
    NetworkPlayerRecord* sender = GetPlayerRecord(call.sender);
    // Calls come only from the players of a server's table, and to a client only from its server.
    if (sender == nullptr || (IsClient() && call.sender != m_ServerAddress) || m_PeerType == kNetworkDisconnected)
    {
        NetworkError(0, "RPC '%s' from %s, which is not a connected player or the server, was ignored.",
                     call.name.c_str(), call.sender.ToString().c_str());
        return nullptr;
    }
    // The record is valid only until the player table changes, so callers that go on to run
    // scripts copy the ID first.
    return sender;
}

void NetworkManager::NetworkDestroy(const NetworkViewID& viewID)
{
    NetworkInfo(0, "Destroying object with view ID '%s'", viewID.ToString().c_str());
    NetworkView* view = FindView(viewID);
    if (view == nullptr)
    {
        NetworkError(0, "Couldn't destroy object because the associate network view was not found");
        return;
    }
    // The group is read before the destruction is requested, because the broadcast below still
    // needs it.
    int group = view->GetGroup();
    DestroyObjectDelayed(view->GetGameObjectPtr(), -1.0f);
    NetworkBitStream parameters;
    if (!viewID.Write(parameters))
        return;
    uint64_t now = m_Peer->Now();
    if (IsServer())
        BroadcastRPC(kNetworkDestroyRPC, parameters, group, NetworkAddress(), now);
    else if (IsClient() && !SendRPCTo(kNetworkDestroyRPC, parameters, m_ServerAddress, now))
        NetworkError(0, "Couldn't send RPC function '%s' to server\n", kNetworkDestroyRPC);
}

void NetworkManager::DestroyPlayerObjects(int player)
{
    // The server would refuse the destruction: destroying them here would leave this world out of
    // step with everyone else's.
    if (IsClient() && player != m_PlayerID)
    {
        NetworkError(0, "A client can only destroy his own player objects, %d is a remote player", player);
        return;
    }
    NetworkInfo(0, "Destroying objects belonging to player %d", player);
    // The IDs first: destroying changes the lists.
    std::vector<NetworkViewID> owned;
    for (const std::vector<NetworkView*>* list : {&m_SyncedViews, &m_PlainViews})
        for (NetworkView* view : *list)
        {
            const NetworkViewID& id = view->GetViewID();
            // Scene views and views without an ID belong to no player's batch, so they are left
            // out before the allocator is asked for the owner.
            if (!id.IsSceneID() && id != NetworkViewID::GetUnassigned() && m_Allocator.FindOwner(id) == player)
                owned.push_back(id);
        }
    if (owned.empty())
        LogString(FormatString("No objects for the given player ID were deleted %d", player));
    for (const NetworkViewID& id : owned)
        NetworkDestroy(id);
}

void NetworkManager::ReceiveNetworkDestroy(const NetworkRpcCall& call)
{
    NetworkPlayerRecord* sender = AcceptedRPCSender(call);
    if (sender == nullptr)
        return;
    NetworkBitStream parameters = NetworkStreamOfBits(call.bits, call.bitCount);
    NetworkViewID viewID;
    if (!viewID.Read(parameters))
    {
        NetworkError(0, "Malformed RPC '%s' from %s was ignored.", call.name.c_str(), call.sender.ToString().c_str());
        return;
    }
    NetworkLog(0, "Network destroying view ID '%s'", viewID.ToString().c_str());
    // A client may destroy only what it owns; the server speaks for everything.
    if (IsServer() && m_Allocator.FindOwner(viewID) != sender->playerID)
    {
        NetworkError(0, "Network.Destroy of view ID '%s' from player %d, who does not own it, was ignored.",
                     viewID.ToString().c_str(), sender->playerID);
        return;
    }
    NetworkView* view = FindView(viewID);
    // A view missing here may still exist on the other players, so the server passes the
    // destruction on all the same, under group 0 for lack of the real one.
    int group = 0;
    if (view != nullptr)
    {
        group = view->GetGroup();
        DestroyObjectDelayed(view->GetGameObjectPtr(), -1.0f);
    }
    else
        NetworkError(0, "Couldn't perform remote Network.Destroy because the network view '%s' could not be located.",
                     viewID.ToString().c_str());
    if (IsServer())
        BroadcastRPC(kNetworkDestroyRPC, NetworkStreamOfBits(call.bits, call.bitCount), group, call.sender,
                     call.hasTimestamp ? call.timestamp : m_Peer->Now());
}

NetworkViewID NetworkManager::AllocateViewID()
{
    // Supplies are refilled before they run out. A server makes its batches on the spot. A client
    // has to ask, and the ID for this call comes from what it still holds, since the answers
    // arrive in a later packet.
    int needed = m_Allocator.BatchesNeeded();
    if (needed > 0)
    {
        if (IsServer())
        {
            for (int i = 0; i < needed; ++i)
                m_Allocator.FeedServerBatch(m_Allocator.AllocateBatch(m_PlayerID));
        }
        else
        {
            // Counted before the requests go out, because ReceiveViewIDBatch accepts a batch only
            // while one is outstanding.
            m_Allocator.AddOutstandingBatches(needed);
            NetworkBitStream empty;
            uint64_t now = m_Peer->Now();
            // One request per batch, since each answer carries a single batch number.
            for (int i = 0; i < needed; ++i)
                if (!SendRPCTo(kRequestViewIDBatchRPC, empty, m_ServerAddress, now))
                    NetworkError(0, "Failed to request view id batch");
        }
    }
    // The unassigned ID means that the supply is used up. Callers have to check for it, as
    // NetworkInstantiate does before sending anything.
    NetworkViewID id = m_Allocator.AllocateViewID();
    if (id == NetworkViewID::GetUnassigned())
        NetworkError(0, "Failed to allocate view id because no NetworkView's were available to allocate from. You "
                        "should increase the minimum client NetworkViewID count.");
    NetworkInfo(0, "Allocating view ID %s.\n", id.ToString().c_str());
    return id;
}

void NetworkManager::ReceiveViewIDBatchRequest(const NetworkRpcCall& call)
{
    NetworkPlayerRecord* record = IsServer() ? GetPlayerRecord(call.sender) : nullptr;
    if (record == nullptr)
    {
        NetworkError(0, "Failed to send RPC batch to because he is not in the player list!");
        return;
    }
    // The batches given at the handshake count too: with a limit of 1000 and two batches at the
    // start, 998 requests are granted.
    if (record->batches >= m_MaxBatchesPerPlayer)
    {
        NetworkError(0, "View ID batch request of player %d was refused: the player already has %d batches.",
                     record->playerID, record->batches);
        return;
    }
    uint32_t batch = m_Allocator.AllocateBatch(record->playerID);
    ++record->batches;
    NetworkBitStream parameters;
    parameters.WriteUInt32(batch);
    if (!SendRPCTo(kReceiveViewIDBatchRPC, parameters, call.sender, m_Peer->Now()))
        NetworkError(0, "Failed to send RPC batch to client!");
    else
        NetworkLog(0, "Sent batch %d of size %d to %d\n", (int)batch, m_Allocator.GetBatchSize(), record->playerID);
}

void NetworkManager::ReceiveViewIDBatch(const NetworkRpcCall& call)
{
    NetworkBitStream parameters = NetworkStreamOfBits(call.bits, call.bitCount);
    uint32_t batch = 0;
    // Only the batches asked for, from the server.
    if (!IsClient() || call.sender != m_ServerAddress || m_Allocator.GetOutstandingBatches() <= 0 ||
        !parameters.ReadUInt32(batch))
    {
        NetworkError(0, "Failed receiving RPC batch index");
        return;
    }
    m_Allocator.FeedClientBatch(batch);
    // Each accepted answer lowers the count, so once it reaches zero a further batch is refused
    // until AllocateViewID asks again.
    m_Allocator.ReceivedOutstandingBatch();
}
