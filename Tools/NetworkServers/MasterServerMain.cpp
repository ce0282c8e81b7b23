// The stand-in master server on its own: "QuarnMasterServer [--port N] [--stand-in MODE]
// [--redirect MASTER:PORT FACILITATOR:PORT] [--message TEXT]". Port 0 (the default) takes any
// free port; the port taken is printed as "master listening on port N". SIGINT or SIGTERM stop it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Tools/NetworkServers/MasterServerRole.h"

namespace
{
// A signal handler may portably write only a volatile sig_atomic_t, so OnSignal just sets this and
// main's loop does the stopping.
volatile sig_atomic_t s_Stop = 0;

void OnSignal(int)
{
    s_Stop = 1;
}

int Usage()
{
    fprintf(stderr, "usage: QuarnMasterServer [--port N] [--stand-in none|row-without-port|bad-address-cell|"
                    "truncated-table|huge-text-length] [--redirect MASTER:PORT FACILITATOR:PORT] [--message TEXT]\n");
    return 2;
}
} // namespace

// Exit codes: 2 for bad arguments, 1 when the port cannot be opened, 0 after a signal.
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
        // An option lacking its value fails the argc test and falls through to the usage text.
        if (option == "--port" && i + 1 < argc)
            port = atoi(argv[++i]);
        else if (option == "--stand-in" && i + 1 < argc)
        {
            if (!MasterServerRole::ParseStandInMode(argv[++i], mode))
                return Usage();
        }
        else if (option == "--redirect" && i + 2 < argc)
        {
            if (!MasterServerRole::ParseAddress(argv[i + 1], master) ||
                !MasterServerRole::ParseAddress(argv[i + 2], facilitator))
                return Usage();
            redirect = true;
            // Skips both addresses; the loop's own increment then moves past the last.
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
    // Checked before the cast to uint16_t, which would turn 65536 into 0.
    if (port < 0 || port > 65535)
        return Usage();

    NetworkPeer peer;
    if (!peer.Startup(1024, 1, (uint16_t)port))
    {
        fprintf(stderr, "master: cannot open port %d\n", port);
        return 1;
    }
    peer.SetMaximumIncomingConnections(1024);
    // The role keeps a reference to the peer, so the peer is declared first and outlives it.
    MasterServerRole role(peer);
    role.SetStandInMode(mode);
    if (redirect)
        role.SetRedirect(master, facilitator);
    if (greet)
        role.SetGreeting(message);
    // Asks the peer for its port, since with 0 the number is known only after Startup. The flush
    // gets the line out at once even when stdout is a pipe.
    printf("master listening on port %d\n", peer.GetInternalAddress().port);
    fflush(stdout);

    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    while (!s_Stop)
    {
        NetworkPacket packet;
        // The 100 ms limit lets the loop recheck s_Stop when no packets arrive.
        if (peer.WaitForPacket(packet, 100))
            role.HandlePacket(packet);
    }
    peer.Shutdown(100);
    return 0;
}
