/*
 * Checks how render settings clamp, store and pass on fog, ambient light and the spot cookie. Each
 * test drives the fixture's settings object, then reads the outcome from its getters, from the
 * global fog mode, or from the values and calls the test device has kept. Loading is covered from
 * two sides: a hand-written stored layout with an old field name and out-of-range values, and a
 * write of live settings read back into a second object. After a read of the stored layout,
 * CompleteLoad runs before the results are looked at.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "External/korvex/Library/ShaderState.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tests/Camera/LightTestFixture.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace lighttest;
using namespace managertransfertest;

namespace
{
class RenderSettingsTest : public LightTestBase
{
protected:
    const Vector4f& Builtin(int index) { return Device().GetBuiltinParamValues().GetVectorParam(index); }
};

// Older files stored the ambient colour under another name.
struct StoredRenderSettingsWithOldAmbient
{
    static const char* GetTypeString() { return "RenderSettings"; }
    bool fog = true;
    ColorRGBAf fogColor = ColorRGBAf(1, 0, 0, 1);
    int32_t fogMode = 1;
    // Above the upper limit of 1, while haloStrength at -1 lies below the lower limit of 0, so one
    // load tries both ends of the clamping.
    float fogDensity = 2;
    ColorRGBAf ambient = ColorRGBAf(0.3f, 0.4f, 0.5f, 1);
    float haloStrength = -1;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(fog, "m_Fog");
        // The flag just before takes a single byte, so the stream is padded before the colour's
        // floats.
        transfer.AlignStream();
        transfer.Transfer(fogColor, "m_FogColor");
        transfer.Transfer(fogMode, "m_FogMode");
        transfer.Transfer(fogDensity, "m_FogDensity");
        transfer.Transfer(ambient, "m_Ambient");
        transfer.Transfer(haloStrength, "m_HaloStrength");
    }
};
} // namespace

TEST_F(RenderSettingsTest, FogFactorIgnoresTheModeAndIsZeroWithoutFog)
{
    RenderSettings& settings = Settings();
    // Density is set while fog is still off, so the 0 expected next comes from the switch and not
    // from a missing density.
    settings.SetFogDensity(0.01f);
    EXPECT_FLOAT_EQ(0.0f, settings.GetFogFactor(100));
    settings.SetUseFog(true);
    for (int mode : {kFogLinear, kFogExp, kFogExp2})
    {
        settings.SetFogMode(mode);
        // The factor is 1 - exp(-density * distance): 0.01 * 100 = 1 gives 1 - 0.368 = 0.632,
        // whatever the mode.
        EXPECT_NEAR(1.0f - std::exp(-1.0f), settings.GetFogFactor(100), 1e-5f) << "mode " << mode;
        EXPECT_NEAR(0.632f, settings.GetFogFactor(100), 1e-3f) << "mode " << mode;
    }
}

TEST_F(RenderSettingsTest, FogReachesTheGlobalModeAndTheBuiltinValues)
{
    RenderSettings& settings = Settings();
    // The mode is stored even while fog is off: the global mode then reads disabled, and switching
    // fog on brings linear back without setting it again.
    settings.SetFogMode(kFogLinear);
    settings.SetUseFog(false);
    EXPECT_EQ(kFogDisabled, GetGlobalFogMode());
    settings.SetUseFog(true);
    EXPECT_EQ(kFogLinear, GetGlobalFogMode());
    settings.SetLinearFogStart(2);
    settings.SetLinearFogEnd(20);
    settings.SetFogDensity(0.5f);
    settings.SetFogColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    // A single float is spread over all four components of its builtin vector; the colour keeps
    // one channel per component.
    EXPECT_EQ(Vector4f(2, 2, 2, 2), Builtin(kShaderVecFogStart));
    EXPECT_EQ(Vector4f(20, 20, 20, 20), Builtin(kShaderVecFogEnd));
    EXPECT_EQ(Vector4f(0.5f, 0.5f, 0.5f, 0.5f), Builtin(kShaderVecFogDensity));
    EXPECT_EQ(Vector4f(0.1f, 0.2f, 0.3f, 0.4f), Builtin(kShaderVecFogColor));
}

TEST_F(RenderSettingsTest, AmbientReachesTheDeviceHalved)
{
    Device().ClearCalls();
    Settings().SetupAmbient();
    const RecordedGfxCall& call = Device().Last(GfxCall::SetAmbient);
    // The settings still hold their initial ambient here, (0.2, 0.2, 0.2, 1), and alpha is halved
    // along with the colour, so 1 arrives as 0.5.
    EXPECT_FLOAT_EQ(0.1f, call.floats[0]);
    EXPECT_FLOAT_EQ(0.1f, call.floats[1]);
    EXPECT_FLOAT_EQ(0.1f, call.floats[2]);
    EXPECT_FLOAT_EQ(0.5f, call.floats[3]);
}

TEST_F(RenderSettingsTest, OldAmbientNameAndOutOfRangeValuesLoad)
{
    RenderSettings& settings = Settings();
    StoredRenderSettingsWithOldAmbient old;
    SafeReadStored(settings, old);
    CompleteLoad(settings);
    EXPECT_EQ(ColorRGBAf(0.3f, 0.4f, 0.5f, 1), settings.GetAmbientLight());
    EXPECT_FLOAT_EQ(1.0f, settings.GetFogDensity());
    EXPECT_FLOAT_EQ(0.0f, settings.GetHaloStrength());
    EXPECT_EQ(kFogLinear, GetGlobalFogMode());
    // NaN is no way around the clamps.
    old.fogDensity = std::nanf("");
    // Comparisons with NaN are false, so a clamp built from plain comparisons can let it through.
    // Both values must come out as the lower limit, 0.
    old.haloStrength = std::nanf("");
    SafeReadStored(settings, old);
    CompleteLoad(settings);
    EXPECT_FLOAT_EQ(0.0f, settings.GetFogDensity());
    EXPECT_FLOAT_EQ(0.0f, settings.GetHaloStrength());
}

TEST_F(RenderSettingsTest, SpotCookieFallsBackToTheBuiltinOne)
{
    RenderSettings& settings = Settings();
    Texture2D& cookie = MakeTexture2D(8, 8);
    settings.SetSpotCookie(&cookie);
    EXPECT_EQ(&cookie, settings.GetSpotCookie());
    // A reference that no longer resolves takes "Soft.psd"; without default resources (as here)
    // there is none, and nothing breaks.
    DeleteObject(&cookie);
    EXPECT_EQ(nullptr, settings.GetSpotCookie());
}

TEST_F(RenderSettingsTest, CurrentDataRoundTrips)
{
    RenderSettings& settings = Settings();
    settings.SetUseFog(true);
    settings.SetFogMode(kFogExp);
    settings.SetAmbientLight(ColorRGBAf(0.7f, 0.6f, 0.5f, 1));
    settings.SetFlareStrength(0.25f);
    // A separate object starts from its own defaults, so the values found in it below must have
    // come through the written data. The test owns it and deletes it at the end.
    RenderSettings* copy = static_cast<RenderSettings*>(CreateObjectOfClass(ClassID::RenderSettings));
    Read(*copy, Write(settings));
    EXPECT_TRUE(copy->GetUseFog());
    EXPECT_EQ(kFogExp, copy->GetFogMode());
    EXPECT_EQ(settings.GetAmbientLight(), copy->GetAmbientLight());
    EXPECT_FLOAT_EQ(0.25f, copy->GetFlareStrength());
    DeleteObject(copy);
}
