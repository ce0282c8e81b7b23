#pragma once

// One echo to an IPv4 address with a time-out of a second, by the first way the system allows: an
// ICMP datagram socket (net.ipv4.ping_group_range), a raw ICMP socket (CAP_NET_RAW), else a UDP
// datagram to the echo port, which a host answers only when it runs an echo service there.

#include <cstdint>

class PingRecord;

enum PingMethod
{
    kPingNone = 0, // no socket of any allowed kind could be opened
    kPingICMPDatagram = 1,
    kPingICMPRaw = 2,
    kPingUDPEcho = 4,
};
const unsigned kAllPingMethods = kPingICMPDatagram | kPingICMPRaw | kPingUDPEcho;
const int kPingTimeoutMs = 1000;
// The standard echo service.
const uint16_t kDefaultPingEchoPort = 7;

// The worker's routine: time -1 and not done, then the echo; an answer sets done and the round
// trip in milliseconds. Answers the method that ran. Blocks for up to the time-out.
PingMethod PingOnce(PingRecord& record);

// The methods tried, in the order above (tests allow only the UDP echo, whose answer they give).
void SetAllowedPingMethods(unsigned methods);
unsigned GetAllowedPingMethods();
// The UDP echo's port: "QUARN_PING_ECHO_PORT" when set to a port number, else 7, unless set here.
void SetPingEchoPort(uint16_t port);
uint16_t GetPingEchoPort();
