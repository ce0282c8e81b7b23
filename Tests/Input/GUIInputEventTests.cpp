/*
 * Checks how window messages become GUIInputEvent records and how the dispatcher queues them. Most
 * tests call GUIInputEvent::FromWindowMessage on rows of a table and compare the fields; the last
 * two go through QueueGUIInputEventFromMessage and look at the dispatcher. The conversion
 * remembers the previous mouse position between calls, so the order of rows matters in the motion
 * tests. That memory, the dispatcher, the platform source and the screen height source are global,
 * which is why the fixture resets them on both sides of a test or puts them back afterwards.
 */
#include <string>
#include <vector>

#include "Runtime/Input/GUIEventDispatcher.h"
#include "Runtime/Input/GUIInputEvent.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/VirtualKeyCodes.h"
#include "Tests/Input/InputTestSupport.h"

using namespace inputtest;

namespace
{
// MoveTo flips y against this height: client y 90 becomes 240 - 90 - 1 = 149, counted from the
// bottom.
const int32_t kScreenHeight = 240;
// Bit 31 of a key message's lParam is the transition bit, which Windows sets when the key is being
// released.
const WindowLParam kReleased = WindowLParam(1) << 31;

WindowWParam Wheel(int16_t amount)
{
    // The signed amount sits in the high word. Going through uint16_t stops the sign from
    // spreading: -240 becomes 0xFF10 and then 0xFF100000. The low word, which holds the button
    // flags, stays 0.
    return WindowWParam(static_cast<uint16_t>(amount)) << 16;
}

// Gives each test a fresh input manager, an empty dispatcher and no remembered mouse position.
class GUIInputEventTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and taken down last, so the input state here is built
        // and undone while the base's is in place.
        ManagerTest::SetUp();
        BuildKeyCodeTable();
        ResetGUIInputEventState();
        GetGUIEventDispatcher().Clear();
        SetGUIScreenHeightSource([]() { return kScreenHeight; });
        m_Input = &CreateInputManager();
    }
    void TearDown() override
    {
        // The sources are global, so they are put back here; otherwise a later test would still
        // read this fixture's height or a test's key stub.
        SetGUIScreenHeightSource(nullptr);
        GetInputPlatformSource() = InputPlatformSource();
        GetGUIEventDispatcher().Clear();
        ResetGUIInputEventState();
        ManagerTest::TearDown();
    }

    // The cursor at client pixel (x, y), y from the top, as the back-end hands it to the manager.
    void MoveTo(float x, float y) { m_Input->SetMousePosition(Vector2f(x, kScreenHeight - y - 1)); }
    // A mouse message's position: client pixel (x, y), y from the top.
    static WindowLParam At(int x, int y) { return static_cast<WindowLParam>(MakeWordPair(x, y)); }

    InputManager* m_Input = nullptr;
};

