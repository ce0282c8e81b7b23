/*
 * Adds a room's sound to a stereo block in place. The two sides are averaged, filtered and written
 * to a pre-delay line; an early tap gives the reflection, a later one passes two diffusers and
 * feeds a network of delay lines that feed each other. Process works the coefficients out again
 * only when the parameters differ from the last ones. Parameters are known by index alone, so the
 * range table, ParametersFromProperties and UpdateCoefficients must keep the same order.
 */
#include "External/SoundSystem/SfxReverbEffect.h"

#include <algorithm>
#include <cmath>

namespace
{
const DSPParameterRange kReverbParameterRanges[SfxReverbEffect::kParameterCount] = {
    {-10000.0f, 0.0f, 0.0f},     {-10000.0f, 0.0f, 0.0f},     {-10000.0f, 0.0f, 0.0f},  {0.0f, 10.0f, 10.0f},
    {0.1f, 20.0f, 1.0f},         {0.1f, 2.0f, 0.5f},          {-10000.0f, 1000.0f, -10000.0f},
    {0.0f, 0.3f, 0.0f},          {-10000.0f, 2000.0f, 0.0f},  {0.0f, 0.1f, 0.04f},      {0.0f, 100.0f, 100.0f},
    {0.0f, 100.0f, 100.0f},      {20.0f, 20000.0f, 5000.0f},  {-10000.0f, 0.0f, 0.0f},  {20.0f, 1000.0f, 250.0f}};

// Mutually prime lengths (frames at 48 kHz) at full density; lower density shortens them to half.
const uint32_t kLineFrames[SfxReverbEffect::kLines] = {1427, 1733, 1993, 2239, 2521, 2801, 3109, 3407};
const uint32_t kDiffuserFrames[2] = {241, 383};
// The upper ends of the two delay ranges above, rows 7 and 9, added up: the late tap lies behind
// both delays.
const float kPreDelaySeconds = 0.3f + 0.1f;
// The late network's output, summed over four lines per side, brought back to about unit energy.
const float kLateScale = 0.35f;

float MillibelsToGain(float millibels)
{
    // The bottom of the scale is true silence, not the 0.00001 the formula would give. Otherwise
    // -2000 gives 0.1 and 0 gives 1.
    return millibels <= -10000.0f ? 0.0f : std::pow(10.0f, millibels / 2000.0f);
}

// The pole of a one-pole low-pass y = (1 - a) x + a y' whose gain at the angular frequency w is
// `gain` (0 < gain < 1); 0 when no cut is asked.
float OnePoleForGainAt(float gain, float w)
{
    // Negated so that a NaN gain also ends up as no cut.
    if (!(gain < 0.9999f))
        return 0.0f;
    gain = std::max(gain, 1e-4f);
    const float c = std::cos(w);
    const float g2 = gain * gain;
    // Setting the filter's squared gain at w equal to g2 gives a quadratic in the pole whose first
    // and last coefficients are both 1 - g2. Its roots multiply to 1, so the smaller one is the
    // stable pole. For a gain of 0.5 where cos(w) is 0: a = 0.75, b = -2, and the pole is about
    // 0.451.
    const float a = 1.0f - g2;
    const float b = -2.0f * (1.0f - g2 * c);
    const float discriminant = b * b - 4.0f * a * a;
    if (a <= 0.0f || discriminant < 0.0f)
        return 0.0f;
    return std::min(std::max((-b - std::sqrt(discriminant)) / (2.0f * a), 0.0f), 0.999f);
}
} // namespace

SfxReverbEffect::SfxReverbEffect() : DSPEffect(kReverbParameterRanges, kParameterCount)
{
    // NaN equals nothing, so the first Process is sure to work out the coefficients.
    for (float& p : m_Parameters)
        p = std::nanf(""); // nothing worked out yet
    // The spare frames keep the longest tap shorter than the buffer; a tap as long as the buffer
    // would read the sample just written.
    m_PreDelay.assign(static_cast<size_t>(kRate * kPreDelaySeconds) + 2, 0.0f);
    for (int i = 0; i < 2; ++i)
        m_Diffuser[i].assign(kDiffuserFrames[i], 0.0f);
    for (int i = 0; i < kLines; ++i)
        m_Line[i].assign(kLineFrames[i], 0.0f);
}

