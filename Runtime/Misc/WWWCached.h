#pragma once

// A download of an asset bundle that goes through the download cache, identified by its URL and a
// version. It first loads the bundle from the cache; on a miss it downloads the bundle with an
// ordinary download whose web stream writes a new cache entry as it decodes, then loads the bundle
// from that entry. When caching is not possible (the cache is still scanning, or cannot make room,
// or the new entry does not load) a plain download follows, and the bundle comes from its stream.
//
// Its only product is the bundle (GetAssetBundle, or ExtractAssetBundle of it): the raw-data
// accessors log an error and answer nothing. Scripts otherwise treat it as any download: progress,
// done, error, URL, thread priority, disposal (Cancel).
//
// Main thread, except the reference count.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Runtime/Misc/WWW.h"

class AssetBundle;
class CachedAssetBundleLoadOperation;

class WWWCached : public WWW
{
public:
    // Starts the load from the cache, or, with the cache disabled, a plain download at once.
    WWWCached(const char* url, int version);
    // Releases the cache load and the inner download.
    ~WWWCached() override;

    // "WWWCached data can only be accessed using the assetBundle property!", and nothing.
    const uint8_t* GetData() override;
    size_t GetSize() override;
    const uint8_t* GetPartialData() override;
    size_t GetPartialSize() override;
    float GetDownloadEstimate() override;
    void LockPartialData() override {}
    void UnlockPartialData() override {}
    // Cancels the inner download; a bundle the cache load produced that nobody received yet is
    // unloaded with everything loaded from it (inside an operation's main-thread step, by the
    // load itself once it has made the bundle, since it cannot be waited for there).
    void Cancel() override;
    // Also drives the fall-backs from cache to download: call it until it answers true.
    bool IsDone() override;
    float GetProgress() override;
    float GetUploadProgress() override { return 0.0f; }
    const char* GetError() override;
    const char* GetURL() override { return m_URL.c_str(); }
    const char* GetResponseHeaders() override { return m_ResponseHeaders.c_str(); }
    bool CanAccessData() override;
    // Inside an operation's main-thread step (a level's Awake or "OnLevelWasLoaded") a cache load
    // cannot finish before the step returns: the wait logs an error and returns undone instead
    // of never returning.
    void WaitUntilDone() override;
    int GetKind() override { return kWWWCached; }
    WebStream* GetWebStream() override { return nullptr; }
    void SetThreadPriority(int priority) override;
    int GetThreadPriority() override { return m_ThreadPriority; }

    // Waits until done, then the bundle: extracted from a plain inner download, else the cache
    // load's result; null on failure, or when the wait was refused (still loading).
    AssetBundle* GetAssetBundle();

    // For scripts' progress and tests: the current inner download and cache load, or null.
    WWW* GetInnerDownload() const { return m_InnerDownload; }
    CachedAssetBundleLoadOperation* GetCacheLoad() const { return m_CacheLoad; }
    bool IsLoadedFromCacheAfterDownload() const { return m_LoadedFromCacheAfterDownload; }

private:
    // A new ordinary download of the URL (writing the cache when useCache), replacing the previous.
    void StartDownload(bool useCache);
    // A new cache load; false when none could be made.
    bool StartCacheLoad();
    // False, with an error, when a cache load is pending and the main thread is inside an
    // operation's main-thread step.
    bool CanWaitForCacheLoad();
    void ReleaseInnerDownload();
    void ReleaseCacheLoad();
    bool CacheLoadSucceeded() const;
    void LogDataAccessError();

    std::string m_URL;
    int m_Version;
    int m_ThreadPriority;
    WWW* m_InnerDownload;
    CachedAssetBundleLoadOperation* m_CacheLoad;
    std::string m_ErrorText;
    std::string m_ResponseHeaders;
    bool m_LoadedFromCacheAfterDownload;
    bool m_Done;
    bool m_BundleHandedOut;
};
