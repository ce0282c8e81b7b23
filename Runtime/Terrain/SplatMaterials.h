#pragma once

// The materials that draw one terrain's surface, made on first use and kept until Cleanup: one
// first-pass material and up to 31 add-pass materials, each weighing four layers by one alphamap,
// and the base-map material that distant patches are drawn with. The terrain's patch renderer
// owns one.
//
// Main thread only.

#include <cstdint>

#include "Runtime/BaseClasses/PPtr.h"

class Material;
class Shader;
class TerrainData;

class SplatMaterials
{
public:
    static const int kMaxPasses = 32;

    explicit SplatMaterials(PPtr<TerrainData> terrainData);
    // Deletes the materials it made.
    ~SplatMaterials();
    SplatMaterials(const SplatMaterials&) = delete;
    SplatMaterials& operator=(const SplatMaterials&) = delete;

    // The layer-pass materials, updated to the current layers; count receives how many to draw.
    // Without terrain data, count is 0.
    Material** GetSplatMaterials(int& count);
    // The base map on the "Diffuse" shader; made again when its texture went away. Null without
    // terrain data or without that shader.
    Material* GetBasemapMaterial();
    // Deletes every material made; the next request makes them again.
    void Cleanup();

private:
    void LoadShaders();
    void SetSplat(Material& material, const char* property, int layer);

    PPtr<TerrainData> m_TerrainData;
    bool m_ShadersLoaded = false;
    Shader* m_DiffuseShader = nullptr;
    Shader* m_FirstPassShader = nullptr;
    Shader* m_AddPassShader = nullptr;
    Material* m_Materials[kMaxPasses] = {};
    Material* m_BasemapMaterial = nullptr;
};
