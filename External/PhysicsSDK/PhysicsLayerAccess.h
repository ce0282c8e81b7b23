#pragma once

// Inside the physics layer only: the Bullet objects behind the public ones, for the parts of the
// layer that work on Bullet directly (the trackers, the Bullet callbacks).

#include "External/PhysicsSDK/PhysicsActor.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "External/PhysicsSDK/PhysicsShape.h"

class PhysicsFilter;
class btCollisionObject;

struct PhysicsLayerAccess
{
    static const PhysicsFilter& Filter(const PhysicsScene& scene) { return *scene.m_Filter; }
    static btDiscreteDynamicsWorld& World(const PhysicsScene& scene) { return *scene.m_World; }
    static btRigidBody& Body(const PhysicsActor& actor) { return *actor.m_Body; }
    static btCollisionShape* BulletShape(const PhysicsShape& shape) { return shape.m_BulletShape.get(); }
    static void PrepareForRaycast(const PhysicsShape& shape) { shape.PrepareForRaycast(); }
    static void AfterSubstep(PhysicsScene& scene, float dt) { scene.AfterSubstep(dt); }
};

// The actor of a Bullet object, the shape of a Bullet child shape: null for objects that are not
// the layer's (the placeholder of an actor without shapes).
PhysicsActor* GetPhysicsActor(const btCollisionObject* object);
PhysicsShape* GetPhysicsShape(const btCollisionShape* shape);
// The shape of an actor's Bullet object that a contact names by its child index (part id): the
// body's own shape, or the compound's child.
PhysicsShape* GetChildPhysicsShape(const btCollisionObject* object, int childIndex);

// Installs the process-wide Bullet hooks the layer relies on (the per-shape filter inside
// compounds, per-shape materials at contacts). Idempotent.
void InstallPhysicsBulletCallbacks();
