#pragma once

// What the input back-ends ask of the player's platform: the two SDL back-ends under their names,
// the back-end list from the registry store ("Input" of "Software\Quarn\Player"), and the live
// cursor and Shift state of the window system; and the game window's keyboard, mouse and GUI
// event handling (GameWindowInputSeams). The windowed start installs them before it
// initialises input.
//
// Main thread only.

void InstallPlayerInputServices();