TEST_F(GUIInputEventTest, MouseButtonsAndClickCounts)
{
    struct Case
    {
        uint32_t message;
        int32_t type;
        int32_t button;
        int32_t clickCount;
    };
    // Windows sends the double-click message in place of the second button-down, so that message
    // alone has to carry the count of 2. The extra mouse buttons give no event, and their row
    // expects zeros throughout.
    const Case cases[] = {
        {WM_LBUTTONDOWN, GUIInputEvent::kMouseDown, 0, 1}, {WM_LBUTTONDBLCLK, GUIInputEvent::kMouseDown, 0, 2},
        {WM_LBUTTONUP, GUIInputEvent::kMouseUp, 0, 1},     {WM_RBUTTONDOWN, GUIInputEvent::kMouseDown, 1, 1},
        {WM_RBUTTONDBLCLK, GUIInputEvent::kMouseDown, 1, 2}, {WM_RBUTTONUP, GUIInputEvent::kMouseUp, 1, 1},
        {WM_MBUTTONDOWN, GUIInputEvent::kMouseDown, 2, 1}, {WM_MBUTTONDBLCLK, GUIInputEvent::kMouseDown, 2, 2},
        {WM_MBUTTONUP, GUIInputEvent::kMouseUp, 2, 1},     {WM_XBUTTONDOWN, GUIInputEvent::kIgnore, 0, 0},
    };
    // The manager still holds the cursor of the frame before: a mouse event carries its own place.
    MoveTo(90, 90);
    for (const Case& c : cases)
    {
        // With At(10, 20) the event has to read (10, 21), not the (90, 90) that MoveTo gave the
        // manager.
        GUIInputEvent e = GUIInputEvent::FromWindowMessage(c.message, 0, At(10, 20));
        EXPECT_EQ(c.type, e.type) << c.message;
        EXPECT_EQ(c.button, e.button) << c.message;
        EXPECT_EQ(c.clickCount, e.clickCount) << c.message;
        // Pressure is 1 for button-up as well as button-down; only the ignored message leaves it
        // at 0.
        EXPECT_EQ(c.type == GUIInputEvent::kIgnore ? 0.0f : 1.0f, e.pressure) << c.message;
        // The event's y is the client y plus 1.
        if (c.type != GUIInputEvent::kIgnore)
        {
            EXPECT_EQ(10.0f, e.mousePosition[0]);
            EXPECT_EQ(21.0f, e.mousePosition[1]);
        }
        EXPECT_EQ(nullptr, e.commandName);
    }
}

TEST_F(GUIInputEventTest, MovesAndDragsMeasureFromThePreviousMouseEvent)
{
    struct Case
    {
        float x, y;
        WindowWParam buttons;
        int32_t type;
        int32_t button;
        float dx, dy;
    };
    // Rows build on each other, since each delta is taken from the row before. The first row's y
    // of 9 is stored as 10, hence dy 10 from the origin; the last goes from (9, 4) to (-3, -2),
    // hence -12 and -6. While dragging, button is a sum and not an index: left adds 0, right adds
    // 1 and middle adds 2, so right with middle gives 3.
    const Case cases[] = {
        // The first measures from (0, 0).
        {5, 9, 0, GUIInputEvent::kMouseMove, 0, 5, 10},
        {5, 9, 0, GUIInputEvent::kIgnore, 0, 0, 0}, // no motion
        {7, 9, MK_LBUTTON, GUIInputEvent::kMouseDrag, 0, 2, 0},
        {8, 9, MK_LBUTTON | MK_RBUTTON, GUIInputEvent::kMouseDrag, 1, 1, 0},
        {9, 9, MK_LBUTTON | MK_MBUTTON, GUIInputEvent::kMouseDrag, 2, 1, 0},
        {9, 4, MK_RBUTTON | MK_MBUTTON, GUIInputEvent::kMouseDrag, 3, 0, -5},
        {9, 4, MK_RBUTTON, GUIInputEvent::kIgnore, 1, 0, 0},
        // Dragged out past the window's top left corner: the message's words are signed.
        {-3, -2, MK_LBUTTON, GUIInputEvent::kMouseDrag, 0, -12, -6},
    };
    for (const Case& c : cases)
    {
        // The coordinates are cast to int because the table keeps them as floats for the
        // comparisons below; the values are whole, so nothing is lost.
        GUIInputEvent e = GUIInputEvent::FromWindowMessage(WM_MOUSEMOVE, c.buttons,
                                                           At(static_cast<int>(c.x), static_cast<int>(c.y)));
        EXPECT_EQ(c.type, e.type) << c.x << "," << c.y;
        EXPECT_EQ(c.button, e.button) << c.x << "," << c.y;
        EXPECT_EQ(c.dx, e.delta[0]) << c.x << "," << c.y;
        EXPECT_EQ(c.dy, e.delta[1]) << c.x << "," << c.y;
        // Checked on ignored rows too: an event without motion still reports its position.
        EXPECT_EQ(c.x, e.mousePosition[0]);
        EXPECT_EQ(c.y + 1, e.mousePosition[1]);
    }
}

