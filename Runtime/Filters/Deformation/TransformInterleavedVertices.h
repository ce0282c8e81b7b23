#pragma once

// Transforms a run of vertices, given channel by channel (null for an absent channel), into a
// packed buffer of the present channels: position by the whole matrix, normal and tangent by its
// 3x3 part (not renormalised), colour and UV sets copied. The device layer's dynamic batcher
// already has this routine (TransformVerticesStrided); this is its channel-pointer form, so there
// is one implementation.

#include <cstdint>

class Matrix4x4f;

// Every present input walks by inputStride. Returns the output stride (the sum of the present
// channels' sizes).
uint32_t TransformInterleavedVertices(const void* positions, const void* normals, const void* colors,
                                      const void* uv0, const void* uv1, const void* tangents, void* output,
                                      const Matrix4x4f& matrix, int vertexCount, int inputStride);
