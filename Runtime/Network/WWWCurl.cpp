/*
 * Runs each web download on its own thread through libcurl, while other threads poll it, wait for
 * it or cancel it. Creating a download checks the request, copies the post body and starts the
 * thread; libcurl's callbacks then grow one buffer, collect headers, update progress and hand the
 * bytes to the web stream. When the transfer ends, the error text and result are set before the
 * running flag is cleared, and that flag is what the public calls test. Stopping is cooperative:
 * an abort flag is raised and the callbacks act on it. The last release and the end of the
 * transfer settle under one lock which side deletes the object.
 */
#include "Runtime/Network/WWWCurl.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <strings.h>
#include <sys/stat.h>

#include "PlatformDependent/Posix/RealtimeClock.h"
#include "Runtime/Misc/WebStream.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
const char kWWWCurlUserAgent[] = "QuarnPlayer/3.3.0f4 (http://www.quarn3d.example/)";
const size_t kWWWCurlDefaultPresizeLimit = 64u * 1024u * 1024u;
// Atomic because transfer threads read it in HeaderCallback while another thread may set it.
std::atomic<size_t> s_WWWCurlPresizeLimit{kWWWCurlDefaultPresizeLimit};
// Transfer threads that have not yet returned (an orphaned one frees its download first).
std::atomic<int> s_WWWCurlActiveTransfers{0};

// The downloads whose transfer runs, so quitting can cancel them.
Mutex s_WWWCurlRunningLock;
// Callers must hold s_WWWCurlRunningLock. The set holds plain pointers, so a download has to leave
// it before it is deleted.
std::set<WWWCurl*>& WWWCurlRunning()
{
    static std::set<WWWCurl*> running;
    return running;
}

// Uses the average speed since the start: 25 of 100 bytes after 5 seconds is 5 bytes a second,
// leaving 15 seconds. Elapsed time counts as at least 0.1 seconds so the division holds at the
// very start, and with nothing received the answer is infinity.
double WWWCurlCalculateEta(int64_t downloaded, int64_t total, double startTime)
{
    const double remaining = std::max(0.0, double(total) - double(downloaded));
    const double elapsed = std::max(0.1, GetRealtimeSeconds() - startTime);
    const double speed = double(downloaded) / elapsed;
    if (speed <= 0.0)
        return std::numeric_limits<double>::infinity();
    return remaining / speed;
}

