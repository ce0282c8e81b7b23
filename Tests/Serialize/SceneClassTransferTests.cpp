// The transfer routines of the scene classes (Component, GameObject, Transform, Behaviour): their
// type trees and bytes against transcriptions of the documented layouts, a small scene with the
// tag manager round-tripping through every reader, converting reads of other layouts, what a read
// leaves for CheckConsistency and AwakeAfterLoad (and the repairs those make of corrupt data), and
// the reference walks of remapping and dependency collection.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/PersistentReferenceMapper.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/TestSupport/TransferTestSupport.h"
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"
#include "Tests/Serialize/SceneTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace managertransfertest;

using scenetest::VectorNear;

namespace
{
// Damaged pose values for the hierarchy test, which expects the check to turn each such component
// into 0 and leave its neighbours alone.
const float kInfinity = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A concrete behaviour that counts its joins and leaves.
class SceneBehaviour : public Behaviour
{
    // The ID 187 is repeated as text in the log messages that the corrupt game object test
    // expects, so changing it here means changing them too.
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(SceneBehaviour, Behaviour, 187)
public:
    SceneBehaviour(ObjectAllocator& allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}
    void RegisterWithManager() override { ++registrations; }
    void UnregisterFromManager() override { --registrations; }
    // Gives the raw switch, since GetEnabled answers just yes or no and would hide whether a
    // stored 2 was kept or turned into 1.
    uint8_t GetEnabledByte() const { return m_Enabled; }
    // Joins less leaves: 1 after joining once, 0 when the behaviour has not joined or has left
    // again.
    int registrations = 0;
};
QUARN_IMPLEMENT_OBJECT_CLASS(SceneBehaviour)

// ---- The documented layouts, transcribed field by field ----

// A reference as stored: in memory form the instance ID and a zero word.
struct StoredReference
{
    // Both words at zero stand for a null reference, which is what a default one writes.
    int32_t fileID = 0;
    int32_t pathID = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(fileID, "m_FileID");
        transfer.Transfer(pathID, "m_PathID");
    }
};

// Builds the memory form of a reference to the object. Null gives ID 0, and the path word stays at
// its default of 0.
StoredReference Ref(const Object* object)
{
    StoredReference reference;
    reference.fileID = object != nullptr ? object->GetInstanceID() : 0;
    return reference;
}

// For IDs that have no object to pass to Ref; the hierarchy test uses it for a missing child.
StoredReference RefID(int32_t instanceID)
{
    StoredReference reference;
    reference.fileID = instanceID;
    return reference;
}

// The elements of a vector take their type string from the element type, so a child reference
// needs a type of its own, while single references are given theirs through
// TransferWithTypeString.
struct StoredChild : StoredReference
{
    static const char* GetTypeString() { return "PPtr<Transform>"; }
    StoredChild() = default;
    // Left implicit so that a braced list of Ref results can fill the children vector.
    StoredChild(const StoredReference& reference) : StoredReference(reference) {}
};

// One entry of the component list. The class ID is stored beside the reference, so the two can
// disagree, which the corrupt game object test makes use of. Having no constructors, it can be
// filled from braces such as {classID, Ref(component)}.
struct StoredComponent
{
    static const char* GetTypeString() { return "pair"; }
    int32_t classID = 0;
    StoredReference component;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(classID, "first");
        transfer.TransferWithTypeString(component, "second", "PPtr<Component>");
    }
};

// Transfer names the fields in stored order, since the writer and the tree builder both go through
// it. A change to the order or to a width shows up as a mismatch with the tree and bytes of the
// real GameObject.
struct StoredGameObject
{
    static const char* GetTypeString() { return "GameObject"; }
    std::vector<StoredComponent> components;
    uint32_t layer = 0;
    std::string name;
    uint16_t tag = 0;
    uint8_t active = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The real class must report the same version: the layout test expects 3, and
        // OlderGameObject uses 2 to stand for earlier data.
        transfer.SetFieldVersion(3);
        transfer.Transfer(components, "m_Component");
        transfer.Transfer(layer, "m_Layer");
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(tag, "m_Tag");
        transfer.Transfer(active, "m_IsActive");
    }
};

// The base part alone: the owner reference that the transform and behaviour layouts repeat as
// their first field.
struct StoredPlainComponent
{
    static const char* GetTypeString() { return "Component"; }
    StoredReference gameObject;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferWithTypeString(gameObject, "m_GameObject", "PPtr<GameObject>");
    }
};

// The default is a root without children, at the origin, unrotated and with scale 1, so a test
// sets just the fields it needs. The rotation comes before the position in the stored order.
struct StoredTransform
{
    static const char* GetTypeString() { return "Transform"; }
    StoredReference gameObject;
    Quaternionf rotation = Quaternionf::identity();
    Vector3f position = Vector3f(0, 0, 0);
    Vector3f scale = Vector3f(1, 1, 1);
    std::vector<StoredChild> children;
    StoredReference father;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferWithTypeString(gameObject, "m_GameObject", "PPtr<GameObject>");
        transfer.Transfer(rotation, "m_LocalRotation");
        transfer.Transfer(position, "m_LocalPosition");
        transfer.Transfer(scale, "m_LocalScale");
        transfer.Transfer(children, "m_Children");
        transfer.TransferWithTypeString(father, "m_Father", "PPtr<Transform>");
    }
};

struct StoredBehaviour
{
    static const char* GetTypeString() { return "SceneBehaviour"; }
    StoredReference gameObject;
    // Kept as a byte and not a bool so that tests can store values such as 2.
    uint8_t enabled = 1;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferWithTypeString(gameObject, "m_GameObject", "PPtr<GameObject>");
        transfer.Transfer(enabled, "m_Enabled");
        // StoredGameObject ends without this step, so the two layouts differ in what follows their
        // final byte.
        transfer.AlignStream();
    }
};

// Reads bytes written little-endian into the object with one of the three readers (the swapped
// reader gets the same data in big-endian order, made by walking the tree). The binary readers
// must consume every byte.
void ReadAs(StoredReader reader, Object& object, const std::vector<uint8_t>& bytes, const TypeTree& tree,
            uint32_t options = kNoTransferOptions)
{
    // There is no default branch: a new reader value would leave the object untouched until it
    // gets a case here.
    switch (reader)
    {
    case kNativeRead:
    {
        MemoryStreamCacher cacher(bytes);
        BinaryReadTransfer transfer(options);
        // The window covers the whole buffer from offset 0, so a final position equal to its size
        // means that the object took neither too few bytes nor too many.
        transfer.GetCache().Init(cacher, 0, bytes.size());
        object.TransferBinaryRead(transfer);
        EXPECT_EQ(bytes.size(), transfer.GetCache().End());
        break;
    }
    case kSwappedRead:
    {
        // The tree supplies the width of each field, which a plain byte buffer lacks. A tree that
        // does not match the bytes would make this swap the wrong groups.
        const std::vector<uint8_t> big = transfertest::MakeBigEndian(tree, bytes);
        MemoryStreamCacher cacher(big);
        // The swap flag is added to the caller's options, so a request such as references in file
        // form still holds.
        SwappedBinaryReadTransfer transfer(options | kSwapEndianess);
        transfer.GetCache().Init(cacher, 0, big.size());
        object.TransferSwappedBinaryRead(transfer);
        EXPECT_EQ(big.size(), transfer.GetCache().End());
        break;
    }
    case kConvertingRead:
        // This reader finds fields through the stored tree. No end position is compared here, as
        // stored data may hold fields that the object does not take.
        SafeRead(object, tree, bytes, options);
        break;
    }
}

