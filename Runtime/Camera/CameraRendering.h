#pragma once

// The pieces of a camera render that other code shares: the clear of a camera's clear mode over
// a rectangle, the saved device state of a script render, and the hook that makes the render
// manager render its cameras through Camera::Render. The render itself is Camera's
// (Camera::Render and its steps, defined in CameraRendering.cpp).
//
// Main thread only.

#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"

class Camera;

// Clears what the mode clears (1 skybox: depth and stencil with a skybox, else everything too;
// 2 solid colour: everything; 3 depth only: depth and stencil; 4 nothing; anything else:
// everything) inside the rectangle only, through the scissor test.
void ClearCamera(int clearMode, const Rectf& rect, const ColorRGBAf& color, bool hasSkybox, float depth, int stencil);
// The device clear bits (1 colour, 2 depth, 4 stencil) of a clear mode.
uint32_t GetClearBitsForMode(int clearMode, bool hasSkybox);

// What a script render changes on the device, to put it back afterwards.
struct CameraRenderState
{
    int viewport[4];
    int32_t activeRenderTexture;
    int32_t currentCamera;
    Matrix4x4f view;
    Matrix4x4f world;
    Matrix4x4f projection;

    void Save();
    // The saved camera becomes current again with its state, then the saved target, viewport and
    // matrices.
    void Restore() const;
};

// Makes the render manager render cameras with Camera::Render, and the draw batcher draw through
// the render loops; the camera class's initialiser calls it.
void InstallCameraRendering();
