// The Object, GameObject, Component and Behaviour bindings, driven by C# scenarios
// (Tests/Mono/Managed/BindingsTestClassesGameObject.cs) in the real runtime: each scenario reports
// what a script sees, and the test compares the report.

#include <gtest/gtest.h>

#include <string>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Tests/Mono/BindingsTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using bindingstest::BindingsTest;
using bindingstest::SplitReport;

namespace
{
// Runs named C# scenarios against the native object bindings and compares the text they return. A
// report is a row of "label=value" entries joined by "; ", mostly compared as one string, so
// labels, order and number format are part of the expectation. Where a script could not set up the
// state itself, the test builds native objects and passes in their managed wrappers. Comparison is
// tested by calling the scenario class directly, once per pair, and delayed destruction needs two
// scenarios with a frame between them.
const char kGameObjectScenarios[] = "GameObjectScenarios";
// A raised exception is reported as its type name, a colon and its message;
// "NullReferenceException:" in the reports below therefore means an empty message.
const char kNotAttached[] = "QuarnException:The component is not attached to any game object!";
const char kUnknownTag[] = "QuarnException:Tag: NoSuchTag is not defined!";

// The three fixtures add nothing to BindingsTest; they only sort the tests into groups by name.
class ObjectBindings : public BindingsTest
{
};
class GameObjectBindings : public BindingsTest
{
};
class ComponentBindings : public BindingsTest
{
};
} // namespace

TEST_F(ObjectBindings, ScriptsCreateNameCompareAndDestroyGameObjectsAndADestroyedOneEqualsNull)
{
    // A destroyed object equals null, converts to false and prints as "null", yet reading its name
    // still raises. Destroying null or an already destroyed object raises nothing.
    EXPECT_EQ("name=Hero; unnamed=New Game Object; run-time ID=true; active=true; layer=0; tag=Untagged; "
              "isStatic=false; one wrapper=true; back to the game object=true; renamed=Renamed; "
              "component name=Renamed; ToString=Renamed (QuarnEngine.GameObject); "
              "component ToString=Renamed (QuarnEngine.Transform); hideFlags=DontSave; equal to itself=true; "
              "equal to another=false; hash=true; primitive 5=null; primitive -1=null; destroyed == null=true; "
              "destroyed != null=false; destroyed as bool=false; destroyed Equals null=true; destroyed ToString=null; "
              "destroyed component == null=true; destroyed name=NullReferenceException:; destroy null=none; "
              "destroy destroyed=none; destroy immediate null=none; keep null=none",
              Run(kGameObjectScenarios, "CreateNameAndDestroy"));
}

