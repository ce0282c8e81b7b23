/*
 * Sends and receives the state of one observed component on behalf of a game object. SendState
 * sorts the manager's players into those who need a first full state and those who get updates,
 * PackState builds each message, and SendTo delivers it; ReceiveState runs the same serializers in
 * the other direction. In reliable delta mode m_LastSentState and m_LastReceivedState are the
 * baselines for the differences, so they may move forward only together with a message. The
 * per-player flags m_InScope and m_InitialSent are indexed by the manager's scope slot and grow on
 * demand.
 */
#include "Runtime/Network/NetworkView.h"

#include "External/NetworkPeer/NetworkBitStream.h"
#include "External/NetworkPeer/NetworkPeer.h"
#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkScriptRPC.h"
#include "Runtime/Network/NetworkStateSerializers.h"
#include "Runtime/Network/StateDeltaPacker.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_OBJECT_CLASS(NetworkView)

namespace
{
// The view ID as stored: the level prefix is not serialized.
struct SerializedNetworkViewID
{
    QUARN_DECLARE_SERIALIZE(NetworkViewID)
    uint32_t m_ID = 0;
    uint32_t m_Type = 0;
};

template<class TransferFunction>
void SerializedNetworkViewID::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_ID, "m_ID");
    transfer.Transfer(m_Type, "m_Type");
}

// The observed component's serializer by class, in the order the wire expects them to be tested.
enum ObservedKind
{
    kObservedNone,
    kObservedRigidbody,
    kObservedTransform,
    kObservedAnimation,
    kObservedScript,
    kObservedUnsupported,
};

// Uses InheritsFrom, so derived classes are accepted as well. A missing component gives
// kObservedNone, which is kept apart from kObservedUnsupported so that callers can report the two
// differently.
ObservedKind KindOfObserved(Component* observed)
{
    if (observed == nullptr)
        return kObservedNone;
    if (observed->InheritsFrom(ClassID::Rigidbody))
        return kObservedRigidbody;
    if (observed->InheritsFrom(ClassID::Transform))
        return kObservedTransform;
    if (observed->InheritsFrom(ClassID::Animation))
        return kObservedAnimation;
    if (observed->InheritsFrom(ClassID::MonoBehaviour))
        return kObservedScript;
    return kObservedUnsupported;
}

// The casts are unchecked: kind must come from KindOfObserved for this same component. Only
// scripts are given the message info. A kind without a serializer packs nothing and counts as
// unchanged.
bool SerializeObserved(ObservedKind kind, Component& observed, StateDeltaPacker& packer,
                       const NetworkMessageInfo& info)
{
    switch (kind)
    {
    case kObservedScript:
        return SerializeScriptState(static_cast<MonoBehaviour&>(observed), packer, info);
    case kObservedRigidbody:
        return SerializeRigidbodyState(static_cast<Rigidbody&>(observed), packer);
    case kObservedTransform:
        return SerializeTransformState(static_cast<Transform&>(observed), packer);
    case kObservedAnimation:
        return SerializeAnimationState(static_cast<Animation&>(observed), packer);
    default:
        return false;
    }
}

// Reads a flag without growing the vector; a slot past the end answers with the caller's default.
// The slot must not be negative.
bool BitOf(const std::vector<bool>& bits, int slot, bool beyond)
{
    return slot < (int)bits.size() ? bits[slot] : beyond;
}

// Grows the vector when needed, giving skipped slots the fill value. With two entries, setting
// slot 5 with fill true makes six entries: slots 2 to 4 become true and slot 5 takes the value.
void SetBit(std::vector<bool>& bits, int slot, bool value, bool fill)
{
    if (slot >= (int)bits.size())
        bits.resize(slot + 1, fill);
    bits[slot] = value;
}
} // namespace

NetworkView::NetworkView(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Behaviour(allocator, mode), m_StateSynchronization(kNetworkStateSyncReliableDelta), m_Group(0),
      m_InitialReceived(false)
{
}

NetworkView::~NetworkView()
{
    if (NetworkManager* manager = GetNetworkManagerPtr())
    {
        manager->RemoveView(*this);
        manager->RemoveLoadedView(*this);
    }
}

template<class TransferFunction>
void NetworkView::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.TransferWithTypeString(m_StateSynchronization, "m_StateSynchronization", "int");
    transfer.Transfer(m_Observed, "m_Observed");
    // The ID travels through a plain copy: filled from m_ViewID first, so that writing stores the
    // current ID, and turned back into m_ViewID after a read.
    SerializedNetworkViewID id;
    id.m_ID = m_ViewID.GetIndex();
    id.m_Type = m_ViewID.GetType();
    transfer.Transfer(id, "m_ViewID");
    if (transfer.IsReading())
    {
        // The prefix is not part of the data and MakeSceneID would reset it to 0, so it is saved
        // here and put back for a scene ID. Any stored type other than kSceneID becomes an
        // allocated ID, whose prefix is 0.
        int32_t prefix = m_ViewID.GetLevelPrefix();
        m_ViewID = id.m_Type == NetworkViewID::kSceneID ? NetworkViewID::MakeSceneID(id.m_ID)
                                                        : NetworkViewID::MakeAllocatedID(id.m_ID);
        m_ViewID.SetLevelPrefix(id.m_Type == NetworkViewID::kSceneID ? prefix : 0);
    }
}

