// The network members: players, view IDs, views and their RPCs, the manager's settings and
// connections, the master server, pings and the bit stream a serialization callback is lent.
//
// Script arguments are checked before they reach the manager: null address lists and elements,
// passwords longer than the peer carries, groups outside 0..31 and negative connection counts are
// refused with an error rather than cut or wrapped.

#include <cstring>
#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "PlatformDependent/Sockets/LocalAddresses.h"
#include "PlatformDependent/Sockets/PingRecord.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/NetworkRecordLayouts.h"
#include "Runtime/ExportGenerated/StandalonePlayer/NetworkBindings.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkPeriphery.h"
#include "Runtime/Network/NetworkScriptRPC.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/StateDeltaPacker.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char kNetworkBindingsSourcePath[] = "Runtime/ExportGenerated/StandalonePlayer/Network";
// The peer carries a password's length in one byte.
const size_t kMaxPasswordBytes = 255;

// Logs at error level and returns normally. Callers must still choose their own neutral result,
// since nothing here unwinds to the script.
void NetworkBindingError(const char* message)
{
    LogMessageFromString(message, 0, kNetworkBindingsSourcePath, 0, kLogModeError, 0);
}

// Nearly every network member starts here. A null return has already been logged, so callers only
// pick a fallback (an empty string, 0, -1, false or an error code) and add no message of their
// own.
NetworkManager* NetworkManagerOrError()
{
    NetworkManager* manager = GetNetworkManagerPtr();
    if (manager == nullptr)
        NetworkBindingError("The network manager is missing; networking is not available.");
    return manager;
}

// The master server's counterpart of NetworkManagerOrError: null means the error is already in the
// log.
MasterServerInterface* MasterServerOrError()
{
    MasterServerInterface* master = GetMasterServerInterfacePtr();
    if (master == nullptr)
        NetworkBindingError("The master server interface is missing.");
    return master;
}

ScriptingBool NetworkBool(bool value)
{
    return value ? 1 : 0;
}

// The range includes both ends: 0 and 31 pass, -1 and 32 are logged and refused. Callers test the
// manager first, so a missing manager gives one error and not two.
bool GroupIsValid(int group)
{
    if (group >= 0 && group <= 31)
        return true;
    NetworkBindingError("Groups must be between 0 and 31.");
    return false;
}

// False (with the error) for a password the peer cannot carry whole.
bool PasswordText(MonoString* password, std::string& text)
{
    // The limit applies to the converted text, and size() counts its bytes, not the characters the
    // script typed: 255 bytes pass and 256 are refused. text is filled even on refusal, so callers
    // must go by the return value.
    text = ManagedStringToStdString(password);
    if (text.size() <= kMaxPasswordBytes)
        return true;
    NetworkBindingError("The password is longer than 255 bytes and was refused.");
    return false;
}

// Writes the four address parts in decimal, joined by dots, with index 0 first. The port is not
// included; callers that need it read it from the address.
std::string NetworkIPText(const NetworkAddress& address)
{
    return std::to_string(address.ip[0]) + "." + std::to_string(address.ip[1]) + "." + std::to_string(address.ip[2]) +
           "." + std::to_string(address.ip[3]);
}

MonoString* NetworkString(const std::string& text)
{
    return CreateManagedStringFromStdString(text);
}

// ---- Ping and BitStream: the native pointer is the object's first field. ----

PingRecord* PeekPing(MonoObject* self)
{
    // Both a null object and one whose record is already released give null, so the Ping getters
    // can answer with neutral values where UnwrapPacker raises.
    return self != nullptr ? static_cast<PingRecord*>(GetTrackedReferencePointer(self)) : nullptr;
}

StateDeltaPacker& UnwrapPacker(MonoObject* self)
{
    StateDeltaPacker* packer = self != nullptr ? static_cast<StateDeltaPacker*>(GetTrackedReferencePointer(self))
                                               : nullptr;
    // The stream is only lent to a script during its callback, so a kept object can have no packer
    // left. The dereference below depends on the raise not returning.
    if (packer == nullptr)
        RaiseNullReferenceException("%s", "");
    return *packer;
}

NetworkView& UnwrapView(MonoObject* self)
{
    return Unwrap<NetworkView>(self);
}
} // namespace

// ---- NetworkPlayer ----

MonoString* NetworkPlayer_Internal_GetIPAddress(int32_t index)
{
    NetworkManager* manager = NetworkManagerOrError();
    if (manager == nullptr)
        return NetworkString("");
    // The sources are tried in a fixed order: a relay's address for the player, then the peer's
    // internal address if the index is this player's own, then the address the manager has on
    // record. GetPort and GetGUID follow the same order, so the three describe one endpoint.
    std::string relayed;
    if (manager->GetPeriphery().GetRelayPlayerIP(index, relayed))
        return NetworkString(relayed);
    if (index == manager->GetPlayerID())
        return NetworkString(NetworkIPText(manager->GetPeer().GetInternalAddress()));
    const NetworkAddress address = manager->GetAddressForPlayer(index);
    // An index the manager has no address for gives an empty string, not four zero parts.
    if (address.IsUnassigned())
        return NetworkString("");
    return NetworkString(NetworkIPText(address));
}

