/*
 * Builds a list of named shader texts, each paired with the verdict expected from the parser.
 * Samples() assembles the list from literals and returns it by value, so its callers share no
 * state. Most texts are plain literals, while the one holding a NUL goes through Bytes(), because
 * the usual conversion would end there. The fuzz seed test takes the name and text of every sample
 * and ignores the verdict, so refused texts become seeds too.
 */
#pragma once

// Whole shader texts that reach most of the scanner and the grammar: the parser tests read them
// (every one parses as marked, and every shorter prefix of an accepted one is refused), and they
// seed the shader-text fuzz target (Fuzz/corpus/FuzzShaderText).

#include <cstddef>
#include <string>
#include <vector>

namespace shadertextcorpus
{
// An aggregate filled by position in Samples(), so reordering the members means reordering every
// initializer there.
struct Sample
{
    // Points at a string literal, so it stays valid after the list is gone. It also names the seed
    // made from the text.
    const char* name;
    // Carries its own length, as a text may hold NUL bytes; the seeds are copied from begin() to
    // end() and so keep them.
    std::string text;
    bool accepted; // ParseShader hands back a tree
};

// A literal with its NUL bytes kept.
template <size_t N> std::string Bytes(const char (&text)[N])
{
    // N counts the terminating NUL of the literal, and N - 1 leaves out just that one. For "a\0b"
    // N is 4 and the string gets 3 characters; building it from the bare pointer would stop at the
    // first NUL and give only "a".
    return std::string(text, N - 1);
}

// Inline, so that several source files can include the header. Each call builds the whole list
// again; a range-for directly over the call works because the temporary vector lives until the
// loop ends.
inline std::vector<Sample> Samples()
{
    // The verdict is about parsing alone: a text with an #error line still counts as accepted,
    // whereas an unknown ZTest word or a comment left open after a complete shader is refused.
    // Line breaks inside quoted program strings and the mix of \r\n and \n are part of the input,
    // so keep them when tidying the literals.
    return {
        {"fixed-function.shader",
         "// A lit, textured shader with every kind of property.\n"
         "Shader \"Corpus/Fixed Function\" {\n"
         "Properties {\n"
         "  _Color (\"Main Color\", Color) = (1, 0.5, 0.25, 1)\n"
         "  _SpecColor (\"Specular\", Vector) = (0.5, 0.5, 0.5)\n"
         "  _Shininess (\"Shininess\", Range (0.01, 1)) = 0.078125\n"
         "  _Cutoff (\"Cutoff\", Float) = -.5\n"
         "  _MainTex (\"Base (RGB)\", 2D) = \"white\" { TexGen ObjectLinear Matrix [_Rotation] }\n"
         "  _Cube (\"Reflection\", Cube) = \"\" { TexGen CubeReflect }\n"
         "}\n"
         "Category {\n"
         "  Tags { Queue = Transparent \"RenderType\" = \"Opaque\" }\n"
         "  ZWrite Off Blend SrcAlpha OneMinusSrcAlpha ColorMask RGB\n"
         "  SubShader {\n"
         "    LOD 200 Fog { Mode Exp2 Color (0.5, 0.5, 0.5, 1) Density 0.01 Range 1, 100 }\n"
         "    Pass {\n"
         "      Name \"Base\" Tags { \"LightMode\" = \"Vertex\" }\n"
         "      Material { Diffuse [_Color] Ambient [_Color] Shininess [_Shininess] Specular [_SpecColor]\n"
         "                 Emission (0, 0, 0, 0) }\n"
         "      Lighting On SeparateSpecular On Cull Front ZTest LEqual AlphaTest Greater [_Cutoff]\n"
         "      Offset -1, -1 AlphaToMask Off ColorMaterial AmbientAndDiffuse\n"
         "      SetTexture [_MainTex] { ConstantColor (1, 1, 1, 0.5) Combine texture * primary Double, texture * constant }\n"
         "      SetTexture [_Cube] { Matrix [_Reflection] Combine Previous Alpha Lerp(Texture) One - Constant Quad }\n"
         "      SetTexture [_MainTex] { combine previous * texture + primary, previous * texture - constant }\n"
         "    }\n"
         "    Cull Off\n"
         "    Pass { Blend One One, Zero One ZTest Always ColorMask 0 }\n"
         "  }\n"
         "}\n"
         "Fallback \"VertexLit\", 2\n"
         "}\n",
         true},
        {"programs.shader",
         "Shader \"Corpus/Programs\" {\n"
         "SubShader {\n"
         "  Pass {\n"
         "    Tags { \"LightMode\" = \"ForwardBase\" }\n"
         "    BindChannels { Bind \"vertex\", vertex Bind \"normal\", normal Bind \"texcoord\", texcoord0 Bind \"color\", Attr3 }\n"
         "    Program \"vp\" {\n"
         "      SubProgram \"opengl \" {\n"
         "        Keywords { \"SHADOWS_OFF\" }\n"
         "        Bind \"vertex\" Vertex\n"
         "        Bind \"normal\" Normal\n"
         "        Vector 4 [_Color]\n"
         "        Matrix 0 [glstate_matrix_mvp]\n"
         "        Float 5 [_Scale]\n"
         "        \"!!ARBvp1.0\n"
         "PARAM c[5] = { program.local[0..4] };\n"
         "DP4 result.position.x, c[0], vertex.position;\n"
         "END\n"
         "\"\n"
         "      }\n"
         "      SubProgram \"opengl \" {\n"
         "        Keywords { \"SHADOWS_SCREEN\" }\n"
         "        \"!!GLSL\n"
         "#ifdef VERTEX\n"
         "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n"
         "#endif\n"
         "\"\n"
         "      }\n"
         "      SubProgram \"d3d9 \" { Keywords { \"SHADOWS_OFF\" } Matrix 0 [glstate_matrix_mvp] 3 \"vs_2_0\" }\n"
         "      SubProgram \"d3d11 \" {\n"
         "        ConstBuffer \"PerMaterial\" 32 Vector 16 [_Color]\n"
         "        ConstBuffer \"PerDraw\" 336 Matrix 0 [glstate_matrix_mvp]\n"
         "        BindCB \"PerMaterial\" 0 BindCB \"PerDraw\" 1\n"
         "        \"vs_4_0 bytes\"\n"
         "      }\n"
         "    }\n"
         "    Program \"fp\" {\n"
         "      SubProgram { \"!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n\" }\n"
         "      SubProgram \"opengl \" { SetTexture 0 [_MainTex] 2D SetTexture [_ShadowMap] Rect \"!!ARBfp1.0\nEND\n\" }\n"
         "    }\n"
         "  }\n"
         "  Pass { Tags { \"LightMode\" = \"Vertex\" } Color [_Color] }\n"
         "}\n"
         "Dependency \"BaseMapShader\" = \"Diffuse\"\n"
         "Fallback Off\n"
         "}\n",
         true},
        {"passes.shader",
         "Shader \"Corpus/Passes\" {\n"
         "  SubShader {\n"
         "    Tags { \"Queue\" = \"Transparent+100\" }\n"
         "    GrabPass { Name \"grab\" Tags { \"LightMode\" = \"Always\" } }\n"
         "    UsePass \"Other/BASE\"\n"
         "    Pass { SetTexture [_GrabTexture] SetTexture [_MainTex] { combine texture } }\n"
         "  }\n"
         "  SubShader { Pass { Color (1, 0, 1, 1) } }\n"
         "}\n",
         true},
        {"comments-and-directives.shader",
         "/* a header /* with a nested */ comment **/\n"
         "#line 10\n"
         "Shader \"Corpus/Directives\" { // trailing\r\n"
         "#warning check this\r\n"
         "\tSubShader { Pass { ColorMaterial\n\r\n Emission ZWrite On } }\n"
         "}\n",
         true},
        {"error-directive.shader", "Shader \"Corpus/Error\" {\n#error broken on purpose\nSubShader { Pass { } }\n}\n",
         true},
        {"syntax-error.shader", "Shader \"Corpus/Broken\" {\n  SubShader {\n    Pass { ZTest Sometimes }\n  }\n}\n", false},
        {"unclosed-comment.shader", "Shader \"Corpus/Unclosed\" { SubShader { Pass { } } /* ", false},
        {"bytes.shader", Bytes("Shader \"\x01\xff\" {\0 SubShader { Pass { } } }"), false},
    };
}
} // namespace shadertextcorpus
