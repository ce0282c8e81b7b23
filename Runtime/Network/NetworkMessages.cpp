/*
 * Turns the engine's messages into bit streams and back, one writer and one reader per layout,
 * with no state kept between calls. A writer puts down the id byte and then the fields; its reader
 * takes them in the same order, so a change to one side must be made to the other. Readers chain
 * their reads with short-circuit tests and answer false at the first that fails, by which time the
 * stream has moved on and earlier output fields may be filled. The instantiate parameters carry no
 * id byte and go through StateDeltaPacker instead.
 */
#include "Runtime/Network/NetworkMessages.h"

#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/Network/StateDeltaPacker.h"

namespace
{
// The shortest compact view ID.
const size_t kMinViewIDBits = 16;

// The id byte is consumed even when it does not match, so a caller that wants to try another
// reader has to start again from a fresh position.
bool ReadMessageId(NetworkBitStream& stream, uint8_t expected)
{
    uint8_t id = 0;
    return stream.ReadUInt8(id) && id == expected;
}
} // namespace

int GetNetworkMessageKind(const uint8_t* data, size_t length)
{
    if (data == nullptr || length == 0)
        return -1;
    // The comparison is strict because the kind sits at index 9, which needs at least 10 bytes.
    // For example 27, eight time bytes and 127 give 127, while the bare 9-byte block gives 27.
    if (data[0] == kNetworkTimestampId && length > kNetworkTimestampBlockBytes)
        return data[kNetworkTimestampBlockBytes];
    return data[0];
}

void WriteNetworkTimestamp(NetworkBitStream& stream, uint64_t milliseconds)
{
    stream.WriteUInt8(kNetworkTimestampId);
    stream.WriteUInt64(milliseconds);
}

bool ReadNetworkTimestamp(NetworkBitStream& stream, uint64_t& milliseconds)
{
    return ReadMessageId(stream, kNetworkTimestampId) && stream.ReadUInt64(milliseconds);
}

// Whether the view ID could be written comes back in ok; when it is false the id byte is already
// in the stream, so the stream should not be sent.
void WriteNetworkStateHeader(NetworkBitStream& stream, uint8_t id, const NetworkViewID& view, bool& ok)
{
    stream.WriteUInt8(id);
    ok = view.Write(stream);
}

bool ReadNetworkStateHeader(NetworkBitStream& stream, uint8_t& id, NetworkViewID& view)
{
    // Both state ids share this layout, so the id is handed back for the caller to tell them
    // apart.
    return stream.ReadUInt8(id) && (id == kNetworkStateUpdate || id == kNetworkStateInitial) && view.Read(stream);
}

// Rounds up to whole batches: with a batch size of 50, a minimum of 100 gives 99 / 50 + 1 = 2 and
// 101 gives 3. A minimum of 0 still gives one batch there, since -1 / 50 truncates to 0.
int InitialViewIDBatchCount(int minimumAvailable, int batchSize)
{
    // Keeps the division below from dividing by zero.
    if (batchSize <= 0)
        return 0;
    return (minimumAvailable - 1) / batchSize + 1;
}

void WriteNetworkClientInit(NetworkBitStream& stream, const NetworkClientInitMessage& message)
{
    stream.WriteUInt8(kNetworkClientInit);
    // The layout version; the reader takes it off the stream without comparing it.
    stream.WriteUInt32(1);
    stream.WriteUInt32(message.serverPlayer);
    stream.WriteUInt32(message.newPlayer);
    stream.WriteUInt32(message.batchSize);
    stream.WriteUInt32((uint32_t)message.batches.size());
    for (uint32_t batch : message.batches)
        stream.WriteUInt32(batch);
}

bool ReadNetworkClientInit(NetworkBitStream& stream, NetworkClientInitMessage& message)
{
    uint32_t version, count;
    if (!ReadMessageId(stream, kNetworkClientInit) || !stream.ReadUInt32(version) ||
        !stream.ReadUInt32(message.serverPlayer) || !stream.ReadUInt32(message.newPlayer) ||
        !stream.ReadUInt32(message.batchSize) || !stream.ReadUInt32(count))
        return false;
    // Each batch takes 32 bits, so with 70 bits left a count of 2 passes and 3 is refused before
    // the resize. It also means the reads in the loop cannot run short, which is why their results
    // are not tested.
    if (count > stream.GetNumberOfUnreadBits() / 32)
        return false;
    message.batches.resize(count);
    for (uint32_t& batch : message.batches)
        stream.ReadUInt32(batch);
    return true;
}

