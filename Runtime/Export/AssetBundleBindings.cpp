// The AssetBundle members: the assets of a downloaded bundle by name, loaded now or in the
// background, and the unloading of the bundle. Names compare without ASCII case.
//
// The receiver is unwrapped before any string is made: a raise abandons the frame without running
// destructors (ManagedExceptions.h).

#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/ManagedAsyncOperation.h"
#include "Runtime/Export/ManagedTypeResourceQuery.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Mono/ManagedBridge.h"

namespace
{
// The cast is unchecked, so self must wrap an AssetBundle. A wrapper with no native object raises
// inside UnwrapSelf, before there is anything to dereference.
AssetBundle& UnwrapBundle(MonoObject* self)
{
    return *static_cast<AssetBundle*>(UnwrapSelf(self));
}
} // namespace

MonoObject* AssetBundle_get_mainAsset(MonoObject* self)
{
    return GetManagedWrapper(UnwrapBundle(self).GetMainAsset());
}

ScriptingBool AssetBundle_Contains(MonoObject* self, MonoString* name)
{
    AssetBundle& bundle = UnwrapBundle(self);
    return ToScriptingBool(bundle.Contains(ManagedStringToStdString(name)));
}

// Walks every entry stored under the name and returns the first match. With two entries where the
// first does not resolve or does not fit the type, the second is still tried; null means that none
// fitted.
MonoObject* AssetBundle_Load(MonoObject* self, MonoString* name, MonoReflectionType* type)
{
    MonoClass* managedClass = RequiredTypeClass(type);
    AssetBundle& bundle = UnwrapBundle(self);
    const ManagedTypeResourceQuery query(type, managedClass);
    const AssetBundle::AssetRange entries = bundle.FindAssetEntries(ManagedStringToStdString(name));
    for (AssetBundle::AssetMap::const_iterator entry = entries.first; entry != entries.second; ++entry)
    {
        Object* object = entry->second.asset.Resolve();
        if (object == nullptr)
            continue;
        // The wrapper is made for the match the query reports, not for the entry's own object,
        // since the two need not be the same.
        if (Object* match = FindFirstMatch(*object, query))
            return GetManagedWrapper(match);
    }
    return nullptr;
}

// Unlike Load, this neither searches the bundle nor turns the type into a class here. The request
// takes the queued operation together with the receiver, name and type.
MonoObject* AssetBundle_LoadAsync(MonoObject* self, MonoString* name, MonoReflectionType* type)
{
    AssetBundle& bundle = UnwrapBundle(self);
    const std::string assetName = ManagedStringToStdString(name);
    return CreateManagedAssetBundleRequest(QueueAssetBundleLoadOperation(bundle, assetName), self, assetName, type);
}

MonoArray* AssetBundle_LoadAll(MonoObject* self, MonoReflectionType* type)
{
    MonoClass* managedClass = RequiredTypeClass(type);
    AssetBundle& bundle = UnwrapBundle(self);
    const ManagedTypeResourceQuery query(type, managedClass);
    // Matches are gathered natively first, because a managed array needs its length when it is
    // created.
    std::vector<Object*> matches;
    const AssetBundle::AssetMap& container = bundle.GetContainer();
    for (AssetBundle::AssetMap::const_iterator entry = container.begin(); entry != container.end(); ++entry)
    {
        // An entry that does not resolve is skipped and leaves no null slot in the result.
        if (Object* object = entry->second.asset.Resolve())
            AppendMatches(*object, query, matches);
    }
    // The element class is Object whatever type was asked for. No matches gives a count of 0, so
    // the data pointer is not read.
    return CreateManagedObjectArray(matches.data(), matches.size(), ClassID::Object);
}
