#pragma once

// Where a sound's encoded bytes come from: a copy in memory, a span of a file, or the caller's
// file callbacks. Decoders read through it, so the size they check chunk lengths against is the
// size the bytes can really back.

#include "External/SoundSystem/SoundSystemTypes.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class SoundByteSource
{
public:
    virtual ~SoundByteSource() = default;
    // Reads up to count bytes; kSoundOK with fewer at the end, kSoundErrNotReady when the bytes
    // are not there yet (nothing consumed).
    virtual SoundResult Read(void* destination, uint32_t count, uint32_t* bytesRead) = 0;
    virtual SoundResult Seek(uint32_t position) = 0;
    virtual uint32_t Tell() const = 0;
    virtual uint32_t Size() const = 0;
    // A second, independent reader of the same bytes (compressed samples decode per channel);
    // null when the source cannot be read twice.
    virtual std::unique_ptr<SoundByteSource> Clone() const { return nullptr; }
    // The whole span when the bytes sit in memory, else null.
    virtual const uint8_t* Data() const { return nullptr; }
};

// True when all count bytes were read.
bool ReadExactly(SoundByteSource& source, void* destination, uint32_t count);

// Reads bytes it shares with other readers of the same sound.
class MemorySoundByteSource : public SoundByteSource
{
public:
    explicit MemorySoundByteSource(std::shared_ptr<const std::vector<uint8_t>> bytes) : m_Bytes(std::move(bytes)) {}
    SoundResult Read(void* destination, uint32_t count, uint32_t* bytesRead) override;
    SoundResult Seek(uint32_t position) override;
    uint32_t Tell() const override { return m_Position; }
    uint32_t Size() const override { return static_cast<uint32_t>(m_Bytes->size()); }
    std::unique_ptr<SoundByteSource> Clone() const override;
    const uint8_t* Data() const override { return m_Bytes->data(); }

private:
    std::shared_ptr<const std::vector<uint8_t>> m_Bytes;
    uint32_t m_Position = 0;
};

// length bytes of a file from offset (0 = to the end).
class FileSoundByteSource : public SoundByteSource
{
public:
    ~FileSoundByteSource() override;
    static std::unique_ptr<FileSoundByteSource> Open(const char* path, uint32_t offset, uint32_t length,
                                                     SoundResult* result);
    SoundResult Read(void* destination, uint32_t count, uint32_t* bytesRead) override;
    SoundResult Seek(uint32_t position) override;
    uint32_t Tell() const override { return m_Position; }
    uint32_t Size() const override { return m_Length; }
    std::unique_ptr<SoundByteSource> Clone() const override;

private:
    FileSoundByteSource() = default;
    std::vector<char> m_Path;
    FILE* m_File = nullptr;
    uint32_t m_Offset = 0;
    uint32_t m_Length = 0;
    uint32_t m_Position = 0;
};

// The caller's open/read/seek/close callbacks.
class CallbackSoundByteSource : public SoundByteSource
{
public:
    ~CallbackSoundByteSource() override;
    static std::unique_ptr<CallbackSoundByteSource> Open(const char* name, const SoundCreateInfo& exinfo,
                                                         SoundResult* result);
    SoundResult Read(void* destination, uint32_t count, uint32_t* bytesRead) override;
    SoundResult Seek(uint32_t position) override;
    uint32_t Tell() const override { return m_Position; }
    uint32_t Size() const override { return m_Size; }

private:
    CallbackSoundByteSource() = default;
    SoundFileCloseCallback m_Close = nullptr;
    SoundFileReadCallback m_Read = nullptr;
    SoundFileSeekCallback m_Seek = nullptr;
    void* m_Handle = nullptr;
    void* m_UserData = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_Position = 0;
};
