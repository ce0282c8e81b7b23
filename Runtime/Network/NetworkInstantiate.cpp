// Network instantiation: a prefab named by its asset GUID is cloned on every peer, its network views
// given the view IDs the instantiating peer allocated. The server relays the call to the other
// players and keeps it for the ones that join later.

#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/CloneObject.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"

namespace
{
const char* const kNetworkInstantiateRPC = "__RPCNetworkInstantiate";
// Stands in componentIndex for the prefab's game object itself. InstantiateFromParameters reads
// any other value as an index into the prefab's components and checks it against their count.
const uint8_t kWholeGameObject = 255;

NetworkInstantiateNotifier s_InstantiateNotifier = nullptr;

void ReceiveNetworkInstantiateThunk(const NetworkRpcCall& call, void* userData)
{
    static_cast<NetworkManager*>(userData)->ReceiveNetworkInstantiate(call);
}

// The game object's components, then its children's hierarchies in child order.
void CollectNetworkViews(GameObject& gameObject, std::vector<NetworkView*>& views)
{
    // The walk order is part of the protocol: the sender collects views from the prefab and the
    // receiver from its clone, and the i-th ID goes to the i-th view. With one view on the root
    // and one on each of two children, the IDs run root, first child, second child. A changed
    // order here would give views the wrong IDs between peers that differ.
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (NetworkView* view = DynamicObjectCast<NetworkView>(gameObject.GetComponentAtIndex(i)))
            views.push_back(view);
    Transform* transform = gameObject.QueryComponent<Transform>();
    if (transform == nullptr)
        return;
    for (int i = 0; i < transform->GetChildrenCount(); ++i)
        if (Transform* child = transform->GetChild(i))
            if (GameObject* childObject = child->GetGameObjectPtr())
                CollectNetworkViews(*childObject, views);
}

GameObject* GameObjectOf(Object* object)
{
    if (GameObject* gameObject = DynamicObjectCast<GameObject>(object))
        return gameObject;
    if (Component* component = DynamicObjectCast<Component>(object))
        return component->GetGameObjectPtr();
    return nullptr;
}
} // namespace

void SetNetworkInstantiateNotifier(NetworkInstantiateNotifier notifier)
{
    s_InstantiateNotifier = notifier;
}

void NetworkManager::RegisterNetworkInstantiate()
{
    m_Peer->RegisterRpc(kNetworkInstantiateRPC, &ReceiveNetworkInstantiateThunk, this);
}

void NetworkManager::AddPrefab(const NetworkPrefabGUID& guid, GameObject* prefab)
{
    m_AssetToPrefab[guid] = PPtr<GameObject>(prefab);
}

// A linear search by instance ID. `guid` is written only when a match is found, so a caller must
// not read it after a false result.
bool NetworkManager::FindPrefabGUID(const GameObject& prefab, NetworkPrefabGUID& guid) const
{
    // Looked up in the map itself, so a map changed at run time is always current.
    for (const auto& entry : m_AssetToPrefab)
        if (entry.second.GetInstanceID() == prefab.GetInstanceID())
        {
            guid = entry.first;
            return true;
        }
    return false;
}

