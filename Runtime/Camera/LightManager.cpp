/*
 * Keeps an indexed list of lights with their reach boxes and, beside it, a cached choice of one
 * main light. AddLight fills an entry and then offers the light to ConsiderMainLight; RemoveLight
 * empties the entry and recomputes the choice if that light held it. UpdateLight touches only the
 * entry, so a changed brightness has to be reported through ConsiderMainLight.
 */
#include "Runtime/Camera/LightManager.h"

#include "Runtime/Camera/Light.h"

namespace
{
// Far enough to hold any level: a directional light reaches everything.
const float kDirectionalLightExtent = 1000000.0f;
} // namespace

void LightManager::FillEntry(LightListEntry& entry, Light& light)
{
    entry.light = &light;
    if (light.GetType() == kLightTypeDirectional)
    {
        entry.center = Vector3f(0.0f, 0.0f, 0.0f);
        entry.extents = Vector3f(kDirectionalLightExtent, kDirectionalLightExtent, kDirectionalLightExtent);
    }
    else
    {
        const float range = light.GetRange();
        entry.center = light.GetWorldPosition();
        entry.extents = Vector3f(range, range, range);
    }
}

int LightManager::AddLight(Light& light)
{
    int index = -1;
    for (size_t i = 0; i < m_Lights.size(); ++i)
    {
        if (m_Lights[i].light == nullptr)
        {
            index = static_cast<int>(i);
            break;
        }
    }
    if (index == -1)
    {
        if (m_Lights.size() == m_Lights.capacity())
            m_Lights.reserve(m_Lights.empty() ? 1 : m_Lights.size() * 2);
        m_Lights.push_back(LightListEntry());
        index = static_cast<int>(m_Lights.size()) - 1;
    }
    FillEntry(m_Lights[index], light);
    // The light must be in the list by now, because a recomputation looks only there.
    ConsiderMainLight(light);
    return index;
}

void LightManager::UpdateLight(Light& light, int index)
{
    if (index < 0 || index >= static_cast<int>(m_Lights.size()))
        return;
    FillEntry(m_Lights[index], light);
}

void LightManager::RemoveLight(Light& light, int index)
{
    // The pointer check keeps a stale index from freeing another light's entry. Emptying comes
    // before the recomputation, or the removed light could win again.
    if (index >= 0 && index < static_cast<int>(m_Lights.size()) && m_Lights[index].light == &light)
        m_Lights[index].light = nullptr;
    if (m_MainLight == &light)
        RecomputeMainLight();
}

float LightManager::GetDirectionalBrightness(const Light& light)
{
    if (light.GetType() != kLightTypeDirectional || light.GetRenderMode() == kLightRenderModeNotImportant ||
        light.GetLightmappingForRender() == kLightmappingBakedOnly)
        return 0.0f;
    const ColorRGBAf& color = light.GetColor();
    const float luminance = 0.3f * color.r + 0.59f * color.g + 0.11f * color.b;
    // White at intensity 1 gives 1, or 16 with shadows.
    float brightness = luminance * light.GetIntensity();
    if (light.GetShadows() != kShadowTypeNone)
        brightness *= 16.0f;
    return brightness;
}

void LightManager::ConsiderMainLight(Light& light)
{
    const float brightness = GetDirectionalBrightness(light);
    if (m_MainLight == &light && brightness < m_MainLightBrightness)
    {
        RecomputeMainLight();
        return;
    }
    // Strictly brighter: of two equal lights the one considered first stays.
    if ((m_MainLight == nullptr || brightness > m_MainLightBrightness) && brightness > 0.0f)
    {
        m_MainLight = &light;
        m_MainLightBrightness = brightness;
    }
}

void LightManager::RecomputeMainLight()
{
    // Clearing the choice first lets any positive brightness win and keeps ConsiderMainLight from
    // calling back here for the old main light.
    m_MainLight = nullptr;
    m_MainLightBrightness = 0.0f;
    for (const LightListEntry& entry : m_Lights)
    {
        if (entry.light != nullptr)
            ConsiderMainLight(*entry.light);
    }
}
