#pragma once

// Releases that managed finalizers ask for. The runtime runs finalizers on a thread of its own,
// at any moment; what a finalizer gives up (a coroutine record, a reference to an asynchronous
// operation, whose last release deletes it with whatever it owns) belongs to the main thread's
// world. So a finalizer only queues the release here, and the main thread applies it: the player
// loop once per frame, at the end of the frame with the other per-frame releases, and a subsystem
// earlier when it wants its own releases applied before it works (RunQueuedFinalizerReleasesOf).
//
// Queueing takes one lock and may be done from any thread; the runs are main thread only.

#include <cstddef>

typedef void FinalizerReleaseFunction(void* object);

// Any thread: `release(object)` will run on the main thread. Releases run in the order queued.
void QueueFinalizerRelease(FinalizerReleaseFunction* release, void* object);

// Main thread: runs every release queued so far. One queued while they run waits for the next run.
void RunQueuedFinalizerReleases();
// Main thread: runs only the queued releases made with `release`; the others stay queued.
void RunQueuedFinalizerReleasesOf(FinalizerReleaseFunction* release);

// How many releases wait for the main thread.
size_t GetQueuedFinalizerReleaseCount();
