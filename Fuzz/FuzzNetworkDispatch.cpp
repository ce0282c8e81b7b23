// Packets of one hostile peer dispatched into a server manager (the peer has registered as
// player 1) and into a client manager (the peer is its server), each with a view the peer owns
// and one it does not. Whatever the packets hold, nothing may crash, and a view the peer does not
// own keeps its state on the server.
//
// Input: records of a target byte (even: the server, odd: the client), a 16-bit little-endian
// length and that many bytes of packet.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Network/NetworkEngineStart.h"

namespace
{
NetworkAddress FuzzPeerAddress()
{
    NetworkAddress address;
    address.ip[0] = 10;
    address.ip[3] = 1;
    address.port = 1000;
    return address;
}

NetworkPacket Packet(const NetworkBitStream& stream)
{
    NetworkPacket packet;
    packet.sender = FuzzPeerAddress();
    packet.data.assign(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
    return packet;
}

NetworkViewObject MakeView(const NetworkViewID& id)
{
    NetworkViewObject made = MakeNetworkViewObject();
    made.view->SetObserved(made.transform);
    made.view->SetViewID(id);
    made.gameObject->Activate();
    return made;
}

void DestroyView(const NetworkViewObject& made, int32_t gameObjectID)
{
    // A fuzzed destruction may have scheduled it; nothing runs the delayed calls here.
    if (FindObjectByInstanceID(gameObjectID) != nullptr)
    {
        DeleteObject(made.view);
        DeleteObject(made.transform);
        DeleteObject(made.gameObject);
    }
}

void CheckDispatch(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartNetworkEngineOnce(true);
    GameManagerTable& table = GetGameManagerTable();

    NetworkManager* server = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
    table.managers[kNetworkManagerSlot] = server;
    CheckDispatch(server->InitializeServer(4, 0) == 0);
    server->RegisterScriptRPC("Fuzzed");
    NetworkBitStream request;
    WriteNetworkRequestInit(request);
    server->DispatchPacket(Packet(request));
    CheckDispatch(server->GetPlayerIDForAddress(FuzzPeerAddress()) == 1);
    NetworkViewObject serverOwned = MakeView(NetworkViewID::MakeSceneID(1));
    NetworkViewObject playerOwned = MakeView(NetworkViewID::MakeAllocatedID(51));
    int32_t serverOwnedID = serverOwned.gameObject->GetInstanceID();
    int32_t playerOwnedID = playerOwned.gameObject->GetInstanceID();
    serverOwned.transform->SetLocalPosition(Vector3f(1, 2, 3));

    std::vector<NetworkPacket> serverPackets, clientPackets;
    size_t position = 0;
    while (position + 3 <= size)
    {
        bool toClient = (data[position] & 1) != 0;
        size_t length = size_t(data[position + 1]) | (size_t(data[position + 2]) << 8);
        position += 3;
        size_t take = length < size - position ? length : size - position;
        NetworkPacket packet;
        packet.sender = FuzzPeerAddress();
        packet.data.assign(data + position, data + position + take);
        position += take;
        (toClient ? clientPackets : serverPackets).push_back(packet);
    }
    for (const NetworkPacket& packet : serverPackets)
        server->DispatchPacket(packet);
    CheckDispatch(serverOwned.transform->GetLocalPosition() == Vector3f(1, 2, 3));
    DestroyView(serverOwned, serverOwnedID);
    DestroyView(playerOwned, playerOwnedID);
    server->Disconnect(0, true);
    DeleteObject(server);

    NetworkManager* client = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
    table.managers[kNetworkManagerSlot] = client;
    client->RegisterScriptRPC("Fuzzed");
    CheckDispatch(client->Connect("127.0.0.1", 9, 0, "") == 0);
    NetworkBitStream accepted;
    accepted.WriteUInt8(kNetworkConnectionRequestAccepted);
    client->DispatchPacket(Packet(accepted));
    NetworkClientInitMessage init;
    init.newPlayer = 1;
    init.batchSize = 50;
    init.batches = {1, 2};
    NetworkBitStream initStream;
    WriteNetworkClientInit(initStream, init);
    client->DispatchPacket(Packet(initStream));
    CheckDispatch(client->IsClient());
    NetworkViewObject remote = MakeView(NetworkViewID::MakeSceneID(1));
    NetworkViewObject own = MakeView(NetworkViewID::MakeAllocatedID(51));
    int32_t remoteID = remote.gameObject->GetInstanceID();
    int32_t ownID = own.gameObject->GetInstanceID();
    own.transform->SetLocalPosition(Vector3f(4, 5, 6));
    for (const NetworkPacket& packet : clientPackets)
        client->DispatchPacket(packet);
    CheckDispatch(own.transform->GetLocalPosition() == Vector3f(4, 5, 6));
    DestroyView(remote, remoteID);
    DestroyView(own, ownID);
    client->Disconnect(0, true);
    DeleteObject(client);
    return 0;
}
