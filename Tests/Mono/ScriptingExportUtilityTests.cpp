/*
 * Checks the engine calls behind what scripts ask for: adding and finding components, finding
 * objects by type, making scriptable objects, comparing references, sending messages and delayed
 * destruction. The tests build game objects and script behaviours with the fixture's helpers, call
 * the function under test and compare wrappers, log entries or the trace that the managed test
 * classes write. Reading the trace also empties it, so each expected trace covers what happened
 * since the last reading. Cases that depend on time set the clock and then run a delayed-call pass
 * by hand.
 */
#include "Runtime/Mono/ScriptingExportUtility.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoScript.h"
#include "Tests/Mono/BridgeTestSupport.h"
#include "Tests/Mono/ScriptWorldTest.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace monomanagertest;

namespace
{
const char kExportTestsNamespace[] = "QuarnExportTests";

class ScriptingExportUtilityTest : public ScriptWorldTest
{
protected:
    // The base set-up has to come first, since looking up the trace class needs its manager. The
    // trace is then read once and dropped, so entries from an earlier test cannot reach this one.
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        TakeTrace();
    }

    // Entries come back as one string joined by commas, in the order they were written, such as
    // "OnEnable,Awake".
    std::string TakeTrace()
    {
        MonoObject* taken = nullptr;
        EXPECT_EQ(nullptr, InvokeStatic(TestClass(kExportTestsNamespace, "ExportTrace"), "Take", 0, nullptr, &taken));
        return ToStdString(taken);
    }

    // Image 0 is the engine assembly, the first name given to the manager in set-up; the test
    // classes come from image 2.
    MonoClass* EngineClass(const char* name)
    {
        return RequireClass(GetManager().GetAssemblyImage(0), "QuarnEngine", name);
    }
    // The reflection object stands for the class as typeof does in a script, which is the form the
    // functions under test take.
    static MonoReflectionType* TypeOf(MonoClass* managedClass)
    {
        return mono_type_get_object(mono_domain_get(), mono_class_get_type(managedClass));
    }
    MonoReflectionType* TestType(const char* name) { return TypeOf(TestClass(kExportTestsNamespace, name)); }

    // A receiver script on the game object, labelled for the trace.
    MonoBehaviour& AddReceiver(GameObject& gameObject, const char* label, const char* className = "ExportReceiver")
    {
        MonoBehaviour& receiver = AddScript(gameObject, kExportTestsNamespace, className);
        // The label is written after the script has been added, so it is not yet set while the
        // behaviour wakes.
        SetObjectField(receiver.GetInstance(), "label", reinterpret_cast<MonoObject*>(ManagedString(label)));
        return receiver;
    }

    // Copies the references in array order, so a whole result can be compared with a list of
    // expected wrappers.
    std::vector<MonoObject*> Elements(MonoArray* array)
    {
        std::vector<MonoObject*> elements;
        for (uintptr_t i = 0; i < GetManagedArrayLength(array); ++i)
            elements.push_back(GetManagedArrayData<MonoObject*>(array)[i]);
        return elements;
    }
    // Mono keeps one class object per element class and rank, so comparing pointers is enough. The
    // match is exact: an array of a base or derived element class does not pass.
    static bool IsArrayOf(MonoArray* array, MonoClass* elementClass)
    {
        return array != nullptr &&
               mono_object_get_class(reinterpret_cast<MonoObject*>(array)) == mono_array_class_get(elementClass, 1);
    }

    // The result tells whether any behaviour took the message.
    bool SendTo(GameObject& gameObject, const char* methodName, MonoObject* value = nullptr)
    {
        return ScriptingSendMessage(gameObject, ManagedString(methodName), value);
    }
};

// ---- Adding components ----

