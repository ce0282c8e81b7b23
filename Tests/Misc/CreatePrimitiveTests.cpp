#include "Runtime/Misc/CreatePrimitive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Misc/ComponentRequirement.h"
#include "Runtime/Misc/ComponentServices.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PersistentInstanceIDQuery.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Misc/GameObjectUtilityTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

namespace primitivetest
{
// Every call of the fake services and of the recording colliders, in order.
std::vector<std::string>& Events()
{
    static std::vector<std::string> s_Events;
    return s_Events;
}

// ---- Stand-ins for the rows of later subsystems, under the rows' own IDs, names and bases ----

class Mesh : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(Mesh, NamedObject, ClassID::Mesh)
public:
    Mesh(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
};

class Material : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(Material, NamedObject, ClassID::Material)
public:
    Material(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
};

// Holds what the fake setSharedMesh gave it.
class MeshFilter : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(MeshFilter, Component, ClassID::MeshFilter)
public:
    MeshFilter(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    // Zero stands for no mesh. An ID is kept rather than a pointer, so readers look the object up
    // again each time.
    int32_t meshID = 0;
};

class Renderer : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(Renderer, Component, ClassID::Renderer)
public:
    Renderer(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    // Maps material index to instance ID. Being a map, its size tells how many different slots
    // were set, and it stays empty if the service was never called.
    std::map<int, int32_t> materialIDs;
};

// Derives from Renderer in C++ as well as in the class record, so QueryComponent<Renderer>() finds
// it and SetMaterialAt can cast it to Renderer.
class MeshRenderer : public Renderer
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(MeshRenderer, Renderer, ClassID::MeshRenderer)
public:
    MeshRenderer(ObjectAllocator& allocator, ObjectCreationMode mode) : Renderer(allocator, mode) {}
};

// Records its resets and wake-ups with the mesh its game object's filter holds at that moment.
class RecordingCollider : public goutiltest::Collider
{
public:
    RecordingCollider(ObjectAllocator& allocator, ObjectCreationMode mode) : Collider(allocator, mode) {}
    // These three overrides only log and do not call the Collider versions, so the log shows which
    // callbacks arrived and in what order.
    void ResetToDefaults() override { Record("reset"); }
    void ResetFromOwner() override { Record("resetFromOwner"); }
    // The mode becomes part of the text, so a wake-up with mode 0 reads "awake:0" and one with
    // another mode fails the comparison.
    void AwakeAfterLoad(int mode) override { Record("awake:" + std::to_string(mode)); }

private:
    // Builds one log line such as "CapsuleCollider reset mesh=New-Cylinder.fbx". The mesh is
    // looked up at the moment of the call, which is how a test can tell a callback that ran before
    // the mesh was set from one that ran after it.
    void Record(const std::string& what)
    {
        // Stays "none" when the collider has no game object yet, when there is no filter, or when
        // the filter's ID leads to no object.
        std::string mesh = "none";
        if (GameObject* gameObject = GetGameObjectPtr())
        {
            MeshFilter* filter = gameObject->QueryComponent<MeshFilter>();
            if (Object* meshObject = filter != nullptr ? FindObjectByInstanceID(filter->meshID) : nullptr)
                mesh = meshObject->GetName();
        }
        Events().push_back(std::string(GetClassName()) + " " + what + " mesh=" + mesh);
    }
};

class CapsuleCollider : public RecordingCollider
{
    // The class record names Collider as base although the C++ base is RecordingCollider.
    // RecordingCollider has no class ID of its own, and the record has to match the engine's row,
    // which EachStandInHasTheRecordOfTheRowItStandsFor checks.
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(CapsuleCollider, Collider, ClassID::CapsuleCollider)
public:
    CapsuleCollider(ObjectAllocator& allocator, ObjectCreationMode mode) : RecordingCollider(allocator, mode) {}
};

