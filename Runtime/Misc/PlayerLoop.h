#pragma once

// One frame of the game. The platform layer's frame step calls PlayerLoop once per idle turn of
// its message loop, after it has handled quit and pause requests and polled the input back-end;
// nothing else calls it. Every subsystem with per-frame work is driven from here in one fixed
// order: time, input, the fixed steps, script updates, animation, audio, particles, rendering and
// the end-of-frame work. The frame owns nothing: it reaches the managers through the manager
// table and the subsystems above the player through PlayerLoopServices.h.
//
// The behaviour update lists must exist (Behaviour's class initialiser has run), as they do
// between engine initialisation and shut-down. Main thread only.

struct Rectf;

// Runs one frame; always true. `batchMode`: no window and the null device (no cursor test, no
// camera or GUI rendering, no end-of-frame delayed calls, no present). `performRendering`: false
// skips everything that needs the device, as a lost device does. A call made while a frame is
// running is refused with an error and returns at once.
bool PlayerLoop(bool batchMode, bool performRendering);

// True while a frame is running.
bool IsInPlayerLoop();

// Where a development build draws its mark: a texture of the given pixel size at its own size,
// its right edge 1 pixel inside the right border of a render window `windowWidth` pixels wide and
// its bottom edge 3 pixels above the bottom, in a projection whose y grows upwards. The rectangle
// starts at the top edge with a negative height, so the image is drawn the right way up.
Rectf GetDevelopmentMarkRect(float textureWidth, float textureHeight, float windowWidth);
