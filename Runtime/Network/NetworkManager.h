#pragma once

// The global manager that runs multiplayer play (class 149, manager slot 15): one peer started as
// a server or a client, the table of connected players, the view-ID allocator and the lists of
// network views. Once a frame it drains the peer, dispatches every packet by its id and, at its
// send rate, sends the state of the synchronised views. Scripts hear of connections through
// messages sent to every active game object.
//
// Every packet is taken as hostile. Beyond reading each message only as far as it goes, a server
// takes the client handshake once per connected peer and every other game message only from
// players in its table, and applies state only from the view's owner; a client takes its
// initialisation once and state only from its server. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "External/NetworkPeer/NetworkErrorLimiter.h"
#include "External/NetworkPeer/NetworkPeer.h"
#include "PlatformDependent/Sockets/PingWorker.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Network/NetworkViewIDAllocator.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class GameObject;
class NetworkPeriphery;
class NetworkView;
class Object;
struct NetworkInstantiateParameters;
struct Quaternionf;
struct Vector3f;

// A prefab's asset GUID as the prefab map stores it: four "UInt32" words "data[0]" to "data[3]".
struct NetworkPrefabGUID
{
    QUARN_DECLARE_SERIALIZE(GUID)
    uint32_t data[4] = {0, 0, 0, 0};
    bool operator<(const NetworkPrefabGUID& other) const
    {
        for (int i = 0; i < 4; ++i)
            if (data[i] != other.data[i])
                return data[i] < other.data[i];
        return false;
    }
};

// What a script receives with an RPC, a serialization or an instantiation.
struct NetworkMessageInfo
{
    double timestamp = -1.0;
    int sender = -1;
    NetworkViewID viewID;
};

// The RPC mode: bits 0-1 server, others, all or one target player; bit 2 buffered.
enum NetworkRPCMode
{
    kNetworkRPCServer = 0,
    kNetworkRPCOthers = 1,
    kNetworkRPCAll = 2,
    kNetworkRPCTarget = 3,
    kNetworkRPCBuffered = 4,
};

// A call the server replays to every player that joins later.
struct BufferedRPC
{
    std::string name;
    NetworkViewID viewID;
    int sender = 0;
    int group = 0;
    NetworkBitStream parameters;
};

// Runs a script RPC on the view's game object with the parameter stream positioned after the
// mode; answers whether a method ran. Installed by the scripting side.
typedef bool (*NetworkRPCInvoker)(NetworkView& view, const std::string& name, NetworkBitStream& arguments,
                                  const NetworkMessageInfo& info);
void SetNetworkRPCInvoker(NetworkRPCInvoker invoker);
// A script method marked RPC: the running manager answers calls of that name from now on, and a
// manager made later answers them from the start (scripts may load before the manager exists).
void AddScriptRPCName(const std::string& name);
// Tells the scripts of a network-instantiated hierarchy that it was made ("OnNetworkInstantiate");
// the info carries the time and the sender, and no view ID. Installed by the scripting side.
typedef void (*NetworkInstantiateNotifier)(GameObject& root, const NetworkMessageInfo& info);
void SetNetworkInstantiateNotifier(NetworkInstantiateNotifier notifier);

// A stream holding exactly the bits of an arriving call.
NetworkBitStream NetworkStreamOfBits(const uint8_t* bits, size_t bitCount);

enum NetworkPeerType
{
    kNetworkDisconnected = 0,
    kNetworkServer = 1,
    kNetworkClient = 2,
};

// The codes connect and start calls answer and "OnFailedToConnect" carries.
enum NetworkConnectionError
{
    kNetworkNoError = 0,
    kNetworkCreateSocketOrThreadFailure = -2,
    kNetworkIncorrectParameters = -3,
    kNetworkEmptyConnectTarget = -4,
    kNetworkInternalDirectConnectFailed = -5,
};

enum NetworkDisconnection
{
    kNetworkDisconnected19 = 19,
    kNetworkLostConnection = 20,
};

