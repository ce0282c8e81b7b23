/*
 * Keeps logged messages in one process-wide list, which a static listener fills under a lock and
 * readers copy out under the same lock. The list is shared by all instances, so constructing a
 * second one discards what the first collected.
 */
#pragma once

// Collects the messages the engine logs while a test runs, from any thread.

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Utilities/LogAssert.h"

class LogCapture
{
public:
    LogCapture()
    {
        ResetLoggingForTests();
        Messages().clear();
        AddLogListener(Listen);
    }
    ~LogCapture() { ResetLoggingForTests(); }

    std::vector<std::string> GetMessages() const
    {
        std::lock_guard<std::mutex> lock(Lock());
        return Messages();
    }
    int CountOf(const std::string& message) const
    {
        int count = 0;
        for (const std::string& logged : GetMessages())
            count += logged == message ? 1 : 0;
        return count;
    }

private:
    static void Listen(LogType, const char* format, va_list arguments)
    {
        // Longer messages are cut to 1023 characters. Trailing line breaks are removed below
        // because CountOf compares the whole text exactly.
        char text[1024];
        vsnprintf(text, sizeof(text), format, arguments);
        std::string message = text;
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        std::lock_guard<std::mutex> lock(Lock());
        Messages().push_back(message);
    }
    static std::vector<std::string>& Messages()
    {
        static std::vector<std::string> messages;
        return messages;
    }
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
};
