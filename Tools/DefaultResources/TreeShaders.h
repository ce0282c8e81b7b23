#pragma once

// The built-in shader of far trees, "Hidden/TerrainEngine/BillboardTree": every tree is a quad
// whose four vertices sit at the tree's root; the vertex program opens it along the imposter
// camera's right and up ("_TreeBillboardCameraRight", "_TreeBillboardCameraUp") by the corner
// offsets in the second UV set, so the quad shows the atlas picture from the direction it was
// drawn. The first UV set holds the atlas column and, by its sign, the top or bottom row. Seen
// from steeply above ("_TreeBillboardCameraUp".w, the squash value), the quad leans back along
// "_TreeBillboardCameraFront" so its foot stays on the ground; trees beyond the tree distance
// ("_TreeBillboardDistances".x, squared, from "_TreeBillboardCameraPos") are cut.

#include <vector>

#include "Tools/DefaultResources/DefaultResourcesWriter.h"

// `texts` with the billboard tree shader added.
std::vector<DefaultShaderText> WithTreeShaders(std::vector<DefaultShaderText> texts);
