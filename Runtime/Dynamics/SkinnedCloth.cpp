#include "Runtime/Dynamics/SkinnedCloth.h"

#include <algorithm>
#include <cstring>

#include "External/PhysicsSDK/PhysicsCloth.h"
#include "External/PhysicsSDK/PhysicsClothSolver.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(SkinnedCloth)

namespace
{
// Before the scripts' default order, so scripts' LateUpdate sees this frame's acceleration.
const int32_t kLateUpdateOrder = -1;
const float kFadeInTime = 0.1f;
const float kDefaultWorldVelocityScale = 0.5f;
const float kDefaultWorldAccelerationScale = 1.0f;

static_assert(sizeof(ClothConstrainCoefficients) == sizeof(PhysicsClothConstrainCoefficients),
              "the records reach the solver as they are");

Vector3f ReadVector(const uint8_t* base, int stride, uint32_t index)
{
    Vector3f v;
    std::memcpy(&v, base + size_t(index) * size_t(stride), sizeof(Vector3f));
    return v;
}

void WriteVector(uint8_t* base, int stride, uint32_t index, const Vector3f& v)
{
    std::memcpy(base + size_t(index) * size_t(stride), &v, sizeof(Vector3f));
}
} // namespace

SkinnedCloth::SkinnedCloth(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Cloth(allocator, mode), m_CreatedVertexCount(0), m_FadeCurrent(0.0f), m_FadeTarget(1.0f), m_FadeTime(kFadeInTime),
      m_FirstHandOver(true), m_PausedWhileInvisible(false), m_SkinnedPositions(nullptr), m_SkinnedNormals(nullptr), m_SkinnedTangents(nullptr),
      m_SkinnedStride(0), m_SkinnedVertexCount(0), m_SkinnedRotation(Quaternionf::identity()), m_LastPosition(0.0f, 0.0f, 0.0f), m_LastVelocity(0.0f, 0.0f, 0.0f),
      m_WorldVelocityScale(kDefaultWorldVelocityScale), m_WorldAccelerationScale(kDefaultWorldAccelerationScale),
      m_LateUpdateNode(this)
{
}

SkinnedCloth::~SkinnedCloth()
{
    Cleanup();
    m_LateUpdateNode.Unlink();
}

void SkinnedCloth::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_WorldVelocityScale = kDefaultWorldVelocityScale;
    m_WorldAccelerationScale = kDefaultWorldAccelerationScale;
}

SkinnedMeshRenderer* SkinnedCloth::GetSkinnedMeshRenderer() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->QueryComponent<SkinnedMeshRenderer>() : nullptr;
}

Transform* SkinnedCloth::GetTransform() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}

