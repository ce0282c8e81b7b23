/*
 * Draws the shadow map of one light for one camera and sets the shader values for sampling it.
 * RenderShadowMap chooses size and format, takes a pooled texture, gathers the casters through
 * CullShadowCasters, then sets a light camera for each cube face or cascade, or once for a spot
 * light, and draws the casters with it. The receiver and collector functions hand a map and its
 * matrices to shaders, and BlurScreenSpaceShadows softens a collected screen image. The steps
 * share state on the graphics device: a light camera must be set before RenderShadowCasters, which
 * draws with whatever view and projection are current.
 */
#include "Runtime/Camera/ShadowMapRendering.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "External/korvex/Library/PropertySheet.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullingUtility.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSetupNames.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/Camera/ShadowCasterCulling.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/GLTextureSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const float kClearWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Clip space [-1, 1] to texture space [0, 1] on every axis.
Matrix4x4f TextureBiasMatrix()
{
    // Scale 0.5 and offset 0.5 send -1 to 0, 0 to 0.5 and 1 to 1. The last row stays (0, 0, 0, 1),
    // so for a perspective matrix the offset is multiplied by w and the result is right after the
    // divide.
    Matrix4x4f bias;
    bias.SetIdentity();
    for (int axis = 0; axis < 3; ++axis)
    {
        bias.Get(axis, axis) = 0.5f;
        bias.Get(axis, 3) = 0.5f;
    }
    return bias;
}

// Near goes into y and far into z. The light cameras pass the same planes they give their
// projection, so the two must be changed together. Without a global property sheet nothing is set.
void SetShadowProjectionParams(float nearPlane, float farPlane)
{
    if (PropertySheet* global = GetGlobalProperties())
        global->SetVector(GetRenderSetupNames().shadowProjectionParams, Vector4f(0, nearPlane, farPlane, 0));
}

// Bytes per texel of the map's colour buffer; none where the device draws depth without one.
int ShadowMapColorBytes(int format)
{
    static const int kBytes[4] = {4, 4, 8, 2};
    if (format == kRTFormatDepth && gGraphicsCaps.hasNativeDepthTexture)
        return 0;
    if (format == kRTFormatShadowMap && gGraphicsCaps.hasNativeShadowMap)
        return 0;
    // The table is indexed by the format's value and has to follow the enum's order; a format
    // outside 0 to 3 counts as 4 bytes.
    return format >= 0 && format < 4 ? kBytes[format] : 4;
}

// A view matrix looking down −z from `position` along the given axes.
Matrix4x4f LightViewMatrix(const Vector3f& right, const Vector3f& up, const Vector3f& forward,
                           const Vector3f& position)
{
    // The rows are the axes, which must be unit length and perpendicular, and the last column
    // moves the position to the origin. Forward is negated, so a point 5 units ahead of the
    // position gets z = -5.
    Matrix4x4f view;
    view.SetIdentity();
    const Vector3f rows[3] = {right, up, forward * -1.0f};
    for (int row = 0; row < 3; ++row)
    {
        view.Get(row, 0) = rows[row].x;
        view.Get(row, 1) = rows[row].y;
        view.Get(row, 2) = rows[row].z;
        view.Get(row, 3) = -Dot(rows[row], position);
    }
    return view;
}

// Writes the skip flag both ways, so a caster left out of one face or cascade comes back for the
// next. The first four planes of the array have to be the sides.
void MarkCastersOutside(std::vector<ShadowCaster>& casters, const Plane planes[6])
{
    // Only the four side planes: depth is covered by the light camera's range.
    for (ShadowCaster& caster : casters)
    {
        if (TestPlanesAABB(planes, 4, caster.node->worldAABB))
            caster.flags &= ~ShadowCaster::kSkip;
        else
            caster.flags |= ShadowCaster::kSkip;
    }
}

