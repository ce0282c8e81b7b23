#pragma once

// Frees every loaded object that nothing keeps alive any more: assets left from a previous level,
// prefabs nothing references, script objects no script holds. A mark-and-sweep pass over every
// live object, from the scene's game objects, the loaded asset bundles, the objects marked to be
// kept (hide-flag bit 0x8) and the managers, combined with a full collection of the managed heap so
// that an object only managed code references survives. Ends by closing the serialized files that
// no longer hold a loaded object, and prints how many objects it unloaded.
//
// Main thread only, with no background loading creating objects meanwhile (the callers run it
// once loading has been integrated).

void GarbageCollectSharedAssets();

// The same pass as a level load runs it, just before its clean-up collects the managed heap in
// full. The pass's own collection only answers which unreached objects managed code still holds;
// when every object that would take part is reached already, that answer can keep nothing more
// loaded and lose no script instance, so the pass leaves its collection to the clean-up's and the
// load pays for one full collection, not two. Reached wrappers that no managed code holds then stay
// cached until a later pass collects, as they would while the object lives.
void GarbageCollectSharedAssetsBeforeHeapCollection();
