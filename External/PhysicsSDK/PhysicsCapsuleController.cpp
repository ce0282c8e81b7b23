#include "External/PhysicsSDK/PhysicsCapsuleController.h"

#include <algorithm>
#include <cmath>

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsControllerManager.h"
#include "External/PhysicsSDK/PhysicsQueries.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
enum PassKind
{
    kPassUp = 0,
    kPassSide = 1,
    kPassDown = 2,
};

// A slide bends the motion at every contact; a corner between two walls needs two, a few more
// cover the rest without letting a trapped capsule spin.
const int kMaxSlides = 5;
const float kSmallestMotion = 1e-5f;
// Climbing is smoothed over about this many updates (each closes half the gap).
const float kFilterShare = 0.5f;
const float kFilterSnap = 0.001f;
// Where an edge's faces are looked up: a little beyond the contact, from a little above it.
const float kEdgeProbeInset = 0.01f;
const float kEdgeProbeHeight = 0.05f;
} // namespace

struct PhysicsCapsuleController::Pass
{
    bool touched = false;
    bool touchedWalkable = false;
    bool touchedSteep = false;
};

bool PhysicsCapsuleControllerDesc::IsValid() const
{
    return IsFiniteVector(position) && upDirection == 1 && IsFinite(slopeLimit) && slopeLimit >= 0.0f &&
           slopeLimit <= 1.0f && IsFinite(skinWidth) && skinWidth >= 0.0f && IsFinite(stepOffset) &&
           stepOffset >= 0.0f && IsFinite(radius) && radius > 0.0f && IsFinite(height) && height >= 0.0f;
}

PhysicsCapsuleController::PhysicsCapsuleController(PhysicsControllerManager& manager, PhysicsScene& scene,
                                                   PhysicsActor& actor, const PhysicsCapsuleControllerDesc& desc)
    : m_Manager(manager),
      m_Scene(scene),
      m_Actor(&actor),
      m_Position(desc.position),
      m_FilteredPosition(desc.position),
      m_SlopeLimit(desc.slopeLimit),
      m_SkinWidth(desc.skinWidth),
      m_StepOffset(desc.stepOffset),
      m_Radius(desc.radius),
      m_Height(desc.height),
      m_Callback(desc.callback),
      m_UserData(desc.userData)
{
}

PhysicsCapsuleController::~PhysicsCapsuleController()
{
    if (m_Actor != nullptr)
        m_Scene.ReleaseActor(*m_Actor);
}

bool PhysicsCapsuleController::SetPosition(const Vector3f& position)
{
    if (!IsFiniteVector(position))
    {
        ErrorString("PhysicsCapsuleController::SetPosition: position is not finite");
        return false;
    }
    m_Position = position;
    m_FilteredPosition = position;
    m_Actor->SetGlobalPosition(position);
    return true;
}

void PhysicsCapsuleController::SetStepOffset(float offset)
{
    if (!IsFinite(offset) || offset < 0.0f)
    {
        ErrorString("PhysicsCapsuleController::SetStepOffset: offset must be finite and not negative");
        return;
    }
    m_StepOffset = offset;
}

bool PhysicsCapsuleController::SetRadius(float radius)
{
    if (!IsFinite(radius) || radius <= 0.0f)
    {
        ErrorString("PhysicsCapsuleController::SetRadius: radius must be finite and above 0");
        return false;
    }
    if (m_Actor->GetShapeCount() > 0 && !m_Actor->GetShapes()[0]->SetRadius(radius))
        return false;
    m_Radius = radius;
    return true;
}

bool PhysicsCapsuleController::SetHeight(float height)
{
    if (!IsFinite(height) || height < 0.0f)
    {
        ErrorString("PhysicsCapsuleController::SetHeight: height must be finite and not negative");
        return false;
    }
    if (m_Actor->GetShapeCount() > 0 && !m_Actor->GetShapes()[0]->SetHeight(height))
        return false;
    m_Height = height;
    return true;
}

void PhysicsCapsuleController::SetCollision(bool enabled)
{
    m_Collision = enabled;
    if (enabled)
        m_Actor->ClearActorFlag(kPhysicsActorDisableCollision);
    else
        m_Actor->RaiseActorFlag(kPhysicsActorDisableCollision);
}

