#pragma once

// The managers the network dispatch fuzz targets feed one hostile peer's packets into, shared by
// the targets and the tests that write and check their seeds:
// - a server manager (its peer started on loopback) that the peer has joined as player 1, with a
//   view the server owns (scene ID 1) and one the player owns (allocated ID 51);
// - a client manager joined to the peer as its server (player 1, view ID batches 1 and 2), with
//   the server's view (scene ID 1) and its own (allocated ID 51).
// Both know one network prefab (kPrefabGUID: a game object with a view), and each view's game
// object is dressed by the caller (scripts, for the script RPC target). What the packets made
// (instantiated clones, objects destroyed by the network) is cleaned up with the side.
//
// Input of the targets: records of a target byte (even: the server, odd: the client), a 16-bit
// little-endian length and that many bytes of packet.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"

namespace fuzznetwork
{
// The prefab's GUID as the packets name it.
const uint32_t kPrefabGUID[4] = {0x51AB, 0x2, 0x3, 0x4};
const int kServerView = 1;
const int kPlayerView = 51;

inline NetworkAddress FuzzPeerAddress()
{
    NetworkAddress address;
    address.ip[0] = 10;
    address.ip[3] = 1;
    address.port = 1000;
    return address;
}

inline NetworkPacket PacketOf(const uint8_t* data, size_t size)
{
    NetworkPacket packet;
    packet.sender = FuzzPeerAddress();
    packet.data.assign(data, data + size);
    return packet;
}

inline NetworkPacket PacketOf(const NetworkBitStream& stream)
{
    return PacketOf(stream.GetData(), stream.GetNumberOfBytesUsed());
}

// One record of the input: the packet for the server (or the client).
inline void AddRecord(std::vector<uint8_t>& input, bool toClient, const std::vector<uint8_t>& packet)
{
    input.push_back(toClient ? 1 : 0);
    input.push_back(static_cast<uint8_t>(packet.size()));
    input.push_back(static_cast<uint8_t>(packet.size() >> 8));
    input.insert(input.end(), packet.begin(), packet.end());
}

// The packets for the server and for the client, in input order.
inline void SplitRecords(const uint8_t* data, size_t size, std::vector<NetworkPacket>& server,
                         std::vector<NetworkPacket>& client)
{
    size_t position = 0;
    while (position + 3 <= size)
    {
        const bool toClient = (data[position] & 1) != 0;
        const size_t length = size_t(data[position + 1]) | (size_t(data[position + 2]) << 8);
        position += 3;
        const size_t take = std::min(length, size - position);
        (toClient ? client : server).push_back(PacketOf(data + position, take));
        position += take;
    }
}

typedef std::function<void(GameObject&)> ViewDresser;

// A view game object: a Transform, a view observing it with the ID, and what the dresser adds.
inline NetworkView* MakeView(const NetworkViewID& id, const ViewDresser& dress)
{
    GameObject* gameObject = CreateGameObject("Fuzz View", {"Transform", "NetworkView"});
    NetworkView* view = gameObject->QueryComponent<NetworkView>();
    view->SetObserved(gameObject->QueryComponent<Transform>());
    view->SetViewID(id);
    if (dress)
        dress(*gameObject);
    return view;
}

// One manager with its views and the prefab; every game object the side did not find at its start
// is destroyed when it ends.
class Side
{
public:
    Side(bool server, const ViewDresser& dress)
    {
        CollectGameObjects(m_Before);
        GameManagerTable& table = GetGameManagerTable();
        m_Previous = table.managers[kNetworkManagerSlot];
        m_Manager = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
        table.managers[kNetworkManagerSlot] = m_Manager;
        m_Prefab = CreateGameObject("Fuzz Prefab", {"Transform", "NetworkView"});
        if (dress)
            dress(*m_Prefab);
        m_Prefab->Deactivate(kNormalDeactivate);
        NetworkPrefabGUID guid;
        std::copy(kPrefabGUID, kPrefabGUID + 4, guid.data);
        m_Manager->AddPrefab(guid, m_Prefab);
        if (server)
        {
            m_Ready = m_Manager->InitializeServer(4, 0) == 0;
            NetworkBitStream request;
            WriteNetworkRequestInit(request);
            m_Manager->DispatchPacket(PacketOf(request));
            m_Ready = m_Ready && m_Manager->GetPlayerIDForAddress(FuzzPeerAddress()) == 1;
        }
        else
        {
            m_Ready = m_Manager->Connect("127.0.0.1", 9, 0, "") == 0;
            NetworkBitStream accepted;
            accepted.WriteUInt8(kNetworkConnectionRequestAccepted);
            m_Manager->DispatchPacket(PacketOf(accepted));
            NetworkClientInitMessage init;
            init.newPlayer = 1;
            init.batchSize = 50;
            init.batches = {1, 2};
            NetworkBitStream initStream;
            WriteNetworkClientInit(initStream, init);
            m_Manager->DispatchPacket(PacketOf(initStream));
            m_Ready = m_Ready && m_Manager->IsClient();
        }
        m_ServerView = MakeView(NetworkViewID::MakeSceneID(kServerView), dress);
        m_PlayerView = MakeView(NetworkViewID::MakeAllocatedID(kPlayerView), dress);
        // The view this side owns keeps its state whatever the peer sends.
        OwnView()->GetGameObjectPtr()->QueryComponent<Transform>()->SetLocalPosition(Vector3f(1, 2, 3));
        m_OwnViewID = OwnView()->GetInstanceID();
    }