int32_t NetworkPlayer_Internal_GetPort(int32_t index)
{
    NetworkManager* manager = NetworkManagerOrError();
    if (manager == nullptr)
        return 0;
    int relayed = 0;
    if (manager->GetPeriphery().GetRelayPlayerPort(index, relayed))
        return relayed;
    // The own port is read only while the peer is active; otherwise the answer is 0.
    if (index == manager->GetPlayerID())
        return manager->GetPeer().IsActive() ? manager->GetPeer().GetInternalAddress().port : 0;
    return manager->GetAddressForPlayer(index).port;
}

MonoString* NetworkPlayer_Internal_GetExternalIP()
{
    NetworkManager* manager = NetworkManagerOrError();
    // The external address is asked for in relation to the server's address, which needs a running
    // peer. Before a connection or server is started the result is an empty string, and the port
    // version below gives 0.
    if (manager == nullptr || !manager->GetPeer().IsActive())
        return NetworkString("");
    return NetworkString(NetworkIPText(manager->GetPeer().GetExternalAddress(manager->GetServerAddress())));
}

int32_t NetworkPlayer_Internal_GetExternalPort()
{
    NetworkManager* manager = NetworkManagerOrError();
    if (manager == nullptr || !manager->GetPeer().IsActive())
        return 0;
    return manager->GetPeer().GetExternalAddress(manager->GetServerAddress()).port;
}

MonoString* NetworkPlayer_Internal_GetLocalIP()
{
    // Comes from the platform's socket layer, so unlike the neighbouring members it works without
    // a network manager.
    return NetworkString(GetLocalIP());
}

int32_t NetworkPlayer_Internal_GetLocalPort()
{
    NetworkManager* manager = NetworkManagerOrError();
    if (manager == nullptr || !manager->GetPeer().IsActive())
        return 0;
    return manager->GetPeer().GetInternalAddress().port;
}

int32_t NetworkPlayer_Internal_GetPlayerIndex()
{
    NetworkManager* manager = NetworkManagerOrError();
    // -1 stands for no player when the manager is missing, as it does in GetOwner and
    // Internal_GetPlayer.
    return manager != nullptr ? manager->GetPlayerID() : -1;
}

MonoString* NetworkPlayer_Internal_GetGUID(int32_t index)
{
    NetworkManager* manager = NetworkManagerOrError();
    if (manager == nullptr)
        return NetworkString("");
    std::string relayed;
    if (manager->GetPeriphery().GetRelayPlayerGUID(index, relayed))
        return NetworkString(relayed);
    // The own GUID comes straight from the peer; another player's is looked up by address, so that
    // address must be known first. Both are returned as decimal text.
    if (index == manager->GetPlayerID())
        return NetworkString(std::to_string(manager->GetPeer().GetGuid()));
    const NetworkAddress address = manager->GetAddressForPlayer(index);
    if (address.IsUnassigned())
        return NetworkString("");
    return NetworkString(std::to_string(manager->GetPeer().GetGuidOf(address)));
}

MonoString* NetworkPlayer_Internal_GetLocalGUID()
{
    NetworkManager* manager = NetworkManagerOrError();
    if (manager == nullptr)
        return NetworkString("");
    // Needs no player index, and so skips the relay lookup that GetGUID makes first.
    return NetworkString(std::to_string(manager->GetPeer().GetGuid()));
}

// ---- NetworkViewID ----

ScriptingBool NetworkViewID_INTERNAL_CALL_Internal_IsMine(NetworkViewID* value)
{
    NetworkManager* manager = NetworkManagerOrError();
    // Ownership is the manager's to decide; without one no view ID counts as the caller's.
    return NetworkBool(manager != nullptr && manager->IsViewIDMine(*value));
}

void NetworkViewID_INTERNAL_CALL_Internal_GetOwner(NetworkViewID* value, int32_t* player)
{
    NetworkManager* manager = NetworkManagerOrError();
    *player = manager != nullptr ? manager->GetAllocator().FindOwner(*value) : -1;
}

MonoString* NetworkViewID_INTERNAL_CALL_Internal_GetString(NetworkViewID* value)
{
    return NetworkString(value->ToString());
}

ScriptingBool NetworkViewID_INTERNAL_CALL_Internal_Compare(NetworkViewID* one, NetworkViewID* two)
{
    // Compares the two IDs by value and needs no manager, so it works while networking is
    // unavailable.
    return NetworkBool(*one == *two);
}

// ---- Ping ----

void Ping_Ctor(MonoObject* self, MonoString* address)
{
    PingRecord* record = new PingRecord(ManagedStringToStdString(address));
    // The script object takes hold of the record before the ping is started. If the manager is
    // missing, the record is still attached, so the getters can read it and DestroyPing can
    // release it, but no ping goes out.
    SetTrackedReferencePointer(self, record);
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->StartPing(record);
}