Vector3f SkinnedCloth::GetWorldPosition() const
{
    Transform* transform = GetTransform();
    return transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

void SkinnedCloth::ForgetBoundBuffers()
{
    m_SkinnedPositions = nullptr;
    m_SkinnedNormals = nullptr;
    m_SkinnedTangents = nullptr;
    m_SkinnedStride = 0;
    m_SkinnedVertexCount = 0;
}

// ---- Life ----

void SkinnedCloth::Create()
{
    Cleanup();
    SkinnedMeshRenderer* renderer = GetSkinnedMeshRenderer();
    Mesh* mesh = renderer != nullptr ? renderer->GetMesh() : nullptr;
    m_Mesh = PPtr<Mesh>(mesh);
    m_CreatedVertexCount = mesh != nullptr ? mesh->GetVertexCount() : 0;
    if (mesh == nullptr)
        return;
    m_LastPosition = GetWorldPosition();
    m_LastVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    // A disabled cloth leaves the renderer to its ordinary skinning until it is enabled.
    if (GetEnabled())
        renderer->SetCloth(this);
    // Particles in the mesh's own space, and the whole vertex map for the write-back.
    if (!SetupMeshData(false, true, 1))
        return;

    PhysicsClothDesc desc;
    const bool cooked = FillClothDesc(desc, false);
    desc.flags |= kPhysicsClothDisableCollision;
    // The cloth job reaches its cloths' owners through the user data.
    desc.userData = static_cast<ClothSceneOwner*>(this);
    PhysicsClothSolver* solver = cooked ? GetClothScenes().GetClothPhysicsScene() : nullptr;
    if (solver != nullptr)
        CreateSDKCloth(*solver, desc);
    else
        m_ClothMesh.reset();
    ApplyCoefficients();
    ForgetBoundBuffers();
}

void SkinnedCloth::Cleanup()
{
    Super::Cleanup();
    ForgetBoundBuffers();
    SkinnedMeshRenderer* renderer = GetSkinnedMeshRenderer();
    if (renderer != nullptr && renderer->GetCloth() == static_cast<SkinnedClothLink*>(this))
        renderer->SetCloth(nullptr);
}

void SkinnedCloth::SetEnabled(bool enabled)
{
    if (enabled == GetEnabled())
        return;
    Super::SetEnabled(enabled);
    SkinnedMeshRenderer* renderer = GetSkinnedMeshRenderer();
    if (enabled)
    {
        // Every enabling places the particles on the skinning and fades the freedom in.
        m_FirstHandOver = true;
        m_FadeCurrent = 0.0f;
        m_FadeTarget = 1.0f;
        m_FadeTime = kFadeInTime;
        if (renderer != nullptr)
        {
            renderer->SetCloth(this);
            SyncVisibilityPause(*renderer);
        }
        m_LastPosition = GetWorldPosition();
        m_LastVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    }
    else if (renderer != nullptr && renderer->GetCloth() == static_cast<SkinnedClothLink*>(this))
        renderer->SetCloth(nullptr);
}

void SkinnedCloth::SetEnabledFading(bool enabled, float interpolationTime)
{
    if (enabled && !GetEnabled())
        SetEnabled(true);
    m_FadeTarget = enabled ? 1.0f : 0.0f;
    m_FadeTime = interpolationTime;
}

void SkinnedCloth::RegisterWithManager()
{
    GetLateUpdateBehaviourList().Add(m_LateUpdateNode, kLateUpdateOrder);
}

void SkinnedCloth::UnregisterFromManager()
{
    m_LateUpdateNode.Unlink();
}

void SkinnedCloth::LateUpdate()
{
    TimeManager* time = GetTimeManager();
    if (m_SDKCloth != nullptr)
    {
        Vector3f acceleration = ExternalPlusRandomAcceleration();
        const Vector3f position = GetWorldPosition();
        const float inverseDeltaTime = time != nullptr ? time->GetInvDeltaTime() : 1.0f;
        // The game object's velocity, negated: the air the cloth moves through pushes back.
        const Vector3f velocity = (m_LastPosition - position) * inverseDeltaTime;
        acceleration += velocity * Magnitude(velocity) * m_WorldVelocityScale;
        // The cloth lags behind the game object's acceleration (inertia).
        acceleration -= (m_LastVelocity - velocity) * inverseDeltaTime * m_WorldAccelerationScale;
        m_LastPosition = position;
        m_LastVelocity = velocity;
        m_SDKCloth->SetExternalAcceleration(acceleration);
    }

    if (m_FadeCurrent != m_FadeTarget)
    {
        if (m_FadeTime == 0.0f)
            m_FadeCurrent = m_FadeTarget;
        else
        {
            const float step = (time != nullptr ? time->GetDeltaTime() : 0.0f) / m_FadeTime;
            if (m_FadeTarget < m_FadeCurrent)
                m_FadeCurrent = std::max(m_FadeTarget, m_FadeCurrent - step);
            else
                m_FadeCurrent = std::min(m_FadeTarget, m_FadeCurrent + step);
        }
        ApplyCoefficients();
    }
    // Tested apart from the fade: a fade out asked for before any fade in began has nothing left
    // to move, yet must still disable the cloth.
    if (m_FadeCurrent == 0.0f && m_FadeTarget == 0.0f)
        SetEnabled(false);
}

// ---- Coefficients ----

void SkinnedCloth::ApplyCoefficients()
{
    // Without a mesh there are no particles to size the list by; the stored records are kept.
    if (m_NumParticles != 0)
        m_Coefficients.resize(m_NumParticles);
    if (m_SDKCloth == nullptr || m_Coefficients.size() < m_SDKCloth->GetParticleCount())
        return;
    const ClothConstrainCoefficients* records = m_Coefficients.data();
    if (m_FadeCurrent != 1.0f)
    {
        m_FadedCoefficients.assign(m_Coefficients.begin(), m_Coefficients.end());
        for (ClothConstrainCoefficients& record : m_FadedCoefficients)
            record.maxDistance *= m_FadeCurrent;
        records = m_FadedCoefficients.data();
    }
    m_SDKCloth->SetConstrainCoefficients(reinterpret_cast<const PhysicsClothConstrainCoefficients*>(records),
                                         sizeof(ClothConstrainCoefficients));
}

void SkinnedCloth::SetCoefficients(const ClothConstrainCoefficients* data, size_t count)
{
    if (data == nullptr)
        return;
    if (count > m_Coefficients.size())
        m_Coefficients.resize(count);
    std::copy(data, data + count, m_Coefficients.begin());
    ApplyCoefficients();
}

// ---- The cloth pass ----

void SkinnedCloth::BindSkinnedBuffers(const uint8_t* positions, const uint8_t* normals, const uint8_t* tangents,
                                      int stride)
{
    SkinnedMeshRenderer* renderer = GetSkinnedMeshRenderer();
    Mesh* mesh = renderer != nullptr ? renderer->GetMesh() : nullptr;
    BindSkinnedBuffers(positions, normals, tangents, stride, mesh != nullptr ? mesh->GetVertexCount() : 0);
}

void SkinnedCloth::BindSkinnedBuffers(const uint8_t* positions, const uint8_t* normals, const uint8_t* tangents,
                                      int stride, int vertexCount)
{
    if (positions == nullptr || normals == nullptr || stride < int(sizeof(Vector3f)) || vertexCount <= 0)
    {
        // A detach (device reset) runs over the scenes' cloths, so it never re-creates one; and
        // the solver reads the constraints at every step, so it must forget them with us.
        if (m_SDKCloth != nullptr)
        {
            m_SDKCloth->SetConstrainPositions(nullptr, 0);
            m_SDKCloth->SetConstrainNormals(nullptr, 0);
        }
        ForgetBoundBuffers();
        return;
    }
    SkinnedMeshRenderer* renderer = GetSkinnedMeshRenderer();
    Mesh* mesh = renderer != nullptr ? renderer->GetMesh() : nullptr;
    const int32_t meshID = mesh != nullptr ? mesh->GetInstanceID() : 0;
    if (meshID != m_Mesh.GetInstanceID() || (mesh != nullptr && mesh->GetVertexCount() != m_CreatedVertexCount))
        Create();

    // Without a cloth no job writes back, so nothing would end the binding with the pass.
    if (m_SDKCloth == nullptr)
    {
        ForgetBoundBuffers();
        return;
    }
    // The solver reads one entry per particle; a buffer that holds fewer cannot constrain them.
    if (uint32_t(vertexCount) >= m_SDKCloth->GetParticleCount())
    {
        if (m_FirstHandOver)
        {
            m_FirstHandOver = false;
            m_SDKCloth->SetPositions(positions, uint32_t(stride));
        }
        m_SDKCloth->SetConstrainPositions(positions, uint32_t(stride));
        m_SDKCloth->SetConstrainNormals(normals, uint32_t(stride));
    }
    else
    {
        m_SDKCloth->SetConstrainPositions(nullptr, 0);
        m_SDKCloth->SetConstrainNormals(nullptr, 0);
    }
    // The renderer lends its mapped buffer for this pass, writable.
    m_SkinnedPositions = const_cast<uint8_t*>(positions);
    m_SkinnedNormals = const_cast<uint8_t*>(normals);
    m_SkinnedTangents = const_cast<uint8_t*>(tangents);
    m_SkinnedStride = stride;
    m_SkinnedVertexCount = uint32_t(vertexCount);
    m_SkinnedRotation = Quaternionf::identity();
    if (Transform* transform = GetTransform())
        m_SkinnedRotation = transform->GetRotation();
}

void SkinnedCloth::ReceiveSkinnedVertices(const uint8_t* positions, const uint8_t* normals, const uint8_t* tangents,
                                          int stride, int vertexCount)
{
    BindSkinnedBuffers(positions, normals, tangents, stride, vertexCount);
}

void SkinnedCloth::RendererVisibilityChanged(bool visible)
{
    // Only a change counts: a reason given twice, or given back without being held, would leave
    // the count off for good.
    if (visible != m_PausedWhileInvisible)
        return;
    m_PausedWhileInvisible = !visible;
    AdjustPauseCount(!visible);
}

void SkinnedCloth::SyncVisibilityPause(const SkinnedMeshRenderer& renderer)
{
    // A renderer that deforms while offscreen reports no visibility, so it never keeps a cloth asleep.
    const bool unseen = !renderer.GetUpdateWhenOffscreen() && !renderer.IsVisible();
    RendererVisibilityChanged(!unseen);
}

void SkinnedCloth::WriteBackSimulation()
{
    if (m_SkinnedPositions == nullptr)
        return;
    // From the cloth pass's space (world orientation) into the renderer's root space. The receive
    // buffers are left as the solver wrote them: a sleeping cloth writes nothing, and turning them
    // in place would turn it again at every frame.
    Matrix3x3f toRoot;
    QuaternionToMatrix3x3(Conjugate(m_SkinnedRotation), toRoot);

    // Only what both the bound buffer and the receive buffers hold: the mesh may have changed
    // since the buffer was deformed.
    const uint32_t vertexCount = std::min<uint32_t>(m_SkinnedVertexCount, uint32_t(m_VertexToParticle.size()));
    const uint32_t particleCount = std::min<uint32_t>(m_NumParticles, uint32_t(m_ParticlePositions.size()));
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        const uint32_t particle = i < particleCount ? i : m_VertexToParticle[i];
        if (particle >= particleCount)
            continue;
        WriteVector(m_SkinnedPositions, m_SkinnedStride, i, toRoot.MultiplyVector3(m_ParticlePositions[particle]));
        WriteVector(m_SkinnedNormals, m_SkinnedStride, i, toRoot.MultiplyVector3(m_ParticleNormals[particle]));
    }
    if (m_SkinnedTangents != nullptr)
        for (uint32_t i = 0; i < vertexCount; ++i)
            WriteVector(m_SkinnedTangents, m_SkinnedStride, i,
                        toRoot.MultiplyVector3(ReadVector(m_SkinnedTangents, m_SkinnedStride, i)));
    // The buffer is the renderer's only until its pass ends; a later step (an unseen renderer is
    // not deformed) must not write into it, nor may the solver read it.
    if (m_SDKCloth != nullptr)
    {
        m_SDKCloth->SetConstrainPositions(nullptr, 0);
        m_SDKCloth->SetConstrainNormals(nullptr, 0);
    }
    ForgetBoundBuffers();
}

template<class TransferFunction>
void SkinnedCloth::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_WorldVelocityScale, "m_WorldVelocityScale");
    transfer.Transfer(m_WorldAccelerationScale, "m_WorldAccelerationScale");
    transfer.Transfer(m_Coefficients, "m_Coefficients", kHideInEditorMask);
}

QUARN_IMPLEMENT_TRANSFER(SkinnedCloth)
