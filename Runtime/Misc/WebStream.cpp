/*
 * Moves downloaded bytes through a queue of pooled chunks into a decoder, and turns the count of
 * decoded bytes into finished parts and a ready flag. AppendData fills the chunks, and
 * DecodeChunks, on the stream's own thread, takes them in order; the first one also yields the
 * header. UpdateProgress compares the decoder's output with the header's part table and, for a
 * memory stream, has the directory parsed. RegisterWebStreamFiles can then give those files to the
 * persistent manager. An error stops progress for good, since the first text set is never
 * replaced.
 */
#include "Runtime/Misc/WebStream.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/URLUtility.h"
#include "Runtime/Misc/WebStreamCacheWriter.h"
#include "Runtime/Misc/WebStreamChunkPool.h"
#include "Runtime/Misc/WebStreamMemoryDecoder.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
const char kHeaderError[] = "Invalid Quarn Web File (Can't parse header).";
const char kBadFileLength[] = "Bad file length.";
const double kDecoderPollSeconds = 0.05;

// The list of streams to update and the lock that also guards every stream's reference count
// and destruction. Made on first use.
struct WebStreamGlobals
{
    Mutex lock;
    IntrusiveList streams;
};

WebStreamGlobals& GetGlobals()
{
    static WebStreamGlobals s_Globals;
    return s_Globals;
}
} // namespace

const char kWebStreamDownloadFailed[] = "The download ended before the web stream was complete.";

WebStream::WebStream(const char* url, int version)
    : m_CompletedParts(0), m_RefCount(0), m_ConsumedBytes(0), m_BundleInstanceID(0), m_Ready(false),
      m_HeaderParsed(false), m_StopRequested(false), m_DownloadComplete(false), m_DecodeFinished(false),
      m_ErrorText(nullptr), m_ListNode(this), m_PartsChecked(false)
{
    // The decoder has to exist before the thread runs, because DecodeChunks uses it without a
    // check. The choice made here is also what UpdateProgress relies on when it casts a decoder
    // that does not write to the cache to WebStreamMemoryDecoder.
    if (url != nullptr)
    {
        m_URL = url;
        m_Decoder.reset(new WebStreamCacheWriter(m_URL, version));
    }
    else
    {
        m_Decoder.reset(new WebStreamMemoryDecoder());
    }
    if (CurrentThreadIsMainThread())
        InstallWebStreamUpdate();
    {
        WebStreamGlobals& globals = GetGlobals();
        Mutex::AutoLock lock(globals.lock);
        globals.streams.PushBack(m_ListNode);
    }
    // Without its thread nothing would ever decode the stream: it fails at once instead of never.
    if (!m_DecoderThread.Run(&WebStream::DecoderThreadEntry, this))
        SetErrorText(kWebStreamDecompressionError);
}

WebStream::~WebStream()
{
    // The decoder notices between two runs of output, so the wait lasts one run, however much the
    // chunk it works on unpacks to.
    m_StopRequested.store(true, std::memory_order_release);
    m_Decoder->RequestStop();
    m_DecoderThread.WaitForExit(false);
    m_Decoder.reset();
    Mutex::AutoLock lock(m_ChunkLock);
    // Chunks still queued were never decoded. They hold plain pointers into the pool, so clearing
    // the queue alone would not return their memory.
    for (const Chunk& chunk : m_Chunks)
        GetWebStreamChunkPool().GiveBack(chunk.bytes);
    m_Chunks.clear();
}

void WebStream::AppendData(const void* bytes, size_t length, bool last)
{
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    while (length > 0)
    {
        // The lock is taken anew for each piece, so the decoder can remove full chunks during a
        // long append. For example, 200000 bytes arriving at an empty queue become one chunk of
        // 131072 and one of 68928.
        Mutex::AutoLock lock(m_ChunkLock);
        if (m_Chunks.empty() || m_Chunks.back().used == kChunkSize)
            m_Chunks.push_back(Chunk{0, GetWebStreamChunkPool().Take()});
        Chunk& chunk = m_Chunks.back();
        const size_t step = std::min(length, kChunkSize - chunk.used);
        std::memcpy(chunk.bytes + chunk.used, source, step);
        chunk.used += step;
        source += step;
        length -= step;
    }
    // Set only after the last bytes are queued: a decoder that reads true here is sure to find
    // them all. A call with length 0 and last set just ends the download.
    if (last)
        m_DownloadComplete.store(true, std::memory_order_release);
}

void WebStream::AbandonDownload()
{
    // Bypasses SetErrorText, which would log. The exchange succeeds only while no error is set, so
    // an earlier failure keeps its text.
    const char* none = nullptr;
    m_ErrorText.compare_exchange_strong(none, kWebStreamDownloadFailed, std::memory_order_acq_rel);
    m_StopRequested.store(true, std::memory_order_release);
    m_Decoder->RequestStop();
}

