#pragma once

// Triangle strips: turning an indexed triangle list into one strip, and the small strip
// operations the mesh and terrain code need. Pure functions over index arrays.
//
// In a strip every window of three consecutive indices is one triangle; the window at position i
// has the winding of the triangle list when i is even and the opposite winding when i is odd. A
// window with two equal indices is degenerate and draws nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

// The number of non-degenerate windows (three pairwise different indices); 0 below 3 indices.
size_t CountStripTriangles(const uint16_t* strip, size_t count);
size_t CountStripTriangles(const uint32_t* strip, size_t count);

// Appends one triangle per non-degenerate window to triangles, in list winding: odd windows
// have their first two indices swapped. Nothing below 3 indices.
void StripToTriangleList(const uint16_t* strip, size_t count, std::vector<uint32_t>& triangles);

// Replaces strip with one triangle strip that draws the indexCount / 3 triangles of the list with
// their winding (its capacity exactly its length); separate runs are joined by degenerate
// windows. Degenerate input triangles draw nothing and are left out. False, with strip
// unchanged, when an edge is shared by more than two triangles (or the list holds more than 2^30
// triangles). An empty list gives an empty strip.
bool Stripify(const uint32_t* triangles, size_t indexCount, std::vector<uint32_t>& strip);
bool Stripify(const uint16_t* triangles, size_t indexCount, std::vector<uint32_t>& strip);
