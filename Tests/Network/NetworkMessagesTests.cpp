/*
 * Checks the form of the network messages on the wire, bit by bit, and how their readers treat
 * good, cut and malformed input. Expected messages are spelled out as text of '0' and '1' by small
 * helpers, so a mistake shared by a writer and its reader still shows up against the text. Tables
 * pair each message's text with functions that write or read it, and a loop runs the rows. The
 * refusal test goes the other way, turning text into streams that claim more data than they hold.
 * Each test builds its own streams and values, so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Tests/Network/NetworkTestSupport.h"

namespace
{
// Sets only the outer two bytes of the IP. The expected address bits below count on the middle two
// being zero from construction.
NetworkAddress MessageTestAddress(uint8_t last, uint16_t port)
{
    NetworkAddress address;
    address.ip[0] = 10;
    address.ip[3] = last;
    address.port = port;
    return address;
}

// Most significant bit first, so 5 gives "00000101". An int argument is cut to its low eight bits,
// which lets callers pass a complement: ~10 is -11 and arrives as 245, "11110101".
std::string Byte(uint8_t value)
{
    std::string bits;
    for (int bit = 7; bit >= 0; --bit)
        bits += ((value >> bit) & 1) ? '1' : '0';
    return bits;
}

// Most significant byte first, each byte through Byte(): 50 becomes three zero bytes and then
// "00110010".
std::string U32(uint32_t value)
{
    return Byte((uint8_t)(value >> 24)) + Byte((uint8_t)(value >> 16)) + Byte((uint8_t)(value >> 8)) + Byte((uint8_t)value);
}
} // namespace

TEST(NetworkMessagesTests, EveryMessageIsTheseBitsAndReadsBack)
{
    // One message: the writer's output must equal the bits exactly, with no padding counted. A row
    // may leave read null, and then only its bits are checked.
    struct Case
    {
        const char* name;
        std::function<void(NetworkBitStream&)> write;
        std::string bits;
        // Reads the message back and checks what it holds; then a copy cut by one byte must fail.
        std::function<bool(NetworkBitStream&)> read;
    };
    const NetworkAddress server = MessageTestAddress(1, 25000), facilitator = MessageTestAddress(2, 50005);
    // An address takes 48 bits. The four IP bytes go out inverted, so 10 is sent as 0xF5 and the
    // zero middle bytes as 0xFF. The port follows as it is, high byte first: 25000 is 0x61A8, sent
    // as 0x61 and 0xA8.
    const std::string serverBits = Byte(~10) + Byte(0xFF) + Byte(0xFF) + Byte(~1) + Byte(25000 >> 8) + Byte(25000 & 0xFF);
    const std::string facilitatorBits = Byte(~10) + Byte(0xFF) + Byte(0xFF) + Byte(~2) + Byte(50005 >> 8) + Byte(50005 & 0xFF);
    NetworkClientInitMessage init;
    init.serverPlayer = 0;
    init.newPlayer = 3;
    init.batchSize = 50;
    // The list is sent as a count and then its entries, here 2, 4, 5.
    init.batches = {4, 5};
    NetworkProxyInitMessage proxy;
    proxy.server = server;
    proxy.hasPassword = true;
    proxy.password = "pw";
    proxy.useNAT = true;
    NetworkRemoveRPCsMessage remove;
    // A negative player travels as its two's complement, so -1 is expected as 32 one bits and must
    // read back as -1.
    remove.player = -1;
    remove.view = NetworkViewID::MakeSceneID(5);
    remove.groupMask = 0xFFFFFFFFu;
    // The lambdas that capture by reference run only in the loop below, so the addresses and
    // messages above must stay alive and unchanged until it ends.
    const Case cases[] = {
        {"127", [](NetworkBitStream& s) { bool ok; WriteNetworkStateHeader(s, 127, NetworkViewID::MakeSceneID(5), ok); },
         Byte(127) + "00" "0000" "00000101" "00",
         [](NetworkBitStream& s) { uint8_t id; NetworkViewID v; return ReadNetworkStateHeader(s, id, v) && id == 127 && v == NetworkViewID::MakeSceneID(5); }},
        {"129", [&](NetworkBitStream& s) { WriteNetworkClientInit(s, init); },
         Byte(129) + U32(1) + U32(0) + U32(3) + U32(50) + U32(2) + U32(4) + U32(5),
         [&](NetworkBitStream& s) { NetworkClientInitMessage m; return ReadNetworkClientInit(s, m) && m.newPlayer == 3 && m.batchSize == 50 && m.batches == init.batches; }},
        {"130", [&](NetworkBitStream& s) { WriteNetworkRemoveRPCs(s, remove); },
         Byte(130) + U32(0xFFFFFFFFu) + "00" "0000" "00000101" "00" + U32(0xFFFFFFFFu),
         [&](NetworkBitStream& s) { NetworkRemoveRPCsMessage m; return ReadNetworkRemoveRPCs(s, m) && m.player == -1 && m.view == remove.view && m.groupMask == 0xFFFFFFFFu; }},
        {"131", [](NetworkBitStream& s) { WriteNetworkRequestInit(s); }, Byte(131) + U32(1),
         [](NetworkBitStream& s) { uint32_t v; return ReadNetworkRequestInit(s, v) && v == 1; }},
        {"132", [&](NetworkBitStream& s) { WriteNetworkProxyInit(s, proxy); },
         Byte(132) + U32(1) + serverBits + "1" + U32(2) + Byte('p') + Byte('w') + "1" + U32(1),
         [&](NetworkBitStream& s) { NetworkProxyInitMessage m; return ReadNetworkProxyInit(s, m) && m.server == server && m.password == "pw" && m.useNAT; }},
        {"136 request", [](NetworkBitStream& s) { WriteNetworkProxyServerInitRequest(s); }, Byte(136) + U32(1), nullptr},
        {"136 answer", [](NetworkBitStream& s) { WriteNetworkProxyServerInitAnswer(s, 2, 10746); },
         Byte(136) + U32(2) + Byte(10746 >> 8) + Byte(10746 & 0xFF),
         [](NetworkBitStream& s) { uint32_t v; uint16_t p; return ReadNetworkProxyServerInitAnswer(s, v, p) && v == 2 && p == 10746; }},
        {"200", [](NetworkBitStream& s) { WriteNetworkMasterServerRegistered(s, 77); }, Byte(200) + U32(77),
         [](NetworkBitStream& s) { uint32_t r; return ReadNetworkMasterServerRegistered(s, r) && r == 77; }},
        {"201", [&](NetworkBitStream& s) { WriteNetworkMasterServerRedirect(s, server, facilitator); },
         Byte(201) + serverBits + facilitatorBits,
         [&](NetworkBitStream& s) { NetworkAddress a, b; return ReadNetworkMasterServerRedirect(s, a, b) && a == server && b == facilitator; }},
        {"202", [](NetworkBitStream& s) { WriteNetworkMasterServerMessage(s, "hi"); }, Byte(202) + U32(2) + Byte('h') + Byte('i'),
         [](NetworkBitStream& s) { std::string t; return ReadNetworkMasterServerMessage(s, t) && t == "hi"; }},
        {"202 empty", [](NetworkBitStream& s) { WriteNetworkMasterServerMessage(s, ""); }, Byte(202) + U32(0),
         [](NetworkBitStream& s) { std::string t = "x"; return ReadNetworkMasterServerMessage(s, t) && t.empty(); }},
        {"253", [](NetworkBitStream& s) { WriteNetworkConnectionTestConnectBack(s, 25000); }, Byte(253) + U32(25000),
         [](NetworkBitStream& s) { uint32_t p; return ReadNetworkConnectionTestConnectBack(s, p) && p == 25000; }},
        {"timestamp", [](NetworkBitStream& s) { WriteNetworkTimestamp(s, 0x0102030405060708ull); },
         Byte(27) + U32(0x01020304u) + U32(0x05060708u),
         [](NetworkBitStream& s) { uint64_t t; return ReadNetworkTimestamp(s, t) && t == 0x0102030405060708ull; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NetworkBitStream stream;
        c.write(stream);
        EXPECT_EQ(c.bits, NetworkStreamBits(stream));
        if (!c.read)
            continue;
        // The reader gets whole bytes, so a message that ends inside a byte brings spare bits
        // along. The 132 message has 170 bits and arrives as 22 bytes, or 176 bits, and the six
        // extra must not make the read fail.
        NetworkBitStream reader(stream.GetData(), stream.GetNumberOfBytesUsed());
        EXPECT_TRUE(c.read(reader));
        // Dropping the last byte always takes real message bits, even when that byte is partly
        // padding. For the 132 message 168 of 170 bits remain, so its closing integer can no
        // longer be read.
        NetworkBitStream cut(stream.GetData(), stream.GetNumberOfBytesUsed() - 1);
        EXPECT_FALSE(c.read(cut)) << "a message one byte short must not read";
    }
}

TEST(NetworkMessagesTests, InitialBatchesAndMessageKinds)
{
    // The count rounds up: 100 IDs fill two batches of 50 exactly, while 101 need a third for the
    // one left over.
    EXPECT_EQ(2, InitialViewIDBatchCount(100, 50));
    EXPECT_EQ(1, InitialViewIDBatchCount(50, 50));
    EXPECT_EQ(3, InitialViewIDBatchCount(101, 50));

    // The timestamp block is the byte 27 and eight bytes of time. With nothing after it, the kind
    // is 27 itself; with a tenth byte, that byte is the kind. Empty input gives -1, which no byte
    // value can equal.
    const uint8_t nineBytes[9] = {27, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(27, GetNetworkMessageKind(nineBytes, sizeof(nineBytes)));
    const uint8_t stamped[10] = {27, 0, 0, 0, 0, 0, 0, 0, 0, 127};
    EXPECT_EQ(127, GetNetworkMessageKind(stamped, sizeof(stamped)));
    EXPECT_EQ(-1, GetNetworkMessageKind(nullptr, 0));
}

// A count or length read from a message must be checked against the bits that remain before it
// sizes or loops over anything. Here each reader has to return false.
TEST(NetworkMessagesTests, HostileCountsAreRefusedBeforeUse)
{
    struct Case
    {
        const char* name;
        std::string bits;
        std::function<bool(NetworkBitStream&)> read;
    };
    // The view count 0x40000000 is chosen with overflow in mind: times 16 bits per ID it wraps to
    // 0 in 32-bit arithmetic, so a check done that way would let it through. 0xFFFFFFFF is -1 as a
    // signed number and would slip under a check for an upper limit alone. The last row has a
    // well-formed body, so only its id can cause the refusal.
    const Case cases[] = {
        {"129 with n past the end", Byte(129) + U32(1) + U32(0) + U32(1) + U32(50) + U32(0xFFFFFFFFu) + U32(4),
         [](NetworkBitStream& s) { NetworkClientInitMessage m; return ReadNetworkClientInit(s, m); }},
        {"132 password length past the end", Byte(132) + U32(1) + std::string(48, '0') + "1" + U32(0x7FFFFFFFu) + "0" + U32(1),
         [](NetworkBitStream& s) { NetworkProxyInitMessage m; return ReadNetworkProxyInit(s, m); }},
        {"202 length past the end", Byte(202) + U32(1000) + Byte('x'),
         [](NetworkBitStream& s) { std::string t; return ReadNetworkMasterServerMessage(s, t); }},
        {"instantiate with a huge view count", U32(0) + U32(1) + U32(2) + U32(3) + U32(4) + Byte(255) + std::string(7 * 32, '0') + U32(0x40000000u) + std::string(16, '0'),
         [](NetworkBitStream& s) { NetworkInstantiateParameters p; return ReadNetworkInstantiate(s, p); }},
        {"instantiate with a negative view count", U32(0) + U32(1) + U32(2) + U32(3) + U32(4) + Byte(255) + std::string(7 * 32, '0') + U32(0xFFFFFFFFu),
         [](NetworkBitStream& s) { NetworkInstantiateParameters p; return ReadNetworkInstantiate(s, p); }},
        {"wrong id", Byte(128) + U32(1), [](NetworkBitStream& s) { uint32_t v; return ReadNetworkRequestInit(s, v); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NetworkBitStream stream = NetworkStreamFromBits(c.bits);
        EXPECT_FALSE(c.read(stream));
    }
}

TEST(NetworkMessagesTests, InstantiateParametersRoundTrip)
{
    NetworkInstantiateParameters sent;
    sent.group = 3;
    sent.prefabGUID[0] = 0xDEADBEEFu;
    sent.prefabGUID[3] = 9;
    sent.componentIndex = 255;
    sent.position = Vector3f(1, 2, 3);
    sent.rotation.w = 1;
    // One ID on each side of the 16-bit limit: 51 is sent in 16 bits and 70000, above 65535, in
    // 32. Reading both back shows that the reader finds where the first ends.
    sent.views = {NetworkViewID::MakeAllocatedID(51), NetworkViewID::MakeAllocatedID(70000)};
    NetworkBitStream stream;
    // A failed write or read ends the test here, since the checks after it would look at values
    // that were never filled in.
    ASSERT_TRUE(WriteNetworkInstantiate(stream, sent));
    // group, GUID, index, position, rotation, count, then a 16- and a 32-bit view ID.
    EXPECT_EQ(32u * 5 + 8 + 32 * 7 + 32 + 16 + 32, stream.GetNumberOfBitsUsed());
    NetworkBitStream reader(stream.GetData(), stream.GetNumberOfBytesUsed());
    NetworkInstantiateParameters received;
    ASSERT_TRUE(ReadNetworkInstantiate(reader, received));
    EXPECT_EQ(3, received.group);
    EXPECT_EQ(0xDEADBEEFu, received.prefabGUID[0]);
    EXPECT_EQ(9u, received.prefabGUID[3]);
    EXPECT_EQ(255, received.componentIndex);
    EXPECT_EQ(2.0f, received.position.y);
    EXPECT_EQ(sent.views, received.views);
}
