#pragma once

// An asset bundle: a set of serialized files that arrives at run time (a web stream decoded into
// memory, or an entry of the download cache) and the one object that indexes their assets by
// name. The object lives in the bundle's first file under local ID 1, or is made empty when the
// bundle carries none.
//
// Registered class 142, provided to the engine's class list from this library
// (ProvideEngineClassImplementations).
//
// The container maps lower-cased asset names to AssetInfo entries, several per name allowed,
// ordered byte-wise by name; lookups lower their query (A-Z only) first. Each entry names its
// asset and the slice of the preload table that loading it asynchronously reads first.
//
// A bundle keeps its files registered while it lives: through the web stream it holds a
// reference to (whose decoded blocks the files are read from), or through the cache-file list of
// a bundle loaded from the download cache (which also holds the cache entry's folder lock, so
// eviction cannot delete the files under it). Unloading goes through UnloadAssetBundle
// (SaveAndLoadHelper.h). Its hide flags are exactly 4 from construction: it survives level
// teardown and is a root of the collector of unused assets, which never walks its references.
//
// Serialized version 2: the NamedObject fields, "m_PreloadTable", "m_Container", "m_MainAsset".
// Version 1 stored the container as name -> reference and the main asset as a bare reference, and
// had no preload table; the converting reader turns it into entries with empty slices.
//
// Main thread, except while the cached-bundle load builds one on the loading thread before any
// other thread can see it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class CacheFolderLock;
class WebStream;

struct AssetInfo
{
    QUARN_DECLARE_SERIALIZE(AssetInfo)

    AssetInfo() = default;
    AssetInfo(int32_t index, int32_t size, int32_t assetInstanceID)
        : preloadIndex(index), preloadSize(size), asset(assetInstanceID)
    {
    }

    // This asset's slice of the preload table: its first index and its length.
    int32_t preloadIndex = 0;
    int32_t preloadSize = 0;
    PPtr<Object> asset;
};

// The files of a bundle loaded from the download cache, and the lock on the cache entry that
// keeps eviction away from them while they are registered.
struct AssetBundleCacheFiles
{
    AssetBundleCacheFiles();
    ~AssetBundleCacheFiles();
    AssetBundleCacheFiles(const AssetBundleCacheFiles&) = delete;
    AssetBundleCacheFiles& operator=(const AssetBundleCacheFiles&) = delete;

    int version = 0;
    // The serialized files, in the order of the entry's "__info".
    std::vector<std::string> fileNames;
    std::unique_ptr<CacheFolderLock> entryLock;
};

class AssetBundle : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS(AssetBundle, NamedObject)
    QUARN_DECLARE_TRANSFER()
public:
    typedef std::multimap<std::string, AssetInfo> AssetMap;
    typedef std::pair<AssetMap::const_iterator, AssetMap::const_iterator> AssetRange;
    typedef std::vector<PPtr<Object>> PreloadTable;

    enum
    {
        kSerializedVersion = 2,
    };

    AssetBundle(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Drops the web-stream reference and frees the cache-file list.
    ~AssetBundle() override;

    // An empty index: no preload table, no container, no main asset.
    void ResetToDefaults() override;
    void AwakeAfterLoad(int mode) override {}
    // The collector of unused assets never walks a bundle's references: the assets it lists are
    // unloaded like any other unreferenced asset.
    bool SkipInReferenceWalk() const override { return true; }

    // The entries of the name, lowered (A-Z) first.
    AssetRange FindAssetEntries(const std::string& name) const;
    bool Contains(const std::string& name) const;
    // The first entry of the name whose asset (loaded on demand) is of the class or derives from
    // it; null when none is.
    Object* LoadAsset(const std::string& name, int32_t classID) const;
    // The main asset (loaded on demand), or null.
    Object* GetMainAsset() const;
    const AssetInfo& GetMainAssetInfo() const { return m_MainAsset; }

    // The instance IDs of the entry's preload slice, in table order. The slice's bounds come from
    // a downloaded file: only the part that lies inside the table is taken.
    std::vector<int32_t> GetPreloadSlice(const AssetInfo& info) const;

    // The whole container, in key order.
    const AssetMap& GetContainer() const { return m_Container; }
    const PreloadTable& GetPreloadTable() const { return m_PreloadTable; }

    // Building an index (writers of bundles, tests). Names are lowered as the lookups expect.
    void AddAsset(const std::string& name, const AssetInfo& info);
    void SetMainAsset(const AssetInfo& info) { m_MainAsset = info; }
    void SetPreloadTable(const std::vector<int32_t>& instanceIDs);

    // The web stream whose decoded files the bundle's files are; the bundle takes a reference and
    // drops the one it held.
    void SetWebStream(WebStream* stream);
    WebStream* GetWebStream() const { return m_WebStream; }

    // The cache-file list of a bundle loaded from the download cache; replaces (and frees) the
    // previous one.
    void SetCacheFiles(std::unique_ptr<AssetBundleCacheFiles> files);
    const AssetBundleCacheFiles* GetCacheFiles() const { return m_CacheFiles.get(); }
    // Hands the list to the caller (unloading keeps the entry locked until the files are closed).
    std::unique_ptr<AssetBundleCacheFiles> TakeCacheFiles();

private:
    PreloadTable m_PreloadTable;
    AssetMap m_Container;
    AssetInfo m_MainAsset;
    WebStream* m_WebStream;
    std::unique_ptr<AssetBundleCacheFiles> m_CacheFiles;
};

// The bundle of the instance ID (loaded on demand), or null for ID 0 or an object of another class.
AssetBundle* CastToAssetBundle(int32_t instanceID);