void Ping_DestroyPing(MonoObject* self)
{
    // Also the finalizer's call: the record's own lock makes its release safe from that thread,
    // and the ping thread keeps its own reference while it works on it.
    PingRecord* record = PeekPing(self);
    if (record == nullptr)
        return;
    // The field is cleared before the release, so a later call, such as the finalizer after an
    // explicit destroy, finds null and returns without releasing the same reference twice.
    SetTrackedReferencePointer(self, nullptr);
    record->Release();
}

ScriptingBool Ping_get_isDone(MonoObject* self)
{
    PingRecord* record = PeekPing(self);
    return NetworkBool(record != nullptr && record->GetIsDone());
}

int32_t Ping_get_time(MonoObject* self)
{
    PingRecord* record = PeekPing(self);
    // -1 is the answer once the record is gone; while it exists the record supplies its own value.
    return record != nullptr ? record->GetTime() : -1;
}

MonoString* Ping_get_ip(MonoObject* self)
{
    PingRecord* record = PeekPing(self);
    return NetworkString(record != nullptr ? record->GetIP() : std::string());
}

// ---- NetworkView ----

namespace
{
// Both RPC members end here. The view is unwrapped before anything else, and the arguments are
// packed completely before the manager sees the call, so a call whose arguments cannot be packed
// sends nothing.
void SendScriptRPC(MonoObject* self, MonoString* name, int mode, int target, bool toTarget, MonoArray* args)
{
    NetworkView& view = UnwrapView(self);
    NetworkManager* manager = NetworkManagerOrError();
    // The call's receivers get the player, view ID and message records whole.
    if (manager == nullptr || !NetworkRecordLayoutsMatch())
        return;
    // Packing needs the game object, which is handed to PackRPCArguments along with the name, so a
    // view without one drops the call silently.
    GameObject* gameObject = view.GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    const std::string rpcName = ManagedStringToStdString(name);
    NetworkBitStream arguments;
    if (!PackRPCArguments(*gameObject, rpcName, arguments, args))
        return;
    // Only one of mode and target is used: a targeted call ignores mode, and a broadcast ignores
    // target, which is why Internal_RPC can pass -1 for it.
    if (toTarget)
        manager->SendRPCToPlayer(view, rpcName, target, arguments);
    else
        manager->SendRPC(view, rpcName, mode, arguments);
}
} // namespace

void NetworkView_Internal_RPC(MonoObject* self, MonoString* name, int32_t mode, MonoArray* args)
{
    SendScriptRPC(self, name, mode, -1, false, args);
}

void NetworkView_Internal_RPC_Target(MonoObject* self, MonoString* name, int32_t target, MonoArray* args)
{
    SendScriptRPC(self, name, kNetworkRPCTarget, target, true, args);
}

MonoObject* NetworkView_get_observed(MonoObject* self)
{
    return GetManagedWrapper(UnwrapView(self).GetObserved());
}

void NetworkView_set_observed(MonoObject* self, MonoObject* value)
{
    NetworkView& view = UnwrapView(self);
    // The observed object has to be a component; a null value goes through the optional path and
    // reaches SetObserved as the resolver returns it.
    view.SetObserved(static_cast<Component*>(ResolveOptionalArgument(value, ClassID::Component)));
}

void NetworkView_Internal_GetViewID(MonoObject* self, NetworkViewID* viewID)
{
    *viewID = UnwrapView(self).GetViewID();
}

void NetworkView_set_group(MonoObject* self, int32_t value)
{
    // The view is unwrapped before the group is checked, so a bad receiver is dealt with first; a
    // group outside the range leaves the old one in place.
    NetworkView& view = UnwrapView(self);
    if (GroupIsValid(value))
        view.SetGroup(value);
}

ScriptingBool NetworkView_SetScope(MonoObject* self, int32_t player, ScriptingBool relevancy)
{
    NetworkView& view = UnwrapView(self);
    // Any non-zero byte counts as relevant. The result is the view's own report on the change.
    return NetworkBool(view.SetScope(player, relevancy != 0));
}

MonoObject* NetworkView_INTERNAL_CALL_Find(NetworkViewID* viewID)
{
    NetworkManager* manager = NetworkManagerOrError();
    if (manager == nullptr)
        return nullptr;
    // The lookup result goes straight to GetManagedWrapper, including when no view has the ID.
    return GetManagedWrapper(manager->FindView(*viewID));
}

// ---- Network ----

namespace
{
// Zero is accepted, and only the sign is checked; any upper limit is left to the manager.
bool ConnectionCountIsValid(int connections)
{
    if (connections >= 0)
        return true;
    NetworkBindingError("The number of connections must not be negative.");
    return false;
}
} // namespace

int32_t Network_InitializeServer(int32_t connections, int32_t listenPort, ScriptingBool useNat)
{
    NetworkManager* manager = NetworkManagerOrError();
    // Failures come back as error codes, not exceptions. The missing manager is reported before
    // the arguments are looked at, so its code wins when both are wrong.
    if (manager == nullptr)
        return kNetworkCreateSocketOrThreadFailure;
    if (!ConnectionCountIsValid(connections))
        return kNetworkIncorrectParameters;
    return manager->InitializeServer(connections, listenPort, useNat != 0);
}