void RenderShadowCasters(const std::vector<ShadowCaster>& casters, const std::vector<ShadowCasterPart>& parts)
{
    GfxDevice& device = GetGfxDevice();
    BuiltinShaderParams& params = device.GetBuiltinParamValues();
    for (const ShadowCaster& caster : casters)
    {
        if (caster.flags & ShadowCaster::kSkip)
            continue;
        // Set again for each caster, so that nothing an earlier one left in this parameter carries
        // over.
        params.SetVectorParam(kShaderVecScale, Vector4f(0, 0, 0, 1));
        // The view saved here is the light camera's. Putting both matrices back after the parts
        // gives each caster the same starting state, whatever SetupObjectMatrix and the renderer
        // changed.
        const Matrix4x4f savedView = device.GetViewMatrix();
        const Matrix4x4f savedWorld = device.GetWorldMatrix();
        SetupObjectMatrix(caster.worldMatrix, caster.transformType);
        for (int32_t i = caster.firstPart; i < caster.endPart; ++i)
        {
            const ShadowCasterPart& part = parts[i];
            // Whether the renderer set per-object values does not matter here: nothing is batched.
            caster.renderer->ApplyCustomProperties(part.materialIndex);
            // The renderer's own values go in before the pass is applied. Without channel bindings
            // the part is not drawn, and the loop goes on with the next one.
            const ChannelBindings* channels = part.shader->ApplyShadowCasterPass(part.properties);
            if (channels != nullptr)
                caster.renderer->Render(part.subsetIndex, *channels);
        }
        device.SetViewMatrix(savedView);
        device.SetWorldMatrix(savedWorld);
    }
}

void LightAxes(const Light& light, Vector3f& right, Vector3f& up, Vector3f& forward)
{
    // The rows of a world-to-light matrix are the light's axes in world space, each divided by the
    // scale along it. Normalizing removes that: a light scaled by 2 has rows of length 0.5, which
    // come out as length 1 again.
    const Matrix4x4f& worldToLight = light.GetWorldToLightMatrix();
    right = Vector3f(worldToLight.Get(0, 0), worldToLight.Get(0, 1), worldToLight.Get(0, 2));
    up = Vector3f(worldToLight.Get(1, 0), worldToLight.Get(1, 1), worldToLight.Get(1, 2));
    forward = Vector3f(worldToLight.Get(2, 0), worldToLight.Get(2, 1), worldToLight.Get(2, 2));
    right = NormalizeVector3Safe(right);
    up = NormalizeVector3Safe(up);
    forward = NormalizeVector3Safe(forward);
}

// Bit 0 of the index picks x, bit 1 picks y and bit 2 picks z: corner 5 is max.x, min.y, max.z.
void BoundsCorners(const MinMaxBounds& bounds, Vector3f corners[8])
{
    const Vector3f& min = bounds.GetMin();
    const Vector3f& max = bounds.GetMax();
    for (int i = 0; i < 8; ++i)
        corners[i] = Vector3f(i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z);
}
} // namespace

