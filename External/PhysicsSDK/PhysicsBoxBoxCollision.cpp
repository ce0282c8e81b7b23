#include "External/PhysicsSDK/PhysicsBoxBoxCollision.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

namespace
{
// A face is taken over an edge pair, and the first box's face over the second's, unless the other
// overlaps clearly less: otherwise the choice would flip between steps on rounding alone.
const btScalar kRelativeTolerance = btScalar(0.98);
const btScalar kAbsoluteTolerance = btScalar(0.001);
const int kMaxClipPoints = 16;

struct BoxFrame
{
    btVector3 centre;
    btVector3 axes[3];
    btVector3 half;
};

BoxFrame MakeBoxFrame(const btCollisionObjectWrapper& wrapper)
{
    const btBoxShape& box = *static_cast<const btBoxShape*>(wrapper.getCollisionShape());
    const btTransform& transform = wrapper.getWorldTransform();
    BoxFrame frame;
    frame.centre = transform.getOrigin();
    for (int i = 0; i < 3; ++i)
        frame.axes[i] = transform.getBasis().getColumn(i);
    // The margin lies inside a box's faces: with it the box has its true size.
    frame.half = box.getHalfExtentsWithMargin();
    return frame;
}

// Keeps the part of the polygon where (p - origin) · axis <= limit, a point within `tolerance`
// outside counting as inside.
int ClipPolygon(const btVector3* in, int count, const btVector3& origin, const btVector3& axis, btScalar limit,
                btScalar tolerance, btVector3* out)
{
    // How far each point lies past the side, worked out once for both edges it ends.
    btScalar over[kMaxClipPoints];
    for (int i = 0; i < count; ++i)
        over[i] = (in[i] - origin).dot(axis) - limit;
    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        const int n = i + 1 < count ? i + 1 : 0;
        const btVector3& current = in[i];
        const btVector3& next = in[n];
        const btScalar currentOver = over[i];
        const btScalar nextOver = over[n];
        const bool currentInside = currentOver <= tolerance;
        const bool nextInside = nextOver <= tolerance;
        if (currentInside && kept < kMaxClipPoints)
            out[kept++] = current;
        // An edge that leaves (or enters) is cut on the side itself.
        if (currentInside != nextInside && kept < kMaxClipPoints)
        {
            const btScalar t = currentOver / (currentOver - nextOver);
            out[kept++] = current + (next - current) * t;
        }
    }
    return kept;
}

// Twice the signed area of the triangle, seen along the normal.
btScalar SignedArea(const btVector3& a, const btVector3& b, const btVector3& c, const btVector3& normal)
{
    return (b - a).cross(c - a).dot(normal);
}

// At most four of the points: the deepest, the one farthest from it, the one that makes the
// largest triangle with both, and the one that adds most area to it.
int KeepLargestQuad(btVector3* points, btScalar* depths, int count, const btVector3& normal)
{
    if (count <= 4)
        return count;
    int chosen[4];
    chosen[0] = 0;
    for (int i = 1; i < count; ++i)
        if (depths[i] < depths[chosen[0]])
            chosen[0] = i;
    btScalar best = -1;
    chosen[1] = chosen[0];
    for (int i = 0; i < count; ++i)
    {
        const btScalar d = (points[i] - points[chosen[0]]).length2();
        if (d > best)
        {
            best = d;
            chosen[1] = i;
        }
    }
    best = -1;
    chosen[2] = chosen[0];
    for (int i = 0; i < count; ++i)
    {
        const btScalar area = btFabs(SignedArea(points[chosen[0]], points[chosen[1]], points[i], normal));
        if (area > best)
        {
            best = area;
            chosen[2] = i;
        }
    }
    // The fourth lies beyond one of the triangle's edges: the most area beyond any of them.
    const btScalar winding = SignedArea(points[chosen[0]], points[chosen[1]], points[chosen[2]], normal) < 0 ? -1 : 1;
    best = 0;
    chosen[3] = -1;
    for (int i = 0; i < count; ++i)
    {
        for (int edge = 0; edge < 3; ++edge)
        {
            const btVector3& from = points[chosen[edge]];
            const btVector3& to = points[chosen[(edge + 1) % 3]];
            const btScalar beyond = -winding * SignedArea(from, to, points[i], normal);
            if (beyond > best)
            {
                best = beyond;
                chosen[3] = i;
            }
        }
    }
    const int kept = chosen[3] >= 0 ? 4 : 3;
    btVector3 keptPoints[4];
    btScalar keptDepths[4];
    for (int i = 0; i < kept; ++i)
    {
        keptPoints[i] = points[chosen[i]];
        keptDepths[i] = depths[chosen[i]];
    }
    for (int i = 0; i < kept; ++i)
    {
        points[i] = keptPoints[i];
        depths[i] = keptDepths[i];
    }
    return kept;
}

