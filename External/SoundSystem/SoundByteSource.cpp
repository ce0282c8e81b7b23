/*
 * Implements the three byte sources behind the decoders: shared memory, a span of an open file,
 * and the caller's file callbacks. Each keeps its own position from the start of its span and cuts
 * reads to what remains, so callers must look at the count as well as the result. Memory and file
 * sources can be cloned into independent readers that start at position 0. The Open functions
 * return null on failure, with the reason in result.
 */
#include "External/SoundSystem/SoundByteSource.h"

#include <cstring>

SoundResult MemorySoundByteSource::Read(void* destination, uint32_t count, uint32_t* bytesRead)
{
    // Cannot wrap: Read and Seek both keep m_Position at or below Size().
    uint32_t available = Size() - m_Position;
    uint32_t n = count < available ? count : available;
    if (n != 0)
        std::memcpy(destination, m_Bytes->data() + m_Position, n);
    m_Position += n;
    *bytesRead = n;
    return kSoundOK;
}

SoundResult MemorySoundByteSource::Seek(uint32_t position)
{
    if (position > Size())
        return kSoundErrFileCouldNotSeek;
    m_Position = position;
    return kSoundOK;
}

std::unique_ptr<SoundByteSource> MemorySoundByteSource::Clone() const
{
    return std::make_unique<MemorySoundByteSource>(m_Bytes);
}

FileSoundByteSource::~FileSoundByteSource()
{
    // Null when fopen failed. The later failure returns in Open rely on this destructor to close
    // the file.
    if (m_File != nullptr)
        std::fclose(m_File);
}

std::unique_ptr<FileSoundByteSource> FileSoundByteSource::Open(const char* path, uint32_t offset, uint32_t length,
                                                               SoundResult* result)
{
    std::unique_ptr<FileSoundByteSource> source(new FileSoundByteSource());
    source->m_File = std::fopen(path, "rb");
    if (source->m_File == nullptr)
    {
        *result = kSoundErrFileNotFound;
        return nullptr;
    }
    // The size is learnt by seeking to the end, so the file must be moved to offset again before
    // the source is handed out.
    if (std::fseek(source->m_File, 0, SEEK_END) != 0)
    {
        *result = kSoundErrFileBad;
        return nullptr;
    }
    long fileSize = std::ftell(source->m_File);
    if (fileSize < 0 || static_cast<unsigned long>(fileSize) > 0xFFFFFFFFul || offset > static_cast<uint32_t>(fileSize))
    {
        *result = kSoundErrFileBad;
        return nullptr;
    }
    // With a 1000-byte file and offset 600, rest is 400: a length of 0 or 500 gives 400 bytes, a
    // length of 100 gives 100. An offset equal to the file size gives an empty span.
    uint32_t rest = static_cast<uint32_t>(fileSize) - offset;
    // A span that reaches past the file is cut to what the file holds.
    source->m_Length = (length == 0 || length > rest) ? rest : length;
    source->m_Offset = offset;
    // The terminating null is copied too, so that Clone can pass data() as a C string.
    source->m_Path.assign(path, path + std::strlen(path) + 1);
    if (std::fseek(source->m_File, offset, SEEK_SET) != 0)
    {
        *result = kSoundErrFileBad;
        return nullptr;
    }
    *result = kSoundOK;
    return source;
}

// A read failure looks like the end of the span: kSoundOK with fewer bytes. The position advances
// by what fread really gave.
SoundResult FileSoundByteSource::Read(void* destination, uint32_t count, uint32_t* bytesRead)
{
    uint32_t available = m_Length - m_Position;
    uint32_t n = count < available ? count : available;
    size_t got = n == 0 ? 0 : std::fread(destination, 1, n, m_File);
    m_Position += static_cast<uint32_t>(got);
    *bytesRead = static_cast<uint32_t>(got);
    return kSoundOK;
}

SoundResult FileSoundByteSource::Seek(uint32_t position)
{
    // position counts from the start of the span, hence the added m_Offset. m_Position changes
    // only once fseek has succeeded, which keeps the two in step.
    if (position > m_Length || std::fseek(m_File, static_cast<long>(m_Offset) + position, SEEK_SET) != 0)
        return kSoundErrFileCouldNotSeek;
    m_Position = position;
    return kSoundOK;
}

// Opens the file again by its path, since a shared FILE would share its position. Null if it can
// no longer be opened.
std::unique_ptr<SoundByteSource> FileSoundByteSource::Clone() const
{
    SoundResult result;
    return Open(m_Path.data(), m_Offset, m_Length, &result);
}

CallbackSoundByteSource::~CallbackSoundByteSource()
{
    if (m_Close != nullptr)
        m_Close(m_Handle, m_UserData);
}

std::unique_ptr<CallbackSoundByteSource> CallbackSoundByteSource::Open(const char* name,
                                                                       const SoundCreateInfo& exinfo,
                                                                       SoundResult* result)
{
    // Open and read callbacks are required; seek and close may be null.
    if (exinfo.useropen == nullptr || exinfo.userread == nullptr)
    {
        *result = kSoundErrInvalidParam;
        return nullptr;
    }
    std::unique_ptr<CallbackSoundByteSource> source(new CallbackSoundByteSource());
    unsigned int fileSize = 0;
    *result = exinfo.useropen(name, 0, &fileSize, &source->m_Handle, &source->m_UserData);
    if (*result != kSoundOK)
        return nullptr;
    // Set only after useropen has succeeded, so the destructor does not close a handle that was
    // never opened.
    source->m_Close = exinfo.userclose;
    source->m_Read = exinfo.userread;
    source->m_Seek = exinfo.userseek;
    source->m_Size = fileSize;
    return source;
}

SoundResult CallbackSoundByteSource::Read(void* destination, uint32_t count, uint32_t* bytesRead)
{
    *bytesRead = 0;
    if (m_Position >= m_Size)
        return kSoundOK;
    uint32_t available = m_Size - m_Position;
    if (count > available)
        count = available;
    unsigned int got = 0;
    SoundResult result = m_Read(m_Handle, destination, count, &got, m_UserData);
    // A callback that reports more than it was asked for is held to count, so m_Position cannot
    // pass m_Size.
    if (got > count)
        got = count;
    // End of file is not an error when some bytes came with it: they count as a short read.
    if (result != kSoundOK && result != kSoundErrFileEof)
        return result;
    if (result == kSoundErrFileEof && got == 0 && count != 0)
    {
        // Nothing more yet: the caller's store is still filling.
        return kSoundErrNotReady;
    }
    m_Position += got;
    *bytesRead = got;
    return kSoundOK;
}

SoundResult CallbackSoundByteSource::Seek(uint32_t position)
{
    if (position > m_Size)
        return kSoundErrFileCouldNotSeek;
    if (m_Seek != nullptr)
    {
        SoundResult result = m_Seek(m_Handle, position, m_UserData);
        if (result != kSoundOK)
            return result;
    }
    else if (position != m_Position)
        return kSoundErrFileCouldNotSeek;
    m_Position = position;
    return kSoundOK;
}

// On false, some bytes may already have been consumed, and not-ready cannot be told from the end
// or an error.
bool ReadExactly(SoundByteSource& source, void* destination, uint32_t count)
{
    uint32_t got = 0;
    return source.Read(destination, count, &got) == kSoundOK && got == count;
}
