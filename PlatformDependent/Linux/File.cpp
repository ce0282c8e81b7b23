/*
 * Opens regular files under an advisory lock and moves whole blocks of bytes to or from them. Open
 * makes attempts through OpenDescriptor, which hands out a descriptor only once the file is
 * checked, locked and, for kFileCreate, emptied. Read and Write share m_Position, a copy of the
 * system's file offset that saves needless seeks; a failure sets it to -1, because the real offset
 * is then uncertain. Closing the descriptor also gives up the lock.
 */
#include "PlatformDependent/Linux/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "PlatformDependent/Linux/PathConversion.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Five attempts have four waits between them, so a retrying Open sleeps for about 0.8 seconds at
// most.
const int kOpenAttempts = 5;
const std::chrono::milliseconds kRetryDelay(200);

enum OpenResult
{
    kOpened,
    kBusy, // another open holds the file: worth a retry
    kFailed,
};

// Takes the open file's advisory lock without waiting.
bool TryLock(int descriptor, bool exclusive)
{
    // The zeroed start and length cover the whole file, including bytes added later.
    // Open-file-description locks also require the zero process id.
    struct flock request = {};
    request.l_type = exclusive ? F_WRLCK : F_RDLCK;
    request.l_whence = SEEK_SET;
    for (;;)
    {
        if (::fcntl(descriptor, F_OFD_SETLK, &request) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Sets descriptor to -1 on each failure, which is what keeps File::IsOpen false after an
// unsuccessful attempt.
OpenResult OpenDescriptor(const std::string& path, FileOpenMode mode, int& descriptor)
{
    descriptor = -1;
    int flags;
    switch (mode)
    {
        case kFileRead: flags = O_RDONLY; break;
        // O_TRUNC is left out on purpose of the lock: it would empty the file before it is known
        // whether another open holds it.
        case kFileCreate: flags = O_WRONLY | O_CREAT; break;
        case kFileWrite: flags = O_RDWR | O_CREAT; break;
        case kFileAppend: flags = O_WRONLY | O_CREAT; break;
        default: return kFailed;
    }
    if (!FitsWidePathBuffer(path))
        return kFailed;
    // Non-blocking so that a FIFO at the path cannot stall the open; it is refused just below.
    const int opened = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (opened < 0)
        return errno == ETXTBSY || errno == EBUSY ? kBusy : kFailed;
    struct stat status;
    // Asks about the descriptor, not the path, so the answer concerns the very file that was
    // opened even if the path now names another.
    if (::fstat(opened, &status) != 0 || !S_ISREG(status.st_mode))
    {
        ::close(opened);
        return kFailed;
    }
    if (!TryLock(opened, mode != kFileRead))
    {
        // errno is read before close, which may overwrite it.
        const bool busy = errno == EAGAIN || errno == EACCES;
        ::close(opened);
        return busy ? kBusy : kFailed;
    }
    // Emptied only now that the file is held: a file another open holds keeps its contents.
    if (mode == kFileCreate && ::ftruncate(opened, 0) != 0)
    {
        ::close(opened);
        return kFailed;
    }
    descriptor = opened;
    return kOpened;
}

// The system may move fewer bytes than asked, so the loop continues where it stopped: 100 bytes
// may go as 60 and then 40. A count of 0 succeeds without a system call.
bool TransferAll(int descriptor, void* buffer, size_t count, bool writing)
{
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count)
    {
        const ssize_t moved = writing ? ::write(descriptor, bytes + done, count - done)
                                      : ::read(descriptor, bytes + done, count - done);
        if (moved < 0 && errno == EINTR)
            continue;
        // For a read, 0 means the end of the file, so a request reaching past the end fails even
        // though part of the buffer was filled.
        if (moved <= 0)
            return false;
        done += static_cast<size_t>(moved);
    }
    return true;
}
} // namespace

File::~File()
{
    // An open file is closed rather than its descriptor lost.
    if (IsOpen())
        Close();
}

bool File::Open(const std::string& path, FileOpenMode mode, int options)
{
    Close();
    // Kept even when the open fails, so GetPath then names the file that was tried.
    m_Path = path;
    m_Position = 0;
    for (int attempt = 1;; ++attempt)
    {
        const OpenResult result = OpenDescriptor(path, mode, m_Handle);
        if (result == kOpened)
            break;
        // Only a busy file is worth waiting for; a missing file or a refused permission fails at
        // once.
        if (result != kBusy || (options & kFileOpenRetryWhileBusy) == 0 || attempt == kOpenAttempts)
            return false;
        std::this_thread::sleep_for(kRetryDelay);
    }
    if (mode == kFileAppend)
    {
        // The file is not opened with O_APPEND, so the offset is moved to the end once: a 100-byte
        // file starts at position 100.
        const off_t end = ::lseek(m_Handle, 0, SEEK_END);
        m_Position = end < 0 ? -1 : static_cast<int64_t>(end);
    }
    return true;
}

bool File::Close()
{
    if (m_Handle >= 0 && ::close(m_Handle) != 0 && errno != EINTR)
        ErrorString("Closing file " + m_Path);
    // Linux releases the descriptor even when close reports an error, so it is forgotten either
    // way; closing it again could hit an unrelated file that received the same number.
    m_Handle = -1;
    m_Path.clear();
    return true;
}

size_t File::Read(int64_t position, void* buffer, size_t count)
{
    if (!IsOpen())
    {
        ErrorString("Reading failed because the file was not opened");
        return 0;
    }
    // Reading on from the last position needs no seek. After a failure m_Position is -1, so the
    // next call with a real position seeks again.
    if (position != m_Position)
    {
        if (position < 0 || ::lseek(m_Handle, static_cast<off_t>(position), SEEK_SET) < 0)
        {
            m_Position = -1;
            return 0;
        }
        m_Position = position;
    }
    if (!TransferAll(m_Handle, buffer, count, false))
    {
        m_Position = -1;
        return 0;
    }
    m_Position += static_cast<int64_t>(count);
    return count;
}

bool File::Write(int64_t position, const void* buffer, size_t count)
{
    if (!IsOpen())
    {
        ErrorString("Writing failed because the file was not opened");
        return false;
    }
    if (position != m_Position)
    {
        if (position < 0 || ::lseek(m_Handle, static_cast<off_t>(position), SEEK_SET) < 0)
        {
            m_Position = -1;
            return false;
        }
        m_Position = position;
    }
    return Write(buffer, count);
}

bool File::Write(const void* buffer, size_t count)
{
    if (!IsOpen())
    {
        ErrorString("Writing failed because the file was not opened");
        return false;
    }
    // Casting const away is harmless because the writing branch just reads from the buffer.
    if (!TransferAll(m_Handle, const_cast<void*>(buffer), count, true))
    {
        m_Position = -1;
        return false;
    }
    if (m_Position < 0)
    {
        // After a failure the position is unknown here; the system's own offset says where the
        // write went.
        const off_t now = ::lseek(m_Handle, 0, SEEK_CUR);
        m_Position = now < 0 ? -1 : static_cast<int64_t>(now);
    }
    else
        m_Position += static_cast<int64_t>(count);
    return true;
}

int64_t File::GetSize() const
{
    struct stat status;
    if (!IsOpen() || ::fstat(m_Handle, &status) != 0)
        return -1;
    return static_cast<int64_t>(status.st_size);
}