// The closest points of two segments, each given by its centre, unit direction and half length.
void ClosestPointsOfSegments(const btVector3& centreA, const btVector3& directionA, btScalar halfA,
                             const btVector3& centreB, const btVector3& directionB, btScalar halfB,
                             btVector3& outA, btVector3& outB)
{
    const btVector3 between = centreB - centreA;
    const btScalar alignment = directionA.dot(directionB);
    const btScalar alongA = directionA.dot(between);
    const btScalar alongB = directionB.dot(between);
    const btScalar denominator = 1 - alignment * alignment;
    btScalar s = denominator > btScalar(1e-8) ? (alongA - alignment * alongB) / denominator : 0;
    s = btClamped(s, -halfA, halfA);
    btScalar t = btClamped(alignment * s - alongB, -halfB, halfB);
    s = btClamped(alongA + alignment * t, -halfA, halfA);
    outA = centreA + directionA * s;
    outB = centreB + directionB * t;
}

// How far apart the boxes are along one of the fifteen axes: 0-2 A's faces, 3-5 B's, then the
// edge pairs a_i x b_j at 6 + 3i + j (parallel edges: none, as their pair is a face pair).
btScalar SeparationAlong(int axis, const BoxFrame& a, const BoxFrame& b, const btVector3& between,
                         const btScalar (&cosines)[3][3])
{
    if (axis < 3)
    {
        const int i = axis;
        return btFabs(between.dot(a.axes[i])) - a.half[i] -
               (b.half[0] * cosines[i][0] + b.half[1] * cosines[i][1] + b.half[2] * cosines[i][2]);
    }
    if (axis < 6)
    {
        const int j = axis - 3;
        return btFabs(between.dot(b.axes[j])) - b.half[j] -
               (a.half[0] * cosines[0][j] + a.half[1] * cosines[1][j] + a.half[2] * cosines[2][j]);
    }
    const int i = (axis - 6) / 3;
    const int j = (axis - 6) % 3;
    const btVector3 edgeAxis = a.axes[i].cross(b.axes[j]);
    const btScalar length2 = edgeAxis.length2();
    if (length2 < btScalar(1e-6))
        return -BT_LARGE_FLOAT;
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
    const btScalar radii = a.half[i1] * cosines[i2][j] + a.half[i2] * cosines[i1][j] + b.half[j1] * cosines[i][j2] +
                           b.half[j2] * cosines[i][j1];
    return (btFabs(between.dot(edgeAxis)) - radii) / btSqrt(length2);
}

// The face contact: `reference` holds the face whose normal `normal` points at `incident`.
// Points are reported on `incident` with their depth below the face.
int FaceContacts(const BoxFrame& reference, int faceAxis, const btVector3& normal, const BoxFrame& incident,
                 btScalar contactDistance, btVector3* outPoints, btScalar* outDepths)
{
    const btVector3 faceCentre = reference.centre + normal * reference.half[faceAxis];
    // The incident face: the one turned most against the normal.
    int incidentAxis = 0;
    btScalar mostOpposed = 0;
    for (int i = 0; i < 3; ++i)
    {
        const btScalar alignment = btFabs(incident.axes[i].dot(normal));
        if (alignment > mostOpposed)
        {
            mostOpposed = alignment;
            incidentAxis = i;
        }
    }
    const btScalar side = incident.axes[incidentAxis].dot(normal) > 0 ? -1 : 1;
    const btVector3 incidentCentre = incident.centre + incident.axes[incidentAxis] * (side * incident.half[incidentAxis]);
    const int a = (incidentAxis + 1) % 3;
    const int b = (incidentAxis + 2) % 3;
    const btVector3 spanA = incident.axes[a] * incident.half[a];
    const btVector3 spanB = incident.axes[b] * incident.half[b];
    btVector3 polygon[kMaxClipPoints] = {incidentCentre + spanA + spanB, incidentCentre - spanA + spanB,
                                         incidentCentre - spanA - spanB, incidentCentre + spanA - spanB};
    int count = 4;

    btVector3 clipped[kMaxClipPoints];
    for (int k = 1; k <= 2 && count > 0; ++k)
    {
        const int axis = (faceAxis + k) % 3;
        const btVector3& direction = reference.axes[axis];
        const btScalar limit = reference.half[axis];
        // A corner exactly on a side, up to rounding, is on it: a thousandth of the face's size.
        const btScalar tolerance = btScalar(0.001) * std::min(reference.half[(faceAxis + 1) % 3],
                                                             reference.half[(faceAxis + 2) % 3]);
        count = ClipPolygon(polygon, count, faceCentre, direction, limit, tolerance, clipped);
        count = ClipPolygon(clipped, count, faceCentre, -direction, limit, tolerance, polygon);
    }

    int kept = 0;
    for (int i = 0; i < count && kept < kMaxClipPoints; ++i)
    {
        const btScalar depth = (polygon[i] - faceCentre).dot(normal);
        if (depth > contactDistance)
            continue;
        outPoints[kept] = polygon[i];
        outDepths[kept] = depth;
        ++kept;
    }
    return KeepLargestQuad(outPoints, outDepths, kept, normal);
}
} // namespace

