#pragma once

// Ready-to-render game objects of the five basic shapes, built from the engine's built-in
// resources: a mesh filter with the shape's mesh, a matching collider and a mesh renderer with the
// default diffuse material. Setting the mesh and the material goes through ComponentServices.h;
// without those services the game object is assembled all the same, without mesh or material.
//
// Main thread only.

#include <string>

class GameObject;
class Object;

enum PrimitiveType
{
    kPrimitiveSphere = 0,
    kPrimitiveCapsule = 1,
    kPrimitiveCylinder = 2,
    kPrimitiveCube = 3,
    kPrimitivePlane = 4,
};

// A new active game object named after the shape ("Sphere", "Capsule", "Cylinder", "Cube",
// "Plane") with, in order, a Transform, a MeshFilter holding the shape's built-in mesh, the
// shape's collider (sphere, capsule, capsule, box, mesh) reset and woken once the mesh is set, and
// a MeshRenderer whose material 0 is "Default-Diffuse.mat". A built-in resource that is missing is
// not set. Null, creating nothing, for a type outside 0..4; null when the game object cannot be
// created.
GameObject* CreatePrimitive(int type);

// The built-in object of class Mesh with that name; null when there is none.
Object* GetBuiltinMesh(const std::string& name);
