// The seed corpus of FuzzConnectionAnswers: what the NAT facilitator and the connection tester
// answer, made by the writers the stand-in servers use (the punch-through messages, the NAT type
// result, the connect-back's failure) and the peer's events as a peer delivers them, in the
// conversations a client joining by GUID and a server testing its connectivity have
// (Fuzz/FuzzConnectionAnswersHarness.h). The test checks the files in Fuzz/corpus against what the
// writers make now (QUARN_WRITE_FUZZ_SEEDS=1 rewrites them) and that each conversation gives the
// test the answer it stands for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "External/NetworkPeer/NatTypeDetectionPlugin.h"
#include "Fuzz/FuzzConnectionAnswersHarness.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Network/NetworkServices.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"
#include "Tests/Network/NetworkTestClasses.h"

namespace
{
using namespace fuzzconnectionanswers;
using fuzzseedcorpus::SeedList;

struct Conversation
{
    std::string name;
    uint8_t flags;
    std::vector<std::pair<Sender, std::vector<uint8_t>>> records;
    // The connectivity test's answer at the end.
    int answer;
};

std::vector<uint8_t> Id(uint8_t id)
{
    return std::vector<uint8_t>(1, id);
}

std::vector<Conversation> MakeConversations()
{
    NatPunchthroughSuccess asked;
    asked.initiator = true;
    asked.other = Address("10.0.0.7", 25000);
    asked.otherGuid = 77;
    NatPunchthroughSuccess told = asked;
    told.initiator = false;
    std::vector<Conversation> conversations = {
        {"facilitator-punch-through",
         0,
         {{kFromFacilitator, Id(kNetworkConnectionRequestAccepted)},
          {kFromFacilitator, WriteNatPunchthroughSuccess(asked)},
          {kFromFacilitator, WriteNatPunchthroughSuccess(told)}},
         kConnectionTestUndetermined},
        {"facilitator-failures",
         0,
         {{kFromFacilitator, WriteNatTargetMessage(kNetworkNatTargetNotConnected, 77)},
          {kFromFacilitator, WriteNatTargetMessage(kNetworkNatConnectionToTargetLost, 77)},
          {kFromFacilitator, WriteNatPunchthroughFailed(true)},
          {kFromFacilitator, WriteNatPunchthroughFailed(false)},
          {kFromStranger, WriteNatPunchthroughSuccess(asked)}},
         kConnectionTestUndetermined},
        {"tester-public-reached",
         kPublicAddress,
         {{kFromTester, Id(kNetworkConnectionRequestAccepted)}, {kFromTester, Id(kNetworkNewIncomingConnection)}},
         kConnectionTestPublicIPIsConnectable},
        {"tester-public-blocked",
         kPublicAddress,
         {{kFromTester, Id(kNetworkConnectionRequestAccepted)}, {kFromTester, Id(kNetworkConnectionTestFailed)}},
         kConnectionTestPublicIPPortBlocked},
        {"tester-timeout", kPublicAddress, {{kClockStep, Id(11)}}, kConnectionTestError},
        {"tester-lost",
         kForceNAT,
         {{kFromTester, Id(kNetworkConnectionRequestAccepted)}, {kFromTester, Id(kNetworkConnectionLost)}},
         kConnectionTestError},
        {"tester-stranger-answers",
         0,
         {{kFromStranger, WriteNatTypeDetectionResult(1)}, {kFromStranger, Id(kNetworkConnectionTestFailed)}},
         kConnectionTestUndetermined},
    };
    // Each NAT type the tester names, and one it does not know.
    const int answers[] = {kConnectionTestNATPunchthroughFullCone, kConnectionTestNATPunchthroughAddressRestrictedCone,
                           kConnectionTestLimitedNATPunchthroughPortRestricted,
                           kConnectionTestLimitedNATPunchthroughSymmetric, kConnectionTestError};
    for (uint8_t type = 1; type <= 5; ++type)
        conversations.push_back({"tester-nat-type-" + std::to_string(type),
                                 0,
                                 {{kFromTester, Id(kNetworkConnectionRequestAccepted)},
                                  {kFromTester, WriteNatTypeDetectionResult(type)}},
                                 answers[type - 1]});
    return conversations;
}

std::vector<uint8_t> Encode(const Conversation& conversation)
{
    std::vector<uint8_t> input(1, conversation.flags);
    for (const auto& record : conversation.records)
        AddRecord(input, record.first, record.second);
    return input;
}

class ConnectionAnswersFuzzSeeds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RestartNetworkTestClasses());
    }
};

TEST_F(ConnectionAnswersFuzzSeeds, SeedsAreWhatTheWritersMake)
{
    SeedList seeds;
    for (const Conversation& conversation : MakeConversations())
        seeds.emplace_back(conversation.name, Encode(conversation));
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzConnectionAnswers", seeds);
}

TEST_F(ConnectionAnswersFuzzSeeds, EachConversationGivesItsAnswer)
{
    for (const Conversation& conversation : MakeConversations())
    {
        SCOPED_TRACE(conversation.name);
        const std::vector<uint8_t> input = Encode(conversation);
        Outcome outcome;
        ASSERT_TRUE(RunInput(input.data(), input.size(), outcome));
        EXPECT_TRUE(outcome.answersValid);
        EXPECT_EQ(conversation.answer, outcome.answer);
    }
}
} // namespace
