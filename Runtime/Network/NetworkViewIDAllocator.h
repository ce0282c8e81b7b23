#pragma once

// Hands out allocated view IDs from batches. The server owns the table of which player owns which
// batch; a client knows only its own batches. Batch b covers the IDs b * size ... b * size + size - 1,
// and ID 0 is never handed out. Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/Network/NetworkViewID.h"

class NetworkViewIDAllocator
{
public:
    void Initialize(int batchSize, int minimumAvailable, int serverPlayer, int ownPlayer);

    // Server: records the player as the owner of a new batch and answers its index.
    uint32_t AllocateBatch(int player);
    // Server, for its own batches.
    void FeedServerBatch(uint32_t batch);
    // Client: a batch the server gave this client.
    void FeedClientBatch(uint32_t batch);
    int BatchesNeeded() const;
    // The unassigned ID when nothing is left, and never an ID past the compact range.
    NetworkViewID AllocateViewID();
    int FindOwner(const NetworkViewID& id) const;

    int GetBatchSize() const { return m_BatchSize; }
    int GetMinimumAvailable() const { return m_MinimumAvailable; }
    void SetMinimumAvailable(int minimum) { m_MinimumAvailable = minimum; }
    void AddOutstandingBatches(int count) { m_OutstandingBatches += count; }
    void ReceivedOutstandingBatch() { --m_OutstandingBatches; }
    int GetOutstandingBatches() const { return m_OutstandingBatches; }
    void SetOwnPlayer(int player) { m_OwnPlayer = player; }

private:
    struct AvailableRange
    {
        uint32_t next;
        uint32_t count;
    };
    void AppendRange(uint32_t first, uint32_t count);

    std::vector<int32_t> m_BatchOwners;
    std::vector<int32_t> m_OwnBatches;
    std::vector<AvailableRange> m_Available;
    int m_BatchSize = 50;
    int m_MinimumAvailable = 100;
    int m_OutstandingBatches = 0;
    int m_OwnPlayer = 0;
    int m_ServerPlayer = 0;
};
