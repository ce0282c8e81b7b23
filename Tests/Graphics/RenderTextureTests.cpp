// Render textures on a recording device: size normalisation and creation limits, switching the
// render target, the window rectangle the screen is measured by, releasing, and the pool of
// temporary render textures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/CurrentWindowRect.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TransferTestSupport.h"
#include "Tests/External/korvex/ShaderLayerFixture.h"

namespace
{
// Exercises render textures and their pool against a device that records its calls, so a test can
// check both the object's state and what reached the device, and in which order. The fixture
// enables render textures in the global capabilities, registers the classes needed to create the
// objects, and undoes both afterwards. Textures made through its helper are deleted by the
// fixture, while those borrowed from the pool belong to the pool. Other global state, such as the
// window rectangle or the enabled switch, is put back by the test that changes it.
class RenderTextureTest : public ShaderLayerTest
{
protected:
    void SetUp() override
    {
        ShaderLayerTest::SetUp();
        // Saved before the first change, because the tests overwrite the global capabilities
        // freely and TearDown copies this back.
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps.hasRenderToTexture = true;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
        gGraphicsCaps.maxRenderTextureSize = 2048;
        ResetClassRegistryForTests();
        // The implementations have to be provided before the classes are registered, and the
        // registry is built last from the result. Without this, CreateObjectOfClass could not make
        // a RenderTexture.
        ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::Texture, &Texture::RegisterClass, nullptr, nullptr));
        ASSERT_TRUE(ProvideRenderTextureClasses());
        RegisterEngineClasses();
        Object::BuildClassRegistry();
    }

    void TearDown() override
    {
        // Goes back to the screen first, so that no texture is still the active one when the pool
        // and the fixture delete theirs. Releasing an active texture logs an error.
        RenderTexture::SetActive(nullptr);
        GetRenderBufferManager().Cleanup();
        DestroyRenderBufferManager();
        // Deleted while the classes are still registered; the registry is reset only after this
        // loop.
        for (Object* object : m_Objects)
            DeleteObject(object);
        m_Objects.clear();
        ResetClassRegistryForTests();
        gGraphicsCaps = m_SavedCaps;
        ShaderLayerTest::TearDown();
    }

    // Returns an awake texture that has no device surfaces yet; a test calls Create or SetActive
    // to get them. Depth and colour format keep their defaults, which other tests here rely on as
    // 24-bit depth and ARGB32. The fixture owns the result, so a test must not delete it.
    RenderTexture& MakeTexture(int width, int height, bool powerOfTwo = false)
    {
        RenderTexture* texture = static_cast<RenderTexture*>(CreateObjectOfClass(ClassID::RenderTexture));
        m_Objects.push_back(texture);
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->SetIsPowerOfTwo(powerOfTwo);
        texture->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        return *texture;
    }


    std::vector<int> Viewport()
    {
        int rect[4];
        Device().GetViewport(rect);
        return std::vector<int>(rect, rect + 4);
    }

    // The index of the first recorded call of the kind, or -1.
    int IndexOf(GfxCall call) const
    {
        // The cast lets this query stay const; it only reads the recorded calls. Positions count
        // from the last ClearCalls, so clear first when only the following step matters.
        const std::vector<RecordedGfxCall>& calls = const_cast<RenderTextureTest*>(this)->Device().GetCalls();
        for (size_t i = 0; i < calls.size(); ++i)
        {
            if (calls[i].call == call)
                return static_cast<int>(i);
        }
        return -1;
    }

private:
    GraphicsCaps m_SavedCaps;
    // What MakeTexture created, for TearDown to delete. Pool textures must not be added, or they
    // would be deleted twice.
    std::vector<Object*> m_Objects;
};

