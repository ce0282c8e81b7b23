// Movie textures as a game sees them: the frame buffer and device texture each picture size gets,
// the movies that get none, playing frames into the buffer in order with the border copies,
// looping and stopping at the end, the per-frame update list, and when a movie is ready to play.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Runtime/Graphics/Image.h"
#include "Tests/Graphics/Movie/MovieTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace movietest;

namespace
{
// The test movies run at 16 frames per second.
const double kFrameStep = 1.0 / 16.0;

// Plays until a frame lands (at most `steps` clock steps of a frame each); the frame's colour,
// or 0 when none came.
uint32_t PlayToNextFrame(MovieTexture& texture, int steps = 4)
{
    // The clock moves before each Update, since a frame is delivered only once its time has come.
    // Steps of 1/16 s are exact in binary, so adding them to the starting 100.0 gathers no
    // rounding error.
    for (int i = 0; i < steps; ++i)
    {
        movietest::ClockSeconds() += kFrameStep;
        // Update is called on this one playback directly, so other textures in the test do not
        // advance. A result of 0 cannot be mistaken for a real colour, because ExpectedTexel
        // always sets the low byte to 0xFF; it means either that no frame came or that the frame's
        // texels differ.
        if (texture.GetMoviePlayback().Update())
            return UniformFrameColour(texture);
    }
    return 0;
}
} // namespace