// Clears the sound still in the network but keeps the coefficients and the parameters they came
// from, so the next Process need not work them out again.
void SfxReverbEffect::Reset()
{
    std::fill(m_PreDelay.begin(), m_PreDelay.end(), 0.0f);
    m_PreDelayAt = 0;
    m_HighState = m_LowState = 0.0f;
    for (int i = 0; i < 2; ++i)
    {
        std::fill(m_Diffuser[i].begin(), m_Diffuser[i].end(), 0.0f);
        m_DiffuserAt[i] = 0;
    }
    for (int i = 0; i < kLines; ++i)
    {
        std::fill(m_Line[i].begin(), m_Line[i].end(), 0.0f);
        m_LineAt[i] = 0;
        m_DampingState[i] = 0.0f;
    }
}

void SfxReverbEffect::ParametersFromProperties(const SoundReverbProperties& properties, float dryLevel,
                                               float* parameters)
{
    // The dry level comes from the caller, not the properties, so a reverb that is added to an
    // already audible signal can leave it out.
    parameters[0] = dryLevel;
    parameters[1] = static_cast<float>(properties.Room);
    parameters[2] = static_cast<float>(properties.RoomHF);
    parameters[3] = properties.RoomRolloffFactor;
    parameters[4] = properties.DecayTime;
    parameters[5] = properties.DecayHFRatio;
    parameters[6] = static_cast<float>(properties.Reflections);
    parameters[7] = properties.ReflectionsDelay;
    parameters[8] = static_cast<float>(properties.Reverb);
    parameters[9] = properties.ReverbDelay;
    parameters[10] = properties.Diffusion;
    parameters[11] = properties.Density;
    parameters[12] = properties.HFReference;
    parameters[13] = static_cast<float>(properties.RoomLF);
    parameters[14] = properties.LFReference;
}

void SfxReverbEffect::UpdateCoefficients(const float* parameters)
{
    std::copy(parameters, parameters + kParameterCount, m_Parameters);
    m_Dry = MillibelsToGain(parameters[0]);
    m_Input = MillibelsToGain(parameters[1]);
    m_Reflections = MillibelsToGain(parameters[6]);
    m_Late = MillibelsToGain(parameters[8]) * kLateScale;
    // The cap keeps the reference below half the sample rate.
    const float hfW = 2.0f * kPi * std::min(parameters[12], kRate * 0.45f) / kRate;
    const float lfW = 2.0f * kPi * parameters[14] / kRate;
    m_InputHighCut = OnePoleForGainAt(MillibelsToGain(parameters[2]), hfW);
    m_InputLowGain = MillibelsToGain(parameters[13]);
    m_InputLowCut = std::exp(-lfW);
    // At most 0.7: the diffusers feed back by this factor and need it below 1 to die away.
    m_Diffusion = 0.7f * parameters[10] / 100.0f;
    m_ReflectionsTap = static_cast<uint32_t>(parameters[7] * kRate);
    // The late delay counts from the reflection, not from the input. At 48 kHz, 0.25 s and 0.0625
    // s put the taps at 12000 and 15000 frames.
    m_LateTap = static_cast<uint32_t>((parameters[7] + parameters[9]) * kRate);
    const float decay = parameters[4];
    const float scale = 0.5f + 0.5f * parameters[11] / 100.0f;
    for (int i = 0; i < kLines; ++i)
    {
        m_Length[i] = std::max<uint32_t>(static_cast<uint32_t>(kLineFrames[i] * scale), 1);
        // The gain applies once per pass, so longer lines lose more each time. A line of 0.05 s
        // with a decay of 1 s gets about 0.71, and twenty passes bring it to 0.001.
        const float seconds = m_Length[i] / kRate;
        // 60 dB down in the decay time at low frequencies, in decay × ratio at the HF reference.
        m_Gain[i] = std::pow(10.0f, -3.0f * seconds / decay);
        const float ratio = parameters[5];
        const float highGain = std::pow(10.0f, -3.0f * seconds / (decay * ratio));
        // Only the loss beyond m_Gain is asked of the filter, since Process applies both. A
        // low-pass cannot make the highs outlast the lows, so a ratio of 1 or more gets no
        // damping.
        m_Damping[i] = ratio < 1.0f ? OnePoleForGainAt(highGain / m_Gain[i], hfW) : 0.0f;
        // A line that became shorter may have its position past the new end; this brings it back
        // inside.
        m_LineAt[i] %= m_Length[i];
    }
}

