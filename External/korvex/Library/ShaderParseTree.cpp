/*
 * Makes a new state block's four fog values refer to the built-in fog properties by name.
 */
#include "External/korvex/Library/ShaderParseTree.h"

ParsedState::ParsedState()
{
    fogStart.property.Init("quarn_FogStart");
    fogEnd.property.Init("quarn_FogEnd");
    fogDensity.property.Init("quarn_FogDensity");
    fogColor = ParsedVector(0.0f, 0.0f, 0.0f, 0.0f);
    fogColor.text = "quarn_FogColor";
    fogColor.property.Init("quarn_FogColor");
}
