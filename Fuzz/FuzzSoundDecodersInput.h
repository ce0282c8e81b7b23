#pragma once

// The layout of a FuzzSoundDecoders input, shared by the target and the test that writes its seeds:
//   options (1 byte): bits 0..3 the suggested sound type by index into kSuggestedTypes, bits 4..5
//   the kind of sound (0 decoded sample, 1 compressed sample, 2 stream), bit 6 raw PCM (the type's
//   index then also picks the raw format and channel count);
//   then the encoded sound: all that is left.

#include "External/SoundSystem/SoundSystemTypes.h"

#include <cstdint>
#include <vector>

namespace fuzzsounddecoders
{
const SoundType kSuggestedTypes[16] = {
    kSoundTypeUnknown, kSoundTypeWav, kSoundTypeAiff, kSoundTypeOggVorbis,
    kSoundTypeMpeg,    kSoundTypeMod, kSoundTypeIt,   kSoundTypeXm,
    kSoundTypeS3m,     kSoundTypeRaw, kSoundTypeGcadpcm, kSoundTypeXma,
    kSoundTypeUnknown, kSoundTypeUnknown, kSoundTypeUnknown, kSoundTypeUnknown,
};

enum
{
    kDecodedSample = 0 << 4,
    kCompressedSample = 1 << 4,
    kStream = 2 << 4,
    kRaw = 1 << 6,
};

inline std::vector<uint8_t> MakeInput(uint8_t options, const std::vector<uint8_t>& sound)
{
    std::vector<uint8_t> input(1, options);
    input.insert(input.end(), sound.begin(), sound.end());
    return input;
}
} // namespace fuzzsounddecoders
