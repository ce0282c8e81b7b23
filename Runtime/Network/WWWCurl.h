#pragma once

// The download the player uses: one request over libcurl on a transfer thread of its own, polled
// by the main thread. InstallWWWCurl makes WWW::Create answer this kind.
//
// Downloads come from servers we do not control, so everything they send is bounded: the receive
// buffer is pre-sized from "Content-Length" only up to a limit (the rest grows as bytes arrive,
// each growth checked for overflow and a failed allocation ends the transfer with an error), the
// response-header text is bounded, redirects are limited and may only go to http and https.
//
// Releasing the last reference while the transfer runs cancels it and returns at once; the
// transfer thread frees the object when libcurl gives control back.
//
// Settings:
// - SetContentLengthPresizeLimit: how much an announced length may reserve up front (64 MiB).
// - the environment variable "QUARN_WWW_EXTRA_CA_FILE": a PEM file of certificate authorities
//   trusted for https in addition to the system's own.
// - the environment variable "QUARN_PROXYSERVER": the proxy every request goes through.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "Runtime/Misc/WWW.h"
#include "Runtime/Threads/Mutex.h"

class WWWCurl : public WWW
{
public:
    // Refusals answer a download that is done at once; otherwise the transfer has started.
    static WWWCurl* Create(const char* url, const void* postData, size_t postLength, const WWWHeaders& headers,
                           bool cached, int version);
    // A download whose transfer never starts: the fuzz target drives its callbacks directly.
    static WWWCurl* CreateIdle(const char* url);

    void Retain() override;
    void Release() override;

    const uint8_t* GetData() override;
    size_t GetSize() override;
    const uint8_t* GetPartialData() override { return m_Buffer; }
    size_t GetPartialSize() override { return m_Size.load(std::memory_order_acquire); }
    float GetDownloadEstimate() override;
    void LockPartialData() override { m_PartialDataLock.Lock(); }
    void UnlockPartialData() override { m_PartialDataLock.Unlock(); }
    void Cancel() override;
    bool IsDone() override;
    float GetProgress() override { return m_Progress.load(std::memory_order_relaxed); }
    float GetUploadProgress() override { return m_UploadProgress.load(std::memory_order_relaxed); }
    const char* GetError() override;
    const char* GetURL() override { return m_URL.c_str(); }
    // A copy taken under the partial-data lock; valid until the next call on this thread.
    const char* GetResponseHeaders() override;
    void WaitUntilDone() override;
    void SetThreadPriority(int priority) override;
    int GetThreadPriority() override { return m_ThreadPriority; }

    // The transfer's own callbacks (libcurl's signatures); public for the fuzz target.
    static size_t WriteCallback(char* data, size_t size, size_t count, void* self);
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* self);
    static int ProgressCallback(void* self, int64_t downloadTotal, int64_t downloaded, int64_t uploadTotal,
                                int64_t uploaded);
    // Hands what has arrived to the web-stream probe, as the transfer thread does after each block.
    void FeedWebStream(bool isDone);
    // Ends the transfer with libcurl's result, as the transfer thread does: a download that arrived
    // whole (result 0, no abort) completes its web stream; a failed or stopped one abandons it.
    void FinishTransfer(int result);

    static void SetContentLengthPresizeLimit(size_t bytes);
    static size_t GetContentLengthPresizeLimit();
    static constexpr size_t kMaxResponseHeaderBytes = 1024 * 1024;
    static constexpr long kMaxRedirects = 30;
    // Cancels every download whose transfer is running (the player is quitting); does not wait.
    static void CancelAllTransfers();
    // Transfer threads still running, orphaned ones included.
    static int GetActiveTransferCount();

private:
    WWWCurl(const char* url, bool cached, int version);
    ~WWWCurl() override;

    bool Refuse(const char* url, const void* postData, size_t postLength, const WWWHeaders& headers);
    void Start(const void* postData, size_t postLength, const WWWHeaders& headers);
    void RunTransfer();
    int PerformTransfer();
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* self);
    static int ProgressCallbackDouble(void* self, double downloadTotal, double downloaded, double uploadTotal,
                                      double uploaded);
    // Makes room for at least `needed` bytes; false (with the transfer's error set) when it cannot.
    bool Reserve(size_t needed, bool exact);
    void SetOwnError(const char* text);
    void RegisterRunning();
    void UnregisterRunning();

    std::string m_URL;
    uint8_t* m_Buffer;
    std::atomic<size_t> m_Size;
    size_t m_Capacity;
    Mutex m_PartialDataLock;
    char m_ErrorText[256];
    // Our own reason a transfer ended (header text too long, out of memory), kept over libcurl's.
    std::string m_OwnError;
    std::atomic<bool> m_Abort;
    std::atomic<bool> m_Cancelled;
    std::atomic<float> m_Progress;
    std::atomic<float> m_UploadProgress;
    std::atomic<double> m_ETA;
    double m_StartTime;
    uint8_t* m_PostData;
    size_t m_PostLength;
    bool m_HasPost;
    size_t m_PostReadPosition;
    WWWHeaders m_RequestHeaders;
    std::string m_ResponseHeaders;
    std::string m_ResponseHeadersCopy;
    std::string m_StreamErrorText;
    std::atomic<int> m_Result;
    int m_ThreadPriority;

    // Guards the transfer-running and orphaned flags together with the reference count, so the
    // last release and the end of the transfer agree on who frees the object.
    Mutex m_LifeLock;
    std::atomic<bool> m_TransferRunning;
    bool m_Orphaned;
    Mutex m_JoinLock;
    std::thread m_Thread;
};

// Makes WWW::Create answer WWWCurl downloads (libcurl is set up once, here).
void InstallWWWCurl();
