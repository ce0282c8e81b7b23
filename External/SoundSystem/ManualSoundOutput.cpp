// Mixes only when asked: tests and tools step the mixer frame-exactly, into memory and optionally
// into a 32-bit float WAV file whose header is finished when the output stops.

#include "External/SoundSystem/SoundOutput.h"

#include "Runtime/Utilities/LogAssert.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Writes the low byte first whatever the host's order, as WAV requires: 48000 becomes 80 BB 00 00.
void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

class ManualSoundOutput : public SoundOutput
{
public:
    explicit ManualSoundOutput(const std::string& path) : m_Path(path) {}
    // Going through Stop finishes the header even when the owner never called it.
    ~ManualSoundOutput() override { Stop(); }

    bool Start(MixFunction mix) override
    {
        m_Mix = std::move(mix);
        // No path means no file: the mix then goes only to the caller's memory.
        if (m_Path.empty())
            return true;
        m_File = std::fopen(m_Path.c_str(), "wb");
        if (m_File == nullptr)
        {
            ErrorString("Sound output could not write " + m_Path);
            return false;
        }
        // With no samples yet this reserves the first 44 bytes, so the audio lands behind them;
        // Stop fills in the real sizes.
        WriteHeader();
        return true;
    }

    void Stop() override
    {
        // Makes a second call harmless, such as the destructor's after an explicit Stop.
        if (m_File == nullptr)
            return;
        WriteHeader();
        std::fclose(m_File);
        m_File = nullptr;
    }

    bool IsManual() const override { return true; }

    void MixManual(float* destination, uint32_t frames) override
    {
        // The file needs the samples even when the caller wants none, so the scratch buffer takes
        // them. With neither, the mix function is handed the null. Start must have run, since it
        // supplies that function.
        if (destination == nullptr || m_File != nullptr)
        {
            m_Scratch.resize(static_cast<size_t>(frames) * 2);
            float* target = destination != nullptr ? destination : m_Scratch.data();
            m_Mix(target, frames);
            if (m_File != nullptr)
            {
                std::fwrite(target, sizeof(float) * 2, frames, m_File);
                m_DataBytes += frames * 8u;
            }
            return;
        }
        m_Mix(destination, frames);
    }

private:
    void WriteHeader()
    {
        uint8_t header[44];
        std::memcpy(header, "RIFF", 4);
        // The RIFF size leaves out its own tag and size field, hence 44 - 8 = 36 on top of the
        // data: 1024 frames give 8192 + 36 = 8228.
        PutU32(header + 4, 36 + m_DataBytes);
        std::memcpy(header + 8, "WAVEfmt ", 8);
        PutU32(header + 16, 16);
        PutU16(header + 20, 3); // IEEE float
        PutU16(header + 22, 2);
        PutU32(header + 24, 48000);
        PutU32(header + 28, 48000 * 8);
        PutU16(header + 32, 8);
        PutU16(header + 34, 32);
        std::memcpy(header + 36, "data", 4);
        PutU32(header + 40, m_DataBytes);
        long end = std::ftell(m_File);
        std::fseek(m_File, 0, SEEK_SET);
        std::fwrite(header, 1, sizeof(header), m_File);
        // At the first call end is 0 and the position already stands behind the header; later it
        // returns to the end of the samples.
        if (end > 44)
            std::fseek(m_File, end, SEEK_SET);
    }

    std::string m_Path;
    MixFunction m_Mix;
    FILE* m_File = nullptr;
    uint32_t m_DataBytes = 0;
    std::vector<float> m_Scratch;
};
} // namespace

std::unique_ptr<SoundOutput> CreateManualSoundOutput(const std::string& wavPath)
{
    return std::make_unique<ManualSoundOutput>(wavPath);
}
