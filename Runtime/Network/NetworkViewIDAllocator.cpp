/*
 * Keeps a queue of free ID ranges and answers who owns an ID. AllocateBatch records an owner, the
 * Feed functions turn a batch index into a range, and AllocateViewID takes IDs from the front
 * range. Initialize must come first, as it drops all earlier batches.
 */
#include "Runtime/Network/NetworkViewIDAllocator.h"

void NetworkViewIDAllocator::Initialize(int batchSize, int minimumAvailable, int serverPlayer, int ownPlayer)
{
    m_BatchOwners.clear();
    m_OwnBatches.clear();
    m_Available.clear();
    // At least 1, because BatchesNeeded and FindOwner divide by it.
    m_BatchSize = batchSize > 0 ? batchSize : 1;
    m_MinimumAvailable = minimumAvailable;
    m_ServerPlayer = serverPlayer;
    m_OwnPlayer = ownPlayer;
    m_OutstandingBatches = 0;
}

uint32_t NetworkViewIDAllocator::AllocateBatch(int player)
{
    // The batch index is the position in this table, so entries must not be removed or reordered.
    // No IDs become available until the batch is fed.
    m_BatchOwners.push_back(player);
    return (uint32_t)(m_BatchOwners.size() - 1);
}

// Keeps only the part of a batch the compact encoding can carry, so no ID past 2^29 - 1 is ever
// handed out (a batch index from a hostile server cannot push one out either).
void NetworkViewIDAllocator::AppendRange(uint32_t first, uint32_t count)
{
    // Summed in 64 bits so that it cannot wrap. A range of 50 starting at 536870900 ends at
    // 536870912 after the cut and keeps 12 IDs.
    uint64_t end = (uint64_t)first + count;
    if (end > (uint64_t)kMaxAllocatedViewID + 1)
        end = (uint64_t)kMaxAllocatedViewID + 1;
    if ((uint64_t)first >= end)
        return;
    m_Available.push_back(AvailableRange{first, (uint32_t)(end - first)});
}

void NetworkViewIDAllocator::FeedServerBatch(uint32_t batch)
{
    uint64_t first = (uint64_t)batch * (uint64_t)m_BatchSize;
    // Skips ID 0, which is the unassigned ID: a batch size of 50 gives IDs 1 to 49, and a size of
    // 1 gives an empty range that AppendRange drops.
    if (batch == 0)
        AppendRange(1, (uint32_t)m_BatchSize - 1);
    else if (first <= kMaxAllocatedViewID)
        AppendRange((uint32_t)first, (uint32_t)m_BatchSize);
}

void NetworkViewIDAllocator::FeedClientBatch(uint32_t batch)
{
    m_OwnBatches.push_back((int32_t)batch);
    uint64_t first = (uint64_t)batch * (uint64_t)m_BatchSize;
    if (first <= kMaxAllocatedViewID)
        AppendRange((uint32_t)first, (uint32_t)m_BatchSize);
}

int NetworkViewIDAllocator::BatchesNeeded() const
{
    // Batches already requested count as full, so they are not asked for twice.
    int64_t available = (int64_t)m_BatchSize * m_OutstandingBatches;
    for (const AvailableRange& range : m_Available)
        available += range.count;
    // Rounds up: with a minimum of 100, 30 available and batches of 50, 69 / 50 + 1 gives 2.
    if (available < m_MinimumAvailable)
        return (int)((m_MinimumAvailable - available - 1) / m_BatchSize + 1);
    return 0;
}

NetworkViewID NetworkViewIDAllocator::AllocateViewID()
{
    if (m_Available.empty())
        return NetworkViewID::GetUnassigned();
    AvailableRange& range = m_Available.front();
    NetworkViewID id = NetworkViewID::MakeAllocatedID(range.next);
    ++range.next;
    // An empty range is removed at once, so the front range has at least one ID left. The
    // reference is not used after the erase.
    if (--range.count == 0)
        m_Available.erase(m_Available.begin());
    return id;
}

int NetworkViewIDAllocator::FindOwner(const NetworkViewID& id) const
{
    if (id.IsSceneID())
        return m_ServerPlayer;
    uint32_t batch = id.GetIndex() / (uint32_t)m_BatchSize;
    // FeedServerBatch does not fill m_OwnBatches, so an empty list selects the server's table.
    // With batches of 50, ID 120 belongs to batch 2; a batch not in the table gives -1.
    if (m_OwnBatches.empty())
        return batch < m_BatchOwners.size() ? m_BatchOwners[batch] : -1;
    for (int32_t own : m_OwnBatches)
        if ((uint32_t)own == batch)
            return m_OwnPlayer;
    // A client cannot tell other players apart, so an ID outside its own batches is credited to
    // the server.
    return m_ServerPlayer;
}
