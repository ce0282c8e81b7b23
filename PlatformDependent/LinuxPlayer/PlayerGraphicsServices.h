#pragma once

// Ties the player's screen to the graphics layers it drives: the shader layer's property names and
// sheets behind the device's seam, the screen manager's per-frame steps in the player loop, the
// lens flares' occlusion ray through the physics scene (PhysicsFlareOcclusion.h), and the OpenGL
// contexts a resolution change makes for the game window. The entry point installs
// them before the device is created and removes them once it is gone.
//
// Main thread only.

// The shader and material classes are rows of the engine class list that the shader library
// implements: given before the engine registers its classes (PlayerInitEngineNoGraphics).
bool ProvidePlayerGraphicsClasses();
void InstallPlayerGraphicsServices();
void RemovePlayerGraphicsServices();

// Whether the game window must be made for OpenGL: the device is OpenGL and its contexts come
// from the window system (not headless). Then the window layer is told to make OpenGL windows
// with the contexts' format, since a window gets its format only when it is made.
void PrepareGameWindowForGraphicsDevice();
