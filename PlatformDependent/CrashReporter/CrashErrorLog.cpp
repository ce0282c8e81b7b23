/*
 * Gathers formatted text in a fixed buffer and sends it to a descriptor in large pieces. Begin
 * names the descriptor and clears the counters, Printf appends, and Finish writes the rest and
 * reports any failed write.
 */
#include "PlatformDependent/CrashReporter/CrashErrorLog.h"

#include <cstdarg>

#include "PlatformDependent/CrashReporter/CrashTextFormat.h"
#include "PlatformDependent/Posix/DescriptorWrite.h"

void CrashErrorLog::Begin(int descriptor)
{
    m_Descriptor = descriptor;
    m_Used = 0;
    m_BytesWritten = 0;
    m_Failed = false;
}

void CrashErrorLog::Printf(const char* format, ...)
{
    if (m_Used > kFlushThreshold)
        WriteOut();
    va_list arguments;
    va_start(arguments, format);
    // kBufferSize - kFlushThreshold leaves room for a whole line: no line is ever cut here.
    const size_t room = kBufferSize - m_Used;
    const size_t limit = room < kLineLimit + 1 ? room : kLineLimit + 1;
    m_Used += FormatCrashTextList(m_Buffer + m_Used, limit, format, arguments);
    va_end(arguments);
}

void CrashErrorLog::WriteOut()
{
    if (m_Used > 0 && m_Descriptor >= 0)
    {
        if (WriteFully(m_Descriptor, m_Buffer, m_Used))
            m_BytesWritten += m_Used;
        else
            m_Failed = true;
    }
    // Emptied even after a failed write or without a descriptor, so later lines still have room.
    m_Used = 0;
}

bool CrashErrorLog::Finish()
{
    WriteOut();
    return !m_Failed;
}
