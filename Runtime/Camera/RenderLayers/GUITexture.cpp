/*
 * Draws textures as flat quads or nine-slice grids, both for the GUITexture component and for
 * direct callers. Both routes snap the edges to whole pixels, write a grid into the device's
 * dynamic buffer and draw that chunk once per pass. DrawGUITexture puts the texture on a
 * material's own sheet at each call, while the component keeps a property sheet, rebuilt when the
 * texture's size or mip limit changes, and draws with DrawGUITextureCells. The shared material is
 * found through a stored instance ID, and InstallGUITextureLoopServices offers the drawing to the
 * player loop.
 */
#include "Runtime/Camera/RenderLayers/GUITexture.h"

#include <cmath>
#include <utility>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/SubShader.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderTexture.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* const kGUITextureResourceName = "Internal-GUITexture.shader";
// The shader's own name, for players whose shaders come through the script mapper only.
const char* const kGUITextureShaderName = "Hidden/Internal-GUITexture";

// Has to name the same parts as GUITextureVertex: position, colour and one texture coordinate.
const uint32_t kGUITextureChannelMask =
    kVertexChannelMaskVertex | kVertexChannelMaskColor | kVertexChannelMaskTexCoord0;

struct GUITextureVertex
{
    float x, y, z;
    uint8_t color[4];
    float u, v;
};
// 12 bytes of position, 4 of colour and 8 of texture coordinate; padding would shift the stream
// against the channel mask.
static_assert(sizeof(GUITextureVertex) == 24, "position, colour bytes and one 2D texture coordinate");

// Created on first use and kept; made again should something destroy it.
int s_GUITextureMaterial = 0;

Material* GetGUITextureMaterial()
{
    if (Material* material = PPtr<Material>(s_GUITextureMaterial).ResolveChecked())
        return material;
    // The built-in resource is tried first, and the script mapper only when that has no such
    // shader.
    Shader* shader = GetBuiltinResourceTable().GetResource<Shader>(kGUITextureResourceName);
    if (shader == nullptr)
    {
        if (ScriptMapper* mapper = GetScriptMapper())
            shader = mapper->FindShader(kGUITextureShaderName);
    }
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, kHideAndDontSaveFlags);
    // A failed creation stores 0, so the next call tries again.
    s_GUITextureMaterial = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

// The grid of a nine-slice picture: four column and row edges in pixels with their texture
// coordinates.
struct GUITextureGrid
{
    // Entries pair up by index: the vertices at columns[i] take us[i], and those at rows[i] take
    // vs[i].
    float columns[4];
    float rows[4];
    float us[4];
    float vs[4];
};

bool IsPowerOfTwoSide(int value)
{
    // A power of two shares no bit with its predecessor: 64 & 63 is 0, but 96 & 95 is 64. The
    // first test keeps out 0, which would pass the second.
    return value > 0 && (value & (value - 1)) == 0;
}

// The mip limit a texture is drawn with: the master texture limit when it has mip maps.
int GUITextureMipLimit(const Texture& texture)
{
    return texture.HasMipMap() ? GetMasterTextureLimit() : 0;
}

// A two-dimensional texture whose data size is not a power of two lies padded in its device
// texture: "_MainTex" is bound to the device texture directly with the scale that picks the data
// out of it. The data size and mip limit are those the caller measured.
void BindPaddedGUITexture(PropertySheet& sheet, Texture& texture, int dataWidth, int dataHeight, int mipLimit)
{
    // Returns without binding anything, so the caller must have set "_MainTex" already; this
    // function only replaces that binding for padded textures.
    if (texture.GetDimension() != kTexDim2D || (IsPowerOfTwoSide(dataWidth) && IsPowerOfTwoSide(dataHeight)))
        return;
    // Shifting an int by a negative count or by its full width is undefined, hence the clamp to
    // 0..30.
    const int shift = mipLimit < 0 ? 0 : (mipLimit > 30 ? 30 : mipLimit);
    const int deviceWidth = texture.GetGLWidth() >> shift;
    const int deviceHeight = texture.GetGLHeight() >> shift;
    ShaderTexture record = texture.GetShaderTexture();
    // Data 100 wide in a device texture 128 wide, at mip limit 1, gives 50 / 64 = 0.78125. The
    // data width is shifted as well, since the dropped mip levels shrink both.
    record.uvScaleX = (deviceWidth > 0 ? static_cast<float>(dataWidth >> shift) / static_cast<float>(deviceWidth) : 1.0f) *
                      texture.GetUVScaleX();
    record.uvScaleY =
        (deviceHeight > 0 ? static_cast<float>(dataHeight >> shift) / static_cast<float>(deviceHeight) : 1.0f) *
        texture.GetUVScaleY();
    // The record is a local copy and must not carry over the users pointer of the texture's own
    // record.
    record.users = nullptr;
    sheet.SetTexture(FastPropertyName("_MainTex"), &record);
}

