#pragma once

// Inside the physics layer only: Bullet's sequential-impulse solver with the SDK's friction. Bullet
// knows one friction coefficient per contact point; before each solve the layer gives every
// point the friction its two shapes' materials combine to:
// - static friction while the point holds (after the last solve its two sides did not pass each
//   other, nor do they as the step begins), dynamic friction alone while it slides, and static
//   again when it comes to rest, so a box stays on a slope its static friction can hold, slides
//   down one it cannot, and a sliding box is slowed by its dynamic friction only;
// - on anisotropic materials, the second pair of frictions along the material's direction of
//   anisotropy (turned with its shape and laid into the contact plane) and the first pair across
//   it, each on its own friction row of the point;
// - no friction where a material switches friction off, and dynamic friction alone where it
//   switches static friction off.

#include <cstdint>
#include <unordered_map>

#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

class PhysicsContactSolver : public btSequentialImpulseConstraintSolver
{
public:
    // The iterations the SDK was asked for: the fewest passes an island's contact rows take (until
    // they converge). Bullet's own count (the solver info) is the most, which joint rows and the
    // contact rows of a small island may take (see solveGroupCacheFriendlySetup).
    void SetRequestedIterations(int iterations) { m_RequestedIterations = iterations; }

protected:
    void convertContacts(btPersistentManifold** manifolds, int count, const btContactSolverInfo& info) override;
    btScalar solveGroupCacheFriendlyFinish(btCollisionObject** bodies, int count,
                                           const btContactSolverInfo& info) override;
    btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int bodyCount, btPersistentManifold** manifolds,
                                          int manifoldCount, btTypedConstraint** constraints, int constraintCount,
                                          const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override;
    btScalar solveGroupCacheFriendlyIterations(btCollisionObject** bodies, int bodyCount,
                                               btPersistentManifold** manifolds, int manifoldCount,
                                               btTypedConstraint** constraints, int constraintCount,
                                               const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override;
    btScalar solveSingleIteration(int iteration, btCollisionObject** bodies, int bodyCount,
                                  btPersistentManifold** manifolds, int manifoldCount, btTypedConstraint** constraints,
                                  int constraintCount, const btContactSolverInfo& info,
                                  btIDebugDraw* debugDrawer) override;

private:
    struct DirectionalFriction
    {
        btScalar along;  // on the row along the direction of anisotropy
        btScalar across;
    };
    void PrepareManifold(btPersistentManifold& manifold);
    // Marks the points whose sides still pass each other after the solve.
    void NoteSlidingPoints();
    // The first `count` entries of `order` in a new order, drawn cheaply (Bullet's own draw spends a
    // division on every row).
    void Shuffle(btAlignedObjectArray<int>& order, int count);

    // The passes over the contact rows this solve may take; joint rows may take all of Bullet's.
    int m_ContactPassLimit = 0;
    int m_RequestedIterations = 1;
    uint32_t m_ShuffleState = 0x9E3779B9u;
    // Whether a point of this solve chose between holding and sliding friction.
    bool m_FrictionChosen = false;

    // The points of this solve whose two rows take different frictions.
    std::unordered_map<const btManifoldPoint*, DirectionalFriction> m_Directional;
};
