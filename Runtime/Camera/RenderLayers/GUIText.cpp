/*
 * Lays out a string with a TextMeshGenerator, then either measures it for hit tests or draws it
 * into the current camera's view. GetScreenRect and Draw take the same path: GetFontAndMaterial
 * picks the resources, SetupGenerator passes on the settings, and the result is placed by the
 * Transform and the pixel offset. The placement is written out twice, as rectangle arithmetic in
 * one and as matrices in the other, so a change to either must be made in both or the text is hit
 * where it is not drawn.
 */
#include "Runtime/Camera/RenderLayers/GUIText.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshGenerator.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_OBJECT_CLASS(GUIText)

namespace
{
// The text vertices carry a position and one texture coordinate but no colour; the mask has to
// agree with what the generator writes as TextVertex.
const uint32_t kGUITextChannelMask = kVertexChannelMaskVertex | kVertexChannelMaskTexCoord0;
// Scaled text: a font unit is this much of the screen at Transform scale 1.
const float kGUITextScaledUnit = 0.05f;

// floor(v + 0.5): the pixel a text origin snaps to.
float RoundGUITextOrigin(float value)
{
    // 400.5 gives 401, 400.4 gives 400 and -0.5 gives 0; halves always go up, also below zero.
    return std::floor(value + 0.5f);
}

// Pixels per font unit of a pixel-correct text: a grid font's cell becomes its pixel size.
float TexelScaleOf(const Font& font)
{
    // Callers divide by this value, so zero, negative, infinite and NaN scales are replaced by 1.
    const float scale = font.GetGridTexelScale();
    return scale > 0.0f && std::isfinite(scale) ? scale : 1.0f;
}

Vector3f PositionOf(const GUIText& text)
{
    // Without a Transform the text starts at the view's bottom left corner.
    const Transform* transform = text.QueryComponent<Transform>();
    return transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
}

Vector3f ScaleOf(const GUIText& text)
{
    const Transform* transform = text.QueryComponent<Transform>();
    return transform != nullptr ? transform->GetWorldScaleLossy() : Vector3f(1, 1, 1);
}
} // namespace

GUIText::GUIText(ObjectAllocator& allocator, ObjectCreationMode mode) : GUIElement(allocator, mode)
{
}

void GUIText::ResetToDefaults()
{
    // The text, font, material, font size and font style keep their values.
    m_LineSpacing = 1.0f;
    m_Anchor = 0;
    m_TabSize = 4.0f;
    m_Alignment = 0;
    m_PixelCorrect = true;
    m_PixelOffset = Vector2f();
}

template<class TransferFunction>
void GUIText::Transfer(TransferFunction& transfer)
{
    // The order of these calls is the order of the stored fields, so moving one changes the
    // format.
    Super::Transfer(transfer);
    transfer.SetFieldVersion(3);
    transfer.Transfer(m_Text, "m_Text", kSimpleEditorMask);
    // The string may end at any byte; aligning here puts the fields after it back on a boundary.
    transfer.AlignStream();
    transfer.Transfer(m_Anchor, "m_Anchor", kSimpleEditorMask);
    transfer.Transfer(m_Alignment, "m_Alignment", kSimpleEditorMask);
    transfer.Transfer(m_PixelOffset, "m_PixelOffset");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_TabSize, "m_TabSize");
    transfer.Transfer(m_Font, "m_Font");
    transfer.Transfer(m_Material, "m_Material");
    transfer.TransferWithTypeString(m_FontSize, "m_FontSize", "int");
    transfer.TransferWithTypeString(m_FontStyle, "m_FontStyle", "int");
    transfer.Transfer(m_PixelCorrect, "m_PixelCorrect");
}

QUARN_IMPLEMENT_TRANSFER(GUIText)

Font* GUIText::GetFont() const
{
    if (Font* font = m_Font.ResolveChecked())
        return font;
    return GetBuiltinFont();
}

