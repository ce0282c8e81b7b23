#pragma once

// How the physics classes join the engine: their rows of the engine class list. The physics
// manager's player-loop hooks are reached through its manager-table slot, so nothing else needs
// installing. Whoever starts the engine calls this before RegisterEngineClasses; main thread only.

// Rigidbody (54), PhysicsManager (55), Collider (56), BoxCollider (65), PhysicMaterial (134),
// SphereCollider (135), CapsuleCollider (136); the joints: Joint (57), HingeJoint (59), FixedJoint
// (138), CharacterJoint (144), SpringJoint (145), ConfigurableJoint (153).
bool ProvideDynamicsClasses();
