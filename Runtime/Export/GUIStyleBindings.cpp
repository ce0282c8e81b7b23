// The GUIStyle members: the native half of a script's GUI style. The managed style owns one native
// style through its first field. Every member that takes that pointer raises NullReferenceException
// once it is empty (never made, or freed by Cleanup), so a style used after its release fails in
// the script instead of touching freed memory. Texts are read in place as UTF-16; images resolve
// without raising: null, destroyed or not a texture draws and measures as no image.

#include <cstdint>
#include <cstring>
#include <string>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/GUIStyleBindingTypes.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GUIUtilityBindings.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIEventDelivery.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Mono/FinalizerReleaseQueue.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// Carries each GUIStyle call of a script to a native GUIStyle object. A member gets that object
// from a raw pointer argument or from the tracked pointer inside the managed object, and both ways
// end in the same null check. GUIStyle_Init fills the tracked pointer,
// GUIStyle_Internal_ApplyToCache copies the managed fields into the object it points to, and
// GUIStyle_Cleanup empties it and has the object deleted. The drawing and measuring members check
// the style first, then resolve the image, and hand both on with a view of the text.
GUIStyle& NativeStyle(void* target)
{
    if (target == nullptr)
        RaiseNullReferenceForObject(nullptr);
    return *static_cast<GUIStyle*>(target);
}

// Two different nulls end in the same raise here: a null managed object, and a managed object
// whose tracked pointer is empty.
GUIStyle& NativeStyleOf(MonoObject* self)
{
    if (self == nullptr)
        RaiseNullReferenceForObject(nullptr);
    return NativeStyle(GetTrackedReferencePointer(self));
}

// The view points at the managed string's own characters and copies nothing, so it is meant for
// the length of one call and must not be stored. A null string becomes an empty view, which spares
// the callers a null test.
UTF16Text TextView(MonoString* text)
{
    if (text == nullptr)
        return UTF16Text();
    return UTF16Text(GetManagedStringChars(text), GetManagedStringLength(text));
}

// The cast itself checks nothing; it relies on the class ID given to the resolver, so the two must
// be changed together.
Texture* OptionalImage(MonoObject* image)
{
    return static_cast<Texture*>(ResolveOptionalArgument(image, ClassID::Texture));
}

// The parameter is a reference to an array of exactly four floats, so an array of another length
// or a bare pointer does not compile.
Rectf ToRect(const float (&r)[4])
{
    return Rectf(r[0], r[1], r[2], r[3]);
}

ColorRGBAf ToColor(const float (&c)[4])
{
    return ColorRGBAf(c[0], c[1], c[2], c[3]);
}

// Takes a void pointer so that its address can be given to the finalizer queue. The cast back is
// needed: deleting through a void pointer would not run the GUIStyle destructor.
void DeleteNativeStyle(void* style)
{
    delete static_cast<GUIStyle*>(style);
}

// ---- Reading the managed style's fields (Internal_ApplyToCache) ----

// A managed field by name; null, after an error, when the class lacks it.
MonoClassField* ManagedField(MonoObject* object, const char* name)
{
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(object), name);
    if (field == nullptr)
        ErrorString(std::string("The managed GUI style has no field ") + name +
                    ": it is not copied to the native style");
    return field;
}

// Copies sizeof(T) raw bytes, so T must have the size and layout of the managed field; nothing
// here compares the types. Mono's offset for a field of a class already counts the object header,
// so none is added. When the field is missing, the value stays untouched and the result is false.
template <typename T>
bool ReadManagedField(MonoObject* object, const char* name, T& value)
{
    MonoClassField* field = ManagedField(object, name);
    if (field == nullptr)
        return false;
    std::memcpy(&value, reinterpret_cast<const char*>(object) + mono_field_get_offset(field), sizeof(T));
    return true;
}

// Null means either that the field holds null or that the class lacks it; only the second case
// logs an error.
MonoObject* ReadManagedReference(MonoObject* object, const char* name)
{
    MonoClassField* field = ManagedField(object, name);
    MonoObject* value = nullptr;
    if (field != nullptr)
        mono_field_get_value(object, field, &value);
    return value;
}

// Reads the ID without looking the object up, so the ID of a destroyed object is copied as it
// stands.
int32_t StoredInstanceID(MonoObject* wrapper)
{
    return wrapper != nullptr ? GetWrapperInstanceID(wrapper) : 0;
}

