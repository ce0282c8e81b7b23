#pragma once

// Shared by the wind, tree and detail tests: the terrain test world with wind zones, trees,
// meshes, shaders and materials provided, a script mapper that knows the three built-in detail
// shaders (their real texts), and builders for the prefabs trees and details are made from.

#include <memory>
#include <string>
#include <vector>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Terrain/WindZone.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/Terrain/TerrainTestSupport.h"

namespace treegrasstest
{
class TreeGrassTest : public terraintest::TerrainTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    void ProvideMoreClasses() override;
    // The terrain listener's class is the tree's here: nothing of the test's own.
    void RegisterTestClasses() override {}

    // A shader from text, known to the script mapper by its name.
    Shader* AddShader(const std::string& text, const std::string& name);
    Material* MakeMaterial(Shader* shader);
    // A mesh of the given triangles (positions, uvs; white colours; normals +z).
    Mesh& MakeMesh(const std::vector<Vector3f>& vertices, const std::vector<Vector2f>& uvs,
                   const std::vector<int32_t>& triangles);
    // A quad from (-0.5, 0, 0) to (0.5, 1, 0).
    Mesh& MakeQuadMesh();
    // A game object with a mesh filter and a mesh renderer with the materials.
    GameObject& MakePrefab(const std::string& name, Mesh* mesh, const std::vector<Material*>& materials);
    Texture2D& MakeTexture(int size, const ColorRGBA32& color);

    ScriptMapper* m_Mapper = nullptr;
    // Shaders choose their subshaders by the current device's abilities: a recording device unless
    // a test draws on a real one, made current before SetUp.
    bool m_UseRecordingDevice = true;
    RecordingGfxDevice m_Device;
    std::unique_ptr<ScopedCurrentGfxDevice> m_CurrentDevice;
};

// A shader named `name` with the given properties block and tags.
std::string ShaderText(const std::string& name, const std::string& properties, const std::string& tags);
} // namespace treegrasstest
