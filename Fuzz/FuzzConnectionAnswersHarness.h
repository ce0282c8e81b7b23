#pragma once

// The managers FuzzConnectionAnswers feeds the NAT facilitator's and the connection tester's
// answers into, shared by the target and the test that writes and checks its seeds. The caller
// has started the network engine (Tests/Network/NetworkEngineStart.h or its own).
//
// Input: a flags byte (kPublicAddress: the host has a public address; kForceNAT: the test forces
// the NAT test), then records of a sender byte (modulo kSenderCount: kFromFacilitator,
// kFromTester, kFromStranger, or kClockStep: no packet, the test's clock moves on by the first
// byte in seconds), a 16-bit little-endian length and that many bytes of packet.
//
// No packet leaves the machine: the client's peer never starts (a punch-through result's address
// is never connected to), the server's peer and the tester's listen on loopback, and the tester
// "connects" to a local socket that never answers.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "External/NetworkPeer/NatPunchthroughPlugin.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkPeriphery.h"
#include "Runtime/Network/NetworkServiceHost.h"

namespace fuzzconnectionanswers
{
const char kFacilitatorHost[] = "10.0.0.2";
const uint16_t kFacilitatorPort = 50005;
const uint8_t kPublicAddress = 1;
const uint8_t kForceNAT = 2;

enum Sender : uint8_t
{
    kFromFacilitator = 0,
    kFromTester = 1,
    kFromStranger = 2,
    kClockStep = 3,
    kSenderCount = 4,
};

inline void AddRecord(std::vector<uint8_t>& input, Sender sender, const std::vector<uint8_t>& bytes)
{
    input.push_back(sender);
    input.push_back(static_cast<uint8_t>(bytes.size()));
    input.push_back(static_cast<uint8_t>(bytes.size() >> 8));
    input.insert(input.end(), bytes.begin(), bytes.end());
}

// A loopback socket that stands for the tester and never answers; its port, 0 when none opens.
inline uint16_t SilentTesterPort()
{
    static const uint16_t s_Port = [] {
        const int handle = socket(AF_INET, SOCK_DGRAM, 0);
        if (handle < 0)
            return uint16_t(0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            close(handle);
            return uint16_t(0);
        }
        return ntohs(address.sin_port);
    }();
    return s_Port;
}

inline NetworkAddress Address(const char* ip, uint16_t port)
{
    NetworkAddress address;
    ResolveIPv4(ip, address);
    address.port = port;
    return address;
}

inline bool IsTestResult(int answer)
{
    return answer == kConnectionTestError || answer == kConnectionTestUndetermined ||
           (answer >= kConnectionTestPublicIPIsConnectable &&
            answer <= kConnectionTestNATPunchthroughAddressRestrictedCone);
}

inline int64_t& TestSeconds()
{
    static int64_t s_Seconds = 0;
    return s_Seconds;
}

struct Outcome
{
    // Every status the tester had, and the last answer of the test, was one of its results.
    bool answersValid = true;
    // The test's answer once every record was handled.
    int answer = kConnectionTestUndetermined;
};

// False when the server or the silent tester could not be set up.
inline bool RunInput(const uint8_t* data, size_t size, Outcome& outcome)
{
    if (size < 1 || SilentTesterPort() == 0)
        return false;
    const uint8_t flags = data[0];
    const NetworkAddress facilitator = Address(kFacilitatorHost, kFacilitatorPort);
    const NetworkAddress tester = Address("127.0.0.1", SilentTesterPort());
    const NetworkAddress stranger = Address("10.0.0.9", 4000);
    GameManagerTable& table = GetGameManagerTable();
    GameManager* previous = table.managers[kNetworkManagerSlot];

    // A client waiting for the facilitator; its own plug-in on a peer that never starts.
    NetworkManager* client = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
    NetworkPeriphery& clientPeriphery = client->GetPeriphery();
    clientPeriphery.SetFacilitatorAddress(kFacilitatorHost);
    clientPeriphery.SetFacilitatorPort(kFacilitatorPort);
    clientPeriphery.GetFacilitatorAddress(true);
    clientPeriphery.SetUseNAT(true);
    NetworkPeer pluginPeer;
    NatPunchthroughPlugin plugin;
    pluginPeer.AttachPlugin(&plugin);
    plugin.SetFacilitator(facilitator);

    // A server whose connectivity test runs against the silent tester.
    TestSeconds() = 1000;
    NetworkManager* server = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
    table.managers[kNetworkManagerSlot] = server;
    bool ran = server->InitializeServer(4, 0) == 0;
    NetworkPeriphery& serverPeriphery = server->GetPeriphery();
    serverPeriphery.SetTestClock([] { return TestSeconds(); });
    serverPeriphery.SetConnectionTesterAddress("127.0.0.1");
    serverPeriphery.SetConnectionTesterPort(SilentTesterPort());
    const bool publicAddress = (flags & kPublicAddress) != 0;
    serverPeriphery.SetPublicAddressCheck([publicAddress] { return publicAddress; });
    outcome.answersValid = IsTestResult(serverPeriphery.TestConnection((flags & kForceNAT) != 0, true));
    ConnectionTester* connectionTester = serverPeriphery.GetConnectionTester();
    ran = ran && connectionTester != nullptr;
    ConnectionTestContext context;
    context.isServer = true;
    context.listenPort = server->GetPeer().GetInternalAddress().port;
    context.hasPublicAddress = publicAddress;

    size_t position = 1;
    while (ran && position + 3 <= size)
    {
        const int sender = data[position] % kSenderCount;
        size_t length = size_t(data[position + 1]) | (size_t(data[position + 2]) << 8);
        position += 3;
        if (length > size - position)
            length = size - position;
        NetworkPacket packet;
        packet.data.assign(data + position, data + position + length);
        position += length;
        if (sender == kClockStep)
        {
            TestSeconds() += length > 0 ? packet.data[0] : 1;
            serverPeriphery.Update();
            continue;
        }
        packet.sender = sender == kFromFacilitator ? facilitator : sender == kFromTester ? tester : stranger;
        table.managers[kNetworkManagerSlot] = client;
        if (!plugin.OnReceive(pluginPeer, packet))
            client->DispatchPacket(packet);
        table.managers[kNetworkManagerSlot] = server;
        server->DispatchPacket(packet);
        if (connectionTester->GetPhase() != ConnectionTester::kPhaseIdle)
            connectionTester->HandleAnswer(packet, context);
        outcome.answersValid = outcome.answersValid && IsTestResult(connectionTester->GetStatus());
    }
    if (ran)
    {
        serverPeriphery.Update();
        outcome.answer = serverPeriphery.TestConnection(false, false);
        outcome.answersValid = outcome.answersValid && IsTestResult(outcome.answer);
    }

    server->Disconnect(0, true);
    table.managers[kNetworkManagerSlot] = previous;
    DeleteObject(server);
    pluginPeer.DetachPlugin(&plugin);
    client->Disconnect(0, true);
    DeleteObject(client);
    return ran;
}
} // namespace fuzzconnectionanswers
