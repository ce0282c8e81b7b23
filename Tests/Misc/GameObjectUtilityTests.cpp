#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/ObjectInUseScope.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/ComponentRequirement.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/ScriptComponentHooks.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Utilities/StaticInitOrder.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/Misc/GameObjectUtilityTestSupport.h"

namespace goutiltest
{
namespace
{
// Compared as the full text: some tests look it up together with an instance ID, and the tree
// tests count it to tell one refusal from none.
const char kMultipleDestroy[] =
    "Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy.";
// The non-abstract classes derived from Collider in the engine list, ascending.
const char kConcreteColliders[] = "'MeshCollider' or 'BoxCollider' or 'SphereCollider' or 'CapsuleCollider' or "
                                  "'RaycastCollider' or 'CharacterController' or 'WheelCollider' or 'TerrainCollider'";

// Gives the index of the first record with this order, or -1 when there is none, so two positions
// can be compared to see which record comes earlier.
int PositionOfStaticInit(StaticInitOrder order)
{
    for (int i = 0; i < GetStaticInitRecordCount(); ++i)
    {
        if (GetStaticInitRecord(i) == order)
            return i;
    }
    return -1;
}

// ---- Requirement tables over the engine's class list ----

TEST(ComponentRequirementTables, EveryRuleReachesItsClassAndEveryDerivedClass)
{
    // The plain engine list is enough here, because the rules are looked up by class ID and no
    // component is created.
    BuildEngineRegistry();
    // The tables are cached from the registry of their first use, which may have been another
    // test's, so they must be dropped after every registry change.
    InvalidateComponentRequirementTables();
    namespace C = ClassID;
    struct Row
    {
        int32_t classID;
        std::vector<int32_t> required;
    };
    // Each row lists direct requirements only: HingeJoint names Rigidbody but not the Transform
    // that Rigidbody needs in turn. A derived class takes over its base's rule, as BoxCollider
    // does with Collider's Transform.
    const Row rows[] = {
        {C::Renderer, {C::Transform}},
        {C::MeshRenderer, {C::Transform}},
        {C::SkinnedMeshRenderer, {C::Transform}},
        {C::ParticleRenderer, {C::Transform}},
        {C::TrailRenderer, {C::Transform}},
        {C::LineRenderer, {C::Transform}},
        {C::MeshFilter, {C::Transform}},
        {C::ParticleAnimator, {C::Transform}},
        {C::EllipsoidParticleEmitter, {C::Transform}},
        {C::WorldParticleCollider, {C::Transform}},
        {C::Camera, {C::Transform}},
        {C::Light, {C::Transform}},
        {C::Rigidbody, {C::Transform}},
        {C::GUIElement, {C::Transform}},
        {C::GUIText, {C::Transform}},
        {C::GUITexture, {C::Transform}},
        {C::AudioSource, {C::Transform}},
        {C::AudioListener, {C::Transform}},
        {C::AudioReverbZone, {C::Transform}},
        {C::AudioLowPassFilter, {C::AudioBehaviour}},
        {C::AudioEchoFilter, {C::AudioBehaviour}},
        {C::AudioDistortionFilter, {C::AudioBehaviour}},
        {C::AudioReverbFilter, {C::AudioBehaviour}},
        {C::AudioHighPassFilter, {C::AudioBehaviour}},
        {C::AudioChorusFilter, {C::AudioBehaviour}},
        {C::TextMesh, {C::Transform}},
        {C::Collider, {C::Transform}},
        {C::BoxCollider, {C::Transform}},
        {C::MeshCollider, {C::Transform}},
        {C::CharacterController, {C::Transform}},
        {C::WheelCollider, {C::Transform}},
        {C::TerrainCollider, {C::Transform}},
        {C::Joint, {C::Rigidbody}},
        {C::HingeJoint, {C::Rigidbody}},
        {C::SpringJoint, {C::Rigidbody}},
        {C::ConfigurableJoint, {C::Rigidbody}},
        {C::RenderLayer, {C::Camera}},
        {C::GUILayer, {C::Camera}},
        {C::FlareLayer, {C::Camera}},
        {C::HaloLayer, {C::Camera}},
        {C::ConstantForce, {C::Rigidbody}},
        {C::Halo, {C::Transform}},
        {C::Cloth, {C::Transform}},
        {C::InteractiveCloth, {C::Transform}},
        {C::ClothRenderer, {C::Transform, C::InteractiveCloth}},
        {C::SkinnedCloth, {C::Transform, C::SkinnedMeshRenderer}},
        // Neither ruled nor derived from a ruled class.
        {C::ParticleEmitter, {}},
        {C::MeshParticleEmitter, {}},
        {C::Transform, {}},
        {C::Component, {}},
        {C::Behaviour, {}},
        {C::MonoBehaviour, {}},
        {C::Animation, {}},
        {C::Skybox, {}},
        {C::NetworkView, {}},
        {C::LensFlare, {}},
        {C::Projector, {}},
        {C::AudioBehaviour, {}},
        {C::AudioFilter, {}},
        {C::WindZone, {}},
        {C::GameObject, {}},
    };
    // The vectors are compared whole, so an extra requirement or a different order fails as well
    // as a missing one. ClothRenderer, for instance, must give Transform before InteractiveCloth.
    for (const Row& row : rows)
        EXPECT_EQ(row.required, GetRequiredComponents(row.classID)) << GetClassNameForID(row.classID);
}

// Permission goes by the exact class ID and is not inherited in either direction: HingeJoint has
// it while its base Joint and its sibling SpringJoint do not.
TEST(ComponentRequirementTables, OnlyTheListedExactClassesMayOccurMoreThanOnce)
{
    BuildEngineRegistry();
    InvalidateComponentRequirementTables();
    namespace C = ClassID;
    for (int32_t classID : {C::HingeJoint, C::FixedJoint, C::CharacterJoint, C::ConfigurableJoint, C::AudioSource, C::Skybox,
                            C::MonoBehaviour, C::NetworkView})
        EXPECT_TRUE(AllowsMultipleComponentsOfClass(classID)) << GetClassNameForID(classID);
    // Neither their bases nor their siblings.
    for (int32_t classID : {C::Joint, C::SpringJoint, C::AudioBehaviour, C::AudioListener, C::Behaviour, C::Component, C::Transform,
                            C::Collider, C::BoxCollider, C::Camera})
        EXPECT_FALSE(AllowsMultipleComponentsOfClass(classID)) << GetClassNameForID(classID);
}

// A collider class of the test's own, registered only when asked for.
class LateCollider : public goutiltest::Collider
{
    // ID 197 follows the IDs of the shared test classes, 194 to 196, so registering this class
    // collides with none of them.
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(LateCollider, goutiltest::Collider, 197)
public:
    LateCollider(ObjectAllocator& allocator, ObjectCreationMode mode) : goutiltest::Collider(allocator, mode) {}
};
QUARN_IMPLEMENT_OBJECT_CLASS(LateCollider)

void RegisterLateCollider()
{
    // Passed to BuildRegistryWithStandIns as its extra step, which runs before the registry is
    // built. A later build without it starts from an emptied registry and does not know the class.
    Object::RegisterClassLifecycleCallbacks(LateCollider::kClassID, &LateCollider::RegisterClass, nullptr, nullptr);
}

// Follows one class through three states of the cache: unknown to the registry, known to the
// registry but not to the tables, and known to both once the tables are rebuilt.
TEST(ComponentRequirementTables, AreAStartUpGlobalBuiltFromTheRegistryOfTheirFirstUse)
{
    // Checked on its own because -1 means the record is absent, which the comparison of positions
    // below would not say clearly.
    EXPECT_GE(PositionOfStaticInit(kStaticInitRequirementTables), 0);
    // The tables are worked out from the registry, so their record has to come after the
    // registry's.
    EXPECT_GT(PositionOfStaticInit(kStaticInitRequirementTables), PositionOfStaticInit(kStaticInitClassRegistry));

    BuildRegistryWithStandIns();
    InvalidateComponentRequirementTables();
    // This query also builds the tables, from a registry without LateCollider. The next step
    // depends on that, since it shows these same tables still answering.
    EXPECT_TRUE(GetRequiredComponents(LateCollider::kClassID).empty());

    // Built once: a class registered later is not seen until the tables are invalidated.
    BuildRegistryWithStandIns(&RegisterLateCollider);
    // The registry now holds LateCollider, yet the answer stays empty because it comes from the
    // tables built before.
    EXPECT_TRUE(GetRequiredComponents(LateCollider::kClassID).empty());
    InvalidateComponentRequirementTables();
    // The rebuilt tables reach the class through its base: Collider requires a Transform, so
    // LateCollider does too, without a rule of its own.
    EXPECT_EQ(std::vector<int32_t>{ClassID::Transform}, GetRequiredComponents(LateCollider::kClassID));
}

TEST(GameObjectUtilityStandIns, MatchTheEngineRowsTheyStandFor)
{
    // The lambda is needed because the callee takes a function without parameters, and a default
    // argument is not part of BuildRegistryWithStandIns' type.
    ExpectStandInsMatchEngineRows(GetStandInClassIDs(), [] { BuildRegistryWithStandIns(); });
}

// Callers of the hooks can call any function of an installed table without testing it for null,
// because a table with gaps is turned away when it is set.
TEST(ScriptComponentHooksTest, APartialTableIsRefused)
{
    LogCapture log;
    // The empty braces set every function pointer to null, which is the most incomplete table
    // there can be.
    ScriptComponentHooks partial = {};
    SetScriptComponentHooks(&partial);
    EXPECT_EQ(nullptr, GetScriptComponentHooks());
    EXPECT_TRUE(log.Contains("The script component hooks were not installed: every function must be given"));
}

// ---- The fixture: the engine list with stand-ins, probes that handle "OnLevelWasLoaded" ----

class GameObjectUtilityTest : public ::testing::Test
{
protected:
    // The order matters. The reset numbers messages anew and rebuilds the registry, so the handler
    // can be registered only after it, and the message tables can be built only once the handler
    // is there.
    void SetUp() override
    {
        ResetUtilityTestEngineState();
        GameObject::RegisterMessageCallback(Probe::kClassID, kLevelWasLoaded, &ProbeMessageHandler,
                                            MessageArgument::kIntParameter);
        // Must follow the registration above, since the tables are built from the registered
        // handlers.
        GetMessageHandler().BuildMessageTables();
        // Events() and OnNextAwake() are shared by all tests, so what an earlier test left there
        // is dropped before any object is made.
        Events().clear();
        Probe::OnNextAwake() = nullptr;
        // Taken last, so objects that the set-up itself created belong to the baseline and are not
        // mistaken for leftovers.
        m_LiveAtStart = GetInstanceIDMap().GetLiveCount();
    }

