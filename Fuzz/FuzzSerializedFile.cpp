// Opens a serialized file from arbitrary bytes and reads every object it lists three ways: as the
// file chooses (direct when the stored layout equals the class's, converting otherwise), and
// forced through the direct reader of the file's byte order and through the converting reader
// with the stored tree. The objects read as the file chooses then go through the rest of a load,
// where corrupt data does most harm: references between them resolve (local references map to
// their instance IDs), every object is repaired (CheckConsistency) and then woken
// (AwakeAfterLoad), and a hierarchy among them is walked. Then the same bytes take the path of a
// downloaded file: registered with a persistent manager as a memory stream, every object is read
// on demand (repaired and woken with what its repair loads), world positions are asked, game
// objects are cloned and the clones destroyed, half the objects are destroyed and the rest unloaded
// with the file. The stream is one heap block of exactly the input's size, so the sanitizers see
// any access past its end; every object created is destroyed again.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "Fuzz/FuzzLoadedObjects.h"
#include "Fuzz/FuzzSerializedFileClasses.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/CloneObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Fuzz/FuzzInputBlocks.h"
#include "Runtime/Serialize/TransferFunctions/PersistentReferenceMapper.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TreeRenderer.h"
#include "Runtime/Terrain/WindZone.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/GfxDevice/TexelReading.h"

