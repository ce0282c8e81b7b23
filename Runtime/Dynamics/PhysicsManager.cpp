/*
 * Owns the process-wide physics SDK and its two scenes, and steps, queries and configures the main
 * one on behalf of the engine. Settings live in two places: gravity, the layer matrix and the
 * default material are members that AwakeAfterLoad pushes into the main scene, while thresholds
 * and velocities are held by the SDK itself and read back from it. A fixed step records the poses
 * interpolation starts from, simulates, writes the results into the transforms and then dispatches
 * contact reports; Interpolate later shows poses between or beyond the steps. Queries reject
 * non-finite input, limit the distance, ask the main scene and turn shapes back into colliders
 * through their user data. InitializePhysics has to come first, because without an SDK or a scene
 * the work here is skipped.
 */
#include "Runtime/Dynamics/PhysicsManager.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsMaterial.h"
#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsQueries.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "PlatformDependent/Posix/SystemInfo.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/ClothScenes.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SimulationReports.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(PhysicsManager)

namespace
{
const Vector3f kDefaultGravity(0.0f, -9.81f, 0.0f);
const int kDefaultSolverIterationCount = 6;
const float kDefaultSkinWidth = 0.01f;
// A set bit means that the two layers collide, so a row with this value collides with all 32
// layers.
const uint32_t kAllLayers = 0xFFFFFFFFu;
const uint32_t kDisableSceneMutexFlag = 0x40;

// Contact reports each actor group asks for: none, start and end, start, end and every step.
const uint32_t kActorGroupReportFlags[3] = {0, kPhysicsNotifyOnStartTouch | kPhysicsNotifyOnEndTouch,
                                            kPhysicsNotifyOnStartTouch | kPhysicsNotifyOnEndTouch |
                                                kPhysicsNotifyOnTouch};

// Accepts 0 to kLayerCount - 1 for both numbers. Callers rely on it before they shift by a layer
// or index the matrix with it, and change nothing when it fails.
bool CheckLayerNumbers(int layer1, int layer2)
{
    if (layer1 < 0 || layer1 >= PhysicsManager::kLayerCount || layer2 < 0 || layer2 >= PhysicsManager::kLayerCount)
    {
        ErrorString(FormatString("layer numbers must be between 0 and %d", PhysicsManager::kLayerCount));
        return false;
    }
    return true;
}

// One bad component rejects the ray. The distance is not looked at here, so callers test it for
// NaN themselves.
bool IsFiniteRay(const Ray& ray)
{
    const Vector3f& o = ray.GetOrigin();
    const Vector3f& d = ray.GetDirection();
    return std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z) && std::isfinite(d.x) &&
           std::isfinite(d.y) && std::isfinite(d.z);
}

// +infinity is a valid distance (clipped later); NaN and −infinity are not.
bool IsFiniteSweep(const Vector3f& point1, const Vector3f& point2, float radius, const Vector3f& direction,
                   float distance)
{
    // The last test turns away zero, negative lengths and −infinity, while +infinity passes both
    // distance tests.
    return IsFiniteVector(point1) && IsFiniteVector(point2) && std::isfinite(radius) && IsFiniteVector(direction) &&
           !std::isnan(distance) && distance > 0.0f;
}

PhysicsRay ToPhysicsRay(const Ray& ray)
{
    return PhysicsRay(ray.GetOrigin(), ray.GetDirection());
}

// Caps +infinity and anything else above the SDK's largest float. A NaN would pass straight
// through, since its comparison is false, which is why the ray queries reject NaN before they call
// this.
float ClipRayDistance(float distance)
{
    return distance > kPhysicsMaxFloat ? kPhysicsMaxFloat : distance;
}

// Only +infinity is replaced; a large finite distance stays as it is. The result has to be finite
// because callers multiply the direction by it: infinity times the zero components of (0, 0, 1)
// would give NaN.
float ClipSweepDistance(float distance)
{
    return std::isinf(distance) && distance > 0.0f ? PhysicsManager::kInfiniteSweepDistance : distance;
}

PhysicsCapsule MakeCapsule(const Vector3f& point1, const Vector3f& point2, float radius)
{
    PhysicsCapsule capsule;
    capsule.points[0] = point1;
    capsule.points[1] = point2;
    capsule.radius = radius;
    return capsule;
}

// The collider comes from the shape's user data and is null when the hit names no shape.
RaycastHit ConvertLayerRaycastHit(const PhysicsRaycastHit& hit)
{
    RaycastHit result;
    result.point = hit.worldImpact;
    result.normal = hit.worldNormal;
    result.faceIndex = hit.faceIndex;
    result.distance = hit.distance;
    result.barycentricCoordinate = Vector2f(hit.u, hit.v);
    result.collider = hit.shape != nullptr ? static_cast<Collider*>(hit.shape->GetUserData()) : nullptr;
    return result;
}

// The SDK reports how far along the sweep the hit lies, so a fraction of 0.25 on a sweep of 20
// gives a distance of 5. The sweepDistance passed in must be the clipped one the sweep was really
// made with. No barycentric coordinate is filled in for sweeps.
RaycastHit ConvertLayerSweepHit(const PhysicsSweepHit& hit, float sweepDistance)
{
    RaycastHit result;
    result.point = hit.point;
    result.normal = hit.normal;
    result.faceIndex = hit.faceIndex;
    result.distance = hit.fraction * sweepDistance;
    result.collider = hit.shape != nullptr ? static_cast<Collider*>(hit.shape->GetUserData()) : nullptr;
    return result;
}

// Read when InitializePhysics creates the SDK; a change after that has no effect on the SDK
// already running.
uint32_t s_RequestedSDKVersion = kPhysicsSDKVersion;
// Owns the SDK. The scenes below are plain pointers released through it, so they have to go before
// it is reset.
std::unique_ptr<PhysicsSDK> s_SDK;
PhysicsScene* s_MainScene = nullptr;
// Outlives the rebuild of the main scene in ResetForNewLevel; only CleanupPhysics releases it.
PhysicsScene* s_SecondaryScene = nullptr;

