// Texture2D: its sizes and the two device textures of a non-power-of-two texture, the limits of
// InitTexture, pixel access and its refusals, reading back into the texture, unreadable textures,
// PNG encoding, and the stored form (with refused, inconsistent data).

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/CurrentWindowRect.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/PNGReader.h"
#include "Tests/TestSupport/TransferTestSupport.h"
#include "Tests/Graphics/CompressedBlockEncoders.h"
#include "Tests/Graphics/PhotoLikePicture.h"
#include "Tests/Graphics/TextureObjectTest.h"

namespace
{
// Builds textures whose pixels tell their own position, so a moved, lost or overwritten pixel
// shows, and picks the uploads out of the calls the device recorded.
class Texture2DTest : public TextureObjectTest
{
protected:
    Texture2D& MakeTexture()
    {
        return NewTexture2D();
    }

    // A width x height ARGB32 texture whose pixel (x, y) is (x, y, x + y, 255).
    Texture2D& MakeGradient(int width, int height, int flags = 0)
    {
        Texture2D& texture = MakeTexture();
        // EXPECT instead of ASSERT: an ASSERT returns without a value, which a function that
        // returns a reference cannot do.
        EXPECT_TRUE(texture.InitTexture(width, height, kTexFormatARGB32, flags, 1));
        // The view covers image 0, level 0. With mip maps the lower levels stay zero until
        // RebuildMipMaps is called.
        ImageReference view;
        EXPECT_TRUE(texture.GetImageView(view, 0, 0));
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                uint8_t* pixel = view.GetRowPtr(y) + x * 4;
                pixel[0] = 255; // ARGB32: alpha first
                // The casts keep the low byte, so colours repeat beyond 255: x = 299 is stored as
                // 43. Tests that compare exact colours use sizes where x + y stays below 256.
                pixel[1] = static_cast<uint8_t>(x);
                pixel[2] = static_cast<uint8_t>(y);
                pixel[3] = static_cast<uint8_t>(x + y);
            }
        }
        return texture;
    }

    // Returns copies in call order, so the list outlives a later ClearCalls. The tests read ints
    // as texture ID, dimension, width, height, format and level count, in that order.
    std::vector<RecordedGfxCall> Uploads()
    {
        std::vector<RecordedGfxCall> uploads;
        for (const RecordedGfxCall& call : Device().GetCalls())
        {
            if (call.call == GfxCall::UploadTexture2D)
                uploads.push_back(call);
        }
        return uploads;
    }

private:
};

// Each side is raised to the next power of two, 300 to 512 and 20 to 32. The texture then owns two
// device textures of that size, one with the picture stretched and one with it padded.
TEST_F(Texture2DTest, ANonPowerOfTwoTextureGoesToTheDeviceScaledAndPadded)
{
    Texture2D& texture = MakeGradient(300, 20);
    EXPECT_EQ(512, texture.GetGLWidth());
    EXPECT_EQ(32, texture.GetGLHeight());
    // The texel size follows the device size, not the 300 x 20 of the data.
    EXPECT_FLOAT_EQ(1.0f / 512, texture.GetTexelSizeX());
    EXPECT_FLOAT_EQ(1.0f / 32, texture.GetTexelSizeY());
    EXPECT_NE(texture.GetScaledTextureID(), texture.GetUnscaledTextureID());

    // Drops what was recorded while the texture was made, so the count below covers the awake step
    // alone.
    Device().ClearCalls();
    texture.AwakeAfterLoad(0);
    const std::vector<RecordedGfxCall> uploads = Uploads();
    ASSERT_EQ(2u, uploads.size());
    for (const RecordedGfxCall& upload : uploads)
    {
        EXPECT_EQ(512, upload.ints[2]);
        EXPECT_EQ(32, upload.ints[3]);
        EXPECT_EQ(kTexFormatARGB32, upload.ints[4]);
    }
    // The order is part of the check: the scaled copy goes first, the unscaled one second, and
    // afterwards GetTextureID gives the unscaled one.
    EXPECT_EQ(texture.GetScaledTextureID(), uploads[0].ints[0]);
    EXPECT_EQ(texture.GetUnscaledTextureID(), uploads[1].ints[0]);
    EXPECT_EQ(texture.GetUnscaledTextureID(), texture.GetTextureID());
    EXPECT_TRUE(texture.IsUnscaledUploaded());

    // A power-of-two texture sends its own pixels once, at its own size.
    Texture2D& square = MakeGradient(64, 16, kTexture2DInitMipMap);
    Device().ClearCalls();
    square.AwakeAfterLoad(0);
    ASSERT_EQ(1u, Uploads().size());
    EXPECT_EQ(64, Uploads()[0].ints[2]);
    // The longer side sets the chain length: 64, 32, 16, 8, 4, 2, 1 is seven levels, with the
    // height of 16 staying at 1 once it gets there.
    EXPECT_EQ(7, Uploads()[0].ints[5]); // levels
    // With no separate padded copy, the scaled texture is the one in use.
    EXPECT_EQ(square.GetScaledTextureID(), square.GetTextureID());
}

// InitTexture accepts a zero side and a zero image count, so the upload path itself has to notice
// that there is nothing to send.
TEST_F(Texture2DTest, ATextureWithoutTexelsUploadsNothing)
{
    // Sizes a file or a script may give: the power-of-two copies of a zero side would be empty
    // buffers that every level (at least 1 x 1) overruns.
    const struct
    {
        int width, height, images;
    } cases[] = {{300, 0, 1}, {0, 20, 1}, {0, 0, 1}, {16, 16, 0}};
    // Both ways to the device are tried, waking after a load and uploading again.
    for (const auto& c : cases)
    {
        Texture2D& texture = MakeTexture();
        ASSERT_TRUE(texture.InitTexture(c.width, c.height, kTexFormatARGB32, kTexture2DInitMipMap, c.images));
        Device().ClearCalls();
        texture.AwakeAfterLoad(0);
        texture.ReuploadToDevice();
        EXPECT_EQ(0, Device().Count(GfxCall::UploadTexture2D)) << c.width << "x" << c.height;
    }
}