TEST_F(GUIInputEventTest, WheelScrollsThreeANotchAndRecordsThePosition)
{
    struct Case
    {
        uint32_t message;
        int16_t amount;
        float dx, dy;
    };
    // One notch is 120 units and scrolls by 3. The vertical wheel changes sign, so -240 gives 6,
    // while the horizontal wheel keeps it, so 120 gives 3.
    const Case cases[] = {
        {WM_MOUSEWHEEL, 120, 0, -3}, // away from the user
        {WM_MOUSEWHEEL, -240, 0, 6},
        {WM_MOUSEHWHEEL, 120, 3, 0}, // tilt right
        {WM_MOUSEHWHEEL, -120, -3, 0},
    };
    for (const Case& c : cases)
    {
        // The position is the same in each row, so the motion check after the loop can only pass
        // if the wheel messages stored it.
        GUIInputEvent e = GUIInputEvent::FromWindowMessage(c.message, Wheel(c.amount), At(30, 40));
        EXPECT_EQ(GUIInputEvent::kScrollWheel, e.type);
        EXPECT_EQ(c.dx, e.delta[0]) << c.amount;
        EXPECT_EQ(c.dy, e.delta[1]) << c.amount;
    }
    // The wheel recorded where the mouse was: no motion since.
    EXPECT_EQ(GUIInputEvent::kIgnore, GUIInputEvent::FromWindowMessage(WM_MOUSEMOVE, 0, At(30, 40)).type);
}

TEST_F(GUIInputEventTest, KeysCodesAndTheFunctionKeyRule)
{
    struct Case
    {
        uint32_t virtualKey;
        WindowLParam lParam;
        int32_t type;
        uint16_t keyCode;
        bool function;
    };
    // The extended bit tells twin keys apart: VK_CONTROL is 306 without it and 305 with it. Return
    // stays 13 either way, unlike in the back-end's key messages, where the keypad's Enter has its
    // own code. Letters take the lower-case character, so 'A' gives 97. The function flag is
    // worked out apart from the event type: 0x1FF is ignored and yet carries it.
    const Case cases[] = {
        {'A', 0, GUIInputEvent::kKeyDown, 97, false},
        {'5', 0, GUIInputEvent::kKeyDown, 53, false},
        {VK_NUMPAD0, 0, GUIInputEvent::kKeyDown, 256, false},
        {VK_LEFT, kExtended, GUIInputEvent::kKeyDown, 276, true},
        {VK_PRIOR, 0, GUIInputEvent::kKeyDown, 280, true},
        {VK_DELETE, 0, GUIInputEvent::kKeyDown, 127, true},
        {VK_F1, 0, GUIInputEvent::kKeyDown, 282, true},
        {VK_OEM_1, 0, GUIInputEvent::kKeyDown, 59, true},
        {VK_BACK, 0, GUIInputEvent::kKeyDown, 8, true},
        {VK_CONTROL, 0, GUIInputEvent::kKeyDown, 306, true},
        {VK_CONTROL, kExtended, GUIInputEvent::kKeyDown, 305, true},
        {VK_MENU, kExtended, GUIInputEvent::kKeyDown, 307, true},
        {VK_RETURN, 0, GUIInputEvent::kKeyDown, 13, false},
        {VK_RETURN, kExtended, GUIInputEvent::kKeyDown, 13, false}, // the keypad Enter too
        {VK_SHIFT, 0, GUIInputEvent::kIgnore, 0, false},
        {0x1FF, 0, GUIInputEvent::kIgnore, 0, true}, // beyond the table
    };
    for (const Case& c : cases)
    {
        GUIInputEvent e = GUIInputEvent::FromWindowMessage(WM_KEYDOWN, c.virtualKey, c.lParam);
        EXPECT_EQ(c.type, e.type) << c.virtualKey;
        EXPECT_EQ(c.keyCode, e.keyCode) << c.virtualKey;
        EXPECT_EQ(c.function, (e.modifiers & GUIInputEvent::kFunctionKey) != 0) << c.virtualKey;
        // A key message brings only the key code; the text comes separately with WM_CHAR.
        EXPECT_EQ(0, e.character);
        EXPECT_EQ(0.0f, e.pressure);
        EXPECT_EQ(0, e.clickCount);
    }
    // Windows uses the WM_SYS variants for keys pressed with Alt held, and they count as ordinary
    // key events.
    EXPECT_EQ(GUIInputEvent::kKeyUp, GUIInputEvent::FromWindowMessage(WM_SYSKEYUP, 'A', kReleased).type);
}

