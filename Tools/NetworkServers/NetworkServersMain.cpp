// The stand-in network servers: one role per start, chosen by the first argument.
//   QuarnNetworkServers <role> [--port N] [--name value ...]
// Prints "<role> listening on port N" once the port is open (0 asks for any free port), then
// serves until SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "Tools/NetworkServers/NetworkServerRole.h"

namespace
{
volatile sig_atomic_t s_Stop = 0;

void OnSignal(int)
{
    s_Stop = 1;
}

void PrintUsage()
{
    fprintf(stderr, "usage: QuarnNetworkServers <role> [--port N] [--name value ...]\nroles:\n");
    for (const NetworkServerRoleEntry& entry : GetNetworkServerRoles())
        fprintf(stderr, "  %-12s %s\n", entry.name, entry.summary);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        PrintUsage();
        return 2;
    }
    std::string name = argv[1];
    std::vector<std::string> arguments(argv + 2, argv + argc);
    NetworkServerOptions options;
    if (!ParseNetworkServerOptions(arguments, options))
        return 2;
    std::unique_ptr<NetworkServerRole> role = CreateNetworkServerRole(name);
    if (!role)
    {
        PrintUsage();
        return 2;
    }
    if (!role->Start(options))
        return 1;
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    printf("%s listening on port %u\n", name.c_str(), (unsigned)role->GetPort());
    fflush(stdout);
    while (!s_Stop)
        role->Poll(50);
    role->Stop();
    return 0;
}
