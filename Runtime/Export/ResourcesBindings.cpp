// The Resources members: loading by path from the player's resource container, the search over
// every object including hidden ones, the built-in resources and the unloading of unused assets.

#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/ManagedAsyncOperation.h"
#include "Runtime/Export/ManagedTypeResourceQuery.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ScriptingExportUtility.h"

MonoObject* Resources_Load(MonoString* path, MonoReflectionType* systemTypeInstance)
{
    MonoClass* managedClass = RequiredTypeClass(systemTypeInstance);
    ResourceManager* resources = GetResourceManager();
    if (resources == nullptr)
        return nullptr;
    // The container's lookup lowers the path itself.
    const ManagedTypeResourceQuery query(systemTypeInstance, managedClass);
    return GetManagedWrapper(resources->Load(ManagedStringToStdString(path), query));
}

MonoArray* Resources_LoadAll(MonoString* path, MonoReflectionType* systemTypeInstance)
{
    MonoClass* managedClass = RequiredTypeClass(systemTypeInstance);
    std::vector<Object*> objects;
    if (ResourceManager* resources = GetResourceManager())
    {
        const ManagedTypeResourceQuery query(systemTypeInstance, managedClass);
        resources->LoadAll(ManagedStringToStdString(path), query, objects);
    }
    return CreateManagedObjectArray(objects.data(), objects.size(), ClassID::Object);
}

MonoObject* Resources_UnloadUnusedAssets()
{
    return CreateManagedAsyncOperation(QueueUnloadUnusedAssetsOperation());
}
