// Delivery of GUI events to OnGUI scripts through a recording caller: the order of the scripts and
// the windows for input and repaint, using an event, keyboard focus and tab search, the mouse-used
// answer, and scripts that join, leave or are destroyed while an event is delivered.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/GUI/GUIEventDelivery.h"
#include "Runtime/Input/GUIEventDispatcher.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/TestSupport/EngineClassTables.h"

namespace
{
// One test script: an object standing for the behaviour, its list node and what it does.
struct TestGUIScript
{
    explicit TestGUIScript(Object* object) : object(object), node(object) {}
    Object* object;
    IntrusiveListElement<Object> node;
    std::string name;
    int depth = 1;
    bool layout = true;
    // Uses every input event it gets.
    bool uses = false;
    // Runs at each call, after the call is recorded.
    std::function<void(const GUIInputEvent&)> onCall;
};

class RecordingGUIScriptCalls : public GUIScriptCalls
{
public:
    explicit RecordingGUIScriptCalls(GUIEventDelivery& delivery) : m_Delivery(delivery) {}

    Object* GetScript(IntrusiveListNode& node) override
    {
        return static_cast<IntrusiveListElement<Object>&>(node).GetOwner();
    }
    bool UsesGUILayout(Object& script) override { return Find(script).layout; }
    bool DoGUI(Object& script, const GUIInputEvent& event, int layout, int pass, int windows, int skin) override
    {
        TestGUIScript& test = Find(script);
        Record(test.name + "(" + std::to_string(event.type) + "," + std::to_string(layout) + std::to_string(pass) +
               std::to_string(windows) + std::to_string(skin) + ")");
        if (event.type == GUIEventDelivery::kLayoutEventType)
            m_Delivery.SetDepth(test.depth);
        if (test.onCall)
            test.onCall(event);
        return test.uses && event.type != GUIEventDelivery::kLayoutEventType && event.type != GUIInputEvent::kRepaint;
    }
    bool RunWindows(const GUIInputEvent& event) override
    {
        Record("windows(" + std::to_string(event.type) + ")");
        return windowsUse && event.type != GUIEventDelivery::kLayoutEventType;
    }
    void BeginTabControlSearch() override { Record("BeginTabControlSearch"); }
    void EndTabControlSearch(int direction) override { Record("EndTabControlSearch(" + std::to_string(direction) + ")"); }
    void SetKeyboardControl(int controlID) override { Record("SetKeyboardControl(" + std::to_string(controlID) + ")"); }

    void Add(TestGUIScript& script) { m_Scripts[script.object->GetInstanceID()] = &script; }
    std::string TakeLog()
    {
        std::string log;
        log.swap(m_Log);
        return log;
    }

    bool windowsUse = false;

private:
    TestGUIScript& Find(Object& script) { return *m_Scripts.at(script.GetInstanceID()); }
    void Record(const std::string& call) { m_Log += (m_Log.empty() ? "" : " ") + call; }

    GUIEventDelivery& m_Delivery;
    std::map<int32_t, TestGUIScript*> m_Scripts;
    std::string m_Log;
};

class GUIEventDeliveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        engineclasses::BuildClassAndMessageTables();
        GetGUIEventDispatcher().Clear();
        m_Delivery.SetScriptCalls(&m_Calls);
    }
    void TearDown() override
    {
        for (std::unique_ptr<TestGUIScript>& script : m_Scripts)
        {
            script->node.Unlink();
            if (script->object != nullptr)
                DeleteObject(script->object);
        }
        GetGUIEventDispatcher().Clear();
    }

    // A script that registers at once (as an enabled behaviour with OnGUI does).
    TestGUIScript& AddScript(const std::string& name, int depth, bool uses = false, bool layout = true)
    {
        m_Scripts.emplace_back(new TestGUIScript(CreateObjectOfClass(ClassID::GameObject)));
        TestGUIScript& script = *m_Scripts.back();
        script.name = name;
        script.depth = depth;
        script.uses = uses;
        script.layout = layout;
        m_Calls.Add(script);
        m_Delivery.GetScriptList().PushBack(script.node);
        return script;
    }

    void Destroy(TestGUIScript& script)
    {
        script.node.Unlink();
        DeleteObject(script.object);
        script.object = nullptr;
    }

    static GUIInputEvent Event(int32_t type, uint16_t character = 0, int32_t modifiers = 0)
    {
        GUIInputEvent event;
        event.type = type;
        event.character = character;
        event.modifiers = modifiers;
        return event;
    }

    // Queues the event, delivers the queue and answers what was called.
    std::string Input(const GUIInputEvent& event)
    {
        GetGUIEventDispatcher().QueueEvent(event);
        m_Delivery.ProcessQueuedEvents();
        return m_Calls.TakeLog();
    }
    std::string Repaint()
    {
        m_Delivery.Repaint();
        return m_Calls.TakeLog();
    }

    GUIEventDelivery m_Delivery{GetGUIEventDispatcher()};
    RecordingGUIScriptCalls m_Calls{m_Delivery};
    std::vector<std::unique_ptr<TestGUIScript>> m_Scripts;
};
} // namespace

