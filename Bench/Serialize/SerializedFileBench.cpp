// Reading every object of a 100,000-object serialized file from memory: direct reads (the stored
// layout equals the class's) against converting reads (an older stored layout with one field more,
// so every object goes through the converting reader), into an existing object and with the
// creation and destruction of each object. Objects per second and MB/s of object data.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"
#include "Bench/Serialize/SerializeBenchSupport.h"

namespace
{
// Measures how fast a file held in memory yields its objects. GetBenchFile builds one file per
// layout, from objects of this class or of OldBenchAsset, and ReadEveryObject reads the whole file
// back as BenchAsset in each iteration. The registered benchmarks differ in the two flags they
// pass: the stored layout, and whether each read has to produce a new object. Class registration
// must come before the first object is created, and the finished files are kept so that building
// them stays outside the timed loop.
class BenchAsset : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(BenchAsset, NamedObject, 190)
    QUARN_DECLARE_TRANSFER()
public:
    BenchAsset(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
    int32_t m_Count = 0;
    float m_Weight = 0.0f;
    Vector3f m_Position;
    std::vector<int32_t> m_Indices;
    PPtr<BenchAsset> m_Next;
};

// BenchAsset as an older version stored it: the same fields and one the class has dropped.
class OldBenchAsset : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(OldBenchAsset, NamedObject, 191)
    QUARN_DECLARE_TRANSFER()
public:
    OldBenchAsset(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
    int32_t m_Count = 0;
    // Stored between m_Count and m_Weight, so m_Weight lies four bytes later than in BenchAsset's
    // layout. A read that ignored the stored layout would take these bytes for the weight.
    int32_t m_Legacy = 0;
    float m_Weight = 0.0f;
    Vector3f m_Position;
    std::vector<int32_t> m_Indices;
    PPtr<BenchAsset> m_Next;
};

QUARN_IMPLEMENT_OBJECT_CLASS(BenchAsset)
QUARN_IMPLEMENT_OBJECT_CLASS(OldBenchAsset)

template<class TransferFunction>
void BenchAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Count, "m_Count");
    transfer.Transfer(m_Weight, "m_Weight");
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Indices, "m_Indices");
    transfer.Transfer(m_Next, "m_Next");
}
QUARN_IMPLEMENT_TRANSFER(BenchAsset)

template<class TransferFunction>
void OldBenchAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Count, "m_Count");
    transfer.Transfer(m_Legacy, "m_Legacy");
    transfer.Transfer(m_Weight, "m_Weight");
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Indices, "m_Indices");
    transfer.Transfer(m_Next, "m_Next");
}
QUARN_IMPLEMENT_TRANSFER(OldBenchAsset)

int32_t ObjectCount()
{
    return serializebench::IsSmokeRun() ? 1000 : 100000;
}

void SetUpRegistry()
{
    serializebench::SetUpRegistry(
        {{BenchAsset::kClassID, &BenchAsset::RegisterClass}, {OldBenchAsset::kClassID, &OldBenchAsset::RegisterClass}});
}

// A file of ObjectCount() objects with local IDs 1..n, each referencing the next; in the old
// layout, stored as BenchAsset, when asked.
struct BenchFile
{
    std::vector<uint8_t> bytes;
    size_t objectBytes = 0;
    // Set up from pointers into bytes, so bytes must not be resized afterwards. Declared last, it
    // is destroyed first, while those bytes still exist.
    std::unique_ptr<SerializedFile> file;
};

