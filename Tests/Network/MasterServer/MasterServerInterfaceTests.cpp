// The master-server interface against the stand-in master server's role on loopback: a server
// network manager registers through its own peer, queries go through the interface's peer, and
// raw peers stand for other hosts and for hostile senders.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "External/NetworkPeer/LightweightDatabase.h"
#include "External/NetworkPeer/NetworkBitStream.h"
#include "External/NetworkPeer/NetworkPeer.h"
#include "PlatformDependent/Sockets/LocalAddresses.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkPeriphery.h"
#include "Runtime/Network/NetworkServices.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/External/NetworkPeer/NetworkPeerTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tools/NetworkServers/MasterServerRole.h"
#include "Tests/TestSupport/ChildWait.h"
#include "Tests/Network/NetworkTestClasses.h"

namespace masterservertest
{
// Has no behaviour of its own: its class ID is what the message callbacks are registered for, so a
// game object carrying this component makes RecordEvent run.
class MasterEventRecorder : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(MasterEventRecorder, Component, 197)
public:
    MasterEventRecorder(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
};
QUARN_IMPLEMENT_OBJECT_CLASS(MasterEventRecorder)

namespace
{
// RecordEvent is a plain function without user data, so its results go into this one list, which
// SetUp empties for each test.
std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

// Used both to register the callbacks and to turn an ID back into a name, so a message added here
// is covered in both places.
const MessageIdentifier* const kRecordedMessages[] = {&kMasterServerEvent, &kFailedToConnectToMasterServer,
                                                      &kDisconnectedFromMasterServer};

// The callback gets only the message's number, so the name is looked up in the list. The entry
// joins name and argument, as in "OnMasterServerEvent:3".
void RecordEvent(Object*, int messageID, const MessageArgument& argument)
{
    for (const MessageIdentifier* message : kRecordedMessages)
        if (message->messageID == messageID)
            Events().push_back(std::string(message->messageName) + ":" + std::to_string(argument.GetInt()));
}

// The result is in network byte order, as inet_pton stores it.
uint32_t Address(const char* text)
{
    in_addr address;
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

// Takes the place of the machine's own address lookup, so a registered row holds the same two
// addresses, in this order, wherever the test runs.
bool TwoPrivateAddresses(std::vector<uint32_t>& addresses)
{
    addresses = {Address("192.168.7.20"), Address("10.1.2.3")};
    return true;
}

bool SendStream(NetworkPeer& peer, const NetworkAddress& to, const NetworkBitStream& stream)
{
    return peer.Send(stream.GetData(), stream.GetNumberOfBytesUsed(), NetworkReliability::ReliableOrdered, to);
}

// A stand-in master server: a peer of its own, its role, and what reached it.
struct StandInMaster
{
    // The peer must be declared before the role, which is built with a reference to it.
    NetworkPeer peer;
    MasterServerRole role{peer};
    // Addresses are added as peers connect and are not taken out when they leave, so back() is the
    // latest connection, not necessarily one that is still open.
    std::vector<NetworkAddress> connected;
    uint16_t port = 0;

    bool Start()
    {
        if (!peer.Startup(16, 1, 0))
            return false;
        peer.SetMaximumIncomingConnections(16);
        port = peer.GetInternalAddress().port;
        return true;
    }
    // Every packet goes on to the role, including the notice of a new connection that is noted
    // here first. Without regular pumping the master answers nothing; Frame does it for m_Stand
    // and m_Second.
    void Pump()
    {
        NetworkPacket packet;
        while (peer.Receive(packet))
        {
            if (!packet.data.empty() && packet.data[0] == kNetworkNewIncomingConnection)
                connected.push_back(packet.sender);
            role.HandlePacket(packet);
        }
    }
    // The row returned points into the caller's table. It ends with that table, and filling the
    // table again makes an older pointer invalid, so callers fetch the row anew. A type without
    // rows gives null.
    const DatabaseRow* FirstRow(const std::string& type, DatabaseTable& table)
    {
        table = role.GetTable(type);
        return table.rows.empty() ? nullptr : &table.rows[0];
    }
};
// A peer that only listens, standing for a NAT facilitator: which peers connected to it.
struct ListeningPeer
{
    NetworkPeer peer;
    std::vector<NetworkAddress> connected;
    uint16_t port = 0;

    bool Start()
    {
        if (!peer.Startup(4, 1, 0))
            return false;
        peer.SetMaximumIncomingConnections(4);
        port = peer.GetInternalAddress().port;
        return true;
    }
    // Frame does not know these peers, so a test has to pump them itself, which it does inside the
    // condition it waits for.
    void Pump()
    {
        NetworkPacket packet;
        while (peer.Receive(packet))
            if (!packet.data.empty() && packet.data[0] == kNetworkNewIncomingConnection)
                connected.push_back(packet.sender);
    }
};
} // namespace

class MasterServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // TearDown cleans the message handler, so the recorder's class and its callbacks are
        // registered again for each test.
        ASSERT_TRUE(RestartNetworkTestClasses(
            [] {
                Object::RegisterClassLifecycleCallbacks(MasterEventRecorder::kClassID,
                                                        &MasterEventRecorder::RegisterClass, nullptr, nullptr);
            },
            [] {
                for (const MessageIdentifier* message : kRecordedMessages)
                    GameObject::RegisterMessageCallback(MasterEventRecorder::kClassID, *message, &RecordEvent,
                                                        message->parameterType);
            }));
        Events().clear();
        SetLocalAddressLookup(&TwoPrivateAddresses);