// Bytes and tree come from the same stored value, so they agree with each other even when the
// values in them are corrupt.
template<class StoredLayout>
void ReadStoredAs(StoredReader reader, Object& object, StoredLayout& stored)
{
    ReadAs(reader, object, transfertest::WriteValue(stored), transfertest::BuildTypeTree(stored));
}

// Numbers the originals of a scene as the objects of one file (local IDs 1, 2, ... in the order
// added) and reads those numbers back as the instance IDs of their copies.
class SceneFile : public PersistentReferenceMapper
{
public:
    // Registers itself as the mapper for as long as it lives. The destructor sets null and does
    // not bring back an earlier mapper, so the lifetimes of two of these must not overlap.
    SceneFile() { SetPersistentReferenceMapper(this); }
    ~SceneFile() override { SetPersistentReferenceMapper(nullptr); }

    // The position in this list is the object's identity in the file, so the copies must later be
    // given in the same order.
    void AddOriginal(const Object& object) { m_Originals.push_back(object.GetInstanceID()); }
    // Replaces the copies of the round before. The list must line up with the originals: the copy
    // at index i stands for the original at index i.
    void SetCopies(const std::vector<Object*>& copies)
    {
        m_Copies.clear();
        for (const Object* copy : copies)
            m_Copies.push_back(copy->GetInstanceID());
    }

    int32_t LocalFileIDToInstanceID(int32_t fileID, int32_t localID) override
    {
        // Local IDs start at 1, so with eleven copies 1 to 11 are accepted and 11 gives
        // m_Copies[10]. Anything else, including the 0 of a null reference, becomes instance ID 0.
        // Values below 1 are ruled out before the cast to an unsigned size, where a negative one
        // would turn huge.
        if (fileID != 0 || localID < 1 || static_cast<size_t>(localID) > m_Copies.size())
            return 0;
        return m_Copies[static_cast<size_t>(localID - 1)];
    }
    void InstanceIDToLocalFileID(int32_t instanceID, int32_t& fileID, int32_t& localID) override
    {
        // Originals and copies share one numbering: the third original and its copy both give
        // local ID 3. That lets the round trip compare the bytes of a copy directly with those of
        // its original. An ID found in neither list leaves both outputs as the caller set them.
        for (const std::vector<int32_t>* ids : {&m_Originals, &m_Copies})
        {
            std::vector<int32_t>::const_iterator found = std::find(ids->begin(), ids->end(), instanceID);
            if (found != ids->end())
            {
                fileID = 0;
                localID = static_cast<int32_t>(found - ids->begin()) + 1;
                return;
            }
        }
    }
    bool IsInstanceIDInFile(int32_t instanceID) override
    {
        // The zeros matter: the lookup does not write its outputs when it finds nothing, and a
        // local ID of 0 is then taken as not in the file.
        int32_t fileID = 0;
        int32_t localID = 0;
        InstanceIDToLocalFileID(instanceID, fileID, localID);
        return localID != 0;
    }

private:
    std::vector<int32_t> m_Originals;
    std::vector<int32_t> m_Copies;
};

// "instance ID:meta flags" of every reference offered, in order.
class FlagRecorder : public GenerateIDFunctor
{
public:
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) override
    {
        // A 32-bit value has at most eight hex digits, so 16 characters leave room for the
        // terminating zero.
        char flags[16];
        std::snprintf(flags, sizeof(flags), "%x", metaFlags);
        offered.push_back(std::to_string(instanceID) + ":" + flags);
        // Handing back the same ID means the walk puts no new reference into the object, so the
        // scene can be used further.
        return instanceID;
    }
    std::vector<std::string> offered;
};

// Runs the remapping walk with a functor that just takes notes, which gives the references in the
// order in which the object's transfer names them.
std::vector<std::string> OfferedReferences(Object& object)
{
    FlagRecorder recorder;
    RemapReferencesTransfer transfer(recorder, kNoTransferOptions, false);
    object.TransferRemapReferences(transfer);
    return recorder.offered;
}

// Spells an expected entry the way FlagRecorder does, so both must keep the same format. A null
// object becomes ID 0: with flags 0x10081 the text is "0:10081".
std::string Offer(const Object* object, uint32_t flags)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%x", flags);
    return std::to_string(object != nullptr ? object->GetInstanceID() : 0) + ":" + text;
}

// Compares addresses, so a copy is told apart from its original, which may be in the same list.
bool IsInList(IntrusiveList& list, const GameObject* gameObject)
{
    for (GameObject& member : list.Elements<GameObject>())
    {
        if (&member == gameObject)
            return true;
    }
    return false;
}

// Root (tagged "Enemy", layer "Props") with a transform and an enabled behaviour; its children
// Child (a disabled behaviour) and Sibling (inactive, tagged "Player", layer "Water"); Leaf below
// Child.
struct TestHierarchy
{
    // Plain pointers without ownership; the fixture that created the objects deletes them.
    GameObject* root;
    Transform* rootTransform;
    SceneBehaviour* rootBehaviour;
    GameObject* child;
    Transform* childTransform;
    SceneBehaviour* childBehaviour;
    GameObject* sibling;
    Transform* siblingTransform;
    GameObject* leaf;
    Transform* leafTransform;

    // The order fixes the local IDs in the round trip: the root is 1, its transform 2, its
    // behaviour 3, and so on to the leaf's transform at 10. A new member of the scene has to be
    // listed here too, since the collecting test compares this list with all that is reached from
    // the root.
    std::vector<Object*> Objects() const
    {
        return {root, rootTransform, rootBehaviour, child, childTransform, childBehaviour,
                sibling, siblingTransform, leaf, leafTransform};
    }
};

class SceneTransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shared state is set up anew for each test, and the order counts. Classes, including the
        // behaviour defined above, are registered before BuildClassRegistry, and the message
        // tables are built after that, once the message identifiers are in place.
        SetCurrentThreadAsMainThread();
        SetPersistentManagerHooks(nullptr);
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr));
        RegisterEngineClasses();
        Object::RegisterClassLifecycleCallbacks(SceneBehaviour::kClassID, &SceneBehaviour::RegisterClass, nullptr,
                                                nullptr);
        Object::BuildClassRegistry();
        MessageHandler& handler = GetMessageHandler();
        handler.Cleanup();
        handler.InitializeMessageIdentifiers();
        handler.BuildMessageTables();
        RegisterStandardTransferConversions();
        RegisterDefaultTagsAndLayers();
        // Taken last, so that objects which the setup itself leaves alive are not counted as leaks
        // of the test.
        m_LiveAtStart = GetInstanceIDMap().GetLiveCount();
    }

    void TearDown() override
    {
        // Objects are looked up by ID because a test may have deleted some already, and a stored
        // pointer to those would dangle.
        for (int32_t instanceID : m_Created)
            DeleteObject(FindObjectByInstanceID(instanceID));
        GetMessageHandler().Cleanup();
        // MakeScene and tag managers that are read change the shared tag and layer names; this
        // puts the defaults back for whatever runs next.
        RegisterDefaultTagsAndLayers();
        EXPECT_EQ(m_LiveAtStart, GetInstanceIDMap().GetLiveCount()) << "the test left objects alive";
        // Deleting an active game object must also take it out of its tag list, or the list would
        // keep an entry for a dead object.
        EXPECT_TRUE(GetActiveGameObjectLists().tagged.IsEmpty());
        EXPECT_TRUE(GetActiveGameObjectLists().untagged.IsEmpty());
    }

    // Created objects are deleted at the end of the test unless the test deleted them.
    template<class T>
    T* Create()
    {
        // The class ID comes from T itself, which is what makes the downcast hold. A null result
        // would be skipped by Track and passed on to the caller.
        return static_cast<T*>(Track(CreateObjectOfClass(T::kClassID)));
    }
    // Goes by the class of the instance and not by the static type, so the copy of a Transform
    // held as an Object is a Transform again.
    Object* CreateLike(const Object& object) { return Track(CreateObjectOfClass(object.GetClassIDOfInstance())); }

    // The result stays inactive until a test calls Activate, which is how Sibling in the scene
    // comes to be inactive.
    GameObject* MakeGameObject(const char* name, int tag = 0, int layer = 0)
    {
        GameObject* gameObject = Create<GameObject>();
        gameObject->SetName(name);
        gameObject->SetTag(tag);
        gameObject->SetLayer(layer);
        return gameObject;
    }
    Transform* AddTransform(GameObject& gameObject, Transform* parent = nullptr)
    {
        Transform* transform = Create<Transform>();
        transform->ResetToDefaults();
        gameObject.AddComponentInternal(transform);
        if (parent != nullptr)
            transform->SetParent(parent, false);
        return transform;
    }
    SceneBehaviour* AddBehaviour(GameObject& gameObject, bool enabled)
    {
        SceneBehaviour* behaviour = Create<SceneBehaviour>();
        // The switch is set before the behaviour is attached, so its final state is known by the
        // time it belongs to a game object.
        behaviour->SetEnabled(enabled);
        gameObject.AddComponentInternal(behaviour);
        return behaviour;
    }

    TestHierarchy MakeScene()
    {
        // The table has a slot for each layer, and just slot 8 gets a name. This must come before
        // the lookups below: "Enemy" and "Props" are defined here, whereas "Player" and "Water"
        // are looked up without being added and so rely on the defaults that SetUp registers.
        std::vector<std::string> layers(kLayerCount);
        layers[8] = "Props";
        TagManager::ApplyReadTagsAndLayers({"Enemy", ""}, layers);

        TestHierarchy scene;
        scene.root = MakeGameObject("Root", TagNameToIndex("Enemy"), LayerNameToIndex("Props"));
        scene.rootTransform = AddTransform(*scene.root);
        scene.rootBehaviour = AddBehaviour(*scene.root, true);
        scene.root->Activate();
        // A quarter turn about y and a uniform scale of 2, so the pose of the leaf depends on the
        // levels above it and a wrong link would show in its world matrix.
        scene.rootTransform->SetLocalTRS(Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f),
                                         Vector3f(2, 2, 2));

        scene.child = MakeGameObject("Child");
        scene.childTransform = AddTransform(*scene.child, scene.rootTransform);
        scene.childBehaviour = AddBehaviour(*scene.child, false);
        scene.child->Activate();
        scene.childTransform->SetLocalPosition(Vector3f(0, 1, 0));

        // Given a tag and a layer but not activated, so the round trip can check that a tagged,
        // inactive game object joins no list.
        scene.sibling = MakeGameObject("Sibling", TagNameToIndex("Player"), LayerNameToIndex("Water"));
        scene.siblingTransform = AddTransform(*scene.sibling, scene.rootTransform);
        scene.siblingTransform->SetLocalPosition(Vector3f(-4, 0, 0.5f));

        scene.leaf = MakeGameObject("Leaf");
        scene.leafTransform = AddTransform(*scene.leaf, scene.childTransform);
        scene.leaf->Activate();
        scene.leafTransform->SetLocalEulerAngles(Vector3f(10, 20, 30));
        // An uneven scale below a uniform one gives the leaf a scale type of its own to compare
        // after the round trip.
        scene.leafTransform->SetLocalScale(Vector3f(1, 2, 3));
        return scene;
    }

private:
    Object* Track(Object* object)
    {
        // A failed creation leaves nothing to delete, so null is passed through without being
        // noted.
        if (object != nullptr)
            m_Created.push_back(object->GetInstanceID());
        return object;
    }

    // Instance IDs rather than pointers, so an entry may outlive its object.
    std::vector<int32_t> m_Created;
    uint32_t m_LiveAtStart = 0;
};

// ---- Layouts ----

