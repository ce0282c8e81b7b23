/*
 * Holds one process-wide rectangle; the getter's reference also shows values set later.
 */
#include "Runtime/Graphics/CurrentWindowRect.h"

namespace
{
Rectf s_CurrentWindowRect(0.0f, 0.0f, 128.0f, 128.0f);
} // namespace

const Rectf& GetCurrentWindowRect()
{
    return s_CurrentWindowRect;
}

void SetCurrentWindowRect(const Rectf& rect)
{
    s_CurrentWindowRect = rect;
}
