#pragma once

// Projector (class 119): throws a material onto the scene like a slide projector. It has a
// frustum of its own along its game object's forward axis, finds the renderers inside it that the
// current camera can also see, and draws them again with its material, handing the material the
// built-in matrices "_Projector" (texture coordinates: x/w and y/w run 0..1 across the frustum),
// "_ProjectorDistance" (x = depth / far) and "_ProjectorClip" (x = (depth - near) / (far - near)),
// each for the receiver's object space. It runs as a render-queue callback at its material's
// queue (2501 for none or the default 2000, so it comes after the opaque geometry).
//
// Stored form, version 2: "m_NearClipPlane", "m_FarClipPlane", "m_FieldOfView", "m_AspectRatio",
// "m_Orthographic" (bool, then alignment), "m_OrthographicSize", "m_Material" (PPtr<Material>),
// "m_IgnoreLayers" (BitField). Version 1 kept the frustum in one "m_Viewport" record.
//
// Main thread only.

#include <cstdint>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BitField.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class Camera;
class Material;

class Projector : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS(Projector, Behaviour)
    QUARN_DECLARE_TRANSFER()
public:
    static const int kDefaultQueue = 2501;

    Projector(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~Projector() override;

    static void InitializeClass();
    void ResetToDefaults() override;
    void RegisterWithManager() override;
    void UnregisterFromManager() override;

    void GetProjectionMatrix(Matrix4x4f& outMatrix) const;
    // The three matrices for world-space points, as RenderProjector builds them.
    void GetProjectorMatrices(Matrix4x4f& outProjector, Matrix4x4f& outDistance, Matrix4x4f& outClip) const;
    // Draws the receivers for the camera being rendered (the render manager's current one).
    void RenderProjector();
    void RenderProjector(const Camera& camera);

    // The queue the projector registered at; -1 while not registered.
    int GetRegisteredQueue() const { return m_RegisteredQueue; }

    float GetNearClipPlane() const { return m_NearClipPlane; }
    void SetNearClipPlane(float value) { m_NearClipPlane = value; }
    float GetFarClipPlane() const { return m_FarClipPlane; }
    void SetFarClipPlane(float value) { m_FarClipPlane = value; }
    float GetFieldOfView() const { return m_FieldOfView; }
    void SetFieldOfView(float value) { m_FieldOfView = value; }
    float GetAspectRatio() const { return m_AspectRatio; }
    void SetAspectRatio(float value) { m_AspectRatio = value; }
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool value) { m_Orthographic = value; }
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float value) { m_OrthographicSize = value; }
    uint32_t GetIgnoreLayers() const { return m_IgnoreLayers.m_Bits; }
    void SetIgnoreLayers(uint32_t layers) { m_IgnoreLayers.m_Bits = layers; }
    // The queue follows a new material the next time the projector registers.
    Material* GetMaterial() const;
    void SetMaterial(Material* material);

private:
    template<class TransferFunction>
    void TransferVersion1(TransferFunction& transfer);

    class QueueCallback : public RenderQueueCallback
    {
    public:
        explicit QueueCallback(Projector& owner) : m_Owner(owner) {}
        void Render() override { m_Owner.RenderProjector(); }

    private:
        Projector& m_Owner;
    };

    float m_NearClipPlane;
    float m_FarClipPlane;
    float m_FieldOfView;
    float m_AspectRatio;
    bool m_Orthographic;
    float m_OrthographicSize;
    PPtr<Material> m_Material;
    BitField m_IgnoreLayers;
    QueueCallback m_Callback;
    int m_RegisteredQueue = -1;
};

// Hands Projector to the engine class list; false when the list refuses it.
bool ProvideProjectorClass();
