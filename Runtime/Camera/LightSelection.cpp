/*
 * Chooses, object by object, which lights matter and turns that choice into shader values or
 * device lights. CollectLightsForObject filters the manager's list and sorts what is left in the
 * scratch buffer; SelectLightsForObject and CollectVertexLitLights start from that sorted list and
 * append a compact block to the output buffer. SetupForwardBaseLights reads a forward block back,
 * so the order of lights and SH coefficients must match on both sides. Scratch and output have to
 * be different buffers, since cutting the scratch back to its old size would otherwise remove the
 * result.
 */
#include "Runtime/Camera/LightSelection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "External/korvex/Library/ShaderKeywords.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/CullingUtility.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Plane.h"

namespace
{
// Added to the importance of lights marked important, taken from not-important ones: enough to
// put every light of one kind before every light of the other.
const float kRenderModeBias = 1000.0f;
// The most fixed-function lights any path asks for.
const int kMaxVertexLitLights = 8;
// SetupForwardBaseLights gives each vertex light one component of four-component vectors, so this
// can't exceed 4 without changing that layout.
const int kMaxForwardVertexLights = 4;

float Luminance(const ColorRGBAf& color)
{
    return 0.3f * color.r + 0.59f * color.g + 0.11f * color.b;
}

// The centres must be closer on each axis than the two half-sizes together. Half-sizes 1 and 5
// overlap at a distance of 5.9 but not at 6, so boxes that merely touch don't count.
bool BoxesOverlap(const AABB& box, const LightListEntry& entry)
{
    const Vector3f& center = box.m_Center;
    const Vector3f& extent = box.m_Extent;
    return std::fabs(center.x - entry.center.x) < extent.x + entry.extents.x &&
           std::fabs(center.y - entry.center.y) < extent.y + entry.extents.y &&
           std::fabs(center.z - entry.center.z) < extent.z + entry.extents.z;
}

// The spot light's cone as a frustum in the object's local frame; the light stays unless the
// local bounds lie wholly behind one of its planes.
bool SpotLightReaches(const Light& light, const SceneSlot& slot)
{
    // The combined matrix leads from the object's local space through the light's space, mirrored
    // in z, to clip space. Planes extracted from it are therefore already in local space, and the
    // slot's bounds can be tested untransformed.
    Matrix4x4f projection;
    projection.SetPerspectiveCotan(light.GetSpotCotangent(), 0.0001f, light.GetRange());
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    Matrix4x4f lightToObject;
    MatrixProduct4x4(light.GetWorldToLightMatrix(), slot.worldMatrix, lightToObject);
    Matrix4x4f flipped;
    MatrixProduct4x4(flip, lightToObject, flipped);
    Matrix4x4f clip;
    MatrixProduct4x4(projection, flipped, clip);
    Plane planes[kFrustumPlaneCount];
    ExtractProjectionPlanes(clip, planes);
    return IsAABBInsidePlanes(slot.bounds, planes);
}

// The light's range sphere against the object's local bounds, in the object's frame.
bool PointLightReaches(const Light& light, const SceneSlot& slot)
{
    const Matrix4x4f& world = slot.worldMatrix;
    const Vector3f offset = light.GetWorldPosition() - world.GetPosition();
    // The transpose of the rotation undoes it.
    Vector3f local(Dot(world.GetAxisX(), offset), Dot(world.GetAxisY(), offset), Dot(world.GetAxisZ(), offset));
    local = local * slot.inverseScale;
    // The radius shrinks by the same factor as the position, which works only for a uniform scale.
    // With an inverse scale of 0.5, a range of 10 becomes 5 local units.
    const float radius = light.GetRange() * slot.inverseScale;
    const Vector3f& center = slot.bounds.m_Center;
    const Vector3f& extent = slot.bounds.m_Extent;
    float squaredDistance = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        // d is how far the light lies outside the box on this axis; a negative value means it is
        // within the box's span there and adds nothing. With half-size 1 and a light 3 away on x
        // alone, d is 2 and the squared distance 4, so the radius must exceed 2.
        const float d = std::fabs(local[axis] - center[axis]) - extent[axis];
        if (d > 0.0f)
            squaredDistance += d * d;
    }
    return squaredDistance < radius * radius;
}

float RenderModeBias(int renderMode)
{
    if (renderMode == kLightRenderModeImportant)
        return kRenderModeBias;
    if (renderMode == kLightRenderModeNotImportant)
        return -kRenderModeBias;
    return 0.0f;
}

