/*
 * Keeps the text as UTF-16 units in one process-wide vector behind a mutex. Both directions
 * convert outside the lock, which is held just for a swap or a copy.
 */
#include "PlatformDependent/Linux/Clipboard.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "PlatformDependent/Linux/PathConversion.h"
#include "Runtime/Utilities/UTF8.h"

namespace
{
// Function-local, so nothing is constructed before main.
std::mutex& ClipboardLock()
{
    static std::mutex s_Lock;
    return s_Lock;
}

std::vector<uint16_t>& ClipboardUnits()
{
    static std::vector<uint16_t> s_Units;
    return s_Units;
}
} // namespace

void SetClipboardText(const std::string& text)
{
    std::vector<uint16_t> units = WideStringFromUtf8(text.c_str());
    // A failed conversion yields no units at all, and pop_back on an empty vector is undefined.
    if (!units.empty())
        units.pop_back(); // the terminator
    std::lock_guard<std::mutex> lock(ClipboardLock());
    ClipboardUnits().swap(units);
}

std::string GetClipboardText()
{
    std::vector<uint16_t> units;
    {
        std::lock_guard<std::mutex> lock(ClipboardLock());
        units = ClipboardUnits();
    }
    std::string text;
    UTF16VectorToUTF8String(units, text);
    return text;
}
