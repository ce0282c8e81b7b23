#include "PlatformDependent/LinuxPlayer/PlayerShell.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "PlatformDependent/Linux/KnownFolders.h"
#include "PlatformDependent/Linux/SingleInstance.h"
#include "PlatformDependent/LinuxPlayer/CommandLine.h"
#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/UTF8.h"

namespace
{
const size_t kSingleInstanceNameCharacters = 30;
// What a second instance hands over; the first instance only needs to know that it came.
const char kActivationText[] = "dummy";

PlayerShellState* s_Shell = nullptr;

bool IsASCIILetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The byte length of the UTF-8 sequence a lead byte starts; 1 for a byte no sequence starts with.
int SequenceLengthOf(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Where each character of the text begins: a well-formed UTF-8 sequence is one character, and so is
// every byte that begins none (a path is whatever bytes the file system holds).
std::vector<size_t> CharacterStarts(const std::string& text)
{
    std::vector<size_t> starts;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    size_t position = 0;
    while (position < text.size())
    {
        starts.push_back(position);
        const int length = SequenceLengthOf(bytes[position]);
        const bool whole = length > 1 && position + length <= text.size() &&
                           IsValidUTF8Sequence(length, bytes + position);
        position += whole ? static_cast<size_t>(length) : 1;
    }
    return starts;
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
    const std::vector<size_t> starts = CharacterStarts(programPath);
    const size_t first =
        starts.size() > kSingleInstanceNameCharacters ? starts.size() - kSingleInstanceNameCharacters : 0;
    std::string name;
    for (size_t index = first; index < starts.size(); ++index)
    {
        const size_t end = index + 1 < starts.size() ? starts[index + 1] : programPath.size();
        const bool asciiLetterOrDigit = end - starts[index] == 1 && IsASCIILetterOrDigit(programPath[starts[index]]);
        name += asciiLetterOrDigit ? programPath[starts[index]] : '-';
    }
    return name;
}

bool ParseCommandLine(int argumentCount, const char* const* arguments)
{
    PlayerShellState& shell = GetPlayerShell();
    StoreCommandLineArguments(argumentCount, arguments);
    if (IsBatchModeRequested())
        shell.batchMode = true;
    SetBatchMode(shell.batchMode);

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
        // The game is the executable file itself, however it was started: by a relative path, its
        // absolute path or a link to it, which the first word of the command line tells apart.
        std::string programPath = GetExecutablePath();
        if (programPath.empty())
            programPath = argumentCount > 0 && arguments[0] != nullptr ? arguments[0] : "";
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
