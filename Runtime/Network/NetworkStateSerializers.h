#pragma once

// The state a network view sends for a component it observes without a script: the values in
// their order and thresholds, read back with the component's own setters. Each answers the
// packer's changed flag: a message is worth sending only when it is true.

class Rigidbody;
class StateDeltaPacker;
class Transform;

// Local position, rotation and scale; set at once on reading.
bool SerializeTransformState(Transform& transform, StateDeltaPacker& packer);
// Position, rotation, velocity and angular velocity as the physics body reports them.
bool SerializeRigidbodyState(Rigidbody& body, StateDeltaPacker& packer);
