#pragma once

// Records the mesh and drawing bindings receive from scripts by reference, in the managed
// structs' sequential layout: object references are the managed wrappers (pointer-sized), the
// vectors, rotations and matrices plain floats (kept as float arrays here, so that no engine
// type's alignment can move a field away from where the managed side put it).

#include <cstddef>
#include <cstdint>

#include "Runtime/Mono/MonoTypes.h"

// QuarnEngine.CombineInstance: a mesh, its sub-mesh and the matrix it is placed with.
struct ScriptCombineInstance
{
    MonoObject* mesh;
    int32_t subMeshIndex;
    float transform[16];
};

// QuarnEngine.Internal_DrawMeshTRArguments.
struct ScriptDrawMeshTRArguments
{
    MonoObject* properties;
    MonoObject* material;
    MonoObject* mesh;
    MonoObject* camera;
    int32_t layer;
    int32_t submeshIndex;
    float rotation[4];
    float position[3];
};

// QuarnEngine.Internal_DrawMeshMatrixArguments.
struct ScriptDrawMeshMatrixArguments
{
    MonoObject* properties;
    MonoObject* material;
    MonoObject* mesh;
    MonoObject* camera;
    int32_t layer;
    int32_t submeshIndex;
    float matrix[16];
};

// QuarnEngine.InternalDrawTextureArguments: screen rectangle, texture, source rectangle, the four
// borders, the colour as four bytes and an optional material.
struct ScriptDrawTextureArguments
{
    float screenRect[4];
    MonoObject* texture;
    float sourceRect[4];
    int32_t leftBorder;
    int32_t rightBorder;
    int32_t topBorder;
    int32_t bottomBorder;
    uint8_t color[4];
    MonoObject* material;
};

static_assert(offsetof(ScriptCombineInstance, transform) == sizeof(void*) + 4, "CombineInstance layout");
static_assert(offsetof(ScriptDrawTextureArguments, material) == 64, "InternalDrawTextureArguments layout");
