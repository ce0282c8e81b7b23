#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "External/NetworkPeer/NatPunchthroughPlugin.h"
#include "Runtime/Network/NetworkPeriphery.h"
#include "Tests/Network/Manager/NetworkManagerTestSupport.h"
#include "Tests/Network/Periphery/NetworkServerRoleHost.h"

using namespace networkmanagertest;

namespace
{
class NatPunchthroughTest : public NetworkManagerTest
{
protected:
    void SetUp() override
    {
        NetworkManagerTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test waits for a
        // facilitator that never started.
        ASSERT_TRUE(m_Facilitator.IsRunning());
        UseFacilitator(*m_Manager);
    }
    void TearDown() override
    {
        // The fixture owns the client and deletes it before the base class takes down the rest.
        if (m_Client != nullptr)
            DeleteObject(m_Client);
        NetworkManagerTest::TearDown();
    }
    void UseFacilitator(NetworkManager& manager)
    {
        manager.GetPeriphery().SetFacilitatorAddress("127.0.0.1");
        manager.GetPeriphery().SetFacilitatorPort(m_Facilitator.GetPort());
    }
    // A second manager outside the manager table, updated with every frame of the test's.
    NetworkManager& MakeClient()
    {
        // Call this once per test: TearDown deletes only the client that m_Client points to.
        m_Client = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
        UseFacilitator(*m_Client);
        return *m_Client;
    }
    template <typename Condition>
    bool BothUntil(Condition condition)
    {
        return FramesUntil([&] {
            // The client is updated before the condition is checked, so the condition sees its
            // newest state. Without a client this is a plain FramesUntil, as in the first wait of
            // the join test.
            if (m_Client != nullptr)
                m_Client->NetworkUpdate();
            return condition();
        });
    }

    // As a member it starts before SetUp and ends after TearDown, so it outlives both managers,
    // and each test has its own.
    NetworkServerRoleHost m_Facilitator{"facilitator"};
    NetworkManager* m_Client = nullptr;
};
} // namespace

TEST_F(NatPunchthroughTest, ClientJoinsAServerByItsGuid)
{
    ASSERT_EQ(0, m_Manager->InitializeServer(4, 0, true));
    EXPECT_EQ((std::vector<std::string>{"OnServerInitialized:0"}), TakeEvents());
    // The server stays with the facilitator, so that clients can be introduced.
    NetworkAddress facilitator;
    facilitator.ip[0] = 127;
    facilitator.ip[3] = 1;
    facilitator.port = m_Facilitator.GetPort();
    // The client must not ask earlier: a GUID the facilitator does not know yet ends in failure
    // 69, as in the next test.
    ASSERT_TRUE(BothUntil([&] { return m_Manager->GetPeer().IsConnected(facilitator); }));

    NetworkManager& client = MakeClient();
    std::string guid = std::to_string(m_Manager->GetPeer().GetGuid());
    ASSERT_EQ(0, client.Connect(guid, ""));
    // The two sides finish the join in different frames, so both are awaited.
    ASSERT_TRUE(BothUntil([&] { return client.IsClient() && m_Manager->GetPlayers().size() == 1; }));
    EXPECT_EQ(1, client.GetPlayerID());
    // The client ends up connected to the server's own port, not to the facilitator's.
    EXPECT_EQ(m_Manager->GetPeer().GetInternalAddress().port, client.GetServerAddress().port);
    std::vector<std::string> events = TakeEvents();
    // Which side reports first is not fixed, so the events are sorted before they are compared.
    std::sort(events.begin(), events.end());
    EXPECT_EQ((std::vector<std::string>{"OnConnectedToServer", "OnPlayerConnected:1"}), events);
}

TEST_F(NatPunchthroughTest, UnknownGuidFailsToConnect)
{
    ASSERT_EQ(0, m_Manager->Connect(std::string("12345"), std::string("secret")));
    std::vector<std::string> events;
    ASSERT_TRUE(FramesUntil([&] {
        // TakeEvents empties the list, so the condition has to keep what it took for the check
        // below.
        events = TakeEvents();
        return !events.empty();
    }));
    EXPECT_EQ((std::vector<std::string>{"OnFailedToConnect:69"}), events);
    EXPECT_TRUE(HasError("NAT target 12345 not connected to NAT facilitator 127.0.0.1:"));
    // The password given to Connect must not show up in the log.
    EXPECT_FALSE(HasError("secret"));
}

