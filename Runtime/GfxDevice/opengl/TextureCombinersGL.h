#pragma once

// The fixed-function texture combiners of the OpenGL device: which stage descriptions OpenGL can
// express (GL_ARB_texture_env_combine, with GL_ATI_texture_env_combine3 or
// GL_NV_texture_env_combine4 for the three-argument operations), and how a combiner word becomes
// texture-environment calls on the active texture unit (ShaderCombinerStage.h has the encoding).

#include <cstdint>

#include "Runtime/GfxDevice/ShaderCombinerStage.h"

struct GLEntryPoints;
struct GraphicsCaps;

// What CreateTextureCombiners hands out: the pass keeps owning the stages.
struct TextureCombinersGL
{
    int count = 0;
    const ShaderCombinerStage* stages = nullptr;
};

// Whether OpenGL with these caps can express the stages: at most maxTexUnits stages; a
// three-argument operation other than lerp needs the ATI extension, or the NV one unless it
// subtracts (the NV form only adds); dot products need GL_ARB_texture_env_dot3; 3D and cube
// textures need their caps. Both the colour and the alpha word of a stage are checked.
bool CanExpressTextureCombinersGL(int count, const ShaderCombinerStage* stages, const GraphicsCaps& caps);

// Whether a word's three-argument operation needs GL_COMBINE4_NV on these caps.
bool UsesCombine4NV(uint32_t word, const GraphicsCaps& caps);

// The texture-environment calls of one word on the active unit: the operation, its sources and
// operands, and the scale. The environment mode itself (GL_COMBINE_ARB or GL_COMBINE4_NV) is the
// caller's, as both words of a unit share it.
void ApplyCombinerWordGL(GLEntryPoints& gl, const GraphicsCaps& caps, uint32_t word, bool alpha);

// A dot product that writes alpha as well: the unit's alpha word is not used.
bool IsCombinerDot3RGBA(uint32_t word);
