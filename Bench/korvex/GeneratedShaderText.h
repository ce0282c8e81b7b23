#pragma once

// The shader text the scanning, parsing and building benchmarks share, and the floor they are
// measured against. The text is about 1 MB (16 KB in the smoke run of test builds): a Properties
// block, then subshaders inside a Category, each with fixed-function passes full of state commands,
// texture stages and combiners, comments, and, for the parse-only benchmark, a pass whose programs
// carry per-platform sub-program texts. Those programs build on no device the build benchmark uses
// (the null device runs none), so that benchmark leaves them out. The floor is a plain loop that
// puts each byte into one of the scanner's 77 character classes: what any table-driven scanner pays.

#include <cstdint>
#include <cstdlib>
#include <string>

namespace benchshadertext
{
const int kCharacterClassCount = 77;

inline size_t TargetTextSize()
{
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr ? 16 * 1024 : 1024 * 1024;
}

enum ProgramPasses
{
    kWithoutProgramPasses,
    kWithProgramPasses,
};

inline std::string GenerateShaderText(size_t targetSize, ProgramPasses programs)
{
    std::string text = "Shader \"Bench/Generated\" {\n"
                       "Properties {\n"
                       "  _Color (\"Main Color\", Color) = (1, 0.5, 0.25, 1)\n"
                       "  _Shininess (\"Shininess\", Range (0.01, 1)) = 0.078125\n"
                       "  _Cutoff (\"Cutoff\", Range (0, 1)) = 0.5\n"
                       "  _MainTex (\"Base (RGB)\", 2D) = \"white\" { TexGen SphereMap }\n"
                       "  _Detail (\"Detail\", 2D) = \"gray\" {}\n"
                       "}\n"
                       "Category {\n"
                       "  Tags { \"RenderType\" = \"Opaque\" }\n"
                       "  ZWrite On\n";
    int subShader = 0;
    while (text.size() < targetSize)
    {
        const std::string index = std::to_string(subShader);
        text += "  SubShader {\n"
                "    LOD " + std::to_string(100 + subShader % 400) + " // level of detail\n"
                "    Tags { \"Queue\" = \"Geometry+" + std::to_string(subShader % 50) + "\" }\n"
                "    /* generated subshader " + index + " */\n"
                "    Pass {\n"
                "      Name \"Base" + index + "\" Tags { \"LightMode\" = \"Vertex\" }\n"
                "      Material { Diffuse [_Color] Ambient [_Color] Shininess [_Shininess] Specular (0.5, 0.5, 0.5, 1) }\n"
                "      Lighting On SeparateSpecular On ZTest LEqual Cull Back AlphaTest Greater [_Cutoff]\n"
                "      Fog { Mode Exp2 Density 0.01 }\n"
                "      SetTexture [_MainTex] { ConstantColor (1, 1, 1, 0.5) Combine texture * primary Double, texture * constant }\n"
                "      SetTexture [_Detail] { Combine previous * texture + primary Quad, previous Lerp(texture) constant }\n"
                "    }\n"
                "    Pass {\n"
                "      Name \"Add\"\n"
                "      Blend SrcAlpha OneMinusSrcAlpha ZWrite Off ColorMask RGB Offset -1, -1\n"
                "      Fog { Mode Linear Color (0.5, 0.5, 0.5, 1) Range 1, 100 }\n"
                "      Color (0.25, 0.5, 0.75, 1)\n"
                "      SetTexture [_MainTex] { Combine texture Lerp(previous) constant, previous }\n"
                "    }\n";
        if (programs == kWithProgramPasses)
        {
            text += "    Pass {\n"
                    "      /* a lit pass: one program per platform and keyword set */\n"
                    "      Program \"vp\" {\n"
                    "        SubProgram \"opengl \" { Keywords { \"SHADOWS_OFF\" } Bind \"vertex\" Vertex Vector 4 [_Color]\n"
                    "          Matrix 0 [glstate_matrix_mvp]\n"
                    "          \"!!ARBvp1.0\nPARAM c[5] = { program.local[0..4] };\nDP4 result.position.x, c[0], vertex.position;\n"
                    "DP4 result.position.y, c[1], vertex.position;\nMOV result.color, c[4];\nEND\n\" }\n"
                    "        SubProgram \"d3d9 \" { Keywords { \"SHADOWS_SCREEN\" } Matrix 0 [glstate_matrix_mvp] \"vs_2_0\ndp4 oPos.x, v0, c0\n\" }\n"
                    "      }\n"
                    "      Program \"fp\" { SubProgram \"opengl \" { SetTexture 0 [_MainTex] 2D \"!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 2D;\nEND\n\" } }\n"
                    "    }\n";
        }
        text += "  }\n";
        ++subShader;
    }
    text += "}\nFallback Off\n}\n";
    return text;
}

// Upper and lower letters apart (52), digits (10), the 14 characters the scanner tells apart,
// everything else.
struct CharacterClasses
{
    uint8_t classOf[256];

    CharacterClasses()
    {
        const char singles[] = "\t\n\r \"#*-./[]_}";
        for (int c = 0; c < 256; ++c)
            classOf[c] = kCharacterClassCount - 1;
        for (int c = 'A'; c <= 'Z'; ++c)
            classOf[c] = static_cast<uint8_t>(c - 'A');
        for (int c = 'a'; c <= 'z'; ++c)
            classOf[c] = static_cast<uint8_t>(26 + c - 'a');
        for (int c = '0'; c <= '9'; ++c)
            classOf[c] = static_cast<uint8_t>(52 + c - '0');
        for (int i = 0; singles[i] != 0; ++i)
            classOf[static_cast<uint8_t>(singles[i])] = static_cast<uint8_t>(62 + i);
    }
};
} // namespace benchshadertext
