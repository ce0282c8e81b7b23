#pragma once

// A cloth: particles of a PhysicsClothMesh moved by a position-based solver. Each step predicts
// the particles from their velocities and accelerations, then relaxes the mesh's stretch edges
// and bending pairs, pins attached particles, holds skinned particles near their constraint
// positions, keeps the volume of a closed mesh under pressure, pushes particles out of the
// scene's shapes (and, two-way, pushes the shapes' bodies back) and out of each other, and
// finally writes positions, normals, triangle indices and the parents of torn particles into the
// engine's receive buffers. A cloth belongs to a PhysicsClothSolver, which steps it.

#include <cstdint>
#include <memory>
#include <vector>

#include "External/PhysicsSDK/PhysicsClothMesh.h"
#include "Runtime/Math/Vector3.h"

class PhysicsClothSolver;
class PhysicsShape;

// Cloth flags (their bit values are the engine's).
enum PhysicsClothFlag : uint32_t
{
    kPhysicsClothPressure = 0x1,
    kPhysicsClothStatic = 0x2, // particles do not move
    kPhysicsClothDisableCollision = 0x4,
    kPhysicsClothSelfCollision = 0x8,
    kPhysicsClothGravity = 0x20,
    kPhysicsClothBending = 0x40,
    kPhysicsClothDamping = 0x100,
    kPhysicsClothCollisionTwoWay = 0x200,
    kPhysicsClothTearable = 0x1000,
};

// Attachment flags of AttachToShape.
enum PhysicsClothAttachmentFlag : uint32_t
{
    kPhysicsClothAttachmentTwoWay = 0x1,
    kPhysicsClothAttachmentTearable = 0x2,
};

// Where the cloth writes its results after each step. Nothing is written past a maximum; the
// counts are written when their pointer is not null. Indices are 16-bit when `flags` has
// kPhysicsClothMeshData16BitIndices, else 32-bit.
const uint32_t kPhysicsClothMeshData16BitIndices = 0x1;
struct PhysicsClothMeshData
{
    void* positions = nullptr;
    void* normals = nullptr;
    uint32_t positionStride = 0;
    uint32_t normalStride = 0;
    uint32_t maxVertices = 0;
    uint32_t* numVerticesWritten = nullptr;
    void* indices = nullptr;
    uint32_t indexStride = 0;
    uint32_t maxIndices = 0;
    uint32_t* numIndicesWritten = nullptr;
    // For each particle, the particle it was torn from (itself when never torn).
    void* parentIndices = nullptr;
    uint32_t parentIndexStride = 0;
    uint32_t maxParentIndices = 0;
    uint32_t* numParentIndicesWritten = nullptr;
    uint32_t flags = 0;
};

// The skinned constraint of one particle: it stays within maxDistance of its constraint position
// (the sphere's centre moved along the constraint normal by maxDistanceBias × maxDistance), and
// outside a sphere of collisionSphereRadius whose centre lies collisionSphereDistance behind the
// constraint position against its normal (no sphere while that distance is 0 or less).
struct PhysicsClothConstrainCoefficients
{
    float maxDistance;
    float maxDistanceBias;
    float collisionSphereRadius;
    float collisionSphereDistance;
};

struct PhysicsClothDesc
{
    PhysicsClothMesh* clothMesh = nullptr; // not owned; must outlive the cloth
    float thickness = 0.01f;
    float selfCollisionThickness = 0.2f;
    float density = 1.0f;
    float bendingStiffness = 1.0f;
    float stretchingStiffness = 1.0f;
    float dampingCoefficient = 0.5f;
    float friction = 0.5f;
    float pressure = 1.0f;
    float tearFactor = 1.5f;
    float collisionResponseCoefficient = 0.2f;
    float attachmentResponseCoefficient = 0.2f;
    float attachmentTearFactor = 1.5f;
    uint32_t solverIterations = 5;
    Vector3f externalAcceleration;
    float wakeUpCounter = 0.4f;
    float sleepLinearVelocity = -1.0f; // below 0: the solver's own threshold
    uint16_t collisionGroup = 0;
    uint32_t flags = kPhysicsClothGravity;
    PhysicsClothMeshData meshData;
    void* userData = nullptr;

    // Finite values in range, a mesh, and a tear factor above 1 when the cloth may tear.
    bool IsValid() const;
};

class PhysicsCloth
{
public:
    ~PhysicsCloth();
    PhysicsCloth(const PhysicsCloth&) = delete;
    PhysicsCloth& operator=(const PhysicsCloth&) = delete;

    PhysicsClothSolver& GetSolver() const { return m_Solver; }
    PhysicsClothMesh& GetClothMesh() const { return *m_Desc.clothMesh; }
    void* GetUserData() const { return m_Desc.userData; }
    uint32_t GetParticleCount() const { return static_cast<uint32_t>(m_Position.size()); }
    Vector3f GetPosition(uint32_t particle) const { return m_Position[particle]; }

    uint32_t GetFlags() const { return m_Desc.flags; }
    void SetFlags(uint32_t flags) { m_Desc.flags = flags; }

