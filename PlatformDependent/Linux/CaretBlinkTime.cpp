/*
 * Gives one fixed interval, so a full on-and-off cycle takes one second.
 */
#include "PlatformDependent/Linux/CaretBlinkTime.h"

int GetCaretBlinkTime()
{
    return 500;
}
