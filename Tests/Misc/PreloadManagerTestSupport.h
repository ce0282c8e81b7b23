#pragma once

// Shared by the tests that run operations through a PreloadManager: running its frames until the
// queue is empty, and a completion callback that records what it was told.

class Object;
class PreloadManager;

namespace preloadtest
{
// What an operation's completion callback saw: pass the record as the user data of RecordCall
// and RecordCleanup.
struct CallbackRecord
{
    int calls = 0;
    int cleanups = 0;
    Object* object = nullptr;
};

void RecordCall(Object* object, void* userData);
void RecordCleanup(void* userData);

// Frames until the manager holds nothing, then one more that completes what the thread finished
// last. Bounded, so a fault fails the test instead of hanging it.
void RunFramesUntilIdle(PreloadManager& manager);
} // namespace preloadtest
