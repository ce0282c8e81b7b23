/*
 * Lists the host's IPv4 addresses, tells private ones from public ones, finds the source address
 * of an outgoing route and resolves host names. The list comes from a replaceable lookup, and
 * LookUpAddresses is the one place that picks it and caps its result. Addresses travel as 32-bit
 * values in network order, and are turned to host order only for range comparisons. One mutex
 * guards the two settings, the probe address and the lookup, and is not held while a lookup runs.
 */
#include "PlatformDependent/Sockets/LocalAddresses.h"

#include <arpa/inet.h>
#include <cerrno>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
std::mutex s_SettingsLock; // guards the probe address and the lookup
// A documentation address: routed like any other, and nothing is ever sent to it.
std::string s_ProbeAddress = "198.51.100.1";
LocalAddressLookup s_Lookup = nullptr;

bool SystemAddressLookup(std::vector<uint32_t>& addresses)
{
    char name[128];
    if (gethostname(name, sizeof(name)) != 0)
    {
        PrintToConsole("Failed to get host name\n");
        return false;
    }
    // gethostname need not terminate a name it had to cut, so the last byte is forced to zero
    // before the text is used.
    name[sizeof(name) - 1] = '\0';
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    // One entry per address rather than one per socket kind.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0)
    {
        PrintToConsole("Failed to get host by name\n");
        return false;
    }
    // The list is walked only up to the cap, yet freeaddrinfo below still releases all of it.
    for (addrinfo* entry = result; entry != nullptr && (int)addresses.size() < kMaxLocalAddresses;
         entry = entry->ai_next)
        if (entry->ai_family == AF_INET)
            addresses.push_back(reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(result);
    return true;
}

bool LookUpAddresses(std::vector<uint32_t>& addresses)
{
    // The pointer is copied under the lock and called after its release, so a slow lookup does not
    // hold up the setters, and a lookup that calls them does not deadlock.
    LocalAddressLookup lookup;
    {
        std::lock_guard<std::mutex> lock(s_SettingsLock);
        lookup = s_Lookup != nullptr ? s_Lookup : &SystemAddressLookup;
    }
    if (!lookup(addresses))
        return false;
    // SystemAddressLookup keeps to the cap itself; a lookup that was set may not.
    if ((int)addresses.size() > kMaxLocalAddresses)
        addresses.resize(kMaxLocalAddresses);
    return true;
}

std::string DottedText(uint32_t networkOrderAddress)
{
    char text[INET_ADDRSTRLEN];
    in_addr address;
    address.s_addr = networkOrderAddress;
    if (inet_ntop(AF_INET, &address, text, sizeof(text)) == nullptr)
        return "0.0.0.0";
    return text;
}

bool InRange(uint32_t address, uint32_t first, uint32_t last)
{
    return address >= first && address <= last;
}

uint32_t HostOrder(int a, int b, int c, int d)
{
    return ((uint32_t)a << 24) | ((uint32_t)b << 16) | ((uint32_t)c << 8) | (uint32_t)d;
}
} // namespace

std::vector<std::string> GetLocalAddresses()
{
    std::vector<uint32_t> addresses;
    std::vector<std::string> texts;
    if (!LookUpAddresses(addresses))
        return texts;
    for (uint32_t address : addresses)
        texts.push_back(DottedText(address));
    return texts;
}

bool IsPublicAddress(uint32_t networkOrderAddress)
{
    uint32_t address = ntohl(networkOrderAddress);
    bool isPrivate = InRange(address, HostOrder(10, 0, 0, 1), HostOrder(10, 255, 255, 254)) ||
                     InRange(address, HostOrder(169, 254, 0, 1), HostOrder(169, 254, 255, 254)) ||
                     InRange(address, HostOrder(172, 16, 0, 1), HostOrder(172, 31, 255, 254)) ||
                     InRange(address, HostOrder(192, 168, 0, 1), HostOrder(192, 168, 255, 254)) ||
                     address == HostOrder(127, 0, 0, 1);
    return !isPrivate;
}

bool HavePublicAddress()
{
    std::vector<uint32_t> addresses;
    // A lookup can succeed with no addresses, and back() on an empty vector is undefined.
    if (!LookUpAddresses(addresses) || addresses.empty())
        return false;
    return IsPublicAddress(addresses.back());
}

std::string GetLocalIP()
{
    sockaddr_in probe = {};
    probe.sin_family = AF_INET;
    probe.sin_port = htons(80);
    // The probe must be dotted text, as inet_pton resolves no names. It is checked before the
    // socket exists, so this return has nothing to close.
    if (inet_pton(AF_INET, GetLocalIPProbeAddress().c_str(), &probe.sin_addr) != 1)
    {
        PrintToConsole("GetLocalIP: Error during connect, %d ", EINVAL);
        return "0.0.0.0";
    }
    int socketHandle = socket(AF_INET, SOCK_DGRAM, 0);
    if (socketHandle < 0)
    {
        PrintToConsole("GetLocalIP: Error setting socket, %d", errno);
        return "0.0.0.0";
    }
    // Starts as the failure answer, so each failing step below only logs and still reaches the
    // close.
    std::string answer = "0.0.0.0";
    sockaddr_in own = {};
    socklen_t ownLength = sizeof(own);
    // Connecting a datagram socket only picks the route and the source address; nothing is sent.
    if (connect(socketHandle, reinterpret_cast<sockaddr*>(&probe), sizeof(probe)) != 0)
        PrintToConsole("GetLocalIP: Error during connect, %d ", errno);
    else if (getsockname(socketHandle, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0)
        PrintToConsole("GetLocalIP: Error using getsockname, %d ", errno);
    else
        answer = DottedText(own.sin_addr.s_addr);
    close(socketHandle);
    return answer;
}

bool ResolveIPv4Address(const std::string& host, uint32_t& networkOrderAddress)
{
    if (host.empty())
        return false;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr)
        return false;
    // The cast holds because the hints ask for AF_INET only. On failure the caller's variable is
    // left unchanged.
    networkOrderAddress = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return true;
}

void SetLocalIPProbeAddress(const std::string& address)
{
    std::lock_guard<std::mutex> lock(s_SettingsLock);
    s_ProbeAddress = address;
}

std::string GetLocalIPProbeAddress()
{
    std::lock_guard<std::mutex> lock(s_SettingsLock);
    // Returns a copy made under the lock, so the caller can use the text while another thread
    // replaces it.
    return s_ProbeAddress;
}

void SetLocalAddressLookup(LocalAddressLookup lookup)
{
    std::lock_guard<std::mutex> lock(s_SettingsLock);
    s_Lookup = lookup;
}