TEST_F(GUIInputEventTest, TypedCharacters)
{
    struct Case
    {
        uint16_t unit;
        WindowLParam lParam;
        int32_t type;
        uint16_t character;
    };
    // Carriage return 13 is turned into line feed 10. Backspace and 127 are ignored as text but
    // keep their character in the record, whereas a message with the release bit is ignored with
    // character 0.
    const Case cases[] = {
        {'a', 0, GUIInputEvent::kKeyDown, 'a'},
        {13, 0, GUIInputEvent::kKeyDown, 10},
        {9, 0, GUIInputEvent::kKeyDown, 9},
        {8, 0, GUIInputEvent::kIgnore, 8},
        {127, 0, GUIInputEvent::kIgnore, 127},
        {'a', kReleased, GUIInputEvent::kIgnore, 0},
        // The two halves of a character outside the basic plane pass as they are.
        {0xD83D, 0, GUIInputEvent::kKeyDown, 0xD83D},
        {0xDE00, 0, GUIInputEvent::kKeyDown, 0xDE00},
    };
    for (const Case& c : cases)
    {
        GUIInputEvent e = GUIInputEvent::FromWindowMessage(WM_CHAR, c.unit, c.lParam);
        EXPECT_EQ(c.type, e.type) << c.unit;
        EXPECT_EQ(c.character, e.character) << c.unit;
        // The mirror image of key messages: typed text has a character and no key code.
        EXPECT_EQ(0, e.keyCode) << c.unit;
    }
    // A dead key is an accent waiting for its letter; Windows sends the combined character later
    // as WM_CHAR.
    EXPECT_EQ(GUIInputEvent::kIgnore, GUIInputEvent::FromWindowMessage(WM_DEADCHAR, 'a', 0).type);
}

TEST_F(GUIInputEventTest, ModifiersAreReadForInputEventsOnly)
{
    // Stands in for the live keyboard: Shift, the right Windows key and Caps Lock read as down, so
    // one Windows key is enough for kCommand.
    GetInputPlatformSource().isVirtualKeyDown = [](uint32_t vk) {
        return vk == VK_SHIFT || vk == VK_RWIN || vk == VK_CAPITAL;
    };
    GUIInputEvent key = GUIInputEvent::FromWindowMessage(WM_KEYDOWN, 'A', 0);
    // Compared whole, so a stray extra bit, such as the function key flag on a letter, would fail
    // here.
    EXPECT_EQ(GUIInputEvent::kShift | GUIInputEvent::kCommand | GUIInputEvent::kCapsLock, key.modifiers);
    // Shift alone is ignored, yet shows in the other events.
    EXPECT_EQ(GUIInputEvent::kIgnore, GUIInputEvent::FromWindowMessage(WM_KEYDOWN, VK_SHIFT, 0).type);
    // Masked down to Shift, because the stub also holds the Windows key and Caps Lock down.
    EXPECT_EQ(GUIInputEvent::kShift, GUIInputEvent::FromWindowMessage(WM_LBUTTONDOWN, 0, 0).modifiers &
                                         GUIInputEvent::kShift);
    // The same keys are still down, but a message that is not input leaves the modifiers at 0.
    EXPECT_EQ(0, GUIInputEvent::FromWindowMessage(WM_PAINT, 0, 0).modifiers);
}

