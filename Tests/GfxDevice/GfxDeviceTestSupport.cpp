/*
 * Collects what a body prints to the console by two routes: with the player log off, by capturing
 * standard output around the body; with it on, through a log file of its own, named in an
 * environment variable.
 */
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "Runtime/Utilities/LogAssert.h"

namespace gfxdevicetest
{
std::string CaptureConsole(const std::function<void()>& body)
{
    SetPlayerLogSettingQuery([]() { return kPlayerLogOff; });
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    std::string text = testing::internal::GetCapturedStdout();
    SetPlayerLogSettingQuery(nullptr);
    return text;
}

ConsoleFileCapture::ConsoleFileCapture()
{
    char pattern[] = "/tmp/quarn-gfxdevice-console-XXXXXX";
    const int descriptor = mkstemp(pattern);
    if (descriptor >= 0)
        close(descriptor);
    // mkstemp created the file only to reserve a name. With it removed, Text() gives an empty
    // string until something is logged.
    std::remove(pattern);
    m_Path = pattern;
    ResetLoggingForTests();
    setenv("QUARN_LOG_FILE", m_Path.c_str(), 1);
    SetPlayerLogSettingQuery([] { return kPlayerLogOn; });
}

ConsoleFileCapture::~ConsoleFileCapture()
{
    ResetLoggingForTests();
    unsetenv("QUARN_LOG_FILE");
    std::remove(m_Path.c_str());
}

std::string ConsoleFileCapture::Text() const
{
    std::ifstream file(m_Path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
} // namespace gfxdevicetest
