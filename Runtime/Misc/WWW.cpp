/*
 * Gives every download its locked reference count, its test for readable data and the hand-over of
 * received bytes to a web stream. The transfer thread tries the header on the growing buffer, then
 * creates the stream, feeds it the new bytes of each block and abandons it on failure. Other
 * threads reach the stream through an atomic pointer. New downloads come from a factory that has
 * to be installed first.
 */
#include "Runtime/Misc/WWW.h"

#include "Runtime/Misc/WebStream.h"
#include "Runtime/Misc/WebStreamHeader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
std::atomic<WWW::Factory> s_Factory{nullptr};
}

WWW::WWW(bool cached, int version)
    : m_RefCount(0), m_CacheFlag(cached), m_CacheVersion(version), m_WebStream(nullptr), m_HandOverState(kUndecided),
      m_HandedOverBytes(0)
{
    if (CurrentThreadIsMainThread())
        InstallWebStreamUpdate();
}

WWW::~WWW()
{
    if (WebStream* stream = m_WebStream.exchange(nullptr))
        stream->Release();
}

void WWW::Retain()
{
    Mutex::AutoLock lock(m_RefCountLock);
    ++m_RefCount;
}

void WWW::Release()
{
    bool last;
    {
        Mutex::AutoLock lock(m_RefCountLock);
        // A download that was never retained goes from 0 to -1 here, so the test is not for 0
        // alone.
        last = --m_RefCount <= 0;
    }
    // Outside the lock: the lock is a member of what is deleted.
    if (last)
        delete this;
}

int WWW::GetRefCount()
{
    Mutex::AutoLock lock(m_RefCountLock);
    return m_RefCount;
}

bool WWW::CanAccessData()
{
    // A failed web stream also counts as done in IsDoneWithTransfer, so the error is tested before
    // IsDone.
    if (const char* error = GetError())
    {
        ErrorString(FormatString(
            "You are trying to load data from a www stream which had the following error when downloading.\n%s", error));
        return false;
    }
    if (IsDone())
        return true;
    const char* url = GetURL();
    if (url == nullptr || !BeginsWith(url, "file://"))
    {
        ErrorString("You are trying to load data from a www stream which has not completed the download yet.\nYou "
                    "need to yield the download or wait until isDone returns true.");
        return false;
    }
    return true;
}

void WWW::HandOverToWebStream(const uint8_t* buffer, size_t size, bool last, int threadPriority)
{
    if (m_HandOverState == kPlainDownload)
        return;
    if (m_HandOverState == kUndecided)
    {
        WebStreamHeader header;
        const int result = ParseWebStreamHeader(header, buffer, buffer + size);
        // An incomplete header is parsed again from the start of the larger buffer at the next
        // call; on the last call no more bytes can come, so the download is settled as plain.
        if (result == kWebStreamHeaderNotWebStream || (result == kWebStreamHeaderNeedsMoreData && last))
        {
            m_HandOverState = kPlainDownload;
            return;
        }
        if (result == kWebStreamHeaderNeedsMoreData)
            return;
        WebStream* stream = new WebStream(m_CacheFlag ? GetURL() : nullptr, m_CacheVersion);
        stream->SetThreadPriority(threadPriority);
        stream->Retain();
        // Stored after the priority is set and the reference taken, so a thread that loads the
        // pointer with acquire sees both.
        m_WebStream.store(stream, std::memory_order_release);
        m_HandOverState = kWebStreamAttached;
    }
    WebStream* stream = m_WebStream.load(std::memory_order_relaxed);
    // If the header parses at 100 bytes, all 100 are appended; at 250 the next call appends the
    // 150 new ones. A last call without new bytes still passes the flag on.
    stream->AppendData(buffer + m_HandedOverBytes, size - m_HandedOverBytes, last);
    m_HandedOverBytes = size;
}

void WWW::AbandonWebStream()
{
    if (WebStream* stream = m_WebStream.load(std::memory_order_acquire))
        stream->AbandonDownload();
}

bool WWW::IsDoneWithTransfer(bool transferEnded)
{
    WebStream* stream = GetWebStream();
    // The end of the transfer does not count here: the stream may still have bytes to decode.
    if (stream != nullptr)
        return stream->IsReady() || stream->GetErrorText() != nullptr;
    return transferEnded;
}

void WWW::WaitForWebStream()
{
    if (WebStream* stream = GetWebStream())
        stream->WaitAndUpdate();
}

WWW* WWW::Create(const char* url, const void* postData, size_t postLength, const WWWHeaders& headers, bool cached,
                 int version)
{
    // Loaded once, so the pointer tested is the one called even if SetFactory runs in between.
    Factory factory = s_Factory.load();
    if (factory == nullptr)
    {
        ErrorString("Downloads are not available: no web request implementation is installed.");
        return nullptr;
    }
    return factory(url, postData, postLength, headers, cached, version);
}

void WWW::SetFactory(Factory factory)
{
    s_Factory.store(factory);
}
