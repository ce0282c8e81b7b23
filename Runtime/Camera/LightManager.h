#pragma once

// The level's list of enabled lights, kept by RenderSettings. Each entry holds a light and the
// box it can reach: the whole world for a directional light, a cube of its range around it for
// the others. Entries of removed lights stay free for reuse, so a light's index is stable while
// it is listed. The manager also tracks the main directional light: the brightest directional
// light that may be drawn in an object's base pass.
//
// Main thread only.

#include <vector>

#include "Runtime/Math/Vector3.h"

class Light;

struct LightListEntry
{
    Vector3f center;
    Vector3f extents;
    Light* light = nullptr; // null: a free entry
};

class LightManager
{
public:
    typedef std::vector<LightListEntry> LightList;

    // Takes the first free entry or appends one; fills it and re-weighs the main light.
    int AddLight(Light& light);
    // Refills the entry at the index from the light's type, position and range.
    void UpdateLight(Light& light, int index);
    // Frees the entry; removing the main light chooses it again among the rest.
    void RemoveLight(Light& light, int index);
    // The light becomes the main light when it is strictly brighter than the current one; the
    // main light getting dimmer chooses again from scratch.
    void ConsiderMainLight(Light& light);
    void RecomputeMainLight();

    // 0 unless directional, not marked not-important and not baked only; then its luminance ×
    // intensity, ×16 when it casts shadows.
    static float GetDirectionalBrightness(const Light& light);

    const LightList& GetLights() const { return m_Lights; }
    Light* GetMainLight() const { return m_MainLight; }
    float GetMainLightBrightness() const { return m_MainLightBrightness; }

private:
    static void FillEntry(LightListEntry& entry, Light& light);

    LightList m_Lights;
    Light* m_MainLight = nullptr;
    float m_MainLightBrightness = 0.0f;
};
