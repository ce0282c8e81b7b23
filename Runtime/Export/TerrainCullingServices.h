#pragma once

// Camera culling reaches the terrains through the engine's terrain script class: a camera hands
// its culling mask to it, which draws every terrain in it, and a light collecting shadow casters
// lets the terrains queue their trees that cast into the view. The player installs these with the
// scripting runtime's services and removes them with them; without them cameras draw no terrain.
//
// Main thread only.

void InstallTerrainCullingServices();
void RemoveTerrainCullingServices();
