// The static Screen members on the player's screen manager: resolutions, the cursor, full screen
// and the auto-rotation wishes. Resolution and full-screen changes are requests the frame applies
// after it is presented. Without a screen manager (headless tools) getters answer 0 and setters do
// nothing.

#include <vector>

#include "Runtime/Export/BindingTypes.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoManager.h"

namespace
{
// Shared by the four orientation getters, which differ only in the flag they pass. Without a
// screen manager the answer is false.
bool GetAutorotation(int flag)
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr && screen->GetAutorotationFlag(flag);
}

void SetAutorotation(int flag, ScriptingBool value)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetAutorotationFlag(flag, FromScriptingBool(value));
}
} // namespace

MonoArray* Screen_get_resolutions()
{
    ScreenManager* screen = GetScreenManagerPtr();
    MonoManager* manager = GetMonoManager();
    // The element class comes from the scripting manager, so without it no array can be made and
    // the answer is null. A missing screen manager only leaves the list empty, and the script gets
    // an array of length 0.
    if (manager == nullptr)
        return nullptr;
    std::vector<ScreenResolution> resolutions;
    if (screen != nullptr)
        resolutions = screen->GetResolutions(0);
    return CreateManagedArrayFromBuffer(resolutions.empty() ? nullptr : resolutions.data(), resolutions.size(),
                                        manager->GetCommonClasses().resolution);
}

ScreenResolution Screen_get_currentResolution()
{
    ScreenManager* screen = GetScreenManagerPtr();
    ScreenResolution resolution = {0, 0, 0, 0};
    if (screen != nullptr)
        resolution = screen->GetCurrentResolution();
    // Cleared after the manager's copy, so the script receives 0 in this field whatever the
    // manager left there.
    resolution.reserved = 0;
    return resolution;
}

ScriptingBool Screen_get_showCursor()
{
    ScreenManager* screen = GetScreenManagerPtr();
    // The default is the reverse of the other getters: without a screen manager the cursor counts
    // as shown and the answer is true.
    return ToScriptingBool(screen == nullptr || screen->GetShowCursor());
}

ScriptingBool Screen_get_autorotateToPortrait()
{
    return ToScriptingBool(GetAutorotation(kAutorotatePortrait));
}

void Screen_set_autorotateToPortrait(ScriptingBool value)
{
    // The script's boolean is converted inside SetAutorotation, so the setters pass it on as it
    // came.
    SetAutorotation(kAutorotatePortrait, value);
}

ScriptingBool Screen_get_autorotateToPortraitUpsideDown()
{
    return ToScriptingBool(GetAutorotation(kAutorotatePortraitUpsideDown));
}

void Screen_set_autorotateToPortraitUpsideDown(ScriptingBool value)
{
    SetAutorotation(kAutorotatePortraitUpsideDown, value);
}

ScriptingBool Screen_get_autorotateToLandscapeLeft()
{
    return ToScriptingBool(GetAutorotation(kAutorotateLandscapeLeft));
}

void Screen_set_autorotateToLandscapeLeft(ScriptingBool value)
{
    SetAutorotation(kAutorotateLandscapeLeft, value);
}

ScriptingBool Screen_get_autorotateToLandscapeRight()
{
    return ToScriptingBool(GetAutorotation(kAutorotateLandscapeRight));
}

void Screen_set_autorotateToLandscapeRight(ScriptingBool value)
{
    SetAutorotation(kAutorotateLandscapeRight, value);
}