        m_Manager = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
        GetGameManagerTable().managers[kNetworkManagerSlot] = m_Manager;
        m_Master = static_cast<MasterServerInterface*>(CreateObjectOfClass(ClassID::MasterServerInterface));
        GetGameManagerTable().managers[kMasterServerInterfaceSlot] = m_Master;
        // Both clocks read m_Now through the fixture at the time of the call, so adding to m_Now
        // takes effect in the next frame. Both objects are deleted in TearDown, while the fixture
        // still exists.
        m_Manager->SetRealtimeClock([this] { return m_Now; });
        m_Master->SetClock([this] { return m_Now; });

        m_Listener = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        m_Recorder = static_cast<Component*>(CreateObjectOfClass(MasterEventRecorder::kClassID));
        m_Listener->AddComponentInternal(m_Recorder);
        m_Listener->Activate();

        ASSERT_TRUE(m_Stand.Start());
        // The host is set before the port, because naming a host can put the port back to the
        // default, as the environment test below shows.
        m_Master->SetAddress("127.0.0.1");
        m_Master->SetPort(m_Stand.port);
        m_Now = 1000.0;
    }

    void TearDown() override
    {
        // Each slot is emptied before its object is deleted. The interface goes before the
        // manager, since it registers hosts through the manager's peer.
        GetGameManagerTable().managers[kMasterServerInterfaceSlot] = nullptr;
        DeleteObject(m_Master);
        DeleteObject(m_Recorder);
        DeleteObject(m_Listener);
        GetGameManagerTable().managers[kNetworkManagerSlot] = nullptr;
        DeleteObject(m_Manager);
        GetMessageHandler().Cleanup();
        SetLocalAddressLookup(nullptr);
    }

    // One step of every side: the manager and the interface send and read first, then the masters
    // answer, so an answer is read in a later frame. A second master takes part only while
    // m_Second is set.
    void Frame()
    {
        m_Manager->NetworkUpdate();
        m_Master->NetworkUpdate();
        m_Stand.Pump();
        if (m_Second != nullptr)
            m_Second->Pump();
        NetworkPacket none;
        m_Idle.WaitForPacket(none, 1);
    }

    template <typename Condition>
    bool FramesUntil(Condition condition, int milliseconds = 5000)
    {
        // The deadline is in real milliseconds and does not depend on m_Now. The condition is
        // tested before the first frame, so one that already holds returns true without running
        // any, and it is tested once more after the last frame.
        uint64_t end = NetworkPeer::GetTime() + (uint64_t)milliseconds;
        while (!condition())
        {
            if (NetworkPeer::GetTime() > end)
                return false;
            Frame();
        }
        return true;
    }
    // Frames for a while, for things that must not happen.
    void FramesFor(int milliseconds)
    {
        // The condition is never true, so the wait runs its full time and its false result carries
        // no meaning.
        FramesUntil([] { return false; }, milliseconds);
    }

    int CountEvents(const std::string& event) const
    {
        int count = 0;
        for (const std::string& e : Events())
            count += e == event ? 1 : 0;
        return count;
    }
    // Looks for a part of a message in everything captured so far, so a test that waits for the
    // same text twice must clear the log in between.
    bool Logged(const std::string& part) const
    {
        for (const LogCapture::Entry& entry : m_Log.GetEntries())
            if (entry.message.find(part) != std::string::npos)
                return true;
        return false;
    }

    // An ASSERT in a helper leaves only the helper, so after a failure here the calling test still
    // goes on.
    void StartServer(int connections, bool useNAT = false)
    {
        ASSERT_EQ(0, m_Manager->InitializeServer(connections, 0, useNAT));
        m_ServerPort = m_Manager->GetPeer().GetInternalAddress().port;
    }

    // A raw client that joins the manager's server.
    bool JoinServer(NetworkPeer& client)
    {
        NetworkAddress server;
        if (!client.Startup(1, 1, 0) || !client.Connect("127.0.0.1", m_ServerPort, "", 0))
            return false;
        // Counted before the request goes out, so that the wait below can look for exactly one
        // player more.
        size_t players = m_Manager->GetPlayers().size();
        NetworkPacket packet;
        // One packet is taken per frame until the acceptance comes. It then stays in packet, whose
        // sender is the server's address for the request. Being accepted does not yet make a
        // player; the request does.
        if (!FramesUntil([&] {
                return client.Receive(packet) && packet.data[0] == kNetworkConnectionRequestAccepted;
            }))
            return false;
        NetworkBitStream request;
        WriteNetworkRequestInit(request);
        SendStream(client, packet.sender, request);
        return FramesUntil([&] { return m_Manager->GetPlayers().size() == players + 1; });
    }