namespace
{
// Enough rows to reach every code path without letting one input take seconds.
const size_t kMaximumObjectsRead = 256;
const int32_t kInstanceID = 2;
// The objects kept for the rest of the load take IDs from here on, two apart, by table row.
const int32_t kFirstLoadedInstanceID = 1000000;

// One fixed step of the physics scene with what the load put in it (terrain and other colliders).
void StepPhysicsScene()
{
    if (PhysicsScene* scene = GetPhysicsScene())
    {
        scene->Simulate(0.02f);
        scene->FetchResults();
    }
}

int32_t LoadedInstanceID(size_t row)
{
    return kFirstLoadedInstanceID + 2 * static_cast<int32_t>(row);
}

// References of the file to its own objects (file ID 0) name the objects loaded for its rows.
class LocalReferenceMapper : public PersistentReferenceMapper
{
public:
    explicit LocalReferenceMapper(const SerializedFile& file, size_t rows) : m_File(file), m_Rows(rows) {}
    int32_t LocalFileIDToInstanceID(int32_t fileID, int32_t localID) override
    {
        if (fileID != 0 || localID == 0)
            return 0;
        for (size_t row = 0; row < m_Rows; ++row)
        {
            if (m_File.GetObjects()[row].localID == localID)
                return LoadedInstanceID(row);
        }
        return 0;
    }
    void InstanceIDToLocalFileID(int32_t instanceID, int32_t& fileID, int32_t& localID) override
    {
        fileID = 0;
        localID = 0;
    }
    bool IsInstanceIDInFile(int32_t instanceID) override { return false; }

private:
    const SerializedFile& m_File;
    size_t m_Rows;
};

// The name the on-demand pass registers the bytes under, as a download's file is.
const char kOnDemandPath[] = "CustomAssetBundle-ondemand";

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// One frame of the terrain's trees as its tree renderer draws them, from a camera above the
// terrain looking down over it, then their shadow casters; the queued draws are dropped.
void RenderTrees(TerrainData& terrain)
{
    GameObject* cameraObject = CreateGameObject("Fuzz Tree Camera", {"Camera"});
    Camera* camera = cameraObject != nullptr ? cameraObject->QueryComponent<Camera>() : nullptr;
    if (camera != nullptr)
    {
        const Vector3f size = terrain.m_Heightmap.GetSize();
        Transform* transform = cameraObject->QueryComponent<Transform>();
        transform->SetPosition(Vector3f(size.x * 0.5f, size.y + 40.0f, size.z * 0.5f));
        transform->SetLocalEulerAngles(Vector3f(90.0f, 0.0f, 0.0f));
        TreeRenderer renderer(terrain.m_TreeDatabase, Vector3f(0.0f, 0.0f, 0.0f), 0);
        renderer.Render(*camera, nullptr, 0, 50.0f, 500.0f, 10.0f, 50, 0);
        renderer.Render(*camera, nullptr, 0, 0.0f, 500.0f, 0.0f, 0, 0);
        renderer.RenderShadowCasters(*camera, 100.0f, 20, 0);
        renderer.InjectTree(TreeInstance());
        camera->ClearIntermediateRenderers();
        renderer.Cleanup();
    }
    if (cameraObject != nullptr)
        DestroyObjectImmediate(cameraObject);
}

bool Setup()
{
    SetCurrentThreadAsMainThread();
    fuzzserializedfile::RegisterFuzzSerializedFileClasses();
    // No data folder: the downloaded name collides with no file of it.
    SetBaseFolder("/nonexistent-quarn-fuzz-data");
    // Textures upload when woken: a device that reads every texel an upload claims takes them,
    // so the upload path runs too and an upload past its data shows,
    // cube maps' included, which a device without cube maps would skip.
    static texelreading::TexelReadingDevice s_Device;
    SetGfxDevice(&s_Device);
    gGraphicsCaps.hasCubeMaps = true;
    gGraphicsCaps.has3DTextures = true;
    // A material without a shader takes the error shader, which is made on first need and kept
    // for the process: made here, it is no object an input's load left behind. Only the object map
    // holds it, so it goes with the default shader at exit, before the map does.
    GetErrorShaderObject();
    std::atexit(&CleanupDefaultShader);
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

// The path of a downloaded file, as scripts drive it.
void FuzzOnDemand(const std::vector<const uint8_t*>& blocks, size_t size)
{
    PathTablePersistentManager manager(2);
    if (!manager.LoadStreamFromMemory(kOnDemandPath, blocks, 0, size))
        return;
    std::vector<int32_t> localIDs;
    manager.Lock();
    if (SerializedFile* file = manager.GetSerializedFile(kOnDemandPath))
        file->GetAllObjectIDs(localIDs);
    manager.Unlock();
    std::vector<int32_t> instanceIDs;
    for (size_t i = 0; i < localIDs.size() && i < kMaximumObjectsRead; ++i)
    {
        const int32_t instanceID = manager.GetInstanceIDForLocalID(kOnDemandPath, localIDs[i]);
        instanceIDs.push_back(instanceID);
        LoadObjectForInstanceID(instanceID);
    }
    for (int32_t instanceID : instanceIDs)
    {
        if (Transform* transform = DynamicObjectCast<Transform>(FindObjectByInstanceID(instanceID)))
        {
            // One answer for one pose, and every walk ends.
            const Vector3f position = transform->GetPosition();
            const Vector3f origin = transform->TransformPoint(Vector3f(0.0f, 0.0f, 0.0f));
            Check(!(position == position) || position == origin);
            transform->GetWorldScaleLossy();
            transform->GetRoot();
            transform->CountAncestors();
        }
    }
    StepPhysicsScene();
    FuzzCloneLoadedGameObjects(instanceIDs);
    for (size_t i = 0; i < instanceIDs.size(); i += 2)
        DestroyObjectImmediate(FindObjectByInstanceID(instanceIDs[i]));
    // The rest goes with the file, as an unloaded bundle's objects go.
    std::set<int32_t> loaded;
    manager.CollectLoadedInstanceIDsOfFile(kOnDemandPath, loaded);
    for (int32_t instanceID : loaded)
        UnloadObjectByInstanceID(instanceID);
    manager.UnloadStream(kOnDemandPath);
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
    const FuzzInputBlocks input(data, size);
    const std::vector<const uint8_t*>& blocks = input.blocks;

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
    LocalReferenceMapper mapper(file, count);
    SetPersistentReferenceMapper(&mapper);
    std::vector<int32_t> loaded;
    for (size_t i = 0; i < count; ++i)
    {
        const SerializedObjectInfo info = file.GetObjects()[i];
        Check(file.FindObjectInfo(info.localID) != nullptr);
        Check(static_cast<size_t>(info.byteStart) + static_cast<size_t>(info.byteSize) <= size);

        // A row may repeat a local ID; only the first of them is loaded, as a file yields one
        // object per local ID.
        Object* object = nullptr;
        const TypeTree* stored = nullptr;
        bool converted = false;
        if (mapper.LocalFileIDToInstanceID(0, info.localID) == LoadedInstanceID(i))
        {
            file.ReadObject(info.localID, LoadedInstanceID(i), kCreateObjectDefault, true, &stored, &converted, object);
            if (object != nullptr)
                loaded.push_back(object->GetInstanceID());
        }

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

    // The rest of a load: repair everything read, then wake it, then use the hierarchy.
    for (int32_t instanceID : loaded)
    {
        if (Object* object = FindObjectByInstanceID(instanceID))
            object->CheckConsistency();
    }
    for (int32_t instanceID : loaded)
    {
        if (Object* object = FindObjectByInstanceID(instanceID))
            object->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    }
    for (int32_t instanceID : loaded)
    {
        Object* object = FindObjectByInstanceID(instanceID);
        if (Transform* transform = DynamicObjectCast<Transform>(object))
        {
            transform->GetLocalToWorldMatrix();
            transform->GetRoot();
        }
        else if (GameObject* gameObject = DynamicObjectCast<GameObject>(object))
        {
            gameObject->QueryComponent<Transform>();
            gameObject->SetSupportedMessagesDirty();
        }
        else if (Component* component = DynamicObjectCast<Component>(object))
        {
            component->IsGameObjectActive();
        }
        else if (TerrainData* terrain = DynamicObjectCast<TerrainData>(object))
        {
            // Every detail patch's mesh in every mode, as the detail renderer would build them.
            DetailDatabase& details = terrain->m_DetailDatabase;
            details.UpdateDetailPrototypesIfDirty();
            for (int y = 0; y < details.m_PatchCount; ++y)
                for (int x = 0; x < details.m_PatchCount; ++x)
                    for (int mode = 0; mode < 3; ++mode)
                        DeleteObject(details.BuildMesh(x, y, terrain->m_Heightmap.GetSize(), mode, 1.0f));
            RenderTrees(*terrain);
        }
    }
    WindZone::ComputeTotalWind(AABB(Vector3f(1.0f, 2.0f, 3.0f), Vector3f(1.0f, 1.0f, 1.0f)), 0.5f);
    StepPhysicsScene();
    SetPersistentReferenceMapper(nullptr);
    for (int32_t instanceID : loaded)
        DeleteObject(FindObjectByInstanceID(instanceID));
    Check(GetInstanceIDMap().GetLiveCount() == liveAtStart);

    FuzzOnDemand(blocks, size);
    Check(GetInstanceIDMap().GetLiveCount() == liveAtStart);
    return 0;
}
