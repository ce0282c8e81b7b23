#include "Runtime/Misc/WWWCached.h"

#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleUtility.h"
#include "Runtime/Misc/CachedAssetBundleLoadOperation.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/DownloadCache.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Misc/URLUtility.h"
#include "Runtime/Misc/WebStream.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
const double kWaitPollSeconds = 0.05;
const char kDownloadNotStarted[] = "The download could not be started.";
const char kCannotWaitDuringLoadStep[] =
    "The cached download of %s cannot be waited for while a level is being loaded (in Awake or "
    "OnLevelWasLoaded of the level's objects): yield the download from a coroutine instead.";
} // namespace

WWWCached::WWWCached(const char* url, int version)
    : WWW(false, version), m_URL(url != nullptr ? url : ""), m_Version(version),
      m_ThreadPriority(Thread::kNormalPriority), m_InnerDownload(nullptr), m_CacheLoad(nullptr),
      m_LoadedFromCacheAfterDownload(false), m_Done(false), m_BundleHandedOut(false)
{
    if (GetCachingManager().GetEnabled() && StartCacheLoad())
        return;
    StartDownload(false);
}

WWWCached::~WWWCached()
{
    ReleaseCacheLoad();
    ReleaseInnerDownload();
}

void WWWCached::LogDataAccessError()
{
    ErrorString("WWWCached data can only be accessed using the assetBundle property!");
}

const uint8_t* WWWCached::GetData()
{
    LogDataAccessError();
    return nullptr;
}

size_t WWWCached::GetSize()
{
    LogDataAccessError();
    return 0;
}

const uint8_t* WWWCached::GetPartialData()
{
    LogDataAccessError();
    return nullptr;
}

size_t WWWCached::GetPartialSize()
{
    LogDataAccessError();
    return 0;
}

bool WWWCached::CacheLoadSucceeded() const
{
    return m_CacheLoad != nullptr && m_CacheLoad->Succeeded();
}

float WWWCached::GetDownloadEstimate()
{
    if (m_LoadedFromCacheAfterDownload || CacheLoadSucceeded())
        return 0.0f;
    return m_InnerDownload != nullptr ? m_InnerDownload->GetDownloadEstimate() : 0.0f;
}

float WWWCached::GetProgress()
{
    if (m_LoadedFromCacheAfterDownload || CacheLoadSucceeded())
        return 1.0f;
    return m_InnerDownload != nullptr ? m_InnerDownload->GetProgress() : 0.0f;
}

const char* WWWCached::GetError()
{
    if (!m_ErrorText.empty())
        return m_ErrorText.c_str();
    return m_InnerDownload != nullptr ? m_InnerDownload->GetError() : nullptr;
}

bool WWWCached::CanAccessData()
{
    if (const char* error = GetError())
    {
        ErrorString(FormatString("You are trying to load data from a www stream which had the following error when "
                                 "downloading.\n%s",
                                 error));
        return false;
    }
    return m_InnerDownload != nullptr ? m_InnerDownload->CanAccessData() : true;
}

void WWWCached::SetThreadPriority(int priority)
{
    // Kept as well, so a download that follows later runs at the priority scripts asked for.
    m_ThreadPriority = priority;
    if (m_InnerDownload != nullptr)
        m_InnerDownload->SetThreadPriority(priority);
}

bool WWWCached::StartCacheLoad()
{
    m_CacheLoad = GetCachingManager().LoadCachedAssetBundle(m_URL, m_Version);
    return m_CacheLoad != nullptr;
}

void WWWCached::StartDownload(bool useCache)
{
    ReleaseInnerDownload();
    PrintToConsole("starting www download: %s\n", ScrubURLForLog(m_URL).c_str());
    m_InnerDownload = WWW::Create(m_URL.c_str(), nullptr, 0, WWWHeaders(), useCache, m_Version);
    if (m_InnerDownload == nullptr)
    {
        // Nothing would ever finish this object: it ends here, with an error scripts can read.
        m_ErrorText = kDownloadNotStarted;
        m_Done = true;
        return;
    }
    m_InnerDownload->Retain();
    m_InnerDownload->SetThreadPriority(m_ThreadPriority);
}

void WWWCached::ReleaseInnerDownload()
{
    if (m_InnerDownload != nullptr)
    {
        m_InnerDownload->Release();
        m_InnerDownload = nullptr;
    }
}