    // Setters refuse values that are not finite (with an error) and clamp the rest into range,
    // so a stiffness or thickness of 0 reaches the solver as a cloth that simply does not hold.
    float GetBendingStiffness() const { return m_Desc.bendingStiffness; }
    void SetBendingStiffness(float value);
    float GetStretchingStiffness() const { return m_Desc.stretchingStiffness; }
    void SetStretchingStiffness(float value);
    float GetDampingCoefficient() const { return m_Desc.dampingCoefficient; }
    void SetDampingCoefficient(float value);
    float GetThickness() const { return m_Desc.thickness; }
    void SetThickness(float value);
    float GetSelfCollisionThickness() const { return m_Desc.selfCollisionThickness; }
    void SetSelfCollisionThickness(float value);
    float GetDensity() const { return m_Desc.density; }
    float GetFriction() const { return m_Desc.friction; }
    void SetFriction(float value);
    float GetPressure() const { return m_Desc.pressure; }
    void SetPressure(float value);
    float GetTearFactor() const { return m_Desc.tearFactor; }
    void SetTearFactor(float value);
    float GetCollisionResponseCoefficient() const { return m_Desc.collisionResponseCoefficient; }
    void SetCollisionResponseCoefficient(float value);
    float GetAttachmentResponseCoefficient() const { return m_Desc.attachmentResponseCoefficient; }
    void SetAttachmentResponseCoefficient(float value);
    float GetAttachmentTearFactor() const { return m_Desc.attachmentTearFactor; }
    void SetAttachmentTearFactor(float value);
    Vector3f GetExternalAcceleration() const { return m_Desc.externalAcceleration; }
    void SetExternalAcceleration(const Vector3f& acceleration);

    bool IsSleeping() const { return m_Sleeping; }
    void PutToSleep();
    void WakeUp(float wakeCounterValue = 0.4f);

    // Attaches the particles inside the shape (within the cloth's thickness of it); they then
    // move with the shape. Answers how many were attached.
    uint32_t AttachToShape(const PhysicsShape& shape, uint32_t attachmentFlags);
    void DetachFromShape(const PhysicsShape& shape);
    // Pins one particle to a world position (no shape); FreeVertex lets it go again.
    void AttachVertexToGlobalPosition(uint32_t particle, const Vector3f& position);
    void FreeVertex(uint32_t particle);
    bool IsAttached(uint32_t particle) const;
    // Called by the solver when a shape of its scene goes away: its attachments end.
    void ShapeReleased(const PhysicsShape& shape);

    // Force modes as for rigid bodies (PhysicsForceMode); particles within `radius` of the
    // position take the force, fading linearly to the edge.
    void AddDirectedForceAtPos(const Vector3f& position, const Vector3f& force, float radius, int32_t mode);

    // Particle positions from the engine, `stride` bytes apart, GetParticleCount() entries.
    // Entries that are not usable (IsUsableClothPoint) are skipped.
    void SetPositions(const void* positions, uint32_t stride);
    // Skinned constraints; null turns them off. The buffers are read during the steps, so they
    // must stay valid until they are replaced.
    void SetConstrainPositions(const void* positions, uint32_t stride);
    void SetConstrainNormals(const void* normals, uint32_t stride);
    // Copied.
    void SetConstrainCoefficients(const PhysicsClothConstrainCoefficients* coefficients, uint32_t stride);

    // One step of `dt` seconds under `gravity` (the solver's scene passes its own).
    void Simulate(float dt, const Vector3f& gravity);
    // Writes the receive buffers (also done at the end of every step and at creation).
    void WriteMeshData();

private:
    friend class PhysicsClothSolver;
    PhysicsCloth(PhysicsClothSolver& solver, const PhysicsClothDesc& desc);

    struct Attachment
    {
        uint32_t particle;
        const PhysicsShape* shape; // null: pinned to `local` in world space
        Vector3f local;            // position in the shape's frame
        uint32_t flags;
    };

    void SubStep(float h, const Vector3f& acceleration);
    void ProjectEdges(const std::vector<PhysicsClothEdge>& edges, float stiffness);
    void ProjectAttachments();
    void ProjectSkinning();
    void ProjectPressure();
    void CollideWithScene(float h);
    void CollideWithSelf();
    void TearOverstretched();
    bool SplitParticle(uint32_t particle, const Vector3f& pullDirection);
    void TearAttachments();
    void ComputeMasses();
    void RebuildConstraints();
    Vector3f AttachmentTarget(const Attachment& attachment) const;
    float Volume() const;
    float MaxStretchRatio(uint32_t particle) const;

    PhysicsClothSolver& m_Solver;
    PhysicsClothDesc m_Desc;
    std::vector<Vector3f> m_Position;
    std::vector<Vector3f> m_Predicted;
    std::vector<Vector3f> m_Velocity;
    std::vector<Vector3f> m_Normal;
    std::vector<Vector3f> m_RestPosition; // torn particles keep their parent's, so rest lengths hold
    std::vector<float> m_InverseMass;
    std::vector<float> m_Weight; // inverse mass in this step: 0 while attached or static
    std::vector<uint32_t> m_EdgeStart; // per particle, its stretch edges in m_EdgeList
    std::vector<uint32_t> m_EdgeList;
    std::vector<uint32_t> m_Parent;
    std::vector<uint32_t> m_Triangles;
    std::vector<PhysicsClothEdge> m_StretchEdges;
    std::vector<PhysicsClothEdge> m_BendingPairs;
    std::vector<Attachment> m_Attachments;
    std::vector<uint8_t> m_AttachedFlag;
    bool m_Closed = false;
    float m_RestVolume = 0.0f;
    bool m_Sleeping = false;
    float m_WakeCounter = 0.4f;

    const uint8_t* m_ConstrainPositions = nullptr;
    uint32_t m_ConstrainPositionStride = 0;
    const uint8_t* m_ConstrainNormals = nullptr;
    uint32_t m_ConstrainNormalStride = 0;
    std::vector<PhysicsClothConstrainCoefficients> m_Coefficients;

    // Scratch of the steps, kept so a steady cloth allocates nothing per frame.
    struct SelfCollisionCell
    {
        int64_t key;
        uint32_t particle;
    };
    std::vector<SelfCollisionCell> m_Cells;
    std::vector<Vector3f> m_PressureGradient;
    std::vector<const void*> m_Candidates; // the scene's objects near the cloth
};
