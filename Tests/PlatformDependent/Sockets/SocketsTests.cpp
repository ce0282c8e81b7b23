/*
 * Checks how IPv4 addresses are sorted into public and private, how the machine's own addresses
 * are listed, and how pings are timed and queued. The address tests feed a fixed list through a
 * replaceable lookup function, while the UDP ping tests send to a small echo server running on its
 * own thread at loopback. The lookup, the probe address, the echo port and the allowed ping
 * methods are set through free functions and outlive a single test, so the fixtures put the lookup
 * and the methods back in TearDown. A ping test must therefore set the echo port from its own
 * server before it pings.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "PlatformDependent/Sockets/LocalAddresses.h"
#include "PlatformDependent/Sockets/Ping.h"
#include "PlatformDependent/Sockets/PingRecord.h"
#include "PlatformDependent/Sockets/PingWorker.h"

namespace
{
// The result stays in network byte order, as inet_pton writes it, so IsPublicAddress and the
// lookup are handed addresses in that order.
uint32_t Address(const char* text)
{
    in_addr address;
    EXPECT_EQ(inet_pton(AF_INET, text, &address), 1) << text;
    return address.s_addr;
}

TEST(LocalAddressesTest, PrivateRangesExcludeTheirEnds)
{
    struct Case
    {
        const char* address;
        bool isPublic;
    };
    const Case cases[] = {
        {"10.0.0.0", true},         {"10.0.0.1", false},        {"10.255.255.254", false},
        {"10.255.255.255", true},   {"169.254.0.0", true},      {"169.254.0.1", false},
        {"169.254.255.255", true},  {"172.15.255.255", true},   {"172.16.0.1", false},
        {"172.31.255.254", false},  {"172.32.0.1", true},       {"192.168.0.0", true},
        {"192.168.1.1", false},     {"192.168.255.255", true},  {"127.0.0.1", false},
        {"127.0.0.2", true},        {"8.8.4.4", true},          {"0.0.0.0", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPublicAddress(Address(c.address)), c.isPublic) << c.address;
}

std::vector<uint32_t> s_Listed;
bool s_LookupSucceeds = true;

// Fills the list even when it reports failure, so a caller that ignored the return value would be
// caught using the addresses.
bool ListedAddresses(std::vector<uint32_t>& addresses)
{
    addresses = s_Listed;
    return s_LookupSucceeds;
}

class AddressListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One test leaves this false, so it has to be set again before the next one.
        s_LookupSucceeds = true;
        SetLocalAddressLookup(&ListedAddresses);
    }
    void TearDown() override { SetLocalAddressLookup(nullptr); }
};

TEST_F(AddressListTest, TheLastListedAddressDecides)
{
    // With the private address last the answer is false; swapping the same two addresses turns it
    // to true.
    s_Listed = {Address("8.8.8.8"), Address("192.168.1.20")};
    EXPECT_FALSE(HavePublicAddress());
    s_Listed = {Address("192.168.1.20"), Address("8.8.8.8")};
    EXPECT_TRUE(HavePublicAddress());
    s_Listed = {};
    EXPECT_FALSE(HavePublicAddress());
    s_Listed = {Address("8.8.8.8")};
    // The list still holds a public address here, so the false answer can come only from the
    // failed lookup.
    s_LookupSucceeds = false;
    EXPECT_FALSE(HavePublicAddress());
    EXPECT_TRUE(GetLocalAddresses().empty());
}

TEST_F(AddressListTest, AtMostTenAddressesAreLookedAt)
{
    s_Listed.clear();
    for (int i = 1; i <= 12; ++i)
        s_Listed.push_back(Address(("10.0.0." + std::to_string(i)).c_str()));
    // The eleventh is public but never looked at.
    s_Listed[10] = Address("8.8.8.8");
    std::vector<std::string> listed = GetLocalAddresses();
    // An assertion that ends the test, because front and back on an empty vector are undefined.
    ASSERT_EQ(listed.size(), 10u);
    EXPECT_EQ(listed.front(), "10.0.0.1");
    EXPECT_EQ(listed.back(), "10.0.0.10");
    EXPECT_FALSE(HavePublicAddress());
}

TEST(LocalAddressesTest, TheSystemLookupListsDottedAddresses)
{
    std::vector<std::string> listed = GetLocalAddresses();
    // The count depends on the machine, so just the upper limit is checked and an empty list
    // passes.
    EXPECT_LE(listed.size(), (size_t)kMaxLocalAddresses);
    for (const std::string& text : listed)
    {
        in_addr parsed;
        EXPECT_EQ(inet_pton(AF_INET, text.c_str(), &parsed), 1) << text;
    }
}

TEST(LocalAddressesTest, LocalIPIsTheSourceTowardsTheProbe)
{
    std::string saved = GetLocalIPProbeAddress();
    SetLocalIPProbeAddress("127.0.0.1");
    EXPECT_EQ(GetLocalIP(), "127.0.0.1");
    SetLocalIPProbeAddress("not an address");
    EXPECT_EQ(GetLocalIP(), "0.0.0.0");
    SetLocalIPProbeAddress(saved);
}

// A UDP echo service on loopback that answers each datagram after a delay, or never.
class EchoServer
{
public:
    explicit EchoServer(int delayMs, bool answers = true) : m_DelayMs(delayMs), m_Answers(answers)
    {
        m_Socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero, which lets the kernel pick a free one; getsockname then reads
        // back which it was.
        bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
        // Started last, once the socket and port are set, because Serve uses the socket straight
        // away.
        m_Thread = std::thread([this] { Serve(); });
    }
    ~EchoServer()
    {
        // The thread must be joined before the socket is closed, since it may still be polling or
        // sending on it.
        m_Stop = true;
        m_Thread.join();
        close(m_Socket);
    }
    uint16_t GetPort() const { return m_Port; }
    int GetReceived() const { return m_Received.load(); }

private:
    void Serve()
    {
        while (!m_Stop)
        {
            pollfd entry = {m_Socket, POLLIN, 0};
            // The 10 ms timeout lets the loop notice m_Stop even when no datagram arrives.
            if (poll(&entry, 1, 10) <= 0)
                continue;
            uint8_t data[2048];
            sockaddr_in from = {};
            socklen_t fromLength = sizeof(from);
            ssize_t received = recvfrom(m_Socket, data, sizeof(data), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (received < 0)
                continue;
            // Counted before the answer is decided, so a silent server still shows that the
            // datagram arrived.
            ++m_Received;
            if (!m_Answers)
                continue;
            // Sleeping on the serving thread means datagrams are answered one at a time.
            std::this_thread::sleep_for(std::chrono::milliseconds(m_DelayMs));
            sendto(m_Socket, data, (size_t)received, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
    }

    int m_Socket;
    uint16_t m_Port;
    int m_DelayMs;
    bool m_Answers;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Received{0};
    std::thread m_Thread;
};

class PingTest : public ::testing::Test
{
protected:
    // Leaves UDP echo as the one permitted method, so a ping reaches the EchoServer instead of
    // being answered by the kernel over ICMP.
    void SetUp() override { SetAllowedPingMethods(kPingUDPEcho); }
    void TearDown() override { SetAllowedPingMethods(kAllPingMethods); }
};

TEST_F(PingTest, AnEchoAnswersWithTheRoundTrip)
{
    EchoServer echo(30);
    SetPingEchoPort(echo.GetPort());
    PingRecord* record = new PingRecord("127.0.0.1");
    EXPECT_EQ(PingOnce(*record), kPingUDPEcho);
    EXPECT_TRUE(record->GetIsDone());
    // The server waits 30 ms; the lower bound of 25 leaves room for rounding between clocks.
    EXPECT_GE(record->GetTime(), 25);
    EXPECT_LT(record->GetTime(), 1000);
    record->Release();
}

TEST_F(PingTest, ASilentAddressIsNotDoneAfterASecond)
{
    EchoServer silent(0, false);
    SetPingEchoPort(silent.GetPort());
    PingRecord* record = new PingRecord("127.0.0.1");
    auto start = std::chrono::steady_clock::now();
    PingOnce(*record);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(silent.GetReceived(), 1);
    // Slightly under the one-second wait, to tolerate timer granularity.
    EXPECT_GE(waited.count(), 990);
    EXPECT_FALSE(record->GetIsDone());
    EXPECT_EQ(record->GetTime(), -1);
    record->Release();
}

TEST_F(PingTest, AnUnparsableAddressIsNotDone)
{
    PingRecord* record = new PingRecord("no.such host");
    EXPECT_EQ(PingOnce(*record), kPingNone);
    EXPECT_FALSE(record->GetIsDone());
    EXPECT_EQ(record->GetTime(), -1);
    record->Release();
}

TEST_F(PingTest, TwoPingsOfOneFrameRunOneAfterTheOther)
{
    EchoServer echo(100);
    SetPingEchoPort(echo.GetPort());
    PingRecord* first = new PingRecord("127.0.0.1");
    PingRecord* second = new PingRecord("127.0.0.1");
    PingWorker worker;
    worker.StartPing(first);
    worker.StartPing(second);
    // The first ping started at once, so just the second is waiting.
    EXPECT_EQ(worker.GetQueuedCount(), 1u);

    while (worker.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(first->GetIsDone());
    // The second waits for the next frame's update, however long that takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The 150 ms pause exceeds the server's 100 ms delay, so a second ping started without Update
    // would have been counted by now.
    EXPECT_EQ(echo.GetReceived(), 1);
    EXPECT_FALSE(second->GetIsDone());

    worker.Update();
    EXPECT_EQ(worker.GetQueuedCount(), 0u);
    while (worker.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(second->GetIsDone());
    EXPECT_EQ(echo.GetReceived(), 2);
    first->Release();
    second->Release();
}

TEST_F(PingTest, StoppingDropsTheQueueAndKeepsTheCallersReference)
{
    EchoServer echo(50);
    SetPingEchoPort(echo.GetPort());
    PingRecord* first = new PingRecord("127.0.0.1");
    PingRecord* second = new PingRecord("127.0.0.1");
    {
        // The inner scope destroys the worker before the records are examined, so the checks below
        // rely on the test's own references.
        PingWorker worker;
        worker.StartPing(first);
        worker.StartPing(second);
        // The ping already under way is expected to complete, while the queued one is dropped
        // without being sent.
        worker.Stop();
        EXPECT_FALSE(worker.IsRunning());
    }
    // Both records still belong to the test (the sanitizer sees any use after the last release).
    EXPECT_TRUE(first->GetIsDone());
    EXPECT_FALSE(second->GetIsDone());
    first->Release();
    second->Release();
}

// Where the machine allows an ICMP socket, loopback answers the kernel's own echo.
TEST(PingICMPTest, LoopbackAnswersOverICMPWhereAllowed)
{
    SetAllowedPingMethods(kPingICMPDatagram | kPingICMPRaw);
    PingRecord* record = new PingRecord("127.0.0.1");
    PingMethod method = PingOnce(*record);
    // Restored by hand because this test has no fixture, and before GTEST_SKIP, which returns from
    // the function; the record is read and released early for the same reason.
    SetAllowedPingMethods(kAllPingMethods);
    bool done = record->GetIsDone();
    record->Release();
    if (method == kPingNone)
        GTEST_SKIP() << "this machine allows neither an ICMP datagram nor a raw socket";
    ::testing::Test::RecordProperty("method", method == kPingICMPDatagram ? "icmp-datagram" : "icmp-raw");
    printf("ping path: %s\n", method == kPingICMPDatagram ? "ICMP datagram socket" : "raw ICMP socket");
    EXPECT_TRUE(done);
}
} // namespace
