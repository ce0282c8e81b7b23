#pragma once

// Registers the internal calls of the 12 binding modules with the scripting runtime, once, in the
// fixed module order BaseClass, Animations, Graphics, GUI, GUIUtility, Gizmos, Math, Network,
// NewDynamics, TextAsset, Terrain, Utils. Main thread, right after the root domain is created and
// before any assembly is loaded.
void RegisterAllInternalCalls();
