#pragma once

// Loading an asset bundle from its entry in the download cache (CachingManager::LoadCachedAssetBundle).
//
// On the loading thread: the entry of the URL and version in the current cache is locked (its
// "__lock", so eviction and clean-ups leave its files alone while the bundle uses them), its
// "__info" is read and rewritten (the entry was used now), and every file it lists is registered
// with the persistent manager as an external stream: all of them, or none when one of the names is
// open already (the duplicate-file error) or a registration is refused. The bundle is the first
// file's object of local ID 1, read on the loading thread, or a new empty one; it receives the
// cache-file list, which carries the entry's lock from then on. On the main thread: the objects
// read are integrated, a new bundle gets its run-time instance ID and is woken, and the operation
// is done with the bundle's instance ID as its result.
//
// Failures are recorded, not logged: the cached download that waits for this operation downloads
// the bundle instead, except after the duplicate-file error, which it reports.

#include <atomic>
#include <cstdint>
#include <string>

#include "Runtime/Misc/PreloadManager.h"

class AssetBundle;

class CachedAssetBundleLoadOperation : public PreloadManagerOperation
{
public:
    CachedAssetBundleLoadOperation(const std::string& url, int version);
    // Deletes a bundle it made that never reached the main thread.
    ~CachedAssetBundleLoadOperation() override;

    // Loading thread.
    void Perform() override;
    // Main thread.
    void IntegrateMainThread() override;
    bool HasIntegrateMainThread() override { return true; }
    bool MustCompleteNextFrame() override { return false; }

    // The bundle's instance ID once done; 0 on failure.
    int32_t GetResultInstanceID() const { return m_ResultInstanceID.load(); }
    // Done with a bundle.
    bool Succeeded() const { return m_Done.load() && m_ResultInstanceID.load() != 0; }
    // Read these once the operation is done.
    const std::string& GetErrorText() const { return m_ErrorText; }
    bool IsDuplicateFileError() const { return m_DuplicateFileError; }

    // Main thread: nobody will take the bundle (its download was disposed of while the load could
    // not be waited for). The main-thread step unloads it, with everything loaded from it, as soon
    // as it is made, and the result stays 0.
    void DiscardResult() { m_DiscardResult = true; }

    const std::string& GetURL() const { return m_URL; }
    int GetVersion() const { return m_Version; }

private:
    void Fail(const std::string& error);

    std::string m_URL;
    int m_Version;
    std::atomic<int32_t> m_ResultInstanceID;
    // The bundle waiting for the main-thread step, and whether this operation made it.
    AssetBundle* m_WaitingBundle;
    bool m_CreatedBundle;
    std::string m_ErrorText;
    bool m_DuplicateFileError;
    // Main thread only.
    bool m_DiscardResult;
};

extern const char kCachedBundleDuplicateFileError[];
