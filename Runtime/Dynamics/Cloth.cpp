/*
 * Simulates a mesh as cloth and turns what the physics writes back into data to draw.
 * SetupMeshData sizes and fills the buffers, FillClothDesc cooks the mesh and gives the physics
 * pointers into them, CreateSDKCloth makes the cloth, and UpdateRenderData follows the written
 * counts. The calls need this order, and the buffers must not be resized while the cloth lives. On
 * a mesh with seams several render vertices share one particle through m_VertexToParticle; an
 * empty map means the particles are drawn directly. Settings live in fields, so they outlast the
 * physics cloth.
 */
#include "Runtime/Dynamics/Cloth.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

#include "External/PhysicsSDK/CookingMemoryStream.h"
#include "External/PhysicsSDK/PhysicsCloth.h"
#include "External/PhysicsSDK/PhysicsClothMesh.h"
#include "External/PhysicsSDK/PhysicsClothSolver.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(Cloth)

namespace
{
// Before the scripts' default order, so a script's FixedUpdate sees this step's acceleration.
const int32_t kClothFixedUpdateOrder = -1;
const char* const kSettingsSource = "Runtime/Dynamics/DeformableMesh";

void LogSettingError(const char* message, int32_t instanceID)
{
    LogMessageFromString(message, 0, kSettingsSource, 0, kLogModeError, instanceID);
}

// Clamps into [0, 1] with the messages of an out-of-range setting.
float ClampUnit(float value, int32_t instanceID)
{
    if (value < 0.0f)
    {
        LogSettingError("value must be greater than or equal to 0", instanceID);
        return 0.0f;
    }
    if (value > 1.0f)
    {
        LogSettingError("value must be smaller than or equal to 1", instanceID);
        return 1.0f;
    }
    return value;
}

// A value that must be above 0 becomes 0 (the solver then simply does not hold the cloth).
float ClampPositive(float value, int32_t instanceID)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up as
    // 0.
    if (!(value > 0.0f))
    {
        LogSettingError("value must be greater than 0", instanceID);
        return 0.0f;
    }
    return value;
}

bool SameUV(const Vector2f& a, const Vector2f& b)
{
    return a.x == b.x && a.y == b.y;
}

// An absent channel stays empty, which UpdateRenderData takes as nothing to inherit. Otherwise the
// list gets its full length at once, with room behind the copied values for vertices that tearing
// adds. The length must be at least the number of values copied.
template<class T>
void CopyChannel(const std::vector<T>& source, std::vector<T>& target, size_t length, size_t count)
{
    target.clear();
    if (source.empty())
        return;
    target.resize(length);
    std::copy(source.begin(), source.begin() + std::min(count, source.size()), target.begin());
}
} // namespace

// The output pointers start on the particle buffers, so a reader finds valid, empty lists before
// the first SetupMeshData.
Cloth::Cloth(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Behaviour(allocator, mode), m_BendingStiffness(0.0f), m_StretchingStiffness(1.0f), m_Damping(0.0f),
      m_Thickness(0.2f), m_UseGravity(true), m_SelfCollision(false), m_SDKCloth(nullptr), m_SDKScene(nullptr),
      m_PauseCount(0), m_IsPaused(false), m_ParametersChanged(false), m_NumParticles(0), m_NumParticlesWritten(0),
      m_NumRenderVertices(0), m_NumParticleIndices(0), m_NumIndicesWritten(0), m_NumRenderIndices(0),
      m_OutPositions(&m_ParticlePositions), m_OutNormals(&m_ParticleNormals), m_OutIndices(&m_ParticleIndices),
      m_NumParentIndicesWritten(0), m_CreatedParticleCount(0), m_CreatedIndexCount(0), m_FixedUpdateNode(this)
{
}

// Unlinking the node keeps the fixed-update list from reaching a destroyed object.
Cloth::~Cloth()
{
    Cleanup();
    m_FixedUpdateNode.Unlink();
}

const char* Cloth::GetPPtrMeshTypeName()
{
    // Static, so the returned characters stay valid after the call.
    static const std::string name = std::string("PPtr<") + "Mesh" + ">";
    return name.c_str();
}

// Writes the fields directly, so a live cloth does not hear of the defaults here; AwakeAfterLoad
// pushes the fields to it.
void Cloth::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_BendingStiffness = 0.0f;
    m_StretchingStiffness = 1.0f;
    m_Damping = 0.0f;
    m_Thickness = 0.2f;
    m_UseGravity = true;
    m_SelfCollision = false;
    m_ExternalAcceleration = Vector3f(0.0f, 0.0f, 0.0f);
    m_RandomAcceleration = Vector3f(0.0f, 0.0f, 0.0f);
}

