// What the NAT facilitator and the connection tester answer, as their peers deliver it, from them
// and from anyone else: into a client joining by GUID through the facilitator (the manager hands
// the facilitator's results to its periphery, and the punch-through plug-in sees every packet
// first) and into a server whose connectivity test runs (the manager's periphery takes the
// tester's connect-back, the tester its answers while a test runs, on a clock the input moves).
//
// No packet leaves the machine: the client's peer never starts (a punch-through result's address
// is never connected to), the server's peer and the tester's listen on loopback, and the tester
// "connects" to a local socket that never answers.
//
// Checked: the test's answer is always one of its results.
//
// Input: a flags byte (bit 0: the host has a public address; bit 1: the test forces the NAT
// test), then records of a sender byte (modulo 4: 0 the facilitator, 1 the tester, 2 someone
// else, 3 no packet: the test's clock moves on by the first byte in seconds), a 16-bit
// little-endian length and that many bytes of packet.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "External/NetworkPeer/NatPunchthroughPlugin.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkPeriphery.h"
#include "Runtime/Network/NetworkServiceHost.h"
#include "Tests/Network/NetworkEngineStart.h"

namespace
{
const char kFacilitatorHost[] = "10.0.0.2";
const uint16_t kFacilitatorPort = 50005;
const uint8_t kPublicAddress = 1;
const uint8_t kForceNAT = 2;

uint16_t s_TesterPort = 0;
int64_t s_Seconds = 0;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// A loopback socket that stands for the tester and never answers.
uint16_t OpenSilentTester()
{
    const int handle = socket(AF_INET, SOCK_DGRAM, 0);
    Check(handle >= 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Check(bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
    socklen_t length = sizeof(address);
    Check(getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    return ntohs(address.sin_port);
}

bool Setup()
{
    StartNetworkEngineOnce(true);
    s_TesterPort = OpenSilentTester();
    return true;
}

NetworkAddress Address(const char* ip, uint16_t port)
{
    NetworkAddress address;
    ResolveIPv4(ip, address);
    address.port = port;
    return address;
}

bool IsTestResult(int answer)
{
    return answer == kConnectionTestError || answer == kConnectionTestUndetermined ||
           (answer >= kConnectionTestPublicIPIsConnectable && answer <= kConnectionTestNATPunchthroughAddressRestrictedCone);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = Setup();
    (void)s_Ready;
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const NetworkAddress facilitator = Address(kFacilitatorHost, kFacilitatorPort);
    const NetworkAddress tester = Address("127.0.0.1", s_TesterPort);
    const NetworkAddress stranger = Address("10.0.0.9", 4000);
    GameManagerTable& table = GetGameManagerTable();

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
    s_Seconds = 1000;
    NetworkManager* server = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
    table.managers[kNetworkManagerSlot] = server;
    Check(server->InitializeServer(4, 0) == 0);
    NetworkPeriphery& serverPeriphery = server->GetPeriphery();
    serverPeriphery.SetTestClock([] { return s_Seconds; });
    serverPeriphery.SetConnectionTesterAddress("127.0.0.1");
    serverPeriphery.SetConnectionTesterPort(s_TesterPort);
    const bool publicAddress = (flags & kPublicAddress) != 0;
    serverPeriphery.SetPublicAddressCheck([publicAddress] { return publicAddress; });
    Check(IsTestResult(serverPeriphery.TestConnection((flags & kForceNAT) != 0, true)));
    ConnectionTester* connectionTester = serverPeriphery.GetConnectionTester();
    Check(connectionTester != nullptr);
    ConnectionTestContext context;
    context.isServer = true;
    context.listenPort = server->GetPeer().GetInternalAddress().port;
    context.hasPublicAddress = publicAddress;

    size_t position = 1;
    while (position + 3 <= size)
    {
        const int sender = data[position] % 4;
        size_t length = size_t(data[position + 1]) | (size_t(data[position + 2]) << 8);
        position += 3;
        if (length > size - position)
            length = size - position;
        NetworkPacket packet;
        packet.data.assign(data + position, data + position + length);
        position += length;
        if (sender == 3)
        {
            s_Seconds += length > 0 ? packet.data[0] : 1;
            serverPeriphery.Update();
            continue;
        }
        packet.sender = sender == 0 ? facilitator : sender == 1 ? tester : stranger;
        table.managers[kNetworkManagerSlot] = client;
        if (!plugin.OnReceive(pluginPeer, packet))
            client->DispatchPacket(packet);
        table.managers[kNetworkManagerSlot] = server;
        server->DispatchPacket(packet);
        if (connectionTester->GetPhase() != ConnectionTester::kPhaseIdle)
            connectionTester->HandleAnswer(packet, context);
        Check(IsTestResult(connectionTester->GetStatus()));
    }
    serverPeriphery.Update();
    Check(IsTestResult(serverPeriphery.TestConnection(false, false)));

    server->Disconnect(0, true);
    table.managers[kNetworkManagerSlot] = nullptr;
    DeleteObject(server);
    pluginPeer.DetachPlugin(&plugin);
    client->Disconnect(0, true);
    DeleteObject(client);
    return 0;
}
