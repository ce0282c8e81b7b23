#pragma once

// Shared by the transfer tests of the global managers (input, time and settings managers): each
// of an object's transfer operations run over byte vectors, a readable outline of a type tree,
// and stored layouts written from plain structs. A struct that transcribes a class's documented
// layout field by field gives the bytes and the tree a file holds, independently of the class's
// own routine; one that lists other fields stands for an older file.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"

namespace managertransfertest
{
inline std::vector<uint8_t> Write(Object& object, uint32_t options = kNoTransferOptions)
{
    std::vector<uint8_t> bytes;
    MemoryStreamCacher cacher(bytes);
    BinaryWriteTransfer transfer(options);
    transfer.GetCache().Init(cacher);
    object.TransferBinaryWrite(transfer);
    EXPECT_TRUE(transfer.GetCache().CompleteWriting());
    return bytes;
}

// The whole vector must be consumed.
inline void Read(Object& object, const std::vector<uint8_t>& bytes, uint32_t options = kNoTransferOptions)
{
    MemoryStreamCacher cacher(bytes);
    BinaryReadTransfer transfer(options);
    transfer.GetCache().Init(cacher, 0, bytes.size());
    object.TransferBinaryRead(transfer);
    EXPECT_EQ(bytes.size(), transfer.GetCache().End());
}

inline TypeTree TypeTreeOf(Object& object)
{
    TypeTree tree;
    const ClassRTTI* rtti = LookupClassRTTI(object.GetClassIDOfInstance());
    TypeTreeBuildTransfer transfer(tree, kNoTransferOptions, &object, rtti != nullptr ? rtti->size : 0);
    object.TransferTypeTreeBuild(transfer);
    return tree;
}

// Reads big-endian data; the whole vector must be consumed.
inline void ReadSwapped(Object& object, const std::vector<uint8_t>& bytes)
{
    MemoryStreamCacher cacher(bytes);
    SwappedBinaryReadTransfer transfer(kSwapEndianess);
    transfer.GetCache().Init(cacher, 0, bytes.size());
    object.TransferSwappedBinaryRead(transfer);
    EXPECT_EQ(bytes.size(), transfer.GetCache().End());
}

// The object's own data in big-endian order, as a byte-swapped file holds it.
inline std::vector<uint8_t> WriteBigEndian(Object& object)
{
    return transfertest::MakeBigEndian(TypeTreeOf(object), Write(object));
}

// A converting read of data stored with the tree `stored`.
inline void SafeRead(Object& object, const TypeTree& stored, const std::vector<uint8_t>& bytes,
                     uint32_t options = kNoTransferOptions)
{
    MemoryStreamCacher cacher(bytes);
    SafeBinaryRead transfer(stored, 0, bytes.size(), options);
    transfer.Init(cacher);
    object.TransferSafeBinaryRead(transfer);
}

// A layout as another version of the class stored it: a plain struct whose GetTypeString names
// the class and whose Transfer lists the stored fields. Reads it into the object with its tree.
template<class StoredLayout>
void SafeReadStored(Object& object, StoredLayout& stored)
{
    const std::vector<uint8_t> bytes = transfertest::WriteValue(stored);
    SafeRead(object, transfertest::BuildTypeTree(stored), bytes);
}

// The three readers a stored object can go through.
enum StoredReader
{
    kNativeRead,
    kSwappedRead,
    kConvertingRead,
};
const StoredReader kAllReaders[] = {kNativeRead, kSwappedRead, kConvertingRead};

inline const char* ReaderName(StoredReader reader)
{
    return reader == kNativeRead ? "native read" : reader == kSwappedRead ? "byte-swapped read" : "converting read";
}

// Reads the layout's data into the object: as written, byte-swapped (big-endian data), or through
// the converting reader with the layout's own tree.
template<class StoredLayout>
void ReadStored(StoredReader reader, Object& object, StoredLayout& stored)
{
    const std::vector<uint8_t> bytes = transfertest::WriteValue(stored);
    const TypeTree tree = transfertest::BuildTypeTree(stored);
    switch (reader)
    {
    case kNativeRead:
        Read(object, bytes);
        break;
    case kSwappedRead:
        ReadSwapped(object, transfertest::MakeBigEndian(tree, bytes));
        break;
    case kConvertingRead:
        SafeRead(object, tree, bytes);
        break;
    }
}

// Offers every reference of the object to a functor that maps instance IDs through `remap` (IDs
// it does not hold stay); returns the IDs offered, in order.
class RecordingRemapFunctor : public GenerateIDFunctor
{
public:
    explicit RecordingRemapFunctor(const std::vector<std::pair<int32_t, int32_t>>& remap) : m_Remap(remap) {}
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) override
    {
        offered.push_back(instanceID);
        for (const std::pair<int32_t, int32_t>& entry : m_Remap)
        {
            if (entry.first == instanceID)
                return entry.second;
        }
        return instanceID;
    }
    std::vector<int32_t> offered;

private:
    const std::vector<std::pair<int32_t, int32_t>>& m_Remap;
};

inline std::vector<int32_t> RemapReferences(Object& object, const std::vector<std::pair<int32_t, int32_t>>& remap = {})
{
    RecordingRemapFunctor functor(remap);
    RemapReferencesTransfer transfer(functor, kNoTransferOptions, true);
    object.TransferRemapReferences(transfer);
    return functor.offered;
}

// What loading does after reading: the consistency check, then the awake.
inline void CompleteLoad(Object& object)
{
    object.CheckConsistency();
    object.AwakeAfterLoad(kAwakeLoadedOnMainThread);
}

// One line per node, depth-first, indented two spaces per level: "name type flags", the flags in
// hex without the derived any-child-aligns bit. Strings are one line: their insides are the
// string form every string shares.
inline void OutlineNode(const TypeTree& node, int depth, std::vector<std::string>& lines)
{
    char flags[16];
    std::snprintf(flags, sizeof(flags), "%x", node.m_MetaFlags & ~static_cast<uint32_t>(kAnyChildAlignsMask));
    lines.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + node.m_Name + " " + node.m_TypeName + " " +
                    flags);
    if (node.m_TypeName == "string")
        return;
    for (const TypeTree& child : node.m_Children)
        OutlineNode(child, depth + 1, lines);
}

inline std::vector<std::string> Outline(const TypeTree& tree)
{
    std::vector<std::string> lines;
    OutlineNode(tree, 0, lines);
    return lines;
}
} // namespace managertransfertest
