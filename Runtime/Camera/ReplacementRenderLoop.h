#pragma once

// Replacement-shader rendering: a set of renderers drawn with one given shader instead of their
// materials' shaders, each keeping its material's property values. A tag name picks, per
// material, the replacement subshader whose value of that tag equals the material's shader's
// value ("RenderType" = "Opaque" draws with the replacement's "Opaque" subshader); objects without
// a match are not drawn. An empty tag draws everything with the first subshader. No lighting, no
// queue split, no batching: one list, grouped by subshader, nearer objects first.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Camera/RenderObjectSorting.h"
#include "Runtime/Math/Matrix4x4.h"

class Material;
class Shader;
struct SceneSlot;

struct ReplacementEntry
{
    float depth; // larger is nearer
    int32_t subShaderIndex;
    Material* material;
    SceneSlot* slot;
    Shader* shader;
    int32_t materialIndex;
};

// A camera's visible list, with the render manager's current camera's view matrix.
void RenderReplacementFromNodes(const std::vector<SceneSlot*>& visibleSlots, Shader* replacement,
                                const std::string& tagName);
// Render-loop records (the pre-pass depth textures); each record's sortDepth is its depth.
void RenderReplacementFromObjects(const std::vector<RenderObjectData>& objects, Shader* replacement,
                                  const std::string& tagName);
// Appends the entry of one material slot unless its tag value has no replacement subshader.
void AddReplacementEntry(int tagID, Material* material, std::vector<ReplacementEntry>& entries, Shader& replacement,
                         bool tagIsEmpty, SceneSlot* slot, float depth, int materialIndex);
// Sorts by subshader, then nearer first, and draws every pass of each entry's subshader.
void RenderReplacementEntries(const Matrix4x4f& worldToCamera, std::vector<ReplacementEntry>& entries);