int32_t Network_Internal_InitializeServerDeprecated(int32_t connections, int32_t listenPort)
{
    // The older signature has no NAT argument, so it starts the server with NAT off.
    return Network_InitializeServer(connections, listenPort, 0);
}

MonoString* Network_get_incomingPassword()
{
    NetworkManager* manager = NetworkManagerOrError();
    return NetworkString(manager != nullptr ? manager->GetIncomingPassword() : std::string());
}

void Network_set_incomingPassword(MonoString* value)
{
    NetworkManager* manager = NetworkManagerOrError();
    // The password is converted and measured first, and the setter runs only if it passes; a
    // refused one leaves the earlier password in force.
    std::string password;
    if (manager != nullptr && PasswordText(value, password))
        manager->SetIncomingPassword(password);
}

int32_t Network_get_logLevel()
{
    NetworkManager* manager = NetworkManagerOrError();
    return manager != nullptr ? manager->GetDebugLevel() : 0;
}

void Network_set_logLevel(int32_t value)
{
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->SetDebugLevel(value);
}

void Network_InitializeSecurity()
{
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->InitializeSecurity();
}

int32_t Network_Internal_ConnectToSingleIP(MonoString* IP, int32_t remotePort, int32_t localPort, MonoString* password)
{
    NetworkManager* manager = NetworkManagerOrError();
    if (manager == nullptr)
        return kNetworkCreateSocketOrThreadFailure;
    std::string passwordText;
    if (!PasswordText(password, passwordText))
        return kNetworkIncorrectParameters;
    // Connect is overloaded, and the arguments choose the route: text with two ports goes to an
    // address, two strings go to a GUID, and a vector tries a list. Changing an argument's type
    // here can silently select another overload.
    return manager->Connect(ManagedStringToStdString(IP), remotePort, localPort, passwordText);
}

int32_t Network_Internal_ConnectToGuid(MonoString* guid, MonoString* password)
{
    NetworkManager* manager = NetworkManagerOrError();
    if (manager == nullptr)
        return kNetworkCreateSocketOrThreadFailure;
    std::string passwordText;
    if (!PasswordText(password, passwordText))
        return kNetworkIncorrectParameters;
    // A GUID connection takes no ports; the two-string overload is the one that reads its first
    // argument as a GUID.
    return manager->Connect(ManagedStringToStdString(guid), passwordText);
}

int32_t Network_Internal_ConnectToIPs(MonoArray* IP, int32_t remotePort, int32_t localPort, MonoString* password)
{
    NetworkManager* manager = NetworkManagerOrError();
    if (manager == nullptr)
        return kNetworkCreateSocketOrThreadFailure;
    // Tested before the length is read, since a null array has no header to read it from.
    if (IP == nullptr)
    {
        NetworkBindingError("The list of addresses to connect to is null.");
        return kNetworkIncorrectParameters;
    }
    std::string passwordText;
    if (!PasswordText(password, passwordText))
        return kNetworkIncorrectParameters;
    const size_t count = GetManagedArrayLength(IP);
    MonoString* const* elements = GetManagedArrayData<MonoString*>(IP);
    std::vector<std::string> addresses;
    addresses.reserve(count);
    // The whole list is checked and copied before Connect is called, so a single null element
    // refuses the entire attempt: with {a, null, b} not even a is tried. An empty list passes the
    // loop and reaches the manager as an empty vector.
    for (size_t index = 0; index < count; ++index)
    {
        if (elements[index] == nullptr)
        {
            NetworkBindingError("An address in the list to connect to is null.");
            return kNetworkIncorrectParameters;
        }
        addresses.push_back(ManagedStringToStdString(elements[index]));
    }
    return manager->Connect(addresses, remotePort, localPort, passwordText);
}

void Network_Disconnect(int32_t timeout)
{
    // The second argument is fixed at true and is not offered to scripts; only the timeout is
    // theirs to choose.
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->Disconnect(timeout, true);
}

void Network_CloseConnection(int32_t target, ScriptingBool sendDisconnectionNotification)
{
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->CloseConnection(target, sendDisconnectionNotification != 0);
}

MonoArray* Network_get_connections()
{
    NetworkManager* manager = NetworkManagerOrError();
    const CommonManagedClasses* classes = GetCommonClassesOrNull();
    // The player numbers are copied into the array as raw records, so the managed class must be
    // present and the layouts must agree; otherwise the result is null. A missing manager is
    // different: it gives an empty array, which a script can still loop over.
    if (classes == nullptr || classes->networkPlayer == nullptr || !NetworkRecordLayoutsMatch())
        return nullptr;
    // Each managed player record is filled from one 32-bit number, which is why a plain int32_t
    // vector can serve as the buffer.
    std::vector<int32_t> players;
    if (manager != nullptr)
        for (int player : manager->GetConnectedPlayers())
            players.push_back(player);
    return CreateManagedArrayFromBuffer(players.data(), players.size(), classes->networkPlayer);
}

int32_t Network_Internal_GetPlayer()
{
    NetworkManager* manager = NetworkManagerOrError();
    return manager != nullptr ? manager->GetPlayerID() : -1;
}

