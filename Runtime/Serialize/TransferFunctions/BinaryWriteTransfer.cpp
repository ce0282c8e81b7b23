/*
 * Writes array counts, object references and raw byte blocks to the stream cache in the layout the
 * binary reader expects.
 */
#include "Runtime/Serialize/TransferFunctions/BinaryWriteTransfer.h"

#include <limits>

#include "Runtime/Serialize/TransferFunctions/PersistentReferenceMapper.h"
#include "Runtime/Utilities/LogAssert.h"

int32_t BinaryWriteTransfer::WriteCount(size_t size)
{
    int32_t count = static_cast<int32_t>(size);
    // Tests the uncast size, because the cast count may already have wrapped; the caller gets back
    // the count really stored.
    if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    {
        ErrorString("An array is too large to be serialized; it is written empty");
        count = 0;
    }
    m_Cache.Write(count);
    return count;
}

void BinaryWriteTransfer::TransferReferenceData(int32_t& instanceID)
{
    // Without remapping, ID 42 is written as 42, 0.
    int32_t first = instanceID;
    int32_t second = 0;
    if (NeedsInstanceIDRemapping())
        InstanceIDToFileReference(instanceID, first, second);
    m_Cache.Write(first);
    m_Cache.Write(second);
}

void BinaryWriteTransfer::TransferTypeless(int32_t& byteCount, const char* name, uint32_t metaFlags)
{
    // Also changes the caller's variable: -1 becomes 0 there and in the stream.
    if (byteCount < 0)
        byteCount = 0;
    m_Cache.Write(byteCount);
}

void BinaryWriteTransfer::TransferTypelessData(int32_t byteCount, const void* data)
{
    if (byteCount > 0 && data != nullptr)
        m_Cache.Write(data, static_cast<size_t>(byteCount));
    m_Cache.Align4();
}