Object* NetworkManager::NetworkInstantiate(Object* prefab, const Vector3f& position, const Quaternionf& rotation,
                                           int group)
{
    // The connection, the prefab and the group are checked before a view ID is allocated, so a
    // refused call uses up no IDs and sends nothing.
    if (m_PeerType == kNetworkDisconnected)
    {
        NetworkError(0, "Failed Network.Instantiate because we are not connected.");
        return nullptr;
    }
    GameObject* gameObject = GameObjectOf(prefab);
    if (gameObject == nullptr)
    {
        NetworkError(0, "The prefab '%s' reference must be a component or game object.",
                     prefab != nullptr ? prefab->GetName() : "null");
        return nullptr;
    }
    NetworkInstantiateParameters parameters;
    NetworkPrefabGUID guid;
    if (!FindPrefabGUID(*gameObject, guid))
    {
        NetworkError(0, "The object %s must be a prefab in the project view.", gameObject->GetName());
        return nullptr;
    }
    // The group is later used as a shift, 1u << group, into 32-bit masks. Group 31 is the top bit;
    // 32 would shift past the width, which C++ leaves undefined.
    if (group < 0 || group > 31)
    {
        NetworkError(0, "Network.Instantiate group %d is out of range: groups are 0 to 31.", group);
        return nullptr;
    }
    parameters.group = group;
    for (int i = 0; i < 4; ++i)
        parameters.prefabGUID[i] = guid.data[i];
    // The caller passed a component, so its position on the game object travels along. The
    // receiver clones from the same component, and this call returns the component's clone rather
    // than the game object's.
    if (prefab != gameObject)
    {
        for (int i = 0; i < gameObject->GetComponentCount(); ++i)
            if (gameObject->GetComponentAtIndex(i) == prefab)
                parameters.componentIndex = (uint8_t)i;
    }
    parameters.position = position;
    parameters.rotation = rotation;
    // The views are counted on the prefab, because the IDs must be in the message before a clone
    // exists. The local clone gets the same IDs later, in InstantiateFromParameters.
    std::vector<NetworkView*> views;
    CollectNetworkViews(*gameObject, views);
    for (size_t i = 0; i < views.size(); ++i)
    {
        NetworkViewID id = AllocateViewID();
        // Unassigned IDs would make views that no one can address.
        if (id == NetworkViewID::GetUnassigned())
            return nullptr;
        parameters.views.push_back(id);
    }

    NetworkBitStream stream;
    if (!WriteNetworkInstantiate(stream, parameters))
        return nullptr;
    // The buffered call is filed under the first view's ID, by which RemoveRPCs can find it again.
    // A prefab without views is filed under the unassigned ID.
    NetworkViewID first = parameters.views.empty() ? NetworkViewID::GetUnassigned() : parameters.views[0];
    uint64_t now = m_Peer->Now();
    if (IsClient())
    {
        // A client tells just the server. ReceiveNetworkInstantiate there clones the prefab,
        // relays the call to the other players and buffers it under this client's ID.
        if (!SendRPCTo(kNetworkInstantiateRPC, stream, m_ServerAddress, now))
            NetworkError(0, "Couldn't send RPC function '%s' to server\n", kNetworkInstantiateRPC);
    }
    else
    {
        BroadcastRPC(kNetworkInstantiateRPC, stream, group, NetworkAddress(), now);
        NetworkInfo(0, "Sent RPC call '%s' to all connected clients\n", kNetworkInstantiateRPC);
        AddBufferedRPC(kNetworkInstantiateRPC, first, m_PlayerID, group, stream);
    }

    NetworkMessageInfo info;
    // The peer counts in milliseconds and scripts get seconds: 2500 becomes 2.5. The sender below
    // is -1 when the player table has no record for this peer's own address.
    info.timestamp = (double)now / 1000.0;
    info.sender = GetPlayerIDForAddress(m_Peer->GetInternalAddress());
    return InstantiateFromParameters(parameters, info);
}

