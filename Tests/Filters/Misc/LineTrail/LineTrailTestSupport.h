/*
 * Sets up and takes down the surroundings that the line and trail tests share. SetUp lets the
 * camera base build its part first, then MakeManager creates each manager and enters it in the
 * global manager table. The typed pointers kept here are the same objects as those in the table,
 * so a test can drive them directly. TearDown runs the other way round and leaves the three slots
 * empty.
 */
#pragma once

// A camera scene on the recording device with the line and trail classes, a scene (so membership
// shows), a time manager whose clock the test sets, and a delayed-call manager the test runs.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Input/InputClasses.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Tests/Camera/CameraTestFixture.h"

class LineTrailTest : public cameratest::CameraTestBase
{
protected:
    void ProvideMoreClasses() override
    {
        ASSERT_TRUE(ProvideSceneClasses());
        ASSERT_TRUE(ProvideInputClasses());
        ASSERT_TRUE(ProvideDelayedCallManagerClass());
        ASSERT_TRUE(ProvideLineAndTrailClasses());
    }

    void SetUp() override
    {
        CameraTestBase::SetUp();
        m_Scene = MakeManager(ClassID::Scene, kSceneSlot);
        m_Time = static_cast<TimeManager*>(MakeManager(ClassID::TimeManager, kTimeManagerSlot));
        m_Delayed = static_cast<DelayedCallManager*>(MakeManager(ClassID::DelayedCallManager, kDelayedCallManagerSlot));
    }

    void TearDown() override
    {
        // The base goes down while the managers are still in their slots, so anything it destroys
        // can still find them.
        CameraTestBase::TearDown();
        for (int slot : {kSceneSlot, kTimeManagerSlot, kDelayedCallManagerSlot})
        {
            DeleteObject(GetGameManagerTable().managers[slot]);
            GetGameManagerTable().managers[slot] = nullptr;
        }
    }

    GameManager* MakeManager(int32_t classID, int slot)
    {
        GameManager* manager = static_cast<GameManager*>(CreateObjectOfClass(classID));
        // EXPECT, because ASSERT cannot be used in a function that returns a value; a failed
        // creation is reported and null goes into the slot.
        EXPECT_NE(nullptr, manager) << classID;
        GetGameManagerTable().managers[slot] = manager;
        return manager;
    }

    RecordingDynamicVBO& Chunks() { return static_cast<RecordingDynamicVBO&>(m_Device.GetDynamicVBO()); }

    GameManager* m_Scene = nullptr;
    TimeManager* m_Time = nullptr;
    DelayedCallManager* m_Delayed = nullptr;
};
