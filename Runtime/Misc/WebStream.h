#pragma once

// A web stream: a download in the compressed player-data format (WebStreamHeader.h), decoded on a
// thread of its own while the download is still running, either into memory or, for a download
// that is to be cached, straight into a new download-cache entry. Asset bundles arrive this way.
//
// The download layer (WWW.h) creates a stream once its buffer parses as a web stream, hands it
// every block of downloaded bytes (AppendData) and holds one reference. The bytes wait in a queue
// of 131072-byte chunks; the decoder thread takes a chunk once it is full, or any chunk once the
// download is complete, and feeds it to the decoder. Once per frame the player loop brings every
// stream's progress up to date (UpdateAllWebStreams): how many parts of the header's part table
// are decoded, whether the stream is ready, and the directory of its files.
//
// Threads and locks: the download's transfer thread appends, the decoder thread decodes, the main
// thread updates progress and destroys. One global lock guards the list of streams to update and
// every stream's reference count (the last release takes the stream off the list under it, then
// destroys it without it); each stream's chunk lock guards its queue
// (the producer writes only into the last chunk while it is not full, the consumer removes only
// a full first chunk or, once the download is complete, any chunk). The flags and counters the
// threads share are atomic; the error text is set once and never changes afterwards.
//
// Failures end decoding and are reported through GetErrorText (one fixed text per kind of
// failure); the first one is also logged as an error, with the stream's URL stripped of its
// user-info and query.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "Runtime/Misc/WebStreamHeader.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/IntrusiveList.h"

class PersistentManager;
class WebStreamDecoder;

class WebStream
{
public:
    enum
    {
        kChunkSize = 131072,
    };

    // With a URL the stream decodes into a download-cache entry for the URL and version; with
    // null, into memory. The decoder thread starts at once and the stream joins the list that
    // UpdateAllWebStreams updates. No reference is held yet: the creator takes the first one.
    WebStream(const char* url, int version);
    WebStream(const WebStream&) = delete;
    WebStream& operator=(const WebStream&) = delete;

    // Transfer thread: queues downloaded bytes; with last set, the download is complete.
    void AppendData(const void* bytes, size_t length, bool last);
    // Transfer thread: the download ended without all its bytes (it failed, or was cancelled or
    // stopped). The stream never counts as complete: it fails with kWebStreamDownloadFailed (unless
    // it had failed already) and its decoder stops, so nothing decodes a broken download to its end
    // or writes it to the download cache. The download reports its own error; nothing is logged.
    void AbandonDownload();

    // Any thread, under the global lock. The release that brings the count to 0 or below
    // destroys the stream: the decoder thread is stopped (within one run of the decoder's output)
    // and waited for, after the global lock has been released.
    void Retain();
    void Release();

    // Main thread: brings the completed parts, the ready flag and the directory up to date.
    void UpdateProgress();
    // Main thread: waits until the decoder thread has ended (the whole download decoded, or an
    // error), then UpdateProgress.
    void WaitAndUpdate();
    // The decoder thread's priority (Thread::Priority scale); the download layer passes its own.
    void SetThreadPriority(int priority);

    // Set once at least the header's readyCount parts are decoded.
    bool IsReady() const { return m_Ready.load(std::memory_order_acquire); }
    // The first failure, or null.
    const char* GetErrorText() const { return m_ErrorText.load(std::memory_order_acquire); }
    // The decoder and its directory; see WebStreamDecoder.h for when each thread may read it.
    WebStreamDecoder* GetDecoder() const { return m_Decoder.get(); }
    int GetBundleInstanceID() const { return m_BundleInstanceID; }
    void SetBundleInstanceID(int instanceID) { m_BundleInstanceID = instanceID; }

    int GetCompletedParts() const { return m_CompletedParts; }
    int GetRefCount() const;
    int GetConsumedBytes() const { return m_ConsumedBytes.load(std::memory_order_acquire); }
    bool IsHeaderParsed() const { return m_HeaderParsed.load(std::memory_order_acquire); }
    // Written by the decoder thread before IsHeaderParsed turns true; read it only afterwards.
    const WebStreamHeader& GetHeader() const { return m_Header; }
    bool IsDownloadComplete() const { return m_DownloadComplete.load(std::memory_order_acquire); }
    bool IsDecodeFinished() const { return m_DecodeFinished.load(std::memory_order_acquire); }
    // Whether UpdateAllWebStreams still visits the stream (it leaves once every part is decoded).
    bool IsInUpdateList() const;
    // Empty for a stream decoded into memory.
    const std::string& GetURL() const { return m_URL; }

private:
    struct Chunk
    {
        size_t used;
        uint8_t* bytes;
    };

    ~WebStream();
    static void* DecoderThreadEntry(void* stream);
    void DecodeChunks();
    // Feeds one chunk; false when decoding has to end.
    bool DecodeChunk(const Chunk& chunk);
    // Every part must end within the unpacked size, or the stream could never become ready.
    bool PartsFitUnpackedSize() const;
    void SetErrorText(const char* text);

    int m_CompletedParts;
    int m_RefCount;
    std::atomic<int> m_ConsumedBytes;
    int m_BundleInstanceID;
    std::atomic<bool> m_Ready;
    std::atomic<bool> m_HeaderParsed;
    std::atomic<bool> m_StopRequested;
    std::atomic<bool> m_DownloadComplete;
    std::atomic<bool> m_DecodeFinished;
    std::atomic<const char*> m_ErrorText;
    WebStreamHeader m_Header;
    Thread m_DecoderThread;
    IntrusiveListElement<WebStream> m_ListNode;
    std::unique_ptr<WebStreamDecoder> m_Decoder;
    Mutex m_ChunkLock;
    std::deque<Chunk> m_Chunks;
    std::string m_URL;
    // Decoder thread only.
    bool m_PartsChecked;
};

// The error of a stream whose download ended without all its bytes.
extern const char kWebStreamDownloadFailed[];

// Main thread, once per frame: UpdateProgress of every stream in the list, under the global lock.
void UpdateAllWebStreams();
// Main thread: makes UpdateAllWebStreams the player loop's updateWebStreams step. A stream made on
// the main thread does this itself; downloads are made on the main thread and do it too.
void InstallWebStreamUpdate();
// Streams in the update list.
size_t GetWebStreamUpdateCount();
// Whether a thread other than the caller holds the global stream lock right now (a snapshot; for
// tests that check who waits under it).
bool IsWebStreamLockHeldByOtherThread();

enum WebStreamFileRegistration
{
    kWebStreamFilesRegistered = 0,
    // A file of the directory is open already: nothing was registered.
    kWebStreamFileAlreadyLoaded = 1,
    // The manager refused a file: the files registered before it were unloaded again.
    kWebStreamFileRefused = 2,
    // The stream was not decoded into memory.
    kWebStreamNotInMemory = 3,
};

// Main thread: registers every file of a stream decoded into memory, in directory order, with the
// persistent manager (LoadStreamFromMemory over the stream's blocks), all under the manager's
// lock, so that either every file is registered or none is. Answers a WebStreamFileRegistration;
// the caller reports failures (after the lock is released).
int RegisterWebStreamFiles(const WebStream& stream, PersistentManager& manager);