TEST_F(SceneTransferTest, TypeTreesAndBytesFollowTheDocumentedLayouts)
{
    TestHierarchy scene = MakeScene();
    Component* plain = Create<Component>();
    // Sets just the back reference of the component. The root's own list is not touched and still
    // has the two entries that storedRoot expects below.
    plain->SetGameObjectInternal(scene.root);

    StoredPlainComponent storedPlain;
    storedPlain.gameObject = Ref(scene.root);
    StoredGameObject storedRoot;
    storedRoot.components = {{ClassID::Transform, Ref(scene.rootTransform)},
                             {SceneBehaviour::kClassID, Ref(scene.rootBehaviour)}};
    // "Props" sits at index 8, where MakeScene put it in the layer table. "Enemy", the first tag
    // given there, has index 20000.
    storedRoot.layer = 8;
    storedRoot.name = "Root";
    storedRoot.tag = 20000;
    storedRoot.active = 1;
    StoredTransform storedTransform;
    storedTransform.gameObject = Ref(scene.root);
    // Copied from the object instead of being worked out again, so that the byte comparison does
    // not depend on rounding in the quarter turn.
    storedTransform.rotation = scene.rootTransform->GetLocalRotation();
    storedTransform.position = Vector3f(1, 2, 3);
    storedTransform.scale = Vector3f(2, 2, 2);
    // Children are stored in the order in which MakeScene attached them: Child, then Sibling.
    storedTransform.children = {Ref(scene.childTransform), Ref(scene.siblingTransform)};
    StoredBehaviour storedBehaviour;
    storedBehaviour.gameObject = Ref(scene.child);
    storedBehaviour.enabled = 0;

    // Each case holds an object against two descriptions: an outline spelled out by hand, and the
    // tree and bytes of the matching Stored struct. A wrong field that the struct and the real
    // class had in common would still fail against the outline.
    struct Case
    {
        Object* object;
        std::vector<std::string> outline;
        TypeTree storedTree;
        std::vector<uint8_t> storedBytes;
        int version;
    };
    // An outline line gives the name, the type and the flags in hex, with two spaces of indent for
    // each level. The array inside a vector is a node of its own, with the size and a single data
    // node that describes all elements.
    const Case cases[] = {
        {plain,
         {"Base Component 0", "  m_GameObject PPtr<GameObject> 10061", "    m_FileID SInt32 10061",
          "    m_PathID SInt32 10061"},
         transfertest::BuildTypeTree(storedPlain), transfertest::WriteValue(storedPlain), 1},
        {scene.root,
         {"Base GameObject 0", "  m_Component vector 10061", "    Array Array 10061", "      size SInt32 10061",
          "      data pair 10061", "        first SInt32 10061", "        second PPtr<Component> 10061",
          "          m_FileID SInt32 10061", "          m_PathID SInt32 10061", "  m_Layer UInt32 0",
          "  m_Name string 0", "  m_Tag UInt16 0", "  m_IsActive UInt8 1"},
         transfertest::BuildTypeTree(storedRoot), transfertest::WriteValue(storedRoot), 3},
        {scene.rootTransform,
         {"Base Transform 0", "  m_GameObject PPtr<GameObject> 10061", "    m_FileID SInt32 10061",
          "    m_PathID SInt32 10061", "  m_LocalRotation Quaternionf 2800", "    x float 2800", "    y float 2800",
          "    z float 2800", "    w float 2800", "  m_LocalPosition Vector3f 2800", "    x float 2800",
          "    y float 2800", "    z float 2800", "  m_LocalScale Vector3f 2800", "    x float 2800",
          "    y float 2800", "    z float 2800", "  m_Children vector 10061", "    Array Array 10061",
          "      size SInt32 10061", "      data PPtr<Transform> 10061", "        m_FileID SInt32 10061",
          "        m_PathID SInt32 10061", "  m_Father PPtr<Transform> 10081", "    m_FileID SInt32 10081",
          "    m_PathID SInt32 10081"},
         transfertest::BuildTypeTree(storedTransform), transfertest::WriteValue(storedTransform), 1},
        {scene.childBehaviour,
         {"Base SceneBehaviour 0", "  m_GameObject PPtr<GameObject> 10061", "    m_FileID SInt32 10061",
          "    m_PathID SInt32 10061", "  m_Enabled UInt8 4101"},
         transfertest::BuildTypeTree(storedBehaviour), transfertest::WriteValue(storedBehaviour), 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.object->GetClassName());
        const TypeTree tree = TypeTreeOf(*c.object);
        EXPECT_EQ(c.outline, Outline(tree));
        EXPECT_EQ(c.version, tree.m_Version);
        EXPECT_TRUE(TypeTreesEqual(c.storedTree, tree)) << TypeTreeToText(tree);
        // Write gets no options here, so references are in memory form and match what Ref builds:
        // the instance ID, then a zero word.
        EXPECT_EQ(c.storedBytes, Write(*c.object));
    }

    // The game object's fields follow each other without padding after the active byte: 4 + 2 *
    // 12 for the list, 4 for the layer, 4 + 4 for "Root", 2 for the tag, 1 for the flag.
    EXPECT_EQ(43u, Write(*scene.root).size());
}

// ---- A whole scene ----

TEST_F(SceneTransferTest, SceneWithTagsAndLayersRoundTripsThroughEveryReader)
{
    TestHierarchy scene = MakeScene();
    // Takes part as one more object, because the custom tag and layer names travel in its data.
    // The game objects store just the numbers.
    TagManager* tagManager = Create<TagManager>();
    std::vector<Object*> originals = scene.Objects();
    originals.push_back(tagManager);

    SceneFile file;
    // All originals are numbered before the first is written, since a reference may point forward:
    // the root, number 1, names its transform, number 2.
    for (const Object* original : originals)
        file.AddOriginal(*original);
    std::vector<std::vector<uint8_t>> written;
    std::vector<TypeTree> trees;
    for (Object* original : originals)
    {
        written.push_back(Write(*original, kReferencesInFileForm));
        // The swapped read needs the tree to find the field widths and the converting read to find
        // the fields. The native read is handed it too but does not use it.
        trees.push_back(TypeTreeOf(*original));
    }

    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        LogCapture log;
        // All copies are created and announced to the file before the first is read, so each
        // stored local ID already has an instance ID to turn into.
        std::vector<Object*> copies;
        for (const Object* original : originals)
            copies.push_back(CreateLike(*original));
        file.SetCopies(copies);
        // The tags and layer names come back with the tag manager.
        RegisterDefaultTagsAndLayers();

        // Reading, checking and waking are three full passes. Checks and awakes look at other
        // objects, for instance a transform at its parent and children, and those must have been
        // read by then.
        for (size_t i = 0; i < copies.size(); ++i)
            ReadAs(reader, *copies[i], written[i], trees[i], kReferencesInFileForm);
        for (Object* copy : copies)
            copy->CheckConsistency();
        for (Object* copy : copies)
            copy->AwakeAfterLoad(kAwakeLoadedOnMainThread);

        // Written again, every copy gives its original's bytes: the same fields, and references to
        // the same members of the scene.
        for (size_t i = 0; i < copies.size(); ++i)
            EXPECT_EQ(written[i], Write(*copies[i], kReferencesInFileForm)) << originals[i]->GetClassName() << " " << i;

        auto copyOf = [&](const Object* original) {
            const size_t index = static_cast<size_t>(std::find(originals.begin(), originals.end(), original) -
                                                     originals.begin());
            // For an object that is not among the originals, find gives the end, the index equals
            // the size, and at throws instead of reading past the vector.
            return copies.at(index);
        };
        GameObject& root = *static_cast<GameObject*>(copyOf(scene.root));
        Transform& rootTransform = *static_cast<Transform*>(copyOf(scene.rootTransform));
        Transform& childTransform = *static_cast<Transform*>(copyOf(scene.childTransform));
        Transform& leafTransform = *static_cast<Transform*>(copyOf(scene.leafTransform));
        GameObject& sibling = *static_cast<GameObject*>(copyOf(scene.sibling));

        EXPECT_STREQ("Root", root.GetName());
        // The names were reset to the defaults before the reads, so this needs the copied tag
        // manager to have brought "Enemy" back under the same index.
        EXPECT_EQ("Enemy", TagIndexToName(root.GetTag()));
        EXPECT_EQ("Props", LayerIndexToName(static_cast<int>(root.GetLayer())));
        EXPECT_EQ("Water", LayerIndexToName(static_cast<int>(sibling.GetLayer())));
        ASSERT_EQ(2, root.GetComponentCount());
        EXPECT_EQ(&rootTransform, root.GetComponentAtIndex(0));
        EXPECT_EQ(copyOf(scene.rootBehaviour), root.QueryComponent<Behaviour>());
        EXPECT_EQ(&root, rootTransform.GetGameObjectPtr());

        // The hierarchy, child order included, and the world poses it gives.
        EXPECT_EQ(nullptr, rootTransform.GetParent());
        ASSERT_EQ(2, rootTransform.GetChildrenCount());
        EXPECT_EQ(&childTransform, rootTransform.GetChild(0));
        EXPECT_EQ(copyOf(scene.siblingTransform), rootTransform.GetChild(1));
        EXPECT_EQ(&childTransform, leafTransform.GetParent());
        EXPECT_TRUE(VectorNear(scene.leafTransform->GetPosition(), leafTransform.GetPosition()));
        EXPECT_EQ(scene.leafTransform->GetScaleType(), leafTransform.GetScaleType());
        // Covers the three levels from root to leaf at once, so a wrong parent, scale or rotation
        // along the way shows here.
        Matrix4x4f expected = scene.leafTransform->GetLocalToWorldMatrix();
        Matrix4x4f actual = leafTransform.GetLocalToWorldMatrix();
        for (int element = 0; element < 16; ++element)
            EXPECT_NEAR(expected.m_Data[element], actual.m_Data[element], 1e-4f);

        // Awake: the active game objects joined the list of their tag, the enabled behaviour on an
        // active game object joined its manager.
        IntrusiveList& tagged = GetActiveGameObjectLists().tagged;
        IntrusiveList& untagged = GetActiveGameObjectLists().untagged;
        EXPECT_TRUE(IsInList(tagged, &root));
        EXPECT_TRUE(IsInList(untagged, static_cast<GameObject*>(copyOf(scene.child))));
        EXPECT_FALSE(sibling.IsActive());
        EXPECT_FALSE(IsInList(tagged, &sibling) || IsInList(untagged, &sibling));
        EXPECT_EQ(1, static_cast<SceneBehaviour*>(copyOf(scene.rootBehaviour))->registrations);
        // The child is active, so its disabled switch alone keeps this behaviour from joining.
        EXPECT_EQ(0, static_cast<SceneBehaviour*>(copyOf(scene.childBehaviour))->registrations);
        EXPECT_TRUE(log.GetMessages().empty());

        // The copies go before the next reader starts, so each round begins with the originals
        // alone.
        for (Object* copy : copies)
            DeleteObject(copy);
    }
}

