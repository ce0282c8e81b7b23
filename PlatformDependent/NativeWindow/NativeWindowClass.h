#pragma once

// Window classes: a name that windows are created with, and the window procedure every window of
// that class gets. A class cannot be registered twice, nor unregistered while windows of it exist.
//
// Main thread only.

#include <cstdint>
#include <string>

#include "PlatformDependent/NativeWindow/WindowMessages.h"

class NativeWindow;

typedef WindowResult (*WindowProcedure)(NativeWindow* window, uint32_t message, WindowWParam wParam,
                                        WindowLParam lParam);

struct NativeWindowClass
{
    std::string name;
    WindowProcedure procedure = nullptr;
    uint32_t style = 0;
    // The class's number, never 0.
    uint16_t atom = 0;
};

// The class's atom; 0 when the name is empty, the procedure null or the name taken, with the
// reason in GetNativeWindowError.
uint16_t RegisterNativeWindowClass(const std::string& name, WindowProcedure procedure, uint32_t style);
// False, with the reason in GetNativeWindowError, when no such class is registered or windows of
// it still exist.
bool UnregisterNativeWindowClass(const std::string& name);
// Null when no class has the name.
const NativeWindowClass* FindNativeWindowClass(const std::string& name);

// The reason the layer's last failed call gave (the window system's own text where it had one).
std::string GetNativeWindowError();
void SetNativeWindowError(const std::string& reason);
