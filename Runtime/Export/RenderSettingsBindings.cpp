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
#include "Runtime/Graphics/Texture.h"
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

int32_t TextureFieldInstanceID(MonoObject* element, MonoClassField* field)
{
    MonoObject* texture = nullptr;
    mono_field_get_value(element, field, &texture);
    Object* object = ResolveOptionalArgument(texture, ClassID::Texture2D);
    return object != nullptr ? object->GetInstanceID() : 0;
}
} // namespace

// ---- RenderSettings ----

ScriptingBool RenderSettings_get_fog()
{
    RenderSettings* settings = GetRenderSettings();
    return ToScriptingBool(settings != nullptr && settings->GetUseFog());
}

void RenderSettings_set_fog(ScriptingBool value)
{
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetUseFog(FromScriptingBool(value));
}

int32_t RenderSettings_get_fogMode()
{
    RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->GetFogMode() : 0;
}

void RenderSettings_set_fogMode(int32_t value)
{
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetFogMode(value);
}

void RenderSettings_INTERNAL_get_fogColor(ColorRGBAf* value)
{
    RenderSettings* settings = GetRenderSettings();
    *value = settings != nullptr ? settings->GetFogColor() : ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
}

void RenderSettings_INTERNAL_set_fogColor(ColorRGBAf* value)
{
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetFogColor(*value);
}

float RenderSettings_get_fogDensity()
{
    RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->GetFogDensity() : 0.0f;
}

void RenderSettings_set_fogDensity(float value)
{
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetFogDensity(value);
}

float RenderSettings_get_fogStartDistance()
{
    RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->GetLinearFogStart() : 0.0f;
}

void RenderSettings_set_fogStartDistance(float value)
{
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetLinearFogStart(value);
}

float RenderSettings_get_fogEndDistance()
{
    RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->GetLinearFogEnd() : 0.0f;
}

void RenderSettings_set_fogEndDistance(float value)
{
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetLinearFogEnd(value);
}

void RenderSettings_INTERNAL_get_ambientLight(ColorRGBAf* value)
{
    RenderSettings* settings = GetRenderSettings();
    *value = settings != nullptr ? settings->GetAmbientLight() : ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
}

void RenderSettings_INTERNAL_set_ambientLight(ColorRGBAf* value)
{
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetAmbientLight(*value);
}

float RenderSettings_get_haloStrength()
{
    RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->GetHaloStrength() : 0.0f;
}

void RenderSettings_set_haloStrength(float value)
{
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetHaloStrength(value);
}

float RenderSettings_get_flareStrength()
{
    RenderSettings* settings = GetRenderSettings();
    return settings != nullptr ? settings->GetFlareStrength() : 0.0f;
}

void RenderSettings_set_flareStrength(float value)
{
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetFlareStrength(value);
}

MonoObject* RenderSettings_get_skybox()
{
    RenderSettings* settings = GetRenderSettings();
    return GetManagedWrapper(settings != nullptr ? settings->GetSkyboxMaterial() : nullptr);
}

void RenderSettings_set_skybox(MonoObject* value)
{
    Material* material = static_cast<Material*>(ResolveOptionalArgument(value, ClassID::Material));
    if (RenderSettings* settings = GetRenderSettings())
        settings->SetSkyboxMaterial(material);
}

// ---- QualitySettings ----

int32_t QualitySettings_get_currentLevel()
{
    QualitySettings* settings = GetQualitySettings();
    return settings != nullptr ? settings->GetCurrentLevel() : 0;
}

void QualitySettings_set_currentLevel(int32_t value)
{
    if (QualitySettings* settings = GetQualitySettings())
        settings->SetCurrentLevel(ClampQualityLevel(value), true);
}

void QualitySettings_IncreaseLevel()
{
    if (QualitySettings* settings = GetQualitySettings())
        settings->SetCurrentLevel(ClampQualityLevel(settings->GetCurrentLevel() + 1), false);
}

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

int32_t QualitySettings_get_shadowCascades()
{
    QualitySettings* settings = GetQualitySettings();
    return settings != nullptr ? settings->GetCurrent().shadowCascades : 0;
}

void QualitySettings_set_shadowCascades(int32_t value)
{
    if (QualitySettings* settings = GetQualitySettings())
        settings->SetShadowCascades(value);
}

float QualitySettings_get_shadowDistance()
{
    QualitySettings* settings = GetQualitySettings();
    return settings != nullptr ? settings->GetCurrentShadowDistance() : 0.0f;
}

void QualitySettings_set_shadowDistance(float value)
{
    if (QualitySettings* settings = GetQualitySettings())
        settings->SetShadowDistance(value);
}

ScriptingBool QualitySettings_get_softVegetation()
{
    QualitySettings* settings = GetQualitySettings();
    return ToScriptingBool(settings != nullptr && settings->GetCurrent().softVegetation);
}

void QualitySettings_set_softVegetation(ScriptingBool value)
{
    if (QualitySettings* settings = GetQualitySettings())
        settings->SetSoftVegetation(FromScriptingBool(value));
}

int32_t QualitySettings_get_maxQueuedFrames()
{
    GfxDevice* device = GetGfxDevicePointer();
    return device != nullptr ? device->GetMaxBufferedFrames() : -1;
}

void QualitySettings_set_maxQueuedFrames(int32_t value)
{
    if (GfxDevice* device = GetGfxDevicePointer())
        device->SetMaxBufferedFrames(value);
}

// ---- LightmapSettings ----

MonoArray* LightmapSettings_get_lightmaps()
{
    const LightmapDataClass dataClass = FindLightmapDataClass();
    if (dataClass.managedClass == nullptr)
        return nullptr;
    LightmapSettings* settings = GetLightmapSettings();
    const size_t count = settings != nullptr ? settings->GetLightmaps().size() : 0;
    MonoArray* array = mono_array_new(mono_domain_get(), dataClass.managedClass, count);
    for (size_t index = 0; index < count; ++index)
    {
        const LightmapData& data = settings->GetLightmaps()[index];
        MonoObject* element = CreateManagedObject(dataClass.managedClass);
        MonoObject* lightmap = InstanceIDToManagedWrapper(data.m_Lightmap.GetInstanceID());
        MonoObject* indirect = InstanceIDToManagedWrapper(data.m_IndirectLightmap.GetInstanceID());
        mono_field_set_value(element, dataClass.lightmap, lightmap);
        mono_field_set_value(element, dataClass.indirectLightmap, indirect);
        mono_gc_wbarrier_set_arrayref(array, &GetManagedArrayData<MonoObject*>(array)[index], element);
    }
    return array;
}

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
    std::vector<LightmapData> lightmaps(count);
    for (size_t index = 0; index < count; ++index)
    {
        lightmaps[index].m_Lightmap.SetInstanceID(TextureFieldInstanceID(elements[index], dataClass.lightmap));
        lightmaps[index].m_IndirectLightmap.SetInstanceID(
            TextureFieldInstanceID(elements[index], dataClass.indirectLightmap));
    }
    settings->SetLightmaps(lightmaps);
}

int32_t LightmapSettings_get_lightmapsMode()
{
    LightmapSettings* settings = GetLightmapSettings();
    return settings != nullptr ? settings->GetLightmapsMode() : 0;
}

void LightmapSettings_set_lightmapsMode(int32_t value)
{
    if (LightmapSettings* settings = GetLightmapSettings())
        settings->SetLightmapsMode(value);
}
