#pragma once

// The player process from start to end: find the data folder, parse the command line, set up the
// log and the crash filter, load and start the scripting runtime from the data folder ("Mono"),
// start the engine without graphics, create the graphics device (the null device in batch mode),
// create the batch-mode window, finish the engine's graphics side (the MonoManager loads the
// script assemblies from "Managed" as "mainData" is read), load the first level, run the message
// loop, shut down, and release the runtime library last.
//
// Without "-batchmode" the window system's video starts first (no display is fatal: "Failed to
// create window"), and after the device the game window is made, titled with the product name,
// sized by the saved screen settings and shown before the message loop; termination signals then
// close the window.
//
// What this build does not have yet is left out of that order: the configuration dialog and the
// input back-ends.
//
// Test hook: with the environment variable QUARN_TEST_GFX_DEVICE set to "null" every device the
// selection tries is the null device, so the tests run the windowed start without a GPU driver.
// Nothing else reads it.

#include <string>

extern const char* const kTestGfxDeviceVariable; // "QUARN_TEST_GFX_DEVICE"

// Runs the player; returns the process's exit code: 0 after a normal run and when another
// instance took over ("-single-instance"). A start-up failure does not return: the fatal error
// (FatalError.h) ends the process with code 1.
int PlayerMain(int argumentCount, const char* const* arguments);

// The data folder's expected name beside the executable, for the "Data folder not found" detail:
// the executable's file name without folder and extension, followed by "_Data".
std::string GetExpectedDataFolderName(const std::string& executablePath);

// The crash reporter's hook: copies the data folder's "output_log.txt" into the report folder as
// "output_log.txt", replacing one that is there. False when the copy fails (no data folder, no
// log, an unwritable folder).
bool CopyLogIntoCrashReport(const std::string& reportFolder);
// The same for a given data folder.
bool CopyPlayerLog(const std::string& dataFolder, const std::string& reportFolder);
