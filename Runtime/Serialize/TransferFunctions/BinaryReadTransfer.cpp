/*
 * Reads array counts, object references and raw byte blocks from the stream cache, checking each
 * count before a caller sizes memory by it.
 */
#include "Runtime/Serialize/TransferFunctions/BinaryReadTransfer.h"

#include <algorithm>

#include "Runtime/Serialize/TransferFunctions/PersistentReferenceMapper.h"

template<class Derived, bool kSwap>
int32_t StreamedBinaryRead<Derived, kSwap>::ReadCount(size_t minimumElementSize, size_t elementMemorySize)
{
    int32_t count = 0;
    TransferBasicData(count);
    // The position is taken after the count was read, so the check covers only the bytes that
    // follow it.
    if (!m_Cache.ReserveElements(m_Cache.GetPosition(), count, minimumElementSize, elementMemorySize))
        return 0;
    return count;
}

template<class Derived, bool kSwap>
void StreamedBinaryRead<Derived, kSwap>::TransferReferenceData(int32_t& instanceID)
{
    // Both words are read in either form, so the fields after the reference stay in step.
    int32_t first = 0;
    int32_t second = 0;
    TransferBasicData(first);
    TransferBasicData(second);
    instanceID = NeedsInstanceIDRemapping() ? FileReferenceToInstanceID(first, second) : first;
}

template<class Derived, bool kSwap>
void StreamedBinaryRead<Derived, kSwap>::TransferTypeless(int32_t& byteCount, const char* name, uint32_t metaFlags)
{
    byteCount = ReadCount(1, 1);
}

template<class Derived, bool kSwap>
void StreamedBinaryRead<Derived, kSwap>::TransferTypelessData(int32_t byteCount, void* data)
{
    if (byteCount > 0)
    {
        if (data != nullptr)
            m_Cache.ReadBlocks(data, static_cast<size_t>(byteCount));
        else
            m_Cache.Skip(static_cast<size_t>(byteCount));
    }
    m_Cache.Align4();
}

// The member bodies are visible only here, so another Derived needs its own line or fails to link.
template class StreamedBinaryRead<BinaryReadTransfer, false>;
template class StreamedBinaryRead<SwappedBinaryReadTransfer, true>;
