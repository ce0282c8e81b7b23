#include "Runtime/Dynamics/InteractiveCloth.h"

#include "External/PhysicsSDK/PhysicsCloth.h"
#include "External/PhysicsSDK/PhysicsClothSolver.h"
#include "Runtime/Dynamics/ClothScenes.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_OBJECT_CLASS(InteractiveCloth)

namespace
{
const char* const kInteractiveClothSource = "Runtime/Dynamics/Cloth";

void LogInteractiveClothError(const char* message, int32_t instanceID)
{
    LogMessageFromString(message, 0, kInteractiveClothSource, 0, kLogModeError, instanceID);
}

float ClampNonNegative(float value, int32_t instanceID)
{
    if (value < 0.0f)
    {
        LogInteractiveClothError("value must be greater than or equal to 0", instanceID);
        return 0.0f;
    }
    return value;
}

float ClampInteractiveClothUnit(float value, int32_t instanceID)
{
    value = ClampNonNegative(value, instanceID);
    if (value > 1.0f)
    {
        LogInteractiveClothError("value must be smaller than or equal to 1", instanceID);
        return 1.0f;
    }
    return value;
}

uint32_t AttachmentFlags(bool tearable, bool twoWayInteraction)
{
    return (twoWayInteraction ? kPhysicsClothAttachmentTwoWay : 0u) | (tearable ? kPhysicsClothAttachmentTearable : 0u);
}
} // namespace

template<class TransferFunction>
void ClothAttachment::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Collider, "m_Collider");
    transfer.Transfer(m_TwoWayInteraction, "m_TwoWayInteraction");
    transfer.Transfer(m_Tearable, "m_Tearable");
}

InteractiveCloth::InteractiveCloth(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Cloth(allocator, mode), m_Friction(0.5f), m_Density(1.0f), m_Pressure(0.0f), m_CollisionResponse(0.0f),
      m_TearFactor(0.0f), m_AttachmentTearFactor(0.5f), m_AttachmentResponse(0.2f), m_IsTeared(false),
      m_CreatedMesh(0)
{
}

InteractiveCloth::~InteractiveCloth()
{
    Cleanup();
}

void InteractiveCloth::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Friction = 0.5f;
    m_Density = 1.0f;
    m_Pressure = 0.0f;
    m_CollisionResponse = 0.0f;
    m_TearFactor = 0.0f;
    m_AttachmentTearFactor = 0.5f;
    m_AttachmentResponse = 0.2f;
    m_AttachedColliders.clear();
}

void InteractiveCloth::Create()
{
    Cleanup();
    m_CreatedMesh = m_Mesh.GetInstanceID();
    // An inactive cloth is built when its game object is activated, with its attachments.
    if (m_Mesh.ResolveChecked() == nullptr || GetGameObjectPtr() == nullptr || !IsGameObjectActive())
        return;
    m_IsTeared = false;
    if (!SetupMeshData(true, false, m_TearFactor > 0.0f ? 2 : 1))
        return;
    PhysicsClothSolver* solver = GetClothScenes().GetMainSceneSolver(GetPhysicsScene());
    if (solver == nullptr)
        return;

    PhysicsClothDesc desc;
    // The mesh is always cooked tearable, so a later tear factor needs no new cooking format.
    FillClothDesc(desc, true);
    desc.density = m_Density;
    desc.pressure = m_Pressure;
    desc.friction = m_Friction;
    if (m_TearFactor > 0.0f)
        desc.tearFactor = m_TearFactor + 1.0f;
    desc.collisionResponseCoefficient = m_CollisionResponse;
    desc.attachmentTearFactor = m_AttachmentTearFactor + 1.0f;
    desc.attachmentResponseCoefficient = m_AttachmentResponse;
    if (m_Pressure > 0.0f)
        desc.flags |= kPhysicsClothPressure;
    if (m_CollisionResponse > 0.0f)
        desc.flags |= kPhysicsClothCollisionTwoWay;
    if (m_TearFactor > 0.0f)
        desc.flags |= kPhysicsClothTearable;
    if (!CreateSDKCloth(*solver, desc))
        return;

    for (ClothAttachment& attachment : m_AttachedColliders)
    {
        Collider* collider = attachment.m_Collider.ResolveChecked();
        PhysicsShape* shape = collider != nullptr ? collider->GetShape() : nullptr;
        if (shape == nullptr)
            continue;
        m_SDKCloth->AttachToShape(*shape, AttachmentFlags(attachment.m_Tearable, attachment.m_TwoWayInteraction));
        m_ParametersChanged = true;
    }
}

void InteractiveCloth::AwakeAfterLoad(int mode)
{
    if (m_SDKCloth != nullptr)
    {
        if (m_Mesh.GetInstanceID() != m_CreatedMesh)
            Create();
        SetFriction(m_Friction);
        SetPressure(m_Pressure);
        SetCollisionResponse(m_CollisionResponse);
        SetAttachmentTearFactor(m_AttachmentTearFactor);
        SetAttachmentResponse(m_AttachmentResponse);
        SetTearFactor(m_TearFactor);
        SetDensity(m_Density);
    }
    Super::AwakeAfterLoad(mode);
}

// ---- Settings ----

void InteractiveCloth::SetFriction(float value)
{
    value = ClampInteractiveClothUnit(value, GetInstanceID());
    if (value != m_Friction)
    {
        m_Friction = value;
        m_ParametersChanged = true;
    }
    if (m_SDKCloth != nullptr)
        m_SDKCloth->SetFriction(value);
}

