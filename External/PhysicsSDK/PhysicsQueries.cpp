// The scene's and the actor's queries: raycasts, capsule sweeps, sphere and capsule overlaps and an
// actor's sweep. Bullet's broadphase finds the actors near the query; each of their shapes is then
// chosen by our rules and tested on its own, so every hit names the shape it hit.

#include <algorithm>
#include <cmath>
#include <vector>

#include <BulletCollision/BroadphaseCollision/btBroadphaseInterface.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btStridingMeshInterface.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsBulletConversions.h"
#include "External/PhysicsSDK/PhysicsLayerAccess.h"
#include "External/PhysicsSDK/PhysicsMeshesBullet.h"
#include "External/PhysicsSDK/PhysicsQueries.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"

namespace
{
// What a query is for decides which shapes can answer it: rays skip shapes flagged against
// raycasting, sweeps skip triggers, and overlaps skip neither.
enum QueryKind
{
    kQueryRaycast,
    kQuerySweep,
    kQueryOverlap,
};

bool ShapeIsChosen(const PhysicsShape& shape, PhysicsShapesType shapesType, uint32_t groups, QueryKind kind)
{
    // Static or dynamic is a property of the actor, so all shapes of one actor pass or fail this
    // test together.
    const bool dynamic = shape.GetActor().IsDynamic();
    if (!(shapesType & (dynamic ? kPhysicsDynamicShapes : kPhysicsStaticShapes)))
        return false;
    // groups has one bit per group: for group 3 and a mask of 8, 8 >> 3 is 1 and the shape passes.
    // The shift needs a group below 32.
    if (((groups >> shape.GetGroup()) & 1u) == 0)
        return false;
    // Triggers are not excluded from rays; only this flag hides a shape from them.
    if (kind == kQueryRaycast && shape.GetFlag(kPhysicsShapeDisableRaycasting))
        return false;
    // A sweep stands for a solid moving through the world: triggers do not stop it.
    if (kind == kQuerySweep && shape.IsTrigger())
        return false;
    return true;
}

btTransform ShapeWorldTransform(const PhysicsShape& shape)
{
    // The pose of the shape itself, not of its actor, because each shape is tested alone and not
    // as a child of the actor's compound.
    return ToBullet(shape.GetGlobalPose());
}

// The actors whose broadphase bounds a ray (or a box moved along it) touches.
class CollectActors : public btBroadphaseRayCallback
{
public:
    // Fills the fields that Bullet's tree walk reads from a ray callback. The two points must
    // differ, or the direction cannot be normalised. A zero component gets a huge inverse instead
    // of a division by zero. For a ray along (0, 3, 4) the direction is (0, 0.6, 0.8) and
    // m_lambda_max is 5, its length.
    CollectActors(const btVector3& from, const btVector3& to)
    {
        btVector3 direction = to - from;
        direction.normalize();
        for (int i = 0; i < 3; ++i)
        {
            m_rayDirectionInverse[i] =
                direction[i] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / direction[i];
            m_signs[i] = m_rayDirectionInverse[i] < btScalar(0);
        }
        m_lambda_max = direction.dot(to - from);
    }
    // For box queries through aabbTest, which do not use the ray fields.
    CollectActors() { m_lambda_max = 0; }

