#pragma once

// A file opened by path in one of four modes, read and written at explicit positions.
//
// Sharing: a read open shares the file with other readers and writers that share it; every
// writing mode holds the file alone. The rule is kept with POSIX advisory locks owned by the open
// file (a shared lock for reading, an exclusive one for writing), so it holds between two File
// objects of one process as between processes; programs that take no lock are not kept out.
// Only regular files open.
//
// The position is -1 after a failed seek, read or write, until the next positioned call.
// Owned by one thread at a time. Destroying an open File closes it.

#include <cstddef>
#include <cstdint>
#include <string>

enum FileOpenMode
{
    kFileRead = 0,   // existing file; shared
    kFileCreate = 1, // created, or emptied once the file is held
    kFileWrite = 2,  // created when missing, contents kept, writing from 0; reads allowed too
    kFileAppend = 3, // created when missing, contents kept, writing from the end
};

enum FileOpenOptions
{
    kFileOpenNoOptions = 0,
    // While another open holds the file, try again 4 more times 0.2 s apart.
    kFileOpenRetryWhileBusy = 2,
};

class File
{
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes the file if open, then opens path. Modes outside FileOpenMode fail.
    bool Open(const std::string& path, FileOpenMode mode, int options = kFileOpenNoOptions);
    // Logs "Closing file <path>" when the system refuses the close. Always true.
    bool Close();

    // Reads exactly count bytes at position (seeking only when it differs from the current one).
    // Returns count, or 0 with the position -1 when fewer bytes came. Logs "Reading failed because
    // the file was not opened" when closed.
    size_t Read(int64_t position, void* buffer, size_t count);
    // Writes every byte at position; false (position -1) otherwise. Logs "Writing failed because
    // the file was not opened" when closed.
    bool Write(int64_t position, const void* buffer, size_t count);
    // Writes at the current position without seeking.
    bool Write(const void* buffer, size_t count);

    bool IsOpen() const { return m_Handle >= 0; }
    int64_t GetPosition() const { return m_Position; }
    const std::string& GetPath() const { return m_Path; }
    // The file's size in bytes; -1 when closed or it cannot be asked.
    int64_t GetSize() const;

private:
    int64_t m_Position = 0;
    std::string m_Path;
    int m_Handle = -1;
};
