/*
 * Draws renderers with one given shader in place of their materials' shaders. Two entry points
 * collect work, one from visible slots and one from render-loop records; both pass each material
 * through AddReplacementEntry, which picks a subshader or drops the material. The surviving
 * entries go to RenderReplacementEntries, which sorts and draws them. Entries hold plain pointers
 * to slots, materials and the shader, so these must stay alive until the draw ends.
 */
#include "Runtime/Camera/ReplacementRenderLoop.h"

#include <algorithm>

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/ShaderTags.h"
#include "External/korvex/Library/SubShader.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Falls back to identity when there is no render manager or no current camera; view depth is then
// simply the world z of the bounds center.
Matrix4x4f CurrentWorldToCamera()
{
    RenderManager* manager = GetRenderManagerPointer();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    return camera != nullptr ? camera->GetWorldToCameraMatrix() : Matrix4x4f::identity;
}

float ViewDepth(const Matrix4x4f& view, const Vector3f& center)
{
    // Third row of the view matrix times (x, y, z, 1). With the row (0, 0, 1, -10), a center at z
    // = 4 gives -6 and one at z = 0 gives -10, so the first counts as nearer.
    return view.Get(2, 0) * center.x + view.Get(2, 1) * center.y + view.Get(2, 2) * center.z + view.Get(2, 3);
}

// Subshader first, then larger depth: (0, -5), (0, -20), (1, -2) is already in order. Equal
// entries compare false both ways, as a strict weak ordering requires.
bool DrawnBefore(const ReplacementEntry& a, const ReplacementEntry& b)
{
    if (a.subShaderIndex != b.subShaderIndex)
        return a.subShaderIndex < b.subShaderIndex;
    return a.depth > b.depth;
}
} // namespace

void AddReplacementEntry(int tagID, Material* material, std::vector<ReplacementEntry>& entries, Shader& replacement,
                         bool tagIsEmpty, SceneSlot* slot, float depth, int materialIndex)
{
    // A missing material is replaced by the hidden default so that its object can still be drawn;
    // only when that is missing too is the slot dropped.
    if (material == nullptr)
        material = GetHiddenDefaultMaterial();
    if (material == nullptr)
        return;
    Shader* shader = material->GetShader();
    int subShaderIndex = 0;
    if (!tagIsEmpty)
    {
        // A material without a shader answers with the default shader's tags.
        const int value = shader != nullptr ? shader->GetIntShader().GetTag(tagID, false)
                                            : GetDefaultIntShader().GetTag(tagID, false);
        // A negative value means the shader does not carry the tag, so there is nothing to match.
        if (value < 0)
            return;
        // If the material's value is 12 and the replacement's subshaders carry 7 and 12, the index
        // is 1.
        subShaderIndex = replacement.FindSubShaderWithTagValue(tagID, value);
        if (subShaderIndex < 0)
            return;
    }
    else if (replacement.GetIntShader().GetSubShaderCount() == 0)
        return;
    // With an empty tag the index is still 0 here, and the check above has made sure that
    // subshader 0 exists.
    entries.push_back(ReplacementEntry{depth, subShaderIndex, material, slot, &replacement, materialIndex});
}

void RenderReplacementFromNodes(const std::vector<SceneSlot*>& visibleSlots, Shader* replacement,
                                const std::string& tagName)
{
    if (replacement == nullptr)
        return;
    const bool tagIsEmpty = tagName.empty();
    // The -1 is a placeholder: AddReplacementEntry does not read the ID when the tag is empty.
    const int tagID = tagIsEmpty ? -1 : GetShaderTagID(tagName);
    // Taken once, so the depths used for sorting and the matrix used for drawing agree.
    const Matrix4x4f view = CurrentWorldToCamera();
    std::vector<ReplacementEntry> entries;
    // Only a starting guess, 100 entries for 400 slots; the vector grows when more materials
    // match.
    entries.reserve(visibleSlots.size() / 4);
    for (SceneSlot* slot : visibleSlots)
    {
        // A slot released during a render keeps its memory but loses its node, so the node has to
        // be tested before use.
        if (slot == nullptr || slot->node == nullptr || slot->node->renderer == nullptr)
            continue;
        BaseRenderer& renderer = *slot->node->renderer;
        const float depth = ViewDepth(view, slot->node->worldAABB.m_Center);
        const int materialCount = renderer.GetMaterialCount();
        // All materials of a renderer share one depth, and each entry keeps its own material index
        // for the draw.
        for (int i = 0; i < materialCount; ++i)
            AddReplacementEntry(tagID, renderer.GetMaterial(i), entries, *replacement, tagIsEmpty, slot, depth, i);
    }
    RenderReplacementEntries(view, entries);
}

void RenderReplacementFromObjects(const std::vector<RenderObjectData>& objects, Shader* replacement,
                                  const std::string& tagName)
{
    if (replacement == nullptr)
        return;
    const bool tagIsEmpty = tagName.empty();
    const int tagID = tagIsEmpty ? -1 : GetShaderTagID(tagName);
    std::vector<ReplacementEntry> entries;
    entries.reserve(objects.size() / 4);
    for (const RenderObjectData& object : objects)
    {
        if (object.slot == nullptr || object.slot->node == nullptr || object.slot->node->renderer == nullptr)
            continue;
        // A record names a single material of its renderer, so it yields at most one entry.
        Material* material = object.slot->node->renderer->GetMaterial(object.materialIndex);
        AddReplacementEntry(tagID, material, entries, *replacement, tagIsEmpty, object.slot, object.sortDepth,
                            object.materialIndex);
    }
    RenderReplacementEntries(CurrentWorldToCamera(), entries);
}

void RenderReplacementEntries(const Matrix4x4f& worldToCamera, std::vector<ReplacementEntry>& entries)
{
    // Reorders the caller's vector. Being stable, it keeps ties in the order they were collected,
    // such as two materials of one renderer that use the same subshader.
    std::stable_sort(entries.begin(), entries.end(), &DrawnBefore);
    GfxDevice& device = GetGfxDevice();
    device.SetViewMatrix(worldToCamera);
    for (const ReplacementEntry& entry : entries)
    {
        BaseRenderer* renderer = entry.slot->node->renderer;
        // Set again for every entry, before the renderer's own properties are applied, so that no
        // entry starts from what the previous one left behind.
        device.GetBuiltinParamValues().SetVectorParam(kShaderVecScale, Vector4f(0, 0, 0, 1));
        renderer->ApplyCustomProperties(entry.materialIndex);
        IntShader& replacement = entry.shader->GetIntShader();
        // Entries may come from any caller, so the index is checked against the shader before it
        // is used.
        if (entry.subShaderIndex >= replacement.GetSubShaderCount())
            continue;
        const int passCount = replacement.GetSubShader(entry.subShaderIndex).GetValidPassCount();
        for (int pass = 0; pass < passCount; ++pass)
        {
            const ChannelBindings* channels =
                entry.material->SetPassWithShader(pass, entry.shader, entry.subShaderIndex);
            // Without channel bindings there is nothing to feed the mesh with; only this pass is
            // skipped, and later ones are still tried.
            if (channels == nullptr)
                continue;
            SetupObjectMatrix(entry.slot->worldMatrix, entry.slot->transformType);
            // The entry holds a material index, while Render takes a subset index, hence the
            // conversion.
            renderer->Render(renderer->GetSubsetIndex(entry.materialIndex), *channels);
        }
    }
}
