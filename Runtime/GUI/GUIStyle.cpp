/*
 * Draws and measures immediate-mode controls from a style record. Draw and DrawWithTextSelection
 * snap the rect, pick a state through GetStyleState, paint the background, then lay out text and
 * image in DrawContent. Drawing, measuring and cursor lookup all take their text layout from
 * TextMeshGenerator2, so sizes and caret positions follow the text that is painted. The enabled
 * flag, the colours, the font IDs and the three material slots are process-wide and are read at
 * the moment of each draw, so they must be set before the control is drawn. Clip rect and device
 * matrices are changed temporarily and put back afterwards.
 */
#include "Runtime/GUI/GUIStyle.h"

#include <algorithm>
#include <cmath>

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshGenerator.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The layout requests in this file pass this one value, so text is measured with the same tab
// stops it is drawn with.
const float kGUIStyleTabSize = 16.0f;

bool s_GUIEnabled = true;
ColorRGBAf s_GUITint(1, 1, 1, 1);
ColorRGBAf s_GUIBackground(1, 1, 1, 1);
ColorRGBAf s_GUIContent(1, 1, 1, 1);
// Fonts are kept as instance IDs, 0 for none, and resolved again at each use; an ID that no longer
// resolves simply lets GetCurrentFont move on to its next choice.
int32_t s_GUIDefaultFont = 0;
int32_t s_GUIFallbackFont = 0;

// A lazily made material with the two names its shader can be found by. The ID stays 0 until
// GetGUIMaterial succeeds.
struct GUIMaterialSlot
{
    const char* resourceName;
    const char* shaderName;
    int32_t material;
};
GUIMaterialSlot s_GUIBlendMaterial = {"Internal-GUITextureClip.shader", "Hidden/Internal-GUITextureClip", 0};
GUIMaterialSlot s_GUITextMaterial = {"Internal-GUITextureClipText.shader", "Hidden/Internal-GUITextureClipText", 0};
GUIMaterialSlot s_GUIBlitMaterial = {"Internal-GUITextureBlit.shader", "Hidden/Internal-GUITextureBlit", 0};

// Rounds halves upwards for negative values too: 2.5 gives 3 and -2.5 gives -2, where std::round
// would give -3. Moving a control by whole pixels therefore never changes how its fraction rounds.
float RoundGUIStyle(float value)
{
    return std::floor(value + 0.5f);
}

// Scripts' rects may be anything: one without area, or not finite, draws nothing.
bool IsDrawableGUIRect(const Rectf& r)
{
    // The finite tests are needed besides the size tests, because an infinite width would pass the
    // comparison with 0.
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
           r.width > 0.0f && r.height > 0.0f;
}

// NaN fails both comparisons and comes out as 0, as does a negative value. DrawContent relies on
// the latter: when the text leaves no room, the image scale becomes 0 and the image is dropped.
float Clamp01GUI(float value)
{
    return value > 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f);
}

ColorRGBAf MultiplyColors(const ColorRGBAf& a, const ColorRGBAf& b)
{
    return ColorRGBAf(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

ColorRGBA32 GUIColorBytes(const ColorRGBAf& c)
{
    return ColorRGBA32(NormalizedFloatToByte(c.r), NormalizedFloatToByte(c.g), NormalizedFloatToByte(c.b),
                       NormalizedFloatToByte(c.a));
}

// Returns the slot's material, making it when the stored ID does not resolve. The shader is looked
// up as a built-in resource first and through the script mapper second. A failed lookup is not
// remembered, so the next call tries again; callers must be ready for null.
Material* GetGUIMaterial(GUIMaterialSlot& slot)
{
    if (Material* material = PPtr<Material>(slot.material).ResolveChecked())
        return material;
    Shader* shader = GetBuiltinResourceTable().GetResource<Shader>(slot.resourceName);
    if (shader == nullptr)
    {
        if (ScriptMapper* mapper = GetScriptMapper())
            shader = mapper->FindShader(slot.shaderName);
    }
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, kHideAndDontSaveFlags);
    slot.material = material != nullptr ? material->GetInstanceID() : 0;
    InitializeGUIClipTexture();
    return material;
}

// A state takes part in the choice by its background alone; one that sets just a text colour is
// passed over.
bool StateCounts(const GUIStyleState& state)
{
    return PPtr<Texture>(state.background).ResolveChecked() != nullptr;
}

Vector2f ImageSize(Texture* image)
{
    return image != nullptr ? Vector2f(static_cast<float>(image->GetDataWidth()), static_cast<float>(image->GetDataHeight()))
                            : Vector2f();
}
} // namespace

