// The outputs that play by themselves: SDL's dummy and disk drivers stand in for a device, and
// the no-sound output keeps time without one. Each test chooses its SDL driver before init.

#include "External/SoundSystem/SoundSystem.h"
#include "Tests/External/SoundSystem/SoundFixtures.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace SoundFixtures;

namespace
{
// A folder of the test's own, removed when it ends.
class ScratchFolder
{
public:
    // The folder lives as long as this object, so a test that leaves early through a failed ASSERT
    // still has it removed by the destructor.
    ScratchFolder() : m_Path(testfolder::MakeTemporaryFolder("quarn-sound")) {}
    ~ScratchFolder() { testfolder::RemoveFolder(m_Path); }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

// Waits (at most 5 s) until the DSP clock passes frames.
bool WaitForClock(SoundLayer::System* system, unsigned int frames)
{
    // The steady clock keeps the limit at five seconds even if the system time is changed
    // meanwhile.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline)
    {
        unsigned int hi = 0, lo = 0;
        system->getDSPClock(&hi, &lo);
        // A non-zero high word means the clock is already past any count that fits in frames, so
        // lo, which starts again from zero by then, is not compared.
        if (hi != 0 || lo >= frames)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Answers -1 for a file that cannot be opened, which fails the caller's minimum-size check instead
// of passing for an empty file.
long FileSize(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return -1;
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fclose(file);
    return size;
}
} // namespace

TEST(SoundOutputs, NoSoundOutputKeepsTimeAndEndsSounds)
{
    SoundLayer::System* system = nullptr;
    ASSERT_EQ(kSoundOK, SoundLayer::System_Create(&system));
    ASSERT_EQ(kSoundOK, system->setOutput(kSoundOutputTypeNoSound));
    int drivers = 0;
    ASSERT_EQ(kSoundOK, system->getNumDrivers(&drivers));
    EXPECT_EQ(1, drivers);
    ASSERT_EQ(kSoundOK, system->init(100, kSoundInitNormal, nullptr));
    SoundLayer::Sound* sound = nullptr;
    // 480 frames at 48 kHz last 10 ms, far less than the 4800 frames the clock is waited for
    // below.
    ASSERT_EQ(kSoundOK, CreateFromMemory(system, MakeWav16(MakeSine16(440, 48000, 1, 480), 1, 48000), kSound2D, &sound));
    SoundLayer::Channel* channel = nullptr;
    ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, false, &channel));
    EXPECT_TRUE(WaitForClock(system, 4800));
    // The proof that the sound ended is the result code: the voice has been given up, so its
    // handle is refused instead of answering false.
    bool playing = true;
    EXPECT_EQ(kSoundErrInvalidHandle, channel->isPlaying(&playing)) << "a 10 ms sound is over after 100 ms";
    EXPECT_EQ(kSoundOK, system->release());
}

TEST(SoundOutputs, SDLDummyDriverPlays)
{
    // The variable has to be set before the system is created and asks SDL for its drivers; the
    // final 1 replaces any value from the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SoundLayer::System* system = nullptr;
    ASSERT_EQ(kSoundOK, SoundLayer::System_Create(&system));
    int drivers = 0;
    ASSERT_EQ(kSoundOK, system->getNumDrivers(&drivers));
    EXPECT_GE(drivers, 1);
    ASSERT_EQ(kSoundOK, system->init(100, kSoundInitNormal, nullptr));
    SoundOutputType output;
    ASSERT_EQ(kSoundOK, system->getOutput(&output));
    // setOutput was not called, so the answer is the type asked for, not the driver that init
    // ended up with.
    EXPECT_EQ(kSoundOutputTypeAutoDetect, output);
    EXPECT_TRUE(WaitForClock(system, 2048));
    EXPECT_EQ(kSoundOK, system->close());
    EXPECT_EQ(kSoundOK, system->init(100, kSoundInitNormal, nullptr)) << "a closed system starts again";
    // Closing under the DSP lock: SDL's thread, waiting for that lock, must still let go.
    ASSERT_EQ(kSoundOK, system->lockDSP());
    EXPECT_EQ(kSoundOK, system->close());
    // The lock outlives the close: it was taken while running and must still be given back
    // afterwards without an error.
    ASSERT_EQ(kSoundOK, system->unlockDSP());
    EXPECT_EQ(kSoundOK, system->release());
    // The environment belongs to the whole process, so the choice is taken back before another
    // test starts a system.
    unsetenv("SDL_AUDIODRIVER");
}

TEST(SoundOutputs, SDLDiskDriverWritesTheMixedTone)
{
    ScratchFolder folder;
    std::string path = folder.Path() + "/disk-output.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    SoundLayer::System* system = nullptr;
    ASSERT_EQ(kSoundOK, SoundLayer::System_Create(&system));
    ASSERT_EQ(kSoundOK, system->init(100, kSoundInitNormal, nullptr));
    SoundLayer::Sound* sound = nullptr;
    ASSERT_EQ(kSoundOK,
              CreateFromMemory(system, MakeWav16(MakeSine16(440, 48000, 1, 48000, 0.5), 1, 48000), kSound2D, &sound));
    SoundLayer::Channel* channel = nullptr;
    ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, false, &channel));
    // 19200 frames are 0.4 s of a one-second tone, so the sound is still playing when the system
    // is released and the file holds no ending.
    ASSERT_TRUE(WaitForClock(system, 19200));
    // Releasing comes before the file is measured and read, so that nothing is being written to it
    // any more.
    EXPECT_EQ(kSoundOK, system->release());
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");

    // The file holds what SDL was given: 48 kHz stereo 32-bit floats.
    long size = FileSize(path);
    // A stereo frame of two 4-byte floats takes 8 bytes, so 19200 frames need at least 153600
    // bytes. A missing file gives -1 and stops the test here too.
    ASSERT_GE(size, 19200L * 8);
    std::vector<float> stereo(static_cast<size_t>(size) / 4);
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(stereo.size(), std::fread(stereo.data(), 4, stereo.size(), file));
    std::fclose(file);
    // The device ran before the sound started: the tone begins after some silence.
    std::vector<float> left = Left(stereo);
    // If the whole file is silent, start runs to left.size() and the length check below fails
    // before a range past the end is built.
    size_t start = 0;
    while (start < left.size() && left[start] == 0.0f)
        ++start;
    ASSERT_LE(start + 4800, left.size());
    std::vector<float> tone(left.begin() + start, left.begin() + start + 4800);
    EXPECT_NEAR(440.0, EstimateFrequency(tone, 48000), 1.0);
    // 4800 frames hold 44 whole cycles of 440 Hz, so the level does not depend on where in the
    // cycle the cut starts. Expected is 0.5 / 1.4142 * 0.7071 = 0.25.
    EXPECT_NEAR(0.5 / std::sqrt(2.0) * kMonoCentreGain, RootMeanSquare(tone, 0, 4800), 0.01);
}