TEST_F(ScriptingExportUtilityTest, AddComponentByNameAddsScriptsAndLogsTheRefusal)
{
    GameObject& holder = MakeGameObject("Holder");
    // The script asset is made before its name is looked up. The test by type below starts without
    // one instead.
    ScriptFor(TestClass(kExportTestsNamespace, "ExportReceiver"));
    MonoObject* added = AddComponentByName(holder, ManagedString("ExportReceiver"));
    ASSERT_NE(nullptr, added);
    EXPECT_EQ(TestClass(kExportTestsNamespace, "ExportReceiver"), mono_object_get_class(added));

    // The refusal is a single plain log entry, neither warning nor error, and its context is the
    // game object, so the message can be traced to it.
    LogCapture log;
    EXPECT_EQ(nullptr, AddComponentByName(holder, ManagedString("NoSuchComponentAnywhere")));
    ASSERT_EQ(1u, log.GetEntries().size()) << log.Dump();
    EXPECT_EQ(static_cast<uint32_t>(kLogModeLog), log.GetEntries()[0].mode);
    EXPECT_EQ(holder.GetInstanceID(), log.GetEntries()[0].context);
}

// Covers the path where no script asset exists for the class: the first call has to make and
// register one, and the second has to find it again.
TEST_F(ScriptingExportUtilityTest, AddComponentByTypeMakesTheScriptAssetWhenThereIsNone)
{
    GameObject& holder = MakeGameObject("Holder");
    MonoClass* scriptClass = TestClass(kExportTestsNamespace, "ExportOtherBehaviour");
    // The test means nothing if the class already has a script, so this stops it early, for
    // instance when another test left one behind.
    ASSERT_EQ(nullptr, GetManager().FindScriptByClass(scriptClass));

    LogCapture log;
    // A null type is refused without a word; the empty log checked below covers this call too.
    EXPECT_EQ(nullptr, AddComponentByType(holder, nullptr));
    MonoObject* added = AddComponentByType(holder, TypeOf(scriptClass));
    ASSERT_NE(nullptr, added);
    EXPECT_EQ(scriptClass, mono_object_get_class(added));
    EXPECT_TRUE(log.IsEmpty()) << log.Dump();

    MonoScript* made = GetManager().FindScriptByClass(scriptClass);
    ASSERT_NE(nullptr, made);
    // Index 0 is the Transform every made game object starts with, so the first added script is at
    // 1 and the second at 2.
    EXPECT_EQ(made, static_cast<MonoBehaviour*>(holder.GetComponentAtIndex(1))->GetScript());
    // A second one reuses that script.
    ASSERT_NE(nullptr, AddComponentByType(holder, TypeOf(scriptClass)));
    EXPECT_EQ(made, static_cast<MonoBehaviour*>(holder.GetComponentAtIndex(2))->GetScript());
    // The function under test made this script, not ScriptFor, so tear-down does not know it. The
    // game object goes first because its behaviours still refer to the script.
    DestroyObjectImmediate(&holder);
    DeleteObject(made);
}

// ---- Finding components ----

struct ComponentQuery
{
    const char* type; // a test class, or "QuarnEngine.<name>"
    int expectedIndex; // component index; -1 for none
};

// The first component that matches wins, in component order, whether the type is an engine class,
// a script class or an interface.
TEST_F(ScriptingExportUtilityTest, GetComponentMatchesEngineTypesScriptClassesAndInterfaces)
{
    GameObject& holder = MakeGameObject("Holder");
    AddReceiver(holder, "base");
    AddReceiver(holder, "derived", "ExportDerivedReceiver");

    // The holder has the Transform at 0, ExportReceiver at 1 and ExportDerivedReceiver at 2.
    // Asking for ExportReceiver fits both scripts and gives 1, while QuarnEngine.Component fits
    // all three and gives 0.
    const ComponentQuery queries[] = {
        {"IExportGreeter", 1},      {"ExportReceiver", 1},        {"ExportDerivedReceiver", 2},
        {"ExportOtherBehaviour", -1}, {"QuarnEngine.Transform", 0}, {"QuarnEngine.MonoBehaviour", 1},
        {"QuarnEngine.Component", 0},
    };
    for (const ComponentQuery& query : queries)
    {
        SCOPED_TRACE(query.type);
        const std::string type = query.type;
        // The prefix "QuarnEngine." is 12 characters long, so skipping 12 turns
        // "QuarnEngine.Transform" into "Transform". Names without the prefix are looked up in the
        // test assembly.
        MonoClass* managedClass = type.compare(0, 12, "QuarnEngine.") == 0
                                      ? EngineClass(query.type + 12)
                                      : TestClass(kExportTestsNamespace, query.type);
        // Wrappers are compared by identity: the result must be the very wrapper of the component
        // at that index, not merely one of the right class.
        MonoObject* expected =
            query.expectedIndex >= 0 ? GetManagedWrapper(holder.GetComponentAtIndex(query.expectedIndex)) : nullptr;
        EXPECT_EQ(expected, GetComponentOfManagedType(holder, TypeOf(managedClass)));
    }
    EXPECT_EQ(nullptr, GetComponentOfManagedType(holder, nullptr));
}