// A null state object leaves the whole native state as it was. Once there is one, the background
// is overwritten in any case, with 0 when its field is null or missing, while the colour changes
// only if its field was found.
void ApplyState(MonoObject* style, const char* name, GUIStyleState& state)
{
    MonoObject* managed = ReadManagedReference(style, name);
    if (managed == nullptr)
        return;
    state.background = StoredInstanceID(ReadManagedReference(managed, "m_Background"));
    // T is deduced as float[4] here, so one read copies all 16 bytes of the colour.
    float color[4];
    if (ReadManagedField(managed, "m_TextColor", color))
        state.textColor = ColorRGBAf(color[0], color[1], color[2], color[3]);
}

// Each edge is read on its own: without m_Top, for example, the other three edges are still copied
// and the native top keeps its earlier value.
void ApplyOffsets(MonoObject* style, const char* name, EdgeOffsets& offsets)
{
    MonoObject* managed = ReadManagedReference(style, name);
    if (managed == nullptr)
        return;
    ReadManagedField(managed, "m_Left", offsets.left);
    ReadManagedField(managed, "m_Right", offsets.right);
    ReadManagedField(managed, "m_Top", offsets.top);
    ReadManagedField(managed, "m_Bottom", offsets.bottom);
}
} // namespace

void GUIStyle_Init(MonoObject* self)
{
    if (self == nullptr)
        RaiseNullReferenceForObject(nullptr);
    // A second Init keeps the first style rather than leaking it.
    if (GetTrackedReferencePointer(self) == nullptr)
        SetTrackedReferencePointer(self, new GUIStyle());
}

// The emptied pointer also guards against a second delete: a later Cleanup of the same object
// finds null and raises. GUIStyle_Init may then give the object a new style.
void GUIStyle_Cleanup(MonoObject* self)
{
    if (self == nullptr)
        RaiseNullReferenceForObject(nullptr);
    void* style = GetTrackedReferencePointer(self);
    if (style == nullptr)
        RaiseNullReferenceForObject(nullptr);
    // Emptied first: whatever runs next on this managed style sees no native style.
    SetTrackedReferencePointer(self, nullptr);
    // The runtime's finalizer thread frees its share on the main thread, where the GUI runs.
    if (CurrentThreadIsMainThread())
        DeleteNativeStyle(style);
    else
        QueueFinalizerRelease(&DeleteNativeStyle, style);
}

float GUIStyle_Internal_GetLineHeight(void* target)
{
    return NativeStyle(target).GetLineHeight();
}

// Each field is copied independently, so one that the managed class lacks costs an error message
// but does not stop the rest.
void GUIStyle_Internal_ApplyToCache(MonoObject* self)
{
    GUIStyle& style = NativeStyleOf(self);
    // The two tables are matched by position: index 4, for example, pairs m_OnNormal with
    // style.onNormal. A state added or moved in one needs the same change in the other, and the
    // loop's count of 8 must follow.
    static const char* const kStates[] = {"m_Normal",   "m_Hover",   "m_Active",   "m_Focused",
                                          "m_OnNormal", "m_OnHover", "m_OnActive", "m_OnFocused"};
    GUIStyleState* const states[] = {&style.normal,   &style.hover,   &style.active,   &style.focused,
                                     &style.onNormal, &style.onHover, &style.onActive, &style.onFocused};
    for (size_t i = 0; i < 8; ++i)
        ApplyState(self, kStates[i], *states[i]);
    // Managed order border, padding, margin, overflow; the native record keeps the margin second.
    ApplyOffsets(self, "m_Border", style.border);
    ApplyOffsets(self, "m_Padding", style.padding);
    ApplyOffsets(self, "m_Margin", style.margin);
    ApplyOffsets(self, "m_Overflow", style.overflow);
    // Unlike the plain values below, the font is overwritten even when its field is null or
    // missing; it then becomes 0.
    style.font = StoredInstanceID(ReadManagedReference(self, "m_Font"));
    // The number of bytes copied comes from the native member's type, so changing the type of such
    // a member in GUIStyle also changes what is read from the managed object.
    ReadManagedField(self, "m_ImagePosition", style.imagePosition);
    ReadManagedField(self, "m_Alignment", style.alignment);
    // A managed bool takes one byte. It is read as a number and compared with 0, because copying a
    // byte other than 0 or 1 straight into a C++ bool would give it an invalid value.
    uint8_t wordWrap = 0;
    if (ReadManagedField(self, "m_WordWrap", wordWrap))
        style.wordWrap = wordWrap != 0;
    ReadManagedField(self, "m_TextClipping", style.clipping);
    ReadManagedField(self, "m_ContentOffset", style.contentOffset);
    ReadManagedField(self, "m_ClipOffset", style.clipOffset);
    ReadManagedField(self, "m_FixedWidth", style.fixedWidth);
    ReadManagedField(self, "m_FixedHeight", style.fixedHeight);
    ReadManagedField(self, "m_FontSize", style.fontSize);
    ReadManagedField(self, "m_FontStyle", style.fontStyle);
}