TEST_F(Texture2DTest, InitTextureRefusesSidesAboveTenThousandAndInvalidFormats)
{
    // Sides are tested on both edges of the range: 10000 passes and 10001 fails, and a negative
    // side gives the same message as one that is too large. The message is null where the call
    // succeeds.
    const struct
    {
        int width;
        int height;
        int format;
        bool accepted;
        const char* message;
    } cases[] = {
        {10000, 1, kTexFormatAlpha8, true, nullptr},
        {10001, 1, kTexFormatAlpha8, false, "Texture has out of range widht / height"},
        {1, -1, kTexFormatAlpha8, false, "Texture has out of range widht / height"},
        {4, 4, 13, false, "TextureFormat is invalid!"},
        {4, 4, 0, false, "TextureFormat is invalid!"},
    };
    for (const auto& c : cases)
    {
        LogCapture log;
        // A filled texture is used for each case, so a refusal that had already freed or resized
        // something would show in the checks that follow.
        Texture2D& texture = MakeGradient(8, 8);
        EXPECT_EQ(c.accepted, texture.InitTexture(c.width, c.height, c.format, 0, 1)) << c.width << "x" << c.height;
        if (c.accepted)
        {
            EXPECT_EQ(c.width, texture.GetDataWidth());
            // 10000 is raised to 16384, the next power of two.
            EXPECT_EQ(16384, texture.GetGLWidth());
            continue;
        }
        EXPECT_TRUE(log.ContainsError(c.message, texture.GetInstanceID())) << log.Dump();
        // A refusal leaves the texture and its pixels as they were.
        EXPECT_EQ(8, texture.GetDataWidth());
        ASSERT_TRUE(texture.HasImageData());
        // Pixel (7, 3) of the gradient has red 7, so this fails if the old pixels were cleared or
        // replaced.
        EXPECT_FLOAT_EQ(7.0f / 255, texture.GetPixel(0, 7, 3).r);
    }
    // Bytes beyond 32 bits are refused silently: 6 images of 10000 x 10000 x 4 bytes.
    LogCapture log;
    Texture2D& texture = MakeTexture();
    // 10000 x 10000 x 4 x 6 is 2,400,000,000 bytes, above the largest signed 32-bit value of
    // 2,147,483,647, although each side and the format are valid on their own.
    EXPECT_FALSE(texture.InitTexture(10000, 10000, kTexFormatARGB32, 0, 6));
    EXPECT_TRUE(log.IsEmpty()) << log.Dump();
}

// Pixels that were not cleared would carry old heap contents into the texture, and they would
// differ from run to run.
TEST_F(Texture2DTest, InitTextureStartsEveryPixelAtZeroWhateverTheHeapHeldBefore)
{
    // The texture is drawn full and made again at the same size, so the new pixels most likely
    // land where the old ones were; a compressed format with mip maps and several images too.
    const struct
    {
        int width, height, format, flags, images;
    } cases[] = {{4, 4, kTexFormatARGB32, 0, 1},
                 {64, 32, kTexFormatRGB24, kTexture2DInitMipMap, 1},
                 {16, 16, kTexFormatDXT1, kTexture2DInitMipMap, 6}};
    for (const auto& c : cases)
    {
        Texture2D& texture = MakeTexture();
        ASSERT_TRUE(texture.InitTexture(c.width, c.height, c.format, c.flags, c.images));
        // A non-zero fill makes memory that is reused without clearing visible. The byte count
        // spans the levels and images, so the later ones are marked too.
        std::memset(texture.GetRawImageData(0), 0xA5, texture.GetImageDataBytes());
        ASSERT_TRUE(texture.InitTexture(c.width, c.height, c.format, c.flags, c.images));
        const uint8_t* bytes = texture.GetRawImageData(0);
        // Counting instead of stopping at the first bad byte lets the failure tell how much of the
        // buffer was left uncleared.
        size_t nonZero = 0;
        for (size_t i = 0; i < texture.GetImageDataBytes(); ++i)
            nonZero += bytes[i] != 0 ? 1 : 0;
        EXPECT_EQ(0u, nonZero) << c.width << "x" << c.height << " format " << c.format << ": of "
                               << texture.GetImageDataBytes() << " bytes";
    }
}

// A refused read gives white or false, a refused write changes nothing, and both log an error that
// carries the texture's instance ID.
TEST_F(Texture2DTest, PixelAccessRefusesUndefinedImagesAndLevels)
{
    // An 8 x 8 chain has levels 0 to 3 (8, 4, 2, 1), so level 4 below is the first one past the
    // end.
    Texture2D& texture = MakeGradient(8, 8, kTexture2DInitMipMap);
    const ColorRGBAf red(1, 0, 0, 1);
    std::vector<ColorRGBAf> colors(64, red);
    const struct
    {
        const char* what;
        // Lambdas without captures convert to plain function pointers, so calls with different
        // signatures fit in one table. The read cases expect 1 from pixel (0, 0), whose stored
        // colour is black, so the value cannot come from the texture.
        void (*call)(Texture2D&, std::vector<ColorRGBAf>&);
        const char* message;
    } cases[] = {
        {"GetPixel", [](Texture2D& t, std::vector<ColorRGBAf>&) { EXPECT_EQ(1.0f, t.GetPixel(1, 0, 0).g); },
         "GetPixel called on an undefined image (valid values are 0 - 0"},
        {"SetPixel", [](Texture2D& t, std::vector<ColorRGBAf>& c) { t.SetPixel(1, 0, 0, c[0]); },
         "SetPixel called on an undefined image (valid values are 0 - 0"},
        {"GetPixelBilinear",
         [](Texture2D& t, std::vector<ColorRGBAf>&) { EXPECT_EQ(1.0f, t.GetPixelBilinear(-1, 0, 0).b); },
         "GetPixelBilinear called on an undefined image (valid values are 0 - 0"},
        {"SetPixels image", [](Texture2D& t, std::vector<ColorRGBAf>& c) { t.SetPixels(0, 0, 8, 8, 64, c.data(), 0, 1); },
         "SetPixels called on an undefined image (valid values are 0 - 0"},
        {"GetPixels image",
         [](Texture2D& t, std::vector<ColorRGBAf>& c) { EXPECT_FALSE(t.GetPixels(0, 0, 8, 8, 0, 1, c.data())); },
         "GetPixels called on an undefined image (valid values are 0 - 0"},
        {"SetPixels level", [](Texture2D& t, std::vector<ColorRGBAf>& c) { t.SetPixels(0, 0, 1, 1, 1, c.data(), 4, 0); },
         "Invalid mip level"},
        {"GetPixels level",
         [](Texture2D& t, std::vector<ColorRGBAf>& c) { EXPECT_FALSE(t.GetPixels(0, 0, 1, 1, -1, 0, c.data())); },
         "Invalid mip level"},
    };
    for (const auto& c : cases)
    {
        LogCapture log;
        c.call(texture, colors);
        EXPECT_TRUE(log.ContainsError(c.message, texture.GetInstanceID())) << c.what << "\n" << log.Dump();
    }
    // Nothing was written by the refused calls.
    EXPECT_FLOAT_EQ(3.0f / 255, texture.GetPixel(0, 3, 5).r);
    // The refused writes used red, which has no green. A green of 5 at (3, 5) therefore proves
    // that the gradient is still there.
    EXPECT_FLOAT_EQ(5.0f / 255, texture.GetPixel(0, 3, 5).g);

    LogCapture log;
    // An empty rectangle is a success before anything else is looked at: image 9, level 9 and the
    // null pointer are all invalid, yet nothing is logged.
    texture.SetPixels(0, 0, 0, 8, 0, nullptr, 9, 9);
    EXPECT_TRUE(texture.GetPixels(0, 0, 8, 0, 9, 9, nullptr));
    EXPECT_TRUE(log.IsEmpty()) << log.Dump();

    // The last level exists and is written.
    texture.SetPixels(0, 0, 1, 1, 1, colors.data(), 3, 0);
    // Level 3 is the single 1 x 1 texel, which InitTexture left at zero, so a red of 1 can only
    // come from the write just made.
    ColorRGBAf read;
    ASSERT_TRUE(texture.GetPixels(0, 0, 1, 1, 3, 0, &read));
    EXPECT_EQ(1.0f, read.r);
    EXPECT_EQ(0.0f, read.g);
}