// The last argument decides the class of the array, not which components are found: false gives an
// array of Component, true an array of the requested type.
TEST_F(ScriptingExportUtilityTest, GetComponentsCollectsInComponentOrderIntoTheRequestedArrayClass)
{
    GameObject& holder = MakeGameObject("Holder");
    MonoObject* first = AddReceiver(holder, "first").GetInstance();
    // A script that is no greeter sits between the two that are, so the results show that it is
    // skipped and the order of the others kept.
    AddScript(holder, kExportTestsNamespace, "ExportOtherBehaviour");
    MonoObject* second = AddReceiver(holder, "second", "ExportDerivedReceiver").GetInstance();
    MonoObject* transform = GetManagedWrapper(holder.GetComponentAtIndex(0));
    MonoClass* componentClass = EngineClass("Component");
    MonoClass* greeter = TestClass(kExportTestsNamespace, "IExportGreeter");

    MonoArray* untyped = GetComponentsOfManagedType(holder, TypeOf(greeter), false);
    EXPECT_TRUE(IsArrayOf(untyped, componentClass));
    EXPECT_EQ((std::vector<MonoObject*>{first, second}), Elements(untyped));

    MonoArray* typed = GetComponentsOfManagedType(holder, TypeOf(greeter), true);
    EXPECT_TRUE(IsArrayOf(typed, greeter));
    EXPECT_EQ((std::vector<MonoObject*>{first, second}), Elements(typed));

    MonoArray* components = GetComponentsOfManagedType(holder, TypeOf(componentClass), false);
    // The Transform and the three scripts make 4, since all of them derive from Component.
    EXPECT_EQ(4u, GetManagedArrayLength(components));
    EXPECT_EQ(transform, Elements(components)[0]);

    // A type that matches nothing gives an empty array, whereas a null type gives no array at all.
    EXPECT_EQ(0u, GetManagedArrayLength(GetComponentsOfManagedType(holder, TypeOf(EngineClass("Camera")), true)));
    EXPECT_EQ(nullptr, GetComponentsOfManagedType(holder, nullptr, false));
}

// The two receivers are of related classes, so each name has to lead to its own component and not
// just to the first that fits.
TEST_F(ScriptingExportUtilityTest, GetComponentByNameTakesEngineClassesThenScripts)
{
    GameObject& holder = MakeGameObject("Holder");
    MonoObject* receiver = AddReceiver(holder, "base").GetInstance();
    MonoObject* derived = AddReceiver(holder, "derived", "ExportDerivedReceiver").GetInstance();

    EXPECT_EQ(GetManagedWrapper(holder.GetComponentAtIndex(0)), GetComponentByName(holder, ManagedString("Transform")));
    EXPECT_EQ(receiver, GetComponentByName(holder, ManagedString("ExportReceiver")));
    EXPECT_EQ(derived, GetComponentByName(holder, ManagedString("ExportDerivedReceiver")));
    EXPECT_EQ(nullptr, GetComponentByName(holder, ManagedString("NoSuchScriptOrClass")));
    // A registered class that is no component is taken as a script name.
    EXPECT_EQ(nullptr, GetComponentByName(holder, ManagedString("GameObject")));
}