TEST_F(ObjectBindings, ComparisonCountsNullAndDestroyedAsTheSameAndLiveObjectsByInstanceID)
{
    Object* first = CreateObjectOfClass(ClassID::GameObject);
    Object* second = CreateObjectOfClass(ClassID::GameObject);
    Object* doomed = CreateObjectOfClass(ClassID::GameObject);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    ASSERT_NE(nullptr, doomed);
    // The wrappers are fetched while all three objects are alive; doomedWrapper has to exist
    // before its object is deleted below.
    MonoObject* firstWrapper = GetManagedWrapper(first);
    MonoObject* secondWrapper = GetManagedWrapper(second);
    MonoObject* doomedWrapper = GetManagedWrapper(doomed);
    // A second wrapper of the first object that only carries its instance ID, and one of nothing.
    MonoObject* firstByID = CreateManagedObject(mono_object_get_class(firstWrapper));
    // Only the instance ID is set, so this wrapper can equal firstWrapper only if the comparison
    // goes by ID and not by managed reference.
    SetWrapperInstanceID(firstByID, first->GetInstanceID());
    MonoObject* unlinked = CreateManagedObject(mono_object_get_class(firstWrapper));
    // Leaves doomedWrapper as a managed object whose native side is gone, which the cases expect
    // to count as null.
    DeleteObject(doomed);

    struct Case
    {
        const char* name;
        MonoObject* lhs;
        MonoObject* rhs;
        bool equal;
    };
    // Null, destroyed and never linked wrappers all equal one another, and none of them equals a
    // live object. Null is tried on both sides because the operator has to cope with either
    // operand being null.
    const Case cases[] = {
        {"the same wrapper", firstWrapper, firstWrapper, true},
        {"two wrappers of one object", firstWrapper, firstByID, true},
        {"two live objects", firstWrapper, secondWrapper, false},
        {"null and null", nullptr, nullptr, true},
        {"destroyed and null", doomedWrapper, nullptr, true},
        {"null and destroyed", nullptr, doomedWrapper, true},
        {"never linked and null", unlinked, nullptr, true},
        {"destroyed and never linked", doomedWrapper, unlinked, true},
        {"destroyed and live", doomedWrapper, firstWrapper, false},
        {"live and null", firstWrapper, nullptr, false},
    };
    for (const Case& testCase : cases)
    {
        // Reference arguments are passed as the object pointers themselves, not as addresses of
        // them, so a null entry arrives in the script as a null reference.
        void* arguments[] = {testCase.lhs, testCase.rhs};
        MonoObject* result = nullptr;
        // InvokeStatic returns the exception, so nullptr means that the script did not throw; the
        // answer comes back separately as a boxed bool.
        ASSERT_EQ(nullptr,
                  monomanagertest::InvokeStatic(ScenarioClass(kGameObjectScenarios), "Compare", 2, arguments, &result));
        ASSERT_NE(nullptr, result);
        EXPECT_EQ(testCase.equal, *static_cast<bool*>(mono_object_unbox(result))) << testCase.name;
    }
    DeleteObject(first);
    DeleteObject(second);
}

TEST_F(ObjectBindings, InstantiateCopiesTheWholeHierarchyAndPlacesTheCopy)
{
    // Instantiating a component copies its whole game object, so the placed Transform still has
    // its child. A null original raises an ArgumentException, whereas a destroyed one raises a
    // NullReferenceException.
    EXPECT_EQ("name=Original(Clone); a new object=true; position=(1.00, 2.00, 3.00); children=1; child=Part; "
              "child of the copy=true; script copied=true; placed class=Transform; placed=Original(Clone); "
              "placed position=(5.00, 0.00, 0.00); placed children=1; "
              "null=ArgumentException:The thing you want to instantiate is null.; "
              "destroyed=NullReferenceException:; destroyed placed=NullReferenceException:",
              Run(kGameObjectScenarios, "Instantiate"));
}

TEST_F(ObjectBindings, FindObjectsOfTypeSkipsInactiveObjectsUnlessAssetsAreIncluded)
{
    // Captures the error for a type that is not an engine class; the script itself only sees null.
    LogCapture log;
    EXPECT_EQ("array class=GameObject[]; active=true; inactive=false; scene alias=true; all has inactive=true; "
              "transform of active=true; transform of inactive=false; script class=Receiver[]; script=true; "
              "script of inactive=false; other script=0; first=true; not an engine type=null; null type=null; "
              "destroyed left out=0",
              Run(kGameObjectScenarios, "FindObjects"));
    EXPECT_TRUE(log.Contains("FindAllObjectsOfType: Invalid Type"));
}

TEST_F(ObjectBindings, DestroyDisablesBehavioursAtOnceAndTheObjectsGoInTheDelayedCalls)
{
    // The first scenario leaves its destroyed objects pending and the second looks at the same
    // ones, so the two runs and the frame between them must keep this order. A destroyed behaviour
    // is disabled at once but still exists until the frame has passed.
    EXPECT_EQ("behaviour disabled at once=false; behaviour still there=true; game object still there=true; "
              "enabled after destroying the game object=False,False,True",
              Run(kGameObjectScenarios, "DestroyLaterBegin"));
    NextFrame();
    EXPECT_EQ("behaviour gone=true; its game object stays=true; its game object has no script=null; "
              "game object gone=true; its hierarchy gone=true",
              Run(kGameObjectScenarios, "DestroyLaterEnd"));
}