    bool process(const btBroadphaseProxy* proxy) override
    {
        // Objects without an actor of the layer give null and are passed over.
        PhysicsActor* actor = GetPhysicsActor(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (actor != nullptr)
            actors.push_back(actor);
        // True keeps the walk going, so the list holds every candidate, in the order of the tree
        // and not by distance.
        return true;
    }

    std::vector<PhysicsActor*> actors;
};

// A finite ray Bullet can work with: Bullet's fractions and bounds break down on rays of the
// largest float, so a longer ray is cut where it has left everything in the scene behind.
float ClipRayLength(const btDiscreteDynamicsWorld& world, const btVector3& origin, float maxDistance)
{
    btVector3 sceneMin, sceneMax;
    world.getBroadphase()->getBroadphaseAabb(sceneMin, sceneMax);
    // The farthest corner of the scene's bounds from the origin. The bits of corner pick the
    // sides: 5 is binary 101, so maximum x, minimum y, maximum z.
    btScalar reach = 0;
    for (int corner = 0; corner < 8; ++corner)
    {
        const btVector3 point((corner & 1) ? sceneMax.x() : sceneMin.x(), (corner & 2) ? sceneMax.y() : sceneMin.y(),
                              (corner & 4) ? sceneMax.z() : sceneMin.z());
        reach = std::max(reach, (point - origin).length());
    }
    // The extra unit puts the cut beyond the farthest corner. With that corner 50 away, a ray of
    // the largest float becomes 51 long, while one of 10 stays 10.
    const float longest = static_cast<float>(reach) + 1.0f;
    // If the reach is not finite there is nothing sensible to cut at, and the caller's distance
    // stands.
    return std::isfinite(longest) ? std::min(maxDistance, longest) : maxDistance;
}

bool IsUsableRay(const PhysicsRay& ray, float maxDistance)
{
    // An infinite maxDistance is accepted here, since ClipRayLength shortens it; NaN is refused.
    if (!IsFiniteVector(ray.origin) || !IsFiniteVector(ray.direction) || std::isnan(maxDistance) || maxDistance <= 0.0f)
        return false;
    const float length2 =
        ray.direction.x * ray.direction.x + ray.direction.y * ray.direction.y + ray.direction.z * ray.direction.z;
    // The direction need not have unit length, as RaycastShapes normalises it, but it must be
    // longer than about 1e-5 for that to mean anything.
    return length2 > 1e-10f;
}

// Adds the triangle index to Bullet's closest-hit record. Bullet reports a further hit only when
// it is nearer than the last, so overwriting the index on each call leaves that of the closest
// hit. It is -1 when Bullet gives no triangle information.
class ShapeRayResult : public btCollisionWorld::ClosestRayResultCallback
{
public:
    ShapeRayResult(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to) {}
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        triangle = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
    }
    int triangle = -1;
};

// Where `point` (world) lies in triangle `index` of a mesh shape: face index and (u, v).
void FillTriangleCoordinates(const PhysicsShape& shape, int index, const btVector3& point, PhysicsRaycastHit& hit)
{
    PhysicsTriangleMesh* mesh = shape.GetTriangleMesh();
    // Without a mesh or a triangle the hit keeps the face index and coordinates it came with.
    if (mesh == nullptr || index < 0)
        return;
    const btStridingMeshInterface* meshInterface = GetBulletTriangleMeshShape(*mesh).getMeshInterface();
    const unsigned char* vertexBase = nullptr;
    const unsigned char* indexBase = nullptr;
    int vertexCount = 0, vertexStride = 0, indexStride = 0, faceCount = 0;
    PHY_ScalarType vertexType, indexType;
    // Gives direct access to the mesh's only part, number 0. Each path out of here has to unlock
    // it again.
    meshInterface->getLockedReadOnlyVertexIndexBase(&vertexBase, vertexCount, vertexType, vertexStride, &indexBase,
                                                    indexStride, faceCount, indexType, 0);
    if (index >= faceCount || indexType != PHY_INTEGER)
    {
        meshInterface->unLockReadOnlyVertexBase(0);
        return;
    }
    // Strides count bytes, so the address is worked out on byte pointers first: triangle 2 with a
    // stride of 12 starts at byte 24.
    const int* corners = reinterpret_cast<const int*>(indexBase + index * indexStride);
    btVector3 vertices[3];
    for (int i = 0; i < 3; ++i)
    {
        const unsigned char* at = vertexBase + corners[i] * vertexStride;
        // The vertex type follows the btScalar of the build, so both widths are handled.
        if (vertexType == PHY_DOUBLE)
        {
            const double* v = reinterpret_cast<const double*>(at);
            vertices[i].setValue(btScalar(v[0]), btScalar(v[1]), btScalar(v[2]));
        }
        else
        {
            const float* v = reinterpret_cast<const float*>(at);
            vertices[i].setValue(v[0], v[1], v[2]);
        }
    }
    meshInterface->unLockReadOnlyVertexBase(0);

    // The vertices are in the mesh's own frame, so the world point is brought there before they
    // are compared.
    const btVector3 local = ShapeWorldTransform(shape).invXform(point);
    const btVector3 edge1 = vertices[1] - vertices[0];
    const btVector3 edge2 = vertices[2] - vertices[0];
    const btVector3 offset = local - vertices[0];
    // Solves offset = u * edge1 + v * edge2 by taking dot products with both edges. With edges (2,
    // 0, 0) and (0, 4, 0) and offset (1, 1, 0): d11 = 4, d12 = 0, d22 = 16, o1 = 2, o2 = 4, so the
    // denominator is 64, u = 32 / 64 = 0.5 and v = 16 / 64 = 0.25.
    const btScalar d11 = edge1.dot(edge1), d12 = edge1.dot(edge2), d22 = edge2.dot(edge2);
    const btScalar o1 = offset.dot(edge1), o2 = offset.dot(edge2);
    const btScalar denominator = d11 * d22 - d12 * d12;
    hit.faceIndex = static_cast<uint32_t>(index);
    // A triangle with no area has no such coordinates: the face index is kept, u and v are not
    // written.
    if (denominator == btScalar(0))
        return;
    hit.u = static_cast<float>((d22 * o1 - d12 * o2) / denominator);
    hit.v = static_cast<float>((d11 * o2 - d12 * o1) / denominator);
}

// The nearer root t >= 0 of |origin + t direction|² = radius² (direction of unit length), for a
// ray that starts outside the sphere about the local origin.
bool RaySphereEntry(const btVector3& origin, const btVector3& direction, btScalar radius, btScalar& outT)
{
    // With a unit direction the equation is t² + 2bt + c = 0. From (-5, 0, 0) along +X with radius
    // 2: b = -5, c = 21, the discriminant is 4, and t = 5 - 2 = 3.
    const btScalar b = origin.dot(direction);
    const btScalar c = origin.length2() - radius * radius;
    // c at or below zero means a start in or on the sphere; b at or above zero means the ray is
    // not approaching the centre. Neither has an entry point ahead.
    if (c <= btScalar(0) || b >= btScalar(0))
        return false;
    const btScalar discriminant = b * b - c;
    if (discriminant < btScalar(0))
        return false;
    outT = -b - btSqrt(discriminant);
    return outT >= btScalar(0);
}

// Three answers, because a miss found in closed form is final, while a case that the closed form
// does not decide has to go on to Bullet's test.
enum ExactRayAnswer
{
    kExactRayMiss,
    kExactRayHit,
    // The ray starts inside the shape: the general test decides, as for every other shape.
    kExactRayStartsInside,
};

// Boxes, spheres and capsules are met by the ray in closed form, in the shape's own frame: Bullet's
// general convex cast leaves the normals of curved faces degrees off, and rounds box edges.
ExactRayAnswer ExactShapeRay(const PhysicsShape& shape, const btVector3& worldOrigin, const btVector3& worldDirection,
                             btScalar length, btScalar& outT, btVector3& outWorldNormal)
{
    // The pose only rotates and moves, so lengths are the same in both frames and the t found
    // locally is also the world distance. The transposed basis is its inverse.
    const btTransform pose = ShapeWorldTransform(shape);
    const btVector3 o = pose.invXform(worldOrigin);
    const btVector3 d = pose.getBasis().transpose() * worldDirection;
    btVector3 normal(0, 0, 0);
    btScalar t = 0;
    switch (shape.GetType())
    {
    case kPhysicsShapeSphere:
    {
        const btScalar r = shape.GetRadius();
        // A start exactly on the surface counts as inside, which also keeps RaySphereEntry from
        // turning it into a miss.
        if (o.length2() <= r * r)
            return kExactRayStartsInside;
        if (!RaySphereEntry(o, d, r, t))
            return kExactRayMiss;
        normal = (o + d * t) / r;
        break;
    }
    case kPhysicsShapeCapsule:
    {
        const btScalar r = shape.GetRadius();
        // Half the distance between the caps' centres; the caps reach a radius further. Height 2
        // and radius 0.5 give centres at ±1 and tips at ±1.5.
        const btScalar half = btScalar(shape.GetHeight()) * btScalar(0.5);
        // The nearest point of the axis segment decides whether the start is inside: at y = 1.3 on
        // the axis it clamps to 1, and the remaining 0.3 is within the radius of 0.5.
        const btScalar axial = std::max(-half, std::min(half, o.y()));
        if ((o - btVector3(0, axial, 0)).length2() <= r * r)
            return kExactRayStartsInside;
        bool found = false;
        // The side: the cylinder about Y, between the caps' centres.
        const btScalar a = d.x() * d.x() + d.z() * d.z();
        // a is the squared part of the direction across the axis. Near zero the ray runs along Y
        // and can enter only through a cap, and dividing by a would fail.
        if (a > btScalar(1e-12))
        {
            const btScalar b = o.x() * d.x() + o.z() * d.z();
            const btScalar c = o.x() * o.x() + o.z() * o.z() - r * r;
            const btScalar discriminant = b * b - a * c;
            if (discriminant >= btScalar(0))
            {
                // Only the nearer root matters, as the start is outside. If it lies beyond the
                // segment's ends, the ray enters through a cap or not at all.
                const btScalar side = (-b - btSqrt(discriminant)) / a;
                const btScalar y = o.y() + d.y() * side;
                if (side >= btScalar(0) && y >= -half && y <= half)
                {
                    t = side;
                    const btVector3 at = o + d * side;
                    // The side's normal has no Y part, and its length is the radius before the
                    // division.
                    normal = btVector3(at.x(), 0, at.z()) / r;
                    found = true;
                }
            }
        }
        // The caps, where the side was not met first.
        for (int cap = 0; cap < 2 && !found; ++cap)
        {
            const btVector3 centre(0, cap == 0 ? -half : half, 0);
            btScalar capT;
            if (!RaySphereEntry(o - centre, d, r, capT))
                continue;
            const btVector3 at = o + d * capT;
            // Only the cap's own half: the other half lies inside the side.
            if (cap == 0 ? at.y() > -half : at.y() < half)
                continue;
            t = capT;
            normal = (at - centre) / r;
            found = true;
        }
        if (!found)
            return kExactRayMiss;
        break;
    }
    case kPhysicsShapeBox:
    {
        const btVector3 h = ToBullet(shape.GetDimensions());
        if (std::fabs(o.x()) <= h.x() && std::fabs(o.y()) <= h.y() && std::fabs(o.z()) <= h.z())
            return kExactRayStartsInside;
        // The box is the overlap of three slabs: the ray is inside it from the latest entry to the
        // earliest exit. With half sizes of 1, a start at (-3, 0.5, 0) and direction +X, the X
        // slab gives 2 … 4 and the other two are parallel, so t = 2 and the normal is -X.
        btScalar enter = -BT_LARGE_FLOAT;
        btScalar leave = BT_LARGE_FLOAT;
        int enterAxis = -1;
        for (int axis = 0; axis < 3; ++axis)
        {
            // Parallel to this pair of faces: the ray is between them along its whole length or
            // misses the box, and no division is made.
            if (btFabs(d[axis]) < btScalar(1e-12))
            {
                if (btFabs(o[axis]) > h[axis])
                    return kExactRayMiss;
                continue;
            }
            btScalar slabIn = (-h[axis] - o[axis]) / d[axis];
            btScalar slabOut = (h[axis] - o[axis]) / d[axis];
            // A negative direction meets the far face first, so the two are put in order.
            if (slabIn > slabOut)
                std::swap(slabIn, slabOut);
            // The axis entered last is the face that the ray hits, which gives the normal.
            if (slabIn > enter)
            {
                enter = slabIn;
                enterAxis = axis;
            }
            leave = std::min(leave, slabOut);
        }
        // Entry after exit means the slabs are never shared; a negative entry means that the box
        // lies behind the start.
        if (enterAxis < 0 || enter > leave || enter < btScalar(0))
            return kExactRayMiss;
        t = enter;
        normal[enterAxis] = d[enterAxis] > btScalar(0) ? btScalar(-1) : btScalar(1);
        break;
    }
    // Other types have no closed form here. They give this answer whether or not the ray starts
    // inside, because it sends them on to Bullet's test.
    default:
        return kExactRayStartsInside;
    }
    // The closed forms treat the ray as endless, so its length is applied here, once for all
    // types.
    if (t > length)
        return kExactRayMiss;
    outT = t;
    outWorldNormal = (pose.getBasis() * normal).normalized();
    return kExactRayHit;
}

// Each chosen shape along the ray, closest hit of each; `visit` answers false to stop.
template <typename Visit>
void RaycastShapes(const btDiscreteDynamicsWorld& world, const PhysicsRay& ray, PhysicsShapesType shapesType,
                   uint32_t groups, float maxDistance, Visit visit)
{
    const btVector3 origin = ToBullet(ray.origin);
    btVector3 direction = ToBullet(ray.direction);
    // With a unit direction, the distances found below are world distances whatever length the
    // caller's vector had.
    direction.normalize();
    const float length = ClipRayLength(world, origin, maxDistance);
    const btVector3 end = origin + direction * btScalar(length);
    CollectActors candidates(origin, end);
    // The broadphase's ray test is not a const method, though the query leaves the scene as it
    // was; hence the cast.
    const_cast<btDiscreteDynamicsWorld&>(world).getBroadphase()->rayTest(origin, end, candidates);
    const btTransform from(btQuaternion::getIdentity(), origin);
    const btTransform to(btQuaternion::getIdentity(), end);
    // Actors come in the order of the tree, so a visitor must not expect the nearest first:
    // RaycastClosestShape compares and RaycastAllShapes sorts.
    for (PhysicsActor* actor : candidates.actors)
    {
        for (uint32_t i = 0; i < actor->GetShapeCount(); ++i)
        {
            PhysicsShape& shape = *actor->GetShapes()[i];
            if (!ShapeIsChosen(shape, shapesType, groups, kQueryRaycast))
                continue;
            btScalar exactT;
            btVector3 exactNormal;
            const ExactRayAnswer exact = ExactShapeRay(shape, origin, direction, length, exactT, exactNormal);
            if (exact == kExactRayMiss)
                continue;
            if (exact == kExactRayHit)
            {
                PhysicsRaycastHit hit;
                hit.shape = &shape;
                hit.worldImpact = FromBullet(origin + direction * exactT);
                hit.worldNormal = FromBullet(exactNormal);
                hit.distance = static_cast<float>(exactT);
                hit.materialIndex = shape.GetMaterialIndex();
                if (!visit(hit))
                    return;
                continue;
            }
            ShapeRayResult result(origin, end);
            // Only shapes that go on to Bullet are prepared; the closed form above reads just the
            // shape's pose and sizes.
            PhysicsLayerAccess::PrepareForRaycast(shape);
            // The body is passed as the owner, but the shape and pose are those of the single
            // shape, so the hit belongs to it and not to a compound.
            btCollisionWorld::rayTestSingle(from, to, &PhysicsLayerAccess::Body(*actor),
                                            PhysicsLayerAccess::BulletShape(shape), ShapeWorldTransform(shape), result);
            if (!result.hasHit())
                continue;
            PhysicsRaycastHit hit;
            hit.shape = &shape;
            hit.worldImpact = FromBullet(result.m_hitPointWorld);
            hit.worldNormal = FromBullet(result.m_hitNormalWorld.normalized());
            // Bullet's fraction refers to the shortened ray: 0.25 of a length of 40 is 10,
            // whatever maxDistance was.
            hit.distance = static_cast<float>(result.m_closestHitFraction) * length;
            if (shape.GetType() == kPhysicsShapeTriangleMesh)
                FillTriangleCoordinates(shape, result.triangle, result.m_hitPointWorld, hit);
            // Looked up by the impact point here, whereas the closed-form shapes above take the
            // one index of the shape.
            hit.materialIndex = shape.GetMaterialIndexAt(hit.worldImpact);
            if (!visit(hit))
                return;
        }
    }
}

// The counterpart of ShapeRayResult for sweeps, keeping the triangle of the closest hit, or -1
// without one.
class ShapeSweepResult : public btCollisionWorld::ClosestConvexResultCallback
{
public:
    ShapeSweepResult(const btVector3& from, const btVector3& to) : ClosestConvexResultCallback(from, to) {}
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        triangle = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
    }
    int triangle = -1;
};