// The output is written on both paths; without a manager the script receives the unassigned ID
// instead of whatever its variable held.
void Network_Internal_AllocateViewID(NetworkViewID* viewID)
{
    NetworkManager* manager = NetworkManagerOrError();
    *viewID = manager != nullptr ? manager->AllocateViewID() : NetworkViewID::GetUnassigned();
}

MonoObject* Network_INTERNAL_CALL_Instantiate(MonoObject* prefab, Vector3f* position, Quaternionf* rotation,
                                              int32_t group)
{
    // The prefab is unwrapped before the manager and group checks, so a bad prefab is dealt with
    // whatever the state of the network.
    Object* object = UnwrapRequiredArgument(prefab);
    NetworkManager* manager = NetworkManagerOrError();
    if (manager == nullptr || !GroupIsValid(group))
        return nullptr;
    return GetManagedWrapper(manager->NetworkInstantiate(object, *position, *rotation, group));
}

void Network_INTERNAL_CALL_Destroy(NetworkViewID* viewID)
{
    // The object is named by its view ID alone, so scripts can ask for the removal without holding
    // the object itself.
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->NetworkDestroy(*viewID);
}

void Network_DestroyPlayerObjects(int32_t playerID)
{
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->DestroyPlayerObjects(playerID);
}

void Network_INTERNAL_CALL_Internal_RemoveRPCs(int32_t playerID, NetworkViewID* viewID, uint32_t channelMask)
{
    // Player, view ID and channel mask are passed on unchecked; how they combine to pick the
    // buffered calls is decided by the manager.
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->RemoveRPCs(playerID, *viewID, channelMask);
}

ScriptingBool Network_get_isClient()
{
    NetworkManager* manager = NetworkManagerOrError();
    // Client and server are separate comparisons, not opposites: with no connection, or no
    // manager, both members answer false.
    return NetworkBool(manager != nullptr && manager->GetPeerType() == kNetworkClient);
}

ScriptingBool Network_get_isServer()
{
    NetworkManager* manager = NetworkManagerOrError();
    return NetworkBool(manager != nullptr && manager->GetPeerType() == kNetworkServer);
}

int32_t Network_get_peerType()
{
    NetworkManager* manager = NetworkManagerOrError();
    // A missing manager looks to scripts like being disconnected, in line with isClient and
    // isServer both being false.
    return manager != nullptr ? manager->GetPeerType() : kNetworkDisconnected;
}

void Network_SetLevelPrefix(int32_t prefix)
{
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->SetLevelPrefix(prefix);
}

int32_t Network_GetLastPing(int32_t player)
{
    NetworkManager* manager = NetworkManagerOrError();
    if (manager == nullptr)
        return -1;
    // The peer knows connections by address, so the player number is translated first. A player
    // without an address gets -1, the same answer as a missing manager.
    const NetworkAddress address = manager->GetAddressForPlayer(player);
    if (address.IsUnassigned())
        return -1;
    return manager->GetPeer().GetLastPing(address);
}

int32_t Network_GetAveragePing(int32_t player)
{
    // Forwards to the last ping, so both members give the same number, -1 included.
    return Network_GetLastPing(player);
}

float Network_get_sendRate()
{
    NetworkManager* manager = NetworkManagerOrError();
    return manager != nullptr ? manager->GetSendRate() : 0.0f;
}

void Network_set_sendRate(float value)
{
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->SetSendRate(value);
}

ScriptingBool Network_get_isMessageQueueRunning()
{
    NetworkManager* manager = NetworkManagerOrError();
    // A missing manager reads as a stopped queue.
    return NetworkBool(manager != nullptr && manager->GetMessageQueueRunning());
}

void Network_set_isMessageQueueRunning(ScriptingBool value)
{
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->SetMessageQueueRunning(value != 0);
}

void Network_SetReceivingEnabled(int32_t player, int32_t group, ScriptingBool enabled)
{
    NetworkManager* manager = NetworkManagerOrError();
    // The group is checked after the manager and before the call, so a bad group changes nothing
    // for that player.
    if (manager != nullptr && GroupIsValid(group))
        manager->SetReceivingEnabled(player, group, enabled != 0);
}

void Network_Internal_SetSendingGlobal(int32_t group, ScriptingBool enabled)
{
    NetworkManager* manager = NetworkManagerOrError();
    // Applies to the group as a whole; the variant below takes a player as well and sets it for
    // that one only.
    if (manager != nullptr && GroupIsValid(group))
        manager->SetSendingGlobal(group, enabled != 0);
}

void Network_Internal_SetSendingSpecific(int32_t player, int32_t group, ScriptingBool enabled)
{
    NetworkManager* manager = NetworkManagerOrError();
    if (manager != nullptr && GroupIsValid(group))
        manager->SetSendingEnabled(player, group, enabled != 0);
}

// The time is returned through a pointer, which is written on both paths, with 0.0 standing in
// when there is no manager.
void Network_Internal_GetTime(double* t)
{
    NetworkManager* manager = NetworkManagerOrError();
    *t = manager != nullptr ? manager->GetNetworkTime() : 0.0;
}

