#pragma once

// Helpers the device layer's tests share: putting the process's caps back after a test changed
// them, and reading what a body printed to the console.

#include <functional>
#include <string>

#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace gfxdevicetest
{
// Restores the process's caps after a test changed them.
class ScopedCaps
{
public:
    ScopedCaps() : m_Saved(gGraphicsCaps) {}
    ~ScopedCaps() { gGraphicsCaps = m_Saved; }
    ScopedCaps(const ScopedCaps&) = delete;
    ScopedCaps& operator=(const ScopedCaps&) = delete;

private:
    GraphicsCaps m_Saved;
};

// Console text printed while the body runs. The player log is off meanwhile, so console text goes
// to standard output, without source positions.
std::string CaptureConsole(const std::function<void()>& body);

// With the player log on, console text goes to the file QUARN_LOG_FILE names: while this lives,
// that is a file of its own, which Text() reads back.
class ConsoleFileCapture
{
public:
    ConsoleFileCapture();
    ~ConsoleFileCapture();
    ConsoleFileCapture(const ConsoleFileCapture&) = delete;
    ConsoleFileCapture& operator=(const ConsoleFileCapture&) = delete;

    std::string Text() const;

private:
    std::string m_Path;
};
} // namespace gfxdevicetest