// Adds the authorities of the extra file to those the library already trusts (the system's).
CURLcode WWWCurlAddExtraAuthorities(CURL*, void* sslContext, void* path)
{
    // The call adds to the context's store, so certificates loaded earlier still count. Any return
    // other than CURLE_OK makes libcurl fail the connection.
    SSL_CTX* context = static_cast<SSL_CTX*>(sslContext);
    if (SSL_CTX_load_verify_locations(context, static_cast<const char*>(path), nullptr) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Characters a URL path holds as they are: letters, digits, "-._~", the separators and the
// sub-delimiters.
bool IsPlainURLPathCharacter(char c)
{
    // The NUL test is needed because strchr also finds the terminator. '%', '?' and '#' are left
    // out on purpose of this set: their treatment depends on whether the path is literal.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && strchr("-._~/!$&'()*+,;=:@", c) != nullptr);
}

// A file URL is often a path glued to "file://" (a game's data path, as in a game installed under
// "My Games"): a path may hold bytes a URL cannot (a space, letters outside ASCII), which the
// transfer gets escaped. When the path as written names an existing file, '%', '?' and '#' are
// taken as part of it and escaped too; otherwise they keep their meaning (an escape, a query, a
// fragment), as in a URL written by hand. Other URLs are left as they are.
std::string WWWCurlTransferURL(const std::string& url)
{
    const size_t kSchemeLength = 7;
    if (url.size() < kSchemeLength || strncasecmp(url.c_str(), "file://", kSchemeLength) != 0)
        return url;
    size_t pathStart = kSchemeLength;
    if (url.compare(pathStart, 10, "localhost/") == 0)
        pathStart += 9;
    if (pathStart >= url.size() || url[pathStart] != '/')
        return url;
    const std::string path = url.substr(pathStart);
    struct stat status;
    // Asks the file system about the unescaped text. For "/data/50%25.txt", an existing file of
    // that very name gives "50%2525.txt"; otherwise "%25" is kept as an escape for '%'.
    const bool literalPath = stat(path.c_str(), &status) == 0;
    std::string escaped = url.substr(0, pathStart);
    for (size_t i = 0; i < path.size(); ++i)
    {
        const char c = path[i];
        bool plain = IsPlainURLPathCharacter(c);
        if (!literalPath && (c == '?' || c == '#'))
            plain = true;
        // A '%' keeps its meaning only with two hex digits behind it; a lone one, as in "100%",
        // becomes "%25".
        if (!literalPath && c == '%' && i + 2 < path.size() && IsHexDigit(path[i + 1]) && IsHexDigit(path[i + 2]))
            plain = true;
        if (plain)
        {
            escaped += c;
            continue;
        }
        // Room for '%', two digits and the NUL. The unsigned cast matters for bytes above 127,
        // which a signed char would widen to eight hex digits.
        char code[4];
        snprintf(code, sizeof(code), "%%%02X", static_cast<unsigned char>(c));
        escaped += code;
    }
    return escaped;
}

WWW* WWWCurlFactory(const char* url, const void* postData, size_t postLength, const WWWHeaders& headers, bool cached,
                    int version)
{
    return WWWCurl::Create(url, postData, postLength, headers, cached, version);
}
} // namespace

// Call it from one thread before any download starts: the once-only flag has no lock, and
// libcurl's global setup must come before its other use.
void InstallWWWCurl()
{
    static bool initialised = false;
    if (!initialised)
    {
        curl_global_init(CURL_GLOBAL_ALL);
        initialised = true;
    }
    WWW::SetFactory(WWWCurlFactory);
}

// Also affects transfers already running, for Content-Length lines that arrive after the call.
void WWWCurl::SetContentLengthPresizeLimit(size_t bytes)
{
    s_WWWCurlPresizeLimit.store(bytes);
}

size_t WWWCurl::GetContentLengthPresizeLimit()
{
    return s_WWWCurlPresizeLimit.load();
}

// The buffer starts as two zero bytes, so GetData() has something to point at even when nothing
// arrives.
WWWCurl::WWWCurl(const char* url, bool cached, int version)
    : WWW(cached, version), m_URL(url != nullptr ? url : ""), m_Buffer(static_cast<uint8_t*>(calloc(2, 1))),
      m_Size(0), m_Capacity(2), m_Abort(false), m_Cancelled(false), m_Progress(0.0f), m_UploadProgress(0.0f),
      m_ETA(std::numeric_limits<double>::infinity()), m_StartTime(GetRealtimeSeconds()), m_PostData(nullptr),
      m_PostLength(0), m_HasPost(false), m_PostReadPosition(0), m_Result(0), m_ThreadPriority(2),
      m_TransferRunning(false), m_Orphaned(false)
{
    memset(m_ErrorText, 0, sizeof(m_ErrorText));
    // Capacity must match the real buffer. Refuse() later turns the missing buffer into an error
    // the caller can read.
    if (m_Buffer == nullptr)
        m_Capacity = 0;
}

WWWCurl::~WWWCurl()
{
    if (m_Thread.joinable())
    {
        // The transfer thread frees an orphaned download itself; it cannot wait for itself.
        if (m_Thread.get_id() == std::this_thread::get_id())
            m_Thread.detach();
        else
            m_Thread.join();
    }
    // Only after the join, since the transfer thread uses both buffers until it ends.
    free(m_Buffer);
    free(m_PostData);
}

// No thread is started and the running flag stays false, so there is no transfer to wait for or
// cancel.
WWWCurl* WWWCurl::CreateIdle(const char* url)
{
    return new WWWCurl(url, false, 0);
}

// Hands back an object even for a bad request; the caller learns of the refusal through
// GetError(), as for a failed transfer.
WWWCurl* WWWCurl::Create(const char* url, const void* postData, size_t postLength, const WWWHeaders& headers,
                         bool cached, int version)
{
    WWWCurl* download = new WWWCurl(url, cached, version);
    if (!download->Refuse(url, postData, postLength, headers))
        download->Start(postData, postLength, headers);
    return download;
}

bool WWWCurl::Refuse(const char* url, const void* postData, size_t postLength, const WWWHeaders& headers)
{
    const char* refusal = nullptr;
    if (postData == nullptr && postLength > 0)
        refusal = "Internal error when creating request. Post data is NULL but length is larger than 0";
    else if (postData == nullptr && !headers.empty())
        refusal = "Error when creating request. GET request with custom headers is not supported.";
    else if (postData != nullptr && postLength == 0)
        refusal = "Error when creating request. POST request with a zero-sized post buffer is not supported.";
    else if (m_Buffer == nullptr)
        refusal = "Out of memory when creating request.";
    if (refusal == nullptr)
        return false;
    // Any non-zero result makes GetError() return m_ErrorText. Writing the text here is fine
    // because no transfer thread exists yet.
    m_Result = -1;
    snprintf(m_ErrorText, sizeof(m_ErrorText), "%s", refusal);
    m_Progress = 1.0f;
    return true;
}

void WWWCurl::Start(const void* postData, size_t postLength, const WWWHeaders& headers)
{
    m_RequestHeaders = headers;
    if (postData != nullptr)
    {
        // The body is copied because the transfer reads it after this call has returned. Refuse()
        // has already ruled out a length of zero.
        m_PostData = static_cast<uint8_t*>(malloc(postLength));
        if (m_PostData == nullptr)
        {
            m_Result = -1;
            snprintf(m_ErrorText, sizeof(m_ErrorText), "%s", "Out of memory when creating request.");
            m_Progress = 1.0f;
            return;
        }
        memcpy(m_PostData, postData, postLength);
        m_PostLength = postLength;
        m_HasPost = true;
    }
    m_Result = 0;
    // The flag, the registration and the count must all be set before the thread exists. A very
    // short transfer could otherwise finish first, and its clean-up would then be overwritten,
    // leaving a finished download marked as running.
    m_TransferRunning = true;
    RegisterRunning();
    ++s_WWWCurlActiveTransfers;
    m_Thread = std::thread([this] { RunTransfer(); });
}

void WWWCurl::RegisterRunning()
{
    Mutex::AutoLock lock(s_WWWCurlRunningLock);
    WWWCurlRunning().insert(this);
}

void WWWCurl::UnregisterRunning()
{
    Mutex::AutoLock lock(s_WWWCurlRunningLock);
    WWWCurlRunning().erase(this);
}

// Only raises the flags and does not wait; GetActiveTransferCount() tells when the threads are
// gone. Holding the lock keeps the pointers valid, as a transfer must unregister under it before
// its download can be deleted. m_Cancelled is not set here, so this alone does not produce the
// "cancelled" text.
void WWWCurl::CancelAllTransfers()
{
    Mutex::AutoLock lock(s_WWWCurlRunningLock);
    for (WWWCurl* download : WWWCurlRunning())
        download->m_Abort = true;
}

void WWWCurl::RunTransfer()
{
    FinishTransfer(PerformTransfer());

    // Must come before the running flag is cleared: from then on Release() may delete the
    // download, and the set would hold a dead pointer.
    UnregisterRunning();
    bool orphaned;
    {
        // The same lock as in Release() makes the two steps exclusive. If the last release came
        // first, m_Orphaned is set and this thread deletes; if this block comes first, Release()
        // finds the flag cleared and deletes itself.
        Mutex::AutoLock lock(m_LifeLock);
        m_TransferRunning.store(false, std::memory_order_release);
        orphaned = m_Orphaned;
    }
    if (orphaned)
        delete this;
    // Touches only the global counter, since the object may just have been deleted.
    --s_WWWCurlActiveTransfers;
}

// The abort flag is tested as well as the result, because it can be raised after libcurl's last
// callback, when the transfer still returns 0.
void WWWCurl::FinishTransfer(int result)
{
    m_Result = result;
    // Only a download that arrived whole completes its web stream. After a failure or an abort the
    // stream stays unfinished with its error set: the download is done and reports its own error,
    // and no part of it is decoded or cached as if it were whole.
    if (result == 0 && !m_Abort)
        FeedWebStream(true);
    else
        AbandonWebStream();
}

int WWWCurl::GetActiveTransferCount()
{
    return s_WWWCurlActiveTransfers.load();
}

// Blocks the transfer thread until libcurl is done; all callbacks run inside this call. Its result
// is a CURLcode, where 0 means success.
int WWWCurl::PerformTransfer()
{
    CURL* handle = curl_easy_init();
    // Stays in place when no handle could be made, so the error branch below has a code to
    // describe.
    int result = CURLE_FAILED_INIT;
    curl_slist* headerList = nullptr;
    if (handle != nullptr)
    {
        const std::string transferURL = WWWCurlTransferURL(m_URL);
        curl_easy_setopt(handle, CURLOPT_URL, transferURL.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WWWCurl::WriteCallback);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 demands that the certificate's name matches the host, on top of the chain
        // check above.
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        const char* extraAuthorities = getenv("QUARN_WWW_EXTRA_CA_FILE");
        if (extraAuthorities != nullptr && extraAuthorities[0] != '\0')
        {
            curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &WWWCurlAddExtraAuthorities);
            // libcurl keeps only the pointer, so the environment entry must stay unchanged until
            // the transfer is over.
            curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, extraAuthorities);
        }
        // Keeps libcurl from using signals, which act on the whole process and do not suit
        // transfers on several threads.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        if (m_HasPost)
        {
            m_PostReadPosition = 0;
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_PostLength));
            curl_easy_setopt(handle, CURLOPT_READDATA, this);
            curl_easy_setopt(handle, CURLOPT_READFUNCTION, &WWWCurl::ReadCallback);
            // Set after the caller's headers were copied, so the real body length replaces a value
            // given under the same key.
            m_RequestHeaders["Content-Length"] = FormatString("%zu", m_PostLength);
        }
        if (!m_RequestHeaders.empty())
        {
            for (const auto& header : m_RequestHeaders)
                headerList = curl_slist_append(headerList, (header.first + ": " + header.second).c_str());
            // libcurl does not copy the list, so it is freed only after the handle is cleaned up.
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList);
        }
        // Progress reporting is off by default; without this line ProgressCallback would never
        // run, and a stalled transfer could not be aborted.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &WWWCurl::ProgressCallback);
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https,file");
        // Narrower than the line above: a file URL may be asked for directly, but a server cannot
        // redirect a download to a local file.
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // libcurl writes into this member while the transfer runs, which is why other threads
        // leave it alone until a result is set.
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, m_ErrorText);
        curl_easy_setopt(handle, CURLOPT_USERAGENT, kWWWCurlUserAgent);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &WWWCurl::HeaderCallback);
        if (const char* proxy = getenv("QUARN_PROXYSERVER"))
            curl_easy_setopt(handle, CURLOPT_PROXY, proxy);

        result = curl_easy_perform(handle);
        curl_easy_cleanup(handle);
        curl_slist_free_all(headerList);
    }
    // The most specific reason wins: a cancel, then an error noted by a callback, then libcurl's
    // own text, and last the generic text for the code. A callback that stops the transfer would
    // otherwise show up as a mere write or abort error.
    if (result != CURLE_OK)
    {
        if (m_Cancelled)
            snprintf(m_ErrorText, sizeof(m_ErrorText), "%s", "WWW request was cancelled");
        else if (!m_OwnError.empty())
            snprintf(m_ErrorText, sizeof(m_ErrorText), "%s", m_OwnError.c_str());
        else if (m_ErrorText[0] == '\0')
            snprintf(m_ErrorText, sizeof(m_ErrorText), "%s", curl_easy_strerror(CURLcode(result)));
    }
    // Set on failure too, so code that watches progress sees an end in either case.
    m_Progress = 1.0f;
    m_UploadProgress = 1.0f;
    m_ETA = 0.0;
    return result;
}

