/*
 * Builds and parses named remote calls, finds the timestamp inside a raw packet, and makes
 * received text fit for a log. The parser and the timestamp finder share one helper that measures
 * the name, so they agree on where the flags byte lies. The parser copies the name but leaves the
 * parameter bits in the caller's buffer, which must outlive the result.
 */
#include "External/NetworkPeer/NetworkRpcPacket.h"

#include "External/NetworkPeer/NetworkBitStream.h"
#include "External/NetworkPeer/NetworkPeer.h"
#include "Runtime/Utilities/UTF8.h"

namespace
{
const uint8_t kNetworkRpcHasTimestamp = 1;

// The offset of the flags byte after the id and the name, or 0 when the name does not fit.
size_t NetworkRpcFlagsOffset(const uint8_t* data, size_t length)
{
    // Four bytes are the id, a two-byte name length and the flags byte. Real offsets start at 3,
    // which frees 0 to mean failure.
    if (data == nullptr || length < 4 || data[0] != kNetworkRemoteProcedureCall)
        return 0;
    size_t nameBytes = ((size_t)data[1] << 8) | data[2];
    // Subtracting 4 cannot wrap after the check above, and it keeps the flags byte inside the
    // packet.
    if (nameBytes > kMaxCompressedStringBytes || nameBytes > length - 4)
        return 0;
    return 3 + nameBytes;
}
} // namespace

std::vector<uint8_t> WriteNetworkRpcPacket(const std::string& name, const uint8_t* bits, size_t bitCount,
                                           const uint64_t* timestamp)
{
    NetworkBitStream stream;
    stream.WriteUInt8(kNetworkRemoteProcedureCall);
    stream.WriteCompressedString(name);
    stream.WriteUInt8(timestamp != nullptr ? kNetworkRpcHasTimestamp : 0);
    if (timestamp != nullptr)
        stream.WriteUInt64(*timestamp);
    // The field is 32 bits wide, so bitCount must fit in it.
    stream.WriteUInt32((uint32_t)bitCount);
    // Ten bits take two bytes, so bits must have the last partial byte readable; it may be null
    // when bitCount is 0.
    if (bitCount > 0)
        stream.WriteBytes(bits, (bitCount + 7) / 8);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

bool ReadNetworkRpcPacket(const uint8_t* data, size_t length, NetworkRpcPacket& packet)
{
    size_t flagsOffset = NetworkRpcFlagsOffset(data, length);
    if (flagsOffset == 0)
        return false;
    uint8_t flags = data[flagsOffset];
    // Unknown flag bits are refused, since they could not be interpreted.
    if ((flags & ~kNetworkRpcHasTimestamp) != 0)
        return false;
    size_t position = flagsOffset + 1;
    packet.hasTimestamp = (flags & kNetworkRpcHasTimestamp) != 0;
    packet.timestamp = 0;
    NetworkBitStream stream(data + position, length - position);
    if (packet.hasTimestamp && !stream.ReadUInt64(packet.timestamp))
        return false;
    uint32_t bitCount = 0;
    if (!stream.ReadUInt32(bitCount))
        return false;
    // Keeps step with what the stream consumed. In the test below, bitCount + 7 is a 32-bit sum
    // that can wrap, and the size comparison before it rejects such counts.
    position += (packet.hasTimestamp ? 8 : 0) + 4;
    // The bytes left must be exactly the bits' whole bytes.
    if ((size_t)bitCount > (length - position) * 8 || (bitCount + 7) / 8 != length - position)
        return false;
    // Name and bits are set only once everything has passed, though hasTimestamp and timestamp may
    // already have changed on a failure.
    packet.name.assign((const char*)data + 3, flagsOffset - 3);
    packet.bits = bitCount > 0 ? data + position : nullptr;
    packet.bitCount = bitCount;
    return true;
}

size_t FindNetworkRpcTimestamp(const uint8_t* data, size_t length)
{
    size_t flagsOffset = NetworkRpcFlagsOffset(data, length);
    // Ensures all eight timestamp bytes are present, so a caller can overwrite them. The rest goes
    // unchecked: a packet found here may still fail ReadNetworkRpcPacket.
    if (flagsOffset == 0 || (data[flagsOffset] & kNetworkRpcHasTimestamp) == 0 || length < flagsOffset + 1 + 8)
        return 0;
    return flagsOffset + 1;
}

std::string EscapeNetworkText(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    const uint8_t* bytes = (const uint8_t*)text.data();
    for (size_t i = 0; i < text.size();)
    {
        uint8_t byte = bytes[i];
        if (byte >= 0x20 && byte < 0x7F)
        {
            if (byte == '\\')
                escaped += '\\';
            escaped += (char)byte;
            ++i;
            continue;
        }
        // A lead byte's sequence length; the C1 controls (U+0080 to U+009F) are escaped too.
        int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
        // C2 85 is valid UTF-8 but a control, so it becomes \xC2\x85; C2 A0 passes.
        bool control = byte == 0xC2 && i + 1 < text.size() && bytes[i + 1] < 0xA0;
        // The bounds test comes first so the validator has the whole sequence to read.
        if (length > 0 && i + (size_t)length <= text.size() && !control && IsValidUTF8Sequence(length, bytes + i))
        {
            escaped.append(text, i, (size_t)length);
            i += (size_t)length;
            continue;
        }
        // Escapes one byte and resumes at the next, so a broken sequence does not swallow what
        // follows: E2 then 'A' gives \xE2A.
        escaped += "\\x";
        escaped += kHex[byte >> 4];
        escaped += kHex[byte & 15];
        ++i;
    }
    return escaped;
}