// The order of delivery, as a table: who is called, in which pass, with which windows flag.
// Calls read name(event type, layout flag, pass flag, windows flag, skin); layout events are 8.
TEST_F(GUIEventDeliveryTest, ScriptsAndWindowsAreCalledInDepthOrder)
{
    struct Script
    {
        const char* name;
        int depth;
        bool uses;
    };
    struct Case
    {
        const char* what;
        std::vector<Script> scripts;
        bool repaint;
        bool windowsUse;
        GUIInputEvent event;
        const char* expected;
    };
    const Case cases[] = {
        {"depths 0 and 2, input: 0, the windows, 2",
         {{"a", 2, false}, {"b", 0, false}},
         false,
         false,
         Event(GUIInputEvent::kKeyDown, 'x'),
         "windows(8) a(8,1100) b(8,1110) b(4,1100) windows(4) a(4,1110)"},
        {"depths 0 and 2, repaint: 2 with the windows flag, then 0",
         {{"a", 2, false}, {"b", 0, false}},
         true,
         false,
         GUIInputEvent(),
         "windows(8) a(8,1100) b(8,1110) windows(7) a(7,1110) b(7,1100)"},
        {"two at depth 1: the windows first; the first uses the event, the second is not called",
         {{"a", 1, true}, {"b", 1, false}},
         false,
         false,
         Event(GUIInputEvent::kKeyDown, 'x'),
         "windows(8) a(8,1100) b(8,1110) windows(4) a(4,1110)"},
        {"the windows use the event: no script is called",
         {{"a", 1, false}},
         false,
         true,
         Event(GUIInputEvent::kKeyUp),
         "windows(8) a(8,1110) windows(5)"},
        {"all at depth 0 or less: the windows come before the last one in input",
         {{"a", -1, false}, {"b", 0, false}},
         false,
         false,
         Event(GUIInputEvent::kKeyUp),
         "windows(8) a(8,1100) b(8,1110) a(5,1100) windows(5) b(5,1110)"},
        {"all at depth 0 or less: in repaint the windows go with the greatest depth",
         {{"a", -1, false}, {"b", 0, false}},
         true,
         false,
         GUIInputEvent(),
         "windows(8) a(8,1100) b(8,1110) windows(7) b(7,1110) a(7,1100)"},
        {"an unused press clears keyboard control",
         {{"a", 1, false}},
         false,
         false,
         Event(GUIInputEvent::kMouseDown),
         "windows(8) a(8,1110) windows(0) a(0,1110) SetKeyboardControl(0)"},
        {"a used press keeps it",
         {{"a", 1, true}},
         false,
         false,
         Event(GUIInputEvent::kMouseDown),
         "windows(8) a(8,1110) windows(0) a(0,1110)"},
        {"Shift+Tab unused ends the tab search backwards",
         {{"a", 1, false}},
         false,
         false,
         Event(GUIInputEvent::kKeyDown, 9, GUIInputEvent::kShift),
         "BeginTabControlSearch windows(8) a(8,1110) windows(4) a(4,1110) EndTabControlSearch(-1)"},
        {"Tab (character 25 too) used: no end of the search",
         {{"a", 1, true}},
         false,
         false,
         Event(GUIInputEvent::kKeyDown, 25),
         "BeginTabControlSearch windows(8) a(8,1110) windows(4) a(4,1110)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const Script& s : c.scripts)
            AddScript(s.name, s.depth, s.uses);
        m_Calls.windowsUse = c.windowsUse;
        EXPECT_EQ(c.expected, c.repaint ? Repaint() : Input(c.event));
        TearDown();
        m_Scripts.clear();
    }
}

// Scripts without layout are called at once in the gathering pass (depth 1, no flags), and with no
// layout script there is no windows pass, no tab end and no keyboard update; with no script at
// all the mouse is not used.
TEST_F(GUIEventDeliveryTest, ScriptsWithoutLayoutAreCalledAloneAndNothingElseRuns)
{
    AddScript("plain", 5, true, false);
    m_Delivery.SetKeyboardScript(12345);
    m_Delivery.SetDepth(7);
    EXPECT_EQ("BeginTabControlSearch plain(4,0000)", Input(Event(GUIInputEvent::kKeyDown, 9)));
    EXPECT_EQ(12345, m_Delivery.GetKeyboardScript());
    EXPECT_EQ(1, m_Delivery.GetDepth());
    TearDown();
    m_Scripts.clear();
    EXPECT_EQ("", Input(Event(GUIInputEvent::kMouseDown)));
}

// Keyboard focus stays with a script of the dispatch list, else goes to the first (smallest
// depth); the current script is the last one called, none once destroyed.
TEST_F(GUIEventDeliveryTest, KeyboardFocusStaysInTheListOrGoesToTheFirst)
{
    TestGUIScript& high = AddScript("high", 3);
    TestGUIScript& low = AddScript("low", -2);
    Input(Event(GUIInputEvent::kKeyUp));
    EXPECT_EQ(low.object->GetInstanceID(), m_Delivery.GetKeyboardScript());
    EXPECT_EQ(high.object, m_Delivery.GetCurrentScript());
    EXPECT_FALSE(m_Delivery.CurrentScriptHasKeyboardFocus());

    m_Delivery.SetKeyboardScript(high.object->GetInstanceID());
    Input(Event(GUIInputEvent::kKeyUp));
    EXPECT_EQ(high.object->GetInstanceID(), m_Delivery.GetKeyboardScript());
    EXPECT_TRUE(m_Delivery.CurrentScriptHasKeyboardFocus());

    Destroy(high);
    EXPECT_EQ(nullptr, m_Delivery.GetCurrentScript());
    Input(Event(GUIInputEvent::kKeyUp));
    EXPECT_EQ(low.object->GetInstanceID(), m_Delivery.GetKeyboardScript());
}

// The mouse-used answer: or-ed with whether each press and release was used, cleared by every
// repaint, set by scripts only while repainting.
TEST_F(GUIEventDeliveryTest, TheMouseIsUsedByPressesAndReleasesAndSetOnlyInRepaint)
{
    TestGUIScript& script = AddScript("a", 1, true);
    m_Delivery.SetMouseUsed(true);
    EXPECT_FALSE(m_Delivery.GetMouseUsed()) << "outside a repaint";
    Input(Event(GUIInputEvent::kMouseUp));
    EXPECT_TRUE(m_Delivery.GetMouseUsed());
    script.uses = false;
    Input(Event(GUIInputEvent::kMouseDown));
    EXPECT_TRUE(m_Delivery.GetMouseUsed()) << "or-ed";
    script.onCall = [this](const GUIInputEvent& event) {
        if (event.type == GUIInputEvent::kRepaint)
        {
            EXPECT_TRUE(m_Delivery.IsRepainting());
            m_Delivery.SetMouseUsed(true);
        }
    };
    Repaint();
    EXPECT_TRUE(m_Delivery.GetMouseUsed());
    EXPECT_FALSE(m_Delivery.IsRepainting());
    script.onCall = nullptr;
    Repaint();
    EXPECT_FALSE(m_Delivery.GetMouseUsed());
}

// A mouse move is never delivered by itself, but the next repaint carries its position.
TEST_F(GUIEventDeliveryTest, AMouseMoveIsCarriedByTheNextRepaint)
{
    TestGUIScript& script = AddScript("a", 1);
    float seen[2] = {0, 0};
    script.onCall = [&seen](const GUIInputEvent& event) {
        seen[0] = event.mousePosition[0];
        seen[1] = event.mousePosition[1];
    };
    GUIInputEvent move = Event(GUIInputEvent::kMouseMove);
    move.mousePosition[0] = 17;
    move.mousePosition[1] = 23;
    EXPECT_EQ("", Input(move));
    EXPECT_EQ("windows(8) a(8,1110) windows(7) a(7,1110)", Repaint());
    EXPECT_EQ(17, seen[0]);
    EXPECT_EQ(23, seen[1]);
}

// While an event is delivered: a script that joins during gathering is not visited (it gets the
// next event), one destroyed after its layout call is not called again, and one destroyed by an
// earlier script before its layout call is skipped there.
TEST_F(GUIEventDeliveryTest, ScriptsJoiningOrDestroyedDuringDeliveryAreSkipped)
{
    TestGUIScript& first = AddScript("first", 0, false, false);
    TestGUIScript& second = AddScript("second", 1);
    TestGUIScript& third = AddScript("third", 2);
    TestGUIScript* late = nullptr;
    first.onCall = [&](const GUIInputEvent&) {
        if (late == nullptr)
            late = &AddScript("late", 1);
    };
    second.onCall = [&](const GUIInputEvent& event) {
        if (event.type == GUIInputEvent::kKeyUp)
            Destroy(third);
    };
    EXPECT_EQ("first(5,0000) windows(8) second(8,1100) third(8,1110) windows(5) second(5,1110)",
              Input(Event(GUIInputEvent::kKeyUp)));
    ASSERT_NE(nullptr, late);
    // Now collected before "second", "late" destroys it in its layout call: "second" is skipped
    // and "late" is the last one called in the layout pass, and alone in the walk.
    first.onCall = nullptr;
    late->onCall = [&](const GUIInputEvent& event) {
        if (event.type == GUIEventDelivery::kLayoutEventType && second.object != nullptr)
            Destroy(second);
    };
    EXPECT_EQ("first(5,0000) windows(8) late(8,1100) windows(5) late(5,1110)", Input(Event(GUIInputEvent::kKeyUp)));
}

// Events of any type, NaN positions: delivered as they are, nothing breaks.
TEST_F(GUIEventDeliveryTest, OddEventsAreDeliveredAsTheyAre)
{
    AddScript("a", 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int32_t type : {-5, 3, 6, 9, 10, 12, 1000})
    {
        GUIInputEvent event = Event(type);
        event.mousePosition[0] = nan;
        event.delta[1] = nan;
        EXPECT_EQ("windows(8) a(8,1110) windows(" + std::to_string(type) + ") a(" + std::to_string(type) + ",1110)",
                  Input(event))
            << type;
    }
    EXPECT_EQ("", Input(Event(GUIInputEvent::kIgnore))) << "never queued";
}

// Each script starts its OnGUI without keyboard control, whatever the script before it claimed.
TEST_F(GUIEventDeliveryTest, KeyboardControlIsClearedBeforeEachScript)
{
    std::vector<bool> seen;
    TestGUIScript& a = AddScript("a", 1);
    TestGUIScript& b = AddScript("b", 2);
    auto claim = [this, &seen](const GUIInputEvent&) {
        seen.push_back(m_Delivery.GetHasKeyboardControl());
        m_Delivery.SetHasKeyboardControl();
    };
    a.onCall = claim;
    b.onCall = claim;
    Repaint();
    // Layout a, b; repaint b, a: every call began cleared.
    EXPECT_EQ(std::vector<bool>(4, false), seen);
    EXPECT_TRUE(m_Delivery.GetHasKeyboardControl()) << "the last script's claim stays readable after it";
}