// Points the device camera at one cube face and returns that face's world-space planes for
// MarkCastersOutside. The third row of each entry is the backward axis: face 0 has (-1, 0, 0) and
// so looks along +x, face 1 along -x, then +y, -y, +z and -z. The order must match the face index
// given to RenderTexture::SetActive.
void SetupPointShadowCubeFace(const Light& light, int face, Plane outCullPlanes[6])
{
    static const float kRows[6][3][3] = {
        {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    };
    const Vector3f position = light.GetWorldPosition();
    Matrix4x4f view;
    view.SetIdentity();
    for (int row = 0; row < 3; ++row)
    {
        const Vector3f axis(kRows[face][row][0], kRows[face][row][1], kRows[face][row][2]);
        view.Get(row, 0) = axis.x;
        view.Get(row, 1) = axis.y;
        view.Get(row, 2) = axis.z;
        view.Get(row, 3) = -Dot(axis, position);
    }
    const float range = light.GetRange();
    // For range 20 the planes are 0.01 and 20.2, for range 0.5 they are 0.005 and 0.505. The extra
    // hundredth at the far end keeps casters right at the range from being clipped.
    const float nearPlane = std::min(0.01f * range, 0.01f);
    const float farPlane = 1.01f * range;
    Matrix4x4f projection;
    projection.SetPerspective(90.0f, 1.0f, nearPlane, farPlane);
    GfxDevice& device = GetGfxDevice();
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
    Matrix4x4f cull;
    MatrixProduct4x4(projection, view, cull);
    ExtractProjectionPlanes(cull, outCullPlanes);
    SetShadowProjectionParams(nearPlane, farPlane);
}

// Sets the device camera for a spot light and returns the matrix from world space to the map's
// texture space. It gives no cull planes: the casters were already tested against the light's
// pyramid, so RenderShadowMap draws them all without marking.
Matrix4x4f SetupSpotShadowCamera(const Light& light)
{
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1, 1, -1));
    Matrix4x4f view;
    MatrixProduct4x4(flip, light.GetWorldToLightMatrix(), view);
    const float range = light.GetRange();
    // Far over near is 25 for any range, so the spread of depth precision does not depend on the
    // light's size; range 10 draws from 0.4 to 10.
    const float nearPlane = 0.04f * range;
    Matrix4x4f projection;
    projection.SetPerspectiveCotan(light.GetSpotCotangent(), nearPlane, range);
    GfxDevice& device = GetGfxDevice();
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
    device.GetBuiltinParamValues().SetVectorParam(kShaderVecLightShadowBias,
                                                  Vector4f(light.GetShadowSettings().m_Bias, 0, 0, 0));
    SetShadowProjectionParams(nearPlane, range);
    Matrix4x4f clip;
    MatrixProduct4x4(projection, view, clip);
    Matrix4x4f result;
    MatrixProduct4x4(TextureBiasMatrix(), clip, result);
    return result;
}

