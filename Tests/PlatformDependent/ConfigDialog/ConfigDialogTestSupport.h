#pragma once

// Shared by the dialog's tests: a class registry with the input manager in its slot, and the
// in-memory preferences emptied before each test.

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Utilities/MainThread.h"

namespace configdialogtest
{
class InputManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        ResetClassRegistryForTests();
        Object::RegisterClassLifecycleCallbacks(ClassID::InputManager, &InputManager::RegisterClass, nullptr,
                                                nullptr);
        Object::BuildClassRegistry();
        PlayerPrefs::SetStore(&m_Preferences);
        m_Input = static_cast<InputManager*>(CreateObjectOfClass(ClassID::InputManager));
        GetGameManagerTable().managers[kInputManagerSlot] = m_Input;
    }
    void TearDown() override
    {
        DeleteObject(m_Input);
        PlayerPrefs::SetStore(nullptr);
    }

    InputManager& Input() { return *m_Input; }

    MemoryPlayerPrefsStore m_Preferences;
    InputManager* m_Input = nullptr;
};
} // namespace configdialogtest