// ---- Settings ----

void Cloth::SetClothFlag(uint32_t flag, bool set)
{
    // Nothing is lost without a cloth: FillClothDesc derives the same flags from the fields. With
    // one, the read and write back leave its other flags alone.
    if (m_SDKCloth == nullptr)
        return;
    const uint32_t flags = m_SDKCloth->GetFlags();
    m_SDKCloth->SetFlags(set ? (flags | flag) : (flags & ~flag));
}

// The change test only decides whether FixedUpdate wakes the cloth. The value goes to the physics
// even when it equals the field, which AwakeAfterLoad relies on after loading has already written
// the fields. At 0 the bending flag is switched off and the old coefficient stays in the cloth,
// unused until a positive value replaces it and sets the flag again.
void Cloth::SetBendingStiffness(float value)
{
    value = ClampUnit(value, GetInstanceID());
    if (value != m_BendingStiffness)
    {
        m_BendingStiffness = value;
        m_ParametersChanged = true;
    }
    if (m_SDKCloth == nullptr)
        return;
    if (value > 0.0f)
        m_SDKCloth->SetBendingStiffness(value);
    SetClothFlag(kPhysicsClothBending, value > 0.0f);
}

void Cloth::SetStretchingStiffness(float value)
{
    // The range is open at 0 and closed at 1: 0 or less gives an error and 0, 1.5 gives an error
    // and 1, and 0.5 passes through neither clamp.
    if (!(value > 0.0f))
        value = ClampPositive(value, GetInstanceID());
    else if (value > 1.0f)
        value = ClampUnit(value, GetInstanceID());
    if (value != m_StretchingStiffness)
    {
        m_StretchingStiffness = value;
        m_ParametersChanged = true;
    }
    if (m_SDKCloth != nullptr)
        m_SDKCloth->SetStretchingStiffness(value);
}

void Cloth::SetDamping(float value)
{
    value = ClampUnit(value, GetInstanceID());
    if (value != m_Damping)
    {
        m_Damping = value;
        m_ParametersChanged = true;
    }
    if (m_SDKCloth == nullptr)
        return;
    if (value > 0.0f)
        m_SDKCloth->SetDampingCoefficient(value);
    SetClothFlag(kPhysicsClothDamping, value > 0.0f);
}

// One value serves both the cloth's thickness and its self-collision distance, as in
// FillClothDesc, so the two must be changed together.
void Cloth::SetThickness(float value)
{
    value = ClampPositive(value, GetInstanceID());
    if (value != m_Thickness)
    {
        m_Thickness = value;
        m_ParametersChanged = true;
    }
    if (m_SDKCloth == nullptr)
        return;
    m_SDKCloth->SetThickness(value);
    m_SDKCloth->SetSelfCollisionThickness(value);
}

void Cloth::SetUseGravity(bool value)
{
    if (value != m_UseGravity)
    {
        m_UseGravity = value;
        m_ParametersChanged = true;
    }
    SetClothFlag(kPhysicsClothGravity, value);
}

void Cloth::SetSelfCollision(bool value)
{
    if (value != m_SelfCollision)
    {
        m_SelfCollision = value;
        m_ParametersChanged = true;
    }
    SetClothFlag(kPhysicsClothSelfCollision, value);
}

// Nothing is sent to the cloth here. FixedUpdate passes the acceleration on at every step, so the
// early return for an equal value skips only the wake-up.
void Cloth::SetExternalAcceleration(const Vector3f& value)
{
    if (value.x == m_ExternalAcceleration.x && value.y == m_ExternalAcceleration.y &&
        value.z == m_ExternalAcceleration.z)
        return;
    m_ExternalAcceleration = value;
    m_ParametersChanged = true;
}

void Cloth::SetRandomAcceleration(const Vector3f& value)
{
    if (value.x == m_RandomAcceleration.x && value.y == m_RandomAcceleration.y && value.z == m_RandomAcceleration.z)
        return;
    m_RandomAcceleration = value;
    m_ParametersChanged = true;
}

// ---- Mesh data ----

