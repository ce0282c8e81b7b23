/*
 * Keeps a bundle's named assets, finds them by name and resolves them to objects. AddAsset and the
 * lookups both lower-case the name, so searches ignore the case the caller used. Each AssetInfo
 * also marks a run of the shared preload table, which GetPreloadSlice turns into instance IDs.
 * Beside this stored data the bundle holds a counted reference to a web stream and sole ownership
 * of its cache files, both given up on destruction.
 */
#include "Runtime/Misc/AssetBundle.h"

#include <algorithm>

#include "Runtime/Misc/CacheFolder.h"
#include "Runtime/Misc/WebStream.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(AssetBundle)

AssetBundleCacheFiles::AssetBundleCacheFiles() = default;
AssetBundleCacheFiles::~AssetBundleCacheFiles() = default;

// The two ints select a run of the bundle's m_PreloadTable: index 4 with size 3 means entries 4, 5
// and 6.
template<class TransferFunction>
void AssetInfo::Transfer(TransferFunction& transfer)
{
    transfer.TransferWithTypeString(preloadIndex, "preloadIndex", "int");
    transfer.TransferWithTypeString(preloadSize, "preloadSize", "int");
    transfer.Transfer(asset, "asset");
}

AssetBundle::AssetBundle(ObjectAllocator& allocator, ObjectCreationMode mode)
    : NamedObject(allocator, mode), m_WebStream(nullptr)
{
    // Exactly the keep-on-level-change flag: a bundle outlives level teardown and is a root of
    // the collector of unused assets.
    SetHideFlags(kHideFlagKeepOnLevelChange);
}

AssetBundle::~AssetBundle()
{
    // Gives back the reference taken in SetWebStream, before the cache files are dropped.
    if (m_WebStream != nullptr)
        m_WebStream->Release();
    m_CacheFiles.reset();
}

// Clears only the fields that Transfer carries; the web stream and cache files stay attached.
void AssetBundle::ResetToDefaults()
{
    m_PreloadTable.clear();
    m_Container.clear();
    m_MainAsset = AssetInfo();
}

template<class TransferFunction>
void AssetBundle::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(kSerializedVersion);

    // Only the converting reader meets version 1: a container of bare references, a bare main
    // asset and no preload table. Its assets load without a slice of their own.
    if (transfer.IsStoredVersion(1))
    {
        // The old layout used the same field names with other types, so it is read into locals of
        // those types and converted.
        std::multimap<std::string, PPtr<Object>> oldContainer;
        PPtr<Object> oldMainAsset;
        transfer.Transfer(oldContainer, "m_Container");
        transfer.Transfer(oldMainAsset, "m_MainAsset");
        m_Container.clear();
        for (const auto& entry : oldContainer)
        {
            // Index 0 with size 0 is an empty run, so GetPreloadSlice returns nothing for these
            // assets.
            const AssetInfo info(0, 0, entry.second.GetInstanceID());
            // The old container is walked in key order, so the end is the fitting hint and spares
            // a search per entry.
            m_Container.insert(m_Container.end(), AssetMap::value_type(entry.first, info));
        }
        m_MainAsset = AssetInfo(0, 0, oldMainAsset.GetInstanceID());
        // Must leave here: the reads below expect the current types under the names just read.
        return;
    }

    transfer.Transfer(m_PreloadTable, "m_PreloadTable");
    transfer.Transfer(m_Container, "m_Container");
    transfer.Transfer(m_MainAsset, "m_MainAsset");
}

QUARN_IMPLEMENT_TRANSFER(AssetBundle)

AssetBundle::AssetRange AssetBundle::FindAssetEntries(const std::string& name) const
{
    // One name may have several entries, so the whole range is returned; for an unknown name both
    // ends are equal.
    return m_Container.equal_range(ToLowerCopy(name));
}

bool AssetBundle::Contains(const std::string& name) const
{
    const AssetRange range = FindAssetEntries(name);
    return range.first != range.second;
}

Object* AssetBundle::LoadAsset(const std::string& name, int32_t classID) const
{
    const AssetRange range = FindAssetEntries(name);
    for (AssetMap::const_iterator entry = range.first; entry != range.second; ++entry)
    {
        Object* asset = entry->second.asset.Resolve();
        // Entries sharing a name can differ in type. If a name covers a texture and then a mesh, a
        // request for the mesh class passes over the texture. Entries that do not resolve are
        // passed over too.
        if (asset != nullptr && asset->InheritsFrom(classID))
            return asset;
    }
    return nullptr;
}

Object* AssetBundle::GetMainAsset() const
{
    return m_MainAsset.asset.Resolve();
}

std::vector<int32_t> AssetBundle::GetPreloadSlice(const AssetInfo& info) const
{
    std::vector<int32_t> slice;
    const int64_t tableSize = static_cast<int64_t>(m_PreloadTable.size());
    // Stored indices are not assumed to fit the table. With 10 entries, index 8 and size 5 give
    // only 8 and 9.
    const int64_t begin = std::min<int64_t>(std::max<int64_t>(info.preloadIndex, 0), tableSize);
    // The sum is taken in 64 bits because two large 32-bit values could overflow. It uses the
    // unclamped index, so index -2 with size 5 ends at 3 and yields entries 0 to 2.
    const int64_t end =
        std::min<int64_t>(static_cast<int64_t>(info.preloadIndex) + std::max<int64_t>(info.preloadSize, 0), tableSize);
    for (int64_t index = begin; index < end; ++index)
        slice.push_back(m_PreloadTable[static_cast<size_t>(index)].GetInstanceID());
    return slice;
}

void AssetBundle::AddAsset(const std::string& name, const AssetInfo& info)
{
    // The end is only a hint: it makes adding in sorted order cheap, and a name added out of order
    // still lands in its sorted place.
    m_Container.insert(m_Container.end(), AssetMap::value_type(ToLowerCopy(name), info));
}

void AssetBundle::SetPreloadTable(const std::vector<int32_t>& instanceIDs)
{
    // AssetInfo entries refer to this table by position, so replacing it changes what their runs
    // select.
    m_PreloadTable.clear();
    m_PreloadTable.reserve(instanceIDs.size());
    for (int32_t instanceID : instanceIDs)
        m_PreloadTable.push_back(PPtr<Object>(instanceID));
}

void AssetBundle::SetWebStream(WebStream* stream)
{
    // Retains the new stream before releasing the old one. If both are the same object, the
    // reverse order could drop its last reference. Passing null just detaches the current stream.
    if (stream != nullptr)
        stream->Retain();
    if (m_WebStream != nullptr)
        m_WebStream->Release();
    m_WebStream = stream;
}

void AssetBundle::SetCacheFiles(std::unique_ptr<AssetBundleCacheFiles> files)
{
    // Takes ownership; files held before are destroyed by the assignment.
    m_CacheFiles = std::move(files);
}

std::unique_ptr<AssetBundleCacheFiles> AssetBundle::TakeCacheFiles()
{
    // Leaves m_CacheFiles null, so the caller becomes the owner and the destructor has nothing
    // left to drop.
    return std::move(m_CacheFiles);
}

AssetBundle* CastToAssetBundle(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    // Looks for an existing object first and loads only when there is none.
    Object* object = FindObjectByInstanceID(instanceID);
    if (object == nullptr)
        object = LoadObjectForInstanceID(instanceID);
    // The ID may belong to an object of another class, so the type is checked last.
    return DynamicObjectCast<AssetBundle>(object);
}
