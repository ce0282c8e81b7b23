/*
 * Pins down how raw device state becomes key, button and axis answers. Tests feed keys, sticks,
 * mouse and window motion in through setters, UpdateAxes folds them into the configured axes,
 * queries read the result by name, and NextFrame drops whatever belongs to a single frame. Axis
 * tests use either the default axes or a list installed with SetAxes, with expected values worked
 * out from rate, step and scale. Since NextFrame clears motion and key transitions, those are
 * checked before it runs. The last two tests need no manager and look at InputAxis alone.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Input/KeyCode.h"
#include "Tests/Input/InputTestSupport.h"

using namespace inputtest;

namespace
{
// GoogleTest builds a new fixture object for each test, and SetUp creates a manager for it, so
// keys, sticks and axis lists changed by one test are set up again for the next.
class InputManagerTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        input = &CreateInputManager();
    }

    // Changes the state of one key only. Button axes don't move until UpdateAxes runs, while
    // GetKey and GetButton answer at once.
    void Press(const char* key) { input->SetKeyState(KeyCodeFromName(key), true); }
    void Release(const char* key) { input->SetKeyState(KeyCodeFromName(key), false); }
    // One frame: axes updated over the step, then the per-frame state cleared.
    void Frame(float deltaTime)
    {
        // The update has to come first: NextFrame zeroes mouse and window motion and forgets
        // presses and releases, so the opposite order would hide them from the axes.
        input->UpdateAxes(deltaTime);
        input->NextFrame();
    }
    // Picks by position because names repeat in the default list: "Vertical" is both 1 (keys) and
    // 12 (joystick). The index is not checked, and the reference should not be kept across SetAxes
    // or ResetToDefaults, which replace the list.
    const InputAxis& Axis(size_t index) const { return input->GetAxes()[index]; }

    // Set in SetUp from the reference CreateInputManager returns; the fixture itself does not
    // delete it.
    InputManager* input = nullptr;
};

TEST_F(InputManagerTest, RegisteredAsGlobalManagerInSlotOne)
{
    const ClassRTTI* rtti = LookupClassRTTI(ClassID::InputManager);
    ASSERT_NE(nullptr, rtti);
    EXPECT_STREQ("InputManager", rtti->name);
    EXPECT_EQ(ClassID::GlobalGameManager, rtti->base->classID);
    EXPECT_FALSE(rtti->isAbstract);
    // The global accessor must return the very object the fixture created, not just one of the
    // same class.
    EXPECT_EQ(input, GetInputManager());
    EXPECT_EQ(ClassID::InputManager, input->GetClassIDOfInstance());
    EXPECT_STREQ("InputManager", input->GetName());
}

TEST_F(InputManagerTest, StartsWithTheDefaultAxes)
{
    struct Expected
    {
        const char* name;
        // 0 is a button axis, 1 mouse motion, 2 a joystick axis and 3 window motion.
        int32_t type;
        const char* buttons[4]; // positive, negative, alt positive, alt negative
        int32_t axis;
        // For button axes gravity and sensitivity are rates per second: 3 takes a third of a
        // second to reach 1, while 1000 gets there within one ordinary frame (1000 x 1/60 is far
        // above 1). Motion and joystick axes use sensitivity as a plain factor.
        float gravity, dead, sensitivity;
        bool snap, invert;
    };
    const Expected expected[] = {
        {"Horizontal", 0, {"right", "left", "d", "a"}, 0, 3, 0.001f, 3, true, false},
        {"Vertical", 0, {"up", "down", "w", "s"}, 0, 3, 0.001f, 3, true, false},
        {"Fire1", 0, {"left ctrl", "", "mouse 0", ""}, 0, 1000, 0.001f, 1000, false, false},
        {"Fire2", 0, {"left alt", "", "mouse 1", ""}, 0, 1000, 0.001f, 1000, false, false},
        {"Fire3", 0, {"left cmd", "", "mouse 2", ""}, 0, 1000, 0.001f, 1000, false, false},
        {"Jump", 0, {"space", "", "", ""}, 0, 1000, 0.001f, 1000, false, false},
        {"Mouse X", 1, {"", "", "", ""}, 0, 0, 0, 0.1f, false, false},
        {"Mouse Y", 1, {"", "", "", ""}, 1, 0, 0, 0.1f, false, false},
        {"Mouse ScrollWheel", 1, {"", "", "", ""}, 2, 0, 0, 0.1f, false, false},
        {"Window Shake X", 3, {"", "", "", ""}, 0, 0, 0, 0.1f, false, false},
        {"Window Shake Y", 3, {"", "", "", ""}, 1, 0, 0, 0.1f, false, false},
        {"Horizontal", 2, {"", "", "", ""}, 0, 0, 0.19f, 1, false, false},
        {"Vertical", 2, {"", "", "", ""}, 1, 0, 0.19f, 1, false, true},
        {"Fire1", 0, {"joystick button 0", "", "", ""}, 0, 1000, 0.001f, 1000, false, false},
        {"Fire2", 0, {"joystick button 1", "", "", ""}, 0, 1000, 0.001f, 1000, false, false},
        {"Fire3", 0, {"joystick button 2", "", "", ""}, 0, 1000, 0.001f, 1000, false, false},
        {"Jump", 0, {"joystick button 3", "", "", ""}, 0, 1000, 0.001f, 1000, false, false},
    };
    ASSERT_EQ(17u, input->GetAxes().size());
    for (size_t i = 0; i < 17; ++i)
    {
        // The index goes into failure messages because the name alone is ambiguous: "Fire1" is
        // entry 2 and entry 13.
        SCOPED_TRACE(i);
        const InputAxis& axis = Axis(i);
        const Expected& e = expected[i];
        EXPECT_EQ(e.name, axis.m_Name);
        EXPECT_EQ(e.type, axis.type);
        EXPECT_EQ(e.buttons[0], KeyNameFromCode(axis.positiveButton));
        EXPECT_EQ(e.buttons[1], KeyNameFromCode(axis.negativeButton));
        EXPECT_EQ(e.buttons[2], KeyNameFromCode(axis.altPositiveButton));
        EXPECT_EQ(e.buttons[3], KeyNameFromCode(axis.altNegativeButton));
        EXPECT_EQ(e.axis, axis.axis);
        EXPECT_EQ(e.gravity, axis.gravity);
        EXPECT_EQ(e.dead, axis.dead);
        EXPECT_EQ(e.sensitivity, axis.sensitivity);
        EXPECT_EQ(e.snap, axis.snap);
        EXPECT_EQ(e.invert, axis.invert);
        EXPECT_EQ(0, axis.joyNum);
        EXPECT_TRUE(axis.descriptiveName.empty());
        EXPECT_TRUE(axis.descriptiveNegativeName.empty());
        EXPECT_EQ(0.0f, axis.value);
        EXPECT_EQ(0.0f, axis.rawValue);
    }
    // The exact single-precision pattern of 0.19f, compared as bits so that not even the last
    // place may differ.
    EXPECT_EQ(0x3E428F5Cu, FloatBits(Axis(12).dead));
    // An unbound button is no key at all.
    EXPECT_EQ(kNoKeyCode, Axis(2).negativeButton);
}

TEST_F(InputManagerTest, ResetToDefaultsReplacesTheAxesAndClearsComposition)
{
    // A single custom axis makes the later count of 17 meaningful: the defaults must replace the
    // list, not be appended to it, which would give 18.
    input->SetAxes(std::vector<InputAxis>(1, InputAxis("Custom")));
    input->SetCompositionString("ka");
    ASSERT_EQ(1u, input->GetAxes().size());
    input->ResetToDefaults();
    EXPECT_EQ(17u, input->GetAxes().size());
    EXPECT_EQ("Horizontal", Axis(0).m_Name);
    EXPECT_TRUE(input->GetCompositionString().empty());
}

TEST_F(InputManagerTest, KeyTransitionsWithinAFrame)
{
    const int space = KeyCodeFromName("space");
    EXPECT_FALSE(input->GetKey(space));

    // Pressed and released between two frames: seen as down, up and held in that frame.
    input->SetKeyState(space, true);
    // The release must not cancel the press, or a tap shorter than a frame would be lost to code
    // that polls once per frame.
    input->SetKeyState(space, false);
    EXPECT_TRUE(input->GetKeyDown(space));
    EXPECT_TRUE(input->GetKeyUp(space));
    EXPECT_TRUE(input->GetKey(space));
    input->NextFrame();
    EXPECT_FALSE(input->GetKey(space));
    EXPECT_FALSE(input->GetKeyDown(space));
    EXPECT_FALSE(input->GetKeyUp(space));

    // Held across frames: down once, then held; a repeated press is not a new one.
    input->SetKeyState(space, true);
    input->NextFrame();
    // Stands for a key repeat: the key is already held, so no new down transition may be recorded.
    input->SetKeyState(space, true);
    EXPECT_TRUE(input->GetKey(space));
    EXPECT_FALSE(input->GetKeyDown(space));
    input->SetKeyState(space, false);
    EXPECT_TRUE(input->GetKeyUp(space));
    // Unlike the quick tap above, this key went down in an earlier frame, so its release ends the
    // held state immediately.
    EXPECT_FALSE(input->GetKey(space));
    input->NextFrame();
    // A release of a key that is not held is not a release.
    input->SetKeyState(space, false);
    EXPECT_FALSE(input->GetKeyUp(space));
}

TEST_F(InputManagerTest, CodesOutsideTheTableAreIgnored)
{
    // kKeyCodeCount is the first code past the end of the table, the usual off-by-one case; the
    // others lie below it, far above it, or mean "no key".
    const int codes[] = {kNoKeyCode, -1, kKeyCodeCount, 100000};
    for (int code : codes)
    {
        input->SetKeyState(code, true);
        EXPECT_FALSE(input->GetKey(code)) << code;
        EXPECT_FALSE(input->GetKeyDown(code)) << code;
        EXPECT_FALSE(input->GetKeyUp(code)) << code;
    }
    // Shows that none of the rejected writes landed on some other key inside the table.
    EXPECT_FALSE(input->GetAnyKey());
    // Unbound buttons of the default axes stay quiet.
    input->UpdateAxes(0.1f);
    // "Fire1" has no negative button, so if kNoKeyCode could be stored as held, this axis would
    // wrongly report a pressed button.
    EXPECT_FALSE(input->GetButton("Fire1"));
    EXPECT_EQ(0.0f, input->GetAxis("Jump"));
}

TEST_F(InputManagerTest, AnyKeyAndFirstKeyDown)
{
    // An arbitrary marker: when no key went down, GetFirstKeyDown returns false and leaves the
    // caller's variable as it was.
    int code = -7;
    EXPECT_FALSE(input->GetAnyKey());
    EXPECT_FALSE(input->GetAnyKeyDown());
    EXPECT_FALSE(input->GetFirstKeyDown(code));
    EXPECT_EQ(-7, code);

    // Keys are pressed from high codes to low on purpose. The answer moves to 329 and then to 8 as
    // lower codes join, so "first" means the lowest code, not the earliest press.
    input->SetKeyState(529, true);
    EXPECT_TRUE(input->GetAnyKey());
    EXPECT_TRUE(input->GetAnyKeyDown());
    input->SetKeyState(JoystickButtonKeyCode(0, 4), true);
    input->SetKeyState(JoystickButtonKeyCode(2, 4), true);
    // The any-joystick buttons are passed over.
    ASSERT_TRUE(input->GetFirstKeyDown(code));
    EXPECT_EQ(JoystickButtonKeyCode(2, 4), code);
    input->SetKeyState(KeyCodeFromName("mouse 6"), true);
    ASSERT_TRUE(input->GetFirstKeyDown(code));
    EXPECT_EQ(329, code);
    // 529, the joystick button and 329 are all still marked as pressed in this frame, yet 8 wins
    // as the lowest.
    input->SetKeyState(8, true);
    ASSERT_TRUE(input->GetFirstKeyDown(code));
    EXPECT_EQ(8, code);

    // Next frame: still held, nothing new.
    input->NextFrame();
    // NextFrame removes the down marks but not the held state, so any-key stays true while both
    // "down" queries turn false.
    EXPECT_TRUE(input->GetAnyKey());
    EXPECT_FALSE(input->GetAnyKeyDown());
    EXPECT_FALSE(input->GetFirstKeyDown(code));
}

TEST_F(InputManagerTest, MouseButtonsAreKeyCodes)
{
    input->SetKeyState(MouseButtonKeyCode(0), true);
    input->SetKeyState(MouseButtonKeyCode(6), true);
    // Pressed and released in the same frame, so button 6 reports its release although it was
    // never held across a frame.
    input->SetKeyState(MouseButtonKeyCode(6), false);
    EXPECT_TRUE(input->GetMouseButton(0));
    EXPECT_TRUE(input->GetMouseButtonDown(0));
    EXPECT_FALSE(input->GetMouseButtonUp(0));
    EXPECT_TRUE(input->GetMouseButtonUp(6));
    EXPECT_FALSE(input->GetMouseButton(1));
    // Valid buttons run from 0 to 6. Button 6 is key code 329, so without a range check button 7
    // would read the neighbouring code 330, which is not a mouse button.
    const int outside[] = {-1, 7, 330 - 323};
    for (int button : outside)
    {
        EXPECT_FALSE(input->GetMouseButton(button)) << button;
        EXPECT_FALSE(input->GetMouseButtonDown(button)) << button;
    }
    // "Fire1" is also the left mouse button.
    EXPECT_TRUE(input->GetButton("Fire1"));
    EXPECT_TRUE(input->GetButtonDown("Fire1"));
}

TEST_F(InputManagerTest, JoystickAxesKeepTheLastValueOfAnyJoystickInRowZero)
{
    // One write goes to two places: joystick 3's own row and row 0, which stands for any joystick.
    input->SetJoystickAxis(3, 5, 0.75f);
    EXPECT_EQ(0.75f, input->GetJoystickAxis(3, 5));
    EXPECT_EQ(0.75f, input->GetJoystickAxis(0, 5));
    // Row 0 holds the latest write, not the largest one: -0.25 replaces 0.75 there even though
    // joystick 3 still reads 0.75.
    input->SetJoystickAxis(9, 5, -0.25f);
    EXPECT_EQ(0.75f, input->GetJoystickAxis(3, 5));
    EXPECT_EQ(-0.25f, input->GetJoystickAxis(9, 5));
    EXPECT_EQ(-0.25f, input->GetJoystickAxis(0, 5));
    input->SetJoystickAxis(0, 19, 0.5f);
    EXPECT_EQ(0.5f, input->GetJoystickAxis(0, 19));

    // A joystick beyond the table still counts as "any joystick"; a bad axis is dropped.
    input->SetJoystickAxis(12, 2, 0.125f);
    EXPECT_EQ(0.125f, input->GetJoystickAxis(0, 2));
    EXPECT_EQ(0.0f, input->GetJoystickAxis(12, 2));
    input->SetJoystickAxis(1, 20, 1.0f);
    input->SetJoystickAxis(1, -1, 1.0f);
    const int reads[][2] = {{1, 20}, {1, -1}, {10, 0}, {-1, 0}};
    for (const int* r : reads)
        EXPECT_EQ(0.0f, input->GetJoystickAxis(r[0], r[1])) << r[0] << " " << r[1];
    // Axis 0 was never validly written. With 20 axes per row, a write to axis 20 of joystick 1 in
    // a flat table would spill into axis 0 of joystick 2, which this loop would notice.
    for (int joystick = 0; joystick < InputManager::kJoystickRowCount; ++joystick)
        EXPECT_EQ(0.0f, input->GetJoystickAxis(joystick, 0)) << joystick;
}

TEST_F(InputManagerTest, HorizontalRampsWithSensitivitySnapsAndFallsWithGravity)
{
    // At 60 frames per second a rate of 3 moves the axis 3 / 60 = 0.05 per frame, so the full
    // range takes 20 frames.
    const float dt = 1.0f / 60.0f;
    Press("right");
    Frame(dt);
    EXPECT_FLOAT_EQ(0.05f, input->GetAxis("Horizontal"));
    EXPECT_EQ(1.0f, input->GetAxisRaw("Horizontal"));
    // Starts at 1 because one frame has already run, making 20 in total.
    for (int frame = 1; frame < 20; ++frame)
        Frame(dt);
    EXPECT_FLOAT_EQ(1.0f, input->GetAxis("Horizontal"));
    for (int frame = 0; frame < 10; ++frame)
        Frame(dt);
    // Ten more frames would add another 0.5 without a limit. The comparison is exact because the
    // value is held at 1, not merely close to it.
    EXPECT_EQ(1.0f, input->GetAxis("Horizontal"));

    // No key: back to 0 at 3 per second, never past it.
    Release("right");
    Frame(dt);
    EXPECT_FLOAT_EQ(0.95f, input->GetAxis("Horizontal"));
    EXPECT_EQ(0.0f, input->GetAxisRaw("Horizontal"));
    // 25 frames of falling in total would take 1 down to -0.25, so an exact 0 shows that gravity
    // stops at rest.
    for (int frame = 1; frame < 25; ++frame)
        Frame(dt);
    EXPECT_EQ(0.0f, input->GetAxis("Horizontal"));

    // Reversing snaps to 0 in that frame, then runs towards -1.
    Press("right");
    for (int frame = 0; frame < 10; ++frame)
        Frame(dt);
    EXPECT_NEAR(0.5f, input->GetAxis("Horizontal"), 1e-5f);
    Release("right");
    Press("left");
    Frame(dt);
    // The snap uses up the whole frame: the value becomes 0, not -0.05, while the raw value
    // already shows the new direction.
    EXPECT_EQ(0.0f, input->GetAxis("Horizontal"));
    EXPECT_EQ(-1.0f, input->GetAxisRaw("Horizontal"));
    Frame(dt);
    EXPECT_FLOAT_EQ(-0.05f, input->GetAxis("Horizontal"));
    // The same limit applies on the negative side: 30 more steps would otherwise reach -1.55.
    for (int frame = 0; frame < 30; ++frame)
        Frame(dt);
    EXPECT_EQ(-1.0f, input->GetAxis("Horizontal"));
}

TEST_F(InputManagerTest, OppositeButtonsFreezeAndAlternatesCountOnce)
{
    const float dt = 0.1f;
    Press("right");
    // "d" is the alternate of "right" on the same axis, so holding both must not double the rate
    // to 0.6.
    Press("d");
    Frame(dt);
    // 3 per second for 0.1 s, counted once for both keys.
    EXPECT_FLOAT_EQ(0.3f, input->GetAxis("Horizontal"));

    Press("left");
    // With both directions held the value neither ramps nor falls back. Gravity would have taken
    // it from 0.3 to 0 in the first of these frames.
    Frame(dt);
    Frame(dt);
    EXPECT_FLOAT_EQ(0.3f, input->GetAxis("Horizontal"));
    EXPECT_EQ(0.0f, input->GetAxisRaw("Horizontal"));
}

TEST_F(InputManagerTest, WithoutSnapReversingAddsGravityWhileOnTheOtherSide)
{
    InputAxis axis("Throttle");
    axis.positiveButton = KeyCodeFromName("w");
    axis.negativeButton = KeyCodeFromName("s");
    // Snap stays off, as it is by default. Rates and steps are powers of two, so the sums are
    // exact in floating point and can be compared with EXPECT_EQ.
    axis.sensitivity = 2.0f;
    axis.gravity = 1.0f;
    input->SetAxes(std::vector<InputAxis>(1, axis));

    Press("s");
    Frame(0.25f);
    EXPECT_FLOAT_EQ(-0.5f, input->GetAxis("Throttle"));
    Release("s");
    Press("w");
    // -0.5 + 2 x 0.125, still negative, so gravity adds 1 x 0.125.
    Frame(0.125f);
    EXPECT_EQ(-0.125f, input->GetAxis("Throttle"));
    // Crossing 0, only the sensitivity counts.
    Frame(0.125f);
    EXPECT_EQ(0.125f, input->GetAxis("Throttle"));
    Frame(0.125f);
    EXPECT_EQ(0.375f, input->GetAxis("Throttle"));
}

TEST_F(InputManagerTest, SharedNamesAnswerWithTheStrongestAxis)
{
    // Keyboard "Horizontal" at 0.3; joystick "Horizontal" at -0.5 wins by magnitude.
    Press("right");
    // Works backwards through the dead zone: the stick is at -0.595, and (0.595 - 0.19) / 0.81 =
    // 0.5.
    input->SetJoystickAxis(1, 0, -(0.5f * 0.81f + 0.19f));
    Frame(0.1f);
    EXPECT_NEAR(-0.5f, input->GetAxis("Horizontal"), 1e-6f);
    // Raw: the key's 1 against the joystick's value.
    EXPECT_EQ(1.0f, input->GetAxisRaw("Horizontal"));

    input->SetJoystickAxis(1, 0, 0.0f);
    Frame(0.1f);
    // The key stayed down through the joystick's turn, so its axis kept ramping in the background:
    // 0.3 + 3 x 0.1 = 0.6.
    EXPECT_FLOAT_EQ(0.6f, input->GetAxis("Horizontal"));

    // Equal magnitudes: the earlier axis in the list.
    std::vector<InputAxis> axes(2, InputAxis("Twin"));
    axes[0].type = kInputAxisMouseMovement;
    axes[0].sensitivity = 1.0f;
    axes[1].type = kInputAxisMouseMovement;
    // The opposite sensitivity turns the same mouse motion of 2 into -2, giving equal magnitudes
    // whose sign tells which axis answered.
    axes[1].sensitivity = -1.0f;
    input->SetAxes(axes);
    input->SetMouseDelta(Vector3f(2.0f, 0.0f, 0.0f));
    input->UpdateAxes(0.1f);
    EXPECT_EQ(2.0f, input->GetAxis("Twin"));
    // Swapping the entries flips the answer, which proves that list order breaks the tie and not
    // the sign. The mouse motion is still there because NextFrame has not run.
    std::swap(axes[0], axes[1]);
    input->SetAxes(axes);
    input->UpdateAxes(0.1f);
    EXPECT_EQ(-2.0f, input->GetAxis("Twin"));
}

TEST_F(InputManagerTest, JoystickAxisDeadZoneRescaleAndInversion)
{
    struct Case
    {
        float stick;
        float vertical; // default joystick "Vertical": dead 0.19, inverted
    };
    // Inside 0.19 the stick reads 0; beyond it the rest is stretched back to the full range, so
    // 0.595 gives (0.595 - 0.19) / 0.81 = 0.5, then inverted to -0.5. A stick at 3 is limited to 1
    // before the sign flips.
    const Case cases[] = {
        {0.0f, 0.0f}, {0.1f, 0.0f}, {-0.1f, 0.0f}, {0.18f, 0.0f}, {0.595f, -0.5f},
        {-0.595f, 0.5f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {3.0f, -1.0f}, {-3.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        input->SetJoystickAxis(1, 1, c.stick);
        input->UpdateAxes(0.02f);
        EXPECT_NEAR(c.vertical, input->GetAxis("Vertical"), 1e-6f) << c.stick;
        // rawValue skips the dead zone, the rescaling and the limit, but not the inversion: a
        // stick at 3 leaves -3 here.
        EXPECT_EQ(-c.stick, Axis(12).rawValue) << c.stick;
    }
}

TEST_F(InputManagerTest, JoystickAxisReadsItsOwnJoystickOrAny)
{
    InputAxis second("Second");
    second.type = kInputAxisJoystickAxis;
    // Joystick numbers start at 1; 0 selects the row that takes the latest value from any
    // joystick.
    second.joyNum = 2;
    second.axis = 4;
    second.sensitivity = 1.0f;
    second.dead = 0.0f;
    InputAxis any = second;
    any.m_Name = "Any";
    any.joyNum = 0;
    InputAxis beyond = second;
    beyond.m_Name = "Beyond";
    // Past the last joystick row, so the axis must read 0 and not memory beyond the table.
    beyond.joyNum = 11;
    input->SetAxes({second, any, beyond});

    // Joystick 3 moves, which "Any" sees through row 0 while "Second" stays at rest.
    input->SetJoystickAxis(3, 4, 0.25f);
    input->UpdateAxes(0.02f);
    EXPECT_EQ(0.0f, input->GetAxis("Second"));
    EXPECT_EQ(0.25f, input->GetAxis("Any"));
    EXPECT_EQ(0.0f, input->GetAxis("Beyond"));
    input->SetJoystickAxis(2, 4, -0.75f);
    input->UpdateAxes(0.02f);
    EXPECT_EQ(-0.75f, input->GetAxis("Second"));
    EXPECT_EQ(-0.75f, input->GetAxis("Any"));
}

TEST_F(InputManagerTest, DeadZoneOfOneLeavesNoLiveRange)
{
    InputAxis axis("Stick");
    axis.type = kInputAxisJoystickAxis;
    axis.sensitivity = 1.0f;
    // The usual rescaling divides by 1 - dead, here 0, so a stick at exactly 1 would give 0 / 0.
    // The expected answer is a plain 0.
    axis.dead = 1.0f;
    input->SetAxes(std::vector<InputAxis>(1, axis));
    const float sticks[] = {1.0f, -1.0f, 0.5f, 0.0f};
    for (float stick : sticks)
    {
        input->SetJoystickAxis(1, 0, stick);
        input->UpdateAxes(0.02f);
        EXPECT_EQ(0.0f, input->GetAxis("Stick")) << stick;
    }
    // Only a reading beyond the dead zone counts, and it goes straight to full deflection.
    input->SetJoystickAxis(1, 0, 1.5f);
    input->UpdateAxes(0.02f);
    EXPECT_EQ(1.0f, input->GetAxis("Stick"));
}

TEST_F(InputManagerTest, MouseAndWindowMotionLastOneFrame)
{
    input->SetMouseDelta(Vector3f(12.0f, -4.0f, 3.0f));
    input->SetWindowDelta(Vector2f(5.0f, -10.0f));
    // Motion is multiplied by the default sensitivity 0.1 and the step plays no part: 12 x 0.1 =
    // 1.2, not 1.2 x 0.02. It isn't limited to 1 either.
    input->UpdateAxes(0.02f);
    EXPECT_FLOAT_EQ(1.2f, input->GetAxis("Mouse X"));
    EXPECT_FLOAT_EQ(-0.4f, input->GetAxis("Mouse Y"));
    EXPECT_FLOAT_EQ(0.3f, input->GetAxis("Mouse ScrollWheel"));
    EXPECT_FLOAT_EQ(0.5f, input->GetAxis("Window Shake X"));
    EXPECT_FLOAT_EQ(-1.0f, input->GetAxis("Window Shake Y"));
    // Raw readings of motion axes are their processed values.
    EXPECT_FLOAT_EQ(1.2f, input->GetAxisRaw("Mouse X"));
    // The stored rawValue is the unscaled 12, so it differs from what GetAxisRaw returns for the
    // same axis.
    EXPECT_EQ(12.0f, Axis(6).rawValue);

    // No new motion is set after this, so the second update must bring the axes back to 0 instead
    // of repeating the last movement.
    input->NextFrame();
    input->UpdateAxes(0.02f);
    const char* const names[] = {"Mouse X", "Mouse Y", "Mouse ScrollWheel", "Window Shake X", "Window Shake Y"};
    for (const char* name : names)
        EXPECT_EQ(0.0f, input->GetAxis(name)) << name;
}

TEST_F(InputManagerTest, MotionAxisChoosesItsComponent)
{
    struct Case
    {
        int32_t type;
        int32_t axis;
        float expected;
    };
    // Mouse: 0 x, 1 y, anything else the wheel. Window: 0 x, anything else y.
    const Case cases[] = {{1, 0, 1.0f}, {1, 1, 2.0f}, {1, 2, 3.0f}, {1, 7, 3.0f}, {1, -1, 3.0f},
                          {3, 0, 4.0f}, {3, 1, 5.0f}, {3, 9, 5.0f}};
    // Five different components, so each expected value names exactly one source.
    input->SetMouseDelta(Vector3f(1.0f, 2.0f, 3.0f));
    input->SetWindowDelta(Vector2f(4.0f, 5.0f));
    for (const Case& c : cases)
    {
        InputAxis axis("Motion");
        axis.type = c.type;
        axis.axis = c.axis;
        axis.sensitivity = 1.0f;
        input->SetAxes(std::vector<InputAxis>(1, axis));
        input->UpdateAxes(0.02f);
        EXPECT_EQ(c.expected, input->GetAxis("Motion")) << c.type << " " << c.axis;
    }
}

TEST_F(InputManagerTest, InvertedAxesReportNegatedValues)
{
    InputAxis axis("Pitch");
    axis.positiveButton = KeyCodeFromName("up");
    axis.sensitivity = 2.0f;
    // Without gravity only the sensitivity moves the value, which keeps the ramp easy to follow: 2
    // x 0.1 = 0.2 per update.
    axis.gravity = 0.0f;
    axis.invert = true;
    InputAxis mouse("Look");
    mouse.type = kInputAxisMouseMovement;
    mouse.axis = 1;
    mouse.sensitivity = 0.5f;
    mouse.invert = true;
    input->SetAxes({axis, mouse});

    Press("up");
    input->SetMouseDelta(Vector3f(0.0f, 8.0f, 0.0f));
    input->UpdateAxes(0.1f);
    EXPECT_FLOAT_EQ(-0.2f, input->GetAxis("Pitch"));
    EXPECT_EQ(-1.0f, input->GetAxisRaw("Pitch"));
    EXPECT_EQ(-4.0f, input->GetAxis("Look"));
    // The raw motion is negated too, but not scaled by the sensitivity 0.5.
    EXPECT_EQ(-8.0f, Axis(1).rawValue);
    // The ramp continues from the uninverted value.
    input->UpdateAxes(0.1f);
    EXPECT_FLOAT_EQ(-0.4f, input->GetAxis("Pitch"));
}

TEST_F(InputManagerTest, AxisOfUnknownTypeIsNotUpdated)
{
    InputAxis axis("Odd");
    axis.type = 4;
    axis.positiveButton = KeyCodeFromName("x");
    axis.invert = true;
    axis.value = 0.25f;
    axis.rawValue = 0.5f;
    input->SetAxes(std::vector<InputAxis>(1, axis));
    Press("x");
    input->SetMouseDelta(Vector3f(1.0f, 1.0f, 1.0f));
    // An odd number of updates, because an inversion applied by mistake on every update would
    // cancel out after an even number.
    input->UpdateAxes(0.1f);
    input->UpdateAxes(0.1f);
    input->UpdateAxes(0.1f);
    EXPECT_EQ(0.25f, Axis(0).value);
    EXPECT_EQ(0.5f, Axis(0).rawValue);
    // Its buttons still answer GetButton, but only button axes answer GetButtonDown.
    EXPECT_TRUE(input->GetButton("Odd"));
    EXPECT_FALSE(input->GetButtonDown("Odd"));
}

TEST_F(InputManagerTest, ButtonQueriesByAxisName)
{
    EXPECT_FALSE(input->GetButton("Jump"));
    // Joystick 3's button 3 is also "any joystick" button 3, which the second "Jump" axis uses.
    input->SetKeyState(JoystickButtonKeyCode(3, 3), true);
    input->SetKeyState(JoystickButtonKeyCode(0, 3), true);
    EXPECT_TRUE(input->GetButton("Jump"));
    EXPECT_TRUE(input->GetButtonDown("Jump"));
    EXPECT_FALSE(input->GetButtonUp("Jump"));
    input->NextFrame();
    EXPECT_TRUE(input->GetButton("Jump"));
    EXPECT_FALSE(input->GetButtonDown("Jump"));
    // Only the any-joystick code is released. "Jump" goes up although joystick 3's own code is
    // still held, so the axis listens to the shared code alone.
    input->SetKeyState(JoystickButtonKeyCode(0, 3), false);
    EXPECT_TRUE(input->GetButtonUp("Jump"));
    EXPECT_FALSE(input->GetButton("Jump"));

    // Negative and alternate buttons count too.
    Press("a");
    EXPECT_TRUE(input->GetButton("Horizontal"));
    EXPECT_TRUE(input->GetButtonDown("Horizontal"));
    // Names are exact.
    EXPECT_FALSE(input->GetButton("horizontal"));
    EXPECT_FALSE(input->GetButton("Nothing"));
    EXPECT_FALSE(input->GetButtonDown("Nothing"));
    EXPECT_FALSE(input->GetButtonUp("Nothing"));
    // An unknown name is answered with 0 or false, the same as an axis at rest.
    EXPECT_EQ(0.0f, input->GetAxis("Nothing"));
    EXPECT_EQ(0.0f, input->GetAxisRaw("Nothing"));
}

TEST_F(InputManagerTest, ResetInputStateForgetsEverythingButTheMousePosition)
{
    Press("right");
    Press("x");
    // Leaves a pending release for "x", which the reset has to forget along with the held "right".
    Release("x");
    input->SetJoystickAxis(4, 3, 0.5f);
    input->SetMouseDelta(Vector3f(1.0f, 2.0f, 3.0f));
    input->SetWindowDelta(Vector2f(1.0f, 2.0f));
    input->SetMousePosition(Vector2f(320.0f, 200.0f));
    input->UpdateAxes(0.1f);
    // Guards the test itself: without a non-zero value beforehand, the zeros checked later would
    // prove nothing.
    ASSERT_NE(0.0f, input->GetAxis("Horizontal"));

    // The reset is reached through CheckConsistency, which clears the live state and leaves the
    // mouse position as it was.
    input->CheckConsistency();
    for (const InputAxis& axis : input->GetAxes())
    {
        EXPECT_EQ(0.0f, axis.value) << axis.m_Name;
        EXPECT_EQ(0.0f, axis.rawValue) << axis.m_Name;
    }
    EXPECT_FALSE(input->GetAnyKey());
    EXPECT_FALSE(input->GetKeyUp(KeyCodeFromName("x")));
    EXPECT_EQ(0.0f, input->GetJoystickAxis(4, 3));
    // The any-joystick row was written along with row 4 and must be cleared with it.
    EXPECT_EQ(0.0f, input->GetJoystickAxis(0, 3));
    EXPECT_EQ(Vector3f(), input->GetMouseDelta());
    EXPECT_EQ(Vector2f(), input->GetWindowDelta());
    EXPECT_EQ(Vector3f(320.0f, 200.0f, 0.0f), input->GetMousePosition());
}

TEST_F(InputManagerTest, NextFrameClearsPerFrameStateOnly)
{
    Press("w");
    input->SetInputString("hi");
    input->SetMouseDelta(Vector3f(1.0f, 1.0f, 1.0f));
    input->SetWindowDelta(Vector2f(1.0f, 1.0f));
    input->SetMousePosition(Vector2f(5.0f, 6.0f));
    input->SetCompositionString("ka");
    input->SetTextFieldInput(true);
    input->SetTextFieldCursorPos(Vector2f(7.0f, 8.0f));
    // Composition text, text field state and the quit request last until someone changes them, so
    // a new frame must not touch them; only typed text and motion are dropped.
    input->SetQuitRequested(true);

    input->NextFrame();
    EXPECT_TRUE(input->GetKey(KeyCodeFromName("w")));
    EXPECT_TRUE(input->GetInputString().empty());
    EXPECT_EQ(Vector3f(), input->GetMouseDelta());
    EXPECT_EQ(Vector2f(), input->GetWindowDelta());
    EXPECT_EQ(Vector3f(5.0f, 6.0f, 0.0f), input->GetMousePosition());
    EXPECT_EQ("ka", input->GetCompositionString());
    EXPECT_TRUE(input->GetTextFieldInput());
    EXPECT_EQ(Vector2f(7.0f, 8.0f), input->GetTextFieldCursorPos());
    EXPECT_TRUE(input->GetQuitRequested());
}

TEST_F(InputManagerTest, AxesStepOverTheTimeManagersCurrentStep)
{
    // Without a time manager the step is 0: the raw state is read, nothing ramps.
    Press("right");
    // Called without a step, UpdateAxes takes it from the time manager, which does not exist yet
    // at this point.
    input->UpdateAxes();
    EXPECT_EQ(0.0f, input->GetAxis("Horizontal"));
    EXPECT_EQ(1.0f, input->GetAxisRaw("Horizontal"));

    TimeManager& time = CreateTimeManager();
    time.SetTimeScale(0.5f);
    RunFrame(time, 0.0);
    RunFrame(time, 0.0);
    // The nominal step 0.02 x 0.5.
    input->UpdateAxes();
    // The key is still held and the axis still at 0, so one step of 0.01 at 3 per second gives
    // 0.03.
    EXPECT_FLOAT_EQ(3.0f * 0.01f, input->GetAxis("Horizontal"));
}

TEST(InputAxis, DescriptiveNames)
{
    struct Case
    {
        const char* name;
        const char* positiveName;
        const char* negativeName;
        bool hasNegativeButton;
        const char* positive;
        const char* negative;
    };
    // The base is the descriptive name, or the axis name if there is none. The positive side gets
    // "(+)" only when a negative button is bound and no negative name is given. The negative side
    // uses its own name, else the base with "(-)", even if no negative button is bound.
    const Case cases[] = {
        {"Horizontal", "", "", true, "Horizontal (+)", "Horizontal (-)"},
        {"Fire1", "", "", false, "Fire1", "Fire1 (-)"},
        {"Horizontal", "Right", "", true, "Right (+)", "Right (-)"},
        {"Horizontal", "Right", "Left", true, "Right", "Left"},
        {"Horizontal", "", "Left", true, "Horizontal", "Left"},
        {"Jump", "Leap", "", false, "Leap", "Leap (-)"},
    };
    for (const Case& c : cases)
    {
        InputAxis axis(c.name);
        axis.descriptiveName = c.positiveName;
        axis.descriptiveNegativeName = c.negativeName;
        axis.negativeButton = c.hasNegativeButton ? KeyCodeFromName("left") : kNoKeyCode;
        EXPECT_EQ(c.positive, axis.GetDescriptiveName(false)) << c.name << "/" << c.positiveName;
        EXPECT_EQ(c.negative, axis.GetDescriptiveName(true)) << c.name << "/" << c.positiveName;
    }
}

TEST(InputAxis, Defaults)
{
    // An axis with no settings is an unbound button axis. Its sensitivity is 0.1, not 1, which is
    // why the tests that build their own axes set it explicitly.
    const InputAxis axis;
    EXPECT_TRUE(axis.m_Name.empty());
    EXPECT_EQ(kNoKeyCode, axis.positiveButton);
    EXPECT_EQ(0, axis.type);
    EXPECT_EQ(0.0f, axis.gravity);
    EXPECT_EQ(0.001f, axis.dead);
    EXPECT_EQ(0.1f, axis.sensitivity);
    EXPECT_FALSE(axis.snap);
    EXPECT_FALSE(axis.invert);
}
} // namespace