// Fits an orthographic light camera around one cascade. Width and height come from the cascade's
// slice of the view frustum, depth from all casters and receivers. On false nothing is to be
// drawn: outMatrix is identity, while the view and outCullPlanes are left as they were. The index
// needs splitFractions up to index + 1.
bool SetupDirectionalShadowCamera(const ShadowCameraData& cameraData, const Light& light, int index, int cellWidth,
                                  int cellHeight, const MinMaxBounds& casterBounds, const MinMaxBounds& receiverBounds,
                                  Matrix4x4f& outMatrix, Plane outCullPlanes[6])
{
    GfxDevice& device = GetGfxDevice();
    // The view frustum cut at the shadow distance, then at this cascade's fractions of it.
    Vector3f nearCorners[4];
    Vector3f farCorners[4];
    for (int i = 0; i < 4; ++i)
    {
        // Near and far corners use the same bit order, so farCorners[i] minus nearCorners[i] is
        // one edge of the frustum.
        const float x = i & 1 ? 1.0f : -1.0f;
        const float y = i & 2 ? 1.0f : -1.0f;
        cameraData.clipToWorld.PerspectiveMultiplyPoint3(Vector3f(x, y, -1), nearCorners[i]);
        cameraData.clipToWorld.PerspectiveMultiplyPoint3(Vector3f(x, y, 1), farCorners[i]);
    }
    const float depthRange = cameraData.farClip - cameraData.nearClip;
    // The share of each edge that lies before the shadow distance: near 1, far 101 and distance 51
    // give 0.5. An empty depth range falls back to the whole edge instead of dividing by zero.
    const float cut = depthRange > 0.0f ? (cameraData.shadowDistance - cameraData.nearClip) / depthRange : 1.0f;
    Vector3f cascade[8];
    for (int i = 0; i < 4; ++i)
    {
        // With a cut of 0.5 and fractions 0.25 and 0.5, the slice runs from 0.125 to 0.25 of the
        // full edge. The end of one cascade is the start of the next, so no gap opens between
        // them.
        const Vector3f edge = (farCorners[i] - nearCorners[i]) * cut;
        cascade[i] = nearCorners[i] + edge * cameraData.splitFractions[index];
        cascade[i + 4] = nearCorners[i] + edge * cameraData.splitFractions[index + 1];
    }

    Vector3f right, up, forward;
    LightAxes(light, right, up, forward);
    const Vector3f casterCentre = casterBounds.GetCenter();
    const float radius = Magnitude(casterBounds.GetMax() - casterBounds.GetMin()) * 0.5f;
    // Only an origin for measuring in light space; it cancels out when the centre is turned back
    // into world space below.
    const Vector3f provisional = casterCentre - forward * (1.2f * radius);
    auto toLight = [&](const Vector3f& p) {
        const Vector3f d = p - provisional;
        return Vector3f(Dot(d, right), Dot(d, up), Dot(d, forward));
    };

    // Depth along the light is linear in position, so its extremes over the joint box are found at
    // the eight corners.
    MinMaxBounds both = casterBounds;
    both.Encapsulate(receiverBounds.GetMin());
    both.Encapsulate(receiverBounds.GetMax());
    Vector3f corners[8];
    BoundsCorners(both, corners);
    float minZ = toLight(corners[0]).z;
    float maxZ = minZ;
    for (const Vector3f& corner : corners)
    {
        const float z = toLight(corner).z;
        minZ = std::min(minZ, z);
        maxZ = std::max(maxZ, z);
    }
    // The floor keeps near and far apart when everything lies in one plane across the light; halfX
    // and halfY get the same floor.
    const float halfDepth = std::max((maxZ - minZ) * 0.5f, 0.0001f);

    MinMaxBounds cascadeBox;
    for (const Vector3f& corner : cascade)
        cascadeBox.Encapsulate(toLight(corner));
    if (light.GetShadowSettings().m_Projection == 1)
    {
        // Only the part of the cascade that holds receivers, seen along the light, needs texels.
        MinMaxBounds receiverBox;
        BoundsCorners(receiverBounds, corners);
        for (const Vector3f& corner : corners)
            receiverBox.Encapsulate(toLight(corner));
        // Intersects x and y and leaves z alone: a cascade from -10 to 10 with receivers from 2 to
        // 30 needs only 2 to 10, which the whole cell then covers.
        const Vector3f min(std::max(cascadeBox.GetMin().x, receiverBox.GetMin().x),
                           std::max(cascadeBox.GetMin().y, receiverBox.GetMin().y), cascadeBox.GetMin().z);
        const Vector3f max(std::min(cascadeBox.GetMax().x, receiverBox.GetMax().x),
                           std::min(cascadeBox.GetMax().y, receiverBox.GetMax().y), cascadeBox.GetMax().z);
        // No receiver lies in this cascade, so a centre and size taken from the inverted box would
        // be meaningless.
        if (min.x >= max.x || min.y >= max.y)
        {
            outMatrix.SetIdentity();
            Matrix4x4f projection;
            projection.SetOrtho(-1, 1, -1, 1, 0.1f, 10.0f);
            device.SetProjectionMatrix(projection);
            return false;
        }
        cascadeBox = MinMaxBounds(min, max);
    }
    const Vector3f centre = cascadeBox.GetCenter();
    const float halfX = std::max((cascadeBox.GetMax().x - cascadeBox.GetMin().x) * 0.5f, 0.0001f);
    const float halfY = std::max((cascadeBox.GetMax().y - cascadeBox.GetMin().y) * 0.5f, 0.0001f);
    // Across the light the cascade decides where the camera looks; along it the casters and
    // receivers do, so that a caster between the light and a distant cascade is not clipped away.
    const float depthCentre = (minZ + maxZ) * 0.5f;
    const Vector3f world = provisional + right * centre.x + up * centre.y + forward * depthCentre;

    // Moving the light camera by whole texels only keeps the shadow edges still while the view moves.
    const float texelX = halfX / static_cast<float>(std::max(cellWidth / 2, 1));
    const float texelY = halfY / static_cast<float>(std::max(cellHeight / 2, 1));
    // The remainder is taken off the position: 7.3 with a texel of 2 leaves 1.3 and moves to 6,
    // and -7.3 leaves -1.3 and moves to -6. The grid is anchored at the world origin, and it stays
    // the same only as long as the texel size does.
    const float snapX = std::fmod(Dot(world, right), texelX);
    const float snapY = std::fmod(Dot(world, up), texelY);
    const Vector3f position = world - right * snapX - up * snapY - forward * (1.1f * halfDepth);

    // With halfDepth 10 the camera stands 11 behind the depth centre, the contents lie 1 to 21
    // ahead of it, and the planes at 1 and 22 enclose them with a little room at the far end.
    Matrix4x4f projection;
    projection.SetOrtho(-halfX, halfX, -halfY, halfY, 0.1f * halfDepth, 2.2f * halfDepth);
    SetShadowProjectionParams(0.1f * halfDepth, 2.2f * halfDepth);
    const Matrix4x4f view = LightViewMatrix(right, up, forward, position);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
    // The projection's z scale turns a bias in world units into depth units, so a deeper camera
    // gets a smaller offset. It is read back from the device and therefore has to follow
    // SetProjectionMatrix.
    device.GetBuiltinParamValues().SetVectorParam(
        kShaderVecLightShadowBias,
        Vector4f(-device.GetDeviceProjectionMatrix().Get(2, 2) * light.GetShadowSettings().m_Bias, 0, 0, 0));
    Matrix4x4f cull;
    MatrixProduct4x4(projection, view, cull);
    ExtractProjectionPlanes(cull, outCullPlanes);
    MatrixProduct4x4(TextureBiasMatrix(), cull, outMatrix);
    return true;
}

