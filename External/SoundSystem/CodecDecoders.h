#pragma once

// The decoders over codec libraries: Ogg Vorbis (libvorbisfile), MPEG audio (libmpg123, its length
// found by scanning the frames) and tracker modules (libopenmpt, rendered at 48 kHz stereo). Each
// answers null with *result set when the bytes are not its kind or do not decode.

#include "External/SoundSystem/SoundDecoder.h"

std::unique_ptr<SoundDecoder> OpenVorbisDecoder(std::unique_ptr<SoundByteSource>& source, SoundResult* result);
std::unique_ptr<SoundDecoder> OpenMpegDecoder(std::unique_ptr<SoundByteSource>& source, SoundResult* result);
std::unique_ptr<SoundDecoder> OpenModuleDecoder(std::unique_ptr<SoundByteSource>& source, SoundResult* result);
