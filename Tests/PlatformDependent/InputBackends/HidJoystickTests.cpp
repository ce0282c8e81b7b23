// A HID joystick's caps mapped onto axes, and reports read through that map: the axis numbering,
// the scaling of each range, the hat directions and what a device may send out of range.

#include <gtest/gtest.h>

#include <vector>

#include "PlatformDependent/InputBackends/HidJoystick.h"

namespace
{
const uint16_t kX = 0x30, kY = 0x31, kZ = 0x32, kRz = 0x35, kSlider = 0x36, kDial = 0x37, kHat = 0x39;

HidValueCap Value(uint16_t usage, uint16_t dataIndex, int32_t min = 0, int32_t max = 255)
{
    return HidValueCap{1, usage, dataIndex, min, max};
}
HidValueCap Hat(uint16_t dataIndex, int32_t min = 0, int32_t max = 7)
{
    return HidValueCap{1, kHat, dataIndex, min, max};
}

HidDeviceCaps GamePad(std::vector<HidValueCap> values, int buttons = 0)
{
    HidDeviceCaps caps{1, 5, {}, values};
    for (int b = 0; b < buttons; ++b)
        caps.buttonDataIndices.push_back(static_cast<uint16_t>(100 + b));
    return caps;
}

// Which axis (and the one after, for hats) each value control drives: the control at its maximum
// (or a hat pushed right) in a report of its own; -1 when it drives none.
std::vector<int> AxisOfEachValue(const HidDeviceCaps& caps)
{
    std::vector<int> result;
    for (const HidValueCap& value : caps.values)
    {
        HidJoystick joystick(0);
        EXPECT_TRUE(joystick.OpenWithCaps(caps, "pad"));
        const bool hat = value.usage == kHat;
        const HidDataItem item{value.dataIndex, static_cast<uint32_t>(hat ? value.logicalMin + 2 : value.logicalMax), false};
        joystick.ProcessReport(&item, 1);
        int found = -1;
        for (int axis = 0; axis < kInputJoystickAxisCount; ++axis)
            if (joystick.GetState()->axes[axis] == 1.0f && found < 0)
                found = axis;
        result.push_back(found);
    }
    return result;
}
} // namespace