// Whether candidate i fades, and by how much: only a light whose neighbours' keys are close
// enough to swap places with it between frames is faded.
bool GetLightFade(const LightCandidate* candidates, int count, int i, float& outFade)
{
    // The first and last candidates lack a neighbour on one side and don't fade; outFade is then
    // left untouched.
    if (i <= 0 || i >= count - 1)
        return false;
    const float span = candidates[i - 1].key - candidates[i + 1].key;
    if (span >= kRenderModeBias)
        return false;
    // The fade is the light's place between its neighbours: keys 10, 7 and 2 give 5 / 8.001, about
    // 0.62. It falls to 0 as the key nears that of the next light, where the two would swap, and
    // approaches 1 towards the previous one. The 0.001 prevents a division by zero when all three
    // keys are equal.
    const float fade = (candidates[i].key - candidates[i + 1].key) / (span + 0.001f);
    outFade = std::min(std::max(fade, 0.0f), 1.0f);
    return true;
}

int GetDeviceLightLimit()
{
    // A negative capability counts as 0. A device with 4 lights gives 4, one with 16 gives 8.
    return std::min(kMaxVertexLitLights, std::max(gGraphicsCaps.maxLights, 0));
}

// Coefficients 1, 3, 5 and 7 carry a minus sign that SetupForwardBaseLights cancels when it packs
// them, so signs and order must change in both places together.
void ComputeSHBasis(const Vector3f& d, float basis[9])
{
    basis[0] = 0.2820948f;
    basis[1] = -0.48860252f * d.y;
    basis[2] = 0.48860252f * d.z;
    basis[3] = -0.48860252f * d.x;
    basis[4] = 1.0925485f * d.x * d.y;
    basis[5] = -1.0925485f * d.y * d.z;
    basis[6] = 0.9461747f * (d.z * d.z - 0.33333334f);
    basis[7] = -1.0925485f * d.x * d.z;
    basis[8] = 0.54627424f * (d.x * d.x - d.y * d.y);
}

// std::sort needs this comparison to be strict. Lights with equal keys come out in no guaranteed
// order.
struct SortByDecreasingKey
{
    bool operator()(const LightCandidate& a, const LightCandidate& b) const { return a.key > b.key; }
};
} // namespace

float GetLightImportance(const Light& light, const Vector3f& objectCenter)
{
    const float brightness = Luminance(light.GetColor()) * light.GetIntensity();
    // Distance plays no part for a directional light. The shadow factor is the same as in
    // LightManager::GetDirectionalBrightness, so both rank shadowed lights alike.
    if (light.GetType() == kLightTypeDirectional)
        return light.GetShadows() != kShadowTypeNone ? brightness * 16.0f : brightness;
    const float squaredDistance = SqrMagnitude(objectCenter - light.GetWorldPosition());
    return brightness * light.AttenuateApprox(squaredDistance);
}

int CollectLightsForObject(const LightManager& manager, const SceneNode& object, bool isLightmapped,
                           GrowableByteBuffer& scratch)
{
    // Masking with 31 keeps the shift within 32 bits; layer 3 gives the mask 8.
    const uint32_t layerMask = 1u << (static_cast<uint32_t>(object.layer) & 31u);
    const AABB& worldBounds = object.worldAABB;
    const SceneSlot* slot = object.slot;
    // Bytes already in the scratch stay as they are: candidates go behind them, and only the new
    // ones are sorted.
    const size_t start = scratch.GetSize();
    int count = 0;
    for (const LightListEntry& entry : manager.GetLights())
    {
        const Light* light = entry.light;
        if (light == nullptr)
            continue;
        const int lightmapping = light->GetLightmappingForRender();
        // Baked-only lights are left out for every object, auto ones only when the object is
        // lightmapped.
        if (lightmapping == kLightmappingBakedOnly || (isLightmapped && lightmapping == kLightmappingAuto))
            continue;
        if ((light->GetCullingMask() & layerMask) == 0)
            continue;
        switch (light->GetType())
        {
        case kLightTypeSpot:
            // The cheap world-box test comes first and the finer one runs only if it passes. An
            // object without a slot has no local frame and is judged by the box alone. The
            // continue applies to the loop around the switch, so it drops the light.
            if (!BoxesOverlap(worldBounds, entry) || (slot != nullptr && !SpotLightReaches(*light, *slot)))
                continue;
            break;
        case kLightTypePoint:
            if (!BoxesOverlap(worldBounds, entry) || (slot != nullptr && !PointLightReaches(*light, *slot)))
                continue;
            break;
        default:
            break;
        }
        LightCandidate candidate;
        candidate.light = light;
        // An auto light of importance 2 has key 2; an important light of importance 0.1 has key
        // 1000.1 and sorts ahead of it.
        candidate.key = GetLightImportance(*light, worldBounds.m_Center) + RenderModeBias(light->GetRenderMode());
        scratch.Append(&candidate, sizeof(candidate));
        ++count;
    }
    // The pointer is taken only after the last append, since growing the buffer may move its
    // storage.
    LightCandidate* candidates = scratch.At<LightCandidate>(start);
    std::sort(candidates, candidates + count, SortByDecreasingKey());
    return count;
}

