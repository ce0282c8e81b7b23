#pragma once

// Writes small Ogg movies for the movie tests, benchmarks and fuzz seeds with the reference
// encoders (libtheoraenc, libvorbisenc) and libogg: pictures of flat Y'CbCr per frame, a sine
// tone, optional comments. The output is the same for the same options.

#include <cstdint>
#include <string>
#include <vector>

struct TestMovieFrame
{
    uint8_t y;
    uint8_t u;
    uint8_t v;
};

struct TestMovieOptions
{
    // Picture size; 0 x 0 writes no video stream.
    int width = 0;
    int height = 0;
    // Where the picture lies in the encoded frame (at most 255 each).
    int pictureX = 0;
    int pictureY = 0;
    // 16 makes every frame time a binary fraction, which a stepped clock meets exactly.
    int framesPerSecond = 16;
    // One flat picture per frame, in order.
    std::vector<TestMovieFrame> frames;
    // Every frame is a noise picture instead (benchmarks: real decoding work).
    bool noisePictures = false;
    int videoTargetBitrate = 0;

    // 0 writes no sound stream.
    int audioChannels = 0;
    int audioRate = 44100;
    float toneFrequency = 440.0f;
    float audioSeconds = 0.0f;
    // Above 0, the tone sounds only for this long at the start of every second (sparse sound: the
    // silence between costs the encoder almost nothing, so its pages lie far apart).
    float toneBurstSeconds = 0.0f;
    // -1: the tone in every channel; else in that channel alone, the others silent.
    int toneChannel = -1;

    // Comments of the video stream and of the sound stream ("DURATION=2.5", ...).
    std::vector<std::string> videoComments;
    std::vector<std::string> audioComments;
};

std::vector<uint8_t> WriteTestMovie(const TestMovieOptions& options);

// A movie of `count` frames of w x h cycling through a few distinct flat colours.
TestMovieOptions FlatColourMovie(int width, int height, int count);
