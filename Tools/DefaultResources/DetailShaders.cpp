/*
 * Builds three shader texts at compile time and appends them to a list of shader entries. Macros
 * hold the shared pieces, and adjacent string literals join them into one text per shader: a
 * property block, a subshader with a GLSL program, then a program-free subshader to fall back on.
 * Inside a program the vertex half fills the varyings "color" and "uv", and the shared fragment
 * half multiplies them into the texture. The macros are undefined once the texts exist, so their
 * names end with the namespace.
 */
#include "Tools/DefaultResources/DetailShaders.h"

#include <string>

namespace
{
// The shared part of the three vertex programs: the sway and the distance fade, both in the
// terrain's space.
#define QUARN_DETAIL_COMMON                                                                          \
    "uniform vec4 _WaveAndDistance;\n"                                                               \
    "uniform vec4 _WavingTint;\n"                                                                    \
    "uniform vec4 _CameraPosition;\n"                                                                \
    "varying vec4 color;\n"                                                                          \
    "varying vec2 uv;\n"                                                                             \
    "vec4 Wave(vec4 vertex, float weight) {\n"                                                       \
    "  float phase = _WaveAndDistance.x * 25.0 + (vertex.x * 0.9 + vertex.z * 0.6) * _WaveAndDistance.y;\n" \
    "  vec4 s = sin(vec4(phase, phase * 1.7 + 1.3, phase * 0.6 + 2.1, phase * 2.3 + 0.4));\n"        \
    "  float sway = dot(s, vec4(0.4, 0.3, 0.2, 0.1)) * _WaveAndDistance.z * weight;\n"              \
    "  vertex.xz += vec2(sway * 0.1, sway * 0.05);\n"                                                \
    "  color.rgb = mix(color.rgb, color.rgb * _WavingTint.rgb, clamp(abs(sway) * 0.5, 0.0, 1.0));\n" \
    "  return vertex;\n"                                                                             \
    "}\n"                                                                                            \
    "float Fade(vec4 vertex) {\n"                                                                    \
    "  vec3 offset = vertex.xyz - _CameraPosition.xyz;\n"                                            \
    "  return clamp(2.0 * (_WaveAndDistance.w - dot(offset, offset)) * _CameraPosition.w, 0.0, 1.0);\n" \
    "}\n"

// The varyings must match those in QUARN_DETAIL_COMMON by name and type, or the two halves do not
// link. Vertex alpha scales the texture's alpha before the alpha test, so fading moves pixels
// between the passes: texture alpha 0.8 with vertex alpha 0.5 gives 0.4, which fails "Greater" at
// a cutoff of 0.5 and is blended by the "LEqual" pass instead.
#define QUARN_DETAIL_FRAGMENT                                                                        \
    "#ifdef FRAGMENT\n"                                                                              \
    "uniform sampler2D _MainTex;\n"                                                                  \
    "varying vec4 color;\n"                                                                          \
    "varying vec2 uv;\n"                                                                             \
    "void main() { gl_FragColor = texture2D(_MainTex, uv) * color; }\n"                              \
    "#endif\n"

// The escaped quotes open a string before "!!GLSL" and close it after the body, so the GLSL itself
// must contain no double quote. The body has to expand to string literals alone; commas inside
// them do not split the macro argument.
#define QUARN_GLSL_PROGRAM(body) "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n" body "\" } }\n"

// The solid pass and the soft-edge pass around one program.
#define QUARN_DOUBLE_PASS(program)                                                                   \
    "  Pass {\n"                                                                                     \
    "    Cull Off ZWrite On AlphaTest Greater [_Cutoff]\n" program                                   \
    "  }\n"                                                                                          \
    "  Pass {\n"                                                                                     \
    "    Cull Off ZWrite Off AlphaTest LEqual [_Cutoff] Blend SrcAlpha OneMinusSrcAlpha\n" program   \
    "  }\n"

// The GLSL declares "_WavingTint", "_MainTex" and "_WaveAndDistance" under these same names, so a
// rename has to be made in both places. "_Cutoff" is read by the passes' alpha test, not by the
// programs. The camera vectors are no properties and have to be set from outside the material.
#define QUARN_DETAIL_PROPERTIES                                                                      \
    "Properties {\n"                                                                                 \
    "  _WavingTint (\"Fade Color\", Color) = (0.7, 0.6, 0.5, 0)\n"                                 \
    "  _MainTex (\"Base (RGB) Alpha (A)\", 2D) = \"white\" {}\n"                                    \
    "  _WaveAndDistance (\"Wave and distance\", Vector) = (12, 3.6, 1, 1)\n"                        \
    "  _Cutoff (\"Cutoff\", Range(0, 1)) = 0.5\n"                                                   \
    "}\n"

// Without programs: the fixed-function pipeline lights the vertex colours, and nothing waves.
#define QUARN_DETAIL_FALLBACK                                                                        \
    "SubShader {\n"                                                                                  \
    "  Pass {\n"                                                                                     \
    "    Cull Off AlphaTest Greater [_Cutoff] Lighting On ColorMaterial AmbientAndDiffuse\n"         \
    "    SetTexture [_MainTex] { combine texture * primary Double, texture * primary }\n"           \
    "  }\n"                                                                                          \
    "}\n"

// The order in main matters. "color" is set before Wave, which tints it in place, and the corner
// is opened up before Wave and Fade, which work from the vertex's position. Bottom corners get
// weight 0 and stay planted. Fade is 1 up to about 0.71 of the view distance and 0 from there on
// out: at distance 100, a vertex 80 away gets 2 * (10000 - 6400) / 10000 = 0.72.
const char kBillboardWavingText[] =
    "Shader \"Hidden/TerrainEngine/Details/BillboardWavingDoublePass\" {\n" QUARN_DETAIL_PROPERTIES
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Geometry+200\" \"RenderType\" = \"GrassBillboard\" }\n" QUARN_DOUBLE_PASS(
        QUARN_GLSL_PROGRAM("#ifdef VERTEX\n" QUARN_DETAIL_COMMON
                           "uniform vec4 _CameraRight;\n"
                           "uniform vec4 _CameraUp;\n"
                           "attribute vec4 TANGENT;\n"
                           "void main() {\n"
                           "  color = gl_Color;\n"
                           "  uv = gl_MultiTexCoord0.xy;\n"
                           "  vec4 vertex = gl_Vertex;\n"
                           "  vertex.xyz += _CameraRight.xyz * TANGENT.x + _CameraUp.xyz * TANGENT.y;\n"
                           "  vertex = Wave(vertex, TANGENT.y > 0.0 ? 1.0 : 0.0);\n"
                           "  color.a *= Fade(vertex);\n"
                           "  gl_Position = gl_ModelViewProjectionMatrix * vertex;\n"
                           "}\n"
                           "#endif\n" QUARN_DETAIL_FRAGMENT)) "}\n" QUARN_DETAIL_FALLBACK "}\n";

// The common part is included for its varyings; Wave and Fade are not called, so the vertex colour
// and alpha reach the fragment half unchanged. A vertex program replaces fixed-function lighting,
// so in this subshader the colours must already carry the light. One alpha-tested pass draws it,
// without a blended one.
const char kDetailVertexLitText[] =
    "Shader \"Hidden/TerrainEngine/Details/Vertexlit\" {\n" QUARN_DETAIL_PROPERTIES
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Opaque\" }\n"
    "  Pass {\n"
    "    Cull Off AlphaTest Greater [_Cutoff]\n" QUARN_GLSL_PROGRAM(
        "#ifdef VERTEX\n" QUARN_DETAIL_COMMON "void main() {\n"
        "  color = gl_Color;\n"
        "  uv = gl_MultiTexCoord0.xy;\n"
        "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
        "}\n"
        "#endif\n" QUARN_DETAIL_FRAGMENT) "  }\n"
    "}\n" QUARN_DETAIL_FALLBACK "}\n";

const char kWavingGrassText[] =
    "Shader \"Hidden/TerrainEngine/Details/WavingDoublePass\" {\n" QUARN_DETAIL_PROPERTIES
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Geometry+200\" \"RenderType\" = \"Grass\" }\n" QUARN_DOUBLE_PASS(
        QUARN_GLSL_PROGRAM("#ifdef VERTEX\n" QUARN_DETAIL_COMMON "void main() {\n"
                           "  color = gl_Color;\n"
                           "  uv = gl_MultiTexCoord0.xy;\n"
                           "  vec4 vertex = Wave(gl_Vertex, gl_Color.a);\n"
                           "  color.a *= Fade(vertex);\n"
                           "  gl_Position = gl_ModelViewProjectionMatrix * vertex;\n"
                           "}\n"
                           "#endif\n" QUARN_DETAIL_FRAGMENT)) "}\n" QUARN_DETAIL_FALLBACK "}\n";

#undef QUARN_DETAIL_COMMON
#undef QUARN_DETAIL_FRAGMENT
#undef QUARN_GLSL_PROGRAM
#undef QUARN_DOUBLE_PASS
#undef QUARN_DETAIL_PROPERTIES
#undef QUARN_DETAIL_FALLBACK
} // namespace

// Entries go behind those already in the list, whose positions stay as they were. Nothing checks
// for duplicates, so a second pass over the same list would add all three again. The text pointers
// refer to constant arrays that live as long as the process.
std::vector<DefaultShaderText> WithDetailShaders(std::vector<DefaultShaderText> texts)
{
    // The number has to be the local ID that the engine's built-in table gives this resource name,
    // since references find the object by it. The IDs need not ascend in the list.
    texts.push_back({"TerrainShaders/Details/WavingGrassBillboard.shader", 10502,
                     "Hidden/TerrainEngine/Details/BillboardWavingDoublePass", kBillboardWavingText});
    // The resource name spells "VertexLit" and the shader name "Vertexlit"; the latter must equal
    // the name in the text exactly, because the name map stores it.
    texts.push_back(
        {"TerrainShaders/Details/VertexLit.shader", 10500, "Hidden/TerrainEngine/Details/Vertexlit", kDetailVertexLitText});
    texts.push_back({"TerrainShaders/Details/WavingGrass.shader", 10501, "Hidden/TerrainEngine/Details/WavingDoublePass",
                     kWavingGrassText});
    // A by-value parameter is moved out on return, so the list is not copied here.
    return texts;
}