void AddLightToSH(const Light& light, const SceneNode& object, ForwardLightsBlock& block, float weight)
{
    const Vector3f center = object.worldAABB.m_Center;
    Vector3f direction;
    ColorRGBAf color;
    if (light.GetType() == kLightTypeDirectional)
    {
        direction = light.GetForwardDirection() * -1.0f;
        color = light.GetColor() * light.GetIntensity();
    }
    else
    {
        const Vector3f toLight = light.GetWorldPosition() - center;
        const float length = Magnitude(toLight);
        // A light at the object's centre has no usable direction. The zero vector avoids dividing
        // by a length near zero and leaves the linear SH terms empty.
        direction = length > 0.00001f ? toLight * (1.0f / length) : Vector3f(0.0f, 0.0f, 0.0f);
        // A light inside a large object is spread over it instead of blowing out its centre.
        const float inverseScale = object.slot != nullptr ? object.slot->inverseScale : 1.0f;
        const Vector3f localExtent = object.slot != nullptr ? object.slot->bounds.m_Extent : object.worldAABB.m_Extent;
        // Dividing by the inverse scale brings the local half-size to world units, with 1 standing
        // in when the inverse scale is zero.
        const Vector3f extent = localExtent * (inverseScale != 0.0f ? 1.0f / inverseScale : 1.0f);
        // h is the squared half-diagonal of the object. World half-sizes 2, 2 and 1 give 9: a
        // light of range 1.5 then keeps 2.25 / 9, a quarter of its intensity, and a light nearer
        // than 3 units is attenuated as if it were 3 units away.
        const float h = SqrMagnitude(extent);
        float intensity = light.GetIntensity();
        const float squaredRange = light.GetRange() * light.GetRange();
        if (squaredRange < h)
            intensity *= squaredRange / h;
        color = light.GetColor() * (intensity * light.AttenuateApprox(std::max(length * length, h)));
    }
    float basis[9];
    ComputeSHBasis(direction, basis);
    const float scale = 2.0f * weight * 2.956793f;
    // Contributions accumulate, so the coefficients must have been initialised before the first
    // light is added.
    for (int k = 0; k < 9; ++k)
    {
        block.sh[k * 3 + 0] += basis[k] * color.r * scale;
        block.sh[k * 3 + 1] += basis[k] * color.g * scale;
        block.sh[k * 3 + 2] += basis[k] * color.b * scale;
    }
}

