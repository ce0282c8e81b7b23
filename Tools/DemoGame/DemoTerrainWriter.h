#pragma once

// The demo game's hill, stored as a terrain instead of raised by a script: the terrain asset
// (TerrainData) with the hill's heights, one splat layer, a few trees and a patch of grass, written
// with the scene's assets, and the scene object that shows it and stands on it (the engine's
// built-in Terrain script with its settings, and a TerrainCollider on the same asset).
//
// In the scene's assets file, from kFirstDemoTerrainLocalID: the asset, the grass texture (the
// splat layer's and the grass's), the layer's alphamap (all of the ground the one layer), then the
// tree prefab (a game object with its Transform, a MeshFilter of one of the game's meshes and a
// MeshRenderer with the built-in diffuse material).

#include <cstdint>
#include <vector>

#include "Tools/DemoGame/DemoGameWriter.h"

class GameObject;
class Material;
class Mesh;
class SerializedFileWriter;
class TerrainData;
class Texture2D;

const int32_t kFirstDemoTerrainLocalID = 6000;

// The hill's normalised height (0 … 1 of the terrain's height) at fractions u, v (0 … 1) of the
// terrain's width and length: flat within 0.1 of the middle at `top`, falling smoothly to the
// ground at 0.4 and flat ground beyond.
float DemoHillHeight(float u, float v, float top);

// The bundled game's hill: 32 by 32 units, 8 high with its flat top at half of that, beyond the
// courtyard's far side where the visitor's camera sees it, with three trees of treeMesh.
GameTerrain DescribeDemoHill(int treeMesh);

// The scene object of the game's terrain: its corner at the terrain's position, the built-in
// Terrain script (its asset reached through "mainData"'s first external file, the scene's assets,
// as in every game with scripts) with the settings a scene stores, and a TerrainCollider.
SceneGameObject DescribeTerrainObject(const GameTerrain& terrain);

class DemoTerrainWriter
{
public:
    DemoTerrainWriter() = default;
    ~DemoTerrainWriter();
    DemoTerrainWriter(const DemoTerrainWriter&) = delete;
    DemoTerrainWriter& operator=(const DemoTerrainWriter&) = delete;

    // Makes the asset, its texture and its tree prefab (showing treeMesh with treeMaterial). False,
    // after an error message, when a class is missing.
    bool Make(const GameTerrain& terrain, Mesh* treeMesh, Material* treeMaterial);
    bool IsMade() const { return m_Data != nullptr; }
    // Adds what Make made to the scene's assets file and lists it in `assets` (its PreloadData).
    bool AddAssetsTo(SerializedFileWriter& file, std::vector<int32_t>& assets);
    // A TerrainCollider on the asset, a component of gameObject (which owns it from then on),
    // stored at localID.
    bool AddCollider(SerializedFileWriter& file, GameObject& gameObject, int32_t localID);

private:
    TerrainData* m_Data = nullptr;
    Texture2D* m_Grass = nullptr;
    Texture2D* m_Alphamap = nullptr;
    GameObject* m_TreePrefab = nullptr;
};
