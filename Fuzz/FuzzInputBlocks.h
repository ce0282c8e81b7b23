#pragma once

// A fuzz input copied into one heap block of exactly its size (so the sanitizers see any access
// past its end) and cut into the block list that memory-backed streams read from; and the read of
// one object from such a stream by the native or the byte-swapping reader, as the transfer fuzz
// targets do.

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

struct FuzzInputBlocks
{
    FuzzInputBlocks(const uint8_t* data, size_t size) : bytes(new uint8_t[size == 0 ? 1 : size])
    {
        if (size > 0)
            std::memcpy(bytes.get(), data, size);
        for (size_t start = 0; start < size; start += MemoryCacher::kBlockSize)
            blocks.push_back(bytes.get() + start);
    }

    std::unique_ptr<uint8_t[]> bytes;
    std::vector<const uint8_t*> blocks;
};

// Reads object from the first size bytes of cacher with Reader: BinaryReadTransfer or
// SwappedBinaryReadTransfer.
template<class Reader>
void FuzzReadObjectWith(Object& object, MemoryStreamCacher& cacher, size_t size, uint32_t options)
{
    Reader transfer(options);
    transfer.GetCache().Init(cacher, 0, size);
    if constexpr (std::is_same<Reader, BinaryReadTransfer>::value)
        object.TransferBinaryRead(transfer);
    else
        object.TransferSwappedBinaryRead(transfer);
    transfer.GetCache().End();
}