class MeshCollider : public RecordingCollider
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(MeshCollider, Collider, ClassID::MeshCollider)
public:
    MeshCollider(ObjectAllocator& allocator, ObjectCreationMode mode) : RecordingCollider(allocator, mode) {}
};

QUARN_IMPLEMENT_OBJECT_CLASS(Mesh)
QUARN_IMPLEMENT_OBJECT_CLASS(Material)
QUARN_IMPLEMENT_OBJECT_CLASS(MeshFilter)
QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(Renderer)
QUARN_IMPLEMENT_OBJECT_CLASS(MeshRenderer)
QUARN_IMPLEMENT_OBJECT_CLASS(CapsuleCollider)
QUARN_IMPLEMENT_OBJECT_CLASS(MeshCollider)

const int32_t kStandInClassIDs[] = {ClassID::Mesh,         ClassID::Material,        ClassID::MeshFilter,
                                    ClassID::Renderer,     ClassID::MeshRenderer,    ClassID::CapsuleCollider,
                                    ClassID::MeshCollider};

// Passed as a callback to the registry builder. Renderer is registered ahead of MeshRenderer,
// whose record names it as base. A class added here also belongs in kStandInClassIDs, or its
// record goes unchecked.
void RegisterPrimitiveClasses()
{
    Mesh::RegisterClass();
    Material::RegisterClass();
    MeshFilter::RegisterClass();
    Renderer::RegisterClass();
    MeshRenderer::RegisterClass();
    CapsuleCollider::RegisterClass();
    MeshCollider::RegisterClass();
}

// ---- The fake services ----

void SetSharedMesh(Component* meshFilter, Object* mesh)
{
    // The cast is unchecked, so the caller must pass a MeshFilter. A null mesh is stored as 0 and
    // logged as "null".
    static_cast<MeshFilter*>(meshFilter)->meshID = mesh != nullptr ? mesh->GetInstanceID() : 0;
    Events().push_back(std::string("setSharedMesh ") + meshFilter->GetClassName() + " " +
                       (mesh != nullptr ? mesh->GetName() : "null"));
}

void SetMaterialAt(Component* renderer, Object* material, int index)
{
    // Works for any component derived from Renderer. Setting the same index twice overwrites the
    // entry, but both calls remain in the log.
    static_cast<Renderer*>(renderer)->materialIDs[index] = material != nullptr ? material->GetInstanceID() : 0;
    Events().push_back(std::string("setMaterialAt ") + renderer->GetClassName() + " " +
                       (material != nullptr ? material->GetName() : "null") + " " + std::to_string(index));
}

// ---- The default resources file: objects "stored" under the instance IDs the table names ----

int32_t DefaultResourceInstanceID(const std::string& path, int32_t localID)
{
    // Doubling the local ID gives each local ID its own even instance ID: 10 becomes 300020 and 11
    // becomes 300022. Any path other than the built-in resources gives 0.
    return path == kBuiltinResourcesPath ? 300000 + 2 * localID : 0;
}

struct StoredObject
{
    int32_t classID;
    std::string name;
};

std::map<int32_t, StoredObject>& StoredObjects()
{
    static std::map<int32_t, StoredObject> s_Stored;
    return s_Stored;
}

// IDs of the objects ReadStoredObject has created. No game object owns them as components, so
// TearDown deletes them from this list.
std::vector<int32_t>& LoadedObjects()
{
    static std::vector<int32_t> s_Loaded;
    return s_Loaded;
}

// Creates the object under the very ID that was asked for, so a later FindObjectByInstanceID with
// that ID finds it. An ID that is not in the map gives null, which is how a test plays a missing
// resource.
Object* ReadStoredObject(int32_t instanceID)
{
    std::map<int32_t, StoredObject>::const_iterator stored = StoredObjects().find(instanceID);
    if (stored == StoredObjects().end())
        return nullptr;
    Object* object = CreateObjectOfClass(stored->second.classID, instanceID);
    if (object == nullptr)
        return nullptr;
    object->SetName(stored->second.name.c_str());
    // Noted only once the object exists, so the list holds no failed loads.
    LoadedObjects().push_back(instanceID);
    return object;
}