void WWWCurl::SetOwnError(const char* text)
{
    // The first error stands, as later ones may only follow from it.
    if (m_OwnError.empty())
        m_OwnError = text;
}

// Grows the buffer to hold at least the needed bytes, and never shrinks it. Without exact it adds
// twice the old capacity: from 2, a need of 1000 gives 1004, then a need of 1500 gives 3508. That
// keeps the number of reallocations low for many small pieces.
bool WWWCurl::Reserve(size_t needed, bool exact)
{
    if (needed <= m_Capacity)
        return true;
    size_t capacity = needed;
    if (!exact)
    {
        // Geometric growth; on overflow fall back to exactly what is needed.
        if (m_Capacity <= (std::numeric_limits<size_t>::max() - needed) / 2)
            capacity = needed + 2 * m_Capacity;
    }
    // realloc may move the buffer, which must not happen while FeedWebStream() is handing it over
    // under this lock.
    Mutex::AutoLock lock(m_PartialDataLock);
    uint8_t* grown = static_cast<uint8_t*>(realloc(m_Buffer, capacity));
    // A failed realloc leaves the old block intact, so m_Buffer still owns it and the destructor
    // frees it.
    if (grown == nullptr)
    {
        SetOwnError("Out of memory while receiving the download.");
        return false;
    }
    m_Buffer = grown;
    m_Capacity = capacity;
    return true;
}

