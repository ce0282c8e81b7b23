#pragma once

// The shader property names and keyword indices that the rendering pipeline looks up on every
// camera, light or draw, interned once at start-up so that those paths compare integers instead
// of hashing texts. Until InitializeRenderSetupNames runs every name is -1 and every keyword
// index -1.
//
// Main thread only.

#include "External/korvex/Library/FastPropertyName.h"

struct RenderSetupNames
{
    FastPropertyName mainTex;
    FastPropertyName shadowMapTexture;
    FastPropertyName lightPos;
    FastPropertyName lightDir;
    FastPropertyName lightColor;
    FastPropertyName lightTexture0;
    FastPropertyName lightBuffer;
    FastPropertyName lightTextureB0;
    FastPropertyName cameraDepthTexture;
    FastPropertyName cameraDepthNormalsTexture;
    FastPropertyName reflection;
    FastPropertyName shadowProjectionParams;

    int softParticlesOn = -1;
    int vertexLightOn = -1;
    int lightmapOff = -1;
    int lightmapOn = -1;
    int shadowsOff = -1;
    int shadowsDepth = -1;
    int shadowsScreen = -1;
    int shadowsCube = -1;
    int shadowsSoft = -1;
    int shadowsNative = -1;
};

// Interns every name from its text and looks every keyword up in the keyword registry. Running it
// again gives the same values (interning is idempotent), so a restart of the graphics layer may
// call it again.
void InitializeRenderSetupNames();
const RenderSetupNames& GetRenderSetupNames();
