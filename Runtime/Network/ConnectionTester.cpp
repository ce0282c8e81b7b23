/*
 * Tests how reachable this machine is by talking to a remote tester over a peer of its own. Start
 * chooses between NAT detection and the public address test and begins connecting. Poll must then
 * be called repeatedly: it watches the time limit and passes received packets to HandleAnswer,
 * which moves the test on or ends it. m_Phase says whether a test is running, m_Status holds its
 * result, and m_StartTime serves both the time limit and the wait after an error.
 */
#include "Runtime/Network/ConnectionTester.h"

#include <ctime>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkServiceHost.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Counted from m_StartTime, not from the moment of the error. A test started at second 100 that
// times out at 111 has already used up the wait, while one refused at 102 blocks new tests until
// 111.
const int64_t kRetryAfterErrorSeconds = 11;
const int64_t kTestTimeoutSeconds = 10;
} // namespace

ConnectionTester::ConnectionTester(const NetworkAddress& tester) : m_Tester(tester)
{
    m_Peer.AttachPlugin(&m_Detection);
}

ConnectionTester::~ConnectionTester()
{
    // The peer is shut down before the plug-in is detached, and both happen before the members
    // themselves are destroyed.
    m_Peer.Shutdown(0);
    m_Peer.DetachPlugin(&m_Detection);
}

int64_t ConnectionTester::Now() const
{
    // A clock that has been set replaces the system time. Either way the unit is seconds, as the
    // limits above expect.
    return m_Clock ? m_Clock() : (int64_t)time(nullptr);
}

void ConnectionTester::SetAddress(const NetworkAddress& tester)
{
    m_Tester = tester;
    // Drops a running test and the old result, which belonged to the previous tester. Leaving the
    // error status also ends the wait that Start would impose.
    m_Peer.Shutdown(0);
    m_Status = kConnectionTestUndetermined;
    m_Phase = kPhaseIdle;
}

bool ConnectionTester::ConnectToTester()
{
    // True means only that the attempt has begun. Its outcome arrives later as a packet and is
    // handled in HandleAnswer.
    return m_Peer.Connect(IPv4Text(m_Tester).c_str(), m_Tester.port, nullptr, 0, 12, 500);
}

void ConnectionTester::Finish(int status)
{
    // Setting the phase to idle is what stops the receive loop in Poll after the current packet.
    m_Status = status;
    m_Phase = kPhaseIdle;
    m_Peer.Shutdown(0);
}

int ConnectionTester::Start(bool forceNAT, const ConnectionTestContext& context)
{
    if (m_Status == kConnectionTestError)
    {
        // Within the wait the old error is repeated and nothing is sent, so a script calling in a
        // loop cannot flood the tester.
        if (Now() - m_StartTime < kRetryAfterErrorSeconds)
            return kConnectionTestError;
        m_StartTime = Now();
        m_Status = kConnectionTestUndetermined;
    }
    // A running test is left alone, and the arguments of this call are ignored.
    if (m_Phase != kPhaseIdle)
        return kConnectionTestUndetermined;

    // The peer may still be active from an earlier start whose connection attempt could not begin,
    // and it is then used again.
    if (!m_Peer.IsActive() && !m_Peer.Startup(2, 1, 0))
    {
        NetworkError(0, "Failed to initialize network connection before NAT test.");
        m_Status = kConnectionTestError;
        return kConnectionTestError;
    }
    m_StartTime = Now();
    // A new test owes nothing to the last one: until it ends its status is undetermined, or the
    // next poll would hand back the old result as this test's.
    m_Status = kConnectionTestUndetermined;
    if (!context.hasPublicAddress || forceNAT)
    {
        if (m_Peer.IsConnected(m_Tester))
        {
            // Already connected: no acceptance will come to start the detection, so start it now.
            m_Phase = kPhaseNAT;
            NetworkInfo(0, "Starting NAT connection test\n");
            m_Detection.StartDetection(m_Tester);
            return kConnectionTestUndetermined;
        }
        NetworkInfo(0, "Connecting to connection tester at %s", m_Tester.ToString().c_str());
        if (!ConnectToTester())
        {
            NetworkError(0, "Failed to connect to connection tester during NAT test.\n");
            m_Status = kConnectionTestError;
            return kConnectionTestError;
        }
        m_Phase = kPhaseNAT;
        return kConnectionTestUndetermined;
    }

    NetworkInfo(0, "Starting public address connection test\n");
    // With no server running, a connection back from the tester would find nobody listening, so
    // the test ends before connecting. The result is stored but undetermined is returned; the next
    // Poll delivers it.
    if (!context.isServer)
    {
        m_Status = kConnectionTestPublicIPNoServerStarted;
        m_Phase = kPhaseIdle;
        m_Peer.Shutdown(200);
        return kConnectionTestUndetermined;
    }
    if (!ConnectToTester())
    {
        NetworkError(0, "Failed to connect the connection tester.\n");
        m_Status = kConnectionTestError;
        return kConnectionTestError;
    }
    m_Phase = kPhasePublicAddress;
    return kConnectionTestUndetermined;
}

