#pragma once

// Shared by the audio tests: the engine's classes with the audio ones provided, an audio manager
// in its slot started on the sound system's manual output (nothing plays by itself; the test mixes
// the frames it wants and reads them back), and fixtures the tests make themselves: tones as 16-bit
// PCM, wrapped into WAV images or encoded into Ogg Vorbis and MP3 with the encoders' libraries.
// Objects a test makes are deleted at its end.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Tests/TestSupport/LogCapture.h"

namespace audiotest
{
const int kOutputRate = 48000;

// Interleaved 16-bit samples of a sine tone.
std::vector<int16_t> MakeTone(float frequency, int sampleRate, int channels, int frames, float amplitude = 0.5f);
std::vector<uint8_t> MakeWAV(const std::vector<int16_t>& samples, int sampleRate, int channels);
std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& samples, int sampleRate, int channels);
std::vector<uint8_t> EncodeMP3(const std::vector<int16_t>& samples, int sampleRate, int channels);

// Root mean square of one channel of interleaved stereo floats.
double RootMeanSquare(const std::vector<float>& stereo, int channel = 0);

class AudioTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the manager on the output given (the manual one unless a test asks otherwise).
    AudioManager* StartManager(SoundOutputType output = kSoundOutputTypeManual);
    AudioClip* MakeClip(const std::vector<uint8_t>& data, int type, int loadType = AudioClip::kDecompressOnLoad,
                        bool threeD = false);
    // A game object with a transform at the position and the component of the class.
    GameObject* MakeGameObject(const Vector3f& position);
    AudioSource* MakeSource(AudioClip* clip, const Vector3f& position = Vector3f(0.0f, 0.0f, 0.0f));
    AudioListener* MakeListener(const Vector3f& position);
    template<class T>
    T* AddComponent(GameObject& gameObject)
    {
        T* component = static_cast<T*>(CreateObjectOfClass(T::kClassID));
        Track(component);
        gameObject.AddComponentInternal(component);
        return component;
    }
    // Mixes the frames through the manual output; stereo floats.
    std::vector<float> Mix(int frames);
    void Track(Object* object);

    AudioManager* m_Manager = nullptr;
    LogCapture m_Log;

private:
    std::vector<int32_t> m_Created;
};

// A stream-from-disc clip as a file with a streaming resource image stores it: the byte count and
// the offset into the image stand where the audio bytes would be.
struct StreamedClipLayout
{
    QUARN_DECLARE_SERIALIZE(AudioClip)
    std::string name = "Streamed";
    int32_t format = kSoundFormatPcm16;
    int32_t type = kSoundTypeWav;
    bool threeD = false;
    bool useHardware = false;
    int32_t stream = AudioClip::kStreamFromDisc;
    uint32_t byteCount = 0;
    uint32_t offset = 0;
};

template<class TransferFunction>
void StreamedClipLayout::Transfer(TransferFunction& transfer)
{
    transfer.SetFieldVersion(3);
    transfer.Transfer(name, "m_Name");
    transfer.AlignStream();
    transfer.Transfer(format, "m_Format");
    transfer.Transfer(type, "m_Type");
    transfer.Transfer(threeD, "m_3D");
    transfer.Transfer(useHardware, "m_UseHardware");
    transfer.AlignStream();
    transfer.Transfer(stream, "m_Stream");
    transfer.Transfer(byteCount, "size");
    transfer.Transfer(offset, "offset");
}
} // namespace audiotest
