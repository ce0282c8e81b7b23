/*
 * Tests lights through their public setters and getters and through what they leave behind in the
 * light manager, the recording device, the global shader keywords, the log and the halo and flare
 * managers. The first fixture covers clamping, device records, the choice of main light, cookies,
 * the light list and stored data. The second adds a halo manager and a flare asset to check the
 * records that a light keeps there. Expected numbers follow from the values set in the tests and
 * from default settings such as a range of 10, so changing a default can break a test that never
 * mentions it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "External/korvex/Library/ShaderKeywords.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightSelection.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Tests/Camera/LightTestFixture.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace lighttest;
using namespace managertransfertest;

namespace
{
class LightTest : public LightTestBase
{
protected:
    LightManager& Manager() { return Settings().GetLightManager(); }
    // Counts the lights that the manager's list offers for the object's node. The tests use it to
    // see whether a light's listed bounds were refreshed, since a stale box gives the old count.
    int CandidatesFor(const LitObject& object)
    {
        GrowableByteBuffer scratch;
        return CollectLightsForObject(Manager(), object.node, false, scratch);
    }
};

// Mirrors the stored shadow fields by name, so a test can put in values directly without passing
// through the clamps of the real settings.
struct StoredShadowSettings
{
    static const char* GetTypeString() { return "ShadowSettings"; }
    int32_t type = 0, resolution = -1;
    float strength = 1;
    int32_t projection = 1;
    float bias = 0.05f, softness = 4, softnessFade = 1;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(type, "m_Type");
        transfer.Transfer(resolution, "m_Resolution");
        transfer.Transfer(strength, "m_Strength");
        transfer.Transfer(projection, "m_Projection");
        transfer.Transfer(bias, "m_Bias");
        transfer.Transfer(softness, "m_Softness");
        transfer.Transfer(softnessFade, "m_SoftnessFade");
    }
};

// Lights of version 2 stored no cookie size.
struct StoredLightV2
{
    // Carries the type name of the real light, so that its data can be read into a Light.
    static const char* GetTypeString() { return "Light"; }
    PPtr<GameObject> gameObject;
    uint8_t enabled = 1;
    int32_t type = 0;
    ColorRGBAf color = ColorRGBAf(1, 1, 1, 1);
    float intensity = 1, range = 10, spotAngle = 40;
    StoredShadowSettings shadows;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Marks the data as version 2, the version for which the cookie size has to be derived on
        // loading.
        transfer.SetFieldVersion(2);
        transfer.Transfer(gameObject, "m_GameObject");
        transfer.Transfer(enabled, "m_Enabled");
        // The enabled flag takes a single byte, so the stream is padded before the four-byte type
        // that follows.
        transfer.AlignStream();
        transfer.Transfer(type, "m_Type");
        transfer.Transfer(color, "m_Color");
        transfer.Transfer(intensity, "m_Intensity");
        transfer.Transfer(range, "m_Range");
        transfer.Transfer(spotAngle, "m_SpotAngle");
        transfer.Transfer(shadows, "m_Shadows");
    }
};
} // namespace

// Each row gets a fresh light, so one clamp cannot hide or cause another. The rows show a spot
// angle held to 1..179, an intensity to 0..8 and a softness fade to 0.1..5, while range, bias and
// softness are tested at their lower limits only. Shadow values are written straight into the
// settings, so those rows call CheckConsistency to have the limits applied.
TEST_F(LightTest, OutOfRangeSettingsAreClamped)
{
    struct Case
    {
        const char* what;
        std::function<void(Light&)> set;
        std::function<float(const Light&)> get;
        float expected;
    };
    const Case cases[] = {
        {"spot angle 0", [](Light& l) { l.SetSpotAngle(0); }, [](const Light& l) { return l.GetSpotAngle(); }, 1},
        {"spot angle 200", [](Light& l) { l.SetSpotAngle(200); }, [](const Light& l) { return l.GetSpotAngle(); }, 179},
        {"range -3", [](Light& l) { l.SetRange(-3); }, [](const Light& l) { return l.GetRange(); }, 0},
        {"intensity 9", [](Light& l) { l.SetIntensity(9); }, [](const Light& l) { return l.GetIntensity(); }, 8},
        {"intensity -1", [](Light& l) { l.SetIntensity(-1); }, [](const Light& l) { return l.GetIntensity(); }, 0},
        {"bias -1", [](Light& l) { l.GetShadowSettings().m_Bias = -1; l.CheckConsistency(); },
         [](const Light& l) { return l.GetShadowSettings().m_Bias; }, 0},
        {"softness 0.5", [](Light& l) { l.GetShadowSettings().m_Softness = 0.5f; l.CheckConsistency(); },
         [](const Light& l) { return l.GetShadowSettings().m_Softness; }, 1},
        {"softness fade 0.01", [](Light& l) { l.GetShadowSettings().m_SoftnessFade = 0.01f; l.CheckConsistency(); },
         [](const Light& l) { return l.GetShadowSettings().m_SoftnessFade; }, 0.1f},
        {"softness fade 9", [](Light& l) { l.GetShadowSettings().m_SoftnessFade = 9; l.CheckConsistency(); },
         [](const Light& l) { return l.GetShadowSettings().m_SoftnessFade; }, 5},
    };
    for (const Case& c : cases)
    {
        Light& light = MakeLight(kLightTypeSpot);
        c.set(light);
        // The row's label is printed on failure, as the line number is the same for every row.
        EXPECT_FLOAT_EQ(c.expected, c.get(light)) << c.what;
    }
}

TEST_F(LightTest, DeviceRecordFollowsTheLightType)
{
    Light& directional = MakeLight(kLightTypeDirectional, Vector3f(5, 5, 5), Vector3f(0, -1, 0));
    const DeviceLightData& sun = directional.GetDeviceLightData();
    // A w of 0 marks the position as a direction; the point light below has w = 1 and a real
    // position. The (5, 5, 5) given to the light therefore plays no part here.
    EXPECT_FLOAT_EQ(0.0f, sun.position.w);
    EXPECT_NEAR(-1.0f, sun.position.y, 1e-5f); // the forward axis: the device negates it
    EXPECT_FLOAT_EQ(0.0f, sun.quadraticAttenuation);
    // Lights that are not spots carry -1 in place of a cone angle.
    EXPECT_FLOAT_EQ(-1.0f, sun.spotAngle);

    Light& point = MakeLight(kLightTypePoint, Vector3f(1, 2, 3));
    point.SetColor(ColorRGBAf(1, 0.5f, 0.25f, 1));
    point.SetIntensity(2);
    // Fetched after the colour and intensity are set, so the record has to reflect both.
    const DeviceLightData& bulb = point.GetDeviceLightData();
    EXPECT_EQ(Vector4f(1, 2, 3, 1), bulb.position);
    EXPECT_FLOAT_EQ(0.25f, bulb.quadraticAttenuation); // 25 / 10²
    EXPECT_FLOAT_EQ(-1.0f, bulb.spotAngle);
    // Intensity scales all four channels, alpha included: (1, 0.5, 0.25, 1) x 2 = (2, 1, 0.5, 2).
    EXPECT_EQ(ColorRGBAf(2, 1, 0.5f, 2), bulb.color);

    Light& spot = MakeLight(kLightTypeSpot, Vector3f(0, 0, 0), Vector3f(1, 0, 0));
    spot.SetSpotAngle(40);
    EXPECT_FLOAT_EQ(40.0f, spot.GetDeviceLightData().spotAngle);
    EXPECT_NEAR(1.0f, spot.GetDeviceLightData().spotDirection.x, 1e-5f);
    // A changed range is seen at once: the cached record was dropped.
    spot.SetRange(5);
    // 25 / 5² = 1, where the default range of 10 would still give 0.25.
    EXPECT_FLOAT_EQ(1.0f, spot.GetDeviceLightData().quadraticAttenuation);

    point.SetLightOnDevice(3);
    // The recorded call holds the light index and then the type as integers. Its floats hold the
    // colour already scaled by intensity, with red 2 at index 0 and blue 0.5 at index 2.
    const RecordedGfxCall& call = Device().Last(GfxCall::SetLight);
    EXPECT_EQ(3, call.ints[0]);
    EXPECT_EQ(kLightTypePoint, call.ints[1]);
    EXPECT_FLOAT_EQ(2.0f, call.floats[0]);
    EXPECT_FLOAT_EQ(0.5f, call.floats[2]);
}

// Type 7 is not one the device record supports. The log entry must carry this light's instance ID,
// so that the message leads back to the object at fault.
TEST_F(LightTest, UnknownTypeIsReportedAgainstTheLight)
{
    Light& light = MakeLight(kLightTypePoint);
    light.SetType(7);
    light.GetDeviceLightData();
    EXPECT_TRUE(m_Log.ContainsError("Unsupported light type", light.GetInstanceID())) << m_Log.Dump();
}

TEST_F(LightTest, MainLightMustBeStrictlyBrighter)
{
    Light& first = MakeLight(kLightTypeDirectional);
    Light& second = MakeLight(kLightTypeDirectional);
    // Both lights have the same default brightness, so the later one does not displace the first:
    // a tie keeps the current main light.
    EXPECT_EQ(&first, Manager().GetMainLight());
    second.SetIntensity(1.5f);
    EXPECT_EQ(&second, Manager().GetMainLight());
    // Dimming the main light chooses again among every listed light.
    second.SetIntensity(0.5f);
    EXPECT_EQ(&first, Manager().GetMainLight());
    // Shadows weigh sixteen times.
    second.SetShadows(kShadowTypeSoft);
    EXPECT_EQ(&second, Manager().GetMainLight());
    // 0.5 x 16 = 8, which beats the unshadowed first light although its plain intensity is lower.
    EXPECT_FLOAT_EQ(0.5f * 16.0f, Manager().GetMainLightBrightness());
    // Removing the main light chooses again.
    second.SetEnabled(false);
    EXPECT_EQ(&first, Manager().GetMainLight());
}

// Only the two excluded lights are listed at first, so a null result means they were ruled out and
// not merely outshone. Their raised intensities make any slip in the rule show.
TEST_F(LightTest, NotImportantAndBakedLightsNeverBecomeTheMainLight)
{
    Light& notImportant = MakeLight(kLightTypeDirectional);
    notImportant.SetRenderMode(kLightRenderModeNotImportant);
    notImportant.SetIntensity(2);
    Light& baked = MakeLight(kLightTypeDirectional);
    baked.SetLightmapping(kLightmappingBakedOnly);
    baked.SetActuallyLightmapped(true);
    baked.SetIntensity(3);
    // Forces a fresh choice, so the result does not depend on which of the setters above triggered
    // one.
    Manager().RecomputeMainLight();
    EXPECT_EQ(nullptr, Manager().GetMainLight());
    // A point light is never the main light either.
    Light& point = MakeLight(kLightTypePoint);
    point.SetIntensity(4);
    EXPECT_EQ(nullptr, Manager().GetMainLight());
}

// A point light keeps only a cube cookie, a spot only a square 2D one, and a directional light a
// 2D one of any tested shape, such as 32 x 16. The keyword column shows that point and directional
// lights switch to a cookie keyword when the cookie is kept, while a spot has the same keyword
// either way.
TEST_F(LightTest, CookiesOfTheWrongKindOrShapeAreDropped)
{
    struct Case
    {
        const char* what;
        int type;
        bool cube;
        int width, height;
        bool kept;
        int keyword;
    };
    const Case cases[] = {
        {"point, 2D cookie", kLightTypePoint, false, 64, 64, false, kKeywordPoint},
        {"point, cube cookie", kLightTypePoint, true, 64, 64, true, kKeywordPointCookie},
        {"spot, cube cookie", kLightTypeSpot, true, 64, 64, false, kKeywordSpot},
        {"spot, 256 x 128 cookie", kLightTypeSpot, false, 256, 128, false, kKeywordSpot},
        {"spot, square cookie", kLightTypeSpot, false, 128, 128, true, kKeywordSpot},
        {"directional, 2D cookie", kLightTypeDirectional, false, 32, 16, true, kKeywordDirectionalCookie},
        {"directional, cube cookie", kLightTypeDirectional, true, 32, 32, false, kKeywordDirectional},
    };
    for (const Case& c : cases)
    {
        // Leaves only this row's messages in the log, both for the check and for the dump printed
        // on failure.
        m_Log.Clear();
        Light& light = MakeLight(c.type);
        // Cube rows use the width alone as the face size; their height is not read.
        Texture* cookie = c.cube ? static_cast<Texture*>(&MakeCubemap(c.width))
                                 : static_cast<Texture*>(&MakeTexture2D(c.width, c.height));
        light.SetCookie(cookie);
        EXPECT_EQ(c.kept ? cookie : nullptr, light.GetCookie()) << c.what;
        EXPECT_EQ(c.keyword, light.GetKeywordIndex()) << c.what;
        // Only a 2D cookie of unequal sides on a spot earns the message. A cube cookie on a spot
        // is dropped as well, but without this error.
        const bool notSquare = c.type == kLightTypeSpot && !c.cube && c.width != c.height;
        // Comparing with the flag checks both directions: the error must appear for the 256 x 128
        // row and stay away in the others.
        EXPECT_EQ(notSquare, m_Log.ContainsError("Spotlight cookies must be square (width and height must be equal)",
                                                 light.GetInstanceID()))
            << c.what << "\n" << m_Log.Dump();
    }
}

TEST_F(LightTest, AttenuationTextureAndLightMatrixModeFollowTheCookie)
{
    Texture2D& spotCookie = MakeTexture2D(16, 16);
    Settings().SetSpotCookie(&spotCookie);
    Light& spot = MakeLight(kLightTypeSpot);
    // Has the light work out its cookie and keyword again, now that the render settings hold a
    // spot cookie.
    spot.UpdateCookieAndKeyword();
    // With no cookie of its own, the spot takes its attenuation texture from the render settings.
    EXPECT_EQ(spotCookie.GetInstanceID(), spot.GetAttenuationTextureInstanceID());
    EXPECT_EQ(kLightMatrixSpot, spot.GetLightMatrixMode());

    Light& point = MakeLight(kLightTypePoint);
    // Fatal on failure, because the next line dereferences the pointer.
    ASSERT_NE(nullptr, GetBuiltinAttenuationTexture());
    EXPECT_EQ(GetBuiltinAttenuationTexture()->GetInstanceID(), point.GetAttenuationTextureInstanceID());
    EXPECT_EQ(kLightMatrixPoint, point.GetLightMatrixMode());

    Light& sun = MakeLight(kLightTypeDirectional);
    // An ID of 0 means no texture: a directional light does not fall off with distance.
    EXPECT_EQ(0, sun.GetAttenuationTextureInstanceID());
    EXPECT_EQ(kLightMatrixDirectional, sun.GetLightMatrixMode());

    // The keyword replaces the light bits of the global mask and leaves the others.
    SetGlobalShaderKeywords(ShaderKeywordBit(kKeywordSpot) | ShaderKeywordBit(kKeywordLightmapOn));
    // The mask starts with the spot and lightmap bits. Setting up the point light must clear the
    // spot bit, set the point bit and keep the lightmap bit.
    point.SetupShaderKeyword();
    EXPECT_EQ(ShaderKeywordBit(kKeywordPoint) | ShaderKeywordBit(kKeywordLightmapOn), GetGlobalShaderKeywords());
}

TEST_F(LightTest, TypeAndRangeChangesReshapeTheLightListBox)
{
    // A point light at the origin with range 10 cannot reach an object 100 units away ...
    Light& light = MakeLight(kLightTypePoint);
    // Stays in place throughout, so a changed count can come only from the light.
    LitObject far(Vector3f(100, 0, 0), Vector3f(1, 1, 1));
    EXPECT_EQ(0, CandidatesFor(far));
    // ... turned directional it reaches everything at once, not after its next move.
    light.SetType(kLightTypeDirectional);
    EXPECT_EQ(1, CandidatesFor(far));
    // A point light given a longer range reaches further at once as well.
    light.SetType(kLightTypePoint);
    // Back to a point light, the range is still 10 and the object is out of reach again.
    EXPECT_EQ(0, CandidatesFor(far));
    light.SetRange(200);
    // A range of 200 covers the distance of 100 with nothing but the range changed.
    EXPECT_EQ(1, CandidatesFor(far));
}

TEST_F(LightTest, ListedLightsFollowTheirTransform)
{
    Light& light = MakeLight(kLightTypePoint);
    light.SetColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1));
    // Copied by value, so it can show the position from before the move after the light's own
    // record has changed.
    const Vector4f before = light.GetDeviceLightData().position;
    LitObject far(Vector3f(100, 0, 0), Vector3f(1, 1, 1));
    EXPECT_EQ(0, CandidatesFor(far));
    // From x = 95 the object at x = 100 is 5 units away, inside the default range of 10. The light
    // is not told about the move; changing its Transform has to be enough.
    light.QueryComponent<Transform>()->SetPosition(Vector3f(95, 0, 0));
    EXPECT_EQ(1, CandidatesFor(far));
    EXPECT_EQ(Vector4f(0, 0, 0, 1), before);
    EXPECT_EQ(Vector4f(95, 0, 0, 1), light.GetDeviceLightData().position);
    // A disabled light leaves the list; enabled again it is back.
    light.SetEnabled(false);
    // -1 is the index of a light that is not in the list.
    EXPECT_EQ(-1, light.GetLightListIndex());
    EXPECT_EQ(0, CandidatesFor(far));
    light.SetEnabled(true);
    EXPECT_EQ(1, CandidatesFor(far));
}

// The first pass reads the defaults of the old layout, where a spot angle of 40 has to yield a
// cookie size of 80, twice the angle. The second pass reads bad values into the same light and
// checks that loading brings them into range.
TEST_F(LightTest, OldDataTakesTheCookieSizeFromTheSpotAngle)
{
    Light& light = MakeLight(kLightTypeSpot);
    StoredLightV2 old;
    SafeReadStored(light, old);
    CompleteLoad(light);
    EXPECT_FLOAT_EQ(40.0f, light.GetSpotAngle());
    EXPECT_FLOAT_EQ(80.0f, light.GetCookieSize());
    // Bad stored values go through the clamps, NaN included.
    old.spotAngle = 500;
    old.shadows.bias = -4;
    // NaN compares false with every number, so a clamp that only tests for "below the minimum"
    // would let it through. It must end up at the lower limit: 1 for softness and 0 for intensity.
    old.shadows.softness = std::nanf("");
    old.range = -1;
    old.intensity = std::nanf("");
    SafeReadStored(light, old);
    CompleteLoad(light);
    // Stored as 500, while the bias was -4 and the range -1; each lands on its nearest limit.
    EXPECT_FLOAT_EQ(179.0f, light.GetSpotAngle());
    EXPECT_FLOAT_EQ(0.0f, light.GetShadowSettings().m_Bias);
    EXPECT_FLOAT_EQ(1.0f, light.GetShadowSettings().m_Softness);
    EXPECT_FLOAT_EQ(0.0f, light.GetRange());
    EXPECT_FLOAT_EQ(0.0f, light.GetIntensity());
}

// Writes one light and reads the data into another. The copy starts as a point light with default
// settings, so a spot type, a range of 7 or a mask of 0x5 can only have come from the data.
TEST_F(LightTest, CurrentDataRoundTrips)
{
    Light& light = MakeLight(kLightTypeSpot);
    light.SetColor(ColorRGBAf(0.5f, 0.25f, 1, 1));
    light.SetRange(7);
    light.SetCookieSize(3);
    light.SetCullingMask(0x5);
    Light& copy = MakeLight(kLightTypePoint);
    Read(copy, Write(light));
    // Finishes the load, as for the old data above, before any value is read back.
    CompleteLoad(copy);
    EXPECT_EQ(kLightTypeSpot, copy.GetType());
    EXPECT_EQ(light.GetColor(), copy.GetColor());
    EXPECT_FLOAT_EQ(7.0f, copy.GetRange());
    EXPECT_FLOAT_EQ(3.0f, copy.GetCookieSize());
    EXPECT_EQ(0x5u, copy.GetCullingMask());
}

namespace
{
// Lights with a halo or a flare, with the level's halo manager in its slot and the flare manager.
class LightHaloAndFlareTest : public LightTestBase
{
protected:
    // Called from the base SetUp, so both sets of classes are registered by the time the
    // overriding SetUp creates a HaloManager and a Flare.
    void ProvideMoreClasses() override
    {
        ASSERT_TRUE(ProvideHaloClasses());
        ASSERT_TRUE(ProvideLensFlareClasses());
    }
    void SetUp() override
    {
        LightTestBase::SetUp();
        m_Halos = static_cast<HaloManager*>(CreateObjectOfClass(ClassID::HaloManager));
        ASSERT_NE(nullptr, m_Halos);
        // The slot is filled before any light exists, so the first halo already finds its manager.
        GetGameManagerTable().managers[kHaloManagerSlot] = m_Halos;
        m_Flare = static_cast<Flare*>(CreateObjectOfClass(ClassID::Flare));
        ASSERT_NE(nullptr, m_Flare);
        // These two strengths enter the expected values below: 0.5 in the halo colour and 0.7 in
        // the flare brightness.
        Settings().SetHaloStrength(0.5f);
        Settings().SetFlareStrength(0.7f);
    }
    // Runs in the opposite order to SetUp. Lights made by a test are still alive here and are
    // destroyed by the base TearDown, which must come last because deleting the objects above it
    // needs the class registry.
    void TearDown() override
    {
        GetGameManagerTable().managers[kHaloManagerSlot] = nullptr;
        DeleteObject(m_Halos);
        DeleteObject(m_Flare);
        LightTestBase::TearDown();
    }
    // Colour (1, 0.25, 0, 0.8), intensity 1.5, range 10, on layer 4.
    Light& MakeColouredLight(int type, const Vector3f& position, const Vector3f& forward)
    {
        Light& light = MakeLight(type, position, forward);
        // Layer 4 shows up in halo and flare records as the bit 1 << 4, which is 16.
        light.GetGameObjectPtr()->SetLayer(4);
        light.SetColor(ColorRGBAf(1, 0.25f, 0, 0.8f));
        light.SetIntensity(1.5f);
        light.SetRange(10);
        return light;
    }
    // Looks up the light's flare record, or gives null when the handle is negative, past the end
    // or refers to an unused record. The pointer leads into the manager's own vector, so it should
    // be fetched again after flares are added or removed.
    const FlareRecord* FlareOf(const Light& light) const
    {
        const std::vector<FlareRecord>& records = GetFlareManager().GetRecords();
        const int handle = light.GetFlareHandle();
        if (handle < 0 || handle >= static_cast<int>(records.size()) || !records[handle].used)
            return nullptr;
        return &records[handle];
    }

    HaloManager* m_Halos = nullptr;
    Flare* m_Flare = nullptr;
};
} // namespace

TEST_F(LightHaloAndFlareTest, AHaloFollowsTheLightWhileItIsOnAndEnabled)
{
    Light& light = MakeColouredLight(kLightTypePoint, Vector3f(1, 2, 3), Vector3f(0, 0, 1));
    EXPECT_TRUE(m_Halos->GetHalos().empty());
    light.SetDrawHalo(true);
    light.UpdateHalo();
    ASSERT_EQ(m_Halos->GetHalos().size(), 1u);
    // Read only while the light stays enabled, since disabling it below removes the record.
    const HaloRecord& record = m_Halos->GetHalos().front();
    EXPECT_EQ(record.handle, light.GetHaloHandle());
    EXPECT_EQ(record.position, Vector3f(1, 2, 3));
    // Colour times halo strength 0.5 x intensity 1.5 x alpha 0.8, in bytes.
    EXPECT_EQ(record.color, ColorRGBA32(153, 38, 0, 122));
    // Half the light's range of 10.
    EXPECT_FLOAT_EQ(record.size, 5.0f);
    EXPECT_EQ(record.layerMask, 1 << 4);

    light.SetEnabled(false);
    EXPECT_TRUE(m_Halos->GetHalos().empty());
    // No halo is a handle of 0, whereas a light without a flare has -1.
    EXPECT_EQ(light.GetHaloHandle(), 0);
    light.SetEnabled(true);
    // Enabling the light is enough to bring the halo back, with no call to UpdateHalo.
    EXPECT_EQ(m_Halos->GetHalos().size(), 1u);
    light.SetDrawHalo(false);
    light.UpdateHalo();
    EXPECT_TRUE(m_Halos->GetHalos().empty());
}

// Both rows use the same position and forward axis, so only the light type decides which of the
// two ends up in the record. Each row clears its flare at the end, leaving no record in use for
// the next one.
TEST_F(LightHaloAndFlareTest, AFlareIsKeptForAnEnabledLightWithAFlareAsset)
{
    struct Row
    {
        const char* name;
        int type;
        bool directional;
        Vector3f expectedPosition;
    } rows[] = {
        {"point light: its position", kLightTypePoint, false, Vector3f(1, 2, 3)},
        {"directional light: its forward axis", kLightTypeDirectional, true, Vector3f(0, -1, 0)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Light& light = MakeColouredLight(row.type, Vector3f(1, 2, 3), Vector3f(0, -1, 0));
        EXPECT_EQ(light.GetFlareHandle(), -1);
        // Setting the asset on an enabled light creates the record at once.
        light.SetFlare(m_Flare);
        const FlareRecord* record = FlareOf(light);
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(record->flareInstanceID, m_Flare->GetInstanceID());
        EXPECT_EQ(record->directional, row.directional);
        // Compared with a tolerance because the directional row's axis has been through a
        // quaternion.
        EXPECT_NEAR(record->position.x, row.expectedPosition.x, 1e-5f);
        EXPECT_NEAR(record->position.y, row.expectedPosition.y, 1e-5f);
        EXPECT_NEAR(record->position.z, row.expectedPosition.z, 1e-5f);
        // Colour times intensity 1.5, alpha included: 0.25 x 1.5 = 0.375 and 0.8 x 1.5 = 1.2.
        // Unlike the halo, the flare keeps its strength apart, in brightness.
        EXPECT_EQ(record->color, ColorRGBAf(1.5f, 0.375f, 0, 1.2f));
        EXPECT_FLOAT_EQ(record->brightness, 0.7f);
        EXPECT_EQ(record->layerBit, 1 << 4);
        EXPECT_EQ(record->ignoreLayers, 6);

        light.SetEnabled(false);
        EXPECT_EQ(light.GetFlareHandle(), -1);
        light.SetEnabled(true);
        EXPECT_NE(nullptr, FlareOf(light));
        // Saved now because clearing the flare resets the light's own handle to -1, and the old
        // record could not be found afterwards.
        const int handle = light.GetFlareHandle();
        light.SetFlare(nullptr);
        EXPECT_EQ(light.GetFlareHandle(), -1);
        // The released record stays in the vector, marked as unused.
        EXPECT_FALSE(GetFlareManager().GetRecords()[handle].used);
    }
}
