#pragma once

// The terrain's layer shaders: the first pass weighs four layer textures by the red, green, blue
// and alpha of one alphamap ("_Control" over "_Splat0".."_Splat3", tag "SplatCount" "4"); the
// add pass does the same for the next four layers and adds its result to what is drawn. Devices
// without GLSL draw the base map ("_MainTex") in the first pass and add nothing.

const char* GetTerrainSplatFirstPassText();
const char* GetTerrainSplatAddPassText();
