/*
 * Checks how the time and input managers are saved and loaded, with plain structs that spell out
 * the stored layouts. A mirror struct has to produce the same type tree as the real manager;
 * values written from it are then read into a manager, whose getters and rewritten bytes are
 * compared with what went in. Structs for older layouts go through the converting reader, which
 * finds fields by name and leaves the ones it lacks as the manager had them. Where the effects of
 * a finished load matter, CompleteLoad has to follow the read.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Input/KeyCode.h"
#include "Tests/Input/InputTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace inputtest;
using namespace managertransfertest;

namespace
{
// Shows up as "800" in the outlines below. The type trees are compared with the managers' own, so
// a mirror struct has to pass the same flag on the same fields.
const uint32_t kSimpleEditorFlag = 0x800;

// The time manager's stored layout, field by field.
struct StoredTimeManager
{
    static const char* GetTypeString() { return "TimeManager"; }
    float fixedTimestep = 0.0f;
    float maximumTimestep = 0.0f;
    float timeScale = 0.0f;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Both the names and the order are part of the format: the names appear in the type tree,
        // and the bytes are three floats in a row.
        transfer.Transfer(fixedTimestep, "Fixed Timestep", kSimpleEditorFlag);
        transfer.Transfer(maximumTimestep, "Maximum Allowed Timestep", kSimpleEditorFlag);
        transfer.Transfer(timeScale, "m_TimeScale", kSimpleEditorFlag);
    }
};

// One stored axis: buttons by key name, the three bools' padding before the integers.
struct StoredAxis
{
    static const char* GetTypeString() { return "InputAxis"; }
    std::string name, descriptiveName, descriptiveNegativeName;
    std::string negativeButton, positiveButton, altNegativeButton, altPositiveButton;
    float gravity = 0.0f, dead = 0.0f, sensitivity = 0.0f;
    bool snap = false, invert = false;
    int32_t type = 0, axis = 0, joyNum = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The version is part of the axis node in the type tree; the older layout further down
        // uses 2.
        transfer.SetFieldVersion(3);
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(descriptiveName, "descriptiveName");
        transfer.Transfer(descriptiveNegativeName, "descriptiveNegativeName");
        transfer.Transfer(negativeButton, "negativeButton", kSimpleEditorFlag);
        transfer.Transfer(positiveButton, "positiveButton", kSimpleEditorFlag);
        transfer.Transfer(altNegativeButton, "altNegativeButton");
        transfer.Transfer(altPositiveButton, "altPositiveButton");
        transfer.Transfer(gravity, "gravity");
        transfer.Transfer(dead, "dead");
        transfer.Transfer(sensitivity, "sensitivity", kSimpleEditorFlag);
        transfer.Transfer(snap, "snap");
        transfer.Transfer(invert, "invert");
        // Pads the stream after the bools so that the integers start aligned. In the type tree
        // this marks the field just before it, invert.
        transfer.AlignStream();
        // A plain Transfer of an int32_t would name the node "SInt32". The type string keeps it
        // "int", as the manager's own tree has it.
        transfer.TransferWithTypeString(type, "type", "int", kSimpleEditorFlag);
        transfer.TransferWithTypeString(axis, "axis", "int");
        transfer.TransferWithTypeString(joyNum, "joyNum", "int");
    }
};

struct StoredInputManager
{
    static const char* GetTypeString() { return "InputManager"; }
    std::vector<StoredAxis> axes;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The flag given here is passed down to the axis fields, including those transferred
        // without one, such as m_Name.
        transfer.Transfer(axes, "m_Axes", kSimpleEditorFlag);
    }
};

// A keyboard axis with every button bound and a joystick axis with none.
StoredInputManager MakeStoredAxes()
{
    StoredInputManager stored;
    StoredAxis steer;
    steer.name = "Steer";
    steer.descriptiveName = "Turn right";
    steer.descriptiveNegativeName = "Turn left";
    steer.negativeButton = "left";
    steer.positiveButton = "right";
    // Joystick 3 button 7 is code 330 + 20 * 3 + 7 = 397, and "mouse 1" below is 323 + 1 = 324.
    steer.altNegativeButton = "joystick 3 button 7";
    steer.altPositiveButton = "mouse 1";
    steer.gravity = 2.5f;
    steer.dead = 0.25f;
    steer.sensitivity = 4.0f;
    // Only snap is set here and only invert on the second axis, so a reader that swapped the two
    // bools would be caught.
    steer.snap = true;
    StoredAxis throttle;
    // Its four button names stay empty and have to load as kNoKeyCode.
    throttle.name = "Throttle";
    throttle.dead = 0.19f;
    throttle.sensitivity = 1.0f;
    throttle.invert = true;
    throttle.type = kInputAxisJoystickAxis;
    throttle.axis = 5;
    throttle.joyNum = 3;
    stored.axes = {steer, throttle};
    return stored;
}

// Adds the transfer conversions to the manager fixture, along with managers that stay out of the
// manager table.
class ManagerTransferTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        // Must come before any manager is created, because it builds the class registry that
        // CreateObjectOfClass works from.
        ManagerTest::SetUp();
        RegisterStandardTransferConversions();
    }
    // Unlike CreateTimeManager, this does not fill the manager-table slot. TearDown deletes what
    // the slots hold, so a test that uses this must delete the manager itself.
    TimeManager& NewTimeManager() { return *static_cast<TimeManager*>(CreateObjectOfClass(ClassID::TimeManager)); }
    InputManager& NewInputManager() { return *static_cast<InputManager*>(CreateObjectOfClass(ClassID::InputManager)); }
};

// ---- TimeManager ----

TEST_F(ManagerTransferTest, TimeManagerTypeTreeListsItsThreeSettings)
{
    TimeManager& time = NewTimeManager();
    const TypeTree tree = TypeTreeOf(time);
    const std::vector<std::string> expected = {
        "Base TimeManager 0",
        "  Fixed Timestep float 800",
        "  Maximum Allowed Timestep float 800",
        "  m_TimeScale float 800",
    };
    EXPECT_EQ(expected, Outline(tree));
    // Three floats of 4 bytes each, with no padding.
    EXPECT_EQ(12, tree.m_ByteSize);
    StoredTimeManager stored;
    EXPECT_TRUE(TypeTreesEqual(transfertest::BuildTypeTree(stored), tree));
    EXPECT_TRUE(RemapReferences(time).empty()) << "the time manager holds no references";
    DeleteObject(&time);
}

TEST_F(ManagerTransferTest, TimeManagerSettingsRoundTripThroughEveryReader)
{
    StoredTimeManager stored;
    // All three values are within the accepted limits, so finishing the load must leave them
    // unchanged and log nothing.
    stored.fixedTimestep = 0.05f;
    stored.maximumTimestep = 0.5f;
    stored.timeScale = 2.5f;
    const std::vector<uint8_t> storedBytes = transfertest::WriteValue(stored);
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        LogCapture log;
        TimeManager& time = NewTimeManager();
        ReadStored(reader, time, stored);
        CompleteLoad(time);
        EXPECT_EQ(0.05f, time.GetFixedDeltaTime());
        // The inverse is not stored. It has to be worked out again from the loaded step, here 1 /
        // 0.05 = 20.
        EXPECT_EQ(1.0f / 0.05f, time.GetFixedTimeHolder().m_InvDeltaTime);
        EXPECT_EQ(0.5f, time.GetMaximumDeltaTime());
        EXPECT_EQ(2.5f, time.GetTimeScale());
        // Writing the loaded manager again must give the same bytes, so nothing is lost or altered
        // on the way through.
        EXPECT_EQ(storedBytes, Write(time));
        EXPECT_TRUE(log.GetMessages().empty());
        DeleteObject(&time);
    }
}

// An older file: the scale first, the step as a double, a field since dropped, no maximum step.
struct OlderTimeManager
{
    static const char* GetTypeString() { return "TimeManager"; }
    float timeScale = 0.5f;
    // The current field is a float, so this one can only be read through a conversion.
    double fixedTimestep = 0.04;
    int32_t dropped = 77;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(timeScale, "m_TimeScale");
        // Lies between two fields that are still in use, so the reader has to step over it to
        // reach the fixed step.
        transfer.Transfer(dropped, "m_Dropped");
        transfer.Transfer(fixedTimestep, "Fixed Timestep");
    }
};

TEST_F(ManagerTransferTest, TimeManagerConvertingReadOfAnOlderLayoutKeepsWhatIsMissing)
{
    LogCapture log;
    TimeManager& time = NewTimeManager();
    // Set before the read to a value the file does not hold, so the check below can tell a kept
    // value from an overwritten one.
    time.SetMaximumDeltaTime(0.25f);
    OlderTimeManager older;
    // No CompleteLoad follows, so the checks see the values just as the converting reader left
    // them.
    SafeReadStored(time, older);
    EXPECT_EQ(0.04f, time.GetFixedDeltaTime());
    EXPECT_EQ(0.25f, time.GetMaximumDeltaTime());
    EXPECT_EQ(0.5f, time.GetTimeScale());
    EXPECT_TRUE(log.GetMessages().empty());
    DeleteObject(&time);
}

TEST_F(ManagerTransferTest, TimeManagerLoadedValuesAreMadeConsistent)
{
    struct Case
    {
        float fixedStep, maximum, scale;
        float expectedFixedStep, expectedMaximum, expectedScale;
        bool logsTimeScale;
    };
    const float third = 1.0f / 3.0f;
    // The fixed step is held between 0.0001 and 10, and NaN becomes 0.02. The maximum is then
    // raised to at least the corrected step: a step of 20 with a maximum of 1/3 ends as 10 and 10,
    // not 20. A NaN maximum also ends at the step. A scale of 0 is accepted, while -1, NaN and 250
    // end as 1 with a message.
    const Case cases[] = {
        {0.02f, third, 1.0f, 0.02f, third, 1.0f, false},
        {0.0f, 0.1f, 1.0f, 0.0001f, 0.1f, 1.0f, false},
        {20.0f, third, 1.0f, 10.0f, 10.0f, 1.0f, false},
        {0.05f, 0.01f, 1.0f, 0.05f, 0.05f, 1.0f, false},
        {kNaN, third, 1.0f, 0.02f, third, 1.0f, false},
        {0.02f, kNaN, 1.0f, 0.02f, 0.02f, 1.0f, false},
        {0.02f, third, 0.0f, 0.02f, third, 0.0f, false},
        {0.02f, third, -1.0f, 0.02f, third, 1.0f, true},
        {0.02f, third, kNaN, 0.02f, third, 1.0f, true},
        {0.02f, third, 250.0f, 0.02f, third, 1.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fixedStep << " " << c.maximum << " " << c.scale);
        LogCapture log;
        StoredTimeManager stored;
        stored.fixedTimestep = c.fixedStep;
        stored.maximumTimestep = c.maximum;
        stored.timeScale = c.scale;
        TimeManager& time = NewTimeManager();
        Read(time, transfertest::WriteValue(stored));
        CompleteLoad(time);
        EXPECT_EQ(c.expectedFixedStep, time.GetFixedDeltaTime());
        // The smoothed step and the inverse must follow the corrected step, not the stored one.
        // For a stored 0 the inverse is taken from 0.0001, so there is no division by zero.
        EXPECT_EQ(c.expectedFixedStep, time.GetFixedTimeHolder().m_SmoothDeltaTime);
        EXPECT_EQ(1.0f / c.expectedFixedStep, time.GetFixedTimeHolder().m_InvDeltaTime);
        EXPECT_EQ(c.expectedMaximum, time.GetMaximumDeltaTime());
        EXPECT_EQ(c.expectedScale, time.GetTimeScale());
        // A refused scale is logged exactly once over the read and CompleteLoad together.
        EXPECT_EQ(c.logsTimeScale ? 1 : 0, log.CountOf(kTimeScaleMessage));
        DeleteObject(&time);
    }
}

// ---- InputManager ----

void ExpectAxisEquals(const StoredAxis& stored, const InputAxis& axis)
{
    // Buttons are stored as names but held as codes, so the expected side goes through
    // KeyCodeFromName, where an empty name gives kNoKeyCode. Floats are compared exactly, since
    // they are stored as floats and need no conversion.
    EXPECT_EQ(stored.name, axis.m_Name);
    EXPECT_EQ(stored.descriptiveName, axis.descriptiveName);
    EXPECT_EQ(stored.descriptiveNegativeName, axis.descriptiveNegativeName);
    EXPECT_EQ(KeyCodeFromName(stored.negativeButton), axis.negativeButton);
    EXPECT_EQ(KeyCodeFromName(stored.positiveButton), axis.positiveButton);
    EXPECT_EQ(KeyCodeFromName(stored.altNegativeButton), axis.altNegativeButton);
    EXPECT_EQ(KeyCodeFromName(stored.altPositiveButton), axis.altPositiveButton);
    EXPECT_EQ(stored.gravity, axis.gravity);
    EXPECT_EQ(stored.dead, axis.dead);
    EXPECT_EQ(stored.sensitivity, axis.sensitivity);
    EXPECT_EQ(stored.snap, axis.snap);
    EXPECT_EQ(stored.invert, axis.invert);
    EXPECT_EQ(stored.type, axis.type);
    EXPECT_EQ(stored.axis, axis.axis);
    EXPECT_EQ(stored.joyNum, axis.joyNum);
}

TEST_F(ManagerTransferTest, InputManagerTypeTreeListsTheAxisFieldsInStoredOrder)
{
    InputManager& input = NewInputManager();
    const TypeTree tree = TypeTreeOf(input);
    // The list's flag reaches every node below it.
    const std::vector<std::string> expected = {
        "Base InputManager 0",
        "  m_Axes vector 800",
        "    Array Array 800",
        "      size SInt32 800",
        "      data InputAxis 800",
        "        m_Name string 800",
        "        descriptiveName string 800",
        "        descriptiveNegativeName string 800",
        "        negativeButton string 800",
        "        positiveButton string 800",
        "        altNegativeButton string 800",
        "        altPositiveButton string 800",
        "        gravity float 800",
        "        dead float 800",
        "        sensitivity float 800",
        "        snap bool 800",
        "        invert bool 4800",
        "        type int 800",
        "        axis int 800",
        "        joyNum int 800",
    };
    // The extra 4000 on invert is the alignment mark left by AlignStream; the other fields carry
    // just the inherited 800.
    EXPECT_EQ(expected, Outline(tree));
    // The path goes through the Array node to data, the node that describes one element of the
    // list.
    const TypeTree* axis = FindTypeTreeNode(tree, "m_Axes.Array.data");
    ASSERT_NE(nullptr, axis);
    // The outline has no version in it, so the version is checked on the node itself.
    EXPECT_EQ(3, axis->m_Version);
    StoredInputManager stored = MakeStoredAxes();
    EXPECT_TRUE(TypeTreesEqual(transfertest::BuildTypeTree(stored), tree));
    EXPECT_TRUE(RemapReferences(input).empty()) << "the input manager holds no references";
    DeleteObject(&input);
}

TEST_F(ManagerTransferTest, InputManagerAxesRoundTripThroughEveryReader)
{
    StoredInputManager stored = MakeStoredAxes();
    // Written once from the mirror struct and used after each reader as the expected result of
    // saving the manager again.
    const std::vector<uint8_t> storedBytes = transfertest::WriteValue(stored);
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        LogCapture log;
        InputManager& input = NewInputManager();
        ReadStored(reader, input, stored);
        CompleteLoad(input);
        // The stored list replaces the 17 default axes.
        ASSERT_EQ(2u, input.GetAxes().size());
        ExpectAxisEquals(stored.axes[0], input.GetAxes()[0]);
        ExpectAxisEquals(stored.axes[1], input.GetAxes()[1]);
        // Checks the codes by arithmetic as well, so these two bindings do not rest on the name
        // look-up alone.
        EXPECT_EQ(JoystickButtonKeyCode(3, 7), input.GetAxes()[0].altNegativeButton);
        EXPECT_EQ(MouseButtonKeyCode(1), input.GetAxes()[0].altPositiveButton);
        // Holds only if each code is turned back into the name it was read from, with kNoKeyCode
        // written as the empty name.
        EXPECT_EQ(storedBytes, Write(input));
        EXPECT_TRUE(log.GetMessages().empty());
        DeleteObject(&input);
    }
}

TEST_F(ManagerTransferTest, InputManagerButtonsAreStoredByKeyName)
{
    // Reading: a name the table lacks, the empty name and a name in the wrong case are no key.
    StoredInputManager stored;
    StoredAxis axis;
    axis.name = "Odd";
    // An unknown name is not an error for the read: the axis still loads, with that button
    // unbound.
    axis.positiveButton = "no such key";
    axis.negativeButton = "";
    // The table has "right" in lower case, and the look-up does not fold case.
    axis.altPositiveButton = "Right";
    axis.altNegativeButton = "[+]";
    stored.axes = {axis};
    InputManager& input = NewInputManager();
    Read(input, transfertest::WriteValue(stored));
    ASSERT_EQ(1u, input.GetAxes().size());
    EXPECT_EQ(kNoKeyCode, input.GetAxes()[0].positiveButton);
    EXPECT_EQ(kNoKeyCode, input.GetAxes()[0].negativeButton);
    EXPECT_EQ(kNoKeyCode, input.GetAxes()[0].altPositiveButton);
    EXPECT_EQ(270, input.GetAxes()[0].altNegativeButton);

    // Writing: a code without a name (37, the percent sign) is written as the empty name.
    InputAxis unnamed("Percent");
    // Such a binding does not survive a save: 37 is written as "", and "" reads back as
    // kNoKeyCode.
    unnamed.positiveButton = 37;
    unnamed.negativeButton = KeyCodeFromName("space");
    input.SetAxes({unnamed});
    StoredInputManager written;
    // Reading the bytes into the mirror struct shows the names as stored, before any look-up turns
    // them into codes.
    transfertest::ReadValue(written, Write(input));
    ASSERT_EQ(1u, written.axes.size());
    EXPECT_EQ("", written.axes[0].positiveButton);
    EXPECT_EQ("space", written.axes[0].negativeButton);
    // This button was never set on the axis, so an unbound button is also written as the empty
    // name.
    EXPECT_EQ("", written.axes[0].altPositiveButton);
    DeleteObject(&input);
}

// An older axis layout: no descriptive names, no buttons, the type as "SInt32", no joystick.
struct OlderAxis
{
    static const char* GetTypeString() { return "InputAxis"; }
    std::string name = "Steer";
    float sensitivity = 7.0f;
    int32_t type = kInputAxisKeyOrButton;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // An older version number than the manager's 3 must not stop the fields from being matched
        // by name.
        transfer.SetFieldVersion(2);
        transfer.Transfer(name, "m_Name");
        // Without a type string the node is named "SInt32", so the reader has to accept it for a
        // field now called "int".
        transfer.Transfer(type, "type");
        transfer.Transfer(sensitivity, "sensitivity");
    }
};

struct OlderInputManager
{
    static const char* GetTypeString() { return "InputManager"; }
    // A single element, filled from the member initialisers of OlderAxis.
    std::vector<OlderAxis> axes = std::vector<OlderAxis>(1);
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(axes, "m_Axes");
    }
};

TEST_F(ManagerTransferTest, InputManagerConvertingReadKeepsTheBindingsTheFileLacks)
{
    LogCapture log;
    InputManager& input = NewInputManager();
    // Copied by value, because the read changes the first axis in place and a reference would show
    // the new contents.
    const InputAxis horizontal = input.GetAxes()[0];
    OlderInputManager older;
    // The list goes from 17 default axes to 1. The first element is reused rather than built
    // afresh, so fields the file lacks keep their default bindings and settings.
    SafeReadStored(input, older);
    ASSERT_EQ(1u, input.GetAxes().size());
    const InputAxis& axis = input.GetAxes()[0];
    EXPECT_EQ("Steer", axis.m_Name);
    EXPECT_EQ(7.0f, axis.sensitivity);
    EXPECT_EQ(kInputAxisKeyOrButton, axis.type);
    // Everything else is the first default axis's, its four buttons included.
    EXPECT_EQ(KeyCodeFromName("right"), axis.positiveButton);
    EXPECT_EQ(KeyCodeFromName("left"), axis.negativeButton);
    EXPECT_EQ(KeyCodeFromName("d"), axis.altPositiveButton);
    EXPECT_EQ(KeyCodeFromName("a"), axis.altNegativeButton);
    EXPECT_EQ(horizontal.gravity, axis.gravity);
    EXPECT_EQ(horizontal.dead, axis.dead);
    EXPECT_EQ(horizontal.snap, axis.snap);
    EXPECT_TRUE(log.GetMessages().empty());
    DeleteObject(&input);
}

TEST_F(ManagerTransferTest, InputManagerLoadForgetsDeviceState)
{
    // Placed in its manager-table slot, so TearDown deletes it and the test does not.
    InputManager& input = CreateInputManager();
    input.SetKeyState(KeyCodeFromName("right"), true);
    input.SetJoystickAxis(1, 0, 0.5f);
    input.UpdateAxes(0.1f);
    // Makes sure there is something to forget: if the key press had not moved the axis, the zero
    // checks at the end would prove nothing.
    ASSERT_NE(0.0f, input.GetAxis("Horizontal"));

    // The file's list keeps the first axis in place, so only the load's check can zero it.
    StoredInputManager stored;
    StoredAxis horizontal;
    horizontal.name = "Horizontal";
    horizontal.positiveButton = "right";
    horizontal.sensitivity = 3.0f;
    stored.axes = {horizontal};
    Read(input, transfertest::WriteValue(stored));
    // The value and rawValue of an axis are not among the stored fields, so the read alone leaves
    // them as they were.
    CompleteLoad(input);
    EXPECT_EQ(0.0f, input.GetAxes()[0].value);
    EXPECT_EQ(0.0f, input.GetAxes()[0].rawValue);
    // Key and joystick state belong to the manager rather than to an axis, so they have to be
    // cleared separately from the axis values.
    EXPECT_FALSE(input.GetKey(KeyCodeFromName("right")));
    EXPECT_EQ(0.0f, input.GetJoystickAxis(1, 0));
}
} // namespace
