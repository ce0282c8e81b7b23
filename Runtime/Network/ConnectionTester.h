#pragma once

// Tells a script what connectivity this host has, with the help of an outside connection tester:
// behind address translation it asks the tester for the NAT type; with a public address and a
// running server it asks the tester to connect back to the server's port. Results:
//   -2 error or time-out, -1 undetermined (a test is running), 2 public and reachable,
//   3 public but the port is blocked, 4 public and no server running, 5 NAT port restricted,
//   6 NAT symmetric, 7 NAT full cone, 8 NAT address restricted.
// It runs on a peer of its own; only the tester's address may answer it. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>

#include "External/NetworkPeer/NatTypeDetectionPlugin.h"
#include "External/NetworkPeer/NetworkPeer.h"

// What a test needs to know of the network manager at the moment it runs.
struct ConnectionTestContext
{
    bool isServer = false;
    uint16_t listenPort = 0;
    NetworkAddress facilitator;
    bool hasPublicAddress = false;
};

enum ConnectionTestResult
{
    kConnectionTestError = -2,
    kConnectionTestUndetermined = -1,
    kConnectionTestPublicIPIsConnectable = 2,
    kConnectionTestPublicIPPortBlocked = 3,
    kConnectionTestPublicIPNoServerStarted = 4,
    kConnectionTestLimitedNATPunchthroughPortRestricted = 5,
    kConnectionTestLimitedNATPunchthroughSymmetric = 6,
    kConnectionTestNATPunchthroughFullCone = 7,
    kConnectionTestNATPunchthroughAddressRestrictedCone = 8,
};

class ConnectionTester
{
public:
    explicit ConnectionTester(const NetworkAddress& tester);
    ~ConnectionTester();

    // A new tester: the test in progress ends at once and the status is undetermined again.
    void SetAddress(const NetworkAddress& tester);
    const NetworkAddress& GetAddress() const { return m_Tester; }

    int Start(bool forceNAT, const ConnectionTestContext& context);
    // Every frame: handles the tester's answers and time-outs; answers the status.
    int Poll(const ConnectionTestContext& context);
    // The tester connected back to the manager's server port.
    void ReachedFromTester();
    // One packet of the tester's peer while a test runs, as Poll hands each over; hostile answers
    // are fed here directly, without a network.
    void HandleAnswer(const NetworkPacket& packet, const ConnectionTestContext& context);

    int GetStatus() const { return m_Status; }
    int GetPhase() const { return m_Phase; }
    bool IsPublicAddressTestRunning() const { return m_Phase == kPhasePublicAddress; }
    // Whole seconds; the wall clock unless set.
    void SetClock(std::function<int64_t()> clock) { m_Clock = std::move(clock); }
    NetworkPeer& GetPeer() { return m_Peer; }

    enum
    {
        kPhaseIdle = 0,
        kPhaseNAT = 1,
        kPhasePublicAddress = 2,
    };

private:
    int64_t Now() const;
    bool ConnectToTester();
    void Finish(int status);

    NetworkPeer m_Peer;
    NatTypeDetectionPlugin m_Detection;
    NetworkAddress m_Tester;
    int m_Status = kConnectionTestUndetermined;
    int m_Phase = kPhaseIdle;
    int64_t m_StartTime = 0;
    std::function<int64_t()> m_Clock;
};
