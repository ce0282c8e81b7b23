// Reads a mesh from arbitrary bytes through the native, the byte-swapping or the converting reader
// (the converting one with the mesh's own tree stamped with any stored version, so the upgrades of
// versions 1 to 4 run over the data), then takes it through the rest of a load: the loading-thread
// step (cooking when the usage flags ask) and the after-load step (device buffer, cooked meshes).
// Whatever the data, the mesh that comes out must keep its invariant: channels of the vertex count
// and sub-meshes inside the index buffer. The data is one heap block of exactly its size.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "Fuzz/FuzzMeshInput.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"

using namespace fuzzmeshinput;

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void DiscardLog(const char*, std::string&, std::string&, int32_t, std::string&, int32_t&, uint32_t, int32_t) {}

TypeTree s_MeshTree;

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
    RegisterStandardTransferConversions();
    static NullGfxDevice s_Device;
    SetGfxDevice(&s_Device);
    // Corrupt data logs an error per input: kept off the console.
    SetScriptLogHandler(DiscardLog);

    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    TypeTreeBuildTransfer transfer(s_MeshTree, kNoTransferOptions, mesh, static_cast<int32_t>(sizeof(Mesh)));
    mesh->TransferTypeTreeBuild(transfer);
    DeleteObject(mesh);
    return true;
}

template<class Reader>
void ReadWith(Mesh& mesh, MemoryStreamCacher& cacher, size_t size, uint32_t options)
{
    Reader transfer(options);
    transfer.GetCache().Init(cacher, 0, size);
    if constexpr (std::is_same<Reader, BinaryReadTransfer>::value)
        mesh.TransferBinaryRead(transfer);
    else
        mesh.TransferSwappedBinaryRead(transfer);
    transfer.GetCache().End();
}

void CheckInvariant(const Mesh& mesh)
{
    const size_t vertexCount = mesh.GetVertices().size();
    auto fits = [vertexCount](size_t size) { return size == 0 || size == vertexCount; };
    Check(fits(mesh.GetNormals().size()) && fits(mesh.GetTangents().size()) && fits(mesh.GetUV().size()) &&
          fits(mesh.GetUV1().size()) && fits(mesh.GetColors().size()) && fits(mesh.GetSkin().size()));
    const size_t indexSize = static_cast<size_t>(mesh.GetIndexSize());
    for (const SubMesh& subMesh : mesh.GetSubMeshes())
        Check(uint64_t(subMesh.firstByte) + uint64_t(subMesh.indexCount) * indexSize <= mesh.GetIndexBuffer().size());
    for (uint32_t index : mesh.GetCollisionTriangles())
        Check(index < static_cast<uint32_t>(mesh.GetCollisionVertexCount()));
    Check(static_cast<size_t>(mesh.GetCollisionVertexCount()) <= vertexCount);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = Setup();
    (void)s_Ready;
    if (size < kMeshHeaderSize)
        return 0;
    const int reader = data[0] % 3;
    const uint8_t flags = data[1];
    const size_t objectSize = size - kMeshHeaderSize;
    // Built from the range: a heap block of exactly the object's size.
    const std::vector<uint8_t> bytes(data + kMeshHeaderSize, data + size);
    MemoryStreamCacher cacher(bytes);

    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    if (reader == kNativeReader)
    {
        ReadWith<BinaryReadTransfer>(*mesh, cacher, objectSize, kReadFromSerializedFile);
    }
    else if (reader == kSwappedReader)
    {
        ReadWith<SwappedBinaryReadTransfer>(*mesh, cacher, objectSize, kReadFromSerializedFile | kSwapEndianess);
    }
    else
    {
        TypeTree stored = s_MeshTree;
        stored.m_Version = 1 + flags % 5;
        const uint32_t options = kReadFromSerializedFile | ((flags & kConvertingBigEndian) != 0 ? kSwapEndianess : 0u);
        SafeBinaryRead transfer(stored, 0, objectSize, options);
        transfer.Init(cacher);
        mesh->TransferSafeBinaryRead(transfer);
        transfer.GetCache().End();
    }
    CheckInvariant(*mesh);

    mesh->AwakeOnLoadingThread();
    mesh->CheckConsistency();
    mesh->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    CheckInvariant(*mesh);
    DeleteObject(mesh);
    return 0;
}