// ---- Other layouts ----

// An older game object: the name first, the class IDs as "int", references under an old type
// name, the layer signed, the active flag as "bool", a dropped field and no tag.
struct OlderComponent
{
    static const char* GetTypeString() { return "pair"; }
    int32_t classID = 0;
    StoredReference component;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferWithTypeString(classID, "first", "int");
        transfer.TransferWithTypeString(component, "second", "PPtr<GOComponent>");
    }
};

struct OlderGameObject
{
    static const char* GetTypeString() { return "GameObject"; }
    std::string name = "Old";
    int32_t layer = 9;
    double dropped = 2.0;
    std::vector<OlderComponent> components;
    bool active = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(2);
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(layer, "m_Layer");
        // A field without a counterpart in the current class. It lies before the component list,
        // so the reader has to step over its eight bytes to reach the entries.
        transfer.Transfer(dropped, "m_Dropped");
        transfer.Transfer(components, "m_Component");
        transfer.Transfer(active, "m_IsActive");
        transfer.AlignStream();
    }
};

// An older transform: the parent first under an old type name, the position before the rotation,
// no scale and no game object.
struct OlderTransform
{
    static const char* GetTypeString() { return "Transform"; }
    StoredReference father;
    std::vector<StoredChild> children;
    Vector3f position = Vector3f(5, 6, 7);
    // Already of unit length, 0.36 + 0.64 = 1, so the test can expect the stored z of 0.6 back
    // unchanged.
    Quaternionf rotation = Quaternionf(0, 0, 0.6f, 0.8f);
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferWithTypeString(father, "m_Father", "PPtr<TransformComponent>");
        transfer.Transfer(children, "m_Children");
        transfer.Transfer(position, "m_LocalPosition");
        transfer.Transfer(rotation, "m_LocalRotation");
    }
};

// An older behaviour: the switch as a 32-bit integer, no game object.
struct OlderBehaviour
{
    static const char* GetTypeString() { return "SceneBehaviour"; }
    // Neither 0 nor 1, and wider than the current field: the value still has to count as on once
    // it is stored in a byte.
    int32_t enabled = 2;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(enabled, "m_Enabled");
    }
};

TEST_F(SceneTransferTest, ConvertingReadsMatchFieldsByNameAndKeepWhatIsMissing)
{
    LogCapture log;
    GameObject* owner = MakeGameObject("Owner");
    Transform* parent = Create<Transform>();
    Transform* child = Create<Transform>();
    SceneBehaviour* behaviour = Create<SceneBehaviour>();

    // Tag 7 and layer 3 tell two cases apart. The older data has no tag, so 7 stays, but it does
    // have a layer, so 3 gives way to 9.
    GameObject* gameObject = MakeGameObject("Current", 7, 3);
    OlderGameObject olderGameObject;
    olderGameObject.components = {{ClassID::Transform, Ref(child)}, {SceneBehaviour::kClassID, Ref(behaviour)}};
    SafeReadStored(*gameObject, olderGameObject);
    EXPECT_STREQ("Old", gameObject->GetName());
    EXPECT_EQ(9u, gameObject->GetLayer());
    EXPECT_EQ(7, gameObject->GetTag());
    EXPECT_TRUE(gameObject->IsActive());
    ASSERT_EQ(2, gameObject->GetComponentCount());
    EXPECT_EQ(ClassID::Transform, gameObject->GetComponentClassIDAtIndex(0));
    EXPECT_EQ(SceneBehaviour::kClassID, gameObject->GetComponentClassIDAtIndex(1));
    EXPECT_EQ(behaviour, gameObject->GetComponentAtIndex(1));
    // The flag alone: linking waits for AwakeAfterLoad.
    EXPECT_FALSE(IsInList(GetActiveGameObjectLists().tagged, gameObject));

    Transform* transform = Create<Transform>();
    // Owner and scale get values of their own first, because the older layout has neither; both
    // must be the same after the read.
    transform->SetGameObjectInternal(owner);
    transform->SetLocalScale(Vector3f(2, 2, 2));
    OlderTransform olderTransform;
    olderTransform.father = Ref(parent);
    olderTransform.children = {Ref(child)};
    SafeReadStored(*transform, olderTransform);
    EXPECT_EQ(Vector3f(5, 6, 7), transform->GetLocalPosition());
    EXPECT_EQ(0.6f, transform->GetLocalRotation().z);
    EXPECT_EQ(Vector3f(2, 2, 2), transform->GetLocalScale());
    EXPECT_EQ(kUniformScaleTransform, transform->GetScaleType());
    EXPECT_EQ(owner, transform->GetGameObjectPtr());
    EXPECT_EQ(parent, transform->GetParent());
    // As stored: the child does not name this transform as its parent, so walks pass it over.
    ASSERT_EQ(1, transform->GetChildrenCount());
    EXPECT_EQ(child->GetInstanceID(), transform->GetChildInstanceID(0));

    // Switched off first, so that being enabled afterwards has to come from the stored 2.
    behaviour->SetEnabled(false);
    behaviour->SetGameObjectInternal(owner);
    OlderBehaviour olderBehaviour;
    SafeReadStored(*behaviour, olderBehaviour);
    EXPECT_TRUE(behaviour->GetEnabled());
    EXPECT_EQ(owner, behaviour->GetGameObjectPtr());
    // Missing, extra and retyped fields are ordinary for this reader and must not produce a
    // message.
    EXPECT_TRUE(log.GetMessages().empty());
}

// ---- What a read leaves for the loader ----