// Disabling has three effects here: GetStyleState ignores hover, focus and press, colours are
// drawn at half alpha, and carets, selections and underlines are left out.
void SetGUIEnabled(bool enabled)
{
    s_GUIEnabled = enabled;
}

bool IsGUIEnabled()
{
    return s_GUIEnabled;
}

// The colours are combined when something is drawn, so a change affects later draws and leaves
// earlier ones as they are.
void SetGUIColors(const ColorRGBAf& tint, const ColorRGBAf& background, const ColorRGBAf& content)
{
    s_GUITint = tint;
    s_GUIBackground = background;
    s_GUIContent = content;
}

const ColorRGBAf& GetGUITintColor()
{
    return s_GUITint;
}

const ColorRGBAf& GetGUIBackgroundColor()
{
    return s_GUIBackground;
}

const ColorRGBAf& GetGUIContentColor()
{
    return s_GUIContent;
}

// Null stores the built-in font's ID. If that is missing too the ID becomes 0, and GetCurrentFont
// goes on to its own fallback.
void SetGUIDefaultFont(Font* font)
{
    if (font == nullptr)
        font = GetBuiltinFont();
    s_GUIDefaultFont = font != nullptr ? font->GetInstanceID() : 0;
}

Material* GetGUIBlendMaterial()
{
    return GetGUIMaterial(s_GUIBlendMaterial);
}

// Text has a material of its own because DrawTextMesh writes the colour and the font texture into
// it before each draw.
Material* GetGUITextMaterial()
{
    return GetGUIMaterial(s_GUITextMaterial);
}

Material* GetGUIBlitMaterial()
{
    return GetGUIMaterial(s_GUIBlitMaterial);
}

bool GUIStyle::HasOwnFont() const
{
    return PPtr<Font>(font).ResolveChecked() != nullptr;
}

Font* GUIStyle::GetCurrentFont() const
{
    if (Font* own = PPtr<Font>(font).ResolveChecked())
        return own;
    if (Font* scripts = PPtr<Font>(s_GUIDefaultFont).ResolveChecked())
        return scripts;
    if (Font* fallback = PPtr<Font>(s_GUIFallbackFont).ResolveChecked())
        return fallback;
    // Reached when neither the style, the scripts nor the remembered fallback gives a font. The
    // result is remembered by ID, so later calls stop at the step above; with no built-in font the
    // lookup and the log message repeat on each call.
    Font* builtin = GetBuiltinFont();
    s_GUIFallbackFont = builtin != nullptr ? builtin->GetInstanceID() : 0;
    if (builtin == nullptr)
        LogString("Couldn't load default font or font material!");
    return builtin;
}

// A fixed size of 0 means not fixed, separately for width and height. The position is kept, so the
// rect grows or shrinks at its right and bottom edges.
Rectf GUIStyle::ApplyFixedSize(const Rectf& rect) const
{
    return Rectf(rect.x, rect.y, fixedWidth != 0.0f ? fixedWidth : rect.width,
                 fixedHeight != 0.0f ? fixedHeight : rect.height);
}

// Later tests override earlier ones: hover, then focus, then press, then disabled. For example, a
// focused control under the pointer uses its focused state, and while pressed its active state,
// provided those have backgrounds.
const GUIStyleState& GUIStyle::GetStyleState(bool isHover, bool isActive, bool on, bool hasKeyboardFocus) const
{
    const GUIStyleState& stateNormal = on ? onNormal : normal;
    const GUIStyleState& stateHover = on ? onHover : hover;
    const GUIStyleState& stateActive = on ? onActive : active;
    const GUIStyleState& stateFocused = on ? onFocused : focused;
    const GUIStyleState* candidate = nullptr;
    if (isHover && StateCounts(stateHover))
        candidate = &stateHover;
    if (hasKeyboardFocus)
    {
        // A focused control without a usable focused state borrows the hover look even when the
        // pointer is elsewhere.
        if (StateCounts(stateFocused))
            candidate = &stateFocused;
        else if (StateCounts(stateHover))
            candidate = &stateHover;
    }
    // A press counts only while the pointer is still over the control; dragged off, it drops back
    // to the focused or normal look.
    if (isActive && isHover && StateCounts(stateActive))
        candidate = &stateActive;
    if (!s_GUIEnabled)
        candidate = &stateNormal;
    // The candidate is tested again because the disabled case sets it without looking at its
    // background.
    if (candidate != nullptr && StateCounts(*candidate))
        return *candidate;
    // An on control falls back to its on normal state when that has a background.
    if (on && StateCounts(onNormal))
        return onNormal;
    // The last resort is returned whether or not it has a background, so callers always get a
    // valid state and its text colour.
    return normal;
}

