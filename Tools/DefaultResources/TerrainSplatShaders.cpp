/*
 * Holds two shader texts that blend terrain layers by the weights of a control map, and hands them
 * out as constant strings. Both texts are put together from the same property block and the same
 * GLSL program, so they differ only in name, render state and fallback subshader. The first pass
 * replaces what is in the target and writes depth; the add pass sums its colours on top, so it has
 * to be drawn after the first one over the same geometry. The fallback subshaders do without GLSL
 * and serve devices that can't run the program.
 */
#include "Tools/DefaultResources/TerrainSplatShaders.h"

namespace
{
// Shared by both shaders, so a property renamed here must be renamed in the GLSL uniforms below as
// well. The "red" default of _Control gives its weight to _Splat0, because the program multiplies
// that layer by w.r. The GLSL program doesn't sample _MainTex; the first pass's fallback subshader
// does.
#define QUARN_SPLAT_PROPERTIES                                                                                       \
    "Properties {\n"                                                                                                 \
    "  _Control (\"Control (RGBA)\", 2D) = \"red\" {}\n"                                                          \
    "  _Splat3 (\"Layer 3 (A)\", 2D) = \"white\" {}\n"                                                            \
    "  _Splat2 (\"Layer 2 (B)\", 2D) = \"white\" {}\n"                                                            \
    "  _Splat1 (\"Layer 1 (G)\", 2D) = \"white\" {}\n"                                                            \
    "  _Splat0 (\"Layer 0 (R)\", 2D) = \"white\" {}\n"                                                            \
    "  _MainTex (\"BaseMap (RGB)\", 2D) = \"white\" {}\n"                                                         \
    "}\n"

// The layers' texture coordinates are the terrain's 0..1 times each layer's tiling.
#define QUARN_SPLAT_PROGRAM                                                                                          \
    "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"                                                       \
    "#ifdef VERTEX\n"                                                                                                \
    "varying vec2 uv;\n"                                                                                             \
    "void main() {\n"                                                                                                \
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"                                                    \
    "  uv = gl_MultiTexCoord0.xy;\n"                                                                                 \
    "}\n"                                                                                                            \
    "#endif\n"                                                                                                       \
    "#ifdef FRAGMENT\n"                                                                                              \
    "uniform sampler2D _Control;\n"                                                                                  \
    "uniform sampler2D _Splat0;\n"                                                                                   \
    "uniform sampler2D _Splat1;\n"                                                                                   \
    "uniform sampler2D _Splat2;\n"                                                                                   \
    "uniform sampler2D _Splat3;\n"                                                                                   \
    "uniform vec4 _Splat0_ST;\n"                                                                                     \
    "uniform vec4 _Splat1_ST;\n"                                                                                     \
    "uniform vec4 _Splat2_ST;\n"                                                                                     \
    "uniform vec4 _Splat3_ST;\n"                                                                                     \
    "varying vec2 uv;\n"                                                                                             \
    "void main() {\n"                                                                                                \
    "  vec4 w = texture2D(_Control, uv);\n"                                                                          \
    "  vec3 c = w.r * texture2D(_Splat0, uv * _Splat0_ST.xy + _Splat0_ST.zw).rgb;\n"                                 \
    "  c += w.g * texture2D(_Splat1, uv * _Splat1_ST.xy + _Splat1_ST.zw).rgb;\n"                                     \
    "  c += w.b * texture2D(_Splat2, uv * _Splat2_ST.xy + _Splat2_ST.zw).rgb;\n"                                     \
    "  c += w.a * texture2D(_Splat3, uv * _Splat3_ST.xy + _Splat3_ST.zw).rgb;\n"                                     \
    "  gl_FragColor = vec4(c, 1.0);\n"                                                                               \
    "}\n"                                                                                                            \
    "#endif\n"                                                                                                       \
    "\" } }\n"

// The program macro closes its own SubProgram and Program blocks but not the Pass, so render state
// goes before it and the Pass's brace after it. Weights are used as they come, without
// normalising: a control texel of (0.25, 0.75, 0, 0) gives 0.25 of layer 0 plus 0.75 of layer 1,
// and a sum below 1 darkens the result unless an add pass supplies the rest. With a _Splat0_ST of
// (8, 8, 0.5, 0), uv (0.25, 0.5) samples layer 0 at (2.5, 4).
const char kFirstPassText[] =
    "Shader \"Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass\" {\n" QUARN_SPLAT_PROPERTIES
    "SubShader {\n"
    "  Tags { \"SplatCount\" = \"4\" \"RenderType\" = \"Opaque\" }\n"
    "  Pass {\n"
    "    Fog { Mode Off }\n" QUARN_SPLAT_PROGRAM
    "  }\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Opaque\" }\n"
    "  Pass { Lighting Off SetTexture [_MainTex] { combine texture } }\n"
    "}\n"
    "}\n";

// Drawn over the first pass where it lies: depth already written, colours added.
const char kAddPassText[] =
    "Shader \"Hidden/TerrainEngine/Splatmap/Lightmap-AddPass\" {\n" QUARN_SPLAT_PROPERTIES
    "SubShader {\n"
    "  Tags { \"SplatCount\" = \"4\" \"RenderType\" = \"Opaque\" }\n"
    "  Pass {\n"
    "    ZWrite Off ZTest LEqual Blend One One Fog { Mode Off }\n" QUARN_SPLAT_PROGRAM
    "  }\n"
    "}\n"
    // Without GLSL the first pass drew the base map, which holds every layer: nothing to add.
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Opaque\" }\n"
    "  Pass { ZWrite Off Lighting Off Blend Zero One }\n"
    "}\n"
    "}\n";

#undef QUARN_SPLAT_PROPERTIES
#undef QUARN_SPLAT_PROGRAM
} // namespace

// The text lives in static storage, so the pointer stays valid for the whole run and the caller
// must not free it.
const char* GetTerrainSplatFirstPassText()
{
    return kFirstPassText;
}

// Static storage again, not to be freed. Both passes transform vertices by the same expression, so
// equal geometry gives equal depth and passes ZTest LEqual. Blend One One then adds: 0.5 left by
// the first pass plus 0.2 from this one makes 0.7. In the fallback, Blend Zero One keeps the
// target's colour as it was.
const char* GetTerrainSplatAddPassText()
{
    return kAddPassText;
}
