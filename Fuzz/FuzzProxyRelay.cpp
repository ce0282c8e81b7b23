// Relay messages (135) and proxy answers (136) of the proxy a server registered with, dispatched
// into that server manager, which already has one client joined through the proxy and a view of
// its own. Whatever the messages hold, nothing may crash and the server's own view keeps its state.
//
// Input: records of a kind byte (even: 135, odd: 136), a 16-bit little-endian length and that many
// bytes that follow the id.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkPeriphery.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Network/NetworkEngineStart.h"

namespace
{
const uint16_t kProxyPort = 9;

NetworkAddress Address(uint8_t first, uint8_t last, uint16_t port)
{
    NetworkAddress address;
    address.ip[0] = first;
    address.ip[3] = last;
    address.port = port;
    return address;
}

NetworkPacket FromProxy(const NetworkBitStream& stream)
{
    NetworkPacket packet;
    packet.sender = Address(127, 1, kProxyPort);
    packet.data.assign(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
    return packet;
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartNetworkEngineOnce(true);
    NetworkManager* server = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
    GetGameManagerTable().managers[kNetworkManagerSlot] = server;
    NetworkPeriphery& periphery = server->GetPeriphery();
    periphery.SetUseProxy(true);
    periphery.SetProxyAddress("127.0.0.1");
    periphery.SetProxyPort(kProxyPort);
    Check(server->InitializeServer(4, 0) == 0);
    server->RegisterScriptRPC("Fuzzed");

    NetworkBitStream answer;
    WriteNetworkProxyServerInitAnswer(answer, 1, 4000);
    server->DispatchPacket(FromProxy(answer));
    NetworkBitStream join;
    join.WriteUInt8(kNetworkProxyMessage);
    join.WriteAddress(Address(10, 1, 1000));
    join.WriteUInt8(kNetworkRequestInit);
    join.WriteUInt32(1);
    join.WriteUInt32(1);
    server->DispatchPacket(FromProxy(join));
    Check(server->GetPlayerIDForAddress(Address(10, 1, 1000)) == 1);

    const NetworkViewObject made = MakeNetworkViewObject();
    GameObject* gameObject = made.gameObject;
    Transform* transform = made.transform;
    NetworkView* view = made.view;
    view->SetObserved(transform);
    view->SetViewID(NetworkViewID::MakeSceneID(1));
    gameObject->Activate();
    int32_t gameObjectID = gameObject->GetInstanceID();
    transform->SetLocalPosition(Vector3f(1, 2, 3));

    size_t position = 0;
    while (position + 3 <= size)
    {
        uint8_t id = (data[position] & 1) != 0 ? kNetworkProxyServerInit : kNetworkProxyMessage;
        size_t length = size_t(data[position + 1]) | (size_t(data[position + 2]) << 8);
        position += 3;
        size_t take = length < size - position ? length : size - position;
        NetworkPacket packet;
        packet.sender = Address(127, 1, kProxyPort);
        packet.data.push_back(id);
        packet.data.insert(packet.data.end(), data + position, data + position + take);
        position += take;
        server->DispatchPacket(packet);
    }
    if (FindObjectByInstanceID(gameObjectID) != nullptr)
    {
        Check(transform->GetLocalPosition() == Vector3f(1, 2, 3));
        DeleteObject(view);
        DeleteObject(transform);
        DeleteObject(gameObject);
    }
    server->Disconnect(0, true);
    DeleteObject(server);
    return 0;
}
