/*
 * Settles how a light's shadows are set up before anything is drawn. The camera data comes first:
 * InitShadowCameraData fills the frustum, matrices and shadow distance that
 * CalculateLightScreenRect and CalculateShadowSplits read. The screen rectangle and the resolution
 * shift are inputs of CalculateShadowMapSize, its size is an input of GetShadowMapLayout, and
 * GetCascadeViewport cuts that layout into cells. FitShadowMapToMemory shrinks dimensions in
 * place, so cells have to be taken from the dimensions it leaves. Shader keywords are shared state
 * that outlives a light, so both keyword setters write all six.
 */
#include "Runtime/Camera/ShadowMaps.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "External/korvex/Library/ShaderKeywords.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullingUtility.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/FrustumClipping.h"
#include "Runtime/Misc/QualitySettings.h"

namespace
{
// Indexed by ShadowKeyword, so the names must stay in the order of the enum.
const char* const kShadowKeywordNames[] = {"SHADOWS_OFF",  "SHADOWS_DEPTH", "SHADOWS_SCREEN",
                                           "SHADOWS_CUBE", "SHADOWS_SOFT",  "SHADOWS_NATIVE"};
enum ShadowKeyword
{
    kShadowsOff,
    kShadowsDepth,
    kShadowsScreen,
    kShadowsCube,
    kShadowsSoft,
    kShadowsNative,
    kShadowKeywordCount
};

// Registered once; the registry never renumbers a name.
int ShadowKeywordIndex(ShadowKeyword keyword)
{
    // -1 marks a keyword not looked up yet. A new keyword needs its own -1 here, because an
    // element left out would start at 0 and pass for a resolved index.
    static int s_Indices[kShadowKeywordCount] = {-1, -1, -1, -1, -1, -1};
    if (s_Indices[keyword] < 0)
        s_Indices[keyword] = GetShaderKeywordIndex(kShadowKeywordNames[keyword]);
    return s_Indices[keyword];
}

void SetKeyword(ShadowKeyword keyword, bool on)
{
    if (on)
        EnableShaderKeyword(ShadowKeywordIndex(keyword));
    else
        DisableShaderKeyword(ShadowKeywordIndex(keyword));
}

// Rounds up to a power of two and keeps exact powers: 300 gives 512, 512 stays 512. Zero and
// negative values give 0, and the stop at 1 << 30 keeps the shift from overflowing an int.
int NextPowerOfTwo(int value)
{
    if (value <= 0)
        return 0;
    int power = 1;
    while (power < value && power < (1 << 30))
        power <<= 1;
    return power;
}

const float kBigVideoMemoryMB = 480.0f;
} // namespace

bool ShadowsSupported()
{
    const GraphicsCaps& caps = gGraphicsCaps;
    const bool renderTextures = RenderTexture::IsEnabled();
    return caps.hasRenderToTexture && renderTextures && caps.shaderCaps >= 20 &&
           caps.SupportsRenderTextureFormat(kRTFormatDepth, renderTextures) && caps.hasRenderToCubemap &&
           caps.npotSupport > 0;
}

void SetNoShadowKeywords()
{
    SetKeyword(kShadowsOff, true);
    // Relies on kShadowsOff being the first enumerator and kShadowsDepth the one after it.
    for (int keyword = kShadowsDepth; keyword < kShadowKeywordCount; ++keyword)
        SetKeyword(static_cast<ShadowKeyword>(keyword), false);
}

void SetShadowKeywords(int lightType, int shadowType, bool screenSpace, bool softAllowed)
{
    SetKeyword(kShadowsOff, false);
    // Cleared up front because only the depth branch below may turn it on again; otherwise a spot
    // light's setting would leak into a following point light or screen-space draw.
    SetKeyword(kShadowsNative, false);
    SetKeyword(kShadowsSoft, shadowType == kShadowTypeSoft && softAllowed);
    if (screenSpace)
    {
        // Exactly one of screen, cube and depth ends up on. Each branch also switches off the
        // other two, which an earlier light may have left enabled.
        SetKeyword(kShadowsScreen, true);
        SetKeyword(kShadowsCube, false);
        SetKeyword(kShadowsDepth, false);
    }
    else if (lightType == kLightTypePoint)
    {
        SetKeyword(kShadowsCube, true);
        SetKeyword(kShadowsDepth, false);
        SetKeyword(kShadowsScreen, false);
    }
    else
    {
        SetKeyword(kShadowsDepth, true);
        SetKeyword(kShadowsCube, false);
        SetKeyword(kShadowsScreen, false);
        if (gGraphicsCaps.hasNativeShadowMap)
            SetKeyword(kShadowsNative, true);
    }
}