// The lower levels start at zero, so a green of 1 in them has to come from the rebuild. Averaging
// equal texels gives the same colour, which is why exact comparison works.
TEST_F(Texture2DTest, MipMapsRebuildFromTheFirstLevel)
{
    Texture2D& texture = MakeTexture();
    ASSERT_TRUE(texture.InitTexture(4, 4, kTexFormatRGBA32, kTexture2DInitMipMap, 1));
    std::vector<ColorRGBAf> green(16, ColorRGBAf(0, 1, 0, 1));
    texture.SetPixels(0, 0, 4, 4, 16, green.data(), 0, 0);
    texture.RebuildMipMaps();
    for (int level = 1; level < texture.CountMipmaps(); ++level)
    {
        ColorRGBAf read;
        // Texel (0, 0) is read because it exists in each level, down to 1 x 1.
        ASSERT_TRUE(texture.GetPixels(0, 0, 1, 1, level, 0, &read));
        EXPECT_EQ(1.0f, read.g) << "level " << level;
        EXPECT_EQ(0.0f, read.r) << "level " << level;
    }
}

// A negative source corner shortens the read and leaves the destination where it was: x = -10 with
// width 100 reads 90 columns from 0. A negative destination also moves the read start: -20 skips
// 20 source columns and reads 80.
TEST_F(Texture2DTest, ReadPixelsClipsTheRectangleToTheSourceAndTheTexture)
{
    const struct
    {
        // The first row of fields is the request, the second the rectangle and target the device
        // should be given. Past the right edge the size shrinks: a target x of 60 in a texture 128
        // wide leaves 68 columns.
        int x, y, width, height, destinationX, destinationY;
        int readX, readY, readWidth, readHeight, writeX, writeY; // readWidth 0: nothing is read
    } cases[] = {
        {-10, 0, 100, 100, 0, 0, 0, 0, 90, 100, 0, 0},
        {0, 0, 100, 100, 60, 100, 0, 0, 68, 28, 60, 100},
        {0, 0, 100, 100, -20, -30, 20, 30, 80, 70, 0, 0},
        {0, 0, 10, 10, 128, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 10, 10, -10, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        Texture2D& texture = MakeGradient(128, 128);
        Device().ClearCalls();
        texture.ReadPixels(0, c.x, c.y, c.width, c.height, c.destinationX, c.destinationY, false, false);
        // A target of 128 starts just past the texture, and -10 with width 10 ends just before it.
        // Both leave no columns, so the device must not be called.
        if (c.readWidth == 0)
        {
            EXPECT_EQ(0, Device().Count(GfxCall::ReadbackImage)) << c.destinationX << "," << c.destinationY;
            continue;
        }
        // ASSERT, because the next line takes the last recorded call and needs one to exist.
        ASSERT_EQ(1, Device().Count(GfxCall::ReadbackImage));
        const RecordedGfxCall& read = Device().Last(GfxCall::ReadbackImage);
        const int expected[6] = {c.readX, c.readY, c.readWidth, c.readHeight, c.writeX, c.writeY};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(expected[i], read.ints[i]) << "argument " << i << " of " << c.x << "," << c.destinationX << ","
                                                 << c.destinationY;
    }

    // One capture serves both refusals below; the instance IDs tell the two messages apart.
    LogCapture log;
    Texture2D& texture = MakeGradient(8, 8);
    texture.ReadPixels(1, 0, 0, 8, 8, 0, 0, false, false);
    EXPECT_TRUE(log.ContainsError("ReadPixels called on undefined image 1 (valid values are 0 - 0",
                                  texture.GetInstanceID()));
    Texture2D& alpha = MakeTexture();
    ASSERT_TRUE(alpha.InitTexture(8, 8, kTexFormatAlpha8, 0, 1));
    alpha.ReadPixels(0, 0, 0, 8, 8, 0, 0, false, false);
    EXPECT_TRUE(log.ContainsError("Unsupported image format - the texture needs to be ARGB32 or RGB24",
                                  alpha.GetInstanceID()));
}

// Reading back within the window rectangle, on the screen and in a render texture.
class Texture2DScreenReadTest : public Texture2DTest
{
protected:
    // The class registry is emptied, filled and built before the render texture is created through
    // it. The device limits are set before the target wakes, and the window rectangle is saved
    // because it is global state the tests change.
    void SetUp() override
    {
        Texture2DTest::SetUp();
        ResetClassRegistryForTests();
        ASSERT_TRUE(ProvideGraphicsClasses());
        ASSERT_TRUE(ProvideRenderTextureClasses());
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        gGraphicsCaps.hasRenderToTexture = true;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
        gGraphicsCaps.maxRenderTextureSize = 2048;
        m_PreviousWindow = GetCurrentWindowRect();
        m_Target = static_cast<RenderTexture*>(CreateObjectOfClass(ClassID::RenderTexture));
        m_Target->SetWidth(64);
        m_Target->SetHeight(64);
        m_Target->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    }

    // The target is made inactive before it is deleted, so the active render texture does not
    // point at a destroyed object. The saved window goes back before the base class cleans up.
    void TearDown() override
    {
        RenderTexture::SetActive(nullptr);
        DeleteObject(m_Target);
        SetCurrentWindowRect(m_PreviousWindow);
        Texture2DTest::TearDown();
    }

    Rectf m_PreviousWindow;
    RenderTexture* m_Target = nullptr;
};

TEST_F(Texture2DScreenReadTest, TheScreenIsReadFromTheWindowRectangleARenderTextureFromItsCorner)
{
    // A window area that does not start at the frame's corner, at fractional pixels.
    SetCurrentWindowRect(Rectf(10.75f, 20.5f, 300, 200));
    // On the screen the window corner is added and the sum truncated: 5 + 10.75 gives 15 and -3 +
    // 20.5 gives 17. In a render texture the corner plays no part, and x = -4 just cuts 4 columns,
    // leaving 12.
    const struct
    {
        bool intoRenderTexture;
        int x, y, width, height;
        int readX, readY, readWidth, readHeight;
    } cases[] = {
        {false, 0, 0, 16, 8, 10, 20, 16, 8},
        {false, 5, -3, 16, 8, 15, 17, 16, 8},
        // -15 + 10.75 truncates to -4 and -30 + 20.5 to -9: what lies outside the frame is cut off.
        {false, -15, -30, 16, 32, 0, 0, 12, 23},
        {true, 0, 0, 16, 8, 0, 0, 16, 8},
        {true, -4, 0, 16, 8, 0, 0, 12, 8},
    };
    // One 64 x 64 texture serves all cases, since each target rectangle fits inside it and only
    // the recorded source rectangle is compared.
    Texture2D& texture = MakeGradient(64, 64);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << (c.intoRenderTexture ? "render texture " : "screen ") << c.x << ","
                                          << c.y);
        // Null selects the screen. It is set for each case, so no case depends on the one before
        // it.
        RenderTexture::SetActive(c.intoRenderTexture ? m_Target : nullptr);
        Device().ClearCalls();
        texture.ReadPixels(0, c.x, c.y, c.width, c.height, 0, 0, false, false);
        ASSERT_EQ(1, Device().Count(GfxCall::ReadbackImage));
        const RecordedGfxCall& read = Device().Last(GfxCall::ReadbackImage);
        // The first four arguments are the source rectangle; the target position that follows them
        // is left out of the comparison.
        EXPECT_EQ((std::vector<int32_t>{c.readX, c.readY, c.readWidth, c.readHeight}),
                  std::vector<int32_t>(read.ints, read.ints + 4));
    }
}