    // Runs after failed tests too, so it undoes global state that a test may not have reached the
    // point of undoing.
    void TearDown() override
    {
        Probe::OnNextAwake() = nullptr;
        // A test that stops early could leave destroying forbidden for the tests after it.
        SetForbidImmediateDestroy(false);
        // Whatever a test left: deleted without callbacks.
        for (int32_t instanceID : m_Created)
        {
            // Looked up by ID because the test may have destroyed the object already, and a kept
            // pointer would then dangle.
            Object* object = FindObjectByInstanceID(instanceID);
            // A game object takes its components with it, which is why components added to one are
            // not recorded in m_Created.
            if (GameObject* gameObject = DynamicObjectCast<GameObject>(object))
                DestroyGameObjectAndComponentsLocked(*gameObject);
            else
                DeleteObject(object);
        }
        GetMessageHandler().Cleanup();
        // Catches what m_Created does not cover, for example a component taken off its game
        // object's list and then forgotten.
        EXPECT_EQ(m_LiveAtStart, GetInstanceIDMap().GetLiveCount()) << "the test left objects alive";
    }

    // Creates an active game object and records its ID for TearDown. By default the list is
    // Transform at index 0 and Probe at index 1, which many tests rely on. The components are
    // already woken on return, so tests clear Events() afterwards if they compare it exactly.
    GameObject& Make(const char* name, std::initializer_list<const char*> components = {"Transform", "Probe"})
    {
        GameObject* gameObject = CreateGameObject(name, components);
        EXPECT_NE(nullptr, gameObject);
        m_Created.push_back(gameObject->GetInstanceID());
        return *gameObject;
    }

    // A component not attached to any game object.
    template <class T>
    T& MakeLoose(const char* label = "")
    {
        // CreateObjectOfClass neither resets nor wakes the object, so no event is recorded here,
        // and a test that needs a usable pose calls ResetToDefaults itself.
        T* object = static_cast<T*>(CreateObjectOfClass(T::kClassID));
        m_Created.push_back(object->GetInstanceID());
        // A probe otherwise takes its label from its game object when it is first woken. A loose
        // one has no game object, so the label is given here.
        if (Probe* probe = DynamicObjectCast<Probe>(object))
            probe->label = label;
        return *object;
    }

    // For adds that are meant to succeed: a refusal fails the test and prints the reason. The
    // script matters only for MonoBehaviour.
    Component* Add(GameObject& gameObject, int32_t classID, Object* script = nullptr)
    {
        std::string error;
        Component* component = AddComponent(gameObject, classID, script, &error);
        EXPECT_NE(nullptr, component) << error;
        return component;
    }

    // Only for a game object that has a Transform, since the result of the search is dereferenced
    // directly.
    static Transform& TransformOf(GameObject& gameObject)
    {
        return *static_cast<Transform*>(gameObject.FindComponentOfClass(ClassID::Transform));
    }
    static void SetParent(GameObject& child, GameObject& parent)
    {
        TransformOf(child).SetParent(&TransformOf(parent), true);
    }
    // Gives the first component that is a T or derived from T, in list order. With Probe listed
    // before OtherProbe, asking for Probe gives the former.
    template <class T>
    static T& Get(GameObject& gameObject)
    {
        return *static_cast<T*>(gameObject.FindComponentOfClass(T::kClassID));
    }

    // Keeps the list order, so a test can check not only which required components were added but
    // also that they came before the component needing them.
    static std::vector<std::string> ClassesOf(GameObject& gameObject)
    {
        std::vector<std::string> names;
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
            names.push_back(GetClassNameForID(gameObject.GetComponentClassIDAtIndex(i)));
        return names;
    }
    // Takes an ID so that it can be asked after the object is gone. An object destroyed while a
    // caller holds it still counts as alive until it is freed.
    static bool IsAlive(int32_t instanceID) { return FindObjectByInstanceID(instanceID) != nullptr; }

