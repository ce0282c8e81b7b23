/*
 * Works out which speaker each channel of a sound feeds, and with what gains that speaker reaches
 * a stereo pair. The layout builders start from a table filled with the unknown speaker and
 * overwrite its leading channels, so an entry that is not set stays unknown. A mask of zero is
 * replaced by the usual mask for the channel count and then expanded like an explicit one. The
 * downmix is a separate step that looks at one speaker at a time and keeps no state.
 */
#include "External/SoundSystem/SpeakerLayout.h"

namespace
{
// -3 dB: what a speaker between the two outputs (or behind one) contributes to each.
const float kMinus3dB = 0.70710678f;

// The usual masks of 1 to 8 channels.
const uint32_t kDefaultMasks[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};

SpeakerLayout AllUnknown()
{
    SpeakerLayout layout;
    for (SoundSpeaker& speaker : layout.speakers)
        speaker = kSpeakerUnknown;
    return layout;
}
} // namespace

SpeakerLayout SpeakerLayoutFromMask(uint32_t mask, int channels)
{
    // The call back and forth with DefaultSpeakerLayout ends after one round, because the table
    // entries for 1 to 8 channels are all non-zero.
    if (mask == 0)
        return DefaultSpeakerLayout(channels);
    SpeakerLayout layout = AllUnknown();
    int channel = 0;
    // With mask 0x33 and four channels, bits 0, 1, 4 and 5 give front left, front right, back left
    // and back right. Bits from kSpeakerUnknown (18) up are ignored.
    for (int bit = 0; bit < kSpeakerUnknown && channel < channels && channel < kMaxSoundChannels; ++bit)
    {
        if ((mask & (1u << bit)) != 0)
            layout.speakers[channel++] = static_cast<SoundSpeaker>(bit);
    }
    return layout;
}

SpeakerLayout DefaultSpeakerLayout(int channels)
{
    if (channels < 1 || channels > 8)
        return AllUnknown();
    return SpeakerLayoutFromMask(kDefaultMasks[channels], channels);
}

SpeakerLayout VorbisSpeakerLayout(int channels)
{
    static const SoundSpeaker kOrders[9][8] = {
        {},
        {kSpeakerFrontCenter},
        {kSpeakerFrontLeft, kSpeakerFrontRight},
        {kSpeakerFrontLeft, kSpeakerFrontCenter, kSpeakerFrontRight},
        {kSpeakerFrontLeft, kSpeakerFrontRight, kSpeakerBackLeft, kSpeakerBackRight},
        {kSpeakerFrontLeft, kSpeakerFrontCenter, kSpeakerFrontRight, kSpeakerBackLeft, kSpeakerBackRight},
        {kSpeakerFrontLeft, kSpeakerFrontCenter, kSpeakerFrontRight, kSpeakerBackLeft, kSpeakerBackRight,
         kSpeakerLowFrequency},
        {kSpeakerFrontLeft, kSpeakerFrontCenter, kSpeakerFrontRight, kSpeakerSideLeft, kSpeakerSideRight,
         kSpeakerBackCenter, kSpeakerLowFrequency},
        {kSpeakerFrontLeft, kSpeakerFrontCenter, kSpeakerFrontRight, kSpeakerSideLeft, kSpeakerSideRight,
         kSpeakerBackLeft, kSpeakerBackRight, kSpeakerLowFrequency},
    };
    SpeakerLayout layout = AllUnknown();
    // The row is the channel count, so the range check also keeps the index inside the table.
    if (channels >= 1 && channels <= 8)
        for (int c = 0; c < channels; ++c)
            layout.speakers[c] = kOrders[channels][c];
    return layout;
}

void StereoDownmixGains(SoundSpeaker speaker, float* left, float* right)
{
    switch (speaker)
    {
    case kSpeakerFrontLeft:
    case kSpeakerFrontLeftOfCenter:
    case kSpeakerTopFrontLeft:
        *left = 1.0f;
        *right = 0.0f;
        break;
    case kSpeakerFrontRight:
    case kSpeakerFrontRightOfCenter:
    case kSpeakerTopFrontRight:
        *left = 0.0f;
        *right = 1.0f;
        break;
    case kSpeakerBackLeft:
    case kSpeakerSideLeft:
    case kSpeakerTopBackLeft:
        *left = kMinus3dB;
        *right = 0.0f;
        break;
    case kSpeakerBackRight:
    case kSpeakerSideRight:
    case kSpeakerTopBackRight:
        *left = 0.0f;
        *right = kMinus3dB;
        break;
    default: // centre, LFE, back and top centres, unknown
        *left = kMinus3dB;
        *right = kMinus3dB;
        break;
    }
}