void GUIText::GetFontAndMaterial(Font*& font, Material*& material) const
{
    // Tries the text's own font and material first, then lets the font's default material fill in,
    // and turns to the built-in font only for what is still lacking. A font without any material
    // therefore keeps its glyph layout and borrows the built-in material.
    font = m_Font.ResolveChecked();
    material = m_Material.ResolveChecked();
    if (font != nullptr)
    {
        if (material == nullptr)
            material = font->m_DefaultMaterial.ResolveChecked();
        if (material != nullptr)
            return;
    }
    Font* builtin = GetBuiltinFont();
    if (builtin == nullptr)
    {
        LogString("Couldn't load default font!");
        font = nullptr;
        material = nullptr;
        return;
    }
    // Needed even when m_Material is set but the font is not: a built-in font without a default
    // material yields null for both outputs.
    Material* builtinMaterial = builtin->m_DefaultMaterial.ResolveChecked();
    if (builtinMaterial == nullptr)
    {
        LogString("Couldn't load default font material!");
        font = nullptr;
        material = nullptr;
        return;
    }
    if (font == nullptr)
        font = builtin;
    if (material == nullptr)
        material = builtinMaterial;
}

Material* GUIText::GetMaterial() const
{
    Font* font = nullptr;
    Material* material = nullptr;
    GetFontAndMaterial(font, material);
    return material;
}

void GUIText::SetMaterial(Material* material)
{
    // Null is stored as ID 0, after which GetFontAndMaterial falls back to the font's default
    // material.
    m_Material = PPtr<Material>(material != nullptr ? material->GetInstanceID() : 0);
}

void GUIText::SetFont(Font* font)
{
    m_Font = PPtr<Font>(font != nullptr ? font->GetInstanceID() : 0);
}

void GUIText::SetupGenerator(TextMeshGenerator& generator, Font* font) const
{
    // Both measuring and drawing configure their generator here, which is what keeps the hit
    // rectangle and the drawn glyphs the same size.
    generator.SetFont(font);
    generator.SetText(m_Text);
    generator.offsetZ = 0.0f;
    generator.alignment = m_Alignment;
    generator.anchor = m_Anchor;
    // Only scaled text in a font that is not a grid font is laid out at 0.1; pixel-correct text
    // and grid fonts stay at 1.
    generator.characterSize = !m_PixelCorrect && font != nullptr && !font->IsGridFont() ? 0.1f : 1.0f;
    generator.lineSpacing = m_LineSpacing;
    // m_TabSize counts tab units: with a unit of 8 and a size of 4, tab stops are 32 apart.
    generator.tabWidth = font != nullptr ? font->GetTabUnitWidth() * m_TabSize : 0.0f;
    generator.pixelCorrect = m_PixelCorrect;
    generator.fontSize = m_FontSize;
    generator.fontStyle = m_FontStyle;
}

Rectf GUIText::ViewRectOf(const Camera* camera)
{
    if (camera != nullptr)
        return camera->GetScreenViewportRect();
    if (RenderManager* manager = GetRenderManagerPointer())
        return manager->GetWindowRect();
    return Rectf();
}

Rectf GUIText::GetScreenRect(const Camera* camera)
{
    if (m_Text.empty())
        return Rectf();
    Font* font = nullptr;
    Material* material = nullptr;
    GetFontAndMaterial(font, material);
    // The material is not tested, because measuring needs only the font.
    if (font == nullptr)
        return Rectf();
    TextMeshGenerator generator;
    SetupGenerator(generator, font);
    const AABB bounds = generator.GetBounds();
    const Vector3f c = bounds.m_Center;
    const Vector3f e = bounds.m_Extent;
    // Measured in the view the text is drawn in, so that the hit rectangle is the drawn one.
    const Rectf view = ViewRectOf(camera);
    const Vector3f p = PositionOf(*this);
    if (!m_PixelCorrect)
    {
        const Vector3f k = ScaleOf(*this);
        const float kx = kGUITextScaledUnit * k.x;
        const float ky = kGUITextScaledUnit * k.y;
        // The centre is worked out in fractions of the view, so the pixel offset is divided by the
        // view size first. With a view 800 wide, p.x 0.5, offset 40, c.x and e.x 2 and scale 1, cx
        // is 0.1 + 0.5 + 0.05 = 0.65 and ex is 0.1, giving a left edge at 440 and a width of 160.
        const float cx = c.x * kx + p.x + m_PixelOffset.x / view.width;
        const float cy = c.y * ky + p.y + m_PixelOffset.y / view.height;
        const float ex = e.x * kx;
        const float ey = e.y * ky;
        return Rectf(view.width * (cx - ex), view.height * (cy - ey), view.width * 2.0f * ex,
                     view.height * 2.0f * ey);
    }
    // The offset is added before rounding, so that a fractional offset still ends on a whole
    // pixel. Draw rounds the same sum.
    const float tx = RoundGUITextOrigin(view.width * p.x + m_PixelOffset.x);
    const float ty = RoundGUITextOrigin(view.height * p.y + m_PixelOffset.y);
    const float f = 1.0f / TexelScaleOf(*font);
    // Bounds hold a centre and half sizes: with f 1, tx 401 and c.x and e.x 10, the rectangle
    // starts at 401 and is 20 wide.
    return Rectf(c.x * f + tx - e.x * f, c.y * f + ty - e.y * f, 2.0f * e.x * f, 2.0f * e.y * f);
}

