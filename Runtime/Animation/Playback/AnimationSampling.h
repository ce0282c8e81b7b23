#pragma once

// Sampling and blending: the current time and weight of every state of an Animation become values
// written through its bindings. States are ordered by layer (highest first, then name, highest
// first); within each binding the states that animate it share the weight by layer priority,
// rotations are mixed on one hemisphere, additive states then move Transform channels on top, and
// the topmost animated Transforms are told what changed. Up to 32 blend candidates take the
// masked pass, which weighs once per distinct set of states; more take the generic pass.
//
// Main thread only.

#include <cstdint>

class AnimationClip;
class AnimationState;
class GameObject;

// True when a is ordered before b: higher layer first, then the higher name byte-wise.
bool CompareAnimationStates(const AnimationState* a, const AnimationState* b);

// Final weights of one binding over states in sorted order: states that do not take part get 0;
// each layer (highest first) takes what its weights ask of the share the layers above left, its
// states proportional to their weights; the result is normalised, or all 0 when the sum is not
// above 0.0001.
void ComputeLayerWeights(AnimationState* const* states, const bool* takesPart, int count, float* finalWeights);

// Poses the game object's hierarchy from one clip at time (wrapped by wrapMode over the clip's
// range): no weights, layers, events or change messages.
void SampleAnimationOnGameObject(GameObject& gameObject, AnimationClip& clip, float time, int32_t wrapMode);