    // Captures from the fixture's construction on, so a test that checks for a message of one
    // step, or for an empty log, clears it first if earlier steps may have logged.
    LogCapture m_Log;
    // IDs of game objects and loose components only, including those a test has since destroyed.
    std::vector<int32_t> m_Created;
    uint32_t m_LiveAtStart = 0;
};

// ---- Adding components ----

TEST_F(GameObjectUtilityTest, AFilterWithoutAudioBehaviourNamesTheConcreteAudioClassesInTheLog)
{
    // The filter requires AudioBehaviour, which is abstract. Unlike a Transform it cannot be added
    // automatically, so the user is told which concrete classes would do.
    GameObject& mixer = Make("Mixer", {});
    const std::string expected = "Adding component failed. Add required component of type 'AudioListener' or "
                                 "'AudioSource' to the game object 'Mixer' first.";
    // Starting from a non-empty text shows that AddComponent clears it even when the reason goes
    // to the log instead.
    std::string error = "stale";
    EXPECT_EQ(nullptr, AddComponent(mixer, ClassID::AudioLowPassFilter, nullptr, &error));
    EXPECT_EQ("", error);
    EXPECT_TRUE(m_Log.ContainsError(expected, mixer.GetInstanceID())) << m_Log.Dump();
    // Logged whether or not the caller asked for the reason.
    EXPECT_EQ(nullptr, AddComponent(mixer, ClassID::AudioLowPassFilter));
    // One message from the call with an error string and one from the call without.
    EXPECT_EQ(2, m_Log.CountOf(expected));
    // The filter requires AudioBehaviour alone, so not even a Transform was added before the
    // refusal.
    EXPECT_EQ(0, mixer.GetComponentCount());
}

TEST_F(GameObjectUtilityTest, ASecondComponentOfAClassIsAddedOnlyWhereTheExactClassAllowsIt)
{
    struct Case
    {
        int32_t existing;
        int32_t added;
        bool accepted;
    };
    namespace C = ClassID;
    // A component blocks the class being added when it is of that class or derived from it, unless
    // the exact class being added may occur more than once. So a box collider blocks Collider but
    // not SphereCollider, and a hinge joint does not block a second one.
    const Case cases[] = {
        {C::BoxCollider, C::BoxCollider, false},
        {C::BoxCollider, C::SphereCollider, true},
        // The existing box collider is a C::Collider too.
        {C::BoxCollider, C::Collider, false},
        {C::HingeJoint, C::HingeJoint, true},
        {C::AudioSource, C::AudioSource, true},
        {C::Camera, C::Camera, false},
        {C::Transform, C::Transform, false},
        // A component of a base class does not block a derived class, but a derived one blocks its base.
        {Probe::kClassID, OtherProbe::kClassID, true},
        {OtherProbe::kClassID, Probe::kClassID, false},
    };
    for (const Case& testCase : cases)
    {
        // A new game object for each case, so that components of one case cannot block the next.
        GameObject& crate = Make("Crate", {});
        Add(crate, testCase.existing);
        // Counted after the first add, because that may bring required components: a HingeJoint
        // leaves three, so an accepted second one makes four.
        const int before = crate.GetComponentCount();
        std::string error;
        Component* added = AddComponent(crate, testCase.added, nullptr, &error);
        const std::string name = GetClassNameForID(testCase.added);
        if (testCase.accepted)
        {
            EXPECT_NE(nullptr, added) << name << ": " << error;
            EXPECT_EQ(before + 1, crate.GetComponentCount()) << name;
        }
        else
        {
            EXPECT_EQ(nullptr, added) << name;
            // For Collider this also shows the order of the checks: the class is abstract too, but
            // the duplicate is what gets reported.
            EXPECT_EQ("Can't add component '" + name +
                          "' to Crate because such a component is already added to the game object!",
                      error);
            // A refused duplicate changes nothing, since the check comes before any required
            // component is added.
            EXPECT_EQ(before, crate.GetComponentCount()) << name;
        }
    }
}

TEST_F(GameObjectUtilityTest, AHingeJointBringsItsRigidbodyAndThatItsTransformFirst)
{
    GameObject& door = Make("Door", {});
    Component* hinge = Add(door, ClassID::HingeJoint);
    // Requirements are met recursively and before the component itself: the joint asks for a
    // Rigidbody, which asks for a Transform, so the Transform is attached first and the joint
    // last.
    EXPECT_EQ((std::vector<std::string>{"Transform", "Rigidbody", "HingeJoint"}), ClassesOf(door));
    EXPECT_EQ(hinge, door.GetComponentAtIndex(2));
    // A second joint reuses the body.
    Add(door, ClassID::HingeJoint);
    // The second joint is allowed by its exact class, and its requirement is already met, so the
    // body count stays at one.
    EXPECT_EQ(1, door.CountComponentsOfClass(ClassID::Rigidbody));
}

// The class checks report through the error string alone, and what was added for a requirement
// before a refusal is not taken away again.
TEST_F(GameObjectUtilityTest, RefusalsGiveTheirReasonOnlyWhenAskedAndKeepRequiredComponentsAdded)
{
    struct Case
    {
        int32_t classID;
        const char* reason;
        std::vector<std::string> componentsAfter;
    };
    // Behaviour and Collider are both refused as abstract, but Collider requires a Transform,
    // which is added before that check, while Behaviour requires nothing. ID 3999 is not
    // registered, so its name in the message is empty. MeshFilter is in the class list, but
    // nothing here can create one.
    const Case cases[] = {
        {ClassID::Material, "Can't add component because 'Material' is not derived from Component.", {}},
        {3999, "Can't add component because '' is not derived from Component.", {}},
        {ClassID::Behaviour,
         "Cannot add component of type 'Behaviour' because it is abstract. Add component of type that is derived "
         "from 'Behaviour' instead.",
         {}},
        {ClassID::Collider,
         "Cannot add component of type 'Collider' because it is abstract. Add component of type that is derived "
         "from 'Collider' instead.",
         {"Transform"}},
        {ClassID::MeshFilter, "Can't add component because the component 'MeshFilter' can't be produced.",
         {"Transform"}},
    };
    for (const Case& testCase : cases)
    {
        GameObject& asked = Make("Asked", {});
        std::string error;
        EXPECT_EQ(nullptr, AddComponent(asked, testCase.classID, nullptr, &error));
        EXPECT_EQ(testCase.reason, error);
        EXPECT_EQ(testCase.componentsAfter, ClassesOf(asked)) << testCase.reason;

        // The same add without an error string: the reason is dropped and must not turn up in the
        // log in its place.
        GameObject& silent = Make("Silent", {});
        // Cleared so that the check below sees only what the silent call logs.
        m_Log.Clear();
        EXPECT_EQ(nullptr, AddComponent(silent, testCase.classID));
        EXPECT_FALSE(m_Log.Contains(testCase.reason)) << m_Log.Dump();
    }
}

TEST_F(GameObjectUtilityTest, ARequiredComponentThatCannotBeProducedIsLoggedAndEndsTheAdd)
{
    // SkinnedCloth requires Transform and then SkinnedMeshRenderer. The first can be created here
    // and the second cannot, so the add stops half-way.
    GameObject& sheet = Make("Sheet", {});
    std::string error = "stale";
    EXPECT_EQ(nullptr, AddComponent(sheet, ClassID::SkinnedCloth, nullptr, &error));
    // The failure belongs to the required component, so it is logged against the game object and
    // the caller's string is only cleared.
    EXPECT_EQ("", error);
    EXPECT_TRUE(m_Log.ContainsError("Can't add component because the component 'SkinnedMeshRenderer' can't be "
                                    "produced.",
                                    sheet.GetInstanceID()))
        << m_Log.Dump();
    // The Transform, required first, stays.
    EXPECT_EQ(std::vector<std::string>{"Transform"}, ClassesOf(sheet));
}

// Pins the full order of callbacks in an add. The first reset comes before the component is
// attached, so its event still carries the class name as label; the later ones carry the name of
// the game object.
TEST_F(GameObjectUtilityTest, ANewComponentIsResetAttachedResetAgainAndWokenAsCreatedAtRunTime)
{
    struct Case
    {
        bool active;
        int firstAwakeMode;
    };
    // The active state decides only the mode of the first wake, 8 or 0. Both cases end with the
    // same second wake in mode 4.
    for (const Case& testCase : {Case{true, 8}, Case{false, 0}})
    {
        GameObject& box = Make("Box", {"Transform"});
        if (!testCase.active)
            box.Deactivate(kNormalDeactivate);
        // Cleared here because the game object is prepared first and only the add is to be
        // compared.
        Events().clear();
        Component* probe = Add(box, Probe::kClassID);
        EXPECT_EQ((std::vector<std::string>{"Probe:reset", "Box:awake:" + std::to_string(testCase.firstAwakeMode),
                                            "Box:reset", "Box:resetFromOwner", "Box:awake:4"}),
                  Events());
        EXPECT_EQ(&box, probe->GetGameObjectPtr());
        EXPECT_EQ(probe, box.GetComponentAtIndex(1));
    }
}

TEST_F(GameObjectUtilityTest, ComponentsAreAddedByClassNameWithOrWithoutTheEnginePrefix)
{
    struct Case
    {
        const char* name;
        const char* reason; // null: added
    };
    // The prefix is removed only when it matches exactly, case included. "QuarnEngine.Material" is
    // therefore reported as 'Material', "quarnengine.Light" keeps its whole name, and the bare
    // prefix leaves an empty one. No scripting runtime is installed, so a name that is no engine
    // class is simply unknown.
    const Case cases[] = {
        {"QuarnEngine.Light", nullptr},
        {"Light", nullptr},
        {"Nope", "Can't add component because class 'Nope' doesn't exist!"},
        {"QuarnEngine.Material", "Can't add component because 'Material' is not derived from Component."},
        {"quarnengine.Light", "Can't add component because class 'quarnengine.Light' doesn't exist!"},
        {"QuarnEngine.", "Can't add component because class '' doesn't exist!"},
    };
    for (const Case& testCase : cases)
    {
        GameObject& lamp = Make("Lamp", {});
        std::string error;
        Component* component = AddComponentByName(lamp, testCase.name, &error);
        if (testCase.reason == nullptr)
        {
            // Stops the test here, because the lines below dereference the component.
            ASSERT_NE(nullptr, component) << testCase.name << ": " << error;
            EXPECT_EQ(ClassID::Light, component->GetClassIDOfInstance());
            EXPECT_EQ((std::vector<std::string>{"Transform", "Light"}), ClassesOf(lamp));
        }
        else
        {
            EXPECT_EQ(nullptr, component) << testCase.name;
            EXPECT_EQ(testCase.reason, error);
            // A name that cannot be used is refused before anything is added, so no Transform is
            // left behind.
            EXPECT_EQ(0, lamp.GetComponentCount());
        }
    }
}

TEST_F(GameObjectUtilityTest, CreatedGameObjectsAreActiveNamedRunTimeObjectsWithTheirComponents)
{
    // One good name and one unknown name: the unknown one is logged against the new game object,
    // and creation goes on with the rest.
    GameObject& camera = Make("Main", {"Camera", "Nope"});
    EXPECT_TRUE(camera.IsActive());
    EXPECT_STREQ("Main", camera.GetName());
    // Objects made at run time have negative instance IDs.
    EXPECT_LT(camera.GetInstanceID(), 0);
    EXPECT_EQ(0, camera.GetTag());
    EXPECT_EQ(0u, camera.GetLayer());
    // Only Camera was asked for; the Transform comes first because Camera requires it.
    EXPECT_EQ((std::vector<std::string>{"Transform", "Camera"}), ClassesOf(camera));
    EXPECT_TRUE(
        m_Log.ContainsError("Can't add component because class 'Nope' doesn't exist!", camera.GetInstanceID()));
    // A new active game object without a tag is put at the end of the untagged list, so it must be
    // the last node right after it was made.
    IntrusiveListNode* lastUntagged = GetActiveGameObjectLists().untagged.GetLast();
    ASSERT_NE(nullptr, lastUntagged);
    // The list hands out plain nodes, so the node is cast to its typed list element to reach the
    // game object that owns it.
    EXPECT_EQ(&camera, static_cast<IntrusiveListElement<GameObject>*>(lastUntagged)->GetOwner());

    GameObject* hidden = CreateGameObjectWithHideFlags("Hidden", kHideFlagKeepOnLevelChange, {"Transform", "Probe"});
    ASSERT_NE(nullptr, hidden);
    // Not made through Make, so it has to be recorded by hand for TearDown.
    m_Created.push_back(hidden->GetInstanceID());
    EXPECT_EQ(kHideFlagKeepOnLevelChange, hidden->GetHideFlags());
    // The flags must reach the components as well as the game object; otherwise the parts would be
    // treated differently from the whole.
    for (int i = 0; i < hidden->GetComponentCount(); ++i)
        EXPECT_EQ(kHideFlagKeepOnLevelChange, hidden->GetComponentAtIndex(i)->GetHideFlags());

    // With an empty list nothing is added, not even a Transform, and the game object is still
    // active.
    GameObject& empty = Make("Empty", {});
    EXPECT_EQ(0, empty.GetComponentCount());
    EXPECT_TRUE(empty.IsActive());
}

TEST_F(GameObjectUtilityTest, ResetAndAwakeObjectResetsThenWakesWithModeZero)
{
    Probe& probe = MakeLoose<Probe>("Loose");
    // A single pass of reset, resetFromOwner and awake, unlike an add, which resets twice and
    // wakes twice. It works on a component that has no game object.
    ResetAndAwakeObject(probe);
    EXPECT_EQ((std::vector<std::string>{"Loose:reset", "Loose:resetFromOwner", "Loose:awake:0"}), Events());
}

// ---- Script components ----

TEST_F(GameObjectUtilityTest, ScriptsThatCannotBeAttachedAreRefusedWithTheirReason)
{
    // The fake runtime answers the script hooks for as long as it exists, so it is declared before
    // the first script is made.
    FakeScripting scripting;
    ScriptingClass* mover = scripting.MakeClass("Game", "Mover");
    struct Case
    {
        int kind;
        bool isEditorScript;
        bool hasClass;
        bool isInterface;
        const char* reason; // null: added
    };
    // The rows fix the order in which the reasons are tried. A usable script is checked only for
    // having a class. Being an editor script is reported before not being compiled yet. For an
    // abstract class or interface the managed class itself decides which of the two texts is
    // given.
    const Case cases[] = {
        {kScriptFileNameMismatch, false, true, false,
         "Can't add script behaviour Mover. The scripts file name does not match the name of the class defined in "
         "the script!"},
        {kScriptUsableBehaviour, false, false, false,
         "Can't add script behaviour 'Mover'. The script needs to derive from MonoBehaviour!"},
        // A usable script is not asked whether it is an editor script.
        {kScriptUsableBehaviour, true, true, false, nullptr},
        {3, true, true, false,
         "Can't add script behaviour Mover because it is an editor script. To attach a script it needs to be "
         "outside the 'Editor' folder."},
        {kScriptNotCompiledYet, true, true, false,
         "Can't add script behaviour Mover because it is an editor script. To attach a script it needs to be "
         "outside the 'Editor' folder."},
        {kScriptNotCompiledYet, false, true, false,
         "Script Mover has not finished compilation yet. Please wait until compilation of the script has finished "
         "and try again."},
        {kScriptAbstractOrInterface, false, true, true,
         "Can't add script behaviour Mover. The script can't be an interface!"},
        {kScriptAbstractOrInterface, false, true, false,
         "Can't add script behaviour Mover. The script class can't be abstract!"},
        {2, false, true, false, "Can't add script behaviour Mover. The script needs to derive from MonoBehaviour!"},
    };
    // One asset serves all the cases; each case overwrites all four settings, so none carries over
    // from the row before.
    TestScript* script = scripting.MakeScript("Mover", mover);
    for (const Case& testCase : cases)
    {
        script->kind = testCase.kind;
        script->isEditorScript = testCase.isEditorScript;
        script->scriptClass = testCase.hasClass ? mover : nullptr;
        mover->isInterface = testCase.isInterface;
        GameObject& actor = Make("Actor", {});
        std::string error;
        Component* behaviour = AddComponent(actor, ClassID::MonoBehaviour, script, &error);
        if (testCase.reason == nullptr)
        {
            EXPECT_NE(nullptr, behaviour) << error;
            continue;
        }
        EXPECT_EQ(nullptr, behaviour);
        EXPECT_EQ(testCase.reason, error);
        // MonoBehaviour requires nothing by its engine class, so a refused script leaves the game
        // object empty.
        EXPECT_EQ(0, actor.GetComponentCount());
    }

    GameObject& actor = Make("Actor", {});
    std::string error;
    // Without a script asset there is no name to report, hence a text of its own.
    EXPECT_EQ(nullptr, AddComponent(actor, ClassID::MonoBehaviour, nullptr, &error));
    EXPECT_EQ("Can't add script behaviour because the script couldn't be found.", error);
}

TEST_F(GameObjectUtilityTest, AUsableScriptIsBoundAndBringsTheComponentsItsClassRequires)
{
    FakeScripting scripting;
    ScriptingClass* health = scripting.MakeClass("Game", "Health");
    ScriptingClass* ghost = scripting.MakeClass("Game", "Ghost");
    // The engine's namespace is recognised whatever its case.
    ScriptingClass* sphere = scripting.MakeClass("QUARNENGINE", "SphereCollider", scripting.colliderClass);
    ScriptingClass* player = scripting.MakeClass("Game", "Player");
    // The order matters for the result: Collider is asked for before SphereCollider, so at that
    // moment the game object has no collider that could meet it.
    player->requiredComponents = {scripting.rigidbodyClass, scripting.colliderClass, sphere, health, ghost};
    scripting.MakeScript("HealthScript", health);
    TestScript* playerScript = scripting.MakeScript("PlayerScript", player);

    GameObject& hero = Make("Hero", {});
    std::string error = "stale";
    Component* behaviour = AddComponent(hero, ClassID::MonoBehaviour, playerScript, &error);
    ASSERT_NE(nullptr, behaviour) << error;
    // The failed Collider requirement goes to the log; the caller's string stays empty because the
    // script itself was added.
    EXPECT_EQ("", error);
    EXPECT_EQ(playerScript->GetInstanceID(), static_cast<MonoBehaviour*>(behaviour)->scriptID);
    // Collider is abstract: logged, and the script is still added. Ghost has no script: skipped.
    EXPECT_TRUE(m_Log.ContainsError(std::string("Adding component failed. Add required component of type ") +
                                        kConcreteColliders + " to the game object 'Hero' first.",
                                    hero.GetInstanceID()))
        << m_Log.Dump();
    // In the order of the requirements: Rigidbody brings the Transform, Collider adds nothing,
    // SphereCollider follows, then Health, and the player script last.
    EXPECT_EQ((std::vector<std::string>{"Transform", "Rigidbody", "SphereCollider", "MonoBehaviour", "MonoBehaviour"}),
              ClassesOf(hero));
    // Both scripts have the class MonoBehaviour in the list, so only the bound managed class tells
    // Health at index 3 from Player at index 4.
    EXPECT_EQ(health, static_cast<MonoBehaviour*>(hero.GetComponentAtIndex(3))->instanceClass);
    EXPECT_EQ(behaviour, hero.GetComponentAtIndex(4));

    // Requirements already met are not added again.
    GameObject& second = Make("Second", {});
    // A box collider now meets the Collider requirement but not the one for SphereCollider, so a
    // sphere collider is still added.
    Add(second, ClassID::BoxCollider);
    Add(second, ClassID::MonoBehaviour, playerScript);
    EXPECT_EQ((std::vector<std::string>{"Transform", "BoxCollider", "Rigidbody", "SphereCollider", "MonoBehaviour",
                                        "MonoBehaviour"}),
              ClassesOf(second));
}

TEST_F(GameObjectUtilityTest, ScriptsThatRequireThemselvesOrEachOtherAreAddedOnce)
{
    FakeScripting scripting;
    ScriptingClass* leader = scripting.MakeClass("Game", "Leader");
    ScriptingClass* follower = scripting.MakeClass("Game", "Follower");
    // Leader requires itself and Follower, and Follower requires Leader again. Without a stop for
    // classes whose add is already under way, this would recurse without end.
    leader->requiredComponents = {leader, follower};
    follower->requiredComponents = {leader};
    TestScript* leaderScript = scripting.MakeScript("LeaderScript", leader);
    scripting.MakeScript("FollowerScript", follower);

    GameObject& band = Make("Band", {});
    Add(band, ClassID::MonoBehaviour, leaderScript);
    // Stops the test unless both scripts are there, since the next lines read index 0 and index 1.
    ASSERT_EQ(2, band.GetComponentCount());
    // Follower is attached first although it requires Leader: the Leader being added counts as met
    // before it is on the list.
    EXPECT_EQ(follower, static_cast<MonoBehaviour*>(band.GetComponentAtIndex(0))->instanceClass);
    EXPECT_EQ(leader, static_cast<MonoBehaviour*>(band.GetComponentAtIndex(1))->instanceClass);
}

TEST_F(GameObjectUtilityTest, AScriptIsAddedByItsClassNameAndOnlyWhileAScriptingRuntimeIsInstalled)
{
    {
        // The inner block ends the runtime's life, so everything after it runs with no script
        // hooks installed.
        FakeScripting scripting;
        TestScript* script = scripting.MakeScript("PlayerScript", scripting.MakeClass("Game", "Player"));
        GameObject& hero = Make("Hero", {});
        std::string error;
        Component* behaviour = AddComponentByName(hero, "Player", &error);
        ASSERT_NE(nullptr, behaviour) << error;
        EXPECT_EQ(script->GetInstanceID(), static_cast<MonoBehaviour*>(behaviour)->scriptID);
    }

    GameObject& hero = Make("Hero", {});
    std::string error;
    // The same name that was found inside the block is unknown now, because only the runtime can
    // turn it into a script.
    EXPECT_EQ(nullptr, AddComponentByName(hero, "Player", &error));
    EXPECT_EQ("Can't add component because class 'Player' doesn't exist!", error);
    // Any object will do as the script argument here: with no runtime to classify it, the script
    // counts as not found.
    EXPECT_EQ(nullptr, AddComponent(hero, ClassID::MonoBehaviour, &hero, &error));
    EXPECT_EQ("Can't add script behaviour because the script couldn't be found.", error);
    // Created directly, a script behaviour has neither script nor managed class.
    Component* bare = CreateAndAttachComponent(hero, ClassID::MonoBehaviour, nullptr);
    // CreateAndAttachComponent makes the component without the script checks of AddComponent,
    // which is how a behaviour without a script comes about.
    ASSERT_NE(nullptr, bare);
    EXPECT_EQ("MonoBehaviour", GetComponentDisplayName(*bare));
    // With no managed class to name, the parentheses stay empty.
    EXPECT_EQ("Hero ()", ObjectToString(bare));
    EXPECT_FALSE(IsComponentOfManagedClass(bare, nullptr));
}

TEST_F(GameObjectUtilityTest, ScriptComponentsAreFoundByTheirClassAndNamedByTheirScript)
{
    FakeScripting scripting;
    ScriptingClass* enemy = scripting.MakeClass("Game", "Enemy");
    // Boss derives from Enemy, so a Boss component must also be found when Enemy is asked for.
    ScriptingClass* boss = scripting.MakeClass("Game", "Boss", enemy);
    ScriptingClass* loner = scripting.MakeClass("", "Loner");
    TestScript* enemyScript = scripting.MakeScript("EnemyScript", enemy);
    TestScript* bossScript = scripting.MakeScript("BossScript", boss);
    TestScript* lonerScript = scripting.MakeScript("LonerScript", loner);

    GameObject& hero = Make("Hero", {});
    Component* box = Add(hero, ClassID::BoxCollider);
    Component* bossBehaviour = Add(hero, ClassID::MonoBehaviour, bossScript);

    // The script stands for its class: the search accepts a behaviour whose managed class is that
    // class or derives from it.
    EXPECT_EQ(bossBehaviour, FindComponentOfClassOrScript(hero, ClassID::MonoBehaviour, enemyScript));
    EXPECT_EQ(bossBehaviour, FindComponentOfClassOrScript(hero, ClassID::MonoBehaviour, bossScript));
    EXPECT_EQ(nullptr, FindComponentOfClassOrScript(hero, ClassID::MonoBehaviour, lonerScript));
    // Without a script a search for MonoBehaviour finds nothing, even though the game object has
    // one.
    EXPECT_EQ(nullptr, FindComponentOfClassOrScript(hero, ClassID::MonoBehaviour, nullptr));
    // For other classes no script is needed, and the search accepts derived classes, so Collider
    // finds the box collider.
    EXPECT_EQ(box, FindComponentOfClassOrScript(hero, ClassID::Collider, nullptr));

    // An engine component has no script, so it is judged by the managed class that stands for its
    // engine class.
    EXPECT_TRUE(IsComponentOfManagedClass(box, scripting.colliderClass));
    EXPECT_FALSE(IsComponentOfManagedClass(box, scripting.rigidbodyClass));
    EXPECT_TRUE(IsComponentOfManagedClass(bossBehaviour, enemy));
    EXPECT_FALSE(IsComponentOfManagedClass(bossBehaviour, loner));

    EXPECT_EQ(bossBehaviour, AsMonoBehaviour(bossBehaviour));
    EXPECT_EQ(nullptr, AsMonoBehaviour(box));
    EXPECT_EQ(nullptr, AsMonoBehaviour(nullptr));

    // The display name uses the name of the script asset, while ObjectToString below uses the
    // managed class with its namespace. The asset and the class have different names here so that
    // the two cannot be confused.
    EXPECT_EQ("BossScript (Script)", GetComponentDisplayName(*bossBehaviour));
    EXPECT_EQ("BoxCollider", GetComponentDisplayName(*box));
    EXPECT_EQ("Hero (Game.Boss)", ObjectToString(bossBehaviour));
    EXPECT_EQ("Hero (QuarnEngine.BoxCollider)", ObjectToString(box));
    EXPECT_EQ("Hero (QuarnEngine.GameObject)", ObjectToString(&hero));
    EXPECT_EQ("null", ObjectToString(nullptr));
    Component* lonerBehaviour = Add(hero, ClassID::MonoBehaviour, lonerScript);
    // A class without a namespace is printed without a leading dot.
    EXPECT_EQ("Hero (Loner)", ObjectToString(lonerBehaviour));
}

TEST_F(GameObjectUtilityTest, ACameraNamedMainReadsAsMainWithItsEngineType)
{
    GameObject& camera = Make("Main", {"Camera"});
    EXPECT_EQ("Main (QuarnEngine.Camera)", ObjectToString(camera.FindComponentOfClass(ClassID::Camera)));
}

// ---- Removing components ----

TEST_F(GameObjectUtilityTest, ARigidbodyAJointNeedsGoesOnlyAfterTheJoint)
{
    // Asking for the joint alone also brings the Transform and the Rigidbody, so the list is
    // Transform, Rigidbody, HingeJoint.
    GameObject& door = Make("Door", {"HingeJoint"});
    Component* rigidbody = door.FindComponentOfClass(ClassID::Rigidbody);
    Component* hinge = door.FindComponentOfClass(ClassID::HingeJoint);
    // The IDs are read while the components exist, because they are needed after the pointers have
    // become invalid.
    const int32_t rigidbodyID = rigidbody->GetInstanceID();
    const int32_t hingeID = hinge->GetInstanceID();

    std::string error;
    // CanRemoveComponent only answers and gives the reason. DestroyObjectImmediate applies the
    // same rule, but logs the reason and leaves the component in place.
    EXPECT_FALSE(CanRemoveComponent(*rigidbody, &error));
    EXPECT_EQ("Can't remove Rigidbody because HingeJoint depends on it", error);
    DestroyObjectImmediate(rigidbody);
    EXPECT_TRUE(m_Log.ContainsError("Can't remove Rigidbody because HingeJoint depends on it", rigidbodyID));
    EXPECT_TRUE(IsAlive(rigidbodyID));

    Add(door, ClassID::HingeJoint);
    EXPECT_FALSE(CanRemoveComponent(*rigidbody, &error));
    // Each dependent component is listed, so two joints of the same class appear twice.
    EXPECT_EQ("Can't remove Rigidbody because HingeJoint, HingeJoint depends on it", error);

    // Index 3 is the second joint, after Transform, Rigidbody and the first joint. Both must go
    // before the body is free.
    DestroyObjectImmediate(door.GetComponentAtIndex(3));
    DestroyObjectImmediate(hinge);
    EXPECT_FALSE(IsAlive(hingeID));
    EXPECT_TRUE(CanRemoveComponent(*rigidbody, &error));
    DestroyObjectImmediate(rigidbody);
    EXPECT_FALSE(IsAlive(rigidbodyID));
    EXPECT_EQ(std::vector<std::string>{"Transform"}, ClassesOf(door));
}

TEST_F(GameObjectUtilityTest, ForcedRemovalIgnoresTheComponentsThatDependOnIt)
{
    GameObject& door = Make("Door", {"HingeJoint"});
    // The second argument forces the removal and skips the check for dependent components, so the
    // joint is left without its body and nothing is logged.
    DestroyObjectImmediate(door.FindComponentOfClass(ClassID::Rigidbody), true);
    EXPECT_EQ((std::vector<std::string>{"Transform", "HingeJoint"}), ClassesOf(door));
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(GameObjectUtilityTest, TransformsAndComponentsOutsideTheirGameObjectCannotBeRemoved)
{
    GameObject& lamp = Make("Lamp", {"Light"});
    std::string error;
    // Light requires the Transform, yet the text is the one for transforms and not that Light
    // depends on it: a Transform is refused on its own account.
    EXPECT_FALSE(CanRemoveComponent(TransformOf(lamp), &error));
    EXPECT_EQ("Can't destroy Transform component. If you want to destroy the game object please call 'Destroy' on "
              "the game object instead. Destroying the transform component is not allowed.",
              error);

    error = "stale";
    // A component outside any game object is refused without a reason. The stale text shows that
    // the string is cleared all the same.
    EXPECT_FALSE(CanRemoveComponent(MakeLoose<Probe>(), &error));
    EXPECT_EQ("", error);

    error = "stale";
    EXPECT_TRUE(CanRemoveComponent(*lamp.FindComponentOfClass(ClassID::Light), &error));
    EXPECT_EQ("", error);
}

TEST_F(GameObjectUtilityTest, AComponentMayGoWhenAnotherCanStandInForIt)
{
    struct Case
    {
        std::vector<int32_t> before; // the first is the one to remove
        const char* reason;          // null: allowed
    };
    namespace C = ClassID;
    // The filter requires AudioBehaviour, not AudioSource itself, so a second source or a listener
    // can take the place of the one removed. With no filter there is nothing to protect.
    const Case cases[] = {
        {{C::AudioSource, C::AudioLowPassFilter}, "Can't remove AudioSource because AudioLowPassFilter depends on it"},
        {{C::AudioSource, C::AudioSource, C::AudioLowPassFilter}, nullptr},
        {{C::AudioSource, C::AudioListener, C::AudioLowPassFilter}, nullptr},
        {{C::AudioSource}, nullptr},
    };
    for (const Case& testCase : cases)
    {
        GameObject& speaker = Make("Speaker", {});
        // The filter has to come last, because its abstract requirement cannot be added for it.
        for (int32_t classID : testCase.before)
            Add(speaker, classID);
        // Where there are two sources this is the first of them, and the other is left to meet the
        // requirement.
        Component* removed = speaker.FindComponentOfClass(testCase.before[0]);
        std::string error;
        EXPECT_EQ(testCase.reason == nullptr, CanRemoveComponent(*removed, &error));
        EXPECT_EQ(testCase.reason != nullptr ? testCase.reason : "", error);
    }
}

TEST_F(GameObjectUtilityTest, ScriptsThatNeedAComponentKeepItUnlessAnotherProvidesTheirType)
{
    FakeScripting scripting;
    ScriptingClass* player = scripting.MakeClass("Game", "Player");
    player->requiredComponents = {scripting.colliderClass};
    ScriptingClass* leader = scripting.MakeClass("Game", "Leader");
    ScriptingClass* follower = scripting.MakeClass("Game", "Follower");
    follower->requiredComponents = {leader};
    TestScript* playerScript = scripting.MakeScript("PlayerScript", player);
    TestScript* leaderScript = scripting.MakeScript("LeaderScript", leader);
    TestScript* followerScript = scripting.MakeScript("FollowerScript", follower);

    GameObject& hero = Make("Hero", {});
    // Added before the script, so that the script's requirement for a Collider is already met;
    // Collider is abstract and could not be added for it.
    Component* box = Add(hero, ClassID::BoxCollider);
    Add(hero, ClassID::MonoBehaviour, playerScript);
    std::string error;
    EXPECT_FALSE(CanRemoveComponent(*box, &error));
    // The dependent script is named by its managed class, Player, whereas a script to be removed
    // is named by its asset, as LeaderScript is further down.
    EXPECT_EQ("Can't remove BoxCollider because Player (Script) depends on it", error);
    Add(hero, ClassID::SphereCollider);
    // The requirement is for any Collider, so the sphere collider now meets it and the box may go.
    EXPECT_TRUE(CanRemoveComponent(*box, &error));

    GameObject& band = Make("Band", {});
    Component* leaderBehaviour = Add(band, ClassID::MonoBehaviour, leaderScript);
    Add(band, ClassID::MonoBehaviour, followerScript);
    EXPECT_FALSE(CanRemoveComponent(*leaderBehaviour, &error));
    EXPECT_EQ("Can't remove LeaderScript (Script) because Follower (Script) depends on it", error);
}

// ---- Destroying ----

TEST_F(GameObjectUtilityTest, NothingIsDestroyedWhilePhysicsCallbacksForbidIt)
{
    GameObject& ball = Make("Ball");
    const char* expected = "Destroying object immediately is not permitted during physics trigger and contact "
                           "callbacks. You must use Destroy instead.";
    // The flag is global, so it is switched off again right after the three calls.
    SetForbidImmediateDestroy(true);
    DestroyObjectImmediate(&ball);
    DestroyObjectImmediate(ball.GetComponentAtIndex(1));
    DestroyObjectImmediate(nullptr);
    SetForbidImmediateDestroy(false);
    EXPECT_TRUE(m_Log.ContainsError(expected, ball.GetInstanceID()));
    EXPECT_TRUE(m_Log.ContainsError(expected, ball.GetComponentAtIndex(1)->GetInstanceID()));
    // Even a null object is reported, with ID 0, so the flag is tested before the object is looked
    // at. Without the flag, as checked below, a null object passes silently.
    EXPECT_TRUE(m_Log.ContainsError(expected, 0));
    EXPECT_EQ(2, ball.GetComponentCount());

    m_Log.Clear();
    DestroyObjectImmediate(nullptr);
    EXPECT_TRUE(m_Log.IsEmpty());
}

TEST_F(GameObjectUtilityTest, ASingleComponentIsDeactivatedOnlyOnAnActiveGameObject)
{
    // The active state of the game object changes only the first callback: an active one
    // deactivates the component in mode 2, an inactive one goes straight to prepare.
    for (bool active : {true, false})
    {
        GameObject& box = Make("Box");
        if (!active)
            box.Deactivate(kNormalDeactivate);
        Events().clear();
        DestroyObjectImmediate(&Get<Probe>(box));
        std::vector<std::string> expected = {"Box:prepare", "Box:destroyed"};
        if (active)
            expected.insert(expected.begin(), "Box:deactivate:2");
        EXPECT_EQ(expected, Events());
        EXPECT_EQ(std::vector<std::string>{"Transform"}, ClassesOf(box));
    }

    // A loose component has no game object that could be active, so it is treated like one on an
    // inactive game object.
    Probe& loose = MakeLoose<Probe>("Loose");
    const int32_t looseID = loose.GetInstanceID();
    Events().clear();
    DestroyObjectImmediate(&loose);
    EXPECT_EQ((std::vector<std::string>{"Loose:prepare", "Loose:destroyed"}), Events());
    EXPECT_FALSE(IsAlive(looseID));
}

TEST_F(GameObjectUtilityTest, AHierarchyIsPreparedTopDownAndDeletedBottomUp)
{
    GameObject& keeper = Make("Keeper");
    GameObject& root = Make("Root");
    Add(root, OtherProbe::kClassID);
    // Both probes took the name of the game object as label, so the second one is renamed to tell
    // their events apart.
    static_cast<Probe*>(root.GetComponentAtIndex(2))->label = "Root2";
    GameObject& a = Make("A");
    GameObject& a1 = Make("A1");
    GameObject& b = Make("B");
    SetParent(root, keeper);
    SetParent(a, root);
    SetParent(a1, a);
    SetParent(b, root);
    // One transform is included to show that components are freed along with their game objects.
    const std::vector<int32_t> doomed = {root.GetInstanceID(), a.GetInstanceID(), a1.GetInstanceID(),
                                         b.GetInstanceID(), TransformOf(a1).GetInstanceID()};
    // Dropped here, since creating the objects recorded events of its own.
    Events().clear();

    DestroyObjectImmediate(&root);

    // On the way down, each game object first deactivates all its components in mode 3 and then
    // prepares them all, before its children are visited. Deletion follows only when the whole
    // tree is prepared, children before parents: A1, A, B, Root.
    EXPECT_EQ((std::vector<std::string>{"Root:deactivate:3", "Root2:deactivate:3", "Root:prepare", "Root2:prepare",
                                        "A:deactivate:3", "A:prepare", "A1:deactivate:3", "A1:prepare",
                                        "B:deactivate:3", "B:prepare", "A1:destroyed", "A:destroyed", "B:destroyed",
                                        "Root:destroyed", "Root2:destroyed"}),
              Events());
    for (int32_t instanceID : doomed)
        EXPECT_FALSE(IsAlive(instanceID));
    // The destroyed root must also vanish from the child list of its surviving parent, which would
    // otherwise keep a dangling pointer.
    EXPECT_EQ(0, TransformOf(keeper).GetChildrenCount());
    EXPECT_TRUE(keeper.IsActive());
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

TEST_F(GameObjectUtilityTest, DestroyingAnObjectWhoseDestructionHasBegunIsRefused)
{
    // A game object destroyed again from its own component's callback.
    GameObject& box = Make("Box");
    const int32_t boxID = box.GetInstanceID();
    // Runs in the middle of the destruction of the box, so the second call meets an object whose
    // destruction has begun.
    Get<Probe>(box).onDeactivate = [&box](Probe&) { DestroyObjectImmediate(&box); };
    DestroyObjectImmediate(&box);
    EXPECT_FALSE(IsAlive(boxID));
    EXPECT_TRUE(m_Log.ContainsError(kMultipleDestroy, boxID));
    // A single event shows that the refused call did not delete the object a second time.
    EXPECT_EQ(1, std::count(Events().begin(), Events().end(), "Box:destroyed"));

    // A single component destroyed again from its own callback.
    GameObject& crate = Make("Crate");
    Probe& probe = Get<Probe>(crate);
    const int32_t probeID = probe.GetInstanceID();
    probe.onDeactivate = [](Probe& self) { DestroyObjectImmediate(&self); };
    Events().clear();
    m_Log.Clear();
    DestroyObjectImmediate(&probe);
    // Exactly one pass of callbacks: the call from inside deactivate did not start another.
    EXPECT_EQ((std::vector<std::string>{"Crate:deactivate:2", "Crate:prepare", "Crate:destroyed"}), Events());
    EXPECT_TRUE(m_Log.ContainsError(kMultipleDestroy, probeID));
    EXPECT_FALSE(IsAlive(probeID));

    // A component of a game object whose destruction has begun.
    GameObject& lamp = Make("Lamp", {"Light", "Probe"});
    Component* light = lamp.FindComponentOfClass(ClassID::Light);
    const int32_t lightID = light->GetInstanceID();
    // The light itself was not asked to go before, but it belongs to a game object that is being
    // destroyed, and that is enough for the refusal.
    Get<Probe>(lamp).onPrepare = [light](Probe&) { DestroyObjectImmediate(light); };
    m_Log.Clear();
    DestroyObjectImmediate(&lamp);
    EXPECT_TRUE(m_Log.ContainsError(kMultipleDestroy, lightID));
    EXPECT_FALSE(IsAlive(lightID));

    // A script behaviour whose own destruction has begun.
    FakeScripting scripting;
    GameObject& hero = Make("Hero", {});
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(
        Add(hero, ClassID::MonoBehaviour, scripting.MakeScript("PlayerScript", scripting.MakeClass("Game", "Player"))));
    // This mark belongs to the scripting runtime, so the check has to ask the runtime as well as
    // the engine's own record.
    behaviour->destructionBegun = true;
    m_Log.Clear();
    DestroyObjectImmediate(behaviour);
    EXPECT_TRUE(m_Log.ContainsError(kMultipleDestroy, behaviour->GetInstanceID()));
    // The refused call leaves the behaviour attached, because the runtime counts its destruction
    // as already in progress.
    EXPECT_EQ(1, hero.GetComponentCount());
}

TEST_F(GameObjectUtilityTest, CallbacksThatChangeTheTreeDuringItsDestructionLeaveNothingBehind)
{
    struct Case
    {
        const char* name;
        // Installs the hook; the objects are Keeper, Root, A, A1, B (A1 under A; A and B under Root).
        std::function<void(std::map<std::string, GameObject*>&)> install;
        // Names of the objects still alive afterwards, in the order Keeper, Root, A, A1, B.
        std::vector<std::string> survivors;
        // Whether the callback's own destroy call is refused with the message for destroying an
        // object twice.
        bool refusedOnce;
    };
    // What has already been prepared is deleted even if it moves away, as A1 is when it moves to
    // Keeper from its own prepare. What has not been reached follows its new place: A1 moved by
    // A's deactivate survives. Destroying the root a second time is refused and logged, while
    // tearing the tree down through DestroyGameObjectHierarchy logs nothing.
    const Case cases[] = {
        {"a sibling not yet reached is destroyed",
         [](std::map<std::string, GameObject*>& objects) {
             GameObject* b = objects["B"];
             Get<Probe>(*objects["A"]).onDeactivate = [b](Probe&) { DestroyObjectImmediate(b); };
         },
         {"Keeper"}, false},
        {"the root is destroyed again",
         [](std::map<std::string, GameObject*>& objects) {
             GameObject* root = objects["Root"];
             Get<Probe>(*objects["A1"]).onPrepare = [root](Probe&) { DestroyObjectImmediate(root); };
         },
         {"Keeper"}, true},
        {"the whole tree is torn down from inside",
         [](std::map<std::string, GameObject*>& objects) {
             GameObject* root = objects["Root"];
             Get<Probe>(*objects["A"]).onDeactivate = [root](Probe&) { DestroyGameObjectHierarchy(*root); };
         },
         {"Keeper"}, false},
        {"a prepared object moves out of the tree",
         [](std::map<std::string, GameObject*>& objects) {
             GameObject* a1 = objects["A1"];
             GameObject* keeper = objects["Keeper"];
             Get<Probe>(*a1).onPrepare = [a1, keeper](Probe&) { SetParent(*a1, *keeper); };
         },
         {"Keeper"}, false},
        {"an object moves out before it is reached",
         [](std::map<std::string, GameObject*>& objects) {
             GameObject* a1 = objects["A1"];
             GameObject* keeper = objects["Keeper"];
             Get<Probe>(*objects["A"]).onDeactivate = [a1, keeper](Probe&) { SetParent(*a1, *keeper); };
         },
         {"Keeper", "A1"}, false},
    };
    for (const Case& testCase : cases)
    {
        std::map<std::string, GameObject*> objects;
        // Kept beside the pointers, because after the destruction only the IDs may still be used.
        std::map<std::string, int32_t> ids;
        for (const char* name : {"Keeper", "Root", "A", "A1", "B"})
        {
            objects[name] = &Make(name);
            ids[name] = objects[name]->GetInstanceID();
        }
        SetParent(*objects["Root"], *objects["Keeper"]);
        SetParent(*objects["A"], *objects["Root"]);
        SetParent(*objects["A1"], *objects["A"]);
        SetParent(*objects["B"], *objects["Root"]);
        testCase.install(objects);
        m_Log.Clear();

        DestroyObjectImmediate(objects["Root"]);

        std::vector<std::string> survivors;
        // The names are visited in a fixed order, so the result can be compared as a list.
        for (const char* name : {"Keeper", "Root", "A", "A1", "B"})
        {
            if (IsAlive(ids[name]))
                survivors.push_back(name);
        }
        EXPECT_EQ(testCase.survivors, survivors) << testCase.name;
        EXPECT_EQ(testCase.refusedOnce ? 1 : 0, m_Log.CountOf(kMultipleDestroy)) << testCase.name;
        Transform& keeper = TransformOf(*objects["Keeper"]);
        // Every survivor except Keeper must hang below Keeper: with Keeper and A1 left that is one
        // child, with Keeper alone none.
        EXPECT_EQ(static_cast<int>(testCase.survivors.size()) - 1, keeper.GetChildrenCount()) << testCase.name;
        // An object that got away in time must not have been deactivated by the destruction it
        // escaped.
        for (int i = 0; i < keeper.GetChildrenCount(); ++i)
            EXPECT_TRUE(keeper.GetChild(i)->GetGameObjectPtr()->IsActive()) << testCase.name;
        // Each case builds its own tree, so what is left of it goes before the next; a surviving
        // A1 goes with Keeper.
        DestroyObjectImmediate(objects["Keeper"]);
    }
}

TEST_F(GameObjectUtilityTest, AForcedlyDestroyedTransformLeavesItsChildrenAsRootsWhereTheyWere)
{
    GameObject& holder = Make("Holder");
    GameObject& root = Make("Root");
    GameObject& child = Make("Child");
    // The holder stands away from the origin, so a position taken relative to the wrong parent
    // would show in the final check.
    TransformOf(holder).SetPosition(Vector3f(0.0f, 7.0f, 0.0f));
    SetParent(root, holder);
    TransformOf(root).SetPosition(Vector3f(5.0f, 0.0f, 0.0f));
    SetParent(child, root);
    TransformOf(child).SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    Transform& rootTransform = TransformOf(root);

    // Without force the Transform is refused, and everything below it stays as it was.
    DestroyObjectImmediate(&rootTransform);
    EXPECT_TRUE(m_Log.ContainsError("Can't destroy Transform component. If you want to destroy the game object please "
                                    "call 'Destroy' on the game object instead. Destroying the transform component is "
                                    "not allowed.",
                                    rootTransform.GetInstanceID()));

    DestroyObjectImmediate(&rootTransform, true);
    EXPECT_EQ(nullptr, root.FindComponentOfClass(ClassID::Transform));
    // The child becomes a root and is not handed up to the holder, the parent of the destroyed
    // transform.
    EXPECT_EQ(nullptr, TransformOf(child).GetParent());
    EXPECT_EQ(0, TransformOf(holder).GetChildrenCount());
    // The child stood at (1, 2, 3) while its parent stood at (5, 0, 0). As a root it must still
    // read (1, 2, 3), not its offset from the lost parent.
    const Vector3f position = TransformOf(child).GetPosition();
    EXPECT_FLOAT_EQ(1.0f, position.x);
    EXPECT_FLOAT_EQ(2.0f, position.y);
    EXPECT_FLOAT_EQ(3.0f, position.z);
}

// A transform of no game object below a destroyed game object is detached and kept, and forgets
// the parent that is gone: it is a root with what hangs below it, poses follow, and walks up from
// below it (a later destroy, a reparenting) end at it instead of reaching freed memory.
TEST_F(GameObjectUtilityTest, ATransformOfNoGameObjectLeftByADestroyedParentForgetsIt)
{
    GameObject& holder = Make("Holder");
    TransformOf(holder).SetPosition(Vector3f(5.0f, 0.0f, 0.0f));
    Transform& orphan = MakeLoose<Transform>();
    // A loose transform is created without a reset, so its pose is set to defaults before it is
    // used.
    orphan.ResetToDefaults();
    ASSERT_TRUE(orphan.SetParent(&TransformOf(holder), false));
    orphan.SetLocalPosition(Vector3f(0.0f, 2.0f, 0.0f));
    GameObject& under = Make("Under");
    GameObject& leaf = Make("Leaf");
    ASSERT_TRUE(TransformOf(under).SetParent(&orphan, false));
    TransformOf(under).SetLocalPosition(Vector3f(0.0f, 0.0f, 3.0f));
    SetParent(leaf, under);
    // The sum of the chain: (5, 0, 0) from the holder, (0, 2, 0) from the orphan and (0, 0, 3)
    // from the object itself.
    EXPECT_EQ(Vector3f(5.0f, 2.0f, 3.0f), TransformOf(under).GetPosition());
    const int32_t orphanID = orphan.GetInstanceID();

    // The holder's destruction takes game objects with it, but the orphan belongs to none, so it
    // is only cut loose.
    DestroyObjectImmediate(&holder);
    ASSERT_TRUE(IsAlive(orphanID));
    EXPECT_EQ(nullptr, orphan.GetParent());
    EXPECT_EQ(&orphan, TransformOf(under).GetParent());
    EXPECT_EQ(&orphan, &TransformOf(leaf).GetRoot());
    // The ancestors of Leaf are Under and the orphan; a count of three would mean that the walk
    // still reached the destroyed holder.
    EXPECT_EQ(2, TransformOf(leaf).CountAncestors());
    // The orphan keeps its local position, so the holder's 5 on the x axis is gone: (5, 2, 3)
    // becomes (0, 2, 3). This differs from children of a forcedly destroyed transform, which stay
    // where they were.
    EXPECT_EQ(Vector3f(0.0f, 2.0f, 3.0f), TransformOf(under).GetPosition());

    // Walks up from below the orphan after a change of parents, then a destroy from below it.
    GameObject& other = Make("Other");
    SetParent(other, leaf);
    EXPECT_EQ(&orphan, &TransformOf(other).GetRoot());
    const int32_t underID = under.GetInstanceID();
    // Takes Leaf and Other with it, and must unlink Under from the orphan, which stays alive above
    // it.
    DestroyObjectImmediate(&under);
    EXPECT_FALSE(IsAlive(underID));
    EXPECT_EQ(0, orphan.GetChildrenCount());
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

// A transform of no game object that is destroyed leaves the hierarchy as a forcedly destroyed one
// does: its children become roots where they were and its parent lists it no more.
TEST_F(GameObjectUtilityTest, ADestroyedTransformOfNoGameObjectLeavesItsParentAndChildren)
{
    GameObject& holder = Make("Holder");
    TransformOf(holder).SetPosition(Vector3f(5.0f, 0.0f, 0.0f));
    Transform& loose = MakeLoose<Transform>();
    loose.ResetToDefaults();
    ASSERT_TRUE(loose.SetParent(&TransformOf(holder), false));
    loose.SetLocalPosition(Vector3f(0.0f, 2.0f, 0.0f));
    GameObject& under = Make("Under");
    GameObject& leaf = Make("Leaf");
    ASSERT_TRUE(TransformOf(under).SetParent(&loose, false));
    TransformOf(under).SetLocalPosition(Vector3f(0.0f, 0.0f, 3.0f));
    SetParent(leaf, under);
    const int32_t looseID = loose.GetInstanceID();

    // No force is needed: the refusal of transforms does not apply to one without a game object,
    // and the empty log at the end confirms it.
    DestroyObjectImmediate(&loose);
    EXPECT_FALSE(IsAlive(looseID));
    EXPECT_EQ(0, TransformOf(holder).GetChildrenCount());
    EXPECT_EQ(nullptr, TransformOf(under).GetParent());
    EXPECT_EQ(&TransformOf(under), &TransformOf(leaf).GetRoot());
    // Under stays where it was, at (5, 2, 3), although both offsets above it are gone from its
    // parent chain.
    EXPECT_EQ(Vector3f(5.0f, 2.0f, 3.0f), TransformOf(under).GetPosition());
    DestroyObjectImmediate(&under);
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

// The game object remembers its transform for scripts; whatever happens to the component list,
// it answers what a search of the list answers, and never a transform that is gone.
TEST_F(GameObjectUtilityTest, TheRememberedTransformFollowsEveryChangeOfTheComponentList)
{
    // Made without a Transform on purpose, so the first answer to be remembered is that there is
    // none.
    GameObject& box = Make("Box", {"Probe"});
    GameObject& other = Make("Other", {"Transform"});
    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool hasTransform;
    };
    // Shared by the later steps: one step takes the transform off the list and stores it here, and
    // the following ones put the same object back. The steps therefore work only in this order.
    Component* removed = nullptr;
    const Step steps[] = {
        {"made without a transform", [] {}, false},
        {"a transform added", [&] { Add(box, ClassID::Transform); }, true},
        {"the transform destroyed by force", [&] { DestroyObjectImmediate(box.GetTransformComponent(), true); },
         false},
        {"a transform added again", [&] { Add(box, ClassID::Transform); }, true},
        {"its entry removed",
         [&] {
             removed = box.GetTransformComponent();
             box.RemoveComponentAtIndex(box.GetComponentIndex(removed));
         },
         false},
        {"the same transform attached again", [&] { box.AddComponentInternal(removed); }, true},
        {"its entry removed and listed again as a loader lists it",
         [&] {
             box.RemoveComponentAtIndex(box.GetComponentIndex(removed));
             box.AppendComponentAsLoaded(ClassID::Transform, removed->GetInstanceID());
         },
         true},
        {"another game object's transform destroyed with its game object",
         [&] { DestroyObjectImmediate(&other); }, true},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        // Asked before and after, so a remembered answer from before the change would show.
        box.GetTransformComponent();
        step.change();
        Component* found = box.FindComponentOfClass(ClassID::Transform);
        // The search of the component list is the reference; the remembered answer must agree with
        // it after each kind of change.
        EXPECT_EQ(found, box.GetTransformComponent());
        EXPECT_EQ(step.hasTransform, found != nullptr);
        // Asked twice, since the call above may itself have refreshed what is remembered.
        EXPECT_EQ(found, box.GetTransformComponent());
    }
}

TEST_F(GameObjectUtilityTest, ObjectsHeldByACallerAreTakenApartAtOnceButFreedWhenItIsDone)
{
    Probe& probe = MakeLoose<Probe>("Held");
    const int32_t probeID = probe.GetInstanceID();
    {
        // While this scope exists the object may be taken apart but not freed, so the reference to
        // it stays usable.
        ObjectInUseScope inUse(probe);
        DestroyObjectImmediate(&probe);
        EXPECT_TRUE(inUse.IsDestroyed());
        EXPECT_TRUE(IsAlive(probeID));
        // Prepare has run, but the destructor has not: its event appears only after the block.
        EXPECT_EQ(std::vector<std::string>{"Held:prepare"}, Events());
        // An object waiting to be freed counts as one whose destruction has begun, so a second
        // call is refused.
        DestroyObjectImmediate(&probe);
        EXPECT_TRUE(m_Log.ContainsError(kMultipleDestroy, probeID));
    }
    EXPECT_FALSE(IsAlive(probeID));
    EXPECT_EQ((std::vector<std::string>{"Held:prepare", "Held:destroyed"}), Events());
}

// The record of a held object outlives neither it nor its last holder: whatever one hold went
// through (destroyed while held, a second destruction refused), the next objects held start clean,
// one after the other and nested.
TEST_F(GameObjectUtilityTest, WhatHappenedToOneHeldObjectDoesNotCarryOverToTheNextOnesHeld)
{
    // Several rounds, so that a record left behind by one round would be met by the objects of the
    // next.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        Probe& doomed = MakeLoose<Probe>("Doomed");
        const int32_t doomedID = doomed.GetInstanceID();
        {
            ObjectInUseScope inUse(doomed);
            DestroyObjectImmediate(&doomed);
            // Refused on purpose: the refusal is part of the history that must not carry over.
            DestroyObjectImmediate(&doomed);
            EXPECT_TRUE(inUse.IsDestroyed());
            EXPECT_TRUE(m_Log.ContainsError(kMultipleDestroy, doomedID));
        }
        EXPECT_FALSE(IsAlive(doomedID));

        Probe& outer = MakeLoose<Probe>("Outer");
        Probe& inner = MakeLoose<Probe>("Inner");
        const int32_t outerID = outer.GetInstanceID();
        const int32_t innerID = inner.GetInstanceID();
        {
            // Two holds at once, released in reverse order; ending the inner one must not affect
            // the record of the outer one.
            ObjectInUseScope holdOuter(outer);
            {
                ObjectInUseScope holdInner(inner);
                EXPECT_FALSE(holdInner.IsDestroyed());
                EXPECT_FALSE(IsObjectBeingDestroyed(innerID));
            }
            EXPECT_FALSE(holdOuter.IsDestroyed());
            EXPECT_FALSE(IsObjectBeingDestroyed(outerID));
        }
        // Holding an object without destroying it must not free it when the hold ends.
        EXPECT_TRUE(IsAlive(outerID));
        EXPECT_TRUE(IsAlive(innerID));
        Events().clear();
        DestroyObjectImmediate(&outer);
        DestroyObjectImmediate(&inner);
        EXPECT_FALSE(IsAlive(outerID));
        EXPECT_FALSE(IsAlive(innerID));
        // Each object is deleted within its own call: no hold is left over that would delay it
        // until later.
        EXPECT_EQ((std::vector<std::string>{"Outer:prepare", "Outer:destroyed", "Inner:prepare", "Inner:destroyed"}),
                  Events());
    }
}

TEST_F(GameObjectUtilityTest, AComponentWhoseWakingDestroysItOrItsGameObjectIsNotReturned)
{
    GameObject& doomed = Make("Doomed", {"Transform"});
    const int32_t doomedID = doomed.GetInstanceID();
    // The hook runs inside the add, before the caller has the new component, so the game object
    // disappears while AddComponent is still working on it.
    Probe::OnNextAwake() = [&doomed](Probe&) { DestroyObjectImmediate(&doomed); };
    // Null is the only correct answer, as the component went with its game object and a pointer to
    // it would dangle.
    EXPECT_EQ(nullptr, AddComponent(doomed, Probe::kClassID));
    EXPECT_FALSE(IsAlive(doomedID));

    GameObject& survivor = Make("Survivor", {"Transform"});
    Probe::OnNextAwake() = [](Probe& self) { DestroyObjectImmediate(&self); };
    EXPECT_EQ(nullptr, AddComponent(survivor, Probe::kClassID));
    // Only the new component went; the game object and its Transform are untouched.
    EXPECT_EQ(std::vector<std::string>{"Transform"}, ClassesOf(survivor));

    Probe::OnNextAwake() = [](Probe& self) { DestroyObjectImmediate(self.GetGameObjectPtr()); };
    // The same rule one level up: creation reports null when the new game object did not survive
    // the waking of its components.
    EXPECT_EQ(nullptr, CreateGameObject("Fleeting", {"Transform", "Probe"}));
    // Destroying during the wake is permitted, so none of the three cases may log anything.
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

// Counts calls to the loading hooks, so that a test can show that no object was fetched from
// storage.
int s_ObjectReads = 0;
Object* CountRead(int32_t)
{
    ++s_ObjectReads;
    return nullptr;
}

TEST_F(GameObjectUtilityTest, DestroyingUnderTheMapLockDeletesTheLoadedComponentsWithoutCallbacks)
{
    GameObject& asset = Make("Asset", {"Transform", "Probe", "Light"});
    GameObject& other = Make("Other");
    Probe& listedByID = MakeLoose<Probe>("ListedByID");
    // Gathered before the call, because afterwards neither the list nor the components can be
    // read.
    std::vector<int32_t> assetIDs = {asset.GetInstanceID(), listedByID.GetInstanceID()};
    for (int i = 0; i < asset.GetComponentCount(); ++i)
        assetIDs.push_back(asset.GetComponentAtIndex(i)->GetInstanceID());
    // Entries as a file leaves them: one naming a loaded component, one naming a component that
    // is not loaded, which must be neither loaded nor touched.
    asset.AppendComponentAsLoaded(Probe::kClassID, listedByID.GetInstanceID());
    // No loaded object has ID 20002. If the destruction resolved this entry in the ordinary way,
    // the counting hook would be called.
    asset.AppendComponentAsLoaded(ClassID::Light, 20002);
    static const PersistentManagerHooks s_CountingHooks = {&CountRead, &CountRead, nullptr, nullptr};
    SetPersistentManagerHooks(&s_CountingHooks);
    s_ObjectReads = 0;
    Events().clear();

    DestroyGameObjectAndComponentsLocked(asset);

    SetPersistentManagerHooks(nullptr);
    EXPECT_EQ(0, s_ObjectReads);
    // Only the destructors speak: no deactivate and no prepare, even though the game object was
    // active.
    EXPECT_EQ((std::vector<std::string>{"Asset:destroyed", "ListedByID:destroyed"}), Events());
    for (int32_t instanceID : assetIDs)
        EXPECT_FALSE(IsAlive(instanceID));
    // Other game objects with components of the same classes must keep theirs.
    EXPECT_EQ(2, other.GetComponentCount());
    EXPECT_EQ(&other, Get<Probe>(other).GetGameObjectPtr());
}

// ---- Messages to every active game object ----

TEST_F(GameObjectUtilityTest, EveryActiveGameObjectHearsTheMessageInAscendingInstanceID)
{
    std::vector<GameObject*> listeners;
    for (const char* name : {"P", "Q", "R", "S"})
        listeners.push_back(&Make(name));
    GameObject& sleeper = Make("Sleeper");
    sleeper.Deactivate(kNormalDeactivate);
    // The broadcast goes by instance ID and not by order of creation, so the roles of first, third
    // and fourth are given out after sorting.
    std::sort(listeners.begin(), listeners.end(),
              [](GameObject* a, GameObject* b) { return a->GetInstanceID() < b->GetInstanceID(); });
    // The first to hear it destroys the third, deactivates the fourth and wakes the sleeper: none
    // of them hears it.
    GameObject* third = listeners[2];
    GameObject* fourth = listeners[3];
    // Copied now, because the third listener is destroyed during the broadcast and its name could
    // not be read later.
    std::vector<std::string> names;
    for (GameObject* listener : listeners)
        names.push_back(listener->GetName());
    Get<Probe>(*listeners[0]).onMessage = [third, fourth, &sleeper](Probe&) {
        DestroyObjectImmediate(third);
        fourth->Deactivate(kNormalDeactivate);
        sleeper.Activate();
    };
    Events().clear();

    SendMessageToAllActiveGameObjects(kLevelWasLoaded, MessageArgument::Int(7));

    // The first listener hears the message, and its three actions run inside that call. The third
    // is destroyed, the fourth is deactivated in mode 0 and the sleeper is woken, so of the
    // remaining objects only the second still hears it.
    EXPECT_EQ((std::vector<std::string>{names[0] + ":OnLevelWasLoaded:7", names[2] + ":deactivate:3",
                                        names[2] + ":prepare", names[2] + ":destroyed", names[3] + ":deactivate:0",
                                        "Sleeper:awake:8", names[1] + ":OnLevelWasLoaded:7"}),
              Events());
}

TEST_F(GameObjectUtilityTest, ReceiversMayDestroyTheirOwnGameObjectOrComponentWhileTheyHearIt)
{
    GameObject& x = Make("X", {"Transform", "Probe", "OtherProbe"});
    GameObject& y = Make("Y");
    GameObject& z = Make("Z");
    const int32_t xID = x.GetInstanceID();
    Probe& other = *static_cast<Probe*>(x.GetComponentAtIndex(2));
    // Renamed so that its events are not mixed up with those of the first probe on X.
    other.label = "X2";
    // X goes as a whole while its own component list is being served; Y loses only the component
    // that is being called.
    Get<Probe>(x).onMessage = [](Probe& self) { DestroyObjectImmediate(self.GetGameObjectPtr()); };
    Get<Probe>(y).onMessage = [](Probe& self) { DestroyObjectImmediate(&self); };
    Events().clear();

    SendMessageToAllActiveGameObjects(kLevelWasLoaded, MessageArgument::Int(1));

    EXPECT_FALSE(IsAlive(xID));
    EXPECT_EQ(std::vector<std::string>{"Transform"}, ClassesOf(y));
    EXPECT_EQ(2, z.GetComponentCount());
    // Y and Z must still be reached after X has destroyed itself, and each receiver hears the
    // message exactly once.
    for (const char* heard : {"X:OnLevelWasLoaded:1", "Y:OnLevelWasLoaded:1", "Z:OnLevelWasLoaded:1"})
        EXPECT_EQ(1, std::count(Events().begin(), Events().end(), heard)) << heard;
    // The other probe of X was taken apart with X before its turn came.
    EXPECT_EQ(0, std::count(Events().begin(), Events().end(), "X2:OnLevelWasLoaded:1"));
    EXPECT_EQ(1, std::count(Events().begin(), Events().end(), "X2:destroyed"));
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}

// The collection of unused assets after a level load hands the game objects it met to the
// broadcast that follows; once a game object has entered or left the map since, the broadcast
// finds them anew.
TEST_F(GameObjectUtilityTest, TheBroadcastAfterACollectionOfUnusedAssetsReachesTheGameObjectsOfItsTime)
{
    GameObject& first = Make("First");
    // Nothing enters or leaves the map between this call and the broadcast, so the game objects
    // met here are still the right ones.
    GarbageCollectSharedAssetsBeforeHeapCollection();
    Events().clear();
    SendMessageToAllActiveGameObjects(kLevelWasLoaded, MessageArgument::Int(4));
    EXPECT_EQ(std::vector<std::string>{"First:OnLevelWasLoaded:4"}, Events());

    GameObject& doomed = Make("Doomed");
    GarbageCollectSharedAssetsBeforeHeapCollection();
    // One game object enters the map and another leaves it after the collection. A list kept from
    // the collection would miss the first and still name the second.
    GameObject& late = Make("Late");
    DestroyObjectImmediate(&doomed);
    Events().clear();
    SendMessageToAllActiveGameObjects(kLevelWasLoaded, MessageArgument::Int(5));
    // Run-time instance IDs count down: the later game object hears it first.
    ASSERT_LT(late.GetInstanceID(), first.GetInstanceID());
    EXPECT_EQ((std::vector<std::string>{"Late:OnLevelWasLoaded:5", "First:OnLevelWasLoaded:5"}), Events());
}

// Game objects without a listener are passed by; whether one listens is asked at its turn, so one
// given a listener by an earlier receiver hears the message, and one whose listener an earlier
// receiver removed does not.
TEST_F(GameObjectUtilityTest, WhoListensIsDecidedAtEachGameObjectsTurn)
{
    // Objects made at run time get ever smaller IDs: made last, heard first.
    GameObject& bare = Make("Bare", {});
    GameObject& deaf = Make("Deaf");
    GameObject& silent = Make("Silent", {"Transform"});
    GameObject& first = Make("First");
    // The scenario depends on First having its turn before the other two, so the ID order is
    // checked and not assumed.
    ASSERT_LT(first.GetInstanceID(), silent.GetInstanceID());
    ASSERT_LT(silent.GetInstanceID(), deaf.GetInstanceID());
    // Answers without sending anything: a game object without a handler for this message, or
    // without components at all, says no.
    EXPECT_FALSE(silent.MayDispatchMessage(kLevelWasLoaded));
    EXPECT_FALSE(bare.MayDispatchMessage(kLevelWasLoaded));
    EXPECT_TRUE(deaf.MayDispatchMessage(kLevelWasLoaded));
    // Runs in First's turn, before Silent and Deaf have theirs: one gains a listener and the other
    // loses its only one.
    Get<Probe>(first).onMessage = [this, &silent, &deaf](Probe&) {
        static_cast<Probe*>(Add(silent, Probe::kClassID))->label = "Silent";
        DestroyObjectImmediate(&Get<Probe>(deaf));
    };
    Events().clear();

    SendMessageToAllActiveGameObjects(kLevelWasLoaded, MessageArgument::Int(2));

    EXPECT_EQ(1, std::count(Events().begin(), Events().end(), "First:OnLevelWasLoaded:2"));
    EXPECT_EQ(1, std::count(Events().begin(), Events().end(), "Silent:OnLevelWasLoaded:2"));
    EXPECT_EQ(0, std::count(Events().begin(), Events().end(), "Deaf:OnLevelWasLoaded:2"));
    // The answer follows the component list, so it turns to no as soon as the only listener is
    // gone.
    EXPECT_FALSE(deaf.MayDispatchMessage(kLevelWasLoaded));
}

// Game objects found without a listener are passed over only while no component list changes:
// a listener given by the last receiver still reaches a game object whose turn is still to come,
// and never one whose turn has passed.
TEST_F(GameObjectUtilityTest, ListenersGivenByTheLastReceiverReachOnlyGameObjectsStillToCome)
{
    GameObject& after = Make("After", {"Transform"});
    GameObject& last = Make("Last");
    GameObject& between = Make("Between", {"Transform"});
    GameObject& firstReceiver = Make("FirstReceiver");
    GameObject& before = Make("Before", {"Transform"});
    // The names describe the turns, and the objects were made in reverse to get that order:
    // Before, FirstReceiver, Between, Last, After.
    ASSERT_LT(before.GetInstanceID(), firstReceiver.GetInstanceID());
    ASSERT_LT(firstReceiver.GetInstanceID(), between.GetInstanceID());
    ASSERT_LT(between.GetInstanceID(), last.GetInstanceID());
    ASSERT_LT(last.GetInstanceID(), after.GetInstanceID());
    // The hook stays installed for the second broadcast, and a second Probe on the same game
    // object would be refused and fail the test.
    bool given = false;
    Get<Probe>(last).onMessage = [this, &after, &between, &before, &given](Probe&) {
        if (given)
            return;
        given = true;
        for (GameObject* target : {&after, &between, &before})
            static_cast<Probe*>(Add(*target, Probe::kClassID))->label = target->GetName();
    };
    Events().clear();

    SendMessageToAllActiveGameObjects(kLevelWasLoaded, MessageArgument::Int(3));

    std::vector<std::string> heard;
    // The adds made during the broadcast record resets and wakes as well, so only the message
    // events are picked out.
    for (const std::string& event : Events())
    {
        if (event.find(":OnLevelWasLoaded:") != std::string::npos)
            heard.push_back(event);
    }
    // After was still to come when Last gave it a listener. Before and Between had been passed
    // over already, so they hear nothing this time.
    EXPECT_EQ((std::vector<std::string>{"FirstReceiver:OnLevelWasLoaded:3", "Last:OnLevelWasLoaded:3",
                                        "After:OnLevelWasLoaded:3"}),
              heard);
    // A second broadcast reaches all five, in instance-ID order.
    Events().clear();
    SendMessageToAllActiveGameObjects(kLevelWasLoaded, MessageArgument::Int(4));
    heard.clear();
    for (const std::string& event : Events())
    {
        if (event.find(":OnLevelWasLoaded:") != std::string::npos)
            heard.push_back(event);
    }
    // All five have a listener by now, so the first and the last in ID order are the two that the
    // first broadcast treated differently.
    EXPECT_EQ(5u, heard.size());
    EXPECT_EQ("Before:OnLevelWasLoaded:4", heard.front());
    EXPECT_EQ("After:OnLevelWasLoaded:4", heard.back());
}

// ---- Finding game objects ----

TEST_F(GameObjectUtilityTest, GameObjectsAreFoundByTagAmongTheActiveOnesInListOrder)
{
    GameObject& first = Make("First");
    GameObject& hidden = Make("Hidden");
    GameObject& second = Make("Second");
    Make("Untagged");
    // Tags are given in another order than that of creation, because the search goes by the order
    // in which the game objects got the tag.
    second.SetTag(7);
    hidden.SetTag(7);
    first.SetTag(7);
    // Hidden was tagged between the other two. It drops out of the search once it is inactive,
    // although it keeps its tag.
    hidden.Deactivate(kNormalDeactivate);

    EXPECT_EQ(&second, FindGameObjectWithTag(7));
    // Starts with one entry to show that the search appends to the caller's list and does not
    // clear it.
    std::vector<GameObject*> found = {&hidden};
    FindGameObjectsWithTag(7, found);
    EXPECT_EQ((std::vector<GameObject*>{&hidden, &second, &first}), found);
    EXPECT_EQ(nullptr, FindGameObjectWithTag(3));
}

TEST_F(GameObjectUtilityTest, TheMainCameraIsTheFirstEnabledCameraTaggedMainCamera)
{
    // Nothing has been made yet, so this checks the answer for the case without any candidate.
    EXPECT_EQ(nullptr, FindMainCamera());
    GameObject& untaggedCamera = Make("Untagged", {"Camera"});
    GameObject& noCamera = Make("NoCamera", {"Transform"});
    GameObject& disabled = Make("Disabled", {"Camera"});
    GameObject& enabled = Make("Enabled", {"Camera"});
    GameObject& later = Make("Later", {"Camera"});
    // FindMainCamera looks at game objects with tag 5. They are tagged with the unsuitable ones
    // first: one without a camera and one whose camera is disabled both have to be passed over.
    for (GameObject* tagged : {&noCamera, &disabled, &enabled, &later})
        tagged->SetTag(5);
    Get<Camera>(disabled).SetEnabled(false);

    EXPECT_EQ(&Get<Camera>(enabled), FindMainCamera());
    // An inactive game object is no longer searched, so the next enabled camera takes its place.
    enabled.Deactivate(kNormalDeactivate);
    EXPECT_EQ(&Get<Camera>(later), FindMainCamera());
    // Confirms that the untagged game object does have a camera, so it was passed over for its tag
    // and not for lack of one.
    EXPECT_NE(nullptr, untaggedCamera.FindComponentOfClass(ClassID::Camera));
}
} // namespace
} // namespace goutiltest
