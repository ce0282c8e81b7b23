#pragma once

// Delivery of clip events to scripts: every script behaviour of the Animation's game object that
// has a method of the event's function name is called with no argument or with the one argument
// its single parameter asks for (the event's float, int, string, enum as int, object reference,
// or the event itself as a managed AnimationEvent that lives only for the call). A method that
// returns an enumerator runs as a coroutine of its behaviour. The animation code calls this
// through its delivery seam (SetAnimationEventDelivery), which the scripting runtime's services
// fill.
//
// Main thread only; the methods run in the middle of the Animation's state walk.

struct AnimationEvent;
class AnimationState;
class Animation;

// False when the Animation's game object is missing or inactive: nothing is delivered and the
// event counts as passed. True otherwise, whether or not a method was found.
bool FireAnimationEvent(AnimationEvent& event, AnimationState& state, Animation* animation);
