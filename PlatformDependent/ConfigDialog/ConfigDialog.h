#pragma once

// The start-up's question before the game window: show the configuration dialog? The
// PlayerSettings' displayResolutionDialog decides (1 always, 2 while Shift, Control or Alt is
// held). Not shown, the four screen preferences take the game's defaults, at every start. Shown,
// the stored input bindings are applied first, the header picture comes from "ScreenSelector.bmp"
// in the data folder, and "Play!" stores the choices as preferences.
//
// Main thread only; video must be started and the global managers loaded.

#include <string>

// False when the user chose "Quit" (nothing of the screen and quality preferences stored), or when
// `quitRequested` (asked a few times a second while the dialog is open) answered true; true
// otherwise, also when the dialog cannot be shown (the start goes on with what is stored).
bool ShowConfigDialogIfRequested(const std::string& dataFolder, bool (*quitRequested)() = nullptr);

// Where the dialog cannot be answered (dialogs silenced, nothing shown to a user): the screen
// preferences never stored take the game's defaults, which the dialog would have offered.
void StoreScreenDefaultsWhereUnsaved();
