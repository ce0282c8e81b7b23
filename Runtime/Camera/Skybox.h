#pragma once

// Skybox (class 45): lets the camera of its game object draw its own skybox material instead of
// the level's (RenderSettings). It registers with no manager: enabling it only changes which
// material the camera picks.
//
// RenderSkybox draws a skybox material around a camera: a cube of half size 1 scaled to ten times
// the camera's far plane around its position, projected with an infinite far plane so that
// nothing of it is clipped. A shader whose first subshader has six passes draws one face per pass
// with 2D texture coordinates; any other draws the whole cube per pass with the direction as a
// cube-map coordinate on every unit.
//
// Stored form (no version): "m_CustomSkybox" (PPtr<Material>). Main thread only.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class Camera;
class Material;

class Skybox : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS(Skybox, Behaviour)
    QUARN_DECLARE_TRANSFER()
public:
    Skybox(ObjectAllocator& allocator, ObjectCreationMode mode);

    void ResetToDefaults() override;
    void SetMaterial(Material* material);
    // Loaded on demand; null when unset or not resolving.
    Material* GetMaterial() const;

    void RegisterWithManager() override {}
    void UnregisterFromManager() override {}

private:
    PPtr<Material> m_CustomSkybox;
};

// Nothing for a null material.
void RenderSkybox(Material* material, const Camera& camera);

// Hands Skybox to the engine class list; false with an error when the list refuses it.
bool ProvideSkyboxClass();
