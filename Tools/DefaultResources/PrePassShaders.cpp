#include "Tools/DefaultResources/PrePassShaders.h"

#include <deque>
#include <string>

namespace
{
// One light's contribution to a lit pixel. The camera's depth gives the pixel's distance along
// the interpolated camera-space ray (camera space looks along -z; "_CameraToWorld" is the camera's
// transform, which looks along +z). Point and spot lights fade through the attenuation texture
// by the squared distance over the squared range, the curve their forward passes use too.
const char kLightingBody[] =
    "varying vec4 screenPos;\n"
    "varying vec3 ray;\n"
    "#ifdef VERTEX\n"
    "void main() {\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "  screenPos = gl_Position;\n"
    "  ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : (gl_ModelViewMatrix * gl_Vertex).xyz;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _CameraDepthTexture;\n"
    "uniform sampler2D _CameraNormalsTexture;\n"
    "uniform vec4 _ZBufferParams;\n"
    "uniform mat4 _CameraToWorld;\n"
    "uniform vec4 _LightPos;\n"
    "uniform vec4 _LightDir;\n"
    "uniform vec4 _LightColor;\n"
    "uniform mat4 _LightMatrix0;\n"
    "uniform sampler2D _LightTextureB0;\n"
    "uniform vec4 _LightShadowData;\n"
    "uniform vec4 quarn_LightmapFade;\n"
    "#if defined(SPOT) || defined(DIRECTIONAL_COOKIE)\n"
    "uniform sampler2D _LightTexture0;\n"
    "#endif\n"
    "#ifdef POINT_COOKIE\n"
    "uniform samplerCube _LightTexture0;\n"
    "#endif\n"
    "#if defined(SHADOWS_SCREEN) || defined(SHADOWS_DEPTH)\n"
    "uniform sampler2D _ShadowMapTexture;\n"
    "#endif\n"
    "#ifdef SHADOWS_DEPTH\n"
    "uniform mat4 _World2Shadow;\n"
    "uniform vec4 quarn_LightShadowBias;\n"
    "#endif\n"
    "#ifdef SHADOWS_CUBE\n"
    "uniform samplerCube _ShadowMapTexture;\n"
    "uniform vec4 _LightPositionRange;\n"
    // The point light's caster stored the distance to the light over its range in four bytes, as
    // the forward path's additive pass reads it.
    "float CubeTap(vec3 direction, float distance) {\n"
    "  float stored = dot(textureCube(_ShadowMapTexture, direction), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, "
    "1.0 / 16581375.0));\n"
    "  return stored < distance ? _LightShadowData.x : 1.0;\n"
    "}\n"
    "float CubeShadow(vec3 worldPos) {\n"
    "  vec3 direction = worldPos - _LightPositionRange.xyz;\n"
    "  float distance = length(direction) * _LightPositionRange.w * 0.97;\n"
    "#ifdef SHADOWS_SOFT\n"
    "  float spread = length(direction) * 0.0078125;\n"
    "  return 0.25 * (CubeTap(direction + vec3(spread, spread, spread), distance) + "
    "CubeTap(direction + vec3(-spread, -spread, spread), distance) + "
    "CubeTap(direction + vec3(-spread, spread, -spread), distance) + "
    "CubeTap(direction + vec3(spread, -spread, -spread), distance));\n"
    "#else\n"
    "  return CubeTap(direction, distance);\n"
    "#endif\n"
    "}\n"
    "#endif\n"
    "void main() {\n"
    "  vec2 uv = screenPos.xy / screenPos.w * 0.5 + 0.5;\n"
    "  float depth = texture2D(_CameraDepthTexture, uv).r;\n"
    "  float eyeDepth = 1.0 / (_ZBufferParams.z * depth + _ZBufferParams.w);\n"
    "  vec3 viewPos = ray * (eyeDepth / -ray.z);\n"
    "  vec3 worldPos = (_CameraToWorld * vec4(viewPos.xy, -viewPos.z, 1.0)).xyz;\n"
    "  vec3 normal = normalize(texture2D(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);\n"
    "#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)\n"
    "  vec3 toLight = -_LightDir.xyz;\n"
    "  float atten = 1.0;\n"
    "#else\n"
    "  vec3 toLight = _LightPos.xyz - worldPos;\n"
    "  float atten = texture2D(_LightTextureB0, vec2(dot(toLight, toLight) * _LightPos.w, 0.5)).a;\n"
    "#endif\n"
    "#ifdef SPOT\n"
    // The spot's projection leaves w negative in front of the light.
    "  vec4 cookie = _LightMatrix0 * vec4(worldPos, 1.0);\n"
    "  atten *= cookie.w < 0.0 ? texture2DProj(_LightTexture0, cookie).a : 0.0;\n"
    "#endif\n"
    "#ifdef POINT_COOKIE\n"
    "  atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;\n"
    "#endif\n"
    "#ifdef DIRECTIONAL_COOKIE\n"
    "  atten *= texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;\n"
    "#endif\n"
    "  float fade = clamp(eyeDepth * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);\n"
    "#ifdef SHADOWS_SCREEN\n"
    "  atten *= clamp(texture2D(_ShadowMapTexture, uv).r + fade, 0.0, 1.0);\n"
    "#endif\n"
    "#ifdef SHADOWS_DEPTH\n"
    "  vec4 shadowCoord = _World2Shadow * vec4(worldPos, 1.0);\n"
    "  float occluder = texture2DProj(_ShadowMapTexture, shadowCoord).r;\n"
    "  float lit = shadowCoord.z / shadowCoord.w > occluder + quarn_LightShadowBias.x ? _LightShadowData.x : 1.0;\n"
    "  atten *= clamp(lit + fade, 0.0, 1.0);\n"
    "#endif\n"
    "#ifdef SHADOWS_CUBE\n"
    "  atten *= clamp(CubeShadow(worldPos) + fade, 0.0, 1.0);\n"
    "#endif\n"
    // On lightmapped pixels an auto-lightmapped light hands over to the lightmap towards the
    // shadow distance; elsewhere the loop zeroes the fade's slope and offset, so nothing fades.
    "  atten *= 1.0 - clamp(eyeDepth * quarn_LightmapFade.z + quarn_LightmapFade.w, 0.0, 1.0);\n"
    "  vec3 light = _LightColor.rgb * (max(0.0, dot(normal, normalize(toLight))) * atten);\n"
    "  gl_FragColor = vec4(exp2(-light), 1.0);\n"
    "}\n"
    "#endif\n";

struct LightingVariant
{
    const char* lightKeyword;
    const char* shadowKeyword;
    const char* filterKeyword; // null when the variant has none
};

// Point lights read the cube map their shadow caster draws, filtered like the forward path's
// additive pass when the light's shadows are soft.
const LightingVariant kLightingVariants[] = {
    {"POINT", "SHADOWS_OFF", nullptr},
    {"POINT_COOKIE", "SHADOWS_OFF", nullptr},
    {"SPOT", "SHADOWS_OFF", nullptr},
    {"SPOT", "SHADOWS_DEPTH", nullptr},
    {"DIRECTIONAL", "SHADOWS_OFF", nullptr},
    {"DIRECTIONAL", "SHADOWS_SCREEN", nullptr},
    {"DIRECTIONAL_COOKIE", "SHADOWS_OFF", nullptr},
    {"DIRECTIONAL_COOKIE", "SHADOWS_SCREEN", nullptr},
    {"POINT", "SHADOWS_CUBE", nullptr},
    {"POINT", "SHADOWS_CUBE", "SHADOWS_SOFT"},
    {"POINT_COOKIE", "SHADOWS_CUBE", nullptr},
    {"POINT_COOKIE", "SHADOWS_CUBE", "SHADOWS_SOFT"},
};

std::string MakeLightingText()
{
    std::string text = "Shader \"Hidden/Internal-PrePassLighting\" {\n"
                       "SubShader {\n"
                       "  Pass {\n"
                       "    ZWrite Off ZTest LEqual Cull Back Fog { Mode Off }\n"
                       "    Blend DstColor Zero\n"
                       "    Program \"vp\" {\n";
    for (const LightingVariant& variant : kLightingVariants)
    {
        const std::string filter = variant.filterKeyword != nullptr ? variant.filterKeyword : "";
        text += std::string("      SubProgram \"opengl \" { Keywords { \"") + variant.lightKeyword + "\" \"" +
                variant.shadowKeyword + "\"" + (filter.empty() ? "" : " \"" + filter + "\"") +
                " } \"!!GLSL\n#define " + variant.lightKeyword + "\n#define " + variant.shadowKeyword + "\n" +
                (filter.empty() ? "" : "#define " + filter + "\n") + kLightingBody + "\" }\n";
    }
    // Devices that run no GLSL keep the shader usable: their light buffer stays white (no light).
    text += "    }\n"
            "  }\n"
            "}\n"
            "SubShader { Pass { ZWrite Off Cull Back Fog { Mode Off } Blend DstColor Zero Color (1, 1, 1, 1) } }\n"
            "}\n";
    return text;
}

// Every cascade's matrix applied, the one whose split range holds the pixel's depth kept; beyond
// the last split nothing is shadowed.
const char kCollectShadowsText[] =
    "Shader \"Hidden/Internal-PrePassCollectShadows\" {\n"
    "SubShader {\n"
    "  Pass {\n"
    "    ZWrite Off ZTest Always Cull Off Fog { Mode Off }\n"
    "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
    "varying vec2 uv;\n"
    "varying vec3 farPoint;\n"
    "#ifdef VERTEX\n"
    "void main() {\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "  uv = gl_MultiTexCoord0.xy;\n"
    "  farPoint = gl_Normal;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _CameraDepthTexture;\n"
    "uniform sampler2D _ShadowMapTexture;\n"
    "uniform vec4 _ZBufferParams;\n"
    "uniform vec4 _ProjectionParams;\n"
    "uniform vec3 _WorldSpaceCameraPos;\n"
    "uniform mat4 _World2Shadow;\n"
    "uniform mat4 _World2Shadow1;\n"
    "uniform mat4 _World2Shadow2;\n"
    "uniform mat4 _World2Shadow3;\n"
    "uniform vec4 _LightSplitsNear;\n"
    "uniform vec4 _LightSplitsFar;\n"
    "uniform vec4 _LightShadowData;\n"
    "uniform vec4 quarn_LightShadowBias;\n"
    "void main() {\n"
    "  float depth = texture2D(_CameraDepthTexture, uv).r;\n"
    "  float eyeDepth = 1.0 / (_ZBufferParams.z * depth + _ZBufferParams.w);\n"
    "  vec4 worldPos = vec4(_WorldSpaceCameraPos + (farPoint - _WorldSpaceCameraPos) * (eyeDepth / "
    "_ProjectionParams.z), 1.0);\n"
    "  vec4 weights = vec4(greaterThanEqual(vec4(eyeDepth), _LightSplitsNear)) * vec4(lessThan(vec4(eyeDepth), "
    "_LightSplitsFar));\n"
    "  vec4 coord = (_World2Shadow * worldPos) * weights.x + (_World2Shadow1 * worldPos) * weights.y +\n"
    "               (_World2Shadow2 * worldPos) * weights.z + (_World2Shadow3 * worldPos) * weights.w;\n"
    "  float occluder = texture2D(_ShadowMapTexture, coord.xy).r;\n"
    "  float inside = dot(weights, vec4(1.0));\n"
    "  float shadow = inside > 0.0 && coord.z > occluder + quarn_LightShadowBias.x ? _LightShadowData.x : 1.0;\n"
    "  gl_FragColor = vec4(shadow);\n"
    "}\n"
    "#endif\n"
    "\" } }\n"
    "  }\n"
    "}\n"
    "SubShader { Pass { ZWrite Off ZTest Always Cull Off Fog { Mode Off } Lighting Off Color (1, 1, 1, 1) } }\n"
    "}\n";

// The normals pass writes the world-space normal (0..1 per axis) where the surface is; the final
// pass multiplies the surface colour by the ambient colour plus the light read back from the
// buffer at the pixel. A lightmapped surface has its ambient baked: it takes the lightmap instead,
// the indirect one near the camera (where the auto-lightmapped lights still light it through the
// buffer) blending into the full one towards the shadow distance, by the same fade the lights
// leave off with; with single lightmaps the fade is 1 everywhere.
const char kFinalBody[] =
    "varying vec4 screenPos;\n"
    "varying vec2 uv;\n"
    "#ifdef LIGHTMAP_ON\n"
    "varying vec2 lightmapUV;\n"
    "varying float eyeDepth;\n"
    "#endif\n"
    "#ifdef VERTEX\n"
    "uniform vec4 _MainTex_ST;\n"
    "#ifdef LIGHTMAP_ON\n"
    "uniform vec4 quarn_LightmapST;\n"
    "#endif\n"
    "void main() {\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "  screenPos = gl_Position;\n"
    "  uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;\n"
    "#ifdef LIGHTMAP_ON\n"
    "  lightmapUV = gl_MultiTexCoord1.xy * quarn_LightmapST.xy + quarn_LightmapST.zw;\n"
    "  eyeDepth = -(gl_ModelViewMatrix * gl_Vertex).z;\n"
    "#endif\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "uniform sampler2D _LightBuffer;\n"
    "uniform vec4 _Color;\n"
    "uniform vec4 quarn_Ambient;\n"
    "#ifdef LIGHTMAP_ON\n"
    "uniform sampler2D quarn_Lightmap;\n"
    "uniform sampler2D quarn_LightmapInd;\n"
    "uniform vec4 quarn_LightmapFade;\n"
    "#endif\n"
    "void main() {\n"
    "  vec4 buffer = texture2D(_LightBuffer, screenPos.xy / screenPos.w * 0.5 + 0.5);\n"
    "  vec3 light = -log2(max(buffer.rgb, vec3(1.0 / 1024.0)));\n"
    "#ifdef LIGHTMAP_ON\n"
    "  float fade = clamp(eyeDepth * quarn_LightmapFade.z + quarn_LightmapFade.w, 0.0, 1.0);\n"
    "  light += 2.0 * mix(texture2D(quarn_LightmapInd, lightmapUV).rgb, texture2D(quarn_Lightmap, lightmapUV).rgb, "
    "fade);\n"
    "#else\n"
    "  light += quarn_Ambient.rgb;\n"
    "#endif\n"
    "  vec4 albedo = texture2D(_MainTex, uv) * _Color;\n"
    "  gl_FragColor = vec4(albedo.rgb * light, albedo.a);\n"
    "}\n"
    "#endif\n";

std::string MakeDiffuseSubShaderText()
{
    return std::string("SubShader {\n"
                       "  Tags { \"RenderType\" = \"Opaque\" }\n"
                       "  Pass {\n"
                       "    Name \"PREPASS\"\n"
                       "    Tags { \"LightMode\" = \"PrePassBase\" }\n"
                       "    Fog { Mode Off }\n"
                       "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
                       "varying vec3 normal;\n"
                       "#ifdef VERTEX\n"
                       "uniform mat4 _World2Object;\n"
                       "void main() {\n"
                       "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                       "  normal = (vec4(gl_Normal, 0.0) * _World2Object).xyz;\n"
                       "}\n"
                       "#endif\n"
                       "#ifdef FRAGMENT\n"
                       "void main() { gl_FragColor = vec4(normalize(normal) * 0.5 + 0.5, 0.0); }\n"
                       "#endif\n"
                       "\" } }\n"
                       "  }\n"
                       "  Pass {\n"
                       "    Name \"PREPASSFINAL\"\n"
                       "    Tags { \"LightMode\" = \"PrePassFinal\" }\n"
                       "    ZWrite Off\n"
                       "    Program \"vp\" {\n"
                       "      SubProgram \"opengl \" { \"!!GLSL\n") +
           kFinalBody +
           "\" }\n"
           "      SubProgram \"opengl \" { Keywords { \"LIGHTMAP_ON\" } \"!!GLSL\n#define LIGHTMAP_ON\n" + kFinalBody +
           "\" }\n"
           "    }\n"
           "  }\n"
           "}\n";
}
} // namespace

