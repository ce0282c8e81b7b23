/*
 * Sends one echo to the address in a record and writes the round trip back into it. PingOnce opens
 * the first kind of socket that is both allowed and granted by the system, then hands it to
 * ICMPEcho or UDPEcho and closes it afterwards. Both send once, then read until a reply matches or
 * the time-out, counted from just before the send, runs out. The allowed methods, the echo port
 * and the sequence counter are atomics shared by all pings in the process.
 */
#include "PlatformDependent/Sockets/Ping.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PlatformDependent/Sockets/PingRecord.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const size_t kPingDataBytes = 56;
const size_t kICMPHeaderBytes = 8;
const uint8_t kICMPEchoRequest = 8;
const uint8_t kICMPEchoReply = 0;

std::atomic<unsigned> s_AllowedMethods{kAllPingMethods};
std::atomic<int> s_EchoPort{-1}; // -1: not chosen yet
// Shared by the ICMP and UDP echoes, so pings running at once get different numbers until the
// counter wraps from 65535 to 0.
std::atomic<uint16_t> s_Sequence{0};

// A steady clock, so that setting the system time during a ping cannot bend the round trip or the
// time-out.
typedef std::chrono::steady_clock Clock;

int ElapsedMs(Clock::time_point start)
{
    return (int)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

uint16_t InternetChecksum(const uint8_t* data, size_t length)
{
    // Adds the data as big-endian 16-bit words, with an odd last byte as the high half of a word
    // padded with zero.
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += (uint32_t)(data[i] << 8 | data[i + 1]);
    if (length % 2 != 0)
        sum += (uint32_t)data[length - 1] << 8;
    // One fold may carry again, hence the loop: 0x2FFFF folds to 0x10001 and then to 0x0002.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return (uint16_t)~sum;
}

// Waits until the socket is readable or the time-out since the start has passed.
bool WaitReadable(int socketHandle, Clock::time_point start)
{
    // Counts from the send and not from this call, so unrelated packets cannot extend the wait:
    // after one at 300 ms, 700 ms are left.
    int left = kPingTimeoutMs - ElapsedMs(start);
    if (left <= 0)
        return false;
    pollfd entry = {socketHandle, POLLIN, 0};
    int ready;
    do
        ready = poll(&entry, 1, left);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// An echo request of 56 bytes of 'X'. The kernel fills the identifier and checksum of a datagram
// socket's echo itself; a raw socket's are ours.
void WriteEchoRequest(uint8_t* packet, uint16_t identifier, uint16_t sequence)
{
    // Clears the code and checksum bytes too. The checksum must be computed with its own field
    // zero, so it is written last.
    memset(packet, 0, kICMPHeaderBytes);
    packet[0] = kICMPEchoRequest;
    packet[4] = (uint8_t)(identifier >> 8);
    packet[5] = (uint8_t)identifier;
    packet[6] = (uint8_t)(sequence >> 8);
    packet[7] = (uint8_t)sequence;
    memset(packet + kICMPHeaderBytes, 'X', kPingDataBytes);
    uint16_t checksum = InternetChecksum(packet, kICMPHeaderBytes + kPingDataBytes);
    packet[2] = (uint8_t)(checksum >> 8);
    packet[3] = (uint8_t)checksum;
}

// One ICMP echo over an open socket; the answer is the round trip, or -1 without a reply.
int ICMPEcho(int socketHandle, bool raw, const sockaddr_in& target)
{
    // Keeps the low 16 bits of the process id: 70000 becomes 4464. Pings of one process share it,
    // and the sequence number tells them apart.
    uint16_t identifier = (uint16_t)getpid();
    uint16_t sequence = ++s_Sequence;
    uint8_t request[kICMPHeaderBytes + kPingDataBytes];
    WriteEchoRequest(request, identifier, sequence);
    Clock::time_point start = Clock::now();
    if (sendto(socketHandle, request, sizeof(request), 0, reinterpret_cast<const sockaddr*>(&target),
               sizeof(target)) != (ssize_t)sizeof(request))
        return -1;
    uint8_t reply[1500];
    while (WaitReadable(socketHandle, start))
    {
        sockaddr_in from = {};
        socklen_t fromLength = sizeof(from);
        ssize_t received = recvfrom(socketHandle, reply, sizeof(reply), 0, reinterpret_cast<sockaddr*>(&from),
                                    &fromLength);
        // Another host's packet is skipped rather than taken as a failure, and the wait goes on
        // with the time left.
        if (received <= 0 || from.sin_addr.s_addr != target.sin_addr.s_addr)
            continue;
        // A datagram socket's data begins at the ICMP header, so the offset stays 0 for it.
        size_t offset = 0;
        if (raw)
        {
            // A raw socket hands over the IP header too.
            offset = (size_t)(reply[0] & 0x0F) * 4;
            // The low four bits of the first byte count 4-byte words: 0x45 gives 20, the smallest
            // IPv4 header. A smaller value cannot be one.
            if (offset < 20)
                continue;
        }
        // Ensures the eight header bytes read below were really received and are not left over in
        // the buffer.
        if ((size_t)received < offset + kICMPHeaderBytes)
            continue;
        const uint8_t* icmp = reply + offset;
        uint16_t replySequence = (uint16_t)(icmp[6] << 8 | icmp[7]);
        uint16_t replyIdentifier = (uint16_t)(icmp[4] << 8 | icmp[5]);
        // A datagram socket's identifier is the kernel's, and it delivers only its own replies.
        if (icmp[0] == kICMPEchoReply && replySequence == sequence && (!raw || replyIdentifier == identifier))
            return ElapsedMs(start);
    }
    return -1;
}

// 56 bytes of 'X' behind a sequence number to the echo port; the echo must come back unchanged.
int UDPEcho(int socketHandle, sockaddr_in target)
{
    // The target is a copy, so setting the port here does not change the caller's address.
    target.sin_port = htons(GetPingEchoPort());
    // Connecting limits what is received to this host and port, and lets a refusal come back as an
    // error on the socket.
    if (connect(socketHandle, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0)
        return -1;
    uint16_t sequence = ++s_Sequence;
    uint8_t request[2 + kPingDataBytes];
    request[0] = (uint8_t)(sequence >> 8);
    request[1] = (uint8_t)sequence;
    memset(request + 2, 'X', kPingDataBytes);
    Clock::time_point start = Clock::now();
    if (send(socketHandle, request, sizeof(request), 0) != (ssize_t)sizeof(request))
        return -1;
    // One byte more than the 58 sent, so a longer datagram is read as 59 bytes and fails the size
    // test instead of being cut to a matching length.
    uint8_t reply[sizeof(request) + 1];
    while (WaitReadable(socketHandle, start))
    {
        ssize_t received = recv(socketHandle, reply, sizeof(reply), 0);
        // A refused port (nobody listens there) reads as an error: no answer will come.
        if (received < 0 && errno != EINTR && errno != EAGAIN)
            break;
        // A datagram that differs in size or content is dropped and the wait continues.
        if (received == (ssize_t)sizeof(request) && memcmp(reply, request, sizeof(request)) == 0)
            return ElapsedMs(start);
    }
    return -1;
}
} // namespace

PingMethod PingOnce(PingRecord& record)
{
    // Reset before anything can fail, so every early return leaves the record at -1 and not done.
    record.SetTime(-1);
    record.SetIsDone(false);

    sockaddr_in target = {};
    target.sin_family = AF_INET;
    if (inet_pton(AF_INET, record.GetIP().c_str(), &target.sin_addr) != 1)
    {
        PrintToConsole("Ping: Error performing ICMP transmission. Possibly because of a timeout\n");
        return kPingNone;
    }

    unsigned allowed = GetAllowedPingMethods();
    PingMethod method = kPingNone;
    int socketHandle = -1;
    // The mask is tested before socket() runs, so a method that is not allowed opens nothing. A
    // refused socket leaves -1 and the next branch tries its own; with only kPingUDPEcho allowed,
    // both ICMP branches are passed over.
    if ((allowed & kPingICMPDatagram) != 0 && (socketHandle = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP)) >= 0)
        method = kPingICMPDatagram;
    else if ((allowed & kPingICMPRaw) != 0 && (socketHandle = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP)) >= 0)
        method = kPingICMPRaw;
    else if ((allowed & kPingUDPEcho) != 0 && (socketHandle = socket(AF_INET, SOCK_DGRAM, 0)) >= 0)
        method = kPingUDPEcho;
    if (method == kPingNone)
    {
        PrintToConsole("Ping: Error creating icmp handle\n");
        return kPingNone;
    }

    int time = method == kPingUDPEcho ? UDPEcho(socketHandle, target)
                                      : ICMPEcho(socketHandle, method == kPingICMPRaw, target);
    close(socketHandle);
    // The method is still returned when no reply came, so callers learn of success from the record
    // and not from the return value.
    if (time < 0)
    {
        PrintToConsole("Ping: Error performing ICMP transmission. Possibly because of a timeout\n");
        return method;
    }
    // The time is stored before done is set, so done never goes up while the time is still -1.
    record.SetTime(time);
    record.SetIsDone(true);
    return method;
}

void SetAllowedPingMethods(unsigned methods)
{
    // Unknown bits are dropped. A mask of 0 is accepted and makes each ping end with kPingNone.
    s_AllowedMethods = methods & kAllPingMethods;
}

unsigned GetAllowedPingMethods()
{
    return s_AllowedMethods.load();
}

void SetPingEchoPort(uint16_t port)
{
    s_EchoPort = port;
}

uint16_t GetPingEchoPort()
{
    // The port is kept in an int so that -1 can lie outside the port range. Once a port is stored,
    // the environment is not read again.
    int port = s_EchoPort.load();
    if (port >= 0)
        return (uint16_t)port;
    port = kDefaultPingEchoPort;
    if (const char* setting = getenv("QUARN_PING_ECHO_PORT"))
    {
        char* end = nullptr;
        long value = strtol(setting, &end, 10);
        // The whole text must be a number from 1 to 65535: "", "7x", "0" and "70000" all leave the
        // default in place.
        if (end != setting && *end == '\0' && value > 0 && value <= 65535)
            port = (int)value;
    }
    s_EchoPort = port;
    return (uint16_t)port;
}