size_t WWWCurl::WriteCallback(char* data, size_t size, size_t count, void* self)
{
    WWWCurl& download = *static_cast<WWWCurl*>(self);
    if (download.m_Abort)
        return CURL_WRITEFUNC_ERROR;
    if (count != 0 && size > std::numeric_limits<size_t>::max() / count)
        return CURL_WRITEFUNC_ERROR;
    const size_t n = size * count;
    // Relaxed is enough, since during a transfer only this thread changes the size.
    const size_t oldSize = download.m_Size.load(std::memory_order_relaxed);
    if (n > std::numeric_limits<size_t>::max() - oldSize)
    {
        download.SetOwnError("The download is larger than memory can address.");
        return CURL_WRITEFUNC_ERROR;
    }
    if (!download.Reserve(oldSize + n, false))
        return CURL_WRITEFUNC_ERROR;
    // Skipped for an empty piece, where there is nothing to copy and the pointer need not be
    // valid.
    if (n != 0)
        memcpy(download.m_Buffer + oldSize, data, n);
    // Stored after the copy and with release order, so a thread that loads the new size with
    // acquire also sees the bytes it covers.
    download.m_Size.store(oldSize + n, std::memory_order_release);
    download.FeedWebStream(false);
    return n;
}

// Serves the body piece by piece: 10 bytes asked for 4 at a time go out as 4, 4, 2 and then 0,
// which libcurl takes as the end.
size_t WWWCurl::ReadCallback(char* buffer, size_t size, size_t count, void* self)
{
    WWWCurl& download = *static_cast<WWWCurl*>(self);
    if (download.m_Abort)
        return CURL_READFUNC_ABORT;
    // An overflowing product becomes the largest size, and the minimum below then limits it to
    // what is left of the body.
    const size_t wanted = (count != 0 && size > std::numeric_limits<size_t>::max() / count) ? SIZE_MAX : size * count;
    const size_t n = std::min(wanted, download.m_PostLength - download.m_PostReadPosition);
    memcpy(buffer, download.m_PostData + download.m_PostReadPosition, n);
    download.m_PostReadPosition += n;
    return n;
}