Vector4f ComputeShadowFadeParams(float scale, float shadowDistance, float strength)
{
    Vector4f result(1.0f - strength, 0.0f, 0.0f, 0.0f);
    if (shadowDistance > 0.0f)
    {
        result.y = scale / shadowDistance;
        // The fade covers the last fifth of the distance. For a distance of 50 it starts at 40, so
        // z is 0.1 and w is -4: depth 40 gives 0 and depth 50 gives 1.
        const float fadeStart = 0.8f * shadowDistance;
        result.z = 1.0f / (shadowDistance - fadeStart);
        result.w = -fadeStart * result.z;
    }
    else
    {
        result.y = std::numeric_limits<float>::infinity();
        result.z = 0.0f;
        result.w = 1.0f;
    }
    return result;
}

int GetShadowCascadeCount(int requested)
{
    if (requested >= 4)
        return 4;
    if (requested >= 2)
        return 2;
    return 1;
}

int GetShadowResolutionShift(const Light& light)
{
    int level = light.GetShadowSettings().m_Resolution;
    if (level == -1)
    {
        const QualitySettings* quality = GetQualitySettings();
        // Without quality settings the level is 2, which makes the shift 0 and leaves the size as
        // computed.
        level = quality != nullptr ? quality->GetCurrent().shadowResolution : 2;
    }
    // Level 0 gives a shift of 2, a quarter of the size. A level above 2 gives a negative shift,
    // which CalculateShadowMapSize applies as an enlargement.
    return 2 - level;
}

int CalculateShadowMapSize(int lightType, const Rectf& screenRect, float viewportWidth, float viewportHeight,
                           int resolutionShift)
{
    const GraphicsCaps& caps = gGraphicsCaps;
    const bool big = caps.videoMemoryMB >= kBigVideoMemoryMB;
    int maximum;
    int minimum;
    float base;
    // The longer side of the light's screen rectangle in pixels. A rectangle of 0.5 by 0.5 in a
    // 1920 by 1080 viewport gives max(960, 540) = 960, which a spot light rounds up to 1024.
    const float coverage = std::max(viewportWidth * screenRect.width, viewportHeight * screenRect.height);
    switch (lightType)
    {
    case kLightTypeSpot:
        maximum = std::min(big ? 2048 : 1024, caps.maxRenderTextureSize);
        base = coverage;
        minimum = 16;
        break;
    case kLightTypePoint:
        maximum = std::min(big ? 1024 : 512, caps.maxCubeMapSize);
        base = 0.5f * coverage;
        minimum = 16;
        break;
    default:
        maximum = std::min(big ? 4096 : 2048, caps.maxRenderTextureSize);
        // Ignores the screen rectangle. A 1920 pixel wide viewport gives 3648, rounded up to 4096,
        // which the 2048 limit of devices with less video memory then halves.
        base = 1.9f * static_cast<float>(static_cast<int>(std::max(viewportWidth, viewportHeight)));
        minimum = 32;
        break;
    }
    int size = NextPowerOfTwo(static_cast<int>(base));
    size = resolutionShift >= 0 ? size >> resolutionShift : size << -resolutionShift;
    // The limits apply after the shift, so a light with no coverage still gets the minimum. The
    // maximum is tested last and therefore wins if a device limit lies below the minimum.
    if (size < minimum)
        size = minimum;
    if (size > maximum)
        size = maximum;
    return size;
}

void InitShadowCameraData(Camera& camera, const Vector3f& cameraPosition, bool skipLightmappedCasters,
                          ShadowCameraData& out)
{
    const Matrix4x4f& worldToCamera = camera.GetWorldToCameraMatrix();
    // This projection is built with an explicit near plane only to derive clipToWorld. worldToClip
    // comes from the camera's own matrix below, so the two need not be inverses of each other.
    Matrix4x4f projection;
    camera.GetProjectionMatrixWithNear(camera.GetNear(), projection);
    Matrix4x4f worldToClipWithNear;
    MatrixProduct4x4(projection, worldToCamera, worldToClipWithNear);
    InvertMatrix4x4General(worldToClipWithNear, out.clipToWorld);
    out.worldToClip = camera.GetWorldToClipMatrix();
    out.position = cameraPosition;
    // The camera looks down its view space's -z.
    out.viewDir = Vector3f(-worldToCamera.Get(2, 0), -worldToCamera.Get(2, 1), -worldToCamera.Get(2, 2));
    out.intermediateRenderers = &camera.GetIntermediateRenderers();
    out.camera = &camera;
    ExtractProjectionPlanes(out.worldToClip, out.frustum);
    // Read from the extracted planes, so it has to follow ExtractProjectionPlanes.
    out.farPlaneDistance = out.frustum[kFrustumPlaneFar].m_Distance;
    out.nearClip = camera.GetNear();
    out.farClip = camera.GetFar();
    camera.GetLayerCullDistancesRelative(out.layerFarOffsets);
    const QualitySettings* quality = GetQualitySettings();
    out.shadowDistance = quality != nullptr ? quality->GetCurrentShadowDistance() : 0.0f;
    // Starts with a single cascade from the near plane to the shadow distance, so the data is
    // usable before CalculateShadowSplits replaces these entries for a particular light.
    out.splitCount = 1;
    out.splitDistances[0] = out.nearClip;
    out.splitDistances[1] = out.shadowDistance;
    out.splitFractions[0] = 0.0f;
    out.splitFractions[1] = 1.0f;
    const Rectf viewport = camera.GetScreenViewportRect();
    out.viewportWidth = viewport.width;
    out.viewportHeight = viewport.height;
    out.casterLayerMask = camera.GetCullingMask();
    out.skipLightmappedCasters = skipLightmappedCasters;
}

