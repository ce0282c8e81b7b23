/*
 * Decides at start-up whether to ask the user for screen, quality and input choices, and runs the
 * dialog if so. Without it, the defaults overwrite the screen preferences. With it, model, binding
 * list and view are built on one another and handed to a window, whose result decides between
 * storing, quitting and just going on.
 */
#include "PlatformDependent/ConfigDialog/ConfigDialog.h"

#include <memory>

#include "PlatformDependent/ConfigDialog/ConfigDialogModel.h"
#include "PlatformDependent/ConfigDialog/ConfigDialogView.h"
#include "PlatformDependent/ConfigDialog/ConfigDialogWindow.h"
#include "PlatformDependent/ConfigDialog/DialogFont.h"
#include "PlatformDependent/ConfigDialog/InputBindingList.h"
#include "PlatformDependent/ConfigDialog/ModifierKeys.h"
#include "PlatformDependent/ConfigDialog/ScreenSelectorImage.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
// The text size of the window system's dialogs at its usual resolution.
const int32_t kDialogFontPixels = 12;
} // namespace

bool ShowConfigDialogIfRequested(const std::string& dataFolder, bool (*quitRequested)())
{
    const PlayerSettings* settings = GetPlayerSettings();
    // Missing settings count as 0, which means no dialog.
    const int32_t setting = settings != nullptr ? settings->GetDisplayResolutionDialog() : 0;
    // The keyboard is only asked when its answer matters.
    const bool modifierKeyHeld = setting == 2 && IsDialogModifierKeyHeld();
    const bool shown = ShouldShowConfigDialog(setting, modifierKeyHeld);
    const ConfigDialogDefaults defaults = ConfigDialogDefaults::FromLoadedSettings();
    if (!shown)
    {
        StoreDefaultScreenPreferences(defaults);
        return true;
    }

    InputManager* input = GetInputManager();
    if (input == nullptr)
    {
        ErrorString("The configuration dialog needs the input manager");
        return true;
    }
    // Runs before the font is created, so the stored bindings apply even when a missing font ends
    // the function early.
    LoadInputBindings(*input);
    std::unique_ptr<DialogFont> font = DialogFont::Create(kDialogFontPixels);
    if (font == nullptr)
        return true;
    ScreenManager* screen = GetScreenManagerPtr();
    const std::vector<ScreenResolution> resolutions =
        screen != nullptr ? screen->GetResolutions(0) : std::vector<ScreenResolution>();
    std::unique_ptr<ScreenSelectorImage> header = ScreenSelectorImage::Load(JoinPaths(dataFolder, "ScreenSelector.bmp"));

    // Locals are destroyed in reverse order, so the window goes before the view, and the view
    // before the model, bindings, picture and font it was given.
    ConfigDialogModel model(defaults, resolutions);
    InputBindingList bindings(*input);
    ConfigDialogView view(*font, model, bindings, header.get());
    ConfigDialogWindow window(view, model.GetCaption());
    window.SetQuitRequest(quitRequested);
    const ConfigDialogWindow::Result result = window.Run(bindings);
    if (result == ConfigDialogWindow::kQuitChosen)
        return false;
    // A result that is neither Play nor Quit goes on with the preferences as they were.
    if (result == ConfigDialogWindow::kPlayChosen)
        model.StoreChoices();
    return true;
}

void StoreScreenDefaultsWhereUnsaved()
{
    StoreUnsavedDefaultScreenPreferences(ConfigDialogDefaults::FromLoadedSettings());
}
