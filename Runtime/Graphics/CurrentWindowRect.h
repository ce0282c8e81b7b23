#pragma once

// The window area in pixels (measured from the bottom-left, as device viewports are) that render
// textures hand the screen back to and that reading the screen is measured from. The render
// manager, which lives above the textures with the cameras, keeps it up to date; until it first
// does, the area is (0, 0, 128, 128).
//
// Main thread only.

#include "Runtime/Math/Rect.h"

const Rectf& GetCurrentWindowRect();
void SetCurrentWindowRect(const Rectf& rect);
