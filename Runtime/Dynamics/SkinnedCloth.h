#pragma once

// A cloth that follows the skinned mesh of the SkinnedMeshRenderer on its game object. Every
// rendered frame the renderer's cloth pass hands over the deformed vertices, which become the
// constraint positions and normals of the cloth; each particle may leave its skinned position only
// as far as its coefficients allow. The cloth's scene steps as a job, and the simulated particles
// are written back into the renderer's deformed vertices, which the renderer then draws. The game
// object's own motion reaches the cloth as an acceleration (drag and inertia), and enabling or
// disabling fades the allowed distance in or out.
//
// The particles live in the cloth pass's space: world orientation, origin at the Transform's
// world position. The cloth collides with nothing; it lives in one of the physics manager's cloth
// scenes, spread over the job scheduler's workers.
//
// Class 163. Main thread only, except WriteBackSimulation, which runs in its scene's cloth job
// while the main thread waits for the job group.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Dynamics/ClothScenes.h"
#include "Runtime/Filters/Deformation/SkinnedClothLink.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class SkinnedMeshRenderer;
class Transform;

// How far one particle may leave its skinned position (see PhysicsClothConstrainCoefficients,
// whose layout it shares so the list reaches the solver as it is). 16 bytes, four floats.
struct ClothConstrainCoefficients
{
    float maxDistance = 0.05f;
    float maxDistanceBias = 0.0f;
    float collisionSphereRadius = 0.5f;
    float collisionSphereDistance = 0.0f;
};
static_assert(sizeof(ClothConstrainCoefficients) == 16, "a coefficient record is four floats");

// Four floats, stored as they lie in memory: a list of records is copied as one span, and a
// byte-swapped read swaps each float.
template<>
struct SerializeTraits<ClothConstrainCoefficients>
{
    static const char* GetTypeString() { return "ClothConstrainCoefficients"; }
    template<class TransferFunction>
    static void Transfer(ClothConstrainCoefficients& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.maxDistance, "maxDistance");
        transfer.Transfer(data.maxDistanceBias, "maxDistanceBias");
        transfer.Transfer(data.collisionSphereRadius, "collisionSphereRadius");
        transfer.Transfer(data.collisionSphereDistance, "collisionSphereDistance");
    }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsMemoryImage = true;
    static constexpr size_t kSwapUnitSize = sizeof(float);
    static constexpr bool kMayHoldReferences = false;
    static constexpr size_t kMinimumSerializedSize = sizeof(ClothConstrainCoefficients);
    static constexpr uint32_t kNodeMetaFlags = 0;
};

class SkinnedCloth : public Cloth, public ClothSceneOwner, public SkinnedClothLink
{
    QUARN_DECLARE_OBJECT_CLASS(SkinnedCloth, Cloth)
    QUARN_DECLARE_TRANSFER()
public:
    SkinnedCloth(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~SkinnedCloth() override;

    void ResetToDefaults() override;
    // Acceleration from the game object's motion, then the fade.
    void LateUpdate() override;
    void SetEnabled(bool enabled) override;
    void RegisterWithManager() override;
    void UnregisterFromManager() override;
    void Create() override;
    void Cleanup() override;

    // ---- The cloth pass ----
    // Buffers that hold the current mesh's vertices (null and 0 forget them).
    void BindSkinnedBuffers(const uint8_t* positions, const uint8_t* normals, const uint8_t* tangents,
                            int stride) override;
    // Buffers of `vertexCount` deformed vertices; the first hand-over after enabling also moves
    // the particles onto them. A binding serves one write-back: afterwards (and after a detach)
    // nothing is written until the next pass binds again.
    void BindSkinnedBuffers(const uint8_t* positions, const uint8_t* normals, const uint8_t* tangents, int stride,
                            int vertexCount);
    // The particles into the bound vertices, turned into the renderer's root space; never more
    // vertices than the bound buffers hold.
    void WriteBackSimulation() override;
    void ReceiveSkinnedVertices(const uint8_t* positions, const uint8_t* normals, const uint8_t* tangents, int stride,
                                int vertexCount) override;
    void RendererVisibilityChanged(bool visible) override;

    // ---- Settings ----
    const std::vector<ClothConstrainCoefficients>& GetCoefficients() const { return m_Coefficients; }
    // Copies `count` records over the list (the caller checks the count against the list's).
    void SetCoefficients(const ClothConstrainCoefficients* data, size_t count);
    // One record per particle (new records have the defaults), handed to the live cloth with
    // maxDistance scaled by the fade.
    void ApplyCoefficients();
    float GetWorldVelocityScale() const { return m_WorldVelocityScale; }
    void SetWorldVelocityScale(float value) { m_WorldVelocityScale = value; }
    float GetWorldAccelerationScale() const { return m_WorldAccelerationScale; }
    void SetWorldAccelerationScale(float value) { m_WorldAccelerationScale = value; }
    // Fades the allowed distance in (enabling a disabled cloth first) or out over
    // `interpolationTime` seconds; a cloth faded out is disabled.
    void SetEnabledFading(bool enabled, float interpolationTime);

    float GetFadeCurrent() const { return m_FadeCurrent; }
    float GetFadeTarget() const { return m_FadeTarget; }
    bool HasBoundBuffers() const { return m_SkinnedPositions != nullptr; }

private:
    SkinnedMeshRenderer* GetSkinnedMeshRenderer() const;
    Transform* GetTransform() const;
    Vector3f GetWorldPosition() const;
    void ForgetBoundBuffers();
    // Holds the unseen renderer's reason to sleep exactly when the renderer is unseen now: a
    // disabled cloth is not told of visibility changes.
    void SyncVisibilityPause(const SkinnedMeshRenderer& renderer);

    // The vertex count of the mesh the cloth was last built from (built or not: a mesh that makes
    // no cloth is reported once, not at every hand-over).
    int32_t m_CreatedVertexCount;
    float m_FadeCurrent;
    float m_FadeTarget;
    float m_FadeTime;
    bool m_FirstHandOver;
    // One of the pause count's reasons is the renderer's being unseen.
    bool m_PausedWhileInvisible;
    // The renderer's deformed vertices of the current pass (writable: they are its mapped buffer).
    uint8_t* m_SkinnedPositions;
    uint8_t* m_SkinnedNormals;
    uint8_t* m_SkinnedTangents;
    int m_SkinnedStride;
    // How many vertices the bound buffers hold, whatever the mesh holds by the time of the
    // write-back.
    uint32_t m_SkinnedVertexCount;
    // The Transform's world rotation when the buffers were bound, so the write-back on a worker
    // reads no hierarchy.
    Quaternionf m_SkinnedRotation;
    Vector3f m_LastPosition;
    Vector3f m_LastVelocity;
    float m_WorldVelocityScale;
    float m_WorldAccelerationScale;
    BehaviourListNode m_LateUpdateNode;
    std::vector<ClothConstrainCoefficients> m_Coefficients;
    // The faded copy handed over while a fade runs; kept so a fade allocates once.
    std::vector<ClothConstrainCoefficients> m_FadedCoefficients;
};
