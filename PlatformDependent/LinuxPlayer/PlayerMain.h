#pragma once

// The player process from start to end: find the data folder, parse the command line, set up the
// log and the crash filter, load and start the scripting runtime from the data folder ("Mono"),
// start the engine without graphics, create the graphics device (the null device in batch mode),
// create the batch-mode window, finish the engine's graphics side (the MonoManager loads the
// script assemblies from "Managed" as "mainData" is read), load the first level, run the message
// loop, shut down, and release the runtime library last.
//
// What this build does not have yet is left out of that order: the crash reporter, the
// configuration dialog, the game window with its screen settings and the input back-ends. Without
// "-batchmode" the player starts the same way with no window at all, and termination signals stand
// for closing the window.

#include <string>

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