bool IsStored(int32_t instanceID)
{
    return StoredObjects().count(instanceID) != 0;
}

const PersistentManagerHooks kStoredObjectHooks = {&ReadStoredObject, nullptr, &IsStored, nullptr};
namespace
{
class CreatePrimitiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        goutiltest::BuildRegistryWithStandIns(&RegisterPrimitiveClasses);
        InvalidateComponentRequirementTables();
        SetScriptComponentHooks(nullptr);
        SetForbidImmediateDestroy(false);
        SetPersistentManagerHooks(&kStoredObjectHooks);
        // Installed before the built-in table is initialized, so instance IDs asked for during
        // that step come from DefaultResourceInstanceID.
        SetPersistentInstanceIDQuery(&DefaultResourceInstanceID);
        InitializeBuiltinResources();
        StoredObjects().clear();
        LoadedObjects().clear();
        Events().clear();
        ComponentServices& services = GetComponentServices();
        services.setSharedMesh = &SetSharedMesh;
        services.setMaterialAt = &SetMaterialAt;
        // Taken last, so objects made during the setup itself do not count as leaks of the test.
        m_LiveAtStart = GetInstanceIDMap().GetLiveCount();
    }

    void TearDown() override
    {
        for (int32_t instanceID : m_Created)
        {
            if (GameObject* gameObject = DynamicObjectCast<GameObject>(FindObjectByInstanceID(instanceID)))
                DestroyGameObjectAndComponentsLocked(*gameObject);
        }
        // The meshes and materials outlive the game objects that used them and have to be deleted
        // separately. Both loops must finish before the live count is compared.
        for (int32_t instanceID : LoadedObjects())
            DeleteObject(FindObjectByInstanceID(instanceID));
        EXPECT_EQ(m_LiveAtStart, GetInstanceIDMap().GetLiveCount()) << "the test left objects alive";
        ResetComponentServices();
        SetPersistentManagerHooks(nullptr);
        SetPersistentInstanceIDQuery(nullptr);
    }

    // Every mesh and material row of the built-in table, as stored in the default resources file.
    static void StoreBuiltinMeshesAndMaterials()
    {
        for (const BuiltinResourceEntry& entry : GetBuiltinResourceTable().GetEntries())
        {
            if (entry.classID == ClassID::Mesh || entry.classID == ClassID::Material)
                StoredObjects()[entry.instanceID] = StoredObject{entry.classID, entry.name};
        }
    }

    // Remembers the new object's ID for TearDown. A test that calls CreatePrimitive directly has
    // to destroy a non-null result itself, or the live count check fails.
    GameObject* Create(int type)
    {
        GameObject* gameObject = CreatePrimitive(type);
        if (gameObject != nullptr)
            m_Created.push_back(gameObject->GetInstanceID());
        return gameObject;
    }

    // Keeps the component order, so comparing the result checks the order as well as the set of
    // classes.
    static std::vector<int32_t> ComponentClassIDs(GameObject& gameObject)
    {
        std::vector<int32_t> classIDs;
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
            classIDs.push_back(gameObject.GetComponentAtIndex(i)->GetClassIDOfInstance());
        return classIDs;
    }

    static std::string NameOf(int32_t instanceID)
    {
        Object* object = FindObjectByInstanceID(instanceID);
        return object != nullptr ? object->GetName() : "null";
    }

    LogCapture m_Log;
    std::vector<int32_t> m_Created;
    uint32_t m_LiveAtStart = 0;
};

TEST(CreatePrimitiveStandIns, EachStandInHasTheRecordOfTheRowItStandsFor)
{
    // This test does not use the fixture, so it has to name the main thread itself.
    SetCurrentThreadAsMainThread();
    const std::vector<int32_t> standIns(std::begin(kStandInClassIDs), std::end(kStandInClassIDs));
    goutiltest::ExpectStandInsMatchEngineRows(
        standIns, [] { goutiltest::BuildRegistryWithStandIns(&RegisterPrimitiveClasses); });
}