void Cloth::BuildVertexParticleMap(const Mesh& mesh)
{
    const std::vector<Vector3f>& vertices = mesh.GetVertices();
    const uint32_t particles = std::min<uint32_t>(uint32_t(mesh.GetCollisionVertexCount()), uint32_t(vertices.size()));
    // The mesh lists its collision vertices first, and each of them is its own particle. A later
    // vertex goes to the nearest one: with 4 particles, a vertex 4 lying exactly on particle 1 has
    // distance 0 and maps to 1. The search compares every later vertex with every particle, so its
    // cost is the product of the two counts.
    m_VertexToParticle.assign(vertices.size(), 0);
    for (uint32_t i = 0; i < particles; ++i)
        m_VertexToParticle[i] = i;
    for (size_t v = particles; v < vertices.size(); ++v)
    {
        float best = std::numeric_limits<float>::max();
        uint32_t bestParticle = 0;
        for (uint32_t j = 0; j < particles; ++j)
        {
            const Vector3f d = vertices[v] - vertices[j];
            const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
            // Strictly smaller only: of two equidistant particles the lower one keeps the vertex.
            if (distance < best)
            {
                best = distance;
                bestParticle = j;
            }
        }
        m_VertexToParticle[v] = bestParticle;
    }
}

// Every refusal comes before the first member is written, so a failed call leaves the earlier
// buffers and counts as they were.
bool Cloth::SetupMeshData(bool toWorld, bool skipRenderData, int capacityFactor)
{
    Mesh* mesh = m_Mesh.ResolveChecked();
    if (mesh == nullptr)
        return false;
    const std::vector<Vector3f>& vertices = mesh->GetVertices();
    const std::vector<uint32_t>& collisionTriangles = mesh->GetCollisionTriangles();
    // A negative count becomes 0 and is refused below, instead of turning into a huge unsigned
    // number.
    const uint32_t collisionVertexCount = uint32_t(std::max(0, mesh->GetCollisionVertexCount()));
    // The receive buffers address particles with 16 bits: a larger mesh would be cut into a
    // different, wrongly connected cloth.
    if (collisionVertexCount > kPhysicsClothMaxParticles || vertices.size() > kPhysicsClothMaxParticles)
    {
        ErrorStringObject("Cloth mesh has more than 65535 vertices", GetInstanceID());
        return false;
    }
    if (collisionVertexCount == 0 || collisionVertexCount > vertices.size() || collisionTriangles.empty())
    {
        ErrorStringObject("Cloth mesh has no collision vertices", GetInstanceID());
        return false;
    }
    capacityFactor = std::max(1, capacityFactor);

    // m_NumParticles and m_NumParticleIndices grow as the cloth tears; the two created counts
    // stay, and mark where the added particles and triangles begin.
    m_NumParticles = collisionVertexCount;
    m_CreatedParticleCount = collisionVertexCount;
    m_NumParticleIndices = uint32_t(collisionTriangles.size());
    m_CreatedIndexCount = m_NumParticleIndices;
    BuildVertexParticleMap(*mesh);

    const std::vector<Vector2f>& uv = mesh->GetUV();
    const std::vector<Vector2f>& uv1 = mesh->GetUV1();
    const std::vector<ColorRGBA32>& colors = mesh->GetColors();
    // A seam is a later vertex whose UV, second UV or colour differs from its particle's. Without
    // one the particles carry all that is needed for drawing, and clearing the map makes
    // UpdateRenderData take the direct path. With skipRenderData the test is not made and the map
    // is kept. The lookups at p stay in range because p is below m_NumParticles and so below v.
    bool seamed = true;
    if (!skipRenderData)
    {
        seamed = false;
        for (size_t v = m_NumParticles; v < m_VertexToParticle.size() && !seamed; ++v)
        {
            const uint32_t p = m_VertexToParticle[v];
            if ((!uv.empty() && v < uv.size() && !SameUV(uv[v], uv[p])) ||
                (!uv1.empty() && v < uv1.size() && !SameUV(uv1[v], uv1[p])) ||
                (!colors.empty() && v < colors.size() && colors[v] != colors[p]))
                seamed = true;
        }
        if (!seamed)
            m_VertexToParticle.clear();
    }

    // The factor is room for tearing: 100 particles with factor 2 give buffers for 200. The
    // physics gets these sizes as its maximum counts.
    const uint32_t vertexCapacity =
        std::max({m_NumParticles, m_NumParticlesWritten, m_NumParticles * uint32_t(capacityFactor)});
    const uint32_t indexCapacity = std::max(m_NumParticleIndices, m_NumParticleIndices * uint32_t(capacityFactor));
    m_ParticlePositions.assign(vertexCapacity, Vector3f(0.0f, 0.0f, 0.0f));
    m_ParticleNormals.assign(vertexCapacity, Vector3f(0.0f, 0.0f, 0.0f));
    m_ParticleIndices.assign(indexCapacity, 0);
    // An empty parent list makes FillClothDesc leave the parent fields of the description unset.
    if (capacityFactor > 1)
        m_ParentIndices.assign(vertexCapacity, 0);
    else
        m_ParentIndices.clear();

    size_t renderLength = vertexCapacity;
    if (seamed && !skipRenderData)
    {
        std::vector<int32_t> triangles;
        mesh->GetTriangles(triangles);
        m_RenderIndices.assign(size_t(capacityFactor - 1) * m_NumParticleIndices + triangles.size(), 0);
        for (size_t i = 0; i < triangles.size(); ++i)
            m_RenderIndices[i] = uint16_t(triangles[i]);
        m_NumRenderIndices = uint32_t(triangles.size());
        // UpdateSeamedRenderIndices overwrites m_RenderIndices on every call, so the untouched
        // mesh indices are kept here for it to start from.
        m_SourceRenderIndices.assign(m_RenderIndices.begin(), m_RenderIndices.begin() + triangles.size());
        // Each render triangle finds the particle triangle of the same three particles.
        const auto tripleKey = [](uint32_t a, uint32_t b, uint32_t c) {
            // Three swaps sort the corners, so the key ignores winding and starting corner: (7, 2,
            // 5) goes through (2, 7, 5) to (2, 5, 7). Each value fits in 16 bits because of the
            // vertex limit checked above. If two particle triangles share a key, emplace keeps the
            // first.
            if (a > b)
                std::swap(a, b);
            if (b > c)
                std::swap(b, c);
            if (a > b)
                std::swap(a, b);
            return (uint64_t(a) << 32) | (uint64_t(b) << 16) | uint64_t(c);
        };
        std::unordered_map<uint64_t, uint32_t> particleTriangles;
        for (size_t j = 0; j + 2 < collisionTriangles.size(); j += 3)
            particleTriangles.emplace(
                tripleKey(collisionTriangles[j], collisionTriangles[j + 1], collisionTriangles[j + 2]), uint32_t(j));
        // A slot is the position in the particle index list that drives this render corner. The
        // value -1 means no particle triangle matched, and the corner then keeps its mesh index
        // for good.
        m_RenderIndexSlots.assign(triangles.size(), -1);
        for (size_t t = 0; t + 2 < triangles.size(); t += 3)
        {
            uint32_t corner[3];
            bool known = true;
            for (int c = 0; c < 3; ++c)
            {
                const uint32_t v = uint32_t(triangles[t + c]) & 0xffffu;
                known = known && v < m_VertexToParticle.size();
                corner[c] = known ? m_VertexToParticle[v] : 0;
            }
            const auto found = known ? particleTriangles.find(tripleKey(corner[0], corner[1], corner[2]))
                                     : particleTriangles.end();
            if (found == particleTriangles.end())
                continue;
            // Corners are paired by particle, since the two triangles may start at different
            // corners. If the particle triangle at 12 holds (2, 5, 7) and the render corners are
            // (5, 7, 2), the slots become 13, 14 and 12.
            for (int c = 0; c < 3; ++c)
                for (uint32_t d = 0; d < 3; ++d)
                    if (collisionTriangles[found->second + d] == corner[c])
                        m_RenderIndexSlots[t + c] = int32_t(found->second + d);
        }
        // Room for the mesh's own vertices and one more for each particle that tearing may add:
        // 120 vertices over 100 particles with factor 2 give 220. These positions stay zero until
        // UpdateRenderData fills them from the particles.
        renderLength = vertices.size() + size_t(capacityFactor - 1) * m_NumParticles;
        m_RenderPositions.assign(renderLength, Vector3f(0.0f, 0.0f, 0.0f));
        m_RenderNormals.assign(renderLength, Vector3f(0.0f, 0.0f, 0.0f));
        m_NumRenderVertices = uint32_t(vertices.size());
        m_OutPositions = &m_RenderPositions;
        m_OutNormals = &m_RenderNormals;
        m_OutIndices = &m_RenderIndices;
    }
    else
    {
        m_RenderIndices.clear();
        m_SourceRenderIndices.clear();
        m_RenderIndexSlots.clear();
        m_RenderPositions.clear();
        m_RenderNormals.clear();
        m_OutPositions = &m_ParticlePositions;
        m_OutNormals = &m_ParticleNormals;
        m_OutIndices = &m_ParticleIndices;
        m_NumRenderVertices = m_NumParticles;
        m_NumRenderIndices = m_NumParticleIndices;
    }

    std::copy(vertices.begin(), vertices.begin() + m_NumParticles, m_ParticlePositions.begin());
    const std::vector<Vector3f>& normals = mesh->GetNormals();
    // With too few normals the buffer stays zero, and the rotation to world space below is skipped
    // too.
    const bool hasNormals = normals.size() >= m_NumParticles;
    if (hasNormals)
        std::copy(normals.begin(), normals.begin() + m_NumParticles, m_ParticleNormals.begin());
    for (size_t i = 0; i < collisionTriangles.size(); ++i)
        m_ParticleIndices[i] = uint16_t(collisionTriangles[i]);

    if (!skipRenderData)
    {
        CopyChannel(uv, m_RenderUV, renderLength, m_NumRenderVertices);
        CopyChannel(uv1, m_RenderUV1, renderLength, m_NumRenderVertices);
        CopyChannel(colors, m_RenderColors, renderLength, m_NumRenderVertices);
        CopyChannel(mesh->GetTangents(), m_RenderTangents, renderLength, m_NumRenderVertices);
    }

    if (toWorld)
    {
        Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->QueryComponent<Transform>() : nullptr;
        if (transform != nullptr)
        {
            // Source and target are the same buffer, so the particles are replaced by their world
            // positions. The cloth mesh is cooked from this buffer and therefore gets the object's
            // scale as well. The normals use the matrix without scale, so that scaling does not
            // stretch them.
            TransformPointArray3x4(transform->GetLocalToWorldMatrix(), m_ParticlePositions.data(),
                                   m_ParticlePositions.data(), int(m_NumParticles));
            if (hasNormals)
                TransformDirectionArray3x3(transform->GetLocalToWorldMatrixNoScale(), m_ParticleNormals.data(),
                                           m_ParticleNormals.data(), int(m_NumParticles));
        }
        // Counts the initial particles as written, so UpdateRenderData has a valid count before
        // the physics reports one.
        m_NumParticlesWritten = m_NumParticles;
    }
    return true;
}