float Clamp01(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// Keeps the count within 1 to 100: 0 becomes 1 and 250 becomes 100.
int ClampSolverIterationCount(int count)
{
    return count < 1 ? 1 : (count > 100 ? 100 : count);
}

// Runs at start-up and again when ResetForNewLevel has dropped the main scene. The secondary scene
// is made only when there is none, so a rebuild keeps the existing one. If the main scene can't be
// made, s_MainScene is left null and the cloth scenes are not created either.
void CreatePhysicsScenes()
{
    PhysicsSceneDesc desc;
    desc.gravity = Vector3f(0.0f, 0.0f, 0.0f);
    desc.maxTimestep = 1.0f / 60.0f;
    desc.maxIterations = 8;
    desc.flags = kDisableSceneMutexFlag;
    if (s_SecondaryScene == nullptr)
        s_SecondaryScene = s_SDK->CreateScene(desc);
    s_MainScene = s_SDK->CreateScene(desc);
    if (s_MainScene == nullptr)
        return;
    // The main scene gets its own gravity and timing in place of the shared descriptor's; the
    // secondary scene keeps zero gravity and the 1/60 second limit. AwakeAfterLoad replaces this
    // gravity with the manager's.
    s_MainScene->SetGravity(kDefaultGravity);
    s_MainScene->SetTiming(1.0f, 8, kPhysicsTimestepVariable);
    // A pair reports whatever either of its groups asks for: groups 0 and 1 give start and end,
    // groups 0 and 2 add every step, and group 0 with itself gives nothing.
    for (uint16_t i = 0; i < 3; ++i)
    {
        for (uint16_t j = 0; j < 3; ++j)
            s_MainScene->SetActorGroupPairFlags(i, j, kActorGroupReportFlags[i] | kActorGroupReportFlags[j]);
    }
    // Holds until ApplyLayerCollisionMatrix runs, which sets every pair from the matrix, this one
    // included.
    s_MainScene->SetGroupCollisionFlag(3, 3, false);
    GetClothScenes().Create(s_SDK.get(), GetProcessorCount());
    // Index 1: frictionless; index 2: friction switched off altogether.
    PhysicsMaterialDesc frictionless;
    // Both are made straight after the scene, before any PhysicMaterial adds its own, so that they
    // get these fixed indices. ResetForNewLevel recreates the saved materials only once this
    // function has returned.
    frictionless.dynamicFriction = 0.0f;
    frictionless.staticFriction = 0.0f;
    s_MainScene->CreateMaterial(frictionless);
    // The same descriptor is used again, so the second material has zero friction values as well
    // as the flag.
    frictionless.flags = kPhysicsMaterialDisableFriction;
    s_MainScene->CreateMaterial(frictionless);
}

// Pairs a material with a copy of its scene state, which stays valid after the scene and its
// materials are gone. The material pointer is not owned.
struct SavedMaterial
{
    PhysicMaterial* material;
    PhysicsMaterialDesc desc;
};

// Every PhysicMaterial's scene material is saved and released; the materials forget them.
std::vector<SavedMaterial> SaveAndReleaseSceneMaterials()
{
    std::vector<SavedMaterial> saved;
    std::vector<Object*> materials;
    Object::CollectObjectsOfClass(ClassID::PhysicMaterial, &materials);
    for (Object* object : materials)
    {
        // Materials that have no scene material, such as those not yet awakened, are skipped and
        // do not appear in the result.
        PhysicMaterial* material = static_cast<PhysicMaterial*>(object);
        PhysicsMaterial* sceneMaterial = material->GetSceneMaterial();
        if (sceneMaterial == nullptr)
            continue;
        SavedMaterial entry{material, PhysicsMaterialDesc()};
        // The state has to be read before the release below, while the scene material still
        // exists.
        sceneMaterial->SaveToDesc(entry.desc);
        saved.push_back(entry);
        if (s_MainScene != nullptr)
            s_MainScene->ReleaseMaterial(*sceneMaterial);
        material->ForgetSceneMaterial();
    }
    return saved;
}

// Colliders (character controllers and wheels among them) and bodies give up what they hold in a
// scene that is about to be released, through their own clean-up while the scene still stands:
// afterwards they hold nothing of it, their setters do nothing and their destruction touches no
// freed actor, and a new scene gets theirs when they are woken again. Joint components must have
// forgotten their joints first, since releasing an actor releases the joints on it.
void ReleaseComponentObjectsIn(const PhysicsScene& scene)
{
    // Colliders are handled before bodies because a shape's scene is found through its actor, and
    // that actor must still be there to ask.
    std::vector<Object*> objects;
    Object::CollectObjectsOfClass(ClassID::Collider, &objects);
    for (Object* object : objects)
    {
        Collider* collider = static_cast<Collider*>(object);
        const PhysicsShape* shape = collider->GetShapeIfExists();
        // Comparing scene addresses leaves the objects of the other scene alone, so CleanupPhysics
        // can call this once for each scene.
        if (shape != nullptr && &shape->GetActor().GetScene() == &scene)
            collider->CleanupShape();
    }
    objects.clear();
    Object::CollectObjectsOfClass(ClassID::Rigidbody, &objects);
    for (Object* object : objects)
    {
        Rigidbody* body = static_cast<Rigidbody*>(object);
        if (body->GetActor() != nullptr && &body->GetActor()->GetScene() == &scene)
            body->ReleaseActor(false);
    }
}
} // namespace

// May return null while no manager is registered, and the registered one need not be the instance
// whose method is running.
PhysicsManager* GetPhysicsManager()
{
    return static_cast<PhysicsManager*>(GetGameManager(kPhysicsManagerSlot));
}

PhysicsSDK* GetPhysicsSDK()
{
    return s_SDK.get();
}

PhysicsScene* GetPhysicsScene()
{
    return s_MainScene;
}

PhysicsScene* GetSecondaryPhysicsScene()
{
    return s_SecondaryScene;
}

// Must be called before InitializePhysics to take effect.
void PhysicsManager::SetRequestedSDKVersion(uint32_t version)
{
    s_RequestedSDKVersion = version;
}

