/*
 * Fills one file-local table of shader property names and keyword indices and hands it out by
 * const reference. The getter never fills the table itself, so initialization has to run before
 * its values are used. Callers share the one object, so a reference taken before initialization
 * shows the new values afterwards.
 */
#include "Runtime/Camera/RenderSetupNames.h"

#include "External/korvex/Library/ShaderKeywords.h"

namespace
{
RenderSetupNames s_Names;
} // namespace

void InitializeRenderSetupNames()
{
    RenderSetupNames& names = s_Names;
    names.mainTex.Init("_MainTex");
    names.shadowMapTexture.Init("_ShadowMapTexture");
    names.lightPos.Init("_LightPos");
    names.lightDir.Init("_LightDir");
    names.lightColor.Init("_LightColor");
    names.lightTexture0.Init("_LightTexture0");
    names.lightBuffer.Init("_LightBuffer");
    names.lightTextureB0.Init("_LightTextureB0");
    names.cameraDepthTexture.Init("_CameraDepthTexture");
    names.cameraDepthNormalsTexture.Init("_CameraDepthNormalsTexture");
    names.reflection.Init("_Reflection");
    names.shadowProjectionParams.Init("_ShadowProjectionParams");

    // Keywords are kept as plain ints returned by the lookup, whereas the property names above are
    // interned inside their own members.
    names.softParticlesOn = GetShaderKeywordIndex("SOFTPARTICLES_ON");
    names.vertexLightOn = GetShaderKeywordIndex("VERTEXLIGHT_ON");
    names.lightmapOff = GetShaderKeywordIndex("LIGHTMAP_OFF");
    names.lightmapOn = GetShaderKeywordIndex("LIGHTMAP_ON");
    names.shadowsOff = GetShaderKeywordIndex("SHADOWS_OFF");
    names.shadowsDepth = GetShaderKeywordIndex("SHADOWS_DEPTH");
    names.shadowsScreen = GetShaderKeywordIndex("SHADOWS_SCREEN");
    names.shadowsCube = GetShaderKeywordIndex("SHADOWS_CUBE");
    names.shadowsSoft = GetShaderKeywordIndex("SHADOWS_SOFT");
    names.shadowsNative = GetShaderKeywordIndex("SHADOWS_NATIVE");
}

const RenderSetupNames& GetRenderSetupNames()
{
    return s_Names;
}