// Describes the light's volume as flat polygons, clips them at the near plane, projects them and
// takes the bounds. Clipping comes before projection because points behind the camera would
// project to meaningless positions.
Rectf CalculateLightScreenRect(const Light& light, const ShadowCameraData& camera)
{
    const int type = light.GetType();
    if (type == kLightTypeDirectional)
        return Rectf(0, 0, 1, 1);
    const Matrix4x4f& worldToLight = light.GetWorldToLightMatrix();
    // The rows of the world-to-light rotation are the light's axes expressed in world space, so no
    // inverse is needed.
    const Vector3f right(worldToLight.Get(0, 0), worldToLight.Get(0, 1), worldToLight.Get(0, 2));
    const Vector3f up(worldToLight.Get(1, 0), worldToLight.Get(1, 1), worldToLight.Get(1, 2));
    const Vector3f forward(worldToLight.Get(2, 0), worldToLight.Get(2, 1), worldToLight.Get(2, 2));
    const Vector3f position = light.GetWorldPosition();
    const float range = light.GetRange();

    // Sized for the cube, six faces of four vertices. The pyramid needs only 16: four triangles
    // and a square base.
    Vector3f vertices[24];
    uint8_t counts[6];
    int faceCount = 0;
    if (type == kLightTypeSpot)
    {
        // Half the side of the pyramid's base. The spot angle is the full angle in degrees, so 90
        // degrees at range 10 gives tan(45°) × 10 = 10.
        const float half = std::tan(light.GetSpotAngle() * 0.5f * 3.14159265f / 180.0f) * range;
        const Vector3f base = position + forward * range;
        const Vector3f corners[4] = {base - right * half - up * half, base + right * half - up * half,
                                     base + right * half + up * half, base - right * half + up * half};
        int v = 0;
        for (int i = 0; i < 4; ++i)
        {
            vertices[v++] = position;
            vertices[v++] = corners[i];
            vertices[v++] = corners[(i + 1) % 4];
            counts[faceCount++] = 3;
        }
        for (int i = 0; i < 4; ++i)
            vertices[v++] = corners[i];
        counts[faceCount++] = 4;
    }
    else
    {
        Vector3f corners[8];
        // The bits of the index choose the signs of x, y and z: corner 5 is +x, -y, +z.
        for (int i = 0; i < 8; ++i)
            corners[i] = position + Vector3f(i & 1 ? range : -range, i & 2 ? range : -range, i & 4 ? range : -range);
        // Neighbouring entries in a face differ in one bit, so each list walks around the square's
        // edge. An order that jumped across a diagonal would give a self-crossing polygon to the
        // clipper.
        static const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
        int v = 0;
        for (const auto& face : kFaces)
        {
            for (int corner : face)
                vertices[v++] = corners[corner];
            counts[faceCount++] = 4;
        }
    }
    Plane nearPlane = camera.frustum[kFrustumPlaneNear];
    // Works on a copy, so the camera's frustum is unchanged. The absolute value makes the shift go
    // the same way for positive and negative distances.
    nearPlane.m_Distance -= std::fabs(nearPlane.m_Distance) * 0.0001f;
    MinMaxBounds bounds;
    ProjectClippedPolygonsBounds(vertices, counts, faceCount, nearPlane, camera.worldToClip, bounds);
    if (!bounds.IsValid())
        return Rectf();
    const Vector3f& min = bounds.GetMin();
    const Vector3f& max = bounds.GetMax();
    // Maps clip coordinates from -1..1 to 0..1: an x range of -0.5 to 0.5 becomes x = 0.25 and
    // width 0.5.
    return Rectf((min.x + 1) * 0.5f, (min.y + 1) * 0.5f, (max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f);
}

// Needs the near plane, shadow distance and camera that InitShadowCameraData stores, and must run
// again for each light, since the resolution shift and cascade count depend on it.
void CalculateShadowSplits(ShadowCameraData& camera, const Light& light, bool orthographicCamera,
                           Matrix4x4f outMatrices[4])
{
    camera.resolutionShift = GetShadowResolutionShift(light);
    if (camera.camera != nullptr)
        camera.casterLayerMask = camera.camera->GetCullingMask();
    int count = 1;
    float fractions[5] = {0, 1, 1, 1, 1};
    if (light.GetType() == kLightTypeDirectional && !orthographicCamera)
    {
        const QualitySettings* quality = GetQualitySettings();
        count = GetShadowCascadeCount(quality != nullptr ? quality->GetCurrent().shadowCascades : 1);
        if (count == 2)
        {
            fractions[1] = 1.0f / 3.0f;
            fractions[2] = 1.0f;
        }
        else if (count == 4)
        {
            // Each cascade is twice as long as the one before. Over a span of 150 units they end
            // 10, 30, 70 and 150 units past the near plane.
            fractions[1] = 1.0f / 15.0f;
            fractions[2] = 3.0f / 15.0f;
            fractions[3] = 7.0f / 15.0f;
            fractions[4] = 1.0f;
        }
    }
    camera.splitCount = count;
    for (int i = 0; i <= count; ++i)
    {
        camera.splitFractions[i] = fractions[i];
        camera.splitDistances[i] = camera.nearClip + (camera.shadowDistance - camera.nearClip) * fractions[i];
    }
    // With a positive shadow distance the unused entries lie beyond it: one cascade ending at 100
    // is followed by 110, 121 and 133.1.
    for (int i = count + 1; i < 5; ++i)
    {
        camera.splitFractions[i] = camera.splitFractions[i - 1] * 1.1f;
        camera.splitDistances[i] = camera.splitDistances[i - 1] * 1.1f;
    }
    for (int i = count; i < 4; ++i)
    {
        for (int element = 0; element < 16; ++element)
            outMatrices[i].GetPtr()[element] = 0.0f;
    }
}

ShadowMapLayout GetShadowMapLayout(int lightType, int splitCount, int size)
{
    ShadowMapLayout layout;
    layout.width = size;
    layout.height = size;
    if (lightType != kLightTypeDirectional)
        return layout;
    // Normalised the same way as in CalculateShadowSplits, so a count of 3 is laid out as 2.
    const int count = GetShadowCascadeCount(splitCount);
    if (count == 2)
    {
        // Keeps the cells square: size 2048 gives a 2048 by 1024 map with two cells of 1024. Four
        // cascades also get cells of 1024, in a full 2048 square.
        layout.height = size / 2;
        layout.columns = 2;
    }
    else if (count == 4)
    {
        layout.columns = 2;
        layout.rows = 2;
    }
    return layout;
}

Rectf GetCascadeViewport(const ShadowMapLayout& layout, int index)
{
    const float cellWidth = static_cast<float>(layout.width / layout.columns);
    const float cellHeight = static_cast<float>(layout.height / layout.rows);
    const int column = index % layout.columns;
    const int row = index / layout.columns;
    Rectf cell(column * cellWidth, row * cellHeight, cellWidth, cellHeight);
    // A single 1024 map gets the viewport (1, 1, 1022, 1022). Cells of maps with several cascades
    // are not inset.
    if (layout.columns * layout.rows == 1)
        cell = Rectf(cell.x + 1, cell.y + 1, cell.width - 2, cell.height - 2);
    return cell;
}

bool FitShadowMapToMemory(int& width, int& height, int colorBytesPerTexel, bool cube, float videoMemoryMB,
                          int64_t deviceHeldBytes)
{
    // If the device already holds more than the video memory, the budget turns negative, no size
    // fits and the loop ends by returning false.
    const int64_t freeKB = static_cast<int64_t>(videoMemoryMB * 1024.0f) - deviceHeldBytes / 1024;
    const int64_t budgetKB = static_cast<int64_t>(static_cast<double>(freeKB) * 0.3);
    for (;;)
    {
        const int64_t texels = static_cast<int64_t>(width) * height;
        // The depth buffer is counted once even for a cube. With 256 MB free the budget is 78643
        // KB: a 4096 square at 4 bytes per texel needs 98304 KB and is halved, while 2048 needs
        // 24576 KB and fits.
        const int64_t estimateKB = (colorBytesPerTexel * texels * (cube ? 6 : 1) + 2 * texels) / 1024;
        if (estimateKB < budgetKB)
            break;
        width /= 2;
        height /= 2;
        if (width <= 4)
            return false;
    }
    // The loop checks only the width, but a map for two cascades is half as high, so 8 by 4 gets
    // here and is refused. On false, width and height keep their reduced values.
    return height > 4;
}