TEST_F(MovieTest, PictureSizesGiveTheirFrameBufferDeviceTextureAndUVScale)
{
    // The device texture has each side padded to a power of two, while the frame buffer is one
    // texel wider and higher than the picture where the padding leaves room. For 320x240 that
    // gives 512x256 and 321x241, with UV scales 320/512 = 0.625 and 240/256 = 0.9375. A 256x256
    // picture fills its texture, so stride and rows stay at 256 and the scale at 1.
    struct Case
    {
        int width, height;
        int paddedWidth, paddedHeight, stride, rows;
        float uvX, uvY;
    };
    const Case cases[] = {
        {320, 240, 512, 256, 321, 241, 0.625f, 0.9375f},
        {256, 256, 256, 256, 256, 256, 1.0f, 1.0f},
        {17, 9, 32, 16, 18, 10, 17.0f / 32.0f, 9.0f / 16.0f},
        {1, 1, 1, 1, 1, 1, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Clearing here makes the last recorded upload the one made while this case's texture
        // loads, not one left from the case before.
        Device().ClearCalls();
        MovieTexture& texture = NewMovieTexture(WriteTestMovie(FlatColourMovie(c.width, c.height, 1)));
        ASSERT_NE(texture.GetFrameBuffer(), nullptr);
        EXPECT_EQ(texture.GetDataWidth(), c.width);
        EXPECT_EQ(texture.GetDataHeight(), c.height);
        EXPECT_EQ(texture.GetPaddedWidth(), c.paddedWidth);
        EXPECT_EQ(texture.GetPaddedHeight(), c.paddedHeight);
        EXPECT_EQ(texture.GetStride(), c.stride);
        EXPECT_EQ(texture.GetRows(), c.rows);
        EXPECT_FLOAT_EQ(texture.GetUVScaleX(), c.uvX);
        EXPECT_FLOAT_EQ(texture.GetUVScaleY(), c.uvY);
        EXPECT_EQ(texture.GetTexelSizeX(), 1.0f);
        const RecordedGfxCall& upload = Device().Last(GfxCall::UploadTexture2D);
        EXPECT_EQ(upload.ints[0], static_cast<int32_t>(texture.GetTextureID()));
        EXPECT_EQ(upload.ints[2], c.paddedWidth);
        EXPECT_EQ(upload.ints[3], c.paddedHeight);
        EXPECT_EQ(upload.ints[4], kTexFormatARGB32);
        // Opaque black until the first frame.
        EXPECT_EQ(texture.GetFrameBuffer()[0], 0xFFu);
    }
}

TEST_F(MovieTest, MoviesWithoutUsablePicturesGetNoFrameBufferAndKeepTheirUVScale)
{
    TestMovieOptions soundOnly;
    soundOnly.audioChannels = 1;
    soundOnly.audioSeconds = 0.5f;
    const std::vector<uint8_t> tooLarge = WriteTestMovie(FlatColourMovie(320, 240, 1));

    // A null error means that the movie is expected to load without a complaint about its size.
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int maxTextureSize;
        const char* error;
    };
    const Case cases[] = {
        {"sound only", WriteTestMovie(soundOnly), 4096, nullptr},
        {"larger than the device takes", tooLarge, 256,
         "Movie frames of 320x240 are larger than the largest texture the device takes (256)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The limit has to be set before the texture is created, because the size check happens
        // while the movie loads. With a limit of 256 the width of 320 is already too much.
        // TearDown puts the saved caps back.
        gGraphicsCaps.maxTextureSize = c.maxTextureSize;
        Device().ClearCalls();
        // The capture must exist before the movie loads, or the size message would be missed.
        LogCapture log;
        MovieTexture& texture = NewMovieTexture(c.bytes);
        EXPECT_TRUE(texture.GetMoviePlayback().IsLoaded());
        EXPECT_EQ(texture.GetFrameBuffer(), nullptr);
        EXPECT_EQ(texture.GetUVScaleX(), 1.0f);
        EXPECT_EQ(texture.GetUVScaleY(), 1.0f);
        EXPECT_EQ(Device().Count(GfxCall::UploadTexture2D), 0);
        EXPECT_EQ(log.CountOf(c.error != nullptr ? c.error : "none"), c.error != nullptr ? 1 : 0);

        // It still plays, writing no frames and uploading nothing.
        texture.Play();
        EXPECT_TRUE(texture.IsPlaying());
        // Forty steps are 2.5 s of movie time, well past the half second of sound and the single
        // picture, and the loop ends early once the movie stops.
        for (int i = 0; i < 40 && texture.IsPlaying(); ++i)
        {
            Step(kFrameStep);
            BaseVideoTexture::UpdateVideoTextures();
        }
        // The calls were cleared before loading, so this covers the whole life of the texture up
        // to here.
        EXPECT_EQ(Device().Count(GfxCall::UploadTextureSubData2D), 0);
        Image image(4, 4, kTexFormatARGB32);
        EXPECT_FALSE(texture.ExtractImage(image, 0));
    }
}

TEST_F(MovieTest, FramesArriveInOrderWithTheirBordersCopied)
{
    // An odd size leaves room for the border column and row.
    TestMovieOptions options = FlatColourMovie(17, 9, 5);
    MovieTexture& texture = NewMovieTexture(WriteTestMovie(options));
    texture.Play();

    std::vector<uint32_t> shown;
    // Five frames last 5/16 s, so the 40 steps are only an upper bound that keeps a movie that
    // never ends from hanging the test.
    for (int i = 0; i < 40 && texture.IsPlaying(); ++i)
    {
        Step(kFrameStep);
        // Calls are cleared on every step, so the count below tells whether this very step
        // delivered a frame.
        Device().ClearCalls();
        BaseVideoTexture::UpdateVideoTextures();
        if (Device().Count(GfxCall::UploadTextureSubData2D) == 0)
            continue;
        // The upload covers the 17x9 picture plus its border, hence 18x10, and not the whole
        // padded 32x16 texture.
        const RecordedGfxCall& upload = Device().Last(GfxCall::UploadTextureSubData2D);
        EXPECT_EQ(upload.ints[4], 18);
        EXPECT_EQ(upload.ints[5], 10);
        const uint32_t colour = UniformFrameColour(texture);
        shown.push_back(colour);
        const uint32_t* buffer = texture.GetFrameBuffer();
        // Column 17 is the one just right of the picture. The loop runs over GetRows, so it takes
        // in the corner texel in row 9 as well.
        for (int r = 0; r < texture.GetRows(); ++r)
            EXPECT_EQ(buffer[r * 18 + 17], colour) << "border column, row " << r;
        // Row 9 lies just past the picture and starts at word 9 * 18 = 162. With both borders
        // filled, a filtered sample at the picture's edge meets the frame's own colour.
        for (int x = 0; x < 18; ++x)
            EXPECT_EQ(buffer[9 * 18 + x], colour) << "border row, column " << x;
    }
    std::vector<uint32_t> expected;
    for (const TestMovieFrame& frame : options.frames)
        expected.push_back(ExpectedTexel(frame));
    // Comparing the whole lists catches a dropped, repeated or swapped frame, and also a frame of
    // mixed texels, which was recorded as 0.
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(texture.IsPlaying());

    // The frame as an image: unscaled, bottom-left aligned.
    Image image(17, 9, kTexFormatARGB32);
    // The movie has ended by now, yet the buffer still holds its last frame, so the image must
    // show the last expected colour.
    ASSERT_TRUE(texture.ExtractImage(image, 0));
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(image.GetImageData()), expected.back());
}

