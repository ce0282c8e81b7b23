#pragma once

// Where the player's console text goes, as the command line chose: "output_log.txt" in the data
// folder (the default), the "logfile" path, or nowhere but the terminal ("nolog"). Also the
// "cleanedLogFile" copy of every logged message.

#include <string>

struct PlayerLogOptions
{
    bool noLog = false;               // "-nolog"
    bool logFileGiven = false;        // "-logfile", with its first value (possibly empty)
    std::string logFilePath;
    bool cleanedLogFileGiven = false; // "-cleanedLogFile", with its first value
    std::string cleanedLogFilePath;
};

// The default log, in the data folder.
std::string GetPlayerLogPath(const std::string& dataFolder);

// Sets the player's log up, once, at start-up:
// - "logfile": the engine's log file (SetLogFile): created empty, and standard output and standard
//   error append to it from now on;
// - "cleanedLogFile": the file is opened for writing and every logged message is copied to it;
// - neither "logfile" nor "nolog": an old "output_log.txt" in the data folder (or the file the
//   environment's "QUARN_LOG_FILE" names, which then takes its place) is deleted and standard
//   output and standard error, unbuffered, append to a fresh one; the console's stream joins them
//   there (LogAssert.h).
// Returns the log the crash report should carry: that log unless "nolog" (with "logfile" the data
// folder's "output_log.txt", as the crash reporter has always been told), else empty.
std::string SetUpPlayerLog(const std::string& dataFolder, const PlayerLogOptions& options);
