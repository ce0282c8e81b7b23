/*
 * Centres a dialog one axis at a time, with the same arithmetic for left and top. For example, a
 * dialog 400 wide on a reference 1920 wide at 0 starts at 760.
 */
#include "PlatformDependent/LinuxPlayer/DialogPlacement.h"

#include <cstdint>

namespace
{
// In 64 bits: the sum and difference of two screen coordinates never overflow there.
int CenterAlong(int referenceStart, int referenceSize, int dialogSize)
{
    const int64_t start = static_cast<int64_t>(referenceStart) +
                          (static_cast<int64_t>(referenceSize) - static_cast<int64_t>(dialogSize)) / 2;
    // Clamped before narrowing, because a sum outside the range of int would not survive the cast.
    if (start > INT32_MAX)
        return INT32_MAX;
    if (start < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(start);
}
} // namespace

void CenterWindowOnParent(const DialogReferenceRect& reference, int dialogWidth, int dialogHeight, int& left,
                          int& top)
{
    left = CenterAlong(reference.left, reference.width, dialogWidth);
    top = CenterAlong(reference.top, reference.height, dialogHeight);
}
