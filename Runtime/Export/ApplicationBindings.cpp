// The Application members that do more than a shared stub: the quit request, play mode, the
// level loaded last and the target frame rate.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/Player.h"

void Application_Quit()
{
    // The request lives with the input manager; the player's frame step acts on it between frames.
    if (InputManager* input = GetInputManager())
        input->SetQuitRequested(true);
}

int32_t Application_get_loadedLevel()
{
    return GetLoadedLevel();
}

ScriptingBool Application_get_isPlaying()
{
    return ToScriptingBool(IsPlayModeActive());
}

int32_t Application_get_targetFrameRate()
{
    return GetTargetFrameRate();
}

void Application_set_targetFrameRate(int32_t value)
{
    SetTargetFrameRate(value);
}