TEST_F(MovieTest, TheEndRewindsALoopingMovieAndStopsAnotherOne)
{
    const TestMovieOptions options = FlatColourMovie(16, 16, 3);
    const std::vector<uint8_t> bytes = WriteTestMovie(options);
    const uint32_t first = ExpectedTexel(options.frames[0]);
    for (const bool loop : {true, false})
    {
        SCOPED_TRACE(loop ? "looping" : "not looping");
        MovieTexture& texture = NewMovieTexture(bytes);
        texture.SetLoop(loop);
        texture.Play();
        // Both variants first play all three frames, so what follows starts exactly at the end of
        // the movie.
        for (size_t i = 0; i < options.frames.size(); ++i)
            EXPECT_EQ(PlayToNextFrame(texture), ExpectedTexel(options.frames[i])) << "frame " << i;
        if (loop)
        {
            // Eight steps instead of four leave half a second for the end to pass and the rewound
            // movie to deliver its first frame again.
            EXPECT_EQ(PlayToNextFrame(texture, 8), first);
            EXPECT_TRUE(texture.IsPlaying());
        }
        else
        {
            // Here 0 is the expected answer: no Update in half a second may bring another frame.
            EXPECT_EQ(PlayToNextFrame(texture, 8), 0u);
            EXPECT_FALSE(texture.IsPlaying());
        }
    }
}

// Two frames are shown before the stop, so a movie that merely paused would go on with the third
// frame and fail the last check.
TEST_F(MovieTest, StopRewindsToTheFirstFrame)
{
    const TestMovieOptions options = FlatColourMovie(16, 16, 3);
    MovieTexture& texture = NewMovieTexture(WriteTestMovie(options));
    texture.Play();
    EXPECT_EQ(PlayToNextFrame(texture), ExpectedTexel(options.frames[0]));
    EXPECT_EQ(PlayToNextFrame(texture), ExpectedTexel(options.frames[1]));
    texture.Stop();
    EXPECT_FALSE(texture.IsPlaying());
    texture.Play();
    EXPECT_EQ(PlayToNextFrame(texture), ExpectedTexel(options.frames[0]));
}

TEST_F(MovieTest, OddPictureSizesAndOffsetsStayInsideTheFrameBuffer)
{
    struct Case
    {
        int width, height, x, y;
    };
    // The sizes include single-texel rows and columns, and the offsets are odd, so picture edges
    // do not fall on even positions. The last case is an even size for comparison.
    const Case cases[] = {{1, 1, 0, 0}, {1, 33, 0, 0}, {33, 1, 0, 0}, {15, 17, 3, 5}, {31, 7, 1, 9}, {64, 32, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.x) + "," +
                     std::to_string(c.y));
        TestMovieOptions options = FlatColourMovie(c.width, c.height, 2);
        options.pictureX = c.x;
        options.pictureY = c.y;
        MovieTexture& texture = NewMovieTexture(WriteTestMovie(options));
        ASSERT_EQ(texture.GetVideoWidth(), c.width);
        texture.Play();
        // UniformFrameColour looks at every texel of the picture, so a single one taken from the
        // wrong place turns the result into 0 and fails the comparison.
        EXPECT_EQ(PlayToNextFrame(texture), ExpectedTexel(options.frames[0]));
        EXPECT_EQ(PlayToNextFrame(texture), ExpectedTexel(options.frames[1]));
    }
}