struct NetworkPlayerRecord
{
    int playerID = -1;
    int scopeSlot = 0;
    NetworkAddress address;
    uint32_t receiveMask = 0xFFFFFFFFu;
    uint32_t sendMask = 0xFFFFFFFFu;
    bool disconnected = false;
    bool proxied = false;
    std::string guid;
    // View-ID batches handed to this player, bounded so that one player cannot exhaust the IDs.
    int batches = 0;
};

// printf-style lines at the manager's debug level: errors from 0, informational lines from 1,
// full traces from 2. Without a manager only errors are logged.
void NetworkError(int32_t context, const char* format, ...) __attribute__((format(printf, 2, 3)));
void NetworkInfo(int32_t context, const char* format, ...) __attribute__((format(printf, 2, 3)));
void NetworkLog(int32_t context, const char* format, ...) __attribute__((format(printf, 2, 3)));

class NetworkManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(NetworkManager, GlobalGameManager)
    QUARN_DECLARE_TRANSFER()
public:
    NetworkManager(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~NetworkManager() override;

    void NetworkUpdate() override;
    void NetworkShutdown() override;
    // Handles one packet as the update does; true when the update must end after it.
    bool DispatchPacket(const NetworkPacket& packet);

    // 0, or -2 when the peer cannot start (the port is busy). With useNAT the server also stays
    // connected to the NAT facilitator.
    int InitializeServer(int connections, int listenPort, bool useNAT = false);
    // 0 when the attempt started (the outcome arrives as packets), -2 or -3.
    int Connect(const std::string& ip, int remotePort, int localPort, const std::string& password);
    // One address connects as above; none answers -4 with the peer untouched. Several are pinged,
    // and the first that answers is connected to; none within 5 seconds: "OnFailedToConnect" (-5).
    int Connect(const std::vector<std::string>& ips, int remotePort, int localPort, const std::string& password);
    // By the server's GUID (decimal text) through the NAT facilitator.
    int Connect(const std::string& guid, const std::string& password);
    void Disconnect(int blockMilliseconds, bool resetSecurity);

    // NAT punch-through, the relay proxy and the connection tester, with their settings.
    NetworkPeriphery& GetPeriphery() { return *m_Periphery; }
    // Sends one engine message to a peer, through the proxy when the peer is reached through it;
    // state goes with the proxy's raw address form.
    bool SendMessageTo(const uint8_t* data, size_t length, NetworkReliability reliability, const NetworkAddress& address,
                       bool state = false);

    void SetMaxConnections(int connections);
    int GetMaxConnections() const { return m_MaxConnections; }
    void SetIncomingPassword(const std::string& password);
    std::string GetIncomingPassword() const;
    // Secured connections from the next start on; refused (logged) while the peer runs.
    void InitializeSecurity();

    int GetDebugLevel() const { return m_DebugLevel; }
    void SetDebugLevel(int level) { m_DebugLevel = level; }
    float GetSendRate() const { return m_SendRate; }
    void SetSendRate(float rate) { m_SendRate = rate; }
    bool GetMessageQueueRunning() const { return m_MessageQueueRunning; }
    void SetMessageQueueRunning(bool running) { m_MessageQueueRunning = running; }
    int GetMinimumAllocatableViewIDs() const { return m_MinimumViewIDs; }
    void SetMinimumAllocatableViewIDs(int count);
    int GetLevelPrefix() const { return m_LevelPrefix; }
    void SetLevelPrefix(int prefix) { m_LevelPrefix = prefix; }
    int GetPeerType() const { return m_PeerType; }
    bool IsServer() const { return m_PeerType == kNetworkServer; }
    bool IsClient() const { return m_PeerType == kNetworkClient; }
    int GetPlayerID() const { return m_PlayerID; }
    double GetNetworkTime() const;
    const NetworkAddress& GetServerAddress() const { return m_ServerAddress; }

    // -1 when unknown.
    int GetPlayerIDForAddress(const NetworkAddress& address) const;
    // Unassigned when unknown.
    NetworkAddress GetAddressForPlayer(int player) const;
    NetworkPlayerRecord* GetPlayerRecord(const NetworkAddress& address);
    NetworkPlayerRecord* GetPlayerRecordByID(int player);
    const std::vector<NetworkPlayerRecord>& GetPlayers() const { return m_Players; }
    std::vector<int> GetConnectedPlayers() const;
    void SetReceivingEnabled(int player, int group, bool enabled);
    void SetSendingEnabled(int player, int group, bool enabled);
    void SetSendingGlobal(int group, bool enabled);
    uint32_t GetSendMask() const { return m_SendMask; }
    void CloseConnection(int player, bool notify);
    int GetScopeSlotCount() const { return (int)m_ScopeSlots.size(); }

    NetworkViewIDAllocator& GetAllocator() { return m_Allocator; }
    bool IsViewIDMine(const NetworkViewID& id) const { return m_Allocator.FindOwner(id) == m_PlayerID; }
    NetworkView* FindView(const NetworkViewID& id);
    NetworkPeer& GetPeer() { return *m_Peer; }

    // The lists a view moves between (Part of its enable and disable).
    void AddLoadedView(NetworkView& view);
    void RemoveLoadedView(NetworkView& view);
    void AddView(NetworkView& view, bool synchronised);
    void RemoveView(NetworkView& view);

    // Script RPCs: the name becomes a call of the peer that ReceiveScriptRPC handles.
    void RegisterScriptRPC(const std::string& name);
    // The view ID, the mode and the packed arguments; the arguments stream is read from its start.
    void SendRPC(NetworkView& view, const std::string& name, int mode, const NetworkBitStream& arguments);
    void SendRPCToPlayer(NetworkView& view, const std::string& name, int target, const NetworkBitStream& arguments);
    void ReceiveScriptRPC(const NetworkRpcCall& call);
    // Player -1 and the unassigned view ID match every call.
    void RemoveRPCs(int player, const NetworkViewID& viewID, uint32_t groupMask);
    const std::vector<BufferedRPC>& GetBufferedRPCs() const { return m_RPCBuffer; }
    // The buffer's bound per sending player: a call past it is still relayed, but not kept.
    void SetRPCBufferLimits(int callsPerPlayer, size_t bytesPerPlayer);

    // A new view ID of this peer's, asking the server for more batches when the minimum is not
    // met; unassigned (with the error) when none is left.
    NetworkViewID AllocateViewID();
    void ReceiveViewIDBatchRequest(const NetworkRpcCall& call);
    void ReceiveViewIDBatch(const NetworkRpcCall& call);
    void SetMaxBatchesPerPlayer(int batches) { m_MaxBatchesPerPlayer = batches; }

    // Destroys the view's game object here and on the other peers: a server tells every player,
    // a client its server.
    void NetworkDestroy(const NetworkViewID& viewID);
    void ReceiveNetworkDestroy(const NetworkRpcCall& call);
    // NetworkDestroy of every view whose allocated ID the player owns (scene views stay). A client
    // may only destroy its own player's; for another player it logs and destroys nothing.
    void DestroyPlayerObjects(int player);

    // Takes a reference to the record; one ping runs at a time, the next once the last has ended.
    void StartPing(PingRecord* record) { m_PingWorker.StartPing(record); }
    // Clones the prefab (a game object or a component of one named in the prefab map) here and on
    // every other peer, its network views given new view IDs of this peer's; the server keeps the
    // call for players that join later. The clone, or null (logged).
    Object* NetworkInstantiate(Object* prefab, const Vector3f& position, const Quaternionf& rotation, int group);
    void ReceiveNetworkInstantiate(const NetworkRpcCall& call);
    // An entry of the prefab map, as loading the manager makes them.
    void AddPrefab(const NetworkPrefabGUID& guid, GameObject* prefab);

    // The clock the send rate runs on (seconds); the time manager's real time unless set.
    void SetRealtimeClock(std::function<double()> clock) { m_RealtimeClock = std::move(clock); }

    // Logs an error of the subsystem (NetworkError). While a packet is handled the error is its
    // sender's doing, and repeats of one error from one sender are counted rather than each logged
    // (NetworkErrorLimiter); the counts are logged at the next update.
    void LogError(const char* format, const char* text, int32_t context);

private:
    friend class NetworkPeriphery;
    void HandlePacket(const NetworkPacket& packet, int kind, bool& endUpdate);
    void HandleDisconnection(const NetworkPacket& packet, int kind);
    void RegisterClient(const NetworkPacket& packet, bool proxied = false);
    void ReceiveClientInit(const NetworkPacket& packet);
    void ReceiveStatePacket(const NetworkPacket& packet);
    void PlayerDisconnected(const NetworkAddress& address);
    void SendStates();
    // A view removed from the lists while a walk over a copy of them runs: the walk skips it.
    bool LeftDuringWalk(const NetworkView* view) const;
    // A connection is running and the view's group may send; otherwise logs why and answers false.
    bool CanSendRPC(NetworkView& view, const std::string& name);
    void BroadcastRPC(const std::string& name, const NetworkBitStream& parameters, int group,
                      const NetworkAddress& excluded, uint64_t timestamp);
    bool SendRPCTo(const std::string& name, const NetworkBitStream& parameters, const NetworkAddress& address,
                   uint64_t timestamp);
    void AddBufferedRPC(const std::string& name, const NetworkViewID& viewID, int sender, int group,
                        const NetworkBitStream& parameters);
    void SendBufferedRPCs(const NetworkAddress& address);
    void ReceiveRemoveRPCs(const NetworkPacket& packet);
    // The sender's record when a call from it may be taken: a player of this server, or this
    // client's server; null (with the error) otherwise.
    NetworkPlayerRecord* AcceptedRPCSender(const NetworkRpcCall& call);
    // requester -1: no restriction; else only that player's calls and calls on its views.
    void RemoveBufferedRPCs(int player, const NetworkViewID& viewID, uint32_t groupMask, int requester);
    void InvokeRPC(NetworkView& view, const std::string& name, NetworkBitStream& arguments,
                   const NetworkMessageInfo& info);
    int TakeScopeSlot();
    void RegisterNetworkInstantiate();
    bool FindPrefabGUID(const GameObject& prefab, NetworkPrefabGUID& guid) const;
    Object* InstantiateFromParameters(const NetworkInstantiateParameters& parameters, const NetworkMessageInfo& info);
    int StartClientConnection(const std::string& ip, int remotePort, const std::string& password);
    double GetRealtime() const;
    void ResetState();

    int m_DebugLevel;
    float m_SendRate;
    // The prefabs network instantiation may create, by asset GUID.
    std::map<NetworkPrefabGUID, PPtr<GameObject>> m_AssetToPrefab;

    int m_PeerType;
    bool m_MessageQueueRunning;
    double m_LastSendTime;
    int m_PlayerID;
    int m_LastPlayerID;
    int m_MinimumViewIDs;
    int m_LevelPrefix;
    std::unique_ptr<NetworkPeer> m_Peer;
    NetworkBitStream m_Stream;
    NetworkAddress m_ServerAddress;
    std::string m_ServerPassword;
    std::vector<NetworkView*> m_SyncedViews;
    std::vector<NetworkView*> m_PlainViews;
    std::vector<NetworkView*> m_LoadedViews;
    std::vector<NetworkPlayerRecord> m_Players;
    NetworkViewIDAllocator m_Allocator;
    uint32_t m_SendMask;
    std::vector<bool> m_ScopeSlots;
    int m_MaxConnections;
    std::function<double()> m_RealtimeClock;
    std::vector<BufferedRPC> m_RPCBuffer;
    int m_MaxBatchesPerPlayer;
    bool m_MultiConnectPending;
    double m_MultiConnectStart;
    int m_MaxBufferedCallsPerPlayer;
    size_t m_MaxBufferedBytesPerPlayer;
    PingWorker m_PingWorker;
    // The sender of the packet being handled, and its errors' repeats.
    bool m_Dispatching;
    NetworkAddress m_DispatchSender;
    NetworkErrorLimiter m_ErrorLimiter;
    int m_WalkDepth;
    std::vector<NetworkView*> m_LeftDuringWalk;
    // Last: it detaches its plug-in from the peer when it goes.
    std::unique_ptr<NetworkPeriphery> m_Periphery;
};

// The manager in slot 15, or null.
NetworkManager* GetNetworkManagerPtr();
