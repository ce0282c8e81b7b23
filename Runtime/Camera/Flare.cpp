/*
 * Draws a lens flare as one batch of textured quads strung along the line from the light's
 * position through the centre of the view, and holds the asset data behind it. Render works
 * through the elements in order: GetFlareImageRect picks each one's part of the texture, then
 * position, size and colour are worked out and four vertices go into the shared dynamic buffer.
 * The half-texel inset is cached in m_HalfTexelOffset, where (-1, -1) means not yet computed.
 * Whatever may change the texture must put that marker back, and the next Render measures the
 * texture again.
 */
#include "Runtime/Camera/Flare.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(Flare)

namespace
{
const uint32_t kFlareMetaFlags = 0x800;
const uint32_t kFlareChannelMask = kVertexChannelMaskVertex | kVertexChannelMaskColor | kVertexChannelMaskTexCoord0;

// The field order and the 24 bytes (12 position, 4 colour, 8 texture coordinate) must match what
// kFlareChannelMask requests, since Render casts the buffer's raw memory to this type.
struct FlareVertex
{
    float x, y, z;
    uint8_t color[4];
    float u, v;
};
static_assert(sizeof(FlareVertex) == 24, "position, colour bytes and one 2D texture coordinate");

inline void WriteFlareVertex(FlareVertex*& out, float x, float y, float z, const uint8_t color[4], float u, float v)
{
    out->x = x;
    out->y = y;
    out->z = z;
    std::memcpy(out->color, color, 4);
    out->u = u;
    out->v = v;
    ++out;
}
} // namespace

template<class TransferFunction>
void FlareElement::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_ImageIndex, "m_ImageIndex", kFlareMetaFlags);
    transfer.Transfer(m_Position, "m_Position", kFlareMetaFlags);
    transfer.Transfer(m_Size, "m_Size", kFlareMetaFlags);
    transfer.Transfer(m_Color, "m_Color", kFlareMetaFlags);
    transfer.Transfer(m_UseLightColor, "m_UseLightColor");
    transfer.Transfer(m_Rotate, "m_Rotate");
    transfer.Transfer(m_Zoom, "m_Zoom");
    transfer.Transfer(m_Fade, "m_Fade");
}

// Rectangles are fractions of the texture with y running downwards; Render flips them.
void GetFlareImageRect(uint32_t imageIndex, const Vector2f& halfTexelOffset, int layout, Vector2f& outMin,
                       Vector2f& outMax)
{
    const float hx = halfTexelOffset.x, hy = halfTexelOffset.y;
    float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    bool insetMin = true;
    // Stored assets use 0..5; anything below is drawn as the default layout rather than read as
    // a grid of no columns.
    if (layout <= 0)
    {
        if (imageIndex == 0)
        {
            x1 = 1.0f;
            y1 = 0.5f;
        }
        else
        {
            // Images 1 to 4 fill the lower half in two columns and two rows. Image 4 gives j = 3,
            // so x0 = 0.5 and y0 = 0.75.
            const uint32_t j = imageIndex - 1;
            x0 = 0.5f * static_cast<float>(j & 1u);
            y0 = 0.5f + 0.25f * static_cast<float>(j >> 1);
            x1 = x0 + 0.5f;
            y1 = y0 + 0.25f;
        }
    }
    else if (layout == 1)
    {
        if (imageIndex < 3)
        {
            // The large and the two medium images keep their top-left corner exactly.
            static const float kCells[3][4] = {{0, 0, 1, 0.5f}, {0, 0.5f, 0.5f, 0.75f}, {0, 0.75f, 0.5f, 1.0f}};
            x0 = kCells[imageIndex][0];
            y0 = kCells[imageIndex][1];
            x1 = kCells[imageIndex][2];
            y1 = kCells[imageIndex][3];
            insetMin = false;
        }
        else
        {
            // Images from 3 on fill the lower right quarter, two to a row. Image 6 gives j = 3, so
            // x0 = 0.75 and y0 = 0.625.
            const uint32_t j = imageIndex - 3;
            x0 = 0.5f + 0.25f * static_cast<float>(j & 1u);
            y0 = 0.5f + 0.125f * static_cast<float>(j >> 1);
            x1 = x0 + 0.25f;
            y1 = y0 + 0.125f;
        }
    }
    else
    {
        // Layout is at least 2 here, so g is at least 1 and the divisions hold. Layout 5 is a 4 by
        // 4 grid, where image 6 lands in column 2, row 1: x0 = 0.5, y0 = 0.25.
        const uint32_t g = static_cast<uint32_t>(layout - 1);
        const float s = 1.0f / static_cast<float>(g);
        x0 = static_cast<float>(imageIndex % g) * s;
        y0 = static_cast<float>(imageIndex / g) * s;
        x1 = x0 + s;
        y1 = y0 + s;
    }
    // Pulling the edges in by half a texel keeps bilinear filtering from blending in the
    // neighbouring image.
    outMin = insetMin ? Vector2f(x0 + hx, y0 + hy) : Vector2f(x0, y0);
    outMax = Vector2f(x1 - hx, y1 - hy);
}

