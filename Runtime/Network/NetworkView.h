#pragma once

// The component that makes a game object take part in multiplayer play (class 148): it carries
// the object's view ID, names the component whose state it synchronises and remembers, per scope
// slot of the network manager, whether that player is in scope and already has the initial state.
// Its owner sends the observed state at the manager's send rate; everyone else receives it.
// Main thread only.

#include <cstdint>
#include <vector>

#include "External/NetworkPeer/NetworkAddress.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class NetworkBitStream;

enum NetworkStateSynchronization
{
    kNetworkStateSyncOff = 0,
    kNetworkStateSyncReliableDelta = 1,
    kNetworkStateSyncUnreliable = 2,
};

class NetworkView : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS(NetworkView, Behaviour)
    QUARN_DECLARE_TRANSFER()
public:
    NetworkView(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Leaves every list of the manager.
    ~NetworkView() override;

    // The Behaviour step, then the view joins the manager's list of loaded views; a scene ID takes
    // the manager's current level prefix.
    void AwakeAfterLoad(int mode) override;
    // Into the synchronised list when synchronization is on at this moment, else the plain list.
    void RegisterWithManager() override;
    void UnregisterFromManager() override;

    int GetGroup() const { return m_Group; }
    // 0..31; anything else logs and keeps the old group.
    void SetGroup(int group);
    int GetStateSynchronization() const { return m_StateSynchronization; }
    // Only stored: the list the view sits in changes at the next enable.
    void SetStateSynchronization(int mode) { m_StateSynchronization = mode; }
    Component* GetObserved() const;
    void SetObserved(Component* component);

    const NetworkViewID& GetViewID() const { return m_ViewID; }
    // Also decides the owner address: this peer's own for its own IDs, on a server the owning
    // player's, otherwise none.
    void SetViewID(const NetworkViewID& id);
    const NetworkAddress& GetOwnerAddress() const { return m_OwnerAddress; }

    // False (with an error) for a player that is not connected.
    bool SetScope(int player, bool inScope);
    // A new scope slot of the manager: in scope, initial state not yet sent.
    void OnScopeSlotTaken(int slot);

    // Sends the state to the players the manager's table selects: broadcast to everyone but the
    // target, or only to the target.
    void SendState(const NetworkAddress& target, bool broadcast);
    // Reads a 127 or 128 whose view ID was just read; the manager has checked the sender.
    void ReceiveState(NetworkBitStream& stream, double messageTime, uint8_t id);
    // On disconnect: no player has the initial state, and the owner is unknown.
    void ResetNetworkState();

    // Writes the message into the stream and answers whether the state changed (worth sending).
    bool PackState(NetworkBitStream& stream, std::vector<uint8_t>* newState, const std::vector<uint8_t>* baseline,
                   uint8_t id);

private:
    void SendTo(const NetworkBitStream& stream, const std::vector<NetworkAddress>& addresses, bool reliable,
                bool initial);

    int32_t m_StateSynchronization;
    PPtr<Component> m_Observed;
    NetworkViewID m_ViewID;

    NetworkAddress m_OwnerAddress;
    int m_Group;
    std::vector<uint8_t> m_LastSentState;
    std::vector<uint8_t> m_LastReceivedState;
    std::vector<bool> m_InitialSent;
    std::vector<bool> m_InScope;
    bool m_InitialReceived;
};
