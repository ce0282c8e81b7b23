#pragma once

// Records every message the engine logs while it lives, from any thread, with the source file,
// mode and context object it was logged under. It listens as the stack-trace provider, which every engine message
// passes through; logging is reset on both ends so nothing leaks between tests.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Utilities/LogAssert.h"

class LogCapture
{
public:
    struct Entry
    {
        std::string message;
        std::string file;
        uint32_t mode;
        int32_t context;
    };

    LogCapture()
    {
        ResetLoggingForTests();
        std::lock_guard<std::mutex> lock(Lock());
        Entries().clear();
        SetScriptLogHandler(Record);
    }
    ~LogCapture()
    {
        SetScriptLogHandler(nullptr);
        ResetLoggingForTests();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Entry> GetEntries() const
    {
        std::lock_guard<std::mutex> lock(Lock());
        return Entries();
    }
    std::vector<std::string> GetMessages() const
    {
        std::vector<std::string> messages;
        for (const Entry& entry : GetEntries())
            messages.push_back(entry.message);
        return messages;
    }
    int CountOf(const std::string& message) const
    {
        int count = 0;
        for (const Entry& entry : GetEntries())
            count += entry.message == message ? 1 : 0;
        return count;
    }
    bool Contains(const std::string& message) const { return CountOf(message) > 0; }
    // The message, logged as an error against the context object.
    bool ContainsError(const std::string& message, int32_t context) const
    {
        for (const Entry& entry : GetEntries())
        {
            if (entry.message == message && entry.mode == kLogModeError && entry.context == context)
                return true;
        }
        return false;
    }
    bool IsEmpty() const { return GetEntries().empty(); }
    // Every message, one a line, for failure output.
    std::string Dump() const
    {
        std::string text;
        for (const Entry& entry : GetEntries())
            text += entry.message + "\n";
        return text;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(Lock());
        Entries().clear();
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex s_Lock;
        return s_Lock;
    }
    static std::vector<Entry>& Entries()
    {
        static std::vector<Entry> s_Entries;
        return s_Entries;
    }
    static void Record(const char* message, std::string&, std::string&, int32_t, std::string& file, int32_t&,
                       uint32_t mode, int32_t context)
    {
        std::lock_guard<std::mutex> lock(Lock());
        Entries().push_back(Entry{message != nullptr ? message : "", file, mode, context});
    }
};
