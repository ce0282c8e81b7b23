#pragma once

// The published reverb presets, in their published order: Off, then the standard environments
// from Generic to Psychotic. Components that offer a preset index (0..26) read their properties
// here; any other index means the caller's own values.

#include "External/SoundSystem/SoundSystemTypes.h"

const int kSoundReverbPresetCount = 27;
const int kSoundReverbPresetOff = 0;
const int kSoundReverbPresetGeneric = 1;

// The preset of an index from 0 to 26; null for any other index.
const SoundReverbProperties* GetSoundReverbPreset(int index);
