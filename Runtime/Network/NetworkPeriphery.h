#pragma once

// The network manager's ways around firewalls and address translation, and the connectivity test:
// NAT punch-through through a facilitator, the relay proxy that carries a server's traffic and its
// clients', and the connection tester. The manager hands it every packet first and routes every
// message it sends through it, so that proxied players are reached through the proxy.
//
// Outside servers are trusted only for their own messages: punch-through results only from the
// facilitator, relay messages only from the proxy this server registered with while the proxy is
// on, the tester's connect-back only while a public-address test runs. Passwords are never logged.
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "External/NetworkPeer/NatPunchthroughPlugin.h"
#include "External/NetworkPeer/NetworkPeer.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/NetworkServiceHost.h"

class NetworkManager;

// Player -2: the server as clients reach it through the proxy.
const int kNetworkRelayPlayer = -2;

class NetworkPeriphery
{
public:
    explicit NetworkPeriphery(NetworkManager& manager);
    ~NetworkPeriphery();

    // Settings. The addresses are texts set without resolving; an empty one falls back to the
    // environment variable of its kind (see NetworkServiceHost).
    std::string GetFacilitatorAddress(bool resolve);
    void SetFacilitatorAddress(const std::string& host) { m_Facilitator.SetHost(host); }
    int GetFacilitatorPort() const { return m_Facilitator.GetPort(); }
    void SetFacilitatorPort(int port) { m_Facilitator.SetPort((uint16_t)port); }
    // Setting either also resets the tester and forgets the last answer.
    std::string GetConnectionTesterAddress() const { return m_TesterHost.GetIPText(); }
    void SetConnectionTesterAddress(const std::string& host);
    int GetConnectionTesterPort() const { return m_TesterHost.GetPort(); }
    void SetConnectionTesterPort(int port);
    std::string GetProxyAddress() const { return m_ProxyHost.GetIPText(); }
    void SetProxyAddress(const std::string& host) { m_ProxyHost.SetHost(host); }
    int GetProxyPort() const { return m_ProxyHost.GetPort(); }
    void SetProxyPort(int port) { m_ProxyHost.SetPort((uint16_t)port); }
    bool GetUseProxy() const { return m_UseProxy; }
    void SetUseProxy(bool use) { m_UseProxy = use; }
    const std::string& GetProxyPassword() const { return m_ProxyPassword; }
    void SetProxyPassword(const std::string& password) { m_ProxyPassword = password; }
    bool GetUseNAT() const { return m_UseNAT; }
    void SetUseNAT(bool use);
    uint16_t GetRelayPort() const { return m_RelayPort; }
    // A master server's redirect moves the facilitator: the old connection is closed, and a peer
    // that was connected to the old one connects to the new one.
    void MoveFacilitator(const NetworkAddress& facilitator);
    const NetworkAddress& GetPreviousFacilitator() const { return m_PreviousFacilitator; }

    // Connects by the server's GUID (decimal) through the facilitator: 0, or -2 (with the error).
    int ConnectByGUID(const std::string& guid, const std::string& password);
    // The last answer unless forced or none; otherwise runs or continues a test.
    int TestConnection(bool forceNAT, bool forceTest);
    ConnectionTester* GetConnectionTester() { return m_Tester.get(); }
    // Whether this host has an address outside the private ranges; replaceable for tests.
    void SetPublicAddressCheck(std::function<bool()> check) { m_HasPublicAddress = std::move(check); }
    // The tester's clock (whole seconds), for tests; the wall clock unless set.
    void SetTestClock(std::function<int64_t()> clock);

    // Player -2 on a server behind the proxy; false for any other player.
    bool GetRelayPlayerPort(int player, int& port) const;
    bool GetRelayPlayerIP(int player, std::string& ip) const;
    bool GetRelayPlayerGUID(int player, std::string& guid) const;

    // The manager's hooks.
    void OnServerStarting(bool useNAT);
    // After the server is up: connects to the facilitator and the proxy as set. True when
    // "OnServerInitialized" waits for the proxy's answer.
    bool OnServerStarted();
    // With the proxy on, connects to it instead of the server; true when it did (result set).
    bool StartClient(const std::string& ip, int remotePort, const std::string& password, int& result);
    void OnDisconnect();
    void Update();
    // True when the packet was handled here.
    bool HandlePacket(const NetworkPacket& packet, int kind, bool& endUpdate);
    // A message for a proxied player, or from a client behind the proxy to its server, goes to the
    // proxy wrapped; true when routed so (sent set).
    bool RouteMessage(const uint8_t* data, size_t length, NetworkReliability reliability,
                      const NetworkAddress& address, bool state, bool& sent);
    bool IsProxy(const NetworkAddress& address) const;

private:
    bool IsFacilitator(const NetworkAddress& address) const;
    bool IsTester(const NetworkAddress& address) const;
    bool ResolveFacilitator(const char* error);
    bool ConnectToFacilitator();
    void HandleFacilitatorAccepted(const NetworkPacket& packet);
    void HandleProxyAccepted(const NetworkPacket& packet, bool& endUpdate);
    void HandleNATResult(const NetworkPacket& packet, int kind);
    void HandleProxyAnswer(const NetworkPacket& packet);
    void HandleRelayedMessage(const NetworkPacket& packet);
    bool HandleDisconnection(const NetworkPacket& packet, int kind, bool& endUpdate);
    ConnectionTestContext MakeTestContext();

    NetworkManager& m_Manager;
    NetworkServiceHost m_Facilitator;
    NetworkAddress m_PreviousFacilitator;
    NetworkServiceHost m_TesterHost;
    NetworkServiceHost m_ProxyHost;
    bool m_UseNAT = false;
    NatPunchthroughPlugin m_NATPlugin;
    uint64_t m_NATTarget = 0;
    bool m_UseProxy = false;
    std::string m_ProxyPassword;
    uint16_t m_RelayPort = 0;
    // The proxy this peer connected to, unassigned when none.
    NetworkAddress m_Proxy;
    std::unique_ptr<ConnectionTester> m_Tester;
    int m_LastTestAnswer = kConnectionTestUndetermined;
    std::function<bool()> m_HasPublicAddress;
    std::function<int64_t()> m_TestClock;
};
