#include "External/SoundSystem/DSPEffect.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
const float kRate = 48000.0f;
const float kPi = 3.14159265358979f;

// Second-order low- or high-pass (the cookbook biquad), one state per output channel.
class BiquadEffect : public DSPEffect
{
public:
    explicit BiquadEffect(bool highPass) : m_HighPass(highPass) {}
    float DefaultParameter(int index) const override { return index == 0 ? 5000.0f : index == 1 ? 1.0f : 0.0f; }
    void Process(float* stereo, uint32_t frames, const float* parameters) override
    {
        float cutoff = std::min(std::max(parameters[0], 10.0f), 22000.0f);
        float q = std::max(parameters[1], 0.1f);
        float w = 2.0f * kPi * cutoff / kRate;
        float alpha = std::sin(w) / (2.0f * q);
        float c = std::cos(w);
        float b0 = m_HighPass ? (1 + c) / 2 : (1 - c) / 2;
        float b1 = m_HighPass ? -(1 + c) : 1 - c;
        float b2 = b0;
        float a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        for (uint32_t i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                float x = stereo[i * 2 + ch];
                float y = (b0 * x + b1 * m_X1[ch] + b2 * m_X2[ch] - a1 * m_Y1[ch] - a2 * m_Y2[ch]) / a0;
                m_X2[ch] = m_X1[ch];
                m_X1[ch] = x;
                m_Y2[ch] = m_Y1[ch];
                m_Y1[ch] = y;
                stereo[i * 2 + ch] = y;
            }
    }

private:
    bool m_HighPass;
    float m_X1[2] = {}, m_X2[2] = {}, m_Y1[2] = {}, m_Y2[2] = {};
};

class DistortionEffect : public DSPEffect
{
public:
    float DefaultParameter(int index) const override { return index == 0 ? 0.5f : 0.0f; }
    void Process(float* stereo, uint32_t frames, const float* parameters) override
    {
        float level = std::min(std::max(parameters[0], 0.0f), 0.999f);
        float k = 2.0f * level / (1.0f - level);
        for (uint32_t i = 0; i < frames * 2; ++i)
            stereo[i] = (1.0f + k) * stereo[i] / (1.0f + k * std::fabs(stereo[i]));
    }
};

// Parameters: 0 delay (ms), 1 decay ratio, 3 dry mix, 4 wet mix.
class EchoEffect : public DSPEffect
{
public:
    EchoEffect() : m_Line(static_cast<size_t>(kRate * 5.0f + 1) * 2, 0.0f) {}
    float DefaultParameter(int index) const override
    {
        switch (index)
        {
        case 0: return 500.0f;
        case 1: return 0.5f;
        case 2: return 0.0f;
        case 3: return 1.0f;
        case 4: return 1.0f;
        default: return 0.0f;
        }
    }
    void Process(float* stereo, uint32_t frames, const float* parameters) override
    {
        size_t lineFrames = m_Line.size() / 2;
        size_t delay = static_cast<size_t>(std::min(std::max(parameters[0], 10.0f), 5000.0f) * kRate / 1000.0f);
        delay = std::min(std::max<size_t>(delay, 1), lineFrames - 1);
        float decay = parameters[1], dry = parameters[3], wet = parameters[4];
        for (uint32_t i = 0; i < frames; ++i)
        {
            size_t read = (m_Write + lineFrames - delay) % lineFrames;
            for (int ch = 0; ch < 2; ++ch)
            {
                float x = stereo[i * 2 + ch];
                float echo = m_Line[read * 2 + ch];
                m_Line[m_Write * 2 + ch] = x + echo * decay;
                stereo[i * 2 + ch] = x * dry + echo * wet;
            }
            m_Write = (m_Write + 1) % lineFrames;
        }
    }

private:
    std::vector<float> m_Line;
    size_t m_Write = 0;
};