void SelectLightsForObject(const LightManager& manager, const SceneNode& object, bool isLightmapped,
                           bool vertexLitOnly, int maxPixelLights, bool noPixelLights, const ColorRGBAf& ambient,
                           GrowableByteBuffer& output, GrowableByteBuffer& scratch)
{
    const size_t scratchStart = scratch.GetSize();
    const int count = CollectLightsForObject(manager, object, isLightmapped, scratch);

    // The block and its list are built in the output buffer; the list at most holds every
    // candidate plus the faded duplicate.
    const size_t blockOffset = output.Grow(sizeof(ForwardLightsBlock));
    const size_t listBytes = (count + 1) * sizeof(const Light*);
    // Room for the whole list is reserved before the block's address is taken, because later
    // growth could move the block while the pointer is still in use.
    output.Reserve(output.GetSize() + listBytes);
    ForwardLightsBlock* block = output.At<ForwardLightsBlock>(blockOffset);
    std::memset(block->sh, 0, sizeof(block->sh));
    block->mainLight = nullptr;
    block->pixelLightCount = 0;
    block->vertexLightCount = 0;
    block->lastPixelFade = 1.0f;
    block->lastVertexFade = 1.0f;
    const LightCandidate* candidates = scratch.At<LightCandidate>(scratchStart);

    if (vertexLitOnly)
    {
        // The sorted list is simply cut at the device limit. SH, main light and fades keep the
        // neutral values set above, and the ambient colour isn't stored in this mode.
        const int kept = std::min(GetDeviceLightLimit(), count);
        for (int i = 0; i < kept; ++i)
            output.Append(&candidates[i].light, sizeof(const Light*));
        block = output.At<ForwardLightsBlock>(blockOffset);
        block->vertexLightCount = kept;
        scratch.Resize(scratchStart);
        return;
    }

    const uint32_t layerMask = 1u << (static_cast<uint32_t>(object.layer) & 31u);
    const Light* mainLight = manager.GetMainLight();
    // If the manager's main light has a cookie or its culling mask leaves out this layer, the slot
    // stays empty and the loop below may fill it.
    if (mainLight != nullptr && (mainLight->GetCullingMask() & layerMask) != 0 && !mainLight->HasCookie())
        block->mainLight = mainLight;

    // Ambient as the constant SH term: c0 · L0 gives the colour back.
    block->sh[0] = ambient.r * 3.5449078f;
    block->sh[1] = ambient.g * 3.5449078f;
    block->sh[2] = ambient.b * 3.5449078f;

    // Pixel and vertex lights are gathered apart, then laid out pixel lights first.
    const Light* pixelLights[64];
    // The extra slot gives four lights room to shift up by one when a faded pixel light is put in
    // front.
    const Light* vertexLights[kMaxForwardVertexLights + 1];
    std::vector<const Light*> manyPixelLights;
    int pixelCount = 0;
    int vertexCount = 0;
    int lastAuto = -1;
    for (int i = 0; i < count; ++i)
    {
        const Light* light = candidates[i].light;
        const int renderMode = light->GetRenderMode();
        if (light == block->mainLight)
            continue;
        // With no main light so far, the first suitable directional candidate in key order takes
        // the role. Later directional lights continue to the pixel or SH path.
        if (block->mainLight == nullptr && light->GetType() == kLightTypeDirectional &&
            renderMode != kLightRenderModeNotImportant && !light->HasCookie())
        {
            block->mainLight = light;
            continue;
        }
        // Important lights ignore the limit but use it up. With a limit of 2, one important light
        // leaves room for one auto light; three important lights all become per-pixel and no auto
        // light does.
        const bool wantsPixel = renderMode == kLightRenderModeImportant ||
                                (renderMode == kLightRenderModeAuto && pixelCount < maxPixelLights);
        if (wantsPixel && !noPixelLights)
        {
            if (pixelCount < 64)
                pixelLights[pixelCount] = light;
            else
                manyPixelLights.push_back(light);
            ++pixelCount;
            // Remembers the auto light that took the last place within the limit. It stays -1 when
            // important lights fill the limit by themselves or too few lights reach it, as no auto
            // light then sits at the boundary.
            if (pixelCount == maxPixelLights && renderMode != kLightRenderModeImportant)
                lastAuto = i;
            continue;
        }
        // A lightmapped object gets neither vertex nor SH lights, so whatever didn't become
        // per-pixel is dropped.
        if (isLightmapped)
            continue;
        // A vertex slot describes a position and an attenuation, so directional lights go to SH.
        // Candidates arrive by falling key, which gives the slots to the first four others and
        // folds the rest into SH.
        if (light->GetType() == kLightTypeDirectional || vertexCount == kMaxForwardVertexLights)
            AddLightToSH(*light, object, *block, 1.0f);
        else
            vertexLights[vertexCount++] = light;
    }

    // Fades keep a light that swaps between per-pixel and per-vertex from popping: the last
    // per-pixel light also shows, faded, as the first per-vertex one.
    int lastVertexIndex = pixelCount + vertexCount - 1;
    float fade = 1.0f;
    if (!isLightmapped && lastAuto != -1 && GetLightFade(candidates, count, lastAuto, fade))
    {
        const Light* faded = candidates[lastAuto].light;
        block->lastPixelFade = fade;
        // A directional light can't take a vertex slot, so its share goes to SH instead: a fade of
        // 0.75 adds it with weight 0.25.
        if (faded->GetType() == kLightTypeDirectional)
            AddLightToSH(*faded, object, *block, 1.0f - fade);
        else
        {
            const bool drops = vertexCount == kMaxForwardVertexLights;
            // Source and destination overlap, hence memmove. With four lights present, the fourth
            // lands in the spare slot and isn't written out, because vertexCount stays 4.
            std::memmove(vertexLights + 1, vertexLights, sizeof(const Light*) * vertexCount);
            vertexLights[0] = faded;
            if (drops)
            {
                lastVertexIndex -= 1;
            }
            else
                ++vertexCount;
        }
    }
    if (vertexCount > 0)
    {
        float vertexFade = 1.0f;
        block->lastVertexFade = GetLightFade(candidates, count, lastVertexIndex, vertexFade) ? vertexFade : 1.0f;
    }
    block->pixelLightCount = pixelCount;
    block->vertexLightCount = vertexCount;
    // Pixel lights must be appended before vertex lights: SetupForwardBaseLights looks for vertex
    // light i at pixelLightCount + i.
    for (int i = 0; i < pixelCount; ++i)
    {
        const Light* light = i < 64 ? pixelLights[i] : manyPixelLights[i - 64];
        output.Append(&light, sizeof(light));
    }
    output.Append(vertexLights, sizeof(const Light*) * vertexCount);
    scratch.Resize(scratchStart);
}

