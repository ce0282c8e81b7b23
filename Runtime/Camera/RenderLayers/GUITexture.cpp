#include "Runtime/Camera/RenderLayers/GUITexture.h"

#include <cmath>
#include <utility>

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* const kGUITextureResourceName = "Internal-GUITexture.shader";
// The shader's own name, for players whose shaders come through the script mapper only.
const char* const kGUITextureShaderName = "Hidden/Internal-GUITexture";

const uint32_t kGUITextureChannelMask =
    kVertexChannelMaskVertex | kVertexChannelMaskColor | kVertexChannelMaskTexCoord0;

struct GUITextureVertex
{
    float x, y, z;
    uint8_t color[4];
    float u, v;
};
static_assert(sizeof(GUITextureVertex) == 24, "position, colour bytes and one 2D texture coordinate");

// Created on first use and kept; made again should something destroy it.
Material* GetGUITextureMaterial()
{
    static int s_Material = 0;
    if (Material* material = PPtr<Material>(s_Material).ResolveChecked())
        return material;
    Shader* shader = GetBuiltinResourceTable().GetResource<Shader>(kGUITextureResourceName);
    if (shader == nullptr)
    {
        if (ScriptMapper* mapper = GetScriptMapper())
            shader = mapper->FindShader(kGUITextureShaderName);
    }
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, kHideAndDontSaveFlags);
    s_Material = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}
} // namespace

float RoundGUICoordinate(float value)
{
    // Truncation rounds towards zero; below zero one step less gives the floor. Kept in floats, so
    // that huge or non-finite rectangles from scripts never overflow an integer.
    const float shifted = value + 0.5f;
    return shifted >= 0.0f ? std::trunc(shifted) : std::trunc(shifted - 0.99999994f);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int leftBorder,
                    int rightBorder, int topBorder, int bottomBorder, const ColorRGBA32& color, Material* material)
{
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

    uint8_t bytes[4] = {color.r, color.g, color.b, color.a};
    if (gGraphicsCaps.usesBGRAVertexColors)
        std::swap(bytes[0], bytes[2]);

    // Columns left to right; rows from the rectangle's bottom edge (its larger y) up, with the
    // source's v growing the same way.
    const float tw = static_cast<float>(texture->GetDataWidth());
    const float th = static_cast<float>(texture->GetDataHeight());
    const float bu = tw > 0.0f ? 1.0f / tw : 0.0f;
    const float bv = th > 0.0f ? 1.0f / th : 0.0f;
    const float left = static_cast<float>(leftBorder);
    const float right = static_cast<float>(rightBorder);
    const float top = static_cast<float>(topBorder);
    const float bottom = static_cast<float>(bottomBorder);
    const float x0 = RoundGUICoordinate(screenRect.x);
    const float x3 = RoundGUICoordinate(screenRect.x + screenRect.width);
    const float y0 = RoundGUICoordinate(screenRect.y + screenRect.height);
    const float y3 = RoundGUICoordinate(screenRect.y);
    const float columns[4] = {x0, x0 + left, x3 - right, x3};
    const float rows[4] = {y0, y0 - bottom, y3 + top, y3};
    const float us[4] = {sourceRect.x, sourceRect.x + left * bu, sourceRect.x + sourceRect.width - right * bu,
                         sourceRect.x + sourceRect.width};
    const float vs[4] = {sourceRect.y, sourceRect.y + bottom * bv, sourceRect.y + sourceRect.height - top * bv,
                         sourceRect.y + sourceRect.height};

    const bool sliced = leftBorder != 0 || rightBorder != 0 || topBorder != 0 || bottomBorder != 0;
    const uint32_t vertexCount = sliced ? 16 : 4;
    const uint32_t indexCount = sliced ? 54 : 6;
    DynamicVBO& buffer = GetGfxDevice().GetDynamicVBO();
    void* vertexMemory = nullptr;
    uint16_t* indices = nullptr;
    if (!buffer.GetChunk(kGUITextureChannelMask, vertexCount, indexCount, DynamicVBO::kDrawIndexedTriangles,
                         &vertexMemory, &indices))
        return;
    GUITextureVertex* vertices = static_cast<GUITextureVertex*>(vertexMemory);
    auto write = [&](int index, int column, int row) {
        GUITextureVertex& vertex = vertices[index];
        vertex.x = columns[column];
        vertex.y = rows[row];
        vertex.z = 0.0f;
        for (int i = 0; i < 4; ++i)
            vertex.color[i] = bytes[i];
        vertex.u = us[column];
        vertex.v = vs[row];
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
        write(0, 0, 0);
        write(1, 3, 0);
        write(2, 0, 3);
        write(3, 3, 3);
        const uint16_t quad[6] = {0, 2, 1, 1, 2, 3};
        for (int i = 0; i < 6; ++i)
            indices[i] = quad[i];
    }
    buffer.ReleaseChunk(vertexCount, indexCount);

    // The material's own sheet carries the texture (its placement follows the texture's scale).
    material->GetProperties();
    material->SetTexture(FastPropertyName("_MainTex"), texture);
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
    DrawGUITexture(screenRect, texture, Rectf(0, 0, 1, 1), leftBorder, rightBorder, topBorder, bottomBorder, color,
                   material);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const ColorRGBA32& color, Material* material)
{
    DrawGUITexture(screenRect, texture, Rectf(0, 0, 1, 1), 0, 0, 0, 0, color, material);
}