// Cooks from the particle buffer, so SetupMeshData must have run. The result belongs to
// m_ClothMesh; the returned pointer is borrowed and ends with the next cook, a failed
// CreateSDKCloth or Cleanup.
PhysicsClothMesh* Cloth::CookClothMesh(bool tearable)
{
    Mesh* mesh = m_Mesh.ResolveChecked();
    if (mesh == nullptr)
        return nullptr;
    const std::vector<uint32_t>& triangles = mesh->GetCollisionTriangles();
    PhysicsClothMeshDesc desc;
    desc.points = m_ParticlePositions.data();
    desc.pointCount = m_NumParticles;
    desc.pointStride = sizeof(Vector3f);
    desc.triangles = triangles.data();
    desc.triangleCount = uint32_t(triangles.size() / 3);
    desc.triangleStride = 3 * sizeof(uint32_t);
    desc.flags = tearable ? kPhysicsClothMeshTearable : 0;
    CookingMemoryStream stream(nullptr, 0);
    // The leading colons select the free cooking function; without them the name would mean this
    // method.
    if (!::CookClothMesh(desc, stream))
    {
        LogMessageFromString("Failed cooking cloth", 0, kSettingsSource, 0, kLogModeError, GetInstanceID());
        return nullptr;
    }
    m_ClothMesh = PhysicsClothMesh::Create(stream);
    return m_ClothMesh.get();
}

