#pragma once

// Inside the physics layer only: the contacts of two boxes, in place of Bullet's own box pair.
// The separating axis of least overlap among the fifteen (three faces of each box, nine edge
// pairs) gives the normal; on a face, the other box's most opposed face is clipped against the
// face's sides and every corner below it (or within the contact distance) is a point, at most
// four: those spanning the largest area, so a box resting on another rests on its corners. A
// corner lying on a side within a hair's breadth is kept whole rather than cut where rounding
// would have it cross: two boxes of the same size stacked exactly get their four corners every
// step, and a stack stays on them instead of rocking over points that wander along the edges.

#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>

class btPersistentManifold;

class PhysicsBoxBoxCollision : public btActivatingCollisionAlgorithm
{
public:
    PhysicsBoxBoxCollision(const btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
                           const btCollisionObjectWrapper* body1);
    ~PhysicsBoxBoxCollision() override;

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* result) override;
    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override
    {
        return btScalar(1);
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override;

    struct CreateFunc : public btCollisionAlgorithmCreateFunc
    {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                       const btCollisionObjectWrapper* body0,
                                                       const btCollisionObjectWrapper* body1) override;
    };

private:
    btPersistentManifold* m_Manifold = nullptr;
    // The axis that last told the boxes apart (see SeparationAlong), or -1.
    int m_SeparatingAxis = -1;
};
