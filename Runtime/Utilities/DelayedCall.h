#pragma once

#include <cstdint>

class Object;

typedef void DelayedCallFunction(Object* object, void* userData);
typedef void DelayedCallCleanupFunction(void* userData);

// One call scheduled by the delayed-call manager. Declared here, beside the pool its map nodes
// come from, so the pool's block size follows the record's real size on this build.
struct DelayedCall
{
    float time;               // when the call is due; the map's ordering key
    int32_t earliestFrame;    // -1: any frame
    float repeatRate;
    bool repeat;
    // A repeating call that was due at once: its cadence starts when it first runs, not at the
    // placeholder time that made it due.
    bool anchorAtFirstRun;
    void* userData;
    DelayedCallFunction* call;
    DelayedCallCleanupFunction* cleanup;  // may be null
    int32_t objectInstanceID;
    uint32_t mode;
    uint32_t stamp;           // the manager's pass counter when the call was scheduled
};

const unsigned kDelayedCallRecordSize = sizeof(DelayedCall);