// Shared by drawing, measuring and cursor lookup. Callers pass the whole rect, not the content
// rect, since the padding is taken off here.
TextMeshGenerator2* GUIStyle::GetGenerator(const Rectf& rect, const UTF16Text& text, Texture* image) const
{
    Font* current = GetCurrentFont();
    if (current == nullptr)
        return nullptr;
    // Without wrapping the width passed is 0, and neither the rect nor the image influences the
    // layout.
    if (!wordWrap)
        return TextMeshGenerator2::Get(text, current, alignment, 0.0f, kGUIStyleTabSize, fontSize, fontStyle);
    const Rectf content = padding.Remove(rect);
    if (imagePosition == kImageOnly)
        return nullptr;
    float width = content.width;
    const Vector2f imageSize = ImageSize(image);
    if (imagePosition == kImageLeft && image != nullptr && imageSize.x > 0.0f && imageSize.y > 0.0f)
    {
        // The text wraps in what the image leaves free. With a content rect of 200 by 20 and an
        // image of 64 by 32, the scale is min(20/32, 200/64) = 0.625, the image takes 40 and the
        // text wraps at 160. DrawContent then fits the image into the space beside the finished
        // text.
        const float scale = Clamp01GUI(std::min(content.height / imageSize.y, content.width / imageSize.x));
        width -= RoundGUIStyle(scale * imageSize.x);
    }
    const bool own = HasOwnFont();
    return TextMeshGenerator2::Get(text, current, alignment, width, kGUIStyleTabSize, own ? fontSize : 0,
                                   own ? fontStyle : 0);
}

// The overflow widens the painted area without moving the content: a rect at 10, 10 of 100 by 20
// with an overflow of 2 on each side is painted at 8, 8 as 104 by 24.
void GUIStyle::DrawBackground(const Rectf& rect, const GUIStyleState& state) const
{
    Texture* background = PPtr<Texture>(state.background).ResolveChecked();
    if (background == nullptr)
        return;
    ColorRGBAf color = MultiplyColors(s_GUIBackground, s_GUITint);
    if (!s_GUIEnabled)
        color.a *= 0.5f;
    DrawGUITexture(overflow.Add(rect), background, Rectf(0, 0, 1, 1), border.left, border.right, border.top,
                   border.bottom, GUIColorBytes(color), GetGUIBlendMaterial());
}

