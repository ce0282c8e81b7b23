#pragma once

// Shared by the terrain asset and collider tests: the physics test world with the terrain classes
// provided, a component that hears "OnTerrainChanged", and a terrain asset filled with every
// part (splat layers, detail patches and prototypes, trees, a sloped 65² heightmap).

#include <string>
#include <vector>

#include "Runtime/Terrain/TerrainData.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"

namespace terraintest
{
// "name:flags" of every "OnTerrainChanged" heard, in order.
std::vector<std::string>& HeardTerrainChanges();

class TerrainChangeListener : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(TerrainChangeListener, Component, 193)
public:
    TerrainChangeListener(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
};

class TerrainTest : public dynamicstest::DynamicsTest
{
protected:
    void SetUp() override;
    void ProvideMoreClasses() override;
    void RegisterTestClasses() override;

    // A new, awoken asset with a 65² heightmap 128 × 30 × 96 world units: a slope along x with
    // waves along z.
    TerrainData& MakeTerrainData(const std::string& name = "Terrain");
    // Fills every stored part with values of its own (references to the given IDs).
    void FillEveryPart(TerrainData& data, int32_t textureID, int32_t gameObjectID);
};

// 0.1 + 0.5 x / 64 + 0.05 sin(0.4 y), normalised, for sample (x, y) of a 65² grid.
float SlopedTerrainHeight(int x, int y);
} // namespace terraintest