// Returns a texture still taken from the pool, which the caller has to release, or null when there
// is no map; the null paths after the request give the texture back first. On success the map
// stays the active render target, and the device keeps the last light camera and viewport, so the
// caller sets its own again before drawing the scene.
RenderTexture* RenderShadowMap(ShadowCameraData& cameraData, const MinMaxBounds& receiverBounds, const Light& light,
                               Matrix4x4f outMatrices[4])
{
    if (!receiverBounds.IsValid())
        return nullptr;
    const bool orthographic = cameraData.camera != nullptr && cameraData.camera->GetOrthographic();
    // Comes before the layout and the cascade cameras, which take the split count and fractions
    // from cameraData.
    CalculateShadowSplits(cameraData, light, orthographic, outMatrices);
    const int lightType = light.GetType();
    const Rectf screenRect = CalculateLightScreenRect(light, cameraData);
    const int size = CalculateShadowMapSize(lightType, screenRect, cameraData.viewportWidth,
                                            cameraData.viewportHeight, cameraData.resolutionShift);
    ShadowMapLayout layout = GetShadowMapLayout(lightType, cameraData.splitCount, size);
    const bool cube = lightType == kLightTypePoint;
    if (cube && !gGraphicsCaps.hasRenderToCubemap)
        return nullptr;

    const int colorFormat =
        cube ? kRTFormatARGB32 : (gGraphicsCaps.hasNativeShadowMap ? kRTFormatShadowMap : kRTFormatDepth);
    GfxDevice& device = GetGfxDevice();
    const int64_t heldBytes = device.GetFrameStats().GetMemory().renderSurfaceBytes;
    // Surfaces already held count against the video memory. The texture request, the cell sizes
    // and the viewports read the layout only after this call, so they agree on one size.
    if (!FitShadowMapToMemory(layout.width, layout.height, ShadowMapColorBytes(colorFormat), cube,
                              gGraphicsCaps.videoMemoryMB, heldBytes))
        return nullptr;

    RenderBufferManager& pool = GetRenderBufferManager();
    RenderTexture* texture =
        pool.GetTempBuffer(layout.width, layout.height, kRenderTextureDepth16, colorFormat, cube, true);
    if (texture == nullptr)
        return nullptr;
    // Depths in an ordinary texture must not be averaged: 0.2 and 0.8 would give 0.5, a depth that
    // belongs to neither surface. A native shadow map can filter bilinearly because the comparison
    // comes first.
    texture->SetFilterMode(colorFormat == kRTFormatShadowMap ? kTexFilterBilinear : kTexFilterNearest);
    texture->SetIsPowerOfTwo(true);
    if (!texture->IsCreated() && !texture->Create())
    {
        pool.ReleaseTempBuffer(texture);
        return nullptr;
    }

    MinMaxBounds casterBounds;
    std::vector<ShadowCaster> casters;
    std::vector<ShadowCasterPart> parts;
    casters.reserve(64);
    parts.reserve(64);
    if (CullShadowCasters(light, cameraData, casterBounds, casters, parts) == 0)
    {
        pool.ReleaseTempBuffer(texture);
        return nullptr;
    }
    // Happens when all casters of a directional light lie outside the camera frustum: they are in
    // the list but did not grow the bounds. The receivers then supply a valid extent for the light
    // camera.
    if (!casterBounds.IsValid())
        casterBounds = receiverBounds;

    Plane planes[6];
    if (cube)
    {
        // The reciprocal of the range goes into w, so that distance times w runs from 0 at the
        // light to 1 at its range.
        const Vector3f position = light.GetWorldPosition();
        device.GetBuiltinParamValues().SetVectorParam(
            kShaderVecLightPositionRange, Vector4f(position.x, position.y, position.z, 1.0f / light.GetRange()));
        for (int face = 0; face < 6; ++face)
        {
            RenderTexture::SetActive(texture, face);
            device.Clear(kGfxClearAll, kClearWhite, 1.0f, 0);
            SetupPointShadowCubeFace(light, face, planes);
            MarkCastersOutside(casters, planes);
            RenderShadowCasters(casters, parts);
        }
    }
    else if (lightType == kLightTypeDirectional)
    {
        RenderTexture::SetActive(texture);
        // One clear covers all cells, before any viewport is set; a cascade that is skipped below
        // therefore keeps the cleared value.
        device.Clear(kGfxClearAll, kClearWhite, 1.0f, 0);
        const int cellWidth = layout.width / layout.columns;
        const int cellHeight = layout.height / layout.rows;
        for (int cascade = 0; cascade < layout.columns * layout.rows; ++cascade)
        {
            Matrix4x4f matrix;
            if (!SetupDirectionalShadowCamera(cameraData, light, cascade, cellWidth, cellHeight, casterBounds,
                                              receiverBounds, matrix, planes))
            {
                outMatrices[cascade] = matrix;
                continue;
            }
            const int column = cascade % layout.columns;
            const int row = cascade / layout.columns;
            // Into the cascade's cell of the map.
            Matrix4x4f cell;
            cell.SetIdentity();
            // Cells are numbered row by row. In a layout of 2 by 2, cascade 3 is column 1, row 1:
            // scale 0.5 and offset 0.5 send a coordinate of 0.25 to 0.625. GetCascadeViewport must
            // name the same cell, or the shader would sample another cascade.
            cell.Get(0, 0) = 1.0f / layout.columns;
            cell.Get(1, 1) = 1.0f / layout.rows;
            cell.Get(0, 3) = static_cast<float>(column) / layout.columns;
            cell.Get(1, 3) = static_cast<float>(row) / layout.rows;
            MatrixProduct4x4(cell, matrix, outMatrices[cascade]);
            const Rectf viewport = GetCascadeViewport(layout, cascade);
            device.SetViewport(static_cast<int>(viewport.x), static_cast<int>(viewport.y),
                               static_cast<int>(viewport.width), static_cast<int>(viewport.height));
            MarkCastersOutside(casters, planes);
            RenderShadowCasters(casters, parts);
        }
    }
    else
    {
        RenderTexture::SetActive(texture);
        device.Clear(kGfxClearAll, kClearWhite, 1.0f, 0);
        outMatrices[0] = SetupSpotShadowCamera(light);
        RenderShadowCasters(casters, parts);
    }
    return texture;
}