// Works in steps: measure the text, scale the image into the room left, align the combined block
// in the padded rect, place both parts inside the block, then draw them under a clip if needed.
// The text has to be measured first because the image's scale depends on it.
void GUIStyle::DrawContent(const Rectf& rect, const UTF16Text& text, Texture* image, const GUIStyleState& state) const
{
    const Rectf content = padding.Remove(rect);
    float tw = 0, th = 0, iw = 0, ih = 0;
    TextMeshGenerator2* generator = nullptr;
    if (imagePosition != kImageOnly && text.length > 0)
    {
        generator = GetGenerator(rect, text, image);
        if (generator != nullptr)
        {
            tw = generator->GetBounds().width;
            th = generator->GetBounds().height;
        }
    }
    if (image != nullptr && imagePosition != kTextOnly)
    {
        const Vector2f size = ImageSize(image);
        iw = size.x;
        ih = size.y;
    }
    float width = 0, height = 0;
    auto fit = [&](float scale) {
        iw = RoundGUIStyle(scale * iw);
        ih = RoundGUIStyle(scale * ih);
    };
    switch (imagePosition)
    {
    case kImageLeft:
        // The size test guards the divisions. The clamp means an image may shrink but is never
        // enlarged, and it vanishes when the text alone fills the width.
        if (iw > 0 && ih > 0)
            fit(Clamp01GUI(std::min(content.height / ih, (content.width - tw) / iw)));
        width = tw + iw;
        height = std::max(th, ih);
        break;
    case kImageAbove:
        if (iw > 0 && ih > 0)
            fit(Clamp01GUI(std::min(content.width / iw, (content.height - th) / ih)));
        width = std::max(tw, iw);
        height = th + ih;
        break;
    case kImageOnly:
        if (iw > 0 && ih > 0)
            fit(std::min(std::min(content.height / ih, content.width / iw), 1.0f));
        width = iw;
        height = ih;
        break;
    default:
        width = tw;
        height = th;
        break;
    }
    // Indexed by the alignment, row by row: the column gives the horizontal share of the free
    // space and the row the vertical one. Alignment 5 is {1, 0.5}: a block 40 wide in a content
    // rect 100 wide starts 60 from its left edge, halfway down.
    static const float kAnchorFractions[9][2] = {{0, 0},   {0.5f, 0},   {1, 0},   {0, 0.5f}, {0.5f, 0.5f},
                                                 {1, 0.5f}, {0, 1},      {0.5f, 1}, {1, 1}};
    // Alignment comes from scripts, so a value outside 0 to 8 is taken as upper left instead of
    // indexing past the table.
    const int anchor = alignment >= 0 && alignment <= 8 ? alignment : 0;
    const float x = RoundGUIStyle((content.width - width) * kAnchorFractions[anchor][0] + content.x + contentOffset.x);
    const float y = RoundGUIStyle((content.height - height) * kAnchorFractions[anchor][1] + content.y + contentOffset.y);

    // The state's text colour applies to the text alone; an image gets just the tint and the
    // content colour.
    ColorRGBAf textColor = MultiplyColors(MultiplyColors(state.textColor, s_GUITint), s_GUIContent);
    ColorRGBAf imageColor = MultiplyColors(s_GUITint, s_GUIContent);
    if (!s_GUIEnabled)
    {
        textColor.a *= 0.5f;
        imageColor.a *= 0.5f;
    }

    // A part that is absent or scaled to nothing leaves its rect at zero width, which the tests
    // further down read as nothing to draw.
    Rectf imageRect, textRect;
    switch (imagePosition)
    {
    case kImageLeft:
        if (iw > 0)
            imageRect = Rectf(x, y + 0.5f * (height - ih), iw, ih);
        // One pixel separates the text from the image; without an image the text starts at the
        // block's own corner.
        if (tw > 0)
            textRect = Rectf(iw > 0 ? x + iw + 1 : x, y + 0.5f * (height - th), tw, th);
        break;
    case kImageAbove:
        if (iw > 0)
            imageRect = Rectf(RoundGUIStyle(x + 0.5f * (width - iw)), y, iw, ih);
        if (tw > 0)
            textRect = Rectf(RoundGUIStyle(x + 0.5f * (width - tw)), y + ih, tw, th);
        break;
    case kImageOnly:
        if (iw > 0)
            imageRect = Rectf(RoundGUIStyle(x + 0.5f * (width - iw)), y, iw, ih);
        break;
    default:
        if (tw > 0)
            textRect = Rectf(x, y, tw, th);
        break;
    }

    // A centred line without an image lands where the cursor positions put it: the content's
    // rounded centre less the line's rounded half width. The text mesh centres itself on its rect
    // again, and a rect corner already rounded would move a line of odd width one pixel right of
    // the caret.
    if (textRect.width != 0.0f && anchor % 3 == 1 && imageRect.width == 0.0f)
        textRect.x = RoundGUIStyle(content.x + contentOffset.x + content.width * 0.5f) - RoundGUIStyle(tw * 0.5f);

    // The clip is touched only when the block is larger than the content rect, so content that
    // fits is drawn under the caller's clip.
    const bool clip = clipping != 0 && (width > content.width || height > content.height);
    const Rectf remembered = GetGUIClipRect();
    if (clip)
    {
        Rectf clipRect(content.x + clipOffset.x + contentOffset.x, content.y + clipOffset.y + contentOffset.y,
                       content.width, content.height);
        // Intersecting with the clip in force keeps a control inside the group that surrounds it.
        clipRect.ClipToRect(remembered);
        SetGUIClipRect(clipRect);
    }
    if (textRect.width != 0.0f && generator != nullptr)
        DrawTextMesh(textRect, *generator, textColor);
    if (imageRect.width != 0.0f)
        DrawGUITexture(imageRect, image, Rectf(0, 0, 1, 1), 0, 0, 0, 0, GUIColorBytes(imageColor),
                       GetGUIBlendMaterial());
    // The clip rect is shared GUI state; leaving it narrowed would cut off the controls drawn
    // next.
    if (clip)
        SetGUIClipRect(remembered);
}