// Calling it again while an SDK exists creates nothing new.
void PhysicsManager::InitializePhysics()
{
    // Lets data stored under the other spelling read into the current field. It comes ahead of the
    // SDK check, so it is registered even if loading physics then fails.
    SafeBinaryRead::RegisterFieldRename("PhysicsManager", "m_BounceTreshold", "m_BounceThreshold");
    if (s_SDK != nullptr)
        return;
    s_SDK = PhysicsSDK::Create(s_RequestedSDKVersion);
    if (s_SDK == nullptr)
    {
        // s_SDK stays null from here on: the setting getters return fixed values, and queries find
        // no scene and report no hits.
        ErrorString("Couldn't load physics");
        return;
    }
    s_SDK->SetParameter(kPhysicsImprovedSpringSolver, 0.0f);
    CreatePhysicsScenes();
}

// The order matters. Whatever points into a scene lets go while that scene still stands, then the
// scenes are released, and the SDK that made them goes last. With no SDK there is nothing to do,
// so a second call is harmless.
void PhysicsManager::CleanupPhysics()
{
    if (s_SDK == nullptr)
        return;
    // The returned descriptors are dropped; here only the release and the forgetting count.
    SaveAndReleaseSceneMaterials();
    if (PhysicsManager* manager = GetPhysicsManager())
    {
        if (s_MainScene != nullptr)
            manager->m_Reports->Release(*s_MainScene);
    }
    Joint::ForgetAllPhysicsJoints();
    GetClothScenes().Release();
    if (s_MainScene != nullptr)
    {
        ReleaseComponentObjectsIn(*s_MainScene);
        s_SDK->ReleaseScene(*s_MainScene);
    }
    if (s_SecondaryScene != nullptr)
    {
        ReleaseComponentObjectsIn(*s_SecondaryScene);
        s_SDK->ReleaseScene(*s_SecondaryScene);
    }
    // Cleared so that later callers see no scene. The manager's destructor tests s_MainScene and
    // then skips releasing its reports from it.
    s_MainScene = nullptr;
    s_SecondaryScene = nullptr;
    s_SDK.reset();
}

PhysicsManager::PhysicsManager(ObjectAllocator& allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode), m_Gravity(kDefaultGravity), m_CachedDefaultMaterial(nullptr),
      m_SolverIterationCount(kDefaultSolverIterationCount), m_RaycastsHitTriggers(true),
      m_LayerCollisionMatrix(kLayerCount, kAllLayers), m_ColliderTransformMessages(true),
      m_Reports(new SimulationReports())
{
    // Without an SDK the manager still holds its settings, but no skin width is set and no reports
    // are installed.
    if (s_SDK == nullptr)
        return;
    s_SDK->SetParameter(kPhysicsSkinWidth, kDefaultSkinWidth);
    if (s_MainScene != nullptr)
        m_Reports->Install(*s_MainScene);
}

PhysicsManager::~PhysicsManager()
{
    // The scene must stop using the report object before m_Reports is destroyed along with the
    // manager.
    if (s_MainScene != nullptr)
        m_Reports->Release(*s_MainScene);
    // The lists only link nodes that belong to others, so they are emptied before they go away.
    m_InterpolationList.Clear();
    for (IntrusiveList& bucket : m_DepthBuckets)
        bucket.Clear();
}

void PhysicsManager::ResetToDefaults()
{
    Super::ResetToDefaults();
    if (s_SDK == nullptr)
        return;
    // Changes the member alone; the scene gets the value at the next AwakeAfterLoad. The skin
    // width below goes straight to the SDK.
    m_Gravity = kDefaultGravity;
    ResizeLayerMatrix();
    m_SolverIterationCount = kDefaultSolverIterationCount;
    s_SDK->SetParameter(kPhysicsSkinWidth, kDefaultSkinWidth);
}

// Brings the matrix to exactly kLayerCount rows. Existing rows keep their bits, surplus rows are
// cut, and missing ones are filled with all bits set, so those layers collide. A stored matrix of
// 8 rows keeps rows 0 to 7 and gains rows 8 to 31; the pair (2, 20) still follows row 2.
void PhysicsManager::ResizeLayerMatrix()
{
    m_LayerCollisionMatrix.resize(kLayerCount, kAllLayers);
}

void PhysicsManager::CheckConsistency()
{
    Super::CheckConsistency();
    ResizeLayerMatrix();
    // A single non-finite component replaces the whole vector, not just that component.
    if (!IsFiniteVector(m_Gravity))
        m_Gravity = kDefaultGravity;
    m_SolverIterationCount = ClampSolverIterationCount(m_SolverIterationCount);
}

// Pushes the stored members into the main scene. ResetForNewLevel calls it too, since a rebuilt
// scene starts from the defaults of CreatePhysicsScenes.
void PhysicsManager::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    if (s_SDK == nullptr || s_MainScene == nullptr)
        return;
    s_MainScene->SetGravity(m_Gravity);
    ApplyLayerCollisionMatrix();
    // The default material is left alone until a manager is registered.
    if (GetPhysicsManager() != nullptr)
        UpdateDefaultMaterial();
}

void PhysicsManager::ApplyLayerCollisionMatrix()
{
    ResizeLayerMatrix();
    // The inner loop starts at i, so each pair is set once with the diagonal included: 528 pairs
    // for 32 layers.
    for (uint16_t i = 0; i < kLayerCount; ++i)
    {
        // The SDK keeps one flag per unordered pair, so only the upper triangle is read; reading
        // both halves would let a stray lower entry overrule the one the settings show.
        for (uint16_t j = i; j < kLayerCount; ++j)
            s_MainScene->SetGroupCollisionFlag(i, j, ((m_LayerCollisionMatrix[i] >> j) & 1u) != 0);
    }
}