TEST(SoundOutputs, ManualOutputWritesAFloatWavFile)
{
    ScratchFolder folder;
    std::string path = folder.Path() + "/manual.wav";
    {
        // The inner scope releases this system before the file is opened for reading, so the
        // finished file is what gets checked.
        ManualSystem system(100, path);
        ASSERT_EQ(kSoundOK, system.InitResult());
        SoundLayer::Sound* sound = nullptr;
        ASSERT_EQ(kSoundOK, CreateFromMemory(system.Get(), MakeWav16(MakeSine16(440, 48000, 1, 4800), 1, 48000),
                                            kSound2D, &sound));
        SoundLayer::Channel* channel = nullptr;
        ASSERT_EQ(kSoundOK, system->playSound(kSoundChannelFree, sound, false, &channel));
        system.Mix(1000);
        // Mixing without a destination buffer must still reach the file: 1000 + 3800 frames make
        // the 4800 expected below.
        ASSERT_EQ(kSoundOK, system->mixManualOutput(nullptr, 3800));
    }
    // The file the output wrote reads back through our own WAV reader, frame for frame.
    ManualSystem reader;
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, file);
    // A 44-byte header and 4800 stereo float frames of 8 bytes make 38444 bytes; a shorter file
    // fails the fread check.
    std::vector<uint8_t> bytes(44 + 4800 * 8);
    ASSERT_EQ(bytes.size(), std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    SoundLayer::Sound* written = nullptr;
    ASSERT_EQ(kSoundOK, CreateFromMemory(reader.Get(), bytes, kSound2D, &written));
    unsigned int length = 0;
    ASSERT_EQ(kSoundOK, written->getLength(&length, kSoundTimeUnitPcm));
    EXPECT_EQ(4800u, length);
}