// Writes the nine cells of the grid, or its outer quad alone, into a chunk of the device's dynamic
// buffer; false when the device grants none.
bool WriteGUITextureGrid(const GUITextureGrid& grid, const uint8_t rgba[4], bool sliced)
{
    // The swap works on a copy, so the caller's colour stays in red, green, blue, alpha order.
    uint8_t colorBytes[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
    if (gGraphicsCaps.usesBGRAVertexColors)
        std::swap(colorBytes[0], colorBytes[2]);
    // The nine cells share their corners: 4 x 4 vertices, and 9 cells of two triangles make 54
    // indices. The callers' triangle counts of 18 and 2 depend on these numbers.
    const uint32_t vertexCount = sliced ? 16 : 4;
    const uint32_t indexCount = sliced ? 54 : 6;
    DynamicVBO& buffer = GetGfxDevice().GetDynamicVBO();
    void* vertexMemory = nullptr;
    uint16_t* indices = nullptr;
    if (!buffer.GetChunk(kGUITextureChannelMask, vertexCount, indexCount, DynamicVBO::kDrawIndexedTriangles,
                         &vertexMemory, &indices))
        return false;
    GUITextureVertex* vertices = static_cast<GUITextureVertex*>(vertexMemory);
    auto write = [&](int index, int column, int row) {
        GUITextureVertex& vertex = vertices[index];
        vertex.x = grid.columns[column];
        vertex.y = grid.rows[row];
        vertex.z = 0.0f;
        for (int i = 0; i < 4; ++i)
            vertex.color[i] = colorBytes[i];
        vertex.u = grid.us[column];
        vertex.v = grid.vs[row];
    };
    if (sliced)
    {
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                write(row * 4 + column, column, row);
        int written = 0;
        for (int row = 0; row < 3; ++row)
        {
            for (int column = 0; column < 3; ++column)
            {
                // The index of the cell's first corner. Row 1, column 2 gives 6, with the
                // triangles 6, 10, 7 and 7, 10, 11.
                const uint16_t i = static_cast<uint16_t>(row * 4 + column);
                const uint16_t cell[6] = {i, static_cast<uint16_t>(i + 4), static_cast<uint16_t>(i + 1),
                                          static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 4),
                                          static_cast<uint16_t>(i + 5)};
                for (uint16_t index : cell)
                    indices[written++] = index;
            }
        }
    }
    else
    {
        // Takes only the outermost edges, columns and rows 0 and 3; without borders the inner
        // edges coincide with them.
        write(0, 0, 0);
        write(1, 3, 0);
        write(2, 0, 3);
        write(3, 3, 3);
        // Wound the same way as the cells above, so both forms face the same side.
        const uint16_t quad[6] = {0, 2, 1, 1, 2, 3};
        for (int i = 0; i < 6; ++i)
            indices[i] = quad[i];
    }
    // Ends the writing; the callers issue their DrawChunk calls only after this function has
    // returned true.
    buffer.ReleaseChunk(vertexCount, indexCount);
    return true;
}
} // namespace