    // Meant for a host that has no row yet: if an identifier is already set, the wait ends at once
    // without showing that this registration went through.
    bool RegisterAndWait(const std::string& type, const std::string& name)
    {
        m_Master->RegisterHost(type, name, "a comment");
        return FramesUntil([&] { return m_Master->GetRowIdentifier() != -1; });
    }

    // A raw peer connected to a master that registers a host row of its own.
    bool RegisterRawHost(NetworkPeer& host, StandInMaster& master, const std::string& type, const std::string& name,
                         const std::string& addresses, int port)
    {
        if (!host.Startup(1, 1, 0) || !host.Connect("127.0.0.1", master.port, "", 0))
            return false;
        NetworkPacket packet;
        if (!FramesUntil([&] { return host.Receive(packet) && packet.data[0] == kNetworkConnectionRequestAccepted; }))
            return false;
        DatabaseUpdateRequest request;
        request.table = type;
        // The length is given because the bytes contain zeros, at the first of which a string
        // built from the literal alone would end.
        request.password = std::string("\x02\x00\x00", 3);
        request.cells = {{"NAT", DatabaseCell::Number(0)},
                         {"Game name", DatabaseCell::Text(name)},
                         {"Connected players", DatabaseCell::Number(2)},
                         {"Player limit", DatabaseCell::Number(5)},
                         {"Password protected", DatabaseCell::Number(1)},
                         {"IP address", DatabaseCell::Binary(addresses)},
                         {"Port", DatabaseCell::Number(port)},
                         {"Comment", DatabaseCell::Text("raw")}};
        NetworkBitStream stream;
        WriteDatabaseUpdateRequest(stream, request);
        // The table may already hold other hosts' rows, so the wait is for one more than before
        // the request.
        size_t rows = master.role.GetRowCount(type);
        SendStream(host, packet.sender, stream);
        return FramesUntil([&] { return master.role.GetRowCount(type) == rows + 1; });
    }

    // The place of the column in the table is also the place of the cell in the row. The column
    // must exist and hold a number; text and binary cells are read through their bytes.
    int Cell(const DatabaseTable& table, const DatabaseRow& row, const char* column)
    {
        return row.cells[table.FindColumn(column)].number;
    }

    // As the first member it is built before the peers and destroyed after them.
    LogCapture m_Log;
    NetworkManager* m_Manager = nullptr;
    MasterServerInterface* m_Master = nullptr;
    GameObject* m_Listener = nullptr;
    Component* m_Recorder = nullptr;
    StandInMaster m_Stand;
    // Not owned: it points at a master local to a test, so the test sets it back to null before
    // that master goes.
    StandInMaster* m_Second = nullptr;
    uint16_t m_ServerPort = 0;
    double m_Now = 0.0;
    NetworkPeer m_Idle; // never started: its wait is the pause between frames
};

// Each address gets 16 bytes, filled up with zeros: two addresses in 3 slots make 48 bytes whose
// last 16 are empty. There must be no more addresses than slots, and none longer than 16
// characters.
std::string Slots(const std::vector<std::string>& addresses, size_t slotCount)
{
    std::string cell(slotCount * 16, '\0');
    for (size_t i = 0; i < addresses.size(); ++i)
        memcpy(&cell[i * 16], addresses[i].data(), addresses[i].size());
    return cell;
}

TEST_F(MasterServerTest, ThreeClientsOfEightRegisterAsFourOfNineAndDedicatedAsThreeOfEight)
{
    StartServer(8);
    NetworkPeer clients[3];
    for (NetworkPeer& client : clients)
        ASSERT_TRUE(JoinServer(client));
    ASSERT_TRUE(RegisterAndWait("shooter", "Friday game"));
    EXPECT_EQ(CountEvents("OnMasterServerEvent:3"), 1);
    EXPECT_TRUE(m_Master->IsRegistered());

    DatabaseTable table;
    const DatabaseRow* row = m_Stand.FirstRow("shooter", table);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ((int)row->rowId, m_Master->GetRowIdentifier());
    // A server that is not dedicated counts itself as a player, on both sides: 3 clients + 1 = 4,
    // and 8 connections + 1 = 9.
    EXPECT_EQ(Cell(table, *row, "Connected players"), 4);
    EXPECT_EQ(Cell(table, *row, "Player limit"), 9);
    EXPECT_EQ(Cell(table, *row, "Port"), m_ServerPort);
    EXPECT_EQ(Cell(table, *row, "Password protected"), 0);
    EXPECT_EQ(row->cells[table.FindColumn("Game name")].bytes, "Friday game");
    EXPECT_EQ(row->cells[table.FindColumn("IP address")].bytes, Slots({"192.168.7.20", "10.1.2.3"}, 2));

    // The periodic update carries the dedicated counts under the same row.
    m_Master->SetDedicatedServer(true);
    // Eleven seconds on the test's clock are enough for the periodic update to fall due. The count
    // then drops from 4 to 3, which is what the wait looks for.
    m_Now += 11.0;
    ASSERT_TRUE(FramesUntil([&] {
        DatabaseTable updated;
        const DatabaseRow* r = m_Stand.FirstRow("shooter", updated);
        return r != nullptr && Cell(updated, *r, "Connected players") == 3;
    }));
    // Filling the table again replaces the rows that the old pointer referred to, so the row is
    // fetched once more.
    row = m_Stand.FirstRow("shooter", table);
    EXPECT_EQ(Cell(table, *row, "Player limit"), 8);
    EXPECT_EQ((int)row->rowId, m_Master->GetRowIdentifier());
    // The same row ID and a single row show that the update changed the row in place and did not
    // add another.
    EXPECT_EQ(m_Stand.role.GetRowCount("shooter"), 1u);
}

