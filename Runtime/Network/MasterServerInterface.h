#pragma once

// The global manager through which a game announces itself on a master server and fetches the
// list of hosts of a game type (class 155, manager slot 16). A host is a row of the master
// server's table for its game type, registered and kept current through the network manager's
// peer (so the master server sees the game's own address); host-list queries go through a peer of
// the interface's own. Scripts hear of it through "OnMasterServerEvent",
// "OnFailedToConnectToMasterServer" and "OnDisconnectedFromMasterServer".
//
// Only the master server speaks for the master server: its replies (78 to 80, 200 to 202) are
// taken only from its address, on either peer, and read only within their bytes. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "External/NetworkPeer/LightweightDatabase.h"
#include "External/NetworkPeer/NetworkPeer.h"
#include "Runtime/BaseClasses/GameManager.h"

class NetworkManager;

const uint16_t kDefaultMasterServerPort = 23466;
const int kDefaultMasterServerUpdateRate = 10;

// One host of the master server's list, as scripts receive it.
struct HostData
{
    int32_t useNat = 0;
    std::string gameType;
    std::string gameName;
    int32_t connectedPlayers = 0;
    int32_t playerLimit = 0;
    std::vector<std::string> IP;
    int32_t port = 0;
    int32_t passwordProtected = 0;
    std::string comment;
    std::string guid;
};

// "OnMasterServerEvent" values.
enum MasterServerEvent
{
    kRegistrationFailedGameType = 0,
    kRegistrationFailedGameName = 1,
    kRegistrationFailedNoServer = 2,
    kRegistrationSucceeded = 3,
    kHostListReceived = 4,
};

// The master-server host used while no address is set: "QUARN_MASTER_SERVER", empty when unset, so
// that nothing leaves the machine unless the game names a host. The value is "host[:port]", as
// for the other outside servers; a port there is used unless the game set one.
std::string GetDefaultMasterServerHost();

// The hosts of a query result (78) for the game type, read within the message's bytes: false when
// the table cannot be read at all; a row without its game name, addresses, port or GUID is skipped
// with an error.
bool ReadHostList(const uint8_t* data, size_t length, const std::string& gameType, std::vector<HostData>& hosts);

class MasterServerInterface : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(MasterServerInterface, GlobalGameManager)
    QUARN_DECLARE_TRANSFER()
public:
    MasterServerInterface(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~MasterServerInterface() override;

    void NetworkUpdate() override;
    void NetworkShutdown() override;

    // A host name or dotted address, resolved at once; an address that does not resolve stays
    // unset (with the error). The text answered is the dotted address, empty while unset.
    void SetAddress(const std::string& host);
    std::string GetAddress() const;
    void SetPort(int port)
    {
        m_Address.port = (uint16_t)port;
        m_PortSet = true;
    }
    // The port in use: the game's; else, while no address is set, the environment's ":port" when
    // it names one; else the address's (23466 unless a redirect moved it).
    int GetPort() const;
    void SetUpdateRate(int seconds) { m_UpdateRate = seconds; }
    int GetUpdateRate() const { return m_UpdateRate; }
    void SetDedicatedServer(bool dedicated) { m_DedicatedServer = dedicated; }
    bool GetDedicatedServer() const { return m_DedicatedServer; }

    void RegisterHost(const std::string& gameType, const std::string& gameName, const std::string& comment);
    void UnregisterHost();
    void QueryHostList(const std::string& gameType);
    void ClearHostList() { m_HostList.clear(); }
    std::vector<HostData> GetHostList() const { return m_HostList; }
    bool IsRegistered() const { return m_Registered; }
    int GetRowIdentifier() const { return m_RowIdentifier; }

    // What the network manager hands over of its own peer's traffic: an answer from, or about a
    // connection to, the master server (or the one it was redirected from). True when the packet
    // was the interface's to handle (taken or refused), false when it is someone else's.
    bool HandleManagerPacket(const NetworkPacket& packet, int kind);
    bool IsMasterServerAddress(const NetworkAddress& address) const;
    // A lost or failed registration connection: nothing is pending or registered any more.
    void ResetPendingRequests();
    void SendHostUpdate();

    // Where a master server's redirect moves the facilitator; none set: the network manager's.
    void SetFacilitatorMoveHandler(std::function<void(const NetworkAddress&)> handler)
    {
        m_FacilitatorMoveHandler = std::move(handler);
    }
    // Whole seconds of the wall clock unless set (tests).
    void SetClock(std::function<double()> clock) { m_Clock = std::move(clock); }
    NetworkPeer& GetOwnPeer() { return *m_OwnPeer; }

private:
    void HandlePacket(const NetworkPacket& packet, int kind, bool ownPeer);
    void ReceiveHostList(const NetworkPacket& packet);
    void ReceiveRedirect(const NetworkPacket& packet, bool ownPeer);
    void ReceiveMessage(const NetworkPacket& packet);
    // An unset address resolves the environment's host; when that fails the scripts hear
    // "OnFailedToConnectToMasterServer" with `failure`, as if the connect call had been refused.
    bool Resolve(int failure);
    bool ConnectIfNeeded();
    bool ConnectManagerPeer(NetworkManager& manager);
    void ConnectOwnPeer();
    // Fills the eight cells of the host row; true when any changed.
    bool FillHostRow(NetworkManager& manager);
    void SendRow(NetworkManager& manager, bool withIdentifier);
    double Now() const;
    std::string AddressText() const;

    std::unique_ptr<NetworkPeer> m_OwnPeer;
    LightweightDatabaseClient m_QueryClient;
    LightweightDatabaseClient m_RegistrationClient;
    NetworkPeer* m_RegistrationPeer;
    bool m_RegistrationPending;
    bool m_QueryPending;
    bool m_UpdatePending;
    std::string m_GameType;
    std::string m_GameName;
    std::string m_Comment;
    std::string m_QueryType;
    std::vector<HostData> m_HostList;
    int m_RowIdentifier;
    bool m_Registered;
    double m_LastUpdateTime;
    double m_LastQueryTime;
    NetworkAddress m_Address;
    // The game set the port (SetPort): the environment's port no longer applies.
    bool m_PortSet = false;
    NetworkAddress m_PreviousAddress;
    std::string m_Prefix;
    int m_UpdateRate;
    std::vector<DatabaseNamedCell> m_HostRow;
    bool m_DedicatedServer;
    std::function<void(const NetworkAddress&)> m_FacilitatorMoveHandler;
    std::function<double()> m_Clock;
};

// The interface in slot 16, or null.
MasterServerInterface* GetMasterServerInterfacePtr();