// Power-of-two rounding goes to the nearer power, and up on a tie: 300 is 44 from 256 but 212 from
// 512, so it becomes 256, while 384 lies midway and becomes 512. Sides below 1 become 1, and a
// cubemap takes its width for both sides, so 64 x 16 turns into 64 x 64.
TEST_F(RenderTextureTest, AwakeningNormalisesTheSizes)
{
    const struct
    {
        int width, height;
        bool powerOfTwo, cubemap;
        int expectedWidth, expectedHeight;
    } cases[] = {
        {300, 700, true, false, 256, 512}, {384, 384, true, false, 512, 512}, {3, 5, true, false, 4, 4},
        {6, 6, true, false, 8, 8},         {300, 700, false, false, 300, 700}, {0, -3, false, false, 1, 1},
        {64, 16, false, true, 64, 64},
    };
    for (const auto& c : cases)
    {
        RenderTexture* texture = static_cast<RenderTexture*>(CreateObjectOfClass(ClassID::RenderTexture));
        texture->SetWidth(c.width);
        texture->SetHeight(c.height);
        texture->SetIsPowerOfTwo(c.powerOfTwo);
        texture->SetCubemap(c.cubemap);
        texture->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        EXPECT_EQ(c.expectedWidth, texture->GetWidth()) << c.width << "x" << c.height;
        EXPECT_EQ(c.expectedHeight, texture->GetHeight()) << c.width << "x" << c.height;
        // The texel size must follow the normalised width: 1/256 for the first case, not 1/300.
        EXPECT_FLOAT_EQ(1.0f / c.expectedWidth, texture->GetTexelSizeX());
        EXPECT_EQ(kTexWrapClamp, texture->GetSettings().m_WrapMode);
        EXPECT_FALSE(texture->IsCreated());
        // Made without MakeTexture, so the fixture does not know it and the test deletes it
        // itself.
        DeleteObject(texture);
    }
}

// Both sides are halved together until the larger one fits: 4096 x 256 with a limit of 1024 takes
// two steps to 1024 x 64. A side stops at 4, so 8 x 4096 with a limit of 512 takes three steps and
// ends at 4 x 512. With a limit of 2 even 4 is too large, so creation fails and the size stays 8 x
// 8. Sizes not marked power-of-two are never halved.
TEST_F(RenderTextureTest, CreationHalvesAPowerOfTwoSizeTheDeviceRefusesButNeverBelowFour)
{
    const struct
    {
        int maximum, width, height;
        bool powerOfTwo;
        bool created;
        int expectedWidth, expectedHeight;
        const char* error;
    } cases[] = {
        {1024, 4096, 256, true, true, 1024, 64, nullptr},
        {512, 8, 4096, true, true, 4, 512, nullptr},
        {1024, 4096, 256, false, false, 4096, 256, "RenderTexture.Create failed: requested size is too large."},
        {2, 8, 8, true, false, 8, 8, "RenderTexture.Create failed: maxRenderTextureSize is too small"},
    };
    for (const auto& c : cases)
    {
        gGraphicsCaps.maxRenderTextureSize = c.maximum;
        // Opened before the texture is made, so a message from awakening would also fail the cases
        // that expect an empty log.
        LogCapture log;
        RenderTexture& texture = MakeTexture(c.width, c.height, c.powerOfTwo);
        EXPECT_EQ(c.created, texture.Create()) << c.width << "x" << c.height << " max " << c.maximum;
        EXPECT_EQ(c.created, texture.IsCreated());
        EXPECT_EQ(c.expectedWidth, texture.GetWidth());
        EXPECT_EQ(c.expectedHeight, texture.GetHeight());
        // A failure has to name the texture by its instance ID; a successful halving is silent.
        if (c.error != nullptr)
            EXPECT_TRUE(log.ContainsError(c.error, texture.GetInstanceID())) << log.Dump();
        else
            EXPECT_TRUE(log.IsEmpty()) << log.Dump();
    }
}

TEST_F(RenderTextureTest, SettersAreRefusedWhileCreatedAndTheDefaultFormatIsTheDevices)
{
    RenderTexture& texture = MakeTexture(64, 64);
    // The default is resolved to a real format, so the getter never reports the placeholder here.
    texture.SetColorFormat(kRTFormatDefault);
    EXPECT_EQ(kRTFormatARGB32, texture.GetColorFormat());

    ASSERT_TRUE(texture.Create());
    LogCapture log;
    texture.SetWidth(32);
    texture.SetHeight(32);
    texture.SetDepthFormat(kRenderTextureDepthNone);
    texture.SetColorFormat(kRTFormatRGB565);
    texture.SetCubemap(true);
    // One message from SetWidth and one from SetHeight, which share the text.
    EXPECT_EQ(2, log.CountOf("Resizing of render texture that is loaded not supported!"));
    EXPECT_TRUE(log.Contains("Setting depth of render texture that is loaded not supported!"));
    EXPECT_TRUE(log.Contains("Changing format of render texture that is loaded not supported!"));
    EXPECT_TRUE(log.Contains("Setting cubemap mode of render texture that is loaded not supported!"));
    EXPECT_EQ(64, texture.GetWidth());
    EXPECT_EQ(kRenderTextureDepth24, texture.GetDepthFormat());
    EXPECT_EQ(kRTFormatARGB32, texture.GetColorFormat());
    EXPECT_FALSE(texture.IsCubemap());
}