TEST_F(NatPunchthroughTest, UnsetFacilitatorCannotBeResolved)
{
    // An empty address falls back to this variable, so a value from the surrounding environment
    // would make the address resolvable.
    unsetenv("QUARN_FACILITATOR_HOST");
    m_Manager->GetPeriphery().SetFacilitatorAddress("");
    // The failure comes back from Connect itself; no frame is needed.
    EXPECT_EQ(-2, m_Manager->Connect(std::string("12345"), std::string()));
    EXPECT_TRUE(HasError("Cannot resolve facilitator address"));
}

// Punch-through results from anyone but the facilitator are not believed.
TEST_F(NatPunchthroughTest, ResultsFromOthersThanTheFacilitatorAreIgnored)
{
    ASSERT_EQ(0, m_Manager->InitializeServer(4, 0));
    // Port 0 let the system choose, so the real port is read back before the stranger joins.
    m_Port = m_Manager->GetPeer().GetInternalAddress().port;
    TakeEvents();
    RawClient stranger;
    ASSERT_TRUE(JoinServer(stranger));
    // Drops the events of the stranger's join, so that the last check sees only what the forged
    // messages cause.
    TakeEvents();
    NatPunchthroughSuccess success;
    success.initiator = true;
    success.other = stranger.server;
    for (const std::vector<uint8_t>& bytes :
         {WriteNatTargetMessage(kNetworkNatTargetNotConnected, 1), WriteNatPunchthroughSuccess(success),
          WriteNatPunchthroughFailed(true)})
        ASSERT_TRUE(stranger.peer.Send(bytes.data(), bytes.size(), NetworkReliability::ReliableOrdered, stranger.server));
    // One error is expected for each of the three messages, so the wait also counts the entries.
    ASSERT_TRUE(FramesUntil([&] { return m_Log.GetEntries().size() >= 3 && HasError("message 73"); }));
    EXPECT_TRUE(HasError("NAT punchthrough message 69 from"));
    EXPECT_TRUE(HasError("NAT punchthrough message 74 from"));
    EXPECT_TRUE(TakeEvents().empty());
}

// A redirect moves the server to the new facilitator; losing the old one is no reason to go back.
TEST_F(NatPunchthroughTest, ServerFollowsTheFacilitatorToItsNewAddress)
{
    NetworkServerRoleHost moved("facilitator");
    ASSERT_TRUE(moved.IsRunning());
    ASSERT_EQ(0, m_Manager->InitializeServer(4, 0, true));
    NetworkAddress first, second;
    first.ip[0] = second.ip[0] = 127;
    first.ip[3] = second.ip[3] = 1;
    first.port = m_Facilitator.GetPort();
    second.port = moved.GetPort();
    NetworkPeer& peer = m_Manager->GetPeer();
    ASSERT_TRUE(FramesUntil([&] { return peer.IsConnected(first); }));
    m_Manager->GetPeriphery().MoveFacilitator(second);
    ASSERT_TRUE(FramesUntil([&] { return peer.IsConnected(second) && !peer.IsConnected(first); }));
    // Ten more frames give an unwanted reconnect to the old facilitator time to show.
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_FALSE(peer.IsConnected(first));
    EXPECT_FALSE(HasError("Connection lost to NAT facilitator"));
    EXPECT_EQ(first, m_Manager->GetPeriphery().GetPreviousFacilitator());
}

// With no address set, the facilitator named by the environment ("host:port") is used.
TEST_F(NatPunchthroughTest, EnvironmentNamesTheDefaultFacilitator)
{
    std::string value = "127.0.0.1:" + std::to_string(m_Facilitator.GetPort());
    setenv("QUARN_FACILITATOR_HOST", value.c_str(), 1);
    NetworkManager& client = MakeClient();
    client.GetPeriphery().SetFacilitatorAddress("");
    // The port in the variable must win over the default 50005 given here.
    NetworkServiceHost probe("QUARN_FACILITATOR_HOST", 50005);
    ASSERT_TRUE(probe.Resolve());
    EXPECT_EQ(m_Facilitator.GetPort(), probe.GetAddress().port);
    EXPECT_EQ("127.0.0.1", client.GetPeriphery().GetFacilitatorAddress(true));
    ASSERT_EQ(0, client.Connect(std::string("777"), std::string()));
    // The variable holds for the whole process and would reach later tests; the attempt already
    // under way does not need it any more.
    unsetenv("QUARN_FACILITATOR_HOST");
    std::vector<std::string> events;
    ASSERT_TRUE(BothUntil([&] {
        std::vector<std::string> more = TakeEvents();
        events.insert(events.end(), more.begin(), more.end());
        return !events.empty();
    }));
    // Failure 69 is the facilitator's answer to an unknown GUID, which shows that the client
    // reached the one named by the variable.
    EXPECT_EQ((std::vector<std::string>{"OnFailedToConnect:69"}), events);
}
