#pragma once

// What engine code asks of components whose subsystems are built above it: a mesh filter's shared
// mesh (meshes) and a renderer's materials (rendering) for the code that assembles game objects
// (CreatePrimitive.h), a rigid body's velocity (physics) for the sound of moving sources. Each
// subsystem writes its own members into the process-wide table when it starts and clears them
// when it shuts down. A member left null is skipped, so a headless engine without those
// subsystems still assembles the game objects, without meshes or materials.
//
// Main thread only.

#include "Runtime/Math/Vector3.h"

class Component;
class Object;

struct ComponentServices
{
    // ---- Meshes and mesh rendering ----
    // MeshFilter::SetSharedMesh: the mesh filter draws the mesh (null for none).
    void (*setSharedMesh)(Component* meshFilter, Object* mesh) = nullptr;

    // ---- Rendering pipeline ----
    // Renderer::SetMaterialAt: stores the material at the index of the renderer's list, which
    // already holds the index (a renderer reset from its owner holds one entry).
    void (*setMaterialAt)(Component* renderer, Object* material, int index) = nullptr;

    // ---- Physics ----
    // Rigidbody::GetVelocity: the body's linear velocity in world space.
    Vector3f (*getRigidbodyVelocity)(Component* rigidbody) = nullptr;
};

// The process's table; every member null until a subsystem installs its own.
ComponentServices& GetComponentServices();
// Every member back to null (tests).
void ResetComponentServices();
