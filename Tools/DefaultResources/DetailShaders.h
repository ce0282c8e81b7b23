#pragma once

// The built-in shaders of terrain details, one per render mode of the detail renderer:
// - "Hidden/TerrainEngine/Details/BillboardWavingDoublePass" (billboards): every vertex of a quad
//   sits at its root and is opened up along "_CameraRight" and "_CameraUp" by the corner offset in
//   its tangent, so the quad faces the camera and stays upright;
// - "Hidden/TerrainEngine/Details/Vertexlit" (meshes that keep their own normals), not waving;
// - "Hidden/TerrainEngine/Details/WavingDoublePass" (meshes lit by the terrain's normal).
// The waving ones sway their vertices by "_WaveAndDistance" (x the wave time, y the speed, z the
// amount, w the squared view distance), weighted by the vertex's alpha (billboards: their top
// corners), and tint the swaying part towards "_WavingTint". Every detail fades out towards the
// view distance ("_CameraPosition" is the camera in the terrain's space, w 1 / distance²). Each
// draws twice: the solid part alpha-tested at "_Cutoff" with depth writes, then the soft edges
// blended over it without.

#include <vector>

#include "Tools/DefaultResources/DefaultResourcesWriter.h"

// `texts` with the three detail shaders added.
std::vector<DefaultShaderText> WithDetailShaders(std::vector<DefaultShaderText> texts);