Flare::Flare(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode)
{
    ResetToDefaults();
}

Flare::~Flare() = default;

void Flare::ResetToDefaults()
{
    m_FlareTexture = PPtr<Texture>();
    m_TextureLayout = 0;
    m_UseFog = true;
    m_Elements.assign(1, FlareElement());
    m_HalfTexelOffset = Vector2f(-1, -1);
}

template<class TransferFunction>
void Flare::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_FlareTexture, "m_FlareTexture", kFlareMetaFlags);
    transfer.Transfer(m_TextureLayout, "m_TextureLayout", kFlareMetaFlags);
    transfer.Transfer(m_Elements, "m_Elements", kFlareMetaFlags);
    transfer.Transfer(m_UseFog, "m_UseFog");
}

QUARN_IMPLEMENT_TRANSFER(Flare)

void Flare::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // The offset is not serialized, so after a load it could still belong to the previous texture.
    m_HalfTexelOffset = Vector2f(-1, -1);
}

Texture* Flare::GetTexture() const
{
    return m_FlareTexture;
}

void Flare::SetTexture(Texture* texture)
{
    m_FlareTexture = PPtr<Texture>(texture);
    m_HalfTexelOffset = Vector2f(-1, -1);
}

void Flare::SetTextureLayout(int layout)
{
    // The cached offset depends on the texture alone, so a new layout leaves it valid.
    m_TextureLayout = layout;
}

void Flare::SetElements(const std::vector<FlareElement>& elements)
{
    m_Elements = elements;
}

void Flare::SetUseFog(bool useFog)
{
    m_UseFog = useFog;
}

