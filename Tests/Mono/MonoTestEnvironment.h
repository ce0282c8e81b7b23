#pragma once

// The scripting runtime for the tests of QuarnMonoTests. The runtime can start only once in a
// process and never again after it was cleaned up, so this environment starts it once, before the
// first test, from the test data folder built beside the executable (Tests/Mono/CMakeLists.txt),
// and leaves it running until the process ends. The player's data folder is that test folder.
//
// Without a started runtime every test of the executable is skipped with the environment's failure.
//
// Main thread only.

#include <string>

#include <gtest/gtest.h>

#include "Runtime/Mono/MonoTypes.h"

class MonoTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override;

    // The test data folder, its "Managed" folder.
    static std::string GetDataFolder();
    static std::string GetManagedFolder();

    // Loads an assembly of the test "Managed" folder from memory, as the player loads scripts, with
    // its symbols when "<file>.mdb" lies beside it; the same image again for the same file. Null
    // (after a test failure) when it cannot be read or loaded.
    static MonoImage* LoadTestAssembly(const char* fileName);
};
