// The TrailRenderer, LineRenderer and TextMesh members. Trail settings are stored as given and
// read at the trail's next update; line points and space queue the line's refresh; text mesh
// setters rebuild the mesh only when the value really changes.

#include <cstdint>

#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Mono/ManagedBridge.h"

// ---- TrailRenderer ----

float TrailRenderer_get_time(MonoObject* self)
{
    return Unwrap<TrailRenderer>(self).GetTime();
}

void TrailRenderer_set_time(MonoObject* self, float value)
{
    Unwrap<TrailRenderer>(self).SetTime(value);
}

float TrailRenderer_get_startWidth(MonoObject* self)
{
    return Unwrap<TrailRenderer>(self).GetStartWidth();
}

void TrailRenderer_set_startWidth(MonoObject* self, float value)
{
    Unwrap<TrailRenderer>(self).SetStartWidth(value);
}

float TrailRenderer_get_endWidth(MonoObject* self)
{
    return Unwrap<TrailRenderer>(self).GetEndWidth();
}

void TrailRenderer_set_endWidth(MonoObject* self, float value)
{
    Unwrap<TrailRenderer>(self).SetEndWidth(value);
}

ScriptingBool TrailRenderer_get_autodestruct(MonoObject* self)
{
    return Unwrap<TrailRenderer>(self).GetAutodestruct() ? 1 : 0;
}

void TrailRenderer_set_autodestruct(MonoObject* self, ScriptingBool value)
{
    Unwrap<TrailRenderer>(self).SetAutodestruct(value != 0);
}

// ---- LineRenderer ----

void LineRenderer_INTERNAL_CALL_SetWidth(MonoObject* self, float start, float end)
{
    Unwrap<LineRenderer>(self).SetWidth(start, end);
}

void LineRenderer_INTERNAL_CALL_SetColors(MonoObject* self, ColorRGBAf* start, ColorRGBAf* end)
{
    Unwrap<LineRenderer>(self).SetColors(*start, *end);
}

void LineRenderer_INTERNAL_CALL_SetVertexCount(MonoObject* self, int32_t count)
{
    Unwrap<LineRenderer>(self).SetVertexCount(count);
}

void LineRenderer_INTERNAL_CALL_SetPosition(MonoObject* self, int32_t index, Vector3f* position)
{
    Unwrap<LineRenderer>(self).SetPosition(index, *position);
}

ScriptingBool LineRenderer_get_useWorldSpace(MonoObject* self)
{
    return Unwrap<LineRenderer>(self).GetUseWorldSpace() ? 1 : 0;
}

void LineRenderer_set_useWorldSpace(MonoObject* self, ScriptingBool value)
{
    Unwrap<LineRenderer>(self).SetUseWorldSpace(value != 0);
}

// ---- TextMesh ----

MonoString* TextMesh_get_text(MonoObject* self)
{
    return CreateManagedStringFromStdString(Unwrap<TextMesh>(self).GetText());
}

void TextMesh_set_text(MonoObject* self, MonoString* value)
{
    TextMesh& textMesh = Unwrap<TextMesh>(self);
    textMesh.SetText(value != nullptr ? ManagedStringToStdString(value) : std::string());
}

MonoObject* TextMesh_get_font(MonoObject* self)
{
    return GetManagedWrapper(Unwrap<TextMesh>(self).GetFont());
}

void TextMesh_set_font(MonoObject* self, MonoObject* value)
{
    Unwrap<TextMesh>(self).SetFontInstanceID(InstanceIDOfWrapper(value));
}

int32_t TextMesh_get_fontSize(MonoObject* self)
{
    return Unwrap<TextMesh>(self).GetFontSize();
}

void TextMesh_set_fontSize(MonoObject* self, int32_t value)
{
    Unwrap<TextMesh>(self).SetFontSize(value);
}

int32_t TextMesh_get_fontStyle(MonoObject* self)
{
    return Unwrap<TextMesh>(self).GetFontStyle();
}

void TextMesh_set_fontStyle(MonoObject* self, int32_t value)
{
    Unwrap<TextMesh>(self).SetFontStyle(value);
}

float TextMesh_get_offsetZ(MonoObject* self)
{
    return Unwrap<TextMesh>(self).GetOffsetZ();
}

void TextMesh_set_offsetZ(MonoObject* self, float value)
{
    Unwrap<TextMesh>(self).SetOffsetZ(value);
}

int32_t TextMesh_get_alignment(MonoObject* self)
{
    return Unwrap<TextMesh>(self).GetAlignment();
}

void TextMesh_set_alignment(MonoObject* self, int32_t value)
{
    Unwrap<TextMesh>(self).SetAlignment(value);
}

int32_t TextMesh_get_anchor(MonoObject* self)
{
    return Unwrap<TextMesh>(self).GetAnchor();
}

void TextMesh_set_anchor(MonoObject* self, int32_t value)
{
    Unwrap<TextMesh>(self).SetAnchor(value);
}

float TextMesh_get_characterSize(MonoObject* self)
{
    return Unwrap<TextMesh>(self).GetCharacterSize();
}

void TextMesh_set_characterSize(MonoObject* self, float value)
{
    Unwrap<TextMesh>(self).SetCharacterSize(value);
}

float TextMesh_get_lineSpacing(MonoObject* self)
{
    return Unwrap<TextMesh>(self).GetLineSpacing();
}

void TextMesh_set_lineSpacing(MonoObject* self, float value)
{
    Unwrap<TextMesh>(self).SetLineSpacing(value);
}

float TextMesh_get_tabSize(MonoObject* self)
{
    return Unwrap<TextMesh>(self).GetTabSize();
}

void TextMesh_set_tabSize(MonoObject* self, float value)
{
    Unwrap<TextMesh>(self).SetTabSize(value);
}
