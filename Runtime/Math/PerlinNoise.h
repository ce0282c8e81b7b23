#pragma once

// Two-dimensional improved gradient noise (the 2002 reference permutation and gradients, with the
// third coordinate at 0). The result lies roughly in -1..1 and is 0 at every lattice point; callers
// that want 0..1 map it with (n + 0.69) / 1.483. Symmetric: the coordinates' signs are dropped.
// Shared by tree bending, the detail colours and the scripts' noise, so all three agree.
class PerlinNoise
{
public:
    static float Noise(float x, float y);
    // The gradient of hash h dotted with (u, v).
    static float Grad(int h, float u, float v);
};