QUARN_IMPLEMENT_TRANSFER(NetworkView)

void NetworkView::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager == nullptr)
        return;
    manager->AddLoadedView(*this);
    // Transfer cannot supply the prefix, so it is filled in here once the data is loaded. Index 0
    // is left alone, as it does not name a numbered scene view.
    if (m_ViewID.IsSceneID() && m_ViewID.GetIndex() != 0)
        m_ViewID.SetLevelPrefix(manager->GetLevelPrefix());
}

void NetworkView::RegisterWithManager()
{
    if (NetworkManager* manager = GetNetworkManagerPtr())
        manager->AddView(*this, m_StateSynchronization != kNetworkStateSyncOff);
}

void NetworkView::UnregisterFromManager()
{
    if (NetworkManager* manager = GetNetworkManagerPtr())
        manager->RemoveView(*this);
}

void NetworkView::SetGroup(int group)
{
    // SendState shifts 1u by the group to test a 32-bit send mask, so a value outside 0 to 31
    // would make that shift undefined.
    if (group < 0 || group > 31)
    {
        NetworkError(GetInstanceID(), "Groups must be between 0 and 31.");
        return;
    }
    m_Group = group;
}

Component* NetworkView::GetObserved() const
{
    return m_Observed;
}

void NetworkView::SetObserved(Component* component)
{
    m_Observed = component;
}

void NetworkView::SetViewID(const NetworkViewID& id)
{
    NetworkLog(GetInstanceID(), "Assigning a view ID: old view ID '%s', new view ID '%s'\n",
               m_ViewID.ToString().c_str(), id.ToString().c_str());
    NetworkManager* manager = GetNetworkManagerPtr();
    // Cleared first so that the previous owner does not linger when neither branch below applies,
    // for example on a client that is given another peer's ID.
    m_OwnerAddress = NetworkAddress();
    if (manager != nullptr)
    {
        // Ownership is worked out from the id argument, because m_ViewID still holds the old ID
        // until the end of the function.
        if (manager->IsViewIDMine(id))
            m_OwnerAddress = manager->GetPeer().GetInternalAddress();
        else if (manager->IsServer())
            m_OwnerAddress = manager->GetAddressForPlayer(manager->GetAllocator().FindOwner(id));
        // Only grows: existing scope choices survive a change of ID, and the added slots start in
        // scope.
        if ((int)m_InScope.size() < manager->GetScopeSlotCount())
            m_InScope.resize(manager->GetScopeSlotCount(), true);
    }
    m_ViewID = id;
}

bool NetworkView::SetScope(int player, bool inScope)
{
    NetworkManager* manager = GetNetworkManagerPtr();
    // A missing manager and an unknown player both end as a null record, so they share one error
    // path.
    NetworkPlayerRecord* record = manager != nullptr ? manager->GetPlayerRecordByID(player) : nullptr;
    if (record == nullptr)
    {
        NetworkError(GetInstanceID(), "Player index %d not found when setting scope in network view %s", player,
                     m_ViewID.ToString().c_str());
        return false;
    }
    int slot = record->scopeSlot;
    // Taken before SetBit, which may resize the vector; it affects nothing but the wording of the
    // log line.
    bool grew = slot >= (int)m_InScope.size();
    SetBit(m_InScope, slot, inScope, true);
    NetworkInfo(GetInstanceID(), grew ? "New scope index %d is now %s scope for %s" : "Scope index %d is now %s scope for %s",
                slot, inScope ? "in" : "out of", m_ViewID.ToString().c_str());
    return true;
}

// Overwrites both flags even if the slot already had entries, so nothing recorded for it earlier
// carries over. The next SendState that selects this slot therefore sends an initial state.
void NetworkView::OnScopeSlotTaken(int slot)
{
    SetBit(m_InScope, slot, true, true);
    SetBit(m_InitialSent, slot, false, false);
}