// The description holds addresses of this object's buffers and counters, through which the results
// come back. The maximum counts are buffer sizes rather than present particle counts, which leaves
// tearing its room. A false result means that no cloth mesh could be cooked; the other members are
// filled in all the same.
bool Cloth::FillClothDesc(PhysicsClothDesc& desc, bool tearable)
{
    PhysicsClothMeshData& data = desc.meshData;
    data.positions = m_ParticlePositions.data();
    data.normals = m_ParticleNormals.data();
    data.positionStride = sizeof(Vector3f);
    data.normalStride = sizeof(Vector3f);
    data.maxVertices = uint32_t(m_ParticlePositions.size());
    data.numVerticesWritten = &m_NumParticlesWritten;
    data.indices = m_ParticleIndices.data();
    data.indexStride = sizeof(uint16_t);
    data.maxIndices = uint32_t(m_ParticleIndices.size());
    data.numIndicesWritten = &m_NumIndicesWritten;
    data.flags = kPhysicsClothMeshData16BitIndices;
    if (!m_ParentIndices.empty())
    {
        data.parentIndices = m_ParentIndices.data();
        data.parentIndexStride = sizeof(uint32_t);
        data.maxParentIndices = uint32_t(m_ParentIndices.size());
        data.numParentIndicesWritten = &m_NumParentIndicesWritten;
    }
    GameObject* gameObject = GetGameObjectPtr();
    desc.collisionGroup = uint16_t(gameObject != nullptr ? gameObject->GetLayer() : 0);
    desc.clothMesh = CookClothMesh(tearable);
    desc.bendingStiffness = m_BendingStiffness;
    desc.stretchingStiffness = m_StretchingStiffness;
    desc.dampingCoefficient = m_Damping;
    desc.thickness = m_Thickness;
    desc.selfCollisionThickness = m_Thickness;
    desc.userData = this;
    const auto setFlag = [&desc](uint32_t flag, bool set) {
        desc.flags = set ? (desc.flags | flag) : (desc.flags & ~flag);
    };
    setFlag(kPhysicsClothBending, m_BendingStiffness > 0.0f);
    setFlag(kPhysicsClothDamping, m_Damping > 0.0f);
    setFlag(kPhysicsClothGravity, m_UseGravity);
    setFlag(kPhysicsClothSelfCollision, m_SelfCollision);
    return desc.clothMesh != nullptr;
}