TEST_F(MasterServerTest, ASecondRegistrationWithinTwoSecondsIsIgnored)
{
    StartServer(4);
    ASSERT_TRUE(RegisterAndWait("race", "First name"));
    m_Now += 1.0;
    m_Master->RegisterHost("race", "Second name", "");
    // The clock stands still while these frames run, so the second name stays inside its two
    // seconds but has real time to arrive if it was sent by mistake.
    FramesFor(300);
    DatabaseTable table;
    const DatabaseRow* row = m_Stand.FirstRow("race", table);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->cells[table.FindColumn("Game name")].bytes, "First name");

    // Now 1.0 + 1.5 = 2.5 seconds have passed since the first registration, but only 1.5 since the
    // ignored one. That the name is taken shows that an ignored attempt does not start the two
    // seconds again.
    m_Now += 1.5;
    m_Master->RegisterHost("race", "Second name", "");
    ASSERT_TRUE(FramesUntil([&] {
        DatabaseTable t;
        const DatabaseRow* r = m_Stand.FirstRow("race", t);
        return r != nullptr && r->cells[t.FindColumn("Game name")].bytes == "Second name";
    }));
    EXPECT_EQ(m_Stand.role.GetRowCount("race"), 1u);
}

TEST_F(MasterServerTest, RegistrationNeedsTypeNameAndARunningServer)
{
    struct Case
    {
        const char* type;
        const char* name;
        bool running;
        const char* event;
        const char* error;
    };
    // The order matters: the first two cases share one running server, and the third shuts it
    // down.
    const Case cases[] = {
        {"", "name", true, "OnMasterServerEvent:0", "Empty game type given during host registration, aborting"},
        {"type", "", true, "OnMasterServerEvent:1", "Empty game name given during host registration, aborting"},
        {"type", "name", false, "OnMasterServerEvent:2", "It's not possible to register a host until it is running."},
    };
    for (const Case& c : cases)
    {
        Events().clear();
        if (c.running && !m_Manager->IsServer())
            StartServer(4);
        if (!c.running)
            m_Manager->Disconnect(0, true);
        m_Master->RegisterHost(c.type, c.name, "");
        // No frame has run since the call, so the event comes from within RegisterHost itself, and
        // comparing the whole list shows that it is the only one.
        EXPECT_EQ(Events(), std::vector<std::string>{c.event}) << c.event;
        EXPECT_TRUE(Logged(c.error)) << c.error;
        EXPECT_FALSE(m_Master->IsRegistered());
    }
}

TEST_F(MasterServerTest, PeriodicUpdatesNeedARegisteredHostWithALongerName)
{
    struct Case
    {
        const char* name;
        bool unregister;
        bool updated;
    };
    // A name of two characters is updated and a name of one is not; the third case has the longer
    // name but has given up its registration.
    const Case cases[] = {{"AB", false, true}, {"X", false, false}, {"AB", true, false}};
    for (const Case& c : cases)
    {
        // Moves well past the two seconds after the registration of the case before, within which
        // this one would be ignored.
        m_Now += 100.0;
        StartServer(4);
        ASSERT_TRUE(RegisterAndWait("tanks", c.name)) << c.name;
        if (c.unregister)
        {
            m_Master->UnregisterHost();
            ASSERT_TRUE(FramesUntil([&] { return m_Stand.role.GetRowCount("tanks") == 0; }));
        }
        // The client joins after the registration, so the row still says 1 player, the server
        // itself. An update makes it 2, a missing update leaves it at 1, and without a row players
        // is -1.
        NetworkPeer client;
        ASSERT_TRUE(JoinServer(client));
        m_Now += 11.0;
        FramesFor(300);
        DatabaseTable table;
        const DatabaseRow* row = m_Stand.FirstRow("tanks", table);
        int players = row != nullptr ? Cell(table, *row, "Connected players") : -1;
        if (c.updated)
            EXPECT_EQ(players, 2) << c.name;
        else if (c.unregister)
            EXPECT_EQ(row, nullptr);
        else
            EXPECT_EQ(players, 1) << c.name;
        // Disconnecting removes the row, and waiting for that gives the next case an empty table
        // and a new server.
        m_Manager->Disconnect(200, true);
        ASSERT_TRUE(FramesUntil([&] { return m_Stand.role.GetRowCount("tanks") == 0; }));
    }
}

