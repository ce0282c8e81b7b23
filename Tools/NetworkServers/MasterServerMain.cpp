// The stand-in master server on its own: "QuarnMasterServer [--port N] [--stand-in MODE]
// [--redirect MASTER:PORT FACILITATOR:PORT] [--message TEXT]". Port 0 (the default) takes any
// free port; the port taken is printed as "master listening on port N". SIGINT or SIGTERM stop it.
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Tools/NetworkServers/MasterServerRole.h"

namespace
{
volatile sig_atomic_t s_Stop = 0;

void OnSignal(int)
{
    s_Stop = 1;
}

bool ParseAddress(const char* text, NetworkAddress& address)
{
    std::string value = text;
    size_t colon = value.rfind(':');
    if (colon == std::string::npos)
        return false;
    in_addr ip;
    if (inet_pton(AF_INET, value.substr(0, colon).c_str(), &ip) != 1)
        return false;
    int port = atoi(value.c_str() + colon + 1);
    if (port <= 0 || port > 65535)
        return false;
    memcpy(address.ip, &ip, 4);
    address.port = (uint16_t)port;
    return true;
}

bool ParseMode(const char* text, MasterServerStandInMode& mode)
{
    const struct
    {
        const char* name;
        MasterServerStandInMode mode;
    } modes[] = {{"none", kMasterWellFormed},
                 {"row-without-port", kMasterRowWithoutPort},
                 {"bad-address-cell", kMasterBadAddressCell},
                 {"truncated-table", kMasterTruncatedTable},
                 {"huge-text-length", kMasterHugeTextLength}};
    for (const auto& entry : modes)
        if (strcmp(text, entry.name) == 0)
        {
            mode = entry.mode;
            return true;
        }
    return false;
}

int Usage()
{
    fprintf(stderr, "usage: QuarnMasterServer [--port N] [--stand-in none|row-without-port|bad-address-cell|"
                    "truncated-table|huge-text-length] [--redirect MASTER:PORT FACILITATOR:PORT] [--message TEXT]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    int port = 0;
    MasterServerStandInMode mode = kMasterWellFormed;
    bool redirect = false, greet = false;
    NetworkAddress master, facilitator;
    std::string message;
    for (int i = 1; i < argc; ++i)
    {
        std::string option = argv[i];
        if (option == "--port" && i + 1 < argc)
            port = atoi(argv[++i]);
        else if (option == "--stand-in" && i + 1 < argc)
        {
            if (!ParseMode(argv[++i], mode))
                return Usage();
        }
        else if (option == "--redirect" && i + 2 < argc)
        {
            if (!ParseAddress(argv[i + 1], master) || !ParseAddress(argv[i + 2], facilitator))
                return Usage();
            redirect = true;
            i += 2;
        }
        else if (option == "--message" && i + 1 < argc)
        {
            message = argv[++i];
            greet = true;
        }
        else
            return Usage();
    }
    if (port < 0 || port > 65535)
        return Usage();

    NetworkPeer peer;
    if (!peer.Startup(1024, 1, (uint16_t)port))
    {
        fprintf(stderr, "master: cannot open port %d\n", port);
        return 1;
    }
    peer.SetMaximumIncomingConnections(1024);
    MasterServerRole role(peer);
    role.SetStandInMode(mode);
    if (redirect)
        role.SetRedirect(master, facilitator);
    if (greet)
        role.SetGreeting(message);
    printf("master listening on port %d\n", peer.GetInternalAddress().port);
    fflush(stdout);

    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    while (!s_Stop)
    {
        NetworkPacket packet;
        if (peer.WaitForPacket(packet, 100))
            role.HandlePacket(packet);
    }
    peer.Shutdown(100);
    return 0;
}
