/*
 * Turns a signal into a close request by way of a pipe. A handler writes a byte through the atomic
 * write descriptor, and one thread blocks on the reading end and posts a request for each close
 * byte. Stopping sends a different byte through the same pipe, so the thread ends itself and can
 * be joined.
 */
#include "PlatformDependent/NativeWindow/NativeSignalBridge.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "PlatformDependent/NativeWindow/NativeMessageQueue.h"
#include "PlatformDependent/Posix/AlternateSignalStack.h"

namespace
{
const char kCloseByte = 'c';
const char kStopByte = 's';

std::atomic<int> s_WriteDescriptor{-1};
int s_ReadDescriptor = -1;
std::thread* s_Thread = nullptr;

void WriteByte(int descriptor, char byte)
{
    ssize_t written;
    do
        written = write(descriptor, &byte, 1);
    while (written < 0 && errno == EINTR);
}

void RunBridge(int readDescriptor, uint32_t windowID)
{
    AlternateSignalStack signalStack;
    for (;;)
    {
        pollfd readable = {readDescriptor, POLLIN, 0};
        if (poll(&readable, 1, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        char byte = 0;
        const ssize_t got = read(readDescriptor, &byte, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A read of 0 means the end of the pipe and ends the thread just as the stop byte does.
        if (got != 1 || byte == kStopByte)
            return;
        PostNativeCloseRequest(windowID);
    }
}
} // namespace

bool StartNativeSignalBridge(uint32_t windowID)
{
    if (s_Thread != nullptr)
        return true;
    int descriptors[2];
    // The writing end never blocks a signal handler: a full pipe drops the byte, and the requests
    // already in it mean the same.
    if (pipe2(descriptors, O_CLOEXEC) != 0)
        return false;
    fcntl(descriptors[1], F_SETFL, O_NONBLOCK);
    s_ReadDescriptor = descriptors[0];
    s_Thread = new std::thread(&RunBridge, descriptors[0], windowID);
    // Published last: until this store handlers find -1 and write nothing.
    s_WriteDescriptor.store(descriptors[1]);
    return true;
}

void StopNativeSignalBridge()
{
    if (s_Thread == nullptr)
        return;
    // Handlers that load the descriptor from here on find -1 and return; the local copy still
    // carries the stop byte and is closed below.
    const int writeDescriptor = s_WriteDescriptor.exchange(-1);
    // The stop byte may not fit a pipe full of close requests; the thread empties it as it goes.
    char stop = kStopByte;
    for (;;)
    {
        const ssize_t written = write(writeDescriptor, &stop, 1);
        if (written == 1)
            break;
        if (written < 0 && errno != EINTR && errno != EAGAIN)
            break;
        if (written < 0 && errno == EAGAIN)
        {
            // Full pipe: wait up to 10 ms for room, then try again.
            pollfd writable = {writeDescriptor, POLLOUT, 0};
            poll(&writable, 1, 10);
        }
    }
    // The join comes before the closes because the thread polls and reads the descriptor until it
    // ends.
    s_Thread->join();
    delete s_Thread;
    s_Thread = nullptr;
    close(writeDescriptor);
    close(s_ReadDescriptor);
    s_ReadDescriptor = -1;
}

bool IsNativeSignalBridgeRunning()
{
    return s_Thread != nullptr;
}

void PostCloseRequestFromSignal()
{
    const int descriptor = s_WriteDescriptor.load();
    if (descriptor < 0)
        return;
    // The interrupted code may be about to read errno, which write can change.
    const int savedError = errno;
    WriteByte(descriptor, kCloseByte);
    errno = savedError;
}
