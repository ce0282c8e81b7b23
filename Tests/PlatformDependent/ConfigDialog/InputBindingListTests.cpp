/*
 * Checks the path of a binding between the input manager, the dialog's list and the stored
 * preferences. The list turns the manager's axes into rows with a name and up to two bindings;
 * assigning to a cell changes the axis and writes preferences, and LoadInputBindings brings stored
 * preferences back into the axes. Tests of loading therefore need the axes set and the preferences
 * stored before the load. The number parser is also tested by itself, without a manager.
 */
#include <climits>
#include <string>
#include <vector>

#include "PlatformDependent/ConfigDialog/InputBindingList.h"
#include "Runtime/Input/KeyCode.h"
#include "Tests/PlatformDependent/ConfigDialog/ConfigDialogTestSupport.h"

using configdialogtest::InputManagerTest;

namespace
{
// Leaves the alternative buttons as the constructor set them; the fixture fills them in itself for
// Horizontal, which needs a Secondary binding.
InputAxis KeyAxis(const std::string& name, const char* positive, const char* negative)
{
    InputAxis axis(name);
    axis.type = kInputAxisKeyOrButton;
    axis.positiveButton = KeyCodeFromName(positive);
    axis.negativeButton = KeyCodeFromName(negative);
    return axis;
}

InputAxis JoystickAxis(const std::string& name, int joystick, int axisNumber)
{
    InputAxis axis(name);
    axis.type = kInputAxisJoystickAxis;
    axis.joyNum = joystick;
    axis.axis = axisNumber;
    return axis;
}

// Sets up four axes, of which the mouse axis at index 1 gets no row while Horizontal gets two.
// Right and Left are therefore rows 0 and 1 from axis 0, Fire1 is row 2 from axis 2, and Steer is
// row 3 from axis 3.
class InputBindingListTest : public InputManagerTest
{
protected:
    void SetUp() override
    {
        InputManagerTest::SetUp();
        InputAxis horizontal = KeyAxis("Horizontal", "right", "left");
        horizontal.descriptiveName = "Right";
        horizontal.descriptiveNegativeName = "Left";
        horizontal.altPositiveButton = KeyCodeFromName("d");
        horizontal.altNegativeButton = KeyCodeFromName("a");
        InputAxis mouse("Mouse X");
        mouse.type = kInputAxisMouseMovement;
        Input().SetAxes({horizontal, mouse, KeyAxis("Fire1", "mouse 0", ""), JoystickAxis("Steer", 1, 3)});
    }
};

TEST_F(InputBindingListTest, RowsShowKeyAndJoystickAxesWithANegativeRowAfterItsAxis)
{
    InputBindingList list(Input());
    ASSERT_EQ(4, list.GetRowCount());
    const std::vector<std::vector<std::string>> expected = {
        {"Right", "right", "d"},
        {"Left", "left", "a"},
        {"Fire1", "Left Mouse", ""},
        {"Steer", "Joystick 1 axis 3", ""},
    };
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(expected[row][column], list.GetCellText(row, column)) << row << "," << column;
    int32_t axisIndex = -1;
    bool negative = false;
    ASSERT_TRUE(list.GetRowAxis(3, axisIndex, negative));
    EXPECT_EQ(3, axisIndex);
    EXPECT_FALSE(negative);
    EXPECT_EQ("Press a button or key for:\r\nLeft", list.GetPromptText(1));
    EXPECT_EQ("Move the joystick axis for:\r\nSteer or press escape", list.GetPromptText(3));
    // Column 0 is the name, a joystick row has no Secondary, and row 4 is one past the end, so all
    // three are refused; a key row's Secondary is allowed.
    EXPECT_FALSE(list.CanRebind(0, 0));
    EXPECT_TRUE(list.CanRebind(1, 2));
    EXPECT_FALSE(list.CanRebind(3, 2));
    EXPECT_FALSE(list.CanRebind(4, 1));
}

TEST_F(InputBindingListTest, RebindingTheNegativeRowsSecondaryWritesAllFourKeyPreferences)
{
    InputBindingList list(Input());
    // Row 1 is Horizontal's negative side and column 2 its alternative, so altNegativeButton is
    // the one that changes. All four key names of the axis are stored all the same, the other
    // three with their present values.
    ASSERT_TRUE(list.AssignKey(1, 2, KeyCodeFromName("q")));
    const InputAxis& axis = Input().GetAxes()[0];
    EXPECT_EQ(KeyCodeFromName("q"), axis.altNegativeButton);
    EXPECT_EQ(KeyCodeFromName("left"), axis.negativeButton);
    EXPECT_EQ("q", list.GetCellText(1, 2));
    EXPECT_EQ("right", PlayerPrefs::GetString("__Input Key PosHorizontal"));
    EXPECT_EQ("left", PlayerPrefs::GetString("__Input Key NegHorizontal"));
    EXPECT_EQ("d", PlayerPrefs::GetString("__Input Key Alt PosHorizontal"));
    EXPECT_EQ("q", PlayerPrefs::GetString("__Input Key Alt NegHorizontal"));

    ASSERT_TRUE(list.AssignJoystickAxis(3, 2, 5));
    EXPECT_EQ("Joystick 2 axis 5", list.GetCellText(3, 1));
    EXPECT_EQ("2", PlayerPrefs::GetString("__Input Joystick Number Steer"));
    EXPECT_EQ("5", PlayerPrefs::GetString("__Input Joystick Axis Steer"));
    // A row takes only its own kind of binding: key row 0 refuses a joystick axis, and joystick
    // row 3 refuses a key.
    EXPECT_FALSE(list.AssignJoystickAxis(0, 2, 5));
    EXPECT_FALSE(list.AssignKey(3, 1, KeyCodeFromName("q")));
}

TEST_F(InputBindingListTest, StoredBindingsApplyAtTheNextStart)
{
    PlayerPrefs::SetString("__Input Key PosHorizontal", "up");
    // A name that is no known key is passed over, so the negative button keeps "left" while the
    // other preferences still load.
    PlayerPrefs::SetString("__Input Key NegHorizontal", "no such key");
    PlayerPrefs::SetString("__Input Key Alt PosFire1", "space");
    PlayerPrefs::SetString("__Input Joystick Number Steer", "4");
    PlayerPrefs::SetString("__Input Joystick Axis Steer", "19");
    LoadInputBindings(Input());
    const std::vector<InputAxis>& axes = Input().GetAxes();
    EXPECT_EQ(KeyCodeFromName("up"), axes[0].positiveButton);
    EXPECT_EQ(KeyCodeFromName("left"), axes[0].negativeButton);
    EXPECT_EQ(KeyCodeFromName("space"), axes[2].altPositiveButton);
    EXPECT_EQ(4, axes[3].joyNum);
    EXPECT_EQ(19, axes[3].axis);
}

// A damaged or hostile preference must neither overflow the conversion nor select a joystick row
// or axis the input manager does not have: it is ignored like text that is no number.
TEST_F(InputBindingListTest, JoystickPreferencesOutsideTheManagersRangeAreIgnored)
{
    struct Case
    {
        const char* number;
        const char* axis;
        int expectedNumber;
        int expectedAxis;
    };
    // Joysticks 0 to 9 and axes 0 to 19 are taken and a sign is allowed, but not a leading space,
    // trailing letters or a lone sign. 4294967296 is 2 to the power 32 and would become 0 if cut
    // to 32 bits; the axis staying 3 shows that it is refused.
    const Case cases[] = {
        {"0", "0", 0, 0},
        {"9", "19", 9, 19},
        {"+7", "-0", 7, 0},
        {"10", "20", 1, 3},
        {"-1", "-1", 1, 3},
        {"4294967297", "4294967296", 1, 3},
        {"99999999999999999999999", "-99999999999999999999", 1, 3},
        {"2x", " 2", 1, 3},
        {"", "-", 1, 3},
    };
    for (const Case& c : cases)
    {
        // Fresh axes for each case, so a refused value leaves 1 and 3 and not what an earlier case
        // loaded.
        Input().SetAxes({JoystickAxis("Steer", 1, 3)});
        PlayerPrefs::SetString("__Input Joystick Number Steer", c.number);
        PlayerPrefs::SetString("__Input Joystick Axis Steer", c.axis);
        LoadInputBindings(Input());
        EXPECT_EQ(c.expectedNumber, Input().GetAxes()[0].joyNum) << c.number;
        EXPECT_EQ(c.expectedAxis, Input().GetAxes()[0].axis) << c.axis;
        // A binding that survived the load reads the manager's table without leaving it.
        Input().UpdateAxes(0.02f);
    }
}

TEST(ParseBindingNumberTest, TakesOnlyDecimalNumbersWithinTheRange)
{
    int32_t value = -5;
    EXPECT_TRUE(ParseBindingNumber("2147483647", INT32_MIN, INT32_MAX, value));
    EXPECT_EQ(INT32_MAX, value);
    EXPECT_TRUE(ParseBindingNumber("-2147483648", INT32_MIN, INT32_MAX, value));
    EXPECT_EQ(INT32_MIN, value);
    // One above the largest int32_t, then a thousand digits: both return false and leave the value
    // that the last successful call wrote.
    EXPECT_FALSE(ParseBindingNumber("2147483648", INT32_MIN, INT32_MAX, value));
    EXPECT_FALSE(ParseBindingNumber(std::string(1000, '9'), INT32_MIN, INT32_MAX, value));
    EXPECT_EQ(INT32_MIN, value);
}
} // namespace
