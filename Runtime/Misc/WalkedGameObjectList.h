#pragma once

// The game objects that a walk over the whole instance-ID map found, handed to the next walk that
// wants them: the collection of unused assets after a level load meets every game object, and the
// broadcast of "OnLevelWasLoaded" that follows would otherwise walk the whole map again for them.
// The list is taken only while the map is as it was when the list was handed over (nothing has
// entered or left it since, and its table has not been rebuilt), so its game objects are exactly
// those a walk would find then, every pointer still valid. Main thread only.

#include <vector>

#include "Runtime/BaseClasses/InstanceIDMap.h"

class Object;

// Replaces the list held before. Among `entries` must be every entry of the map whose class is
// GameObject or derives from it, as the map is at this call, each once; entries of other classes
// are passed over when the list is taken (they may name objects that have left the map since).
void HandOverWalkedGameObjects(std::vector<InstanceIDMap::Entry>&& entries);

// Appends the game objects of the held list to `gameObjects`, in the list's order, and answers
// true while the map is unchanged since the list was handed over; false, with `gameObjects`
// untouched, otherwise. Either way nothing is held after.
bool TakeWalkedGameObjects(std::vector<Object*>& gameObjects);

// Lets go of the held list, if any.
void DropWalkedGameObjects();