// The destination is sized for the texels of the level, not for whole blocks. Guard bytes behind
// it show a write past the end.
TEST_F(Texture2DTest, ExtractLevelRGBA32WritesExactlyTheTexelsOfTheLevel)
{
    // DXT1 levels of one colour each (colour 0 of every block, opaque mode), so the level read shows.
    const uint16_t levelColors[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    // The four 565 colours above as RGBA bytes: pure red, green, blue and white, whose full or
    // empty channels expand to exactly 255 or 0.
    const uint8_t levelBytes[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    Texture2D& dxt = MakeTexture();
    ASSERT_TRUE(dxt.InitTexture(8, 8, kTexFormatDXT1, kTexture2DInitMipMap, 1));
    ASSERT_EQ(4, dxt.CountMipmaps());
    for (int level = 0; level < 4; ++level)
    {
        // Levels lie one after another. Level 0 is four DXT1 blocks of 8 bytes, so level 1 starts
        // at byte 32.
        uint8_t* blocks = dxt.GetRawImageData(0) + CalculateImageMipMapSize(8, 8, kTexFormatDXT1, level);
        const int side = std::max(8 >> level, 1);
        // The compressed size divided by 8 is the block count. The 2 x 2 and 1 x 1 levels still
        // take one whole block each.
        for (int block = 0; block < CalculateImageSize(side, side, kTexFormatDXT1) / 8; ++block)
        {
            // Colour 0 is stored low byte first, then colour 1 as zero, then index bits that are
            // all zero and so pick colour 0 for each texel. Colour 0 being the larger selects the
            // opaque mode.
            const uint8_t bytes[8] = {static_cast<uint8_t>(levelColors[level] & 0xff),
                                      static_cast<uint8_t>(levelColors[level] >> 8), 0, 0, 0, 0, 0, 0};
            std::memcpy(blocks + block * 8, bytes, 8);
        }
    }
    // 2 x 2 and 1 x 1 levels are smaller than a block: only their own texels may be written.
    const uint8_t kGuard = 0xcd;
    for (int level = 0; level < 4; ++level)
    {
        SCOPED_TRACE(::testing::Message() << "DXT1 level " << level);
        const int side = std::max(8 >> level, 1);
        const size_t bytes = static_cast<size_t>(side) * side * 4;
        // A decoded block is 4 x 4 x 4 = 64 bytes, so writing a full block for the 4-byte last
        // level would run 60 bytes into the guard. The size passed to the call leaves the guard
        // out.
        std::vector<uint8_t> destination(bytes + 64, kGuard);
        ASSERT_TRUE(dxt.ExtractLevelRGBA32(level, destination.data(), bytes));
        for (size_t texel = 0; texel < bytes / 4; ++texel)
            ASSERT_EQ(std::vector<uint8_t>(levelBytes[level], levelBytes[level] + 4),
                      std::vector<uint8_t>(destination.begin() + texel * 4, destination.begin() + texel * 4 + 4))
                << "texel " << texel;
        EXPECT_EQ(std::vector<uint8_t>(64, kGuard),
                  std::vector<uint8_t>(destination.begin() + bytes, destination.end()));
    }

    // Uncompressed levels are converted to RGBA32: the same colours the pixel reads give.
    Texture2D& argb = MakeGradient(8, 4, kTexture2DInitMipMap);
    // Without this the levels below 0 would be black and would compare equal without showing much.
    argb.RebuildMipMaps();
    for (int level = 0; level < argb.CountMipmaps(); ++level)
    {
        SCOPED_TRACE(::testing::Message() << "ARGB32 level " << level);
        // Each side halves on its own and stops at 1, so 8 x 4 goes 4 x 2, 2 x 1, 1 x 1.
        const int w = std::max(8 >> level, 1);
        const int h = std::max(4 >> level, 1);
        std::vector<ColorRGBAf> expected(static_cast<size_t>(w) * h);
        ASSERT_TRUE(argb.GetPixels(0, 0, w, h, level, 0, expected.data()));
        std::vector<uint8_t> destination(expected.size() * 4 + 64, kGuard);
        ASSERT_TRUE(argb.ExtractLevelRGBA32(level, destination.data(), expected.size() * 4));
        for (size_t texel = 0; texel < expected.size(); ++texel)
        {
            const ColorRGBAf& c = expected[texel];
            // The floats are put in RGBA order and rounded to the nearest byte, so the comparison
            // also checks that ARGB storage was reordered.
            const float channels[4] = {c.r, c.g, c.b, c.a};
            for (int channel = 0; channel < 4; ++channel)
                ASSERT_EQ(static_cast<int>(channels[channel] * 255.0f + 0.5f), destination[texel * 4 + channel])
                    << "texel " << texel << " channel " << channel;
        }
        EXPECT_EQ(kGuard, destination[expected.size() * 4]);
    }

    // Refusals.
    std::vector<uint8_t> destination(8 * 8 * 4, kGuard);
    Texture2D& pvrtc = MakeTexture();
    ASSERT_TRUE(pvrtc.InitTexture(16, 16, kTexFormatPVRTC_RGB4, 0, 1));
    // Level 0 of the 8 x 8 texture needs 256 bytes, so 255 is the largest size that has to be
    // refused. The first two cases stand on either side of the valid levels 0 to 3.
    const struct
    {
        const char* name;
        Texture2D* texture;
        int level;
        size_t bytes;
    } refused[] = {
        {"level below 0", &dxt, -1, destination.size()},
        {"level past the chain", &dxt, 4, destination.size()},
        {"destination one byte short", &dxt, 0, destination.size() - 1},
        {"no data", &MakeTexture(), 0, destination.size()},
        {"a format without a decoder", &pvrtc, 0, destination.size()},
    };
    // The capture runs over all refusals, but just the message about the short destination is
    // checked; the others are judged by their return value.
    LogCapture log;
    for (const auto& c : refused)
        EXPECT_FALSE(c.texture->ExtractLevelRGBA32(c.level, destination.data(), c.bytes)) << c.name;
    EXPECT_TRUE(log.ContainsError("ExtractLevelRGBA32: the destination is smaller than the level",
                                  dxt.GetInstanceID()))
        << log.Dump();
}

// Waking uploads the pixels and then drops the copy in memory, so later reads have nothing to work
// from and must fail with a message that explains why.
TEST_F(Texture2DTest, AnUnreadableTextureKeepsItsPixelsOnlyOnTheDevice)
{
    Texture2D& texture = MakeGradient(16, 16);
    texture.SetName("Sky");
    // Has to be set before AwakeAfterLoad, the step in which the memory is given up.
    texture.SetIsReadable(false);
    texture.AwakeAfterLoad(0);
    EXPECT_TRUE(texture.IsUploaded());
    EXPECT_FALSE(texture.HasImageData());
    EXPECT_EQ(0, texture.GetCompleteImageSize());

    LogCapture log;
    ColorRGBAf color;
    EXPECT_FALSE(texture.GetPixels(0, 0, 1, 1, 0, 0, &color));
    EXPECT_TRUE(log.ContainsError("Texture 'Sky' is not readable, the texture memory can not be accessed from "
                                  "scripts. You can make the texture readable in the Texture Import Settings.",
                                  texture.GetInstanceID()))
        << log.Dump();

    // A texture that was never given pixels has a different message from one that gave them up,
    // and its read returns white.
    Texture2D& empty = MakeTexture();
    empty.SetName("Blank");
    EXPECT_EQ(1.0f, empty.GetPixel(0, 0, 0).r);
    EXPECT_TRUE(log.ContainsError("Texture 'Blank' has no data", empty.GetInstanceID())) << log.Dump();
}

// The pixels are gone from memory after the first upload, so a device reset can be survived only
// by reading the stored file again.
TEST_F(Texture2DTest, AnUnreadableTextureIsReadAgainFromItsFileAfterADeviceReset)
{
    const std::string root = testfolder::MakeTemporaryFolder("quarn-tex2d");
    ASSERT_FALSE(root.empty());
    SetBaseFolder(root);
    {
        // Written as unreadable, so the loaded object drops its pixels as soon as it has been
        // uploaded.
        Texture2D& stored = MakeGradient(16, 8);
        stored.SetName("Stored");
        stored.SetIsReadable(false);
        DataFolderWriter writer;
        ASSERT_TRUE(writer.AddFile("sharedassets0.assets").AddObject(stored, 1));
        ASSERT_TRUE(writer.Write(root));
    }
    // Stays alive until the end of the test, because the reload goes back to the file and not just
    // the first load.
    auto manager = std::make_unique<PathTablePersistentManager>(2);
    Device().ClearCalls();
    // Turning the PPtr into a pointer loads the object. Since 16 x 8 is a power-of-two size, that
    // makes one upload and not two.
    Texture2D* loaded = PPtr<Texture2D>(manager->GetInstanceIDForLocalID("sharedassets0.assets", 1));
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(1, Device().Count(GfxCall::UploadTexture2D));
    EXPECT_FALSE(loaded->HasImageData());
    // Changed after the load, so a reload that took the settings from the file as well would undo
    // it.
    loaded->SetWrapMode(kTexWrapClamp);

    // The texture the file was written from is alive too: only the loaded one's uploads count.
    auto uploadsOfLoaded = [&] {
        // Compares the texture ID in the first argument, which keeps uploads of the source texture
        // out of the count.
        std::vector<RecordedGfxCall> uploads;
        for (const RecordedGfxCall& call : Uploads())
        {
            if (call.ints[0] == loaded->GetScaledTextureID())
                uploads.push_back(call);
        }
        return uploads;
    };
    Device().ClearCalls();
    Texture::ReloadAllTextures();
    ASSERT_EQ(1u, uploadsOfLoaded().size());
    EXPECT_EQ(16, uploadsOfLoaded()[0].ints[2]);
    // The pixels fetched for the reload are dropped again once the device has them.
    EXPECT_FALSE(loaded->HasImageData());
    // Settings changed since the load survive the reload.
    EXPECT_EQ(kTexWrapClamp, loaded->GetSettings().m_WrapMode);

    // A texture whose reload is blocked keeps what the device has.
    loaded->SetReloadBlocked(true);
    // Cleared again, since the uploads of the first reload would otherwise be counted here.
    Device().ClearCalls();
    Texture::ReloadAllTextures();
    EXPECT_TRUE(uploadsOfLoaded().empty());

    // Teardown runs from the inside out: the loaded object, then its manager, then the base folder
    // setting, and last the files themselves.
    DeleteObject(loaded);
    manager.reset();
    SetBaseFolder(std::string());
    testfolder::RemoveFolder(root);
}

// Texture rows run from the bottom up and PNG rows from the top down, so encoding has to flip the
// picture as well as reorder ARGB to RGBA.
TEST_F(Texture2DTest, EncodeToPNGKeepsThePixelsAndTheOrientation)
{
    Texture2D& texture = MakeGradient(30, 20);
    std::vector<uint8_t> png;
    ASSERT_TRUE(texture.EncodeToPNG(png));
    DecodedPNG decoded;
    std::string error;
    ASSERT_TRUE(DecodePNG(png, decoded, error)) << error;
    ASSERT_EQ(30, decoded.width);
    ASSERT_EQ(20, decoded.height);
    ASSERT_EQ(4, decoded.channels);
    for (int y = 0; y < 20; ++y)
    {
        for (int x = 0; x < 30; ++x)
        {
            // The file's first row is the texture's top row.
            const uint8_t* pixel = decoded.PixelFromTop(x, 19 - y);
            ASSERT_EQ(x, pixel[0]);
            ASSERT_EQ(y, pixel[1]);
            ASSERT_EQ(x + y, pixel[2]);
            ASSERT_EQ(255, pixel[3]);
        }
    }

    LogCapture log;
    Texture2D& alpha = MakeTexture();
    ASSERT_TRUE(alpha.InitTexture(4, 4, kTexFormatAlpha8, 0, 1));
    // A single-channel texture is refused with the same message that ReadPixels gives for it.
    EXPECT_FALSE(alpha.EncodeToPNG(png));
    EXPECT_TRUE(log.ContainsError("Unsupported image format - the texture needs to be ARGB32 or RGB24",
                                  alpha.GetInstanceID()));
}

// Writes a texture, reads it into an empty one and compares sizes, settings and pixels. A
// mip-mapped 12 x 6 texture is used so that the stored bytes hold more than one level.
TEST_F(Texture2DTest, AStoredTextureReadsBackWithItsPixels)
{
    Texture2D& texture = MakeGradient(12, 6, kTexture2DInitMipMap);
    texture.SetName("Grass");
    texture.GetSettings().m_WrapMode = kTexWrapClamp;
    const std::vector<uint8_t> bytes = managertransfertest::Write(texture);

    Texture2D& copy = MakeTexture();
    managertransfertest::Read(copy, bytes);
    EXPECT_EQ(12, copy.GetDataWidth());
    EXPECT_EQ(6, copy.GetDataHeight());
    // Not a stored field: the device width is worked out again from the 12 that was read.
    EXPECT_EQ(16, copy.GetGLWidth());
    EXPECT_TRUE(copy.HasMipMap());
    EXPECT_EQ(kTexWrapClamp, copy.GetSettings().m_WrapMode);
    ASSERT_EQ(texture.GetImageDataBytes(), copy.GetImageDataBytes());
    EXPECT_EQ(0, memcmp(texture.GetRawImageData(0), copy.GetRawImageData(0), copy.GetImageDataBytes()));
    // Writing the copy again also compares the stored fields that the checks above do not name.
    EXPECT_EQ(managertransfertest::Write(texture), managertransfertest::Write(copy));

    // Pins the name, type, order and nesting of the stored fields. The order decides where each
    // field lies in the stream, and the tests below that patch bytes by offset depend on it.
    std::string tree;
    for (const std::string& line : managertransfertest::Outline(managertransfertest::TypeTreeOf(copy)))
        tree += line + "\n";
    EXPECT_EQ("Base Texture2D 0\n"
              "  m_Name string 1\n"
              "  m_Width SInt32 10\n"
              "  m_Height SInt32 10\n"
              "  m_CompleteImageSize SInt32 10\n"
              "  m_TextureFormat SInt32 1\n"
              "  m_MipMap bool 10\n"
              "  m_IsReadable bool 0\n"
              "  m_ReadAllowed bool 4010\n"
              "  m_ImageCount SInt32 10\n"
              "  m_TextureDimension SInt32 1\n"
              "  m_TextureSettings GLTextureSettings 0\n"
              "    m_FilterMode SInt32 0\n"
              "    m_Aniso SInt32 0\n"
              "    m_MipBias float 0\n"
              "    m_WrapMode SInt32 0\n"
              "  m_LightmapFormat SInt32 0\n"
              "  image data TypelessData 4000\n"
              "    size SInt32 0\n"
              "    data UInt8 0\n",
              tree);
}

// Each case changes one field of a valid stream. The reader must log an error and leave the
// texture empty, neither keeping its old pixels nor trusting the stored sizes.
TEST_F(Texture2DTest, StoredDataThatDisagreesWithItsFieldsLeavesTheTextureEmpty)
{
    // Byte offsets of the fields after the name "Grass" (4-byte length, 5 bytes, padded to 12).
    const size_t width = 12, format = 24, imageCount = 32, byteCount = 60;
    // The true picture has 12 x 6 x 4 = 288 bytes. A width of 64 would need 1536 and three images
    // 864, more than the stream holds.
    const struct
    {
        const char* what;
        size_t offset;
        int32_t value;
    } cases[] = {
        {"a wider texture than its bytes", width, 64},
        {"a negative width", width, -4},
        {"more images than bytes", imageCount, 3},
        {"an invalid format", format, 13},
        {"fewer stored bytes than the fields need", byteCount, 16},
    };
    Texture2D& texture = MakeGradient(12, 6);
    texture.SetName("Grass");
    const std::vector<uint8_t> good = managertransfertest::Write(texture);
    // These four checks tie the offsets to known values. If the field layout moves, the test stops
    // here instead of patching some other field.
    ASSERT_EQ(12, transfertest::ReadInt32At(good, width));
    ASSERT_EQ(kTexFormatARGB32, transfertest::ReadInt32At(good, format));
    ASSERT_EQ(1, transfertest::ReadInt32At(good, imageCount));
    ASSERT_EQ(12 * 6 * 4, transfertest::ReadInt32At(good, byteCount));
    for (const auto& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        memcpy(&bytes[c.offset], &c.value, 4);
        // The stream is cut to the 16 bytes it now claims, so count and data agree with each other
        // and just the width, height and format contradict them.
        if (c.offset == byteCount)
            bytes.resize(byteCount + 4 + 16);
        LogCapture log;
        // Starts with pixels of its own, so the checks below also show that the old contents were
        // dropped.
        Texture2D& copy = MakeGradient(4, 4);
        managertransfertest::Read(copy, bytes);
        EXPECT_FALSE(copy.HasImageData()) << c.what;
        EXPECT_EQ(0, copy.GetDataWidth()) << c.what;
        // The cases log different texts, so any error that names this texture counts.
        bool logged = false;
        for (const LogCapture::Entry& entry : log.GetEntries())
            logged = logged || (entry.mode == kLogModeError && entry.context == copy.GetInstanceID());
        EXPECT_TRUE(logged) << c.what << "\n" << log.Dump();
        Device().ClearCalls();
        // The emptied texture must also wake without sending anything to the device.
        copy.AwakeAfterLoad(0);
        EXPECT_EQ(0, Device().Count(GfxCall::UploadTexture2D)) << c.what;
    }
}

// Formats whose texels are 16-bit or 32-bit numbers are swapped per number. Formats made of single
// bytes, and compressed blocks, keep their byte order.
TEST_F(Texture2DTest, ABigEndianFileSwapsSixteenAndThirtyTwoBitTexelsOnly)
{
    const struct
    {
        int format;
        int unit; // bytes swapped as one unit
    } cases[] = {{kTexFormatRGB565, 2}, {kTexFormatARGB4444, 2}, {kTexFormatARGBFloat, 4}, {kTexFormatARGB32, 1},
                 {kTexFormatDXT1, 1}};
    for (const auto& c : cases)
    {
        Texture2D& texture = MakeTexture();
        ASSERT_TRUE(texture.InitTexture(4, 4, c.format, 0, 1));
        // Each byte holds its own index. The largest case, 16 texels of 16 bytes, is 256 bytes, so
        // no value repeats and a misplaced byte is recognised.
        for (size_t i = 0; i < texture.GetImageDataBytes(); ++i)
            texture.GetRawImageData(0)[i] = static_cast<uint8_t>(i);
        // The writer swaps the fields; the pixel bytes go as they lie in memory, so a reader that
        // swaps units must reverse each one.
        const std::vector<uint8_t> bytes = managertransfertest::WriteBigEndian(texture);
        Texture2D& copy = MakeTexture();
        managertransfertest::ReadSwapped(copy, bytes);
        ASSERT_EQ(texture.GetImageDataBytes(), copy.GetImageDataBytes()) << c.format;
        for (size_t i = 0; i < copy.GetImageDataBytes(); ++i)
        {
            // Finds the byte's mirror place inside its unit. With unit 4 and i = 6, start is 4 and
            // the mirror is 4 + (3 - 2) = 5; with unit 1 it is i itself.
            const size_t start = i / c.unit * c.unit;
            const size_t mirrored = start + (c.unit - 1 - (i - start));
            ASSERT_EQ(texture.GetRawImageData(0)[mirrored], copy.GetRawImageData(0)[i]) << c.format << " byte " << i;
        }
    }
}

// The stored value survives the read unchanged and is corrected when the texture wakes, so the
// device never gets a dimension of 1 here.
TEST_F(Texture2DTest, AStoredDimensionOfOneIsRaisedAtUpload)
{
    Texture2D& texture = MakeGradient(4, 4);
    std::vector<uint8_t> bytes = managertransfertest::Write(texture);
    const size_t dimension = 28; // after an empty name, width, height, size, format, three flags, padding, count
    // Confirms the offset before the patch: 4 bytes of name length, four fields of 4, three flags
    // and one padding byte, and the image count add up to 28.
    ASSERT_EQ(kTexDim2D, transfertest::ReadInt32At(bytes, dimension));
    const int32_t one = 1;
    memcpy(&bytes[dimension], &one, 4);
    Texture2D& copy = MakeTexture();
    managertransfertest::Read(copy, bytes);
    EXPECT_EQ(1, copy.GetDimension());
    copy.AwakeAfterLoad(0);
    EXPECT_EQ(kTexDim2D, copy.GetDimension());
    // Argument 1 of the upload is the dimension.
    EXPECT_EQ(kTexDim2D, Device().Last(GfxCall::UploadTexture2D).ints[1]);
}
} // namespace

// The first two cases land exactly on 2,147,483,648, one above the largest signed 32-bit value:
// 16384 x 8192 x 16 for the scaled copy, and 8192 x 8192 x 16 x 2 for the two images.
TEST_F(Texture2DTest, ScriptSizesWhoseTextureMemoryPassesThirtyTwoBitsAreRefused)
{
    // Each image fits in 32 bits, but the power-of-two copies a non-power-of-two texture uploads
    // (or the mip chain, or the image count) would not: refused before anything is allocated,
    // the texture left as it was.
    const struct
    {
        int width, height, format, flags, images;
    } cases[] = {
        {9000, 5000, kTexFormatARGBFloat, 0, 1},                    // 720 MB, its 16384 x 8192 copy 2 GB
        {8192, 8192, kTexFormatARGBFloat, 0, 2},                     // 1 GB a slice
        {10000, 10000, kTexFormatARGB32, kTexture2DInitMipMap, 5},  // 400 MB a slice, copies at 16384
    };
    for (const auto& c : cases)
    {
        LogCapture log;
        // A small filled texture, so the checks after the refusal can tell that both its size and
        // its pixels stayed.
        Texture2D& texture = MakeGradient(4, 4);
        EXPECT_FALSE(texture.InitTexture(c.width, c.height, c.format, c.flags, c.images))
            << c.width << "x" << c.height << " format " << c.format;
        EXPECT_EQ(4, texture.GetDataWidth());
        EXPECT_TRUE(texture.HasImageData());
        EXPECT_TRUE(log.IsEmpty()) << log.Dump();
    }
    // Just inside the limit a non-power-of-two texture is made, with every buffer its size needs:
    // the upload reads all the bytes both power-of-two copies claim.
    Texture2D& texture = MakeTexture();
    ASSERT_TRUE(texture.InitTexture(1500, 900, kTexFormatARGBFloat, 0, 1));
    Device().ClearCalls();
    texture.AwakeAfterLoad(0);
    const std::vector<RecordedGfxCall> uploads = Uploads();
    ASSERT_EQ(2u, uploads.size());
    // 1500 x 900 is raised to 2048 x 1024, at 16 bytes a texel 33,554,432 bytes for each of the
    // two copies.
    for (const RecordedGfxCall& upload : uploads)
        EXPECT_EQ(int64_t(2048) * 1024 * 16, upload.claimedBytes);
}

// Compresses each level from its own pixels and decodes it again. A level that was rebuilt from
// another, or looked up by its rounded size, would come back in the wrong colour.
TEST_F(Texture2DTest, CompressKeepsEveryLevelsOwnPixelsAtAnySize)
{
    // Set before Compress is called, since the test expects an S3TC format as the result.
    gGraphicsCaps.hasS3TCCompression = true;
    // One flat colour a level, so a level taken from another shows. 5 x 12 is the shape whose
    // level 1 (2 x 6) rounds to the same power-of-two size as level 2 (1 x 3).
    const uint8_t colors[4][3] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}};
    for (const int* size : {(const int[]){5, 12}, (const int[]){16, 8}, (const int[]){7, 3}})
    {
        SCOPED_TRACE(::testing::Message() << size[0] << "x" << size[1]);
        Texture2D& texture = MakeTexture();
        ASSERT_TRUE(texture.InitTexture(size[0], size[1], kTexFormatRGB24, kTexture2DInitMipMap, 1));
        const int levels = texture.CountMipmaps();
        for (int level = 0; level < levels; ++level)
        {
            // The view gives the level's true size, so 5 x 12 is filled as 5 x 12, 2 x 6, 1 x 3
            // and 1 x 1. With five levels, as in 16 x 8, the first colour returns at level 4,
            // still different from its neighbour.
            ImageReference view;
            ASSERT_TRUE(texture.GetImageView(view, 0, level));
            for (int y = 0; y < view.GetHeight(); ++y)
                for (int x = 0; x < view.GetWidth(); ++x)
                    std::memcpy(view.GetRowPtr(y) + x * 3, colors[level % 4], 3);
        }
        texture.Compress(false);
        // RGB24 has no alpha, so the result is DXT1, and the number of levels must not change.
        ASSERT_EQ(kTexFormatDXT1, texture.GetTextureFormat());
        ASSERT_EQ(levels, texture.CountMipmaps());
        for (int level = 0; level < levels; ++level)
        {
            const size_t bytes = static_cast<size_t>(std::max(size[0] >> level, 1)) * std::max(size[1] >> level, 1) * 4;
            std::vector<uint8_t> decoded(bytes);
            ASSERT_TRUE(texture.ExtractLevelRGBA32(level, decoded.data(), bytes));
            // DXT1 keeps 5 or 6 bits a channel: 200 becomes 24 of 31, which expands to about 197.
            // The tolerance of 8 is about one 5-bit step, far less than the 160 between the test
            // colours. Alpha is expected to be opaque.
            for (size_t i = 0; i < bytes; ++i)
                ASSERT_NEAR(i % 4 == 3 ? 255 : colors[level % 4][i % 4], decoded[i], 8)
                    << "level " << level << " byte " << i;
        }
    }
}

