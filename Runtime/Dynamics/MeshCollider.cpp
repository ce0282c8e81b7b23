/*
 * Builds and tears down a collider's physics shape around a cooked collision mesh. Loading, Reset,
 * the setters and scale changes can all lead to CreateShape, which picks a shared or a private
 * collision mesh and hands it to CreateShapeFromMesh; CleanupShape undoes all of it. A build that
 * yields no shape is cleaned up at once, so without a shape no collision mesh is held and no link
 * to the Mesh remains. RecreateShape is the short path that keeps the cooked mesh and replaces the
 * shape alone.
 */
#include "Runtime/Dynamics/MeshCollider.h"

#include "External/PhysicsSDK/PhysicsMeshes.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(MeshCollider)

namespace
{
// The shape may be built around collision meshes that the Mesh owns, so it has to go when the Mesh
// goes. m_Mesh itself keeps its ID.
void OnMeshDeleted(Object* receiver, int, const MessageArgument&)
{
    static_cast<MeshCollider*>(receiver)->CleanupShape();
}
} // namespace

MeshCollider::MeshCollider(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Collider(allocator, mode), m_SmoothSphereCollisions(false), m_Convex(false), m_UsesSharedMesh(false),
      m_BuiltFromMeshID(0), m_ConvexMesh(nullptr), m_TriangleMesh(nullptr), m_MeshUserNode(this)
{
}

MeshCollider::~MeshCollider()
{
    // The base destructor would release the shape but not a private collision mesh.
    CleanupShape();
}

void MeshCollider::InitializeClass()
{
    GameObject::RegisterMessageCallback(ClassID::MeshCollider, kDidModifyMeshDelete, &OnMeshDeleted,
                                        MessageArgument::kNoParameter);
}

void MeshCollider::ResetToDefaults()
{
    Super::ResetToDefaults();
    GameObject* gameObject = GetGameObjectPtr();
    MeshFilter* filter = gameObject != nullptr ? gameObject->QueryComponent<MeshFilter>() : nullptr;
    // A mesh chosen earlier is kept: only an empty reference is filled from the MeshFilter on the
    // same game object.
    if (filter != nullptr && m_Mesh.IsNull() && filter->GetSharedMesh() != m_Mesh)
    {
        m_Mesh = filter->GetSharedMesh();
        if (IsGameObjectActive())
            CreateShape(nullptr);
    }
    m_SmoothSphereCollisions = false;
    m_Convex = false;
}

// Loading writes the fields without the setters, so the live shape is compared with them here. The
// shape is fetched again before the second test because the first rebuild may have replaced it or
// left none; a rebuilt shape already carries both settings and passes that test.
void MeshCollider::AwakeAfterLoad(int mode)
{
    PhysicsShape* shape = GetShapeIfExists();
    if (shape != nullptr && (shape->GetType() == kPhysicsShapeConvex) != m_Convex)
        CreateShape(nullptr);
    shape = GetShapeIfExists();
    if (shape != nullptr &&
        ((shape->GetMeshFlags() & kPhysicsMeshSmoothSphereCollisions) != 0) != m_SmoothSphereCollisions)
        CreateShape(nullptr);
    // The built ID starts at 0, so this also makes the first shape of an active collider with a
    // mesh assigned.
    if (m_Mesh.GetInstanceID() != m_BuiltFromMeshID && IsGameObjectActive())
        CreateShape(nullptr);
    Super::AwakeAfterLoad(mode);
}

void MeshCollider::SetSharedMesh(int32_t meshInstanceID)
{
    if (meshInstanceID == m_BuiltFromMeshID)
        return;
    m_Mesh = PPtr<Mesh>(meshInstanceID);
    if (IsGameObjectActive())
        CreateShape(nullptr);
}

void MeshCollider::SetConvex(bool convex)
{
    // A hull and a triangle mesh are cooked differently, so a live shape cannot be switched over
    // and goes through a full CreateShape.
    m_Convex = convex;
    if (GetShapeIfExists() != nullptr)
        CreateShape(nullptr);
}

void MeshCollider::SetSmoothSphereCollisions(bool smooth)
{
    m_SmoothSphereCollisions = smooth;
    if (GetShapeIfExists() != nullptr)
        CreateShape(nullptr);
}

void MeshCollider::CreateShape(Rigidbody* ignoreRigidbody)
{
    if (GetShapeIfExists() != nullptr)
        CleanupShape();
    Mesh* mesh = m_Mesh.ResolveChecked();
    if (mesh == nullptr)
    {
        m_BuiltFromMeshID = 0;
        return;
    }
    // Recorded before the checks below, so a mesh that yields no shape still counts as tried:
    // AwakeAfterLoad does not try it again because of its ID. An unresolved mesh records 0 instead
    // and is tried at the next awake.
    m_BuiltFromMeshID = mesh->GetInstanceID();
    // Without a scene a cook could only be thrown away.
    if (GetPhysicsScene() == nullptr)
        return;
    if (mesh->GetCollisionTriangles().size() < 3 || mesh->GetVertexCount() == 0)
        return;
    Transform* transform = GetColliderTransform();
    if (transform == nullptr)
        return;

    Matrix4x4f scaleMatrix;
    const int scaleType = transform->GetScaleOnlyMatrix(scaleMatrix);
    PhysicsConvexMesh* convexMesh = nullptr;
    PhysicsTriangleMesh* triangleMesh = nullptr;
    // Scaled colliders bake their scale into a mesh of their own: the shape carries no scale.
    // Stale shared meshes no longer match the mesh's vertices.
    if ((scaleType & (kUniformScaleTransform | kNonUniformScaleTransform)) != 0 || mesh->ArePhysicsMeshesStale())
    {
        // CleanupShape reads this flag to decide whether the collision mesh is released, so it has
        // to match the source chosen here.
        m_UsesSharedMesh = false;
        if (m_Convex)
            convexMesh = mesh->CreatePhysicsConvexMesh(scaleMatrix, scaleType);
        else
            triangleMesh = mesh->CreatePhysicsTriangleMesh(scaleMatrix, scaleType);
    }
    else
    {
        m_UsesSharedMesh = true;
        if (m_Convex)
            convexMesh = mesh->GetSharedConvexMesh();
        else
            triangleMesh = mesh->GetSharedTriangleMesh();
    }
    if (convexMesh == nullptr && triangleMesh == nullptr)
        return;
    m_ConvexMesh = convexMesh;
    m_TriangleMesh = triangleMesh;
    // From here on the collider holds the mesh and the link, and a refused shape must give both
    // back through CleanupShape below.
    mesh->AddUser(m_MeshUserNode);
    CreateShapeFromMesh(convexMesh, triangleMesh, ignoreRigidbody);
    if (GetShapeIfExists() == nullptr)
        CleanupShape();
}

void MeshCollider::CreateShapeFromMesh(PhysicsConvexMesh* convexMesh, PhysicsTriangleMesh* triangleMesh,
                                       Rigidbody* ignoreRigidbody)
{
    PhysicsShapeDesc desc;
    // m_Convex selects the argument that counts; when that one is null no shape is made, and the
    // callers find out by asking for the shape afterwards.
    if (m_Convex)
    {
        if (convexMesh == nullptr)
            return;
        desc.type = kPhysicsShapeConvex;
        desc.convexMesh = convexMesh;
    }
    else
    {
        if (triangleMesh == nullptr)
            return;
        desc.type = kPhysicsShapeTriangleMesh;
        desc.triangleMesh = triangleMesh;
    }
    desc.meshFlags = m_SmoothSphereCollisions ? static_cast<uint32_t>(kPhysicsMeshSmoothSphereCollisions) : 0u;
    CreateShapeFromDesc(desc, true, ignoreRigidbody);
}

void MeshCollider::ReleaseShapeOnly()
{
    Collider::CleanupShape();
}

void MeshCollider::CleanupShape()
{
    m_MeshUserNode.Unlink();
    ReleaseShapeOnly();
    // A private mesh is released only after the shape that used it is gone. The collision mesh
    // is forgotten even when no shape was made around it (the body refused it).
    if (!m_UsesSharedMesh)
    {
        // A shared mesh belongs to the Mesh and may serve other colliders, so just the pointers to
        // it are dropped.
        ReleasePhysicsConvexMesh(m_ConvexMesh);
        ReleasePhysicsTriangleMesh(m_TriangleMesh);
    }
    m_ConvexMesh = nullptr;
    m_TriangleMesh = nullptr;
}

void MeshCollider::RecreateShape()
{
    if (GetShapeIfExists() == nullptr)
        return;
    // CleanupShape would not do here: it releases a private mesh and clears both pointers that the
    // next call needs.
    ReleaseShapeOnly();
    CreateShapeFromMesh(m_ConvexMesh, m_TriangleMesh, nullptr);
    if (GetShapeIfExists() == nullptr)
        CleanupShape();
}

void MeshCollider::ScaleChanged()
{
    CreateShape(nullptr);
}

void MeshCollider::TransformChanged(int mask)
{
    FollowTransformChange(mask, false);
}

template<class TransferFunction>
void MeshCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(kSerializedVersion);
    transfer.Transfer(m_SmoothSphereCollisions, "m_SmoothSphereCollisions");
    transfer.Transfer(m_Convex, "m_Convex");
    // The two flags before this are single bytes; aligning is part of the stored layout, and the
    // mesh reference follows it.
    transfer.AlignStream();
    transfer.Transfer(m_Mesh, "m_Mesh");
}

QUARN_IMPLEMENT_TRANSFER(MeshCollider)
