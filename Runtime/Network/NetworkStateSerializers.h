#pragma once

// The state a network view sends for a component it observes without a script: the values in
// their order and thresholds, read back with the component's own setters. Each answers the
// packer's changed flag: a message is worth sending only when it is true.

class Animation;
class Rigidbody;
class StateDeltaPacker;
class Transform;

// Local position, rotation and scale; set at once on reading.
bool SerializeTransformState(Transform& transform, StateDeltaPacker& packer);
// Position, rotation, velocity and angular velocity as the physics body reports them.
bool SerializeRigidbodyState(Rigidbody& body, StateDeltaPacker& packer);
// For every state in the component's order (built first when it has clips but none yet): enabled,
// weight and time; set with the state's own setters on reading. No states, nothing serialized.
bool SerializeAnimationState(Animation& animation, StateDeltaPacker& packer);