void Flare::Render(const Vector3f& position, float brightness, const ColorRGBAf& sourceColor,
                   const ChannelBindings& channels)
{
    // Without a texture the offset becomes (0, 0), which also counts as computed, so it stays
    // until the marker is set again.
    if (m_HalfTexelOffset.x == -1.0f && m_HalfTexelOffset.y == -1.0f)
    {
        Texture* texture = GetTexture();
        m_HalfTexelOffset = texture != nullptr
                                ? Vector2f(0.5f * texture->GetTexelSizeX(), 0.5f * texture->GetTexelSizeY())
                                : Vector2f(0, 0);
    }

    const Vector3f& p = position;
    // Unit direction from the view's centre to the light, used by rotating elements. Near the
    // centre it is undefined, so it stays (1, 0) and no division by almost zero happens.
    float dirX = 1.0f, dirY = 0.0f;
    const float lengthSquared = p.x * p.x + p.y * p.y;
    if (lengthSquared > 0.00001f)
    {
        const float length = std::sqrt(lengthSquared);
        dirX = p.x / length;
        dirY = p.y / length;
    }
    if (m_UseFog)
    {
        // Done before the loop so that fog dims the colours and also shrinks the elements that
        // zoom with brightness.
        if (const RenderSettings* settings = GetRenderSettings())
            brightness *= 1.0f - settings->GetFogFactor(p.z);
    }

    const uint32_t count = static_cast<uint32_t>(m_Elements.size());
    DynamicVBO& buffer = GetGfxDevice().GetDynamicVBO();
    void* vertices = nullptr;
    if (!buffer.GetChunk(kFlareChannelMask, count * 4, 0, DynamicVBO::kDrawQuads, &vertices, nullptr))
        return;

    const bool bgra = gGraphicsCaps.usesBGRAVertexColors;
    FlareVertex* out = static_cast<FlareVertex*>(vertices);
    for (const FlareElement& element : m_Elements)
    {
        Vector2f rectMin, rectMax;
        GetFlareImageRect(element.m_ImageIndex, m_HalfTexelOffset, m_TextureLayout, rectMin, rectMax);
        const float u0 = rectMin.x, u1 = rectMax.x;
        // Layout rows run downwards, texture v upwards.
        const float vTop = 1.0f - rectMin.y, vBottom = 1.0f - rectMax.y;

        // p.z is negative in front of the camera, so h is too: the corner order relies on it.
        const float h = element.m_Size * p.z * (element.m_Zoom ? brightness * 0.01f : 0.01f);
        // Half extents of the quad. Size 10 at z = -5 without zoom gives h = -0.5, a square one
        // unit wide.
        float dx = h, dy = h;
        if (element.m_Rotate)
        {
            // 1.4 approximates the square root of 2, the ratio of half diagonal to half side, so a
            // rotated quad keeps nearly its unrotated size. Its first corner points away from the
            // view's centre.
            dx = 1.4f * h * dirX;
            dy = 1.4f * h * dirY;
        }
        const float t = element.m_Position;
        // Position 0 sits on the light, 1 at the view's centre and 2 mirrored on the far side;
        // depth stays the light's.
        const float cx = p.x * (1.0f - t), cy = p.y * (1.0f - t), cz = p.z;

        ColorRGBAf c;
        if (element.m_UseLightColor)
        {
            c = ColorRGBAf(element.m_Color.r * sourceColor.r, element.m_Color.g * sourceColor.g,
                           element.m_Color.b * sourceColor.b, element.m_Color.a * sourceColor.a);
            // With the light's colour, brightness counts only if the element fades; with its own
            // colour it always does.
            if (element.m_Fade)
                c = c * brightness;
        }
        else
        {
            c = element.m_Color * brightness;
        }
        uint8_t color[4] = {NormalizedFloatToByte(c.r), NormalizedFloatToByte(c.g), NormalizedFloatToByte(c.b),
                            NormalizedFloatToByte(c.a)};
        if (bgra)
            std::swap(color[0], color[2]);

        // Each corner offset is the previous one turned by a quarter, so the same four lines serve
        // both upright and rotated squares.
        WriteFlareVertex(out, cx - dx, cy - dy, cz, color, u1, vTop);
        WriteFlareVertex(out, cx + dy, cy - dx, cz, color, u0, vTop);
        WriteFlareVertex(out, cx + dx, cy + dy, cz, color, u0, vBottom);
        WriteFlareVertex(out, cx - dy, cy + dx, cz, color, u1, vBottom);
    }
    // The chunk is released with the vertex count requested above before it is drawn. Three
    // elements make 12 vertices and, at two per quad, 6 triangles.
    buffer.ReleaseChunk(count * 4, 0);
    buffer.DrawChunk(channels, count * 2);
}

bool ProvideFlareClass()
{
    return ProvideEngineClassImplementation(ClassID::Flare, &Flare::RegisterClass, nullptr, nullptr);
}
