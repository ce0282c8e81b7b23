#pragma once

// The player's command line as the process received it, and the lookups the platform layer makes
// in it. Options are written with a leading "-" and matched ignoring ASCII letter case; every
// element is compared, the program path (element 0) included.
//
// Stored once at start-up on the main thread; read-only afterwards.

#include <string>
#include <vector>

// Keeps a copy of the arguments, then notes batch mode when "-batchmode" is among them.
void StoreCommandLineArguments(int argumentCount, const char* const* arguments);

// The stored arguments; empty before StoreCommandLineArguments.
const std::vector<std::string>& GetCommandLineArguments();

// Whether "-batchmode" was among the stored arguments.
bool IsBatchModeRequested();

// Whether an element equals "-" + name, ignoring ASCII case.
bool IsCommandLineOptionPresent(const char* name);

// The elements after the first one that matches "-" + name, up to (not including) the next one
// that begins with "-". Empty when the option is absent or has no values.
std::vector<std::string> CollectCommandLineOptionValues(const char* name);

// The option's first value; empty when there is none.
std::string GetCommandLineOptionValue(const char* name);