float RoundGUICoordinate(float value)
{
    // Truncation rounds towards zero; below zero one step less gives the floor. Kept in floats, so
    // that huge or non-finite rectangles from scripts never overflow an integer.
    const float shifted = value + 0.5f;
    // 1.3 becomes 1.8 and is cut to 1; -1.3 becomes -0.8, then about -1.8, and is cut to -1.
    // Without the extra step, values below zero would be pulled towards zero.
    return shifted >= 0.0f ? std::trunc(shifted) : std::trunc(shifted - 0.99999994f);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int leftBorder,
                    int rightBorder, int topBorder, int bottomBorder, const ColorRGBA32& color, Material* material)
{
    // Fetched even when the caller passes a material, but used only as the fallback for a null
    // one.
    Material* shared = GetGUITextureMaterial();
    if (texture == nullptr)
    {
        ErrorString("DrawGUITexture: texture is null");
        return;
    }
    if (material == nullptr)
        material = shared;
    if (material == nullptr)
    {
        ErrorString("DrawGUITexture: the GUI texture shader \"Internal-GUITexture.shader\" is not available");
        return;
    }

    // Border texture coordinates divide by the data size: an empty texture shows nothing.
    if (texture->GetDataWidth() <= 0 || texture->GetDataHeight() <= 0)
        return;
    const uint8_t bytes[4] = {color.r, color.g, color.b, color.a};
    // Columns left to right; rows from the rectangle's bottom edge (its larger y) up, with the
    // source's v growing the same way.
    const float tw = static_cast<float>(texture->GetDataWidth());
    const float th = static_cast<float>(texture->GetDataHeight());
    // The width and height of one texture pixel in texture coordinates, used to turn border sizes
    // into coordinates.
    const float bu = 1.0f / tw;
    const float bv = 1.0f / th;
    const float left = static_cast<float>(leftBorder);
    const float right = static_cast<float>(rightBorder);
    const float top = static_cast<float>(topBorder);
    const float bottom = static_cast<float>(bottomBorder);
    // The edges are rounded, not the width, so that rectangles sharing an edge meet without a gap.
    // With x 10.4 and width 20.4 the edges are 10 and 31.
    const float x0 = RoundGUICoordinate(screenRect.x);
    const float x3 = RoundGUICoordinate(screenRect.x + screenRect.width);
    // y0 is the larger y, so the borders are subtracted at the bottom and added at the top: y 100,
    // height 50, bottom 8 and top 4 give the rows 150, 142, 104 and 100.
    const float y0 = RoundGUICoordinate(screenRect.y + screenRect.height);
    const float y3 = RoundGUICoordinate(screenRect.y);
    // A border covers as many screen pixels as texture pixels, so the corners are not stretched.
    // With a full source and a texture 64 wide, a left border of 16 ends at u 0.25.
    GUITextureGrid grid = {{x0, x0 + left, x3 - right, x3},
                           {y0, y0 - bottom, y3 + top, y3},
                           {sourceRect.x, sourceRect.x + left * bu, sourceRect.x + sourceRect.width - right * bu,
                            sourceRect.x + sourceRect.width},
                           {sourceRect.y, sourceRect.y + bottom * bv, sourceRect.y + sourceRect.height - top * bv,
                            sourceRect.y + sourceRect.height}};
    // One nonzero border is enough for the full grid; cells along a zero border then have no area.
    const bool sliced = leftBorder != 0 || rightBorder != 0 || topBorder != 0 || bottomBorder != 0;
    if (!WriteGUITextureGrid(grid, bytes, sliced))
        return;

    // The material's own sheet carries the texture (built when it has none yet).
    if (!material->HasBuiltProperties())
        material->BuildProperties();
    // Set at every draw, since the material may still hold the texture of an earlier one. It has
    // to come before BindPaddedGUITexture, which overrides it for padded textures only.
    material->SetTexture(FastPropertyName("_MainTex"), texture);
    BindPaddedGUITexture(material->GetProperties(), *texture, texture->GetDataWidth(), texture->GetDataHeight(),
                         GUITextureMipLimit(*texture));
    DynamicVBO& buffer = GetGfxDevice().GetDynamicVBO();
    // 54 or 6 indices, as WriteGUITextureGrid wrote them, divided by three.
    const uint32_t triangles = sliced ? 18 : 2;
    const int passCount = material->GetPassCount();
    for (int pass = 0; pass < passCount; ++pass)
    {
        if (const ChannelBindings* channels = material->SetPass(pass))
            buffer.DrawChunk(*channels, triangles);
    }
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, int leftBorder, int rightBorder, int topBorder,
                    int bottomBorder, const ColorRGBA32& color, Material* material)
{
    // The unit rectangle selects the whole texture.
    DrawGUITexture(screenRect, texture, Rectf(0, 0, 1, 1), leftBorder, rightBorder, topBorder, bottomBorder, color,
                   material);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const ColorRGBA32& color, Material* material)
{
    // Zero borders select the single quad.
    DrawGUITexture(screenRect, texture, Rectf(0, 0, 1, 1), 0, 0, 0, 0, color, material);
}