// Sweeps `cast` from `from` by `motion` against the chosen shapes of every actor but `self`; the
// hits, closest first, one per shape; only the closest without kPhysicsSweepAllHits.
uint32_t SweepConvex(const btDiscreteDynamicsWorld& world, const btConvexShape& cast, const btTransform& from,
                     const Vector3f& motion, uint32_t flags, uint32_t groups, const PhysicsActor* self,
                     uint32_t maxHits, PhysicsSweepHit* hits)
{
    if (maxHits == 0 || hits == nullptr || !IsFiniteVector(motion))
        return 0;
    // The sweep flags are used directly as a shapes type, so their static and dynamic bits must
    // keep the same values as those of PhysicsShapesType.
    const PhysicsShapesType shapesType =
        static_cast<PhysicsShapesType>(flags & (kPhysicsSweepStatics | kPhysicsSweepDynamics));
    btVector3 travel = ToBullet(motion);
    const btScalar fullLength = travel.length();
    // A zero motion has no direction to normalise and would make scale divide by zero. Written as
    // a negated comparison, the test also refuses NaN.
    if (!(fullLength > btScalar(0)) || shapesType == 0)
        return 0;
    // Long sweeps are cut like rays; their fractions are given back on the whole motion.
    const float length = ClipRayLength(world, from.getOrigin(), static_cast<float>(fullLength));
    // The share of the motion that is actually swept. For a motion of 1000 cut to 50 it is 0.05,
    // and a Bullet fraction of 0.4 is given back as 0.02: 20 units either way.
    const btScalar scale = btScalar(length) / fullLength;
    travel *= scale;
    const btTransform to(from.getBasis(), from.getOrigin() + travel);

    btVector3 castMin, castMax;
    // The box is taken with the rotation but at the origin, since the broadphase moves it along
    // the ray and needs only its extents about the start.
    cast.getAabb(btTransform(from.getBasis()), castMin, castMax);
    CollectActors candidates(from.getOrigin(), to.getOrigin());
    const_cast<btDiscreteDynamicsWorld&>(world).getBroadphase()->rayTest(from.getOrigin(), to.getOrigin(), candidates,
                                                                         castMin, castMax);
    std::vector<PhysicsSweepHit> found;
    for (PhysicsActor* actor : candidates.actors)
    {
        // Keeps a moving actor from being stopped by its own shapes; a null self excludes nobody.
        if (actor == self)
            continue;
        for (uint32_t i = 0; i < actor->GetShapeCount(); ++i)
        {
            PhysicsShape& shape = *actor->GetShapes()[i];
            if (!ShapeIsChosen(shape, shapesType, groups, kQuerySweep))
                continue;
            ShapeSweepResult result(from.getOrigin(), to.getOrigin());
            btCollisionWorld::objectQuerySingle(&cast, from, to, &PhysicsLayerAccess::Body(*actor),
                                                PhysicsLayerAccess::BulletShape(shape), ShapeWorldTransform(shape),
                                                result, btScalar(0));
            if (!result.hasHit())
                continue;
            PhysicsSweepHit hit;
            hit.shape = &shape;
            hit.point = FromBullet(result.m_hitPointWorld);
            hit.normal = FromBullet(result.m_hitNormalWorld.normalized());
            // Shapes without triangles report face 0, so the index means something only for a
            // triangle mesh.
            hit.faceIndex = result.triangle >= 0 ? static_cast<uint32_t>(result.triangle) : 0u;
            hit.fraction = static_cast<float>(result.m_closestHitFraction * scale);
            found.push_back(hit);
        }
    }
    // Candidates come in no useful order, so all must be tested and sorted before any can be
    // dropped. Hits with equal fractions may end up in either order.
    std::sort(found.begin(), found.end(),
              [](const PhysicsSweepHit& a, const PhysicsSweepHit& b)
              {
                  return a.fraction < b.fraction;
              });
    // With five hits and maxHits of 3, the caller gets the nearest three with kPhysicsSweepAllHits
    // and the nearest one without it.
    const uint32_t wanted = (flags & kPhysicsSweepAllHits) ? maxHits : 1u;
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(found.size(), wanted));
    std::copy(found.begin(), found.begin() + count, hits);
    return count;
}