// Called once for each header line. Any return other than the byte count makes libcurl stop the
// transfer.
size_t WWWCurl::HeaderCallback(char* data, size_t size, size_t count, void* self)
{
    WWWCurl& download = *static_cast<WWWCurl*>(self);
    if (download.m_Abort)
        return 0;
    if (count != 0 && size > std::numeric_limits<size_t>::max() / count)
        return 0;
    const size_t n = size * count;
    // The line as text, up to its first NUL.
    const std::string line = n != 0 ? std::string(data, strnlen(data, n)) : std::string();

    long long announced = 0;
    // Only a sizing hint: a line that does not match, or a length of zero or less, just leaves the
    // buffer to grow on demand.
    if (sscanf(line.c_str(), "Content-Length:%lld", &announced) == 1 && announced > 0)
    {
        // A server may announce any length: reserve at most the limit up front; the rest grows
        // as the bytes really arrive.
        const size_t limit = GetContentLengthPresizeLimit();
        // With the default limit of 64 MiB, an announced 1 GiB reserves 64 MiB and an announced 10
        // MiB reserves exactly that.
        const size_t wanted = std::min<unsigned long long>((unsigned long long)announced, limit);
        if (wanted > download.m_Capacity && !download.Reserve(wanted, true))
            return 0;
    }

    // Taken only now because Reserve() above locks the same mutex. It guards the header text
    // against GetResponseHeaders() on another thread.
    Mutex::AutoLock lock(download.m_PartialDataLock);
    // The sum covers the whole transfer, so the headers of redirects count towards the limit too.
    // The 2 is for the line ending added below.
    if (download.m_ResponseHeaders.size() + line.size() + 2 > kMaxResponseHeaderBytes)
    {
        download.SetOwnError("The response headers are too long.");
        return 0;
    }
    download.m_ResponseHeaders += line;
    download.m_ResponseHeaders += "\r\n";
    return n;
}

