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

ScriptingBool TrailRenderer_get_autodestruct(MonoObject* self)
{
    return Unwrap<TrailRenderer>(self).GetAutodestruct() ? 1 : 0;
}

// ---- LineRenderer ----

ScriptingBool LineRenderer_get_useWorldSpace(MonoObject* self)
{
    return Unwrap<LineRenderer>(self).GetUseWorldSpace() ? 1 : 0;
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
