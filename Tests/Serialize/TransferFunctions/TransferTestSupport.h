/*
 * Each write or read helper puts a MemoryStreamCacher over a byte vector, attaches a transfer to
 * it, calls the struct's Transfer and then finishes the cache. The tree from BuildTypeTree feeds
 * both SafeReadValue, which opens the same root name, and MakeBigEndian, which uses it to find the
 * values to reverse. The reference mapper is active for as long as its object lives.
 */
#pragma once

// Runs a plain struct through the transfer functions the way Object's six operations run a class
// (the type-tree builder and the converting reader under a root "Base"), over byte vectors. Also:
// a big-endian copy of little-endian data made by walking its type tree, and a reference mapper
// with a fixed table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/PersistentReferenceMapper.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Tests/TestSupport/LogCapture.h"

namespace transfertest
{
template<class T>
std::vector<uint8_t> WriteValue(T& value, uint32_t options = 0)
{
    std::vector<uint8_t> bytes;
    MemoryStreamCacher cacher(bytes);
    BinaryWriteTransfer transfer(options);
    transfer.GetCache().Init(cacher);
    value.Transfer(transfer);
    // Writing has to be completed before the bytes are returned. A failure is recorded, but the
    // test goes on with whatever was written.
    EXPECT_TRUE(transfer.GetCache().CompleteWriting());
    return bytes;
}

// Returns the reader's final position.
template<class Reader, class T>
size_t ReadValueWith(T& value, const std::vector<uint8_t>& bytes, uint32_t options = 0,
                     const ResourceImageGroup* images = nullptr)
{
    MemoryStreamCacher cacher(bytes);
    Reader transfer(options);
    transfer.GetCache().Init(cacher, 0, bytes.size());
    transfer.GetCache().SetResourceImages(images);
    value.Transfer(transfer);
    return transfer.GetCache().End();
}

template<class T>
size_t ReadValue(T& value, const std::vector<uint8_t>& bytes, uint32_t options = 0)
{
    return ReadValueWith<BinaryReadTransfer>(value, bytes, options);
}

template<class T>
size_t ReadValueSwapped(T& value, const std::vector<uint8_t>& bytes, uint32_t options = 0)
{
    // Adds the swap option itself, so callers pass only their other options.
    return ReadValueWith<SwappedBinaryReadTransfer>(value, bytes, options | kSwapEndianess);
}

template<class T>
TypeTree BuildTypeTree(T& value, uint32_t options = 0)
{
    TypeTree tree;
    TypeTreeBuildTransfer transfer(tree, options, &value, static_cast<int32_t>(sizeof(T)));
    // The fields must be transferred between BeginField and EndField, so that they become children
    // of this root.
    transfer.BeginField("Base", T::GetTypeString(), &value, 0);
    value.Transfer(transfer);
    transfer.EndField();
    return tree;
}

// Fields that find no usable stored counterpart keep what value held before, so the caller's
// presets matter. The returned position can lie short of the end of the bytes.
template<class T>
size_t SafeReadValue(T& value, const TypeTree& stored, const std::vector<uint8_t>& bytes, uint32_t options = 0)
{
    MemoryStreamCacher cacher(bytes);
    SafeBinaryRead transfer(stored, 0, bytes.size(), options);
    transfer.Init(cacher);
    transfer.BeginField("Base", T::GetTypeString(), nullptr);
    value.Transfer(transfer);
    transfer.EndField();
    return transfer.GetCache().End();
}

// The same data in big-endian order: every value of 2, 4 or 8 bytes the tree describes is
// reversed, array counts included.
inline size_t SwapNode(const TypeTree& node, std::vector<uint8_t>& bytes, size_t position)
{
    // A range that reaches past the end is left alone, but the caller's position still advances
    // and so ends up beyond the size.
    auto swapAt = [&bytes](size_t at, size_t size) {
        if (at + size <= bytes.size())
            std::reverse(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + size));
    };
    if (node.m_IsArray != 0)
    {
        int32_t count = 0;
        // The count must be read before its bytes are reversed: a count of 2 would otherwise come
        // back as 0x02000000 and drive the loop far too long.
        std::memcpy(&count, &bytes[position], 4);
        swapAt(position, 4);
        position += 4;
        // The second child describes the elements; the first is the count, already handled above.
        const TypeTree& element = *std::next(node.m_Children.begin());
        for (int32_t i = 0; i < count; ++i)
            position = SwapNode(element, bytes, position);
    }
    else if (node.m_Children.empty())
    {
        if (node.m_ByteSize == 2 || node.m_ByteSize == 4 || node.m_ByteSize == 8)
            swapAt(position, static_cast<size_t>(node.m_ByteSize));
        position += static_cast<size_t>(node.m_ByteSize);
    }
    else
    {
        for (const TypeTree& child : node.m_Children)
            position = SwapNode(child, bytes, position);
    }
    // Padding follows the whole node, children included, and is measured from the start of the
    // vector: 9 becomes 12, and 12 stays 12.
    if ((node.m_MetaFlags & kAlignAfterMask) != 0)
        position = (position + 3) & ~static_cast<size_t>(3);
    return position;
}

// Takes a copy, so the caller's little-endian bytes remain usable. The walk must end exactly at
// the size, which shows that tree and data agree down to the final padding.
inline std::vector<uint8_t> MakeBigEndian(const TypeTree& tree, std::vector<uint8_t> bytes)
{
    EXPECT_EQ(bytes.size(), SwapNode(tree, bytes, 0));
    return bytes;
}

// Instance ID = 1000 * (file ID + 1) + local ID for the files it knows; nothing else is in a file.
class TestReferenceMapper : public PersistentReferenceMapper
{
public:
    // Registers itself globally, and the destructor resets the mapper to null without restoring an
    // earlier one, so keep only one alive at a time.
    TestReferenceMapper() { SetPersistentReferenceMapper(this); }
    ~TestReferenceMapper() override { SetPersistentReferenceMapper(nullptr); }

    int32_t LocalFileIDToInstanceID(int32_t fileID, int32_t localID) override
    {
        // File 1 with local ID 5 gives 2005, and file 3 gives 0. Local IDs must stay below 1000 to
        // map back: 1000 in file 0 gives 2000, which reads as file 1, local ID 0.
        return fileID >= 0 && fileID < 3 ? 1000 * (fileID + 1) + localID : 0;
    }
    void InstanceIDToLocalFileID(int32_t instanceID, int32_t& fileID, int32_t& localID) override
    {
        // 2003 becomes file 1, local ID 3. For IDs outside the range both outputs are left
        // untouched, so the caller has to initialise them.
        if (instanceID >= 1000 && instanceID < 4000)
        {
            fileID = instanceID / 1000 - 1;
            localID = instanceID % 1000;
        }
    }
    bool IsInstanceIDInFile(int32_t instanceID) override { return instanceID >= 1000 && instanceID < 4000; }
};

inline int32_t ReadInt32At(const std::vector<uint8_t>& bytes, size_t position)
{
    int32_t value = 0;
    std::memcpy(&value, &bytes.at(position), 4);
    return value;
}

// Must stay in step with the text logged for corrupt data, because tests count messages against
// it. The default path is the one reported for data read from memory.
inline std::string CorruptionMessage(const char* path = "MemoryStream")
{
    return std::string("The file '") + path + "' is corrupted! Remove it and launch quarn again!\n[Position out of bounds!]";
}
} // namespace transfertest
