#pragma once

// The layouts of the engine's own messages and of the parameters of its own remote calls. Each
// message starts with its id byte; a reader checks the id and every count against what is left
// before it allocates or loops, so a hostile peer can make a read fail but nothing more.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkAddress.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/NetworkViewID.h"

class NetworkBitStream;

enum NetworkMessageId : uint8_t
{
    kNetworkStateUpdate = 127,
    kNetworkStateInitial = 128,
    kNetworkClientInit = 129,
    kNetworkRemoveRPCs = 130,
    kNetworkRequestInit = 131,
    kNetworkProxyInit = 132,
    kNetworkProxyClientMessage = 133,
    kNetworkProxyServerMessage = 134,
    kNetworkProxyMessage = 135,
    kNetworkProxyServerInit = 136,
    kNetworkMasterServerRegistered = 200,
    kNetworkMasterServerRedirect = 201,
    kNetworkMasterServerMessage = 202,
    kNetworkConnectionTestConnectBack = 253,
    kNetworkConnectionTestFailed = 254,
};

const uint8_t kNetworkTimestampId = 27;
const size_t kNetworkTimestampBlockBytes = 9;

// The kind of a message: the byte after the timestamp block when there is one and something
// follows it, else the first byte; -1 for an empty message.
int GetNetworkMessageKind(const uint8_t* data, size_t length);
void WriteNetworkTimestamp(NetworkBitStream& stream, uint64_t milliseconds);
bool ReadNetworkTimestamp(NetworkBitStream& stream, uint64_t& milliseconds);

// 127 / 128: the id and view ID; the state values follow.
void WriteNetworkStateHeader(NetworkBitStream& stream, uint8_t id, const NetworkViewID& view, bool& ok);
bool ReadNetworkStateHeader(NetworkBitStream& stream, uint8_t& id, NetworkViewID& view);

struct NetworkClientInitMessage // 129
{
    uint32_t serverPlayer = 0;
    uint32_t newPlayer = 0;
    uint32_t batchSize = 0;
    std::vector<uint32_t> batches;
};
// The number of batches a new client gets for a minimum of allocatable IDs.
int InitialViewIDBatchCount(int minimumAvailable, int batchSize);
void WriteNetworkClientInit(NetworkBitStream& stream, const NetworkClientInitMessage& message);
bool ReadNetworkClientInit(NetworkBitStream& stream, NetworkClientInitMessage& message);

struct NetworkRemoveRPCsMessage // 130
{
    int32_t player = -1;
    NetworkViewID view;
    uint32_t groupMask = 0;
};
bool WriteNetworkRemoveRPCs(NetworkBitStream& stream, const NetworkRemoveRPCsMessage& message);
bool ReadNetworkRemoveRPCs(NetworkBitStream& stream, NetworkRemoveRPCsMessage& message);

void WriteNetworkRequestInit(NetworkBitStream& stream); // 131
bool ReadNetworkRequestInit(NetworkBitStream& stream, uint32_t& protocolVersion);

struct NetworkProxyInitMessage // 132
{
    NetworkAddress server;
    bool hasPassword = false;
    std::string password;
    bool useNAT = false;
};
void WriteNetworkProxyInit(NetworkBitStream& stream, const NetworkProxyInitMessage& message);
bool ReadNetworkProxyInit(NetworkBitStream& stream, NetworkProxyInitMessage& message);

void WriteNetworkProxyServerInitRequest(NetworkBitStream& stream); // 136, server to proxy
void WriteNetworkProxyServerInitAnswer(NetworkBitStream& stream, uint32_t proxyVersion, uint16_t relayPort);
bool ReadNetworkProxyServerInitAnswer(NetworkBitStream& stream, uint32_t& proxyVersion, uint16_t& relayPort);

void WriteNetworkMasterServerRegistered(NetworkBitStream& stream, uint32_t row); // 200
bool ReadNetworkMasterServerRegistered(NetworkBitStream& stream, uint32_t& row);
void WriteNetworkMasterServerRedirect(NetworkBitStream& stream, const NetworkAddress& master,
                                      const NetworkAddress& facilitator); // 201
bool ReadNetworkMasterServerRedirect(NetworkBitStream& stream, NetworkAddress& master, NetworkAddress& facilitator);
void WriteNetworkMasterServerMessage(NetworkBitStream& stream, const std::string& text); // 202
bool ReadNetworkMasterServerMessage(NetworkBitStream& stream, std::string& text);

void WriteNetworkConnectionTestConnectBack(NetworkBitStream& stream, uint32_t port); // 253
bool ReadNetworkConnectionTestConnectBack(NetworkBitStream& stream, uint32_t& port);

// The parameters of "__RPCNetworkInstantiate".
struct NetworkInstantiateParameters
{
    int32_t group = 0;
    uint32_t prefabGUID[4] = {0, 0, 0, 0};
    uint8_t componentIndex = 255;
    Vector3f position;
    Quaternionf rotation;
    std::vector<NetworkViewID> views;
};
bool WriteNetworkInstantiate(NetworkBitStream& stream, const NetworkInstantiateParameters& parameters);
bool ReadNetworkInstantiate(NetworkBitStream& stream, NetworkInstantiateParameters& parameters);