void WebStream::Retain()
{
    Mutex::AutoLock lock(GetGlobals().lock);
    ++m_RefCount;
}

void WebStream::Release()
{
    {
        Mutex::AutoLock lock(GetGlobals().lock);
        if (--m_RefCount > 0)
            return;
        // Off the list while the lock is held, so no update reaches the stream as it goes.
        m_ListNode.Unlink();
    }
    // Destroying waits for the decoder thread: not under the global lock, which every other
    // stream's references and the per-frame update need meanwhile.
    delete this;
}

int WebStream::GetRefCount() const
{
    Mutex::AutoLock lock(GetGlobals().lock);
    return m_RefCount;
}

bool WebStream::IsInUpdateList() const
{
    Mutex::AutoLock lock(GetGlobals().lock);
    return m_ListNode.IsInList();
}

void WebStream::SetThreadPriority(int priority)
{
    m_DecoderThread.SetPriority(priority);
}

void WebStream::SetErrorText(const char* text)
{
    // Only the thread whose exchange succeeds goes on to log, so two failures at once give one
    // message. The pointer is stored, not the characters, so the text must stay valid as long as
    // the stream can be asked for it.
    const char* none = nullptr;
    if (!m_ErrorText.compare_exchange_strong(none, text, std::memory_order_acq_rel))
        return;
    if (m_URL.empty())
        ErrorString(text);
    else
        ErrorString(FormatString("%s (%s)", text, ScrubURLForLog(m_URL).c_str()));
}

void* WebStream::DecoderThreadEntry(void* stream)
{
    static_cast<WebStream*>(stream)->DecodeChunks();
    return nullptr;
}

bool WebStream::PartsFitUnpackedSize() const
{
    const int64_t unpackedSize = m_Decoder->GetUnpackedSize();
    for (const WebStreamPart& part : m_Header.parts)
    {
        if (part.decompressedEnd > unpackedSize)
            return false;
    }
    return true;
}

bool WebStream::DecodeChunk(const Chunk& chunk)
{
    size_t fed = chunk.used;
    if (!m_HeaderParsed.load(std::memory_order_relaxed))
    {
        // The header must lie whole within the first chunk, since no second attempt is made with
        // more bytes. That chunk is either full or, for a shorter download, everything that
        // arrived.
        if (ParseWebStreamHeader(m_Header, chunk.bytes, chunk.bytes + chunk.used) != kWebStreamHeaderParsed)
        {
            SetErrorText(kHeaderError);
            m_StopRequested.store(true, std::memory_order_release);
            return false;
        }
        m_HeaderParsed.store(true, std::memory_order_release);
        // Header bytes are not compressed data, so they are neither fed nor counted as consumed: a
        // full chunk with a 72-byte header feeds 131000 bytes.
        fed = chunk.used - m_Header.headerSize;
        m_Decoder->Feed(chunk.bytes + m_Header.headerSize, fed);
    }
    else
    {
        m_Decoder->Feed(chunk.bytes, fed);
    }
    if (const char* decoderError = m_Decoder->GetErrorText())
    {
        SetErrorText(decoderError);
        return false;
    }
    // The unpacked size is compared only after the decoder has its properties, which need not be
    // after the first chunk, and then just once per stream.
    if (!m_PartsChecked && m_Decoder->HasDecodedProperties())
    {
        m_PartsChecked = true;
        if (!PartsFitUnpackedSize())
        {
            SetErrorText(kHeaderError);
            return false;
        }
    }
    m_ConsumedBytes.fetch_add(static_cast<int>(fed), std::memory_order_acq_rel);
    return true;
}

void WebStream::DecodeChunks()
{
    while (!m_StopRequested.load(std::memory_order_acquire))
    {
        // Read before the queue is looked at, and kept for the whole pass. Were it read after the
        // queue was found empty, chunks appended in between would be left undecoded and the stream
        // would fail with a bad length.
        const bool downloadComplete = m_DownloadComplete.load(std::memory_order_acquire);
        for (;;)
        {
            if (m_StopRequested.load(std::memory_order_acquire))
                return;
            Chunk chunk;
            {
                Mutex::AutoLock lock(m_ChunkLock);
                if (m_Chunks.empty() || (m_Chunks.front().used != kChunkSize && !downloadComplete))
                    break;
                chunk = m_Chunks.front();
                m_Chunks.pop_front();
            }
            const bool decoded = DecodeChunk(chunk);
            // The chunk is already off the queue, so the destructor would not find it: it goes
            // back to the pool here even when decoding failed. Decoding itself runs without the
            // chunk lock, so the download can keep appending.
            GetWebStreamChunkPool().GiveBack(chunk.bytes);
            if (!decoded)
                return;
        }
        if (downloadComplete)
        {
            // A download that delivered no bytes never showed a header.
            if (!m_HeaderParsed.load(std::memory_order_relaxed))
            {
                SetErrorText(kHeaderError);
            }
            else if (m_Decoder->GetDecodedBytes() == m_Decoder->GetUnpackedSize())
            {
                m_Decoder->Finish();
                if (const char* decoderError = m_Decoder->GetErrorText())
                    SetErrorText(decoderError);
            }
            else if (GetErrorText() == nullptr)
            {
                SetErrorText(kBadFileLength);
            }
            // Marks the end of a completed download, not success: it is also set after a header or
            // length error. The earlier returns leave it false, so whoever polls it must look at
            // the error text as well.
            m_DecodeFinished.store(true, std::memory_order_release);
            return;
        }
        // AppendData sends no signal, so the queue is polled; an idle decoder also notices a stop
        // request only after this sleep.
        Thread::Sleep(kDecoderPollSeconds);
    }
}

