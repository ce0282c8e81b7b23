#pragma once

// The grab pass of shaders: instead of drawing, it copies the current camera's picture of the
// current target into a temporary render texture and binds it as "_GrabTexture" in the global
// properties, with an eye-linear projection so the next pass samples the screen position under
// each pixel. The texture is held until the next grab returns it to the pool.
//
// Main thread only.

class RenderTexture;

// Does nothing without a current camera.
void PerformGrabPass();
// The texture of the last grab; null before the first and after ForgetGrabTexture.
RenderTexture* GetGrabTexture();
// Drops the reference (engine shut-down, after every object is destroyed).
void ForgetGrabTexture();