// Compares the two settings with each other instead of with a fixed error, so the test does not
// depend on the exact output of the encoder.
TEST_F(Texture2DTest, HighQualityCompressionComesCloserToAPhotoLikePicture)
{
    gGraphicsCaps.hasS3TCCompression = true;
    const int side = 64;
    const std::vector<uint8_t> picture = photolike::MakePicture(side, side);
    // Indexed by the bool itself: 0 is the fast setting, 1 the high-quality one.
    double error[2] = {};
    for (const bool highQuality : {false, true})
    {
        Texture2D& texture = MakeTexture();
        ASSERT_TRUE(texture.InitTexture(side, side, kTexFormatRGBA32, 0, 1));
        // The picture is copied in unchanged, and the decoded RGBA bytes are later compared with
        // the same array index by index.
        std::memcpy(texture.GetRawImageData(0), picture.data(), picture.size());
        texture.Compress(highQuality);
        ASSERT_EQ(kTexFormatDXT5, texture.GetTextureFormat());
        std::vector<uint8_t> decoded(picture.size());
        ASSERT_TRUE(texture.ExtractLevelRGBA32(0, decoded.data(), decoded.size()));
        for (size_t i = 0; i < decoded.size(); ++i)
        {
            const double d = double(decoded[i]) - picture[i];
            // Squaring keeps errors of opposite sign from cancelling and weighs a large miss more
            // than several small ones. Alpha is summed along with the colours.
            error[highQuality] += d * d;
        }
    }
    EXPECT_LT(error[1], error[0]);
}

