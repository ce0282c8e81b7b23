#pragma once

// The player's application state between frames: running, about to pause or paused; running in
// the background; the frame-rate target; the loaded level and the objects that survive level
// changes. Sends "OnApplicationPause", "OnApplicationFocus" and "OnLevelWasLoaded" to scripts,
// resolves level names and indices to the files of the data folder, and completes a level change
// the loading thread has read. The platform layer's window procedure and message loop and the
// script bindings drive it.
//
// Main thread only; IsLoadingLevel only reads the preload manager's state under its locks.

#include <cstdint>
#include <string>
#include <vector>

class Object;
class XorshiftRandom;

enum PlayerPauseState
{
    kPlayerRunning = 0,
    kPlayerPausing = 1, // the window lost activation; the next frame step pauses
    kPlayerPaused = 2,  // also while quitting
};

int GetPlayerPause();
// Ignored when unchanged, for 1 while paused, and before the managers exist (no BuildSettings).
// Otherwise hands the state to audio and makes the next time step a nominal one; 2 also forbids
// hiding and locking the cursor, 0 resets all input. Then stores the state. "OnApplicationPause"
// goes to every active game object with true on entering 2 and with false on leaving 2 for 0;
// entering 1, or going back from 1 to 0 before a frame made the pause real, sends nothing.
void SetPlayerPause(int state);
// Stores the state and nothing else: no audio, time, cursor or input change and no message. The
// quit sequence holds the player paused while it runs this way, and puts the state back when a
// script cancels the quit, so the cancelled attempt leaves no trace.
void SetPlayerPauseWithoutEffects(int state);

// The PlayerSettings flag; false without PlayerSettings.
bool GetRunInBackground();
// Stores the flag (nothing without PlayerSettings). Switching it on while paused or pausing
// resumes at once, as SetPlayerPause(0) does.
void SetRunInBackground(bool run);

// Whether the player runs in batch mode: no window, and frames that render nothing and so run no
// end-of-frame delayed calls. The platform layer sets it before the first level loads.
bool IsBatchMode();
void SetBatchMode(bool batchMode);

// Frames per second the message loop aims at; below 1 means as fast as possible. Not validated.
int GetTargetFrameRate();
void SetTargetFrameRate(int frameRate);

// The window gained (true) or lost (false) the focus: "OnApplicationFocus" to every active game
// object, for content newer than version 2.6.1f3 only (decided on the first call that finds the
// BuildSettings, once for the process). Nothing before the managers exist. Losing the focus also
// saves the player preferences (PlayerPrefs::Save), after the scripts have heard of it.
void SendApplicationFocus(bool focus);
// Once after the first level is loaded: "OnApplicationPause" (true when paused), then the focus
// message with whether the window has the focus (true without a screen).
void SendInitialPauseAndFocus();

// The number of levels of the build settings (0 without them).
int GetLevelCount();
// The index of the level loaded last (non-additively); -1 before the first level.
int GetLoadedLevel();
// The loaded level's scene name; empty before the first level or without BuildSettings.
std::string GetLoadedLevelName();
// Whether a load is queued or being performed on the loading thread (creates the preload manager
// when there is none).
bool IsLoadingLevel();
// Whether a downloaded level "BuildPlayer-<name>" is open (a memory or download-cache stream).
bool IsStreamedLevelAvailable(const std::string& name);

// Finds a level by name (index -1) or index: its level file ("mainData", "level<index-1>") and
// its shared-assets file ("sharedassets<index>.assets") with its index; a streamed level by name
// gives "BuildPlayer-<name>" and "BuildPlayer-<name>.sharedAssets" with index -1. False, with an
// error naming the level, when the name or index is not in the build or its file is missing from
// the data folder.
bool ResolveLevel(const std::string& name, int index, std::string& levelPath, std::string& assetsPath,
                  int& levelIndex);

// Adds the object (0 for null) to the set of objects that survive level changes. The set only
// grows; an ID whose object is gone is passed over at the next level change.
void DontDestroyOnLoad(Object* object);
// The same while the world plays and the object exists (code that makes assets at run time).
void DontDestroyOnLoadIfPlaying(Object* object);

// Completes a level change that replaces the level: keeps the DontDestroyOnLoad objects and what
// they own (a kept component keeps its game object; a game object its components and, through
// its Transform, its children), deactivated through the teardown of the old level; binds and
// wakes the new level, reactivates the kept game objects, sends "OnLevelWasLoaded" with the index,
// and resets the random generators and the time since level load. Kept objects that already
// carried the keep-on-level-change hide flag keep it.
void PlayerLoadLevel(int levelIndex, const std::string& levelPath, const std::vector<int32_t>& loadedManagerIDs);

// Forgets the loaded level (-1) and the DontDestroyOnLoad set (first-level load and tests).
void ResetPlayerLevelState();
// Makes the index the loaded level without loading anything: the first level, which completes
// through its own path rather than PlayerLoadLevel, is level 0 from the start.
void SetLoadedLevel(int levelIndex);
// Everything of this file back to its start: running, frame rate -1, the focus gate not yet
// decided, no level, an empty keep set, the generators seeded (tests).
void ResetApplicationStateForTests();

// The random generators level changes reset: the physics code's, and the particle code's four.
// Each is seeded on first use; a level change restarts their sequences so a level plays the same
// way however it was reached.
enum { kParticleRandomGeneratorCount = 4 };
XorshiftRandom& GetPhysicsRandomGenerator();
// index 0 .. kParticleRandomGeneratorCount - 1.
XorshiftRandom& GetParticleRandomGenerator(int index);
// Every generator back to its seeded start state (seed 1 physics, 2 to 5 particles).
void ResetRandomGenerators();

// Hermite interpolation from `from` to `to`, with t clamped to [0, 1].
float SmoothStep(float from, float to, float t);
