#pragma once

// The index strips of a terrain patch mesh: 17 × 17 vertices, vertex (i, j) at index i × 17 + j
// (i along x, j along y), drawn as one strip per neighbour mask. Mask bits: 1 left edge (i = 0),
// 2 right (i = 16), 4 top (j = 16), 8 bottom (j = 0); a clear bit marks an edge that borders a
// coarser patch and is stitched to it, using only its even vertices, so no crack opens there.
//
// Main thread only: the strip cache is filled on first use without a lock.

#include <cstdint>
#include <vector>

// Room for the largest triangle list of a patch.
const int kPatchTriangleIndexCapacity = 1734;

// The triangle list of the mask (taken modulo 16): 512 triangles less 8 per stitched edge, each
// winding clockwise seen from above, so that (b − a) × (c − a) points up.
void BuildPatchTriangles(int mask, std::vector<uint16_t>& triangles);

// The strip of the mask (taken modulo 16), built once per process; count receives its length.
// Null with count 0 when it could not be made into one strip.
const uint16_t* GetPatchIndexStrip(int mask, unsigned& count);
