#pragma once

// What the screen manager needs of the Direct3D 11 device (ScreenGraphicsServices.h): the swap
// chain for the window at each resolution change. Installed with the player's graphics services;
// it answers as a driver that refuses when no Direct3D 11 is loaded.

void InstallD3D11ScreenServices();
