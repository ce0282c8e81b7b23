/*
 * Gives a terrain its collision: one static height-field shape, plus a capsule actor for each tree
 * whose prefab has a capsule collider. CreateShape tears down the previous state, builds the field
 * from the heightmap's shared physics data, lists this collider with that heightmap and, in play
 * mode, adds the trees. CleanupShape undoes all of it and also runs when the terrain asset
 * announces its end. The pose follows the transform's position only, so the terrain stays aligned
 * to the world axes.
 */
#include "Runtime/Terrain/TerrainCollider.h"

#include <algorithm>
#include <cmath>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsQueries.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_OBJECT_CLASS(TerrainCollider)

namespace
{
// The cast relies on InitializeClass registering this callback under the TerrainCollider class ID.
void TerrainColliderHearTerrainChanged(Object* receiver, int, const MessageArgument& argument)
{
    // Height changes arrive through the heightmap's list; only the asset's end matters here.
    if (argument.GetInt() == kTerrainWillBeDestroyed)
        static_cast<TerrainCollider*>(receiver)->CleanupShape();
}
} // namespace

// The inverse size of 1 holds until CreateShape puts in the real one; it keeps GetTextureCoordAt
// defined before then.
TerrainCollider::TerrainCollider(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Collider(allocator, mode), m_CreateTreeColliders(true), m_ListedIn(nullptr), m_InverseSize(1.0f, 1.0f, 1.0f)
{
}

// Must run while the members still exist: it takes this collider off the heightmap's user list,
// which would otherwise keep a pointer to a dead object.
TerrainCollider::~TerrainCollider()
{
    CleanupShape();
}

void TerrainCollider::InitializeClass()
{
    GameObject::RegisterMessageCallback(ClassID::TerrainCollider, kTerrainChanged, &TerrainColliderHearTerrainChanged,
                                        MessageArgument::kIntParameter);
}

TerrainData* TerrainCollider::GetTerrainData() const
{
    return m_TerrainData;
}

void TerrainCollider::SetTerrainData(PPtr<TerrainData> terrainData)
{
    if (terrainData == m_TerrainData)
        return;
    // The new asset can be stored before the old shape is gone because CleanupShape unlists
    // through m_ListedIn, not through m_TerrainData.
    m_TerrainData = terrainData;
    CreateShape(nullptr);
}

void TerrainCollider::CreateShape(Rigidbody* ignoreRigidbody)
{
    CleanupShape();
    TerrainData* data = m_TerrainData;
    if (data == nullptr)
        return;
    Heightmap& heightmap = data->m_Heightmap;
    // The height field belongs to the heightmap and is built on first need; the second test covers
    // a build that yields none.
    if (heightmap.GetNxHeightField() == nullptr)
        heightmap.CreateNxHeightField();
    if (heightmap.GetNxHeightField() == nullptr)
        return;

    PhysicsShapeDesc desc;
    desc.type = kPhysicsShapeHeightField;
    desc.heightField = heightmap.GetNxHeightField();
    // Spreads the stored sample range over the terrain's height: a sample of kMaxHeightValue comes
    // out exactly scale.y high.
    desc.heightScale = heightmap.GetScale().y / Heightmap::kMaxHeightValue;
    desc.rowScale = heightmap.GetScale().x;
    desc.columnScale = heightmap.GetScale().z;
    // Clears the low seven bits of the index, so 0x1A3 becomes 0x180.
    desc.materialIndexHighBits = static_cast<uint16_t>(heightmap.GetMaterialIndex() & ~0x7F);
    desc.holeMaterial = 1;
    desc.meshFlags = kPhysicsMeshSmoothSphereCollisions;
    const Vector3f size = heightmap.GetSize();
    m_InverseSize = Vector3f(1.0f / size.x, 1.0f / size.y, 1.0f / size.z);

    CreateShapeFromDesc(desc, true, ignoreRigidbody);
    // Without a shape the collider is not listed as a user and gets no trees, so there is nothing
    // to undo later.
    if (GetShapeIfExists() == nullptr)
        return;
    heightmap.AddShapeUser(this);
    // Remembers which heightmap holds the listing, since m_TerrainData may point elsewhere by the
    // time of cleanup.
    m_ListedIn = &heightmap;
    if (m_CreateTreeColliders && IsPlayModeActive())
        CreateTreeColliders();
}

void TerrainCollider::CleanupShape()
{
    // Waking has to come before the release, because the search area is taken from the shape's own
    // bounds. The sphere encloses the bounding box with one unit to spare: a box of 60 by 20 by 30
    // has a diagonal of 70, giving a radius of 36.
    PhysicsScene* scene = GetPhysicsScene();
    // Sleeping bodies resting on the field would not notice it change or go: they are woken.
    PhysicsShape* shape = GetShapeIfExists();
    if (shape != nullptr && scene != nullptr)
    {
        Vector3f min;
        Vector3f max;
        shape->GetWorldBounds(min, max);
        std::vector<PhysicsShape*> near;
        scene->OverlapSphereShapes((min + max) * 0.5f, Magnitude(max - min) * 0.5f + 1.0f, kPhysicsDynamicShapes,
                                   kPhysicsAllGroups, near);
        for (PhysicsShape* other : near)
        {
            if (other->GetActor().IsDynamic())
                other->GetActor().WakeUp();
        }
    }
    Collider::CleanupShape();
    // Each tree capsule sits alone on its own actor, so releasing the actor takes the shape with
    // it. The stored pointers are dead after that, hence the clear.
    for (PhysicsShape* shape : m_TreeShapes)
    {
        if (scene != nullptr)
            scene->ReleaseActor(shape->GetActor());
    }
    m_TreeShapes.clear();
    if (m_ListedIn != nullptr)
    {
        m_ListedIn->RemoveShapeUser(this);
        m_ListedIn = nullptr;
    }
}

// Maps a world point to its fraction of the terrain along x and z; height is ignored and nothing
// is clamped, so points outside the terrain fall outside 0..1. With the origin at x = 100 and a
// width of 500, world x 350 gives 250 / 500 = 0.5.
bool TerrainCollider::GetTextureCoordAt(const Vector3f& worldPoint, Vector2f& outCoord) const
{
    const Transform* transform = GetColliderTransform();
    const Vector3f origin = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    outCoord = Vector2f((worldPoint.x - origin.x) * m_InverseSize.x, (worldPoint.z - origin.z) * m_InverseSize.z);
    return true;
}

void TerrainCollider::TransformChanged(int mask)
{
    Collider::TransformChanged(mask);
    if (GetShapeIfExists() != nullptr)
        UpdateStaticShapePose();
}

void TerrainCollider::UpdateStaticShapePose()
{
    PhysicsShape* shape = GetShapeIfExists();
    Transform* transform = GetColliderTransform();
    if (shape == nullptr || transform == nullptr)
        return;
    // Rotation is fixed to identity, matching GetTextureCoordAt, which subtracts the position
    // alone.
    const PhysicsPose pose(transform->GetPosition(), Quaternionf::identity());
    if (!IsFinitePose(pose.position, pose.rotation))
    {
        ErrorString("Invalid parameter because it was infinity or nan.");
        return;
    }
    shape->SetGlobalPose(pose);
}

void TerrainCollider::CreateTreeColliders()
{
    TerrainData* data = m_TerrainData;
    PhysicsScene* scene = GetPhysicsScene();
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = GetColliderTransform();
    if (data == nullptr || scene == nullptr || gameObject == nullptr || transform == nullptr)
        return;
    const Heightmap& heightmap = data->m_Heightmap;
    // N samples span N - 1 cells: 513 samples at a scale of 2 cover 1024 units.
    const Vector3f size((heightmap.GetWidth() - 1) * heightmap.GetScale().x, heightmap.GetScale().y,
                        (heightmap.GetHeight() - 1) * heightmap.GetScale().z);
    const Vector3f origin = transform->GetPosition();

    PhysicsActorDesc actorDesc;
    // A mask of -1 is taken as not yet computed and worked out here. A stay handler outranks enter
    // or exit handlers when the group is chosen.
    int mask = gameObject->GetSupportedMessages();
    if (mask == -1)
        mask = gameObject->RecomputeSupportedMessages();
    actorDesc.group = mask != -1 && (mask & kCollisionStayMessageBit) != 0         ? 2
                      : mask != -1 && (mask & kCollisionEnterOrExitMessageBit) != 0 ? 1
                                                                                    : 0;
    PhysicsShapeDesc capsule;
    capsule.type = kPhysicsShapeCapsule;
    capsule.materialIndex = GetMaterialIndex();
    capsule.userData = this;
    // The description holds a pointer to this one capsule, so changing its fields in the loop is
    // enough to shape the next actor.
    actorDesc.shapes.push_back(&capsule);

    const std::vector<TreePrototype>& prototypes = data->m_TreeDatabase.m_TreePrototypes;
    for (const TreeInstance& instance : data->m_TreeDatabase.m_Instances)
    {
        // A negative index from a damaged file is as missing as one past the end.
        if (instance.index < 0 || static_cast<size_t>(instance.index) >= prototypes.size())
        {
            ErrorString("Prototype for tree missing.");
            continue;
        }
        GameObject* prefab = prototypes[instance.index].prefab;
        // A tree whose prefab is gone or has no capsule collider is skipped without an error: it
        // simply has no collision.
        CapsuleCollider* source = prefab != nullptr ? prefab->QueryComponent<CapsuleCollider>() : nullptr;
        if (source == nullptr)
            continue;
        const float w = instance.widthScale;
        const float hs = instance.heightScale;
        const float height = std::max(std::fabs(source->GetHeight() * hs), kMinimumSize);
        const float radius = std::max(source->GetRadius() * std::fabs(w), kMinimumSize);
        // The capsule height leaves out the two round caps. A source 10 high with radius 0.5,
        // scaled 1.5 in height and 2 in width, becomes 15 high with radius 1, leaving 13. Trees
        // wider than tall would go negative and are held at kMinimumSize.
        capsule.height = std::max(height - 2.0f * radius, kMinimumSize);
        capsule.radius = radius;
        capsule.group = static_cast<uint16_t>(prefab->GetLayer() & 31u);
        const Vector3f& center = source->GetCenter();
        // Instance positions are fractions of the terrain size: x = 0.25 on 1024 units with the
        // origin at 100 gives 356, before the scaled capsule centre is added.
        actorDesc.globalPose = PhysicsPose(Vector3f(instance.position.x * size.x, instance.position.y * size.y,
                                                    instance.position.z * size.z) +
                                               origin + Vector3f(center.x * w, center.y * hs, center.z * w),
                                           Quaternionf::identity());
        PhysicsActor* actor = scene->CreateActor(actorDesc);
        if (actor == nullptr)
            continue;
        // An actor without shapes is released at once, as the line that stores the first shape
        // needs one to exist, and CleanupShape finds actors only through those shapes.
        if (actor->GetShapeCount() == 0)
        {
            scene->ReleaseActor(*actor);
            continue;
        }
        m_TreeShapes.push_back(actor->GetShapes()[0]);
    }
}

template<class TransferFunction>
void TerrainCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Field order and this alignment are part of the stored layout; changing either breaks reading
    // of existing binary data.
    transfer.AlignStream();
    transfer.Transfer(m_TerrainData, "m_TerrainData");
    transfer.Transfer(m_CreateTreeColliders, "m_CreateTreeColliders");
}

QUARN_IMPLEMENT_TRANSFER(TerrainCollider)
