#pragma once

// Inside the physics layer only: the Bullet shapes that the cooked meshes hold, for the shapes
// that stand on them.

class PhysicsConvexMesh;
class PhysicsTriangleMesh;
class btBvhTriangleMeshShape;
class btConvexHullShape;

const btConvexHullShape& GetBulletConvexHull(const PhysicsConvexMesh& mesh);
btBvhTriangleMeshShape& GetBulletTriangleMeshShape(PhysicsTriangleMesh& mesh);