// The solver is remembered because Cleanup must release the cloth through it. On failure the
// cooked mesh is dropped as well, since no cloth uses it.
bool Cloth::CreateSDKCloth(PhysicsClothSolver& solver, const PhysicsClothDesc& desc)
{
    m_SDKScene = &solver;
    m_SDKCloth = desc.clothMesh != nullptr ? solver.CreateCloth(desc) : nullptr;
    if (m_SDKCloth == nullptr)
    {
        m_ClothMesh.reset();
        return false;
    }
    return true;
}

void Cloth::UpdateRenderData()
{
    const uint32_t n = m_NumParticles;
    // The count is capped at the buffer size, so a larger reported value cannot lead to reads past
    // its end.
    const uint32_t written = std::min<uint32_t>(m_NumParticlesWritten, uint32_t(m_ParticlePositions.size()));
    if (written > n)
    {
        // Say 100 particles, 120 render vertices and 103 particles written: k is 3 and base is
        // 120, so render vertices 120 to 122 are appended for particles 100 to 102. Without seams
        // base is 100, and the particle number is the vertex number.
        const uint32_t k = written - n;
        const bool seamed = !m_VertexToParticle.empty();
        const size_t base = seamed ? m_VertexToParticle.size() : n;
        if (seamed)
            for (uint32_t i = 0; i < k; ++i)
                m_VertexToParticle.push_back(n + i);
        // In the seamed form a particle that tearing added is drawn by the render vertex appended
        // for it; the render vertex of its own number is a seam duplicate of some other particle.
        // A particle torn from a torn particle inherits from the appended vertex.
        const auto renderEntryOf = [&](uint32_t particle) -> size_t {
            if (!seamed || particle < m_CreatedParticleCount)
                return particle;
            // base and n grow together by k, so their difference stays the same over repeated
            // tears. Particle 101 in the example above gives 120 - 100 + 101 = 121, and after that
            // tear 123 - 103 + 101 = 121 again.
            return base - n + particle;
        };
        const auto inherit = [&](auto& list) {
            // Going upwards fills a new vertex before a later one of the same batch can copy from
            // it. A parent missing from the list counts as particle 0, and a vertex beyond the
            // channel's room is skipped.
            for (uint32_t i = 0; i < k && !list.empty(); ++i)
            {
                const uint32_t parent = n + i < m_ParentIndices.size() ? m_ParentIndices[n + i] : 0;
                const size_t source = renderEntryOf(parent);
                if (base + i < list.size() && source < list.size())
                    list[base + i] = list[source];
            }
        };
        inherit(m_RenderUV);
        inherit(m_RenderUV1);
        inherit(m_RenderColors);
        inherit(m_RenderTangents);
        m_NumRenderVertices += k;
        m_NumParticles = written;
    }
    if (!m_VertexToParticle.empty())
    {
        const size_t count = std::min(m_VertexToParticle.size(), m_RenderPositions.size());
        for (size_t r = 0; r < count; ++r)
        {
            // Through the map for every entry: after a tear, entries past the creation's particles
            // are still seam duplicates, not the particles that tearing appended.
            const uint32_t p = m_VertexToParticle[r];
            if (p >= m_ParticlePositions.size())
                continue;
            m_RenderPositions[r] = m_ParticlePositions[p];
            m_RenderNormals[r] = m_ParticleNormals[p];
        }
        UpdateSeamedRenderIndices();
        return;
    }
    // Without seams the physics writes straight into the buffers that are drawn, so only the index
    // counts need to follow.
    const uint32_t indicesWritten = std::min<uint32_t>(m_NumIndicesWritten, uint32_t(m_ParticleIndices.size()));
    if (indicesWritten > m_NumParticleIndices)
    {
        m_NumParticleIndices = indicesWritten;
        m_NumRenderIndices = indicesWritten;
    }
}

