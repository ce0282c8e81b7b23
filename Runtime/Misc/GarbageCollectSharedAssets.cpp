#include "Runtime/Misc/GarbageCollectSharedAssets.h"

// Placeholder body: replaced by the collector.
void GarbageCollectSharedAssets() {}