void PhysicsCapsuleController::Announce(PhysicsShape& shape, const Vector3f& point, const Vector3f& normal,
                                        const Vector3f& direction, float length)
{
    if (std::find(m_Announced.begin(), m_Announced.end(), &shape) != m_Announced.end())
        return;
    m_Announced.push_back(&shape);
    if (m_Callback == nullptr)
        return;
    if (PhysicsCapsuleController* other = m_Manager.FindControllerOfActor(shape.GetActor()))
    {
        m_Callback->OnControllerHit(*this, *other);
        return;
    }
    PhysicsControllerShapeHit hit;
    hit.controller = this;
    hit.shape = &shape;
    hit.worldPosition = point;
    hit.worldNormal = normal;
    hit.direction = direction;
    hit.length = length;
    m_Callback->OnShapeHit(hit);
}

uint32_t PhysicsCapsuleController::SlidePass(Vector3f& position, const Vector3f& motion, uint32_t groups, int kind,
                                             float footY, Pass& pass)
{
    uint32_t flags = 0;
    Vector3f remaining = motion;
    const float motionLength = Magnitude(motion);
    const Vector3f motionDirection = motionLength > 0.0f ? motion / motionLength : Vector3f(0.0f, 0.0f, 0.0f);
    PhysicsSweepHit hits[1];
    for (int slide = 0; slide < kMaxSlides; ++slide)
    {
        const float length = Magnitude(remaining);
        if (!(length > kSmallestMotion))
            break;
        const Vector3f direction = remaining / length;
        // The sweep reaches a skin further, so the capsule stops a skin short of what it meets.
        const float reach = length + m_SkinWidth;
        PhysicsCapsule capsule;
        capsule.points[0] = position - Vector3f(0.0f, m_Height * 0.5f, 0.0f);
        capsule.points[1] = position + Vector3f(0.0f, m_Height * 0.5f, 0.0f);
        capsule.radius = m_Radius;
        const uint32_t count =
            m_Scene.LinearCapsuleSweep(capsule, direction * reach,
                                       kPhysicsSweepStatics | kPhysicsSweepDynamics, groups,
                                       1, hits, m_Actor);
        const PhysicsSweepHit* closest = count > 0 ? &hits[0] : nullptr;
        if (closest == nullptr)
        {
            position += remaining;
            break;
        }
        const float travel = std::max(0.0f, closest->fraction * reach - m_SkinWidth);
        const float advance = std::min(travel, length);
        position += direction * advance;
        remaining -= direction * advance;
        Announce(*closest->shape, closest->point, closest->normal, motionDirection, motionLength);
        pass.touched = true;

        Vector3f normal = closest->normal;
        const bool walkableNormal = normal.y >= m_SlopeLimit && normal.y > 0.0f;
        if (kind == kPassUp)
        {
            flags |= kPhysicsControllerCollisionUp;
            break;
        }
        if (kind == kPassSide)
        {
            // A contact higher above the foot than a step is a wall, however it is turned: the
            // rounded bottom meets a step's edge with a normal that looks walkable.
            const bool lowEnough = closest->point.y - footY <= m_StepOffset + kSmallestMotion;
            if (walkableNormal && lowEnough)
            {
                pass.touchedWalkable = true;
            }
            else
            {
                flags |= kPhysicsControllerCollisionSides;
                normal.y = 0.0f;
                const float horizontal = Magnitude(normal);
                if (!(horizontal > kSmallestMotion))
                    break;
                normal /= horizontal;
            }
        }
        else // down
        {
            if (walkableNormal || (closest->point.y - footY <= m_StepOffset + kSmallestMotion &&
                                   StandsOnWalkableEdge(*closest, position, groups)))
            {
                pass.touchedWalkable = true;
                flags |= kPhysicsControllerCollisionDown;
                break;
            }
            // Too steep to stand on: slide down along it.
            pass.touchedSteep = true;
            flags |= kPhysicsControllerCollisionSides;
        }
        const float into = Dot(remaining, normal);
        if (into < 0.0f)
            remaining -= normal * into;
    }
    return flags;
}