// ---- Finding objects ----

TEST_F(ScriptingExportUtilityTest, FindAllObjectsOfTypeReportsTypesThatAreNoEngineObjects)
{
    LogCapture log;
    EXPECT_EQ(nullptr, FindAllObjectsOfType(nullptr, kFindSceneObjects));
    EXPECT_EQ(nullptr, FindAllObjectsOfType(TypeOf(mono_get_string_class()), kFindSceneObjects));
    // The messages come in call order: the null type first, then the string class, which is
    // reported by its short name without the namespace.
    EXPECT_EQ((std::vector<std::string>{"FindAllObjectsOfType: Invalid Type",
                                        "FindAllObjectsOfType: The type has to be derived from QuarnEngine.Object. "
                                        "Type is String."}),
              log.GetMessages());
}

struct FindCase
{
    // Passed as the second argument of FindAllObjectsOfType.
    int mode;
    // Labels of the receivers expected, in no particular order, since the test sorts both sides.
    std::vector<const char*> found;
};

// Each mode finds what the one before it does and more: first the inactive receiver joins, then
// the hidden one. Type, order and array class are checked in every mode.
TEST_F(ScriptingExportUtilityTest, FindAllObjectsOfTypeSelectsByModeInInstanceIDOrder)
{
    GameObject& active = MakeGameObject("Active");
    GameObject& inactive = MakeGameObject("Inactive");
    GameObject& hidden = MakeGameObject("Hidden");
    AddReceiver(active, "active");
    AddReceiver(active, "derived", "ExportDerivedReceiver");
    // This script is of an unrelated class and has no place in any expected list, so finding it
    // would fail the test.
    AddScript(active, kExportTestsNamespace, "ExportOtherBehaviour");
    AddReceiver(inactive, "inactive");
    AddReceiver(hidden, "hidden");
    inactive.Deactivate(kNormalDeactivate);
    // The flags are set on the game object, yet its receiver is what drops out of the first two
    // modes.
    hidden.SetHideFlags(4);

    const FindCase cases[] = {
        {kFindSceneObjects, {"active", "derived"}},
        {kFindAllObjects, {"active", "derived", "inactive"}},
        {kFindAllObjectsIncludingHidden, {"active", "derived", "inactive", "hidden"}},
    };
    MonoClass* receiverClass = TestClass(kExportTestsNamespace, "ExportReceiver");
    for (const FindCase& findCase : cases)
    {
        SCOPED_TRACE(findCase.mode);
        MonoArray* found = FindAllObjectsOfType(TypeOf(receiverClass), findCase.mode);
        EXPECT_TRUE(IsArrayOf(found, receiverClass));
        std::vector<int32_t> ids;
        std::vector<std::string> labels;
        for (MonoObject* wrapper : Elements(found))
        {
            ids.push_back(GetWrapperInstanceID(wrapper));
            // The field is declared in the base class, so the same lookup serves wrappers of the
            // derived receiver too.
            MonoClassField* label = mono_class_get_field_from_name(receiverClass, "label");
            MonoString* text = nullptr;
            // For a reference field Mono stores the reference itself through the pointer, so text
            // ends up naming the managed string.
            mono_field_get_value(wrapper, label, &text);
            labels.push_back(ManagedStringToStdString(text));
        }
        // The order is checked on the IDs as they were returned. The labels are sorted only
        // afterwards, so the test does not assume that IDs follow the order of creation.
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        std::sort(labels.begin(), labels.end());
        std::vector<std::string> expected(findCase.found.begin(), findCase.found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, labels);
    }
}