// A Bullet capsule along the segment, placed in the world.
bool MakeCapsule(const PhysicsCapsule& capsule, std::unique_ptr<btConvexShape>& shape, btTransform& pose)
{
    if (!IsFiniteVector(capsule.points[0]) || !IsFiniteVector(capsule.points[1]) || !std::isfinite(capsule.radius) ||
        capsule.radius <= 0.0f)
        return false;
    const btVector3 p0 = ToBullet(capsule.points[0]);
    const btVector3 p1 = ToBullet(capsule.points[1]);
    const btVector3 axis = p1 - p0;
    const btScalar height = axis.length();
    // Two points that nearly coincide give no axis to divide by or turn to, and the capsule is
    // then practically a sphere about their middle.
    if (height <= btScalar(1e-6))
    {
        shape.reset(new btSphereShape(capsule.radius));
        pose = btTransform(btQuaternion::getIdentity(), (p0 + p1) * btScalar(0.5));
        return true;
    }
    shape.reset(new btCapsuleShape(capsule.radius, height));
    // Bullet's capsule lies along Y about its centre, and its height is the distance between the
    // caps' centres. Points (0, 0, 0) and (2, 0, 0) give height 2, centre (1, 0, 0) and a rotation
    // from Y to X.
    pose = btTransform(shortestArcQuat(btVector3(0, 1, 0), axis / height), (p0 + p1) * btScalar(0.5));
    return true;
}