PhysicsBoxBoxCollision::PhysicsBoxBoxCollision(const btCollisionAlgorithmConstructionInfo& info,
                                               const btCollisionObjectWrapper* body0,
                                               const btCollisionObjectWrapper* body1)
    : btActivatingCollisionAlgorithm(info, body0, body1)
{
    if (m_dispatcher->needsCollision(body0->getCollisionObject(), body1->getCollisionObject()))
        m_Manifold = m_dispatcher->getNewManifold(body0->getCollisionObject(), body1->getCollisionObject());
}

PhysicsBoxBoxCollision::~PhysicsBoxBoxCollision()
{
    if (m_Manifold != nullptr)
        m_dispatcher->releaseManifold(m_Manifold);
}

void PhysicsBoxBoxCollision::getAllContactManifolds(btManifoldArray& manifolds)
{
    if (m_Manifold != nullptr)
        manifolds.push_back(m_Manifold);
}

void PhysicsBoxBoxCollision::processCollision(const btCollisionObjectWrapper* body0,
                                              const btCollisionObjectWrapper* body1, const btDispatcherInfo&,
                                              btManifoldResult* result)
{
    if (m_Manifold == nullptr)
        return;
    result->setPersistentManifold(m_Manifold);
    const BoxFrame a = MakeBoxFrame(*body0);
    const BoxFrame b = MakeBoxFrame(*body1);
    const btScalar contactDistance = m_Manifold->getContactBreakingThreshold();

    // Apart by more than the contact distance along any axis: the points kept from before go by
    // themselves. Most pairs whose bounds overlap in a heap are told apart by the first axes tried.
    const auto apart = [&](int axis) {
        m_SeparatingAxis = axis;
        result->refreshContactPoints();
    };

    // The faces' axes come from the cosines between the two boxes' axes, each worked out once.
    const btVector3 between = b.centre - a.centre;
    btScalar cosines[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            cosines[i][j] = btFabs(a.axes[i].dot(b.axes[j]));
    // Boxes apart in the last step are mostly still apart along the same axis. Whichever axis tells
    // them apart, the outcome is the same.
    if (m_SeparatingAxis >= 0 && SeparationAlong(m_SeparatingAxis, a, b, between, cosines) > contactDistance)
        return apart(m_SeparatingAxis);
    btVector3 faceNormalA(0, 0, 0), faceNormalB(0, 0, 0);
    btScalar faceSeparationA = -BT_LARGE_FLOAT, faceSeparationB = -BT_LARGE_FLOAT;
    int faceA = 0, faceB = 0;
    for (int i = 0; i < 3; ++i)
    {
        const btScalar distance = between.dot(a.axes[i]);
        const btScalar separation = btFabs(distance) - a.half[i] -
                                    (b.half[0] * cosines[i][0] + b.half[1] * cosines[i][1] + b.half[2] * cosines[i][2]);
        if (separation > contactDistance)
            return apart(i);
        if (separation > faceSeparationA)
        {
            faceSeparationA = separation;
            faceNormalA = distance < 0 ? -a.axes[i] : a.axes[i];
            faceA = i;
        }
    }
    for (int j = 0; j < 3; ++j)
    {
        const btScalar distance = between.dot(b.axes[j]);
        const btScalar separation = btFabs(distance) - b.half[j] -
                                    (a.half[0] * cosines[0][j] + a.half[1] * cosines[1][j] + a.half[2] * cosines[2][j]);
        if (separation > contactDistance)
            return apart(3 + j);
        if (separation > faceSeparationB)
        {
            faceSeparationB = separation;
            faceNormalB = distance < 0 ? -b.axes[j] : b.axes[j];
            faceB = j;
        }
    }
    btVector3 edgeNormal(0, 0, 0);
    btScalar edgeSeparation = -BT_LARGE_FLOAT;
    int edgeA = 0, edgeB = 0;
    for (int i = 0; i < 3; ++i)
    {
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j)
        {
            const btVector3 axis = a.axes[i].cross(b.axes[j]);
            const btScalar length2 = axis.length2();
            // Parallel edges: their pair is one of the faces already tried.
            if (length2 < btScalar(1e-6))
                continue;
            // Along a_i x b_j the other axes of each box project to the cosines of the third ones
            // (both frames right-handed), scaled by the axis' length.
            const int j1 = (j + 1) % 3;
            const int j2 = (j + 2) % 3;
            const btScalar length = btSqrt(length2);
            const btScalar distance = between.dot(axis);
            const btScalar radii = a.half[i1] * cosines[i2][j] + a.half[i2] * cosines[i1][j] +
                                   b.half[j1] * cosines[i][j2] + b.half[j2] * cosines[i][j1];
            const btScalar separation = (btFabs(distance) - radii) / length;
            if (separation > contactDistance)
                return apart(6 + 3 * i + j);
            if (separation > edgeSeparation)
            {
                edgeSeparation = separation;
                edgeNormal = axis * ((distance < 0 ? -1 : 1) / length);
                edgeA = i;
                edgeB = j;
            }
        }
    }
    const btScalar bestFace = std::max(faceSeparationA, faceSeparationB);

    const bool edgeWins = edgeSeparation > kRelativeTolerance * bestFace + kAbsoluteTolerance;
    if (edgeWins)
    {
        // The two edges that meet: each box's edge along the axis, on the side facing the other.
        btVector3 edgeCentreA = a.centre;
        btVector3 edgeCentreB = b.centre;
        for (int k = 0; k < 3; ++k)
        {
            if (k != edgeA)
                edgeCentreA += a.axes[k] * (a.axes[k].dot(edgeNormal) > 0 ? a.half[k] : -a.half[k]);
            if (k != edgeB)
                edgeCentreB += b.axes[k] * (b.axes[k].dot(edgeNormal) < 0 ? b.half[k] : -b.half[k]);
        }
        btVector3 onA, onB;
        ClosestPointsOfSegments(edgeCentreA, a.axes[edgeA], a.half[edgeA], edgeCentreB, b.axes[edgeB],
                                b.half[edgeB], onA, onB);
        const btScalar depth = (onB - onA).dot(edgeNormal);
        result->addContactPoint(-edgeNormal, onB, depth);
        result->refreshContactPoints();
        return;
    }

    btVector3 points[kMaxClipPoints];
    btScalar depths[kMaxClipPoints];
    if (faceSeparationB > kRelativeTolerance * faceSeparationA + kAbsoluteTolerance)
    {
        // B's face, its normal turned at A: the points lie on A.
        const btVector3 normal = -faceNormalB;
        const int count = FaceContacts(b, faceB, normal, a, contactDistance, points, depths);
        for (int i = 0; i < count; ++i)
            result->addContactPoint(normal, points[i] - normal * depths[i], depths[i]);
    }
    else
    {
        const int count = FaceContacts(a, faceA, faceNormalA, b, contactDistance, points, depths);
        for (int i = 0; i < count; ++i)
            result->addContactPoint(-faceNormalA, points[i], depths[i]);
    }
    result->refreshContactPoints();
}

btCollisionAlgorithm* PhysicsBoxBoxCollision::CreateFunc::CreateCollisionAlgorithm(
    btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
    const btCollisionObjectWrapper* body1)
{
    void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(PhysicsBoxBoxCollision));
    return new (memory) PhysicsBoxBoxCollision(info, body0, body1);
}