void DrawGUITextureCells(const Rectf& screenRect, Texture* texture, int leftBorder, int rightBorder, int topBorder,
                         int bottomBorder, const ColorRGBAf& color, const PropertySheet& properties)
{
    // Lends only its shader here: the texture comes from the caller's properties, so the shared
    // material's sheet is left unchanged. Failures return without an error message, unlike in
    // DrawGUITexture.
    Material* material = GetGUITextureMaterial();
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    if (texture == nullptr || shader == nullptr || texture->GetDataWidth() <= 0 || texture->GetDataHeight() <= 0)
        return;
    auto toByte = [](float value) { return NormalizedFloatToByte(value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value)); };
    // NaN clamps to neither bound; it is taken as 0.
    auto channel = [&](float value) { return value == value ? toByte(value) : uint8_t(0); };
    const uint8_t bytes[4] = {channel(color.r), channel(color.g), channel(color.b), channel(color.a)};
    const float tw = static_cast<float>(texture->GetDataWidth());
    const float th = static_cast<float>(texture->GetDataHeight());
    const float left = static_cast<float>(leftBorder);
    const float right = static_cast<float>(rightBorder);
    const float top = static_cast<float>(topBorder);
    const float bottom = static_cast<float>(bottomBorder);
    const float x0 = RoundGUICoordinate(screenRect.x);
    const float x3 = RoundGUICoordinate(screenRect.x + screenRect.width);
    // Unlike in DrawGUITexture, y grows upwards and y0 is the smaller edge, so the bottom border
    // is added: y 100, height 50, bottom 8 and top 4 give the rows 100, 108, 146 and 150.
    const float y0 = RoundGUICoordinate(screenRect.y);
    const float y3 = RoundGUICoordinate(screenRect.y + screenRect.height);
    const GUITextureGrid grid = {{x0, x0 + left, x3 - right, x3},
                                 {y0, y0 + bottom, y3 - top, y3},
                                 {0.0f, left / tw, 1.0f - right / tw, 1.0f},
                                 {0.0f, bottom / th, 1.0f - top / th, 1.0f}};
    // Asks for all nine cells whatever the borders are, which is why the draw below can count on
    // 18 triangles.
    if (!WriteGUITextureGrid(grid, bytes, true))
        return;
    IntShader& intShader = shader->GetIntShader();
    if (intShader.GetSubShaderCount() <= 0)
        return;
    // Only the first subshader is drawn, and its passes are applied directly with the caller's
    // properties.
    SubShader& subShader = intShader.GetSubShader(0);
    DynamicVBO& buffer = GetGfxDevice().GetDynamicVBO();
    for (int pass = 0; pass < subShader.GetValidPassCount(); ++pass)
    {
        if (const ChannelBindings* channels = subShader.GetPass(pass).ApplyPass(&properties))
            buffer.DrawChunk(*channels, 18);
    }
}

QUARN_IMPLEMENT_OBJECT_CLASS(GUITexture)

GUITexture::GUITexture(ObjectAllocator& allocator, ObjectCreationMode mode)
    : GUIElement(allocator, mode), m_Color(0.5f, 0.5f, 0.5f, 0.5f), m_CachedMipLimit(GetMasterTextureLimit())
{
}

GUITexture::~GUITexture() = default;

