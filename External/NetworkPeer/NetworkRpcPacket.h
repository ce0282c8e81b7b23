#pragma once

// A remote procedure call by name, packet 11: the id, the name by the string compressor, a flags
// byte (bit 0: a timestamp follows), the UInt64 timestamp when flagged, the UInt32 count of
// parameter bits, then the parameter bits in whole bytes. Every field is byte-aligned, so the
// layer can rewrite the timestamp in place on arrival.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct NetworkRpcPacket
{
    std::string name;
    bool hasTimestamp = false;
    uint64_t timestamp = 0;
    const uint8_t* bits = nullptr; // into the packet read
    size_t bitCount = 0;
};

std::vector<uint8_t> WriteNetworkRpcPacket(const std::string& name, const uint8_t* bits, size_t bitCount,
                                           const uint64_t* timestamp);
// Exact: the name within the compressor's limit and what is left, the bit count matching the bytes
// that remain. False for anything else.
bool ReadNetworkRpcPacket(const uint8_t* data, size_t length, NetworkRpcPacket& packet);
// Where the timestamp of a packet 11 sits, or 0 when it carries none (or is not one).
size_t FindNetworkRpcTimestamp(const uint8_t* data, size_t length);

// A name (or any text) from a packet as a log line may show it: printable ASCII and well-formed
// UTF-8 stay, a backslash is doubled, every other byte becomes \xNN.
std::string EscapeNetworkText(const std::string& text);