void NetworkView::ResetNetworkState()
{
    // An empty vector reads as false through BitOf, so each player selected later is sent an
    // initial state again. Scope flags are kept.
    m_InitialSent.clear();
    m_OwnerAddress = NetworkAddress();
}

// A non-null newState selects delta packing against the baseline, and a null one packs without a
// baseline. False can mean unchanged, no observed component, an unsupported class or a failed
// write, and by then the stream may already hold a header.
bool NetworkView::PackState(NetworkBitStream& stream, std::vector<uint8_t>* newState,
                            const std::vector<uint8_t>* baseline, uint8_t id)
{
    Component* observed = GetObserved();
    NetworkManager* manager = GetNetworkManagerPtr();
    // SendState passes the same stream for its update and its initial message, so leftovers of the
    // first must go before the second is written.
    stream.Reset();
    WriteNetworkTimestamp(stream, manager != nullptr ? manager->GetPeer().Now() : NetworkPeer::GetTime());
    bool ok = false;
    WriteNetworkStateHeader(stream, id, m_ViewID, ok);
    if (!ok)
        return false;
    if (observed == nullptr)
        return false;
    ObservedKind kind = KindOfObserved(observed);
    if (kind == kObservedUnsupported)
    {
        NetworkError(GetInstanceID(),
                     "Network View synchronization of  %s is not supported. Pack the state manually from a script.",
                     observed->GetClassName());
        return false;
    }
    bool delta = newState != nullptr;
    const std::vector<uint8_t> empty;
    // With no baseline, or an empty one, the packer is given zero bytes to compare with.
    const std::vector<uint8_t>& base = baseline != nullptr ? *baseline : empty;
    StateDeltaPacker packer = delta ? StateDeltaPacker(stream, false, base.data(), base.size())
                                    : StateDeltaPacker(stream, false);
    // A script writing its state is told time -1 and sender -1.
    NetworkMessageInfo info;
    info.viewID = m_ViewID;
    bool changed = SerializeObserved(kind, *observed, packer, info);
    // Leaves before newState is assigned, so a failed pack cannot hand the caller a broken
    // baseline.
    if (!packer.IsOk())
        return false;
    // Handed out even when nothing changed; the caller decides whether it becomes the new
    // baseline.
    if (delta)
        *newState = packer.GetNewState();
    return changed;
}

void NetworkView::SendTo(const NetworkBitStream& stream, const std::vector<NetworkAddress>& addresses, bool reliable,
                         bool initial)
{
    // Used without a null check because SendState has already returned when there is no manager.
    NetworkManager* manager = GetNetworkManagerPtr();
    // A failed send is logged and the loop goes on, so one unreachable player does not cost the
    // others their message. Deltas need the ordered reliable channel, since each one builds on the
    // state before it.
    for (const NetworkAddress& address : addresses)
        if (!manager->SendMessageTo(stream.GetData(), stream.GetNumberOfBytesUsed(),
                                    reliable ? NetworkReliability::ReliableOrdered
                                             : NetworkReliability::UnreliableSequenced,
                                    address, true))
            NetworkError(GetInstanceID(), initial ? "Failed to send initial update" : "Failed to send state update");
}