void GUITexture::CleanupClass()
{
    // Forgets the ID, so the next use makes a new material.
    s_GUITextureMaterial = 0;
}

void GUITexture::ResetToDefaults()
{
    // Leaves the texture reference as it is.
    m_Color = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
    m_PixelInset = Rectf();
    m_LeftBorder = m_RightBorder = m_TopBorder = m_BottomBorder = 0;
}

template<class TransferFunction>
void GUITexture::Transfer(TransferFunction& transfer)
{
    // The base class comes first, and the order of the calls is the order of the stored fields.
    Super::Transfer(transfer);
    transfer.Transfer(m_Texture, "m_Texture", kSimpleEditorMask);
    transfer.Transfer(m_Color, "m_Color", kSimpleEditorMask);
    transfer.Transfer(m_PixelInset, "m_PixelInset");
    transfer.TransferWithTypeString(m_LeftBorder, "m_LeftBorder", "int");
    transfer.TransferWithTypeString(m_RightBorder, "m_RightBorder", "int");
    transfer.TransferWithTypeString(m_TopBorder, "m_TopBorder", "int");
    transfer.TransferWithTypeString(m_BottomBorder, "m_BottomBorder", "int");
}

QUARN_IMPLEMENT_TRANSFER(GUITexture)

void GUITexture::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // Loading fills m_Texture without going through SetTexture, so the cached size and the sheet
    // are brought up to date here.
    CacheTextureSize();
}

void GUITexture::SetTexture(Texture* texture)
{
    m_Texture = PPtr<Texture>(texture != nullptr ? texture->GetInstanceID() : 0);
    // The sheet still names the previous texture until this call replaces it.
    CacheTextureSize();
}

void GUITexture::SetColor(const ColorRGBAf& color)
{
    m_Color = color;
    RebuildPropertySheet();
}

void GUITexture::CacheTextureSize()
{
    // Without a texture the cached numbers stay as they were, and RebuildPropertySheet returns
    // early too.
    if (Texture* texture = GetTexture())
    {
        m_CachedDataWidth = texture->GetDataWidth();
        m_CachedDataHeight = texture->GetDataHeight();
        m_CachedMipLimit = GUITextureMipLimit(*texture);
    }
    RebuildPropertySheet();
}

void GUITexture::RebuildPropertySheet()
{
    Material* material = GetGUITextureMaterial();
    Texture* texture = GetTexture();
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    // Keeps whatever sheet there was. If there was none, Draw finds it null and tries again, so a
    // shader that turns up later is picked up.
    if (texture == nullptr || shader == nullptr)
        return;
    m_PropertySheet = shader->GetIntShader().MakeProperties();
    const ShaderTexture record = texture->GetShaderTexture();
    // The plain binding comes first; BindPaddedGUITexture replaces it when the data is padded.
    m_PropertySheet->SetTexture(FastPropertyName("_MainTex"), &record);
    // Uses the cached sizes, the same ones Draw compares with the texture, so the sheet and the
    // test for a stale sheet cannot disagree.
    BindPaddedGUITexture(*m_PropertySheet, *texture, m_CachedDataWidth, m_CachedDataHeight, m_CachedMipLimit);
}

void GUITexture::SetBorders(int left, int right, int top, int bottom)
{
    // No rebuild is needed: the borders are not in the sheet but go into the grid at each draw.
    m_LeftBorder = left;
    m_RightBorder = right;
    m_TopBorder = top;
    m_BottomBorder = bottom;
}

