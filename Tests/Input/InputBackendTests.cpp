#include <memory>

#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/KeyCode.h"
#include "Tests/Input/InputTestSupport.h"
#include "Tests/Input/TestInputBackend.h"

using namespace inputtest;

namespace
{
class InputBackendTest : public ManagerTest
{
protected:
    void TearDown() override
    {
        ShutdownInputBackend();
        ManagerTest::TearDown();
    }

    TestInputBackend& Install(bool* deleted = nullptr)
    {
        TestInputBackend* backend = new TestInputBackend(deleted);
        SetInputBackend(std::unique_ptr<InputBackend>(backend));
        return *backend;
    }
};

TEST_F(InputBackendTest, PollDeliversTheDevicesEventsInOrder)
{
    InputManager& input = CreateInputManager();
    TestInputBackend& backend = Install();
    backend.Key(KeyCodeFromName("d"), true);
    backend.Key(KeyCodeFromName("space"), true);
    backend.Key(KeyCodeFromName("space"), false);
    backend.MouseMove(10.0f, 20.0f);
    backend.MouseMotion(3.0f, -1.0f, 0.0f);
    backend.MouseMotion(2.0f, -1.0f, 1.0f);
    backend.MouseMove(15.0f, 18.0f);
    backend.MouseButton(1, true);
    backend.JoystickAxis(2, 1, 0.595f);
    backend.JoystickButton(2, 3, true);
    backend.Text("h");
    backend.Text("i");

    // Nothing reaches the manager before the poll.
    EXPECT_FALSE(input.GetAnyKey());
    PollInputBackend();
    EXPECT_EQ(1, backend.pollCount);
    input.UpdateAxes(0.1f);

    EXPECT_FLOAT_EQ(0.3f, input.GetAxis("Horizontal"));
    EXPECT_TRUE(input.GetButtonDown("Jump"));
    EXPECT_TRUE(input.GetButtonUp("Jump"));
    EXPECT_EQ(Vector3f(15.0f, 18.0f, 0.0f), input.GetMousePosition());
    EXPECT_FLOAT_EQ(0.5f, input.GetAxis("Mouse X"));
    EXPECT_FLOAT_EQ(-0.2f, input.GetAxis("Mouse Y"));
    EXPECT_TRUE(input.GetMouseButtonDown(1));
    EXPECT_TRUE(input.GetButton("Fire2"));
    EXPECT_NEAR(-0.5f, input.GetAxis("Vertical"), 1e-6f);
    EXPECT_TRUE(input.GetKeyDown(JoystickButtonKeyCode(2, 3)));
    EXPECT_EQ("hi", input.GetInputString());

    // The next frame starts from what stays held.
    input.NextFrame();
    PollInputBackend();
    input.UpdateAxes(0.1f);
    EXPECT_FLOAT_EQ(0.6f, input.GetAxis("Horizontal"));
    EXPECT_EQ(0.0f, input.GetAxis("Mouse X"));
    // The joystick button is still held; the space bar is not.
    EXPECT_TRUE(input.GetButton("Jump"));
    EXPECT_FALSE(input.GetButtonDown("Jump"));
    EXPECT_FALSE(input.GetKey(KeyCodeFromName("space")));
}

TEST_F(InputBackendTest, ResetAllInputResetsTheBackendAndTheManager)
{
    InputManager& input = CreateInputManager();
    TestInputBackend& backend = Install();
    backend.Key(KeyCodeFromName("right"), true);
    backend.JoystickAxis(1, 0, 1.0f);
    PollInputBackend();
    input.UpdateAxes(0.1f);
    input.SetMousePosition(Vector2f(4.0f, 5.0f));
    backend.Key(KeyCodeFromName("left"), true);

    ResetAllInput();
    EXPECT_EQ(1, backend.resetCount);
    EXPECT_FALSE(input.GetAnyKey());
    EXPECT_EQ(0.0f, input.GetAxis("Horizontal"));
    EXPECT_EQ(0.0f, input.GetJoystickAxis(1, 0));
    EXPECT_EQ(Vector3f(4.0f, 5.0f, 0.0f), input.GetMousePosition());
    // What the back-end held before the reset is not reported afterwards.
    PollInputBackend();
    EXPECT_FALSE(input.GetAnyKey());
}

TEST_F(InputBackendTest, WorksWithoutBackendOrManager)
{
    // No back-end: polling and resetting still reset the manager.
    InputManager& input = CreateInputManager();
    EXPECT_EQ(nullptr, GetInputBackend());
    input.SetKeyState(KeyCodeFromName("a"), true);
    PollInputBackend();
    ResetAllInput();
    EXPECT_FALSE(input.GetAnyKey());
    ShutdownInputBackend();

    // No manager: the back-end keeps its events for a later poll.
    DeleteObject(&input);
    EXPECT_EQ(nullptr, GetInputManager());
    TestInputBackend& backend = Install();
    backend.Key(KeyCodeFromName("a"), true);
    PollInputBackend();
    EXPECT_EQ(0, backend.pollCount);
    ResetAllInput();
    EXPECT_EQ(1, backend.resetCount);
}

TEST_F(InputBackendTest, InstallingAndShuttingDownDeleteTheBackend)
{
    bool firstDeleted = false;
    bool secondDeleted = false;
    TestInputBackend& first = Install(&firstDeleted);
    EXPECT_EQ(&first, GetInputBackend());
    TestInputBackend& second = Install(&secondDeleted);
    EXPECT_TRUE(firstDeleted);
    EXPECT_EQ(&second, GetInputBackend());
    ShutdownInputBackend();
    EXPECT_TRUE(secondDeleted);
    EXPECT_EQ(nullptr, GetInputBackend());
    ShutdownInputBackend();

    bool thirdDeleted = false;
    Install(&thirdDeleted);
    SetInputBackend(nullptr);
    EXPECT_TRUE(thirdDeleted);
    EXPECT_EQ(nullptr, GetInputBackend());
}
} // namespace