TEST_F(MasterServerTest, TwoRowsGiveTwoHostsAndTwoEvents)
{
    NetworkPeer first, second;
    ASSERT_TRUE(RegisterRawHost(first, m_Stand, "puzzle", "One", Slots({"10.0.0.7", "10.0.0.8"}, 3), 7001));
    ASSERT_TRUE(RegisterRawHost(second, m_Stand, "puzzle", "Two", Slots({"10.0.0.9"}, 1), 7002));
    m_Master->QueryHostList("puzzle");
    ASSERT_TRUE(FramesUntil([&] { return m_Master->GetHostList().size() == 2; }));
    // The list is complete already; the extra frames are there so that a third event, if one were
    // sent, would be counted.
    FramesFor(100);
    EXPECT_EQ(CountEvents("OnMasterServerEvent:4"), 2);
    std::vector<HostData> hosts = m_Master->GetHostList();
    EXPECT_EQ(hosts[0].gameName, "One");
    EXPECT_EQ(hosts[0].gameType, "puzzle");
    // A 48-byte cell with two addresses and an empty slot.
    EXPECT_EQ(hosts[0].IP, (std::vector<std::string>{"10.0.0.7", "10.0.0.8"}));
    EXPECT_EQ(hosts[0].port, 7001);
    EXPECT_EQ(hosts[0].connectedPlayers, 2);
    EXPECT_EQ(hosts[0].playerLimit, 5);
    EXPECT_EQ(hosts[0].passwordProtected, 1);
    EXPECT_EQ(hosts[0].comment, "raw");
    // RegisterRawHost sends no cell with a GUID, so this value cannot come from what the host
    // wrote into its row.
    EXPECT_EQ(hosts[0].guid, std::to_string(first.GetGuid()));
    EXPECT_EQ(hosts[1].IP, std::vector<std::string>{"10.0.0.9"});

    // An unknown type answers 79; the list of the last answer is cleared only by a new result.
    m_Master->QueryHostList("nobody");
    ASSERT_TRUE(FramesUntil([&] { return Logged("Unkown game type"); }));
    EXPECT_EQ(m_Master->GetHostList().size(), 2u);

    // The query peer closes once nothing was asked for 20 seconds.
    EXPECT_TRUE(m_Master->GetOwnPeer().IsActive());
    // The clock passes the 20 seconds in one step, so a single frame is enough for the peer to
    // close.
    m_Now += 21.0;
    Frame();
    EXPECT_FALSE(m_Master->GetOwnPeer().IsActive());
}

TEST_F(MasterServerTest, ALostMasterServerConnectionIsMadeAgainAndTheHostRegisteredAgain)
{
    StartServer(4);
    ASSERT_TRUE(RegisterAndWait("bowling", "Lanes"));
    int firstRow = m_Master->GetRowIdentifier();
    ASSERT_FALSE(m_Stand.connected.empty());
    // Five seconds are more than the two in which a repeated registration is ignored.
    m_Now += 5.0;
    m_Stand.peer.CloseConnection(m_Stand.connected.back(), true);
    ASSERT_TRUE(FramesUntil([&] { return m_Master->GetRowIdentifier() != firstRow; }));
    EXPECT_TRUE(m_Master->IsRegistered());
    // The lost connection's row is gone and the new one has another identifier, so the type still
    // has one row.
    EXPECT_EQ(m_Stand.role.GetRowCount("bowling"), 1u);
    // One event for the first registration and one for the repeated one.
    EXPECT_EQ(CountEvents("OnMasterServerEvent:3"), 2);
}

TEST_F(MasterServerTest, MalformedRowsAreSkippedWithAnError)
{
    struct Case
    {
        MasterServerStandInMode mode;
        const char* error;
        size_t hosts;
    };
    // A size of 20 is no multiple of the 16-byte slot, so that host is still listed but without
    // any address. The other two cases give no host at all.
    const Case cases[] = {
        {kMasterRowWithoutPort, "Received malformed data in the host list from the master server", 0},
        {kMasterBadAddressCell, "Malformed data inside IP information packet. Size was 20", 1},
        {kMasterTruncatedTable, "Received malformed data in the host list from the master server", 0},
    };
    NetworkPeer host;
    ASSERT_TRUE(RegisterRawHost(host, m_Stand, "cards", "Table", Slots({"10.0.0.7"}, 1), 7001));
    for (const Case& c : cases)
    {
        // The first and third cases wait for the same text, so without clearing the log the third
        // would be satisfied by the first one's error.
        m_Log.Clear();
        Events().clear();
        // The mode changes how the master answers, not what it stores, so one registered host
        // serves all cases.
        m_Stand.role.SetStandInMode(c.mode);
        m_Master->QueryHostList("cards");
        ASSERT_TRUE(FramesUntil([&] { return Logged(c.error); })) << c.error;
        FramesFor(100);
        EXPECT_EQ(m_Master->GetHostList().size(), c.hosts) << c.error;
        if (c.hosts == 1)
        {
            EXPECT_TRUE(m_Master->GetHostList()[0].IP.empty());
        }
        // There is one event for each host that made it into the list, so a skipped row sends
        // none.
        EXPECT_EQ(CountEvents("OnMasterServerEvent:4"), (int)c.hosts);
    }
}

