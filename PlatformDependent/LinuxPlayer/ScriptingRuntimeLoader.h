#pragma once

// Loads the scripting runtime library from the game's data folder ("<Data>/Mono/mono.so"), fills
// every slot of MonoEntryPoints by name (the optional ones when the library has them), and starts
// the runtime: its folders, the root domain "Quarn Root Domain", the main thread, the hook for
// exceptions nothing handles on scripts' own threads (ScriptThreadExceptions.h) and every internal
// call. The player calls
// LoadScriptingRuntime before the engine starts and ends with "Failed to load mono" when it fails;
// UnloadScriptingRuntime is its last step, after the engine and the runtime have shut down.
//
// There is no half-loaded state: after a false result the library is released and every slot is
// null again. Failures are explained by detail lines (LogErrorDetail) for the fatal-error dialog.
//
// Main thread, while no other thread exists.

#include <string>
#include <vector>

// searchFolders: the assembly search path in order ("<Data>/Managed", then "<Data>/Mono");
// configFolder: the runtime's configuration ("<Data>/Mono/etc"); libraryPath: the runtime library.
bool LoadScriptingRuntime(const std::vector<std::string>& searchFolders, const std::string& configFolder,
                          const std::string& libraryPath);

// The runtime's settings in the environment that it would take for a crash when they are wrong
// (it aborts on them as it starts): the text of the start error for the first wrong one, naming the
// variable and its valid values; empty when they are all right. MONO_THREADS_SUSPEND must be
// exactly "coop", "hybrid" or "preemptive" when it is set, even to nothing.
std::string CheckScriptingRuntimeEnvironment();

// Clears every slot and releases the library. Safe when nothing is loaded.
void UnloadScriptingRuntime();

// The runtime's start-up on filled slots, with the runtime's argument vector. False when the root
// domain cannot be created or the managed layouts differ from the engine's. Called only by
// LoadScriptingRuntime.
bool StartScriptingRuntime(const std::vector<std::string>& searchFolders, const std::string& configFolder,
                           int argumentCount, const char** arguments);

// The runtime's arguments from the raw process command line (arguments each ended by a zero byte,
// as /proc/self/cmdline holds them; the executable's path first). An argument longer than 998
// bytes, or one that is not well-formed UTF-8, becomes the empty text.
std::vector<std::string> SplitProcessCommandLine(const std::string& commandLine);

// ---- Seams for tests ----

// Where the raw process command line comes from; null restores /proc/self/cmdline. A source that
// answers false gives the runtime no arguments.
typedef bool (*ProcessCommandLineSource)(std::string& commandLine);
void SetProcessCommandLineSource(ProcessCommandLineSource source);

// The wait that "QUARN_GIVE_CHANCE_TO_ATTACH_DEBUGGER" asks for; returns when the user is done.
// Null restores the default: the text on standard error, and on the standard error the process
// was started with when the log has taken it, then a line (or the end) of standard input.
typedef void (*DebuggerAttachWait)(const char* text, const char* caption);
void SetDebuggerAttachWait(DebuggerAttachWait wait);
