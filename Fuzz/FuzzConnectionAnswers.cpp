// What the NAT facilitator and the connection tester answer, as their peers deliver it, from them
// and from anyone else: into a client joining by GUID through the facilitator (the manager hands
// the facilitator's results to its periphery, and the punch-through plug-in sees every packet
// first) and into a server whose connectivity test runs (the manager's periphery takes the
// tester's connect-back, the tester its answers while a test runs, on a clock the input moves).
//
// Checked: the test's answer is always one of its results.
//
// Input and managers: FuzzConnectionAnswersHarness.h. Seeds: the facilitator's and the tester's
// answers as their writers make them (Tests/Network/Periphery/ConnectionAnswersFuzzSeedTests.cpp).

#include <cstdint>
#include <cstdlib>

#include "Fuzz/FuzzConnectionAnswersHarness.h"
#include "Tests/Network/NetworkEngineStart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartNetworkEngineOnce(true);
    fuzzconnectionanswers::Outcome outcome;
    if (fuzzconnectionanswers::RunInput(data, size, outcome) && !outcome.answersValid)
        std::abort();
    return 0;
}