TEST_F(SceneTransferTest, AReadStoresStateAndLeavesWakingToAwakeAfterLoad)
{
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        LogCapture log;
        // The objects exist before anything is read, since the stored references need their
        // instance IDs.
        GameObject* gameObject = Create<GameObject>();
        Transform* transform = Create<Transform>();
        SceneBehaviour* behaviour = Create<SceneBehaviour>();
        StoredGameObject stored;
        stored.components = {{ClassID::Transform, Ref(transform)}, {SceneBehaviour::kClassID, Ref(behaviour)}};
        stored.name = "Loaded";
        // A nonzero tag sends the game object to the tagged list, the one checked below.
        stored.tag = 5;
        stored.active = 1;
        ReadStoredAs(reader, *gameObject, stored);
        StoredTransform storedTransform;
        storedTransform.gameObject = Ref(gameObject);
        ReadStoredAs(reader, *transform, storedTransform);
        StoredBehaviour storedBehaviour;
        storedBehaviour.gameObject = Ref(gameObject);
        storedBehaviour.enabled = 2;
        ReadStoredAs(reader, *behaviour, storedBehaviour);

        // Read, not woken: the flag is set but the game object is in no list, and the behaviour
        // has not joined its manager though its stored byte (2) counts as enabled.
        EXPECT_TRUE(gameObject->IsActive());
        EXPECT_FALSE(IsInList(GetActiveGameObjectLists().tagged, gameObject));
        // The read keeps the byte as stored and does not reduce it to 1.
        EXPECT_EQ(2, behaviour->GetEnabledByte());
        EXPECT_TRUE(behaviour->GetEnabled());
        EXPECT_EQ(0, behaviour->registrations);

        // The load is completed one object at a time, the game object first. All three have been
        // read by now, so each finds the others in their stored state.
        for (Object* object : {static_cast<Object*>(gameObject), static_cast<Object*>(transform),
                               static_cast<Object*>(behaviour)})
            CompleteLoad(*object);
        EXPECT_TRUE(IsInList(GetActiveGameObjectLists().tagged, gameObject));
        EXPECT_EQ(1, behaviour->registrations);
        EXPECT_EQ(transform, gameObject->QueryComponent<Transform>());

        // Read again as inactive: the next awake takes it out of the list.
        stored.active = 0;
        ReadStoredAs(reader, *gameObject, stored);
        // The read changed the flag alone; membership of the list follows with this call, which
        // therefore has to work on an object that was awake before.
        gameObject->AwakeAfterLoad(kAwakeLoadedOnMainThread);
        EXPECT_FALSE(IsInList(GetActiveGameObjectLists().tagged, gameObject));
        EXPECT_TRUE(log.GetMessages().empty());
        for (Object* object : {static_cast<Object*>(gameObject), static_cast<Object*>(transform),
                               static_cast<Object*>(behaviour)})
            DeleteObject(object);
    }
}

TEST_F(SceneTransferTest, AReadPoseReachesMatricesAtOnceAndTheSubtreeOnAwake)
{
    GameObject* parentObject = MakeGameObject("Parent");
    Transform* parent = AddTransform(*parentObject);
    GameObject* childObject = MakeGameObject("Child");
    Transform* child = AddTransform(*childObject, parent);
    child->SetLocalPosition(Vector3f(1, 0, 0));
    // Asks for the world matrix before the read, so that a result kept from this moment would be
    // caught by the last check.
    EXPECT_TRUE(VectorNear(Vector3f(1, 0, 0), child->GetLocalToWorldMatrix().GetPosition()));

    StoredTransform stored;
    stored.gameObject = Ref(parentObject);
    stored.position = Vector3f(0, 10, 0);
    stored.scale = Vector3f(3, 3, 3);
    // The child has to be listed, or the read would leave the parent with an empty child list.
    stored.children = {Ref(child)};
    ReadStoredAs(kNativeRead, *parent, stored);
    EXPECT_TRUE(VectorNear(Vector3f(0, 10, 0), parent->GetLocalToWorldMatrix().GetPosition()));
    EXPECT_EQ(kUniformScaleTransform, parent->GetScaleType());
    parent->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    // The parent's new pose applied to the child's local (1, 0, 0): 3 * 1 + 0 = 3 along x and 0 +
    // 10 = 10 along y.
    EXPECT_TRUE(VectorNear(Vector3f(3, 10, 0), child->GetLocalToWorldMatrix().GetPosition()));
}

// ---- Repairs of corrupt data that came through a reader ----

TEST_F(SceneTransferTest, CorruptGameObjectDataIsRepairedAfterARead)
{
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        LogCapture log;
        GameObject* gameObject = Create<GameObject>();
        Transform* transform = Create<Transform>();
        SceneBehaviour* behaviour = Create<SceneBehaviour>();
        SceneBehaviour* second = Create<SceneBehaviour>();
        GameObject* stranger = MakeGameObject("Stranger");
        GameObject* other = MakeGameObject("Other");
        SceneBehaviour* foreign = AddBehaviour(*other, true);
        // These three name the game object as their owner, so their entries can be kept. The
        // foreign behaviour is left out because it belongs to Other, and Stranger is not a
        // component at all.
        for (Component* component : {static_cast<Component*>(transform), static_cast<Component*>(behaviour),
                                     static_cast<Component*>(second)})
            component->SetGameObjectInternal(gameObject);

        StoredGameObject stored;
        stored.name = "Broken";
        stored.layer = 40;
        // The first three entries point at components that the game object owns, so their class
        // IDs can be corrected. The last two cannot belong to it and are removed.
        stored.components = {
            {SceneBehaviour::kClassID, Ref(transform)}, // class IDs swapped
            {ClassID::Transform, Ref(behaviour)},
            {-7, Ref(second)},                          // no class at all
            {ClassID::GameObject, Ref(stranger)},       // not a component
            {SceneBehaviour::kClassID, Ref(foreign)},   // another game object's
        };
        ReadStoredAs(reader, *gameObject, stored);
        gameObject->CheckConsistency();

        // Five entries go in and three come out, in the order they had.
        ASSERT_EQ(3, gameObject->GetComponentCount());
        EXPECT_EQ(ClassID::Transform, gameObject->GetComponentClassIDAtIndex(0));
        EXPECT_EQ(SceneBehaviour::kClassID, gameObject->GetComponentClassIDAtIndex(1));
        EXPECT_EQ(SceneBehaviour::kClassID, gameObject->GetComponentClassIDAtIndex(2));
        EXPECT_EQ(transform, gameObject->QueryComponent<Transform>());
        // Two behaviours of the same class are listed, and the lookup gives the first of them in
        // list order.
        EXPECT_EQ(behaviour, gameObject->QueryComponent<Behaviour>());
        EXPECT_EQ(2, gameObject->CountComponentsOfClass(ClassID::Behaviour));
        EXPECT_EQ(13, foreign->GetHideFlags());
        // Dropping the entry must not take the component away from the game object it belongs to.
        EXPECT_EQ(other, foreign->GetGameObjectPtr());
        EXPECT_EQ(0u, gameObject->GetLayer());

        // Whole vectors are compared, so order and number both count: the layer comes first, then
        // the entries from first to last. Stranger accounts for two messages, one for the dropped
        // reference and one for the removed entry.
        const std::vector<std::string> expected = {
            "Game object 'Broken' was loaded in layer 40, but layers are 0 to 31. It is moved to layer 0.",
            "The component list of game object 'Broken' stores class ID 187 for a component of class Transform "
            "(4). The entry is repaired.",
            "The component list of game object 'Broken' stores class ID 4 for a component of class SceneBehaviour "
            "(187). The entry is repaired.",
            "The component list of game object 'Broken' stores class ID -7 for a component of class "
            "SceneBehaviour (187). The entry is repaired.",
            "The reference 'm_Component' of GameObject 'Broken' refers to an object of class GameObject, which is "
            "not a Component. The reference is dropped.",
            "Failed to load component (GameObject)! Removing it!",
            "Failed to load component (SceneBehaviour)! Removing it!",
        };
        EXPECT_EQ(expected, log.GetMessages());

        // Entries read into a game object whose list was resolved before are checked again.
        log.Clear();
        stored.layer = 0;
        // Keeps the swapped pair, so the second check has two repairs to report and, with the
        // layer now in range, nothing else.
        stored.components.resize(2);
        ReadStoredAs(reader, *gameObject, stored);
        gameObject->CheckConsistency();
        EXPECT_EQ(ClassID::Transform, gameObject->GetComponentClassIDAtIndex(0));
        EXPECT_EQ(SceneBehaviour::kClassID, gameObject->GetComponentClassIDAtIndex(1));
        EXPECT_EQ(2u, log.GetMessages().size());
        for (Object* object : {static_cast<Object*>(gameObject), static_cast<Object*>(transform),
                               static_cast<Object*>(behaviour), static_cast<Object*>(second),
                               static_cast<Object*>(stranger), static_cast<Object*>(other),
                               static_cast<Object*>(foreign)})
            DeleteObject(object);
    }
}