// Scriptable objects have no game object that could be active, yet the scene mode must still find
// them, while it leaves out components of inactive game objects.
TEST_F(ScriptingExportUtilityTest, SceneObjectsIncludeScriptableObjectsButNotInactiveComponents)
{
    ScriptFor(TestClass(kExportTestsNamespace, "ExportSettingsAsset"));
    MonoObject* asset = CreateScriptableObjectByType(TestType("ExportSettingsAsset"));
    ASSERT_NE(nullptr, asset);
    MonoArray* assets = FindAllObjectsOfType(TestType("ExportSettingsAsset"), kFindSceneObjects);
    // The list must hold this asset alone, so one left alive by another test would fail here. That
    // is also why the asset is deleted at the end.
    EXPECT_EQ(std::vector<MonoObject*>{asset}, Elements(assets));

    // The engine type Transform: only those of active game objects.
    GameObject& active = MakeGameObject("ActiveForTransform");
    GameObject& inactive = MakeGameObject("InactiveForTransform");
    inactive.Deactivate(kNormalDeactivate);
    MonoArray* transforms = FindAllObjectsOfType(TypeOf(EngineClass("Transform")), kFindSceneObjects);
    const std::vector<MonoObject*> found = Elements(transforms);
    // Other transforms may exist, so the test looks for its own two instead of comparing the whole
    // array.
    EXPECT_NE(found.end(), std::find(found.begin(), found.end(), GetManagedWrapper(active.GetComponentAtIndex(0))));
    EXPECT_EQ(found.end(), std::find(found.begin(), found.end(), GetManagedWrapper(inactive.GetComponentAtIndex(0))));
    DeleteObject(FindObjectByInstanceID(GetWrapperInstanceID(asset)));
}

// ---- Scriptable objects ----

TEST_F(ScriptingExportUtilityTest, ScriptableObjectsAreCreatedAwakeAndRefusedWithTheReason)
{
    ScriptFor(TestClass(kExportTestsNamespace, "ExportSettingsAsset"));
    // ExportReceiver gets a script as well, so its refusal by name below is due to its base class
    // and not to a missing script.
    ScriptFor(TestClass(kExportTestsNamespace, "ExportReceiver"));
    MonoObject* asset = CreateScriptableObjectByName(ManagedString("ExportSettingsAsset"));
    ASSERT_NE(nullptr, asset);
    // Both messages have already run when the call returns, OnEnable ahead of Awake.
    EXPECT_EQ("OnEnable,Awake", TakeTrace());
    MonoBehaviour* behaviour = CastInstanceIDToMonoBehaviour(GetWrapperInstanceID(asset));
    ASSERT_NE(nullptr, behaviour);
    EXPECT_EQ(asset, behaviour->GetInstance());
    // A scriptable object is a MonoBehaviour on the engine side, but one without a game object.
    EXPECT_EQ(nullptr, behaviour->GetGameObjectPtr());

    LogCapture log;
    EXPECT_EQ(nullptr, CreateScriptableObjectByName(ManagedString("NoSuchScript")));
    EXPECT_EQ(nullptr, CreateScriptableObjectByName(ManagedString("ExportReceiver")));
    EXPECT_EQ(nullptr, CreateScriptableObjectByType(nullptr));
    EXPECT_EQ(nullptr, CreateScriptableObjectByType(TestType("ExportReceiver")));
    // One message for each of the four calls above, in order. The wrong base class gives the same
    // text whether it was asked for by name or by type.
    EXPECT_EQ((std::vector<std::string>{
                  "Instance of NoSuchScript couldn't be created because there is no script with that name.",
                  "Instance of ExportReceiver couldn't be created. The the script class needs to derive from "
                  "ScriptableObject.",
                  "Instance couldn't be created because type was null.",
                  "Instance of ExportReceiver couldn't be created. The the script class needs to derive from "
                  "ScriptableObject.",
              }),
              log.GetMessages());
    // Nothing records objects made by the function under test, so the test deletes it while its
    // script still exists.
    DeleteObject(behaviour);
}

