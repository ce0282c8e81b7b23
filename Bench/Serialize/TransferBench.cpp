// Binary read of an object holding a million floats against memcpy of the same bytes, and the
// converting read against the direct read of the same object. The converting reads of 10,000
// struct elements run with the bound that weighs a stored element by what the reading class reads
// of it (argument 1) and without it, the stored tree's claim alone (argument 0): the reader before
// the bound, in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Bench/Serialize/SerializeBenchSupport.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// Compares the cost of getting the same kind of data out of a byte buffer along different paths.
// Each benchmark prepares its buffer first and then, in the timed loop, reads it repeatedly into
// one target, so neither building the data nor creating the target is counted. The float
// benchmarks set a plain and a byte-swapped read against a bare copy. The entry benchmarks set a
// direct read against reads through SafeBinaryRead, which also needs a type tree of the stored
// layout; ConvertingRead is the loop they share. SetUpRegistry has to run before the first object
// is created.
class BenchFloats : public EditorExtension
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(BenchFloats, EditorExtension, 190)
    QUARN_DECLARE_TRANSFER()
public:
    BenchFloats(ObjectAllocator& allocator, ObjectCreationMode mode) : EditorExtension(allocator, mode) {}
    std::vector<float> m_Values;
};

struct BenchEntry
{
    QUARN_DECLARE_SERIALIZE(BenchEntry)
    int32_t id = 0;
    float weight = 0.0f;
    Vector3f position;
    std::string name;
};

class BenchEntries : public EditorExtension
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(BenchEntries, EditorExtension, 191)
    QUARN_DECLARE_TRANSFER()
public:
    BenchEntries(ObjectAllocator& allocator, ObjectCreationMode mode) : EditorExtension(allocator, mode) {}
    int32_t m_Count = 0;
    std::vector<BenchEntry> m_Entries;
    std::vector<int32_t> m_Indices;
};

QUARN_IMPLEMENT_OBJECT_CLASS(BenchFloats)
QUARN_IMPLEMENT_OBJECT_CLASS(BenchEntries)

template<class TransferFunction>
void BenchFloats::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Values, "m_Values");
}
QUARN_IMPLEMENT_TRANSFER(BenchFloats)

template<class TransferFunction>
void BenchEntry::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(id, "id");
    transfer.Transfer(weight, "weight");
    transfer.Transfer(position, "position");
    transfer.Transfer(name, "name");
}

template<class TransferFunction>
void BenchEntries::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Count, "m_Count");
    transfer.Transfer(m_Entries, "m_Entries");
    transfer.Transfer(m_Indices, "m_Indices");
}
QUARN_IMPLEMENT_TRANSFER(BenchEntries)

// The same entries as stored by an older layout: "id" as SInt16, so every element converts.
struct OldBenchEntry
{
    // Gives the type name of the current struct, so the stored tree presents these elements as
    // BenchEntry with a different "id".
    static const char* GetTypeString() { return "BenchEntry"; }
    int16_t id = 0;
    float weight = 0.0f;
    Vector3f position;
    std::string name;
    // Runs for both the byte writer and the type tree builder, so the bytes and the tree
    // describing them come from one field order and cannot drift apart.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(id, "id");
        // Pads after the two-byte id, so that weight starts on an aligned position.
        transfer.AlignStream();
        transfer.Transfer(weight, "weight");
        transfer.Transfer(position, "position");
        transfer.Transfer(name, "name");
    }
};

// A plain struct and not an object class: it has no class ID and is not registered, so its bytes
// and its tree are produced by calling Transfer directly.
struct OldBenchEntries
{
    static const char* GetTypeString() { return "BenchEntries"; }
    int32_t m_Count = 0;
    std::vector<OldBenchEntry> m_Entries;
    std::vector<int32_t> m_Indices;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Count, "m_Count");
        transfer.Transfer(m_Entries, "m_Entries");
        transfer.Transfer(m_Indices, "m_Indices");
    }
};

using serializebench::IsSmokeRun;

// One registry for the whole run, with the two benchmark classes.
void SetUpRegistry()
{
    serializebench::SetUpRegistry(
        {{BenchFloats::kClassID, &BenchFloats::RegisterClass}, {BenchEntries::kClassID, &BenchEntries::RegisterClass}});
}

size_t FloatCount()
{
    return IsSmokeRun() ? 1000 : 1000000;
}

