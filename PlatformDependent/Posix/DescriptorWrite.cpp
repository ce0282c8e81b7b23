/*
 * Each partial count moves the pointer on and shrinks the remainder, so a size of zero returns
 * true without calling write() at all.
 */
#include "PlatformDependent/Posix/DescriptorWrite.h"

#include <unistd.h>

#include <cerrno>

bool WriteFully(int descriptor, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}
