/*
 * Reads command-line settings and runs the peer that the roles share. Options are parsed into name
 * and value pairs, a role's Start passes its limits to StartPeer, and repeated Poll calls then
 * hand packets to the role's HandlePacket. Stop closes the peer, and the destructor does so for a
 * role that was never stopped.
 */
#include "Tools/NetworkServers/NetworkServerRole.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

std::string NetworkServerOptions::Get(const std::string& name, const std::string& fallback) const
{
    auto found = values.find(name);
    return found != values.end() ? found->second : fallback;
}

// Leaves value unset on failure.
bool NetworkServerOptions::GetInt(const std::string& name, long long minimum, long long maximum, long long fallback,
                                  long long& value) const
{
    auto found = values.find(name);
    if (found == values.end())
    {
        value = fallback;
        return true;
    }
    const char* text = found->second.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an older error would otherwise be
    // mistaken for one here.
    errno = 0;
    long long parsed = strtoll(text, &end, 10);
    // end == text means no digits were found; a character left at end rejects input such as "12x".
    if (errno != 0 || end == text || *end != '\0' || parsed < minimum || parsed > maximum)
    {
        fprintf(stderr, "--%s must be a whole number from %lld to %lld, not \"%s\"\n", name.c_str(), minimum, maximum,
                text);
        return false;
    }
    value = parsed;
    return true;
}

bool ParseNetworkServerOptions(const std::vector<std::string>& arguments, NetworkServerOptions& options)
{
    for (size_t i = 0; i < arguments.size(); i += 2)
    {
        const std::string& key = arguments[i];
        // A key needs at least one character after the dashes and a value after it. A repeated
        // name keeps the last value.
        if (key.size() < 3 || key.compare(0, 2, "--") != 0 || i + 1 >= arguments.size())
        {
            fprintf(stderr, "Expected \"--name value\" pairs, got \"%s\"\n", key.c_str());
            return false;
        }
        options.values[key.substr(2)] = arguments[i + 1];
    }
    long long port = 0;
    if (!options.GetInt("port", 0, 65535, 0, port))
        return false;
    options.port = (uint16_t)port;
    // The port now lives in its own field, leaving only the role's settings in the map.
    options.values.erase("port");
    return true;
}

NetworkServerRole::~NetworkServerRole()
{
    m_Peer.Shutdown(0);
}

bool NetworkServerRole::StartPeer(const char* role, uint16_t port, int maxConnections, const std::string& password)
{
    if (password.size() > kMaxNetworkPasswordBytes)
    {
        fprintf(stderr, "The %s password is longer than %zu bytes\n", role, kMaxNetworkPasswordBytes);
        return false;
    }
    if (!m_Peer.Startup(maxConnections, 1, port))
    {
        fprintf(stderr, "The %s cannot listen on port %u (is it in use?)\n", role, (unsigned)port);
        return false;
    }
    m_Peer.SetMaximumIncomingConnections(maxConnections);
    m_Peer.SetIncomingPassword(password.data(), password.size());
    return true;
}

// Blocks only for the first packet, then drains the queue without waiting again. Tick runs even
// when the wait timed out, so a role's timers advance on an idle port.
void NetworkServerRole::Poll(int timeoutMs)
{
    NetworkPacket packet;
    if (m_Peer.WaitForPacket(packet, timeoutMs))
    {
        HandlePacket(packet);
        while (m_Peer.Receive(packet))
            HandlePacket(packet);
    }
    Tick();
}

void NetworkServerRole::Stop()
{
    m_Peer.Shutdown(100);
}

uint16_t NetworkServerRole::GetPort() const
{
    // Gives the port actually bound, which matters when 0 was requested.
    return m_Peer.IsActive() ? m_Peer.GetInternalAddress().port : 0;
}

bool NetworkServerRole::SendTo(const std::vector<uint8_t>& bytes, const NetworkAddress& address)
{
    return m_Peer.Send(bytes.data(), bytes.size(), NetworkReliability::ReliableOrdered, address);
}