void WebStream::UpdateProgress()
{
    if (GetErrorText() != nullptr || !IsHeaderParsed())
        return;
    const int partCount = static_cast<int>(m_Header.parts.size());
    if (m_CompletedParts >= partCount)
        return;
    const int64_t decodedBytes = m_Decoder->GetDecodedBytes();
    int completed = m_CompletedParts;
    // Counts parts in table order up to the first unfinished one. With ends at 100, 250 and 400
    // and 300 bytes decoded, two parts are complete, which makes the stream ready if readyCount is
    // 2 or less.
    while (completed < partCount && m_Header.parts[completed].decompressedEnd <= decodedBytes)
        ++completed;
    if (completed == m_CompletedParts)
        return;

    if (m_Decoder->WritesToCache())
    {
        // The entry's files are usable only once the writer has finished and moved them into
        // place; a failure of that last step is set before the finished flag.
        if (!IsDecodeFinished() || GetErrorText() != nullptr)
            return;
    }
    else if (!static_cast<WebStreamMemoryDecoder*>(m_Decoder.get())->ParseDirectoryFromBlocks())
    {
        SetErrorText(m_Decoder->GetErrorText());
        return;
    }
    // Stored only after the checks above, so a cache entry that is not finished yet leaves the old
    // count and the next update tries again.
    m_CompletedParts = completed;
    m_Ready.store(m_CompletedParts >= static_cast<int64_t>(m_Header.readyCount), std::memory_order_release);
    if (m_CompletedParts == partCount)
    {
        // UpdateAllWebStreams already holds this lock when it calls here, while WaitAndUpdate does
        // not. The same thread therefore locks it twice, and the mutex has to allow that.
        Mutex::AutoLock lock(GetGlobals().lock);
        m_ListNode.Unlink();
    }
}

void WebStream::WaitAndUpdate()
{
    // No stop is requested, so this blocks until the last bytes have been appended and decoded, or
    // until a failure or AbandonDownload ends the thread.
    m_DecoderThread.WaitForExit(false);
    UpdateProgress();
}

void UpdateAllWebStreams()
{
    WebStreamGlobals& globals = GetGlobals();
    Mutex::AutoLock lock(globals.lock);
    for (WebStream& stream : globals.streams.Elements<WebStream>())
        stream.UpdateProgress();
}

void InstallWebStreamUpdate()
{
    GetPlayerLoopServices().updateWebStreams = &UpdateAllWebStreams;
}

bool IsWebStreamLockHeldByOtherThread()
{
    return GetGlobals().lock.IsLockedByOtherThread();
}

size_t GetWebStreamUpdateCount()
{
    WebStreamGlobals& globals = GetGlobals();
    Mutex::AutoLock lock(globals.lock);
    return globals.streams.Count();
}

int RegisterWebStreamFiles(const WebStream& stream, PersistentManager& manager)
{
    const WebStreamDecoder* decoder = stream.GetDecoder();
    if (decoder == nullptr || decoder->WritesToCache())
        return kWebStreamNotInMemory;
    const WebStreamDirectory& directory = decoder->GetDirectory();

    manager.Lock();
    // Every name is checked before the first file is registered, so this refusal has nothing to
    // undo. The manager stays locked through both loops.
    for (const auto& file : directory)
    {
        if (manager.IsStreamLoaded(file.first))
        {
            manager.Unlock();
            return kWebStreamFileAlreadyLoaded;
        }
    }
    // A bundle registered in part would keep some of its files open with nothing to unload them
    // by: a refusal takes back the files registered before it.
    for (auto file = directory.begin(); file != directory.end(); ++file)
    {
        const WebStreamDirectoryEntry& entry = file->second;
        if (!manager.LoadStreamFromMemory(file->first, entry.blocks->GetBlocksUpTo(entry.end), entry.start, entry.end))
        {
            // Stops short of the refused file, which was never registered: if the third file is
            // refused, the first two are unloaded.
            for (auto registered = directory.begin(); registered != file; ++registered)
                manager.UnloadStream(registered->first);
            manager.Unlock();
            return kWebStreamFileRefused;
        }
    }
    manager.Unlock();
    return kWebStreamFilesRegistered;
}