class OverlapResult : public btCollisionWorld::ContactResultCallback
{
public:
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override
    {
        // Bullet can report a point while there is still a gap, so only a distance of zero or less
        // counts. Shapes that just touch therefore overlap.
        if (point.getDistance() <= btScalar(0))
            overlaps = true;
        return 0;
    }
    bool overlaps = false;
};

bool BoundsTouchSphere(const PhysicsShape& shape, const btVector3& centre, btScalar radius)
{
    Vector3f boundsMin, boundsMax;
    shape.GetWorldBounds(boundsMin, boundsMax);
    // Clamping the centre to the box gives the box's nearest point. For bounds 0 … 1, centre (3,
    // 0.5, 0.5) and radius 1.5 that is (1, 0.5, 0.5); the squared distance 4 exceeds 2.25, so they
    // do not touch.
    const btVector3 closest(std::min(std::max(centre.x(), btScalar(boundsMin.x)), btScalar(boundsMax.x)),
                            std::min(std::max(centre.y(), btScalar(boundsMin.y)), btScalar(boundsMax.y)),
                            std::min(std::max(centre.z(), btScalar(boundsMin.z)), btScalar(boundsMax.z)));
    return (closest - centre).length2() <= radius * radius;
}

// The exact test of one shape against a convex probe placed in the world.
bool ShapeOverlaps(btDiscreteDynamicsWorld& world, const PhysicsShape& shape, btConvexShape& probe,
                   const btTransform& probePose)
{
    // Two temporary objects stand in for probe and shape and are never added to the world. The
    // actor's body cannot be used, as it would bring in the other shapes of its compound.
    btCollisionObject probeObject;
    probeObject.setCollisionShape(&probe);
    probeObject.setWorldTransform(probePose);
    btCollisionObject shapeObject;
    shapeObject.setCollisionShape(PhysicsLayerAccess::BulletShape(shape));
    shapeObject.setWorldTransform(ShapeWorldTransform(shape));
    OverlapResult result;
    world.contactPairTest(&probeObject, &shapeObject, result);
    return result.overlaps;
}