// Writes both halves of the matrix to keep it symmetric: ignoring layers 3 and 8 clears bit 8 of
// row 3 and bit 3 of row 8. Without a scene only the matrix changes, and AwakeAfterLoad applies it
// later.
void PhysicsManager::IgnoreLayerCollision(int layer1, int layer2, bool ignore)
{
    if (!CheckLayerNumbers(layer1, layer2))
        return;
    ResizeLayerMatrix();
    const uint32_t bit2 = 1u << layer2;
    const uint32_t bit1 = 1u << layer1;
    if (ignore)
    {
        m_LayerCollisionMatrix[layer1] &= ~bit2;
        m_LayerCollisionMatrix[layer2] &= ~bit1;
    }
    else
    {
        m_LayerCollisionMatrix[layer1] |= bit2;
        m_LayerCollisionMatrix[layer2] |= bit1;
    }
    // Only the one pair has changed, so the scene is told about that pair and not the whole
    // matrix. The scene's flag means "collide", hence the negation.
    if (s_MainScene != nullptr)
        s_MainScene->SetGroupCollisionFlag(static_cast<uint16_t>(layer1), static_cast<uint16_t>(layer2), !ignore);
}

bool PhysicsManager::GetIgnoreLayerCollision(int layer1, int layer2) const
{
    if (!CheckLayerNumbers(layer1, layer2))
        return false;
    // A const method can't pad the matrix, so a short one counts as ignoring nothing.
    if (m_LayerCollisionMatrix.size() < static_cast<size_t>(kLayerCount))
        return false;
    // The upper triangle is what the scene gets (ApplyLayerCollisionMatrix); a stray lower entry
    // of a stored matrix does not count.
    const int low = std::min(layer1, layer2);
    const int high = std::max(layer1, layer2);
    // For layers 8 and 3 this reads bit 8 of row 3; a clear bit means the pair is ignored.
    return ((m_LayerCollisionMatrix[low] >> high) & 1u) == 0;
}

RaycastHit PhysicsManager::ConvertRaycastHit(const PhysicsRaycastHit& hit)
{
    return ConvertLayerRaycastHit(hit);
}

// The distance has to be the clipped one used for the sweep, since the hit holds only a fraction
// of it.
RaycastHit PhysicsManager::ConvertSweepHit(const PhysicsSweepHit& hit, float sweepDistance)
{
    return ConvertLayerSweepHit(hit, sweepDistance);
}

// Works on existing shapes and creates none, so both colliders must already have theirs. The
// setting goes to the scene's shape pair, and the manager keeps no copy that it could apply again.
void PhysicsManager::IgnoreCollision(Collider& collider1, Collider& collider2, bool ignore)
{
    PhysicsShape* shape1 = collider1.GetShapeIfExists();
    PhysicsShape* shape2 = collider2.GetShapeIfExists();
    if (shape1 == nullptr || shape2 == nullptr || s_MainScene == nullptr)
    {
        ErrorString("Ignore collision failed. Both colliders need to be activated when calling this IgnoreCollision");
        return;
    }
    s_MainScene->SetShapePairFlags(*shape1, *shape2, ignore ? kPhysicsPairIgnore : 0u);
}

// Finds the closest hit. outHit is written only when the result is true, so on a miss or on bad
// input the caller's value stays. A layerMask of -1 becomes all 32 bits, which selects every
// layer.
bool PhysicsManager::Raycast(const Ray& ray, float distance, RaycastHit& outHit, int layerMask)
{
    if (s_MainScene == nullptr || !IsFiniteRay(ray) || std::isnan(distance))
        return false;
    PhysicsRaycastHit hit;
    if (s_MainScene->RaycastClosestShape(ToPhysicsRay(ray), kPhysicsAllShapes, hit, static_cast<uint32_t>(layerMask),
                                         ClipRayDistance(distance)) == nullptr)
        return false;
    outHit = ConvertRaycastHit(hit);
    return true;
}

// Asks whether anything is hit at all, so the scene may stop at the first shape it finds and no
// hit details come back.
bool PhysicsManager::RaycastTest(const Ray& ray, float distance, int layerMask)
{
    if (s_MainScene == nullptr || !IsFiniteRay(ray) || std::isnan(distance))
        return false;
    return s_MainScene->RaycastAnyShape(ToPhysicsRay(ray), kPhysicsAllShapes, static_cast<uint32_t>(layerMask),
                                        ClipRayDistance(distance));
}

bool PhysicsManager::RaycastAny(const Ray& ray, float distance, int layerMask)
{
    return RaycastTest(ray, distance, layerMask);
}

namespace
{
// Converts and keeps every hit; never stops the query.
class RaycastHitCollector : public PhysicsRaycastReport
{
public:
    // Keeps a reference to the caller's vector, which must outlive the collector; RaycastAll uses
    // one for a single query.
    explicit RaycastHitCollector(std::vector<RaycastHit>& hits) : m_Hits(hits) {}
    bool OnHit(const PhysicsRaycastHit& hit) override
    {
        m_Hits.push_back(PhysicsManager::ConvertRaycastHit(hit));
        return true;
    }

private:
    std::vector<RaycastHit>& m_Hits;
};
} // namespace

// The result refers to a member that the next RaycastAll on this manager clears and refills, so a
// caller who needs the hits for longer must copy them. Hits stay in the order the scene reports
// them; nothing here sorts them by distance.
const std::vector<RaycastHit>& PhysicsManager::RaycastAll(const Ray& ray, float distance, int layerMask)
{
    // Cleared before the input checks, so a rejected ray gives an empty list and not the hits of
    // the call before.
    m_RaycastAllHits.clear();
    if (s_MainScene == nullptr || !IsFiniteRay(ray) || std::isnan(distance))
        return m_RaycastAllHits;
    RaycastHitCollector collector(m_RaycastAllHits);
    s_MainScene->RaycastAllShapes(ToPhysicsRay(ray), collector, kPhysicsAllShapes, static_cast<uint32_t>(layerMask),
                                  ClipRayDistance(distance));
    return m_RaycastAllHits;
}

