#include "Runtime/Camera/ImageFilters.h"

#include <algorithm>

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* const kBlitCopyResourceName = "Internal-BlitCopy.shader";
// The copy shader's own name, for players whose shaders come through the script mapper only.
const char* const kBlitCopyShaderName = "Hidden/BlitCopy";

RenderTexture* ResolveTexture(int instanceID)
{
    return instanceID != 0 ? PPtr<RenderTexture>(instanceID).ResolveChecked() : nullptr;
}

int InstanceIDOf(const RenderTexture* texture)
{
    return texture != nullptr ? texture->GetInstanceID() : 0;
}

// Direct3D-style devices read what a camera drew upside down; a texture handed to the next filter
// must say it is upright.
void MakeTexelHeightPositive(RenderTexture* texture)
{
    if (texture != nullptr && !GetGfxDevice().UsesOpenGLConventions() && texture->GetTexelSizeY() < 0)
        texture->SetTexelHeightNegative(false);
}

RenderTexture* GetFilterTemporary(int depthFormat)
{
    RenderTexture* texture =
        GetRenderBufferManager().GetTempBuffer(-1, -1, depthFormat, kRTFormatARGB32, false, false);
    MakeTexelHeightPositive(texture);
    return texture;
}

// Created on first use and kept; made again should something destroy it (a player shutting down
// its objects, a test clearing its scene).
Material* GetCopyMaterial()
{
    static int s_CopyMaterial = 0;
    if (Material* material = PPtr<Material>(s_CopyMaterial).ResolveChecked())
        return material;
    Shader* shader = GetBuiltinResourceTable().GetResource<Shader>(kBlitCopyResourceName);
    if (shader == nullptr)
    {
        if (ScriptMapper* mapper = GetScriptMapper())
            shader = mapper->FindShader(kBlitCopyShaderName);
    }
    if (shader == nullptr)
    {
        ErrorString("Graphics.Blit: the copy shader \"Internal-BlitCopy.shader\" is not available; nothing is copied");
        return nullptr;
    }
    Material* material = Material::CreateMaterial(shader, kHideAndDontSaveFlags);
    s_CopyMaterial = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

// Target, "_MainTex" and matrices shared by both blits; returns flipV.
bool BeginBlit(Texture* source, RenderTexture* destination, Material& material)
{
    RenderTexture::SetActive(destination);
    bool flipV = false;
    if (source != nullptr)
    {
        const FastPropertyName mainTex("_MainTex");
        // Without the property the material keeps its own texture and the blit still draws.
        if (material.HasProperty(mainTex))
            material.SetTexture(mainTex, source);
        flipV = source->GetTexelSizeY() < 0;
    }
    return flipV;
}
} // namespace

void DrawFullScreenQuad(GfxDevice& device, bool flipV)
{
    const float a = flipV ? 1.0f : 0.0f;
    const float b = flipV ? 0.0f : 1.0f;
    device.ImmediateBegin(kPrimitiveQuads);
    device.ImmediateColor(1, 1, 1, 1);
    device.ImmediateTexCoordAll(0, a, 0);
    device.ImmediateVertex(0, 0, 0.1f);
    device.ImmediateTexCoordAll(0, b, 0);
    device.ImmediateVertex(0, 1, 0.1f);
    device.ImmediateTexCoordAll(1, b, 0);
    device.ImmediateVertex(1, 1, 0.1f);
    device.ImmediateTexCoordAll(1, a, 0);
    device.ImmediateVertex(1, 0, 0.1f);
    device.ImmediateEnd();
}

void SetMultiTapTexCoords(GfxDevice& device, const Vector2f* offsets, float scaleX, float scaleY, float baseU,
                          float baseV, bool flipV, int count)
{
    for (int unit = 0; unit < count; ++unit)
    {
        const float offsetY = flipV ? -offsets[unit].y : offsets[unit].y;
        device.ImmediateTexCoord(unit, baseU + scaleX * offsets[unit].x, baseV + scaleY * offsetY, 0);
    }
}

void ImageFilters::AddImageFilter(const ImageFilterEntry& entry)
{
    const int order = entry.order != nullptr ? entry.order(entry.target) : 0;
    // Orders are asked again now: components may have moved since an entry was added.
    for (size_t i = m_Filters.size(); i > 0; --i)
    {
        const ImageFilterEntry& existing = m_Filters[i - 1];
        const int existingOrder = existing.order != nullptr ? existing.order(existing.target) : 0;
        if (existingOrder <= order)
        {
            m_Filters.insert(m_Filters.begin() + static_cast<long>(i), entry);
            return;
        }
    }
    m_Filters.insert(m_Filters.begin(), entry);
}

void ImageFilters::RemoveImageFilter(const ImageFilterEntry& entry)
{
    m_Filters.erase(std::remove(m_Filters.begin(), m_Filters.end(), entry), m_Filters.end());
}

bool ImageFilters::IsSupported()
{
    return RenderTexture::IsEnabled() && gGraphicsCaps.npotSupport > 0;
}

void ImageFilters::Prepare(bool alwaysUseRenderTexture)
{
    if (!IsSupported())
        return;
    if (m_Filters.empty() && !alwaysUseRenderTexture)
        return;
    // A camera render that ended without running the chain must not leak its texture.
    if (RenderTexture* previous = ResolveTexture(m_FirstTarget))
        GetRenderBufferManager().ReleaseTempBuffer(previous);
    m_FirstTarget = InstanceIDOf(GetFilterTemporary(kRenderTextureDepth24));
}