TEST_F(RenderTextureTest, SetActiveSwitchesTargetsAndMeasuresTheScreenByTheWindowRectangle)
{
    // Holds only while no earlier test has left another rectangle behind, which is why the restore
    // at the end matters.
    EXPECT_EQ(128.0f, GetCurrentWindowRect().width); // before the first resolution change
    // The render manager publishes its window rectangle here on every resolution change.
    const Rectf previousWindow = GetCurrentWindowRect();
    SetCurrentWindowRect(Rectf(10, 20, 300, 200));

    RenderTexture& texture = MakeTexture(64, 32);
    EXPECT_TRUE(RenderTexture::SetActive(&texture));
    EXPECT_TRUE(texture.IsCreated()); // made on first use
    EXPECT_EQ(&texture, RenderTexture::GetActive());
    EXPECT_EQ(texture.GetColorSurface(), Device().GetActiveRenderColorSurface());
    EXPECT_EQ((std::vector<int>{0, 0, 64, 32}), Viewport());

    // The same target again changes nothing, not even a viewport set since.
    Device().SetViewport(1, 2, 3, 4);
    // The result tells whether the target changed, not whether the texture is usable: false here
    // means it was already active.
    EXPECT_FALSE(RenderTexture::SetActive(&texture));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), Viewport());

    EXPECT_TRUE(RenderTexture::SetActive(nullptr));
    EXPECT_EQ(nullptr, RenderTexture::GetActive());
    // The screen is represented by an invalid surface handle.
    EXPECT_FALSE(Device().GetActiveRenderColorSurface().IsValid());
    EXPECT_EQ((std::vector<int>{10, 20, 300, 200}), Viewport());

    // Flag bit 0 leaves the viewport alone.
    Device().SetViewport(5, 6, 7, 8);
    EXPECT_TRUE(RenderTexture::SetActive(&texture, 0, 1));
    EXPECT_EQ((std::vector<int>{5, 6, 7, 8}), Viewport());
    // The rectangle is global and TearDown does not reset it. The checks above are EXPECTs, so a
    // failed one still reaches this line.
    SetCurrentWindowRect(previousWindow);
}

// A depth texture on a device that samples depth surfaces: the depth surface is made on the
// texture itself, and a colour surface without a texture still completes the target, so drawing
// into the texture never lands in the window.
TEST_F(RenderTextureTest, ADepthTextureWithNativeDepthSamplingStillGetsAColourSurfaceWithoutTexture)
{
    gGraphicsCaps.hasNativeDepthTexture = true;
    gGraphicsCaps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    RenderTexture& texture = MakeTexture(32, 16);
    texture.SetColorFormat(kRTFormatDepth);
    // Leaves only the calls made by Create, so the counts below cover this texture alone.
    Device().ClearCalls();
    ASSERT_TRUE(texture.Create());
    ASSERT_EQ(1, Device().Count(GfxCall::CreateRenderColorSurface));
    // The first recorded argument is the texture ID a surface is made on. Zero means none for
    // colour, while the depth surface must carry the texture's own ID.
    EXPECT_EQ(0, Device().Last(GfxCall::CreateRenderColorSurface).ints[0]) << "no colour texture";
    EXPECT_EQ(static_cast<int32_t>(texture.GetTextureID()), Device().Last(GfxCall::CreateRenderDepthSurface).ints[0]);
    EXPECT_TRUE(texture.GetColorSurface().IsValid());
    EXPECT_TRUE(texture.GetDepthSurface().IsValid());
    EXPECT_TRUE(RenderTexture::SetActive(&texture));
    EXPECT_EQ(texture.GetColorSurface(), Device().GetActiveRenderColorSurface());
}