TEST_F(GUIInputEventTest, ReturnMakesTwoQueuedKeyDowns)
{
    // Made before the clock is set, because the input time expected at the end is 5.0 and not the
    // clock's own 1005.0.
    CreateTimeManager();
    ManualClock::Now() = 1005.0;
    // One press of Return arrives as two messages, so a listener gets the key code 13 from the
    // first event and the line feed 10 from the second. Neither event carries both.
    QueueGUIInputEventFromMessage(nullptr, WM_KEYDOWN, VK_RETURN, 0);
    QueueGUIInputEventFromMessage(nullptr, WM_CHAR, 13, 0);
    const std::vector<GUIInputEvent>& queued = GetGUIEventDispatcher().GetQueuedEvents();
    // An ASSERT, because the lines below index the queue and a shorter one would be read past its
    // end.
    ASSERT_EQ(2u, queued.size());
    EXPECT_EQ(GUIInputEvent::kKeyDown, queued[0].type);
    EXPECT_EQ(13, queued[0].keyCode);
    EXPECT_EQ(0, queued[0].character);
    EXPECT_EQ(GUIInputEvent::kKeyDown, queued[1].type);
    EXPECT_EQ(0, queued[1].keyCode);
    EXPECT_EQ(10, queued[1].character);
    EXPECT_EQ(5.0, GetGUIEventDispatcher().GetLastInputTime());
}

TEST_F(GUIInputEventTest, DispatcherKeepsOnlyTheLastMoveAndDropsIgnored)
{
    GUIEventDispatcher& dispatcher = GetGUIEventDispatcher();
    // A move is kept as the last event but never enters the queue, so a run of moves cannot fill
    // it.
    QueueGUIInputEventFromMessage(nullptr, WM_MOUSEMOVE, 0, At(1, 1));
    EXPECT_TRUE(dispatcher.GetQueuedEvents().empty());
    EXPECT_EQ(GUIInputEvent::kMouseMove, dispatcher.GetLastEvent().type);
    // An ignored event leaves no trace: the last event is still the move.
    QueueGUIInputEventFromMessage(nullptr, WM_PAINT, 0, 0);
    EXPECT_EQ(GUIInputEvent::kMouseMove, dispatcher.GetLastEvent().type);
    QueueGUIInputEventFromMessage(nullptr, WM_LBUTTONDOWN, 0, 0);
    ASSERT_EQ(1u, dispatcher.GetQueuedEvents().size());
    EXPECT_EQ(GUIInputEvent::kMouseDown, dispatcher.GetLastEvent().type);

    // A queued event owns a copy of its command name.
    GUIInputEvent named;
    named.type = GUIInputEvent::kKeyUp;
    named.SetCommandName("Copy");
    dispatcher.QueueEvent(named);
    // Drops the original's name after queuing. Had the queue kept only the pointer, the checks
    // below would read a name the event no longer holds.
    named.SetCommandName(nullptr);
    ASSERT_NE(nullptr, dispatcher.GetQueuedEvents().back().commandName);
    EXPECT_STREQ("Copy", dispatcher.GetQueuedEvents().back().commandName);
    // Copying over an event frees the name it held; a record copied onto itself keeps its own.
    GUIInputEvent copy;
    copy.SetCommandName("Old");
    copy.CopyFrom(dispatcher.GetQueuedEvents().back());
    EXPECT_STREQ("Copy", copy.commandName);
    // Compares addresses, not text: the copy must have its own storage, or two events would share
    // one name.
    EXPECT_NE(dispatcher.GetQueuedEvents().back().commandName, copy.commandName);
    // The text passed in is the very buffer the event holds, so it must not be freed before it has
    // been copied.
    copy.SetCommandName(copy.commandName);
    EXPECT_STREQ("Copy", copy.commandName);
}
} // namespace