void GUIText::Draw()
{
    if (m_Text.empty())
        return;
    Font* font = nullptr;
    Material* material = nullptr;
    GetFontAndMaterial(font, material);
    if (font == nullptr || material == nullptr)
        return;
    Shader* shader = material->GetShader();
    RenderManager* manager = GetRenderManagerPointer();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    if (shader == nullptr || camera == nullptr)
        return;
    TextMeshGenerator generator;
    SetupGenerator(generator, font);
    // The length is capped because it sizes the buffer request below, with four vertices and six
    // indices for each character: 10 characters ask for 40 and 60.
    const uint32_t length = static_cast<uint32_t>(
        std::min<size_t>(generator.GetText().size(), static_cast<size_t>(TextMeshGenerator::kMaxCharacters)));
    if (length == 0)
        return;

    GfxDevice& device = GetGfxDevice();
    DynamicVBO& buffer = device.GetDynamicVBO();
    void* vertexMemory = nullptr;
    uint16_t* indices = nullptr;
    if (!buffer.GetChunk(kGUITextChannelMask, 4 * length, 6 * length, DynamicVBO::kDrawIndexedTriangles,
                         &vertexMemory, &indices))
        return;
    int vertexCount = 0;
    int indexCount = 0;
    AABB box;
    generator.Generate(static_cast<TextVertex*>(vertexMemory), indices, vertexCount, indexCount, box);
    // The request was an upper bound; the counts that Generate reports are what is kept. The chunk
    // must be released before it is drawn.
    buffer.ReleaseChunk(static_cast<uint32_t>(vertexCount), static_cast<uint32_t>(indexCount));

    DeviceMatrixState saved;
    // All early returns lie above this point, so the caller's matrices are restored on every path
    // that changes them.
    saved.Save();
    const Rectf view = camera->GetScreenViewportRect();
    const Vector3f p = PositionOf(*this);
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetWorldMatrix(identity);
    Matrix4x4f viewMatrix;
    if (m_PixelCorrect)
    {
        // The rectangle starts at 0, 0 and not at the view's own corner, matching GetScreenRect,
        // which leaves the view's x and y out.
        LoadPixelMatrix(Rectf(0, 0, view.width, view.height), device, false, false);
        const float s = 1.0f / TexelScaleOf(*font);
        viewMatrix.SetTranslate(Vector3f(RoundGUITextOrigin(view.width * p.x + m_PixelOffset.x),
                                         RoundGUITextOrigin(view.height * p.y + m_PixelOffset.y), 0.0f));
        // The scale must act on the glyphs but not on the origin, as in the c * f + tx of
        // GetScreenRect.
        viewMatrix.Scale(Vector3f(s, s, 1.0f));
    }
    else
    {
        Matrix4x4f projection;
        // Here the whole view is one unit wide and high, so the Transform's position can be used
        // as it is.
        OrthoMatrixFromRect(Rectf(0, 0, 1, 1), projection);
        device.SetProjectionMatrix(projection);
        // The pixel offset moves scaled text too, as its hit rectangle does.
        const Vector3f k = ScaleOf(*this);
        // An empty view would make the division fail, so the offset is dropped then.
        viewMatrix.SetTranslate(Vector3f(p.x + (view.width > 0.0f ? m_PixelOffset.x / view.width : 0.0f),
                                         p.y + (view.height > 0.0f ? m_PixelOffset.y / view.height : 0.0f), 0.0f));
        viewMatrix.Scale(Vector3f(kGUITextScaledUnit * k.x, kGUITextScaledUnit * k.y, 1.0f));
    }
    device.SetViewMatrix(viewMatrix);
    const int passCount = material->GetPassCount();
    for (int pass = 0; pass < passCount; ++pass)
    {
        // The same chunk is drawn again for each pass, and a pass that yields no channels is
        // skipped. Three indices make a triangle, so 60 indices are 20 triangles.
        if (const ChannelBindings* channels = material->SetPassWithShader(pass, shader, 0))
            buffer.DrawChunk(*channels, static_cast<uint32_t>(indexCount / 3));
    }
    saved.Restore();
}
