#include <gtest/gtest.h>

#include "Runtime/Network/NetworkPeriphery.h"
#include "Tests/Network/Manager/NetworkManagerTestSupport.h"
#include "Tests/Network/Periphery/NetworkServerRoleHost.h"

using namespace networkmanagertest;

namespace
{
class ConnectionTesterTest : public NetworkManagerTest
{
protected:
    void SetUp() override
    {
        NetworkManagerTest::SetUp();
        Periphery().SetTestClock([this] { return m_Seconds; });
    }
    NetworkPeriphery& Periphery() { return m_Manager->GetPeriphery(); }
    void UseTester(uint16_t port, bool publicAddress)
    {
        Periphery().SetConnectionTesterAddress("127.0.0.1");
        Periphery().SetConnectionTesterPort(port);
        Periphery().SetPublicAddressCheck([publicAddress] { return publicAddress; });
    }
    // Frames until the plain test answers something other than -1; that answer, or -1.
    int FramesUntilAnswer()
    {
        int answer = -1;
        FramesUntil([&] {
            answer = Periphery().TestConnection(false, false);
            return answer != -1;
        });
        return answer;
    }

    int64_t m_Seconds = 1000;
};
} // namespace

TEST_F(ConnectionTesterTest, PublicHostWithoutServerAnswersUndeterminedThenNoServer)
{
    NetworkServerRoleHost tester("tester");
    ASSERT_TRUE(tester.IsRunning());
    UseTester(tester.GetPort(), true);
    EXPECT_EQ(-1, Periphery().TestConnection(false, false));
    Frame();
    EXPECT_EQ(4, Periphery().TestConnection(false, false));

    // A new tester port forgets the answer: the next plain test runs again.
    UseTester(tester.GetPort(), true);
    EXPECT_EQ(-1, Periphery().GetConnectionTester()->GetStatus());
    EXPECT_EQ(-1, Periphery().TestConnection(false, false));
    Frame();
    EXPECT_EQ(4, Periphery().TestConnection(false, false));
}

TEST_F(ConnectionTesterTest, ServerIsReachedOrBlockedByTheConnectBack)
{
    NetworkServerRoleHost tester("tester");
    ASSERT_TRUE(tester.IsRunning());
    ASSERT_EQ(0, m_Manager->InitializeServer(4, 0));
    UseTester(tester.GetPort(), true);
    EXPECT_EQ(-1, Periphery().TestConnection(false, false));
    EXPECT_EQ(2, FramesUntilAnswer());
    EXPECT_TRUE(m_Manager->GetPlayers().empty()); // the tester is no player

    // Refused now: the tester says 254, the test answers "port blocked".
    m_Manager->GetPeer().AddToBanList("127.0.0.1");
    EXPECT_EQ(-1, Periphery().TestConnection(false, true));
    EXPECT_EQ(3, FramesUntilAnswer());
}

TEST_F(ConnectionTesterTest, NatTypesGiveTheirAnswers)
{
    const struct
    {
        const char* type;
        int answer;
    } cases[] = {{"1", 7}, {"2", 8}, {"3", 5}, {"4", 6}};
    for (const auto& c : cases)
    {
        NetworkServerRoleHost tester("tester", {"--nat-type", c.type});
        ASSERT_TRUE(tester.IsRunning());
        UseTester(tester.GetPort(), false);
        EXPECT_EQ(-1, Periphery().TestConnection(false, false)) << c.type;
        EXPECT_EQ(c.answer, FramesUntilAnswer()) << c.type;
    }
}

// A tester that accepts the connection but never tells the NAT type: after 10 seconds the test
// ends with -2. A failed test answers -2 for 11 seconds from its start even when forced, and for
// good without force.
TEST_F(ConnectionTesterTest, SilentNatTestTimesOutAndAnErrorStays)
{
    NetworkPeer silent;
    ASSERT_TRUE(silent.Startup(4, 1, 0));
    silent.SetMaximumIncomingConnections(4);
    UseTester(silent.GetInternalAddress().port, false);
    NetworkPacket packet;
    auto untilAsked = [&] {
        return FramesUntil([&] { return silent.Receive(packet) && packet.data[0] == kNetworkNatTypeDetectionRequest; });
    };
    EXPECT_EQ(-1, Periphery().TestConnection(false, false));
    ASSERT_TRUE(untilAsked());
    m_Seconds += 10;
    Frame();
    EXPECT_EQ(-1, Periphery().TestConnection(false, false));
    m_Seconds += 1;
    Frame();
    EXPECT_TRUE(HasError("Timeout during connection test"));
    EXPECT_EQ(-2, Periphery().TestConnection(false, false));

    // Forced 11 seconds after that start: a new test, which the tester ends by hanging up.
    EXPECT_EQ(-1, Periphery().TestConnection(true, true));
    ASSERT_TRUE(untilAsked());
    silent.CloseConnection(packet.sender, true);
    EXPECT_EQ(-2, FramesUntilAnswer());
    m_Seconds += 5;
    EXPECT_EQ(-2, Periphery().TestConnection(true, true));
    m_Seconds += 7;
    EXPECT_EQ(-2, Periphery().TestConnection(false, false));
    EXPECT_EQ(-1, Periphery().TestConnection(true, true));
}

// The tester's connect-back counts only while this side runs a public-address test.
TEST_F(ConnectionTesterTest, ConnectBackWithoutARunningTestIsIgnored)
{
    NetworkServerRoleHost tester("tester", {"--nat-type", "1"});
    ASSERT_TRUE(tester.IsRunning());
    ASSERT_EQ(0, m_Manager->InitializeServer(4, 0));
    UseTester(tester.GetPort(), false);
    EXPECT_EQ(-1, Periphery().TestConnection(false, false));
    ASSERT_EQ(7, FramesUntilAnswer());

    // Someone else asks the tester to connect to this server.
    NetworkPeer stranger;
    ASSERT_TRUE(stranger.Startup(1, 1, 0));
    ASSERT_TRUE(stranger.Connect("127.0.0.1", tester.GetPort(), "", 0));
    NetworkPacket packet;
    ASSERT_TRUE(stranger.WaitForPacket(packet, 5000));
    NetworkBitStream request;
    WriteNetworkConnectionTestConnectBack(request, m_Manager->GetPeer().GetInternalAddress().port);
    ASSERT_TRUE(Send(stranger, packet.sender, request));
    m_Log.Clear();
    ASSERT_TRUE(FramesUntil([&] { return HasError("without a running test was ignored"); }));
    EXPECT_EQ(7, Periphery().TestConnection(false, false));
}
