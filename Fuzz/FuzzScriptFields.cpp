// Script behaviours read from serialized files, as every game's scenes and bundles hold them, on
// the real scripting runtime: the bytes are registered as a downloaded file's stream and every
// object is read on demand. Script assets bind to the fuzz scripts' classes (Fuzz/Managed), and
// each script behaviour's fields are read into its script instance by the direct reader of the
// file's byte order or, with type trees, by the converting reader against the stored layout.
// Then each behaviour is used as the engine uses one: its type tree is built, it is written and
// read back (directly, and converting against its own tree), the objects its references reach are
// collected, its references are remapped, it and its game object are cloned and the clones
// destroyed; half of what was loaded is destroyed and the rest unloaded with the file.
//
// Checked: a loaded behaviour written and read back into a new one writes the same bytes again,
// through either reader; no object outlives the file.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "Fuzz/FuzzInputBlocks.h"
#include "Fuzz/FuzzLoadedObjects.h"
#include "Fuzz/FuzzScripting.h"
#include "Runtime/Misc/CloneObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"
#include "Runtime/Serialize/TransferUtility.h"

namespace
{
const size_t kMaximumObjectsRead = 64;
const char kStreamPath[] = "CustomAssetBundle-scriptfields";

using fuzzscripting::Require;

// A new behaviour of the same script, read from the bytes.
MonoBehaviour* ReadIntoNewBehaviour(MonoBehaviour& like, const std::vector<uint8_t>& bytes, const TypeTree* tree)
{
    MonoBehaviour* fresh = DynamicObjectCast<MonoBehaviour>(CreateObjectOfClass(ClassID::MonoBehaviour));
    Require(fresh != nullptr);
    fresh->AssignScript(like.GetScript());
    if (tree == nullptr)
    {
        ReadObjectFromVector(*fresh, bytes);
    }
    else
    {
        MemoryStreamCacher cacher(bytes);
        SafeBinaryRead transfer(*tree, 0, bytes.size(), kNoTransferOptions);
        transfer.Init(cacher);
        fresh->TransferSafeBinaryRead(transfer);
        transfer.GetCache().End();
    }
    return fresh;
}

// What the engine does with a loaded behaviour besides running it.
void UseBehaviour(MonoBehaviour& behaviour)
{
    TypeTree tree;
    GenerateTypeTree(behaviour, tree);
    std::vector<uint8_t> written;
    WriteObjectToVector(behaviour, written);
    for (const TypeTree* converting : {static_cast<const TypeTree*>(nullptr), static_cast<const TypeTree*>(&tree)})
    {
        MonoBehaviour* copy = ReadIntoNewBehaviour(behaviour, written, converting);
        std::vector<uint8_t> again;
        WriteObjectToVector(*copy, again);
        Require(again == written);
        DestroyObjectImmediate(copy);
    }

    std::set<int32_t> reached;
    CollectReferencedObjects(behaviour, reached);
    // Every reference to the behaviour's own game object now names nothing; the rest stay.
    InstanceIDRemapTable table;
    if (behaviour.GetGameObjectPtr() != nullptr)
        table.push_back(std::make_pair(behaviour.GetGameObjectPtr()->GetInstanceID(), 0));
    if (Object* clone = CloneObject(&behaviour))
    {
        RemapObjectReferences(*clone, table, 0);
        // A component's clone comes with a clone of its whole game object.
        Component* component = DynamicObjectCast<Component>(clone);
        if (component != nullptr && component->GetGameObjectPtr() != nullptr)
            DestroyObjectImmediate(component->GetGameObjectPtr());
        else
            DestroyObjectImmediate(clone);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzscripting::StartScriptingOnce();
    const uint32_t liveAtStart = GetInstanceIDMap().GetLiveCount();
    const FuzzInputBlocks input(data, size);
    {
        PathTablePersistentManager manager(2);
        if (manager.LoadStreamFromMemory(kStreamPath, input.blocks, 0, size))
        {
            std::vector<int32_t> localIDs;
            manager.Lock();
            if (SerializedFile* file = manager.GetSerializedFile(kStreamPath))
                file->GetAllObjectIDs(localIDs);
            manager.Unlock();
            std::vector<int32_t> instanceIDs;
            for (size_t i = 0; i < localIDs.size() && i < kMaximumObjectsRead; ++i)
            {
                const int32_t instanceID = manager.GetInstanceIDForLocalID(kStreamPath, localIDs[i]);
                instanceIDs.push_back(instanceID);
                LoadObjectForInstanceID(instanceID);
            }
            for (int32_t instanceID : instanceIDs)
            {
                if (MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(FindObjectByInstanceID(instanceID)))
                    UseBehaviour(*behaviour);
            }
            FuzzCloneLoadedGameObjects(instanceIDs);
            for (size_t i = 0; i < instanceIDs.size(); i += 2)
            {
                Object* object = FindObjectByInstanceID(instanceIDs[i]);
                if (object != nullptr && object->InheritsFrom(ClassID::Component))
                    DestroyObjectImmediate(object);
            }
            // Behaviours before their scripts: a script's unloading releases its behaviours' instances.
            std::set<int32_t> loaded;
            manager.CollectLoadedInstanceIDsOfFile(kStreamPath, loaded);
            for (int32_t instanceID : loaded)
            {
                if (DynamicObjectCast<MonoBehaviour>(FindObjectByInstanceID(instanceID)) != nullptr)
                    UnloadObjectByInstanceID(instanceID);
            }
            for (int32_t instanceID : loaded)
                UnloadObjectByInstanceID(instanceID);
            manager.UnloadStream(kStreamPath);
        }
    }
    Require(GetInstanceIDMap().GetLiveCount() == liveAtStart);
    return 0;
}