    ~Side()
    {
        m_Manager->Disconnect(0, true);
        // What the packets scheduled runs now, before its objects go.
        if (DelayedCallManager* calls = GetDelayedCallManager())
            calls->Update(-1);
        std::vector<int32_t> after;
        CollectGameObjects(after);
        for (int32_t instanceID : after)
        {
            if (!std::binary_search(m_Before.begin(), m_Before.end(), instanceID))
                DestroyObjectImmediate(FindObjectByInstanceID(instanceID));
        }
        GetGameManagerTable().managers[kNetworkManagerSlot] = m_Previous;
        DeleteObject(m_Manager);
    }

    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;

    bool IsReady() const { return m_Ready; }
    NetworkManager& Manager() { return *m_Manager; }
    void Dispatch(const NetworkPacket& packet) { m_Manager->DispatchPacket(packet); }
    // Null once the network destroyed it.
    NetworkView* View(bool serverView) const
    {
        return static_cast<NetworkView*>(
            FindObjectByInstanceID((serverView ? m_ServerView : m_PlayerView)->GetInstanceID()));
    }
    // Whether the view this side owns is where it was put (or gone).
    bool OwnViewUntouched() const
    {
        NetworkView* own = static_cast<NetworkView*>(FindObjectByInstanceID(m_OwnViewID));
        return own == nullptr ||
               own->GetGameObjectPtr()->QueryComponent<Transform>()->GetLocalPosition() == Vector3f(1, 2, 3);
    }

private:
    NetworkView* OwnView() const { return m_Manager->IsServer() ? m_ServerView : m_PlayerView; }

    static void CollectGameObjects(std::vector<int32_t>& instanceIDs)
    {
        Object::CollectInstanceIDsOfClass(ClassID::GameObject, &instanceIDs);
        std::sort(instanceIDs.begin(), instanceIDs.end());
    }

    std::vector<int32_t> m_Before;
    GameManager* m_Previous = nullptr;
    NetworkManager* m_Manager = nullptr;
    GameObject* m_Prefab = nullptr;
    NetworkView* m_ServerView = nullptr;
    NetworkView* m_PlayerView = nullptr;
    int32_t m_OwnViewID = 0;
    bool m_Ready = false;
};
} // namespace fuzznetwork
