#pragma once

// Shared by the camera tests: the engine's classes with cameras, messages numbered and class
// initialisers run, a render manager in its slot with an 800 x 600 window, and (unless a test
// draws on a real device) a recording device made current. Game objects made through the fixture are destroyed at the end of each test.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "External/korvex/Library/ShaderKeywords.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/TestSupport/LogCapture.h"

namespace cameratest
{
class CameraTestBase : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Hooks for fixtures that add classes: before the engine's list is registered, after it, and
    // once the messages are numbered (before the class initialisers).
    virtual void ProvideMoreClasses() {}
    virtual void RegisterMoreClasses() {}
    virtual void RegisterMoreMessages() {}

    // An active game object with a Transform and a Camera, at the origin looking along +z.
    Camera& MakeCamera(const char* name = "Camera");
    // An active game object with the named components.
    GameObject& MakeGameObject(const char* name, std::initializer_list<const char*> components);
    RenderManager& Manager() { return *m_Manager; }

    RecordingGfxDevice m_Device;
    LogCapture m_Log;
    // Tests that draw on a real device leave the current device alone.
    bool m_UseRecordingDevice = true;

private:
    RenderManager* m_Manager = nullptr;
    std::unique_ptr<ScopedCurrentGfxDevice> m_CurrentDevice;
    std::vector<int32_t> m_GameObjects;
};

// The names of the cameras of a list, in order.
std::vector<std::string> NamesOf(const RenderManager::CameraList& cameras);
// Whether the global shader keyword of that name is on.
inline bool KeywordOn(const char* name)
{
    return (GetGlobalShaderKeywords() & ShaderKeywordBit(GetShaderKeywordIndex(name))) != 0;
}
} // namespace cameratest
