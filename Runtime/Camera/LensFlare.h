#pragma once

// Lens flares: one global FlareManager holds a record per flare source (LensFlare components,
// class 123, and lights with a flare) and a fade per record for every camera that carries a
// FlareLayer (class 124). After such a camera has drawn its scene, its layer asks the manager to
// move each flare's fade towards its target for that camera (on screen and not occluded: 1,
// else 0) and to draw every flare that is at least partly faded in, through Flare::Render.
//
// Occlusion is a ray from the camera to the flare through the physics scene. Physics lives above
// this library: it installs the ray test (SetFlareOcclusionTest); without one flares are never
// occluded.
//
// LensFlare stored form: "m_Flare" (PPtr<Flare>), "m_Color" (ColorRGBA), "m_Brightness" (float),
// "m_IgnoreLayers" (BitField), "m_Directional" (bool).
//
// Main thread only.

#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BitField.h"
#include "Runtime/Camera/RenderLayer.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class Camera;
class Flare;
class Material;

struct FlareRecord
{
    ColorRGBAf color = ColorRGBAf(0, 0, 0, 0);
    // A directional flare's world direction of its source's forward axis.
    Vector3f position = Vector3f(0, 0, 0);
    int32_t flareInstanceID = 0;
    int32_t layerBit = -1;
    int32_t ignoreLayers = -1;
    float brightness = 0.0f;
    bool directional = false;
    bool used = true;
};

// True when something on the layers of the mask lies on the ray within the length.
typedef bool (*FlareOcclusionTest)(const Vector3f& origin, const Vector3f& direction, float length,
                                   uint32_t layerMask);
void SetFlareOcclusionTest(FlareOcclusionTest test);

class FlareManager
{
public:
    FlareManager();

    // Reuses the lowest free record, else appends one; its fade starts at 0 in every camera.
    int AddFlare();
    void UpdateFlare(int handle, Flare* flare, const Vector3f& position, bool directional, float brightness,
                     const ColorRGBAf& color, int32_t layerBit, int32_t ignoreLayers);
    // The record stays; its index is free for reuse.
    void DeleteFlare(int handle);

    // A camera added again starts over at 0.
    void AddCamera(Camera& camera);
    void RemoveCamera(Camera& camera);
    void RemoveCamera(int32_t cameraInstanceID);

    // Moves the fades of the current camera (the render manager's) towards their targets.
    void Update();
    void Update(Camera& camera);
    // Update, then draw, for the current camera.
    void RenderFlares();
    void RenderFlares(Camera& camera);

    const std::vector<FlareRecord>& GetRecords() const { return m_Records; }
    // The camera's fades by handle; null for a camera without a FlareLayer.
    const std::vector<float>* GetFades(const Camera& camera) const;

    // Looked up on each use while missing.
    Material* GetFlareMaterial();
    void SetFlareMaterial(Material* material);

private:
    std::vector<FlareRecord> m_Records;
    std::map<int32_t, std::vector<float>> m_Fades;
    // By instance ID: a material destroyed behind our back is then simply missing.
    PPtr<Material> m_Material;
};

// Created on first use with its material; lives until the process ends.
FlareManager& GetFlareManager();

class LensFlare : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS(LensFlare, Behaviour)
    QUARN_DECLARE_TRANSFER()
public:
    LensFlare(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~LensFlare() override;

    static void InitializeClass();
    void ResetToDefaults() override;
    void AwakeAfterLoad(int mode) override;
    void RegisterWithManager() override;
    void UnregisterFromManager() override;
    // Nothing while not registered.
    void SendToManager();

    float GetBrightness() const { return m_Brightness; }
    void SetBrightness(float brightness);
    const ColorRGBAf& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBAf& color);
    Flare* GetFlare() const;
    void SetFlare(Flare* flare);
    uint32_t GetIgnoreLayers() const { return m_IgnoreLayers.m_Bits; }
    void SetIgnoreLayers(uint32_t layers);
    bool GetDirectional() const { return m_Directional; }
    void SetDirectional(bool directional);
    int GetFlareHandle() const { return m_FlareHandle; }

private:
    PPtr<Flare> m_Flare;
    ColorRGBAf m_Color;
    float m_Brightness;
    BitField m_IgnoreLayers;
    bool m_Directional;
    int m_FlareHandle = -1;
};

class FlareLayer : public RenderLayer
{
    QUARN_DECLARE_OBJECT_CLASS(FlareLayer, RenderLayer)
public:
    FlareLayer(ObjectAllocator& allocator, ObjectCreationMode mode) : RenderLayer(allocator, mode) {}
    void RegisterWithManager() override;
    void UnregisterFromManager() override;
    void RenderBeforeScene() override {}
    void RenderAfterScene() override;

private:
    // Remembered: the camera may be gone by the time the layer leaves.
    int32_t m_CameraInstanceID = 0;
};

// Hands Flare, LensFlare and FlareLayer to the engine class list; false when the list refuses.
bool ProvideLensFlareClasses();
