#pragma once

// The component that names the mesh of a game object and keeps the mesh-using components of the
// same game object (the mesh renderer, the mesh particle emitter) in step with it.
//
// Registered class 33; ProvideMeshClasses hands it, Mesh (class 43) and MeshRenderer (class 23)
// to the engine's class list. Main thread only.

#include <cstdint>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class MeshFilter : public Component
{
    QUARN_DECLARE_OBJECT_CLASS(MeshFilter, Component)
    QUARN_DECLARE_TRANSFER()
public:
    MeshFilter(ObjectAllocator& allocator, ObjectCreationMode mode);

    // Registers the "OnDidAddComponent" handler and the older layout's names ("m_LodMesh" of
    // type "PPtr<LodMesh>" is read as "m_Mesh").
    static void InitializeClass();

    void AwakeAfterLoad(int mode) override;

    // Stores the reference and hands it to the mesh users of the game object, unconditionally.
    void SetSharedMesh(int32_t meshInstanceID);
    void SetMesh(Mesh* mesh) { SetSharedMesh(mesh != nullptr ? mesh->GetInstanceID() : 0); }
    PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
    // The filter's own copy of its mesh, made on the first request (MeshFilter.mesh).
    Mesh* GetInstantiatedMesh();
    // Hands m_Mesh to each mesh user of the game object whose mesh differs.
    void AssignMeshToUsers();

    // How a mesh-using component class (the mesh renderer 23, the mesh particle emitter 87)
    // exposes its mesh reference; each such class installs its pair when it exists.
    typedef int32_t (*GetUserMesh)(Component& user);
    typedef void (*SetUserMesh)(Component& user, int32_t meshInstanceID);
    static void SetMeshUserAccess(int32_t classID, GetUserMesh getter, SetUserMesh setter);

private:
    PPtr<Mesh> m_Mesh;
};

// Provides Mesh, MeshFilter and MeshRenderer to the engine's class list; whoever starts the engine calls it
// before RegisterEngineClasses.
bool ProvideMeshClasses();