// Each chosen shape whose bounds touch the probe's box and that the probe overlaps; `visit`
// answers false to stop.
template <typename Visit>
void OverlapShapes(btDiscreteDynamicsWorld& world, btConvexShape& probe, const btTransform& probePose,
                   PhysicsShapesType shapesType, uint32_t groups, Visit visit)
{
    btVector3 probeMin, probeMax;
    // The box includes the probe's position and rotation, so it serves both the broadphase and the
    // test of each shape below.
    probe.getAabb(probePose, probeMin, probeMax);
    CollectActors candidates;
    world.getBroadphase()->aabbTest(probeMin, probeMax, candidates);
    for (PhysicsActor* actor : candidates.actors)
    {
        for (uint32_t i = 0; i < actor->GetShapeCount(); ++i)
        {
            PhysicsShape& shape = *actor->GetShapes()[i];
            if (!ShapeIsChosen(shape, shapesType, groups, kQueryOverlap))
                continue;
            // The broadphase knows only the bounds of the whole actor. Testing those of each shape
            // spares the costly exact test for the distant shapes of a large actor.
            Vector3f boundsMin, boundsMax;
            shape.GetWorldBounds(boundsMin, boundsMax);
            if (boundsMin.x > probeMax.x() || boundsMax.x < probeMin.x() || boundsMin.y > probeMax.y() ||
                boundsMax.y < probeMin.y() || boundsMin.z > probeMax.z() || boundsMax.z < probeMin.z())
                continue;
            // The visitor is called only for a shape that does overlap, and its false ends the
            // search over all actors.
            if (ShapeOverlaps(world, shape, probe, probePose) && !visit(shape))
                return;
        }
    }
}
} // namespace

