// The TextAsset members: an asset's text, up to its first NUL as a string, whole as bytes.

#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/TextAssetBindings.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Serialize/TextAsset.h"

MonoString* TextAsset_get_text(MonoObject* self)
{
    const TextAsset& asset = Unwrap<TextAsset>(self);
    return CreateManagedStringFromCString(asset.GetScript().c_str());
}

MonoArray* TextAsset_get_bytes(MonoObject* self)
{
    const TextAsset& asset = Unwrap<TextAsset>(self);
    return CreateManagedArrayFromBuffer(asset.GetScript().data(), asset.GetScript().size(), mono_get_byte_class());
}
