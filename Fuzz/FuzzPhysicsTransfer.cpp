// Reads a physics class from arbitrary bytes through the native, the byte-swapping or the
// converting reader (the converting one with the class's own tree stamped with stored version 1
// or 2, so the older layouts' conversions run over the data), then wakes it in a live scene as a
// load does and steps the scene: a manager becomes the manager in charge, a component joins an
// active falling box (with its body) above a floor, a material goes onto the floor. A joint ties
// the falling box to a second body or to the world; a mesh collider is given a small mesh when
// its stored one does not resolve, and so is a cloth; a skinned cloth gets a skinned renderer
// with that mesh and is handed skinned vertices, stepped in its cloth scene and written back; a
// cloth renderer draws an interactive cloth of that mesh on the null device, through its bounds,
// its visibility and draws that ask for different channels. Nothing the data holds may reach the
// physics library or the device unchecked.
//
//   byte 0: byte % 19 the class (manager, body, box, sphere, capsule, material, constant force,
//           hinge, fixed, spring, character and configurable joints, mesh collider, character
//           controller, raycast and wheel colliders, interactive and skinned cloths, cloth
//           renderer); (byte / 19) % 3 the reader: 0 native, 1 byte-swapped, 2 converting
//   byte 1: for the converting reader the stored version 1 + (byte & 1); bit 1 ties a joint to the
//           second body; bit 4 big-endian data
//   then the object data.

#include <vector>

#include "Fuzz/FuzzSceneSetup.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/ClothRenderer.h"
#include "Runtime/Dynamics/ClothScenes.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
const size_t kHeaderSize = 2;
const uint8_t kBigEndian = 0x10;
const int kClassCount = 19;
const int32_t kClasses[kClassCount] = {ClassID::PhysicsManager,   ClassID::Rigidbody,      ClassID::BoxCollider,
                                       ClassID::SphereCollider,   ClassID::CapsuleCollider, ClassID::PhysicMaterial,
                                       ClassID::ConstantForce,    ClassID::HingeJoint,     ClassID::FixedJoint,
                                       ClassID::SpringJoint,      ClassID::CharacterJoint, ClassID::ConfigurableJoint,
                                       ClassID::MeshCollider,     ClassID::CharacterController,
                                       ClassID::RaycastCollider,  ClassID::WheelCollider,  ClassID::InteractiveCloth,
                                       ClassID::SkinnedCloth,     ClassID::ClothRenderer};
const int kMaterialIndex = 5;
const int32_t kTetrahedronTriangles[12] = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};

TypeTree s_Trees[kClassCount];

PhysicsManager* MakeManager()
{
    PhysicsManager* manager = static_cast<PhysicsManager*>(CreateObjectOfClass(ClassID::PhysicsManager));
    manager->ResetToDefaults();
    return manager;
}

bool Setup()
{
    StartFuzzSceneEngine(&ProvideSkinnedMeshClasses);
    RegisterStandardTransferConversions();
    for (int i = 0; i < kClassCount; ++i)
        s_Trees[i] = BuildFuzzTypeTree(kClasses[i]);
    return true;
}

// A small closed mesh for a mesh collider whose stored mesh does not resolve.
Mesh* MakeTetrahedron()
{
    const Vector3f vertices[4] = {Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f),
                                  Vector3f(0.0f, 0.0f, 1.0f)};
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    mesh->ResetToDefaults();
    mesh->SetVertices(vertices, 4);
    mesh->SetTriangles(kTetrahedronTriangles, 12, 0, false);
    return mesh;
}

// A 2 × 2 sheet for a cloth whose stored mesh does not resolve.
Mesh* MakeSheet()
{
    Vector3f vertices[9];
    for (int i = 0; i < 9; ++i)
        vertices[i] = Vector3f(float(i % 3) * 0.5f, 0.0f, float(i / 3) * 0.5f);
    const int32_t triangles[24] = {0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5, 3, 6, 4, 4, 6, 7, 4, 7, 5, 5, 7, 8};
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    mesh->ResetToDefaults();
    mesh->SetVertices(vertices, 9);
    mesh->SetTriangles(triangles, 24, 0, false);
    mesh->GetCollisionTrianglesForWriting().assign(triangles, triangles + 24);
    mesh->SetCollisionVertexCount(9);
    return mesh;
}

template<class T>
T* AddComponent(GameObject& gameObject)
{
    T* component = static_cast<T*>(CreateObjectOfClass(T::kClassID));
    component->ResetToDefaults();
    gameObject.AddComponentInternal(component);
    return component;
}

