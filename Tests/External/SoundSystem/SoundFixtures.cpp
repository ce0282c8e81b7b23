/*
 * Builds small audio files in memory (WAV, AIFF, Ogg Vorbis, MP3 and a tracker module), feeds
 * bytes to the sound system and measures the audio that it mixes. Sample data starts as 16-bit or
 * float vectors, with channels interleaved, and passes through a writer or encoder that returns
 * the finished file as bytes. CreateFromMemory opens such bytes on a system, and ManualSystem
 * produces output only when Mix is called, so timing depends on frame counts and not on a device.
 * The analysis helpers at the end take plain float vectors, which Left reduces from stereo to one
 * channel first.
 */
#include "Tests/External/SoundSystem/SoundFixtures.h"

#include <lame/lame.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SoundFixtures
{
namespace
{
// Writes the lowest byte first, as RIFF needs: 0x12345678 goes out as 78 56 34 12. The BE variants
// below reverse this for AIFF.
void PutU32LE(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU16LE(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32BE(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU16BE(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
// Copies no terminating zero, so chunk identifiers keep their exact length.
void PutText(std::vector<uint8_t>& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }
} // namespace

// Every channel gets the same value, and the wave starts at phase zero. Keep amplitude within 0 to
// 1: at 1.0 the peak is 32767, and anything larger no longer fits in int16_t.
std::vector<int16_t> MakeSine16(double frequency, int rate, int channels, int frames, double amplitude)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
    {
        double v = amplitude * std::sin(2.0 * 3.14159265358979323846 * frequency * i / rate);
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lround(v * 32767.0));
    }
    return samples;
}

// Divides by 32768 so that -32768 maps to exactly -1.0; a peak of 32767 comes back as about
// 0.99997.
std::vector<float> ToFloat(const std::vector<int16_t>& samples)
{
    std::vector<float> out(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = samples[i] / 32768.0f;
    return out;
}

// The samples are copied as they lie in memory, so they must already have the width and encoding
// that bits and tag declare. The length is given in bytes, not in samples or frames.
std::vector<uint8_t> WrapWav(const void* samples, uint32_t bytes, int channels, int rate, int bits, int tag)
{
    std::vector<uint8_t> out;
    PutText(out, "RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data chunk's header make 36.
    PutU32LE(out, 36 + bytes);
    PutText(out, "WAVEfmt ");
    PutU32LE(out, 16);
    PutU16LE(out, static_cast<uint16_t>(tag));
    PutU16LE(out, static_cast<uint16_t>(channels));
    PutU32LE(out, static_cast<uint32_t>(rate));
    PutU32LE(out, static_cast<uint32_t>(rate * channels * bits / 8));
    // Block align, the bytes in one frame: 16-bit stereo gives 2 * 16 / 8 = 4.
    PutU16LE(out, static_cast<uint16_t>(channels * bits / 8));
    PutU16LE(out, static_cast<uint16_t>(bits));
    PutText(out, "data");
    PutU32LE(out, bytes);
    const uint8_t* p = static_cast<const uint8_t*>(samples);
    out.insert(out.end(), p, p + bytes);
    return out;
}

std::vector<uint8_t> MakeWav16(const std::vector<int16_t>& samples, int channels, int rate)
{
    return WrapWav(samples.data(), static_cast<uint32_t>(samples.size() * 2), channels, rate, 16);
}

std::vector<uint8_t> MakeWavExtensible16(const std::vector<int16_t>& samples, int channels, int rate, uint32_t mask)
{
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    PutText(out, "RIFF");
    // The fmt chunk is 24 bytes longer than in WrapWav, so the fixed part grows from 36 to 60.
    PutU32LE(out, 60 + bytes);
    PutText(out, "WAVEfmt ");
    PutU32LE(out, 40);
    // This tag marks the extensible format; the real encoding is given by the sub-format
    // identifier after the channel mask.
    PutU16LE(out, 0xFFFE);
    PutU16LE(out, static_cast<uint16_t>(channels));
    PutU32LE(out, static_cast<uint32_t>(rate));
    PutU32LE(out, static_cast<uint32_t>(rate * channels * 2));
    PutU16LE(out, static_cast<uint16_t>(channels * 2));
    PutU16LE(out, 16);
    PutU16LE(out, 22); // the extension's size
    PutU16LE(out, 16); // valid bits
    PutU32LE(out, mask);
    // The PCM sub-format: the tag 1 followed by the fixed tail of the format's identifier.
    const uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    out.insert(out.end(), pcm, pcm + 16);
    PutText(out, "data");
    PutU32LE(out, bytes);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(samples.data());
    out.insert(out.end(), p, p + bytes);
    return out;
}

std::vector<uint8_t> MakeAiff16(const std::vector<int16_t>& samples, int channels, int rate)
{
    std::vector<uint8_t> out;
    uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    PutText(out, "FORM");
    // Counts 4 for "AIFF", 26 for COMM with its header, and 16 for the SSND header plus its offset
    // and block size fields.
    PutU32BE(out, 4 + 26 + 16 + dataBytes);
    PutText(out, "AIFFCOMM");
    PutU32BE(out, 18);
    PutU16BE(out, static_cast<uint16_t>(channels));
    // COMM stores frames, not single samples, so channels must not be zero.
    PutU32BE(out, static_cast<uint32_t>(samples.size() / channels));
    PutU16BE(out, 16);
    // The rate as an 80-bit extended float: exponent, then the mantissa with its leading one.
    int exponent = 0;
    // frexp returns a mantissa in [0.5, 1), while the format wants its leading one before the
    // point; hence the exponent less one, on a bias of 16383. For 44100 the exponent is 16, so
    // 16398 (0x400E) is stored, and the mantissa bits begin with 0xAC44.
    double mantissa = std::frexp(static_cast<double>(rate), &exponent);
    PutU16BE(out, static_cast<uint16_t>(16383 + exponent - 1));
    uint64_t bits = static_cast<uint64_t>(std::ldexp(mantissa, 64));
    for (int i = 7; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    PutText(out, "SSND");
    PutU32BE(out, 8 + dataBytes);
    // Offset and block size are both zero, so the samples follow directly, without block
    // alignment.
    PutU32BE(out, 0);
    PutU32BE(out, 0);
    for (int16_t s : samples)
        PutU16BE(out, static_cast<uint16_t>(s));
    return out;
}

std::vector<uint8_t> EncodeOggVorbis(const std::vector<float>& interleaved, int channels, int rate, float quality)
{
    std::vector<uint8_t> out;
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, channels, rate, quality);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // The serial number only has to tell streams in one file apart, and this file holds a single
    // stream.
    ogg_stream_init(&stream, 1234);
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    auto writePage = [&out](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    // Flushing forces the three header packets out now, because Vorbis audio data has to begin on
    // a fresh page.
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage(page);
    size_t frames = interleaved.size() / channels;
    size_t done = 0;
    bool ended = false;
    while (!ended)
    {
        size_t chunk = std::min<size_t>(1024, frames - done);
        // Writing zero frames tells the encoder that the input is over. With 2500 frames the
        // chunks are 1024, 1024, 452 and then 0.
        if (chunk == 0)
            vorbis_analysis_wrote(&dsp, 0);
        else
        {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(chunk));
            for (size_t i = 0; i < chunk; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = interleaved[(done + i) * channels + c];
            vorbis_analysis_wrote(&dsp, static_cast<int>(chunk));
            done += chunk;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0)
            {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                {
                    writePage(page);
                    // The page that carries the end-of-stream flag is the last one, and it alone
                    // ends the outer loop.
                    if (ogg_page_eos(&page))
                        ended = true;
                }
            }
        }
    }
    // Teardown runs in reverse of setup: the block relies on the dsp state, which in turn points
    // to info, so info goes last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::vector<uint8_t> EncodeMp3(const std::vector<int16_t>& interleaved, int channels, int rate, int kilobitsPerSecond)
{
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, rate);
    // Fixing the output rate keeps LAME from choosing a lower one to suit the bit rate.
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame, kilobitsPerSecond);
    lame_set_quality(lame, 5);
    // The tag frame carries the encoder delay and padding, so the decoder trims them.
    lame_set_bWriteVbrTag(lame, 1);
    lame_init_params(lame);
    size_t frames = interleaved.size() / channels;
    // LAME's worst case is 1.25 bytes per frame plus 7200; the rest leaves room for the flush,
    // which writes into the same buffer behind the encoded data.
    std::vector<uint8_t> out(frames * 5 / 4 + 7200 + 16384);
    int written;
    if (channels == 1)
        written = lame_encode_buffer(lame, interleaved.data(), interleaved.data(), static_cast<int>(frames), out.data(),
                                     static_cast<int>(out.size()));
    else
        written = lame_encode_buffer_interleaved(lame, const_cast<short*>(interleaved.data()), static_cast<int>(frames),
                                                 out.data(), static_cast<int>(out.size()));
    int flushed = lame_encode_flush(lame, out.data() + written, static_cast<int>(out.size()) - written);
    out.resize(static_cast<size_t>(written + flushed));
    std::vector<uint8_t> tag(2880);
    // The tag is complete only after the flush. It replaces the placeholder frame that LAME put at
    // the start of the stream, so the file's length stays the same.
    size_t tagBytes = lame_get_lametag_frame(lame, tag.data(), tag.size());
    if (tagBytes > 0 && tagBytes <= out.size())
        std::memcpy(out.data(), tag.data(), tagBytes);
    lame_close(lame);
    return out;
}

// Produces a four-channel module with one looping sample. The layout is positional: 20 bytes of
// title, 31 sample headers of 30 bytes, 2 + 128 bytes of song data, then the signature at offset
// 1080, so no block may change size.
std::vector<uint8_t> WriteTrackerModule()
{
    std::vector<uint8_t> out(20, 0);
    std::memcpy(out.data(), "quarn test", 10);
    const int cycleBytes = 32;
    for (int sample = 0; sample < 31; ++sample)
    {
        std::vector<uint8_t> header(30, 0);
        if (sample == 0)
        {
            std::memcpy(header.data(), "sine", 4);
            header[22] = 0;
            // Lengths are big-endian counts of 16-bit words, so 32 bytes become 16. The loop
            // covers the whole sample, which holds one sine cycle, and the note therefore
            // sustains.
            header[23] = cycleBytes / 2; // length in words
            header[24] = 0;              // finetune
            header[25] = 64;             // volume
            header[26] = 0;
            header[27] = 0; // loop start
            header[28] = 0;
            header[29] = cycleBytes / 2; // loop length
        }
        else
            header[29] = 1; // an empty sample's loop length is one word
        out.insert(out.end(), header.begin(), header.end());
    }
    out.push_back(1);   // song length
    out.push_back(127); // restart
    std::vector<uint8_t> orders(128, 0);
    out.insert(out.end(), orders.begin(), orders.end());
    PutText(out, "M.K.");
    // 64 rows of 4 channels with 4 bytes per cell, so one row takes 16 bytes.
    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    const int period = 428;
    // A cell splits the sample number around the period: its high nibble shares byte 0 with the
    // period's top bits, and its low nibble is the upper half of byte 2. Sample 1 at period 428
    // (0x1AC) gives 01 AC 10. That period plays at about 8.3 kHz, so the 32-byte cycle sounds near
    // 260 Hz.
    pattern[0] = static_cast<uint8_t>((1 & 0xF0) | (period >> 8));
    pattern[1] = static_cast<uint8_t>(period & 0xFF);
    pattern[2] = static_cast<uint8_t>((1 & 0x0F) << 4);
    // Row 15: pattern break, so the song is 16 rows long.
    uint8_t* breakCell = &pattern[15 * 16];
    breakCell[2] = 0x0D;
    breakCell[3] = 0x00;
    out.insert(out.end(), pattern.begin(), pattern.end());
    // Module samples are signed 8-bit, so the peak of 100 stays inside the limit of 127.
    for (int i = 0; i < cycleBytes; ++i)
        out.push_back(static_cast<uint8_t>(static_cast<int8_t>(std::lround(100.0 * std::sin(2 * 3.14159265 * i / cycleBytes)))));
    return out;
}

SoundResult CreateFromMemory(SoundLayer::System* system, const std::vector<uint8_t>& bytes, SoundMode mode,
                             SoundLayer::Sound** sound, SoundType suggested)
{
    SoundCreateInfo exinfo;
    // Zeroing first leaves every field not set below at zero; cbsize has to be filled in
    // afterwards.
    std::memset(&exinfo, 0, sizeof(exinfo));
    exinfo.cbsize = kSoundCreateInfoSize;
    // The pointer passed to createSound says nothing of the buffer's size, so the length must
    // travel here.
    exinfo.length = static_cast<unsigned int>(bytes.size());
    exinfo.suggestedsoundtype = suggested;
    return system->createSound(reinterpret_cast<const char*>(bytes.data()), mode | kSoundOpenMemory, &exinfo, sound);
}

// The output type and the optional file are chosen before init. The result of init is kept in
// m_InitResult instead of being acted on here.
ManualSystem::ManualSystem(int voices, const std::string& wavPath)
{
    SoundLayer::System_Create(&m_System);
    m_System->setOutput(kSoundOutputTypeManual);
    if (!wavPath.empty())
        m_System->setManualOutputFile(wavPath.c_str());
    m_InitResult = m_System->init(voices, kSoundInitNormal, nullptr);
}

ManualSystem::~ManualSystem()
{
    m_System->release();
}

std::vector<float> ManualSystem::Mix(uint32_t frames)
{
    // Two floats per frame, left and right. Prefilling with zeros means that frames the mixer does
    // not write read as silence.
    std::vector<float> out(static_cast<size_t>(frames) * 2, 0.0f);
    m_System->mixManualOutput(out.data(), frames);
    return out;
}

std::vector<float> Left(const std::vector<float>& stereo)
{
    std::vector<float> out(stereo.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = stereo[i * 2];
    return out;
}

// Counts upward zero crossings and divides the whole periods between the first and last by their
// distance. Eleven crossings spread over 1000 samples at 48000 Hz give 10 * 48000 / 1000 = 480 Hz.
// Positions are whole samples, so longer input gives a finer result. Fewer than two crossings
// return 0.
double EstimateFrequency(const std::vector<float>& samples, int rate)
{
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}

// The sum stops at the end of the buffer but is still divided by count, so a window that runs past
// the end is treated as if padded with silence.
double RootMeanSquare(const std::vector<float>& samples, size_t first, size_t count)
{
    double sum = 0.0;
    for (size_t i = first; i < first + count && i < samples.size(); ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return count == 0 ? 0.0 : std::sqrt(sum / count);
}
double MeasureDecayTime(const std::vector<float>& response, int rate)
{
    std::vector<double> remaining(response.size() + 1, 0.0);
    for (size_t i = response.size(); i-- > 0;)
        remaining[i] = remaining[i + 1] + static_cast<double>(response[i]) * response[i];
    if (remaining[0] <= 0.0)
        return -1.0;
    double at5 = -1.0, at25 = -1.0;
    for (size_t i = 0; i < response.size() && at25 < 0.0; ++i)
    {
        // The factor is 10, not 20, because the values are already energies. The floor keeps log10
        // away from zero where the tail is fully silent.
        const double level = 10.0 * std::log10(std::max(remaining[i], 1e-300) / remaining[0]);
        if (at5 < 0.0 && level <= -5.0)
            at5 = static_cast<double>(i) / rate;
        if (level <= -25.0)
            at25 = static_cast<double>(i) / rate;
    }
    return at5 >= 0.0 && at25 > at5 ? 3.0 * (at25 - at5) : -1.0;
}
} // namespace SoundFixtures
