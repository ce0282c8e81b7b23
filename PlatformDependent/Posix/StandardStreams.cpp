#include "PlatformDependent/Posix/StandardStreams.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Callers hand paths that the player once kept in UTF-16 buffers of this many characters.
static const size_t kMaxPathCharacters = 1040;

// The duplicate of standard error taken before its first redirection; -1 until then.
static std::atomic<int> s_OriginalStandardError{-1};

static void KeepOriginalStandardError()
{
    if (s_OriginalStandardError.load() >= 0)
        return;
    // Above the three standard descriptors, so that a later redirection never reuses it.
    const int duplicate = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int expected = -1;
    if (duplicate >= 0 && !s_OriginalStandardError.compare_exchange_strong(expected, duplicate))
        close(duplicate);
}

static size_t Utf16Length(const char* utf8)
{
    size_t units = 0;
    for (const unsigned char* byte = reinterpret_cast<const unsigned char*>(utf8); *byte != 0; ++byte)
    {
        if ((*byte & 0xC0) != 0x80)
            ++units;
        if (*byte >= 0xF0)
            ++units; // outside the basic plane: a surrogate pair
    }
    return units;
}

static bool Redirect(FILE*& stream, int standardDescriptor, const char* path, bool append)
{
    if (path == nullptr || Utf16Length(path) > kMaxPathCharacters)
        return false;
    // Open the path before touching the stream: a path that cannot be opened leaves the stream as
    // it was, instead of closed and every later write lost.
    int descriptor = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (descriptor < 0)
        return false;

    const char* mode = append ? "a" : "w";
    fflush(stream);
    FILE* reopened = freopen(path, mode, stream);
    if (reopened != nullptr)
    {
        close(descriptor);
    }
    else
    {
        // freopen closed the old stream. Point the standard descriptor at the file, so code that
        // writes to the raw descriptor lands there too, and put a new stream on it.
        if (dup2(descriptor, standardDescriptor) < 0)
        {
            close(descriptor);
            return false;
        }
        close(descriptor);
        reopened = fdopen(standardDescriptor, mode);
        if (reopened == nullptr)
            return false;
        stream = reopened;
    }
    setvbuf(reopened, nullptr, _IONBF, 0);
    return true;
}

static bool IsOpenOn(FILE* stream, const char* path)
{
    struct stat streamStatus;
    struct stat pathStatus;
    return path != nullptr && fstat(fileno(stream), &streamStatus) == 0 && stat(path, &pathStatus) == 0 &&
           streamStatus.st_dev == pathStatus.st_dev && streamStatus.st_ino == pathStatus.st_ino;
}

void RedirectStandardStreams(const char* outputPath, const char* errorPath, bool append)
{
    KeepOriginalStandardError();
    bool outputRedirected = Redirect(stdout, STDOUT_FILENO, outputPath, append);
    if (!outputRedirected || !IsOpenOn(stdout, errorPath))
    {
        Redirect(stderr, STDERR_FILENO, errorPath, append);
        return;
    }

    // Both streams on one file. Two separate opens would each keep their own offset, and without
    // append mode each would overwrite what the other wrote; share standard output's open file
    // (and so its offset and mode) instead. Appending here cannot lose the truncation just done.
    if (!Redirect(stderr, STDERR_FILENO, errorPath, true))
        return;
    fflush(stderr);
    dup2(fileno(stdout), fileno(stderr));
}

int GetOriginalStandardError()
{
    const int original = s_OriginalStandardError.load();
    return original >= 0 ? original : STDERR_FILENO;
}