void Cloth::UpdateSeamedRenderIndices()
{
    const uint32_t indicesWritten = std::min<uint32_t>(m_NumIndicesWritten, uint32_t(m_ParticleIndices.size()));
    const size_t sourceCount = std::min(m_SourceRenderIndices.size(), m_RenderIndices.size());
    // The render vertices: the mesh's, then one appended for each particle tearing added.
    const uint32_t torn = m_NumParticles > m_CreatedParticleCount ? m_NumParticles - m_CreatedParticleCount : 0;
    const size_t renderVertices = std::min(m_VertexToParticle.size(), m_RenderPositions.size());
    // The map has grown by one entry for each torn particle, so taking these off gives the mesh's
    // own vertex count: 123 entries with 3 torn leave 120, and particle 101 is drawn by vertex
    // 121, the one UpdateRenderData appended for it.
    const size_t meshVertices = m_VertexToParticle.size() - std::min<size_t>(torn, m_VertexToParticle.size());
    const auto renderVertexOf = [&](uint32_t particle) -> size_t {
        return particle < m_CreatedParticleCount ? particle : meshVertices + (particle - m_CreatedParticleCount);
    };
    // Every index is worked out anew from the mesh's own. If render vertex 110 belongs to particle
    // 4 and its slot still holds 4, index 110 stays; once the slot holds 101, the corner moves to
    // vertex 121.
    for (size_t i = 0; i < sourceCount && i < m_RenderIndexSlots.size(); ++i)
    {
        const uint16_t source = m_SourceRenderIndices[i];
        const int32_t slot = m_RenderIndexSlots[i];
        uint16_t index = source;
        // A corner still on the particle it was made with keeps its own vertex (and with it a
        // seam's UV); one that tearing moved is drawn by its new particle's vertex.
        if (slot >= 0 && uint32_t(slot) < indicesWritten && source < m_VertexToParticle.size())
        {
            const uint32_t particle = m_ParticleIndices[size_t(slot)];
            const size_t vertex = renderVertexOf(particle);
            if (particle != m_VertexToParticle[source] && vertex < renderVertices)
                index = uint16_t(vertex);
        }
        m_RenderIndices[i] = index;
    }
    uint32_t renderIndices = uint32_t(sourceCount);
    if (indicesWritten > m_CreatedIndexCount)
    {
        // Triangles the physics added go after the mesh's own, as far as the list has room.
        const size_t room = m_RenderIndices.size() - sourceCount;
        // Rounded down to whole triangles, so 7 extra indices give 6. What exceeds the room is not
        // drawn.
        const size_t added = std::min<size_t>(indicesWritten - m_CreatedIndexCount, room) / 3 * 3;
        for (size_t i = 0; i < added; ++i)
        {
            const size_t vertex = renderVertexOf(m_ParticleIndices[m_CreatedIndexCount + i]);
            m_RenderIndices[sourceCount + i] = uint16_t(vertex < renderVertices ? vertex : 0);
        }
        renderIndices += uint32_t(added);
    }
    if (indicesWritten > m_NumParticleIndices)
        m_NumParticleIndices = indicesWritten;
    m_NumRenderIndices = renderIndices;
}

// ---- Sleep ----

void Cloth::Pause()
{
    // The flag is set only when this call puts the cloth to sleep. A cloth that had already come
    // to rest is left unmarked, so Resume does not wake it.
    if (m_SDKCloth != nullptr && !m_SDKCloth->IsSleeping())
    {
        m_IsPaused = true;
        m_SDKCloth->PutToSleep();
    }
}

void Cloth::Resume()
{
    if (!m_IsPaused)
        return;
    m_IsPaused = false;
    if (m_SDKCloth != nullptr)
        m_SDKCloth->WakeUp(kWakeUpCounter);
}

// Counts reasons to sleep, so that separate ones can overlap: after two pauses one release leaves
// 1 and the cloth sleeps on, and the second brings 0 and resumes it. The count changes even while
// there is no cloth.
void Cloth::AdjustPauseCount(bool pause)
{
    m_PauseCount += pause ? 1 : -1;
    if (m_SDKCloth == nullptr)
        return;
    if (m_PauseCount != 0)
        Pause();
    else
        Resume();
}

// Disabling keeps the physics cloth and only puts it to sleep; deactivating the component releases
// it.
void Cloth::SetEnabled(bool enabled)
{
    // The same state twice would count a reason to sleep twice.
    if (enabled == GetEnabled())
        return;
    Super::SetEnabled(enabled);
    AdjustPauseCount(!enabled);
}