// Takes the way a script would, through managed methods, and includes a plain new, which works but
// logs a warning.
TEST_F(ScriptingExportUtilityTest, ScriptsMakeScriptableObjectsThroughTheManagedApi)
{
    ScriptFor(TestClass(kExportTestsNamespace, "ExportSettingsAsset"));
    MonoClass* scripts = TestClass(kExportTestsNamespace, "ExportScripts");
    struct Case
    {
        // A static method of ExportScripts that returns the new object.
        const char* method;
        // The one warning expected, or null when the log has to stay empty.
        const char* warning;
    };
    const Case cases[] = {
        {"CreateByName", nullptr},
        {"CreateByType", nullptr},
        {"CreateWithNew", "QuarnExportTests.ExportSettingsAsset must be instantiated using the "
                          "ScriptableObject.CreateInstance method instead of new ExportSettingsAsset."},
    };
    for (const Case& creation : cases)
    {
        SCOPED_TRACE(creation.method);
        LogCapture log;
        MonoString* name = ManagedString("ExportSettingsAsset");
        void* arguments[] = {name};
        MonoObject* made = nullptr;
        // CreateByName is the one method here that takes an argument; the other two are invoked
        // with none.
        const bool byName = std::string(creation.method) == "CreateByName";
        ASSERT_EQ(nullptr, InvokeStatic(scripts, creation.method, byName ? 1 : 0, byName ? arguments : nullptr, &made));
        ASSERT_NE(nullptr, made);
        // The same messages in the same order are expected in all three cases, so an object made
        // with new is woken as well.
        EXPECT_EQ("OnEnable,Awake", TakeTrace());
        MonoBehaviour* behaviour = CastInstanceIDToMonoBehaviour(GetWrapperInstanceID(made));
        ASSERT_NE(nullptr, behaviour);
        EXPECT_EQ(made, behaviour->GetInstance());
        EXPECT_EQ(kScriptKindScriptableObject, behaviour->GetScriptKind());
        if (creation.warning != nullptr)
        {
            // This is an assertion rather than an expectation because the next line reads entry 0,
            // which must exist.
            ASSERT_EQ(std::vector<std::string>{creation.warning}, log.GetMessages());
            EXPECT_EQ(static_cast<uint32_t>(kLogModeWarning), log.GetEntries()[0].mode);
        }
        else
        {
            EXPECT_TRUE(log.IsEmpty()) << log.Dump();
        }
        // Once linked, a constructor call changes nothing.
        log.Clear();
        // The log has just been cleared, so in the CreateWithNew case a second warning would show
        // up here.
        CreateScriptableObjectFromConstructor(made);
        EXPECT_TRUE(log.IsEmpty()) << log.Dump();
        DeleteObject(behaviour);
    }
}

// ---- References, game objects ----

TEST_F(ScriptingExportUtilityTest, CompareBaseObjectsTreatsDestroyedObjectsAsNull)
{
    GameObject& first = MakeGameObject("First");
    GameObject& second = MakeGameObject("Second");
    GameObject& doomed = MakeGameObject("Doomed");
    MonoObject* a = GetManagedWrapper(&first);
    MonoObject* b = GetManagedWrapper(&second);
    MonoObject* destroyed = GetManagedWrapper(&doomed);
    // The handle keeps the wrapper alive and pinned once its game object is gone, so the raw
    // pointer in the cases below stays valid.
    const uint32_t handle = mono_gchandle_new(destroyed, 1);
    DestroyObjectImmediate(&doomed);
    // A wrapper not linked to the object but naming its ID still stands for it.
    MonoObject* byID = CreateManagedObject(mono_object_get_class(a));
    SetWrapperInstanceID(byID, first.GetInstanceID());

    struct Case
    {
        MonoObject* lhs;
        MonoObject* rhs;
        bool equal;
    };
    // A destroyed object equals null from either side but differs from a live one. The last case
    // compares two separate wrappers that carry the same instance ID.
    const Case cases[] = {
        {nullptr, nullptr, true}, {a, a, true},       {a, b, false},        {a, nullptr, false},
        {destroyed, nullptr, true}, {nullptr, destroyed, true}, {destroyed, a, false}, {byID, a, true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        // The index names the failing case, since the pointers would say little in the output.
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].equal, CompareBaseObjects(cases[i].lhs, cases[i].rhs));
    }
    // Freed only after the last comparison that uses the wrapper.
    mono_gchandle_free(handle);
}

