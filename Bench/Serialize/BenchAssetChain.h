#pragma once

// Shared by the benchmarks that load from a data folder written for the run: the chain of plain
// assets (a name, a value, 16 weights and a reference to the next) they fill their files with.
// Kept apart from SerializeBenchSupport.h so the benchmarks that write no files do not compile the
// writer's header.

#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace serializebench
{
// Adds `count` new assets of class Asset to the file under local IDs 1 to count: asset i (from 0)
// is named "Asset <i>", holds the value i and 16 weights of 0.25, and refers to asset i + 1 (the
// last to none). Asset has m_Value, m_Weights and m_Other. The assets are appended to `made`; the
// caller deletes them once the folder is written.
template <class Asset>
void AddAssetChain(SerializedFileWriter& file, int count, std::vector<Asset*>& made)
{
    Asset* previous = nullptr;
    for (int i = 0; i < count; ++i)
    {
        Asset* asset = static_cast<Asset*>(CreateObjectOfClass(Asset::kClassID));
        asset->SetName(("Asset " + std::to_string(i)).c_str());
        asset->m_Value = i;
        asset->m_Weights.assign(16, 0.25f);
        if (previous != nullptr)
            previous->m_Other = asset;
        previous = asset;
        made.push_back(asset);
        file.AddObject(*asset, i + 1);
    }
}

// Transfers the chain asset's own fields, after its NamedObject part, in the order its files store
// them; an Asset's Transfer calls this so every benchmark's chain has the same layout.
template <class Asset, class TransferFunction>
void TransferAssetChainFields(Asset& asset, TransferFunction& transfer)
{
    transfer.Transfer(asset.m_Value, "m_Value");
    transfer.Transfer(asset.m_Weights, "m_Weights");
    transfer.Transfer(asset.m_Other, "m_Other");
}
} // namespace serializebench
