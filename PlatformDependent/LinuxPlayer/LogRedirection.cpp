#include "PlatformDependent/LinuxPlayer/LogRedirection.h"

#include <unistd.h>

#include <cstdio>

#include "PlatformDependent/Posix/StandardStreams.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
const char kPlayerLogName[] = "output_log.txt";
}

std::string GetPlayerLogPath(const std::string& dataFolder)
{
    return JoinPaths(dataFolder, kPlayerLogName);
}

std::string SetUpPlayerLog(const std::string& dataFolder, const PlayerLogOptions& options)
{
    if (options.logFileGiven)
        SetLogFile(options.logFilePath.c_str());
    if (options.cleanedLogFileGiven)
        SetCleanedLogFile(fopen(options.cleanedLogFilePath.c_str(), "w"));

    // "QUARN_LOG_FILE" names the log in place of "output_log.txt": the whole of it, the scripting
    // runtime's first lines as much as the console's.
    const std::string environmentLog = GetLogFileFromEnvironment();
    const std::string logPath = !environmentLog.empty() ? environmentLog : GetPlayerLogPath(dataFolder);
    if (!options.noLog && !options.logFileGiven)
    {
        // A fresh log each run: the streams append, so that both can share the one file.
        unlink(logPath.c_str());
        RedirectStandardStreams(logPath.c_str(), logPath.c_str(), true);
    }
    return options.noLog ? std::string() : logPath;
}