bool PhysicsCapsuleController::StandsOnWalkableEdge(const PhysicsSweepHit& hit, const Vector3f& position,
                                                   uint32_t groups) const
{
    // The rounded bottom meets an edge with a normal between the two faces; what it stands on is
    // the face under the contact, looked up just past the edge.
    Vector3f outward(hit.point.x - position.x, 0.0f, hit.point.z - position.z);
    const float outwardLength = Magnitude(outward);
    if (outwardLength > kSmallestMotion)
        outward /= outwardLength;
    const Vector3f origin = hit.point + outward * kEdgeProbeInset + Vector3f(0.0f, kEdgeProbeHeight, 0.0f);
    PhysicsRaycastHit below;
    PhysicsShape* shape = m_Scene.RaycastClosestShape(PhysicsRay(origin, Vector3f(0.0f, -1.0f, 0.0f)),
                                                      kPhysicsAllShapes, below, groups, kEdgeProbeHeight * 2.0f);
    return shape == hit.shape && below.worldNormal.y >= m_SlopeLimit && below.worldNormal.y > 0.0f;
}

uint32_t PhysicsCapsuleController::MoveOnce(Vector3f& position, const Vector3f& displacement, uint32_t groups,
                                            bool allowStep, bool& outSteppedOntoSteep)
{
    outSteppedOntoSteep = false;
    const Vector3f horizontal(displacement.x, 0.0f, displacement.z);
    const bool moving = SqrMagnitude(horizontal) > kSmallestMotion * kSmallestMotion;
    const float footY = position.y - m_Height * 0.5f - m_Radius - m_SkinWidth;
    const float step = (allowStep && moving) ? m_StepOffset : 0.0f;
    uint32_t flags = 0;

    Pass up;
    const float startY = position.y;
    const float rise = std::max(0.0f, displacement.y) + step;
    if (rise > 0.0f)
        flags |= SlidePass(position, Vector3f(0.0f, rise, 0.0f), groups, kPassUp, footY, up);
    const float raised = position.y - startY - std::max(0.0f, displacement.y);

    Pass side;
    if (moving)
        flags |= SlidePass(position, horizontal, groups, kPassSide, footY, side);

    Pass down;
    const float fall = std::max(0.0f, -displacement.y) + std::max(0.0f, raised);
    if (fall > 0.0f)
        flags |= SlidePass(position, Vector3f(0.0f, -fall, 0.0f), groups, kPassDown, footY, down);
    // The raise failed when the way down met nothing to stand on but something steep: higher
    // than it started, or caught on the edge of a step too high for it (true box edges hold a
    // capsule that came down beside them).
    outSteppedOntoSteep =
        raised > 0.0f && !down.touchedWalkable && (down.touchedSteep || position.y > startY + kSmallestMotion);
    return flags;
}

uint32_t PhysicsCapsuleController::Move(const Vector3f& displacement, uint32_t activeGroups, float minDistance,
                                        float)
{
    if (!IsFiniteVector(displacement))
        return 0;
    if (Magnitude(displacement) < minDistance)
        return 0;
    m_Announced.clear();
    Vector3f position = m_Position;
    bool steppedOntoSteep = false;
    uint32_t flags = MoveOnce(position, displacement, activeGroups, true, steppedOntoSteep);
    if (steppedOntoSteep)
    {
        // The raise carried the capsule up onto ground too steep to stand on: a slope is not a
        // step, so the move goes again without it.
        position = m_Position;
        flags = MoveOnce(position, displacement, activeGroups, false, steppedOntoSteep);
    }
    if (!IsFiniteVector(position))
        return 0;
    m_Position = position;
    m_Actor->MoveGlobalPosition(position);
    return flags;
}

void PhysicsCapsuleController::UpdateFilter()
{
    m_FilteredPosition.x = m_Position.x;
    m_FilteredPosition.z = m_Position.z;
    const float gap = m_Position.y - m_FilteredPosition.y;
    // Only climbing is smoothed; falling and teleports down are followed at once.
    if (gap > kFilterSnap)
        m_FilteredPosition.y += gap * kFilterShare;
    else
        m_FilteredPosition.y = m_Position.y;
}
