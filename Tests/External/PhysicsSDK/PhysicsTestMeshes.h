#pragma once

// Meshes the physics layer's tests cook: a cube and a floor, triangles facing out (up).

#include <cstdint>

// A cube from (-0.5, -0.5, -0.5) to (0.5, 0.5, 0.5).
const float kCubePoints[8 * 3] = {-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f,
                                  -0.5f, -0.5f, 0.5f,  0.5f, -0.5f, 0.5f,  -0.5f, 0.5f, 0.5f,  0.5f, 0.5f, 0.5f};
// The faces of any box whose corner i is at the high end of x when bit 0 of i is set, of y for
// bit 1 and of z for bit 2, as kCubePoints are.
const uint32_t kCubeTriangles[12 * 3] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                         2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};

// A flat square of two triangles at y = 0, 20 wide, facing up.
const float kFloorPoints[4 * 3] = {-10, 0, -10, 10, 0, -10, -10, 0, 10, 10, 0, 10};
const uint32_t kFloorTriangles[2 * 3] = {0, 2, 1, 1, 2, 3};
