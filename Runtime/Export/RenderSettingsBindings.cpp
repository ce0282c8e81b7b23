// The static members of RenderSettings, QualitySettings and LightmapSettings: the current level's
// fog, ambient light, halo and flare strengths and skybox; the quality level and its settings; the
// level's lightmaps. Without a loaded manager a getter answers 0 and a setter does nothing.

#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/BindingTypes.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// QualitySettings::SetCurrentLevel clamps too; the bindings' own clamp keeps IncreaseLevel at the
// top from asking for a level that does not exist.
const int kHighestQualityLevel = QualitySettings::kLevelCount - 1;

// Brings any level into 0 to kHighestQualityLevel: -1 becomes 0, and kLevelCount becomes
// kLevelCount - 1.
int ClampQualityLevel(int level)
{
    return level < 0 ? 0 : (level > kHighestQualityLevel ? kHighestQualityLevel : level);
}

// The managed LightmapData: two Texture2D references, the lightmap and the indirect lightmap.
struct LightmapDataClass
{
    MonoClass* managedClass = nullptr;
    MonoClassField* lightmap = nullptr;
    MonoClassField* indirectLightmap = nullptr;
};

// Looks the class and its two fields up on each call and keeps nothing between calls. The result
// is all or nothing: if either field is missing, managedClass is cleared too, so callers need to
// test only that one member before using the fields.
LightmapDataClass FindLightmapDataClass()
{
    LightmapDataClass found;
    found.managedClass = FindEngineClass("LightmapData", false);
    if (found.managedClass != nullptr)
    {
        found.lightmap = mono_class_get_field_from_name(found.managedClass, "m_Lightmap");
        found.indirectLightmap = mono_class_get_field_from_name(found.managedClass, "m_IndirectLightmap");
    }
    if (found.lightmap == nullptr || found.indirectLightmap == nullptr)
        found.managedClass = nullptr;
    return found;
}

// Reads one texture reference out of a LightmapData element and turns it into the instance ID that
// the native side stores. An empty field, or one that resolves to no object, gives 0.
int32_t TextureFieldInstanceID(MonoObject* element, MonoClassField* field)
{
    MonoObject* texture = nullptr;
    // For a reference field Mono writes the object pointer itself into the local, hence the
    // address of the pointer.
    mono_field_get_value(element, field, &texture);
    Object* object = ResolveOptionalArgument(texture, ClassID::Texture2D);
    return object != nullptr ? object->GetInstanceID() : 0;
}
} // namespace

// ---- RenderSettings ----

MonoObject* RenderSettings_get_skybox()
{
    RenderSettings* settings = GetRenderSettings();
    return GetManagedWrapper(settings != nullptr ? settings->GetSkyboxMaterial() : nullptr);
}

void RenderSettings_set_skybox(MonoObject* value)
{
    // The argument is resolved before the settings are looked up, so it is handled the same way
    // whether or not settings exist.
    Material* material = static_cast<Material*>(ResolveOptionalArgument(value, ClassID::Material));
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetSkyboxMaterial(material);
}

// ---- QualitySettings ----

void QualitySettings_set_currentLevel(int32_t value)
{
    if (QualitySettings* settings = GetQualitySettings())
        settings->SetCurrentLevel(ClampQualityLevel(value), true);
}

// Steps up from the current level. At the top the clamp yields the same level again, and
// SetCurrentLevel is still called with it. The two step members pass false as the second argument
// where the direct setter passes true.
void QualitySettings_IncreaseLevel()
{
    if (QualitySettings* settings = GetQualitySettings())
        settings->SetCurrentLevel(ClampQualityLevel(settings->GetCurrentLevel() + 1), false);
}

// The mirror of IncreaseLevel: at level 0 the step gives -1, which the clamp turns back into 0.
void QualitySettings_DecreaseLevel()
{
    if (QualitySettings* settings = GetQualitySettings())
        settings->SetCurrentLevel(ClampQualityLevel(settings->GetCurrentLevel() - 1), false);
}

int32_t QualitySettings_get_pixelLightCount()
{
    QualitySettings* settings = GetQualitySettings();
    return settings != nullptr ? settings->GetCurrent().pixelLightCount : 0;
}

void QualitySettings_set_pixelLightCount(int32_t value)
{
    if (QualitySettings* settings = GetQualitySettings())
        settings->SetPixelLightCount(value);
}

// ---- LightmapSettings ----

MonoArray* LightmapSettings_get_lightmaps()
{
    // A missing managed class gives a null array, while missing settings give an empty one,
    // because the count then falls to 0 and the loop never touches the null settings pointer.
    const LightmapDataClass dataClass = FindLightmapDataClass();
    if (dataClass.managedClass == nullptr)
        return nullptr;
    LightmapSettings* settings = GetLightmapSettings();
    const size_t count = settings != nullptr ? settings->GetLightmaps().size() : 0;
    MonoArray* array = mono_array_new(mono_domain_get(), dataClass.managedClass, count);
    for (size_t index = 0; index < count; ++index)
    {
        const LightmapData& data = settings->GetLightmaps()[index];
        // Each call builds new LightmapData objects, so a script that edits an element changes
        // only its own copy until it assigns the array back.
        MonoObject* element = CreateManagedObject(dataClass.managedClass);
        MonoObject* lightmap = InstanceIDToManagedWrapper(data.m_Lightmap.GetInstanceID());
        MonoObject* indirect = InstanceIDToManagedWrapper(data.m_IndirectLightmap.GetInstanceID());
        // Setting a reference field takes the object pointer itself, unlike reading one, which
        // takes the address of a pointer.
        mono_field_set_value(element, dataClass.lightmap, lightmap);
        mono_field_set_value(element, dataClass.indirectLightmap, indirect);
        // A reference stored into a managed array from native code has to go through the write
        // barrier, or a generational collector could miss the new element.
        mono_gc_wbarrier_set_arrayref(array, &GetManagedArrayData<MonoObject*>(array)[index], element);
    }
    return array;
}

// Replaces the whole lightmap list. It runs in two passes: the first refuses a null array or null
// element, the second converts, so a bad element is reported before the level's list changes.
void LightmapSettings_set_lightmaps(MonoArray* value)
{
    if (value == nullptr)
        RaiseNullReferenceForObject(nullptr);
    const size_t count = GetManagedArrayLength(value);
    MonoObject* const* elements = GetManagedArrayData<MonoObject*>(value);
    for (size_t index = 0; index < count; ++index)
    {
        if (elements[index] == nullptr)
            RaiseNullReferenceForObject(nullptr);
    }
    const LightmapDataClass dataClass = FindLightmapDataClass();
    LightmapSettings* settings = GetLightmapSettings();
    if (dataClass.managedClass == nullptr || settings == nullptr)
        return;
    // Sized up front, one entry per element in the same order. An empty array gives an empty
    // vector, which clears the list.
    std::vector<LightmapData> lightmaps(count);
    for (size_t index = 0; index < count; ++index)
    {
        lightmaps[index].m_Lightmap.SetInstanceID(TextureFieldInstanceID(elements[index], dataClass.lightmap));
        lightmaps[index].m_IndirectLightmap.SetInstanceID(
            TextureFieldInstanceID(elements[index], dataClass.indirectLightmap));
    }
    // The list is handed over in one call once each entry is filled, so the settings never hold a
    // half-converted list.
    settings->SetLightmaps(lightmaps);
}
