// Reads a mesh from arbitrary bytes through the native, the byte-swapping or the converting reader
// (the converting one with the mesh's own tree stamped with any stored version, so the upgrades of
// versions 1 to 4 run over the data), then takes it through the rest of a load: the loading-thread
// step (cooking when the usage flags ask) and the after-load step (device buffer, cooked meshes).
// Whatever the data, the mesh that comes out must keep its invariant: channels of the vertex count
// and sub-meshes inside the index buffer. The data is one heap block of exactly its size.
// A loaded mesh's skin is then deformed with a bone count taken from the input (byte 0 / 3 picks
// the bones per vertex), after the bone-index check the skinned renderer makes.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Fuzz/FuzzInputBlocks.h"
#include "Fuzz/FuzzMeshInput.h"
#include "Runtime/Filters/Deformation/DeformSkinnedMesh.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/GfxDevice/null/NullVBO.h"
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

// Deforms the skin into positions with bounds, and into 32-byte vertices of position, normal and
// two words (the fast layout), as the skinned renderer would.
void DeformSkin(Mesh& mesh, uint8_t selector, size_t size)
{
    const int vertexCount = mesh.GetVertexCount();
    if (mesh.GetSkin().empty() || vertexCount == 0)
        return;
    const int layouts[4] = {4, 2, 1, 3};
    const int bonesPerVertex = layouts[(selector / 3) % 4];
    // Up to 40 bones: past 31 the skin matrices leave the stack.
    const int boneCount = 1 + static_cast<int>((selector ^ size) % 40);
    const void* influences = mesh.GetBoneInfluences(bonesPerVertex);
    if (!CheckBoneIndices(influences, bonesPerVertex, vertexCount, boneCount))
        return;
    std::vector<Matrix4x4f> bones(static_cast<size_t>(boneCount));
    for (int i = 0; i < boneCount; ++i)
        bones[static_cast<size_t>(i)].SetTranslate(Vector3f(static_cast<float>(i), 0, 0));
    SkinMeshInfo info;
    info.rootMatrix.SetIdentity();
    info.boneWorldMatrices = bones.data();
    const std::vector<Matrix4x4f>& bindPoses = mesh.GetBindposes();
    info.bindPoses = static_cast<int>(bindPoses.size()) == boneCount ? bindPoses.data() : nullptr;
    info.bonesPerVertex = bonesPerVertex;
    info.influences = influences;
    info.boneCount = boneCount;
    info.vertexCount = vertexCount;

    std::vector<uint8_t> positions(static_cast<size_t>(vertexCount) * 12);
    AABB bounds;
    info.inVertices = reinterpret_cast<const uint8_t*>(mesh.GetVertices().data());
    info.outVertices = positions.data();
    info.inStride = info.outStride = 12;
    info.outBounds = &bounds;
    DeformSkinnedMesh(info);

    std::vector<uint8_t> source(static_cast<size_t>(vertexCount) * 32);
    std::vector<uint8_t> output(source.size());
    const std::vector<Vector3f>& normals = mesh.GetNormals();
    for (int v = 0; v < vertexCount; ++v)
    {
        std::memcpy(&source[static_cast<size_t>(v) * 32], &mesh.GetVertices()[static_cast<size_t>(v)], 12);
        if (!normals.empty())
            std::memcpy(&source[static_cast<size_t>(v) * 32 + 12], &normals[static_cast<size_t>(v)], 12);
    }
    info.inVertices = source.data();
    info.outVertices = output.data();
    info.inStride = info.outStride = 32;
    info.normalOffset = 12;
    info.copyOffset = 24;
    info.copySize = 8;
    info.skinNormals = true;
    info.outBounds = nullptr;
    DeformSkinnedMesh(info);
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
        FuzzReadObjectWith<BinaryReadTransfer>(*mesh, cacher, objectSize, kReadFromSerializedFile);
    }
    else if (reader == kSwappedReader)
    {
        FuzzReadObjectWith<SwappedBinaryReadTransfer>(*mesh, cacher, objectSize, kReadFromSerializedFile | kSwapEndianess);
    }
    else
    {
        TypeTree stored = s_MeshTree;
        stored.m_Version = 1 + (flags & 0x0F) % 5;
        const uint32_t options = kReadFromSerializedFile | ((flags & kConvertingBigEndian) != 0 ? kSwapEndianess : 0u);
        SafeBinaryRead transfer(stored, 0, objectSize, options);
        transfer.Init(cacher);
        mesh->TransferSafeBinaryRead(transfer);
        transfer.GetCache().End();
    }
    CheckInvariant(*mesh);

    // Meshes past 65,535 vertices upload 32-bit indices, or are refused on a device without them.
    gGraphicsCaps.has32BitIndices = (flags & kNo32BitIndexDevice) == 0;
    mesh->AwakeOnLoadingThread();
    mesh->CheckConsistency();
    mesh->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    CheckInvariant(*mesh);
    uint32_t missing = 0;
    if (VBO* vbo = mesh->GetUpdatedVBO(kVertexChannelMaskVertex, missing))
    {
        // What the device holds is what the sub-meshes draw from.
        const IndexBufferData& uploaded = static_cast<NullVBO*>(vbo)->GetIndexDataRecord();
        Check(uploaded.stride == static_cast<uint32_t>(mesh->GetDeviceIndexSize()));
        for (int i = 0; i < mesh->GetSubMeshCount(); ++i)
        {
            const SubMeshDrawRange& range = mesh->GetSubMesh(i);
            Check(uint64_t(range.firstIndexByte) + uint64_t(range.indexCount) * uploaded.stride <=
                  uint64_t(uploaded.count) * uploaded.stride);
        }
    }
    DeformSkin(*mesh, data[0], size);
    DeleteObject(mesh);
    return 0;
}
