#pragma once

// The physics layer over Bullet. The engine sees only these objects, never Bullet:
//
// - PhysicsSDK (this file): created once with the version it asks for; owns its scenes and
//   continuous-collision skeletons; holds the SDK-wide parameters (bounce threshold, default
//   sleep velocities, maximum angular velocity, skin width, continuous collision).
// - PhysicsScene (PhysicsScene.h): a Bullet dynamics world. Gravity, timing, Simulate (a step of
//   0 = collision detection and reports only) and FetchResults (reports delivered before it
//   returns); actors and materials; the 32 × 32 group collision table, shape pairs to ignore and
//   the actor-group pair rules that choose which contacts are reported; the report slots.
// - PhysicsActor (PhysicsActor.h): one Bullet body with a compound shape, static or dynamic or
//   kinematic; pose, kinematic moves, velocities, forces, mass and inertia with the centre-of-mass
//   offset, damping, maximum angular velocity, body flags (gravity, freezes, kinematic), sleep,
//   actor group, user data (the engine's Rigidbody, null for a collider's static actor).
// - PhysicsShape (PhysicsShape.h): box, sphere, capsule, convex hull or triangle mesh (from the
//   cooked meshes of PhysicsMeshes.h); collision group, flags (trigger, no raycasts, continuous
//   collision), local and global pose, material index, sizes, world bounds, user data (the
//   engine's Collider).
// - PhysicsMaterial (PhysicsMaterial.h): friction, restitution and their combine modes; index 0
//   of each scene is its default material.
// - PhysicsContactReport / PhysicsTriggerReport (PhysicsReports.h): the engine's report objects.
// - PhysicsCCDSkeleton (PhysicsCCDSkeleton.h): a shape's continuous-collision skeleton.
// - PhysicsHeightField (PhysicsHeightField.h): the samples that height-field shapes stand on.
//
// Every descriptor has IsValid(); a Create* given an invalid one logs an error and answers null,
// so non-finite poses, sizes and masses never reach Bullet. Objects are released through their
// owner (SDK → scenes and skeletons, scene → actors and materials, actor → shapes).

#include <cstdint>
#include <memory>
#include <vector>

#include "External/PhysicsSDK/PhysicsTypes.h"

class PhysicsCCDSkeleton;
class PhysicsHeightField;
class PhysicsScene;
class btCollisionConfiguration;
struct PhysicsHeightFieldDesc;
struct PhysicsSceneDesc;
struct PhysicsSimpleTriangleMesh;

// The one SDK version this layer answers to.
const uint32_t kPhysicsSDKVersion = 0x02080300;

enum PhysicsParameter : int32_t
{
    kPhysicsSkinWidth = 0,                        // allowed overlap of resting shapes; default 0.025
    kPhysicsDefaultSleepLinearVelocitySquared,    // default 0.15²
    kPhysicsDefaultSleepAngularVelocitySquared,   // default 0.14²
    kPhysicsBounceThreshold,                      // negative; slower impacts do not bounce; default -2
    kPhysicsMaxAngularVelocity,                   // default 7
    kPhysicsContinuousCollision,                  // 0 off, else on; default 0
    kPhysicsCCDEpsilon,                           // default 0.01
    kPhysicsImprovedSpringSolver,                 // kept for the engine; default 1
    kPhysicsParameterCount
};

class PhysicsSDK
{
public:
    // Null, with an error, for any version other than kPhysicsSDKVersion.
    static std::unique_ptr<PhysicsSDK> Create(uint32_t version);
    // Releases the scenes and skeletons still alive.
    ~PhysicsSDK();
    PhysicsSDK(const PhysicsSDK&) = delete;
    PhysicsSDK& operator=(const PhysicsSDK&) = delete;

    // False, with an error, for an unknown parameter or a value that is not finite.
    bool SetParameter(PhysicsParameter parameter, float value);
    // 0 for an unknown parameter.
    float GetParameter(PhysicsParameter parameter) const;

    // Null, with an error, for a descriptor that is not valid.
    PhysicsScene* CreateScene(const PhysicsSceneDesc& desc);
    void ReleaseScene(PhysicsScene& scene);
    uint32_t GetSceneCount() const { return static_cast<uint32_t>(m_Scenes.size()); }

    // Null, with an error, for a mesh that is not valid.
    PhysicsCCDSkeleton* CreateCCDSkeleton(const PhysicsSimpleTriangleMesh& mesh);
    // The skeleton must no longer be used by a shape.
    void ReleaseCCDSkeleton(PhysicsCCDSkeleton& skeleton);
    uint32_t GetCCDSkeletonCount() const { return static_cast<uint32_t>(m_Skeletons.size()); }

    // Null, with an error, for a descriptor that is not valid (PhysicsHeightField.h).
    PhysicsHeightField* CreateHeightField(const PhysicsHeightFieldDesc& desc);
    // The field must no longer be used by a shape.
    void ReleaseHeightField(PhysicsHeightField& field);
    uint32_t GetHeightFieldCount() const { return static_cast<uint32_t>(m_HeightFields.size()); }

private:
    friend class PhysicsScene;

    PhysicsSDK();

    // A released scene's collision configuration, its pools empty, kept for the next scene: making
    // one allocates and writes several megabytes of pools, and a level load releases the main
    // scene and makes a new one at once. At most one is kept.
    std::unique_ptr<btCollisionConfiguration> TakeSpareCollisionConfiguration();
    void KeepSpareCollisionConfiguration(std::unique_ptr<btCollisionConfiguration> configuration);

    float m_Parameters[kPhysicsParameterCount];
    std::unique_ptr<btCollisionConfiguration> m_SpareCollisionConfiguration;
    std::vector<PhysicsScene*> m_Scenes;
    std::vector<PhysicsCCDSkeleton*> m_Skeletons;
    std::vector<PhysicsHeightField*> m_HeightFields;
};