void SetupShadowReceiverParams(RenderTexture& shadowTexture, const Matrix4x4f& shadowMatrix, float shadowDistance,
                               float shadowStrength, bool noDistanceFade)
{
    BuiltinShaderParams& params = GetGfxDevice().GetBuiltinParamValues();
    params.SetMatrixParam(kShaderMatWorld2Shadow, shadowMatrix);
    shadowTexture.SetGlobalShaderProperty("_ShadowMapTexture");
    const Vector4f fade = ComputeShadowFadeParams(1.0f, shadowDistance, shadowStrength);
    params.SetVectorParam(kShaderVecLightmapFade, fade);
    // Clearing z and w takes the distance term out of the shadow data only; the lightmap fade
    // above still gets the full vector.
    params.SetVectorParam(kShaderVecLightShadowData,
                          noDistanceFade ? Vector4f(fade.x, fade.y, 0.0f, 0.0f) : fade);
    // Half a texel, so the four offsets form a square one texel wide around the sample point: 1024
    // texels give about 0.00049 each way.
    const float x = 0.5f / static_cast<float>(std::max(shadowTexture.GetWidth(), 1));
    const float y = 0.5f / static_cast<float>(std::max(shadowTexture.GetHeight(), 1));
    params.SetVectorParam(kShaderVecShadowOffsets0 + 0, Vector4f(-x, -y, 0, 0));
    params.SetVectorParam(kShaderVecShadowOffsets0 + 1, Vector4f(x, -y, 0, 0));
    params.SetVectorParam(kShaderVecShadowOffsets0 + 2, Vector4f(-x, y, 0, 0));
    params.SetVectorParam(kShaderVecShadowOffsets0 + 3, Vector4f(x, y, 0, 0));
}

