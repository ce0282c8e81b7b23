#pragma once

// The GLSL passes of the forward path and of shadows, for the OpenGL compatibility profile:
// - "Diffuse" and "Specular" get a forward subshader in front of their fixed-function one: a base
//   pass with the main directional light, spherical-harmonics ambient and the four vertex lights
//   ("SHADOWS_OFF" and the collected "SHADOWS_SCREEN" variants, each also with "LIGHTMAP_ON", where
//   the renderer's lightmap, darkened by the main light's shadow, replaces the main light, ambient
//   and vertex lights), and an additive pass per pixel
//   light with a variant per light type and receiver ("SHADOWS_DEPTH" for spot lights,
//   "SHADOWS_CUBE" for point lights, each also filtered with "SHADOWS_SOFT", "SHADOWS_SCREEN" for
//   directional ones);
// - "VertexLit", the fallback of every lit shader, gets the shadow caster (a depth map, or the
//   encoded distance of a point light's cube map) and the collector that turns a directional
//   light's cascaded map into screen-space shadows;
// - "Hidden/Shadow-ScreenBlur" softens collected shadows along surfaces of about the same depth.
// Each pass reads only the values the render loop sets for it. Devices without GLSL skip these
// subshaders and draw with the fixed-function ones as before.

#include <vector>

#include "Tools/DefaultResources/DefaultResourcesWriter.h"

// `texts` with the lit shaders given their forward and shadow passes and the blur shader added.
std::vector<DefaultShaderText> WithForwardShaders(std::vector<DefaultShaderText> texts);

// The subshaders WithForwardShaders adds, and the blur shader, by themselves (benchmarks and tests
// build their own shaders around them).
const char* GetForwardSubShaderText(bool specular);
const char* GetShadowPassesSubShaderText();
const char* GetShadowScreenBlurText();