Object* NetworkManager::InstantiateFromParameters(const NetworkInstantiateParameters& parameters,
                                                  const NetworkMessageInfo& info)
{
    NetworkPrefabGUID guid;
    for (int i = 0; i < 4; ++i)
        guid.data[i] = parameters.prefabGUID[i];
    auto found = m_AssetToPrefab.find(guid);
    if (found == m_AssetToPrefab.end())
    {
        NetworkError(0, "Network.Instantiate on the receiving client failed because the asset couldn't be found in "
                        "the project");
        return nullptr;
    }
    // The GUID is known, but the stored reference can still fail to yield a game object, which is
    // a different error from an unknown GUID.
    GameObject* prefab = found->second;
    if (prefab == nullptr)
    {
        NetworkError(0, "Network.Instantiate sent component but found asset is not a prefab.");
        return nullptr;
    }
    Object* source = prefab;
    if (parameters.componentIndex != kWholeGameObject)
    {
        // The index may come from another peer, so it is checked against this project's prefab.
        // With three components, 0 to 2 are accepted.
        if (parameters.componentIndex >= prefab->GetComponentCount())
        {
            NetworkError(0, "Network.Instantiate component index is out of bounds.");
            return nullptr;
        }
        source = prefab->GetComponentAtIndex(parameters.componentIndex);
    }

    CloneMap cloneMap;
    // The clone is made without waking it, so that its views have their IDs before any of its
    // scripts run. Waking it first would let a script use a view that others cannot address yet.
    Object* clone = InstantiateObjectNoAwake(source, parameters.position, parameters.rotation, cloneMap);
    GameObject* root = GameObjectOf(clone);
    if (root == nullptr)
        return nullptr;
    std::vector<NetworkView*> views;
    CollectNetworkViews(*root, views);
    if (views.size() != parameters.views.size())
        NetworkError(0, "Network.Instantiate received non-matching number of view id's as contained in prefab");
    // When the counts differ, the shorter list decides: with three views and two IDs the first two
    // views are assigned and the third is left as cloned.
    for (size_t i = 0; i < views.size() && i < parameters.views.size(); ++i)
        views[i]->SetViewID(parameters.views[i]);
    // The instance ID is kept because the pointer may be stale after the wake-up; looking the ID
    // up again tells whether the root still exists.
    const int32_t rootID = root->GetInstanceID();
    AwakeAndActivateClonedObjects(cloneMap);

    // The wake-up runs scripts, which may already have destroyed the clone.
    root = DynamicObjectCast<GameObject>(FindObjectByInstanceID(rootID));
    if (root != nullptr && s_InstantiateNotifier != nullptr)
    {
        NetworkMessageInfo notified = info;
        notified.viewID = NetworkViewID::GetUnassigned();
        s_InstantiateNotifier(*root, notified);
    }
    return root != nullptr ? clone : nullptr;
}

void NetworkManager::ReceiveNetworkInstantiate(const NetworkRpcCall& call)
{
    NetworkPlayerRecord* sender = AcceptedRPCSender(call);
    if (sender == nullptr)
        return;
    NetworkBitStream stream = NetworkStreamOfBits(call.bits, call.bitCount);
    NetworkInstantiateParameters parameters;
    // The group is checked here as well as by the sender, since it comes off the wire and is used
    // as a shift just below.
    if (!ReadNetworkInstantiate(stream, parameters) || parameters.group < 0 || parameters.group > 31)
    {
        NetworkError(0, "Malformed RPC '%s' from %s was ignored.", call.name.c_str(), call.sender.ToString().c_str());
        return;
    }
    if ((sender->receiveMask & (1u << parameters.group)) == 0)
    {
        NetworkInfo(0, "Network.Instantiate was ignored since the group of the network view is disabled.");
        return;
    }
    // Copied out of the record, because the clone's scripts run before the ID is last used and may
    // change the player table that `sender` points into.
    int senderID = sender->playerID;
    // A player instantiates only with view IDs of its own: anything else would take over the
    // views of another player or the server.
    if (IsServer())
        for (const NetworkViewID& id : parameters.views)
            if (m_Allocator.FindOwner(id) != senderID)
            {
                NetworkError(0, "Network.Instantiate from player %d with view ID %s, which it does not own, was "
                                "ignored.",
                             senderID, id.ToString().c_str());
                return;
            }

    uint64_t timestamp = call.hasTimestamp ? call.timestamp : m_Peer->Now();
    NetworkMessageInfo info;
    info.timestamp = (double)timestamp / 1000.0;
    info.sender = senderID;
    InstantiateFromParameters(parameters, info);

    if (IsServer())
    {
        NetworkLog(0, "Relay RPC - name: %s - mode %d - sender %s", call.name.c_str(), (int)kNetworkRPCAll,
                   call.sender.ToString().c_str());
        // The original bits are passed on, not a rewritten message, so the other players read the
        // same prefab, position and view IDs. The sender is left out because it made its own clone
        // when it called NetworkInstantiate.
        NetworkBitStream unchanged = NetworkStreamOfBits(call.bits, call.bitCount);
        BroadcastRPC(call.name, unchanged, parameters.group, call.sender, timestamp);
        NetworkViewID first = parameters.views.empty() ? NetworkViewID::GetUnassigned() : parameters.views[0];
        AddBufferedRPC(call.name, first, senderID, parameters.group, unchanged);
    }
}
