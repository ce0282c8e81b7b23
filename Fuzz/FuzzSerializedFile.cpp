// Opens a serialized file from arbitrary bytes and reads every object it lists three ways: as the
// file chooses (direct when the stored layout equals the class's, converting otherwise), and
// forced through the direct reader of the file's byte order and through the converting reader
// with the stored tree. The stream is one heap block of exactly the input's size, so the
// sanitizers see any access past its end; every object created is destroyed again.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Fuzz/FuzzSerializedFileClasses.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// Enough rows to reach every code path without letting one input take seconds.
const size_t kMaximumObjectsRead = 256;
const int32_t kInstanceID = 2;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool Setup()
{
    SetCurrentThreadAsMainThread();
    fuzzserializedfile::RegisterFuzzSerializedFileClasses();
    return true;
}

void ReadDirect(Object& object, CacheReaderBase& cacher, size_t start, size_t size, bool swapped)
{
    const uint32_t options = kReadFromSerializedFile | kReferencesInFileForm | (swapped ? kSwapEndianess : 0u);
    size_t end = 0;
    if (swapped)
    {
        SwappedBinaryReadTransfer transfer(options);
        transfer.GetCache().Init(cacher, start, size);
        object.TransferSwappedBinaryRead(transfer);
        end = transfer.GetCache().End();
    }
    else
    {
        BinaryReadTransfer transfer(options);
        transfer.GetCache().Init(cacher, start, size);
        object.TransferBinaryRead(transfer);
        end = transfer.GetCache().End();
    }
    // Only alignment moves the position without a range check, by at most 3 bytes past the end.
    Check(end >= start && end <= start + size + 3);
}

void ReadConverting(Object& object, const TypeTree& stored, CacheReaderBase& cacher, size_t start, size_t size,
                    bool swapped)
{
    const uint32_t options = kReadFromSerializedFile | kReferencesInFileForm | (swapped ? kSwapEndianess : 0u);
    SafeBinaryRead transfer(stored, start, size, options);
    transfer.Init(cacher);
    object.ResetToDefaults();
    object.TransferSafeBinaryRead(transfer);
    transfer.GetCache().End();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = Setup();
    (void)s_Ready;
    std::unique_ptr<uint8_t[]> stream(new uint8_t[size == 0 ? 1 : size]);
    if (size > 0)
        std::memcpy(stream.get(), data, size);
    std::vector<const uint8_t*> blocks;
    for (size_t i = 0; i < size; i += MemoryCacher::kBlockSize)
        blocks.push_back(stream.get() + i);

    const uint32_t liveAtStart = GetInstanceIDMap().GetLiveCount();
    SerializedFile file;
    if (!file.InitializeMemory(blocks, size, 0, 0))
        return 0;

    std::vector<int32_t> available;
    file.GetAllObjectIDs(available);
    Check(available.size() <= file.GetObjects().size());
    for (const FileIdentifier& external : file.GetExternalRefs())
        IsSafeExternalPathName(external.pathName);

    MemoryCacher cacher(blocks, size);
    const size_t count = std::min(file.GetObjects().size(), kMaximumObjectsRead);
    for (size_t i = 0; i < count; ++i)
    {
        const SerializedObjectInfo info = file.GetObjects()[i];
        Check(file.FindObjectInfo(info.localID) != nullptr);
        Check(static_cast<size_t>(info.byteStart) + static_cast<size_t>(info.byteSize) <= size);

        Object* object = nullptr;
        const TypeTree* stored = nullptr;
        bool converted = false;
        file.ReadObject(info.localID, kInstanceID, kCreateObjectDefault, true, &stored, &converted, object);
        DeleteObject(object);

        object = CreateObjectOfClass(info.classID, 0);
        if (object == nullptr)
            continue;
        ReadDirect(*object, cacher, static_cast<size_t>(info.byteStart), static_cast<size_t>(info.byteSize),
                   file.IsSwapped());
        const TypeTree* tree = file.GetStoredTypeTree(info.typeID);
        if (tree != nullptr)
            ReadConverting(*object, *tree, cacher, static_cast<size_t>(info.byteStart),
                           static_cast<size_t>(info.byteSize), file.IsSwapped());
        DeleteObject(object);
    }
    Check(GetInstanceIDMap().GetLiveCount() == liveAtStart);
    return 0;
}