TEST_F(ScriptingExportUtilityTest, GameObjectsForScriptsHaveATransformAndADefaultName)
{
    // A null name is allowed and selects the default name checked below.
    GameObject* unnamed = CreateGameObjectForScript(nullptr);
    GameObject* named = CreateGameObjectForScript(ManagedString("Named"));
    ASSERT_NE(nullptr, unnamed);
    ASSERT_NE(nullptr, named);
    EXPECT_STREQ("New Game Object", unnamed->GetName());
    EXPECT_STREQ("Named", named->GetName());
    EXPECT_NE(nullptr, unnamed->QueryComponent<Transform>());
    EXPECT_TRUE(named->IsActive());
    // These two were not made through MakeGameObject, so the test has to destroy them itself.
    DestroyObjectImmediate(unnamed);
    DestroyObjectImmediate(named);
}

// ---- Messages by name ----

TEST_F(ScriptingExportUtilityTest, SendMessageReachesDisabledBehavioursButNotInactiveObjects)
{
    GameObject& holder = MakeGameObject("Holder");
    AddReceiver(holder, "enabled");
    // The derived class is used for the disabled one, so the method it receives by name may come
    // from its base class.
    MonoBehaviour& disabled = AddReceiver(holder, "disabled", "ExportDerivedReceiver");
    AddScript(holder, kExportTestsNamespace, "ExportOtherBehaviour");
    disabled.SetEnabled(false);

    EXPECT_TRUE(SendTo(holder, "Hello"));
    // Receivers run in component order, and the disabled one gets its turn like the other.
    // ExportOtherBehaviour adds nothing to the trace.
    EXPECT_EQ("enabled hello,disabled hello", TakeTrace());
    EXPECT_FALSE(SendTo(holder, "NoOneHasThis"));

    // With the game object inactive the same message that was just delivered finds no receiver,
    // and the result says so.
    holder.Deactivate(kNormalDeactivate);
    EXPECT_FALSE(SendTo(holder, "Hello"));
    EXPECT_EQ("", TakeTrace());
}

// The second half sends to a coroutine method, which must be started by the message and then
// carried on by the delayed-call manager.
TEST_F(ScriptingExportUtilityTest, SendMessageConvertsTheArgumentAndStartsCoroutines)
{
    GameObject& holder = MakeGameObject("Holder");
    MonoObject* receiver = AddReceiver(holder, "r").GetInstance();
    int32_t two = 2;
    // The value is sent as a boxed int but read back as a float. Had the bits of 2 been copied
    // unconverted, the field would hold about 2.8e-45 instead of 2.0.
    EXPECT_TRUE(SendTo(holder, "Scaled", mono_value_box(mono_domain_get(), mono_get_int32_class(), &two)));
    EXPECT_EQ("r scaled", TakeTrace());
    EXPECT_EQ(2.0f, bridgetest::ReadValueField<float>(receiver, "received"));

    EXPECT_TRUE(SendTo(holder, "Later"));
    // The part up to the first yield runs inside the send itself, before any pass.
    EXPECT_EQ("r later", TakeTrace());
    // The clock moves from 10.0 to 10.1, and the pass in this new frame resumes the coroutine.
    BeginFrame(10.1);
    RunPass(kRunDynamicFrameRate);
    EXPECT_EQ("r later resumed", TakeTrace());
}