void SfxReverbEffect::Process(float* stereo, uint32_t frames, const float* parameters)
{
    if (!std::equal(parameters, parameters + kParameterCount, m_Parameters))
        UpdateCoefficients(parameters);
    const uint32_t preDelayFrames = static_cast<uint32_t>(m_PreDelay.size());
    for (uint32_t i = 0; i < frames; ++i)
    {
        const float left = stereo[i * 2], right = stereo[i * 2 + 1];
        // The room's input: its level, its high cut at the HF reference, its low shelf.
        float x = (left + right) * 0.5f * m_Input;
        m_HighState = x + m_InputHighCut * (m_HighState - x);
        x = m_HighState;
        // A low-pass picks out the lows and the next step takes part of them away: a low gain of 1
        // leaves the input alone, 0 removes them.
        m_LowState = x + m_InputLowCut * (m_LowState - x);
        x = x - (1.0f - m_InputLowGain) * m_LowState;

        // Written before the taps are read, so a delay of 0 hears the current sample. The buffer's
        // size is added before a tap is subtracted to keep the unsigned index from going below
        // zero.
        m_PreDelay[m_PreDelayAt] = x;
        const float reflection =
            m_PreDelay[(m_PreDelayAt + preDelayFrames - m_ReflectionsTap) % preDelayFrames] * m_Reflections;
        float late = m_PreDelay[(m_PreDelayAt + preDelayFrames - m_LateTap) % preDelayFrames];
        m_PreDelayAt = m_PreDelayAt + 1 == preDelayFrames ? 0 : m_PreDelayAt + 1;

        // Diffusion smears the input into a dense onset before it enters the network.
        for (int d = 0; d < 2; ++d)
        {
            // Each stage is an all-pass: the same factor feeds back with a plus and forward with a
            // minus, so echoes spread in time while the level at each frequency stays.
            float& stored = m_Diffuser[d][m_DiffuserAt[d]];
            const float delayed = stored;
            const float into = late + m_Diffusion * delayed;
            stored = into;
            late = delayed - m_Diffusion * into;
            m_DiffuserAt[d] = m_DiffuserAt[d] + 1 == kDiffuserFrames[d] ? 0 : m_DiffuserAt[d] + 1;
        }

        float outputs[kLines];
        float sum = 0.0f;
        // All lines are read before any is written, because the feedback needs the sum of their
        // outputs.
        for (int l = 0; l < kLines; ++l)
        {
            const float value = m_Line[l][m_LineAt[l]] * m_Gain[l];
            m_DampingState[l] = value + m_Damping[l] * (m_DampingState[l] - value);
            outputs[l] = m_DampingState[l];
            sum += outputs[l];
        }
        // Householder feedback: lossless, every line feeds every other.
        const float mix = sum * (2.0f / kLines);
        float wet[2] = {0.0f, 0.0f};
        for (int l = 0; l < kLines; ++l)
        {
            // Overwrites the sample just read, so it returns after the line's full length. With
            // eight lines, a lone output of 1 goes back as 0.75 to its own line and -0.25 to the
            // seven others, and the squares still add up to 1.
            m_Line[l][m_LineAt[l]] = outputs[l] - mix + late;
            m_LineAt[l] = m_LineAt[l] + 1 >= m_Length[l] ? 0 : m_LineAt[l] + 1;
            // Even lines go left and odd ones right, with every second line of a side inverted, so
            // the input all lines share tends to cancel instead of piling up.
            wet[l & 1] += (l & 2) != 0 ? -outputs[l] : outputs[l];
        }
        // The reflection is the same on both sides; only the late part differs between them.
        stereo[i * 2] = left * m_Dry + reflection + wet[0] * m_Late;
        stereo[i * 2 + 1] = right * m_Dry + reflection + wet[1] * m_Late;
    }
}
