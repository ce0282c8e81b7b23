// The GUIElement, GUITexture, GUIText, Font and GUILayer members. Points and rectangles are in
// pixels of a camera's view; the text's setters only store, since the text is laid out again
// whenever it is drawn or hit. Reference stores keep the instance ID a script passed without
// looking it up; their getters resolve it when asked.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLayers/GUIElement.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// The wrapper's instance ID as it stands (0 for null), with no lookup and no class test.
int32_t GUIStoredInstanceID(MonoObject* wrapper)
{
    return wrapper != nullptr ? GetWrapperInstanceID(wrapper) : 0;
}

Camera* OptionalCamera(MonoObject* camera)
{
    return static_cast<Camera*>(ResolveOptionalArgument(camera, ClassID::Camera));
}
} // namespace

// ---- GUIElement ----

ScriptingBool GUIElement_INTERNAL_CALL_HitTest(MonoObject* self, Vector3f* screenPosition, MonoObject* camera)
{
    Camera* view = OptionalCamera(camera);
    return Unwrap<GUIElement>(self).HitTest(screenPosition->x, screenPosition->y, view) ? 1 : 0;
}

Rectf GUIElement_GetScreenRect(MonoObject* self, MonoObject* camera)
{
    Camera* view = OptionalCamera(camera);
    return Unwrap<GUIElement>(self).GetScreenRect(view);
}

// ---- GUITexture ----

MonoObject* GUITexture_get_texture(MonoObject* self)
{
    return GetManagedWrapper(Unwrap<GUITexture>(self).GetTexture());
}

void GUITexture_set_texture(MonoObject* self, MonoObject* value)
{
    GUITexture& element = Unwrap<GUITexture>(self);
    element.SetTexture(static_cast<Texture*>(ResolveOptionalArgument(value, ClassID::Texture)));
}

// ---- GUIText ----

MonoString* GUIText_get_text(MonoObject* self)
{
    return CreateManagedStringFromStdString(Unwrap<GUIText>(self).GetText());
}

void GUIText_set_text(MonoObject* self, MonoString* value)
{
    GUIText& text = Unwrap<GUIText>(self);
    text.SetText(value != nullptr ? ManagedStringToStdString(value) : std::string());
}

MonoObject* GUIText_get_material(MonoObject* self)
{
    GUIText& text = Unwrap<GUIText>(self);
    Material* material = text.GetMaterial();
    if (material == nullptr)
        material = GetBuiltinResourceTable().GetResource<Material>("Font.mat");
    // Without any material there is nothing to copy: instantiating from null would hand the
    // text a copy of the default diffuse material instead.
    if (material == nullptr)
        return nullptr;
    Material* instance = Material::GetInstantiatedMaterial(material, &text, false);
    if (instance != material)
        text.SetMaterial(instance);
    return GetManagedWrapper(instance);
}

void GUIText_set_material(MonoObject* self, MonoObject* value)
{
    Material* material = static_cast<Material*>(ResolveOptionalArgument(value, ClassID::Material));
    Unwrap<GUIText>(self).SetMaterial(material);
}

MonoObject* GUIText_get_font(MonoObject* self)
{
    return GetManagedWrapper(Unwrap<GUIText>(self).GetFont());
}

void GUIText_set_font(MonoObject* self, MonoObject* value)
{
    GUIText& text = Unwrap<GUIText>(self);
    text.SetFontInstanceID(GUIStoredInstanceID(value));
}

// ---- Font ----

MonoObject* Font_get_material(MonoObject* self)
{
    return InstanceIDToManagedWrapper(Unwrap<Font>(self).m_DefaultMaterial.GetInstanceID());
}

void Font_set_material(MonoObject* self, MonoObject* value)
{
    Font& font = Unwrap<Font>(self);
    font.m_DefaultMaterial = PPtr<Material>(GUIStoredInstanceID(value));
}

ScriptingBool Font_HasCharacter(MonoObject* self, uint16_t c)
{
    return Unwrap<Font>(self).HasCharacter(c, 0, 0) ? 1 : 0;
}

MonoArray* Font_get_fontNames(MonoObject* self)
{
    const std::vector<std::string>& names = Unwrap<Font>(self).m_FontNames;
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_string_class(), names.size());
    if (array == nullptr)
        return nullptr;
    for (size_t index = 0; index < names.size(); ++index)
    {
        MonoString* name = CreateManagedStringFromStdString(names[index]);
        mono_gc_wbarrier_set_arrayref(array, GetManagedArrayElementAddress(array, sizeof(MonoString*), index),
                                      reinterpret_cast<MonoObject*>(name));
    }
    return array;
}

void Font_set_fontNames(MonoObject* self, MonoArray* value)
{
    // The receiver first: a raise skips the destructors of this frame, so the list must not exist
    // yet. Converting the names raises nothing, so the order is not otherwise visible.
    Font& font = Unwrap<Font>(self);
    std::vector<std::string> names;
    const size_t count = GetManagedArrayLength(value);
    if (count > 0)
    {
        MonoString* const* elements = GetManagedArrayData<MonoString*>(value);
        names.reserve(count);
        for (size_t index = 0; index < count; ++index)
            names.push_back(elements[index] != nullptr ? ManagedStringToStdString(elements[index]) : std::string());
    }
    font.SetFontNames(names);
}

// ---- GUILayer ----

MonoObject* GUILayer_INTERNAL_CALL_HitTest(MonoObject* self, Vector3f* screenPosition)
{
    return GetManagedWrapper(Unwrap<GUILayer>(self).HitTest(screenPosition->x, screenPosition->y));
}