// The first matrix goes in through the receiver function and the other three here, which relies on
// four consecutive matrix parameters. Unused cascades are uploaded too, so all four matrices and
// five distances must be readable.
void SetupShadowCollectorParams(RenderTexture& shadowMap, const Matrix4x4f matrices[4], const float splitDistances[5],
                                float shadowDistance, float shadowStrength, bool dualLightmaps)
{
    SetupShadowReceiverParams(shadowMap, matrices[0], shadowDistance, shadowStrength, dualLightmaps);
    BuiltinShaderParams& params = GetGfxDevice().GetBuiltinParamValues();
    for (int i = 1; i < 4; ++i)
        params.SetMatrixParam(kShaderMatWorld2Shadow + i, matrices[i]);
    // Cascade i runs from distance i to i + 1: with 0, 10, 30, 70 and 150, cascade 1 gets near 10
    // and far 30.
    params.SetVectorParam(kShaderVecLightSplitsNear,
                          Vector4f(splitDistances[0], splitDistances[1], splitDistances[2], splitDistances[3]));
    params.SetVectorParam(kShaderVecLightSplitsFar,
                          Vector4f(splitDistances[1], splitDistances[2], splitDistances[3], splitDistances[4]));
}

namespace
{
// Created on first use and kept; made again should something destroy it.
Material* GetShadowBlurMaterial()
{
    // Keeps the instance ID instead of a pointer, so a destroyed material resolves to null and is
    // created again. If the shader is not found, the next call tries anew.
    static int32_t s_Material = 0;
    if (Material* material = PPtr<Material>(s_Material).ResolveChecked())
        return material;
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/Shadow-ScreenBlur") : nullptr;
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, kHideAndDontSaveFlags);
    s_Material = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}
} // namespace