DefaultShaderText PrePassLightingShaderEntry()
{
    static const std::string text = MakeLightingText();
    return DefaultShaderText{"Internal-PrePassLighting.shader", 63, "Hidden/Internal-PrePassLighting", text.c_str()};
}

DefaultShaderText PrePassCollectShadowsShaderEntry()
{
    return DefaultShaderText{"Internal-PrePassCollectShadows.shader", 64, "Hidden/Internal-PrePassCollectShadows",
                             kCollectShadowsText};
}

std::vector<DefaultShaderText> WithPrePassShaders(std::vector<DefaultShaderText> texts)
{
    // The entries point into these texts; kept for the program's life, never moved.
    static std::deque<std::string> s_Texts;
    for (DefaultShaderText& entry : texts)
    {
        if (std::string(entry.shaderName) != "Diffuse")
            continue;
        std::string text = entry.text;
        const size_t firstSubShader = text.find("SubShader {");
        if (firstSubShader == std::string::npos)
            continue;
        text.insert(firstSubShader, GetPrePassDiffuseSubShaderText());
        s_Texts.push_back(text);
        entry.text = s_Texts.back().c_str();
    }
    texts.push_back(PrePassLightingShaderEntry());
    texts.push_back(PrePassCollectShadowsShaderEntry());
    return texts;
}

const char* GetPrePassDiffuseSubShaderText()
{
    static const std::string text = MakeDiffuseSubShaderText();
    return text.c_str();
}