bool PhysicsScene::RaycastAnyShape(const PhysicsRay& ray, PhysicsShapesType shapesType, uint32_t groups,
                                   float maxDistance) const
{
    if (!IsUsableRay(ray, maxDistance))
        return false;
    bool found = false;
    RaycastShapes(*m_World, ray, shapesType, groups, maxDistance,
                  [&](const PhysicsRaycastHit&)
                  {
                      // Any hit settles the question, so the search stops at the first one, which
                      // need not be the nearest.
                      found = true;
                      return false;
                  });
    return found;
}

PhysicsShape* PhysicsScene::RaycastClosestShape(const PhysicsRay& ray, PhysicsShapesType shapesType,
                                                PhysicsRaycastHit& hit, uint32_t groups, float maxDistance) const
{
    if (!IsUsableRay(ray, maxDistance))
        return nullptr;
    PhysicsRaycastHit closest;
    RaycastShapes(*m_World, ray, shapesType, groups, maxDistance,
                  [&](const PhysicsRaycastHit& each)
                  {
                      // The null test comes first, as there is no distance to compare with until a
                      // shape was hit. At equal distances the shape visited first stays.
                      if (closest.shape == nullptr || each.distance < closest.distance)
                          closest = each;
                      return true;
                  });
    // The caller's hit is written only on success.
    if (closest.shape != nullptr)
        hit = closest;
    return closest.shape;
}

uint32_t PhysicsScene::RaycastAllShapes(const PhysicsRay& ray, PhysicsRaycastReport& report,
                                        PhysicsShapesType shapesType, uint32_t groups, float maxDistance) const
{
    if (!IsUsableRay(ray, maxDistance))
        return 0;
    std::vector<PhysicsRaycastHit> hits;
    RaycastShapes(*m_World, ray, shapesType, groups, maxDistance,
                  [&](const PhysicsRaycastHit& each)
                  {
                      hits.push_back(each);
                      return true;
                  });
    // Reporting waits until all hits are gathered and sorted, so the report receives them nearest
    // first and is called after the search of the scene has ended.
    std::sort(hits.begin(), hits.end(),
              [](const PhysicsRaycastHit& a, const PhysicsRaycastHit& b)
              {
                  return a.distance < b.distance;
              });
    uint32_t reported = 0;
    for (const PhysicsRaycastHit& each : hits)
    {
        // Counted before the call, so the hit that the report stops at is included: with five hits
        // and false at the second, the result is 2.
        ++reported;
        if (!report.OnHit(each))
            break;
    }
    return reported;
}

uint32_t PhysicsScene::LinearCapsuleSweep(const PhysicsCapsule& capsule, const Vector3f& motion, uint32_t flags,
                                          uint32_t groups, uint32_t maxHits, PhysicsSweepHit* hits,
                                          const PhysicsActor* ignoreActor) const
{
    std::unique_ptr<btConvexShape> shape;
    btTransform pose;
    if (!MakeCapsule(capsule, shape, pose))
        return 0;
    // The ignored actor takes the place of the sweeping one, whose shapes SweepConvex passes over.
    return SweepConvex(*m_World, *shape, pose, motion, flags, groups, ignoreActor, maxHits, hits);
}

bool PhysicsScene::CheckOverlapSphere(const Vector3f& centre, float radius, PhysicsShapesType shapesType,
                                      uint32_t groups) const
{
    if (!IsFiniteVector(centre) || !std::isfinite(radius) || radius <= 0.0f)
        return false;
    btSphereShape probe(radius);
    bool found = false;
    OverlapShapes(*m_World, probe, btTransform(btQuaternion::getIdentity(), ToBullet(centre)), shapesType, groups,
                  [&](PhysicsShape&)
                  {
                      // One overlapping shape is enough, so the search ends there.
                      found = true;
                      return false;
                  });
    return found;
}