TEST_F(CreatePrimitiveTest, EachShapeGetsItsNameMeshColliderAndTheDefaultMaterial)
{
    StoreBuiltinMeshesAndMaterials();
    // Cylinder and Capsule share a collider class but differ in mesh.
    const struct
    {
        int type;
        const char* name;
        int32_t colliderClassID;
        const char* mesh;
    } cases[] = {
        {kPrimitiveSphere, "Sphere", ClassID::SphereCollider, "New-Sphere.fbx"},
        {kPrimitiveCapsule, "Capsule", ClassID::CapsuleCollider, "New-Capsule.fbx"},
        {kPrimitiveCylinder, "Cylinder", ClassID::CapsuleCollider, "New-Cylinder.fbx"},
        {kPrimitiveCube, "Cube", ClassID::BoxCollider, "Cube.fbx"},
        {kPrimitivePlane, "Plane", ClassID::MeshCollider, "New-Plane.fbx"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject* gameObject = Create(c.type);
        ASSERT_NE(nullptr, gameObject);
        EXPECT_STREQ(c.name, gameObject->GetName());
        EXPECT_TRUE(gameObject->IsActive());
        // The Transform comes first: the mesh filter requires it.
        EXPECT_EQ(std::vector<int32_t>({ClassID::Transform, ClassID::MeshFilter, c.colliderClassID,
                                        ClassID::MeshRenderer}),
                  ComponentClassIDs(*gameObject));

        MeshFilter* filter = gameObject->QueryComponent<MeshFilter>();
        ASSERT_NE(nullptr, filter);
        EXPECT_EQ(c.mesh, NameOf(filter->meshID));
        EXPECT_EQ(ClassID::Mesh, FindObjectByInstanceID(filter->meshID)->GetClassIDOfInstance());
        Renderer* renderer = gameObject->QueryComponent<Renderer>();
        ASSERT_NE(nullptr, renderer);
        // Checked before the next line because operator[] would add a missing entry 0 and hide
        // that no material was set.
        ASSERT_EQ(1u, renderer->materialIDs.size());
        EXPECT_EQ("Default-Diffuse.mat", NameOf(renderer->materialIDs[0]));
    }
    EXPECT_TRUE(m_Log.GetEntries().empty());
}

TEST_F(CreatePrimitiveTest, ACylinderHasACapsuleColliderShapedAfterItsMeshIsSet)
{
    StoreBuiltinMeshesAndMaterials();
    GameObject* cylinder = Create(kPrimitiveCylinder);
    ASSERT_NE(nullptr, cylinder);
    EXPECT_NE(nullptr, cylinder->QueryComponent<CapsuleCollider>());

    // Adding the collider shaped it without a mesh; once the mesh is set it is reset and woken
    // again, and only then does the renderer get its material.
    std::vector<std::string> events = Events();
    std::vector<std::string>::iterator meshSet =
        std::find(events.begin(), events.end(), "setSharedMesh MeshFilter New-Cylinder.fbx");
    ASSERT_NE(events.end(), meshSet);
    // Callbacks logged while the collider was being added must all have seen no mesh.
    for (std::vector<std::string>::iterator before = events.begin(); before != meshSet; ++before)
        EXPECT_NE(std::string::npos, before->find("mesh=none")) << *before;
    // The range runs to the end of the log, so an extra callback or service call after these five
    // also fails the test.
    EXPECT_EQ(std::vector<std::string>({
                  "setSharedMesh MeshFilter New-Cylinder.fbx",
                  "CapsuleCollider reset mesh=New-Cylinder.fbx",
                  "CapsuleCollider resetFromOwner mesh=New-Cylinder.fbx",
                  "CapsuleCollider awake:0 mesh=New-Cylinder.fbx",
                  "setMaterialAt MeshRenderer Default-Diffuse.mat 0",
              }),
              std::vector<std::string>(meshSet, events.end()));
}

TEST_F(CreatePrimitiveTest, ATypeOutsideTheFiveShapesCreatesNothing)
{
    StoreBuiltinMeshesAndMaterials();
    for (int type : {5, -1, 1000})
    {
        EXPECT_EQ(nullptr, CreatePrimitive(type)) << type;
        // Catches a game object that was created and then abandoned, which the null result alone
        // would not show.
        EXPECT_EQ(m_LiveAtStart, GetInstanceIDMap().GetLiveCount()) << type;
    }
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(m_Log.GetEntries().empty());
}

TEST_F(CreatePrimitiveTest, MissingResourcesOrServicesLeaveTheShapeWithoutMeshOrMaterial)
{
    // Nothing stored: the table's rows name objects the file does not hold.
    GameObject* sphere = Create(kPrimitiveSphere);
    ASSERT_NE(nullptr, sphere);
    EXPECT_EQ(std::vector<int32_t>({ClassID::Transform, ClassID::MeshFilter, ClassID::SphereCollider,
                                    ClassID::MeshRenderer}),
              ComponentClassIDs(*sphere));
    EXPECT_EQ(0, sphere->QueryComponent<MeshFilter>()->meshID);
    EXPECT_TRUE(sphere->QueryComponent<Renderer>()->materialIDs.empty());
    EXPECT_TRUE(Events().empty()) << "no service is asked to set nothing";
    // One message for each resource that failed to load: the mesh and the material.
    EXPECT_EQ(1, m_Log.CountOf("The resource New-Sphere.fbx could not be loaded from the resource file!"));
    EXPECT_EQ(1, m_Log.CountOf("The resource Default-Diffuse.mat could not be loaded from the resource file!"));

    // Resources present, but no subsystem to take them: the collider is still reshaped.
    StoreBuiltinMeshesAndMaterials();
    // Drops the two fake services installed by SetUp, so the mesh ID stays 0 even though the mesh
    // can now be loaded.
    ResetComponentServices();
    Events().clear();
    GameObject* plane = Create(kPrimitivePlane);
    ASSERT_NE(nullptr, plane);
    EXPECT_EQ(4, plane->GetComponentCount());
    EXPECT_EQ(0, plane->QueryComponent<MeshFilter>()->meshID);
    EXPECT_TRUE(plane->QueryComponent<Renderer>()->materialIDs.empty());
    // Guards the end() - 3 below. Only the last three entries are compared, since adding the
    // collider may have logged others before them.
    ASSERT_GE(Events().size(), 3u);
    EXPECT_EQ(std::vector<std::string>({"MeshCollider reset mesh=none", "MeshCollider resetFromOwner mesh=none",
                                        "MeshCollider awake:0 mesh=none"}),
              std::vector<std::string>(Events().end() - 3, Events().end()));
}

TEST_F(CreatePrimitiveTest, BuiltinMeshesAreFoundByNameAndClass)
{
    StoreBuiltinMeshesAndMaterials();
    Object* cube = GetBuiltinMesh("Cube.fbx");
    ASSERT_NE(nullptr, cube);
    EXPECT_EQ(ClassID::Mesh, cube->GetClassIDOfInstance());
    EXPECT_STREQ("Cube.fbx", cube->GetName());
    // A second lookup must return the object already loaded, not another copy.
    EXPECT_EQ(cube, GetBuiltinMesh("Cube.fbx"));
    // A material's name and an unknown name give no mesh, silently.
    EXPECT_EQ(nullptr, GetBuiltinMesh("Default-Diffuse.mat"));
    // Differs from the stored name only in the case of its first letter, so the lookup is
    // case-sensitive.
    EXPECT_EQ(nullptr, GetBuiltinMesh("cube.fbx"));
    EXPECT_TRUE(m_Log.GetEntries().empty());
}
} // namespace
} // namespace primitivetest
