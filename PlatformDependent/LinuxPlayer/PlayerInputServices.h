#pragma once

// What the input back-ends ask of the player's platform: the two SDL back-ends under their names,
// the back-end list from the registry store ("Input" of "Software\Quarn\Player"), the live
// cursor and modifier keys of the window system and its mouse capture; and the game window's
// keyboard, mouse and GUI event handling (GameWindowInputSeams). The windowed start installs them
// before it initialises input.
//
// Main thread only.

void InstallPlayerInputServices();