int32_t Network_get_minimumAllocatableViewIDs()
{
    NetworkManager* manager = NetworkManagerOrError();
    return manager != nullptr ? manager->GetMinimumAllocatableViewIDs() : 0;
}

void Network_set_minimumAllocatableViewIDs(int32_t value)
{
    NetworkManager* manager = NetworkManagerOrError();
    if (manager != nullptr && ConnectionCountIsValid(value))
        manager->SetMinimumAllocatableViewIDs(value);
}

ScriptingBool Network_get_useNat()
{
    NetworkManager* manager = NetworkManagerOrError();
    // NAT, facilitator, tester and proxy settings live in the manager's periphery object, not in
    // the manager itself. They still need the manager, since it is the only way to reach them.
    return NetworkBool(manager != nullptr && manager->GetPeriphery().GetUseNAT());
}

void Network_set_useNat(ScriptingBool value)
{
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->GetPeriphery().SetUseNAT(value != 0);
}

MonoString* Network_get_natFacilitatorIP()
{
    NetworkManager* manager = NetworkManagerOrError();
    if (manager == nullptr)
        return NetworkString("");
    return NetworkString(manager->GetPeriphery().GetFacilitatorAddress(true));
}

void Network_set_natFacilitatorIP(MonoString* value)
{
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->GetPeriphery().SetFacilitatorAddress(ManagedStringToStdString(value));
}

int32_t Network_get_natFacilitatorPort()
{
    NetworkManager* manager = NetworkManagerOrError();
    if (manager == nullptr)
        return 0;
    // The address is requested first, with the same argument as in the IP getter, and its text is
    // dropped; the port is read only after that call, so keep the order.
    manager->GetPeriphery().GetFacilitatorAddress(true);
    return manager->GetPeriphery().GetFacilitatorPort();
}

void Network_set_natFacilitatorPort(int32_t value)
{
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->GetPeriphery().SetFacilitatorPort(value);
}

int32_t Network_TestConnection(ScriptingBool forceTest)
{
    NetworkManager* manager = NetworkManagerOrError();
    // The first argument selects the NAT test and the second forces a new run. Here the script
    // decides about forcing.
    return manager != nullptr ? manager->GetPeriphery().TestConnection(false, forceTest != 0)
                              : kConnectionTestError;
}

int32_t Network_TestConnectionNAT()
{
    NetworkManager* manager = NetworkManagerOrError();
    // Scripts get no force switch for the NAT test, so each call asks for a fresh run.
    return manager != nullptr ? manager->GetPeriphery().TestConnection(true, true) : kConnectionTestError;
}

MonoString* Network_get_connectionTesterIP()
{
    NetworkManager* manager = NetworkManagerOrError();
    return NetworkString(manager != nullptr ? manager->GetPeriphery().GetConnectionTesterAddress() : std::string());
}

void Network_set_connectionTesterIP(MonoString* value)
{
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->GetPeriphery().SetConnectionTesterAddress(ManagedStringToStdString(value));
}

int32_t Network_get_connectionTesterPort()
{
    NetworkManager* manager = NetworkManagerOrError();
    return manager != nullptr ? manager->GetPeriphery().GetConnectionTesterPort() : 0;
}

void Network_set_connectionTesterPort(int32_t value)
{
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->GetPeriphery().SetConnectionTesterPort(value);
}

ScriptingBool Network_HavePublicAddress()
{
    // Inspects the machine's addresses, not a connection, so no manager is needed and nothing is
    // logged.
    return NetworkBool(HavePublicAddress());
}

int32_t Network_get_maxConnections()
{
    NetworkManager* manager = NetworkManagerOrError();
    return manager != nullptr ? manager->GetMaxConnections() : 0;
}

void Network_set_maxConnections(int32_t value)
{
    NetworkManager* manager = NetworkManagerOrError();
    // The sign is checked here as in InitializeServer; a refused value leaves the old limit
    // standing.
    if (manager != nullptr && ConnectionCountIsValid(value))
        manager->SetMaxConnections(value);
}

MonoString* Network_get_proxyIP()
{
    NetworkManager* manager = NetworkManagerOrError();
    return NetworkString(manager != nullptr ? manager->GetPeriphery().GetProxyAddress() : std::string());
}

void Network_set_proxyIP(MonoString* value)
{
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->GetPeriphery().SetProxyAddress(ManagedStringToStdString(value));
}

int32_t Network_get_proxyPort()
{
    NetworkManager* manager = NetworkManagerOrError();
    return manager != nullptr ? manager->GetPeriphery().GetProxyPort() : 0;
}

void Network_set_proxyPort(int32_t value)
{
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->GetPeriphery().SetProxyPort(value);
}

ScriptingBool Network_get_useProxy()
{
    NetworkManager* manager = NetworkManagerOrError();
    return NetworkBool(manager != nullptr && manager->GetPeriphery().GetUseProxy());
}

void Network_set_useProxy(ScriptingBool value)
{
    if (NetworkManager* manager = NetworkManagerOrError())
        manager->GetPeriphery().SetUseProxy(value != 0);
}

