#pragma once

// The player's side of starting and stopping the engine. The platform layer owns the process
// entry point, the window and the message loop, and calls these in this order:
//   1. GetPlayerDataFolder; empty is fatal ("Data folder not found").
//   2. PlayerInitEngineNoGraphics(dataFolder, dataFolder); false is fatal.
//   3. (It creates the graphics device, and the window or the batch-mode window.)
//   4. Not in batch mode: ApplyScreenManagerPlayerPrefs; false is fatal.
//   5. PlayerInitEngineGraphics; false is fatal.
//   6. PlayerLoadFirstLevel (false is fatal), then SendInitialPauseAndFocus (Player.h).
//   7. Frames; a quit request from a script or from closing the window leads to
//      PlayerQuit(true, false), and the message loop ends when that returns true.
// The data, persistent-data and temporary-cache folders are also offered to scripts.
//
// What this needs of the platform layer (the executable's path, the user's folders, the fatal
// error's detail text) it asks through PlayerPlatformServices, which the platform layer fills in
// before step 1; the engine itself never reaches into the platform layer.
//
// Main thread only.

#include <string>

// ---- What the platform layer provides ----

struct PlayerPlatformServices
{
    // The running executable's full path, UTF-8 with "/" separators; empty when unknown.
    std::string (*getExecutablePath)() = nullptr;
    // The base of the persistent-data folder: the user's data folder ($XDG_DATA_HOME, else
    // ~/.local/share). Empty when unknown.
    std::string (*getLocalAppDataLowFolder)() = nullptr;
    // The base of the temporary-cache folder: the user's cache folder ($XDG_CACHE_HOME, else
    // ~/.cache). Empty when unknown.
    std::string (*getTempFolder)() = nullptr;
    // Adds a line to the detail text the fatal-error dialog shows, and prints it to the console.
    void (*logErrorDetail)(const char* text) = nullptr;
};

// The process's table; every member null (answers empty, does nothing) until the platform layer
// installs its own.
PlayerPlatformServices& GetPlayerPlatformServices();
// Every member back to null (tests).
void ResetPlayerPlatformServices();

// ---- Start-up ----

// The data folder of the executable at `executablePath`: the path without its extension followed
// by "_Data" when that folder holds a "mainData" file, else the folder "Data" beside the
// executable when it holds one, else the empty string. Asks the file system each time.
std::string FindPlayerDataFolder(const std::string& executablePath);
// FindPlayerDataFolder of the running executable (getExecutablePath, which must be installed
// before), found on the first call and kept for the life of the process, an empty result too.
std::string GetPlayerDataFolder();

// Starts the engine up to the first global managers, before a graphics device exists: records
// the main thread, creates the persistent manager over the data folder (the built-in resources
// mapped to "Resources/quarn default resources" below `resourcesFolder`), installs the download
// cache's and the web streams' services, initialises the engine and preloads the managers the
// device choice needs from "mainData". False, after printing why, when "mainData" is missing or
// a step fails.
bool PlayerInitEngineNoGraphics(const std::string& dataFolder, const std::string& resourcesFolder);

// Applies the current quality level, then switches to the saved resolution and full-screen mode
// (the preferences "Screenmanager Resolution Width", "Screenmanager Resolution Height" and
// "Screenmanager Is Fullscreen mode"; 640 x 480 full screen without them, and 640 x 480 when a
// saved side is below 1) and shows the cursor.
// False when the switch fails or there is no screen manager.
bool ApplyScreenManagerPlayerPrefs();

// Finishes the engine once the device exists and reads the remaining global managers from
// "mainData". False, after logging why, when the player cannot go on.
bool PlayerInitEngineGraphics();

// Forgets the objects kept across levels and makes level 0 the loaded level, binds the manager
// table, loads the first level from "mainData" (its assets from "sharedassets0.assets") and waits
// until it is integrated, then restarts the game clock at 0. False when the level could not be
// loaded (the loader has logged why); the platform layer treats that as a failed start.
bool PlayerLoadFirstLevel();

// ---- Quit ----

// Raises the quit request and sends "OnApplicationQuit" to every active game object; a script
// cancels by clearing the request, and then (unless `force`) false is returned and nothing else
// happens. Otherwise stops the video textures, disconnects the network managers, frees the cursor
// and stops the background loading. True at once when the engine has no managers yet.
bool NotifyQuit(bool force);

// The quit sequence: holds the player paused, NotifyQuit, saves the player preferences (so what
// the scripts stored when told of the quit is kept), then deletes the preload manager, shuts
// the engine and the scripting runtime down (when `shutdownEngine`), shuts the input back-end
// down and deletes the persistent manager start-up created. False, with the pause state as it
// was, when a script cancelled the quit. Once it has shut the engine down, later calls return
// true and do nothing.
bool PlayerQuit(bool shutdownEngine, bool force);

// ---- Folders offered to scripts ----

// <base>/<company>/<product>, the names passed through SanitizeFolderName, created with any
// missing parent as CreateUserFolder makes folders (no link followed below the base, nothing that
// belongs to another user); the base is the platform's getLocalAppDataLowFolder (persistent data)
// or getTempFolder (temporary cache). Empty when the base is unknown, when there are no
// PlayerSettings, or when the folder cannot be made (logged).
std::string GetPersistentDataPath();
std::string GetTemporaryCachePath();
// Appends "/" + company + "/" + product of the PlayerSettings, each passed through
// SanitizeFolderName. Without PlayerSettings the path becomes empty: a base folder alone must
// never stand for a game's folder.
void AppendCompanyAndProduct(std::string& path);

// Makes a name from the game data one safe folder name. Every byte that is not an ASCII letter,
// digit or space becomes "_" ("Space: Ship" gives "Space_ Ship"), which also rules out "/",
// "\", ".", ".." and control characters; an empty name becomes "_" (so it never names its
// parent), and a name longer than 255 bytes, the longest folder name the system takes, is cut to
// 255.
void SanitizeFolderName(std::string& name);

// The safety rules alone, for names that keep their other characters (the preference store's key
// names): "/", "\" and control characters (bytes below 0x20, and 0x7F) become "_"; a leading "."
// becomes "_", so the name is never "." or ".." nor hidden; the empty name becomes "_"; a name
// longer than 255 bytes is cut to 255 at a UTF-8 character boundary. Names a game normally has
// come back unchanged.
std::string MakeSafeFolderName(const std::string& name);
