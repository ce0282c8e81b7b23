// The player's GUI calls on the real scripting runtime: a native event copied into a managed Event
// lies where the managed class has its fields (the layout is checked against the runtime's), and
// queued events and repaints reach the scripts' OnGUI through the services the GUI installs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/GUI/GUIEventDelivery.h"
#include "Runtime/GUI/GUIServices.h"
#include "Runtime/GUI/MonoGUIScriptCalls.h"
#include "Runtime/Input/GUIEventDispatcher.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Mono/ScriptBehaviourTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace behaviourtest;

namespace
{
class GUIScriptCallsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The managed GUI sets up the device's matrices for a repaint.
        if (GetGfxDevicePointer() == nullptr)
        {
            m_Device.reset(CreateNullGfxDevice());
            SetGfxDevice(m_Device.get());
        }
        InstallGUIServices(true);
        GetEngineServices().createGUIEventDispatcher();
        GetGUIEventDispatcher().Clear();
    }
    void TearDown() override
    {
        GetGUIEventDispatcher().Clear();
        GetEngineServices().deleteGUIEventDispatcher();
        InstallGUIServices(false);
        if (m_Device != nullptr)
        {
            SetGfxDevice(nullptr);
            m_Device.reset();
        }
    }

    template<class T>
    T ManagedField(MonoObject* object, const char* name)
    {
        T value{};
        MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(object), name);
        EXPECT_NE(nullptr, field) << name;
        if (field != nullptr)
            mono_field_get_value(object, field, &value);
        return value;
    }

    std::unique_ptr<GfxDevice> m_Device;
    BehaviourWorld m_World;
};
} // namespace

TEST_F(GUIScriptCallsTest, AManagedEventHoldsTheNativeRecordWhereItsFieldsAre)
{
    LogCapture log;
    EXPECT_TRUE(CheckManagedGUIEventLayout());
    GUIInputEvent event;
    event.type = GUIInputEvent::kKeyDown;
    event.mousePosition[0] = 3.5f;
    event.delta[1] = -2;
    event.modifiers = GUIInputEvent::kShift | GUIInputEvent::kCapsLock;
    event.clickCount = 2;
    event.character = 0x263A;
    event.keyCode = 13;
    event.SetCommandName("Copy");
    MonoObject* managed = CreateManagedEvent(event);
    ASSERT_NE(nullptr, managed);
    EXPECT_TRUE(log.IsEmpty()) << "the native layout is the runtime's: " << log.Dump();
    EXPECT_EQ(GUIInputEvent::kKeyDown, ManagedField<int32_t>(managed, "m_Type"));
    EXPECT_EQ(GUIInputEvent::kKeyDown, ReadManagedGUIEventType(managed));
    EXPECT_EQ(GUIInputEvent::kShift | GUIInputEvent::kCapsLock, ManagedField<int32_t>(managed, "m_Modifiers"));
    EXPECT_EQ(2, ManagedField<int32_t>(managed, "m_ClickCount"));
    EXPECT_EQ(0x263A, ManagedField<uint16_t>(managed, "m_Character"));
    EXPECT_EQ(13, ManagedField<int16_t>(managed, "m_KeyCode"));
    const char* name = ManagedField<const char*>(managed, "m_CommandName");
    ASSERT_NE(nullptr, name);
    EXPECT_STREQ("Copy", name);
    EXPECT_NE(event.commandName, name) << "the managed record owns a copy";
    // The managed record's name goes with it, as the Event's own clean-up does; the field is
    // emptied so that the Event's finalizer has nothing left to free.
    std::free(const_cast<char*>(name));
    MonoClassField* nameField = mono_class_get_field_from_name(mono_object_get_class(managed), "m_CommandName");
    ASSERT_NE(nullptr, nameField);
    void* none = nullptr;
    mono_field_set_value(managed, nameField, &none);
}

TEST_F(GUIScriptCallsTest, QueuedEventsAndRepaintsReachOnGUI)
{
    GameObject* first = m_World.NewGameObject("first");
    GameObject* second = m_World.NewGameObject("second");
    ASSERT_NE(nullptr, m_World.AddScript(*first, "GUIRecorder"));
    ASSERT_NE(nullptr, m_World.AddScript(*second, "GUIRecorder"));
    m_World.TakeCallLog();

    GUIInputEvent key;
    key.type = GUIInputEvent::kKeyDown;
    key.character = 'q';
    GetGUIEventDispatcher().QueueEvent(key);
    GetPlayerLoopServices().dispatchQueuedGUIEvents();
    // A layout call each, then the event to each: nobody uses it.
    EXPECT_EQ("first.OnGUI second.OnGUI first.OnGUI second.OnGUI", m_World.TakeCallLog());
    EXPECT_TRUE(GetGUIEventDispatcher().GetQueuedEvents().empty());

    GetPlayerLoopServices().repaintGUI();
    // Both at depth 1: the repaint walks from the back.
    EXPECT_EQ("first.OnGUI second.OnGUI second.OnGUI first.OnGUI", m_World.TakeCallLog());

    second->Deactivate(0);
    GetPlayerLoopServices().repaintGUI();
    EXPECT_EQ("first.OnGUI first.OnGUI", m_World.TakeCallLog()) << "an inactive script left the list";
}
