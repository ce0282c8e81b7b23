#include "Tools/DefaultResources/ForwardShaders.h"

#include <list>
#include <sstream>
#include <string>

namespace
{
// One compiled variant: the keywords it is chosen by, each also defined for the text.
struct Variant
{
    std::vector<const char*> keywords;
};

// A GLSL program with one sub-program per variant; the text sees the variant's keywords as
// preprocessor names, so one body serves every variant.
std::string Program(const std::vector<Variant>& variants, const std::string& body)
{
    std::string text = "    Program \"vp\" {\n";
    for (const Variant& variant : variants)
    {
        text += "      SubProgram \"opengl \" { ";
        if (!variant.keywords.empty())
        {
            text += "Keywords {";
            for (const char* keyword : variant.keywords)
                text += std::string(" \"") + keyword + "\"";
            text += " } ";
        }
        text += "\"!!GLSL\n";
        for (const char* keyword : variant.keywords)
            text += std::string("#define ") + keyword + "\n";
        text += body + "\" }\n";
    }
    return text + "    }\n";
}

// World-space normal of a vertex: the inverse transpose keeps it upright under non-uniform scale.
const char kWorldNormal[] = "uniform mat4 _Object2World;\n"
                            "uniform mat4 _World2Object;\n"
                            "vec3 WorldNormal() { return normalize((vec4(gl_Normal, 0.0) * _World2Object).xyz); }\n";

// The material's look: "_MainTex" placed by its scale and offset, tinted by "_Color"; alpha is
// the gloss of the specular shader.
const char kAlbedo[] = "uniform sampler2D _MainTex;\n"
                       "uniform vec4 _Color;\n";

// Both lighting formulas double the light's colour, as the fixed-function lighting does.
const char kSpecularLight[] =
    "uniform vec4 _SpecColor;\n"
    "uniform float _Shininess;\n"
    "uniform vec4 _WorldSpaceCameraPos;\n"
    "vec3 Light(vec3 n, vec3 toLight, vec3 worldPos, vec4 albedo, vec3 color, float attenuation) {\n"
    "  vec3 h = normalize(toLight + normalize(_WorldSpaceCameraPos.xyz - worldPos));\n"
    "  float specular = pow(max(0.0, dot(n, h)), _Shininess * 128.0) * albedo.a;\n"
    "  return (albedo.rgb * max(0.0, dot(n, toLight)) + _SpecColor.rgb * specular) * color * (attenuation * "
    "2.0);\n"
    "}\n";
const char kDiffuseLight[] =
    "vec3 Light(vec3 n, vec3 toLight, vec3 worldPos, vec4 albedo, vec3 color, float attenuation) {\n"
    "  return albedo.rgb * max(0.0, dot(n, toLight)) * color * (attenuation * 2.0);\n"
    "}\n";

// Base pass: ambient from the spherical harmonics and the vertex lights per vertex, the main
// directional light per pixel, shadowed by the collected screen-space texture.
std::string BasePassBody(bool specular)
{
    std::ostringstream body;
    body << "varying vec2 uv;\n"
            "varying vec3 worldPos;\n"
            "varying vec3 worldNormal;\n"
            "varying vec3 vertexLighting;\n"
            "#ifdef SHADOWS_SCREEN\n"
            "varying vec4 screenPos;\n"
            "#endif\n"
            "#ifdef LIGHTMAP_ON\n"
            "varying vec2 lightmapUV;\n"
            "#endif\n"
            "#ifdef VERTEX\n"
         << kWorldNormal
         << "uniform vec4 _MainTex_ST;\n"
            "#ifdef LIGHTMAP_ON\n"
            "uniform vec4 quarn_LightmapST;\n"
            "#endif\n"
            "uniform vec4 quarn_SHAr;\n"
            "uniform vec4 quarn_SHAg;\n"
            "uniform vec4 quarn_SHAb;\n"
            "uniform vec4 quarn_SHBr;\n"
            "uniform vec4 quarn_SHBg;\n"
            "uniform vec4 quarn_SHBb;\n"
            "uniform vec4 quarn_SHC;\n"
            "#ifdef VERTEXLIGHT_ON\n"
            "uniform vec4 quarn_4LightPosX0;\n"
            "uniform vec4 quarn_4LightPosY0;\n"
            "uniform vec4 quarn_4LightPosZ0;\n"
            "uniform vec4 quarn_4LightAtten0;\n"
            "uniform vec4 quarn_LightColor0;\n"
            "uniform vec4 quarn_LightColor1;\n"
            "uniform vec4 quarn_LightColor2;\n"
            "uniform vec4 quarn_LightColor3;\n"
            "#endif\n"
            "void main() {\n"
            "  vec4 world = _Object2World * gl_Vertex;\n"
            "  worldPos = world.xyz;\n"
            "  vec3 n = WorldNormal();\n"
            "  worldNormal = n;\n"
            "  vec4 n1 = vec4(n, 1.0);\n"
            "  vec3 ambient = vec3(dot(quarn_SHAr, n1), dot(quarn_SHAg, n1), dot(quarn_SHAb, n1));\n"
            "  vec4 quadratic = n.xyzz * n.yzzx;\n"
            "  ambient += vec3(dot(quarn_SHBr, quadratic), dot(quarn_SHBg, quadratic), dot(quarn_SHBb, quadratic));\n"
            "  ambient += quarn_SHC.rgb * (n.x * n.x - n.y * n.y);\n"
            "  vertexLighting = ambient;\n"
            "#ifdef VERTEXLIGHT_ON\n"
            "  vec4 dx = quarn_4LightPosX0 - world.x;\n"
            "  vec4 dy = quarn_4LightPosY0 - world.y;\n"
            "  vec4 dz = quarn_4LightPosZ0 - world.z;\n"
            "  vec4 lengthSq = max(dx * dx + dy * dy + dz * dz, vec4(0.000001));\n"
            "  vec4 facing = max(vec4(0.0), (dx * n.x + dy * n.y + dz * n.z) * inversesqrt(lengthSq));\n"
            "  vec4 lit = facing / (1.0 + lengthSq * quarn_4LightAtten0);\n"
            "  vertexLighting += quarn_LightColor0.rgb * lit.x + quarn_LightColor1.rgb * lit.y + "
            "quarn_LightColor2.rgb * lit.z + quarn_LightColor3.rgb * lit.w;\n"
            "#endif\n"
            "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
            "  uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;\n"
            "#ifdef SHADOWS_SCREEN\n"
            "  screenPos = gl_Position;\n"
            "#endif\n"
            "#ifdef LIGHTMAP_ON\n"
            "  lightmapUV = gl_MultiTexCoord1.xy * quarn_LightmapST.xy + quarn_LightmapST.zw;\n"
            "#endif\n"
            "}\n"
            "#endif\n"
            "#ifdef FRAGMENT\n"
            "#ifdef SHADOWS_SCREEN\n"
            "uniform sampler2D _ShadowMapTexture;\n"
            "#endif\n"
            "#ifdef LIGHTMAP_ON\n"
            "uniform sampler2D quarn_Lightmap;\n"
            "#endif\n"
         << kAlbedo << (specular ? kSpecularLight : kDiffuseLight)
         << "uniform vec4 _WorldSpaceLightPos0;\n"
            "uniform vec4 _LightColor0;\n"
            "void main() {\n"
            "  vec4 albedo = texture2D(_MainTex, uv) * _Color;\n"
            "  float attenuation = 1.0;\n"
            "#ifdef SHADOWS_SCREEN\n"
            "  attenuation = texture2D(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;\n"
            "#endif\n"
            "  vec3 n = normalize(worldNormal);\n"
            "  vec3 light = Light(n, _WorldSpaceLightPos0.xyz, worldPos, albedo, _LightColor0.rgb, attenuation);\n"
            "#ifdef LIGHTMAP_ON\n"
            // The lightmap holds the baked ambient and lights at half their value (the lights'
            // formulas double a light's colour). A real-time main light adds, shadowed alone. A main
            // light baked into the lightmap comes with no colour and a negative alpha: its real-time
            // shadow darkens the lightmap instead (its casters are objects the bake did not see).
            "  float bakedShadow = _LightColor0.a < 0.0 ? attenuation : 1.0;\n"
            "  vec3 color = albedo.rgb * texture2D(quarn_Lightmap, lightmapUV).rgb * (2.0 * bakedShadow) + light;\n"
            "#else\n"
            "  vec3 color = albedo.rgb * vertexLighting + light;\n"
            "#endif\n"
            "  gl_FragColor = vec4(color, albedo.a * _Color.a);\n"
            "}\n"
            "#endif\n";
    return body.str();
}

// Additive pass: one per-pixel light, attenuated by its type's light texture and shadowed by its
// own map.
std::string AddPassBody(bool specular)
{
    std::ostringstream body;
    // Matrices are applied per vertex: the light and shadow coordinates are linear in the
    // position, so interpolating them is exact.
    body << "varying vec2 uv;\n"
            "varying vec3 worldPos;\n"
            "varying vec3 worldNormal;\n"
            "varying vec4 lightCoord;\n"
            "#ifdef SHADOWS_DEPTH\n"
            "varying vec4 shadowCoord;\n"
            "#endif\n"
            "#ifdef SHADOWS_SCREEN\n"
            "varying vec4 screenPos;\n"
            "#endif\n"
            "#ifdef VERTEX\n"
         << kWorldNormal
         << "uniform vec4 _MainTex_ST;\n"
            "uniform mat4 _LightMatrix0;\n"
            "#ifdef SHADOWS_DEPTH\n"
            "uniform mat4 _World2Shadow;\n"
            "#endif\n"
            "void main() {\n"
            "  vec4 world = _Object2World * gl_Vertex;\n"
            "  worldPos = world.xyz;\n"
            "  lightCoord = _LightMatrix0 * world;\n"
            "#ifdef SHADOWS_DEPTH\n"
            "  shadowCoord = _World2Shadow * world;\n"
            "#endif\n"
            "  worldNormal = WorldNormal();\n"
            "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
            "  uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;\n"
            "#ifdef SHADOWS_SCREEN\n"
            "  screenPos = gl_Position;\n"
            "#endif\n"
            "}\n"
            "#endif\n"
            "#ifdef FRAGMENT\n"
         << kAlbedo << (specular ? kSpecularLight : kDiffuseLight)
         << "uniform vec4 _WorldSpaceLightPos0;\n"
            "uniform vec4 _LightColor0;\n"
            "#ifdef POINT_COOKIE\n"
            "uniform samplerCube _LightTexture0;\n"
            "#else\n"
            "uniform sampler2D _LightTexture0;\n"
            "#endif\n"
            "#if defined(SPOT) || defined(POINT_COOKIE)\n"
            "uniform sampler2D _LightTextureB0;\n"
            "#endif\n"
            "#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE)\n"
            "uniform vec4 _LightShadowData;\n"
            "#endif\n"
            "#ifdef SHADOWS_DEPTH\n"
            "uniform sampler2D _ShadowMapTexture;\n"
            "uniform vec4 _ShadowOffsets0;\n"
            "uniform vec4 _ShadowOffsets1;\n"
            "uniform vec4 _ShadowOffsets2;\n"
            "uniform vec4 _ShadowOffsets3;\n"
            // A texel of the map nearer the light than the receiver shadows it.
            "float DepthTap(vec2 coord, float depth) {\n"
            "  return texture2D(_ShadowMapTexture, coord).r < depth ? _LightShadowData.x : 1.0;\n"
            "}\n"
            "float Shadow() {\n"
            "  vec3 projected = shadowCoord.xyz / shadowCoord.w;\n"
            "#ifdef SHADOWS_SOFT\n"
            "  return 0.25 * (DepthTap(projected.xy + _ShadowOffsets0.xy, projected.z) + "
            "DepthTap(projected.xy + _ShadowOffsets1.xy, projected.z) + "
            "DepthTap(projected.xy + _ShadowOffsets2.xy, projected.z) + "
            "DepthTap(projected.xy + _ShadowOffsets3.xy, projected.z));\n"
            "#else\n"
            "  return DepthTap(projected.xy, projected.z);\n"
            "#endif\n"
            "}\n"
            "#endif\n"
            "#ifdef SHADOWS_CUBE\n"
            "uniform samplerCube _ShadowMapTexture;\n"
            "uniform vec4 _LightPositionRange;\n"
            // The caster stored the distance to the light over its range, in four bytes.
            "float CubeTap(vec3 direction, float distance) {\n"
            "  float stored = dot(textureCube(_ShadowMapTexture, direction), vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, "
            "1.0 / 16581375.0));\n"
            "  return stored < distance ? _LightShadowData.x : 1.0;\n"
            "}\n"
            "float Shadow() {\n"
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
            "#ifdef SHADOWS_SCREEN\n"
            "uniform sampler2D _ShadowMapTexture;\n"
            "float Shadow() { return texture2D(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r; }\n"
            "#endif\n"
            "void main() {\n"
            "  vec3 toLight = normalize(_WorldSpaceLightPos0.xyz - worldPos * _WorldSpaceLightPos0.w);\n"
            "  float attenuation = 1.0;\n"
            "#ifdef POINT\n"
            "  attenuation = texture2D(_LightTexture0, vec2(dot(lightCoord.xyz, lightCoord.xyz))).a;\n"
            "#endif\n"
            "#ifdef POINT_COOKIE\n"
            "  attenuation = texture2D(_LightTextureB0, vec2(dot(lightCoord.xyz, lightCoord.xyz))).a * "
            "textureCube(_LightTexture0, lightCoord.xyz).a;\n"
            "#endif\n"
            "#ifdef SPOT\n"
            "  attenuation = (lightCoord.z > 0.0 ? 1.0 : 0.0) * texture2D(_LightTexture0, lightCoord.xy / lightCoord.w "
            "+ 0.5).a * texture2D(_LightTextureB0, vec2(dot(lightCoord.xyz, lightCoord.xyz))).a;\n"
            "#endif\n"
            "#ifdef DIRECTIONAL_COOKIE\n"
            "  attenuation = texture2D(_LightTexture0, lightCoord.xy).a;\n"
            "#endif\n"
            "#if defined(SHADOWS_DEPTH) || defined(SHADOWS_CUBE) || defined(SHADOWS_SCREEN)\n"
            "  attenuation *= Shadow();\n"
            "#endif\n"
            "  vec4 albedo = texture2D(_MainTex, uv) * _Color;\n"
            "  gl_FragColor = vec4(Light(normalize(worldNormal), toLight, worldPos, albedo, _LightColor0.rgb, "
            "attenuation), 0.0);\n"
            "}\n"
            "#endif\n";
    return body.str();
}

std::vector<Variant> BaseVariants()
{
    // A lightmapped object gets no vertex lights: its light selection leaves them to the lightmap.
    return {{{"SHADOWS_OFF"}},
            {{"SHADOWS_OFF", "VERTEXLIGHT_ON"}},
            {{"SHADOWS_SCREEN"}},
            {{"SHADOWS_SCREEN", "VERTEXLIGHT_ON"}},
            {{"LIGHTMAP_ON", "SHADOWS_OFF"}},
            {{"LIGHTMAP_ON", "SHADOWS_SCREEN"}}};
}

// Every light type unshadowed, and each with the receivers its shadows come in.
std::vector<Variant> AddVariants()
{
    return {{{"POINT", "SHADOWS_OFF"}},
            {{"POINT", "SHADOWS_CUBE"}},
            {{"POINT", "SHADOWS_CUBE", "SHADOWS_SOFT"}},
            {{"POINT_COOKIE", "SHADOWS_OFF"}},
            {{"POINT_COOKIE", "SHADOWS_CUBE"}},
            {{"POINT_COOKIE", "SHADOWS_CUBE", "SHADOWS_SOFT"}},
            {{"SPOT", "SHADOWS_OFF"}},
            {{"SPOT", "SHADOWS_DEPTH"}},
            {{"SPOT", "SHADOWS_DEPTH", "SHADOWS_SOFT"}},
            {{"DIRECTIONAL", "SHADOWS_OFF"}},
            {{"DIRECTIONAL", "SHADOWS_SCREEN"}},
            {{"DIRECTIONAL_COOKIE", "SHADOWS_OFF"}},
            {{"DIRECTIONAL_COOKIE", "SHADOWS_SCREEN"}}};
}

std::string ForwardSubShader(bool specular)
{
    return std::string("SubShader {\n"
                       "  Tags { \"RenderType\" = \"Opaque\" }\n") +
           (specular ? "  LOD 300\n" : "  LOD 200\n") +
           "  Pass {\n"
           "    Name \"FORWARD\"\n"
           "    Tags { \"LightMode\" = \"ForwardBase\" }\n" +
           Program(BaseVariants(), BasePassBody(specular)) +
           "  }\n"
           "  Pass {\n"
           "    Name \"FORWARD\"\n"
           "    Tags { \"LightMode\" = \"ForwardAdd\" }\n"
           "    ZWrite Off Blend One One Fog { Color (0, 0, 0, 0) }\n" +
           Program(AddVariants(), AddPassBody(specular)) +
           "  }\n"
           "}\n";
}

// The caster writes depth, moved away from the light by the light's bias; for a point light's cube
// map it writes the distance to the light over its range, four bytes wide, since a cube face's
// depth is not the distance the receivers measure.
const char kCasterBody[] =
    "#ifdef SHADOWS_CUBE\n"
    "varying vec3 fromLight;\n"
    "#endif\n"
    "#ifdef VERTEX\n"
    "uniform vec4 quarn_LightShadowBias;\n"
    "#ifdef SHADOWS_CUBE\n"
    "uniform mat4 _Object2World;\n"
    "uniform vec4 _LightPositionRange;\n"
    "#endif\n"
    "void main() {\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "#ifdef SHADOWS_CUBE\n"
    "  fromLight = (_Object2World * gl_Vertex).xyz - _LightPositionRange.xyz;\n"
    "#else\n"
    "  gl_Position.z += quarn_LightShadowBias.x;\n"
    "#endif\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "#ifdef SHADOWS_CUBE\n"
    "uniform vec4 _LightPositionRange;\n"
    "void main() {\n"
    "  float distance = min(length(fromLight) * _LightPositionRange.w, 0.999);\n"
    "  vec4 bytes = fract(vec4(1.0, 255.0, 65025.0, 16581375.0) * distance);\n"
    "  gl_FragColor = bytes - bytes.yzww * vec4(1.0 / 255.0, 1.0 / 255.0, 1.0 / 255.0, 0.0);\n"
    "}\n"
    "#else\n"
    "void main() { gl_FragColor = vec4(0.0); }\n"
    "#endif\n"
    "#endif\n";

// The collector picks the cascade by view depth, compares the receiver with the map there, fades
// towards the shadow distance and writes the shadow (red) with the view depth over the far plane
// in two bytes (blue, alpha) for the blur.
const char kCollectorBody[] =
    "varying vec3 coord0;\n"
    "varying vec3 coord1;\n"
    "varying vec3 coord2;\n"
    "varying vec3 coord3;\n"
    "varying float viewDepth;\n"
    "#ifdef VERTEX\n"
    "uniform mat4 _Object2World;\n"
    "uniform mat4 _World2Shadow;\n"
    "uniform mat4 _World2Shadow1;\n"
    "uniform mat4 _World2Shadow2;\n"
    "uniform mat4 _World2Shadow3;\n"
    "void main() {\n"
    "  vec4 world = _Object2World * gl_Vertex;\n"
    "  coord0 = (_World2Shadow * world).xyz;\n"
    "  coord1 = (_World2Shadow1 * world).xyz;\n"
    "  coord2 = (_World2Shadow2 * world).xyz;\n"
    "  coord3 = (_World2Shadow3 * world).xyz;\n"
    "  viewDepth = -(gl_ModelViewMatrix * gl_Vertex).z;\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _ShadowMapTexture;\n"
    "uniform vec4 _LightSplitsNear;\n"
    "uniform vec4 _LightSplitsFar;\n"
    "uniform vec4 _LightShadowData;\n"
    "uniform vec4 _ProjectionParams;\n"
    "void main() {\n"
    "  vec4 z = vec4(viewDepth);\n"
    "  vec4 cascade = vec4(greaterThanEqual(z, _LightSplitsNear)) * vec4(lessThan(z, _LightSplitsFar));\n"
    "  vec3 coord = coord0 * cascade.x + coord1 * cascade.y + coord2 * cascade.z + coord3 * cascade.w;\n"
    "  float shadow = texture2D(_ShadowMapTexture, coord.xy).r < coord.z ? _LightShadowData.x : 1.0;\n"
    "  shadow = clamp(shadow + clamp(viewDepth * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0), 0.0, 1.0);\n"
    "  vec2 depth = fract(vec2(1.0, 255.0) * min(viewDepth * _ProjectionParams.w, 0.999));\n"
    "  depth.x -= depth.y / 255.0;\n"
    "  gl_FragColor = vec4(shadow, 1.0, depth);\n"
    "}\n"
    "#endif\n";

std::string ShadowPassesSubShader()
{
    return std::string("SubShader {\n"
                       "  Pass {\n"
                       "    Name \"SHADOWCASTER\"\n"
                       "    Tags { \"LightMode\" = \"ShadowCaster\" }\n"
                       "    Fog { Mode Off } ZWrite On ZTest LEqual Cull Off Offset 1, 1\n") +
           Program({{{"SHADOWS_DEPTH"}}, {{"SHADOWS_CUBE"}}}, kCasterBody) +
           "  }\n"
           "  Pass {\n"
           "    Name \"SHADOWCOLLECTOR\"\n"
           "    Tags { \"LightMode\" = \"ShadowCollector\" }\n"
           "    Fog { Mode Off } ZWrite On ZTest LEqual\n" +
           Program({Variant()}, kCollectorBody) +
           "  }\n"
           "}\n";
}

// Eight taps around each pixel, spread by the offsets the render loop scaled to the window and
// the light's softness, and narrowed with distance; taps more than 0.2 units of view depth away
// from the pixel's lie on another surface and are left out, so shadows do not bleed across edges.
const char kScreenBlurBody[] =
    "varying vec2 uv;\n"
    "#ifdef VERTEX\n"
    "void main() {\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "  uv = gl_MultiTexCoord0.xy;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "uniform vec4 _BlurOffsets0;\n"
    "uniform vec4 _BlurOffsets1;\n"
    "uniform vec4 _BlurOffsets2;\n"
    "uniform vec4 _BlurOffsets3;\n"
    "uniform vec4 _BlurOffsets4;\n"
    "uniform vec4 _BlurOffsets5;\n"
    "uniform vec4 _BlurOffsets6;\n"
    "uniform vec4 _BlurOffsets7;\n"
    "uniform vec4 quarn_ShadowBlurParams;\n"
    "uniform vec4 _ProjectionParams;\n"
    "float Depth(vec4 texel) { return dot(texel.zw, vec2(1.0, 1.0 / 255.0)); }\n"
    "void main() {\n"
    "  vec4 centre = texture2D(_MainTex, uv);\n"
    "  float depth = Depth(centre);\n"
    "  float radius = 1.0 / (1.0 + depth * _ProjectionParams.z * quarn_ShadowBlurParams.y);\n"
    "  vec2 offsets[8];\n"
    "  offsets[0] = _BlurOffsets0.xy;\n"
    "  offsets[1] = _BlurOffsets1.xy;\n"
    "  offsets[2] = _BlurOffsets2.xy;\n"
    "  offsets[3] = _BlurOffsets3.xy;\n"
    "  offsets[4] = _BlurOffsets4.xy;\n"
    "  offsets[5] = _BlurOffsets5.xy;\n"
    "  offsets[6] = _BlurOffsets6.xy;\n"
    "  offsets[7] = _BlurOffsets7.xy;\n"
    "  float sum = centre.r;\n"
    "  float weight = 1.0;\n"
    "  for (int i = 0; i < 8; ++i) {\n"
    "    vec4 tap = texture2D(_MainTex, uv + offsets[i] * radius);\n"
    "    float same = abs(Depth(tap) - depth) < quarn_ShadowBlurParams.x ? 1.0 : 0.0;\n"
    "    sum += tap.r * same;\n"
    "    weight += same;\n"
    "  }\n"
    "  gl_FragColor = vec4(sum / weight, 1.0, centre.zw);\n"
    "}\n"
    "#endif\n";

std::string ScreenBlurShader()
{
    return std::string("Shader \"Hidden/Shadow-ScreenBlur\" {\n"
                       "Properties { _MainTex (\"Base\", 2D) = \"white\" {} }\n"
                       "SubShader {\n"
                       "  Pass {\n"
                       "    ZTest Always Cull Off ZWrite Off Fog { Mode Off }\n") +
           Program({Variant()}, kScreenBlurBody) +
           "  }\n"
           "}\n"
           // Devices without GLSL copy the collected shadows as they are: hard, but still there.
           "SubShader {\n"
           "  Pass {\n"
           "    ZTest Always Cull Off ZWrite Off Fog { Mode Off } Lighting Off\n"
           "    SetTexture [_MainTex] { combine texture }\n"
           "  }\n"
           "}\n"
           "}\n";
}

// The text with `subShader` put in front of its first subshader (first = true) or after its last.
std::string InsertSubShader(const std::string& text, const std::string& subShader, bool first)
{
    if (first)
    {
        const size_t at = text.find("SubShader {");
        return at == std::string::npos ? text : text.substr(0, at) + subShader + text.substr(at);
    }
    const size_t fallback = text.find("Fallback");
    const size_t at = fallback != std::string::npos ? fallback : text.rfind('}');
    return at == std::string::npos ? text : text.substr(0, at) + subShader + text.substr(at);
}

const std::string& Stored(std::list<std::string>& storage, std::string text)
{
    storage.push_back(std::move(text));
    return storage.back();
}
} // namespace