namespace
{
// A fraction within 0..1 whatever counts arrive.
float WWWCurlFraction(int64_t done, int64_t total)
{
    const double fraction = double(done) / double(total);
    // Written as "greater than zero" so that a NaN from 0/0 also ends up as 0.
    return fraction > 0.0 ? float(std::min(1.0, fraction)) : 0.0f;
}
} // namespace

// libcurl also calls this while no data flows, so an abort takes effect on a silent connection; a
// non-zero return stops the transfer.
int WWWCurl::ProgressCallback(void* self, int64_t downloadTotal, int64_t downloaded, int64_t uploadTotal,
                              int64_t uploaded)
{
    WWWCurl& download = *static_cast<WWWCurl*>(self);
    if (download.m_Abort)
        return -1;
    // The total stays 0 until the response length is known. Once it is, the upload must be over
    // and counts as complete; before that only the upload fraction moves.
    if (downloadTotal > 0)
    {
        download.m_Progress = WWWCurlFraction(downloaded, downloadTotal);
        download.m_ETA = WWWCurlCalculateEta(downloaded, downloadTotal, download.m_StartTime);
        download.m_UploadProgress = 1.0f;
    }
    else if (uploadTotal > 0)
    {
        download.m_UploadProgress = WWWCurlFraction(uploaded, uploadTotal);
    }
    return 0;
}

// Passes the whole buffer from its start each time, not just the new piece. The lock keeps pointer
// and size together during the handover.
void WWWCurl::FeedWebStream(bool isDone)
{
    Mutex::AutoLock lock(m_PartialDataLock);
    HandOverToWebStream(m_Buffer, m_Size.load(std::memory_order_relaxed), isDone, m_ThreadPriority);
}

// Counts under m_LifeLock so that Release() can look at the count and act on it as one step.
void WWWCurl::Retain()
{
    Mutex::AutoLock lock(m_LifeLock);
    WWW::Retain();
}

