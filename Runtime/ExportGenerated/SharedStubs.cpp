/*
 * Bodies that keep no state and return nothing or a constant zero or false.
 */
#include "Runtime/ExportGenerated/SharedStubs.h"

void DoNothing()
{
}

intptr_t ReturnZero()
{
    return 0;
}

float ReturnZeroFloat()
{
    return 0.0f;
}

int64_t ReturnZeroInt64()
{
    return 0;
}

ScriptingBool ReturnFalse()
{
    return ToScriptingBool(false);
}