void SetupForwardBaseLights(const ForwardLightsBlock& block)
{
    GfxDevice& device = GetGfxDevice();
    BuiltinShaderParams& params = device.GetBuiltinParamValues();
    static const float kSqrtPi = std::sqrt(3.1415927f);
    const float c0 = 1.0f / (2.0f * kSqrtPi);
    const float c1 = std::sqrt(3.0f) / (3.0f * kSqrtPi);
    const float c2 = std::sqrt(15.0f) / (8.0f * kSqrtPi);
    const float c3 = std::sqrt(5.0f) / (16.0f * kSqrtPi);
    const float* L = block.sh;
    for (int ch = 0; ch < 3; ++ch)
    {
        // Coefficient n of channel ch sits at n * 3 + ch, and the loop relies on the red, green
        // and blue vectors having consecutive indices. Coefficient 6 has the form 3z² - 1: its
        // constant part is subtracted in w here, and its z² part goes, tripled, into the next
        // vector.
        params.SetVectorParam(kShaderVecSHAr + ch, Vector4f(-c1 * L[3 * 3 + ch], -c1 * L[1 * 3 + ch], c1 * L[2 * 3 + ch],
                                                            c0 * L[0 * 3 + ch] - c3 * L[6 * 3 + ch]));
        params.SetVectorParam(kShaderVecSHBr + ch, Vector4f(c2 * L[4 * 3 + ch], -c2 * L[5 * 3 + ch],
                                                            3.0f * c3 * L[6 * 3 + ch], -c2 * L[7 * 3 + ch]));
    }
    // The x² - y² term needs just one value per channel, so the three channels share a vector.
    params.SetVectorParam(kShaderVecSHC, Vector4f(c2 * 0.5f * L[8 * 3 + 0], c2 * 0.5f * L[8 * 3 + 1],
                                                  c2 * 0.5f * L[8 * 3 + 2], 1.0f));

    const Light* const* lights = block.GetLights();
    if (block.vertexLightCount > 0)
    {
        // Each vector holds one coordinate of all four lights. Unused slots keep these defaults
        // and are given a black colour, which overwrites what an earlier object left there.
        Vector4f x(0, 0, 0, 0), y(0, 0, 0, 0), z(0, 0, 0, 0), attenuation(1, 1, 1, 1);
        for (int i = 0; i < kMaxForwardVertexLights; ++i)
        {
            Vector4f color(0, 0, 0, 0);
            if (i < block.vertexLightCount)
            {
                const Light& light = *lights[block.pixelLightCount + i];
                const Vector3f position = light.GetWorldPosition();
                x[i] = position.x;
                y[i] = position.y;
                z[i] = position.z;
                const float range = light.GetRange();
                // A range of 10 gives 0.25 and a range of 5 gives 1; a zero range gives 0 instead
                // of a division by zero.
                attenuation[i] = range > 0.0f ? 25.0f / (range * range) : 0.0f;
                float scale = 2.0f * light.GetIntensity();
                if (i == 0 && block.lastPixelFade != 1.0f)
                    scale *= 1.0f - block.lastPixelFade;
                else if (i == block.vertexLightCount - 1)
                    scale *= block.lastVertexFade;
                const ColorRGBAf& c = light.GetColor();
                color = Vector4f(c.r * scale, c.g * scale, c.b * scale, c.a * scale);
            }
            params.SetVectorParam(kShaderVecVertexLightColor0 + i, color);
        }
        params.SetVectorParam(kShaderVec4LightPosX0, x);
        params.SetVectorParam(kShaderVec4LightPosY0, y);
        params.SetVectorParam(kShaderVec4LightPosZ0, z);
        params.SetVectorParam(kShaderVec4LightAtten0, attenuation);
        EnableShaderKeyword(kKeywordVertexLightOn);
    }
    else
        DisableShaderKeyword(kKeywordVertexLightOn);

    // Without a main light only the colour is reset, to black; the position and matrix keep their
    // earlier values.
    if (const Light* main = block.mainLight)
    {
        const Vector3f towards = main->GetForwardDirection() * -1.0f;
        // w = 0 marks a direction; SetupPixelLightShaderValues stores 1 there for a light with a
        // position.
        params.SetVectorParam(kShaderVecWorldSpaceLightPos0, Vector4f(towards.x, towards.y, towards.z, 0.0f));
        Matrix4x4f lightMatrix = params.GetMatrixParam(kShaderMatLightMatrix0);
        main->GetLightMatrix(main->GetWorldToLightMatrix(), lightMatrix);
        params.SetMatrixParam(kShaderMatLightMatrix0, lightMatrix);
        main->SetupShaderKeyword();
        main->SetLightColorProps(1.0f);
    }
    else
        params.SetVectorParam(kShaderVecLightColor0, Vector4f(0, 0, 0, 0));
}