// The public address test succeeds through this call and not through HandleAnswer, which learns
// only of its failure.
void ConnectionTester::ReachedFromTester()
{
    m_Status = kConnectionTestPublicIPIsConnectable;
    m_Phase = kPhaseIdle;
    m_Peer.Shutdown(200);
}

int ConnectionTester::Poll(const ConnectionTestContext& context)
{
    // Checked before reading packets, so an answer still queued at the limit is dropped. The
    // comparison is strict: a test started at second 100 still runs at 110 and ends at 111.
    if (m_Phase != kPhaseIdle && Now() - m_StartTime > kTestTimeoutSeconds)
    {
        LogString("Timeout during connection test");
        Finish(kConnectionTestError);
        return m_Status;
    }
    if (!m_Peer.IsActive() || m_Phase == kPhaseIdle)
        return m_Status;

    NetworkPacket packet;
    // The phase is tested again for each packet because HandleAnswer can finish the test and shut
    // the peer down. Packets after the deciding one are not read.
    while (m_Phase != kPhaseIdle && m_Peer.Receive(packet))
        HandleAnswer(packet, context);
    return m_Status;
}

void ConnectionTester::HandleAnswer(const NetworkPacket& packet, const ConnectionTestContext& context)
{
    // The first byte is the message type, so an empty packet has none to read.
    if (packet.data.empty())
        return;
    int id = packet.data[0];
    const std::string from = packet.sender.ToString();
    bool fromTester = packet.sender == m_Tester;
    // Answers count only from the tester; a stray peer must not decide the result.
    if (!fromTester && id != kNetworkConnectionAttemptFailed)
    {
        NetworkInfo(0, "ConnectionTester received invalid message type %d from %s", id, from.c_str());
        return;
    }
    switch (id)
    {
    case kNetworkConnectionRequestAccepted:
        // One acceptance serves both tests. For NAT the detection starts now that the tester is
        // connected; otherwise the tester is asked to connect back to the server's listen port.
        if (m_Phase == kPhaseNAT)
        {
            NetworkInfo(0, "Starting NAT connection test\n");
            m_Detection.StartDetection(m_Tester);
        }
        else
        {
            NetworkBitStream request;
            WriteNetworkConnectionTestConnectBack(request, context.listenPort);
            m_Peer.Send(request.GetData(), request.GetNumberOfBytesUsed(), NetworkReliability::Reliable, m_Tester);
            NetworkInfo(0, "Connection Tester requesting test on external IP and port %d", (int)context.listenPort);
        }
        break;
    case kNetworkConnectionAttemptFailed:
        // The sender decides only which message is logged; the test ends with an error either way.
        if (packet.sender == context.facilitator)
            NetworkError(0, "ConnectionTester is unable to connect to the facilitator, test finished.");
        else
            NetworkInfo(0, "Connection tester failed to connect to %s", from.c_str());
        Finish(kConnectionTestError);
        break;
    case kNetworkNoFreeIncomingConnections:
        NetworkError(0, "The facilitator is not accepting new connections, test finished.");
        Finish(kConnectionTestError);
        break;
    case kNetworkDisconnectionNotification:
    case kNetworkConnectionBanned:
        Finish(kConnectionTestError);
        break;
    case kNetworkConnectionLost:
        NetworkError(0, "Connection Tester lost connection with facilitator.");
        Finish(kConnectionTestError);
        break;
    case kNetworkNatTypeDetectionResult:
    {
        static const int kResults[] = {kConnectionTestNATPunchthroughFullCone,
                                       kConnectionTestNATPunchthroughAddressRestrictedCone,
                                       kConnectionTestLimitedNATPunchthroughPortRestricted,
                                       kConnectionTestLimitedNATPunchthroughSymmetric};
        // The second byte is the NAT type, counted from 1. A 3 picks kResults[2], the
        // port-restricted result; a missing byte reads as 0 and, like 5 and above, ends in an
        // error.
        int type = packet.data.size() >= 2 ? packet.data[1] : 0;
        if (type >= 1 && type <= 4)
            Finish(kResults[type - 1]);
        else
        {
            NetworkError(0, "Connection Tester returned invalid NAT type.");
            Finish(kConnectionTestError);
        }
        break;
    }
    case kNetworkConnectionTestFailed:
        // A blocked port is a valid result, not an error, so Start may begin another test without
        // the wait.
        m_Status = kConnectionTestPublicIPPortBlocked;
        m_Phase = kPhaseIdle;
        m_Peer.Shutdown(200);
        break;
    default:
        // The phase is unchanged, so the test goes on until a known answer or the time limit ends
        // it.
        NetworkInfo(0, "ConnectionTester received invalid message type %d from %s", id, from.c_str());
        break;
    }
}
