#pragma once

#include "Runtime/Utilities/LogAssert.h"

#include <string>
#include <vector>

// Records every message logged while it lives, with the source file and mode it was logged
// under. Logging is reset on both ends so nothing leaks between tests.
class LogCapture
{
public:
    struct Entry
    {
        std::string message;
        std::string file;
        uint32_t mode;
    };

    LogCapture()
    {
        ResetLoggingForTests();
        Entries().clear();
        SetScriptLogHandler(Record);
    }
    ~LogCapture()
    {
        SetScriptLogHandler(nullptr);
        ResetLoggingForTests();
    }

    const std::vector<Entry>& GetEntries() const { return Entries(); }

private:
    static std::vector<Entry>& Entries()
    {
        static std::vector<Entry> s_Entries;
        return s_Entries;
    }

    static void Record(const char* message, std::string&, std::string&, int32_t, std::string& file, int32_t&,
                       uint32_t mode, int32_t)
    {
        Entries().push_back(Entry{message, file, mode});
    }
};