// Writes to the same built-in values that SetupForwardBaseLights fills for the main light, so each
// call replaces the light set before it.
void SetupPixelLightShaderValues(const Light& light, float fade)
{
    BuiltinShaderParams& params = GetGfxDevice().GetBuiltinParamValues();
    if (light.GetType() == kLightTypeDirectional)
    {
        const Vector3f towards = light.GetForwardDirection() * -1.0f;
        params.SetVectorParam(kShaderVecWorldSpaceLightPos0, Vector4f(towards.x, towards.y, towards.z, 0.0f));
    }
    else
    {
        const Vector3f position = light.GetWorldPosition();
        params.SetVectorParam(kShaderVecWorldSpaceLightPos0, Vector4f(position.x, position.y, position.z, 1.0f));
    }
    Matrix4x4f lightMatrix = params.GetMatrixParam(kShaderMatLightMatrix0);
    light.GetLightMatrix(light.GetWorldToLightMatrix(), lightMatrix);
    params.SetMatrixParam(kShaderMatLightMatrix0, lightMatrix);
    light.SetupShaderKeyword();
    light.SetLightColorProps(fade);
}

void CollectVertexLitLights(const LightManager& manager, const SceneNode& object, bool isLightmapped,
                            GrowableByteBuffer& output, GrowableByteBuffer& scratch)
{
    const size_t scratchStart = scratch.GetSize();
    const int count = CollectLightsForObject(manager, object, isLightmapped, scratch);
    // The candidates are sorted by falling key, so cutting the list drops those with the lowest
    // keys.
    const int32_t kept = std::min(GetDeviceLightLimit(), count);
    // Count and padding keep the pointers behind them aligned.
    const int32_t header[2] = {kept, 0};
    output.Append(header, sizeof(header));
    for (int i = 0; i < kept; ++i)
    {
        const LightCandidate* candidates = scratch.At<LightCandidate>(scratchStart);
        output.Append(&candidates[i].light, sizeof(const Light*));
    }
    scratch.Resize(scratchStart);
}

void SetupObjectDeviceLights(int count, Light* const* lights)
{
    GfxDevice& device = GetGfxDevice();
    // The device limit is applied here too, so count may exceed what the device takes. A count of
    // 0 sets no light and leaves DisableLights to start from index 0.
    const int used = std::min(std::max(gGraphicsCaps.maxLights, 0), count);
    for (int i = 0; i < used; ++i)
        lights[i]->SetLightOnDevice(i);
    device.DisableLights(used);
}