TEST_F(RenderTextureTest, ReleasingTheActiveTextureHandsTheDeviceBackToTheScreenBeforeFreeingItsSurfaces)
{
    RenderTexture& texture = MakeTexture(64, 64);
    ASSERT_TRUE(RenderTexture::SetActive(&texture));
    // Drops the SetRenderTargets call from activating the texture; otherwise the search below
    // would find that one and the order check would prove nothing.
    Device().ClearCalls();

    LogCapture log;
    texture.Release();
    EXPECT_TRUE(log.ContainsError("Releasing render texture that is set to be RenderTexture.active!",
                                  texture.GetInstanceID()))
        << log.Dump();
    EXPECT_EQ(nullptr, RenderTexture::GetActive());
    EXPECT_FALSE(texture.IsCreated());
    // The device no longer renders into the freed surfaces, and it left them before they went.
    EXPECT_FALSE(Device().GetActiveRenderColorSurface().IsValid());
    EXPECT_FALSE(Device().GetActiveRenderDepthSurface().IsValid());
    // Both searches return the first call of their kind, so a retarget before the first destroy is
    // before every destroy.
    const int retarget = IndexOf(GfxCall::SetRenderTargets);
    const int destroy = IndexOf(GfxCall::DestroyRenderSurface);
    // Needed before comparing: a missing retarget gives -1, which would pass as less than any
    // destroy index.
    ASSERT_NE(-1, retarget);
    ASSERT_NE(-1, destroy);
    EXPECT_LT(retarget, destroy);

    // Created again with the same parameters on its next use.
    EXPECT_TRUE(RenderTexture::SetActive(&texture));
    EXPECT_TRUE(texture.IsCreated());
    EXPECT_EQ(64, texture.GetWidth());
}

TEST_F(RenderTextureTest, GrabPixelsCutsOffWhatLiesLeftOfOrBelowTheTarget)
{
    RenderTexture& texture = MakeTexture(32, 32);
    // The negative origin is moved to 0 and the size shrinks by the same amount: 100 - 10 = 90
    // wide, 20 - 5 = 15 high. The width is then capped at the texture's 32.
    texture.GrabPixels(-10, -5, 100, 20);
    ASSERT_EQ(1, Device().Count(GfxCall::GrabIntoRenderTexture));
    const RecordedGfxCall& grab = Device().Last(GfxCall::GrabIntoRenderTexture);
    EXPECT_EQ(0, grab.ints[0]);
    EXPECT_EQ(0, grab.ints[1]);
    EXPECT_EQ(32, grab.ints[2]); // 90 wide, capped at the texture
    EXPECT_EQ(15, grab.ints[3]);
}

TEST_F(RenderTextureTest, DisablingRenderTexturesReleasesThemAll)
{
    RenderTexture& first = MakeTexture(16, 16);
    RenderTexture& second = MakeTexture(32, 32);
    ASSERT_TRUE(first.Create());
    ASSERT_TRUE(RenderTexture::SetActive(&second));
    LogCapture log;
    // Unlike a direct Release of the active texture, this releases the second one without logging
    // an error. Create then fails silently for as long as the switch is off.
    RenderTexture::SetEnabled(false);
    EXPECT_FALSE(RenderTexture::IsEnabled());
    EXPECT_FALSE(first.IsCreated());
    EXPECT_FALSE(second.IsCreated());
    EXPECT_EQ(nullptr, RenderTexture::GetActive());
    EXPECT_FALSE(first.Create());
    EXPECT_TRUE(log.IsEmpty()) << log.Dump();
    // The switch is static and TearDown leaves it alone, so later tests would fail to create
    // anything without this.
    RenderTexture::SetEnabled(true);
}

// ---- The pool ----

