#pragma once

// Hands the scripting runtime to the animation component's seams: clip events reach the scripts
// of the animated object (AnimationEventDelivery.h), animation states release their managed
// wrappers through the runtime, and clips bind float and bool script fields
// (ScriptFieldAnimationBinding.h). Without these, events go nowhere and script fields do not
// animate, which is what the component's own tests run under.
//
// The player installs these with the scripting runtime's services and removes them with them.
//
// Main thread only.

void InstallAnimationPlaybackServices();
void RemoveAnimationPlaybackServices();
