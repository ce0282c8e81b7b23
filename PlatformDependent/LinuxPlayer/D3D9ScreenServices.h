#pragma once

// What the screen manager needs of the Direct3D 9 device (ScreenGraphicsServices.h): the adapter's
// modes, the device's creation or reset for the window, and the release of its dynamic resources
// before a reset. Installed with the player's graphics services; they answer as a driver that
// refuses when no Direct3D 9 is loaded.

void InstallD3D9ScreenServices();