void GUIStyle_Internal_Draw(ScriptGUIDrawArguments* arguments, ScriptingBool isHover, ScriptingBool isActive,
                            ScriptingBool on, ScriptingBool hasKeyboardFocus)
{
    GUIStyle& style = NativeStyle(arguments->target);
    Texture* image = OptionalImage(arguments->image);
    style.Draw(ToRect(arguments->position), TextView(arguments->text), image, isHover != 0, isActive != 0, on != 0,
               hasKeyboardFocus != 0);
}

// Without a GUI event delivery object the offset is 0.
float GUIStyle_Internal_GetCursorFlashOffset()
{
    const GUIEventDelivery* delivery = GetGUIEventDelivery();
    return delivery != nullptr ? delivery->GetCursorFlashOffset() : 0.0f;
}

// Rectangle and colour arrive as engine types here, so they need no conversion from float arrays
// as in GUIStyle_Internal_Draw.
void GUIStyle_INTERNAL_CALL_Internal_DrawCursor(void* target, Rectf* position, MonoString* text, MonoObject* image,
                                                int32_t pos, ColorRGBAf* cursorColor)
{
    GUIStyle& style = NativeStyle(target);
    Texture* texture = OptionalImage(image);
    style.DrawCursor(*position, TextView(text), texture, pos, *cursorColor);
}

// This record starts with the style pointer, while the one for GUIStyle_Internal_Draw starts with
// the text, so neither can be read as the other.
void GUIStyle_Internal_DrawWithTextSelection(ScriptGUIDrawWithTextSelectionArguments* arguments, ScriptingBool isHover,
                                             ScriptingBool isActive, ScriptingBool on, ScriptingBool hasKeyboardFocus,
                                             ScriptingBool drawSelectionAsComposition)
{
    GUIStyle& style = NativeStyle(arguments->target);
    Texture* image = OptionalImage(arguments->image);
    style.DrawWithTextSelection(ToRect(arguments->position), TextView(arguments->text), image, isHover != 0,
                                isActive != 0, on != 0, hasKeyboardFocus != 0, drawSelectionAsComposition != 0,
                                arguments->firstPos, arguments->lastPos, ToColor(arguments->cursorColor),
                                ToColor(arguments->selectionColor));
}

// The font is resolved now and passed on as a pointer, unlike a style's own font, which is kept as
// an instance ID. Null, or an object that does not resolve to a font, passes null on.
void GUIStyle_SetDefaultFont(MonoObject* font)
{
    SetGUIDefaultFont(static_cast<Font*>(ResolveOptionalArgument(font, ClassID::Font)));
}

void GUIStyle_INTERNAL_CALL_Internal_GetCursorPixelPosition(void* target, Rectf* position, MonoString* text,
                                                            MonoObject* image, int32_t cursorStringIndex,
                                                            Vector2f* output)
{
    GUIStyle& style = NativeStyle(target);
    Texture* texture = OptionalImage(image);
    *output = style.GetCursorPixelPosition(*position, TextView(text), texture, cursorStringIndex);
}

// The reverse of the member above: it takes a pixel position and returns an index into the text.
int32_t GUIStyle_INTERNAL_CALL_Internal_GetCursorStringIndex(void* target, Rectf* position, MonoString* text,
                                                             MonoObject* image, Vector2f* cursorPixelPosition)
{
    GUIStyle& style = NativeStyle(target);
    Texture* texture = OptionalImage(image);
    return style.GetCursorStringIndex(*position, TextView(text), texture, *cursorPixelPosition);
}

void GUIStyle_Internal_CalcSize(void* target, MonoString* text, MonoObject* image, Vector2f* output)
{
    GUIStyle& style = NativeStyle(target);
    Texture* texture = OptionalImage(image);
    *output = style.CalcSize(TextView(text), texture);
}

// The width is an input here, whereas GUIStyle_Internal_CalcSize measures without one.
float GUIStyle_Internal_CalcHeight(void* target, MonoString* text, MonoObject* image, float width)
{
    GUIStyle& style = NativeStyle(target);
    Texture* texture = OptionalImage(image);
    return style.CalcHeight(TextView(text), texture, width);
}

// Both results go straight into the caller's two floats, which are handed to the style itself.
void GUIStyle_Internal_CalcMinMaxWidth(void* target, MonoString* text, MonoObject* image, float* minWidth,
                                       float* maxWidth)
{
    GUIStyle& style = NativeStyle(target);
    Texture* texture = OptionalImage(image);
    style.CalcMinMaxWidth(TextView(text), texture, *minWidth, *maxWidth);
}
