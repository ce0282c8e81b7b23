/*
 * Supplies callbacks that count their calls in a record passed as user data, and a loop that
 * drives the preload manager until it is idle.
 */
#include "Tests/Misc/PreloadManagerTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Runtime/Misc/PreloadManager.h"

namespace preloadtest
{
void RecordCall(Object* object, void* userData)
{
    CallbackRecord* record = static_cast<CallbackRecord*>(userData);
    ++record->calls;
    record->object = object;
}

void RecordCleanup(void* userData)
{
    ++static_cast<CallbackRecord*>(userData)->cleanups;
}

void RunFramesUntilIdle(PreloadManager& manager)
{
    // Stops after 5000 updates, so a load that never ends fails the assertion instead of hanging.
    for (int frame = 0; frame < 5000 && manager.IsLoading(); ++frame)
    {
        manager.UpdatePreloading();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(manager.IsLoading());
    manager.UpdatePreloading();
}
} // namespace preloadtest