// Draws one laid-out text through the shared text material. Colour and texture are written on each
// call, since the previous text may have used another font or colour.
void GUIStyle::DrawTextMesh(const Rectf& rect, TextMeshGenerator2& generator, const ColorRGBAf& color) const
{
    Material* material = GetGUITextMaterial();
    if (material == nullptr)
        return;
    if (!material->HasBuiltProperties())
        material->BuildProperties();
    material->SetColor(FastPropertyName("_Color"), color);
    Texture* texture = nullptr;
    if (Font* current = GetCurrentFont())
    {
        // The font's own texture is preferred; the main texture of its default material stands in
        // when that does not resolve.
        texture = PPtr<Texture>(current->m_Texture.GetInstanceID()).ResolveChecked();
        if (texture == nullptr)
        {
            if (Material* fontMaterial = PPtr<Material>(current->m_DefaultMaterial.GetInstanceID()).ResolveChecked())
                texture = fontMaterial->GetTexture(FastPropertyName("_MainTex"));
        }
    }
    material->SetTexture(FastPropertyName("_MainTex"), texture);

    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    const Vector2f offset = generator.GetTextOffset(rect);
    const Font* generatorFont = generator.GetFont();
    const float texelScale = generatorFont != nullptr ? generatorFont->GetGridTexelScale() : 1.0f;
    // Undoes the font's grid texel scale: at a scale of 2 the mesh is drawn at half size. A scale
    // of 0, or no font, counts as 1, which also avoids the division by zero.
    const float inverse = texelScale != 0.0f ? 1.0f / texelScale : 1.0f;
    Matrix4x4f view;
    view.SetTranslate(Vector3f(offset.x, offset.y, 0.0f));
    view.Scale(Vector3f(inverse, inverse, 1.0f));
    device.SetViewMatrix(view);
    const int passCount = material->GetPassCount();
    for (int pass = 0; pass < passCount; ++pass)
    {
        if (const ChannelBindings* channels = material->SetPass(pass))
            generator.RenderRaw(*channels);
    }
    // Later GUI drawing depends on the caller's matrices, so both are put back after the last
    // pass.
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}

void GUIStyle::Draw(const Rectf& rect, const UTF16Text& text, Texture* image, bool isHover, bool isActive, bool on,
                    bool hasKeyboardFocus)
{
    const Rectf fixed = ApplyFixedSize(rect);
    // The edges are rounded, not the size, so controls sharing an edge still meet without a gap.
    // With x 10.4 and width 10.3 the edges 10.4 and 20.7 become 10 and 21, a width of 11. A rect
    // thin enough for both edges to round to the same pixel has no area left and is skipped.
    const float x0 = RoundGUIStyle(fixed.x);
    const float y0 = RoundGUIStyle(fixed.y);
    const float x1 = RoundGUIStyle(fixed.x + fixed.width);
    const float y1 = RoundGUIStyle(fixed.y + fixed.height);
    const Rectf snapped(x0, y0, x1 - x0, y1 - y0);
    if (!IsDrawableGUIRect(snapped))
        return;
    const GUIStyleState& state = GetStyleState(isHover, isActive, on, hasKeyboardFocus);
    DrawBackground(snapped, state);
    DrawContent(snapped, text, image, state);
}

// Checks for finite values itself, because cursor and selection boxes are computed and do not go
// through the rect test in Draw.
void DrawGUIBox(const Rectf& box, const ColorRGBAf& color)
{
    if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) || !std::isfinite(box.height))
        return;
    DrawGUITexture(box, GetBuiltinWhiteTexture(), Rectf(0, 0, 1, 1), 0, 0, 0, 0, GUIColorBytes(color),
                   GetGUIBlendMaterial());
}

