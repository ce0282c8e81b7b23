#pragma once

// The error.log text of a crash report, formatted into a buffer of its own and written to the
// file in pieces of about 8 KB: once the buffer holds more than 7168 bytes it goes out before the
// next line is added, so most of a report survives a process that dies while writing it. Each
// line is at most 1024 characters. Everything here is async-signal-safe (write(2) and our own
// formatter).

#include <cstddef>

class CrashErrorLog
{
public:
    static const size_t kBufferSize = 8192;
    static const size_t kFlushThreshold = 7168;
    static const size_t kLineLimit = 1024;

    // Output goes to `descriptor` (not owned); -1 discards it.
    void Begin(int descriptor);
    // Formats one piece at the end of the buffer, first writing the buffer out when it is full.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes what is left and empties the buffer. False when a write failed on the way.
    bool Finish();

    // Bytes written to the descriptor so far (for the benchmark and tests).
    size_t GetBytesWritten() const { return m_BytesWritten; }

private:
    void WriteOut();

    int m_Descriptor = -1;
    char m_Buffer[kBufferSize];
    size_t m_Used = 0;
    size_t m_BytesWritten = 0;
    bool m_Failed = false;
};