// A pass that reads the channels of the mask, each through its own target.
ChannelBindings BindingsFor(uint32_t channels)
{
    static const int kTargets[kVertexChannelCount] = {kDrawTargetVertex,        kDrawTargetNormal,
                                                      kDrawTargetColor,         kDrawTargetTexCoord0,
                                                      kDrawTargetTexCoord0 + 1, kDrawTargetTexCoord0 + 2};
    ChannelBindings bindings;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        if ((channels & (1u << channel)) != 0)
            bindings.Bind(channel, kTargets[channel]);
    return bindings;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = Setup();
    (void)s_Ready;
    if (size < kHeaderSize)
        return 0;
    const int classIndex = data[0] % kClassCount;
    const int reader = (data[0] / kClassCount) % 3;
    const uint8_t flags = data[1];

    Object* object = CreateObjectOfClass(kClasses[classIndex]);
    object->ResetToDefaults();
    FuzzReadObjectByReader(*object, data + kHeaderSize, size - kHeaderSize, reader, s_Trees[classIndex],
                           1 + (flags & 1), (flags & kBigEndian) != 0);
    object->CheckConsistency();

    // The manager in charge: the one read, or a fresh one.
    PhysicsManager* manager = classIndex == 0 ? static_cast<PhysicsManager*>(object) : MakeManager();
    GetGameManagerTable().managers[kPhysicsManagerSlot] = manager;
    manager->AwakeAfterLoad(kAwakeLoadedOnMainThread);

    GameObject* floor = MakeFuzzGameObject(Vector3f(0.0f, -0.5f, 0.0f));
    BoxCollider* floorBox = AddComponent<BoxCollider>(*floor);
    floorBox->SetSize(Vector3f(10.0f, 1.0f, 10.0f));
    floor->Activate();
    GameObject* faller = MakeFuzzGameObject(Vector3f(0.0f, 1.0f, 0.0f));
    AddComponent<BoxCollider>(*faller);
    AddComponent<Rigidbody>(*faller);
    // A second body a joint's stored connection may name, or that it is given.
    GameObject* partner = MakeFuzzGameObject(Vector3f(1.5f, 1.0f, 0.0f));
    AddComponent<SphereCollider>(*partner);
    Rigidbody* partnerBody = AddComponent<Rigidbody>(*partner);
    partner->Activate();
    Mesh* mesh = nullptr;
    if (Joint* joint = DynamicObjectCast<Joint>(object))
    {
        if ((flags & 0x2) != 0)
            joint->SetConnectedBody(partnerBody->GetInstanceID());
    }
    if (MeshCollider* meshCollider = DynamicObjectCast<MeshCollider>(object))
    {
        if (meshCollider->GetSharedMesh().ResolveChecked() == nullptr)
        {
            mesh = MakeTetrahedron();
            meshCollider->SetSharedMesh(mesh->GetInstanceID());
        }
    }
    if (InteractiveCloth* cloth = DynamicObjectCast<InteractiveCloth>(object))
    {
        if (cloth->GetMesh().ResolveChecked() == nullptr)
        {
            mesh = MakeSheet();
            cloth->SetMesh(mesh->GetInstanceID());
        }
    }
    SkinnedCloth* skinnedCloth = DynamicObjectCast<SkinnedCloth>(object);
    if (skinnedCloth != nullptr)
    {
        // The renderer whose mesh the cloth is built from, there before the cloth wakes.
        mesh = MakeSheet();
        AddComponent<SkinnedMeshRenderer>(*faller)->SetMesh(mesh);
    }
    ClothRenderer* clothRenderer = DynamicObjectCast<ClothRenderer>(object);
    InteractiveCloth* drawnCloth = nullptr;
    if (clothRenderer != nullptr)
    {
        // The cloth the renderer draws.
        mesh = MakeSheet();
        drawnCloth = AddComponent<InteractiveCloth>(*faller);
        drawnCloth->SetMesh(mesh->GetInstanceID());
    }
    if (classIndex != 0 && classIndex != kMaterialIndex)
        faller->AddComponentInternal(static_cast<Component*>(object));
    faller->Activate();
    if (classIndex == kMaterialIndex)
    {
        PhysicMaterial* material = static_cast<PhysicMaterial*>(object);
        material->AwakeAfterLoad(kAwakeLoadedOnMainThread);
        floorBox->SetMaterial(material);
    }
    const int32_t objectID = object->GetInstanceID();
    for (int step = 0; step < 4; ++step)
        manager->FixedStep();
    // A stored joint whose break force the steps exceeded was destroyed in them.
    object = FindObjectByInstanceID(objectID);
    if (CharacterController* controller = DynamicObjectCast<CharacterController>(object))
    {
        controller->Move(Vector3f(0.3f, -0.5f, 0.2f));
        controller->SimpleMove(Vector3f(1.0f, 0.0f, 0.0f));
        manager->UpdateAfterBehaviours();
    }
    // The faller has a body, so a stored wheel is built and driven; hostile curves and sizes end
    // in the layer's descriptor check.
    if (WheelCollider* wheel = DynamicObjectCast<WheelCollider>(object))
    {
        wheel->SetMotorTorque(50.0f);
        wheel->SetSteerAngle(20.0f);
        for (int step = 0; step < 4; ++step)
            manager->FixedStep();
        WheelGroundHit hit;
        wheel->GetGroundHit(hit);
        (void)wheel->GetRpm();
    }
    // A stored cloth is stepped with its stored settings and drawn from its output lists.
    if (InteractiveCloth* cloth = DynamicObjectCast<InteractiveCloth>(object))
    {
        for (int step = 0; step < 4; ++step)
        {
            cloth->FixedUpdate();
            manager->FixedStep();
        }
        cloth->UpdateRenderData();
        cloth->AddForceAtPosition(Vector3f(0.0f, 5.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f), 1.0f, 0);
        cloth->AttachToCollider(partner->QueryComponent<SphereCollider>(), true, true);
    }
    // A stored skinned cloth takes its stored coefficients and scales through hand-overs of the
    // sheet's vertices (positions and normals interleaved, as a renderer lends them), the steps
    // of its cloth scene and the write-backs, then fades out.
    if (skinnedCloth != nullptr)
    {
        std::vector<Vector3f> skinned(18, Vector3f(0.0f, 1.0f, 0.0f));
        for (int frame = 0; frame < 4; ++frame)
        {
            for (int v = 0; v < 9; ++v)
                skinned[size_t(2 * v)] = mesh->GetVertices()[size_t(v)] + Vector3f(0.0f, 0.1f * float(frame), 0.0f);
            const uint8_t* vertices = reinterpret_cast<const uint8_t*>(skinned.data());
            skinnedCloth->ReceiveSkinnedVertices(vertices, vertices + sizeof(Vector3f), nullptr,
                                                 int(2 * sizeof(Vector3f)), 9);
            skinnedCloth->LateUpdate();
            GetClothScenes().UpdateBeforeRender(0.02f, 0.02f, Vector3f(0.0f, -9.81f, 0.0f), nullptr, ClothPassHooks());
        }
        skinnedCloth->SetEnabledFading(false, 0.0f);
        skinnedCloth->LateUpdate();
        GetClothScenes().DetachClothBuffers();
    }
    // A stored renderer computes its bounds, draws passes that ask for different channels (one
    // of them more than the sheet has), and is hidden and shown around a step.
    if (clothRenderer != nullptr)
    {
        static const uint32_t kPasses[3] = {kVertexChannelMaskVertex | kVertexChannelMaskNormal,
                                            kVertexChannelMaskVertex | kVertexChannelMaskColor |
                                                kVertexChannelMaskTexCoord0,
                                            (1u << kVertexChannelCount) - 1};
        for (int step = 0; step < 2; ++step)
        {
            drawnCloth->FixedUpdate();
            manager->FixedStep();
        }
        AABB bounds;
        clothRenderer->GetWorldAABB(bounds);
        clothRenderer->GetLocalAABB(bounds);
        for (uint32_t channels : kPasses)
            clothRenderer->Render(0, BindingsFor(channels));
        clothRenderer->BecameInvisible();
        drawnCloth->FixedUpdate();
        manager->FixedStep();
        clothRenderer->BecameVisible();
        clothRenderer->Render(0, BindingsFor(kPasses[0]));
        clothRenderer->GetWorldAABB(bounds);
    }
    manager->ZeroTimeStep();
    manager->Interpolate();

    // A joint that broke in the steps has been destroyed with its record.
    DestroyObjectImmediate(faller);
    DestroyObjectImmediate(partner);
    DestroyObjectImmediate(floor);
    if (mesh != nullptr)
        DeleteObject(mesh);
    if (classIndex == kMaterialIndex)
        DeleteObject(object);
    GetGameManagerTable().managers[kPhysicsManagerSlot] = nullptr;
    DeleteObject(manager);
    return 0;
}