// Images count at their full size here, since there is no rect to scale them into. Fixed sizes are
// applied after the padding and so include it.
Vector2f GUIStyle::CalcSize(const UTF16Text& text, Texture* image) const
{
    if (fixedWidth != 0.0f && fixedHeight != 0.0f)
        return Vector2f(fixedWidth, fixedHeight);
    float tw = 0, th = 0;
    if (text.length > 0 && imagePosition != kImageOnly)
    {
        // Wrapped at zero or less width (the padding alone) every character would stand on its own
        // line: such text is measured unwrapped.
        TextMeshGenerator2* generator = nullptr;
        // Taking the padding off an empty rect gives minus its sum: 4 left and 4 right make a
        // width of -8, which takes the unwrapped path.
        const Rectf content = padding.Remove(Rectf());
        if (wordWrap && content.width <= 0.0f)
        {
            if (Font* current = GetCurrentFont())
            {
                const bool own = HasOwnFont();
                generator = TextMeshGenerator2::Get(text, current, alignment, 0.0f, kGUIStyleTabSize,
                                                    own ? fontSize : 0, own ? fontStyle : 0);
            }
        }
        else
        {
            generator = GetGenerator(Rectf(), text, image);
        }
        if (generator != nullptr)
        {
            tw = generator->GetBounds().width;
            th = generator->GetBounds().height;
        }
    }
    const Vector2f imageSize = image != nullptr && imagePosition != kTextOnly ? ImageSize(image) : Vector2f();
    const float iw = imageSize.x, ih = imageSize.y;
    Vector2f size;
    switch (imagePosition)
    {
    case kImageLeft:
        size = Vector2f(iw + tw, std::max(ih, th));
        break;
    case kImageAbove:
        size = Vector2f(std::max(iw, tw), ih + th);
        break;
    case kImageOnly:
        size = Vector2f(iw, ih);
        break;
    default:
        size = Vector2f(tw, th);
        break;
    }
    // With neither text nor image the height is still one line, so an empty text field does not
    // collapse to its padding.
    if (text.length == 0 && image == nullptr && imagePosition != kImageOnly)
    {
        const Font* current = GetCurrentFont();
        size.y = current != nullptr ? current->GetLineSpacing(fontSize) : 0.0f;
    }
    size.x += (static_cast<float>(padding.left) + static_cast<float>(padding.right));
    size.y += (static_cast<float>(padding.top) + static_cast<float>(padding.bottom));
    if (fixedWidth != 0.0f)
        size.x = fixedWidth;
    if (fixedHeight != 0.0f)
        size.y = fixedHeight;
    return size;
}

// The height needed at a given width, padding included; a fixed height is returned as it is. A
// width of 200 with a horizontal padding of 4 and 4 wraps the text at 192, less the image's share
// when it stands beside the text.
float GUIStyle::CalcHeight(const UTF16Text& text, Texture* image, float width) const
{
    if (fixedHeight != 0.0f)
        return fixedHeight;
    const float ih = image != nullptr ? ImageSize(image).y : 0.0f;
    float th = 0;
    if (TextMeshGenerator2* generator = GetGenerator(Rectf(0, 0, width, 1000), text, image))
        th = generator->GetBounds().height;
    float height;
    switch (imagePosition)
    {
    case kImageLeft:
        height = std::max(ih, th);
        break;
    case kImageAbove:
        height = ih + th;
        break;
    case kImageOnly:
        height = ih;
        break;
    default:
        height = th;
        break;
    }
    return height + (static_cast<float>(padding.top) + static_cast<float>(padding.bottom));
}

// The range a layout may choose from, padding included. The text is measured on one line even when
// the style wraps, as that line is the widest it can use.
void GUIStyle::CalcMinMaxWidth(const UTF16Text& text, Texture* image, float& minWidth, float& maxWidth) const
{
    if (fixedWidth != 0.0f)
    {
        minWidth = maxWidth = fixedWidth;
        return;
    }
    float tw = 0;
    if (Font* current = GetCurrentFont())
    {
        const bool own = HasOwnFont();
        if (TextMeshGenerator2* generator = TextMeshGenerator2::Get(text, current, alignment, 0.0f, kGUIStyleTabSize,
                                                                    own ? fontSize : 0, own ? fontStyle : 0))
            tw = generator->GetBounds().width;
    }
    maxWidth = tw;
    // Wrapping text can be squeezed to 32 but never needs more than its own width: a line of 300
    // gives 32 to 300, a line of 20 gives 20 to 20. Unwrapped text has equal limits.
    minWidth = wordWrap ? std::min(tw, 32.0f) : tw;
    if (image != nullptr)
    {
        const float iw = ImageSize(image).x;
        switch (imagePosition)
        {
        case kImageLeft:
            minWidth += iw;
            maxWidth += iw;
            break;
        case kImageAbove:
            minWidth = std::max(minWidth, iw);
            maxWidth = std::max(maxWidth, iw);
            break;
        case kImageOnly:
            minWidth = maxWidth = iw;
            break;
        default:
            break;
        }
    }
    minWidth += (static_cast<float>(padding.left) + static_cast<float>(padding.right));
    maxWidth += (static_cast<float>(padding.left) + static_cast<float>(padding.right));
}

