#pragma once

// Which renderers cast into one light's shadow map for one camera. The scene's renderers and the
// camera's intermediate renderers are walked once: a caster casts shadows, lies in a layer both
// the camera and the light see, is not lightmapped when the camera asks so, and can reach what
// the light lights (inside the camera frustum's sides for directional lights, within a point
// light's range, inside a spot light's pyramid). Each caster keeps one part per material whose
// shader has a shadow-caster pass; a renderer without such a part casts nothing.
//
// Casters that no camera saw have no scene slot; their world matrix is read for them without
// making them visible. Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"

class BaseRenderer;
class Light;
class Material;
class PropertySheet;
class Shader;
struct SceneNode;
struct ShadowCameraData;

struct ShadowCasterPart
{
    int32_t subsetIndex;
    int32_t materialIndex;
    Material* material;
    Shader* shader;
    PropertySheet* properties;
};

struct ShadowCaster
{
    static const uint32_t kSkip = 1; // outside the face or cascade being drawn

    SceneNode* node;
    BaseRenderer* renderer;
    Matrix4x4f worldMatrix;
    int32_t transformType;
    int32_t firstPart;
    int32_t endPart;
    uint32_t flags;
};

// Terrains are scripts: their trees that cast shadows into the view are queued by the terrain
// script class when a light collects its casters. Installed by the scripting runtime; nothing is
// called while none is installed.
typedef void TerrainShadowCasterFunction(const Light& light);
void SetTerrainShadowCasterFunction(TerrainShadowCasterFunction* function);

// The casters of the light, appended to the lists (both emptied first); outCasterBounds grows
// by the casters that count towards the map's extent. Returns the number of casters.
int CullShadowCasters(const Light& light, const ShadowCameraData& cameraData, MinMaxBounds& outCasterBounds,
                      std::vector<ShadowCaster>& casters, std::vector<ShadowCasterPart>& parts);