const char* GetForwardSubShaderText(bool specular)
{
    static const std::string diffuse = ForwardSubShader(false);
    static const std::string glossy = ForwardSubShader(true);
    return specular ? glossy.c_str() : diffuse.c_str();
}

const char* GetShadowPassesSubShaderText()
{
    static const std::string text = ShadowPassesSubShader();
    return text.c_str();
}

const char* GetShadowScreenBlurText()
{
    static const std::string text = ScreenBlurShader();
    return text.c_str();
}

std::vector<DefaultShaderText> WithForwardShaders(std::vector<DefaultShaderText> texts)
{
    // The texts live as long as the process, as the static ones beside them do.
    static std::list<std::string> s_Storage;
    for (DefaultShaderText& entry : texts)
    {
        const std::string name = entry.shaderName;
        if (name == "Diffuse" || name == "Specular")
            entry.text = Stored(s_Storage, InsertSubShader(entry.text, GetForwardSubShaderText(name == "Specular"), true))
                             .c_str();
        else if (name == "VertexLit")
            entry.text = Stored(s_Storage, InsertSubShader(entry.text, GetShadowPassesSubShaderText(), false)).c_str();
    }
    texts.push_back({"Shadow-ScreenBlur.shader", 60, "Hidden/Shadow-ScreenBlur", GetShadowScreenBlurText()});
    return texts;
}