// Keeps level 0 of every 2D upload, whose data the caller frees right after the call.
class LevelZeroKeepingDevice : public RecordingGfxDevice
{
public:
    // The base class records the call first, so this device can still be asked for its calls.
    void UploadTexture2D(TextureID texture, TextureDimension dimension, const uint8_t* data, int width, int height,
                         TextureFormat format, int mipCount, uint32_t uploadFlags, int skipMipLevels,
                         int lightmapFormat) override
    {
        RecordingGfxDevice::UploadTexture2D(texture, dimension, data, width, height, format, mipCount, uploadFlags,
                                            skipMipLevels, lightmapFormat);
        // The size comes from the width, height and format of the upload, without the mip count,
        // so the copy ends where level 1 would begin.
        levelZero.emplace_back(data, data + CalculateImageSize(width, height, format));
    }
    std::vector<std::vector<uint8_t>> levelZero;
};

TEST_F(Texture2DTest, ETCLevelsOfAnySizeDecodeAndUploadScaled)
{
    // Every block the same flat colour: each level, whatever its size, must decode to it, and
    // so must the scaled RGBA copy a non-power-of-two texture uploads.
    blockencoders::ETC1Fields fields;
    // An ETC1 block has two halves, each with its own base colour. Giving both the same one makes
    // the block flat.
    for (int half = 0; half < 2; ++half)
    {
        fields.colors[half][0] = 12;
        fields.colors[half][1] = 6;
        fields.colors[half][2] = 3;
    }
    const std::array<uint8_t, 8> block = blockencoders::PackETC1Block(fields);
    const std::array<uint8_t, 64> texels = blockencoders::ExpectedETC1Texels(fields);
    const std::vector<uint8_t> colour(texels.begin(), texels.begin() + 4);
    // Compares the first and the last of the 16 texels, which lie in different halves, so a block
    // that is not flat stops the test here.
    ASSERT_EQ(colour, std::vector<uint8_t>(texels.begin() + 60, texels.end()));

    LevelZeroKeepingDevice device;
    // Makes the keeping device the current one for the rest of the test. It is declared after the
    // device, so it is undone before the device is destroyed.
    ScopedCurrentGfxDevice current(device);
    for (const int* size : {(const int[]){5, 5}, (const int[]){6, 3}, (const int[]){9, 2}})
    {
        SCOPED_TRACE(::testing::Message() << size[0] << "x" << size[1]);
        Texture2D& texture = MakeTexture();
        ASSERT_TRUE(texture.InitTexture(size[0], size[1], kTexFormatETC_RGB4, kTexture2DInitMipMap, 1));
        // The whole chain is filled in one run. Each ETC block takes 8 bytes whatever the level,
        // so the total must divide by 8.
        const int bytes = CalculateImageSizeWithMipChain(size[0], size[1], kTexFormatETC_RGB4);
        ASSERT_EQ(0, bytes % 8);
        for (int offset = 0; offset < bytes; offset += 8)
            std::memcpy(texture.GetRawImageData(0) + offset, block.data(), 8);
        for (int level = 0; level < texture.CountMipmaps(); ++level)
        {
            // Sized by texels and not by blocks: level 0 of 5 x 5 gives 100 bytes, although its
            // four blocks cover 8 x 8 texels.
            const size_t levelBytes =
                static_cast<size_t>(std::max(size[0] >> level, 1)) * std::max(size[1] >> level, 1) * 4;
            std::vector<uint8_t> decoded(levelBytes);
            ASSERT_TRUE(texture.ExtractLevelRGBA32(level, decoded.data(), decoded.size())) << "level " << level;
            for (size_t i = 0; i < levelBytes; i += 4)
                ASSERT_EQ(colour, std::vector<uint8_t>(decoded.begin() + i, decoded.begin() + i + 4))
                    << "level " << level << " texel " << i / 4;
        }
        // Emptied just before waking, so the two entries that follow belong to this texture.
        device.levelZero.clear();
        texture.AwakeAfterLoad(0);
        ASSERT_EQ(2u, device.levelZero.size());
        // The scaled copy is uploaded first, the padded one second. The padded one is not
        // compared, as it also holds texels outside the picture.
        const std::vector<uint8_t>& scaled = device.levelZero[0];
        // Four bytes a texel show that the scaled copy is no longer ETC: 5 x 5 becomes 8 x 8 and
        // 256 bytes.
        ASSERT_EQ(static_cast<size_t>(texture.GetGLWidth()) * texture.GetGLHeight() * 4, scaled.size());
        for (size_t i = 0; i < scaled.size(); i += 4)
            ASSERT_EQ(colour, std::vector<uint8_t>(scaled.begin() + i, scaled.begin() + i + 4)) << "texel " << i / 4;
    }
}
