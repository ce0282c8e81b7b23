/*
 * Keeps the far-tree shader as source text inside the program and appends it to a list of shader
 * texts that the caller passes in and gets back. The text has two subshaders: one with a GLSL
 * vertex and fragment program, then a fixed-function pass. The function does not look for an
 * existing entry, so each call adds another.
 */
#include "Tools/DefaultResources/TreeShaders.h"

namespace
{
// The distance test ignores height and uses the root position the four vertices share, so it
// zeroes alpha on all of them or none, and the alpha test then drops the whole tree. The limit is
// squared: 2500 cuts at 50 units. Only corners with positive y lean back.
const char kBillboardTreeText[] =
    "Shader \"Hidden/TerrainEngine/BillboardTree\" {\n"
    "Properties {\n"
    "  _MainTex (\"Base (RGB) Alpha (A)\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Transparent-100\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"TreeBillboard\" }\n"
    "  Pass {\n"
    "    ColorMask RGB Cull Off Lighting Off ZWrite On AlphaTest Greater 0.5\n"
    "    Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
    "#ifdef VERTEX\n"
    "uniform vec4 _TreeBillboardCameraRight;\n"
    "uniform vec4 _TreeBillboardCameraUp;\n"
    "uniform vec4 _TreeBillboardCameraFront;\n"
    "uniform vec4 _TreeBillboardCameraPos;\n"
    "uniform vec4 _TreeBillboardDistances;\n"
    "varying vec4 color;\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "  vec4 vertex = gl_Vertex;\n"
    "  vec2 corner = gl_MultiTexCoord1.xy;\n"
    "  vec3 offset = vertex.xyz - _TreeBillboardCameraPos.xyz;\n"
    "  color = gl_Color;\n"
    "  if (dot(offset.xz, offset.xz) > _TreeBillboardDistances.x) color.a = 0.0;\n"
    "  vertex.xyz += _TreeBillboardCameraRight.xyz * corner.x + _TreeBillboardCameraUp.xyz * corner.y;\n"
    "  vertex.xyz += _TreeBillboardCameraFront.xyz * max(corner.y, 0.0) * _TreeBillboardCameraUp.w * "
    "_TreeBillboardCameraPos.w;\n"
    "  uv = vec2(gl_MultiTexCoord0.x, gl_MultiTexCoord0.y > 0.0 ? 1.0 : 0.0);\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * vertex;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "varying vec4 color;\n"
    "varying vec2 uv;\n"
    "void main() { gl_FragColor = texture2D(_MainTex, uv) * color; }\n"
    "#endif\n"
    "\" } }\n"
    "  }\n"
    "}\n"
    // Without programs the quads cannot be opened; the fallback keeps the shader usable.
    "SubShader {\n"
    "  Pass {\n"
    "    Cull Off AlphaTest Greater 0.5\n"
    "    SetTexture [_MainTex] { combine texture * primary }\n"
    "  }\n"
    "}\n"
    "}\n";
} // namespace

std::vector<DefaultShaderText> WithTreeShaders(std::vector<DefaultShaderText> texts)
{
    // Added at the end, so earlier entries keep their positions.
    texts.push_back({"TerrainShaders/Trees/BillboardTree.shader", 10507, "Hidden/TerrainEngine/BillboardTree",
                     kBillboardTreeText});
    return texts;
}
