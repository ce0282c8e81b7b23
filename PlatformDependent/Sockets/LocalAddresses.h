#pragma once

// The host's own IPv4 addresses, as its host-name lookup lists them, and which of them the
// outside world could reach. The lookups block while the system resolves the host name.

#include <cstdint>
#include <string>
#include <vector>

// The lookup looks at no more addresses than this.
const int kMaxLocalAddresses = 10;

// The host's addresses in the order the lookup lists them, as dotted text; empty when it fails.
std::vector<std::string> GetLocalAddresses();

// Not in a private range (10/8, 169.254/16, 172.16/12 and 192.168/16 without their first and last
// address, and 127.0.0.1). The address is in network order.
bool IsPublicAddress(uint32_t networkOrderAddress);

// Whether the last address the lookup lists is public; false when it fails or lists none.
bool HavePublicAddress();

// The address the system would send from to reach the outside, found by connecting a UDP socket
// (nothing is sent) to the probe address on port 80; "0.0.0.0" when anything fails.
std::string GetLocalIP();
// Any address the system has a route to serves as the probe.
void SetLocalIPProbeAddress(const std::string& address);
std::string GetLocalIPProbeAddress();

// The first IPv4 address of a host name or dotted text, in network order; false when the system
// cannot resolve it. Blocks while it resolves.
bool ResolveIPv4Address(const std::string& host, uint32_t& networkOrderAddress);

// Where the address list comes from: the system's host-name lookup unless one is set (tests set
// one to give a list of their own). The lookup fills addresses in network order and answers false
// when it fails; null restores the system's.
typedef bool (*LocalAddressLookup)(std::vector<uint32_t>& networkOrderAddresses);
void SetLocalAddressLookup(LocalAddressLookup lookup);
