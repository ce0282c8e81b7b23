#pragma once

// The one reverb the 3D reverbs are heard through. Each active reverb is weighted by the
// listener's distance from it (1 inside its min distance, falling linearly to 0 at its max); the
// weighted properties morph into one set, and a total weight below 1 lowers the room by as much.
// The input group's signal (after its own units) feeds it and its wet output joins that group's.

#include "External/SoundSystem/SfxReverbEffect.h"

#include <vector>

struct WeightedReverb
{
    const SoundReverbProperties* properties;
    float weight;
};

class Reverb3DMix
{
public:
    Reverb3DMix();

    // The weight of a reverb at a distance from the listener.
    static float Weight(float distance, float minDistance, float maxDistance);
    // The properties heard from now on; nothing weighted silences the room (the tail that is
    // already there dies away by itself).
    void Morph(const std::vector<WeightedReverb>& reverbs);
    // Adds the reverb's wet output to the stereo block.
    void Process(float* stereo, uint32_t frames);

private:
    SfxReverbEffect m_Effect;
    float m_Parameters[SfxReverbEffect::kParameterCount];
    std::vector<float> m_Scratch;
    // Until a reverb was first heard the network is not run at all.
    bool m_Running = false;
};