TEST_F(MovieTest, DataThatDoesNotParseDoesNotPlay)
{
    const std::vector<uint8_t> movie = WriteTestMovie(FlatColourMovie(16, 16, 2));
    const std::vector<uint8_t> garbage(5000, 0x5A);
    // This one starts as a valid movie but breaks off before its headers are complete, whereas the
    // other input is wrong from the first byte.
    const std::vector<uint8_t> headersCut(movie.begin(), movie.begin() + 200);
    for (const std::vector<uint8_t>* bytes : {&garbage, &headersCut})
    {
        MovieTexture& texture = NewMovieTexture(*bytes);
        EXPECT_FALSE(texture.GetMoviePlayback().IsLoaded());
        EXPECT_EQ(texture.GetFrameBuffer(), nullptr);
        // Play on a movie that did not load must have no effect, so the texture reports neither
        // playing nor ready.
        texture.Play();
        EXPECT_FALSE(texture.IsPlaying());
        EXPECT_FALSE(texture.IsReadyToPlay());
    }
}

TEST_F(MovieTest, OnlyPlayingTexturesAreUpdatedAndLevelTeardownPausesThemAll)
{
    // Ten frames last 0.625 s, so the movie is still running after the three steps below and can
    // only be stopped by the pause.
    const std::vector<uint8_t> bytes = WriteTestMovie(FlatColourMovie(16, 16, 10));
    MovieTexture& playing = NewMovieTexture(bytes);
    MovieTexture& idle = NewMovieTexture(bytes);
    playing.Play();
    Device().ClearCalls();
    for (int i = 0; i < 3; ++i)
    {
        Step(kFrameStep);
        BaseVideoTexture::UpdateVideoTextures();
    }
    // Without at least one upload the loop below would check nothing and still pass.
    ASSERT_GT(Device().Count(GfxCall::UploadTextureSubData2D), 0);
    for (const RecordedGfxCall& call : Device().GetCalls())
        if (call.call == GfxCall::UploadTextureSubData2D)
        {
            EXPECT_EQ(call.ints[0], static_cast<int32_t>(playing.GetTextureID()));
        }
    EXPECT_FALSE(idle.IsPlaying());

    // The second texture is started so that the pause has two playing movies to stop.
    idle.Play();
    BaseVideoTexture::PauseVideoTextures();
    EXPECT_FALSE(playing.IsPlaying());
    EXPECT_FALSE(idle.IsPlaying());
    Device().ClearCalls();
    // The clock moves on after the pause, so a movie still playing would have a frame due and
    // would upload it.
    Step(kFrameStep);
    BaseVideoTexture::UpdateVideoTextures();
    EXPECT_EQ(Device().Count(GfxCall::UploadTextureSubData2D), 0);
}

// The update list is the main thread's, walked every frame: a texture the loading thread reads
// joins it only when the main thread wakes it, once however often it is woken, and one the loading
// thread deletes before that (a failed read) never touches it.
TEST_F(MovieTest, ATextureReadOnTheLoadingThreadJoinsTheUpdateListWhenTheMainThreadWakesIt)
{
    const ClassRTTI* rtti = LookupClassRTTI(ClassID::MovieTexture);
    ASSERT_NE(nullptr, rtti);
    // Counts are compared with this starting value, so the test does not depend on how many
    // textures the list already holds.
    const size_t before = BaseVideoTexture::GetVideoTextureCount();
    MovieTexture* read = nullptr;
    size_t seenByTheLoadingThread = 0;
    std::thread loading([&] {
        read = static_cast<MovieTexture*>(rtti->factory(GetDefaultObjectAllocator(), kCreateObjectFromNonMainThread));
        // This object stands for a failed read: it is created and deleted on the loading thread
        // without ever being woken.
        Object* failed = rtti->factory(GetDefaultObjectAllocator(), kCreateObjectFromNonMainThread);
        // The count is taken while both new textures exist, which shows that creation alone adds
        // neither to the list.
        seenByTheLoadingThread = BaseVideoTexture::GetVideoTextureCount();
        DeleteObject(failed);
    });
    // Joining comes before the main thread looks at the pointer and the count, which the loading
    // thread writes without a lock.
    loading.join();
    ASSERT_NE(nullptr, read);
    m_Textures.push_back(read);
    EXPECT_EQ(before, seenByTheLoadingThread);
    EXPECT_EQ(before, BaseVideoTexture::GetVideoTextureCount());

    const std::vector<uint8_t> bytes = WriteTestMovie(FlatColourMovie(16, 16, 10));
    read->SetMovieData(bytes.data(), bytes.size());
    // The second wake must leave the count at one above the start; a texture listed twice would be
    // counted twice.
    for (int wake = 0; wake < 2; ++wake)
    {
        read->AwakeAfterLoad(kAwakeLoadedOnLoadingThreadAndIntegrated);
        EXPECT_EQ(before + 1, BaseVideoTexture::GetVideoTextureCount());
    }
    read->Play();
    Device().ClearCalls();
    Step(kFrameStep);
    // Going through the shared update instead of the playback shows that the texture is really
    // reached by the walk, not just counted.
    BaseVideoTexture::UpdateVideoTextures();
    EXPECT_GT(Device().Count(GfxCall::UploadTextureSubData2D), 0) << "the woken texture is updated";
}