bool PhysicsScene::CheckOverlapCapsule(const PhysicsCapsule& capsule, PhysicsShapesType shapesType,
                                       uint32_t groups) const
{
    std::unique_ptr<btConvexShape> probe;
    btTransform pose;
    if (!MakeCapsule(capsule, probe, pose))
        return false;
    bool found = false;
    // A capsule whose points nearly coincide arrives here as a sphere; the search works the same
    // for either probe.
    OverlapShapes(*m_World, *probe, pose, shapesType, groups,
                  [&](PhysicsShape&)
                  {
                      found = true;
                      return false;
                  });
    return found;
}

uint32_t PhysicsScene::OverlapSphereShapes(const Vector3f& centre, float radius, PhysicsShapesType shapesType,
                                           uint32_t groups, std::vector<PhysicsShape*>& outShapes) const
{
    // Cleared before the arguments are checked, so a refused query cannot leave the shapes of an
    // earlier one in the list.
    outShapes.clear();
    if (!IsFiniteVector(centre) || !std::isfinite(radius) || radius <= 0.0f)
        return 0;
    btSphereShape probe(radius);
    OverlapShapes(*m_World, probe, btTransform(btQuaternion::getIdentity(), ToBullet(centre)), shapesType, groups,
                  [&](PhysicsShape& shape)
                  {
                      outShapes.push_back(&shape);
                      return true;
                  });
    return static_cast<uint32_t>(outShapes.size());
}

bool PhysicsShape::CheckOverlapSphere(const Vector3f& centre, float radius) const
{
    if (!IsFiniteVector(centre) || !std::isfinite(radius) || radius <= 0.0f)
        return false;
    // The cheap bounds test goes first, and only a shape that passes it pays for the exact one.
    // Groups, triggers and shape types play no part, since the caller has already named the shape.
    if (!BoundsTouchSphere(*this, ToBullet(centre), radius))
        return false;
    btSphereShape probe(radius);
    return ShapeOverlaps(PhysicsLayerAccess::World(m_Actor.GetScene()), *this, probe,
                         btTransform(btQuaternion::getIdentity(), ToBullet(centre)));
}

uint32_t PhysicsActor::LinearSweep(const Vector3f& motion, uint32_t flags, uint32_t maxHits,
                                   PhysicsSweepHit* hits) const
{
    if (maxHits == 0 || hits == nullptr || !IsFiniteVector(motion))
        return 0;
    // Every solid convex shape of the actor is swept; the actor's answer is their hits merged,
    // one per shape hit (the closest).
    std::vector<PhysicsSweepHit> merged;
    // One buffer serves all shapes in turn: each sweep writes over it, and only its first count
    // entries are valid.
    std::vector<PhysicsSweepHit> shapeHits(maxHits);
    const btDiscreteDynamicsWorld& world = PhysicsLayerAccess::World(m_Scene);
    for (const PhysicsShape* shape : m_Shapes)
    {
        if (shape->IsTrigger())
            continue;
        const btCollisionShape* bulletShape = PhysicsLayerAccess::BulletShape(*shape);
        // Bullet can sweep only convex shapes, and the cast below relies on this test. Triangle
        // meshes of the actor therefore add nothing to the answer.
        if (!bulletShape->isConvex())
            continue;
        // All hits are asked for whatever the caller's flags say, because the merge needs them.
        // The nearest maxHits of each shape are enough: a hit among the nearest of the whole actor
        // is also among the nearest of the shape that made it.
        const uint32_t count =
            SweepConvex(world, *static_cast<const btConvexShape*>(bulletShape), ShapeWorldTransform(*shape), motion,
                        flags | kPhysicsSweepAllHits, kPhysicsAllGroups, this, maxHits, shapeHits.data());
        for (uint32_t i = 0; i < count; ++i)
        {
            // Two shapes of the actor can meet the same obstacle. If one reaches it at 0.6 and
            // another at 0.4, the actor is stopped at 0.4, so that hit replaces the other.
            auto same = std::find_if(merged.begin(), merged.end(),
                                     [&](const PhysicsSweepHit& h)
                                     {
                                         return h.shape == shapeHits[i].shape;
                                     });
            if (same == merged.end())
                merged.push_back(shapeHits[i]);
            else if (shapeHits[i].fraction < same->fraction)
                *same = shapeHits[i];
        }
    }
    std::sort(merged.begin(), merged.end(),
              [](const PhysicsSweepHit& a, const PhysicsSweepHit& b)
              {
                  return a.fraction < b.fraction;
              });
    // The caller's own flags apply again here, after the merge.
    const uint32_t wanted = (flags & kPhysicsSweepAllHits) ? maxHits : 1u;
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(merged.size(), wanted));
    std::copy(merged.begin(), merged.begin() + count, hits);
    return count;
}
