#pragma once

// The list of assets a level needs before its shared-assets file is read as a whole. A level's
// shared-assets file holds it as its object with local ID 1; the level-load operation reads the
// listed objects first (LevelLoadOperation::Perform).
//
// Registered class 150, provided to the engine's class list from this library
// (ProvideEngineClassImplementations).
//
// Serialized as the NamedObject fields, then "m_Assets": a vector of references to objects of
// any class (file form (m_FileID, m_PathID), instance IDs in memory). The reference walk visits
// every element, so the collector of unused assets keeps what a loaded list names.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class PreloadData : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS(PreloadData, NamedObject)
    QUARN_DECLARE_TRANSFER()
public:
    typedef std::vector<PPtr<Object>, LabelAllocator<PPtr<Object>>> AssetList;

    PreloadData(ObjectAllocator& allocator, ObjectCreationMode mode);

    const AssetList& GetAssets() const { return m_Assets; }
    // The instance IDs of the listed assets, in list order (0 for a null entry).
    std::vector<int32_t> GetAssetInstanceIDs() const;
    void SetAssets(const std::vector<int32_t>& instanceIDs);

private:
    AssetList m_Assets;
};