void NetworkView::SendState(const NetworkAddress& target, bool broadcast)
{
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager == nullptr)
        return;
    std::vector<NetworkAddress> updates, initials;
    // A copy of the list, so the loop runs over a fixed set of players.
    std::vector<NetworkPlayerRecord> players = manager->GetPlayers();
    for (const NetworkPlayerRecord& record : players)
    {
        // Broadcasting treats target as the one address to leave out; otherwise it is the one
        // address to serve.
        bool selected = broadcast ? record.address != target : record.address == target;
        if (!selected)
            continue;
        // On a server the player's mask must have this view's group bit: group 3 tests 1 << 3,
        // which is 8. Other peers skip this test.
        if (manager->IsServer() && (record.sendMask & (1u << m_Group)) == 0)
            continue;
        int slot = record.scopeSlot;
        // A slot not seen before joins as in scope, which also makes the index below valid.
        if (slot >= (int)m_InScope.size())
            SetBit(m_InScope, slot, true, true);
        if (!m_InScope[slot])
            continue;
        // A slot beyond the vector counts as not yet served, so the player goes to the initial
        // list and is marked, and later calls put it among the updates.
        if (BitOf(m_InitialSent, slot, false))
            updates.push_back(record.address);
        else
        {
            if (slot < (int)m_InitialSent.size())
                NetworkInfo(GetInstanceID(), "Initial state being sent to index %d", slot);
            initials.push_back(record.address);
            SetBit(m_InitialSent, slot, true, false);
        }
    }

    NetworkBitStream stream;
    bool reliableDelta = m_StateSynchronization == kNetworkStateSyncReliableDelta;
    // Updates go first because they must be packed against the old m_LastSentState, which the
    // initial block below replaces.
    if (!updates.empty())
    {
        std::vector<uint8_t> newState;
        // Nothing is sent or stored when PackState answers false, so small changes keep being
        // measured against the last state that was sent. Outside reliable delta mode both pointers
        // are null and the swap leaves an empty baseline.
        if (PackState(stream, reliableDelta ? &newState : nullptr, reliableDelta ? &m_LastSentState : nullptr,
                      kNetworkStateUpdate))
        {
            SendTo(stream, updates, reliableDelta, false);
            m_LastSentState.swap(newState);
            NetworkLog(GetInstanceID(), "Sending generic state update, broadcast %s, view ID '%s'\n",
                       broadcast ? "on" : "off", m_ViewID.ToString().c_str());
        }
    }
    if (!initials.empty())
    {
        std::vector<uint8_t> newState;
        const std::vector<uint8_t> empty;
        // The answer is ignored because a new player needs the message even if nothing has moved;
        // the size test below decides instead. The empty baseline makes it independent of earlier
        // messages.
        PackState(stream, reliableDelta ? &newState : nullptr, &empty, kNetworkStateInitial);
        // An ID without a compact form leaves only the header's beginning: nothing worth sending.
        if (stream.GetNumberOfBitsUsed() > kNetworkTimestampBlockBytes * 8 + 8)
            SendTo(stream, initials, true, true);
        m_LastSentState.swap(newState);
        NetworkLog(GetInstanceID(), "Sending generic initial state update, broadcast %s, view ID '%s'\n",
                   broadcast ? "on" : "off", m_ViewID.ToString().c_str());
    }
}

void NetworkView::ReceiveState(NetworkBitStream& stream, double messageTime, uint8_t id)
{
    // An initial message starts a new sequence, so the old baseline is dropped before the packer
    // sees it. An update in reliable delta mode means nothing without that start and is refused,
    // while unreliable mode accepts updates at any time.
    if (id == kNetworkStateInitial)
    {
        m_InitialReceived = true;
        m_LastReceivedState.clear();
    }
    else if (m_StateSynchronization == kNetworkStateSyncReliableDelta && !m_InitialReceived)
    {
        NetworkError(GetInstanceID(),
                     "Received state update for view ID %s but no initial state has ever been sent. Ignoring message.\n",
                     m_ViewID.ToString().c_str());
        return;
    }
    Component* observed = GetObserved();
    if (observed == nullptr)
    {
        LogString("Receiving state for an object whose network view exists but the observed object no longer exists");
        return;
    }
    ObservedKind kind = KindOfObserved(observed);
    if (kind == kObservedUnsupported)
    {
        NetworkError(GetInstanceID(), "Network View synchronization error. Received packet but the observed class is "
                                      "not supported as a synchronization type");
        return;
    }
    // Delta reading follows this view's own setting and not the message ID, so both ends must use
    // the same synchronization mode.
    bool delta = m_StateSynchronization == kNetworkStateSyncReliableDelta;
    StateDeltaPacker packer = delta ? StateDeltaPacker(stream, true, m_LastReceivedState.data(),
                                                       m_LastReceivedState.size())
                                    : StateDeltaPacker(stream, true);
    // The state comes from the view's owner: on a server the owning player, on a client the server.
    NetworkManager* manager = GetNetworkManagerPtr();
    NetworkMessageInfo info;
    info.timestamp = messageTime;
    info.viewID = m_ViewID;
    // FindOwner may answer -1 for an ID whose batch has no recorded owner, so a script can see
    // that value as the sender.
    info.sender = manager != nullptr && manager->IsServer() ? manager->GetAllocator().FindOwner(m_ViewID) : 0;
    SerializeObserved(kind, *observed, packer, info);
    if (!packer.IsOk())
    {
        // The serializers apply nothing from a short message; the baseline stays as it was.
        NetworkError(GetInstanceID(), "Malformed state update for view ID %s was ignored.", m_ViewID.ToString().c_str());
        return;
    }
    NetworkLog(GetInstanceID(), "Received state update for view ID %s\n", m_ViewID.ToString().c_str());
    // Moves forward only after a complete read, in step with the sender's m_LastSentState; the
    // next delta is decoded against these bytes.
    if (delta)
        m_LastReceivedState = packer.GetNewState();
    else
        m_LastReceivedState.clear();
}
