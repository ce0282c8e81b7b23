#pragma once

// How the player's C heap keeps memory it has freed. A level load allocates tens of thousands of
// small objects on the loading thread and the instance-ID map's table on the main thread, and the
// level change before it freed as many: with the C library's defaults the freed top of each heap
// is handed back to the system at once and every page of the next level faults in anew, which on
// a virtual machine can cost as much as reading the level. (The library raises its thresholds by
// itself only when large mapped blocks are freed, and the physics SDK keeps its large collision
// pools from scene to scene, so nothing does that for the player.) The player keeps up to
// kPlayerHeapTrimThreshold bytes of freed memory per heap instead, grows a heap in steps of
// kPlayerHeapTopPad, and takes blocks of up to kPlayerHeapMmapThreshold from the heap rather than
// from mappings of their own (which would fault in again on every allocation).
//
// A setting of the C library's malloc given in the environment (GLIBC_TUNABLES) wins: the policy
// is then left alone.

#include <cstddef>

const size_t kPlayerHeapTrimThreshold = 64u * 1024u * 1024u;
const size_t kPlayerHeapTopPad = 8u * 1024u * 1024u;
const size_t kPlayerHeapMmapThreshold = 32u * 1024u * 1024u;

// Before any thread starts. False when the environment sets the heap, or a setting was refused.
bool ApplyPlayerHeapPolicy();