// ---- Life ----

Vector3f Cloth::ExternalPlusRandomAcceleration() const
{
    // Drawn afresh at each call, evenly to both sides of the external value: an external y of 2
    // with a random y of 0.5 lies between 1.5 and 2.5.
    XorshiftRandom& random = GetScriptingRandom();
    Vector3f acceleration = m_ExternalAcceleration;
    acceleration.x += random.Range(-m_RandomAcceleration.x, m_RandomAcceleration.x);
    acceleration.y += random.Range(-m_RandomAcceleration.y, m_RandomAcceleration.y);
    acceleration.z += random.Range(-m_RandomAcceleration.z, m_RandomAcceleration.z);
    return acceleration;
}

void Cloth::FixedUpdate()
{
    if (m_SDKCloth != nullptr)
    {
        m_SDKCloth->SetExternalAcceleration(ExternalPlusRandomAcceleration());
        // A sleeping cloth would not show a changed setting, so it is woken once. A paused one is
        // left asleep, and clearing the flag below loses nothing, since Resume wakes the cloth
        // itself.
        if (m_ParametersChanged && !m_IsPaused)
            m_SDKCloth->WakeUp(kWakeUpCounter);
    }
    m_ParametersChanged = false;
}

void Cloth::AwakeAfterLoad(int mode)
{
    // Loading writes the fields behind the setters' backs. Passing each field through its own
    // setter clamps it and sends it to the live cloth. The setters mostly see no difference from
    // the field, so the wake-up is requested separately further down.
    if (m_SDKCloth != nullptr)
    {
        SetThickness(m_Thickness);
        SetBendingStiffness(m_BendingStiffness);
        SetStretchingStiffness(m_StretchingStiffness);
        SetDamping(m_Damping);
        SetExternalAcceleration(m_ExternalAcceleration);
        SetRandomAcceleration(m_RandomAcceleration);
        SetUseGravity(m_UseGravity);
        SetSelfCollision(m_SelfCollision);
    }
    Super::AwakeAfterLoad(mode);
    if (GetGameObjectPtr() != nullptr && IsGameObjectActive())
    {
        if (m_SDKCloth == nullptr)
            Create();
        else
            m_ParametersChanged = true;
    }
    else
        Cleanup();
    if (!GetEnabled())
    {
        ++m_PauseCount;
        if (m_SDKCloth != nullptr)
        {
            if (m_PauseCount != 0)
                Pause();
            else
                Resume();
        }
    }
}

void Cloth::DeactivateComponent(int mode)
{
    Super::DeactivateComponent(mode);
    Cleanup();
}

void Cloth::Cleanup()
{
    // The cloth goes before the cooked mesh it was made from. Zero counts leave nothing to draw,
    // although the buffers keep their memory, and a zero written count keeps the old cloth from
    // enlarging the next one's buffers. The pause count stays, because its reasons outlast the
    // cloth.
    if (m_SDKCloth != nullptr && m_SDKScene != nullptr)
        m_SDKScene->ReleaseCloth(*m_SDKCloth);
    m_SDKCloth = nullptr;
    m_ClothMesh.reset();
    m_NumParticles = 0;
    m_NumParticlesWritten = 0;
    m_NumRenderVertices = 0;
    m_NumParticleIndices = 0;
    m_NumIndicesWritten = 0;
    m_NumRenderIndices = 0;
}

void Cloth::RegisterWithManager()
{
    GetFixedUpdateBehaviourList().Add(m_FixedUpdateNode, kClothFixedUpdateOrder);
}

void Cloth::UnregisterFromManager()
{
    m_FixedUpdateNode.Unlink();
}

template<class TransferFunction>
void Cloth::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_BendingStiffness, "m_BendingStiffness");
    transfer.Transfer(m_StretchingStiffness, "m_StretchingStiffness");
    transfer.Transfer(m_Damping, "m_Damping");
    transfer.Transfer(m_Thickness, "m_Thickness");
    transfer.Transfer(m_UseGravity, "m_UseGravity");
    transfer.Transfer(m_SelfCollision, "m_SelfCollision");
    // The two bools before this leave the stream at an uneven position; aligning puts the vectors
    // that follow back on a boundary. Reading and writing share this method, so both skip the same
    // padding.
    transfer.AlignStream();
    transfer.Transfer(m_ExternalAcceleration, "m_ExternalAcceleration");
    transfer.Transfer(m_RandomAcceleration, "m_RandomAcceleration");
}

QUARN_IMPLEMENT_TRANSFER(Cloth)