// Sweeps for a single hit, with room for just one. The motion is direction times distance, so the
// distance is a world length only for a unit direction. outHit is left alone when the result is
// false.
bool PhysicsManager::CapsuleCast(const Vector3f& point1, const Vector3f& point2, float radius,
                                 const Vector3f& direction, float distance, RaycastHit& outHit, int layerMask)
{
    if (s_MainScene == nullptr || !IsFiniteSweep(point1, point2, radius, direction, distance))
        return false;
    const float sweepDistance = ClipSweepDistance(distance);
    PhysicsSweepHit hit;
    if (s_MainScene->LinearCapsuleSweep(MakeCapsule(point1, point2, radius), direction * sweepDistance,
                                        kPhysicsSweepStatics | kPhysicsSweepDynamics,
                                        static_cast<uint32_t>(layerMask), 1, &hit) == 0)
        return false;
    outHit = ConvertSweepHit(hit, sweepDistance);
    return true;
}

// Returns at most kMaxCapsuleCastHits hits, since they go through a fixed buffer on the stack. The
// list is a member that the next call overwrites, as with RaycastAll.
const std::vector<RaycastHit>& PhysicsManager::CapsuleCastAll(const Vector3f& point1, const Vector3f& point2,
                                                              float radius, const Vector3f& direction,
                                                              float distance, int layerMask)
{
    m_CapsuleCastAllHits.clear();
    if (s_MainScene == nullptr || !IsFiniteSweep(point1, point2, radius, direction, distance))
        return m_CapsuleCastAllHits;
    const float sweepDistance = ClipSweepDistance(distance);
    PhysicsSweepHit hits[kMaxCapsuleCastHits];
    const uint32_t count = s_MainScene->LinearCapsuleSweep(
        MakeCapsule(point1, point2, radius), direction * sweepDistance,
        kPhysicsSweepStatics | kPhysicsSweepDynamics | kPhysicsSweepAllHits, static_cast<uint32_t>(layerMask),
        kMaxCapsuleCastHits, hits);
    // The second bound keeps the loop inside the buffer whatever count comes back.
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(kMaxCapsuleCastHits); ++i)
        m_CapsuleCastAllHits.push_back(ConvertSweepHit(hits[i], sweepDistance));
    return m_CapsuleCastAllHits;
}

// Non-finite input, an infinite radius included, gives false, which a caller can't tell from
// "nothing overlaps".
bool PhysicsManager::CheckSphere(const Vector3f& centre, float radius, int layerMask)
{
    if (s_MainScene == nullptr || !IsFiniteVector(centre) || !std::isfinite(radius))
        return false;
    return s_MainScene->CheckOverlapSphere(centre, radius, kPhysicsAllShapes, static_cast<uint32_t>(layerMask));
}

bool PhysicsManager::CheckCapsule(const Vector3f& point1, const Vector3f& point2, float radius, int layerMask)
{
    if (s_MainScene == nullptr || !IsFiniteVector(point1) || !IsFiniteVector(point2) || !std::isfinite(radius))
        return false;
    return s_MainScene->CheckOverlapCapsule(MakeCapsule(point1, point2, radius), kPhysicsAllShapes,
                                            static_cast<uint32_t>(layerMask));
}

// Like the other list queries, it returns a member that the next call overwrites.
const std::vector<Collider*>& PhysicsManager::OverlapSphere(const Vector3f& centre, float radius, int layerMask)
{
    m_OverlapSphereColliders.clear();
    if (s_MainScene == nullptr || !IsFiniteVector(centre) || !std::isfinite(radius))
        return m_OverlapSphereColliders;
    std::vector<PhysicsShape*> shapes;
    s_MainScene->OverlapSphereShapes(centre, radius, kPhysicsAllShapes, static_cast<uint32_t>(layerMask), shapes);
    for (PhysicsShape* shape : shapes)
    {
        // Shapes without a collider in their user data are left out. There is one entry per shape
        // found, with no merging of repeats.
        if (Collider* collider = static_cast<Collider*>(shape->GetUserData()))
            m_OverlapSphereColliders.push_back(collider);
    }
    return m_OverlapSphereColliders;
}

// Takes effect at once: the reference is resolved again and the scene's index 0 material is
// reloaded.
void PhysicsManager::SetDefaultMaterial(PhysicMaterial* material)
{
    m_DefaultMaterial = material;
    UpdateDefaultMaterial();
}

void PhysicsManager::UpdateDefaultMaterial()
{
    // The cached pointer is refreshed even without a scene, so it follows the reference either
    // way.
    m_CachedDefaultMaterial = m_DefaultMaterial.ResolveChecked();
    if (s_MainScene == nullptr)
        return;
    if (m_CachedDefaultMaterial != nullptr)
    {
        m_CachedDefaultMaterial->CopyToDefaultMaterial();
        return;
    }
    // Reached when no default material is set or the reference resolves to nothing. Writing these
    // values out replaces whatever an earlier default material had copied into index 0.
    PhysicsMaterialDesc desc;
    desc.dynamicFriction = 0.6f;
    desc.staticFriction = 0.6f;
    desc.restitution = 0.0f;
    if (PhysicsMaterial* material = s_MainScene->GetMaterialFromIndex(0))
        material->LoadFromDesc(desc);
}

// ---- Settings ----

void PhysicsManager::SetGravity(const Vector3f& gravity)
{
    // A bad vector is refused as a whole and the gravity in use stays. A good one is stored even
    // without a scene, and AwakeAfterLoad passes it on later.
    if (!IsFiniteVector(gravity))
    {
        ErrorString("Gravity must be finite");
        return;
    }
    m_Gravity = gravity;
    if (s_SDK != nullptr && s_MainScene != nullptr)
        s_MainScene->SetGravity(gravity);
}

// The SDK holds this threshold as a negative number: setting 2 stores -2, and reading negates it
// back to 2.
float PhysicsManager::GetBounceThreshold() const
{
    return s_SDK != nullptr ? -s_SDK->GetParameter(kPhysicsBounceThreshold) : 0.0f;
}

void PhysicsManager::SetBounceThreshold(float threshold)
{
    if (s_SDK != nullptr)
        s_SDK->SetParameter(kPhysicsBounceThreshold, -threshold);
}

// The SDK holds the square: a velocity of 0.5 is stored as 0.25 and read back through the root.
// The sign is lost on the way, so -0.5 also reads back as 0.5.
float PhysicsManager::GetSleepVelocity() const
{
    return s_SDK != nullptr ? std::sqrt(s_SDK->GetParameter(kPhysicsDefaultSleepLinearVelocitySquared)) : 0.0f;
}