TEST_F(MovieTest, AStoredMovieIsReadyToPlayOnceItsHeadersParse)
{
    // A stored movie has all its bytes from the start, so no download progress or estimate enters
    // into readiness.
    MovieTexture& texture = NewMovieTexture(WriteTestMovie(FlatColourMovie(16, 16, 1)));
    EXPECT_TRUE(texture.IsReadyToPlay());
}

TEST_F(MovieTest, AStreamedMovieWaitsForItsHeaderBytesAndEstimatesTheRest)
{
    TestMovieOptions stated = FlatColourMovie(64, 64, 30);
    // Noise makes the pictures compress badly, which gives the short movie enough bytes for the
    // amounts the cases receive.
    stated.noisePictures = true;
    stated.videoComments.push_back("DURATION=2.0");
    TestMovieOptions unstated = FlatColourMovie(64, 64, 30);
    unstated.noisePictures = true;
    unstated.videoTargetBitrate = 160000;
    const std::vector<uint8_t> statedBytes = WriteTestMovie(stated);
    const std::vector<uint8_t> unstatedBytes = WriteTestMovie(unstated);
    // ReceiveUpTo copies from this vector without checking its length, so the movie must hold the
    // 20000 bytes the cases ask for.
    ASSERT_GT(unstatedBytes.size(), 20000u);

    struct Case
    {
        const char* name;
        const std::vector<uint8_t>* bytes;
        size_t received;
        // The fraction is what scales the received bytes up to a whole size. At 0 there is nothing
        // to scale by, so the last case is not ready even though its estimate is 0 s.
        float progress;
        float estimate;
        bool ready;
    };
    // Without a stated duration: 20000 bytes at half the download make 40000, which take 2 s at
    // 160000 bits per second; ready while the rest is estimated under 2.2 s.
    const Case cases[] = {
        {"10000 bytes: headers may not be complete", &statedBytes, 10000, 0.5f, 0.0f, false},
        {"stated 2 s, 2.1 s to go", &statedBytes, 16384, 0.5f, 2.1f, true},
        {"stated 2 s, 2.3 s to go", &statedBytes, 16384, 0.5f, 2.3f, false},
        {"estimated 2 s, 2.1 s to go", &unstatedBytes, 20000, 0.5f, 2.1f, true},
        {"estimated 2 s, 2.3 s to go", &unstatedBytes, 20000, 0.5f, 2.3f, false},
        {"no progress yet", &unstatedBytes, 20000, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GrowingDownload* download = new GrowingDownload();
        // The test holds its own reference, so the download outlives the checks whatever the
        // texture does. The count of 2 below is this reference plus the texture's.
        download->Retain();
        download->ReceiveUpTo(*c.bytes, c.received);
        download->SetProgress(c.progress);
        download->SetEstimate(c.estimate);
        MovieTexture* texture = static_cast<MovieTexture*>(CreateObjectOfClass(ClassID::MovieTexture));
        m_Textures.push_back(texture);
        texture->SetMovieStream(download);
        EXPECT_EQ(download->GetRefCount(), 2);
        EXPECT_EQ(texture->IsReadyToPlay(), c.ready);
        // Loading depends only on the number of bytes received, so a movie can be loaded and still
        // not be ready to play.
        EXPECT_EQ(texture->GetMoviePlayback().IsLoaded(), c.received >= MoviePlayback::kStreamHeaderBytes);
        download->Release();
    }
}

TEST_F(MovieTest, AStreamedMovieThatRunsOutOfBytesWaitsUntilTheDownloadEnds)
{
    // Enough flat frames that the movie is several times the header threshold.
    const TestMovieOptions options = FlatColourMovie(64, 64, 400);
    const std::vector<uint8_t> bytes = WriteTestMovie(options);
    // Bytes must be left over after the header threshold, or the download would have nothing to
    // trickle in while the movie plays.
    ASSERT_GT(bytes.size(), MoviePlayback::kStreamHeaderBytes + 4096);
    // Held by the texture from here on; deleted with it.
    GrowingDownload* download = new GrowingDownload();
    download->Retain();
    download->ReceiveUpTo(bytes, MoviePlayback::kStreamHeaderBytes);
    MovieTexture* texture = static_cast<MovieTexture*>(CreateObjectOfClass(ClassID::MovieTexture));
    m_Textures.push_back(texture);
    texture->SetMovieStream(download);
    download->Release();
    texture->Play();
    ASSERT_TRUE(texture->IsPlaying());

    std::vector<uint32_t> shown;
    size_t received = MoviePlayback::kStreamHeaderBytes;
    // The 400 frames last 25 s; 2000 steps allow 125 s, which leaves time for the waits.
    for (int i = 0; i < 2000 && texture->IsPlaying(); ++i)
    {
        // The bytes trickle in; the movie never runs ahead of them, and never stops for them.
        if (i % 4 == 0 && received < bytes.size())
        {
            // Every fourth step brings 300 bytes, which is 1200 bytes per second of movie time.
            // The last portion is cut to what remains.
            received = std::min(bytes.size(), received + 300);
            download->ReceiveUpTo(bytes, received);
            // The download is marked done only together with its last bytes, since from then on
            // running out of data means the end of the movie.
            download->SetDone(received == bytes.size());
        }
        Step(kFrameStep);
        if (texture->GetMoviePlayback().Update())
            shown.push_back(UniformFrameColour(*texture));
        // A stop is allowed only after the last byte has arrived.
        EXPECT_TRUE(texture->IsPlaying() || received == bytes.size());
    }
    EXPECT_FALSE(texture->IsPlaying());
    ASSERT_FALSE(shown.empty());
    // In order; a frame whose time passed while its bytes were missing may be skipped.
    size_t next = 0;
    // This matches the shown colours as a subsequence of the movie's frames. If frames A B C D are
    // shown as A C D, next stops at 0, 2 and 3; if they come as A C B, it runs on to 4 and the
    // check fails.
    for (uint32_t colour : shown)
    {
        while (next < options.frames.size() && ExpectedTexel(options.frames[next]) != colour)
            ++next;
        EXPECT_LT(next, options.frames.size()) << "a frame out of order or of a colour not in the movie";
    }
    // Only LockPartialData raises this count, not Append, so it shows that the playback takes the
    // lock when it reads the growing buffer.
    EXPECT_GT(download->GetLockCount(), 0);
}

TEST_F(MovieTest, TheStoredLayoutIsNameLoopClipAndMovieBytes)
{
    MovieTexture& texture = NewMovieTexture(WriteTestMovie(FlatColourMovie(16, 16, 1)));
    // Looping is off unless set, so turning it on lets the read-back below show that the value was
    // really stored.
    texture.SetLoop(true);
    const std::vector<std::string> expected = {
        "Base MovieTexture 0",
        "  m_Name string 1",
        "  m_Loop bool 4000",
        "  m_AudioClip PPtr<AudioClip> 10",
        "    m_FileID SInt32 11",
        "    m_PathID SInt32 11",
        "  m_MovieData vector 4001",
        "    Array Array 1",
        "      size SInt32 1",
        "      data UInt8 1",
    };
    EXPECT_EQ(managertransfertest::Outline(managertransfertest::TypeTreeOf(texture)), expected);

    const std::vector<uint8_t> stored = managertransfertest::Write(texture);
    MovieTexture* read = static_cast<MovieTexture*>(CreateObjectOfClass(ClassID::MovieTexture));
    m_Textures.push_back(read);
    managertransfertest::Read(*read, stored);
    // Waking comes after reading, because that is when the movie is set up from the bytes; the
    // width of 16 shows that they were parsed.
    read->AwakeAfterLoad(0);
    EXPECT_TRUE(read->GetLoop());
    EXPECT_EQ(read->GetMovieData(), texture.GetMovieData());
    EXPECT_TRUE(read->IsReadyToPlay());
    EXPECT_EQ(read->GetVideoWidth(), 16);
}