float GUIStyle::GetLineHeight() const
{
    const Font* current = GetCurrentFont();
    return current != nullptr ? current->GetLineSpacing(fontSize) : 0.0f;
}

// The layout works in the padded rect without offsets, so both offsets are added to its answer.
// GetCursorStringIndex subtracts the same two; changing one without the other would make clicks
// land beside the drawn caret.
Vector2f GUIStyle::GetCursorPixelPosition(const Rectf& rect, const UTF16Text& text, Texture* image, int index) const
{
    TextMeshGenerator2* generator = GetGenerator(rect, text, image);
    if (generator == nullptr)
        return Vector2f();
    const Vector2f p = generator->GetCursorPosition(padding.Remove(rect), index);
    return Vector2f(p.x + contentOffset.x + clipOffset.x, p.y + contentOffset.y + clipOffset.y);
}

int GUIStyle::GetCursorStringIndex(const Rectf& rect, const UTF16Text& text, Texture* image,
                                   const Vector2f& point) const
{
    TextMeshGenerator2* generator = GetGenerator(rect, text, image);
    if (generator == nullptr)
        return 0;
    return generator->GetCursorIndex(
        padding.Remove(rect), Vector2f(point.x - contentOffset.x - clipOffset.x, point.y - contentOffset.y - clipOffset.y));
}

// DrawContent shifts the text by the content offset but not by the clip offset, so the clip offset
// is taken out again for boxes that must line up with the text.
Vector2f GUIStyle::BoxPosition(const Rectf& rect, const UTF16Text& text, Texture* image, int index) const
{
    const Vector2f p = GetCursorPixelPosition(rect, text, image, index);
    return Vector2f(p.x - clipOffset.x, p.y - clipOffset.y);
}

void GUIStyle::DrawCursor(const Rectf& rect, const UTF16Text& text, Texture* image, int index,
                          const ColorRGBAf& cursorColor) const
{
    if (!s_GUIEnabled)
        return;
    const Vector2f p = BoxPosition(rect, text, image, index);
    DrawGUIBox(Rectf(p.x, p.y, 1.0f, GetLineHeight()), MultiplyColors(cursorColor, s_GUITint));
}

// Callers must restore the clip from `remembered` when the style clips, before calling this again;
// otherwise the changed clip would be remembered as the one to go back to. Without clipping the
// padded rect is returned unmoved and the clip stays as it was.
Rectf GUIStyle::BeginBoxClip(const Rectf& rect, Rectf& remembered) const
{
    Rectf content = padding.Remove(rect);
    remembered = GetGUIClipRect();
    if (clipping != 0)
    {
        // Cut first, then moved: the reverse of the content's own clip.
        content.ClipToRect(remembered);
        content.x += clipOffset.x + contentOffset.x;
        content.y += clipOffset.y + contentOffset.y;
        SetGUIClipRect(content);
    }
    return content;
}

std::vector<Rectf> GUIStyle::GetSelectionBoxes(const Rectf& rect, const Rectf& content, const UTF16Text& text,
                                               Texture* image, int first, int last) const
{
    const float lineHeight = GetLineHeight();
    std::vector<Rectf> boxes;
    if (first == last)
    {
        Vector2f p = BoxPosition(rect, text, image, first);
        // A caret after the last character that would stand on or beyond the rect's right edge is
        // pulled back one pixel to stay visible.
        if (first == text.length && p.x >= rect.x + rect.width)
            p.x -= 1.0f;
        boxes.push_back(Rectf(p.x, p.y, 1.0f, lineHeight));
        return boxes;
    }
    // The indices may come in either order, as when a selection is dragged backwards; a is the
    // earlier position and b the later one.
    const Vector2f a = BoxPosition(rect, text, image, std::min(first, last));
    const Vector2f b = BoxPosition(rect, text, image, std::max(first, last));
    if (a.y == b.y)
    {
        boxes.push_back(Rectf(a.x, a.y, b.x - a.x + 1.0f, lineHeight));
        return boxes;
    }
    // A selection over several lines takes up to three boxes: the first line to the right edge,
    // the full-width lines between, and the last line up to b. With a line height of 16, a.y 0 and
    // b.y 48, the middle box starts at 16 and is 32 high; for adjacent lines its height is 0.
    boxes.push_back(Rectf(a.x, a.y, content.x + content.width - a.x, lineHeight));
    boxes.push_back(Rectf(content.x, a.y + lineHeight, content.width, b.y - a.y - lineHeight));
    // A selection ending at the very start of a line has nothing to mark there, so the one-pixel
    // minimum box is left out.
    if (b.x != content.x)
        boxes.push_back(Rectf(content.x, b.y, b.x - content.x + 1.0f, lineHeight));
    return boxes;
}