void PhysicsManager::SetSleepVelocity(float velocity)
{
    if (s_SDK != nullptr)
        s_SDK->SetParameter(kPhysicsDefaultSleepLinearVelocitySquared, velocity * velocity);
}

// Held squared in the SDK as well, so it needs the same root when read.
float PhysicsManager::GetSleepAngularVelocity() const
{
    return s_SDK != nullptr ? std::sqrt(s_SDK->GetParameter(kPhysicsDefaultSleepAngularVelocitySquared)) : 0.0f;
}

void PhysicsManager::SetSleepAngularVelocity(float velocity)
{
    if (s_SDK != nullptr)
        s_SDK->SetParameter(kPhysicsDefaultSleepAngularVelocitySquared, velocity * velocity);
}

float PhysicsManager::GetMaxAngularVelocity() const
{
    return s_SDK != nullptr ? s_SDK->GetParameter(kPhysicsMaxAngularVelocity) : 0.0f;
}

void PhysicsManager::SetMaxAngularVelocity(float velocity)
{
    if (s_SDK != nullptr)
        s_SDK->SetParameter(kPhysicsMaxAngularVelocity, velocity);
}

// Reads the SDK's skin width parameter, the same one the constructor and ResetToDefaults set.
// Without an SDK it gives 1, where the other getters give 0.
float PhysicsManager::GetMinPenetrationForPenalty() const
{
    return s_SDK != nullptr ? s_SDK->GetParameter(kPhysicsSkinWidth) : 1.0f;
}

void PhysicsManager::SetMinPenetrationForPenalty(float penetration)
{
    if (s_SDK != nullptr)
        s_SDK->SetParameter(kPhysicsSkinWidth, penetration);
}

// Out-of-range counts are clamped, not refused. Without an SDK the call is ignored and the old
// count stays.
void PhysicsManager::SetSolverIterationCount(int count)
{
    if (s_SDK != nullptr)
        m_SolverIterationCount = ClampSolverIterationCount(count);
}

namespace
{
// Whether anything but the body's own physics components hears its transform move: a component
// of another class on its game object that handles "OnTransformChanged", a mask not yet known,
// or children (whose components may listen). While simulated poses are written back the body's
// Rigidbody and Colliders ignore the message, so without other listeners it need not be sent.
bool OthersHearTransformOf(const Rigidbody& body, const Transform& transform)
{
    if (transform.GetChildrenCount() != 0)
        return true;
    GameObject* gameObject = body.GetGameObjectPtr();
    if (gameObject == nullptr)
        return false;
    // The mask sums up the whole object, so it can rule out listeners before the components are
    // walked one by one. A value of -1 means unknown and has to count as "someone may hear".
    const int supported = gameObject->GetSupportedMessages();
    if (supported == -1)
        return true;
    if ((supported & kScaleChanged) == 0)
        return false;
    const MessageHandler& handler = GetMessageHandler();
    const int messageID = MessageHandler::GetDispatchableMessageID(kTransformChanged);
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        const int32_t classID = gameObject->GetComponentClassIDAtIndex(i);
        if (!handler.HasMessageCallback(classID, messageID))
            continue;
        // Classes derived from Rigidbody or Collider count as the body's own as well, so only a
        // foreign listener makes the answer true.
        if (!IsDerivedFrom(classID, ClassID::Rigidbody) && !IsDerivedFrom(classID, ClassID::Collider))
            return true;
    }
    return false;
}

// A simulated pose into the body's transform, with the change message only when someone but
// physics would hear it. A kinematic body hears its own transform (its actor follows it), so it
// always gets the message.
void WriteBodyPose(Rigidbody& body, Transform& transform, const Vector3f& position, const Quaternionf& rotation)
{
    if (body.GetIsKinematic() || OthersHearTransformOf(body, transform))
    {
        transform.SetPositionAndRotation(position, rotation);
        return;
    }
    transform.SetPositionAndRotationSilently(position, rotation);
    // What the body's own handler does for a pose it did not set: the transform no longer shows
    // the pose last written.
    body.ForgetWrittenPose();
}
} // namespace

// ---- Time-driven side ----

void PhysicsManager::ZeroTimeStep()
{
    if (s_SDK == nullptr || s_MainScene == nullptr)
        return;
    // Another manager made meanwhile (a reader's scratch copy) may have taken the scene's slots.
    m_Reports->Install(*s_MainScene);
    // Switched on for this zero-length step alone and off again below, so that FixedStep reports
    // stays in the normal way.
    m_Reports->SetCollapseRepeatedStays(true);
    // No time passes. Poses are not written back here and reports are not dispatched; FixedStep
    // does both.
    s_MainScene->Simulate(0.0f);
    s_MainScene->FetchResults();
    m_Reports->SetCollapseRepeatedStays(false);
}

// Puts the simulated pose back in place of the one Interpolate showed, without a change message,
// so that code reading the transform afterwards sees where the actor really is. Sleeping bodies
// are skipped here just as Interpolate skips them.
void PhysicsManager::ResetInterpolation()
{
    for (RigidbodyInterpolationInfo& info : m_InterpolationList.Elements<RigidbodyInterpolationInfo>())
    {
        PhysicsActor* actor = info.body->GetActor();
        Transform* transform = info.body->GetBodyTransform();
        if (actor == nullptr || transform == nullptr || actor->IsSleeping())
            continue;
        const PhysicsPose pose = actor->GetGlobalPose();
        transform->SetPositionAndRotationSilently(pose.position, pose.rotation);
    }
}