// Takes over the collected texture and returns the one to use from then on. On success that is a
// new pooled texture and the collected one is released; if the material or the buffer cannot be
// had, the collected one comes back unblurred. Either way the caller holds one texture to release.
RenderTexture* BlurScreenSpaceShadows(RenderTexture* collected, float farPlane, float softness, float softnessFade)
{
    static const float kPoisson[8][2] = {
        {-0.957152f, -0.387798f}, {-0.799006f, 0.953368f},  {0.940856f, 0.726248f}, {0.59923f, -0.8810998f},
        {-0.288248f, -0.8555254f}, {0.038728f, 0.890072f}, {0.9541f, -0.130284f},  {-0.455428f, 0.317178f},
    };
    if (collected == nullptr)
        return nullptr;
    Material* material = GetShadowBlurMaterial();
    if (material == nullptr)
    {
        // Once per process: every soft-shadowed frame would repeat it.
        static bool s_Reported = false;
        if (!s_Reported)
            ErrorString(
                "Soft shadows: the blur shader \"Hidden/Shadow-ScreenBlur\" is not available; shadows stay hard");
        s_Reported = true;
        return collected;
    }
    // Both values are divided by the far plane, which must not be zero: far 100 and a fade of 1
    // give 0.002 and 0.04.
    if (PropertySheet* global = GetGlobalProperties())
        global->SetVector(FastPropertyName("quarn_ShadowBlurParams"),
                          Vector4f(0.2f / farPlane, 4.0f * softnessFade / farPlane, 0, 0));
    collected->SetFilterMode(kTexFilterNearest);
    RenderBufferManager& pool = GetRenderBufferManager();
    RenderTexture* blurred = pool.GetTempBuffer(-1, -1, kRenderTextureDepthNone, kRTFormatARGB32, false, false);
    if (blurred == nullptr)
        return collected;
    RenderTexture::SetActive(blurred);

    float windowScale = 1.0f;
    // Window area relative to 640 by 480, limited to between 1 and 2: 1280 by 960 gives 4 and is
    // cut to 2, while smaller windows stay at 1.
    if (RenderManager* manager = GetRenderManagerPointer())
        windowScale = (manager->GetWindowRect().width / 640.0f) * (manager->GetWindowRect().height / 480.0f);
    const float k = std::min(std::max(windowScale, 1.0f), 2.0f) * softness;
    static const char* const kOffsetNames[8] = {"_BlurOffsets0", "_BlurOffsets1", "_BlurOffsets2", "_BlurOffsets3",
                                                "_BlurOffsets4", "_BlurOffsets5", "_BlurOffsets6", "_BlurOffsets7"};
    const float texelX = 1.0f / static_cast<float>(std::max(collected->GetWidth(), 1));
    const float texelY = 1.0f / static_cast<float>(std::max(collected->GetHeight(), 1));
    // The table is in texels, the shader works in texture coordinates: with k = 2 and a width of
    // 1024, the first x offset is about -0.0019.
    for (int i = 0; i < 8; ++i)
        material->SetColor(FastPropertyName(kOffsetNames[i]),
                           ColorRGBAf(kPoisson[i][0] * k * texelX, kPoisson[i][1] * k * texelY, 0, 0));
    material->SetTexture(FastPropertyName("_MainTex"), collected);

    GfxDevice& device = GetGfxDevice();
    DeviceMatrixState saved;
    // Saved before the full-screen projection replaces the matrices, and restored once the quad is
    // drawn.
    saved.Save();
    LoadFullScreenOrthoMatrix(-1.0f, 100.0f, true);
    material->SetPass(0);
    device.ImmediateBegin(kPrimitiveQuads);
    static const float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& corner : kCorners)
    {
        device.ImmediateTexCoordAll(corner[0], corner[1], 0);
        device.ImmediateVertex(corner[0], corner[1], 0);
    }
    device.ImmediateEnd();
    // Released only after the quad that samples it has been issued; earlier, the pool could hand
    // it to someone else.
    pool.ReleaseTempBuffer(collected);
    saved.Restore();
    return blurred;
}