RenderTexture* ImageFilters::GetFirstTarget() const
{
    return ResolveTexture(m_FirstTarget);
}

void ImageFilters::DoRender(RenderTexture* finalTarget, bool alwaysCopy)
{
    if (!IsSupported())
        return;
    // By instance ID throughout: a filter may destroy what it is handed, and a destroyed texture
    // then reads as null instead of a dangling pointer.
    const int finalTargetID = InstanceIDOf(finalTarget);
    int source = m_FirstTarget;
    int spare = 0;
    // Copied: a filter may add or remove filters while it runs.
    const std::vector<ImageFilterEntry> filters = m_Filters;
    const size_t count = filters.size();
    for (size_t i = 0; i < count; ++i)
    {
        int destination;
        if (i + 1 == count)
            destination = finalTargetID;
        else
        {
            if (ResolveTexture(spare) == nullptr)
                spare = InstanceIDOf(GetFilterTemporary(kRenderTextureDepthNone));
            destination = spare;
        }
        const ImageFilterEntry& filter = filters[i];
        if (filter.render != nullptr)
            filter.render(filter.target, ResolveTexture(source), ResolveTexture(destination));
        MakeTexelHeightPositive(ResolveTexture(source));
        std::swap(source, spare);
    }
    if (alwaysCopy && count == 0)
        Blit(ResolveTexture(source), ResolveTexture(finalTargetID));
    RenderBufferManager& pool = GetRenderBufferManager();
    // The final target is the camera's own and never goes to the pool, even when a filter handed
    // it on as the next source.
    if (source != finalTargetID)
    {
        if (RenderTexture* texture = ResolveTexture(source))
            pool.ReleaseTempBuffer(texture);
    }
    if (spare != finalTargetID && spare != source)
    {
        if (RenderTexture* texture = ResolveTexture(spare))
            pool.ReleaseTempBuffer(texture);
    }
    m_FirstTarget = 0;
}

void ImageFilters::Blit(Texture* source, RenderTexture* destination)
{
    Material* copy = GetCopyMaterial();
    if (copy == nullptr)
        return;
    BlitMaterial(source, destination, copy, -1);
}

void ImageFilters::BlitMaterial(Texture* source, RenderTexture* destination, Material* material, int pass)
{
    if (material == nullptr)
    {
        ErrorString("Graphics.Blit: material is null");
        return;
    }
    const bool flipV = BeginBlit(source, destination, *material);
    GfxDevice& device = GetGfxDevice();
    DeviceMatrixState saved;
    saved.Save();
    LoadFullScreenOrthoMatrix(-1.0f, 100.0f, false);
    const int passCount = material->GetPassCount();
    if (pass == -1)
    {
        for (int p = 0; p < passCount; ++p)
        {
            material->SetPass(p);
            DrawFullScreenQuad(device, flipV);
        }
    }
    else if (pass >= 0 && pass < passCount)
    {
        material->SetPass(pass);
        DrawFullScreenQuad(device, flipV);
    }
    else
        ErrorString("Invalid pass number for Graphics.Blit");
    saved.Restore();
}

void ImageFilters::BlitMultiTap(Texture* source, RenderTexture* destination, Material* material, int count,
                                const Vector2f* offsets)
{
    if (material == nullptr)
    {
        ErrorString("Graphics.BlitMultiTap: material is null");
        return;
    }
    if (offsets == nullptr || count < 0)
        count = 0;
    // Each offset rides on a texture-coordinate set of its own; the device has only so many.
    count = std::min(count, gGraphicsCaps.maxTexCoords);
    const bool flipV = BeginBlit(source, destination, *material);
    GfxDevice& device = GetGfxDevice();
    DeviceMatrixState saved;
    saved.Save();
    LoadFullScreenOrthoMatrix(-1.0f, 100.0f, false);
    const float a = flipV ? 1.0f : 0.0f;
    const float b = 1.0f - a;
    const float scaleX = source != nullptr && source->GetDataWidth() > 0 ? 1.0f / source->GetDataWidth() : 0.0f;
    const float scaleY = source != nullptr && source->GetDataHeight() > 0 ? 1.0f / source->GetDataHeight() : 0.0f;
    // An empty list has no first offset to carry; the shader then sees no offset at all.
    const Vector2f first = count > 0 ? offsets[0] : Vector2f(0, 0);
    const float cornerU[4] = {0, 0, 1, 1};
    const float cornerV[4] = {a, b, b, a};
    const float cornerY[4] = {0, 1, 1, 0};
    const int passCount = material->GetPassCount();
    for (int p = 0; p < passCount; ++p)
    {
        material->SetColor(FastPropertyName("_BlurOffsets"), ColorRGBAf(first.x, first.y, 0, a));
        material->SetPass(p);
        device.ImmediateBegin(kPrimitiveQuads);
        for (int corner = 0; corner < 4; ++corner)
        {
            SetMultiTapTexCoords(device, offsets, scaleX, scaleY, cornerU[corner], cornerV[corner], flipV, count);
            device.ImmediateVertex(cornerU[corner], cornerY[corner], 0.1f);
        }
        device.ImmediateEnd();
    }
    saved.Restore();
}
