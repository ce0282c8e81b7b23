#pragma once

// The argument records of the GUI style's two drawing members, as scripts pass them by reference,
// in the managed structs' sequential layout: strings and objects are managed references, the
// style its native pointer, rectangles and colours plain floats (kept as float arrays, so that no
// engine type's alignment can move a field away from where the managed side put it).

#include <cstddef>
#include <cstdint>

#include "Runtime/Mono/MonoTypes.h"

// QuarnEngine.Internal_DrawArguments: the content's text and image, the style, the position.
struct ScriptGUIDrawArguments
{
    MonoString* text;
    MonoObject* image;
    void* target;
    float position[4];
};

// QuarnEngine.Internal_DrawWithTextSelectionArguments.
struct ScriptGUIDrawWithTextSelectionArguments
{
    void* target;
    MonoString* text;
    MonoObject* image;
    float position[4];
    int32_t firstPos;
    int32_t lastPos;
    float cursorColor[4];
    float selectionColor[4];
};

static_assert(offsetof(ScriptGUIDrawArguments, position) == 3 * sizeof(void*), "Internal_DrawArguments layout");
static_assert(offsetof(ScriptGUIDrawWithTextSelectionArguments, selectionColor) == 3 * sizeof(void*) + 40,
              "Internal_DrawWithTextSelectionArguments layout");
