/*
 * Carries the filter's mesh reference to the components of the same game object that draw or emit
 * from a mesh. A small table holds a getter and a setter per user class; both stay null until that
 * class installs them through SetMeshUserAccess, and a row without a setter is passed over.
 * SetSharedMesh pushes a new reference at once, while AssignMeshToUsers brings users in step after
 * loading or when a component is added. The end of the file hands the mesh classes to the engine.
 */
#include "Runtime/Filters/Mesh/MeshFilter.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(MeshFilter)

namespace
{
struct MeshUserAccess
{
    int32_t classID;
    MeshFilter::GetUserMesh getter;
    MeshFilter::SetUserMesh setter;
};

// The renderer first, then the emitter: the order in which the users hear of a new mesh.
MeshUserAccess s_MeshUsers[] = {{ClassID::MeshRenderer, nullptr, nullptr},
                                {ClassID::MeshParticleEmitter, nullptr, nullptr}};

// What the renderer base answers for the bounds of a game object without a renderer.
bool GetMeshFilterLocalBounds(GameObject& gameObject, AABB& outLocalBox)
{
    // The cast relies on the lookup by class ID. On false the caller's box is left untouched.
    MeshFilter* filter = static_cast<MeshFilter*>(gameObject.FindComponentOfClass(ClassID::MeshFilter));
    Mesh* mesh = filter != nullptr ? filter->GetSharedMesh().ResolveChecked() : nullptr;
    if (mesh == nullptr)
        return false;
    outLocalBox = mesh->GetBounds();
    return true;
}

// Lets a mesh user added after the filter receive the mesh without anyone setting it again.
void OnDidAddComponent(Object* receiver, int, const MessageArgument&)
{
    static_cast<MeshFilter*>(receiver)->AssignMeshToUsers();
}
} // namespace

MeshFilter::MeshFilter(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode)
{
}

// A class ID that is not in the table changes nothing; a repeated call replaces the earlier pair.
void MeshFilter::SetMeshUserAccess(int32_t classID, GetUserMesh getter, SetUserMesh setter)
{
    for (MeshUserAccess& access : s_MeshUsers)
    {
        if (access.classID == classID)
        {
            access.getter = getter;
            access.setter = setter;
        }
    }
}

void MeshFilter::InitializeClass()
{
    GameObject::RegisterMessageCallback(ClassID::MeshFilter, kDidAddComponent, &OnDidAddComponent, ClassID::Component);
    SafeBinaryRead::RegisterFieldRename("MeshFilter", "m_LodMesh", "m_Mesh");
    SafeBinaryRead::RegisterTypeRename("PPtr<LodMesh>", "PPtr<Mesh>");
    SetMeshFilterLocalBoundsFunction(&GetMeshFilterLocalBounds);
}

void MeshFilter::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    AssignMeshToUsers();
}

void MeshFilter::SetSharedMesh(int32_t meshInstanceID)
{
    // Stored even without a game object; AssignMeshToUsers can hand it over later.
    m_Mesh.SetInstanceID(meshInstanceID);
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    for (const MeshUserAccess& access : s_MeshUsers)
    {
        Component* user = access.setter != nullptr ? gameObject->FindComponentOfClass(access.classID) : nullptr;
        if (user != nullptr)
            access.setter(*user, meshInstanceID);
    }
}

void MeshFilter::AssignMeshToUsers()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return;
    for (const MeshUserAccess& access : s_MeshUsers)
    {
        // The getter is needed as well, because this path compares before it sets. With 12 in the
        // filter, a user holding 12 is left alone and one holding 0 is given 12.
        if (access.setter == nullptr || access.getter == nullptr)
            continue;
        Component* user = gameObject->FindComponentOfClass(access.classID);
        if (user != nullptr && access.getter(*user) != m_Mesh.GetInstanceID())
            access.setter(*user, m_Mesh.GetInstanceID());
    }
}

Mesh* MeshFilter::GetInstantiatedMesh()
{
    Mesh* shared = m_Mesh.ResolveChecked();
    Mesh* instance = InstantiateMeshForOwner(shared, this);
    // A result with a new ID goes through SetSharedMesh, so the users switch to the same copy. If
    // the ID is already the stored one, or there is no result, the references stay as they are.
    if (instance != nullptr && instance->GetInstanceID() != m_Mesh.GetInstanceID())
        SetSharedMesh(instance->GetInstanceID());
    return instance;
}

template<class TransferFunction>
void MeshFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // InitializeClass maps the older field name onto "m_Mesh", so the two strings must stay equal.
    transfer.Transfer(m_Mesh, "m_Mesh", kKeepReferenceWhenRemappingMask | kSimpleEditorMask);
}

QUARN_IMPLEMENT_TRANSFER(MeshFilter)

bool ProvideMeshClasses()
{
    bool provided = ProvideEngineClassImplementation(ClassID::Mesh, &Mesh::RegisterClass, nullptr, nullptr);
    // &= does not short-circuit, so the remaining classes are still provided after one fails, and
    // the result is true only if all succeed.
    provided &= ProvideEngineClassImplementation(ClassID::MeshFilter, &MeshFilter::RegisterClass,
                                                 &MeshFilter::InitializeClass, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::MeshRenderer, &MeshRenderer::RegisterClass,
                                                 &MeshRenderer::InitializeClass, nullptr);
    return provided;
}
