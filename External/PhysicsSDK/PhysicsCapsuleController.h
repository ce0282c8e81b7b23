#pragma once

// An upright capsule that scripts move rather than the simulation: it owns a kinematic actor with
// one capsule shape (so rays, triggers and bodies see it like any other shape) and moves by
// collide-and-slide on capsule sweeps of the scene. A move goes up by the step offset, sideways
// with slides, then down again; a surface is walkable when its normal's up component is at least
// the slope limit (a cosine). The skin width is kept between the capsule and what it touches.
// Every shape touched during a move is announced once to the hit report; another controller's
// shape is announced as a controller hit instead. Made and released by PhysicsControllerManager.
// Main thread only.

#include <cstdint>
#include <vector>

#include "External/PhysicsSDK/PhysicsTypes.h"

class PhysicsActor;
class PhysicsCapsuleController;
class PhysicsControllerManager;
class PhysicsScene;
class PhysicsShape;
struct PhysicsSweepHit;

// Sides a move touched: the result of PhysicsCapsuleController::Move.
enum PhysicsControllerCollisionFlag : uint32_t
{
    kPhysicsControllerCollisionSides = 0x1,
    kPhysicsControllerCollisionUp = 0x2,
    kPhysicsControllerCollisionDown = 0x4,
};

struct PhysicsControllerShapeHit
{
    PhysicsCapsuleController* controller = nullptr;
    PhysicsShape* shape = nullptr;
    Vector3f worldPosition;
    Vector3f worldNormal;
    // The direction and length of the motion that hit.
    Vector3f direction;
    float length = 0.0f;
};

class PhysicsControllerHitReport
{
public:
    virtual ~PhysicsControllerHitReport() = default;
    // The answers are kept for callers that want to act on them; the layer takes none (0).
    virtual int OnShapeHit(const PhysicsControllerShapeHit& hit) = 0;
    virtual int OnControllerHit(PhysicsCapsuleController& controller, PhysicsCapsuleController& other) = 0;
};

struct PhysicsCapsuleControllerDesc
{
    Vector3f position; // the capsule's centre
    int32_t upDirection = 1; // Y; the only one supported
    float slopeLimit = 0.707f; // cosine of the steepest walkable slope; 0 walks any slope
    float skinWidth = 0.1f;
    float stepOffset = 0.5f;
    PhysicsControllerHitReport* callback = nullptr;
    uint32_t interactionFlag = 2;
    void* userData = nullptr;
    float radius = 0.5f;
    float height = 1.0f; // the cylinder between the two end spheres
    int32_t climbingMode = 1;

    // Refuses a non-finite value, a radius of 0 or less, a negative height, skin width or step
    // offset, a slope limit outside 0 … 1 and an up direction other than Y.
    bool IsValid() const;
};

class PhysicsCapsuleController
{
public:
    ~PhysicsCapsuleController();
    PhysicsCapsuleController(const PhysicsCapsuleController&) = delete;
    PhysicsCapsuleController& operator=(const PhysicsCapsuleController&) = delete;

    // Moves by `displacement` against the shapes whose group bit is in `activeGroups`; motions
    // shorter than `minDistance` are not carried out. Answers the PhysicsControllerCollisionFlag
    // bits. A non-finite displacement moves nothing and answers 0.
    uint32_t Move(const Vector3f& displacement, uint32_t activeGroups, float minDistance, float sharpness = 1.0f);

    // The centre where the last move left it.
    Vector3f GetPosition() const { return m_Position; }
    // Teleports the capsule (and its filtered position); non-finite positions are refused.
    bool SetPosition(const Vector3f& position);
    // The centre smoothed over step climbing, as of the last UpdateControllers.
    Vector3f GetFilteredPosition() const { return m_FilteredPosition; }

    PhysicsActor* GetActor() const { return m_Actor; }
    void* GetUserData() const { return m_UserData; }
    void SetUserData(void* userData) { m_UserData = userData; }

    float GetStepOffset() const { return m_StepOffset; }
    void SetStepOffset(float offset);
    float GetSlopeLimit() const { return m_SlopeLimit; }
    float GetSkinWidth() const { return m_SkinWidth; }
    float GetRadius() const { return m_Radius; }
    float GetHeight() const { return m_Height; }
    // Both refuse what the descriptor test refuses and answer false.
    bool SetRadius(float radius);
    bool SetHeight(float height);
    // Off: the capsule's shape touches nothing in the simulation; moves still slide.
    void SetCollision(bool enabled);
    bool GetCollision() const { return m_Collision; }
    // The controller keeps no cache of its surroundings: every move sweeps the scene afresh.
    void ReportSceneChanged() {}

private:
    friend class PhysicsControllerManager;
    PhysicsCapsuleController(PhysicsControllerManager& manager, PhysicsScene& scene, PhysicsActor& actor,
                             const PhysicsCapsuleControllerDesc& desc);

    struct Pass;
    // One pass of sweeps with slides; answers the flags its contacts raise.
    uint32_t SlidePass(Vector3f& position, const Vector3f& motion, uint32_t groups, int kind, float footY,
                       Pass& pass);
    uint32_t MoveOnce(Vector3f& position, const Vector3f& displacement, uint32_t groups, bool allowStep,
                      bool& outSteppedOntoSteep);
    bool StandsOnWalkableEdge(const PhysicsSweepHit& hit, const Vector3f& position, uint32_t groups) const;
    void Announce(PhysicsShape& shape, const Vector3f& point, const Vector3f& normal, const Vector3f& direction,
                  float length);
    void UpdateFilter();

    PhysicsControllerManager& m_Manager;
    PhysicsScene& m_Scene;
    PhysicsActor* m_Actor;
    Vector3f m_Position;
    Vector3f m_FilteredPosition;
    float m_SlopeLimit;
    float m_SkinWidth;
    float m_StepOffset;
    float m_Radius;
    float m_Height;
    PhysicsControllerHitReport* m_Callback;
    void* m_UserData;
    bool m_Collision = true;
    // Shapes announced during the current move.
    std::vector<PhysicsShape*> m_Announced;
};