TEST_F(MasterServerTest, ARedirectMovesTheQueriesToTheNewMaster)
{
    StandInMaster second;
    ASSERT_TRUE(second.Start());
    // Must be set before RegisterRawHost, whose waits depend on Frame pumping the second master.
    m_Second = &second;
    NetworkPeer host;
    // Only the second master has a row of this type, so a host in the list proves that the query
    // was asked again there.
    ASSERT_TRUE(RegisterRawHost(host, second, "golf", "Moved", Slots({"10.0.0.5"}, 1), 7005));
    // This address is only compared: the handler set below records it and connects to nothing.
    NetworkAddress facilitator = LoopbackAddress(50005);
    m_Stand.role.SetRedirect(LoopbackAddress(second.port), facilitator);
    NetworkAddress movedTo;
    m_Master->SetFacilitatorMoveHandler([&](const NetworkAddress& address) { movedTo = address; });

    m_Master->QueryHostList("golf");
    ASSERT_TRUE(FramesUntil([&] { return m_Master->GetHostList().size() == 1; }));
    EXPECT_EQ(m_Master->GetHostList()[0].gameName, "Moved");
    EXPECT_EQ(m_Master->GetPort(), second.port);
    EXPECT_EQ(movedTo, facilitator);
    m_Second = nullptr;
}

// With no handler of its own, the interface hands the facilitator of a redirect to the network
// manager: a NAT server leaves its facilitator for the new one and registers on the new master.
TEST_F(MasterServerTest, ARedirectMovesTheNetworkManagersFacilitator)
{
    ListeningPeer first, second;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    StandInMaster secondMaster;
    ASSERT_TRUE(secondMaster.Start());
    m_Second = &secondMaster;
    NetworkPeriphery& periphery = m_Manager->GetPeriphery();
    // The facilitator has to be set before the server starts, as a server with NAT connects to it
    // from then on.
    periphery.SetFacilitatorAddress("127.0.0.1");
    periphery.SetFacilitatorPort(first.port);
    StartServer(4, true);
    // The server must be connected to the first facilitator before the redirect, or there would be
    // nothing for it to leave.
    ASSERT_TRUE(FramesUntil([&] {
        first.Pump();
        return !first.connected.empty();
    }));

    m_Stand.role.SetRedirect(LoopbackAddress(secondMaster.port), LoopbackAddress(second.port));
    m_Master->RegisterHost("hockey", "Rink", "");
    // The move of the facilitator and the registration on the new master go their own ways, so the
    // wait asks for both.
    ASSERT_TRUE(FramesUntil([&] {
        second.Pump();
        return !second.connected.empty() && secondMaster.role.GetRowCount("hockey") == 1;
    }));
    // The connection comes from the game server's own port, so it is the manager's peer that moved
    // and not another socket.
    EXPECT_EQ(LoopbackAddress(m_ServerPort), second.connected[0]);
    EXPECT_EQ(second.port, periphery.GetFacilitatorPort());
    EXPECT_EQ(LoopbackAddress(first.port), periphery.GetPreviousFacilitator());
    // The old connection takes some frames to close, so its end is waited for.
    EXPECT_TRUE(FramesUntil([&] { return !m_Manager->GetPeer().IsConnected(LoopbackAddress(first.port)); }));
    EXPECT_TRUE(m_Master->IsRegistered());
    m_Second = nullptr;
}