TEST_F(RenderTextureTest, PoolHandsOutDistinctTexturesAndReusesAReturnedOneWithFreshSampling)
{
    RenderBufferManager& pool = GetRenderBufferManager();
    RenderTexture* first = pool.GetTempBuffer(64, 64, kRenderTextureDepth24, kRTFormatDefault, false, false);
    RenderTexture* second = pool.GetTempBuffer(64, 64, kRenderTextureDepth24, kRTFormatARGB32, false, false);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    EXPECT_STREQ("TempBuffer 1", first->GetName());
    EXPECT_STREQ("TempBuffer 2", second->GetName());
    EXPECT_EQ(4, first->GetHideFlags());
    EXPECT_FALSE(first->IsCreated()); // made on the device on first use

    // Changes the sampling as a borrower might, to show that the next borrower does not inherit
    // it.
    first->SetFilterMode(kTexFilterNearest);
    first->SetWrapMode(kTexWrapRepeat);
    pool.ReleaseTempBuffer(first);
    // The texture was requested with the default format and is found by asking for ARGB32, so
    // matching works on the resolved format.
    EXPECT_EQ(first, pool.GetTempBuffer(64, 64, kRenderTextureDepth24, kRTFormatARGB32, false, false));
    EXPECT_EQ(kTexFilterBilinear, first->GetSettings().m_FilterMode);
    EXPECT_EQ(kTexWrapClamp, first->GetSettings().m_WrapMode);

    // Any differing parameter makes a new texture.
    pool.ReleaseTempBuffer(first);
    RenderTexture* other = pool.GetTempBuffer(64, 64, kRenderTextureDepthNone, kRTFormatARGB32, false, false);
    EXPECT_NE(first, other);

    // A power-of-two request is made at its rounded size and found again by it: a 300 x 200
    // texture borrowed and returned every frame for 100 frames is one texture.
    RenderTexture* rounded = pool.GetTempBuffer(300, 200, kRenderTextureDepth24, kRTFormatARGB32, false, true);
    ASSERT_NE(nullptr, rounded);
    // 300 is nearer to 256 than to 512, and 200 is nearer to 256 (56 away) than to 128 (72 away).
    EXPECT_EQ(256, rounded->GetWidth());
    EXPECT_EQ(256, rounded->GetHeight());
    pool.ReleaseTempBuffer(rounded);
    for (int frame = 0; frame < 100; ++frame)
    {
        RenderTexture* again = pool.GetTempBuffer(300, 200, kRenderTextureDepth24, kRTFormatARGB32, false, true);
        ASSERT_EQ(rounded, again) << "frame " << frame;
        pool.ReleaseTempBuffer(again);
        // A hundred collections are far more than the sixteen that destroy an idle texture, so
        // this passes only if borrowing a texture starts its idle count afresh.
        pool.GarbageCollect();
    }
    // Another request that rounds the same takes it too; the same size without rounding does not.
    EXPECT_EQ(rounded, pool.GetTempBuffer(270, 240, kRenderTextureDepth24, kRTFormatARGB32, false, true));
    EXPECT_NE(rounded, pool.GetTempBuffer(256, 256, kRenderTextureDepth24, kRTFormatARGB32, false, false));
}

TEST_F(RenderTextureTest, PoolRefusesUnusableRequestsAndReportsStrayReleases)
{
    RenderBufferManager& pool = GetRenderBufferManager();
    EXPECT_EQ(nullptr, pool.GetTempBuffer(0, 64, 0, 0, true, false));
    // With the fifth argument true, the size must be a square power of two: 48 x 48 fails the
    // second condition, 64 x 32 the first, and 64 x 64 below is accepted.
    EXPECT_EQ(nullptr, pool.GetTempBuffer(48, 48, 0, 0, true, false));
    EXPECT_EQ(nullptr, pool.GetTempBuffer(64, 32, 0, 0, true, false));
    // The camera's pixel size: no camera is rendering.
    EXPECT_EQ(nullptr, pool.GetTempBuffer(-1, -1, 0, 0, false, false));
    EXPECT_NE(nullptr, pool.GetTempBuffer(64, 64, 0, 0, true, false));

    RenderTexture* texture = pool.GetTempBuffer(16, 16, 0, 0, false, false);
    RenderTexture& stranger = MakeTexture(16, 16);
    LogCapture log;
    // Null is ignored without a message, as is an ordinary first return.
    pool.ReleaseTempBuffer(nullptr);
    pool.ReleaseTempBuffer(texture);
    EXPECT_TRUE(log.IsEmpty()) << log.Dump();
    // The second return of the same texture counts as stray, because it is no longer among the
    // taken ones, and gets the same error as a texture the pool never made.
    pool.ReleaseTempBuffer(texture);
    pool.ReleaseTempBuffer(&stranger);
    const std::string message = "Attempting to release RenderTexture that were not gotten as a temp buffer";
    EXPECT_TRUE(log.ContainsError(message, texture->GetInstanceID()));
    EXPECT_TRUE(log.ContainsError(message, stranger.GetInstanceID()));
    // Only the one returned texture is free: the double release did not add it twice, the stranger
    // was not taken in, and the 64 x 64 one is still out.
    EXPECT_EQ(1, pool.GetFreeCount());
}