TEST_F(ObjectBindings, EveryMemberOfADestroyedObjectRaisesANullReferenceWithAnEmptyMessage)
{
    const std::vector<std::string> entries = SplitReport(Run(kGameObjectScenarios, "DestroyedReceivers"));
    // The count keeps an empty or shortened report from passing, since the loop below would have
    // little or nothing to check. It has to change when the scenario gains or loses a member.
    EXPECT_EQ(17u, entries.size());
    // Cutting at the '=' drops the label: "name=NullReferenceException:" becomes
    // "=NullReferenceException:", so one comparison fits all entries.
    for (const std::string& entry : entries)
        EXPECT_EQ("=NullReferenceException:", entry.substr(entry.find('='))) << entry;
}

TEST_F(GameObjectBindings, ComponentsAreFoundByEngineTypeScriptTypeInterfaceAndName)
{
    // The counts build on each other: one component at first, two with the Receiver script, and
    // two OtherScript components once it has been added by type and again by name. An unknown name
    // or null type gives null, not an exception.
    EXPECT_EQ("by type=true; generic=true; by name=true; from a component=true; null type=null; "
              "missing engine class=null; missing shortcut=null; missing shortcut from a component=null; count=1; "
              "array class=Component[]; typed array class=Transform[]; null type array=null; added=Receiver; "
              "added to=true; enabled=true; script ToString=Holder (QuarnBindingsTests.Receiver); "
              "script by type=true; script by interface=true; script by base class=true; script by name=true; "
              "other script=null; script from a component=true; count with script=2; scripts=1; "
              "added by type=OtherScript; added by name=OtherScript; both=2; unknown name=null; disabled=false; "
              "made with components=3",
              Run(kGameObjectScenarios, "ComponentsByTypeAndName"));
}

TEST_F(GameObjectBindings, TagsAreSetComparedAndSearchedByNameAndAnUnknownNameRaises)
{
    // As a std::string it can be joined to the literals with +, which two character arrays cannot.
    const std::string unknown = kUnknownTag;
    // A known tag that no object carries finds nothing, but an undefined one raises even in a
    // search or comparison. A failed set leaves the old tag in place.
    EXPECT_EQ("tag=BindingsTag; CompareTag=true; CompareTag other=false; component tag=BindingsTag; "
              "component CompareTag=true; find one=TaggedFirst; find all=TaggedFirst,TaggedSecond; "
              "find all class=GameObject[]; find one of none=null; find all of none=0; set unknown=" +
                  unknown + "; compare unknown=" + unknown + "; find unknown=" + unknown +
                  "; find all unknown=" + unknown + "; component set unknown=" + unknown +
                  "; unchanged=BindingsTag; set through a component=Player",
              Run(kGameObjectScenarios, "Tags"));
}

TEST_F(GameObjectBindings, ATagNumberWithoutANameRaisesWhenItIsRead)
{
    GameObject* gameObject = CreateGameObject("Untitled", {"Transform"});
    ASSERT_NE(nullptr, gameObject);
    // Setting the number from native code bypasses the lookup by name that scripts go through, so
    // the tag is stored and the error appears only on reading.
    gameObject->SetTag(12345);
    EXPECT_EQ("tag=QuarnException:GameObject has undefined tag!; "
              "component tag=QuarnException:GameObject has undefined tag!",
              Run(kGameObjectScenarios, "UndefinedTag", {GetManagedWrapper(gameObject)}));
    DestroyObjectImmediate(gameObject);
}

TEST_F(GameObjectBindings, LayersOutsideTheRangeAreRefusedAndActivationWorksFromEitherSide)
{
    LogCapture log;
    // Setting layer 40 is refused and the earlier 8 stays.
    EXPECT_EQ("layer=8; layer after 40=8; inactive=false; inactive through a component=false; child=true; "
              "activated through a component=true; child went with the parent=true",
              Run(kGameObjectScenarios, "LayersAndActivation"));
    // The refusal shows up in the log, not as an exception in the report; the wording is left
    // open.
    EXPECT_FALSE(log.GetEntries().empty());
}

