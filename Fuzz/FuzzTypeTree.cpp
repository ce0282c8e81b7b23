// Reads a type tree from arbitrary bytes in any format version and byte order, checks what a
// tree that read must satisfy (its binary form reads back equal, copies compare equal), then reads
// the bytes that follow against it into a struct with a field of every kind, as the converting
// reader does for an object whose stored layout differs. Every buffer is a heap block of exactly
// its size, so the sanitizers see any access past an end.

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "Fuzz/FuzzTypeTreeInput.h"
#include "Runtime/Serialize/TransferFunctions/CacheWrapReader.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool Setup()
{
    RegisterStandardTransferConversions();
    SafeBinaryRead::RegisterFieldRename("FuzzRecord", "m_Number", "number");
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = Setup();
    (void)s_Ready;
    if (size < 2)
        return 0;
    const int version = 2 + data[0] % 7;
    const bool swapped = (data[1] & 1) != 0;
    const uint32_t options = (swapped ? kSwapEndianess : 0u) | ((data[1] & 2) != 0 ? kReferencesInFileForm : 0u);

    std::unique_ptr<uint8_t[]> treeBytes(new uint8_t[size - 2 == 0 ? 1 : size - 2]);
    if (size > 2)
        std::memcpy(treeBytes.get(), data + 2, size - 2);
    const uint8_t* cursor = treeBytes.get();
    const uint8_t* end = treeBytes.get() + (size - 2);

    TypeTree tree;
    if (!ReadTypeTree(tree, cursor, end, version, swapped))
        return 0;
    Check(cursor >= treeBytes.get() && cursor <= end);

    // The tree's own binary form reads back as an equal tree, and so does a copy.
    std::vector<uint8_t> written;
    WriteTypeTree(tree, written, version, swapped);
    TypeTree reread;
    const uint8_t* writtenCursor = written.data();
    Check(ReadTypeTree(reread, writtenCursor, written.data() + written.size(), version, swapped));
    Check(writtenCursor == written.data() + written.size());
    Check(TypeTreesEqual(tree, reread));
    TypeTree copy = tree;
    Check(TypeTreesEqual(tree, copy));
    Check(!TypeTreeToText(copy).empty());
    FindTypeTreeNode(tree, "elements.Array.data.label");

    // The rest of the input is the object's data, read against the tree.
    const std::vector<uint8_t> objectData(cursor, end);
    MemoryStreamCacher cacher(objectData);
    SafeBinaryRead transfer(tree, 0, objectData.size(), options);
    transfer.Init(cacher);
    fuzztypetree::FuzzRecord record;
    transfer.BeginField("Base", fuzztypetree::FuzzRecord::GetTypeString(), nullptr);
    record.Transfer(transfer);
    transfer.EndField();
    Check(transfer.GetCache().End() <= objectData.size());
    Check(record.blob.size() <= objectData.size());
    // Whatever size the tree gives an element, one the record's class stores anything of weighs at
    // least a byte of the data.
    Check(record.numbers.size() <= objectData.size());
    Check(record.elements.size() <= objectData.size());
    Check(record.numbers.size() * sizeof(int32_t) <= kMaximumObjectReadAllocation);
    return 0;
}