void WWWCurl::Release()
{
    bool deleteNow = false;
    {
        Mutex::AutoLock lock(m_LifeLock);
        if (GetRefCount() > 1)
        {
            WWW::Release();
            return;
        }
        if (m_TransferRunning.load(std::memory_order_acquire))
        {
            // Nobody wants the bytes any more: stop the transfer and let its thread free us.
            m_Orphaned = true;
            // Raised under the lock together with m_Orphaned, so the transfer thread cannot finish
            // between the two without seeing that it must delete.
            m_Abort = true;
        }
        else
        {
            deleteNow = true;
        }
    }
    // Outside the block because the lock is a member and must be released before the object goes.
    // Only the local is read here, as the transfer thread may already have freed an orphaned
    // download.
    if (deleteNow)
        delete this;
}

// Blocks until the download is done. The pointer belongs to the download and is valid only as long
// as the caller keeps a reference.
const uint8_t* WWWCurl::GetData()
{
    WaitUntilDone();
    return m_Buffer;
}

size_t WWWCurl::GetSize()
{
    WaitUntilDone();
    return m_Size.load(std::memory_order_acquire);
}

// Infinity until the length is known and the first bytes have arrived; 0 once done, also after a
// failure.
float WWWCurl::GetDownloadEstimate()
{
    return IsDone() ? 0.0f : float(m_ETA.load());
}

void WWWCurl::Cancel()
{
    // Too late to cancel: the result and error of a finished transfer stay as they are.
    if (!m_TransferRunning.load(std::memory_order_acquire))
        return;
    // The transfer thread owns the error text while it runs: it writes this one when it ends.
    m_Cancelled = true;
    // Raised after m_Cancelled, so that when a callback stops the transfer, PerformTransfer()
    // already finds the reason for its error text.
    m_Abort = true;
}

bool WWWCurl::IsDone()
{
    // The acquire load pairs with the release store in RunTransfer(), so a caller that sees the
    // transfer ended also sees its result, error text and data.
    return IsDoneWithTransfer(!m_TransferRunning.load(std::memory_order_acquire));
}

const char* WWWCurl::GetError()
{
    // The result is stored after the error text is complete, so a non-zero value means the text
    // can be read.
    if (m_Result.load() != 0)
        return m_ErrorText;
    if (WebStream* stream = GetWebStream())
    {
        if (const char* streamError = stream->GetErrorText())
        {
            std::string text = std::string(streamError) + " URL: " + m_URL;
            if (text.size() > 255)
                text.resize(255);
            // Kept in a member so the returned pointer outlives this call; the next call that
            // finds a stream error replaces it.
            m_StreamErrorText = text;
            return m_StreamErrorText.c_str();
        }
    }
    return nullptr;
}

const char* WWWCurl::GetResponseHeaders()
{
    Mutex::AutoLock lock(m_PartialDataLock);
    // The caller gets a copy because the transfer thread may still append and move the original.
    // The pointer holds until the next call.
    m_ResponseHeadersCopy = m_ResponseHeaders;
    return m_ResponseHeadersCopy.c_str();
}

void WWWCurl::WaitUntilDone()
{
    // A thread cannot join itself, so a call from the transfer thread skips the join.
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
    {
        Mutex::AutoLock lock(m_JoinLock);
        // Looked at again under the lock, since another waiter may have joined in the meantime and
        // a second join would throw.
        if (m_Thread.joinable())
            m_Thread.join();
    }
    // Must follow the join: the transfer thread makes the last handover to the stream, or abandons
    // it, just before it ends.
    WaitForWebStream();
}

void WWWCurl::SetThreadPriority(int priority)
{
    // Remembered for the next FeedWebStream(), which passes it on; a stream that already exists is
    // told directly below. The transfer thread's own priority does not change.
    m_ThreadPriority = priority;
    if (WebStream* stream = GetWebStream())
        stream->SetThreadPriority(priority);
}