void PhysicsManager::FixedStep()
{
    if (s_SDK == nullptr || s_MainScene == nullptr)
        return;
    // The pose before the step is the start of the blend; Interpolate mixes it with the pose the
    // actor has after the step. Extrapolating bodies need no start pose, as they work from the
    // current velocity.
    for (RigidbodyInterpolationInfo& info : m_InterpolationList.Elements<RigidbodyInterpolationInfo>())
    {
        // Makes the body eligible for Interpolate again, which passes over entries with this set.
        info.disabled = 0;
        PhysicsActor* actor = info.body->GetActor();
        if (info.body->GetInterpolation() == Rigidbody::kInterpolate && actor != nullptr)
        {
            const PhysicsPose pose = actor->GetGlobalPose();
            info.position = pose.position;
            info.rotation = pose.rotation;
        }
    }
    TimeManager* time = GetTimeManager();
    const float dt = time != nullptr ? time->GetFixedDeltaTime() : 0.02f;
    m_Reports->Install(*s_MainScene);
    s_MainScene->Simulate(dt);
    // The results have to be fetched before any pose is read below.
    s_MainScene->FetchResults();
    // The free cloths collide with the bodies where this step left them.
    GetClothScenes().StepMainScene(dt);

    // Off while poses flow from actors to transforms: colliders must not answer a move that the
    // simulation itself made.
    SetColliderTransformMessages(false);
    WriteBackBodies();
    SetColliderTransformMessages(true);

    // Comes last, so that contact handlers find the transforms already at the new poses and the
    // collider messages working again.
    m_Reports->Dispatch();
}

// Walks the buckets from shallow to deep, so a parent body is written before its children. In the
// other order, moving the parent afterwards would carry along a child already placed at its world
// pose.
void PhysicsManager::WriteBackBodies()
{
    for (IntrusiveList& bucket : m_DepthBuckets)
    {
        for (Rigidbody& body : bucket.Elements<Rigidbody>())
        {
            // A body driven by its transform is left out because its pose comes from there, and a
            // sleeping one has not moved.
            PhysicsActor* actor = body.GetActor();
            if (actor == nullptr || actor->IsSleeping() || body.IsTransformDriven())
                continue;
            Transform* transform = body.GetBodyTransform();
            if (transform == nullptr)
                continue;
            // A body the step left where it was last written (resting, not yet asleep, or held
            // by its constraints) needs no write and no transform message.
            const PhysicsPose pose = actor->GetGlobalPose();
            if (body.WasWrittenAt(pose))
                continue;
            WriteBodyPose(body, *transform, pose.position, pose.rotation);
            // Has to follow WriteBodyPose, whose silent path forgets the written pose; recorded
            // earlier, it would be lost and the check above would never match.
            body.SetWrittenPose(pose);
        }
    }
}

void PhysicsManager::Interpolate()
{
    if (m_InterpolationList.IsEmpty())
        return;
    TimeManager* time = GetTimeManager();
    if (time == nullptr)
        return;
    // Comes after the early returns, so every path that switches the messages off also reaches the
    // line that switches them on.
    SetColliderTransformMessages(false);
    // The clocks run for hours: their difference is taken before any rounding to float, which
    // would otherwise swallow the fraction of a step they are apart.
    const double elapsed = time->GetCurTime() - time->GetFixedTime();
    const float dt = time->GetFixedDeltaTime();
    // With a step of 0.02 and clocks 0.01 apart the fraction is 0.5, halfway between the last two
    // simulated poses. The clamp stops interpolation at the newest pose, and a step length of zero
    // shows that pose directly.
    const float fraction = dt > 0.0f ? Clamp01(static_cast<float>(elapsed / dt)) : 1.0f;
    // Not clamped, unlike the fraction, so extrapolation runs on for as long as the clocks are
    // apart.
    const float elapsedFloat = static_cast<float>(elapsed);
    for (RigidbodyInterpolationInfo& info : m_InterpolationList.Elements<RigidbodyInterpolationInfo>())
    {
        PhysicsActor* actor = info.body->GetActor();
        Transform* transform = info.body->GetBodyTransform();
        if (info.disabled != 0 || actor == nullptr || transform == nullptr || actor->IsSleeping())
            continue;
        const PhysicsPose pose = actor->GetGlobalPose();
        const int mode = info.body->GetInterpolation();
        // The transform now shows a pose between steps: the next step writes its own again.
        info.body->ForgetWrittenPose();
        if (mode == Rigidbody::kInterpolate)
        {
            WriteBodyPose(*info.body, *transform, LerpVector3(info.position, pose.position, fraction),
                          SlerpQuaternion(info.rotation, pose.rotation, fraction));
        }
        else if (mode == Rigidbody::kExtrapolate)
        {
            const Vector3f position = pose.position + actor->GetLinearVelocity() * elapsedFloat;
            const Vector3f omega = actor->GetAngularVelocity();
            const float speed = Magnitude(omega);
            Quaternionf rotation = pose.rotation;
            // Below this speed the turn is negligible and dividing by it to get the axis would be
            // unstable, so the rotation stays as simulated.
            if (speed > 0.00001f)
            {
                // A quaternion holds half the angle: 2 radians a second over 0.01 seconds turns
                // 0.02, so 0.01 goes into the sine and cosine.
                const float halfAngle = speed * elapsedFloat * 0.5f;
                const Vector3f axis = omega / speed * std::sin(halfAngle);
                const Quaternionf turn(axis.x, axis.y, axis.z, std::cos(halfAngle));
                // The turn multiplies from the left and so acts about a world axis, after the
                // body's own rotation.
                rotation = NormalizeQuaternionSafe(turn * pose.rotation);
            }
            WriteBodyPose(*info.body, *transform, position, rotation);
        }
    }
    SetColliderTransformMessages(true);
}

// Files a body under its depth in the hierarchy, the order WriteBackBodies follows.
void PhysicsManager::AddRigidbodyToDepthBucket(int depth, IntrusiveListNode& node)
{
    int bucket = depth;
    // The last bucket takes every depth from kDepthBucketCount - 1 upwards, so a parent and child
    // that both land there have no guaranteed order.
    if (depth >= kDepthBucketCount - 1)
    {
        ErrorString("Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange");
        bucket = kDepthBucketCount - 1;
    }
    if (bucket < 0)
        bucket = 0;
    // Unlinking first keeps a body in one bucket when its depth changes.
    node.Unlink();
    m_DepthBuckets[bucket].PushBack(node);
}

