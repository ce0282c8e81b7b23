#pragma once

// Halos: a glow around a point, drawn as a camera-facing square fan of eight triangles whose
// centre is pulled towards the viewer. Halo components (class 122) and lights with their halo on
// register records with the level's HaloManager (class 127, manager slot 19), which draws every
// record in one dynamic-buffer chunk and one draw call for each camera, at render queue 3000
// among the transparent objects. HaloLayer (class 125) only registers with its camera: halos are
// drawn whether a camera has one or not.
//
// Halo stored form: "m_Color" (ColorRGBA, one "rgba" UInt32) and "m_Size" (float).
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/RenderLayer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class Camera;
class Material;

struct HaloRecord
{
    Vector3f position;
    ColorRGBA32 color;
    float size;
    int32_t handle;
    int32_t layerMask;
};

class HaloManager : public LevelGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(HaloManager, LevelGameManager)
public:
    // 3120 halos of 21 vertices stay below the 65536 vertices a chunk may index.
    static constexpr int kMaxDrawnHalos = 3120;
    static constexpr int kVerticesPerHalo = 21;

    HaloManager(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~HaloManager() override;

    // One past the last record's handle (1 for an empty list): handles stay in list order.
    int AddHalo();
    // Nothing for an unknown handle.
    void UpdateHalo(int handle, const Vector3f& position, const ColorRGBA32& color, float size, int32_t layerMask);
    void DeleteHalo(int handle);

    // Registers the queue callback and finds the halo material when no level has made it yet.
    void AwakeAfterLoad(int mode) override;

    // Draws the halos for the camera being rendered (the render manager's current camera).
    void RenderHalos();
    void RenderHalos(const Camera& camera);

    const std::vector<HaloRecord>& GetHalos() const { return m_Halos; }

    // The halo material shared by every level; null while the shader resource is missing.
    static Material* GetHaloMaterial();
    // Tests and tools that supply their own shader.
    static void SetHaloMaterial(Material* material);

private:
    class QueueCallback : public RenderQueueCallback
    {
    public:
        explicit QueueCallback(HaloManager& owner) : m_Owner(owner) {}
        void Render() override { m_Owner.RenderHalos(); }

    private:
        HaloManager& m_Owner;
    };

    std::vector<HaloRecord> m_Halos;
    QueueCallback m_Callback;
    bool m_CallbackRegistered = false;
};

class Halo : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS(Halo, Behaviour)
    QUARN_DECLARE_TRANSFER()
public:
    Halo(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~Halo() override;

    static void InitializeClass();
    void ResetToDefaults() override;
    void AwakeAfterLoad(int mode) override;
    void RegisterWithManager() override;
    void UnregisterFromManager() override;

    // Refreshes this halo's record; nothing while not registered.
    void SendToManager();

    const ColorRGBA32& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBA32& color);
    float GetSize() const { return m_Size; }
    void SetSize(float size);
    int GetHaloHandle() const { return m_HaloHandle; }

private:
    ColorRGBA32 m_Color;
    float m_Size;
    int m_HaloHandle = 0;
};

class HaloLayer : public RenderLayer
{
    QUARN_DECLARE_OBJECT_CLASS(HaloLayer, RenderLayer)
public:
    HaloLayer(ObjectAllocator& allocator, ObjectCreationMode mode) : RenderLayer(allocator, mode) {}
    void RenderBeforeScene() override {}
    void RenderAfterScene() override {}
};

HaloManager* GetHaloManager();

// Hands Halo, HaloLayer and HaloManager to the engine class list; false when the list refuses.
bool ProvideHaloClasses();