std::vector<Rectf> GUIStyle::GetUnderlineBoxes(const Rectf& rect, const Rectf& content, const UTF16Text& text,
                                               Texture* image, int first, int last) const
{
    const float lineHeight = GetLineHeight();
    const Vector2f a = BoxPosition(rect, text, image, std::min(first, last));
    const Vector2f b = BoxPosition(rect, text, image, std::max(first, last));
    // The line is 3% of the line height but at least one pixel, with its lower edge at 95% of the
    // height. A height of 20 gives a thickness of 1 at offset 18; a height of 100 gives 3 at
    // offset 92.
    const float thickness = std::max(0.03f * lineHeight, 1.0f);
    const float offset = 0.95f * lineHeight - thickness;
    const float step = std::ceil(lineHeight);
    std::vector<Rectf> boxes;
    float x = a.x, y = a.y;
    // A line height that does not move on would never reach the last line.
    while (y < b.y - 0.01f && step > 0.0f && boxes.size() <= static_cast<size_t>(TextMeshGenerator2::kMaxCharacters))
    {
        boxes.push_back(Rectf(x, y + offset, content.x + content.width - x + 1.0f, thickness));
        y += step;
        x = content.x;
    }
    boxes.push_back(Rectf(x, y + offset, b.x - x + 1.0f, thickness));
    return boxes;
}

// Order matters: background first, underline and selection next, and the content last, so that the
// text stays readable over the selection colour.
void GUIStyle::DrawWithTextSelection(const Rectf& rect, const UTF16Text& text, Texture* image, bool isHover,
                                     bool isActive, bool on, bool hasKeyboardFocus, bool composition, int first,
                                     int last, const ColorRGBAf& cursorColor, const ColorRGBAf& selectionColor) const
{
    const Rectf fixed = ApplyFixedSize(rect);
    // Position and size are rounded separately here, where Draw rounds the edges: x 10.4 and width
    // 10.3 give 10 and 10.
    const Rectf r(RoundGUIStyle(fixed.x), RoundGUIStyle(fixed.y), RoundGUIStyle(fixed.width),
                  RoundGUIStyle(fixed.height));
    if (!IsDrawableGUIRect(r))
        return;
    const GUIStyleState& state = GetStyleState(isHover, isActive, on, hasKeyboardFocus);
    DrawBackground(r, state);
    if (hasKeyboardFocus && s_GUIEnabled)
    {
        if (composition)
        {
            Rectf remembered;
            const Rectf content = BeginBoxClip(r, remembered);
            const ColorRGBAf color = MultiplyColors(MultiplyColors(state.textColor, s_GUITint), s_GUIContent);
            for (const Rectf& box : GetUnderlineBoxes(r, content, text, image, first, last))
                DrawGUIBox(box, color);
            // The clip goes back before the caret's own BeginBoxClip below, which would otherwise
            // start from the underline's clip.
            if (clipping != 0)
                SetGUIClipRect(remembered);
            // While composing, the range has been shown by the underline, so collapsing it makes
            // the code below draw a caret at its end instead of a selection.
            first = last;
        }
        Rectf remembered;
        const Rectf content = BeginBoxClip(r, remembered);
        const ColorRGBAf color = MultiplyColors(first == last ? cursorColor : selectionColor, s_GUITint);
        for (const Rectf& box : GetSelectionBoxes(r, content, text, image, first, last))
            DrawGUIBox(box, color);
        if (clipping != 0)
            SetGUIClipRect(remembered);
    }
    DrawContent(r, text, image, state);
}
