#pragma once

// Shared by the web-stream tests: streams packed by the project's own packer, a download fed
// from memory (on the test's thread or on a transfer thread of its own), and bounded waits.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Misc/WWW.h"
#include "Runtime/Threads/Mutex.h"
#include "Tools/SerializedFileWriter/WebStreamPacker.h"

class WebStream;

namespace webstreamtest
{
// Bytes that do not compress: a xorshift sequence from the seed.
std::vector<uint8_t> NoiseBytes(size_t count, uint32_t seed);
// Bytes that compress well.
std::vector<uint8_t> TextBytes(size_t count, const std::string& pattern);

// packer.Pack, failing the test when it fails.
std::vector<uint8_t> Pack(const WebStreamPacker& packer);
// A stream of one file of the given bytes.
std::vector<uint8_t> PackOneFile(const std::string& name, const std::vector<uint8_t>& bytes);

// The offset of the LZMA data (the header's headerSize); 0 when the header does not parse.
uint32_t GetHeaderSize(const std::vector<uint8_t>& stream);

// Appends the bytes in blocks of at most blockSize, the last with the last flag when complete.
void AppendInBlocks(WebStream& stream, const std::vector<uint8_t>& bytes, size_t blockSize, bool complete);

// A new memory stream with one reference, fed the whole download at once, decoded and updated.
// The caller releases it.
WebStream* DecodeInMemory(const std::vector<uint8_t>& bytes);

// Polls until the condition holds or about five seconds have passed; answers the condition.
bool WaitFor(const std::function<bool()>& condition);

// A download whose transfer is fed from memory. Deliver runs the transfer on the calling thread;
// StartTransfer runs it on a thread of its own.
class MemoryWWW : public WWW
{
public:
    MemoryWWW(const std::string& url, bool cached, int version);
    ~MemoryWWW() override;

    // Delivers the bytes in blocks; with finish, the transfer ends after them.
    void Deliver(const std::vector<uint8_t>& bytes, size_t blockSize, bool finish);
    void StartTransfer(std::vector<uint8_t> bytes, size_t blockSize);
    // The transfer ends with the error, after whatever was delivered.
    void Fail(const std::string& error);

    const uint8_t* GetData() override;
    size_t GetSize() override;
    const uint8_t* GetPartialData() override;
    size_t GetPartialSize() override;
    float GetDownloadEstimate() override;
    void LockPartialData() override { m_DataLock.Lock(); }
    void UnlockPartialData() override { m_DataLock.Unlock(); }
    void Cancel() override;
    bool IsDone() override;
    float GetProgress() override;
    float GetUploadProgress() override { return 0.0f; }
    const char* GetError() override;
    const char* GetURL() override { return m_URL.c_str(); }
    const char* GetResponseHeaders() override { return ""; }
    void WaitUntilDone() override;
    void SetThreadPriority(int priority) override { m_Priority = priority; }

private:
    void DeliverBlocks(const std::vector<uint8_t>& bytes, size_t blockSize, bool finish);
    void EndTransfer();

    std::string m_URL;
    Mutex m_DataLock;
    std::vector<uint8_t> m_Buffer;
    std::string m_Error;
    bool m_TransferEnded = false;
    bool m_Cancelled = false;
    int m_Priority = 2;
    std::thread m_Transfer;
};
} // namespace webstreamtest