TEST(HidJoystickTest, AxesAreNumberedXYZRotationsThenSlidersThenTwoPerHat)
{
    struct Case
    {
        const char* name;
        HidDeviceCaps caps;
        std::vector<int> axes;
    };
    const Case cases[] = {
        {"X, Y, Z, Rz and a hat", GamePad({Value(kX, 1), Value(kY, 2), Value(kZ, 3), Value(kRz, 4), Hat(5)}), {0, 1, 2, 3, 4}},
        {"hat listed first", GamePad({Hat(5), Value(kRz, 4), Value(kX, 1)}), {2, 1, 0}},
        {"X, Y and two sliders", GamePad({Value(kX, 1), Value(kY, 2), Value(kSlider, 3), Value(kDial, 4)}), {0, 1, 2, 3}},
        {"a third slider is ignored", GamePad({Value(kX, 1), Value(kSlider, 2), Value(kSlider, 3), Value(kSlider, 4)}), {0, 1, 2, -1}},
        {"two hats", GamePad({Value(kX, 1), Hat(2), Hat(3)}), {0, 1, 3}},
        {"a fifth hat is ignored", GamePad({Hat(1), Hat(2), Hat(3), Hat(4), Hat(5)}), {0, 2, 4, 6, -1}},
        {"a 4-position hat is ignored", GamePad({Value(kX, 1), Hat(2, 0, 3)}), {0, -1}},
        {"rudder and throttle", HidDeviceCaps{2, 0xBA, {}, {HidValueCap{2, 0xBB, 1, 0, 255}, HidValueCap{2, 0xBA, 2, 0, 255}}}, {1, 0}},
        {"a usage the joystick does not map", GamePad({Value(0x40, 1), Value(kX, 2)}), {-1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.axes, AxisOfEachValue(c.caps)) << c.name;
}

TEST(HidJoystickTest, ADeviceThatIsNoJoystickIsRefused)
{
    HidJoystick joystick(0);
    EXPECT_FALSE(joystick.OpenWithCaps(HidDeviceCaps{1, 6, {}, {Value(kX, 1)}}, "keyboard"));
    EXPECT_FALSE(joystick.IsOpen());
    EXPECT_TRUE(IsJoystickUsage(1, 4));
    EXPECT_TRUE(IsJoystickUsage(2, 0x99));
    EXPECT_FALSE(IsJoystickUsage(1, 2));
}

TEST(HidJoystickTest, AxisValuesScaleOverTheirLogicalRange)
{
    struct Case
    {
        int32_t logicalMax;
        uint32_t raw;
        float expected;
    };
    const Case cases[] = {
        {255, 0, -1.0f},
        {255, 255, 1.0f},
        {255, 128, 1.0f / 255.0f},
        // A 16-bit maximum reported as -1: only the low 16 bits count.
        {-1, 0, -1.0f},
        {-1, 65535, 1.0f},
        // A range of zero width reads 0 instead of dividing by zero.
        {0, 0, 0.0f},
        {0, 77, 0.0f},
        {0x10000, 5, 0.0f},
    };
    for (const Case& c : cases)
    {
        HidJoystick joystick(0);
        ASSERT_TRUE(joystick.OpenWithCaps(GamePad({Value(kX, 1, 0, c.logicalMax)}), ""));
        const HidDataItem item{1, c.raw, false};
        joystick.ProcessReport(&item, 1);
        EXPECT_FLOAT_EQ(c.expected, joystick.GetState()->axes[0]) << c.logicalMax << " " << c.raw;
    }
}

TEST(HidJoystickTest, HatValuesReadAsDirectionsAndTheNullStateAsCentre)
{
    const float d = 0.70710677f;
    struct Case
    {
        uint32_t raw;
        float x, y;
    };
    // The hat's logical range is 1 to 8: values count from its minimum.
    const Case cases[] = {{1, 0, 1},  {2, d, d},   {3, 1, 0},  {4, d, -d}, {5, 0, -1}, {6, -d, -d},
                          {7, -1, 0}, {8, -d, d}, {0, 0, 0}, {9, 0, 0}, {0xFFFFFFFFu, 0, 0}};
    HidJoystick joystick(0);
    ASSERT_TRUE(joystick.OpenWithCaps(GamePad({Value(kX, 1), Hat(2, 1, 8)}), ""));
    for (const Case& c : cases)
    {
        // A neutral report between two so that each value is a change.
        const HidDataItem neutral{2, 1000, false};
        joystick.ProcessReport(&neutral, 1);
        const HidDataItem item{2, c.raw, false};
        joystick.ProcessReport(&item, 1);
        EXPECT_FLOAT_EQ(c.x, joystick.GetState()->axes[1]) << c.raw;
        EXPECT_FLOAT_EQ(c.y, joystick.GetState()->axes[2]) << c.raw;
    }
}

TEST(HidJoystickTest, ButtonsBecomeEventsOnEachChangeIncludingThoseAboveNineteen)
{
    HidJoystick joystick(0);
    ASSERT_TRUE(joystick.OpenWithCaps(GamePad({}, 24), ""));
    const HidDataItem pressed[] = {{100, 0, true}, {123, 0, true}, {555, 0, true}};
    joystick.ProcessReport(pressed, 3);
    joystick.ProcessReport(pressed, 3);
    joystick.ProcessReport(nullptr, 0);
    const std::vector<std::pair<int32_t, bool>> expected = {{0, true}, {23, true}, {0, false}, {23, false}};
    EXPECT_EQ(expected, joystick.GetState()->buttonEvents);
}

TEST(HidJoystickTest, DeactivatingForgetsHeldButtonsAndHats)
{
    HidJoystick joystick(0);
    ASSERT_TRUE(joystick.OpenWithCaps(GamePad({Hat(1)}, 2), ""));
    const HidDataItem held[] = {{100, 0, true}, {1, 2, false}};
    joystick.ProcessReport(held, 2);
    joystick.GetState()->Clear(true);
    joystick.SetActive(false);
    // The same state once more after the focus came back is a fresh press.
    joystick.ProcessReport(held, 2);
    const std::vector<std::pair<int32_t, bool>> expected = {{0, true}};
    EXPECT_EQ(expected, joystick.GetState()->buttonEvents);
    EXPECT_FLOAT_EQ(1.0f, joystick.GetState()->axes[0]);
}
