#pragma once

// A fuzz input copied into one heap block of exactly its size (so the sanitizers see any access
// past its end) and cut into the block list that memory-backed streams read from; and the read of
// one object from such a stream by the native, the byte-swapping or the converting reader, as the
// transfer fuzz targets do.

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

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

// Reads object from the size bytes at data with reader 0 (native), 1 (byte-swapped) or 2
// (converting, from tree stamped with storedVersion, the data big-endian when bigEndian).
inline void FuzzReadObjectByReader(Object& object, const uint8_t* data, size_t size, int reader, const TypeTree& tree,
                                   int storedVersion, bool bigEndian)
{
    const std::vector<uint8_t> bytes(data, data + size);
    MemoryStreamCacher cacher(bytes);
    if (reader == 0)
    {
        FuzzReadObjectWith<BinaryReadTransfer>(object, cacher, size, kReadFromSerializedFile);
    }
    else if (reader == 1)
    {
        FuzzReadObjectWith<SwappedBinaryReadTransfer>(object, cacher, size, kReadFromSerializedFile | kSwapEndianess);
    }
    else
    {
        TypeTree stored = tree;
        stored.m_Version = storedVersion;
        const uint32_t options = kReadFromSerializedFile | (bigEndian ? kSwapEndianess : 0u);
        SafeBinaryRead transfer(stored, 0, size, options);
        transfer.Init(cacher);
        object.TransferSafeBinaryRead(transfer);
        transfer.GetCache().End();
    }
}

// The tree a fresh object of the class writes: what the converting reader is given as stored.
inline TypeTree BuildFuzzTypeTree(int32_t classID)
{
    TypeTree tree;
    Object* object = CreateObjectOfClass(classID);
    const ClassRTTI* rtti = LookupClassRTTI(classID);
    TypeTreeBuildTransfer transfer(tree, kNoTransferOptions, object, rtti != nullptr ? rtti->size : 0);
    object->TransferTypeTreeBuild(transfer);
    DeleteObject(object);
    return tree;
}

// Corrupt data logs an error per input: kept off the console.
inline void DiscardFuzzLog(const char*, std::string&, std::string&, int32_t, std::string&, int32_t&, uint32_t, int32_t)
{
}