TEST_F(SceneTransferTest, CorruptHierarchyIsRepairedAfterARead)
{
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        LogCapture log;
        Transform* a = Create<Transform>();
        Transform* b = Create<Transform>();
        Transform* c = Create<Transform>();
        Transform* e = Create<Transform>();
        const int32_t missing = -999998;

        // A and B are each other's parent; A lists C twice, a child that is nowhere and E, whose
        // parent is B (which does not list it). A's pose is damaged.
        StoredTransform storedA;
        storedA.father = Ref(b);
        // Of these four entries one survives: the second C repeats the first, the missing ID finds
        // nothing, and E names B as its parent.
        storedA.children = {Ref(c), Ref(c), RefID(missing), Ref(e)};
        // A quaternion of length zero describes no rotation and cannot be normalised; the check is
        // expected to put identity in its place.
        storedA.rotation = Quaternionf(0, 0, 0, 0);
        storedA.position = Vector3f(kNaN, 1, kInfinity);
        storedA.scale = Vector3f(1, -kInfinity, 1);
        StoredTransform storedB;
        storedB.father = Ref(a);
        storedB.children = {Ref(a)};
        StoredTransform storedC;
        storedC.father = Ref(a);
        StoredTransform storedE;
        storedE.father = Ref(b);

        ReadStoredAs(reader, *a, storedA);
        ReadStoredAs(reader, *b, storedB);
        ReadStoredAs(reader, *c, storedC);
        ReadStoredAs(reader, *e, storedE);
        // A comes first in this order, and the expectations below have the loop cut at A: it ends
        // as the root while B keeps A as its parent.
        for (Transform* transform : {a, b, c, e})
            transform->CheckConsistency();

        EXPECT_EQ(nullptr, a->GetParent());
        ASSERT_EQ(2, a->GetChildrenCount());
        EXPECT_EQ(c, a->GetChild(0));
        // B was not in A's stored list. It is added after C because it still names A as its
        // parent, and E joins B's list in the same way.
        EXPECT_EQ(b, a->GetChild(1));
        EXPECT_EQ(a, b->GetParent());
        ASSERT_EQ(1, b->GetChildrenCount());
        EXPECT_EQ(e, b->GetChild(0));
        // With the loop gone, the chain from E runs over B to A and ends there, which gives two
        // ancestors.
        EXPECT_EQ(a, &e->GetRoot());
        EXPECT_EQ(2, e->CountAncestors());

        EXPECT_EQ(Quaternionf::identity(), a->GetLocalRotation());
        // The pose is repaired component by component: the NaN and the infinity become 0, and the
        // 1 between them stays.
        EXPECT_EQ(Vector3f(0, 1, 0), a->GetLocalPosition());
        EXPECT_EQ(Vector3f(1, 0, 1), a->GetLocalScale());
        EXPECT_EQ(kNonUniformScaleTransform | kOddNegativeScaleTransform, a->GetScaleType());

        EXPECT_EQ(1, log.CountOf("CheckConsistency: Transform parent chain leads back to the transform itself"));
        EXPECT_EQ(1, log.CountOf("CheckConsistency: Transform child can't be loaded"));
        EXPECT_EQ(1, log.CountOf("CheckConsistency: Transform child has another parent"));
        EXPECT_EQ(1, log.CountOf("CheckConsistency: Transform child is listed more than once"));
        // One message for each kind above and no more, so adding B to A, adding E to B and taking
        // A out of B's list happen without one.
        EXPECT_EQ(4u, log.GetMessages().size());
        for (Transform* transform : {a, b, c, e})
            DeleteObject(transform);
    }
}