void InteractiveCloth::SetAttachmentResponse(float value)
{
    value = ClampInteractiveClothUnit(value, GetInstanceID());
    if (value != m_AttachmentResponse)
    {
        m_AttachmentResponse = value;
        m_ParametersChanged = true;
    }
    if (m_SDKCloth != nullptr)
        m_SDKCloth->SetAttachmentResponseCoefficient(value);
}

void InteractiveCloth::SetDensity(float value)
{
    if (!(value > 0.0f))
    {
        LogInteractiveClothError("value must be greater than 0", GetInstanceID());
        value = 0.0f;
    }
    if (value != m_Density)
    {
        m_Density = value;
        m_ParametersChanged = true;
    }
    // Masses come from the density when the cloth is made.
    if (m_SDKCloth != nullptr && m_SDKCloth->GetDensity() != m_Density)
        Create();
}

void InteractiveCloth::SetPressure(float value)
{
    value = ClampNonNegative(value, GetInstanceID());
    if (value != m_Pressure)
    {
        m_Pressure = value;
        m_ParametersChanged = true;
    }
    if (m_SDKCloth == nullptr)
        return;
    const bool applies = value > 0.0f && !m_IsTeared;
    if (applies)
        m_SDKCloth->SetPressure(value);
    SetClothFlag(kPhysicsClothPressure, applies);
}

void InteractiveCloth::SetCollisionResponse(float value)
{
    value = ClampNonNegative(value, GetInstanceID());
    if (value != m_CollisionResponse)
    {
        m_CollisionResponse = value;
        m_ParametersChanged = true;
    }
    if (m_SDKCloth == nullptr)
        return;
    if (value > 0.0f)
        m_SDKCloth->SetCollisionResponseCoefficient(value);
    SetClothFlag(kPhysicsClothCollisionTwoWay, value > 0.0f);
}

void InteractiveCloth::SetTearFactor(float value)
{
    value = ClampNonNegative(value, GetInstanceID());
    if (value != m_TearFactor)
    {
        m_TearFactor = value;
        m_ParametersChanged = true;
    }
    if (m_SDKCloth == nullptr)
        return;
    const bool tearable = (m_SDKCloth->GetFlags() & kPhysicsClothTearable) != 0;
    // A cloth that may tear needs room for the particles tearing adds.
    if ((value > 0.0f) != tearable)
        Create();
    else if (value > 0.0f)
        m_SDKCloth->SetTearFactor(value + 1.0f);
}

void InteractiveCloth::SetAttachmentTearFactor(float value)
{
    value = ClampNonNegative(value, GetInstanceID());
    if (value != m_AttachmentTearFactor)
    {
        m_AttachmentTearFactor = value;
        m_ParametersChanged = true;
    }
    if (m_SDKCloth != nullptr && value > 0.0f)
        m_SDKCloth->SetAttachmentTearFactor(value + 1.0f);
}

void InteractiveCloth::SetMesh(int32_t meshInstanceID)
{
    if (meshInstanceID == m_CreatedMesh)
        return;
    m_Mesh = PPtr<Mesh>(meshInstanceID);
    Create();
}

// ---- Steps ----

void InteractiveCloth::CheckForTear()
{
    if (m_SDKCloth == nullptr || m_NumParticlesWritten <= m_NumParticles)
        return;
    m_IsTeared = true;
    SetClothFlag(kPhysicsClothPressure, false);
}

void InteractiveCloth::FixedUpdate()
{
    Super::FixedUpdate();
    CheckForTear();
}

void InteractiveCloth::UpdateRenderData()
{
    CheckForTear();
    Super::UpdateRenderData();
}

void InteractiveCloth::Pause()
{
    Super::Pause();
    SetClothFlag(kPhysicsClothStatic | kPhysicsClothDisableCollision, true);
}

void InteractiveCloth::Resume()
{
    Super::Resume();
    SetClothFlag(kPhysicsClothStatic | kPhysicsClothDisableCollision, false);
}

// ---- Attachments and forces ----

void InteractiveCloth::AttachToCollider(Collider* collider, bool tearable, bool twoWayInteraction)
{
    if (m_SDKCloth == nullptr || collider == nullptr)
        return;
    PhysicsShape* shape = collider->GetShape();
    if (shape == nullptr)
        return;
    m_SDKCloth->AttachToShape(*shape, AttachmentFlags(tearable, twoWayInteraction));
    m_ParametersChanged = true;
}

void InteractiveCloth::DetachFromCollider(Collider* collider)
{
    if (m_SDKCloth == nullptr || collider == nullptr || !collider->IsGameObjectActive())
        return;
    PhysicsShape* shape = collider->GetShapeIfExists();
    if (shape == nullptr)
        return;
    m_SDKCloth->DetachFromShape(*shape);
    m_ParametersChanged = true;
}

void InteractiveCloth::AddForceAtPosition(const Vector3f& force, const Vector3f& position, float radius, int32_t mode)
{
    if (m_SDKCloth == nullptr)
        return;
    if (!m_IsPaused)
        m_SDKCloth->WakeUp(kWakeUpCounter);
    m_SDKCloth->AddDirectedForceAtPos(position, force, radius, mode);
}

template<class TransferFunction>
void InteractiveCloth::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_Friction, "m_Friction");
    transfer.Transfer(m_Density, "m_Density");
    transfer.Transfer(m_Pressure, "m_Pressure");
    transfer.Transfer(m_CollisionResponse, "m_CollisionResponse");
    transfer.Transfer(m_AttachmentTearFactor, "m_AttachmentTearFactor");
    transfer.Transfer(m_AttachmentResponse, "m_AttachmentResponse");
    transfer.Transfer(m_TearFactor, "m_TearFactor");
    transfer.Transfer(m_AttachedColliders, "m_AttachedColliders");
}

QUARN_IMPLEMENT_TRANSFER(InteractiveCloth)
