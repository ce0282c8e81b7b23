/*
 * Holds a level's preload list as object references and converts it to and from plain instance
 * IDs, which the loading thread reads first.
 */
#include "Runtime/Misc/PreloadData.h"

#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(PreloadData)

PreloadData::PreloadData(ObjectAllocator& allocator, ObjectCreationMode mode)
    : NamedObject(allocator, mode), m_Assets(LabelAllocator<PPtr<Object>>(allocator))
{
}

// Returns a copy, so LevelLoadOperation::Perform can go on using the IDs after it releases the
// persistent manager's lock.
std::vector<int32_t> PreloadData::GetAssetInstanceIDs() const
{
    std::vector<int32_t> instanceIDs;
    instanceIDs.reserve(m_Assets.size());
    for (const PPtr<Object>& asset : m_Assets)
        instanceIDs.push_back(asset.GetInstanceID());
    return instanceIDs;
}

void PreloadData::SetAssets(const std::vector<int32_t>& instanceIDs)
{
    // Replaces the old list; zeros and duplicates keep their places, so {5, 0, 5} gives three
    // entries.
    m_Assets.clear();
    m_Assets.reserve(instanceIDs.size());
    for (int32_t instanceID : instanceIDs)
        m_Assets.push_back(PPtr<Object>(instanceID));
}

template<class TransferFunction>
void PreloadData::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Assets, "m_Assets");
}

QUARN_IMPLEMENT_TRANSFER(PreloadData)
