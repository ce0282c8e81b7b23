#include "PlatformDependent/LinuxPlayer/PlayerShell.h"

#include <cstdlib>

#include "PlatformDependent/Linux/SingleInstance.h"
#include "PlatformDependent/LinuxPlayer/CommandLine.h"
#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const size_t kSingleInstanceNameBytes = 30;
// What a second instance hands over; the first instance only needs to know that it came.
const char kActivationText[] = "dummy";

PlayerShellState* s_Shell = nullptr;

bool IsASCIILetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
} // namespace

PlayerShellState& GetPlayerShell()
{
    // Never destroyed: the single-instance lock is released by the system when the process
    // ends, however it ends, and nothing else here owns a resource.
    if (s_Shell == nullptr)
        s_Shell = new PlayerShellState();
    return *s_Shell;
}

void ResetPlayerShellForTests()
{
    delete s_Shell;
    s_Shell = nullptr;
}

std::string MakeSingleInstanceName(const std::string& programPath)
{
    std::string name = programPath.size() > kSingleInstanceNameBytes
                           ? programPath.substr(programPath.size() - kSingleInstanceNameBytes)
                           : programPath;
    for (char& c : name)
    {
        if (!IsASCIILetterOrDigit(c))
            c = '-';
    }
    return name;
}

bool ParseCommandLine(int argumentCount, const char* const* arguments)
{
    PlayerShellState& shell = GetPlayerShell();
    StoreCommandLineArguments(argumentCount, arguments);
    if (IsBatchModeRequested())
        shell.batchMode = true;

    if (IsCommandLineOptionPresent("force-opengl"))
    {
        shell.forceOpenGL = true;
        shell.rendererRequest = kGfxRendererOpenGL;
    }
    if (IsCommandLineOptionPresent("force-d3d11"))
    {
        shell.forceD3D11 = true;
        shell.rendererRequest = kGfxRendererD3D11;
    }
    if (IsCommandLineOptionPresent("adapter"))
        shell.adapterIndex = static_cast<int>(atol(GetCommandLineOptionValue("adapter").c_str()));
    if (IsCommandLineOptionPresent("force-d3d9-ref"))
        shell.useReferenceRasterizer = true;
    if (IsCommandLineOptionPresent("silent-crashes") || IsCommandLineOptionPresent("no-dialogs"))
        SetDialogsSilenced(true);
    if (IsCommandLineOptionPresent("nolog"))
        shell.logOptions.noLog = true;

    bool goOn = true;
    if (IsCommandLineOptionPresent("single-instance"))
    {
        const std::string programPath = argumentCount > 0 && arguments[0] != nullptr ? arguments[0] : "";
        shell.singleInstance.reset(new SingleInstance(MakeSingleInstanceName(programPath)));
        if (shell.singleInstance->CheckForOtherInstance() && shell.singleInstance->FindOtherInstanceWindow())
        {
            shell.singleInstance->ActivateOtherInstance(kActivationText);
            goOn = false;
        }
    }

    if (IsCommandLineOptionPresent("logfile"))
    {
        shell.logOptions.logFileGiven = true;
        shell.logOptions.logFilePath = GetCommandLineOptionValue("logfile");
    }
    if (IsCommandLineOptionPresent("cleanedLogFile"))
    {
        shell.logOptions.cleanedLogFileGiven = true;
        shell.logOptions.cleanedLogFilePath = GetCommandLineOptionValue("cleanedLogFile");
    }
    return goOn;
}

bool AcceptPlayerQuit()
{
    PlayerShellState& shell = GetPlayerShell();
    if (shell.quitting || shell.shutDown)
        return true;
    if (!PlayerQuit(true, false))
        return false;
    shell.quitting = true;
    shell.running = false;
    return true;
}
