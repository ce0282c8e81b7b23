// Reads a compressed mesh or a compressed rotation curve from arbitrary bytes, as the readers of
// meshes and clips meet them, and unpacks it the way loading does: the compressed mesh through the
// mesh validator and into a mesh, the curve through its own check and into a curve. Every packed
// vector is also unpacked directly (whole, and a partial float range the input chooses) when its
// bytes hold its items. Nothing may read or write past a buffer, and what comes out must fit.

#include <cstdlib>
#include <type_traits>
#include <vector>

#include "Fuzz/FuzzMeshInput.h"
#include "Runtime/Animation/CompressedAnimationCurve.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshDataValidator.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"

using namespace fuzzmeshinput;

namespace
{
// Items of 0 bits take no bytes: the direct unpacking, which sizes its buffers by the count,
// stops here (the loading paths bound their own counts).
const uint32_t kMaximumDirectItems = 1u << 18;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void DiscardLog(const char*, std::string&, std::string&, int32_t, std::string&, int32_t&, uint32_t, int32_t) {}

bool Setup()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    Object::RegisterClassLifecycleCallbacks(Mesh::kClassID, &Mesh::RegisterClass, nullptr, nullptr);
    Object::BuildClassRegistry();
    MessageHandler& handler = GetMessageHandler();
    handler.Cleanup();
    handler.InitializeMessageIdentifiers();
    handler.BuildMessageTables();
    SetScriptLogHandler(DiscardLog);
    return true;
}

template<class T>
void ReadRecord(T& record, const std::vector<uint8_t>& bytes, bool bigEndian)
{
    MemoryStreamCacher cacher(bytes);
    if (bigEndian)
    {
        SwappedBinaryReadTransfer transfer(kSwapEndianess);
        transfer.GetCache().Init(cacher, 0, bytes.size());
        record.Transfer(transfer);
        transfer.GetCache().End();
    }
    else
    {
        BinaryReadTransfer transfer(kNoTransferOptions);
        transfer.GetCache().Init(cacher, 0, bytes.size());
        record.Transfer(transfer);
        transfer.GetCache().End();
    }
}

void UnpackDirectly(const PackedIntVector& vector)
{
    if (!vector.IsConsistent() || vector.m_NumItems > kMaximumDirectItems)
        return;
    std::vector<uint32_t> wide(vector.m_NumItems);
    vector.UnpackInts(wide.data());
    std::vector<uint16_t> narrow(vector.m_NumItems);
    vector.UnpackInts(narrow.data());
}

void UnpackDirectly(const PackedFloatVector& vector, int startItem, int count)
{
    if (vector.m_NumItems > kMaximumDirectItems)
        return;
    std::vector<float> all(vector.m_NumItems);
    const int written = vector.UnpackFloats(all.data(), 0, -1);
    Check(written == 0 || static_cast<uint32_t>(written) == vector.m_NumItems);
    std::vector<float> part(static_cast<size_t>(count));
    const int partWritten = vector.UnpackFloats(part.data(), startItem, count);
    Check(partWritten == 0 || partWritten == count);
}

void UnpackDirectly(const PackedQuatVector& vector)
{
    if (!vector.IsConsistent() || vector.m_NumItems > kMaximumDirectItems)
        return;
    std::vector<Quaternionf> quats(vector.m_NumItems);
    vector.UnpackQuats(quats.data());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = Setup();
    (void)s_Ready;
    if (size < kPackedHeaderSize)
        return 0;
    const uint8_t flags = data[0];
    const int startItem = data[1];
    const int count = data[2];
    const std::vector<uint8_t> bytes(data + kPackedHeaderSize, data + size);
    const bool bigEndian = (flags & kPackedBigEndian) != 0;

    if ((flags & kPackedCurve) != 0)
    {
        CompressedAnimationCurve record;
        ReadRecord(record, bytes, bigEndian);
        UnpackDirectly(record.m_Times);
        UnpackDirectly(record.m_Values);
        UnpackDirectly(record.m_Slopes, startItem, count);
        QuaternionCurve curve;
        const bool decompressed = record.DecompressQuaternionCurve(curve);
        Check(decompressed == record.IsValid());
        Check(!decompressed || curve.curve.GetKeyCount() == static_cast<int>(record.m_Times.m_NumItems));
        AnimationCurveQuat times;
        record.UnpackTimes(times);
        return 0;
    }

    CompressedMesh compressed;
    ReadRecord(compressed, bytes, bigEndian);
    for (const PackedFloatVector* vector :
         {&compressed.m_Vertices, &compressed.m_UV, &compressed.m_BindPoses, &compressed.m_Normals, &compressed.m_Tangents})
        UnpackDirectly(*vector, startItem, count);
    for (const PackedIntVector* vector : {&compressed.m_Weights, &compressed.m_NormalSigns, &compressed.m_TangentSigns,
                                          &compressed.m_BoneIndices, &compressed.m_Triangles})
        UnpackDirectly(*vector);

    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    mesh->SetUse16BitIndices((flags & kPacked32BitIndices) == 0);
    MeshDataValidator validator;
    validator.CheckCompressedMesh(compressed, *mesh);
    Check(compressed.FindInvalidChannels() == 0);
    compressed.Decompress(*mesh);
    const size_t vertexCount = mesh->GetVertices().size();
    auto fits = [vertexCount](size_t channel) { return channel == 0 || channel == vertexCount; };
    Check(fits(mesh->GetNormals().size()) && fits(mesh->GetTangents().size()) && fits(mesh->GetUV().size()) &&
          fits(mesh->GetUV1().size()) && fits(mesh->GetSkin().size()));
    // Compressing what came out packs it again without fault.
    CompressedMesh again;
    again.Compress(*mesh, 1);
    Check(again.FindInvalidChannels() == 0);
    DeleteObject(mesh);
    return 0;
}
