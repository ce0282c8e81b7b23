/*
 * Collects what one light must draw into its shadow map for one camera. CullShadowCasters empties
 * the lists, lets the terrains queue their trees, packs the light's volume and the output pointers
 * into a context, and has the scene call VisitNode with it. VisitNode rejects by flags, layer and
 * lightmap first and by geometry last; AddShadowCaster then writes the parts and one caster that
 * refers to them by index. The bounds argument is only grown, not reset, so the caller passes in a
 * fresh one.
 */
#include "Runtime/Camera/ShadowCasterCulling.h"

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/CullingUtility.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Sphere.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// The spot matrix and planes are filled only for a spot light; the directional and point branches
// of VisitNode do not read them.
struct CullContext
{
    const Light* light;
    const ShadowCameraData* camera;
    uint32_t layerMask;
    int lightType;
    Sphere pointSphere;
    Matrix4x4f spotMatrix; // light pyramid's clip matrix over world space
    Plane spotPlanes[kFrustumPlaneCount];
    MinMaxBounds* casterBounds;
    std::vector<ShadowCaster>* casters;
    std::vector<ShadowCasterPart>* parts;
};

// The slot's world matrix, local bounds and transform type; a renderer that no camera saw has no
// slot, and gets a record of its own without hearing that it became visible.
SceneSlot CurrentSlotOf(SceneNode& node)
{
    if (node.slot != nullptr)
    {
        SceneSlot& slot = *node.slot;
        if (slot.flags & kSceneSlotNeedsUpdate)
        {
            node.renderer->UpdateSceneSlot(slot, slot.flags & kSceneSlotNeedsUpdate);
            // Clears 12 and keeps the rest: flags 14 become 2, so a removal stays marked while the
            // refreshed matrix and bounds are not asked for again.
            slot.flags &= static_cast<uint16_t>(~kSceneSlotNeedsUpdate);
        }
        return slot;
    }
    SceneSlot slot = {};
    slot.worldMatrix.SetIdentity();
    slot.inverseScale = 1.0f;
    slot.node = &node;
    node.renderer->UpdateSceneSlot(slot, kSceneSlotNeedsUpdate);
    return slot;
}

// Parts are pushed first, so a renderer without a usable pass leaves nothing behind. The range is
// half open: with 10 parts stored and three materials, the middle one lacking a shadow pass, the
// caster gets firstPart 10 and endPart 12. Indices stay right when the vector grows, where
// pointers would not.
void AddShadowCaster(CullContext& context, SceneNode& node, const SceneSlot& slot, bool extendsBounds)
{
    BaseRenderer& renderer = *node.renderer;
    const int32_t firstPart = static_cast<int32_t>(context.parts->size());
    const int materialCount = renderer.GetMaterialCount();
    for (int i = 0; i < materialCount; ++i)
    {
        Material* material = renderer.GetMaterial(i);
        if (material == nullptr)
            continue;
        Shader* shader = material->GetShader();
        if (shader == nullptr || shader->GetShadowCasterPass() == nullptr)
            continue;
        context.parts->push_back(
            ShadowCasterPart{renderer.GetSubsetIndex(i), i, material, shader, &material->GetProperties()});
    }
    const int32_t endPart = static_cast<int32_t>(context.parts->size());
    if (endPart == firstPart)
        return;
    context.casters->push_back(ShadowCaster{&node, &renderer, slot.worldMatrix,
                                            static_cast<int32_t>(slot.transformType), firstPart, endPart, 0});
    if (extendsBounds)
    {
        context.casterBounds->Encapsulate(node.worldAABB);
    }
}