// Uses a root with the children Left and Right, and Leaf below Left, so that depth-first order
// differs from going level by level.
TEST_F(ScriptingExportUtilityTest, BroadcastGoesDownDepthFirstAndUpwardsGoesToTheRoot)
{
    GameObject& root = MakeGameObject("Root");
    GameObject& left = MakeGameObject("Left", &root);
    GameObject& leaf = MakeGameObject("Leaf", &left);
    GameObject& right = MakeGameObject("Right", &root);
    AddReceiver(root, "root");
    AddReceiver(left, "left");
    AddReceiver(leaf, "leaf");
    AddReceiver(right, "right");

    EXPECT_TRUE(ScriptingBroadcastMessage(root, ManagedString("Hello"), nullptr));
    // Leaf comes before Right because the whole branch under Left is finished first.
    EXPECT_EQ("root hello,left hello,leaf hello,right hello", TakeTrace());
    EXPECT_TRUE(ScriptingSendMessageUpwards(leaf, ManagedString("Hello"), nullptr));
    // Upwards starts with the object itself and visits only its ancestors, so Right is left out.
    EXPECT_EQ("leaf hello,left hello,root hello", TakeTrace());
    // A plain send stays on the one object: neither Leaf below nor Root above hears it.
    EXPECT_TRUE(ScriptingSendMessage(left, ManagedString("Hello"), nullptr));
    EXPECT_EQ("left hello", TakeTrace());
    // Right does have a receiver, but without a method of that name the broadcast counts as not
    // delivered.
    EXPECT_FALSE(ScriptingBroadcastMessage(right, ManagedString("Missing"), nullptr));
}

// ---- Destruction ----

TEST_F(ScriptingExportUtilityTest, DestroyWithoutDelayDisablesTheObjectAndItsDirectChildrenAtOnce)
{
    GameObject& root = MakeGameObject("Root");
    GameObject& child = MakeGameObject("Child", &root);
    GameObject& grandchild = MakeGameObject("Grandchild", &child);
    MonoBehaviour& rootBehaviour = AddReceiver(root, "root");
    MonoBehaviour& childBehaviour = AddReceiver(child, "child");
    MonoBehaviour& grandchildBehaviour = AddReceiver(grandchild, "grandchild");
    // Taken now because the reference must not be used once the object has been destroyed.
    const int32_t rootID = root.GetInstanceID();

    ScheduleObjectDestruction(rootID, 0.0f);
    EXPECT_FALSE(rootBehaviour.GetEnabled());
    EXPECT_FALSE(childBehaviour.GetEnabled());
    // Disabling stops one level down; the grandchild stays enabled until the objects are
    // destroyed.
    EXPECT_TRUE(grandchildBehaviour.GetEnabled());
    EXPECT_EQ(&root, FindObjectByInstanceID(rootID)) << "the object goes in the next delayed-call pass";

    // No new frame is begun: with a delay of 0 the call is already due at the current time of
    // 10.0.
    RunPass(kRunDynamicFrameRate);
    EXPECT_EQ(nullptr, FindObjectByInstanceID(rootID));
}

// With a delay the behaviour stays enabled until its time comes, unlike the case without one
// above.
TEST_F(ScriptingExportUtilityTest, DestroyWithADelayWaitsAndTouchesNothingBefore)
{
    GameObject& holder = MakeGameObject("Holder");
    MonoBehaviour& behaviour = AddReceiver(holder, "delayed");
    const int32_t behaviourID = behaviour.GetInstanceID();

    // Neither 0 nor an ID that belongs to no object may leave a call behind, which the count of 0
    // confirms.
    ScheduleObjectDestruction(0, 0.0f);
    ScheduleObjectDestruction(123456789, 0.0f);
    EXPECT_EQ(0u, GetCalls().GetCallCount());

    // Scheduled at 10.0 with a delay of 1.0, the call is due at 11.0. The pass at 10.5 must leave
    // the behaviour alone, and the one at exactly 11.0 must destroy it.
    ScheduleObjectDestruction(behaviourID, 1.0f);
    EXPECT_TRUE(behaviour.GetEnabled());
    BeginFrame(10.5);
    RunPass(kRunDynamicFrameRate);
    EXPECT_EQ(&behaviour, FindObjectByInstanceID(behaviourID));
    BeginFrame(11.0);
    RunPass(kRunDynamicFrameRate);
    EXPECT_EQ(nullptr, FindObjectByInstanceID(behaviourID));
    // Only the behaviour was destroyed; the game object remains with its Transform.
    EXPECT_EQ(1, holder.GetComponentCount());
}
} // namespace
