#pragma once

// A fuzz input copied into one heap block of exactly its size (so the sanitizers see any access
// past its end) and cut into the block list that memory-backed streams read from.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"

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