TEST_F(RenderTextureTest, AReturnedTextureSurvivesFifteenCollectionsAndIsDestroyedByTheSixteenth)
{
    RenderBufferManager& pool = GetRenderBufferManager();
    RenderTexture* texture = pool.GetTempBuffer(32, 32, 0, 0, false, false);
    ASSERT_NE(nullptr, texture);
    // Kept because the pointer dangles once the pool destroys the texture; looking up the ID stays
    // valid.
    const int32_t instanceID = texture->GetInstanceID();
    // Gives the texture device surfaces, so that the memory check further down has something to
    // see freed.
    ASSERT_TRUE(texture->Create());
    pool.ReleaseTempBuffer(texture);
    for (int frame = 1; frame <= 15; ++frame)
    {
        pool.GarbageCollect();
        ASSERT_NE(nullptr, FindObjectByInstanceID(instanceID)) << "collection " << frame;
    }
    pool.GarbageCollect();
    EXPECT_EQ(nullptr, FindObjectByInstanceID(instanceID));
    EXPECT_EQ(0, pool.GetFreeCount());
    EXPECT_EQ(0, Device().GetFrameStats().GetMemory().renderSurfaceBytes); // its surfaces went with it

    // Cleanup destroys taken and returned textures alike.
    RenderTexture* taken = pool.GetTempBuffer(8, 8, 0, 0, false, false);
    // The first 8 x 8 texture is still out, so the pool has to make another and both lists hold
    // one when Cleanup runs.
    RenderTexture* returned = pool.GetTempBuffer(8, 8, 0, 0, false, false);
    const int32_t takenID = taken->GetInstanceID();
    const int32_t returnedID = returned->GetInstanceID();
    pool.ReleaseTempBuffer(returned);
    pool.Cleanup();
    EXPECT_EQ(nullptr, FindObjectByInstanceID(takenID));
    EXPECT_EQ(nullptr, FindObjectByInstanceID(returnedID));
}
} // namespace

namespace
{
// Stored form: the name, the two sides, the depth format before the colour format, three flags
// padded to 4 bytes, then the sampling settings.
TEST_F(RenderTextureTest, StoredFieldsRoundTripInTheirOrder)
{
    // The sides differ and are not powers of two, so swapped or rounded values would show. Depth
    // and format are set to something other than their defaults for the same reason.
    RenderTexture& source = MakeTexture(300, 700);
    source.SetDepthFormat(kRenderTextureDepth16);
    source.SetColorFormat(kRTFormatRGB565);
    source.SetCubemap(false);
    const std::vector<uint8_t> bytes = managertransfertest::Write(source);
    // Ten 4-byte words: one for the empty name, two for the sides, two for the formats, one for
    // the padded flags and four for sampling, the last of which is the wrap mode.
    ASSERT_EQ(40u, bytes.size());
    const int32_t* words = reinterpret_cast<const int32_t*>(bytes.data());
    EXPECT_EQ(300, words[1]);
    EXPECT_EQ(700, words[2]);
    EXPECT_EQ(kRenderTextureDepth16, words[3]);
    EXPECT_EQ(kRTFormatRGB565, words[4]);
    EXPECT_EQ(kTexWrapClamp, words[9]);

    // Starts from another size and the default formats, so the values checked below can only come
    // from the stored bytes.
    RenderTexture& copy = MakeTexture(16, 16);
    managertransfertest::Read(copy, bytes);
    copy.AwakeAfterLoad(0);
    EXPECT_EQ(300, copy.GetWidth());
    EXPECT_EQ(700, copy.GetHeight());
    EXPECT_EQ(kRenderTextureDepth16, copy.GetDepthFormat());
    EXPECT_EQ(kRTFormatRGB565, copy.GetColorFormat());
}
} // namespace
