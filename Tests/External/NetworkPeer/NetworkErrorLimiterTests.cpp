// The bounded logging of one peer's repeated errors, on a clock the test moves; and the escaping of
// names from packets before they reach the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkErrorLimiter.h"
#include "External/NetworkPeer/NetworkPeer.h"
#include "External/NetworkPeer/NetworkRpcPacket.h"

namespace
{
NetworkAddress Peer(uint8_t last, uint16_t port)
{
    NetworkAddress address;
    address.ip[0] = 10;
    address.ip[3] = last;
    address.port = port;
    return address;
}

const char kUnhandled[] = "Unhandled message %d from %s";
const char kMalformed[] = "Malformed RPC '%s' from %s was ignored.";
} // namespace

TEST(NetworkErrorLimiterTests, RepeatsOfOneErrorFromOnePeerAreCountedAndReportedOnce)
{
    NetworkErrorLimiter limiter;
    const NetworkAddress p = Peer(1, 1000), q = Peer(2, 1000);
    struct Step
    {
        uint64_t time;
        NetworkAddress peer;
        const char* kind;
        const char* text;
        std::vector<std::string> logged;
    };
    const Step steps[] = {
        // Five a window are logged as they come; the rest of the window is counted.
        {0, p, kUnhandled, "u1", {"u1"}},
        {1, p, kUnhandled, "u2", {"u2"}},
        {2, p, kUnhandled, "u3", {"u3"}},
        {3, p, kUnhandled, "u4", {"u4"}},
        {4, p, kUnhandled, "u5", {"u5"}},
        {5, p, kUnhandled, "u6", {}},
        // Another peer, and another kind from the same peer, are counted apart.
        {6, q, kUnhandled, "q1", {"q1"}},
        {7, p, kMalformed, "m1", {"m1"}},
        {999, p, kUnhandled, "u7", {}},
        // The window over, the count comes before the next one logged.
        {1000, p, kUnhandled, "u8",
         {"2 more errors like this from 10.0.0.1:1000 in the last 1.0 s: u7", "u8"}},
        {1001, p, kUnhandled, "u9", {"u9"}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.text);
        EXPECT_EQ(step.logged, limiter.Admit(step.peer, step.kind, step.text, step.time));
    }
    EXPECT_TRUE(limiter.TakeReports(1500).empty()) << "nothing counted in the current window";

    for (uint64_t t = 1002; t < 1010; ++t)
        limiter.Admit(p, kUnhandled, "u" + std::to_string(t), t);
    EXPECT_TRUE(limiter.TakeReports(1999).empty());
    // A peer that fell silent still has its count reported, once, when its window has passed.
    EXPECT_EQ(std::vector<std::string>({"5 more errors like this from 10.0.0.1:1000 in the last 1.0 s: u1009"}),
              limiter.TakeReports(2000));
    EXPECT_TRUE(limiter.TakeReports(2500).empty());
    EXPECT_EQ(std::vector<std::string>({"again"}), limiter.Admit(p, kUnhandled, "again", 2600));
}

TEST(NetworkErrorLimiterTests, PeersBeyondTheTableAreCountedTogether)
{
    NetworkErrorLimiter limiter;
    size_t logged = 0;
    const int peers = (int)NetworkErrorLimiter::kMaxTracked + 100;
    for (int i = 0; i < peers; ++i)
        logged += limiter.Admit(Peer((uint8_t)(i / 256), (uint16_t)(i % 256 + 1)), kUnhandled, "x", 0).size();
    EXPECT_EQ(NetworkErrorLimiter::kMaxTracked + NetworkErrorLimiter::kLoggedPerWindow, logged);
    std::vector<std::string> reports = limiter.TakeReports(NetworkErrorLimiter::kWindowMs);
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ("95 more errors like this from other peers in the last 1.0 s: x", reports[0]);
    EXPECT_EQ(std::vector<std::string>({"y"}), limiter.Admit(Peer(9, 9), kUnhandled, "y", 1001)) << "room again";
}

TEST(NetworkErrorLimiterTests, NamesFromPacketsAreEscapedForTheLog)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"plain", "Fire", "Fire"},
        {"well-formed UTF-8", "T\xC3\xBCr \xF0\x9F\x98\x80", "T\xC3\xBCr \xF0\x9F\x98\x80"},
        {"line break", "a\nb\r", "a\\x0Ab\\x0D"},
        {"terminal control", "\x1B[2J", "\\x1B[2J"},
        {"delete", "\x7F", "\\x7F"},
        {"backslash", "a\\x41", "a\\\\x41"},
        {"zero byte", std::string("a\0b", 3), "a\\x00b"},
        {"lone lead byte", "\xC3", "\\xC3"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"C1 control", "\xC2\x85", "\\xC2\\x85"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"cut sequence", "\xE2\x82", "\\xE2\\x82"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.escaped, EscapeNetworkText(c.text)) << c.name;

    // An unknown name from a packet reaches the error text escaped.
    NetworkPeer peer;
    const std::vector<uint8_t> call = WriteNetworkRpcPacket("Evil\n\x1B[31mName", nullptr, 0, nullptr);
    EXPECT_EQ("No remote procedure call is registered under the name 'Evil\\x0A\\x1B[31mName'",
              peer.DispatchRpc(call.data(), call.size(), NetworkAddress()));
}
