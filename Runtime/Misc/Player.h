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
// Ignored when unchanged, for 1 while paused, and before the managers exist. Otherwise pauses or
// resumes audio, makes the next time step a nominal one, and for 0 or 2 sends
// "OnApplicationPause" (true when 2) to every active game object.
void SetPlayerPause(int state);

// The PlayerSettings flag; false without PlayerSettings.
bool GetRunInBackground();
// Switching it on while paused or pausing resumes at once.
void SetRunInBackground(bool run);

// Frames per second the message loop aims at; below 1 means as fast as possible. Not validated.
int GetTargetFrameRate();
void SetTargetFrameRate(int frameRate);

// The window gained (true) or lost (false) the focus: "OnApplicationFocus" to every active game
// object, for content newer than version 2.6.1f3 only.
void SendApplicationFocus(bool focus);
// Once after the first level is loaded: the pause message, then the focus message.
void SendInitialPauseAndFocus();

// The number of levels of the build settings (0 without them).
int GetLevelCount();
// The index of the level loaded last (non-additively); -1 before the first level.
int GetLoadedLevel();
std::string GetLoadedLevelName();
// Whether a level load is queued or being performed.
bool IsLoadingLevel();
// Whether a downloaded level "BuildPlayer-<name>" is held in memory.
bool IsStreamedLevelAvailable(const std::string& name);

// Finds a level by name (index -1) or index: its level file, its shared-assets file and its index
// (-1 for a streamed level). False, with an error naming the level, when it is not in the build.
bool ResolveLevel(const std::string& name, int index, std::string& levelPath, std::string& assetsPath,
                  int& levelIndex);

// Adds the object (0 for null) to the set of objects that survive level changes.
void DontDestroyOnLoad(Object* object);
// The same while the world plays and the object exists.
void DontDestroyOnLoadIfPlaying(Object* object);

// Completes a level change that replaces the level: keeps the DontDestroyOnLoad objects and what
// they reach, destroys the old level, binds and wakes the new one, reactivates the kept game
// objects and sends "OnLevelWasLoaded" with the index.
void PlayerLoadLevel(int levelIndex, const std::string& levelPath, const std::vector<int32_t>& loadedManagerIDs);

// Forgets the loaded level (-1) and the DontDestroyOnLoad set (first-level load and tests).
void ResetPlayerLevelState();

// The random generators level changes reset: the physics code's, and the particle code's four.
enum { kParticleRandomGeneratorCount = 4 };
XorshiftRandom& GetPhysicsRandomGenerator();
XorshiftRandom& GetParticleRandomGenerator(int index);
// Every generator back to its seeded start state (seed 1 physics, 2 to 5 particles).
void ResetRandomGenerators();

// Hermite interpolation from `from` to `to`, with t clamped to [0, 1].
float SmoothStep(float from, float to, float t);
