/*
 * Keeps one process-wide copy of the arguments and answers lookups by scanning it from the front.
 * Storing fills the list first and then derives the batch-mode flag through the same lookup other
 * callers use, so queries made earlier find nothing.
 */
#include "PlatformDependent/LinuxPlayer/CommandLine.h"

#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Allocated on first use and never deleted, so the list can be used from static constructors and
// during exit, whatever the order of destructors.
std::vector<std::string>& StoredArguments()
{
    static std::vector<std::string>* s_Arguments = new std::vector<std::string>();
    return *s_Arguments;
}

bool s_BatchModeRequested = false;

bool MatchesOption(const std::string& argument, const char* name)
{
    // Skips exactly one dash: "-BatchMode" matches "batchmode", while "--batchmode" does not.
    return !argument.empty() && argument[0] == '-' && CompareCaseInsensitive(argument.c_str() + 1, name) == 0;
}
} // namespace

void StoreCommandLineArguments(int argumentCount, const char* const* arguments)
{
    std::vector<std::string>& stored = StoredArguments();
    stored.clear();
    for (int index = 0; index < argumentCount; ++index)
        stored.push_back(arguments[index] != nullptr ? arguments[index] : "");
    s_BatchModeRequested = IsCommandLineOptionPresent("batchmode");
}

const std::vector<std::string>& GetCommandLineArguments()
{
    return StoredArguments();
}

bool IsBatchModeRequested()
{
    return s_BatchModeRequested;
}

bool IsCommandLineOptionPresent(const char* name)
{
    for (const std::string& argument : StoredArguments())
    {
        if (MatchesOption(argument, name))
            return true;
    }
    return false;
}

std::vector<std::string> CollectCommandLineOptionValues(const char* name)
{
    std::vector<std::string> values;
    bool matched = false;
    for (const std::string& argument : StoredArguments())
    {
        if (!matched)
        {
            matched = MatchesOption(argument, name);
            continue;
        }
        // A value that starts with a dash, such as "-5", also ends the list.
        if (!argument.empty() && argument[0] == '-')
            break;
        values.push_back(argument);
    }
    return values;
}

std::string GetCommandLineOptionValue(const char* name)
{
    const std::vector<std::string> values = CollectCommandLineOptionValues(name);
    return values.empty() ? std::string() : values[0];
}
