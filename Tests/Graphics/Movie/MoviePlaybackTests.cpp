// The movie decoder on its own: what its headers say (sizes, sound format, duration, bitrate),
// how it refuses headers that do not parse, the movie clock without sound, the conversion of
// decoded samples and pictures, and the header threshold of a streamed movie.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Graphics/Movie/MovieTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

using namespace movietest;

namespace
{
// No pictures are added here, and the tests that load such a movie expect a width and height of 0.
TestMovieOptions SoundOnly(int channels, float seconds)
{
    TestMovieOptions options;
    options.audioChannels = channels;
    options.audioSeconds = seconds;
    return options;
}

// Finds the first header packet that starts with `marker` (0x80 "theora" for identification,
// 0x82 "theora" for setup), lets `patch` change its bytes from the marker on, and sets its
// page's checksum again so the page itself still reads.
template<class Patch>
std::vector<uint8_t> PatchTheoraHeader(std::vector<uint8_t> bytes, uint8_t marker, Patch patch)
{
    // A Theora header packet opens with its type byte and the six letters of the codec's name.
    // Searching for all seven bytes keeps a lone 0x80 or 0x82 inside other data from matching.
    const uint8_t header[] = {marker, 't', 'h', 'e', 'o', 'r', 'a'};
    size_t pageStart = 0;
    // Walks the file page by page. An Ogg page has 27 fixed header bytes, the last of which counts
    // the segments, then one length byte for each segment, then the body. With two segments of 255
    // and 10 bytes the header takes 29 bytes and the body 265, so the next page starts 294 bytes
    // on. The bytes must be whole pages from the first one on, because the lengths are taken as
    // they stand.
    while (pageStart + 27 < bytes.size())
    {
        const size_t segments = bytes[pageStart + 26];
        const size_t headerLength = 27 + segments;
        size_t bodyLength = 0;
        for (size_t i = 0; i < segments; ++i)
            bodyLength += bytes[pageStart + 27 + i];
        uint8_t* body = bytes.data() + pageStart + headerLength;
        uint8_t* found = std::search(body, body + bodyLength, header, header + sizeof(header));
        // A failed search gives the end of the body, so this one test covers both a missing header
        // and one with too little room. It also promises `patch` 42 bytes to write to, which is
        // the length of a Theora identification header and exactly as far as the setup patch goes.
        if (found + 42 <= body + bodyLength)
        {
            patch(found);
            ogg_page page;
            page.header = bytes.data() + pageStart;
            page.header_len = static_cast<long>(headerLength);
            page.body = body;
            page.body_len = static_cast<long>(bodyLength);
            // The checksum covers the page's header and body, and libogg discards a page whose
            // checksum is wrong. Without this the decoder would never see the patched packet, and
            // the tests would exercise a lost page instead of a bad header.
            ogg_page_checksum_set(&page);
            return bytes;
        }
        pageStart += headerLength + bodyLength;
    }
    // The calling test fails here but goes on with the unpatched bytes.
    ADD_FAILURE() << "no such header";
    return bytes;
}

std::vector<uint8_t> CorruptTheoraSetupHeader(std::vector<uint8_t> bytes)
{
    // The seven marker bytes stay, so the packet is still taken for a setup header and fails only
    // when its contents are parsed.
    return PatchTheoraHeader(std::move(bytes), 0x82, [](uint8_t* packet) { std::fill(packet + 7, packet + 42, 0xFF); });
}

// The encoded frame grows to 257 x 257 macroblocks (4112 x 4112 pixels); the picture stays.
std::vector<uint8_t> HugeTheoraFrame(std::vector<uint8_t> bytes)
{
    return PatchTheoraHeader(std::move(bytes), 0x80, [](uint8_t* packet) {
        // After the marker and three version bytes come the frame's width and height in
        // macroblocks, each a big-endian 16-bit number. Two bytes of 1 make 0x0101 = 257, and 257
        // macroblocks of 16 pixels are 4112 pixels.
        packet[10] = 1;
        packet[11] = 1;
        packet[12] = 1;
        packet[13] = 1;
    });
}

PlayerLogSetting LogToFile()
{
    return kPlayerLogOn;
}

// Console text written while it lives: the console opens its own stream on QUARN_LOG_FILE.
class ConsoleCapture
{
public:
    ConsoleCapture() : m_Folder(testfolder::MakeTemporaryFolder("movie-console")), m_Path(m_Folder + "/console.txt")
    {
        ResetLoggingForTests();
        SetPlayerLogSettingQuery(&LogToFile);
        setenv("QUARN_LOG_FILE", m_Path.c_str(), 1);
    }
    ~ConsoleCapture()
    {
        ResetLoggingForTests();
        unsetenv("QUARN_LOG_FILE");
        testfolder::RemoveFolder(m_Folder);
    }
    std::string Read() const
    {
        // This class holds no handle on the console's stream, so it flushes every open output
        // stream; otherwise text still in a buffer would be missing from the file. If the console
        // wrote nothing and the file was never made, the read gives an empty string, which is what
        // the silent cases expect.
        std::fflush(nullptr);
        std::ifstream in(m_Path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    // Must stay declared before m_Path, whose initialiser reads it: members are initialised in the
    // order of their declaration.
    std::string m_Folder;
    std::string m_Path;
};
} // namespace

TEST_F(MovieTest, HeadersTellSizesSoundFormatAndDuration)
{
    TestMovieOptions both = FlatColourMovie(40, 24, 2);
    both.audioChannels = 2;
    both.audioRate = 22050;
    both.audioSeconds = 0.2f;
    // The two streams state different durations on purpose, so the expected 2.25 can only have
    // come from the sound.
    both.videoComments.push_back("DURATION=3.5");
    both.audioComments.push_back("DURATION=2.25");
    TestMovieOptions videoDuration = FlatColourMovie(16, 16, 1);
    videoDuration.videoComments.push_back("TITLE=flat");
    videoDuration.videoComments.push_back("DURATION=1.5");
    TestMovieOptions lowerCase = SoundOnly(1, 0.2f);
    lowerCase.audioComments.push_back("duration=4");

    struct Case
    {
        const char* name;
        TestMovieOptions options;
        int width, height, channels, frequency;
        float duration;
    };
    // A stream that is absent shows as zeros in its columns, and a duration of -1 means that no
    // comment stated one.
    const Case cases[] = {
        {"both streams: the sound's duration wins", both, 40, 24, 2, 22050, 2.25f},
        {"video only, no duration", FlatColourMovie(16, 16, 1), 16, 16, 0, 0, -1.0f},
        {"video with a duration among other comments", videoDuration, 16, 16, 0, 0, 1.5f},
        {"sound only", SoundOnly(1, 0.2f), 0, 0, 1, 44100, -1.0f},
        {"the key is case-sensitive", lowerCase, 0, 0, 1, 44100, -1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = WriteTestMovie(c.options);
        MoviePlayback playback;
        ASSERT_TRUE(playback.LoadMovieData(bytes.data(), bytes.size()));
        EXPECT_TRUE(playback.IsLoaded());
        EXPECT_EQ(playback.GetMovieWidth(), c.width);
        EXPECT_EQ(playback.GetMovieHeight(), c.height);
        EXPECT_EQ(playback.GetAudioChannelCount(), c.channels);
        EXPECT_EQ(playback.GetAudioFrequency(), c.frequency);
        EXPECT_FLOAT_EQ(playback.GetDuration(), c.duration);
    }
}

TEST_F(MovieTest, BitrateAddsTheVideoTargetOrItsDefaultToTheSoundsNominalRate)
{
    TestMovieOptions targeted = FlatColourMovie(16, 16, 1);
    targeted.videoTargetBitrate = 200000;
    const std::vector<uint8_t> sound = WriteTestMovie(SoundOnly(1, 0.2f));
    MoviePlayback soundOnly;
    ASSERT_TRUE(soundOnly.LoadMovieData(sound.data(), sound.size()));
    // The nominal rate is the Vorbis encoder's choice, so it is measured on a movie with sound
    // alone rather than written down. The movie with both streams below must keep the same channel
    // count and length for the sum to hold.
    const int soundRate = soundOnly.GetBitrate();
    EXPECT_GT(soundRate, 0);

    TestMovieOptions both = FlatColourMovie(16, 16, 1);
    both.audioChannels = 1;
    both.audioSeconds = 0.2f;
    struct Case
    {
        const char* name;
        TestMovieOptions options;
        int bitrate;
    };
    const Case cases[] = {
        {"stated target", targeted, 200000},
        {"no target", FlatColourMovie(16, 16, 1), 500000},
        {"no target, with sound", both, 500000 + soundRate},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = WriteTestMovie(c.options);
        MoviePlayback playback;
        ASSERT_TRUE(playback.LoadMovieData(bytes.data(), bytes.size()));
        EXPECT_EQ(playback.GetBitrate(), c.bitrate);
    }
}

TEST_F(MovieTest, HeadersThatDoNotParseLeaveTheMovieNotLoadedAndSayWhy)
{
    const std::vector<uint8_t> movie = WriteTestMovie(FlatColourMovie(16, 16, 2));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* console;
    };
    const Case cases[] = {
        {"not Ogg", std::vector<uint8_t>(3000, 0x5A), ""},
        {"empty", std::vector<uint8_t>(), ""},
        {"corrupt setup header", CorruptTheoraSetupHeader(movie),
         "Error parsing Theora stream headers; corrupt stream?\n"},
        // The end-of-file case goes to standard error, not the console.
        {"cut inside the headers", std::vector<uint8_t>(movie.begin(), movie.begin() + 100), ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the file holds this case's text alone and can be compared as
        // a whole.
        ConsoleCapture console;
        MoviePlayback playback;
        uint8_t none = 0;
        // An empty vector may hand out a null pointer, and null is refused on a path of its own
        // that logs an error (tested below). The address of a real byte with a length of 0 makes
        // this case about empty data.
        EXPECT_FALSE(playback.LoadMovieData(c.bytes.empty() ? &none : c.bytes.data(), c.bytes.size()));
        EXPECT_FALSE(playback.IsLoaded());
        EXPECT_EQ(playback.GetMovieWidth(), 0);
        // Play must not bring a movie that failed to load to life: the update after it still has
        // no frame to report.
        playback.Play();
        EXPECT_FALSE(playback.Update());
        EXPECT_EQ(console.Read(), c.console);
    }

    LogCapture log;
    MoviePlayback playback;
    EXPECT_FALSE(playback.LoadMovieData(nullptr, 10));
    EXPECT_EQ(log.CountOf("LoadMoveData got NULL!"), 1);

    // A header that asks the decoder for frames of gigabytes is refused before it allocates them.
    const std::vector<uint8_t> huge = HugeTheoraFrame(movie);
    // The patched page carries a valid checksum and the picture size is unchanged, so the size of
    // the encoded frame is the one thing left to refuse.
    EXPECT_FALSE(playback.LoadMovieData(huge.data(), huge.size()));
    EXPECT_FALSE(playback.IsLoaded());
    EXPECT_EQ(log.CountOf("Movie frames of 4112x4112 are too large to decode"), 1);
}

TEST_F(MovieTest, WithoutSoundTheClockNeverMovesOnMoreThanATenthOfASecond)
{
    const std::vector<uint8_t> bytes = WriteTestMovie(FlatColourMovie(16, 16, 1));
    MoviePlayback playback;
    ASSERT_TRUE(playback.LoadMovieData(bytes.data(), bytes.size()));
    playback.Rewind();
    EXPECT_DOUBLE_EQ(playback.GetDuration(), -1.0);

    struct ClockStep
    {
        double advance;
        double expected;
    };
    // From the rewind at 100 s: steady steps, a 2 s stall, a clock that goes back, then steady.
    const ClockStep steps[] = {{0.0, 0.0},   {0.05, 0.05}, {0.05, 0.1}, {2.0, 0.2},
                               {0.04, 0.24}, {-1.0, 0.34}, {0.05, 0.39}};
    for (const ClockStep& step : steps)
    {
        Step(step.advance);
        EXPECT_NEAR(playback.GetMovieTime(false), step.expected, 1e-9) << "after " << step.advance;
    }
}

TEST_F(MovieTest, SamplesBecomeRoundedClampedPCM)
{
    struct Case
    {
        float sample;
        int pcm;
    };
    // The scale is 32767 and halves round upwards: 0.5 gives 16383.5 and becomes 16384, while -0.5
    // gives -16383.5 and becomes -16383. Hence -1.0 ends at -32767, and -32768 is reached only by
    // clamping.
    const Case cases[] = {{1.5f, 32767}, {-1.5f, -32768}, {0.00001f, 0}, {1.0f, 32767},
                          {-1.0f, -32767}, {0.5f, 16384}, {-0.5f, -16383}};
    for (const Case& c : cases)
        EXPECT_EQ(ConvertMovieSampleToPCM16(c.sample), c.pcm) << c.sample;
}

TEST_F(MovieTest, FlatColoursConvertToTheIntegerTableResult)
{
    // Planes of 4 x 4 luma and 2 x 2 chroma; a 3 x 3 picture at (1, 1), so the odd edge and the
    // offsets are both taken.
    uint8_t luma[16], cb[4], cr[4];
    // The first two are black and white in video range. The last two lie outside that range, so
    // the conversion has to clamp instead of wrapping round.
    const int samples[][3] = {{16, 128, 128}, {235, 128, 128}, {81, 90, 240}, {0, 0, 0}, {255, 255, 255}};
    for (const auto& s : samples)
    {
        std::fill(std::begin(luma), std::end(luma), static_cast<uint8_t>(s[0]));
        std::fill(std::begin(cb), std::end(cb), static_cast<uint8_t>(s[1]));
        std::fill(std::begin(cr), std::end(cr), static_cast<uint8_t>(s[2]));
        th_ycbcr_buffer planes;
        planes[0] = {4, 4, 4, luma};
        planes[1] = {2, 2, 2, cb};
        planes[2] = {2, 2, 2, cr};
        // A 4-texel stride with a guard texel after the 3 x 3 picture's rows.
        std::vector<uint32_t> out(4 * 3 + 1, 0xDEADBEEFu);
        // The picture covers luma columns and rows 1 to 3, the last ones the planes have. Elements
        // 3, 7 and 11 of the output lie beyond each row and element 12 beyond the last, so a write
        // past the picture changes a guard.
        ConvertYCbCrToARGB32(planes, 1, 1, 3, 3, out.data(), 4);
        for (int r = 0; r < 3; ++r)
        {
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(out[r * 4 + x], ExpectedTexel(s[0], s[1], s[2]));
            EXPECT_EQ(out[r * 4 + 3], 0xDEADBEEFu) << "beyond the picture, row " << r;
        }
        EXPECT_EQ(out[12], 0xDEADBEEFu);
    }
    // The loop compares against a helper of the tests, so two of its results are pinned to literal
    // words here. Alpha is the low byte, and white comes out as 0xFE rather than 0xFF.
    EXPECT_EQ(ExpectedTexel(16, 128, 128), 0x000000FFu);
    EXPECT_EQ(ExpectedTexel(235, 128, 128), 0xFEFEFEFFu);
}

TEST_F(MovieTest, SoundOnlyMoviesWriteNoFramesAndWaitForTheirSound)
{
    const std::vector<uint8_t> bytes = WriteTestMovie(SoundOnly(2, 0.5f));
    MoviePlayback playback;
    ASSERT_TRUE(playback.LoadMovieData(bytes.data(), bytes.size()));
    EXPECT_EQ(playback.GetMovieWidth(), 0);
    playback.Play();
    int frames = 0;
    // 50 steps of 0.0625 s are 3.125 s, far more than the half second of sound, so a movie that
    // ended by the clock alone would have stopped by now.
    for (int i = 0; i < 50; ++i)
    {
        Step(0.0625);
        frames += playback.Update() ? 1 : 0;
    }
    EXPECT_EQ(frames, 0);
    // Without a channel playing the sound there is nothing to play through yet.
    EXPECT_TRUE(playback.IsPlaying());
}

TEST_F(MovieTest, AStreamLoadsOnceItsHeaderBytesArrived)
{
    TestMovieOptions options = FlatColourMovie(64, 64, 20);
    // Noise hardly compresses, which makes the file longer than the header threshold; the
    // assertion below guards that.
    options.noisePictures = true;
    const std::vector<uint8_t> bytes = WriteTestMovie(options);
    ASSERT_GT(bytes.size(), MoviePlayback::kStreamHeaderBytes);
    GrowingDownload* download = new GrowingDownload();
    // The test's own reference, which keeps the download alive whatever the playback does with it.
    download->Retain();
    MoviePlayback playback;
    // One byte short of the threshold must still be refused, and the exact threshold accepted.
    const size_t steps[] = {0, 10000, MoviePlayback::kStreamHeaderBytes - 1, MoviePlayback::kStreamHeaderBytes};
    for (size_t received : steps)
    {
        download->ReceiveUpTo(bytes, received);
        EXPECT_EQ(playback.LoadMovieStream(download), received >= MoviePlayback::kStreamHeaderBytes) << received;
    }
    // One reference is the test's and one the playback's. The three refused attempts before must
    // not have left any behind.
    EXPECT_EQ(download->GetRefCount(), 2);
    EXPECT_EQ(playback.GetStreamSource(), download);
    download->Release();
}

TEST_F(MovieTest, AFinishedStreamShorterThanTheHeaderWindowLoads)
{
    const std::vector<uint8_t> bytes = WriteTestMovie(FlatColourMovie(16, 16, 2));
    // With a longer file the byte count alone would let the stream load, and the done flag would
    // go untested.
    ASSERT_LT(bytes.size(), MoviePlayback::kStreamHeaderBytes);
    GrowingDownload* download = new GrowingDownload();
    download->Retain();
    MoviePlayback playback;
    download->ReceiveUpTo(bytes, bytes.size());
    EXPECT_FALSE(playback.LoadMovieStream(download)) << "all bytes there, but the download still runs";
    download->SetDone(true);
    EXPECT_TRUE(playback.LoadMovieStream(download));
    EXPECT_EQ(playback.GetMovieWidth(), 16);
    download->Release();
}

TEST_F(MovieTest, EachTexelTakesTheChromaSampleItLiesIn)
{
    // 8 x 4 luma over 4 x 2 chroma, every sample different: a texel paired with the wrong chroma
    // sample shows.
    uint8_t luma[32], cb[8], cr[8];
    // The largest luma is 20 + 31 * 7 = 237, the largest cb 205 and the smallest cr 59. Nothing
    // wraps in a byte, so the samples of each plane stay distinct.
    for (int i = 0; i < 32; ++i)
        luma[i] = static_cast<uint8_t>(20 + i * 7);
    for (int i = 0; i < 8; ++i)
    {
        cb[i] = static_cast<uint8_t>(30 + i * 25);
        cr[i] = static_cast<uint8_t>(220 - i * 23);
    }
    th_ycbcr_buffer planes;
    planes[0] = {8, 4, 8, luma};
    planes[1] = {4, 2, 4, cb};
    planes[2] = {4, 2, 4, cr};
    // Even and odd offsets with every width that fits make the picture begin and end both on a
    // chroma sample's first texel and on its second.
    for (int pictureX = 0; pictureX < 3; ++pictureX)
    {
        for (int width = 1; width + pictureX <= 8; ++width)
        {
            const int pictureY = 1, height = 3;
            std::vector<uint32_t> out(static_cast<size_t>(width) * height);
            ConvertYCbCrToARGB32(planes, pictureX, pictureY, width, height, out.data(), width);
            for (int r = 0; r < height; ++r)
            {
                for (int x = 0; x < width; ++x)
                {
                    const int lumaIndex = (pictureY + r) * 8 + pictureX + x;
                    // Each chroma sample covers 2 x 2 luma samples, counted from the plane's
                    // corner and not the picture's. At offset 1 the texels x = 0, 1, 2 lie in luma
                    // columns 1, 2, 3 and so take chroma columns 0, 1, 1.
                    const int chromaIndex = ((pictureY + r) / 2) * 4 + (pictureX + x) / 2;
                    // The output is stored bottom row first: picture row 0 is found in output row
                    // 2 of 3.
                    EXPECT_EQ(out[(height - 1 - r) * width + x],
                              ExpectedTexel(luma[lumaIndex], cb[chromaIndex], cr[chromaIndex]))
                        << "offset " << pictureX << " width " << width << " row " << r << " column " << x;
                }
            }
        }
    }
}
