/*
 * Builds the small engine world the mesh tests run in and hands out meshes, game objects and mesh
 * users inside it. Messages a user hears and changes made through the mesh access functions go to
 * one shared event list, so a test can check their order across several users. The fixture
 * remembers what it made by instance ID and deletes it newest first in TearDown. The counting
 * buffer forwards an upload to its base class and then notes what the upload held.
 */
#include "Tests/Filters/Mesh/MeshTestSupport.h"

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Utilities/MainThread.h"

namespace meshtest
{
QUARN_IMPLEMENT_OBJECT_CLASS(RecordingMeshUser)

std::vector<std::string>& Events()
{
    // One list for the whole process: it outlives a test, so SetUp has to empty it.
    static std::vector<std::string> s_Events;
    return s_Events;
}

namespace
{
void RecordMessage(Object* receiver, int messageID, const MessageArgument&)
{
    // The cast holds because SetUp registers this callback for RecordingMeshUser's class ID alone.
    RecordingMeshUser* user = static_cast<RecordingMeshUser*>(receiver);
    Events().push_back(user->label + ":" + GetMessageHandler().GetMessageName(messageID));
}

int32_t GetUserMesh(Component& user)
{
    return static_cast<RecordingMeshUser&>(user).meshInstanceID;
}

void SetUserMesh(Component& user, int32_t meshInstanceID)
{
    static_cast<RecordingMeshUser&>(user).meshInstanceID = meshInstanceID;
    Events().push_back(static_cast<RecordingMeshUser&>(user).label + ":SetSharedMesh");
}
} // namespace

// The order matters. Classes are registered before the registry is built, message identifiers are
// numbered before callbacks are attached to them, and the message tables are built after the
// callbacks and MeshFilter::InitializeClass.
void MeshTestBase::SetUp()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    Object::RegisterClassLifecycleCallbacks(GameObject::kClassID, &GameObject::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(Component::kClassID, &Component::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(Mesh::kClassID, &Mesh::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(MeshFilter::kClassID, &MeshFilter::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(RecordingMeshUser::kClassID, &RecordingMeshUser::RegisterClass, nullptr,
                                            nullptr);
    Object::BuildClassRegistry();
    SetPersistentManagerHooks(nullptr);
    GetMessageHandler().Cleanup();
    GetMessageHandler().InitializeMessageIdentifiers();
    for (const MessageIdentifier* message : {&kDidModifyMesh, &kDidModifyMeshBounds, &kDidModifyMeshDelete})
        GetMessageHandler().RegisterMessageCallback(RecordingMeshUser::kClassID, *message, &RecordMessage, 0);
    MeshFilter::InitializeClass();
    GetMessageHandler().BuildMessageTables();
    // The test user stands in for the mesh renderer on the filter's game object.
    MeshFilter::SetMeshUserAccess(ClassID::MeshRenderer, &GetUserMesh, &SetUserMesh);
    Events().clear();
    m_CurrentDevice = new ScopedCurrentGfxDevice(m_Device);
}

void MeshTestBase::TearDown()
{
    // Newest first, so a mesh user goes before the mesh it was linked to.
    for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
        DeleteObject(FindObjectByInstanceID(*it));
    m_Created.clear();
    MeshFilter::SetMeshUserAccess(ClassID::MeshRenderer, nullptr, nullptr);
    GetMessageHandler().Cleanup();
    delete m_CurrentDevice;
    m_CurrentDevice = nullptr;
}

void MeshTestBase::Track(Object* object)
{
    if (object != nullptr)
        m_Created.push_back(object->GetInstanceID());
}

// Call this before deleting the object, since its instance ID is read here. The entry is zeroed
// rather than erased, which keeps the loop valid and the other entries in order.
void MeshTestBase::Forget(Object* object)
{
    for (int32_t& id : m_Created)
    {
        if (object != nullptr && id == object->GetInstanceID())
            id = 0;
    }
}

Mesh* MeshTestBase::MakeMesh(const char* name)
{
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    Track(mesh);
    mesh->SetName(name);
    return mesh;
}

GameObject* MeshTestBase::MakeGameObject(const char* name)
{
    GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    Track(gameObject);
    gameObject->SetName(name);
    return gameObject;
}

RecordingMeshUser* MeshTestBase::MakeUser(Mesh& mesh, const char* label)
{
    RecordingMeshUser* user = static_cast<RecordingMeshUser*>(CreateObjectOfClass(RecordingMeshUser::kClassID));
    Track(user);
    user->label = label;
    // Links the user's own list node into the mesh, which is how the mesh reaches it with
    // messages.
    mesh.AddUser(user->node);
    return user;
}

void CountingVBO::UpdateVertexData(const VertexStreamData& data)
{
    RecordingVBO::UpdateVertexData(data);
    ++vertexUploads;
    lastVertexChannels = data.GetChannelMask();
    // Cleared first, so an upload without colours leaves the list empty instead of showing the
    // previous one.
    lastColorBytes.clear();
    if (const uint8_t* colors = data.channels[kVertexChannelColor])
        lastColorBytes.assign(colors, colors + data.vertexCount * 4);
}

void CountingVBO::UpdateIndexData(const IndexBufferData& data)
{
    RecordingVBO::UpdateIndexData(data);
    ++indexUploads;
}

std::vector<Vector3f> MakePositions(int count)
{
    std::vector<Vector3f> positions(static_cast<size_t>(count));
    // Rows of 256: vertex 300 lies at (44, 1, 0).
    for (int i = 0; i < count; ++i)
        positions[static_cast<size_t>(i)] = Vector3f(static_cast<float>(i % 256), static_cast<float>(i / 256), 0.0f);
    return positions;
}

void FillMesh(Mesh& mesh, int vertexCount, const std::vector<int32_t>& indices, bool strip)
{
    const std::vector<Vector3f> positions = MakePositions(vertexCount);
    // A failed ASSERT leaves this helper but not the calling test.
    ASSERT_TRUE(mesh.SetVertices(positions.data(), vertexCount));
    ASSERT_TRUE(mesh.SetTriangles(indices.data(), static_cast<unsigned>(indices.size()), 0, strip));
}
} // namespace meshtest
