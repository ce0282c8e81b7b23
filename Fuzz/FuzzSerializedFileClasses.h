#pragma once

// The classes FuzzSerializedFile reads, shared with the test that writes its seed corpus: an asset
// with a field of every kind (numbers of every width, strings, arrays of values and of structs, a
// map, raw bytes and references) and the layout an older version of it stored. Text assets and
// textures (Texture2D, Cubemap, Texture3D, RenderTexture) are read as well, and renderers and the
// scene with its potentially-visible set, and terrains (the asset and its collider).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

namespace fuzzserializedfile
{
struct FuzzPart
{
    QUARN_DECLARE_SERIALIZE(FuzzPart)
    int16_t small = 0;
    std::string label;
    std::vector<float> weights;
    PPtr<Object> target;
};

class FuzzAsset : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(FuzzAsset, NamedObject, 184)
    QUARN_DECLARE_TRANSFER()
public:
    FuzzAsset(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}

    bool m_Flag = false;
    uint8_t m_Byte = 0;
    int32_t m_Number = 0;
    uint64_t m_Wide = 0;
    double m_Precise = 0.0;
    std::vector<int32_t> m_Numbers;
    std::vector<std::string> m_Names;
    std::vector<FuzzPart> m_Parts;
    std::map<std::string, int32_t> m_Table;
    Vector3f m_Position;
    PPtr<FuzzAsset> m_Next;
    std::vector<uint8_t> m_Blob;
};

// FuzzAsset as an older version stored it: fields in another order, the number in 16 bits, a
// field since dropped, no raw bytes.
class FuzzOldAsset : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(FuzzOldAsset, NamedObject, 185)
    QUARN_DECLARE_TRANSFER()
public:
    FuzzOldAsset(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}

    std::vector<std::string> m_Names;
    float m_Removed = 0.0f;
    int16_t m_Number = 0;
    PPtr<FuzzAsset> m_Next;
};

// A renderer as stored data sees it (until meshes bring real ones): the Renderer's stored part
// alone, over a unit box.
class FuzzRenderer : public Renderer
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(FuzzRenderer, Renderer, 186)
public:
    FuzzRenderer(ObjectAllocator& allocator, ObjectCreationMode mode) : Renderer(kRendererMesh, allocator, mode) {}
    void Render(int, const ChannelBindings&) override {}
    void GetLocalAABB(AABB& outBox) override { outBox = AABB(Vector3f(), Vector3f(0.5f, 0.5f, 0.5f)); }
};

// A camera as version 1 stored it: the projection settings in a "Viewport" record and a culling
// mask of version 1. Written under the camera's class ID for the seeds; read as a Camera.
class FuzzOldCamera : public Object
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(FuzzOldCamera, Object, 187)
    QUARN_DECLARE_TRANSFER()
public:
    FuzzOldCamera(ObjectAllocator& allocator, ObjectCreationMode mode) : Object(allocator, mode) {}

    PPtr<GameObject> m_GameObject;
    uint8_t m_Enabled = 1;
    uint32_t m_ClearFlags = 16640;
    Rectf m_NormalizedViewPortRect = Rectf(0, 0, 1, 1);
    ColorRGBAf m_BackGroundColor;
    float m_Near = 0.1f;
    float m_Far = 1000.0f;
    float m_FieldOfView = 47.0f;
    float m_Aspect = 1.0f;
    bool m_Orthographic = false;
    float m_OrthographicSize = 100.0f;
    float m_Depth = 0.0f;
    uint32_t m_CullingMask = 0x21;
};

// A light as version 2 stored it: no cookie size (it reads as twice the spot angle). Written
// under the light's class ID for the seeds; read as a Light.
class FuzzOldLight : public Object
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(FuzzOldLight, Object, 188)
    QUARN_DECLARE_TRANSFER()
public:
    FuzzOldLight(ObjectAllocator& allocator, ObjectCreationMode mode) : Object(allocator, mode) {}

    PPtr<GameObject> m_GameObject;
    uint8_t m_Enabled = 1;
    int32_t m_Type = 0;
    ColorRGBAf m_Color = ColorRGBAf(1, 1, 1, 1);
    float m_Intensity = 1.0f;
    float m_Range = 10.0f;
    float m_SpotAngle = 40.0f;
};

// Render settings as older files stored them: the ambient colour under "m_Ambient". Written
// under the render settings' class ID for the seeds; read as RenderSettings.
class FuzzOldRenderSettings : public Object
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(FuzzOldRenderSettings, Object, 190)
    QUARN_DECLARE_TRANSFER()
public:
    FuzzOldRenderSettings(ObjectAllocator& allocator, ObjectCreationMode mode) : Object(allocator, mode) {}

    bool m_Fog = true;
    float m_FogDensity = 0.02f;
    ColorRGBAf m_Ambient = ColorRGBAf(0.3f, 0.2f, 0.1f, 1);
    float m_HaloStrength = 0.5f;
};

// Empties the class registry and registers the engine's classes with the text asset, Transform,
// the textures, the render texture, the cameras and the render manager, the scene, the lights,
// render and lightmap settings, the skybox, FuzzRenderer, FuzzAsset, FuzzOldAsset, FuzzOldCamera,
// FuzzOldLight and FuzzOldRenderSettings, the physics classes and the terrain asset and collider
// (with the physics SDK and its scene); builds the message tables a woken hierarchy sends through and registers the
// standard conversions.
void RegisterFuzzSerializedFileClasses();
} // namespace fuzzserializedfile