TEST_F(GameObjectBindings, PlayAndStopAnimationOnlySayTheyAreNotSupportedAndSamplingNeedsAClip)
{
    LogCapture log;
    EXPECT_EQ("play=none; stop=none; sample without clip=NullReferenceException:",
              Run(kGameObjectScenarios, "LegacyAnimation"));
    // The whole list is compared, so the failed sampling must log nothing of its own. The outer
    // parentheses keep the macro from splitting its argument at the comma between the strings.
    EXPECT_EQ((std::vector<std::string>{
                  "gameObject.PlayAnimation(); is not supported anymore. Use animation.Stop();",
                  "gameObject.StopAnimation(); is not supported anymore. Use animation.Stop();"}),
              log.GetMessages());
    // Masking allows further mode flags on an entry while still requiring every bit of
    // kLogModeError.
    for (const LogCapture::Entry& entry : log.GetEntries())
        EXPECT_EQ(static_cast<uint32_t>(kLogModeError), entry.mode & kLogModeError) << entry.message;
}

TEST_F(GameObjectBindings, FindLooksUpActiveGameObjectsByNameOrPath)
{
    // A plain name finds a child at any depth, but a rooted path has to start at the top of a
    // hierarchy, so the rooted child gives null. Inactive objects are not found either.
    EXPECT_EQ("by name=BindingsRoot; child by name=BindingsLeaf; path=BindingsLeaf; rooted path=BindingsLeaf; "
              "rooted child=null; missing=null; inactive=null; same wrapper=true",
              Run(kGameObjectScenarios, "FindByPath"));
}

TEST_F(GameObjectBindings, MessagesReachTheScriptsOfActiveGameObjectsAlongTheHierarchy)
{
    LogCapture log;
    // The hierarchy is Top, Middle, Bottom. Sending stays on one object, upwards goes from the
    // object to the top, and broadcast goes from parent to child. A disabled script still receives
    // messages; an inactive game object does not, yet a broadcast still reaches active children
    // below an inactive parent.
    EXPECT_EQ("send=Middle.Ping(1); upwards=Middle.Ping(2),Top.Ping(2); "
              "broadcast=Top.Ping(3),Middle.Ping(3),Bottom.Ping(3); from a component=Middle.Hello(); "
              "upwards from a component=Bottom.Ping(4),Middle.Ping(4),Top.Ping(4); disabled receiver=Middle.Ping(5); "
              "no receiver=none; inactive=; broadcast below an inactive parent=Middle.Ping(7),Bottom.Ping(7); "
              "broadcast from a component=Middle.Hello(),Bottom.Hello()",
              Run(kGameObjectScenarios, "Messages"));
    // A message nobody takes is no error.
    EXPECT_TRUE(log.GetEntries().empty());
}

TEST_F(ComponentBindings, AComponentWithoutGameObjectRaisesExceptForGameObjectAndActive)
{
    // A bare Component created natively belongs to no game object, a state that components added
    // to a game object do not have.
    Object* component = CreateObjectOfClass(ClassID::Component);
    ASSERT_NE(nullptr, component);
    const std::string raised = kNotAttached;
    // Reading gameObject and active answers null and false; setting active raises like the rest.
    EXPECT_EQ("transform=" + raised + "; renderer=" + raised + "; gameObject=null; active=false; set active=" +
                  raised + "; tag=" + raised + "; CompareTag=" + raised + "; GetComponent=" + raised +
                  "; GetComponent by name=" + raised + "; GetComponents=" + raised + "; SendMessage=" + raised +
                  "; BroadcastMessage=" + raised + "; SendMessageUpwards=" + raised,
              Run(kGameObjectScenarios, "Unattached", {GetManagedWrapper(component)}));
    // Deleted only after the run, because the scenario works on its wrapper.
    DeleteObject(component);
}
