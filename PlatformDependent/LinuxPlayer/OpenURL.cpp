#include "PlatformDependent/LinuxPlayer/OpenURL.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "PlatformDependent/Linux/PathConversion.h"
#include "PlatformDependent/Posix/AlternateSignalStack.h"
#include "Runtime/Utilities/LogAssert.h"

extern char** environ;

namespace
{
const int kURLBufferSize = 2084;
const char kOpenerProgram[] = "xdg-open";

char LowerASCII(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Whether the URL begins with scheme and ":", ignoring letter case.
bool HasScheme(const std::string& url, const char* scheme)
{
    size_t i = 0;
    for (; scheme[i] != '\0'; ++i)
    {
        if (i >= url.size() || LowerASCII(url[i]) != scheme[i])
            return false;
    }
    return i < url.size() && url[i] == ':';
}

bool IsOpenableURL(const std::string& url)
{
    for (char c : url)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return false;
    }
    // The same limit as the wide URL buffer: longer URLs (and ill-formed UTF-8) do not convert.
    std::vector<uint16_t> wide(kURLBufferSize);
    if (Utf8ToWide(url.c_str(), wide.data(), kURLBufferSize) == 0)
        return false;
    return HasScheme(url, "http") || HasScheme(url, "https") || HasScheme(url, "mailto");
}

// Starts the opener with default signal dispositions and an empty signal mask, so it and what it
// starts can be stopped normally whatever the player blocks. Answers 0 or the error number.
int SpawnOpener(const std::string& url, pid_t& child)
{
    posix_spawnattr_t attributes;
    int error = posix_spawnattr_init(&attributes);
    if (error != 0)
        return error;
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    error = posix_spawnattr_setsigmask(&attributes, &noSignals);
    if (error == 0)
        error = posix_spawnattr_setsigdefault(&attributes, &allSignals);
    if (error == 0)
        error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (error == 0)
    {
        std::string program = kOpenerProgram;
        std::string argument = url;
        char* arguments[] = {&program[0], &argument[0], nullptr};
        error = posix_spawnp(&child, kOpenerProgram, nullptr, &attributes, arguments, environ);
    }
    posix_spawnattr_destroy(&attributes);
    return error;
}
} // namespace

bool OpenURL(const std::string& url)
{
    if (!IsOpenableURL(url))
    {
        ErrorString("OpenURL refused the URL: only http, https and mailto URLs are opened");
        return false;
    }
    pid_t child = 0;
    const int error = SpawnOpener(url, child);
    if (error != 0)
    {
        PrintToConsole("OpenURL failed with error %i\n", error);
        return false;
    }
    // The opener may stay until the browser it started ends; a waiting thread of its own reaps it
    // so it never lingers as a zombie and the caller never waits.
    std::thread([child]() {
        AlternateSignalStack signalStack;
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    return true;
}