Rectf GUITexture::GetScreenRect(const Camera* camera)
{
    Rectf view;
    if (camera != nullptr)
        view = camera->GetScreenViewportRect();
    else if (RenderManager* manager = GetRenderManagerPointer())
        view = manager->GetWindowRect();
    const Transform* transform = QueryComponent<Transform>();
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
    const Vector3f scale = transform != nullptr ? transform->GetWorldScaleLossy() : Vector3f(1, 1, 1);
    // The view's own offset is not added: (0.5, 0.5) is the middle of any camera's view.
    const float x = (position.x - scale.x * 0.5f) * view.width + m_PixelInset.x;
    // The Transform gives a size in fractions of the view and the inset adds pixels. In a view 800
    // wide, position 0.5, scale 0.25 and an inset of x 10 and width 20 give the edges 310 and 530;
    // with scale 0 the inset's width alone sets the size.
    const float right = (position.x + scale.x * 0.5f) * view.width + m_PixelInset.x + m_PixelInset.width;
    const float y = (position.y - scale.y * 0.5f) * view.height + m_PixelInset.y;
    const float top = (position.y + scale.y * 0.5f) * view.height + m_PixelInset.y + m_PixelInset.height;
    return Rectf(x, y, right - x, top - y);
}

void GUITexture::Draw()
{
    Texture* texture = GetTexture();
    RenderManager* manager = GetRenderManagerPointer();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    if (texture == nullptr || camera == nullptr)
        return;
    // A texture reloaded at another size or mip limit since the sheet was built.
    if (texture->GetDataWidth() != m_CachedDataWidth || texture->GetDataHeight() != m_CachedDataHeight ||
        GUITextureMipLimit(*texture) != m_CachedMipLimit || m_PropertySheet == nullptr)
        CacheTextureSize();
    // Still null after the attempt above means that the material or its shader could not be had.
    if (m_PropertySheet == nullptr)
        return;
    const Rectf view = camera->GetScreenViewportRect();
    DeviceMatrixState saved;
    saved.Save();
    // Pixels of this camera's view counted from 0, 0, the same space GetScreenRect answers in.
    LoadPixelMatrix(Rectf(0, 0, view.width, view.height), GetGfxDevice(), true, false);
    DrawGUITextureCells(GetScreenRect(camera), texture, m_LeftBorder, m_RightBorder, m_TopBorder, m_BottomBorder,
                        m_Color, *m_PropertySheet);
    // Later drawing relies on the matrices that were set before this element.
    saved.Restore();
}

namespace
{
bool GetGUITexturePixelSize(Object* object, int* width, int* height)
{
    // An object that is null or not a texture leaves width and height untouched, so the caller
    // must look at the result first.
    Texture* texture = DynamicObjectCast<Texture>(object);
    if (texture == nullptr)
        return false;
    *width = texture->GetDataWidth();
    *height = texture->GetDataHeight();
    return true;
}

// The loop's screen marks: the window's pixels, origin at the bottom left, drawn as scripts draw
// textures. The rectangle of the development mark starts at its top with a negative height, so
// the texture's bottom row lands at the mark's bottom edge.
void DrawScreenGUITexture(const Rectf& rectangle, Object* object, const ColorRGBAf& color)
{
    RenderManager* manager = GetRenderManagerPointer();
    Texture* texture = DynamicObjectCast<Texture>(object);
    if (manager == nullptr || texture == nullptr)
        return;
    // The whole window and not a camera's view, as no camera takes part in these marks.
    const Rectf window = manager->GetWindowRect();
    DeviceMatrixState saved;
    saved.Save();
    LoadPixelMatrix(Rectf(0, 0, window.width, window.height), GetGfxDevice(), true, false);
    // NaN becomes 0 and the rest is clamped to 0..1 before the conversion to a byte.
    auto toByte = [](float value) {
        return value == value ? NormalizedFloatToByte(value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value)) : uint8_t(0);
    };
    // With y 50 and height -30, DrawGUITexture takes 20 as its first row and 50 as its last, so v
    // 0 lands at the lower edge.
    DrawGUITexture(rectangle, texture, ColorRGBA32(toByte(color.r), toByte(color.g), toByte(color.b), toByte(color.a)));
    saved.Restore();
}
} // namespace

void InstallGUITextureLoopServices(bool install)
{
    PlayerLoopServices& services = GetPlayerLoopServices();
    // GUILayer installs both entries when its class is initialised and sets them to null at
    // cleanup, so the loop has to allow for their absence.
    services.getTexturePixelSize = install ? &GetGUITexturePixelSize : nullptr;
    services.drawScreenTexture = install ? &DrawScreenGUITexture : nullptr;
}