// Builds the file for a layout on the first call and returns the same one from then on. The
// benchmark library may call a function several times to settle on an iteration count, and two
// benchmarks share each layout, so the build would otherwise be repeated.
BenchFile& GetBenchFile(bool oldLayout)
{
    static BenchFile files[2];
    BenchFile& bench = files[oldLayout ? 1 : 0];
    if (bench.file != nullptr)
        return bench;
    SetUpRegistry();
    const int32_t count = ObjectCount();
    std::vector<Object*> objects;
    objects.reserve(static_cast<size_t>(count));
    SerializedFileWriter writer;
    for (int32_t i = 0; i < count; ++i)
    {
        NamedObject* object =
            static_cast<NamedObject*>(CreateObjectOfClass(oldLayout ? OldBenchAsset::kClassID : BenchAsset::kClassID));
        object->SetName("Asset");
        if (oldLayout)
        {
            OldBenchAsset* asset = static_cast<OldBenchAsset*>(object);
            asset->m_Count = i;
            asset->m_Weight = 0.5f * static_cast<float>(i);
            asset->m_Position = Vector3f(1, 2, 3);
            asset->m_Indices.assign(8, i);
            // Stores the old fields under BenchAsset's class ID, so the reader meets a BenchAsset
            // whose stored layout differs from the class. Under ID 191 the objects would belong to
            // OldBenchAsset, whose layout matches.
            writer.AddObjectAs(*asset, i + 1, BenchAsset::kClassID, BenchAsset::kClassID);
        }
        else
        {
            BenchAsset* asset = static_cast<BenchAsset*>(object);
            // For i = 3 this gives count 3, weight 1.5, eight indices of 3 and local ID 4. The
            // old-layout branch sets the same values, so the files differ in layout and not in
            // these fields.
            asset->m_Count = i;
            asset->m_Weight = 0.5f * static_cast<float>(i);
            asset->m_Position = Vector3f(1, 2, 3);
            asset->m_Indices.assign(8, i);
            writer.AddObject(*asset, i + 1);
        }
        objects.push_back(object);
    }
    writer.WriteToVector(bench.bytes);
    for (Object* object : objects)
        DeleteObject(object);

    std::vector<const uint8_t*> blocks;
    // Takes one pointer per block. The last block may be short, so the total size is passed along
    // as well: a buffer of two and a half blocks gives three pointers.
    for (size_t i = 0; i < bench.bytes.size(); i += MemoryCacher::kBlockSize)
        blocks.push_back(bench.bytes.data() + i);
    bench.file.reset(new SerializedFile());
    bench.file->InitializeMemory(blocks, bench.bytes.size(), 0, 0);
    for (const SerializedObjectInfo& info : bench.file->GetObjects())
        bench.objectBytes += static_cast<size_t>(info.byteSize);
    return bench;
}

// Without create, every read fills one BenchAsset made before the loop. With create, each read
// starts from null and the resulting object is deleted inside the timed loop.
void ReadEveryObject(benchmark::State& state, bool oldLayout, bool create)
{
    BenchFile& bench = GetBenchFile(oldLayout);
    SerializedFile& file = *bench.file;
    Object* target = create ? nullptr : CreateObjectOfClass(BenchAsset::kClassID);
    bool converted = false;
    for (auto _ : state)
    {
        for (const SerializedObjectInfo& info : file.GetObjects())
        {
            // Set back for each object, because in create mode the pointer would otherwise still
            // hold the object just deleted.
            Object* object = target;
            file.ReadObject(info.localID, 2, kCreateObjectDefault, true, nullptr, &converted, object);
            benchmark::DoNotOptimize(object);
            if (create)
                DeleteObject(object);
        }
    }
    // The flag left by the last read must be true for the old layout and false for the current
    // one; otherwise the run is reported as an error instead of as a time.
    if (converted != oldLayout)
        state.SkipWithError("the read did not take the expected path");
    DeleteObject(target);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.GetObjects().size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench.objectBytes));
}

void DirectReadOfEveryObject(benchmark::State& state)
{
    ReadEveryObject(state, false, false);
}
BENCHMARK(DirectReadOfEveryObject)->Unit(benchmark::kMillisecond);

void ConvertingReadOfEveryObject(benchmark::State& state)
{
    ReadEveryObject(state, true, false);
}
BENCHMARK(ConvertingReadOfEveryObject)->Unit(benchmark::kMillisecond);

void DirectReadCreatingEveryObject(benchmark::State& state)
{
    ReadEveryObject(state, false, true);
}
BENCHMARK(DirectReadCreatingEveryObject)->Unit(benchmark::kMillisecond);

void ConvertingReadCreatingEveryObject(benchmark::State& state)
{
    ReadEveryObject(state, true, true);
}
BENCHMARK(ConvertingReadCreatingEveryObject)->Unit(benchmark::kMillisecond);
} // namespace
BENCHMARK_MAIN();