MonoString* Network_get_proxyPassword()
{
    NetworkManager* manager = NetworkManagerOrError();
    return NetworkString(manager != nullptr ? manager->GetPeriphery().GetProxyPassword() : std::string());
}

void Network_set_proxyPassword(MonoString* value)
{
    NetworkManager* manager = NetworkManagerOrError();
    std::string password;
    // Held to the same 255-byte limit as the incoming password, with the same outcome: too long a
    // text is logged and the stored one stays.
    if (manager != nullptr && PasswordText(value, password))
        manager->GetPeriphery().SetProxyPassword(password);
}

// ---- BitStream ----

void BitStream_Serializeb(MonoObject* self, ScriptingBool* value)
{
    // A managed bool in memory is one byte: only that byte is read and written.
    StateDeltaPacker& packer = UnwrapPacker(self);
    uint8_t* managed = reinterpret_cast<uint8_t*>(value);
    // One Serialize call serves both directions: the local carries the script's value in and, when
    // the stream is being read, carries the received value out.
    bool flag = *managed != 0;
    packer.Serialize(flag);
    *managed = flag ? 1 : 0;
}

void BitStream_Serializec(MonoObject* self, uint16_t* value)
{
    StateDeltaPacker& packer = UnwrapPacker(self);
    // Only the low byte of the 16-bit character travels: 0x0141 is sent as 0x41 and arrives as
    // 0x0041.
    char low = static_cast<char>(*value & 0xFF);
    packer.Serialize(low);
    // Stored only when reading, so that sending does not strip the high byte from the sender's own
    // variable. The cast to uint8_t prevents sign extension: 0xE9 held in a signed char is -23 and
    // would otherwise become 0xFFE9.
    if (packer.IsReading())
        *value = static_cast<uint8_t>(low);
}

void BitStream_Serializes(MonoObject* self, int16_t* value)
{
    StateDeltaPacker& packer = UnwrapPacker(self);
    // Goes through a local of the exact type that Serialize is overloaded on, and is written back
    // in both directions.
    short number = *value;
    packer.Serialize(number);
    *value = number;
}

void BitStream_Serializei(MonoObject* self, int32_t* value)
{
    StateDeltaPacker& packer = UnwrapPacker(self);
    int number = *value;
    packer.Serialize(number);
    *value = number;
}

void BitStream_Serializef(MonoObject* self, float* value, float maximumDelta)
{
    // The script's variable is passed itself, with no local between, so a received value lands in
    // it directly. maximumDelta is forwarded unchanged to the packer.
    UnwrapPacker(self).Serialize(*value, maximumDelta);
}

void BitStream_INTERNAL_CALL_Serializeq(MonoObject* self, Quaternionf* value, float maximumDelta)
{
    UnwrapPacker(self).Serialize(*value, maximumDelta);
}

void BitStream_INTERNAL_CALL_Serializev(MonoObject* self, Vector3f* value, float maximumDelta)
{
    UnwrapPacker(self).Serialize(*value, maximumDelta);
}

void BitStream_INTERNAL_CALL_Serializen(MonoObject* self, NetworkViewID* viewID)
{
    // View IDs have no tolerance argument, unlike floats, vectors and rotations.
    UnwrapPacker(self).Serialize(*viewID);
}

ScriptingBool BitStream_get_isReading(MonoObject* self)
{
    return NetworkBool(UnwrapPacker(self).IsReading());
}

ScriptingBool BitStream_get_isWriting(MonoObject* self)
{
    // Defined as the opposite of isReading, so exactly one of the two is true for any live stream.
    return NetworkBool(!UnwrapPacker(self).IsReading());
}

void BitStream_Serialize(MonoObject* self, MonoString** value)
{
    StateDeltaPacker& packer = UnwrapPacker(self);
    // Text needs separate branches, because the managed string cannot be changed in place: reading
    // builds a new string, and writing only reads the old one and leaves the variable alone.
    if (packer.IsReading())
    {
        std::string text;
        packer.Serialize(text);
        // The variable may be a field of an object on the managed heap, so the new reference is
        // stored through the collector's write barrier; a plain assignment could go unseen by a
        // generational collection.
        mono_gc_wbarrier_generic_store(value, reinterpret_cast<MonoObject*>(NetworkString(text)));
    }
    else
    {
        std::string text = ManagedStringToStdString(*value);
        packer.Serialize(text);
    }
}

// ---- MasterServer ----

MonoString* MasterServer_get_ipAddress()
{
    MasterServerInterface* master = MasterServerOrError();
    return NetworkString(master != nullptr ? master->GetAddress() : std::string());
}

void MasterServer_set_ipAddress(MonoString* value)
{
    if (MasterServerInterface* master = MasterServerOrError())
        master->SetAddress(ManagedStringToStdString(value));
}

int32_t MasterServer_get_port()
{
    MasterServerInterface* master = MasterServerOrError();
    // Falls back to the default port, not 0, when the interface is missing, so a script sees a
    // usable number.
    return master != nullptr ? master->GetPort() : kDefaultMasterServerPort;
}