bool WriteNetworkRemoveRPCs(NetworkBitStream& stream, const NetworkRemoveRPCsMessage& message)
{
    stream.WriteUInt8(kNetworkRemoveRPCs);
    stream.WriteSInt32(message.player);
    // On failure the id and player are already written, so the caller must drop the stream.
    if (!message.view.Write(stream))
        return false;
    stream.WriteUInt32(message.groupMask);
    return true;
}

bool ReadNetworkRemoveRPCs(NetworkBitStream& stream, NetworkRemoveRPCsMessage& message)
{
    return ReadMessageId(stream, kNetworkRemoveRPCs) && stream.ReadSInt32(message.player) &&
           message.view.Read(stream) && stream.ReadUInt32(message.groupMask);
}

void WriteNetworkRequestInit(NetworkBitStream& stream)
{
    stream.WriteUInt8(kNetworkRequestInit);
    stream.WriteUInt32(1);
}

bool ReadNetworkRequestInit(NetworkBitStream& stream, uint32_t& protocolVersion)
{
    // The version is passed out unchecked; judging it is left to the caller.
    return ReadMessageId(stream, kNetworkRequestInit) && stream.ReadUInt32(protocolVersion);
}

void WriteNetworkProxyInit(NetworkBitStream& stream, const NetworkProxyInitMessage& message)
{
    stream.WriteUInt8(kNetworkProxyInit);
    stream.WriteUInt32(1);
    stream.WriteAddress(message.server);
    stream.WriteBit(message.hasPassword);
    // The length and bytes exist only when the flag bit is set, and the reader branches on the
    // same bit to stay in step.
    if (message.hasPassword)
    {
        stream.WriteUInt32((uint32_t)message.password.size());
        stream.WriteBytes((const uint8_t*)message.password.data(), message.password.size());
    }
    stream.WriteBit(message.useNAT);
    stream.WriteUInt32(1);
}

bool ReadNetworkProxyInit(NetworkBitStream& stream, NetworkProxyInitMessage& message)
{
    uint32_t version, trailer, length = 0;
    if (!ReadMessageId(stream, kNetworkProxyInit) || !stream.ReadUInt32(version) || !stream.ReadAddress(message.server) ||
        !stream.ReadBit(message.hasPassword))
        return false;
    // Cleared first so that a reused message does not keep an old password when the flag is off.
    message.password.clear();
    if (message.hasPassword)
    {
        // Compared in whole bytes before the resize, so a huge length cannot cause a huge
        // allocation.
        if (!stream.ReadUInt32(length) || length > stream.GetNumberOfUnreadBits() / 8)
            return false;
        message.password.resize(length);
        if (length > 0)
            stream.ReadBytes((uint8_t*)&message.password[0], length);
    }
    // The trailing word must be present, but its value is not used.
    return stream.ReadBit(message.useNAT) && stream.ReadUInt32(trailer);
}

// The request and the answer share one id. The request ends after its 32-bit word, so reading it
// as an answer fails at the 16-bit port.
void WriteNetworkProxyServerInitRequest(NetworkBitStream& stream)
{
    stream.WriteUInt8(kNetworkProxyServerInit);
    stream.WriteUInt32(1);
}

void WriteNetworkProxyServerInitAnswer(NetworkBitStream& stream, uint32_t proxyVersion, uint16_t relayPort)
{
    stream.WriteUInt8(kNetworkProxyServerInit);
    stream.WriteUInt32(proxyVersion);
    stream.WriteUInt16(relayPort);
}

bool ReadNetworkProxyServerInitAnswer(NetworkBitStream& stream, uint32_t& proxyVersion, uint16_t& relayPort)
{
    return ReadMessageId(stream, kNetworkProxyServerInit) && stream.ReadUInt32(proxyVersion) &&
           stream.ReadUInt16(relayPort);
}

void WriteNetworkMasterServerRegistered(NetworkBitStream& stream, uint32_t row)
{
    stream.WriteUInt8(kNetworkMasterServerRegistered);
    stream.WriteUInt32(row);
}

