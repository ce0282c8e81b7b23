// Feeds arbitrary bytes to every reader of the engine's wire format: the first byte picks the
// reader, the rest is the message. Nothing may read past the stream or allocate from an unchecked
// count, and whatever a view ID or text reader accepts must write back to the same value.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkViewID.h"

namespace
{
// Calls abort rather than assert, so a failed check still stops the run in builds that define
// NDEBUG.
void NetBitStreamCheck(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty input has no selector byte, and size - 1 would wrap round to a huge length.
    if (size == 0)
        return 0;
    NetworkBitStream stream(data + 1, size - 1);
    // The modulo gives every byte value a reader: 14 picks case 0 again, while 13 and 27 both
    // reach the default.
    switch (data[0] % 14)
    {
    case 0:
    {
        NetworkViewID id;
        // Takes IDs back to back from the one message until a read fails, so later reads start
        // wherever the earlier ones stopped.
        while (id.Read(stream))
        {
            // The round trip is only asked of IDs with a compact form; the others are skipped and
            // reading goes on.
            if (!id.HasCompactForm())
                continue;
            NetworkBitStream again;
            NetBitStreamCheck(id.Write(again));
            // Spans just the bytes the write used, so a reader that wants more than the writer
            // produced fails the check below.
            NetworkBitStream back(again.GetData(), again.GetNumberOfBytesUsed());
            NetworkViewID read;
            NetBitStreamCheck(read.Read(back) && read == id);
        }
        break;
    }
    case 1:
    {
        std::string text;
        while (stream.ReadCompressedString(text))
        {
            NetBitStreamCheck(text.size() <= kMaxCompressedStringBytes);
            NetworkBitStream again;
            again.WriteCompressedString(text);
            NetworkBitStream back(again.GetData(), again.GetNumberOfBytesUsed());
            std::string read;
            NetBitStreamCheck(back.ReadCompressedString(read) && read == text);
        }
        break;
    }
    case 2:
    {
        uint8_t id;
        NetworkViewID view;
        // The result is ignored and the outputs are not used afterwards; this case only exercises
        // the reading itself.
        ReadNetworkStateHeader(stream, id, view);
        break;
    }
    case 3:
    {
        NetworkClientInitMessage message;
        // Each accepted batch must be backed by at least 32 bits of message: a 9-byte input leaves
        // 64 bits, so at most 2 batches.
        if (ReadNetworkClientInit(stream, message))
            NetBitStreamCheck(message.batches.size() * 32 <= (size - 1) * 8);
        break;
    }
    case 4:
    {
        NetworkRemoveRPCsMessage message;
        ReadNetworkRemoveRPCs(stream, message);
        break;
    }
    case 5:
    {
        uint32_t version;
        ReadNetworkRequestInit(stream, version);
        break;
    }
    case 6:
    {
        NetworkProxyInitMessage message;
        if (ReadNetworkProxyInit(stream, message))
            NetBitStreamCheck(message.password.size() <= size);
        break;
    }
    case 7:
    {
        uint32_t version;
        uint16_t port;
        ReadNetworkProxyServerInitAnswer(stream, version, port);
        break;
    }
    case 8:
    {
        uint32_t row;
        ReadNetworkMasterServerRegistered(stream, row);
        break;
    }
    case 9:
    {
        NetworkAddress master, facilitator;
        ReadNetworkMasterServerRedirect(stream, master, facilitator);
        break;
    }
    case 10:
    {
        std::string text;
        if (ReadNetworkMasterServerMessage(stream, text))
            NetBitStreamCheck(text.size() <= size);
        break;
    }
    case 11:
    {
        uint32_t port;
        ReadNetworkConnectionTestConnectBack(stream, port);
        break;
    }
    case 12:
    {
        NetworkInstantiateParameters parameters;
        // Same idea at 16 bits a view: a 5-byte input leaves 32 bits, so at most 2 views.
        if (ReadNetworkInstantiate(stream, parameters))
            NetBitStreamCheck(parameters.views.size() * 16 <= (size - 1) * 8);
        break;
    }
    default:
    {
        // Works on the raw bytes, not the stream, so the timestamp read below still starts at the
        // first message byte. The length is 0 for a one-byte input.
        int kind = GetNetworkMessageKind(data + 1, size - 1);
        NetBitStreamCheck(kind >= -1 && kind <= 255);
        uint64_t time;
        ReadNetworkTimestamp(stream, time);
        break;
    }
    }
    return 0;
}
