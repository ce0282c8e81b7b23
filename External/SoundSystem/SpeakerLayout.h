#pragma once

// Where each channel of a sound belongs, and how it reaches the stereo mix. A sound of three or
// more channels names a speaker per channel: a WAV file by its channel mask (else the usual layout
// for its channel count), Ogg Vorbis by its own fixed order, everything else (AIFF, raw and user
// PCM, a movie's sound track) by the WAV layout for its count. The mixer folds them to stereo by
// the standard downmix: front left and right to their side, centre and LFE at -3 dB to both,
// surrounds at -3 dB to their side (a single back centre to both); a channel without a known
// speaker goes to both at -3 dB, as a centre would.

#include <cstdint>

enum SoundSpeaker : uint8_t
{
    // The order of the bits of a WAV channel mask.
    kSpeakerFrontLeft = 0,
    kSpeakerFrontRight,
    kSpeakerFrontCenter,
    kSpeakerLowFrequency,
    kSpeakerBackLeft,
    kSpeakerBackRight,
    kSpeakerFrontLeftOfCenter,
    kSpeakerFrontRightOfCenter,
    kSpeakerBackCenter,
    kSpeakerSideLeft,
    kSpeakerSideRight,
    kSpeakerTopCenter,
    kSpeakerTopFrontLeft,
    kSpeakerTopFrontCenter,
    kSpeakerTopFrontRight,
    kSpeakerTopBackLeft,
    kSpeakerTopBackCenter,
    kSpeakerTopBackRight,
    kSpeakerUnknown,
};

const int kMaxSoundChannels = 16;

struct SpeakerLayout
{
    SoundSpeaker speakers[kMaxSoundChannels];
};

// The usual WAV layout of a channel count (1 centre, 2 front pair, 3 front pair and centre, 4
// quad, 5 and 6 the 5.0 and 5.1 layouts, 7 6.1, 8 7.1); unknown speakers past 8.
SpeakerLayout DefaultSpeakerLayout(int channels);
// A WAV channel mask: the channels take the mask's speakers in bit order, those past its last bit
// are unknown. A mask of 0 is the default layout.
SpeakerLayout SpeakerLayoutFromMask(uint32_t mask, int channels);
// Ogg Vorbis's order for 1 to 8 channels (3: L C R; 5: FL C FR RL RR; 6 adds LFE; 7: FL C FR SL
// SR RC LFE; 8: FL C FR SL SR RL RR LFE); unknown speakers past 8.
SpeakerLayout VorbisSpeakerLayout(int channels);

// The gains a speaker's channel reaches the left and right output with.
void StereoDownmixGains(SoundSpeaker speaker, float* left, float* right);
