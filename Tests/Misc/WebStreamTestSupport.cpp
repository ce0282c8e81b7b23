#include "Tests/Misc/WebStreamTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "Runtime/Misc/WebStream.h"
#include "Runtime/Misc/WebStreamHeader.h"

namespace webstreamtest
{
std::vector<uint8_t> NoiseBytes(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed == 0 ? 1 : seed;
    for (uint8_t& byte : bytes)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state >> 11);
    }
    return bytes;
}

std::vector<uint8_t> TextBytes(size_t count, const std::string& pattern)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(pattern[i % pattern.size()] + (i / 997) % 3);
    return bytes;
}

std::vector<uint8_t> Pack(const WebStreamPacker& packer)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(packer.Pack(bytes));
    return bytes;
}

std::vector<uint8_t> PackOneFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    WebStreamPacker packer;
    packer.AddFile(name, bytes);
    return Pack(packer);
}

uint32_t GetHeaderSize(const std::vector<uint8_t>& stream)
{
    WebStreamHeader header;
    if (ParseWebStreamHeader(header, stream.data(), stream.data() + stream.size()) != kWebStreamHeaderParsed)
        return 0;
    return header.headerSize;
}

void AppendInBlocks(WebStream& stream, const std::vector<uint8_t>& bytes, size_t blockSize, bool complete)
{
    size_t position = 0;
    do
    {
        const size_t step = std::min(blockSize, bytes.size() - position);
        const bool last = complete && position + step == bytes.size();
        stream.AppendData(bytes.data() + position, step, last);
        position += step;
    } while (position < bytes.size());
}

WebStream* DecodeInMemory(const std::vector<uint8_t>& bytes)
{
    WebStream* stream = new WebStream(nullptr, 0);
    stream->Retain();
    stream->AppendData(bytes.data(), bytes.size(), true);
    stream->WaitAndUpdate();
    return stream;
}

bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

MemoryWWW::MemoryWWW(const std::string& url, bool cached, int version) : WWW(cached, version), m_URL(url) {}

MemoryWWW::~MemoryWWW()
{
    if (m_Transfer.joinable())
        m_Transfer.join();
}

void MemoryWWW::DeliverBlocks(const std::vector<uint8_t>& bytes, size_t blockSize, bool finish)
{
    size_t position = 0;
    while (position < bytes.size() || (finish && position == 0))
    {
        const size_t step = std::min(blockSize, bytes.size() - position);
        {
            Mutex::AutoLock lock(m_DataLock);
            if (m_Cancelled)
                break;
            m_Buffer.insert(m_Buffer.end(), bytes.begin() + position, bytes.begin() + position + step);
        }
        position += step;
        const bool last = finish && position == bytes.size();
        HandOverToWebStream(m_Buffer.data(), m_Buffer.size(), last, m_Priority);
        if (last)
            break;
    }
    if (finish)
        EndTransfer();
}

void MemoryWWW::EndTransfer()
{
    Mutex::AutoLock lock(m_DataLock);
    m_TransferEnded = true;
}

void MemoryWWW::Deliver(const std::vector<uint8_t>& bytes, size_t blockSize, bool finish)
{
    DeliverBlocks(bytes, blockSize, finish);
}

void MemoryWWW::StartTransfer(std::vector<uint8_t> bytes, size_t blockSize)
{
    m_Transfer = std::thread([this, bytes, blockSize]() { DeliverBlocks(bytes, blockSize, true); });
}

void MemoryWWW::Fail(const std::string& error)
{
    {
        Mutex::AutoLock lock(m_DataLock);
        m_Error = error;
    }
    // As a real transfer that fails: an attached stream is abandoned, never completed.
    AbandonWebStream();
    EndTransfer();
}

const uint8_t* MemoryWWW::GetData()
{
    return IsDone() ? m_Buffer.data() : nullptr;
}

size_t MemoryWWW::GetSize()
{
    return IsDone() ? m_Buffer.size() : 0;
}

const uint8_t* MemoryWWW::GetPartialData()
{
    return m_Buffer.data();
}

size_t MemoryWWW::GetPartialSize()
{
    return m_Buffer.size();
}

float MemoryWWW::GetDownloadEstimate()
{
    return IsDone() ? 0.0f : 1.0f;
}

void MemoryWWW::Cancel()
{
    Mutex::AutoLock lock(m_DataLock);
    m_Cancelled = true;
}

bool MemoryWWW::IsDone()
{
    bool ended;
    {
        Mutex::AutoLock lock(m_DataLock);
        ended = m_TransferEnded;
    }
    return IsDoneWithTransfer(ended);
}

float MemoryWWW::GetProgress()
{
    return IsDone() ? 1.0f : 0.5f;
}

const char* MemoryWWW::GetError()
{
    {
        Mutex::AutoLock lock(m_DataLock);
        if (!m_Error.empty())
            return m_Error.c_str();
    }
    WebStream* stream = GetWebStream();
    return stream != nullptr ? stream->GetErrorText() : nullptr;
}

void MemoryWWW::WaitUntilDone()
{
    if (m_Transfer.joinable())
        m_Transfer.join();
    WaitForWebStream();
}
} // namespace webstreamtest
