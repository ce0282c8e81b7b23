// Cube maps and volume textures: the sizes they refuse, their device uploads (the six faces, the
// volume levels repacked from the stored slices) and the refusal of a cube map without six faces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Graphics/TextureObjectTest.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TransferTestSupport.h"

namespace
{
// Keeps the bytes of every volume upload, which the caller frees right after the call.
class VolumeCapturingDevice : public RecordingGfxDevice
{
public:
    // Records the call through the base class, then works out how many bytes the levels take,
    // halving each side down to 1, and copies them. A 4x4x4 Alpha8 volume with 3 levels gives 64 +
    // 8 + 1 = 73 bytes. A later upload replaces the copy, so it holds the latest one.
    void UploadTexture3D(TextureID texture, const uint8_t* data, int width, int height, int depth,
                         TextureFormat format, int mipCount, uint32_t uploadFlags) override
    {
        RecordingGfxDevice::UploadTexture3D(texture, data, width, height, depth, format, mipCount, uploadFlags);
        size_t bytes = 0;
        for (int level = 0; level < mipCount; ++level)
            bytes += static_cast<size_t>(CalculateImageSize(std::max(width >> level, 1), std::max(height >> level, 1),
                                                            format)) *
                     std::max(depth >> level, 1);
        uploaded.assign(data, data + bytes);
    }
    std::vector<uint8_t> uploaded;
};

// Turns both capabilities on after the base SetUp, so nothing done there can undo them. As this
// runs before each test, a test may switch one off without restoring it.
class CubemapTexture3DTest : public TextureObjectTest
{
protected:
    void SetUp() override
    {
        TextureObjectTest::SetUp();
        gGraphicsCaps.hasCubeMaps = true;
        gGraphicsCaps.has3DTextures = true;
    }
};

TEST_F(CubemapTexture3DTest, CubemapSizesAreCheckedAndAlwaysGiveSixFaces)
{
    // The error is the message expected in the log and is null for accepted sizes.
    struct Case
    {
        int width, height, imageCount;
        bool accepted;
        const char* error;
    };
    // 64x32 has power-of-two sides and fails only for not being square, 48x48 the other way round.
    // 16x48 breaks both rules and must give the power-of-two message. The case with an image count
    // of 1 is accepted and must still end up with six faces.
    const Case cases[] = {
        {64, 32, 6, false, "Cubemap faces must be square"},
        {48, 48, 6, false, "Texture has non-power of two size"},
        {16, 48, 6, false, "Texture has non-power of two size"},
        {16, 16, 1, true, nullptr},
        {32, 32, 6, true, nullptr},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        Cubemap& cubemap = NewTextureOfClass<Cubemap>();
        EXPECT_EQ(c.accepted, cubemap.InitTexture(c.width, c.height, kTexFormatARGB32, 0, c.imageCount))
            << c.width << "x" << c.height;
        if (c.accepted)
        {
            EXPECT_EQ(6, cubemap.GetImageCount());
            // The complete image size is that of one face, not of all six: 16 * 16 * 4 = 1024
            // bytes without mipmaps.
            EXPECT_EQ(c.width * c.width * 4, cubemap.GetCompleteImageSize());
            EXPECT_TRUE(log.IsEmpty()) << log.Dump();
        }
        else
        {
            EXPECT_EQ(1, log.CountOf(c.error)) << c.width << "x" << c.height << "\n" << log.Dump();
        }
    }
}

TEST_F(CubemapTexture3DTest, CubemapUploadsSixFacesAndClamps)
{
    Cubemap& cubemap = NewTextureOfClass<Cubemap>();
    ASSERT_TRUE(cubemap.InitTexture(16, 16, kTexFormatARGB32, kTexture2DInitMipMap, 6));
    // Starts from a wrap mode other than the one expected below, so the check shows that the
    // upload itself changed it to 1.
    cubemap.GetSettings().m_WrapMode = 0;
    cubemap.UpdateImageDataDontTouchMipmap();

    ASSERT_EQ(1, Device().Count(GfxCall::UploadTextureCube));
    const RecordedGfxCall& call = Device().Last(GfxCall::UploadTextureCube);
    // The recorded call carries the byte size of a single face, then the side, and in ints[4] the
    // level count: 16, 8, 4, 2 and 1 make 5.
    EXPECT_EQ(cubemap.GetCompleteImageSize(), call.ints[1]);
    EXPECT_EQ(16, call.ints[2]);
    EXPECT_EQ(5, call.ints[4]);
    // The cube upload must replace the plain 2D upload, not come on top of it.
    EXPECT_EQ(0, Device().Count(GfxCall::UploadTexture2D));
    EXPECT_EQ(1, cubemap.GetSettings().m_WrapMode);
    EXPECT_EQ(kTexDimCube, cubemap.GetDimension());
    EXPECT_TRUE(cubemap.IsUploaded());
}

TEST_F(CubemapTexture3DTest, CubemapWithoutSixFacesOrDeviceSupportUploadsNothing)
{
    {
        // Six faces are read from the image data: a cube map holding one would be read past its end.
        LogCapture log;
        Cubemap& cubemap = NewTextureOfClass<Cubemap>();
        // The qualified call runs the base class version and so skips the cube map's own, which
        // would have made six faces.
        ASSERT_TRUE(cubemap.Texture2D::InitTexture(16, 16, kTexFormatARGB32, 0, 1));
        cubemap.UpdateImageDataDontTouchMipmap();
        EXPECT_EQ(0, Device().Count(GfxCall::UploadTextureCube));
        EXPECT_FALSE(cubemap.IsUploaded());
        // The logged message is the text of the condition that stopped the upload.
        EXPECT_EQ(1, log.CountOf("GetGLWidth() != GetGLHeight() || m_ImageCount != 6")) << log.Dump();
    }
    {
        // Here the cube map itself is well formed, so only the lacking device support can hold the
        // upload back.
        gGraphicsCaps.hasCubeMaps = false;
        Cubemap& cubemap = NewTextureOfClass<Cubemap>();
        ASSERT_TRUE(cubemap.InitTexture(16, 16, kTexFormatARGB32, 0, 6));
        cubemap.UpdateImageDataDontTouchMipmap();
        EXPECT_EQ(0, Device().Count(GfxCall::UploadTextureCube));
        EXPECT_FALSE(cubemap.IsUploaded());
    }
}

TEST_F(CubemapTexture3DTest, VolumeSizesAndLevelCounts)
{
    struct Case
    {
        int width, height, depth;
        bool accepted;
        int levels;
    };
    // Levels go on until the largest of the three sides reaches 1. For 4x4x16 that is the depth:
    // 16, 8, 4, 2, 1 give 5 levels, where a 4x4 slice alone would give 3. The refused cases have
    // one bad side each, the depth 6 and the width 12.
    const Case cases[] = {
        {16, 16, 8, true, 5},
        {4, 4, 16, true, 5},
        {16, 16, 6, false, 0},
        {12, 16, 8, false, 0},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        Texture3D& volume = NewTextureOfClass<Texture3D>();
        EXPECT_EQ(c.accepted, volume.InitTexture(c.width, c.height, kTexFormatAlpha8, kTexture2DInitMipMap, c.depth))
            << c.width << "x" << c.height << "x" << c.depth;
        if (!c.accepted)
        {
            EXPECT_EQ(1, log.CountOf("Texture has non-power of two size")) << log.Dump();
            continue;
        }
        // Drops calls recorded earlier, so the count below belongs to this volume alone.
        Device().ClearCalls();
        volume.UpdateImageDataDontTouchMipmap();
        ASSERT_EQ(1, Device().Count(GfxCall::UploadTexture3D));
        const RecordedGfxCall& call = Device().Last(GfxCall::UploadTexture3D);
        EXPECT_EQ(c.depth, call.ints[3]);
        EXPECT_EQ(c.levels, call.ints[5]) << c.width << "x" << c.height << "x" << c.depth;
        EXPECT_EQ(kTexDim3D, volume.GetDimension());
        EXPECT_TRUE(volume.IsUploaded());
    }
}

TEST_F(CubemapTexture3DTest, AStoredVolumeWithoutTexelsUploadsNothing)
{
    // Byte offsets of the fields after the name "Fog" (4-byte length, 3 bytes, padded to 8).
    const size_t width = 8, height = 12, imageCount = 28;
    const struct
    {
        const char* what;
        size_t offset;
    } cases[] = {{"no slices", imageCount}, {"no width", width}, {"no height", height}};
    Texture3D& volume = NewTextureOfClass<Texture3D>();
    ASSERT_TRUE(volume.InitTexture(4, 4, kTexFormatAlpha8, kTexture2DInitMipMap, 4));
    volume.SetName("Fog");
    const std::vector<uint8_t> good = managertransfertest::Write(volume);
    // The offsets are fixed by hand, so they are first checked to land on fields holding 4; if the
    // stored layout moves, the test stops here.
    ASSERT_EQ(4, transfertest::ReadInt32At(good, width));
    ASSERT_EQ(4, transfertest::ReadInt32At(good, height));
    ASSERT_EQ(4, transfertest::ReadInt32At(good, imageCount));
    for (const auto& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        // Zeroes one stored 32-bit field and keeps everything else, including the image data, so
        // the loaded object has texels in store but a shape that claims none.
        std::memset(&bytes[c.offset], 0, 4);
        Texture3D& copy = NewTextureOfClass<Texture3D>();
        managertransfertest::Read(copy, bytes);
        Device().ClearCalls();
        // Loading ends here, and this is the step that would upload. Both the upload and the
        // packing must cope with the empty shape.
        copy.AwakeAfterLoad(0);
        EXPECT_EQ(0, Device().Count(GfxCall::UploadTexture3D)) << c.what;
        EXPECT_TRUE(copy.PackVolumeLevels().empty()) << c.what;
    }
}

TEST_F(CubemapTexture3DTest, MipMappedVolumeIsRepackedLevelByLevel)
{
    VolumeCapturingDevice device;
    // The fixture's device comes back even when an assertion ends the test early.
    struct DeviceSwap
    {
        // The member initialiser runs before the constructor body, so this is the device in use
        // before the swap.
        GfxDevice* previous = GetGfxDevicePointer();
        explicit DeviceSwap(GfxDevice* device) { SetGfxDevice(device); }
        ~DeviceSwap() { SetGfxDevice(previous); }
    };
    // Declared after the capturing device and so destroyed before it: the old device is back in
    // place before the capturing one goes away.
    DeviceSwap swap(&device);
    Texture3D& volume = NewTextureOfClass<Texture3D>();
    ASSERT_TRUE(volume.InitTexture(4, 4, kTexFormatAlpha8, kTexture2DInitMipMap, 4));
    // Every texel of slice z, level l holds 16 * z + l.
    const int sliceLevels = volume.CountGLMipmaps();
    for (int z = 0; z < 4; ++z)
    {
        for (int level = 0; level < sliceLevels; ++level)
        {
            // Each slice keeps its own chain of 2D levels, one after the other, so the offset
            // counts from the start of slice z: level 0 takes 16 bytes and level 1 begins at byte
            // 16.
            const int offset = CalculateImageMipMapSize(4, 4, kTexFormatAlpha8, level);
            const int bytes = CalculateImageSize(std::max(4 >> level, 1), std::max(4 >> level, 1), kTexFormatAlpha8);
            // The value names both slice and level: slice 2, level 1 holds 33.
            std::memset(volume.GetRawImageData(z) + offset, 16 * z + level, bytes);
        }
    }
    volume.UpdateImageDataDontTouchMipmap();

    // Level 0: 4 slices of 4x4; level 1: slices 0 and 2 at 2x2; level 2: slice 0 at 1x1.
    std::vector<uint8_t> expected;
    for (int z = 0; z < 4; ++z)
        expected.insert(expected.end(), 16, static_cast<uint8_t>(16 * z));
    // Level l takes each 2^l-th slice as it is, without blending neighbours. Level 1 must
    // therefore hold 1 and 33; averaging slices 0 and 1 would give 9 instead.
    for (int z : {0, 2})
        expected.insert(expected.end(), 4, static_cast<uint8_t>(16 * z + 1));
    // The single texel of the last level comes from slice 0: 16 * 0 + 2.
    expected.push_back(2);
    // The bytes given to the device and those returned by a direct call to the packing must be the
    // same.
    EXPECT_EQ(expected, device.uploaded);
    EXPECT_EQ(expected, volume.PackVolumeLevels());
}

TEST_F(CubemapTexture3DTest, StoredShapesTheDeviceCannotTakeAreRefusedAtLoad)
{
    // Stored sizes bypass InitTexture's checks; the uploads take the stored size as the device
    // texture's own, so any of these would be read past its data. The good shapes upload, and
    // the reading device reads every byte they claim.
    const struct
    {
        // Chooses the class under test; images counts slices for a volume and faces for a cube
        // map.
        bool volume;
        int width, height, images, format;
        const char* error; // nullptr: loads and uploads
    } cases[] = {
        {true, 3, 3, 2, kTexFormatAlpha8, "Texture3D 'Asset' has a size that is not a power of two: 3x3x2"},
        {true, 4, 4, 3, kTexFormatRGB24, "Texture3D 'Asset' has a size that is not a power of two: 4x4x3"},
        {true, 8, 4, 2, kTexFormatARGB32, nullptr},
        {false, 8, 4, 6, kTexFormatARGB32, "Cubemap 'Asset' needs six square faces whose side is a power of two, "
                                           "not 6 of 8x4"},
        {false, 6, 6, 6, kTexFormatRGB24, "Cubemap 'Asset' needs six square faces whose side is a power of two, "
                                          "not 6 of 6x6"},
        {false, 8, 8, 1, kTexFormatRGB24, "Cubemap 'Asset' needs six square faces whose side is a power of two, "
                                          "not 1 of 8x8"},
        {false, 8, 8, 6, kTexFormatDXT1, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << (c.volume ? "volume " : "cube ") << c.width << "x" << c.height << "x"
                                          << c.images);
        // The casts give both branches the common type Texture2D&, which the conditional needs
        // because the two classes differ.
        Texture2D& source = c.volume ? static_cast<Texture2D&>(NewTextureOfClass<Texture3D>())
                                     : static_cast<Texture2D&>(NewTextureOfClass<Cubemap>());
        // Goes through the base class version, which accepts shapes that the derived classes
        // refuse, so that such a shape can be written out and read back.
        ASSERT_TRUE(source.Texture2D::InitTexture(c.width, c.height, c.format, kTexture2DInitMipMap, c.images));
        source.SetName("Asset");
        const std::vector<uint8_t> bytes = managertransfertest::Write(source);
        // Opened after the source is made and written, so the entries counted below come from
        // loading the copy.
        LogCapture log;
        Texture2D& copy = c.volume ? static_cast<Texture2D&>(NewTextureOfClass<Texture3D>())
                                   : static_cast<Texture2D&>(NewTextureOfClass<Cubemap>());
        managertransfertest::Read(copy, bytes);
        Device().ClearCalls();
        copy.AwakeAfterLoad(0);
        const GfxCall upload = c.volume ? GfxCall::UploadTexture3D : GfxCall::UploadTextureCube;
        if (c.error != nullptr)
        {
            EXPECT_EQ(1, log.CountOf(c.error)) << log.Dump();
            // The named error must be the only entry, so a refused shape does not set off further
            // messages.
            EXPECT_EQ(1u, log.GetEntries().size()) << log.Dump();
            EXPECT_EQ(0, Device().Count(upload));
            // A refused texture also gives up its image data, so no later use can read it by the
            // wrong shape.
            EXPECT_FALSE(copy.HasImageData());
            continue;
        }
        EXPECT_TRUE(log.IsEmpty()) << log.Dump();
        ASSERT_EQ(1, Device().Count(upload));
        const int64_t levelBytes = CalculateImageSizeWithMipChain(c.width, c.height, c.format);
        // A cube map claims six equal mip chains. The 8x4x2 volume halves its depth as well, so
        // its levels are 256, 32, 8 and 4 bytes, 300 in all; from level 1 on there is one slice.
        if (!c.volume)
            EXPECT_EQ(6 * levelBytes, Device().Last(upload).claimedBytes);
        else
            EXPECT_EQ(8 * 4 * 4 * 2 + 4 * 2 * 4 + 2 * 1 * 4 + 4, Device().Last(upload).claimedBytes); // 4 levels
    }
}
} // namespace
