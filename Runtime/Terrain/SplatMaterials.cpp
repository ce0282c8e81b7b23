/*
 * Turns a terrain's layer list into materials ready to draw. GetSplatMaterials walks the layers in
 * groups of four, makes a pass material the first time its group is reached, and sets textures,
 * tiling and alphamap again on each call, so layer edits show without a Cleanup.
 * GetBasemapMaterial instead keeps one material for as long as its texture lives. Both stop early
 * without terrain data and otherwise share the shaders that LoadShaders looks up once.
 */
#include "Runtime/Terrain/SplatMaterials.h"

#include <algorithm>
#include <cmath>

#include "External/korvex/Library/IntShader.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
const char* const kSplatProperties[4] = {"_Splat0", "_Splat1", "_Splat2", "_Splat3"};

// Zero would be a division by zero in SetSplat, and NaN or infinity would spread into the texture
// transform. Negative sizes pass and give a negative scale.
bool IsUsableTileSize(float size)
{
    return std::isfinite(size) && size != 0.0f;
}
} // namespace

SplatMaterials::SplatMaterials(PPtr<TerrainData> terrainData) : m_TerrainData(terrainData)
{
}

SplatMaterials::~SplatMaterials()
{
    Cleanup();
}

void SplatMaterials::Cleanup()
{
    // Slots go back to null because GetSplatMaterials takes a null slot as the sign to make that
    // pass anew.
    for (Material*& material : m_Materials)
    {
        DeleteObject(material);
        material = nullptr;
    }
    DeleteObject(m_BasemapMaterial);
    m_BasemapMaterial = nullptr;
}

void SplatMaterials::LoadShaders()
{
    if (m_ShadersLoaded)
        return;
    m_ShadersLoaded = true;
    ScriptMapper* mapper = GetScriptMapper();
    if (mapper == nullptr)
        return;
    m_DiffuseShader = mapper->FindShader("Diffuse");
    m_FirstPassShader = mapper->FindShader("Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass");
    m_AddPassShader = mapper->FindShader("Hidden/TerrainEngine/Splatmap/Lightmap-AddPass");
}

Material** SplatMaterials::GetSplatMaterials(int& count)
{
    count = 0;
    TerrainData* data = m_TerrainData;
    if (data == nullptr)
        return m_Materials;
    LoadShaders();
    SplatDatabase& splats = data->m_SplatDatabase;
    // Thirty-two passes of four layers each is all there is room for: layers beyond are not drawn.
    const int layers = std::min(std::max(splats.GetLayerCount(), 1), kMaxPasses * 4);
    // No pass has index -1, so layer 0 opens pass 0. With six layers, i = 4 opens pass 1 and count
    // becomes 2; layers 4 and 5 then fill _Splat0 and _Splat1 of that pass.
    int current = -1;
    Material* material = nullptr;
    for (int i = 0; i < layers; ++i)
    {
        const int c = i / 4;
        if (c != current)
        {
            current = c;
            count = c + 1;
            if (m_Materials[c] == nullptr)
            {
                Shader* shader = c == 0 ? m_FirstPassShader : m_AddPassShader;
                m_Materials[c] = Material::CreateMaterial(shader, kHideAndDontSaveFlags);
                if (m_Materials[c] == nullptr)
                {
                    // The passes before this one are complete, so count covers just those and the
                    // caller can still draw them.
                    count = c;
                    return m_Materials;
                }
                // The pass index is added to the shader's own queue, so passes sharing the
                // add-pass shader sort in layer order: pass 2 lands one after pass 1.
                const int queue = shader != nullptr ? shader->GetIntShader().GetQueue() : Material::kDefaultRenderQueue;
                m_Materials[c]->SetRenderQueue(queue + c);
            }
            material = m_Materials[c];
            if (material->HasProperty(FastPropertyName("_MainTex")))
                material->SetTexture(FastPropertyName("_MainTex"), splats.GetBasemap());
            // A shader that does not weigh four layers by the alphamap draws this one pass alone.
            if (material->GetTag("SplatCount", false, "") != "4")
                return m_Materials;
            // GetAlphamapTexture leaves the range check to its callers, so a pass without an
            // alphamap gets null here.
            Texture2D* control = c < splats.GetAlphamapCount() && splats.GetLayerCount() > 0
                                     ? splats.GetAlphamapTexture(c)
                                     : nullptr;
            material->SetTexture(FastPropertyName("_Control"), control);
        }
        SetSplat(*material, kSplatProperties[i - 4 * c], i);
    }
    return m_Materials;
}

void SplatMaterials::SetSplat(Material& material, const char* property, int layer)
{
    TerrainData* data = m_TerrainData;
    const FastPropertyName name(property);
    const std::vector<SplatPrototype>& splats = data->m_SplatDatabase.m_Splats;
    // Happens when the terrain has no layers: the caller still runs once for layer 0, and the slot
    // is emptied.
    if (layer >= static_cast<int>(splats.size()))
    {
        material.SetTexture(name, nullptr);
        return;
    }
    const SplatPrototype& prototype = splats[layer];
    const Vector3f size = data->m_Heightmap.GetSize();
    // A tile size that cannot divide the terrain counts as a missing texture, as in the base map.
    if (!IsUsableTileSize(prototype.tileSize.x) || !IsUsableTileSize(prototype.tileSize.y))
    {
        material.SetTexture(name, nullptr);
        return;
    }
    // Scale is the number of tiles across the terrain, and the offset comes out in tiles. A
    // 1000-unit side with 20-unit tiles repeats 50 times; a tile offset of 5 gives 5 / 1000 * 50 =
    // 0.25.
    const float scaleX = size.x / prototype.tileSize.x;
    const float scaleZ = size.z / prototype.tileSize.y;
    material.SetTexture(name, static_cast<Texture2D*>(prototype.texture));
    material.SetTextureScale(name, scaleX, scaleZ);
    material.SetTextureOffset(name, prototype.tileOffset.x / size.x * scaleX, prototype.tileOffset.y / size.z * scaleZ);
}

Material* SplatMaterials::GetBasemapMaterial()
{
    TerrainData* data = m_TerrainData;
    if (data == nullptr)
        return nullptr;
    LoadShaders();
    if (m_BasemapMaterial != nullptr && m_BasemapMaterial->GetTexture(FastPropertyName("_MainTex")) != nullptr)
        return m_BasemapMaterial;
    // The pointer is cleared before the shader test, so the early return below cannot leave a
    // deleted material behind.
    DeleteObject(m_BasemapMaterial);
    m_BasemapMaterial = nullptr;
    if (m_DiffuseShader == nullptr)
        return nullptr;
    m_BasemapMaterial = Material::CreateMaterial(m_DiffuseShader, kHideAndDontSaveFlags);
    if (m_BasemapMaterial != nullptr)
        m_BasemapMaterial->SetTexture(FastPropertyName("_MainTex"), data->m_SplatDatabase.GetBasemap());
    return m_BasemapMaterial;
}
