/*
 * Copies the state of a transform, rigidbody or animation component through a StateDeltaPacker,
 * with one function serving both directions. Each function loads the component's current values
 * into locals, passes them through the packer in a fixed order, and writes them back when the
 * packer is reading and still ok. The order of the Serialize calls is the wire format, so sender
 * and receiver must change together.
 */
#include "Runtime/Network/NetworkStateSerializers.h"

#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Network/StateDeltaPacker.h"

namespace
{
const float kStatePositionThreshold = 0.00001f;
const float kStateRotationThreshold = 0.0001f;
const float kStateScaleThreshold = 0.00001f;
const float kStateVelocityThreshold = 0.00001f;
const float kStateAnimationWeightThreshold = 0.01f;
const float kStateAnimationTimeThreshold = 0.01f;
} // namespace

bool SerializeTransformState(Transform& transform, StateDeltaPacker& packer)
{
    Vector3f position = transform.GetLocalPosition();
    Quaternionf rotation = transform.GetLocalRotation();
    Vector3f scale = transform.GetLocalScale();
    packer.Serialize(position, kStatePositionThreshold);
    packer.Serialize(rotation, kStateRotationThreshold);
    packer.Serialize(scale, kStateScaleThreshold);
    // Tested once, after the last value, so a message that ends early cannot leave a new position
    // beside an old rotation.
    if (packer.IsReading() && packer.IsOk())
        transform.SetLocalTRS(position, rotation, scale);
    return packer.HasChanged();
}

bool SerializeRigidbodyState(Rigidbody& body, StateDeltaPacker& packer)
{
    Vector3f position = body.GetPosition();
    Quaternionf rotation = body.GetRotation();
    Vector3f velocity = body.GetVelocity();
    Vector3f angularVelocity = body.GetAngularVelocity();
    packer.Serialize(position, kStatePositionThreshold);
    packer.Serialize(rotation, kStateRotationThreshold);
    packer.Serialize(velocity, kStateVelocityThreshold);
    packer.Serialize(angularVelocity, kStateVelocityThreshold);
    if (packer.IsReading() && packer.IsOk())
    {
        body.SetPosition(position);
        body.SetRotation(rotation);
        body.SetVelocity(velocity);
        body.SetAngularVelocity(angularVelocity);
    }
    return packer.HasChanged();
}

bool SerializeAnimationState(Animation& animation, StateDeltaPacker& packer)
{
    // Neither the count nor a state's name is serialized. Values are matched purely by position,
    // so both ends need the same states in the same order.
    int count = animation.GetStateCount();
    for (int i = 0; i < count; ++i)
    {
        AnimationState* state = animation.GetStateAtIndex(i);
        // A null state puts nothing on the wire, so the other end must have its gap at the same
        // index.
        if (state == nullptr)
            continue;
        bool enabled = state->GetEnabled();
        float weight = state->GetWeight();
        float time = (float)state->GetTime();
        packer.Serialize(enabled);
        packer.Serialize(weight, kStateAnimationWeightThreshold);
        packer.Serialize(time, kStateAnimationTimeThreshold);
        // A state whose values did not all arrive keeps what it had.
        if (packer.IsReading() && packer.IsOk())
        {
            state->SetEnabled(enabled);
            state->SetWeight(weight);
            state->SetTime(time);
        }
    }
    return packer.HasChanged();
}
