// The Caching members: the download cache's current cache and the index of every cache, for
// scripts.

#include <string>

#include "Runtime/ExportGenerated/StandalonePlayer/UtilsBindings.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/DownloadCache.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"

// Passes script calls to the caching manager: managed strings become std::string on the way in,
// and results go back as ScriptingBool. The index takes a longer path: it looks up the managed
// element class and its fields, then fills a new managed array in place, one value-type element
// per native cache. Field positions are asked from the runtime on each call, so the managed struct
// may order its fields freely, but their names must match the ones looked up here.
ScriptingBool Caching_CleanNamedCache(MonoString* name)
{
    return ToScriptingBool(GetCachingManager().DeleteCacheFolder(ManagedStringToStdString(name)));
}

int32_t Caching_GetVersionFromCache(MonoString* url)
{
    return -1;
}

ScriptingBool Caching_IsVersionCached(MonoString* url, int32_t version)
{
    return ToScriptingBool(GetCachingManager().IsVersionCached(ManagedStringToStdString(url), version));
}

// Gives null, without raising, when the element class or one of its three fields is missing; with
// no caches the array is empty instead.
MonoArray* Caching_get_index()
{
    const CommonManagedClasses* classes = GetCommonClassesOrNull();
    MonoClass* elementClass = classes != nullptr ? classes->cacheIndex : nullptr;
    if (elementClass == nullptr)
        return nullptr;
    MonoClassField* nameField = mono_class_get_field_from_name(elementClass, "name");
    MonoClassField* usedField = mono_class_get_field_from_name(elementClass, "bytesUsed");
    MonoClassField* expiresField = mono_class_get_field_from_name(elementClass, "expires");
    if (nameField == nullptr || usedField == nullptr || expiresField == nullptr)
        return nullptr;
    // Field offsets of a value type count the object header its boxed form would have.
    const size_t nameOffset = mono_field_get_offset(nameField) - kManagedObjectHeaderSize;
    // With a 16-byte header, a reported offset of 24 means byte 8 of the element.
    const size_t usedOffset = mono_field_get_offset(usedField) - kManagedObjectHeaderSize;
    const size_t expiresOffset = mono_field_get_offset(expiresField) - kManagedObjectHeaderSize;
    const size_t elementSize = mono_class_array_element_size(elementClass);

    const std::vector<std::unique_ptr<DownloadCache>>& caches = GetCachingManager().GetCacheIndex();
    // New elements start zeroed, so the collector sees null strings in those not yet filled while
    // the loop allocates more.
    MonoArray* array = mono_array_new(mono_domain_get(), elementClass, caches.size());
    for (size_t index = 0; index < caches.size(); ++index)
    {
        char* element = static_cast<char*>(GetManagedArrayElementAddress(array, elementSize, index));
        const DownloadCache& cache = *caches[index];
        // The string goes through the collector's write barrier.
        mono_gc_wbarrier_generic_store(element + nameOffset,
                                       reinterpret_cast<MonoObject*>(CreateManagedStringFromStdString(cache.GetName())));
        *reinterpret_cast<int32_t*>(element + usedOffset) = int32_t(cache.GetUsedBytes());
        *reinterpret_cast<int32_t*>(element + expiresOffset) = int32_t(cache.GetExpiration());
    }
    return array;
}