void MasterServer_set_port(int32_t value)
{
    if (MasterServerInterface* master = MasterServerOrError())
        master->SetPort(value);
}

void MasterServer_RequestHostList(MonoString* gameTypeName)
{
    // Only starts the query. Results are picked up later through PollHostList, which returns
    // whatever list the interface holds at that time.
    if (MasterServerInterface* master = MasterServerOrError())
        master->QueryHostList(ManagedStringToStdString(gameTypeName));
}

MonoArray* MasterServer_PollHostList()
{
    MasterServerInterface* master = MasterServerOrError();
    const CommonManagedClasses* classes = GetCommonClassesOrNull();
    // Without the managed class no array can be typed, so the result is null. A missing interface
    // gives an empty array instead, as the host list is then empty.
    if (classes == nullptr || classes->hostData == nullptr)
    {
        NetworkBindingError("The engine assembly has no HostData: the host list cannot cross to scripts.");
        return nullptr;
    }
    // A local copy of the list, so the array length and the loop below work from the same set of
    // hosts throughout.
    const std::vector<HostData> hosts = master != nullptr ? master->GetHostList() : std::vector<HostData>();
    MonoDomain* domain = mono_domain_get();
    MonoArray* array = mono_array_new(domain, classes->hostData, hosts.size());
    MonoClass* stringClass = mono_get_string_class();
    for (size_t index = 0; index < hosts.size(); ++index)
    {
        const HostData& host = hosts[index];
        MonoObject* data = CreateManagedObject(classes->hostData);
        // SetManagedField takes a value field by address, so the numbers are first copied into
        // 32-bit locals of the width it will read. The password flag is widened from bool to 0 or
        // 1 for the same reason.
        int32_t useNat = host.useNat;
        int32_t connected = host.connectedPlayers;
        int32_t limit = host.playerLimit;
        int32_t port = host.port;
        int32_t passwordProtected = host.passwordProtected ? 1 : 0;
        // A host can list several addresses, so each gets its own string array, sized to the list
        // and filled in the same order.
        MonoArray* ips = mono_array_new(domain, stringClass, host.IP.size());
        for (size_t ip = 0; ip < host.IP.size(); ++ip)
            mono_gc_wbarrier_set_arrayref(ips, GetManagedArrayElementAddress(ips, sizeof(void*), ip),
                                          reinterpret_cast<MonoObject*>(NetworkString(host.IP[ip])));
        // Fields are found by name, so these strings must match the managed class exactly. Values
        // are passed as addresses and references as the object itself; mixing the two up would
        // store a wrong pointer.
        SetManagedField(data, "m_Nat", &useNat);
        SetManagedField(data, "m_GameType", NetworkString(host.gameType));
        SetManagedField(data, "m_GameName", NetworkString(host.gameName));
        SetManagedField(data, "m_ConnectedPlayers", &connected);
        SetManagedField(data, "m_PlayerLimit", &limit);
        SetManagedField(data, "m_IP", ips);
        SetManagedField(data, "m_Port", &port);
        SetManagedField(data, "m_PasswordProtected", &passwordProtected);
        SetManagedField(data, "m_Comment", NetworkString(host.comment));
        SetManagedField(data, "m_GUID", NetworkString(host.guid));
        // Array elements are references, so they too are stored through the write barrier. It
        // comes last, so each slot gets a host whose fields are all set.
        mono_gc_wbarrier_set_arrayref(array, GetManagedArrayElementAddress(array, sizeof(void*), index), data);
    }
    return array;
}

void MasterServer_RegisterHost(MonoString* gameTypeName, MonoString* gameName, MonoString* comment)
{
    // The three texts are converted only once the interface is known to exist; no length check is
    // made on this side.
    if (MasterServerInterface* master = MasterServerOrError())
        master->RegisterHost(ManagedStringToStdString(gameTypeName), ManagedStringToStdString(gameName),
                             ManagedStringToStdString(comment));
}

void MasterServer_UnregisterHost()
{
    if (MasterServerInterface* master = MasterServerOrError())
        master->UnregisterHost();
}

void MasterServer_ClearHostList()
{
    if (MasterServerInterface* master = MasterServerOrError())
        master->ClearHostList();
}

int32_t MasterServer_get_updateRate()
{
    MasterServerInterface* master = MasterServerOrError();
    // Like the port, the update rate reads as its default when there is no interface.
    return master != nullptr ? master->GetUpdateRate() : kDefaultMasterServerUpdateRate;
}

void MasterServer_set_updateRate(int32_t value)
{
    if (MasterServerInterface* master = MasterServerOrError())
        master->SetUpdateRate(value);
}

ScriptingBool MasterServer_get_dedicatedServer()
{
    MasterServerInterface* master = MasterServerOrError();
    // Reads as false without an interface, and the setter then changes nothing beyond logging the
    // error.
    return NetworkBool(master != nullptr && master->GetDedicatedServer());
}

void MasterServer_set_dedicatedServer(ScriptingBool value)
{
    if (MasterServerInterface* master = MasterServerOrError())
        master->SetDedicatedServer(value != 0);
}
