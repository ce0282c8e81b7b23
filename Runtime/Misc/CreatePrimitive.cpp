#include "Runtime/Misc/CreatePrimitive.h"

#include <cstdint>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Misc/ComponentServices.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
struct PrimitiveDescription
{
    const char* name;
    const char* colliderClassName;
    const char* meshName;
};

// Indexed by PrimitiveType. The cylinder has no collider of its own shape: a capsule stands in.
const PrimitiveDescription kPrimitives[] = {
    {"Sphere", "SphereCollider", "New-Sphere.fbx"},
    {"Capsule", "CapsuleCollider", "New-Capsule.fbx"},
    {"Cylinder", "CapsuleCollider", "New-Cylinder.fbx"},
    {"Cube", "BoxCollider", "Cube.fbx"},
    {"Plane", "MeshCollider", "New-Plane.fbx"},
};
const int kPrimitiveCount = static_cast<int>(sizeof(kPrimitives) / sizeof(kPrimitives[0]));

const char kDefaultMaterialName[] = "Default-Diffuse.mat";

// The game object again after code outside this file ran: its components' callbacks may have
// destroyed it.
GameObject* FindGameObject(int32_t instanceID)
{
    return static_cast<GameObject*>(FindObjectByInstanceID(instanceID));
}
} // namespace

Object* GetBuiltinMesh(const std::string& name)
{
    return GetBuiltinResourceTable().GetResource(ClassID::Mesh, name);
}

GameObject* CreatePrimitive(int type)
{
    if (type < 0 || type >= kPrimitiveCount)
        return nullptr;
    const PrimitiveDescription& primitive = kPrimitives[type];

    // Each of the three requires a Transform, so adding the first adds the Transform ahead of it.
    GameObject* gameObject =
        CreateGameObject(primitive.name, {"MeshFilter", primitive.colliderClassName, "MeshRenderer"});
    if (gameObject == nullptr)
        return nullptr;
    const int32_t instanceID = gameObject->GetInstanceID();
    const ComponentServices& services = GetComponentServices();

    Object* mesh = GetBuiltinMesh(primitive.meshName);
    Component* meshFilter = gameObject->FindComponentOfClass(ClassID::MeshFilter);
    if (mesh != nullptr && meshFilter != nullptr && services.setSharedMesh != nullptr)
        services.setSharedMesh(meshFilter, mesh);

    // The collider was shaped when it was added, before there was a mesh: it takes its shape
    // again from the mesh now set.
    if ((gameObject = FindGameObject(instanceID)) == nullptr)
        return nullptr;
    if (Component* collider = gameObject->FindComponentOfClass(ClassID::Collider))
        ResetAndAwakeObject(*collider);

    if ((gameObject = FindGameObject(instanceID)) == nullptr)
        return nullptr;
    Object* material = GetBuiltinResourceTable().GetResource(ClassID::Material, kDefaultMaterialName);
    Component* renderer = gameObject->FindComponentOfClass(ClassID::Renderer);
    if (material != nullptr && renderer != nullptr && services.setMaterialAt != nullptr)
        services.setMaterialAt(renderer, material, 0);

    return FindGameObject(instanceID);
}