void VisitNode(void* userData, SceneNode& node, bool isIntermediate, void*)
{
    CullContext& context = *static_cast<CullContext*>(userData);
    BaseRenderer* renderer = node.renderer;
    if (renderer == nullptr || !renderer->GetCastShadows())
        return;
    const int layer = node.layer & 31;
    if ((context.layerMask & (1u << layer)) == 0)
        return;
    if (context.camera->skipLightmappedCasters && renderer->GetLightmapIndex() != BaseRenderer::kNoLightmap)
        return;

    const AABB& bounds = node.worldAABB;
    switch (context.lightType)
    {
    case kLightTypeDirectional:
    {
        // Casters beyond their layer's cull distance are gone from the view, so they cast nothing
        // into it either.
        Plane planes[kFrustumPlaneCount];
        for (int i = 0; i < kFrustumPlaneCount; ++i)
            planes[i] = context.camera->frustum[i];
        // Only the far plane moves, by layer. A caster outside the camera frustum is still added,
        // because its shadow can fall into the view; it just does not widen the bounds.
        const float offset = context.camera->layerFarOffsets[layer];
        planes[kFrustumPlaneFar].m_Distance = context.camera->farPlaneDistance + offset;
        if (offset != 0.0f && !TestPlanesAABB(&planes[kFrustumPlaneFar], 1, bounds))
            return;
        AddShadowCaster(context, node, CurrentSlotOf(node), IsAABBInsidePlanes(bounds, planes));
        return;
    }
    case kLightTypePoint:
        if (!IntersectSphereAABB(context.pointSphere, bounds))
            return;
        AddShadowCaster(context, node, CurrentSlotOf(node), true);
        return;
    default:
    {
        if (!IsAABBInsidePlanes(bounds, context.spotPlanes))
            return;
        const SceneSlot slot = CurrentSlotOf(node);
        // A tighter test for casters whose world box only grazes the pyramid. Planes taken from
        // light clip times world matrix lie in the object's own space, like slot.bounds. Matrix
        // and bounds must come from the same slot, because the non-uniform scale is in the bounds
        // and not in the matrix.
        Matrix4x4f toClip;
        MatrixProduct4x4(context.spotMatrix, slot.worldMatrix, toClip);
        Plane localPlanes[kFrustumPlaneCount];
        ExtractProjectionPlanes(toClip, localPlanes);
        if (!IsAABBInsidePlanes(slot.bounds, localPlanes))
            return;
        AddShadowCaster(context, node, slot, true);
        return;
    }
    }
}
TerrainShadowCasterFunction* gTerrainShadowCasters = nullptr;
} // namespace

// Null uninstalls it, since CullShadowCasters checks before calling.
void SetTerrainShadowCasterFunction(TerrainShadowCasterFunction* function)
{
    gTerrainShadowCasters = function;
}

int CullShadowCasters(const Light& light, const ShadowCameraData& cameraData, MinMaxBounds& outCasterBounds,
                      std::vector<ShadowCaster>& casters, std::vector<ShadowCasterPart>& parts)
{
    casters.clear();
    parts.clear();
    Scene* scene = GetScenePtr();
    if (scene == nullptr)
        return 0;
    // Before the walk: the trees the terrains queue are among the intermediate renderers it visits.
    if (gTerrainShadowCasters != nullptr)
        gTerrainShadowCasters(light);
    CullContext context;
    context.light = &light;
    context.camera = &cameraData;
    context.layerMask = cameraData.casterLayerMask & light.GetCullingMask();
    context.lightType = light.GetType();
    context.pointSphere = Sphere(light.GetWorldPosition(), light.GetRange());
    if (context.lightType == kLightTypeSpot)
    {
        // The light looks along +z and the projection along -z, hence the flip. The near plane
        // sits almost at the light, well before the 0.04 of the range from which
        // SetupSpotShadowCamera draws.
        Matrix4x4f projection;
        projection.SetPerspectiveCotan(light.GetSpotCotangent(), 0.0001f, light.GetRange());
        Matrix4x4f flip;
        flip.SetScale(Vector3f(1, 1, -1));
        Matrix4x4f flipped;
        MatrixProduct4x4(flip, light.GetWorldToLightMatrix(), flipped);
        MatrixProduct4x4(projection, flipped, context.spotMatrix);
        ExtractProjectionPlanes(context.spotMatrix, context.spotPlanes);
    }
    context.casterBounds = &outCasterBounds;
    context.casters = &casters;
    context.parts = &parts;
    scene->ForEachRenderer(&VisitNode, &context, cameraData.intermediateRenderers, nullptr);
    return static_cast<int>(casters.size());
}
