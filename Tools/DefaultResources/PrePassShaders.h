#pragma once

// The light pre-pass's shaders, as GLSL texts for the OpenGL compatibility profile.
//
// The light buffer holds 2^-light per channel: it starts white (no light), every light multiplies
// its own factor in (blending DstColor Zero), so the product is 2^-(sum of the lights) and the
// final pass reads the sum back with -log2. Light values stay exact under any number of lights
// without a float target.
//
// A lit shader takes part in the pre-pass through a subshader of its own placed before its
// forward one: a normals pass ("PrePassBase") writing world-space normals and a final pass
// ("PrePassFinal") that lights its surface with the light buffer and the ambient colour, or with
// its lightmaps in place of the ambient colour ("LIGHTMAP_ON").

#include <vector>

#include "Tools/DefaultResources/DefaultResourcesWriter.h"

// "Hidden/Internal-PrePassLighting": one light per draw into the light buffer, from the camera's
// depth and the normals buffer, over a screen quad whose normals carry camera-space rays or a box
// around the light (no normals: the rays come from its own positions). Variants per light type
// and cookie, with the main directional light's collected screen-space shadows, a spot light's
// depth map or a point light's cube map. On lightmapped pixels an auto-lightmapped light fades
// out towards the shadow distance by "quarn_LightmapFade".
DefaultShaderText PrePassLightingShaderEntry();
// "Hidden/Internal-PrePassCollectShadows": the main directional light's cascaded shadow map turned
// into a screen-space shadow texture from the camera's depth, over a quad whose normals are the
// world-space points of its corners on the far plane.
DefaultShaderText PrePassCollectShadowsShaderEntry();

// `texts` with "Diffuse" given the diffuse pre-pass subshader ahead of its others, and the two
// shaders above added. Devices without GLSL skip that subshader as before.
std::vector<DefaultShaderText> WithPrePassShaders(std::vector<DefaultShaderText> texts);

// The pre-pass subshader of a diffuse surface ("_Color" × "_MainTex"), to be placed before the
// forward subshader of a lit shader that declares those two properties.
const char* GetPrePassDiffuseSubShaderText();