// The row's NAT cell is the server's own setting.
TEST_F(MasterServerTest, AHostRegistersWhetherItUsesNAT)
{
    ListeningPeer facilitator;
    ASSERT_TRUE(facilitator.Start());
    m_Manager->GetPeriphery().SetFacilitatorAddress("127.0.0.1");
    m_Manager->GetPeriphery().SetFacilitatorPort(facilitator.port);
    // The case without NAT must come first: the facilitator's list only grows, so a count of 0
    // could not be reached after the other case.
    const struct
    {
        bool useNAT;
        const char* type;
        int cell;
    } cases[] = {{false, "direct", 0}, {true, "punched", 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        StartServer(4, c.useNAT);
        ASSERT_TRUE(RegisterAndWait(c.type, "Table"));
        DatabaseTable table;
        const DatabaseRow* row = m_Stand.FirstRow(c.type, table);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(Cell(table, *row, "NAT"), c.cell);
        // A server with NAT is connected to the facilitator; without, it never connects. Waited for
        // before the disconnect, which would cut a handshake still under way on a busy machine.
        EXPECT_TRUE(FramesUntil([&] {
            facilitator.Pump();
            return facilitator.connected.size() == (c.useNAT ? 1u : 0u);
        }));
        m_Manager->Disconnect(200, true);
        m_Now += 5.0;
    }
    // A last look for a connection that the case without NAT might have made late: the total must
    // still be 1.
    facilitator.Pump();
    EXPECT_EQ(1u, facilitator.connected.size());
}

TEST_F(MasterServerTest, TextMessagesAreLoggedWithinTheirBytes)
{
    StartServer(4);
    ASSERT_TRUE(RegisterAndWait("chess", "Board"));
    ASSERT_FALSE(m_Stand.connected.empty());
    NetworkAddress server = m_Stand.connected.back();

    m_Log.Clear();
    // An empty text is expected to leave no entry, which is why two texts give one entry below.
    m_Stand.role.SendText(server, "");
    // The length 14 covers "welcome", the zero byte and "hidden"; without it the string would end
    // at the zero. The logged line must stop there.
    m_Stand.role.SendText(server, std::string("welcome\0hidden", 14));
    ASSERT_TRUE(FramesUntil([&] { return Logged("Message from master server: "); }));
    FramesFor(100);
    std::vector<LogCapture::Entry> entries = m_Log.GetEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Message from master server: welcome");

    // In this mode an ordinary text is refused as malformed, which adds one entry to the one
    // already there.
    m_Stand.role.SetStandInMode(kMasterHugeTextLength);
    m_Stand.role.SendText(server, "short");
    ASSERT_TRUE(FramesUntil([&] { return Logged("malformed text message"); }));
    EXPECT_EQ(m_Log.GetEntries().size(), 2u);
}

TEST_F(MasterServerTest, OnlyTheMasterServerSpeaksForTheMasterServer)
{
    StartServer(4);
    ASSERT_TRUE(RegisterAndWait("pool", "Hall"));
    int row = m_Master->GetRowIdentifier();
    std::string address = m_Master->GetAddress();

    NetworkPeer client;
    // The client is a full player of the game server, so its messages reach the same peer of the
    // manager that also hears the master server.
    ASSERT_TRUE(JoinServer(client));
    NetworkAddress server = LoopbackAddress(m_ServerPort);
    NetworkBitStream registered, redirect, text, table;
    WriteNetworkMasterServerRegistered(registered, 999);
    WriteNetworkMasterServerRedirect(redirect, LoopbackAddress(1), LoopbackAddress(2));
    WriteNetworkMasterServerMessage(text, "spoofed");
    DatabaseTable hosts;
    hosts.name = "pool";
    hosts.columns = MasterServerColumns();
    WriteDatabaseTable(table, hosts);
    m_Log.Clear();
    for (NetworkBitStream* stream : {&registered, &redirect, &text, &table})
        ASSERT_TRUE(SendStream(client, server, *stream));
    // The count starts from zero at each look at the log, and all four messages must have been
    // refused one by one.
    ASSERT_TRUE(FramesUntil([&] {
        int refused = 0;
        for (const LogCapture::Entry& entry : m_Log.GetEntries())
            refused += entry.message.find("which is not the master server, was ignored") != std::string::npos;
        return refused == 4;
    }));
    // Each value that the messages tried to change is compared: 999 would be the new row, port 1
    // the new master and port 2 the new facilitator.
    EXPECT_EQ(m_Master->GetRowIdentifier(), row);
    EXPECT_EQ(m_Master->GetAddress(), address);
    EXPECT_EQ(m_Master->GetPort(), m_Stand.port);
    EXPECT_NE(m_Manager->GetPeriphery().GetFacilitatorPort(), 2);
    EXPECT_FALSE(Logged("Message from master server: spoofed"));
    EXPECT_TRUE(m_Master->IsRegistered());
}

// The scripts hear of it too: a query as if its connect call had been refused (-3), a registration
// as if the manager's connect call had been (-5). A port without a host, or a port that is no
// port, resolves nothing either.
TEST_F(MasterServerTest, AnUnsetAddressCannotBeResolvedAndNothingIsSent)
{
    // A null pointer stands for a variable that is not set at all, apart from one set to an empty
    // text. 70000 is a number but lies above 65535, the highest port.
    for (const char* value : {static_cast<const char*>(nullptr), "", ":23466", "127.0.0.1:port", "127.0.0.1:70000"})
    {
        SCOPED_TRACE(value != nullptr ? value : "unset");
        if (value != nullptr)
            setenv("QUARN_MASTER_SERVER", value, 1);
        else
            unsetenv("QUARN_MASTER_SERVER");
        // Drops the address and port set by SetUp or used in the round before, so that the
        // variable is what counts.
        m_Master->NetworkShutdown();
        m_Manager->Disconnect(200, true);
        m_Log.Clear();
        Events().clear();
        EXPECT_EQ(m_Master->GetAddress(), "");
        EXPECT_EQ(m_Master->GetPort(), kDefaultMasterServerPort);
        m_Master->QueryHostList("any");
        EXPECT_TRUE(Logged("Cannot resolve master server address, you must be connected to the internet before "
                           "using it or set the address to something accessible to you."));
        EXPECT_FALSE(m_Master->GetOwnPeer().IsActive());
        EXPECT_EQ(Events(), std::vector<std::string>{"OnFailedToConnectToMasterServer:-3"});

        StartServer(4);
        m_Log.Clear();
        Events().clear();
        m_Master->RegisterHost("any", "game", "");
        EXPECT_TRUE(Logged("Cannot resolve master server address"));
        // The server's peer is running here, and no connections at all means that not even an
        // attempt was left behind.
        EXPECT_EQ(m_Manager->GetPeer().GetConnectionCount(), 0);
        EXPECT_EQ(Events(), std::vector<std::string>{"OnFailedToConnectToMasterServer:-5"});
    }
    // The environment belongs to the whole process, so a value left in it would reach later tests.
    unsetenv("QUARN_MASTER_SERVER");
}

// "QUARN_MASTER_SERVER" names host and port as the other outside servers' variables do: the port
// is the one in use (and read back) until the game sets its own, and a host the game names goes
// back to the default port.
TEST_F(MasterServerTest, TheEnvironmentNamesTheMasterServerWithItsPort)
{
    const std::string value = "127.0.0.1:" + std::to_string(m_Stand.port);
    setenv("QUARN_MASTER_SERVER", value.c_str(), 1);
    // Forgets the address and port from SetUp, which would otherwise hide the variable.
    m_Master->NetworkShutdown();
    EXPECT_EQ(m_Master->GetAddress(), "");
    EXPECT_EQ(m_Master->GetPort(), m_Stand.port);
    m_Master->QueryHostList("nobody");
    // This answer can only come from a master that was reached, so the port in the variable was
    // really used. From then on the address, empty until the query, reads as the host.
    ASSERT_TRUE(FramesUntil([&] { return Logged("Unkown game type"); }));
    EXPECT_EQ(m_Master->GetAddress(), "127.0.0.1");
    EXPECT_EQ(m_Master->GetPort(), m_Stand.port);
    EXPECT_TRUE(Events().empty());

    // A setter given its own getter's value changes nothing.
    m_Master->SetPort(m_Master->GetPort());
    EXPECT_EQ(m_Master->GetPort(), m_Stand.port);

    // Shutting down between the cases lets each setter start from the variable alone: a named host
    // gives the default port, and a port set by itself wins over the variable's.
    m_Master->NetworkShutdown();
    m_Master->SetAddress("127.0.0.1");
    EXPECT_EQ(m_Master->GetPort(), kDefaultMasterServerPort);
    m_Master->NetworkShutdown();
    m_Master->SetPort(4321);
    EXPECT_EQ(m_Master->GetPort(), 4321);
    unsetenv("QUARN_MASTER_SERVER");
}

TEST_F(MasterServerTest, DisconnectingTheServerRemovesItsRow)
{
    StartServer(4);
    ASSERT_TRUE(RegisterAndWait("darts", "Pub"));
    ASSERT_EQ(m_Stand.role.GetRowCount("darts"), 1u);
    m_Manager->Disconnect(200, true);
    // The interface gives up its registration within the call, before any frame; the master's row
    // needs frames to go.
    EXPECT_FALSE(m_Master->IsRegistered());
    EXPECT_EQ(m_Master->GetRowIdentifier(), -1);
    EXPECT_TRUE(FramesUntil([&] { return m_Stand.role.GetRowCount("darts") == 0; }));
}
// The program on its own: it prints the port it took, greets every peer that connects and answers
// a query of a type nobody registered with 79; SIGTERM ends it cleanly.
TEST_F(MasterServerTest, TheMasterServerProgramServesOnThePortItPrints)
{
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets the write end as its standard output and closes the read end, which only the
    // parent uses.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    // With port 0 the program chooses a port itself, so the line it prints is the only way to
    // learn it.
    const char* arguments[] = {QUARN_NETWORK_SERVERS_EXECUTABLE, "master", "--port", "0", "--message", "hello from the master",
                               nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, arguments[0], &actions, nullptr, const_cast<char* const*>(arguments), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its own write end. Otherwise fgets would wait for ever if the child
    // ended without printing, since the pipe would still have a writer.
    close(output[1]);
    FILE* lines = fdopen(output[0], "r");
    char line[128] = {};
    int port = 0;
    bool printed = fgets(line, sizeof(line), lines) != nullptr && sscanf(line, "master listening on port %d", &port) == 1;
    // Closing the stream also closes the descriptor that fdopen took over.
    fclose(lines);
    if (printed)
    {
        m_Master->SetPort(port);
        m_Master->QueryHostList("nobody plays this");
        EXPECT_TRUE(FramesUntil([&] { return Logged("Unkown game type"); }));
        EXPECT_TRUE(Logged("Message from master server: hello from the master"));
    }
    // The child is ended and waited for even when it printed nothing; the check of printed comes
    // after that, so a failure there leaves no process running.
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_TRUE(testsupport::WaitForChild(child, status));
    ASSERT_TRUE(printed) << line;
    // WIFEXITED is false for a process killed by the signal, so this holds only if the program
    // handled SIGTERM and then returned 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
} // namespace masterservertest
