#pragma once

// The common part of the cloth components: a triangle mesh simulated as one cloth of our solver.
// The mesh's first collision-vertex-count vertices are the particles and its collision triangles
// the cloth's triangles; every later vertex (a seam duplicate) follows its nearest particle. The
// component keeps the receive buffers the solver writes after each step, the output lists the
// cloth renderer draws, the simulation settings with their range checks, and the pause count
// (disabled component, invisible renderer) that keeps the cloth asleep. The derived components
// choose the solver and create the cloth (Create).
//
// Abstract class 183. Main thread only, except that the solver writes the receive buffers while
// the cloth's scene steps.

#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class Mesh;
class PhysicsCloth;
class PhysicsClothMesh;
class PhysicsClothSolver;
struct PhysicsClothDesc;

class Cloth : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS(Cloth, Behaviour)
    QUARN_DECLARE_TRANSFER()
public:
    Cloth(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~Cloth() override;

    void AwakeAfterLoad(int mode) override;
    void ResetToDefaults() override;
    void DeactivateComponent(int mode) override;
    void FixedUpdate() override;
    void SetEnabled(bool enabled) override;
    void RegisterWithManager() override;
    void UnregisterFromManager() override;

    // Refreshes the output lists from the receive buffers (the renderer, after a step wrote).
    virtual void UpdateRenderData();
    virtual void Pause();
    virtual void Resume();
    virtual void Create() = 0;
    virtual void Cleanup();

    // +1 reason to sleep when true, −1 when false; the live cloth then sleeps or wakes.
    void AdjustPauseCount(bool pause);
    int GetPauseCount() const { return m_PauseCount; }
    bool IsPaused() const { return m_IsPaused; }

    float GetBendingStiffness() const { return m_BendingStiffness; }
    void SetBendingStiffness(float value);
    float GetStretchingStiffness() const { return m_StretchingStiffness; }
    void SetStretchingStiffness(float value);
    float GetDamping() const { return m_Damping; }
    void SetDamping(float value);
    float GetThickness() const { return m_Thickness; }
    void SetThickness(float value);
    bool GetUseGravity() const { return m_UseGravity; }
    void SetUseGravity(bool value);
    bool GetSelfCollision() const { return m_SelfCollision; }
    void SetSelfCollision(bool value);
    const Vector3f& GetExternalAcceleration() const { return m_ExternalAcceleration; }
    void SetExternalAcceleration(const Vector3f& value);
    const Vector3f& GetRandomAcceleration() const { return m_RandomAcceleration; }
    void SetRandomAcceleration(const Vector3f& value);

    PhysicsCloth* GetSDKCloth() const { return m_SDKCloth; }
    PPtr<Mesh> GetMesh() const { return m_Mesh; }

    // What the renderer draws.
    const std::vector<Vector3f>& GetOutPositions() const { return *m_OutPositions; }
    const std::vector<Vector3f>& GetOutNormals() const { return *m_OutNormals; }
    const std::vector<uint16_t>& GetOutIndices() const { return *m_OutIndices; }
    const std::vector<Vector4f>& GetRenderTangents() const { return m_RenderTangents; }
    const std::vector<Vector2f>& GetRenderUV() const { return m_RenderUV; }
    const std::vector<Vector2f>& GetRenderUV1() const { return m_RenderUV1; }
    const std::vector<ColorRGBA32>& GetRenderColors() const { return m_RenderColors; }
    // The renderer fills missing colours in white before an upload.
    std::vector<ColorRGBA32>& GetRenderColorsForWriting() { return m_RenderColors; }
    uint32_t GetNumRenderVertices() const { return m_NumRenderVertices; }
    uint32_t GetNumRenderIndices() const { return m_NumRenderIndices; }
    uint32_t GetNumParticles() const { return m_NumParticles; }
    uint32_t GetNumParticlesWritten() const { return m_NumParticlesWritten; }
    void ClearNumParticlesWritten() { m_NumParticlesWritten = 0; }
    // Empty in the compact form (every duplicate vertex looks like its particle).
    const std::vector<uint32_t>& GetVertexToParticle() const { return m_VertexToParticle; }
    // For each particle that tearing added, the particle it was split from.
    const std::vector<uint32_t>& GetParentIndices() const { return m_ParentIndices; }
    // The whole receive buffers, as scripts see them.
    const std::vector<Vector3f>& GetParticlePositions() const { return m_ParticlePositions; }
    const std::vector<Vector3f>& GetParticleNormals() const { return m_ParticleNormals; }

    static const char* GetPPtrMeshTypeName();

protected:
    // The wake-up counter a cloth is given whenever something wakes it.
    static constexpr float kWakeUpCounter = 0.4f;

    // Builds the particle, receive and output buffers from the mesh; false (with an error) when
    // there is no usable mesh.
    bool SetupMeshData(bool toWorld, bool skipRenderData, int capacityFactor);
    void BuildVertexParticleMap(const Mesh& mesh);
    // Cooks the particles into a cloth mesh this component keeps; null on failure (logged).
    PhysicsClothMesh* CookClothMesh(bool tearable);
    // The values both cloth kinds share; false when the mesh could not be cooked.
    bool FillClothDesc(PhysicsClothDesc& desc, bool tearable);
    // Creates the cloth in the solver from a filled descriptor; on refusal the cooked mesh goes.
    bool CreateSDKCloth(PhysicsClothSolver& solver, const PhysicsClothDesc& desc);
    void SetClothFlag(uint32_t flag, bool set);
    // The external acceleration plus a fresh draw within the random extents (x, y, z in order);
    // the acceleration both cloth kinds start their step's value from.
    Vector3f ExternalPlusRandomAcceleration() const;

    PPtr<Mesh> m_Mesh;
    float m_BendingStiffness;
    float m_StretchingStiffness;
    float m_Damping;
    float m_Thickness;
    bool m_UseGravity;
    bool m_SelfCollision;
    Vector3f m_ExternalAcceleration;
    Vector3f m_RandomAcceleration;

    PhysicsCloth* m_SDKCloth;
    PhysicsClothSolver* m_SDKScene;
    std::unique_ptr<PhysicsClothMesh> m_ClothMesh;
    int m_PauseCount;
    bool m_IsPaused;
    bool m_ParametersChanged;

    uint32_t m_NumParticles;
    uint32_t m_NumParticlesWritten;
    uint32_t m_NumRenderVertices;
    uint32_t m_NumParticleIndices;
    uint32_t m_NumIndicesWritten;
    uint32_t m_NumRenderIndices;
    std::vector<Vector3f> m_ParticlePositions;
    std::vector<Vector3f> m_RenderPositions;
    std::vector<Vector3f>* m_OutPositions;
    std::vector<Vector3f> m_ParticleNormals;
    std::vector<Vector3f> m_RenderNormals;
    std::vector<Vector3f>* m_OutNormals;
    std::vector<uint16_t> m_ParticleIndices;
    std::vector<uint16_t> m_RenderIndices;
    std::vector<uint16_t>* m_OutIndices;
    std::vector<Vector4f> m_RenderTangents;
    std::vector<Vector2f> m_RenderUV;
    std::vector<Vector2f> m_RenderUV1;
    std::vector<ColorRGBA32> m_RenderColors;
    uint32_t m_NumParentIndicesWritten;
    std::vector<uint32_t> m_ParentIndices;
    std::vector<uint32_t> m_VertexToParticle;
    // Particles of the creation; the ones past it were added by tearing.
    uint32_t m_CreatedParticleCount;
    // Seamed form: the mesh's own triangle list, and for each of its entries the entry of the
    // particle triangle list that holds the same corner (-1 for triangles physics does not
    // know, such as those of seam duplicates alone). Tearing moves a corner of a particle
    // triangle to a new particle; the render triangle follows it, so the crack shows.
    std::vector<uint16_t> m_SourceRenderIndices;
    std::vector<int32_t> m_RenderIndexSlots;
    uint32_t m_CreatedIndexCount;

    void UpdateSeamedRenderIndices();
    BehaviourListNode m_FixedUpdateNode;
};