// A file may name an object of any class where a reference expects one class. Each such
// reference is dropped with an error where it is first resolved; nothing treats the foreign object
// as its own kind, and a component whose owner is not a game object stays unattached.
TEST_F(SceneTransferTest, StoredReferencesToObjectsOfAnotherClassAreDroppedWithAnError)
{
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        LogCapture log;
        GameObject* owner = MakeGameObject("Owner");
        owner->Activate();
        Transform* foreign = Create<Transform>();
        foreign->ResetToDefaults();
        const Vector3f foreignPosition(5, 6, 7);
        foreign->SetLocalPosition(foreignPosition);

        // The behaviour's owner is a transform; the game object lists the behaviour.
        SceneBehaviour* behaviour = Create<SceneBehaviour>();
        StoredBehaviour storedBehaviour;
        // The ID of a live object of the wrong class, which a lookup that went by ID alone would
        // accept.
        storedBehaviour.gameObject = Ref(foreign);
        ReadStoredAs(reader, *behaviour, storedBehaviour);
        GameObject* lister = Create<GameObject>();
        StoredGameObject storedLister;
        storedLister.name = "Lister";
        storedLister.active = 1;
        storedLister.components = {{SceneBehaviour::kClassID, Ref(behaviour)}};
        ReadStoredAs(reader, *lister, storedLister);

        // A transform whose parent is a game object and whose child is the behaviour.
        Transform* transform = Create<Transform>();
        StoredTransform storedTransform;
        storedTransform.father = Ref(owner);
        storedTransform.children = {Ref(behaviour)};
        ReadStoredAs(reader, *transform, storedTransform);

        // The behaviour goes first, so its owner reference has been dealt with before the lister
        // goes through its component list.
        for (Object* object : {static_cast<Object*>(behaviour), static_cast<Object*>(lister),
                               static_cast<Object*>(transform)})
            CompleteLoad(*object);

        EXPECT_EQ(nullptr, behaviour->GetGameObjectPtr());
        EXPECT_FALSE(behaviour->IsGameObjectActive());
        EXPECT_EQ(0, behaviour->registrations) << "an unattached behaviour joins no manager";
        // The one entry names a real component, but one without a game object, so the lister does
        // not keep it.
        EXPECT_EQ(0, lister->GetComponentCount());
        EXPECT_EQ(nullptr, transform->GetParent());
        EXPECT_EQ(0, transform->GetChildrenCount());
        EXPECT_EQ(foreignPosition, foreign->GetLocalPosition()) << "the foreign object is left as it was";
        EXPECT_EQ(0, foreign->GetChildrenCount());
        EXPECT_EQ(0, owner->GetComponentCount());

        // The count is 1 although the getters above ask for the same reference again: once
        // dropped, it is not reported a second time.
        EXPECT_EQ(1, log.CountOf("The reference 'm_GameObject' of SceneBehaviour 'SceneBehaviour' refers to an object "
                                 "of class Transform, which is not a GameObject. The reference is dropped."));
        EXPECT_EQ(1, log.CountOf("The reference 'm_Father' of Transform 'Transform' refers to an object of class "
                                 "GameObject, which is not a Transform. The reference is dropped."));
        EXPECT_EQ(1, log.CountOf("The reference 'm_Children' of Transform 'Transform' refers to an object of class "
                                 "SceneBehaviour, which is not a Transform. The reference is dropped."));
        EXPECT_EQ(1, log.CountOf("Failed to load component (SceneBehaviour)! Removing it!"));
        EXPECT_EQ(1, log.CountOf("CheckConsistency: Transform child can't be loaded"));
        // Three dropped references, one component and one child. The wrong child causes two of the
        // five, once as a reference and once as a list entry.
        EXPECT_EQ(5u, log.GetMessages().size());
        for (Object* object : {static_cast<Object*>(owner), static_cast<Object*>(foreign),
                               static_cast<Object*>(behaviour), static_cast<Object*>(lister),
                               static_cast<Object*>(transform)})
            DeleteObject(object);
    }
}

// ---- Reference walks ----

TEST_F(SceneTransferTest, ReferenceWalksOfferEveryHierarchyReferenceWithItsFlags)
{
    TestHierarchy scene = MakeScene();
    // References are offered in list order. The class IDs stored beside them are plain integers
    // and do not appear.
    EXPECT_EQ(std::vector<std::string>({Offer(scene.rootTransform, 0x10061), Offer(scene.rootBehaviour, 0x10061)}),
              OfferedReferences(*scene.root));
    // Owner, child and parent, in the order of the layout. The parent carries flags 0x10081 where
    // the other two have 0x10061.
    EXPECT_EQ(std::vector<std::string>({Offer(scene.child, 0x10061), Offer(scene.leafTransform, 0x10061),
                                        Offer(scene.rootTransform, 0x10081)}),
              OfferedReferences(*scene.childTransform));
    EXPECT_EQ(std::vector<std::string>({Offer(scene.root, 0x10061)}), OfferedReferences(*scene.rootBehaviour));
    // A root offers its null parent too.
    EXPECT_EQ(Offer(nullptr, 0x10081), OfferedReferences(*scene.rootTransform).back());
    TagManager* tagManager = Create<TagManager>();
    // The tag manager offers nothing to the walk, so remapping a scene leaves it alone.
    EXPECT_TRUE(OfferedReferences(*tagManager).empty());
}

TEST_F(SceneTransferTest, CloningRemapRewiresCopiesAndDropsAParentOutsideTheClonedSet)
{
    TestHierarchy scene = MakeScene();
    // Copy the Child subtree the way cloning does: memory images, then the remap.
    const std::vector<Object*> originals = {scene.child, scene.childTransform, scene.childBehaviour, scene.leaf,
                                            scene.leafTransform};
    std::vector<Object*> copies;
    InstanceIDRemapTable table;
    for (Object* original : originals)
    {
        Object* copy = CreateLike(*original);
        std::vector<uint8_t> bytes;
        // The image holds the instance IDs of the originals, so each copy still refers to the
        // original scene until the remap rewires it.
        WriteObjectToVector(*original, bytes);
        ReadObjectFromVector(*copy, bytes);
        copies.push_back(copy);
        table.push_back(std::make_pair(original->GetInstanceID(), copy->GetInstanceID()));
    }
    // Pairs compare by their first member, so the table is handed over sorted by the ID of the
    // original.
    std::sort(table.begin(), table.end());
    // A loop of its own, because a copy may refer to one made later: the child's transform is
    // second and names the leaf's transform, which is last. The table has to be complete first.
    for (Object* copy : copies)
        RemapObjectReferences(*copy, table, kRemapClearsFlaggedReferences | 0x2);

    // The indices follow the list of originals: 0 is the child, 1 its transform, 2 its behaviour,
    // 3 the leaf and 4 the leaf's transform.
    GameObject& child = *static_cast<GameObject*>(copies[0]);
    Transform& childTransform = *static_cast<Transform*>(copies[1]);
    Transform& leafTransform = *static_cast<Transform*>(copies[4]);
    EXPECT_EQ(copies[1], child.GetComponentAtIndex(0));
    EXPECT_EQ(copies[2], child.GetComponentAtIndex(1));
    EXPECT_EQ(&child, childTransform.GetGameObjectPtr());
    EXPECT_EQ(&child, static_cast<Component*>(copies[2])->GetGameObjectPtr());
    EXPECT_EQ(nullptr, childTransform.GetParent()) << "the original parent is not among the copies";
    ASSERT_EQ(1, childTransform.GetChildrenCount());
    EXPECT_EQ(&leafTransform, childTransform.GetChild(0));
    EXPECT_EQ(&childTransform, leafTransform.GetParent());
    // The originals are untouched.
    EXPECT_EQ(scene.rootTransform, scene.childTransform->GetParent());
    EXPECT_EQ(scene.leafTransform, scene.childTransform->GetChild(0));
}

TEST_F(SceneTransferTest, CollectingFollowsComponentsAndChildrenButNotParents)
{
    TestHierarchy scene = MakeScene();
    std::set<int32_t> fromRoot;
    // The set ends up with the start object as well as all that is reached from it, so the ten
    // objects of the scene are expected, the inactive Sibling included.
    CollectReferencedObjects(*scene.root, fromRoot);
    std::set<int32_t> expectedFromRoot;
    for (const Object* object : scene.Objects())
        expectedFromRoot.insert(object->GetInstanceID());
    EXPECT_EQ(expectedFromRoot, fromRoot);

    std::set<int32_t> fromChild;
    CollectReferencedObjects(*scene.child, fromChild);
    // The child's transform names the root's transform as its parent, yet neither the root nor
    // Sibling, which could be reached through it, may appear.
    const std::set<int32_t> expectedFromChild = {
        scene.child->GetInstanceID(), scene.childTransform->GetInstanceID(), scene.childBehaviour->GetInstanceID(),
        scene.leaf->GetInstanceID(), scene.leafTransform->GetInstanceID()};
    EXPECT_EQ(expectedFromChild, fromChild);
}
} // namespace
