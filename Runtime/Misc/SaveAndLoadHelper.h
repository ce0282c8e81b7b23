#pragma once

// The engine's start-up and shut-down, and the loading of the global game managers.
//
// The player starts the engine in two halves: InitializeEngine prepares everything that needs no
// graphics device (classes, message numbers, the manager table, the default tags and layers), and
// PreloadGlobalManagers reads the five managers the device choice needs from "mainData"; once the
// device exists, InitializeEngineGraphics finishes (job scheduler, class initialisers, message
// tables, built-in resources) and PlayerLoadGlobalManagers reads the seventeen global managers,
// creating a default one for each the file lacks. ShutdownEngine destroys every object and
// releases the engine's global services at quit. The services of subsystems above the core are
// reached through EngineServices.h.
//
// A slot whose class this build cannot produce (not registered, or registered only by its record,
// with no factory) holds no manager: nothing could be loaded or created for it, so loading skips
// it without a message.
//
// Main thread only. ShutdownEngine runs after the background loading has stopped.

#include <cstdint>
#include <string>
#include <vector>

// The data folder's file of the global managers (and of the first scene's assets' level).
const char* const kMainDataPath = "mainData";

class AssetBundle;
class GameManager;

// Registers every class and builds the class registry, numbers the messages, binds the
// manager-table slots to their classes by name, registers the default tags and layers, and
// creates the pool of temporary render textures and the GUI event dispatcher. False, with an
// error, only when a class implementation could not be handed to the class list.
bool InitializeEngine();

// Creates the job scheduler, the shader properties, runs the class initialisers, builds the
// message tables, fills the built-in resource table and creates the default shader. Does its work
// once: later calls do nothing until ShutdownEngine has released what it created. Always true.
bool InitializeEngineGraphics();

// Reads the managers of slots 0, 1, 11, 6 and 13, in that order, from the file `path` ("mainData")
// into their slots. Empty on success, else "Could not preload global game manager #%i" with the
// first slot whose object is missing, cannot be loaded or is of another class.
std::string PreloadGlobalManagers(const std::string& path);

// Reads the global managers (slots 0-16, local IDs 1-17) from the file `path`; a slot whose local
// ID holds no global manager gets a default one. Then binds every slot from the managers in memory
// (FindAllManagers) and reserves the instance IDs below 10002. Empty on success; else
// "Could not load global game manager #%i\n" for a slot whose object cannot be loaded or is of
// another class, or "PlayerLoadGlobalManagers: %s\n" around FindAllManagers' complaint.
std::string PlayerLoadGlobalManagers(const std::string& path);

// A new manager of the class with a run-time instance ID: reset to defaults, woken with
// AwakeAfterLoad(0) and named after its class. Null when the class cannot be created.
GameManager* CreateDefaultManager(int32_t classID);

// Fills all 21 slots from the managers in memory: a slot receives the one manager of its class.
// For slots 0-16 a class with several managers adds " Too many instances of " and one with none
// " Missing ", each followed by the class name, to the returned text; such a slot stays empty.
std::string FindAllManagers();

// Destroys every object and releases the engine's global services, in order: the text-mesh
// cache, every object (DestroyAllObjects), the message list, the class clean-ups, the shader
// system, the render-texture pool, the GUI event dispatcher and the job scheduler. Afterwards no
// engine object exists and the manager table is empty.
void ShutdownEngine();

// Game objects first (their components go with them through the normal destroy path), then every
// other object directly under the instance-ID map lock, the managers last from the highest slot
// down, and the PlayerSettings of slot 0 with whatever remains.
void DestroyAllObjects();

// ---- Level loading (main thread, after the loading thread has read the level) ----

// Binds every manager-table slot to the single manager of its exact class in memory, creating a
// default one for a slot whose class has none. The level managers read by the loading thread
// (`loadedManagerIDs`) are taken into memory first, so they wake before the level's other objects;
// an ID that yields no game manager is logged as "manager == NULL". Several managers of a slot's
// class are logged as "Multiple managers are loaded of type: <class name>" and the first is bound:
// the level's own in list order, else the one with the lowest instance ID; the others stay in
// memory.
void RebuildManagerTable(const std::vector<int32_t>& loadedManagerIDs);

// Destroys the current level: every game object that is neither persistent (an object of a file)
// nor marked to survive (flag-word value 8, hide flag 4), then the level managers of the table;
// tells the physics manager the level is gone.
void DestroyWorldForNewLevel();

// Completes a load that replaces the level: resets input, binds its managers, wakes its objects,
// closes the level file (a downloaded one stays open), collects unused assets, clears the
// per-level caches, wakes the physics manager, runs the delayed calls waiting for a load and
// applies the quality level's texture settings.
void FinishLevelLoad(const std::string& levelPath, const std::vector<int32_t>& loadedManagerIDs);

// Completes the load of the first level from "mainData" at start-up: the level managers made
// while the global ones were loaded give way to the level's own; nothing is collected or cleared.
void FinishFirstLevelLoad(const std::vector<int32_t>& loadedManagerIDs);

// Completes an additive load: the first LightmapSettings among the loaded objects hands its
// lightmaps to the current one (the loaded renderers' lightmap indices, and the terrains', move up
// by the current count) and is destroyed; the level file is closed unless it was downloaded.
void FinishAdditiveLoad(const std::string& levelPath, const std::vector<int32_t>& loadedObjectIDs);

// Destroys the managers of the table whose class derives from LevelGameManager; each empties its
// slot.
void DestroyLevelManagers();

// ---- Asset bundles (main thread) ----

// Unloads a bundle's files, excluding the loading thread meanwhile (from a level's Awake or
// "OnLevelWasLoaded" the loading thread is parked already, and nothing is waited for): those of
// its web stream's directory, or of its cache-file list. With unloadAllLoadedObjects the files'
// objects in memory are deleted ("UnloadAssetBundle failed" when any survives) as destroyed objects
// are: one that a caller is still inside (a script of the bundle unloading it from its own method)
// is freed when that caller is done, and meanwhile holds no component or game object that went
// with the files; without unloadAllLoadedObjects, they
// stay in memory and no longer belong to the files, so references to them still resolve while a
// reference to an object never loaded from the files yields null. Then the bundle is destroyed and
// the files are closed. A bundle with neither logs "Resource file has already been unloaded." and
// stays.
void UnloadAssetBundle(AssetBundle& bundle, bool unloadAllLoadedObjects);
