/*
 * Checks that engine start-up has filled the shared table of shader property names and keyword
 * indices correctly. The fixture runs the start-up; each test then fetches the table, pairs its
 * members with the expected text in a local array, and compares in both directions, from text to
 * entry and from entry back to text. A new member of the table needs a row here to be covered.
 */
#include <gtest/gtest.h>

#include <string>

#include "External/korvex/Library/ShaderKeywords.h"
#include "Runtime/Camera/RenderSetupNames.h"
#include "Tests/Camera/CameraTestFixture.h"

using namespace cameratest;

namespace
{
// The engine's class initialisers have run, as at start-up.
class RenderSetupNamesTest : public CameraTestBase
{
};
} // namespace

TEST_F(RenderSetupNamesTest, StartUpInternsEveryPropertyNameFromItsText)
{
    const RenderSetupNames& names = GetRenderSetupNames();
    const struct
    {
        // A reference, so the checks look at the table's own member and not at a copy made for the
        // row.
        const FastPropertyName& name;
        const char* text;
    } cases[] = {
        {names.mainTex, "_MainTex"},
        {names.shadowMapTexture, "_ShadowMapTexture"},
        {names.lightPos, "_LightPos"},
        {names.lightDir, "_LightDir"},
        {names.lightColor, "_LightColor"},
        {names.lightTexture0, "_LightTexture0"},
        {names.lightBuffer, "_LightBuffer"},
        {names.lightTextureB0, "_LightTextureB0"},
        {names.cameraDepthTexture, "_CameraDepthTexture"},
        {names.cameraDepthNormalsTexture, "_CameraDepthNormalsTexture"},
        {names.reflection, "_Reflection"},
        {names.shadowProjectionParams, "_ShadowProjectionParams"},
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE(c.name.IsValid()) << c.text;
        // Building a name from the same text again must give an equal one, which shows that the
        // member was interned from exactly this string.
        EXPECT_EQ(FastPropertyName(c.text), c.name) << c.text;
        // Wrapping the text in std::string makes the comparison go by characters and not by
        // pointer.
        EXPECT_EQ(std::string(c.text), c.name.GetName());
    }
}

TEST_F(RenderSetupNamesTest, StartUpFindsEveryKeywordInTheRegistry)
{
    const RenderSetupNames& names = GetRenderSetupNames();
    const struct
    {
        int index;
        const char* keyword;
        int predefined;
    } cases[] = {
        {names.softParticlesOn, "SOFTPARTICLES_ON", kKeywordSoftParticlesOn},
        {names.vertexLightOn, "VERTEXLIGHT_ON", kKeywordVertexLightOn},
        {names.lightmapOff, "LIGHTMAP_OFF", kKeywordLightmapOff},
        {names.lightmapOn, "LIGHTMAP_ON", kKeywordLightmapOn},
        {names.shadowsOff, "SHADOWS_OFF", kKeywordShadowsOff},
        {names.shadowsDepth, "SHADOWS_DEPTH", kKeywordShadowsDepth},
        {names.shadowsScreen, "SHADOWS_SCREEN", kKeywordShadowsScreen},
        {names.shadowsCube, "SHADOWS_CUBE", kKeywordShadowsCube},
        {names.shadowsSoft, "SHADOWS_SOFT", kKeywordShadowsSoft},
        {names.shadowsNative, "SHADOWS_NATIVE", kKeywordShadowsNative},
    };
    for (const auto& c : cases)
    {
        // The index found at start-up must equal the predefined constant, so code may use either.
        // Two members filled from each other's keyword, say SHADOWS_DEPTH and SHADOWS_CUBE, would
        // fail both checks.
        EXPECT_EQ(c.predefined, c.index) << c.keyword;
        EXPECT_EQ(std::string(c.keyword), GetShaderKeywordName(c.index));
    }
}