void WWWCached::ReleaseCacheLoad()
{
    if (m_CacheLoad != nullptr)
    {
        m_CacheLoad->Release();
        m_CacheLoad = nullptr;
    }
}

bool WWWCached::IsDone()
{
    if (m_Done)
        return true;

    if (m_InnerDownload == nullptr)
    {
        if (m_CacheLoad == nullptr || !m_CacheLoad->IsDone())
            return false;
        if (m_CacheLoad->Succeeded())
            return true;
        if (m_CacheLoad->IsDuplicateFileError())
        {
            m_ErrorText = m_CacheLoad->GetErrorText();
            m_Done = true;
        }
        else if (m_LoadedFromCacheAfterDownload)
        {
            // The entry just written does not load: download again, without caching.
            StartDownload(false);
        }
        else
        {
            // A cache still scanning its folder cannot take a new entry yet.
            StartDownload(GetCachingManager().GetCurrentCache()->IsReady());
        }
        ReleaseCacheLoad();
        return false;
    }

    if (!m_InnerDownload->IsDone())
        return false;

    const char* error = m_InnerDownload->GetError();
    const bool cached = m_InnerDownload->GetCacheFlag();
    if (cached && error == nullptr)
    {
        m_LoadedFromCacheAfterDownload = true;
        PrintToConsole("loading from cache: %s\n", ScrubURLForLog(m_URL).c_str());
        if (StartCacheLoad())
            ReleaseInnerDownload();
        else
            StartDownload(false);
        return false;
    }
    if (cached)
    {
        // The stream could not write the cache (a full cache, say): the bundle comes from a plain
        // download instead.
        WebStream* stream = m_InnerDownload->GetWebStream();
        if (stream != nullptr && stream->GetErrorText() != nullptr)
        {
            StartDownload(false);
            return false;
        }
    }
    else if (error == nullptr)
    {
        return true;
    }
    m_ErrorText = error != nullptr ? error : "";
    m_Done = true;
    ReleaseInnerDownload();
    return false;
}

bool WWWCached::CanWaitForCacheLoad()
{
    if (m_CacheLoad == nullptr || m_CacheLoad->IsDone() || !GetPreloadManager().IsRunningMainThreadStep())
        return true;
    // The load is queued behind the operation whose step is running, and the loading thread
    // cannot take it before that step returns.
    ErrorString(FormatString(kCannotWaitDuringLoadStep, ScrubURLForLog(m_URL).c_str()));
    return false;
}

void WWWCached::WaitUntilDone()
{
    while (!IsDone())
    {
        if (!CanWaitForCacheLoad())
            return;
        if (m_InnerDownload != nullptr)
            m_InnerDownload->WaitUntilDone();
        if (m_CacheLoad != nullptr)
            GetPreloadManager().UpdatePreloading();
        Thread::Sleep(kWaitPollSeconds);
    }
}

void WWWCached::Cancel()
{
    if (m_InnerDownload != nullptr)
        m_InnerDownload->Cancel();
    if (m_CacheLoad != nullptr && !m_BundleHandedOut)
    {
        if (!m_CacheLoad->IsDone() && GetPreloadManager().IsRunningMainThreadStep())
        {
            // The load cannot finish before this step returns: it unloads what it makes itself.
            m_CacheLoad->DiscardResult();
        }
        else
        {
            // The load may be about to hand a bundle to nobody: wait for it and unload what it made.
            while (!m_CacheLoad->IsDone())
            {
                GetPreloadManager().UpdatePreloading();
                Thread::Sleep(kWaitPollSeconds);
            }
            if (AssetBundle* bundle = CastToAssetBundle(m_CacheLoad->GetResultInstanceID()))
                UnloadAssetBundle(*bundle, true);
        }
    }
    m_Done = true;
}

AssetBundle* WWWCached::GetAssetBundle()
{
    WaitUntilDone();
    // Not done (the wait was refused): nothing is handed out, so a later dispose still unloads
    // what the load makes.
    if (!IsDone())
        return nullptr;
    if (m_InnerDownload != nullptr && !m_InnerDownload->GetCacheFlag())
        return ExtractAssetBundle(*m_InnerDownload);
    if (m_CacheLoad != nullptr)
    {
        m_BundleHandedOut = true;
        return CastToAssetBundle(m_CacheLoad->GetResultInstanceID());
    }
    return nullptr;
}