// Parameters: 0 dry, 1..3 wet taps, 4 delay (ms), 5 rate (Hz), 6 depth, 7 feedback. The three taps
// swing a quarter period apart.
class ChorusEffect : public DSPEffect
{
public:
    ChorusEffect() : m_Line(static_cast<size_t>(kRate * 0.25f) * 2, 0.0f) {}
    float DefaultParameter(int index) const override
    {
        const float defaults[8] = {0.5f, 0.5f, 0.5f, 0.5f, 40.0f, 0.8f, 0.03f, 0.0f};
        return index < 8 ? defaults[index] : 0.0f;
    }
    void Process(float* stereo, uint32_t frames, const float* parameters) override
    {
        size_t lineFrames = m_Line.size() / 2;
        float delay = std::min(std::max(parameters[4], 0.1f), 100.0f) * kRate / 1000.0f;
        float depth = std::min(std::max(parameters[6], 0.0f), 1.0f);
        float rate = std::min(std::max(parameters[5], 0.0f), 20.0f);
        float feedback = std::min(std::max(parameters[7], 0.0f), 0.95f);
        for (uint32_t i = 0; i < frames; ++i)
        {
            float out[2] = {stereo[i * 2] * parameters[0], stereo[i * 2 + 1] * parameters[0]};
            for (int tap = 0; tap < 3; ++tap)
            {
                float swing = std::sin(m_Phase + tap * kPi / 2.0f);
                float offset = delay * (1.0f + depth * swing);
                offset = std::min(std::max(offset, 1.0f), static_cast<float>(lineFrames - 2));
                float position = static_cast<float>(m_Write) - offset;
                if (position < 0)
                    position += lineFrames;
                size_t a = static_cast<size_t>(position);
                float frac = position - a;
                size_t b = (a + 1) % lineFrames;
                for (int ch = 0; ch < 2; ++ch)
                    out[ch] += parameters[1 + tap] * (m_Line[a * 2 + ch] * (1 - frac) + m_Line[b * 2 + ch] * frac);
            }
            for (int ch = 0; ch < 2; ++ch)
            {
                m_Line[m_Write * 2 + ch] = stereo[i * 2 + ch] + feedback * out[ch];
                stereo[i * 2 + ch] = out[ch];
            }
            m_Write = (m_Write + 1) % lineFrames;
            m_Phase += 2.0f * kPi * rate / kRate;
            if (m_Phase > 2.0f * kPi)
                m_Phase -= 2.0f * kPi;
        }
    }

private:
    std::vector<float> m_Line;
    size_t m_Write = 0;
    float m_Phase = 0.0f;
};

// A small room: four damped combs and two all-passes per side. Parameters in millibels as published:
// 0 dry level, 1 room, 4 decay time (s), 8 reverb level.
class ReverbEffect : public DSPEffect
{
public:
    ReverbEffect()
    {
        const int combs[4] = {1557, 1617, 1491, 1422};
        const int allpasses[2] = {556, 441};
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < 4; ++i)
                m_Comb[ch][i].assign(static_cast<size_t>(combs[i] + ch * 23), 0.0f);
            for (int i = 0; i < 2; ++i)
                m_AllPass[ch][i].assign(static_cast<size_t>(allpasses[i] + ch * 23), 0.0f);
        }
    }
    float DefaultParameter(int index) const override
    {
        const float defaults[15] = {0, 0, 0, 10, 1, 0.5f, -10000, 0, 0, 0.04f, 100, 100, 5000, 0, 250};
        return index < 15 ? defaults[index] : 0.0f;
    }
    void Process(float* stereo, uint32_t frames, const float* parameters) override
    {
        float dry = std::pow(10.0f, std::min(parameters[0], 0.0f) / 2000.0f);
        float room = std::pow(10.0f, std::min(parameters[1], 0.0f) / 2000.0f);
        float level = std::pow(10.0f, std::min(parameters[8], 2000.0f) / 2000.0f);
        float decay = std::min(std::max(parameters[4], 0.1f), 20.0f);
        for (uint32_t i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                float x = stereo[i * 2 + ch];
                float wet = 0.0f;
                for (int c = 0; c < 4; ++c)
                {
                    std::vector<float>& line = m_Comb[ch][c];
                    size_t& at = m_CombAt[ch][c];
                    float feedback = std::pow(0.001f, line.size() / (kRate * decay));
                    float y = line[at];
                    line[at] = x + y * feedback;
                    at = (at + 1) % line.size();
                    wet += y;
                }
                for (int a = 0; a < 2; ++a)
                {
                    std::vector<float>& line = m_AllPass[ch][a];
                    size_t& at = m_AllPassAt[ch][a];
                    float y = line[at];
                    line[at] = wet + y * 0.5f;
                    wet = y - wet;
                    at = (at + 1) % line.size();
                }
                stereo[i * 2 + ch] = x * dry + wet * 0.25f * room * level;
            }
    }

private:
    std::vector<float> m_Comb[2][4];
    size_t m_CombAt[2][4] = {};
    std::vector<float> m_AllPass[2][2];
    size_t m_AllPassAt[2][2] = {};
};
} // namespace

std::unique_ptr<DSPEffect> CreateDSPEffect(SoundDspType type)
{
    switch (type)
    {
    case kSoundDspTypeLowPass: return std::make_unique<BiquadEffect>(false);
    case kSoundDspTypeHighPass: return std::make_unique<BiquadEffect>(true);
    case kSoundDspTypeDistortion: return std::make_unique<DistortionEffect>();
    case kSoundDspTypeEcho: return std::make_unique<EchoEffect>();
    case kSoundDspTypeChorus: return std::make_unique<ChorusEffect>();
    case kSoundDspTypeSfxReverb: return std::make_unique<ReverbEffect>();
    default: return nullptr;
    }
}