bool ReadNetworkMasterServerRegistered(NetworkBitStream& stream, uint32_t& row)
{
    return ReadMessageId(stream, kNetworkMasterServerRegistered) && stream.ReadUInt32(row);
}

void WriteNetworkMasterServerRedirect(NetworkBitStream& stream, const NetworkAddress& master,
                                      const NetworkAddress& facilitator)
{
    stream.WriteUInt8(kNetworkMasterServerRedirect);
    stream.WriteAddress(master);
    stream.WriteAddress(facilitator);
}

bool ReadNetworkMasterServerRedirect(NetworkBitStream& stream, NetworkAddress& master, NetworkAddress& facilitator)
{
    return ReadMessageId(stream, kNetworkMasterServerRedirect) && stream.ReadAddress(master) &&
           stream.ReadAddress(facilitator);
}

void WriteNetworkMasterServerMessage(NetworkBitStream& stream, const std::string& text)
{
    stream.WriteUInt8(kNetworkMasterServerMessage);
    // The length goes ahead of the raw bytes, with no terminator, so text may contain zero bytes.
    stream.WriteUInt32((uint32_t)text.size());
    stream.WriteBytes((const uint8_t*)text.data(), text.size());
}

bool ReadNetworkMasterServerMessage(NetworkBitStream& stream, std::string& text)
{
    uint32_t length;
    if (!ReadMessageId(stream, kNetworkMasterServerMessage) || !stream.ReadUInt32(length) ||
        length > stream.GetNumberOfUnreadBits() / 8)
        return false;
    text.resize(length);
    if (length > 0)
        stream.ReadBytes((uint8_t*)&text[0], length);
    return true;
}

void WriteNetworkConnectionTestConnectBack(NetworkBitStream& stream, uint32_t port)
{
    stream.WriteUInt8(kNetworkConnectionTestConnectBack);
    stream.WriteUInt32(port);
}

bool ReadNetworkConnectionTestConnectBack(NetworkBitStream& stream, uint32_t& port)
{
    return ReadMessageId(stream, kNetworkConnectionTestConnectBack) && stream.ReadUInt32(port);
}

// Written by a packer without delta, which gives the plain encodings of the wire format.
bool WriteNetworkInstantiate(NetworkBitStream& stream, const NetworkInstantiateParameters& parameters)
{
    // The packer's Serialize serves reading and writing alike and takes its values by reference,
    // so the const parameters are copied first.
    NetworkInstantiateParameters copy = parameters;
    StateDeltaPacker packer(stream, false);
    int group = copy.group;
    packer.Serialize(group);
    for (uint32_t& part : copy.prefabGUID)
    {
        int value = (int)part;
        packer.Serialize(value);
    }
    // The default index 255 travels as the char with the same bits, and the reader's cast to
    // uint8_t restores 255.
    char index = (char)copy.componentIndex;
    packer.Serialize(index);
    packer.Serialize(copy.position, 0);
    packer.Serialize(copy.rotation, 0);
    int count = (int)copy.views.size();
    packer.Serialize(count);
    for (NetworkViewID& view : copy.views)
        packer.Serialize(view);
    return packer.IsOk();
}

bool ReadNetworkInstantiate(NetworkBitStream& stream, NetworkInstantiateParameters& parameters)
{
    StateDeltaPacker packer(stream, true);
    int group = 0;
    packer.Serialize(group);
    for (uint32_t& part : parameters.prefabGUID)
    {
        int value = 0;
        packer.Serialize(value);
        part = (uint32_t)value;
    }
    char index = 0;
    packer.Serialize(index);
    packer.Serialize(parameters.position, 0);
    packer.Serialize(parameters.rotation, 0);
    int count = 0;
    packer.Serialize(count);
    // Every view ID takes at least 16 bits: a count the rest cannot hold is refused unread.
    if (!packer.IsOk() || count < 0 || (size_t)count > stream.GetNumberOfUnreadBits() / kMinViewIDBits)
        return false;
    parameters.group = group;
    parameters.componentIndex = (uint8_t)index;
    // With 48 bits left, at most 3 views are allocated here.
    parameters.views.resize((size_t)count);
    for (NetworkViewID& view : parameters.views)
        packer.Serialize(view);
    // Checked again because view IDs longer than the minimum can still exhaust the stream after
    // the count has passed.
    return packer.IsOk();
}