void BinaryReadOfAMillionFloats(benchmark::State& state)
{
    SetUpRegistry();
    BenchFloats* source = static_cast<BenchFloats*>(CreateObjectOfClass(BenchFloats::kClassID));
    source->m_Values.resize(FloatCount());
    for (size_t i = 0; i < source->m_Values.size(); ++i)
        source->m_Values[i] = static_cast<float>(i) * 0.5f;
    std::vector<uint8_t> bytes;
    WriteObjectToVector(*source, bytes);
    BenchFloats* target = static_cast<BenchFloats*>(CreateObjectOfClass(BenchFloats::kClassID));
    for (auto _ : state)
    {
        ReadObjectFromVector(*target, bytes);
        benchmark::DoNotOptimize(target->m_Values.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    DeleteObject(source);
    DeleteObject(target);
}
BENCHMARK(BinaryReadOfAMillionFloats)->Unit(benchmark::kMicrosecond);

void SwappedReadOfAMillionFloats(benchmark::State& state)
{
    SetUpRegistry();
    // Lays the input out by hand: a four-byte element count, then the floats, left as zero bytes,
    // which read the same in either byte order. A million floats take 4,000,004 bytes.
    std::vector<uint8_t> bytes(4 + FloatCount() * 4);
    // The reader swaps the count as well, so it is stored swapped: 1,000,000 is 0x000F4240 and
    // goes in as 0x40420F00. Stored unswapped, it would be read as 1,078,071,040 elements, far
    // more than the buffer holds.
    const int32_t count = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(FloatCount())));
    std::memcpy(bytes.data(), &count, 4);
    BenchFloats* target = static_cast<BenchFloats*>(CreateObjectOfClass(BenchFloats::kClassID));
    for (auto _ : state)
    {
        // The cacher and the transfer are made anew for each iteration so that every read starts
        // at offset 0; their setup is part of the measured time.
        MemoryStreamCacher cacher(bytes);
        SwappedBinaryReadTransfer transfer(kSwapEndianess);
        transfer.GetCache().Init(cacher, 0, bytes.size());
        target->TransferSwappedBinaryRead(transfer);
        transfer.GetCache().End();
        benchmark::DoNotOptimize(target->m_Values.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    DeleteObject(target);
}
BENCHMARK(SwappedReadOfAMillionFloats)->Unit(benchmark::kMicrosecond);

// The yardstick for the float reads. It creates no objects and so needs no registry, and it skips
// the four bytes where the swapped read's buffer holds the count.
void MemcpyOfTheSameBytes(benchmark::State& state)
{
    std::vector<uint8_t> bytes(4 + FloatCount() * 4, 1);
    std::vector<float> values(FloatCount());
    for (auto _ : state)
    {
        std::memcpy(values.data(), bytes.data() + 4, values.size() * sizeof(float));
        benchmark::DoNotOptimize(values.data());
        // Makes the compiler assume the copied memory is observed, so it cannot drop repeated
        // copies of unchanged bytes.
        benchmark::ClobberMemory();
    }
    // Includes the four skipped bytes, so the rate is worked out from the same buffer size as in
    // the swapped read.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(MemcpyOfTheSameBytes)->Unit(benchmark::kMicrosecond);

size_t EntryCount()
{
    return IsSmokeRun() ? 100 : 10000;
}

// Fills the given object and returns its bytes in the current layout; the caller still owns the
// object. Entry 4 gets id 4, weight 1.0, position (1, 2, 4) and the name "entry 4", and 10,000
// entries come with 30,000 indices.
std::vector<uint8_t> EntriesBytes(BenchEntries& entries)
{
    entries.m_Count = static_cast<int32_t>(EntryCount());
    entries.m_Entries.resize(EntryCount());
    entries.m_Indices.resize(EntryCount() * 3);
    for (size_t i = 0; i < EntryCount(); ++i)
    {
        BenchEntry& entry = entries.m_Entries[i];
        entry.id = static_cast<int32_t>(i);
        entry.weight = static_cast<float>(i) * 0.25f;
        entry.position = Vector3f(1.0f, 2.0f, static_cast<float>(i));
        entry.name = "entry " + std::to_string(i);
    }
    for (size_t i = 0; i < entries.m_Indices.size(); ++i)
        entries.m_Indices[i] = static_cast<int32_t>(i);
    std::vector<uint8_t> bytes;
    WriteObjectToVector(entries, bytes);
    return bytes;
}

// The baseline for the converting reads. No type tree is passed, so the bytes must have exactly
// the layout of the class, which holds because EntriesBytes writes them from the same class.
void DirectReadOfEntries(benchmark::State& state)
{
    SetUpRegistry();
    BenchEntries* source = static_cast<BenchEntries*>(CreateObjectOfClass(BenchEntries::kClassID));
    const std::vector<uint8_t> bytes = EntriesBytes(*source);
    BenchEntries* target = static_cast<BenchEntries*>(CreateObjectOfClass(BenchEntries::kClassID));
    for (auto _ : state)
    {
        ReadObjectFromVector(*target, bytes);
        benchmark::DoNotOptimize(target->m_Entries.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(EntryCount()));
    DeleteObject(source);
    DeleteObject(target);
}
BENCHMARK(DirectReadOfEntries)->Unit(benchmark::kMicrosecond);

// The tree in stored must describe the layout of bytes, since the reader interprets them through
// it. Both belong to the caller and are used again in every iteration.
void ConvertingRead(benchmark::State& state, const TypeTree& stored, const std::vector<uint8_t>& bytes)
{
    // The switch is static and outlasts this call. It is set from the benchmark's argument before
    // the loop and put back to true at the end, so a run with argument 0 does not affect the ones
    // after it.
    SafeBinaryRead::SetWeighByReadingClassForBenchmark(state.range(0) != 0);
    BenchEntries* target = static_cast<BenchEntries*>(CreateObjectOfClass(BenchEntries::kClassID));
    for (auto _ : state)
    {
        MemoryStreamCacher cacher(bytes);
        SafeBinaryRead transfer(stored, 0, bytes.size(), 0);
        transfer.Init(cacher);
        target->TransferSafeBinaryRead(transfer);
        transfer.GetCache().End();
        benchmark::DoNotOptimize(target->m_Entries.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(EntryCount()));
    DeleteObject(target);
    SafeBinaryRead::SetWeighByReadingClassForBenchmark(true);
}

// The stored tree equals the class's: what the converting read costs over the direct one.
void ConvertingReadOfTheSameLayout(benchmark::State& state)
{
    SetUpRegistry();
    BenchEntries* source = static_cast<BenchEntries*>(CreateObjectOfClass(BenchEntries::kClassID));
    const std::vector<uint8_t> bytes = EntriesBytes(*source);
    TypeTree stored;
    // Takes the tree from the object that wrote the bytes, so the two match and no field changes
    // its type.
    GenerateTypeTree(*source, stored);
    ConvertingRead(state, stored, bytes);
    DeleteObject(source);
}
BENCHMARK(ConvertingReadOfTheSameLayout)->ArgName("bound")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every element's "id" is stored as SInt16 and converted. The stored element is smaller than the
// class's, so the bound works out what the class reads of it.
void ConvertingReadWithAConvertedFieldPerElement(benchmark::State& state)
{
    SetUpRegistry();
    OldBenchEntries old;
    old.m_Count = static_cast<int32_t>(EntryCount());
    old.m_Entries.resize(EntryCount());
    for (size_t i = 0; i < EntryCount(); ++i)
    {
        // The largest index is 9,999, which fits an int16_t. Beyond 32,768 entries the cast would
        // no longer keep the values.
        old.m_Entries[i].id = static_cast<int16_t>(i);
        old.m_Entries[i].name = "entry " + std::to_string(i);
    }
    // Three indices per entry, as in EntriesBytes, so both converting benchmarks read equally many
    // elements.
    old.m_Indices.resize(EntryCount() * 3);
    std::vector<uint8_t> bytes;
    {
        MemoryStreamCacher cacher(bytes);
        BinaryWriteTransfer transfer(0);
        transfer.GetCache().Init(cacher);
        old.Transfer(transfer);
        transfer.GetCache().CompleteWriting();
    }
    TypeTree stored;
    {
        TypeTreeBuildTransfer transfer(stored, 0, &old, sizeof(old));
        // The struct's Transfer names only its fields, so the root node that holds them is opened
        // here and closed after it. The root carries the class name BenchEntries, like
        // GetTypeString.
        transfer.BeginField("Base", "BenchEntries", &old, 0);
        old.Transfer(transfer);
        transfer.EndField();
    }
    ConvertingRead(state, stored, bytes);
}
BENCHMARK(ConvertingReadWithAConvertedFieldPerElement)
    ->ArgName("bound")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
