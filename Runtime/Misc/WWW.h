#pragma once

// A download (web request), as the asset-bundle, cache and web-stream code sees it: a reference
// counted object whose transfer runs on a thread of its own. The networking layer implements the
// transfer (Create makes its kind of download); this interface keeps what every download shares:
// the reference count, the rules for when a download that carries a web stream is done and when
// its data may be read, and the hand-over of downloaded bytes to a web stream.
//
// The web-stream hand-over: after each block lands in the download buffer, the transfer thread
// calls HandOverToWebStream with the whole buffer so far. Until the buffer's first bytes decide
// the matter it is parsed as a web-stream header; once it parses, a WebStream is created (for the
// download's URL and version when the download is to be cached, else into memory), runs at the
// download's thread priority, receives every byte so far and every later one, and is held until
// the download is destroyed. A transfer that ends with every byte hands over with last set, and
// the stream completes; one that fails, or is cancelled or stopped, abandons the stream instead
// (AbandonWebStream): it stays unfinished with its error set, so the download is done, reports
// its own error, and nothing of it is decoded to the end or cached as if it were whole.
//
// The virtual operations are in the order the download's callers rely on. Reference counting and
// creation: any thread; the rest: main thread, unless it says otherwise.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "Runtime/Threads/Mutex.h"

class WebStream;

typedef std::map<std::string, std::string> WWWHeaders;

class WWW
{
public:
    enum Kind
    {
        kWWWOrdinary = 0,
        kWWWCached = 2,
    };

    // Releases the attached web stream. An implementation stops its transfer thread first.
    virtual ~WWW();
    // The count starts at 0: whoever keeps the download takes a reference. The release that
    // brings it to 0 or below deletes it.
    virtual void Retain();
    virtual void Release();

    // The downloaded bytes: all of them once done, and what has arrived so far (read between
    // LockPartialData and UnlockPartialData while the transfer runs).
    virtual const uint8_t* GetData() = 0;
    virtual size_t GetSize() = 0;
    virtual const uint8_t* GetPartialData() = 0;
    virtual size_t GetPartialSize() = 0;
    // Estimated seconds until the download is done; 0 once it is.
    virtual float GetDownloadEstimate() = 0;
    virtual void LockPartialData() = 0;
    virtual void UnlockPartialData() = 0;
    // Scripts disposed of the download: stop the transfer.
    virtual void Cancel() = 0;
    // An ordinary download: IsDoneWithTransfer.
    virtual bool IsDone() = 0;
    virtual float GetProgress() = 0;
    virtual float GetUploadProgress() = 0;
    // Null when there is none. An ordinary download answers its transfer's error, else the error
    // text of its web stream.
    virtual const char* GetError() = 0;
    virtual const char* GetURL() = 0;
    virtual const char* GetResponseHeaders() = 0;
    // Whether the downloaded data may be read now: false, with an error, after a failure, or while
    // a download not from "file://" is unfinished (it would block the frame); true otherwise.
    virtual bool CanAccessData();
    // Returns once the transfer has ended and, with a web stream attached, the stream's decoder
    // has ended and its progress is up to date (WaitForWebStream).
    virtual void WaitUntilDone() = 0;
    // 1: the data may be used.
    virtual int CheckCrossDomain() { return 1; }
    virtual int GetKind() { return kWWWOrdinary; }
    // The attached stream, or null; any thread.
    virtual WebStream* GetWebStream() { return m_WebStream.load(std::memory_order_acquire); }
    virtual void SetThreadPriority(int priority) = 0;
    // The priority last set (the engine's scale; normal until one is set).
    virtual int GetThreadPriority() { return 2; }

    // Whether the download was asked to write its web stream into the download cache.
    bool GetCacheFlag() const { return m_CacheFlag; }
    int GetCacheVersion() const { return m_CacheVersion; }
    int GetRefCount();

    // A new download of the kind the networking layer installed, started; null (with an error)
    // when none is installed. No post data and no headers make a GET request. With cached set, a
    // web stream it carries writes a download-cache entry for the URL and version.
    static WWW* Create(const char* url, const void* postData, size_t postLength, const WWWHeaders& headers,
                       bool cached, int version);

    typedef WWW* (*Factory)(const char* url, const void* postData, size_t postLength, const WWWHeaders& headers,
                            bool cached, int version);
    // The networking layer installs its factory at start-up; null uninstalls it.
    static void SetFactory(Factory factory);

protected:
    // Made on the main thread, which installs the web streams' per-frame step.
    WWW(bool cached, int version);
    WWW(const WWW&) = delete;
    WWW& operator=(const WWW&) = delete;

    // Transfer thread, after each block: buffer holds every byte downloaded so far; last is set
    // on the final call. threadPriority is the transfer thread's own.
    void HandOverToWebStream(const uint8_t* buffer, size_t size, bool last, int threadPriority);
    // Transfer thread, once the transfer has failed or stopped: an attached stream is abandoned
    // (WebStream::AbandonDownload), never completed. Nothing when none is attached.
    void AbandonWebStream();
    // IsDone of an ordinary download: with a web stream attached, once the stream is ready or has
    // failed; otherwise once the transfer has ended.
    bool IsDoneWithTransfer(bool transferEnded);
    // For WaitUntilDone, after the transfer thread has ended.
    void WaitForWebStream();

private:
    enum HandOverState
    {
        kUndecided,
        kPlainDownload,
        kWebStreamAttached,
    };

    Mutex m_RefCountLock;
    int m_RefCount;
    bool m_CacheFlag;
    int m_CacheVersion;
    std::atomic<WebStream*> m_WebStream;
    // Transfer thread only.
    HandOverState m_HandOverState;
    size_t m_HandedOverBytes;
};