void PhysicsManager::UpdateAfterBehaviours()
{
    CharacterController::UpdateControllers();
}

namespace
{
void BeginClothSkinningPass()
{
    SkinnedMeshRenderer::SkinAll(true);
}

void EndClothSkinningPass()
{
    SkinnedMeshRenderer::FinishAll(true);
}
} // namespace

void PhysicsManager::UpdateBeforeRender()
{
    TimeManager* time = GetTimeManager();
    if (time == nullptr)
        return;
    // The cloth update starts and finishes skinning through these two functions, so the skinning
    // pass runs at the points it chooses.
    ClothPassHooks hooks;
    hooks.begin = &BeginClothSkinningPass;
    hooks.end = &EndClothSkinningPass;
    // Takes both the frame's time and the fixed step, and the gravity stored in the manager.
    GetClothScenes().UpdateBeforeRender(time->GetDeltaTime(), time->GetFixedDeltaTime(), m_Gravity, GetJobScheduler(),
                                        hooks);
}

void PhysicsManager::ResetForNewLevel()
{
    if (s_SDK == nullptr || s_MainScene == nullptr)
        return;
    // The scene is replaced only when it is empty. A surviving actor or static shape would be left
    // pointing into a released scene, so in that case the old scene stays in use.
    if (s_MainScene->GetActorCount() != 0 || s_MainScene->GetStaticShapeCount() != 0)
        return;
    // A free cloth kept across the load still lives in the main scene's solver.
    if (GetClothScenes().GetMainSceneClothCount() != 0)
        return;
    // Materials outlive the scene, so their state is carried over. Their indices may change, which
    // matters to no shape of the main scene because it has none at this point.
    std::vector<SavedMaterial> saved = SaveAndReleaseSceneMaterials();
    m_Reports->Release(*s_MainScene);
    Joint::ForgetAllPhysicsJoints();
    GetClothScenes().Release();
    s_SDK->ReleaseScene(*s_MainScene);
    // Cleared first, so nothing refers to the released scene while the new ones are made.
    s_MainScene = nullptr;
    CreatePhysicsScenes();
    if (s_MainScene == nullptr)
        return;
    m_Reports->Install(*s_MainScene);
    for (SavedMaterial& entry : saved)
    {
        PhysicsMaterial* material = s_MainScene->CreateMaterial(entry.desc);
        // If the scene can't make the material, it gets a null pointer and index -1, the same
        // index as before its first AwakeAfterLoad.
        entry.material->AdoptSceneMaterial(material, material != nullptr ? material->GetMaterialIndex() : -1);
        // Loads the material's current fields over the saved descriptor.
        entry.material->AwakeAfterLoad(0);
    }
    // Gives the new scene this manager's gravity, layer matrix and default material in place of
    // what CreatePhysicsScenes set.
    AwakeAfterLoad(0);
    BuildSettings* buildSettings = GetBuildSettings();
    // Continuous collision is switched on for content of version 2.7a1 or later. Without build
    // settings, or for earlier content, the parameters stay as they are.
    if (buildSettings != nullptr && buildSettings->GetNumericVersion() >= GetNumericVersion("2.7a1"))
    {
        s_SDK->SetParameter(kPhysicsContinuousCollision, 1.0f);
        s_SDK->SetParameter(kPhysicsCCDEpsilon, 0.01f);
    }
}

// ---- Stored form ----

template<class TransferFunction>
void PhysicsManager::TransferSDKSettings(TransferFunction& transfer)
{
    // These live in the SDK: a writer reads them back from it, a reader hands them to it, and a
    // converting read that finds one missing keeps the SDK's current value.
    float bounceThreshold = GetBounceThreshold();
    float sleepVelocity = GetSleepVelocity();
    float sleepAngularVelocity = GetSleepAngularVelocity();
    float maxAngularVelocity = GetMaxAngularVelocity();
    float minPenetrationForPenalty = GetMinPenetrationForPenalty();
    // The stored values are in plain units; the setters and getters do the negating and squaring,
    // so the SDK's own form never reaches the data.
    transfer.Transfer(bounceThreshold, "m_BounceThreshold");
    transfer.Transfer(sleepVelocity, "m_SleepVelocity");
    transfer.Transfer(sleepAngularVelocity, "m_SleepAngularVelocity");
    transfer.Transfer(maxAngularVelocity, "m_MaxAngularVelocity");
    transfer.Transfer(minPenetrationForPenalty, "m_MinPenetrationForPenalty");
    // A writer stops here, having changed nothing in the SDK. A reader without an SDK drops the
    // values, as there is nowhere else to keep them.
    if (TransferFunction::IsReading() && s_SDK != nullptr)
    {
        SetBounceThreshold(bounceThreshold);
        SetSleepVelocity(sleepVelocity);
        SetSleepAngularVelocity(sleepAngularVelocity);
        SetMaxAngularVelocity(maxAngularVelocity);
        SetMinPenetrationForPenalty(minPenetrationForPenalty);
    }
}

// The order of these calls is the order of the stored fields, so moving one changes the layout.
template<class TransferFunction>
void PhysicsManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Gravity, "m_Gravity", kSimpleEditorMask);
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial", kSimpleEditorMask);
    TransferSDKSettings(transfer);
    transfer.Transfer(m_SolverIterationCount, "m_SolverIterationCount");
    transfer.Transfer(m_RaycastsHitTriggers, "m_RaycastsHitTriggers");
    // The bool before this takes a single byte; the padding brings the matrix that follows back to
    // an aligned position.
    transfer.AlignStream();
    transfer.Transfer(m_LayerCollisionMatrix, "m_LayerCollisionMatrix", kHideInEditorMask);
    if (TransferFunction::IsReading())
    {
        // The read writes straight into the member and bypasses the setter's clamp, so it is
        // repeated here: a stored 0 becomes 1.
        m_SolverIterationCount = ClampSolverIterationCount(m_SolverIterationCount);
        // Stored data may hold any count; the scene's table and every later lookup want 32.
        ResizeLayerMatrix();
    }
}

QUARN_IMPLEMENT_TRANSFER(PhysicsManager)
