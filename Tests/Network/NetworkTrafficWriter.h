#pragma once

// The engine's messages as a peer's network manager sends them, made with the writers the manager
// and its views use, at a fixed time: the seeds of the network fuzz targets are real traffic made
// by the project's own code.

#include <cstdint>
#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "External/NetworkPeer/NetworkRpcPacket.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"

namespace networktraffic
{
// The sender's clock when the messages were sent, in milliseconds.
const uint64_t kSentAt = 5000000;

inline std::vector<uint8_t> BytesOf(const NetworkBitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

// A script RPC on the view as NetworkManager::SendRPC sends it: the view ID, the 3-bit mode, then
// the packed arguments, in a timestamped packet 11.
inline std::vector<uint8_t> ScriptRPC(const std::string& name, const NetworkViewID& view, int mode,
                                      const NetworkBitStream& arguments)
{
    NetworkBitStream parameters;
    view.Write(parameters);
    parameters.WriteBitField(reinterpret_cast<const uint8_t*>(&mode), 3);
    NetworkBitStream copy = arguments;
    copy.ResetReadPosition();
    parameters.WriteUnreadBitsOf(copy);
    return WriteNetworkRpcPacket(name, parameters.GetData(), parameters.GetNumberOfBitsUsed(), &kSentAt);
}

// Network.Instantiate's call as the instantiating side sends it.
inline std::vector<uint8_t> Instantiate(const NetworkInstantiateParameters& parameters)
{
    NetworkBitStream stream;
    WriteNetworkInstantiate(stream, parameters);
    return WriteNetworkRpcPacket("__RPCNetworkInstantiate", stream.GetData(), stream.GetNumberOfBitsUsed(), &kSentAt);
}

// A client's request to drop buffered RPCs (130).
inline std::vector<uint8_t> RemoveRPCs(int player, const NetworkViewID& view, uint32_t groupMask)
{
    NetworkRemoveRPCsMessage message;
    message.player = player;
    message.view = view;
    message.groupMask = groupMask;
    NetworkBitStream stream;
    WriteNetworkRemoveRPCs(stream, message);
    return BytesOf(stream);
}

// The view's initial state (128, behind the timestamp block) as its owner sends it, packed by the
// view itself in its synchronisation's form; the manager in the slot must have its clock at
// kSentAt.
inline std::vector<uint8_t> InitialState(NetworkView& view)
{
    NetworkBitStream stream;
    const std::vector<uint8_t> empty;
    std::vector<uint8_t> newState;
    const bool delta = view.GetStateSynchronization() == kNetworkStateSyncReliableDelta;
    view.PackState(stream, delta ? &newState : nullptr, &empty, kNetworkStateInitial);
    return BytesOf(stream);
}

inline uint64_t SentAtClock()
{
    return kSentAt;
}
} // namespace networktraffic
